/*
 * Builds the quality-record window and keeps it in step with a QualitySteps machine. Build lays
 * out the object frame, the serial and unit boxes and two date/name rows, with the check row,
 * "now" and "update" held back at first. ShowState copies the machine's boxes into the edits only
 * when its Filled value changes, then mirrors the row's visibility, the buttons and a one-shot
 * focus request. The update click hands the typed texts back through Typed, and the event filter
 * turns any real key press into an edit mark. The ServiceDialog base is given steps_ before steps_
 * exists, so it holds only the reference until FinishControls.
 */
#include "service/ui/ALL_QS.h"

#include "state/Context.h"
#include "state/Settings.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kClientW = 380;
constexpr int kClientH = 206;

// Each control gets an object name so it can be found by name, and its parent widget owns it.
QLabel* Caption(QWidget* parent, const QString& name, const QString& text, QRect at)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(at);
    return l;
}

QLineEdit* Box(QWidget* parent, const QString& name, QRect at)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(at);
    return e;
}

// Auto-default and default are turned off so QDialog never presses this button on Enter; Enter
// reaches the window's OK action through the shared key filter instead.
QPushButton* Button(QWidget* parent, const QString& name, const QString& text, QRect at)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(at);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

// Without a link of its own, the window uses the unit link from UnitLinkSeam.
ALL_QS::ALL_QS(Context& ctx, QWidget* parent) : ALL_QS(ctx, UnitLinkSeam(), parent) {}

// The base gets steps_ while steps_ is still unbuilt; the base only stores the reference, and
// FinishControls, called last, is where the machine's code is read.
ALL_QS::ALL_QS(Context& ctx, ServiceLink& link, QWidget* parent)
    : ServiceDialog(ctx, steps_, QSize(kClientW, kClientH), Stepping::ByMainTimer, GermanTips::Yes, parent),
      steps_(ctx, link)
{
    setObjectName(QStringLiteral("ALL_QS"));
    setWindowTitle(QStringLiteral(" Setup  /  Check"));
    Build();
    FinishControls();
}

void ALL_QS::Build()
{
    QWidget* c = client();
    fr_Object = new QGroupBox(c);
    fr_Object->setObjectName(QStringLiteral("fr_Object"));
    fr_Object->setGeometry(10, 8, 320, 52);
    Caption(fr_Object, QStringLiteral("Lb_ObjectCaption"), QStringLiteral("object:"), QRect(10, 8, 60, 18));
    Lb_Object = Caption(fr_Object, QStringLiteral("Lb_Object"), {}, QRect(76, 8, 236, 18));
    Caption(fr_Object, QStringLiteral("Lb_TypeCaption"), QStringLiteral("type:"), QRect(10, 28, 60, 18));
    Lb_Type = Caption(fr_Object, QStringLiteral("Lb_Type"), {}, QRect(76, 28, 236, 18));

    const int y1 = 72, y2 = 104, y3 = 136;
    Caption(c, QStringLiteral("Lb_Serial"), QStringLiteral("serial no:"), QRect(10, y1 + 3, 84, 18));
    Text_Serial = Box(c, QStringLiteral("Text_Serial"), QRect(96, y1, 110, 24));
    Caption(c, QStringLiteral("Lb_Unit"), QStringLiteral("unit"), QRect(222, y1 + 3, 40, 18));
    Text_Unit = Box(c, QStringLiteral("Text_Unit"), QRect(262, y1, 60, 24));
    // Index 0 is unused, so index 1 is the set-up row and 2 the check row, the same indexes
    // QsBoxes::Date and Name use; rows[0] is never read.
    const int rows[3] = {0, y2, y3};
    const char* const heads[3] = {"", "first setup:", "checked:"};
    for (size_t i = 1; i <= 2; ++i) {
        Lb_Date[i] = Caption(c, QStringLiteral("Lb_Date_%1").arg(i), QString::fromLatin1(heads[i]),
                             QRect(10, rows[i] + 3, 84, 18));
        Text_Date[i] = Box(c, QStringLiteral("Text_Date_%1").arg(i), QRect(96, rows[i], 110, 24));
        Lb_By[i] = Caption(c, QStringLiteral("Lb_By_%1").arg(i), QStringLiteral("by"), QRect(222, rows[i] + 3, 40, 18));
        Text_Name[i] = Box(c, QStringLiteral("Text_Name_%1").arg(i), QRect(262, rows[i], 60, 24));
    }
    Cmd_Today = Button(c, QStringLiteral("Cmd_Today"), QStringLiteral("now"), QRect(330, y3, 44, 24));
    Cmd_Today->setToolTip(QStringLiteral(" actual date "));
    Cmd_Update = Button(c, QStringLiteral("Cmd_Update"), QStringLiteral("update"), QRect(262, 172, 112, 26));
    Cmd_Update->setToolTip(QStringLiteral(" update the EEPROM "));
    connect(Cmd_Today, &QPushButton::clicked, this, &ALL_QS::Cmd_Today_Click);
    connect(Cmd_Update, &QPushButton::clicked, this, &ALL_QS::Cmd_Update_Click);

    // The filter is installed on all six edits so that their key presses reach eventFilter below.
    for (QLineEdit* e : {Text_Serial, Text_Unit, Text_Date[1], Text_Name[1], Text_Date[2], Text_Name[2]})
        e->installEventFilter(this);

    // The check row and "now" wait for the machine's CheckRowShown and TodayShown; "update" waits
    // for an edit or for UpdateEnabled.
    Lb_Date[2]->hide();
    Lb_By[2]->hide();
    Text_Date[2]->hide();
    Text_Name[2]->hide();
    Cmd_Today->hide();
    Cmd_Update->setEnabled(false);
}

void ALL_QS::Form_Load()
{
    ServiceDialog::Form_Load();
    if (GermanHelp(ctx_.settings)) {
        Cmd_Today->setToolTip(QStringLiteral(" heutiges Datum "));
        Cmd_Update->setToolTip(QStringLiteral(" Werte in der Apparatur speichern "));
    }
}

// The caption carries the unit number; for SelectedUnit 3 it reads " Tovmar-3:  QS".
void ALL_QS::Activated()
{
    setWindowTitle(QStringLiteral(" Tovmar-%1:  QS").arg(ctx_.sup.SelectedUnit));
    Lb_Object->setText(QStringLiteral("Measurement and Control System"));
    Lb_Type->setText(QStringLiteral("TOVMAR"));
    ShowState();
}

void ALL_QS::ShowState()
{
    // filled_ starts at -1, so the first call always copies. After that the boxes are overwritten
    // only when Filled changes, which keeps each timer step from wiping what the user is typing.
    if (filled_ != steps_.Filled) {
        filled_ = steps_.Filled;
        const QsBoxes& b = steps_.Boxes;
        Text_Serial->setText(b.Serial);
        Text_Unit->setText(b.Unit);
        for (size_t i = 1; i <= 2; ++i) {
            Text_Date[i]->setText(b.Date[i]);
            Text_Name[i]->setText(b.Name[i]);
        }
    }
    const bool row = steps_.CheckRowShown;
    Lb_Date[2]->setVisible(row);
    Lb_By[2]->setVisible(row);
    Text_Date[2]->setVisible(row);
    Text_Name[2]->setVisible(row);
    Cmd_Today->setVisible(steps_.TodayShown);
    Cmd_Update->setEnabled(steps_.UpdateEnabled);
    // The focus request is one-shot: clearing it here moves the focus only once, not on every
    // step.
    if (steps_.UpdateFocus) {
        steps_.UpdateFocus = false;
        Cmd_Update->setFocus();
    }
}

// Reads the six edits into a QsBoxes with the same 1 and 2 row indexes the machine uses.
QsBoxes ALL_QS::Typed() const
{
    QsBoxes t;
    t.Serial = Text_Serial->text();
    t.Unit = Text_Unit->text();
    for (size_t i = 1; i <= 2; ++i) {
        t.Date[i] = Text_Date[i]->text();
        t.Name[i] = Text_Name[i]->text();
    }
    return t;
}

void ALL_QS::Cmd_Update_Click()
{
    steps_.Cmd_Update_Click(Typed());
    ShowState();
}

void ALL_QS::Cmd_Today_Click()
{
    // The machine supplies the date text; it goes into the check row's date box, and ShowState
    // then applies the machine's new flags.
    Text_Date[2]->setText(steps_.Cmd_Today_Click());
    ShowState();
}

bool ALL_QS::eventFilter(QObject* watched, QEvent* event)
{
    // Any key pressed in a box makes the record worth writing; moving on with Tab is no edit.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab) {
            steps_.BoxKeyDown();
            Cmd_Update->setEnabled(true);
        }
    }
    // The base filter still sees every event, and its result decides whether the event is
    // consumed.
    return ServiceDialog::eventFilter(watched, event);
}
