/*
 * Builds the PID parameter dialog: a list of recommended sets, four parameter boxes and an OK
 * strip. Open runs Form_Load, which selects list row 0 and shows it, and then Form_Activate, which
 * on the first activation reads the current values into values_ and shows them in its place.
 * Choosing a list row loads that set into the boxes. OK copies the box texts into values_ and
 * closes only when values_.Ok succeeds. Every way out goes through Unload, which restores the
 * previous active-window code.
 */
#include "operation/ui/TovPid.h"

#include "core/Helpers.h"
#include "core/ui/DialogFrame.h"
#include "core/ui/TovWait.h"
#include "operation/ui/TovCtrl.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 340;
constexpr int kRowHeight = 24;
constexpr int kStripTop = 208;
// 208 + 44 = 252: the 40-pixel strip at 208 leaves a 4-pixel margin below it.
constexpr int kClientHeight = kStripTop + 44;

} // namespace

TovPid::TovPid(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx), values_(ctx)
{
    setObjectName(QStringLiteral("TovPid"));
    setModal(true);
    setWindowTitle(QStringLiteral(" PID  -  Parameters"));
    Build();
    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CloseForm(); });
}

void TovPid::Build()
{
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);

    auto label = [client, this](int index, const char* text, const QRect& r) {
        auto* l = new QLabel(QString::fromUtf8(text), client);
        l->setObjectName(QStringLiteral("Lbl_%1").arg(index));
        l->setGeometry(r);
        // Lbl is filled by the index passed, not by creation order, so indexes 0 to 8 must stay
        // within the array's 9 elements.
        Lbl[static_cast<size_t>(index)] = l;
    };
    label(0, "recommended  for  ...", QRect(12, 10, 150, kRowHeight));
    Cbo = new QComboBox(client);
    Cbo->setObjectName(QStringLiteral("Cbo"));
    for (const PidPreset& p : kPidPresets)
        Cbo->addItem(QString::fromLatin1(p.text));
    Cbo->setGeometry(12, 36, kClientWidth - 24, kRowHeight + 2);
    connect(Cbo, &QComboBox::activated, this, &TovPid::Cbo_Click);

    Line1 = new QFrame(client);
    Line1->setObjectName(QStringLiteral("Line1_0"));
    Line1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Line1->setGeometry(8, 72, kClientWidth - 16, 4);

    // The parameter rows: label, box, unit.
    struct Row {
        int box;
        int label;
        const char* text;
        int unitLabel;
        const char* unit;
    };
    // box numbers index TBox 1..4, while label numbers only name and index the labels; the D row
    // uses label 5 and unit label 3.
    const Row rows[] = {
        {1, 1, "P:   proportional   band", 8, "°C"},
        {2, 2, "I:     integral time", 7, "sec"},
        {3, 5, "D:   derivative time", 3, "sec"},
        {4, 4, "       filter for the setpoint", 6, "sec"},
    };
    // Rows 30 apart from 84 put the last row at 174, ending at 198, clear of the strip at 208.
    int top = 84;
    for (const Row& r : rows) {
        label(r.label, r.text, QRect(12, top, 190, kRowHeight));
        auto* box = new QLineEdit(client);
        box->setObjectName(QStringLiteral("TBox_%1").arg(r.box));
        box->setGeometry(208, top, 76, kRowHeight);
        box->setAlignment(Qt::AlignRight);
        TBox[static_cast<size_t>(r.box)] = box;
        label(r.unitLabel, r.unit, QRect(292, top, 40, kRowHeight));
        top += 30;
    }

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameStyle(QFrame::Box | QFrame::Plain);
    picCmd->setGeometry(4, kStripTop, kClientWidth - 8, 40);
    CmdOK = new QToolButton(picCmd);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setIcon(DialogPictureOf(DialogPicture::Ok));
    CmdOK->setIconSize(QSize(28, 20));
    CmdOK->setGeometry(kClientWidth - 8 - 48, 4, 40, 32);
    connect(CmdOK, &QToolButton::clicked, this, &TovPid::CmdOK_Click);

    setTabOrder(Cbo, TBox[1]);
    for (size_t k = 2; k <= 4; ++k)
        setTabOrder(TBox[k - 1], TBox[k]);
    setTabOrder(TBox[4], CmdOK);
    adjustSize();
    setFixedSize(sizeHint());
}

void TovPid::Open()
{
    Form_Load();
    Form_Activate();
    exec();
}

void TovPid::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    CmdOK->setToolTip(GermanHelp(ctx_.settings) ? QStringLiteral(" OK  (Eingabe-Taste) ") : QStringLiteral(" ok  (enter-key) "));
    values_.Select(0);
    ShowValues();
}

void TovPid::Form_Activate()
{
    SetBusyPointer(false);
    SupervisionState& s = ctx_.sup;
    // A repeat activation returns here, so PrevFormCode never takes the window's own code and
    // values_ is not re-read over the operator's entries.
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    values_.Read();
    ShowValues();
}

void TovPid::ShowValues()
{
    Cbo->setCurrentIndex(values_.Row);
    for (size_t k = 1; k <= 4; ++k)
        TBox[k]->setText(values_.TBox[k]);
}

void TovPid::Cbo_Click(int row)
{
    values_.Select(row);
    ShowValues();
}

void TovPid::CmdOK_Click()
{
    // The boxes are copied first so the check sees what was typed; when Ok fails the window stays
    // open with the boxes as they are.
    for (size_t k = 1; k <= 4; ++k)
        values_.TBox[k] = TBox[k]->text();
    // The callback passed to Ok is what shows the wait window.
    if (values_.Ok([this] { ShowTovWait(ctx_, this); }))
        Unload();
}

void TovPid::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void TovPid::CloseForm()
{
    Unload();
}

void TovPid::Unload()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    // While done runs, a reject or close event sees unloading_ and does not call CloseForm a
    // second time.
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void TovPid::reject()
{
    if (!unloading_)
        CloseForm();
}

void TovPid::closeEvent(QCloseEvent* event)
{
    if (!unloading_)
        CloseForm();
    // Always accepted: closing never asks and writes nothing.
    event->accept();
}

void ShowTovPid(Context& ctx, QWidget* parent)
{
    // Lives on the stack, so the dialog is destroyed as soon as Open returns.
    TovPid w(ctx, parent);
    w.Open();
}
