// Units whose answers come late in real time, read through the program's own link on the system's
// clock. The test clock cannot show these faults: before each of its waits the units answer
// everything sent so far, so no answer is ever late there. Here only the slow unit is late: the
// units are brought up to date whenever the program reads its clock (CaughtUpRealClock), so a unit
// that answers at once is in time however busy the machine. Whether a slow unit's answer is in
// time depends on how late this process looks, so its request may give its own answer or none;
// never another's. Only values and statuses are checked, never how long anything took.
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

    // A request to the slow unit gives its own answer (`own`: 1, or 7 for a unit that refuses),
    // or, where it was not in when the wait ended, a timeout. A read with status 1 holds its own
    // value; a write leaves no value.
    void ExpectOwnAnswerOrNone(int own, bool read, int expected)
    {
        const int status = ctx->link.CommStatus;
        EXPECT_TRUE(status == own || status == StatusTimeout) << "status " << status;
        if (read)
            ExpectOwnValueOrNone(expected);
    }

    // Every request here goes out as the main timer sends one: once the line is no longer kept
    // quiet for a late answer (a request of the operator waits less; its bound is shown on the
    // test clock, where no answer comes later than the test says). The units are brought up to
    // date before each look, so a late answer that is due is counted, however long the units'
    // thread waits for a processor.
    void AwaitLine()
    {
        for (;;) {
            emu->CatchUp();
            if (LineReady(*ctx))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void Read(int unit, const char* letter, int index)
    {
        AwaitLine();
        LinkFixture::Read(unit, letter, index);
    }

    void Write(int unit, const char* letter, int index, int value)
    {
        AwaitLine();
        LinkFixture::Write(unit, letter, index, value);
    }

    void ReadFresh(int unit, const char* letter, int index)
    {
        ctx->link.CommValue = kUntouched;
        Read(unit, letter, index);
    }

    // A write leaves the value it wrote in the block: as untouched as a read that failed.
    void WriteFresh(int unit, const char* letter, int index, int16_t value)
    {
        Write(unit, letter, index, value);
        ctx->link.CommValue = kUntouched;
    }

    static constexpr int16_t kUntouched = -7;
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
        // Whether a read times out depends on how late this process looks: a late answer already
        // in then is the right one. What must hold is that no read gives another's value.
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE("H" + std::to_string(i));
            ReadFresh(1, "H", i);
            ExpectOwnValueOrNone(1000 + i);
            EXPECT_EQ(ctx->link.UnitStatus[1], ctx->link.CommStatus);
        }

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
        bool slowReads;
        std::function<void()> slow;
        std::function<void()> next;
        int nextStatus;
        int nextValue; // for a read
    } cases[] = {
        {"read, then a read of a silent unit", Fault::None, true, [this] { ReadFresh(1, "Y", 1); },
         [this] { ReadFresh(3, "Y", 1); }, StatusTimeout, kUntouched},
        {"write, then a write to a silent unit", Fault::None, false, [this] { WriteFresh(1, "W", 1, 400); },
         [this] { Write(3, "W", 1, 400); }, StatusTimeout, 0},
        {"read, then a write to a silent unit", Fault::None, true, [this] { ReadFresh(1, "Y", 1); },
         [this] { Write(3, "W", 1, 400); }, StatusTimeout, 0},
        {"rejected read, then a read in time", Fault::Reject, true, [this] { ReadFresh(1, "Y", 1); },
         [this] { ReadFresh(2, "Y", 1); }, StatusOk, 222},
        {"ESC to a write, then a write in time", Fault::Escape, false, [this] { WriteFresh(1, "W", 1, 400); },
         [this] { Write(2, "W", 1, 400); }, StatusOk, 0},
    };
    emu->SetReplyDelay(1, kSlowMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emu->SetFault(1, c.slowFault);
        for (int round = 0; round < 2; ++round) {
            c.slow();
            ExpectOwnAnswerOrNone(c.slowFault == Fault::None ? StatusOk : StatusRejected, c.slowReads, 111);
            c.next();
            EXPECT_EQ(ctx->link.CommStatus, c.nextStatus);
            if (c.nextValue != 0) {
                EXPECT_EQ(ctx->link.CommValue, c.nextValue);
            }
        }
    }
}

// Units that answer a quarter or half a second late beside one that answers at once, read in
// turn: the punctual unit always reads its own value, however late this process wakes, and the
// late one gives its own value or none. A late answer either comes in while the line is kept quiet
// for it or is thrown away before the next request goes out.
TEST_F(SlowUnits, PunctualUnitReadsItsOwnValueBesideAUnitLateByUpToHalfASecond)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetVar(1, 'Y', 1, 111);
    emu->SetVar(2, 'Y', 1, 222);
    for (int late : {250, 500}) {
        SCOPED_TRACE(std::to_string(late) + " ms late");
        emu->SetReplyDelay(1, late);
        for (int round = 0; round < 4; ++round) {
            ReadFresh(1, "Y", 1);
            ExpectOwnValueOrNone(111);
            ReadFresh(2, "Y", 1);
            EXPECT_EQ(ctx->link.CommStatus, StatusOk);
            EXPECT_EQ(ctx->link.CommValue, 222);
            Write(2, "W", 1, 300);
            EXPECT_EQ(ctx->link.CommStatus, StatusOk) << "a late reply is no acknowledgement";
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
