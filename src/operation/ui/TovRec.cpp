/*
 * Runs the recording dialog of the current test in one of two modes chosen by NewFileMode: the
 * frNew box for a new data file and its sampling time, or the frSett box for when recording stops
 * and what follows. Both boxes share one rectangle, and Form_Activate shows only the one that fits
 * the mode. Typing and picking set StopChanged and FuncChanged. OK passes the fields to
 * MakeNewFile or StoreRecordingProperties, and the dialog closes only when that call returns true.
 * Every way out goes through CloseForm, which gives ActiveFormCode back its earlier value, and
 * unloading_ lets the dialog's own done() pass the reject and closeEvent overrides.
 */
#include "operation/ui/TovRec.h"

#include "core/Helpers.h"
#include "core/ui/CorePictures.h"
#include "core/ui/DialogFrame.h"
#include "operation/RecordingSettings.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 364;
constexpr int kStripHeight = 38;
constexpr int kFrameHeight = 112;
// 38 for the button strip, 112 for the frame below it and 10 of margin, so 160 in all.
constexpr int kClientHeight = kStripHeight + kFrameHeight + 10;
// The three rows of a frame: a text, a field and its unit.
constexpr int kTextX = 10;
constexpr int kTextWidth = 222;
constexpr int kFieldX = 236;
constexpr int kFieldWidth = 80;
constexpr int kUnitX = 322;
constexpr int kRowHeight = 22;
// Each row is 22 pixels high. Texts run from x 10 to 232, fields from 236 to 316 and units from
// 322 to 350, inside the 356-pixel frame.
constexpr int kRowY[] = {24, 52, 80};

// Names the label "Lbl_<index>" and keeps it in lbl[index], so index must lie in 0..10. The
// constructor uses each of those eleven indices once.
QLabel* Text(QWidget* parent, std::array<QLabel*, 11>& lbl, int index, const char* text, const QRect& r)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QStringLiteral("Lbl_") + QString::number(index));
    l->setGeometry(r);
    lbl[static_cast<size_t>(index)] = l;
    return l;
}

// An hour field: a grey box with the number at its right.
QLabel* GreyBox(QWidget* parent, const QString& name, const QRect& r)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(r);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without the auto-fill the Window colour set below would not be painted, and the grey box
    // would show the frame's background.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    l->setPalette(pal);
    return l;
}

// The row's rectangle for its text, field or unit, from the column constants above.
QRect TextAt(int row) { return {kTextX, kRowY[row], kTextWidth, kRowHeight}; }
QRect FieldAt(int row) { return {kFieldX, kRowY[row], kFieldWidth, kRowHeight}; }
QRect UnitAt(int row) { return {kUnitX, kRowY[row], 28, kRowHeight}; }

} // namespace

TovRec::TovRec(Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("TovRec"));
    setModal(true);
    // The window is a local object of ShowTovRec, so Qt must not delete it when it closes.
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The controls go on the client widget that HelpMenuAndClient returns; its help entry calls
    // MnuHelp_Click, and menuBar is passed by address for it to fill.
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameStyle(QFrame::Box | QFrame::Plain);
    picCmd->setGeometry(4, 4, kClientWidth - 8, kStripHeight - 6);
    CmdOK = new QToolButton(picCmd);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    // The button sits at the strip's right end: with the strip 356 wide it starts at x 310, is 42
    // wide and leaves a 4-pixel margin.
    CmdOK->setGeometry(picCmd->width() - 46, 1, 42, picCmd->height() - 2);
    CmdOK->setIcon(OkPicture());
    CmdOK->setIconSize(QSize(28, 20));
    CmdOK->setToolTip(QStringLiteral(" ok  (enter-key) "));
    connect(CmdOK, &QToolButton::clicked, this, &TovRec::CmdOK_Click);

    // frNew and frSett take this same rectangle; Form_Activate hides one and shows the other.
    const QRect frame(4, kStripHeight, kClientWidth - 8, kFrameHeight);
    frNew = new QGroupBox(client);
    frNew->setObjectName(QStringLiteral("frNew"));
    frNew->setGeometry(frame);
    Text(frNew, Lbl, 10, "Tovmar operates independent for", TextAt(0));
    Lbl_Auto[0] = GreyBox(frNew, QStringLiteral("Lbl_Auto_0"), FieldAt(0));
    Text(frNew, Lbl, 9, "h", UnitAt(0));
    Text(frNew, Lbl, 8, "maximum length of file", TextAt(1));
    Lbl_max = GreyBox(frNew, QStringLiteral("Lbl_max"), FieldAt(1));
    Text(frNew, Lbl, 7, "h", UnitAt(1));
    Text(frNew, Lbl, 1, "sampling time", TextAt(2));
    Cbo_Sampl = new QComboBox(frNew);
    Cbo_Sampl->setObjectName(QStringLiteral("Cbo_Sampl"));
    Cbo_Sampl->setEditable(true);
    // A typed time is read on OK; it never becomes an item of the list.
    Cbo_Sampl->setInsertPolicy(QComboBox::NoInsert);
    Cbo_Sampl->setGeometry(FieldAt(2));
    // activated comes only from a pick in the list; typed text reaches Cbo_Sampl_Click through the
    // key-release path of eventFilter.
    connect(Cbo_Sampl, &QComboBox::activated, this, [this] { Cbo_Sampl_Click(); });
    Text(frNew, Lbl, 3, "sec", UnitAt(2));

    frSett = new QGroupBox(client);
    frSett->setObjectName(QStringLiteral("frSett"));
    frSett->setGeometry(frame);
    Text(frSett, Lbl, 0, "Tovmar operates independent for", TextAt(0));
    Lbl_Auto[1] = GreyBox(frSett, QStringLiteral("Lbl_Auto_1"), FieldAt(0));
    Text(frSett, Lbl, 4, "h", UnitAt(0));
    Text(frSett, Lbl, 2, "Stop acquisition after", TextAt(1));
    Txt_Stop = new QLineEdit(frSett);
    Txt_Stop->setObjectName(QStringLiteral("Txt_Stop"));
    Txt_Stop->setAlignment(Qt::AlignRight);
    Txt_Stop->setGeometry(FieldAt(1));
    Text(frSett, Lbl, 6, "h", UnitAt(1));
    Text(frSett, Lbl, 5, "and", QRect(kTextX, kRowY[2], 40, kRowHeight));
    Cbo_Func = new QComboBox(frSett);
    Cbo_Func->setObjectName(QStringLiteral("Cbo_Func"));
    // The list takes the rest of the third row after the short "and" label, from x 54 to the
    // units' right edge at 350.
    Cbo_Func->setGeometry(kTextX + 44, kRowY[2], kUnitX + 28 - kTextX - 44, kRowHeight + 2);
    connect(Cbo_Func, &QComboBox::activated, this, [this] { Cbo_Func_Click(); });

    // The window sees every key before its controls (Enter, Esc, and the released keys of the
    // two typed fields).
    installEventFilter(this);
    // This covers every child that exists now, including the line edit inside the editable
    // Cbo_Sampl, which is why eventFilter checks that line edit too.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    adjustSize();
    setFixedSize(sizeHint());
}

void TovRec::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    Cbo_Func->clear();
    // The order of the items is the index that StoreRecordingProperties receives: 0 nothing, 1
    // controller off, 2 a new file. Index 1 is the default until Form_Activate sets the test's own
    // choice.
    Cbo_Func->addItems({QStringLiteral(" - - -"), QStringLiteral(" switch the controller off"),
                        QStringLiteral(" resume acquisition with a new file")});
    Cbo_Func->setCurrentIndex(1);
    if (GermanHelp(ctx_.settings))
        CmdOK->setToolTip(QStringLiteral(" OK  (Eingabe-Taste) "));
}

void TovRec::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // Already active (for instance back from help): the fields keep what the user entered.
    if (s.ActiveFormCode == FormCode)
        return;
    // Kept so that CloseForm can give the earlier window back its code.
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    const int t = ctx_.core.CurTest;
    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(t)];
    const int32_t sampleTime = ctx_.core.SampleTime[static_cast<size_t>(t)];
    if (ctx_.op.NewFileMode) {
        setWindowTitle(QStringLiteral("new  file"));
        frSett->hide();
        frNew->show();
        Cbo_Sampl->clear();
        Cbo_Sampl->addItems(SamplingChoices(rec.FastUnit == 1));
        Cbo_Sampl->setCurrentIndex(0);
        // The current sample time goes into the edit text after index 0 is chosen, so it shows
        // even when it is not one of the listed choices, and the hour fields are then worked out
        // from it.
        Cbo_Sampl->setEditText(QString::number(sampleTime));
        Cbo_Sampl_Click();
        Cbo_Sampl->setFocus();
    } else {
        setWindowTitle(QStringLiteral("data  acquisition"));
        frNew->hide();
        frSett->show();
        Lbl_Auto[1]->setText(FormatHours(CalcIndependentHours(float(sampleTime))));
        Cbo_Func->setCurrentIndex(StopActionIndex(rec));
        Txt_Stop->setText(StopHoursText(ctx_));
        // Selected so that the first key typed replaces the old hours.
        Txt_Stop->selectAll();
        Txt_Stop->setFocus();
    }
    // Cleared for each opening, so that OK stores only the settings the user touched in this one.
    StopChanged = false;
    FuncChanged = false;
    SetBusyPointer(false);
}

void TovRec::Cbo_Sampl_Click()
{
    // Both labels come from the text as it stands, typed or picked.
    const SamplingHours h = HoursForSampling(ctx_, Cbo_Sampl->currentText());
    Lbl_max->setText(h.maxFile);
    Lbl_Auto[0]->setText(h.independent);
}

void TovRec::Cbo_Sampl_KeyUp()
{
    Cbo_Sampl_Click();
}

void TovRec::Txt_Stop_KeyUp()
{
    // Tells StoreRecordingProperties on OK to take the typed hours.
    StopChanged = true;
}

void TovRec::Cbo_Func_Click()
{
    FuncChanged = true;
}

void TovRec::CmdOK_Click()
{
    // A false result keeps the dialog open so that its fields can be corrected.
    const bool close = ctx_.op.NewFileMode
        ? MakeNewFile(ctx_, Cbo_Sampl->currentText())
        : StoreRecordingProperties(ctx_, StopChanged, Txt_Stop->text(), FuncChanged, Cbo_Func->currentIndex());
    if (close)
        CloseForm();
}

void TovRec::CloseForm()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    Unload();
}

void TovRec::Unload()
{
    // The flag is set for the time of done(), so that the reject and closeEvent overrides, should
    // they run meanwhile, pass on instead of calling CloseForm again.
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void TovRec::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void TovRec::reject()
{
    // Esc from any path closes as the window's own close does; the program's own unload passes.
    if (unloading_)
        QDialog::reject();
    else
        CloseForm();
}

bool TovRec::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CmdOK_Click();
            // Consumed, so the focused control never sees Enter or Esc as well.
            return true;
        }
        if (key == Qt::Key_Escape) {
            CloseForm();
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter and Esc are already handled on key press, so their release is no edit.
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
            // Typing goes to the combo's inner line edit, so both the combo and that line edit
            // count as the field.
            if (watched == Cbo_Sampl || watched == Cbo_Sampl->lineEdit())
                Cbo_Sampl_KeyUp();
            else if (watched == Txt_Stop)
                Txt_Stop_KeyUp();
        }
    } else if (event->type() == QEvent::FocusIn && watched == Txt_Stop) {
        // The field selects its whole text when it gets the focus.
        QMetaObject::invokeMethod(Txt_Stop, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TovRec::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        QDialog::closeEvent(event);
        return;
    }
    // The close box closes as Esc does.
    event->ignore();
    // CloseForm restores the earlier window's code and then closes through Unload.
    CloseForm();
}

void TovRec::Open()
{
    // A new TovRec is made for each opening, so Form_Load runs every time.
    Form_Load();
    // The opener drives the activation's bookkeeping: activation events differ between desktops.
    Form_Activate();
    exec();
}

void ShowTovRec(Context& ctx, QWidget* parent)
{
    // exec() inside Open blocks until the dialog closes; the local window is then destroyed.
    TovRec window(ctx, parent);
    window.Open();
}
