/*
 * Shows a modal dialog where the operator edits the coordinate entries of test CurTest: three text
 * boxes and a two-item resolution combo. The boxes are filled by CoordinatesOf on activation and
 * handed to StoreCoordinates on OK. Build lays the widgets out once, in the constructor. Open runs
 * Form_Load only while loaded_ is false, then Form_Activate, then exec. Form_Activate keeps the
 * earlier ActiveFormCode in PrevFormCode, and both OK and CloseForm put it back. hiding_ marks the
 * window's own done() call, so that reject and closeEvent do not run CloseForm a second time.
 */
#include "operation/ui/TovCoord.h"

#include "core/Helpers.h"
#include "core/ui/DialogFrame.h"
#include "operation/ui/TovCtrl.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

constexpr int kClientWidth = 260;
constexpr int kRowHeight = 24;
constexpr int kStripTop = 140;
// The 40-pixel strip at kStripTop plus a 4-pixel bottom margin: 140 + 44 = 184.
constexpr int kClientHeight = kStripTop + 44;

} // namespace

TovCoord::TovCoord(Context& ctx, QWidget* worksheet)
    : QDialog(worksheet, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx), worksheet_(worksheet)
{
    setObjectName(QStringLiteral("TovCoord"));
    setModal(true);
    setWindowTitle(QStringLiteral(" Coordinates"));
    Build();
    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CloseForm(); });
}

void TovCoord::Build()
{
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kClientHeight), [this] { MnuHelp_Click(); }, &menuBar);

    // Rows are 32 pixels apart from 10, so their tops are 10, 42, 74 and 106. The fourth label has
    // no line edit; CboRes sits beside it at 106.
    const char* labels[] = {"Y max   °C", "Y min    °C", "X max     h", "X resolution"};
    for (int k = 0; k < 4; ++k) {
        const int top = 10 + 32 * k;
        auto* l = new QLabel(QString::fromUtf8(labels[k]), client);
        l->setObjectName(QStringLiteral("Lbl_%1").arg(k));
        l->setGeometry(12, top, 92, kRowHeight);
        Lbl[static_cast<size_t>(k)] = l;
        // TBox holds three boxes, so only labels 0..2 get one.
        if (k < 3) {
            auto* box = new QLineEdit(client);
            box->setObjectName(QStringLiteral("TBox_%1").arg(k));
            box->setGeometry(108, top, 80, kRowHeight);
            box->setAlignment(Qt::AlignRight);
            TBox[static_cast<size_t>(k)] = box;
        }
    }
    CboRes = new QComboBox(client);
    CboRes->setObjectName(QStringLiteral("CboRes"));
    CboRes->setGeometry(108, 10 + 32 * 3, 80, kRowHeight + 2);

    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(DialogPictureOf(DialogPicture::Coordinates));
    Image1->setGeometry(206, 10, 40, 40);

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameStyle(QFrame::Box | QFrame::Plain);
    // Starts at 140, below the last row's bottom at 106 + 24 = 130.
    picCmd->setGeometry(4, kStripTop, kClientWidth - 8, 40);
    CmdOK = new QToolButton(picCmd);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setIcon(DialogPictureOf(DialogPicture::Ok));
    CmdOK->setIconSize(QSize(28, 20));
    // 260 - 8 - 48 = 204 inside the 252-wide strip, which leaves 8 pixels right of the 40-wide
    // button.
    CmdOK->setGeometry(kClientWidth - 8 - 48, 4, 40, 32);
    connect(CmdOK, &QToolButton::clicked, this, &TovCoord::CmdOK_Click);

    setTabOrder(TBox[0], TBox[1]);
    setTabOrder(TBox[1], TBox[2]);
    setTabOrder(TBox[2], CboRes);
    setTabOrder(CboRes, CmdOK);
    // Fixing the size to the hint stops the operator from resizing the dialog.
    adjustSize();
    setFixedSize(sizeHint());
}

void TovCoord::Open()
{
    // loaded_ is false on the first opening and again after a close by the close box, so placing
    // happens at those times only.
    if (!loaded_) {
        Form_Load();
        loaded_ = true;
    }
    Form_Activate();
    exec();
}

void TovCoord::Form_Load()
{
    if (worksheet_) {
        // Positions are the frames' and sizes the insides', so with like frames the corners meet.
        const QWidget& ws = *worksheet_;
        move(ws.x() + ws.width() - width(), ws.y() + ws.height() - height());
    }
    CmdOK->setToolTip(GermanHelp(ctx_.settings) ? QStringLiteral(" OK  (Eingabe-Taste) ") : QStringLiteral(" ok  (enter-key) "));
    // Form_Load can run again after the close box has reset loaded_. Clearing first keeps the
    // combo at two items instead of four.
    CboRes->clear();
    CboRes->addItem(QStringLiteral("  high"));
    CboRes->addItem(QStringLiteral("  low"));
}

void TovCoord::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // When the code is already the window's own, the boxes are not refilled, so any typed entries
    // stay.
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    // CurTest is used directly as the index into TestTable. ResRow selects one of the two items
    // added in Form_Load.
    const CoordEntries e = CoordinatesOf(ctx_.core.TestTable[static_cast<size_t>(ctx_.core.CurTest)]);
    CboRes->setCurrentIndex(e.ResRow);
    TBox[0]->setText(e.YMax);
    TBox[1]->setText(e.YMin);
    TBox[2]->setText(e.XMax);
    // X max is selected and focused, so typing replaces it at once.
    TBox[2]->selectAll();
    TBox[2]->setFocus();
    SetBusyPointer(false);
}

void TovCoord::CmdOK_Click()
{
    // Brace initialisation takes the members in CoordEntries' declared order, which must match the
    // boxes Form_Activate filled from YMax, YMin and XMax.
    const CoordEntries e{TBox[0]->text(), TBox[1]->text(), TBox[2]->text(), CboRes->currentIndex()};
    // If StoreCoordinates refuses the entries, the window stays open and the active code stays the
    // window's own.
    if (!StoreCoordinates(ctx_, ctx_.core.CurTest, e))
        return;
    ctx_.sup.ActiveFormCode = PrevFormCode;
    HideForm();
}

void TovCoord::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void TovCoord::CloseForm()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    HideForm();
}

void TovCoord::HideForm()
{
    // Set around done(), because done() can reach reject() or closeEvent(), which would otherwise
    // run CloseForm again.
    hiding_ = true;
    done(QDialog::Accepted);
    hiding_ = false;
}

void TovCoord::reject()
{
    if (!hiding_)
        CloseForm();
}

void TovCoord::closeEvent(QCloseEvent* event)
{
    if (!hiding_) {
        CloseForm();
        // Closed by its close box: the next opening makes the window afresh, placed anew.
        loaded_ = false;
    }
    event->accept();
}

void ShowTovCoord(Context& ctx, QWidget* worksheet)
{
    if (!worksheet) {
        TovCoord w(ctx, nullptr);
        w.Open();
        return;
    }
    // Only a direct child is reused; a TovCoord deeper in the worksheet's tree is not found.
    auto* w = worksheet->findChild<TovCoord*>(QString(), Qt::FindDirectChildrenOnly);
    // Parented to the worksheet, the new window lives as long as the worksheet and is shown again
    // on later calls.
    if (!w)
        w = new TovCoord(ctx, worksheet);
    w->Open();
}
