// Units whose answers come late in real time, read through the program's own link with its real
// clock. The test clock cannot show these faults: before each of its waits the units answer
// everything sent so far, so no answer is ever late there. Only values and statuses are checked,
// never how long anything took, so a busy machine changes nothing.
#include "LinkFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using Fault = UnitEmulator::Fault;

// A unit slow enough to miss the deadline of 0.1 s, as one that takes 130 ms per answer does.
constexpr int kSlowMs = 130;

class SlowUnits : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx = std::make_unique<Context>(realClock);
    }

    // A read must never give a value of another request: either status 1 with this variable's own
    // value, or another status with the value left as it was.
    void ExpectOwnValueOrNone(int expected)
    {
        const LinkState& l = ctx->link;
        if (l.CommStatus == StatusOk)
            EXPECT_EQ(l.CommValue, expected) << "an answer to another request was taken";
        else
            EXPECT_EQ(l.CommValue, kUntouched) << "status " << l.CommStatus;
    }

    void ReadFresh(int unit, const char* letter, int index)
    {
        ctx->link.CommValue = kUntouched;
        Read(unit, letter, index);
    }

    static constexpr int16_t kUntouched = -7;
    RealClock realClock;
};

TEST_F(SlowUnits, ASlowUnitNeverGivesTheValueOfAnotherVariableAndReadsRightOnceInTime)
{
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode == 0 ? "direct" : "board");
        ClosePort(*ctx);
        Open(mode);
        for (int i = 0; i < 16; ++i)
            emu->SetVar(1, 'H', i, static_cast<int16_t>(1000 + i));
        emu->SetReplyDelay(1, kSlowMs);
        int timeouts = 0;
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE("H" + std::to_string(i));
            ReadFresh(1, "H", i);
            ExpectOwnValueOrNone(1000 + i);
            timeouts += ctx->link.CommStatus == StatusTimeout;
            EXPECT_EQ(ctx->link.UnitStatus[1], ctx->link.CommStatus);
        }
        EXPECT_GT(timeouts, 0) << "the unit was never late";

        emu->SetReplyDelay(1, 0);
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE("in time, H" + std::to_string(i));
            ReadFresh(1, "H", i);
            EXPECT_EQ(ctx->link.CommStatus, StatusOk);
            EXPECT_EQ(ctx->link.CommValue, 1000 + i);
        }
    }
}

// On a bus of several units a late answer of one must not count for the next unit asked: not a
// late reply for a read, not a late "." for a write's acknowledgement (also when the write follows
// a read that timed out), not a late "?" or ESC as a rejection of a unit that answers in time.
TEST_F(SlowUnits, LateAnswersOfOneUnitAreNotTakenForTheNextUnitsAnswer)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetVar(1, 'Y', 1, 111);
    emu->SetVar(2, 'Y', 1, 222);
    // Unit 3 is not on the line: whatever status 1 it shows would be another unit's answer.
    const struct {
        const char* what;
        Fault slowFault;
        std::function<void()> slow;
        std::function<void()> next;
        int nextStatus;
        int nextValue; // for a read
    } cases[] = {
        {"read, then a read of a silent unit", Fault::None, [this] { ReadFresh(1, "Y", 1); },
         [this] { ReadFresh(3, "Y", 1); }, StatusTimeout, kUntouched},
        {"write, then a write to a silent unit", Fault::None, [this] { Write(1, "W", 1, 400); },
         [this] { Write(3, "W", 1, 400); }, StatusTimeout, 0},
        {"read, then a write to a silent unit", Fault::None, [this] { ReadFresh(1, "Y", 1); },
         [this] { Write(3, "W", 1, 400); }, StatusTimeout, 0},
        {"rejected read, then a read in time", Fault::Reject, [this] { ReadFresh(1, "Y", 1); },
         [this] { ReadFresh(2, "Y", 1); }, StatusOk, 222},
        {"ESC to a write, then a write in time", Fault::Escape, [this] { Write(1, "W", 1, 400); },
         [this] { Write(2, "W", 1, 400); }, StatusOk, 0},
    };
    emu->SetReplyDelay(1, kSlowMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emu->SetFault(1, c.slowFault);
        for (int round = 0; round < 2; ++round) {
            c.slow();
            EXPECT_NE(ctx->link.CommStatus, StatusOk) << "the slow unit answered in time";
            c.next();
            EXPECT_EQ(ctx->link.CommStatus, c.nextStatus);
            if (c.nextValue != 0) {
                EXPECT_EQ(ctx->link.CommValue, c.nextValue);
            }
        }
    }
}

// The far end of the line closes while a read waits for its answer: the wait meets the hang-up,
// the port is closed there, and the read ends as on a closed port. Opened anew on a line that is
// there, the port works again.
TEST_F(SlowUnits, LineThatHangsUpDuringAWaitIsClosedAndCanBeOpenedAnew)
{
    Open(1);
    emu->SetVar(1, 'Y', 1, 111);
    ReadFresh(1, "Y", 1);
    ASSERT_EQ(ctx->link.CommStatus, StatusOk);
    emu->SetFault(1, Fault::Silent);
    std::thread pull([this] {
        // Once the request is on the line, the units go away.
        if (emu->WaitForRequests(2, kAnswerBoundMs))
            emu->HangUp();
    });
    ReadFresh(1, "Y", 1);
    pull.join();
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(ctx->link.CommValue, kUntouched);
    // Found lost at the latest by the next request.
    ReadFresh(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_FALSE(ctx->Comm1->PortOpen()) << "the hung-up port is still open";

    ClosePort(*ctx);
    emu = std::make_unique<UnitEmulator>();
    qputenv("TOVMAR_COM9", emu->SlavePath().toLocal8Bit());
    Open(1);
    emu->SetVar(1, 'Y', 1, 333);
    ReadFresh(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 333);
}

} // namespace
