#pragma once

#include "state/Views.h"

#include <QDialog>
#include <QSize>

#include <cstdint>

struct Context;
class DialogKeys;
class QLabel;
class QMenuBar;
class ServiceMachine;
class TriggerLabel;

// The frame every service window shares: the menu bar with "Help" over a fixed client area, the
// hidden Trigger label, the no-connection icon ComIcon, the placement at the main window's top-right
// corner, Enter and Esc through the shared key filter, and the close box running CloseForm.
//
// To make a service window on it:
//   class ALL_COM : public ServiceDialog {
//   public:
//       ALL_COM(Context& ctx, QWidget* parent)
//           : ServiceDialog(ctx, steps_, QSize(320, 200), Stepping::ByMainTimer, GermanTips::Yes, parent),
//             steps_(ctx, UnitLinkSeam()) { /* controls in client(), then */ FinishControls(); }
//   protected:
//       void Activated() override;   // caption and texts after the first activation
//       void ShowState() override;   // the labels after every step
//   private:
//       LinkTestSteps steps_;        // a ServiceMachine (service/ServiceFrame.h)
//   };
// and in RegisterServiceWindows (ServiceWindows.cpp): RegisterForm<ALL_COM>(reg, ctx, CodeLinkTest, mainWindow).
// A window stepped by the main timer registers itself in ctx.views.stepped[code] (FinishControls); its Step()
// flips Trigger, whose change runs Trigger_Change: the machine's step, then ShowState and the icon.
// The machine is a member of the subclass, made after this base: the base only keeps the reference
// until the subclass is complete.
class ServiceDialog : public QDialog, public SteppedWindowRole {
    Q_OBJECT
public:
    enum class Stepping { ByMainTimer, OwnTimer };
    enum class GermanTips { No, Yes };

    ServiceDialog(Context& ctx, ServiceMachine& machine, QSize clientSize, Stepping stepping, GermanTips german,
                  QWidget* parent = nullptr);
    ~ServiceDialog() override;

    // Loads, activates and shows the window modally; returns when it has closed.
    void Open();

    // Top := MainTop, Left := MainRight - width; German tool-tips when HelpLang begins with "G".
    virtual void Form_Load();
    // Takes the active-window code over once and starts the machine; then Activated().
    void Form_Activate();
    // One step of the machine (the main timer through Trigger, or the window's own timer).
    void Trigger_Change();
    // SteppedWindowRole: the main timer's tick flips the caption of Trigger.
    void Step() override;
    // SteppedWindowRole: the machine puts its unit back before the program ends; the window then
    // shows the result (a window whose restore closes it unloads), unless the display is gone.
    void RestoreUnit() override;
    // Enter: nothing unless the window has an OK action.
    virtual void CmdOK_Click() {}
    // Esc: CloseForm unless the window closes its own way.
    virtual void CancelOrClose();
    // The close box: CloseForm unless the window closes its own way.
    virtual void Form_QueryUnload();
    // The window's resets, the machine's close (ActiveFormCode := PrevFormCode), and the unload.
    void CloseForm();
    void MnuHelp_Click();

    void reject() override;

    QWidget* client() const { return client_; }
    QMenuBar* menuBar = nullptr;
    TriggerLabel* Trigger = nullptr;
    QLabel* ComIcon = nullptr;

protected:
    // Installs the key filter on the dialog and every control, fixes the size and registers a
    // window stepped by the main timer in ctx.views.stepped[its code]: call at the end of the
    // subclass's constructor, after its controls (Open does it too when the subclass did not).
    void FinishControls();
    // After the first activation: the window's caption and texts.
    virtual void Activated() {}
    // After every step: the window shows the machine's state.
    virtual void ShowState() {}
    // The window's own view resets before the machine closes.
    virtual void Closing() {}
    // A close the program did not start goes to Form_QueryUnload.
    void closeEvent(QCloseEvent* event) override;
    Context& ctx_;
    ServiceMachine& machine_;

private:
    void Unload();

    Stepping stepping_;
    GermanTips german_;
    DialogKeys* keys_ = nullptr;
    QWidget* client_ = nullptr;
    bool unloading_ = false;
    int registeredCode_ = -1;
};

// A no-connection picture (a plug with a red cross), 24 x 24.
QPixmap NoConnectionPicture();
