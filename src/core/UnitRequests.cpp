#include "core/UnitRequests.h"

#include "core/Helpers.h"
#include "link/Link.h"
#include "state/Context.h"

#include <QCoreApplication>
#include <QEventLoop>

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

void AskWithEveryTry(Context& ctx, int unit)
{
    if (unit >= 0 && unit < static_cast<int>(ctx.sup.CommandUnanswered.size()))
        ctx.sup.CommandUnanswered[static_cast<size_t>(unit)] = false;
}

bool AskAgainWhenLost(Context& ctx, const std::function<void(Context&)>& request)
{
    LinkState& l = ctx.link;
    const SavedTransaction in{l.CommUnit, l.CommAddr, l.CommIndex, l.CommValue};
    const int unit = in.CommUnit;
    const bool known = unit >= 0 && unit < static_cast<int>(ctx.sup.CommandUnanswered.size());
    // A unit found silent, or one that let a request of a command go unanswered and has answered
    // nothing since, is not losing answers: one try tells whether it is back.
    const bool gone = !UnitAnswered(ctx, unit)
        && (UnitSilent(ctx, unit) || (known && ctx.sup.CommandUnanswered[static_cast<size_t>(unit)]));
    const int tries = gone ? 1 : kCommandTries;
    for (int t = 0; t < tries; ++t) {
        if (t > 0) {
            // The request is to go out, and to take no answer but its own.
            WaitForTheLine(ctx);
            l.CommUnit = in.CommUnit;
            l.CommAddr = in.CommAddr;
            l.CommIndex = in.CommIndex;
            l.CommValue = in.CommValue;
        }
        request(ctx);
        if (known)
            ctx.sup.CommandUnanswered[static_cast<size_t>(unit)] = l.CommStatus == StatusTimeout;
        if (l.CommStatus == StatusOk)
            return true;
    }
    return false;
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
    if (AskAgainWhenLost(ctx_, ReadUnitVar))
        return true;
    failedAt_ = VarPosition(letter, index);
    failedStatus_ = l.CommStatus;
    return false;
}

bool UnitCommand::Write(char letter, int index, int value)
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
    if (AskAgainWhenLost(ctx_, WriteUnitVar)) {
        changed_ << what + QStringLiteral(" = ") + v;
        return true;
    }
    failedAt_ = what + QStringLiteral(" := ") + v;
    failedStatus_ = l.CommStatus;
    // A write whose acknowledgement was lost may have been carried out; a refused one was not.
    if (failedStatus_ == StatusTimeout || failedStatus_ == StatusCommError)
        mayHaveTaken_ = what + QStringLiteral(" = ") + v;
    return false;
}

QString UnitCommand::FailureText() const
{
    if (!Failed())
        return QString();
    const QString unit = QStringLiteral("Tovmar-%1").arg(unit_);
    QString how;
    switch (failedStatus_) {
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
