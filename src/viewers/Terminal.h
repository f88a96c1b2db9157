#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>

struct Context;

// The terminal on the serial line: the operator types requests in the units' own language, the
// line is sent when a character that ends a request is typed, and whatever the line delivers is
// shown. Characters are Latin-1 both ways. The rules live here; the window only carries them out
// on its text box.

// What the text box does with one typed character.
enum class TermShow {
    Nothing,   // the character is not shown
    Char,      // inserted at the caret
    LineBreak, // a new line at the caret
    Backspace, // deletes before the caret, as a text box does
};

// The outcome of one typed character.
struct TermKey {
    QByteArray send;  // written to the line in one write; empty for nothing
    TermShow show = TermShow::Nothing;
    QChar shown;      // the character inserted for TermShow::Char
};

// Characters that end a request: the line typed so far goes out with them. "?" ends a read, "@" a
// direct register read, "<" a direct memory read, a carriage return a write.
bool EndsRequest(char c);

// What a text box shows for the character c when it is typed into it.
TermShow ShownAs(char16_t c);

// The characters typed since the last send, and the rules for the next one.
class TerminalLine {
public:
    // One character typed (a Latin-1 code, 0..255). Simulated: nothing is sent, and the box shows
    // the character as a text box would, whatever the echo. Otherwise it joins the line; a request
    // end sends the line with it, Esc sends Esc alone and drops the line; with the echo off nothing
    // shows.
    TermKey Type(char16_t c, bool simulated, bool echo);
    void Clear() { buffer_.clear(); }
    const QByteArray& Buffer() const { return buffer_; }

private:
    QByteArray buffer_;
};

// The shown text's bound: at this length the front is dropped before received text is added.
inline constexpr int kTermTextLimit = 16384;
inline constexpr int kTermTextDrop = 4096;

// How received text changes the box: the first `dropFront` characters go, then `text` is added at
// the end, replacing the box's last character when `replaceLast`. A line break counts one
// character and is written "\n" in `text`.
struct TermAppend {
    int dropFront = 0;
    bool replaceLast = false;
    QString text;
};

// Received text for a box of `boxLength` characters: line feeds dropped, a carriage return a line
// break, a backspace taking the character before it with it; backspaces at the very front (however
// many) replace the box's last character, or vanish when the box is empty.
TermAppend PlanTermAppend(int boxLength, QString received);

// The plan carried out on a box's text (line breaks "\n"), as the window does on its text box.
QString ApplyTermAppend(QString box, const TermAppend& plan);

// Bytes from the line as text: Latin-1, NUL and binary bytes included.
QString TermTextFromLine(const QByteArray& bytes);

// The terminal while it is open: its opening and closing bookkeeping, the echo and the typed line,
// and the writes to the port.
class TerminalSession {
public:
    explicit TerminalSession(Context& ctx) : ctx_(ctx) {}

    // The first activation takes the window code over, opens the terminal for received text and
    // puts the echo on; nothing typed before an earlier close is left in the line. Returns false
    // when the terminal already was in front (nothing changes then).
    bool Activate();
    // One character typed: sent as the rules say (a failing write is passed over: the port reports
    // a lost device itself); returns what the box shows.
    TermKey KeyPress(char16_t c);
    void SetEcho(bool on) { echo_ = on; }
    bool Echo() const { return echo_; }
    // Received text is no longer the terminal's; the previous window code comes back.
    void Close();

    int16_t PrevFormCode = 0;
    const TerminalLine& Line() const { return line_; }

private:
    Context& ctx_;
    TerminalLine line_;
    bool echo_ = true;
    bool open_ = false;
};
