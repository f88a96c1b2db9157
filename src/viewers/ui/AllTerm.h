#pragma once

#include "state/Views.h"
#include "viewers/Terminal.h"

#include <QDialog>
#include <QPlainTextEdit>

#include <functional>

struct Context;
class QCheckBox;
class QLabel;

// The terminal's text box: every key that types a character goes to the terminal (Enter, Esc,
// Backspace, Tab and Ctrl with a letter included); only the keys that move the caret or scroll
// work as in a text box. Nothing is pasted or dropped into it: what it shows is the dialogue.
class TermBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TermBox(QWidget* parent);
    std::function<void(char16_t)> KeyPress;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

// The terminal window: the dialogue in Term, the echo switch and the connection's description.
// Opened modally by the main window, which holds its timer off meanwhile; received text reaches it
// through the terminal role while it is open. Esc is a terminal key here: it never closes the window.
class ALL_TERM : public QDialog, public TerminalRole {
    Q_OBJECT
public:
    ALL_TERM(Context& ctx, QWidget* parent);
    ~ALL_TERM() override;

    // Loads, activates and shows the window modally; returns when it has closed.
    void Open();
    void Form_Load();
    void Form_Activate();
    // One character typed into Term.
    void Term_KeyPress(char16_t c);
    void Chk_Echo_Click();
    // Received text goes to the program again, the box is emptied, the window unloads.
    void CloseForm();
    // TerminalRole: takes everything the port has received and shows it.
    void Receive() override;
    // Shows received text at the end of the box.
    void AppendTermText(const QString& text);

    TermBox* Term = nullptr;
    QCheckBox* Chk_Echo = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    const TerminalSession& Session() const { return session_; }

    void reject() override;

private:
    void Show(const TermKey& key);

    Context& ctx_;
    TerminalSession session_;
    bool closing_ = false;
};
