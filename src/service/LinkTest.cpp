/*
 * Runs the link test one request per step: step 0 sends ESC, step 1 writes a fresh pseudo-random
 * value into V6 or V7, and step 2 reads it back, with steps 1 and 2 alternating. Each request and
 * each failure is counted under the link status it left. A failed request keeps its step. A
 * read-back that differs records both values as hexadecimal and adds a beep.
 */
#include "service/LinkTest.h"

#include "state/Context.h"

#include <cmath>

LinkTestSteps::LinkTestSteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeLinkTest, link) {}

int16_t LinkTestSteps::NextTestValue(Context& ctx)
{
    return TestValueOf(static_cast<uint32_t>(ctx.sup.TestValueRandom()));
}

int16_t LinkTestSteps::TestValueOf(uint32_t bits)
{
    // 32 random bits over 2^32: r never reaches 1, so the value never passes 32766.
    const double r = static_cast<double>(bits) / 4294967296.0;
    // Worked: bits 0 give r = 0 and -32768; bits 2^31 give r = 0.5, 32767.5 - 32768 = -0.5, floor
    // -1; bits 2^32 - 1 give 32766.99..., floor 32766.
    return static_cast<int16_t>(std::floor(r * 65535.0 - 32768.0));
}

QString LinkTestSteps::CounterText(int32_t n)
{
    return QStringLiteral(" ") + QString::number(n);
}

QString LinkTestSteps::HexPattern(int16_t v)
{
    // The cast to unsigned shows the bit pattern rather than a signed number, so -1 gives FFFF and
    // 255 gives FF.
    return QString::number(static_cast<uint16_t>(v), 16).toUpper();
}

void LinkTestSteps::CmdReset_Click()
{
    Step = 0;
    Writes.fill(0);
    Reads.fill(0);
    Failures = 0;
    IsText.clear();
    ShouldText.clear();
    PairShown = false;
}

void LinkTestSteps::Start()
{
    // The counters are cleared before the base machine starts, so every run of the test begins
    // from zero.
    CmdReset_Click();
    ServiceMachine::Start();
}

void LinkTestSteps::DoStep()
{
    Context& c = ctx();
    LinkState& l = c.link;
    // The index is chosen anew on each step, so a change of CommMode reaches the very next
    // request.
    const int index = c.settings.CommMode == 0 ? 6 : 7;
    switch (Step) {
    case 0:
        Esc();
        Step = 1;
        break;
    case 1:
        // A failed write stays here, so the next attempt writes a new value.
        TestValue = NextTestValue(c);
        ++Writes[WriteCount];
        if (WriteVar(QStringLiteral("V"), index, TestValue)) {
            Step = 2;
            break;
        }
        switch (l.CommStatus) {
        case StatusTimeout: ++Writes[WriteTimeouts]; break;
        case StatusCommError: ++Writes[WriteCommErrors]; break;
        case StatusRejected: ++Writes[WriteEscChars]; break;
        default: break;
        }
        break;
    case 2:
        // A failed read stays here: the same value is read again.
        ++Reads[ReadCount];
        if (ReadVar(QStringLiteral("V"), index)) {
            Step = 1;
            if (l.CommValue != TestValue) {
                ++Failures;
                IsText = HexPattern(l.CommValue);
                ShouldText = HexPattern(TestValue);
                PairShown = true;
                ++Beeps;
            }
            break;
        }
        switch (l.CommStatus) {
        case StatusTimeout: ++Reads[ReadTimeouts]; break;
        case StatusCommError: ++Reads[ReadCommErrors]; break;
        case StatusNotHex: ++Reads[ReadNonHex]; break;
        case StatusBadLength: ++Reads[ReadLengthErrors]; break;
        case StatusRejected: ++Reads[ReadEscChars]; break;
        default: break;
        }
        break;
    default: break;
    }
}
