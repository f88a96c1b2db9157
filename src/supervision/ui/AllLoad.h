#pragma once

#include "platform/ProgramFolder.h"

#include <QWidget>

#include <memory>

struct Context;
class QLabel;
class QLockFile;
class QPushButton;
class QTimer;
class Tovmar;

// The start-up window: refuses a second copy and an incomplete installation, makes the main
// window and has the settings read, then waits for a key, its Start button or 60 s to show the
// main window.
class ALL_LOAD : public QWidget {
    Q_OBJECT
public:
    explicit ALL_LOAD(Context& ctx);
    ~ALL_LOAD() override;

    // The checks and the window's place. False when the program must end (the reason was shown).
    bool Form_Load();
    // The first activation: the main window is made, the settings read, the 60 s timer started.
    void Form_Activate();
    void cmdStart_Click();
    void TimerLoad_Timer();
    // Closed by the program when the main window loads: hidden, timer off.
    void Unload();
    // Gives the single-instance lock back; the program ends right after.
    void ReleaseLock();

    Tovmar* MainForm() const { return mainForm_.get(); }

    QPushButton* cmdStart = nullptr;
    QLabel* lbRelease = nullptr;
    QLabel* picLogo = nullptr;
    QTimer* TimerLoad = nullptr;
    bool LoadActivated = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_KeyDown();

    Context& ctx_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<Tovmar> mainForm_;
    bool unloading_ = false;
};
