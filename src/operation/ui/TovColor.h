#pragma once

#include "state/SupervisionState.h"

#include <QDialog>

#include <cstdint>

struct Context;
class DrawSurface;
class QPushButton;

// The colour picker: a narrow window beside the worksheet with fifteen rows, the curve colours
// 1..14 as thick lines and an empty last row for no colour. A click on a row hands the choice to
// the worksheet through ctx.op (ColorPicked, PickedColor, PickedPaletteIndex); the cancel button,
// Enter and Esc hand back nothing.
//
// The worksheet makes it once and keeps it: it is placed and drawn at the first opening only and
// afterwards just hidden, so it stays where it was put even when the worksheet has moved since.
// It is a child window of the worksheet, so whoever owns it must delete it before the worksheet
// deletes its children (a member of the worksheet does).
class TovColor : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t FormCode = CodeColour;

    TovColor(Context& ctx, QWidget* worksheet);

    // Shows the picker modally and returns when it is hidden again; the first time it is placed
    // and drawn first. The caller clears ctx.op.ColorPicked before and reads ctx.op afterwards.
    void Open();

    // Size and place beside the worksheet, and the fifteen rows drawn into the persistent picture.
    void Form_Load();
    // Takes the active-window code, unless it is the window's own already.
    void Form_Activate();
    // A release of any button over the rows picks the row under it; a release beyond the top or
    // bottom of the rows picks nothing and leaves the window open.
    void PicColor_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    // Gives the kept code back and hides the window; the result is left as it is.
    void CmdCancel_Click();
    // Enter (13) and Esc (27) cancel; the key is consumed by setting it to 0. Others do nothing.
    void Form_KeyPress(int16_t& KeyAscii);

    // Esc and the like, from any path, cancel as the button does.
    void reject() override;

    QPushButton* CmdCancel = nullptr;
    DrawSurface* PicColor = nullptr;
    int16_t PrevFormCode = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void HideForm(int result);

    Context& ctx_;
    QWidget* worksheet_;
    bool loaded_ = false;
    bool hiding_ = false;
};
