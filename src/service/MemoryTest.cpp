/*
 * Steps the unit through its RAM and EPROM self-tests and a version read, one request per tick,
 * and fills the four labels. Each write of G0 moves on only once it is acknowledged. Each poll of
 * G0 and each read of G8 or G9 repeats until it succeeds. After step 6 the machine returns to step
 * 0 for the next pass.
 */
#include "service/MemoryTest.h"

#include "state/Context.h"

namespace {
const QString kG = QStringLiteral("G");
constexpr int16_t kRamTest = 6;
constexpr int16_t kEpromTest = 9;
constexpr int16_t kSimulatedVersion = 0x0115;
constexpr float kPassPause = 0.2f;
} // namespace

const QColor MemoryTestSteps::kPassed(0, 128, 0);
const QColor MemoryTestSteps::kFailed(128, 0, 0);

MemoryTestSteps::MemoryTestSteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeMemTest, link) {}

MemoryTestSteps::Shown MemoryTestSteps::ResultText(int16_t result)
{
    if (result == 0)
        return {QStringLiteral("passed"), kPassed};
    // The cast to unsigned prints large addresses as plain hexadecimal, e.g. -2 gives FFFE rather
    // than a negative number.
    return {QStringLiteral("Failure at ") + QString::number(static_cast<uint16_t>(result), 16).toUpper(), kFailed};
}

void MemoryTestSteps::Start()
{
    ServiceMachine::Start();
    // The pass count restarts after the base start, so a reopened window counts from 1 again.
    PassCount = 0;
}

void MemoryTestSteps::Closing()
{
    // Every label goes back to "?" in the label's own colour.
    Label2.fill(Shown{});
}

void MemoryTestSteps::DoStep()
{
    Context& c = ctx();
    switch (Step) {
    case 0:
        Esc();
        if (WriteVar(kG, 0, kRamTest))
            Step = 1;
        break;
    case 1: PollCommand(2); break;
    case 2: ReadResult(Ram, 3); break;
    case 3:
        if (WriteVar(kG, 0, kEpromTest))
            Step = 4;
        break;
    case 4: PollCommand(5); break;
    case 5: ReadResult(Eprom, 6); break;
    case 6:
        if (ReadVar(kG, 9)) {
            const int16_t version = c.link.CommSimulated ? kSimulatedVersion : c.link.CommValue;
            Step = 0;
            // Padded to four hexadecimal digits: a version of 0x115 shows as 0115.
            Label2[Version] = {QString::number(static_cast<uint16_t>(version), 16).toUpper().rightJustified(4, QLatin1Char('0')), {}};
            ++PassCount;
            Label2[Passes] = {QString::number(PassCount), {}};
            // The start of the next pass is set kPassPause seconds ahead on the clock's timer.
            c.sup.TriggerTime = c.clock.Timer() + kPassPause;
        }
        break;
    default: break;
    }
}

// The unit sets G0 back to 0 when its test is done; simulated units are done at once.
void MemoryTestSteps::PollCommand(int16_t next)
{
    if (ReadVar(kG, 0) && (ctx().link.CommValue == 0 || ctx().link.CommSimulated))
        Step = next;
}

void MemoryTestSteps::ReadResult(Value which, int16_t next)
{
    if (!ReadVar(kG, 8))
        return;
    // A simulated unit always reports 0, so its results show as passed.
    Label2[which] = ResultText(ctx().link.CommSimulated ? int16_t{0} : ctx().link.CommValue);
    Step = next;
}
