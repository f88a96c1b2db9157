#include "link/Link.h"

#include "state/Context.h"

#include <algorithm>

namespace {

constexpr float kWaitSeconds = 0.1f;
// The protocol carries nothing that ties an answer to its request: a slow unit's answer that came
// during the next request's wait would be taken for that request's answer (a value of another
// variable, or of another unit, under status 1). So after a request that got no answer in time the
// main timer sends nothing until the late answer has come in, or until an answer this late after
// the request could no longer be on its way; it asks LineReady and leaves its turn to a later tick.
constexpr float kLateBoundSeconds = 1.1f;
// A request of the operator or of a window cannot leave its turn to a later tick, and must not hold
// the window for a second: one to another unit goes out once this long has passed since the request
// that got no answer (or its answer is in), so that a late answer is taken for another's only when
// it comes later still. One to the unit that gave no answer, which has still not answered by then,
// fails at once while its quiet lasts: nothing is sent, so nothing can be mistaken.
constexpr float kOtherUnitSeconds = 0.2f;
// An answer that has begun to come in is let finish before anything goes out: the rest of it would
// otherwise be read as the next request's answer ("F4" of "01F4").
constexpr float kAnswerTailSeconds = 0.05f;
constexpr float kPauseSeconds = 0.01f;
constexpr float kLastPauseStart = 86390.0f;

bool ValidUnit(int unit) { return unit >= 0 && unit <= 7; }

void SetUnitStatus(LinkState& l)
{
    if (ValidUnit(l.CommUnit))
        l.UnitStatus[l.CommUnit] = l.CommStatus;
}

enum class Kind { Var, Reg, Mem };

// Bank letter and address of a unit variable: G..V in bank "V", W..Z in bank "P", 16 addresses
// per letter. The link does not check the letter; one outside G..Z addresses the index alone.
void VarBank(LinkState& l, int& address)
{
    const QChar c = l.CommAddr.isEmpty() ? QChar() : l.CommAddr.at(0).toUpper();
    const int code = c.unicode();
    if (code >= 'W' && code <= 'Z') {
        l.CommBank = QStringLiteral("P");
        address = (code - 'W') * 16 + l.CommIndex;
    } else if (code >= 'G' && code <= 'V') {
        l.CommBank = QStringLiteral("V");
        address = (code - 'G') * 16 + l.CommIndex;
    } else {
        l.CommBank = QStringLiteral("V");
        address = l.CommIndex;
    }
    address &= 0xFF;
}

int HexValue(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    return ok ? v : 0;
}

// Hands `data` to the port. The line has as long to take it as a unit has to answer, and the
// wait runs on the program's clock like the wait for the answer: here the line taking the data is
// what the clock blocks on. A write that fails raises the control's error event; only a line that
// did not move used up the wait, a port that refused the write at once did not.
void Send(Context& ctx, const QByteArray& data)
{
    SerialControl& c = *ctx.Comm1;
    ctx.clock.BlockOnInput(kWaitSeconds, [&](int ms) {
        // A port that was found lost is closed by now: nothing to wait for there.
        return c.Output(data, ms) || !c.PortOpen() || c.CommEvent() != SerialControl::EvTxFull;
    });
}

bool CanReceive(const Context& ctx)
{
    return ctx.link.CommOpen && !ctx.link.CommSimulated && ctx.Comm1->PortOpen();
}

// Blocks in the port for up to `seconds`, or until something arrives. A port found lost here is
// closed at once, so the next call pauses instead.
void BlockFor(Context& ctx, float seconds)
{
    const double s = std::max(0.001, static_cast<double>(seconds));
    if (CanReceive(ctx))
        ctx.clock.BlockOnInput(s, [&](int ms) { return ctx.Comm1->WaitForInput(ms); });
    else
        ctx.clock.Pause(s); // nothing can arrive: let the deadline come without spinning
}

// Simulated units: every transaction succeeds against the stores.
void SimulatedRead(LinkState& l, Kind kind)
{
    if (kind == Kind::Var) {
        const int slot = l.CommAddr.isEmpty() ? -1 : l.CommAddr.at(0).unicode() - 'G';
        if (ValidUnit(l.CommUnit) && l.CommIndex >= 0 && l.CommIndex <= 15 && slot >= 0 && slot < 64)
            l.CommValue = l.SimVar[l.CommUnit][l.CommIndex][slot];
    } else if (kind == Kind::Reg) {
        l.CommValue = l.SimReg[std::clamp(HexValue(l.CommAddr), 0, 127)];
    } else {
        l.CommValue = l.SimMem[std::clamp(HexValue(l.CommAddr) - 0x8640, 0, 320)];
    }
    l.CommReply = HexWord(l.CommValue);
    l.CommStatus = StatusOk;
    SetUnitStatus(l);
}

void SimulatedWrite(LinkState& l, Kind kind)
{
    if (kind == Kind::Var) {
        const int slot = l.CommAddr.isEmpty() ? -1 : l.CommAddr.at(0).unicode() - 'G';
        if (ValidUnit(l.CommUnit) && l.CommIndex >= 0 && l.CommIndex <= 15 && slot >= 0 && slot < 64)
            l.SimVar[l.CommUnit][l.CommIndex][slot] = l.CommValue;
        l.CommReply = HexWord(l.CommValue);
    } else if (kind == Kind::Reg) {
        l.SimReg[std::clamp(HexValue(l.CommAddr), 0, 127)] = l.CommValue;
    } else {
        l.SimMem[std::clamp(HexValue(l.CommAddr) - 0x8640, 0, 320)] = l.CommValue;
    }
    l.CommStatus = StatusOk;
    SetUnitStatus(l);
}

void PrepareBank(LinkState& l, Kind kind, int& address)
{
    address = 0;
    if (kind == Kind::Var)
        VarBank(l, address);
    else
        l.CommBank = kind == Kind::Reg ? QStringLiteral("O") : QStringLiteral("M");
}

void Read(Context& ctx, Kind kind)
{
    LinkState& l = ctx.link;
    int address = 0;
    PrepareBank(l, kind, address);
    if (l.CommSimulated) {
        SimulatedRead(l, kind);
        return;
    }
    MakeRequestPrefix(ctx);
    if (!l.CommDirect) {
        l.CommRequest += kind == Kind::Var ? HexWord(address) : l.CommAddr;
        l.CommRequest += QLatin1Char('?');
    } else if (kind == Kind::Var) {
        l.CommRequest = l.CommAddr + HexWord(l.CommUnit - 1) + HexWord(l.CommIndex) + QLatin1Char('?');
    } else {
        l.CommRequest = l.CommAddr + (kind == Kind::Reg ? QLatin1Char('@') : QLatin1Char('<'));
    }
    SendRequest(ctx);
    WaitReply(ctx);
    if (l.CommStatus == StatusOk) {
        const int v = HexValue(l.CommReply);
        l.CommValue = static_cast<int16_t>(l.CommReply.size() == 4 ? static_cast<int16_t>(v) : v);
    }
}

void Write(Context& ctx, Kind kind)
{
    LinkState& l = ctx.link;
    int address = 0;
    PrepareBank(l, kind, address);
    if (l.CommSimulated) {
        SimulatedWrite(l, kind);
        return;
    }
    MakeRequestPrefix(ctx);
    const QString value = HexWord(l.CommValue) + CrChar;
    if (!l.CommDirect) {
        l.CommRequest += (kind == Kind::Var ? HexWord(address) : l.CommAddr) + QLatin1Char('=') + value;
    } else if (kind == Kind::Var) {
        l.CommRequest = l.CommAddr + HexWord(l.CommUnit - 1) + HexWord(l.CommIndex) + QLatin1Char('=') + value;
    } else {
        l.CommRequest = l.CommAddr + (kind == Kind::Reg ? QLatin1Char(':') : QLatin1Char('>')) + value;
    }
    SendRequest(ctx);
    if (l.CommDirect && kind != Kind::Var && !l.RequestHeld) {
        // A unit on a direct line does not acknowledge register and memory writes: the write
        // counts as done unless the request never got onto the line.
        PauseLink(ctx);
        l.CommStatus = l.LastCommEvent > 1000 ? StatusCommError : StatusOk;
        SetUnitStatus(l);
        return;
    }
    WaitAck(ctx);
}

} // namespace

QString HexWord(int value)
{
    return QString::number(static_cast<uint16_t>(value), 16).toUpper();
}

int PortNumber(const QString& commPort)
{
    return LeadingNumber(commPort.trimmed().mid(3));
}

int LeadingNumber(const QString& text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    int sign = 1;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        if (text.at(i) == QLatin1Char('-'))
            sign = -1;
        ++i;
    }
    long long v = 0;
    bool any = false;
    while (i < text.size() && text.at(i).isDigit() && v < 1000000) {
        v = v * 10 + text.at(i).digitValue();
        any = true;
        ++i;
    }
    return any ? static_cast<int>(sign * v) : 0;
}

void OpenPort(Context& ctx)
{
    LinkState& l = ctx.link;
    // The control's events (received text, a lost port) reach the link from here on.
    ctx.Comm1->OnComm = [&ctx](int event) { Comm1_OnComm(ctx, event); };
    l.CommOpen = false;
    l.ErrNo = 0;
    const QString port = ctx.settings.CommPort.trimmed();
    const int n = PortNumber(port);
    if (n < 1) {
        l.CommSimulated = true;
        l.CommOpen = true;
        l.CommText = QStringLiteral("(simulated)");
        return;
    }
    l.CommSimulated = false;
    // Interface types 1 and 2 are the plug-in boards; 0, and any type the settings dialog does not
    // offer, mean a unit wired straight to the port.
    const bool board = ctx.settings.CommMode == 1 || ctx.settings.CommMode == 2;
    l.CommDirect = !board;
    l.CommSettings = board ? QStringLiteral("9600,e,8,1") : QStringLiteral("4800,n,8,2");

    SerialControl& c = *ctx.Comm1;
    bool failed = false;
    // Every step is tried; the last failure is the one reported.
    if (!c.SetCommPort(n)) failed = true, l.ErrNo = static_cast<int16_t>(c.LastError()), l.ErrText = c.LastErrorText();
    c.SetInputLen(0);
    if (!c.SetSettings(l.CommSettings)) failed = true, l.ErrNo = static_cast<int16_t>(c.LastError()), l.ErrText = c.LastErrorText();
    if (!c.SetPortOpen(true)) failed = true, l.ErrNo = static_cast<int16_t>(c.LastError()), l.ErrText = c.LastErrorText();
    if (failed) {
        ClosePort(ctx);
        return;
    }
    l.CommText = port + QStringLiteral(": ") + c.Settings();
    l.CommOpen = true;
}

QString PortDevice(const Context& ctx)
{
    const SerialControl& c = *ctx.Comm1;
    const QString variable = c.DeviceVariable();
    return variable.isEmpty() ? c.DeviceName() : c.DeviceName() + QStringLiteral(" (") + variable + u')';
}

void ClosePort(Context& ctx)
{
    if (ctx.Comm1->PortOpen())
        ctx.Comm1->SetPortOpen(false);
    ctx.link.CommOpen = false;
}

namespace {

bool UnitKeptQuiet(const Context& ctx, int unit)
{
    const LinkState& l = ctx.link;
    return l.LineQuiet && ValidUnit(unit) && l.UnitQuiet[static_cast<size_t>(unit)]
           && SecondsSince(l.UnitQuietFrom[static_cast<size_t>(unit)], ctx.clock.Timer()) < kLateBoundSeconds;
}

void EndQuiet(LinkState& l)
{
    l.LineQuiet = false;
    l.UnitQuiet.fill(false);
    l.LateReceived.clear();
}

// While the line is kept quiet: takes in what has come since, ends the quiet once the late answer
// is in or could no longer come, and says how much longer a request that may go `bound` seconds
// after the request without an answer has to wait (0: it may go now).
float QuietLeft(Context& ctx, float bound)
{
    LinkState& l = ctx.link;
    if (!l.LineQuiet)
        return 0;
    if (!CanReceive(ctx)) {
        EndQuiet(l);
        return 0;
    }
    // What comes now is the late answer: kept also where the link test shows what came.
    const qsizetype before = l.CommReceived.size();
    ReadPortInput(ctx);
    l.LateReceived += l.CommReceived.mid(before);
    const bool answered = std::any_of(l.LateReceived.cbegin(), l.LateReceived.cend(), [](QChar c) {
        return c == QChar(13) || c == QLatin1Char('.') || c == QLatin1Char('?') || c == QChar(27);
    });
    // Across midnight too; a clock set back reads as a day later and ends the quiet.
    const float since = SecondsSince(l.QuietFrom, ctx.clock.Timer());
    const float tail = l.LateReceived.isEmpty() ? 0.0f : kAnswerTailSeconds;
    if (answered || since >= kLateBoundSeconds + tail) {
        EndQuiet(l);
        return 0;
    }
    return std::max(0.0f, bound + tail - since);
}

} // namespace

void SendRequest(Context& ctx)
{
    LinkState& l = ctx.link;
    const bool sending = !l.CommRequest.isEmpty() && l.CommOpen;
    l.RequestHeld = false;
    if (sending && l.LineQuiet) {
        // A late answer that comes within the short wait ends the quiet, and the unit that gave it
        // is asked as any other; one that has still not answered is not.
        WaitForLine(ctx);
        l.RequestHeld = UnitKeptQuiet(ctx, l.CommUnit);
    }
    // Cleared before the write, so that the error event of a request that did not go out is
    // still there for the wait.
    l.LastCommEvent = 0;
    l.CommReceived.clear();
    if (sending && !l.RequestHeld) {
        // Whatever arrived since the last wait ended belongs to no request of ours: it must not be
        // taken for the answer to this one.
        ctx.Comm1->DiscardInput();
        l.LateReceived.clear();
        Send(ctx, l.CommRequest.toLatin1());
        l.RequestSentAt = ctx.clock.Timer();
        ++l.RequestsSent;
    }
}

bool LineReady(Context& ctx)
{
    return QuietLeft(ctx, kLateBoundSeconds) <= 0;
}

namespace {

// Blocks in the port until a request that may go `bound` seconds after the unanswered one may go.
void WaitQuiet(Context& ctx, float bound)
{
    for (float left = QuietLeft(ctx, bound); left > 0; left = QuietLeft(ctx, bound))
        BlockFor(ctx, left);
}

} // namespace

void WaitForLine(Context& ctx) { WaitQuiet(ctx, kOtherUnitSeconds); }
void WaitOutQuiet(Context& ctx) { WaitQuiet(ctx, kLateBoundSeconds); }

void ReadPortInput(Context& ctx)
{
    if (ctx.link.CommOpen && ctx.Comm1->InBufferCount() > 0)
        ctx.link.CommReceived += QString::fromLatin1(ctx.Comm1->Input());
}

void SendEsc(Context& ctx)
{
    const LinkState& l = ctx.link;
    if (l.CommOpen && !l.CommSimulated && !l.CommDirect)
        Send(ctx, QByteArray(1, char(27)));
}

void PauseLink(Context& ctx)
{
    if (ctx.link.CommSimulated)
        return;
    const float start = ctx.clock.Timer();
    // No pause runs into the last ten seconds of the day, nor across the wrap.
    if (start > kLastPauseStart)
        return;
    const float end = std::min(start + kPauseSeconds, kLastPauseStart);
    // One wait for the whole time, not a loop that keeps reading the clock.
    ctx.clock.Pause(static_cast<double>(end) - static_cast<double>(start));
}

void MakeRequestPrefix(Context& ctx)
{
    LinkState& l = ctx.link;
    l.CommBank = l.CommBank.toLower();
    l.CommRequest = QStringLiteral("n");
    if (l.CommUnit >= 2)
        l.CommRequest += HexWord(l.CommUnit - 1);
    l.CommRequest += l.CommBank;
}

namespace {

// The common part of both waits: read what arrived, stop on an error event, on what `conclude`
// recognises (it sets the status and says true), or at the deadline; block in the port meanwhile.
template <class Conclude>
void WaitForAnswer(Context& ctx, Conclude conclude)
{
    LinkState& l = ctx.link;
    if (l.RequestHeld) {
        // Not sent: the unit is still kept quiet for its answer to an earlier request.
        l.RequestHeld = false;
        l.CommStatus = StatusTimeout;
        SetUnitStatus(l);
        return;
    }
    PauseLink(ctx);
    const float start = ctx.clock.Timer();
    for (;;) {
        // An error event already there (the request did not go out) is not read over: reading
        // raises receive events, which would take its place.
        if (l.LastCommEvent <= 1000)
            ReadPortInput(ctx);
        if (l.LastCommEvent > 1000) {
            l.CommStatus = StatusCommError;
            break;
        }
        if (conclude(l))
            break;
        const float elapsed = SecondsSince(start, ctx.clock.Timer());
        if (elapsed > kWaitSeconds) {
            l.CommStatus = StatusTimeout;
            // Whatever the unit still sends belongs to this request: the line stays quiet for it.
            if (CanReceive(ctx)) {
                l.LineQuiet = true;
                l.QuietFrom = l.RequestSentAt;
                l.LateReceived.clear();
                if (ValidUnit(l.CommUnit)) {
                    l.UnitQuiet[static_cast<size_t>(l.CommUnit)] = true;
                    l.UnitQuietFrom[static_cast<size_t>(l.CommUnit)] = l.RequestSentAt;
                }
            }
            break;
        }
        BlockFor(ctx, kWaitSeconds - elapsed);
    }
    SetUnitStatus(l);
}

bool IsUpperHex(QChar ch)
{
    const ushort u = ch.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

} // namespace

void WaitReply(Context& ctx)
{
    LinkState& l = ctx.link;
    l.CommReply.clear();
    l.CommReceived.clear();
    l.CommStatus = StatusOk;
    WaitForAnswer(ctx, [](LinkState& l) {
        const int cr = l.CommReceived.indexOf(QChar(13));
        if (cr >= 0) {
            l.CommReply = l.CommReceived.left(cr);
            if (l.CommReceived.size() <= 5 && (l.CommReply.size() == 2 || l.CommReply.size() == 4)) {
                if (!std::all_of(l.CommReply.cbegin(), l.CommReply.cend(), IsUpperHex))
                    l.CommStatus = StatusNotHex;
            } else {
                l.CommStatus = StatusBadLength;
            }
            return true;
        }
        if (l.CommReceived.contains(QChar(27)) || l.CommReceived.contains(QLatin1Char('?'))) {
            l.CommStatus = StatusRejected;
            return true;
        }
        return false;
    });
}

void WaitAck(Context& ctx)
{
    LinkState& l = ctx.link;
    l.CommStatus = StatusWaiting;
    l.CommReceived.clear();
    WaitForAnswer(ctx, [](LinkState& l) {
        if (l.CommReceived.contains(QLatin1Char('.'))) {
            l.CommStatus = StatusOk;
            return true;
        }
        if (l.CommReceived.contains(QLatin1Char('?')) || l.CommReceived.contains(QChar(27))) {
            l.CommStatus = StatusRejected;
            return true;
        }
        return false;
    });
}

bool UnitAnswered(const Context& ctx, int unit)
{
    return unit >= 0 && unit <= 7 && ctx.link.UnitStatus[unit] == StatusOk;
}

void ReadUnitVar(Context& ctx) { Read(ctx, Kind::Var); }
void WriteUnitVar(Context& ctx) { Write(ctx, Kind::Var); }
void ReadUnitReg(Context& ctx) { Read(ctx, Kind::Reg); }
void WriteUnitReg(Context& ctx) { Write(ctx, Kind::Reg); }
void ReadUnitMem(Context& ctx) { Read(ctx, Kind::Mem); }
void WriteUnitMem(Context& ctx) { Write(ctx, Kind::Mem); }

void Comm1_OnComm(Context& ctx, int event)
{
    if (!ctx.link.TermOpen) {
        ctx.link.LastCommEvent = static_cast<int16_t>(event);
        return;
    }
    if (event == SerialControl::EvReceive)
        ctx.views.Terminal().Receive();
}
