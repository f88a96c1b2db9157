/*
 * Runs the installation sheet. It has twelve test rows, each with designation and extension
 * fields, a unit cell, and input cells whose roles are drawn as coloured letters. Form_Load draws
 * the grid, takes a working copy InstRec from TakeInstallation and fills only the rows that have a
 * data file name. A click on the sheet records SelTest (and SelInput for an input cell) and places
 * one of two button panels. A panel button writes InstRec and redraws just that cell. Any change
 * shows CmdOK, whose visibility is what Changed reports. OK composes designations, checks, asks
 * and applies; closing asks before discarding changes.
 */
#include "operation/ui/TovInst.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "core/ui/RecordTextField.h"
#include "platform/Desktop.h"
#include "platform/DrawSurface.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Layout in twips, 15 to the pixel.
constexpr int Px(int twips) { return twips / 15; }

constexpr int kMargin = 120;
constexpr int kHeadHeight = 330;
// The window is as wide as the main window's client area (9510 twips), so that its right edge
// lies on the main window's wherever that stands: 240 sheet units of 39 twips and a margin of 75
// on either side. A row is 26 pixels high.
constexpr int kMainClientWidth = 9510;
constexpr int kUnitTwipsX = 39;
constexpr int kSideMargin = (kMainClientWidth - 240 * kUnitTwipsX) / 2;
constexpr int kRowTwips = 390;
// Sheet units times 39 twips. The static_assert below holds only when the sheet is 240 units wide:
// 240 × 39 = 9360, and 9360 + 2 × 75 = 9510.
constexpr int kSheetWidth = int(kSheetRight - kSheetLeft) * kUnitTwipsX;
// Each sheet row is 390 twips, which is 26 pixels.
constexpr int kSheetHeight = int(kSheetBottom - kSheetTop) * kRowTwips;
constexpr int kSheetTopTwips = kMargin + kHeadHeight;
// The OK strip lies one margin below the sheet.
constexpr int kCmdTop = kSheetTopTwips + kSheetHeight + kMargin;
constexpr int kCmdHeight = 750;
constexpr int kOkSize = 600;
constexpr int kClientWidth = kSheetWidth + 2 * kSideMargin;
static_assert(kClientWidth == kMainClientWidth);
constexpr int kClientHeight = kCmdTop + kCmdHeight + kMargin;

// The pop-up panels: a row of buttons one row high.
constexpr int kPanelPad = 30;
// 390 - 60 = 330 twips, which is 22 pixels, so each button leaves the padding above and below
// inside a one-row panel.
constexpr int kButtonHeight = kRowTwips - 2 * kPanelPad;
constexpr int kRoleButtonWidth = 450;
constexpr int kUnitButtonWidth = 360;
// Padding on both ends plus padding between buttons. The role panel is 60 + 4 × 450 + 90 = 1950
// twips (130 px); the unit panel is 60 + 7 × 360 + 180 = 2760 twips (184 px).
constexpr int PanelWidth(int buttons, int buttonWidth)
{
    return 2 * kPanelPad + buttons * buttonWidth + (buttons - 1) * kPanelPad;
}
// The panels reach from slightly above the clicked row.
constexpr double kPanelAbove = 1.05;

const QColor kTextBlue(0x00, 0x00, 0x80);
const QColor kUnitColour(0xFF, 0xFF, 0xC0);

struct RoleLook {
    QString letter;
    QColor colour;
};

// Role 0, or any value not listed, draws as a blank on white: an empty cell.
RoleLook LookOf(int role)
{
    switch (role) {
    case RoleController: return {QStringLiteral("C"), QColor(0xC0, 0xC0, 0xFF)};
    case RoleReference: return {QStringLiteral("R"), QColor(0xC0, 0xFF, 0xFF)};
    case RoleMeasuring: return {QStringLiteral("M"), QColor(0xC0, 0xFF, 0xC0)};
    default: return {QStringLiteral(" "), QColor(Qt::white)};
    }
}

// The label of input i in the header: 1..9, then A..F.
QString InputLabel(int i)
{
    return QString::number(i, 16).toUpper();
}

// Panels are one row high and stay hidden until Sheet_MouseUp places and shows one.
QFrame* MakePanel(QWidget* parent, const char* name, int buttons, int buttonWidth)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    panel->resize(Px(PanelWidth(buttons, buttonWidth)), Px(kRowTwips));
    panel->hide();
    return panel;
}

QToolButton* MakeButton(QFrame* panel, int index, int width, const QString& caption)
{
    auto* b = new QToolButton(panel);
    b->setGeometry(Px(kPanelPad + index * (width + kPanelPad)), Px(kPanelPad), Px(width), Px(kButtonHeight));
    // An empty caption marks button 0, the clearing button, which gets the line-edit clear icon
    // instead of text.
    if (caption.isEmpty()) {
        b->setIcon(b->style()->standardIcon(QStyle::SP_LineEditClearButton));
    } else {
        b->setText(caption);
    }
    // The panel buttons and OK take no focus, so a click leaves the focus where it was and no
    // FocusIn reaches the event filter.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

TovInst::TovInst(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("TovInst"));
    setWindowTitle(QStringLiteral(" Installation  of  tests"));
    setModal(true);

    auto* menu = new QMenuBar(this);
    MnuHelp = menu->addAction(QStringLiteral("Help   "));
    MnuHelp->setObjectName(QStringLiteral("MnuHelp"));
    connect(MnuHelp, &QAction::triggered, this, [this] { MnuHelp_Click(); });

    auto* client = new QWidget(this);
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu);
    layout->addWidget(client);
    // With SetFixedSize, the window takes exactly the client's fixed size plus the menu bar.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // picActual: the panel that holds the sheet.
    auto* picActual = new QFrame(client);
    picActual->setObjectName(QStringLiteral("picActual"));
    picActual->setGeometry(0, 0, Px(kClientWidth), Px(kCmdTop));

    head[5] = new QLabel(QStringLiteral("¦       controllers       ¦"), picActual);
    head[0] = new QLabel(QStringLiteral("general purpose inputs"), picActual);
    const auto headOver = [](QLabel* label, int from, int to) {
        // The first input's left edge and the last input's right edge, in twips from the client's
        // left: sheet units times 39 plus the side margin.
        const int left = kSideMargin + int(InputColumnLeft(from)) * kUnitTwipsX;
        const int right = kSideMargin + int(InputColumnLeft(to) + kInputWidth) * kUnitTwipsX;
        // Centred over its inputs; a title longer than they are wide reaches beyond them.
        const int width = std::max(Px(right - left), label->sizeHint().width());
        // Half the twips sum in pixels gives the centre, and the left edge is half the label's
        // width before it.
        label->setGeometry(Px(left + right) / 2 - width / 2, Px(kMargin), width, Px(kHeadHeight));
        label->setAlignment(Qt::AlignCenter);
    };
    // The controller heading spans inputs 1 to kControllerInputs; the general heading spans the
    // rest up to kMaxInputs.
    headOver(head[5], 1, kControllerInputs);
    headOver(head[0], kControllerInputs + 1, kMaxInputs);
    head[5]->setObjectName(QStringLiteral("head5"));
    head[0]->setObjectName(QStringLiteral("head0"));

    Sheet = new DrawSurface(picActual);
    Sheet->setObjectName(QStringLiteral("Sheet"));
    Sheet->setGeometry(Px(kSideMargin), Px(kSheetTopTwips), Px(kSheetWidth), Px(kSheetHeight));
    Sheet->SetBackColor(Qt::white);
    Sheet->Scale(kSheetLeft, kSheetTop, kSheetRight, kSheetBottom);
    connect(Sheet, &DrawSurface::MouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, double x, double y) { Sheet_MouseUp(x, y); });

    // The text fields lie in their columns of each row, inside the grid lines.
    const auto fieldIn = [this](const char* name, int t, double from, double to, int maxLength) {
        auto* field = new QLineEdit(Sheet);
        field->setObjectName(QLatin1String(name) + QString::number(t));
        field->setFrame(false);
        field->setMaxLength(maxLength);
        // Row t spans user y from t - 1 to t. The field is set 2 pixels inside that cell on each
        // side, so the grid lines stay visible.
        const QPointF topLeft = Sheet->ToPixel(from, t - 1);
        const QPointF bottomRight = Sheet->ToPixel(to, t);
        field->setGeometry(QRect(QPoint(int(topLeft.x()) + 2, int(topLeft.y()) + 2),
                                 QPoint(int(bottomRight.x()) - 2, int(bottomRight.y()) - 2)));
        // Typing in a field marks the installation as changed.
        connect(field, &QLineEdit::textEdited, this, [this] { CmdOK->show(); });
        return field;
    };
    // Rows use indexes 1..12. Index 0 of the arrays stays empty, and IsTextField skips it.
    for (int t = 1; t <= 12; ++t) {
        Test_Des[t] = fieldIn("Test_Des", t, kDesignationColumn, kCodeColumn, 16);
        KeepRecordText(Test_Des[t]);
        Test_Ext[t] = fieldIn("Test_Ext", t, kCodeColumn, kInputColumn, 3);
    }

    picInput = MakePanel(Sheet, "picInput", 4, kRoleButtonWidth);
    for (int k = 0; k <= 3; ++k) {
        // Button k carries the letter LookOf gives role k, and cmd_Input_Click stores k as the
        // role.
        cmd_Input[k] = MakeButton(picInput, k, kRoleButtonWidth, k == 0 ? QString() : LookOf(k).letter);
        cmd_Input[k]->setObjectName(QStringLiteral("cmd_Input") + QString::number(k));
        connect(cmd_Input[k], &QToolButton::clicked, this, [this, k] { cmd_Input_Click(k); });
    }
    picTovNo = MakePanel(Sheet, "picTovNo", 7, kUnitButtonWidth);
    for (int k = 0; k <= kMaxUnit; ++k) {
        cmd_TovNo[k] = MakeButton(picTovNo, k, kUnitButtonWidth, k == 0 ? QString() : QString::number(k));
        cmd_TovNo[k]->setObjectName(QStringLiteral("cmd_TovNo") + QString::number(k));
        connect(cmd_TovNo[k], &QToolButton::clicked, this, [this, k] { cmd_TovNo_Click(k); });
    }

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameShape(QFrame::StyledPanel);
    picCmd->setGeometry(Px(kSideMargin), Px(kCmdTop), Px(kSheetWidth), Px(kCmdHeight));
    CmdOK = new QToolButton(picCmd);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    // Right-aligned in the strip, with (750 - 600) / 2 = 75 twips (5 px) both above and to the
    // right of the button.
    CmdOK->setGeometry(Px(kSheetWidth - kOkSize - (kCmdHeight - kOkSize) / 2), Px((kCmdHeight - kOkSize) / 2), Px(kOkSize),
                       Px(kOkSize));
    CmdOK->setIcon(CmdOK->style()->standardIcon(QStyle::SP_DialogOkButton));
    CmdOK->setIconSize(QSize(32, 32));
    CmdOK->setFocusPolicy(Qt::NoFocus);
    // Stays hidden until the first change, so Changed() is false on opening.
    CmdOK->hide();
    connect(CmdOK, &QToolButton::clicked, this, [this] { CmdOK_Click(); });
    // The size is known before the window is placed.
    adjustSize();

    // Enter and Esc reach the window before any field.
    installEventFilter(this);
    // Filters only the children that exist now: every field, panel and button made above.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TovInst::Form_Load()
{
    // Beside the main window, but never beyond the left edge of the screen.
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);

    // DrawSheet clears the surface, so it runs before any cell is drawn.
    DrawSheet();
    InstRec = TakeInstallation(ctx_);
    for (int t = 1; t <= 12; ++t) {
        // Rows without a data file name keep empty fields and blank cells.
        if (ctx_.core.DataFileName[t].isEmpty())
            continue;
        const Text20& designation = InstRec[t].Designation;
        // The two parts of the stored designation that ComposeDesignation in CmdOK_Click joins
        // back together.
        Test_Des[t]->setText(TrimBlanks(designation.Mid(5, 16)));
        Test_Ext[t]->setText(designation.Mid(1, 3));
        DrawUnitCell(t);
        for (int i = 1; i <= kMaxInputs; ++i)
            DrawInputCell(t, i);
    }
    SetToolTips();
    SetBusyPointer(false);
}

void TovInst::Form_Activate()
{
    if (ctx_.sup.ActiveFormCode == FormCode)
        return;
    PrevFormCode = ctx_.sup.ActiveFormCode;
    ctx_.sup.ActiveFormCode = FormCode;
}

void TovInst::SetToolTips()
{
    const bool german = GermanHelp(ctx_.settings);
    cmd_Input[0]->setToolTip(german ? QStringLiteral(" Eingang löschen ") : QStringLiteral(" remove input  "));
    cmd_Input[1]->setToolTip(german ? QStringLiteral(" Regler-Eingang ") : QStringLiteral(" controller input "));
    cmd_Input[2]->setToolTip(german ? QStringLiteral(" Referenz-Eingang ") : QStringLiteral(" reference input "));
    cmd_Input[3]->setToolTip(german ? QStringLiteral(" allgemeiner Messeingang ") : QStringLiteral(" measuring input "));
    cmd_TovNo[0]->setToolTip(german ? QStringLiteral(" Nummer löschen ") : QStringLiteral(" clear this number "));
    for (int k = 1; k <= kMaxUnit; ++k)
        cmd_TovNo[k]->setToolTip(QStringLiteral(" Tovmar %1 ").arg(k));
    CmdOK->setToolTip(german ? QStringLiteral(" Installation sichern ") : QStringLiteral(" OK  (enter-key) "));
}

void TovInst::DrawSheet()
{
    DrawSurface& s = *Sheet;
    const QColor face = palette().color(QPalette::Button);
    const QColor shadow = palette().color(QPalette::Dark);
    s.Clear();
    s.Scale(kSheetLeft, kSheetTop, kSheetRight, kSheetBottom);
    // Fills the row-number column and the header band above y 0 with the button face.
    s.FilledBox(kSheetLeft, kSheetTop, kDesignationColumn, kSheetBottom, face);
    s.FilledBox(kSheetLeft, kSheetTop, kSheetRight, 0, face);
    for (double x : {kDesignationColumn, kCodeColumn, kInputColumn, kUnitColumn})
        s.Line(x, kSheetTop, x, kSheetBottom, shadow);
    // Borders between inputs start at input 2: white in the header, face colour in the rows.
    for (int i = 2; i <= kMaxInputs; ++i) {
        const double x = InputColumnLeft(i);
        s.Line(x, kSheetTop, x, 0, Qt::white);
        s.Line(x, 0, x, kSheetBottom, face);
    }
    s.ForeColor = kTextBlue;
    for (int t = 1; t <= 12; ++t) {
        s.Line(kSheetLeft, t, kDesignationColumn, t, Qt::white);
        s.Line(kDesignationColumn, t, kSheetRight, t, face);
        // One-digit numbers start further right than two-digit ones (4.5 against 2.5).
        s.CurrentX = t < 10 ? 4.5 : 2.5;
        // Text starts 0.2 below the row's top at t - 1.
        s.CurrentY = t - 0.8;
        s.Print(QString::number(t));
    }
    for (int i = 1; i <= kMaxInputs; ++i) {
        s.CurrentX = 73.5 + kInputWidth * i;
        s.CurrentY = -0.8;
        s.Print(InputLabel(i));
    }
    const auto printAtField = [&s](const QLineEdit* field, const QString& text) {
        // Header captions line up with the left edge of the row-1 field, converted back to user
        // units.
        s.CurrentX = s.ToUser(field->geometry().topLeft()).x();
        s.CurrentY = -0.8;
        s.Print(text);
    };
    printAtField(Test_Des[1], QStringLiteral("apparatus"));
    printAtField(Test_Ext[1], QStringLiteral("ext."));
    s.Line(kSheetLeft, kSheetTop, kSheetRight, kSheetTop, shadow);
    s.Line(kSheetLeft, 0, kSheetRight, 0, shadow);
}

void TovInst::DrawInputCell(int t, int i)
{
    if (t < 1 || t > 12 || i < 1 || i > kMaxInputs)
        return;
    const RoleLook look = LookOf(InstRec[t].InputRole[i]);
    DrawSurface& s = *Sheet;
    // The cell box is inset 0.1 from the row lines above and below.
    s.FilledBox(kInputWidth * i + 71, t - 0.9, kInputWidth * i + 79, t - 0.1, look.colour);
    s.ForeColor = Qt::black;
    s.CurrentX = kInputWidth * i + 73.3;
    s.CurrentY = t - 0.8;
    s.Print(look.letter);
}

void TovInst::DrawUnitCell(int t)
{
    if (t < 1 || t > 12)
        return;
    const int unit = InstRec[t].UnitNo;
    // A unit number outside 1..kMaxUnit is drawn as an empty white cell.
    const bool none = unit < 1 || unit > kMaxUnit;
    DrawSurface& s = *Sheet;
    // The box runs on beyond the sheet's right edge, which cuts it.
    s.FilledBox(kUnitColumn + 1, t - 0.9, kUnitColumn + 17, t - 0.1, none ? QColor(Qt::white) : kUnitColour);
    s.ForeColor = Qt::black;
    s.CurrentX = kUnitColumn + 3.5;
    s.CurrentY = t - 0.8;
    s.Print(none ? QStringLiteral(" ") : QString::number(unit));
}

void TovInst::PlacePanel(QFrame* panel, double x, double y)
{
    const QPointF at = Sheet->ToPixel(x, y);
    panel->move(int(std::lround(at.x())), int(std::lround(at.y())));
    // Raised so the panel lies above the text fields that share the sheet.
    panel->raise();
}

void TovInst::HidePanels()
{
    picInput->hide();
    picTovNo->hide();
}

void TovInst::Sheet_MouseUp(double x, double y)
{
    const std::optional<SheetCell> cell = SheetCellAt(x, y);
    // A click outside any cell sets SelTest to 0, so a panel button pressed afterwards changes
    // nothing.
    SelTest = static_cast<int16_t>(cell ? cell->test : 0);
    if (!cell)
        return;
    // Row t starts at t - 1, so the panel top lies 0.05 above the clicked row.
    const double top = cell->test - kPanelAbove;
    switch (cell->column) {
    case SheetCell::Text:
        HidePanels();
        break;
    case SheetCell::Input: {
        SelInput = static_cast<int16_t>(cell->input);
        // The panel's pixel width in user units: the user x of that pixel width, minus the sheet's
        // left origin.
        const double panelWidth = Sheet->ToUser(QPointF(picInput->width(), 0)).x() - kSheetLeft;
        // The panel ends just inside the clicked cell's left border.
        PlacePanel(picInput, kInputWidth * std::floor(x / kInputWidth) + 0.5 - panelWidth, top);
        // The controller button shows only for inputs 1 to kControllerInputs.
        cmd_Input[RoleController]->setVisible(cell->input <= kControllerInputs);
        picInput->show();
        // Only one panel is open at a time.
        picTovNo->hide();
        break;
    }
    case SheetCell::Unit: {
        // The units panel stands just left of the unit column.
        const double panelWidth = Sheet->ToUser(QPointF(picTovNo->width(), 0)).x() - kSheetLeft;
        PlacePanel(picTovNo, kUnitColumn - panelWidth, top);
        picTovNo->show();
        picInput->hide();
        break;
    }
    }
}

void TovInst::cmd_Input_Click(int Index)
{
    // OK shows even when the guard below stores nothing.
    CmdOK->show();
    picInput->hide();
    // After a click outside the rows no test is selected: the choice changes nothing.
    if (SelTest < 1 || SelTest > 12 || SelInput < 1 || SelInput > kMaxInputs || Index < 0 || Index > 3)
        return;
    InstRec[SelTest].InputRole[SelInput] = static_cast<int16_t>(Index);
    DrawInputCell(SelTest, SelInput);
}

void TovInst::cmd_TovNo_Click(int Index)
{
    CmdOK->show();
    picTovNo->hide();
    if (SelTest < 1 || SelTest > 12 || Index < 0 || Index > kMaxUnit)
        return;
    InstRec[SelTest].UnitNo = static_cast<int16_t>(Index);
    DrawUnitCell(SelTest);
}

bool TovInst::Changed() const
{
    // isHidden is true until show() is called, whether or not the window is on screen yet. Nothing
    // hides OK again, so once true, Changed stays true.
    return !CmdOK->isHidden();
}

void TovInst::Finish()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    // closing_ stops reject and closeEvent from running CloseForm again while done() hides the
    // window.
    closing_ = true;
    done(QDialog::Accepted);
    closing_ = false;
}

void TovInst::CmdOK_Click()
{
    for (int t = 1; t <= 12; ++t) {
        // Only rows with a unit get their designation recomposed from the two fields.
        if (InstRec[t].UnitNo >= 1)
            InstRec[t].Designation = ComposeDesignation(Test_Ext[t]->text(), Test_Des[t]->text());
    }
    // When CheckInstallation returns non-zero, the window stays open for corrections.
    if (CheckInstallation(ctx_, InstRec) != 0)
        return;
    // A changed test whose data file is away gives up what its unit holds for that file: the person
    // hears which and what before anything is applied (an Enter pressed once too often keeps it),
    // and afterwards what was made where.
    const InstallationRisk risk = FindInstallationRisk(ctx_, InstRec);
    if (ShowMessage(ctx_, InstallationQuestion(risk), QStringLiteral("Tovmar"),
                    risk.Any() ? MsgOkCancel | MsgDefaultButton2 : MsgOkCancel, risk.Any() ? MsgExclamation : MsgQuestion)
        != MsgAnswerOk) {
        // Cancelling here closes the window and drops the edited InstRec; it does not return to
        // editing.
        Finish();
        return;
    }
    SetBusyPointer(true);
    const InstallationOutcome outcome = ApplyInstallation(ctx_, InstRec);
    SetBusyPointer(false);
    // Closed before the report, so the message appears over the main window.
    Finish();
    // In front of the main window, which shows the installation now.
    if (const QString report = InstallationReport(outcome); !report.isEmpty())
        ShowMessage(ctx_, report, QStringLiteral("Tovmar"), MsgOkOnly, MsgInformation);
}

bool TovInst::CloseForm()
{
    // Asks only when something changed. A refusal returns false, which closeEvent turns into
    // ignoring the close.
    if (Changed()
        && ShowMessage(ctx_, QStringLiteral("Installation has been changed, quit anyway ?"), QStringLiteral("Installation"),
                       MsgOkCancel, MsgQuestion)
            != MsgAnswerOk)
        return false;
    Finish();
    return true;
}

void TovInst::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

bool TovInst::IsTextField(const QObject* o) const
{
    // Searches from index 1, because index 0 of both arrays is empty.
    return std::find(Test_Des.begin() + 1, Test_Des.end(), o) != Test_Des.end()
        || std::find(Test_Ext.begin() + 1, Test_Ext.end(), o) != Test_Ext.end();
}

bool TovInst::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Changed())
                CmdOK_Click();
            // Enter is consumed even when nothing changed, so no field or button acts on it.
            return true;
        }
        if (key == Qt::Key_Escape) {
            // Esc closes an open panel first, and closes the window only when neither panel is
            // showing.
            if (!picInput->isHidden())
                picInput->hide();
            else if (!picTovNo->isHidden())
                picTovNo->hide();
            else
                CloseForm();
            return true;
        }
        // Any key in a code or designation field counts as a change; Tab only moves on.
        if (IsTextField(watched) && key != Qt::Key_Tab && key != Qt::Key_Backtab)
            CmdOK->show();
    } else if (event->type() == QEvent::FocusIn && IsTextField(watched)) {
        HidePanels();
        auto* field = static_cast<QLineEdit*>(watched);
        // After the click that gave the focus, so the click does not place the cursor instead.
        QTimer::singleShot(0, field, [field] { field->selectAll(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TovInst::reject()
{
    if (!closing_)
        CloseForm();
}

void TovInst::closeEvent(QCloseEvent* event)
{
    // closing_ lets the window's own done() through; otherwise the close proceeds only when
    // CloseForm agrees.
    if (closing_ || CloseForm())
        event->accept();
    else
        event->ignore();
}

void ShowTovInst(Context& ctx)
{
    // The main timer stops while the installation dialog is open.
    ctx.views.Program().SetMainTimer(false);
    {
        // The inner scope destroys the dialog before the main timer is switched back on.
        TovInst dlg(ctx);
        dlg.Form_Load();
        dlg.Form_Activate();
        dlg.exec();
    }
    ctx.views.Program().SetMainTimer(true);
}
