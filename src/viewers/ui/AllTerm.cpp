#include "viewers/ui/AllTerm.h"

#include "core/ui/DialogFrame.h"
#include "state/Context.h"
#include "platform/Desktop.h"
#include "platform/Fonts.h"

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int kClientWidth = 520;
constexpr int kClientHeight = 330;

// The control character that Ctrl with a letter types (1 for A ... 26 for Z), or 0.
char16_t ControlCharacter(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<char16_t>(key - Qt::Key_A + 1);
    return 0;
}

bool MovesOrScrolls(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

TermBox::TermBox(QWidget* parent) : QPlainTextEdit(parent)
{
    // Received text grows the box for as long as the terminal is open: no undo history of it.
    setUndoRedoEnabled(false);
    setTabChangesFocus(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setAcceptDrops(false);
}

void TermBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    auto type = [this](char16_t c) {
        if (KeyPress)
            KeyPress(c);
    };
    event->accept();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        type(13);
        return;
    }
    if (key == Qt::Key_Escape) {
        type(27);
        return;
    }
    if (key == Qt::Key_Backspace) {
        type(8);
        return;
    }
    if (key == Qt::Key_Tab) {
        type(9);
        return;
    }
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
        if (const char16_t c = ControlCharacter(key)) {
            type(c);
            return;
        }
    }
    if (MovesOrScrolls(key)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    for (const QChar ch : text)
        type(ch.unicode());
}

void TermBox::inputMethodEvent(QInputMethodEvent* event)
{
    // A composed character (a dead key, an input method) is typed like any other; what is still
    // being composed is not shown.
    for (const QChar ch : event->commitString()) {
        if (KeyPress)
            KeyPress(ch.unicode());
    }
    event->accept();
}

bool TermBox::canInsertFromMimeData(const QMimeData*) const { return false; }

void TermBox::insertFromMimeData(const QMimeData*) {}

ALL_TERM::ALL_TERM(Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx), session_(ctx)
{
    setObjectName(QStringLiteral("ALL_TERM"));
    setWindowTitle(QStringLiteral(" Terminal "));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Chk_Echo = new QCheckBox(QStringLiteral("Echo"), this);
    Chk_Echo->setObjectName(QStringLiteral("Chk_Echo"));
    Chk_Echo->setGeometry(8, kClientHeight - 30, 80, 22);
    connect(Chk_Echo, &QCheckBox::clicked, this, &ALL_TERM::Chk_Echo_Click);

    Label2 = new QLabel(QStringLiteral("Status:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(100, kClientHeight - 30, 50, 22);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(152, kClientHeight - 30, kClientWidth - 160, 22);

    // Enter and Esc do nothing outside the text box, and Esc never closes the window: the filter
    // stays off Term, which takes both keys as characters.
    new DialogKeys(this, [] {}, [] {});

    Term = new TermBox(this);
    Term->setObjectName(QStringLiteral("Term"));
    Term->setFont(FixedPitchFont());
    Term->setGeometry(8, 8, kClientWidth - 16, kClientHeight - 46);
    Term->KeyPress = [this](char16_t c) { Term_KeyPress(c); };

    setFixedSize(kClientWidth, kClientHeight);
    Term->setFocus();
    ctx_.views.terminal = this;
}

ALL_TERM::~ALL_TERM()
{
    Views::Unregister<TerminalRole>(ctx_.views.terminal, this);
    // A window that goes without being closed leaves the port's received text to the program.
    if (!closing_) {
        if (ctx_.Comm1)
            ctx_.Comm1->SetRThreshold(0);
        session_.Close();
    }
}

void ALL_TERM::Open()
{
    Form_Load();
    Form_Activate();
    exec();
}

void ALL_TERM::Form_Load() { PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop); }

void ALL_TERM::Form_Activate()
{
    if (!session_.Activate())
        return;
    Chk_Echo->setChecked(true);
    Label1->setText(ctx_.link.CommText);
    // Every arrival of characters is an event for the terminal now.
    if (ctx_.Comm1)
        ctx_.Comm1->SetRThreshold(1);
    Term->setFocus();
}

void ALL_TERM::Term_KeyPress(char16_t c) { Show(session_.KeyPress(c)); }

void ALL_TERM::Show(const TermKey& key)
{
    QTextCursor cursor = Term->textCursor();
    switch (key.show) {
    case TermShow::Nothing:
        return;
    case TermShow::Char:
        cursor.insertText(QString(key.shown));
        break;
    case TermShow::LineBreak:
        cursor.insertText(QStringLiteral("\n"));
        break;
    case TermShow::Backspace:
        cursor.deletePreviousChar();
        break;
    }
    Term->setTextCursor(cursor);
    Term->ensureCursorVisible();
}

void ALL_TERM::Chk_Echo_Click() { session_.SetEcho(Chk_Echo->isChecked()); }

void ALL_TERM::Receive()
{
    if (!ctx_.Comm1)
        return;
    const QByteArray bytes = ctx_.Comm1->Input();
    if (!bytes.isEmpty())
        AppendTermText(TermTextFromLine(bytes));
}

void ALL_TERM::AppendTermText(const QString& text)
{
    QTextDocument* doc = Term->document();
    // The box's length counts a line break as one character.
    const TermAppend plan = PlanTermAppend(doc->characterCount() - 1, text);
    QTextCursor cursor(doc);
    if (plan.dropFront > 0) {
        cursor.setPosition(0);
        cursor.setPosition(plan.dropFront, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    if (plan.replaceLast)
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor.insertText(plan.text);
    Term->setTextCursor(cursor);
    Term->ensureCursorVisible();
}

void ALL_TERM::CloseForm()
{
    if (closing_)
        return;
    closing_ = true;
    if (ctx_.Comm1)
        ctx_.Comm1->SetRThreshold(0);
    session_.Close();
    Term->clear();
    QDialog::done(QDialog::Rejected);
}

// The close box (and any close not made by the program) closes the terminal its own way.
void ALL_TERM::reject() { CloseForm(); }
