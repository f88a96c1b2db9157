#include "core/UnitRequests.h"

#include "core/Helpers.h"
#include "link/Link.h"
#include "state/Context.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cmath>

namespace {

// Step of the wait for the line before a try again, and the longest the window goes on answering
// meanwhile: the main timer's ticks run in between (they send nothing while the line is kept
// quiet, as under the wait window), so the window does not stand still for the quiet. Should the
// ticks keep the line quiet on their own (their answers lost too), the rest is waited out in the
// port.
constexpr double kLineStep = 0.02;
constexpr double kAnsweringWait = 2.5;

void WaitForTheLine(Context& ctx)
{
    const double from = ctx.clock.Monotonic();
    while (!LineReady(ctx) && ctx.clock.Monotonic() - from < kAnsweringWait) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ctx.clock.Pause(kLineStep);
    }
    WaitOutQuiet(ctx);
}

} // namespace

bool UnitHeardLately(const Context& ctx, int unit)
{
    if (unit < 0 || unit > 7)
        return false;
    const auto u = static_cast<size_t>(unit);
    return ctx.link.AnsweredEver[u] && ctx.link.UnansweredInRow[u] < kSilentMisses;
}

bool UnitLosesAnswers(const Context& ctx, int unit)
{
    if (unit < 0 || unit > 7)
        return false;
    const uint32_t at = ctx.link.AnsweredAfterLoss[static_cast<size_t>(unit)];
    return at > 0 && ctx.link.RequestsSent - at < kLossMemory;
}

int CommandTries(const Context& ctx, int unit)
{
    return UnitLosesAnswers(ctx, unit) ? kLossyUnitTries : kCommandTries;
}

bool UnitGone(const Context& ctx, int unit)
{
    if (UnitAnswered(ctx, unit))
        return false;
    if (unit < 0 || unit > 7)
        return true;
    const auto u = static_cast<size_t>(unit);
    if (ctx.sup.RequestGivenUp[u] && ctx.link.AnswersHeard[u] == ctx.sup.AnswersAtGiveUp[u])
        return true;
    // Never heard of since the start: the main timer's reads found it silent, or it left as many
    // requests unanswered.
    return !ctx.link.AnsweredEver[u] && (UnitSilent(ctx, unit) || ctx.link.UnansweredInRow[u] >= kSilentMisses);
}

void NoteRequestGivenUp(Context& ctx, int unit)
{
    if (unit < 0 || unit > 7)
        return;
    const auto u = static_cast<size_t>(unit);
    ctx.sup.RequestGivenUp[u] = true;
    ctx.sup.AnswersAtGiveUp[u] = ctx.link.AnswersHeard[u];
}

namespace {

// Tries of one request that were held back for the unit's quiet, made again after it: the quiet is
// waited out before each, so a second one is rare (the main timer's own request may have begun a
// new quiet meanwhile).
constexpr int kHeldTries = 4;

// The loop of AskAgainWhenLost. `taken`, when given, is asked before a try again after a try that
// went out and got no answer, and says whether the unit carried that try out all the same (true
// ends the loop as a success).
bool Ask(Context& ctx, const std::function<void(Context&)>& request, bool everyTry, bool* sent,
         const std::function<bool(const SavedTransaction&)>& taken = {})
{
    LinkState& l = ctx.link;
    const SavedTransaction in{l.CommUnit, l.CommAddr, l.CommIndex, l.CommValue};
    // A unit that is not there is not losing answers: one try tells whether it is back.
    const int tries = !everyTry && UnitGone(ctx, in.CommUnit) ? 1 : CommandTries(ctx, in.CommUnit);
    bool anySent = false;
    bool checkDue = false; // the last try went out and got no answer at all
    const uint32_t heardBefore = in.CommUnit >= 0 && in.CommUnit <= 7 ? l.AnswersHeard[static_cast<size_t>(in.CommUnit)] : 0;
    int held = 0;
    for (int t = 0; t < tries;) {
        if (t > 0 || held > 0) {
            // The request is to go out, and to take no answer but its own.
            WaitForTheLine(ctx);
            if (checkDue && taken) {
                // Once for each try that went out unanswered.
                checkDue = false;
                if (taken(in)) {
                    if (sent)
                        *sent = true;
                    l.CommStatus = StatusOk;
                    return true;
                }
                WaitForTheLine(ctx);
            }
            l.CommUnit = in.CommUnit;
            l.CommAddr = in.CommAddr;
            l.CommIndex = in.CommIndex;
            l.CommValue = in.CommValue;
        }
        request(ctx);
        if (l.LastRequestHeld && held < kHeldTries) {
            // Never on the line: not a try.
            ++held;
            continue;
        }
        ++t;
        anySent = anySent || l.LastRequestSent;
        if (l.LastRequestSent && in.CommUnit >= 0 && in.CommUnit <= 7)
            ++ctx.sup.OperatorRequests[static_cast<size_t>(in.CommUnit)];
        checkDue = l.LastRequestSent && (l.CommStatus == StatusTimeout || l.CommStatus == StatusCommError);
        if (l.CommStatus == StatusOk)
            break;
    }
    if (sent)
        *sent = anySent;
    // Every try went out, and nothing of any kind came from the unit meanwhile: it may be gone.
    if (checkDue && l.CommStatus != StatusOk && in.CommUnit >= 0 && in.CommUnit <= 7 &&
        l.AnswersHeard[static_cast<size_t>(in.CommUnit)] == heardBefore)
        NoteRequestGivenUp(ctx, in.CommUnit);
    return l.CommStatus == StatusOk;
}

} // namespace

bool AskAgainWhenLost(Context& ctx, const std::function<void(Context&)>& request, bool everyTry, bool* sent)
{
    return Ask(ctx, request, everyTry, sent);
}

namespace {

uint32_t Heard(const Context& ctx, int unit)
{
    return unit >= 0 && unit <= 7 ? ctx.link.AnswersHeard[static_cast<size_t>(unit)] : 0;
}

} // namespace

void ValueTries::Begin()
{
    key_ = -1;
    gaveUp_ = false;
}

ValueTries::Outcome ValueTries::Lost(Context& ctx, int unit, int key)
{
    const uint32_t heard = Heard(ctx, unit);
    if (key != key_) {
        key_ = key;
        lost_ = 0;
        heardAtFirst_ = heard;
        seemedAway_ = UnitGone(ctx, unit) || (gaveUp_ && heard == heardAtGiveUp_);
        oneTry_ = seemedAway_ || std::find(givenUp_.begin(), givenUp_.end(), key) != givenUp_.end();
    }
    if (++lost_ < (oneTry_ ? 1 : CommandTries(ctx, unit)))
        return Outcome::Again;
    key_ = -1;
    if (std::find(givenUp_.begin(), givenUp_.end(), key) == givenUp_.end())
        givenUp_.push_back(key);
    gaveUp_ = true;
    heardAtGiveUp_ = heard;
    // Nothing of any kind came from the unit over the value's tries: it may be gone.
    const LinkState& l = ctx.link;
    if ((l.CommStatus == StatusTimeout || l.CommStatus == StatusCommError) && heard == heardAtFirst_)
        NoteRequestGivenUp(ctx, unit);
    return seemedAway_ ? Outcome::Away : Outcome::Failed;
}

void ValueTries::Answered(int key)
{
    if (key == key_)
        key_ = -1;
    givenUp_.erase(std::remove(givenUp_.begin(), givenUp_.end(), key), givenUp_.end());
}

QString VarPosition(char letter, int index)
{
    return QString(QLatin1Char(letter)) + QString::number(index).rightJustified(2, QLatin1Char('0'));
}

bool UnitCommand::Read(char letter, int index)
{
    if (Failed())
        return false;
    LinkState& l = ctx_.link;
    l.CommUnit = static_cast<int16_t>(unit_);
    l.CommAddr = QString(QLatin1Char(letter));
    l.CommIndex = static_cast<int16_t>(index);
    bool sent = true;
    if (AskAgainWhenLost(ctx_, ReadUnitVar, everyTry_, &sent))
        return true;
    failedAt_ = VarPosition(letter, index);
    failedStatus_ = l.CommStatus;
    failedSent_ = sent;
    return false;
}

bool UnitCommand::Write(char letter, int index, int value)
{
    return WriteChecked(letter, index, value, {});
}

bool UnitCommand::WriteChecked(char letter, int index, int value, const std::function<bool(const SavedTransaction&)>& taken)
{
    if (Failed())
        return false;
    LinkState& l = ctx_.link;
    l.CommUnit = static_cast<int16_t>(unit_);
    l.CommAddr = QString(QLatin1Char(letter));
    l.CommIndex = static_cast<int16_t>(index);
    l.CommValue = static_cast<int16_t>(value);
    const QString what = VarPosition(letter, index);
    const QString v = QString::number(static_cast<int16_t>(value));
    bool sent = true;
    if (Ask(ctx_, WriteUnitVar, everyTry_, &sent, taken)) {
        changed_ << what + QStringLiteral(" = ") + v;
        return true;
    }
    failedAt_ = what + QStringLiteral(" := ") + v;
    failedStatus_ = l.CommStatus;
    failedSent_ = sent;
    // A write whose acknowledgement was lost may have been carried out; a refused one was not,
    // nor one that never went out.
    if (sent && (failedStatus_ == StatusTimeout || failedStatus_ == StatusCommError))
        mayHaveTaken_ = what + QStringLiteral(" = ") + v;
    return false;
}

bool UnitCommand::EmptyStore(int index, double sampleSeconds)
{
    const double interval = std::max(1.0, sampleSeconds);
    double firstSent = -1;
    Context& ctx = ctx_;
    // The store holds no more than the unit can have taken since the first write went out: that
    // write was carried out.
    auto taken = [&ctx, &firstSent, interval](const SavedTransaction& w) {
        LinkState& l = ctx.link;
        l.CommUnit = w.CommUnit;
        l.CommAddr = w.CommAddr;
        l.CommIndex = w.CommIndex;
        // One try: a count whose answer is lost too leaves the write to go again, as it would
        // without the count.
        ReadUnitVar(ctx);
        if (l.CommStatus != StatusOk)
            return false;
        const double since = firstSent < 0 ? 0 : ctx.clock.Monotonic() - firstSent;
        return l.CommValue >= 0 && l.CommValue <= std::ceil(since / interval);
    };
    // From before the first try: a try held back for the quiet goes out later, which only lets
    // the store hold a sample more.
    firstSent = ctx.clock.Monotonic();
    return WriteChecked('R', index, 0, taken);
}

QString UnitCommand::FailureText() const
{
    if (!Failed())
        return QString();
    const QString unit = QStringLiteral("Tovmar-%1").arg(unit_);
    QString how;
    if (!failedSent_)
        how = QStringLiteral(" is not reached, nothing sent:  ");
    else switch (failedStatus_) {
    case StatusTimeout:
    case StatusCommError: how = QStringLiteral(" does not answer:  "); break;
    case StatusRejected: how = QStringLiteral(" refuses:  "); break;
    default: how = QStringLiteral(" answers garbled:  "); break;
    }
    QString text = unit + how + failedAt_ + CrLf;
    const QString may = mayHaveTaken_.isEmpty() ? QString() : mayHaveTaken_ + QStringLiteral(" may have been taken");
    if (!changed_.isEmpty())
        text += QStringLiteral("changed in ") + unit + QStringLiteral(":  ") + changed_.join(QStringLiteral(", ")) + (may.isEmpty() ? QString() : CrLf + may);
    else if (!may.isEmpty())
        text += may + QStringLiteral(", nothing else changed in ") + unit;
    else
        text += QStringLiteral("nothing changed in ") + unit;
    return text;
}
