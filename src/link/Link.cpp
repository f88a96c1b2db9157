#include "link/Link.h"

#include "state/Context.h"

#include <algorithm>

namespace {

constexpr float kWaitSeconds = 0.1f;
// The protocol carries nothing that ties an answer to its request: a slow unit's answer that came
// during the next request's wait would be taken for that request's answer (a value of another
// variable, or of another unit, under status 1). So after a request that got no answer in time the
// main timer sends nothing until every answer still missing has come in, or could no longer be on
// its way this long after its request; it asks LineReady and leaves its turn to a later tick.
constexpr float kLateBoundSeconds = 1.1f;
// A unit that has lately let this many requests go unanswered through their whole late bound,
// with no late answer among them, loses answers rather than sends them late: after its next
// request that gets none, the line is kept quiet only until kShortHoldSeconds after the request,
// and the request is watched for the rest of its late bound (LinkState::Watched). A late answer
// seen puts the unit back to the whole quiet until as many have gone by again.
//
// "Lately": a run of kInTimeToForget answers in time in a row forgets the answers lost before. A
// unit that keeps losing answers never has such a run and comes to the short quiet; a punctual
// unit whose answer goes astray now and then has one between any two losses and never does; a
// lossy unit that mends goes back to the whole quiet.
constexpr uint16_t kLostBeforeShortHold = 8;
constexpr uint16_t kInTimeToForget = 64;
constexpr float kShortHoldSeconds = 0.3f;
// The short quiet is a bet that the answer will not come at all. Where it comes after all, it can
// come at any moment up to the late bound, and nothing in it tells it from the answer of a request
// sent meanwhile. So while a request is watched, a request that goes out takes an answer only if it
// is the only one of its kind that came in a wait long enough for its own answer to be in: the late
// answer and its own both in one wait fail it, and neither is taken (its value is lost, never
// another's). A late answer that comes between two requests belongs to no request and is dropped.
// Either way its unit goes back to the whole quiet. Its first answer alone does not end the wait,
// since a late answer that came first would be taken, and the own answer after it left for the
// next request: the wait goes on until the latest its unit's answers have lately come in time,
// and a quarter of that and kAnswerSlackSeconds more (to its whole deadline for a unit not timed
// yet). A unit answers in about the same time every time (its request and its reply on the line,
// and its own work), but the machine does not always look at once: an answer that came in its
// time can be seen a few hundredths later. So a single answer is taken only once kWatchedTail-
// Seconds more have passed with no other (not for a unit that answers within the pause, whose
// answer is in at the first look beside any late one): an own answer seen that much later than the
// unit's usual time joins the late one and fails the read instead of being left behind while the
// late one is taken. What no wait can tell is a late answer alone in the wait of a request whose own
// answer was lost or came later still: two faults at once, the one case where a late answer is
// still taken.
constexpr float kAnswerSlack = 1.25f;
constexpr float kAnswerSlackSeconds = 0.02f;
constexpr float kWatchedTailSeconds = 0.08f;
// How quickly a unit's answer time comes down after a slower answer: by this share of the
// difference at each sooner answer.
constexpr float kAnswerTimeEase = 1.0f / 4.0f;
// A request of the operator or of a window cannot leave its turn to a later tick, and must not hold
// the window for a second: one to another unit goes out once this long has passed since the newest
// request that got no answer (or the answers are in), and then waits its whole deadline to see
// whether a late answer comes besides its own. One to a unit that gave no answer, which has still
// not answered by then, fails at once while its quiet lasts: nothing is sent, so nothing can be
// mistaken.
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

// The unit of a request that went out answered it in some way, or not at all.
void HeardOf(LinkState& l, int unit)
{
    if (!ValidUnit(unit))
        return;
    l.UnansweredInRow[static_cast<size_t>(unit)] = 0;
    l.AnsweredEver[static_cast<size_t>(unit)] = true;
    ++l.AnswersHeard[static_cast<size_t>(unit)];
}

void NoteAnswer(LinkState& l)
{
    if (!l.LastRequestSent || !ValidUnit(l.CommUnit))
        return;
    if (l.CommStatus == StatusTimeout || l.CommStatus == StatusCommError) {
        l.InTimeInRow[static_cast<size_t>(l.CommUnit)] = 0;
        uint8_t& n = l.UnansweredInRow[static_cast<size_t>(l.CommUnit)];
        if (n < 255)
            ++n;
    } else {
        const auto u = static_cast<size_t>(l.CommUnit);
        if (l.UnansweredInRow[u] > 0)
            l.AnsweredAfterLoss[u] = l.RequestsSent;
        HeardOf(l, l.CommUnit);
        // A long run of answers in time: the answers it lost outright before were glitches.
        if (l.InTimeInRow[u] < kInTimeToForget && ++l.InTimeInRow[u] == kInTimeToForget)
            l.LostOutright[u] = 0;
    }
}

// A simulated transaction is carried out at once, and answered.
void SimulatedSent(LinkState& l)
{
    l.LastRequestSent = true;
    l.LastRequestHeld = false;
    NoteAnswer(l);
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
    SimulatedSent(l);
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
    SimulatedSent(l);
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
        return; // nothing comes back, so nothing is learnt of the unit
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

// How long the line is kept quiet for the answer of a request to `unit` that got none in time.
float HoldFor(const LinkState& l, int unit)
{
    return ValidUnit(unit) && l.LostOutright[static_cast<size_t>(unit)] >= kLostBeforeShortHold ? kShortHoldSeconds
                                                                                                  : kLateBoundSeconds;
}

// A request that got no answer in time has had one after all: its unit sends answers late.
void LateAnswerOf(LinkState& l, int unit)
{
    ++l.LateAnswers;
    if (ValidUnit(unit))
        l.LostOutright[static_cast<size_t>(unit)] = 0;
}

// A request that got no answer in time got none within its whole late bound either.
void LostOutright(LinkState& l, int unit)
{
    if (!ValidUnit(unit))
        return;
    uint16_t& n = l.LostOutright[static_cast<size_t>(unit)];
    if (n < 0xFFFF)
        ++n;
}

// The watched requests whose late bound has passed are done with. Anything that has arrived
// meanwhile, between two requests, is a late answer of one still watched: their units go back to
// the whole quiet. What arrived is taken off the port.
void SettleWatch(Context& ctx)
{
    LinkState& l = ctx.link;
    if (l.Watched.empty())
        return;
    const float now = ctx.clock.Timer();
    // A line feed after a carriage return is no answer of its own.
    const bool late = ctx.Comm1->InBufferCount() > 0 && !ctx.Comm1->Input().trimmed().isEmpty();
    if (late) {
        for (const LinkState::WatchedRequest& r : l.Watched) {
            if (SecondsSince(r.sentAt, now) < kLateBoundSeconds + kAnswerTailSeconds)
                LateAnswerOf(l, r.unit);
        }
        l.Watched.clear();
        return;
    }
    std::erase_if(l.Watched, [&](const LinkState::WatchedRequest& r) {
        if (SecondsSince(r.sentAt, now) < kLateBoundSeconds)
            return false;
        LostOutright(l, r.unit);
        return true;
    });
}

// The answers in text that came in one wait, told apart as the waits tell them: a text ended by a
// carriage return (a reply, whole or garbled), a "." (an acknowledgement, whatever stands before
// it), a "?" or ESC (a rejection; a carriage return right after it is part of it). Line feeds are
// nothing; characters after the last of them are an answer that has begun.
struct AnswersIn {
    int replies = 0;
    int dots = 0;
    int rejections = 0;
    bool begun = false;
    int Whole() const { return replies + dots + rejections; }
};

AnswersIn AnswersOf(QStringView text)
{
    AnswersIn a;
    bool rejectOpen = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == 10)
            continue;
        if (c == 13 && rejectOpen && !a.begun) {
            rejectOpen = false;
            continue;
        }
        rejectOpen = false;
        if (c == 13 || c == u'.' || c == u'?' || c == 27) {
            if (c == 13)
                ++a.replies;
            else if (c == u'.')
                ++a.dots;
            else
                ++a.rejections, rejectOpen = true;
            a.begun = false;
            continue;
        }
        a.begun = true;
    }
    return a;
}

// An answer of its own kind for a read (a reply) or a write (a "."), or a rejection, which either may get.
int OfItsKind(const AnswersIn& in, bool read)
{
    return (read ? in.replies : in.dots) + in.rejections;
}

// How long, from the start of its wait, a request to `unit` sent while a request is watched waits
// for its own answer besides any other.
float OwnAnswerDue(const LinkState& l, int unit)
{
    if (!ValidUnit(unit) || !l.AnswerTimed[static_cast<size_t>(unit)])
        return kWaitSeconds + kWatchedTailSeconds;
    // A unit whose answers are in at the first look after the pause answers within the pause: a
    // late answer that came meanwhile is in beside its own then.
    const float usual = l.AnswerSeconds[static_cast<size_t>(unit)];
    return usual <= 0 ? 0.0f : std::min(kWaitSeconds, usual * kAnswerSlack + kAnswerSlackSeconds) + kWatchedTailSeconds;
}

// A unit's answer came in time, `seconds` after the start of its wait.
void TimeAnswer(LinkState& l, int unit, float seconds)
{
    if (!ValidUnit(unit))
        return;
    const auto u = static_cast<size_t>(unit);
    float& a = l.AnswerSeconds[u];
    a = l.AnswerTimed[u] ? std::max(seconds, a - (a - seconds) * kAnswerTimeEase) : seconds;
    // Answers in at the first look again and again bring it down to none.
    if (a < 0.001f)
        a = 0;
    l.AnswerTimed[u] = true;
}

// The watched requests have had a late answer after all: their units go back to the whole quiet,
// and nothing more of them is waited for.
void WatchedAnswered(LinkState& l)
{
    for (const LinkState::WatchedRequest& r : l.Watched)
        LateAnswerOf(l, r.unit);
    l.Watched.clear();
}

// Counts a whole answer for the oldest request owed one that can have it: a reply (read true)
// for a read, a "." for a write, a rejection (either) for any. False when none is missing one.
bool CountAnswer(LinkState& l, bool read, bool either = false)
{
    for (LinkState::OwedRequest& r : l.Owed) {
        if (!r.answered && (either || r.read == read)) {
            r.answered = true;
            ++l.OwedAnswers;
            HeardOf(l, r.unit);
            if (r.timedOut)
                LateAnswerOf(l, r.unit);
            return true;
        }
    }
    return false;
}

bool AllAnswered(const LinkState& l)
{
    return std::all_of(l.Owed.cbegin(), l.Owed.cend(), [](const LinkState::OwedRequest& r) { return r.answered; });
}

bool IsReplyText(const QString& text)
{
    return (text.size() == 2 || text.size() == 4) && std::all_of(text.cbegin(), text.cend(), [](QChar ch) {
               const char16_t u = ch.unicode();
               return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
           });
}

// Whole answers in text that came in. Only what can be the answer of a request still missing one
// counts: two or four hexadecimal digits and a carriage return for a read, "." for a write, "?" or
// ESC (a rejection) for either, a carriage return right after a rejection being part of it. A
// stray "." or carriage return on a noisy line, or a reply garbled on its way, is no answer: it
// does not end the quiet, which then lasts until the missing answer comes or could no longer come.
void CountAnswers(LinkState& l, QStringView text, float now)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == 10)
            continue;
        if (c == 13 && l.RejectOpen) {
            l.RejectOpen = false;
            continue;
        }
        if (c == 13 || c == u'.' || c == u'?' || c == 27) {
            const bool rejection = c == u'?' || c == 27;
            if (rejection)
                CountAnswer(l, true, true);
            else if (c == 13 && IsReplyText(l.AnswerText))
                CountAnswer(l, true);
            else if (c == u'.' && l.AnswerText.isEmpty())
                CountAnswer(l, false);
            l.AnswerBegun = false;
            l.AnswerText.clear();
            l.RejectOpen = rejection;
            continue;
        }
        if (!l.AnswerBegun)
            l.AnswerBegunAt = now;
        l.AnswerBegun = true;
        l.RejectOpen = false;
        // Longer than any reply: noise; kept short, it still spoils the reply it runs into.
        if (l.AnswerText.size() < 8)
            l.AnswerText += ch;
    }
}

// Ends the quiet; its time, from the request that began it, goes to that request's unit.
void EndQuiet(LinkState& l, float now)
{
    // Taken in late (nobody looked at the line for a while), it still ends by the bound of the
    // newest request owed an answer.
    if (l.QuietOpen && ValidUnit(l.QuietUnit))
        l.QuietFor[static_cast<size_t>(l.QuietUnit)] +=
            std::min(SecondsSince(l.QuietFrom, now), l.QuietSpan);
    l.QuietOpen = false;
    l.Owed.clear();
    l.AnswerBegun = false;
    l.AnswerText.clear();
    l.RejectOpen = false;
}

// An answer that has begun to come in is let finish before the line counts as free: its rest
// would otherwise be read as the next request's answer.
bool AnswerFinishing(const LinkState& l, float now)
{
    return l.AnswerBegun && SecondsSince(l.AnswerBegunAt, now) < kAnswerTailSeconds;
}

// Drops the requests whose answer could no longer come, and ends the quiet once no answer is
// missing.
void Settle(Context& ctx)
{
    LinkState& l = ctx.link;
    const float now = ctx.clock.Timer();
    // Across midnight too; a clock set back reads as a day later and ends the wait.
    if (!AnswerFinishing(l, now)) {
        std::erase_if(l.Owed, [&](const LinkState::OwedRequest& r) {
            if (SecondsSince(r.sentAt, now) < r.hold)
                return false;
            if (r.timedOut && !r.answered) {
                // Its late answer could still come: watched for the rest of its late bound.
                if (r.hold < kLateBoundSeconds)
                    l.Watched.push_back({r.sentAt, r.unit});
                else
                    LostOutright(l, r.unit);
            }
            return true;
        });
    }
    if (AllAnswered(l))
        EndQuiet(l, now);
}

// Takes in what came since and settles the quiet. False when the line is not kept quiet (any
// more).
bool KeptQuiet(Context& ctx)
{
    LinkState& l = ctx.link;
    if (l.Owed.empty())
        return false;
    if (!CanReceive(ctx)) {
        EndQuiet(l, ctx.clock.Timer());
        return false;
    }
    // What comes now is the late answer: kept also where the link test shows what came.
    const qsizetype before = l.CommReceived.size();
    ReadPortInput(ctx);
    CountAnswers(l, QStringView(l.CommReceived).mid(before), ctx.clock.Timer());
    Settle(ctx);
    return !l.Owed.empty();
}

bool UnitKeptQuiet(const Context& ctx, int unit)
{
    const float now = ctx.clock.Timer();
    return std::any_of(ctx.link.Owed.cbegin(), ctx.link.Owed.cend(), [&](const LinkState::OwedRequest& r) {
        return r.unit == unit && r.timedOut && SecondsSince(r.sentAt, now) < r.hold;
    });
}

// Seconds until the quiet can next change by itself: the oldest request's bound, or the end of
// the time an answer that has begun is given.
float UntilNextBound(const Context& ctx)
{
    const LinkState& l = ctx.link;
    const float now = ctx.clock.Timer();
    float left = kLateBoundSeconds;
    for (const LinkState::OwedRequest& r : l.Owed)
        left = std::min(left, r.hold - SecondsSince(r.sentAt, now));
    if (l.AnswerBegun)
        left = std::max(left, kAnswerTailSeconds - SecondsSince(l.AnswerBegunAt, now));
    return left;
}

// Seconds a request of the operator or a window still waits: until the short time after the
// newest request that got no answer, and until an answer that has begun is in.
float UntilOtherUnitMayGo(const Context& ctx)
{
    const LinkState& l = ctx.link;
    const float now = ctx.clock.Timer();
    float left = 0;
    for (const LinkState::OwedRequest& r : l.Owed) {
        if (r.timedOut)
            left = std::max(left, kOtherUnitSeconds - SecondsSince(r.sentAt, now));
    }
    if (l.AnswerBegun)
        left = std::max(left, kAnswerTailSeconds - SecondsSince(l.AnswerBegunAt, now));
    return left;
}

// Whether the request being sent may change what the unit's stores hold: a read of X hands out
// the oldest sample, a write of R or S starts the recording afresh, a command in G0 (a memory
// test) or a write into the unit's memory (its number) may restart it. Other reads and writes
// (values, setpoints, outputs) never do.
bool MayChangeStores(const LinkState& l)
{
    const bool write = l.CommRequest.endsWith(CrChar);
    const bool variable = !l.CommBank.isEmpty() && (l.CommBank.at(0).toLower() == u'v' || l.CommBank.at(0).toLower() == u'p');
    const char16_t letter = l.CommAddr.isEmpty() ? 0 : l.CommAddr.at(0).toUpper().unicode();
    if (!write)
        return variable && letter == u'X';
    if (variable)
        return letter == u'R' || letter == u'S' || letter == u'G';
    return !l.CommBank.isEmpty() && l.CommBank.at(0).toLower() == u'm';
}

} // namespace

void SendRequest(Context& ctx)
{
    LinkState& l = ctx.link;
    const bool sending = !l.CommRequest.isEmpty() && l.CommOpen;
    l.RequestHeld = false;
    l.SentOwing = false;
    l.SentWatching = false;
    if (sending && !l.Owed.empty()) {
        // A late answer that comes within the short wait ends the quiet, and the unit that gave it
        // is asked as any other; one that has still not answered is not.
        WaitForLine(ctx);
        l.RequestHeld = KeptQuiet(ctx) && UnitKeptQuiet(ctx, l.CommUnit);
    }
    l.LastRequestSent = sending && !l.RequestHeld;
    l.LastRequestHeld = sending && l.RequestHeld;
    // Cleared before the write, so that the error event of a request that did not go out is
    // still there for the wait.
    l.LastCommEvent = 0;
    l.CommReceived.clear();
    if (sending && !l.RequestHeld) {
        if (l.Owed.empty()) {
            // Whatever arrived since the last wait ended belongs to no request of ours: it must
            // not be taken for the answer to this one. While a request is watched it tells that
            // request's unit answers late.
            SettleWatch(ctx);
            ctx.Comm1->DiscardInput();
            // A watched request's late answer may still come, during this request's wait.
            l.SentWatching = !l.Watched.empty();
        }
        // Else it was counted as it came in; the answers still missing may come during this
        // request's wait, which counts them too.
        l.SentOwing = !l.Owed.empty();
        Send(ctx, l.CommRequest.toLatin1());
        l.RequestSentAt = ctx.clock.Timer();
        ++l.RequestsSent;
        if (ValidUnit(l.CommUnit) && MayChangeStores(l)) {
            ++l.StoreRequests[static_cast<size_t>(l.CommUnit)];
            if (l.CommRequest.endsWith(CrChar))
                ++l.StoreResets[static_cast<size_t>(l.CommUnit)];
        }
    }
}

bool LineReady(Context& ctx)
{
    return !KeptQuiet(ctx);
}

void WaitForLine(Context& ctx)
{
    while (KeptQuiet(ctx)) {
        const float left = UntilOtherUnitMayGo(ctx);
        if (left <= 0)
            return;
        BlockFor(ctx, left);
    }
}

void WaitOutQuiet(Context& ctx)
{
    while (KeptQuiet(ctx))
        BlockFor(ctx, std::max(0.001f, UntilNextBound(ctx)));
}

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
//
// A request that went out while earlier ones were still owed an answer cannot tell its own answer
// from a late one by what comes: it waits its whole deadline (and for an answer that has begun to
// finish), unless every answer missing comes sooner, and counts the answers. One is taken as its
// own. Two or more fail a read, so that neither is taken for the wrong request and nothing of them
// is left for the next; a write counts as acknowledged by a "." among them unless a rejection
// came too. The request then joins those owed an answer, since the one it took may have been
// another's.
template <class Conclude>
void WaitForAnswer(Context& ctx, bool read, Conclude conclude)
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
    const bool owing = l.SentOwing;
    // Sent while a request is watched and none is owed an answer: its wait runs to its deadline,
    // for the reason told at kShortHoldSeconds.
    const bool watching = l.SentWatching && !owing;
    l.SentWatching = false;
    // While watching: whole answers in so far, and since when an answer that has begun is coming in.
    int wholeSeen = 0;
    bool answerComing = false;
    float answerFrom = 0;
    const float ownDue = watching ? OwnAnswerDue(l, l.CommUnit) : kWaitSeconds;
    const float deadline = watching ? std::max(kWaitSeconds, ownDue) : kWaitSeconds;
    // How long its answer took, from the start of the wait: none where it was in at the first look.
    float answeredAfter = -1;
    bool firstLook = true;
    const uint32_t answersBefore = l.OwedAnswers;
    // While answers are owed this request is the newest of those owed one: an answer of its kind
    // that comes is counted for an older request first.
    const size_t own = l.Owed.size();
    if (owing) {
        l.Owed.push_back({l.RequestSentAt, l.CommUnit, false, read, false, kLateBoundSeconds});
        l.QuietSpan = std::max(l.QuietSpan, SecondsSince(l.QuietFrom, l.RequestSentAt) + kLateBoundSeconds);
    }
    qsizetype counted = 0;
    bool errorEvent = false;
    for (;;) {
        // An error event already there (the request did not go out) is not read over: reading
        // raises receive events, which would take its place.
        if (l.LastCommEvent <= 1000)
            ReadPortInput(ctx);
        if (l.LastCommEvent > 1000) {
            l.CommStatus = StatusCommError;
            errorEvent = true;
            break;
        }
        const float now = ctx.clock.Timer();
        if (owing) {
            CountAnswers(l, QStringView(l.CommReceived).mid(counted), now);
            counted = l.CommReceived.size();
            // Every answer missing is in, this request's among them: nothing more can come.
            if (AllAnswered(l))
                break;
        } else if (!watching && conclude(l)) {
            answeredAfter = firstLook ? 0.0f : SecondsSince(start, now);
            break;
        }
        firstLook = false;
        const float elapsed = SecondsSince(start, now);
        if (watching) {
            const AnswersIn in = AnswersOf(l.CommReceived);
            if (in.begun && (!answerComing || in.Whole() != wholeSeen))
                answerFrom = now;
            answerComing = in.begun;
            wholeSeen = in.Whole();
            // Two of its kind fail it whatever comes next; one is its own once its own is due.
            const int ofItsKind = OfItsKind(in, read);
            if (!answerComing && (ofItsKind >= 2 || (ofItsKind == 1 && elapsed >= ownDue)) && conclude(l))
                break;
        }
        const bool finishing = owing ? AnswerFinishing(l, now)
                                     : watching && answerComing && SecondsSince(answerFrom, now) < kAnswerTailSeconds;
        if (elapsed > deadline && !finishing) {
            // Everything that came in the whole wait is in: what it holds is told after the loop.
            if (watching && conclude(l))
                break;
            if (!owing) {
                l.CommStatus = StatusTimeout;
                // Whatever the unit still sends belongs to this request: the line stays quiet for it.
                if (CanReceive(ctx)) {
                    EndQuiet(l, now);
                    const float hold = HoldFor(l, l.CommUnit);
                    l.Owed.push_back({l.RequestSentAt, l.CommUnit, true, read, false, hold});
                    l.QuietOpen = true;
                    l.QuietUnit = l.CommUnit;
                    l.QuietFrom = l.RequestSentAt;
                    l.QuietSpan = hold;
                    // What came of it so far is the start of its answer (after anything that
                    // ended an answer: noise before it).
                    const qsizetype end = std::max({l.CommReceived.lastIndexOf(QChar(13)), l.CommReceived.lastIndexOf(QLatin1Char('.')),
                                                    l.CommReceived.lastIndexOf(QLatin1Char('?')), l.CommReceived.lastIndexOf(QChar(27))});
                    for (const QChar ch : QStringView(l.CommReceived).mid(end + 1)) {
                        if (ch != QChar(10) && l.AnswerText.size() < 8)
                            l.AnswerText += ch;
                    }
                    l.AnswerBegun = !l.AnswerText.isEmpty();
                    l.AnswerBegunAt = now;
                }
            }
            break;
        }
        float left = deadline - elapsed;
        if (owing && l.AnswerBegun)
            left = std::max(left, kAnswerTailSeconds - SecondsSince(l.AnswerBegunAt, now));
        if (watching && answerComing)
            left = std::max(left, kAnswerTailSeconds - SecondsSince(answerFrom, now));
        else if (watching && wholeSeen > 0 && elapsed < ownDue)
            left = std::min(left, ownDue - elapsed);
        BlockFor(ctx, left);
    }
    if (answeredAfter >= 0 && l.CommStatus != StatusTimeout)
        TimeAnswer(l, l.CommUnit, answeredAfter);
    if (watching && !errorEvent) {
        // An answer of the other kind, or a second of this request's kind, is a watched request's
        // late answer. Where two of this kind came, either may be the late one: neither is taken,
        // the read fails and a write counts as acknowledged only where no rejection came.
        const AnswersIn in = AnswersOf(l.CommReceived);
        const int ofItsKind = OfItsKind(in, read);
        const int ofOtherKind = read ? in.dots : in.replies;
        if (ofItsKind >= 2 || ofOtherKind > 0 || in.begun)
            WatchedAnswered(l);
        if (ofItsKind >= 2) {
            if (read && (l.CommStatus == StatusOk || l.CommStatus == StatusNotHex))
                l.CommStatus = StatusBadLength;
            else if (!read && in.rejections > 0)
                l.CommStatus = StatusRejected;
        }
    }
    if (owing) {
        if (!errorEvent) {
            const uint32_t answers = l.OwedAnswers - answersBefore;
            const bool rejected = l.CommReceived.contains(QLatin1Char('?')) || l.CommReceived.contains(QChar(27));
            if (!read && answers >= 2 && rejected)
                l.CommStatus = StatusRejected;
            else if (answers == 0 || !conclude(l))
                l.CommStatus = StatusTimeout;
            else if (read && answers >= 2 && (l.CommStatus == StatusOk || l.CommStatus == StatusNotHex))
                l.CommStatus = StatusBadLength;
        }
        l.Owed[own].timedOut = l.CommStatus == StatusTimeout || l.CommStatus == StatusCommError;
        if (CanReceive(ctx))
            Settle(ctx);
        else
            EndQuiet(l, ctx.clock.Timer());
    }
    SetUnitStatus(l);
    NoteAnswer(l);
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
    WaitForAnswer(ctx, true, [](LinkState& l) {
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
    WaitForAnswer(ctx, false, [](LinkState& l) {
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
