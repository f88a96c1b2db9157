#include "viewers/Terminal.h"

#include "state/Context.h"

#include <algorithm>

namespace {

constexpr char16_t kBackspace = 8;
constexpr char16_t kTab = 9;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kReturn = 13;
constexpr char16_t kEsc = 27;

// The line has this long to take a write, plus a few milliseconds a character: a long line on a
// slow line still goes out whole.
constexpr int kWriteBaseMs = 1000;
constexpr int kWriteMsPerChar = 3;

} // namespace

bool EndsRequest(char c)
{
    switch (c) {
    case '\r':
    case '?':
    case 'Z':
    case 'z':
    case '<':
    case '@':
    case '[':
        return true;
    default:
        return false;
    }
}

TermShow ShownAs(char16_t c)
{
    if (c == kReturn)
        return TermShow::LineBreak;
    if (c == kBackspace)
        return TermShow::Backspace;
    if (c == kTab)
        return TermShow::Char;
    // Other control characters (C0, DEL, C1) leave a text box as it is.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return TermShow::Nothing;
    return TermShow::Char;
}

TermKey TerminalLine::Type(char16_t c, bool simulated, bool echo)
{
    TermKey key;
    if (c > 0xFF)
        return key; // no Latin-1 code: neither sent nor shown
    char16_t box = c;
    if (!simulated) {
        const char ch = static_cast<char>(c);
        buffer_.append(ch);
        if (c == kEsc) {
            // Esc cancels the request under way in the unit: it goes alone, the line is dropped.
            key.send = QByteArray(1, ch);
            buffer_.clear();
            box = kReturn;
        } else if (EndsRequest(ch)) {
            key.send = buffer_;
            buffer_.clear();
        }
        if (!echo)
            return key;
    }
    key.show = ShownAs(box);
    if (key.show == TermShow::Char)
        key.shown = QChar(box);
    return key;
}

TermAppend PlanTermAppend(int boxLength, QString s)
{
    TermAppend plan;
    int length = boxLength;
    if (length >= kTermTextLimit) {
        plan.dropFront = kTermTextDrop;
        length -= kTermTextDrop;
    }
    // Backspaces first to last: one at the front selects the box's last character, any other
    // takes the character before it along.
    for (qsizetype p = s.indexOf(QChar(kBackspace)); p >= 0; p = s.indexOf(QChar(kBackspace), std::max<qsizetype>(p - 1, 0))) {
        if (p == 0) {
            plan.replaceLast = length > 0;
            s.remove(0, 1);
        } else {
            s.remove(p - 1, 2);
        }
    }
    s.remove(QChar(kLineFeed));
    s.replace(QChar(kReturn), QChar(kLineFeed));
    plan.text = s;
    return plan;
}

QString ApplyTermAppend(QString box, const TermAppend& plan)
{
    box.remove(0, std::min<qsizetype>(plan.dropFront, box.size()));
    if (plan.replaceLast && !box.isEmpty())
        box.chop(1);
    return box + plan.text;
}

QString TermTextFromLine(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

bool TerminalSession::Activate()
{
    if (ctx_.sup.ActiveFormCode == CodeTerminal)
        return false;
    PrevFormCode = ctx_.sup.ActiveFormCode;
    ctx_.sup.ActiveFormCode = CodeTerminal;
    ctx_.link.TermOpen = true;
    echo_ = true;
    // Nothing typed before the last close may go out with the next request.
    line_.Clear();
    open_ = true;
    return true;
}

TermKey TerminalSession::KeyPress(char16_t c)
{
    TermKey key = line_.Type(c, ctx_.link.CommSimulated, echo_);
    if (!key.send.isEmpty() && ctx_.Comm1) {
        // A write that fails is passed over: the port raises its error event itself, and the unit
        // link meets the lost port at its next request.
        const int ms = kWriteBaseMs + kWriteMsPerChar * static_cast<int>(std::min<qsizetype>(key.send.size(), 100000));
        ctx_.Comm1->Output(key.send, ms);
    }
    return key;
}

void TerminalSession::Close()
{
    ctx_.link.TermOpen = false;
    if (open_)
        ctx_.sup.ActiveFormCode = PrevFormCode;
    open_ = false;
}
