// Late answers on a line of several units, on the test clock: each late answer is put on the line
// at a time the test chooses (TestClock::At), so that it comes before, inside or after another
// request's wait exactly as the case says. What is asserted is which answer each request takes and
// when the main timer may send, never how long anything took.
#include "LinkFixture.h"

#include <string>
#include <vector>

namespace {

using Fault = UnitEmulator::Fault;

constexpr double kStart = 43200.0;
constexpr double kNever = -1;

class LateAnswers : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        Open(1);
        for (int u = 1; u <= 3; ++u) {
            emu->SetPresent(u);
            for (int i = 0; i < 16; ++i)
                emu->SetVar(u, 'H', i, static_cast<int16_t>(u * 1000 + i));
        }
        clock.SetTimeOfDay(kStart);
    }

    // A unit's answer that comes by itself at `at` seconds after the start (kNever: not at all).
    void LateAnswerAt(double at, int value)
    {
        if (at == kNever)
            return;
        const std::string text = HexWord(value).rightJustified(4, QLatin1Char('0')).toStdString() + "\r";
        clock.At(kStart + at, [this, text] { emu->SendUnprompted(text); });
    }

    // A read of the main timer: it goes out on the first tick with the line free.
    void MainTimerRead(int unit, const char* letter, int index)
    {
        while (!LineReady(*ctx))
            clock.Advance(0.05);
        ctx->link.CommValue = kUntouched;
        Read(unit, letter, index);
    }

    void FreshRead(int unit, const char* letter, int index)
    {
        ctx->link.CommValue = kUntouched;
        Read(unit, letter, index);
    }

    double Since() const { return static_cast<double>(clock.Timer()) - kStart; }

    // Unit 3 brought to the short quiet, then its read of H1 left without an answer in time, and
    // that answer sent after all `late` seconds after the read. When the read went out.
    double ShortQuietThenLateAnswer(double late)
    {
        for (int lost = 0; !LostReadOfUnit3(); ++lost) {
            if (lost >= 20) {
                ADD_FAILURE() << "unit 3 never came to the short quiet";
                break;
            }
        }
        emu->SetFault(3, Fault::Silent, 1);
        MainTimerRead(3, "H", 1);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
        const double sent = ctx->link.RequestSentAt;
        clock.At(sent + late, [this] { emu->SendUnprompted("0BB9\r"); }); // 3001, unit 3's H1
        return sent;
    }

    // A read of unit 3 that gets no answer at all, waited out; whether the line was free again
    // 0.35 s after it.
    bool LostReadOfUnit3()
    {
        emu->SetFault(3, Fault::Silent, 1);
        MainTimerRead(3, "H", 0);
        const double sent = ctx->link.RequestSentAt;
        clock.SetTimeOfDay(sent + 0.35);
        const bool shortQuiet = LineReady(*ctx);
        clock.SetTimeOfDay(sent + 1.2);
        EXPECT_TRUE(LineReady(*ctx));
        return shortQuiet;
    }

    // The unit answers a short time after each request, on the test clock (at most `seconds`
    // after it): another unit's late answer can then come before its answer.
    void AnswersAfter(int unit, double seconds)
    {
        emu->SetFault(unit, Fault::Late);
        answerDelay_ = seconds;
        clock.farEndCatchUp = [this] {
            emu->CatchUp();
            if (!releasePending_) {
                releasePending_ = true;
                clock.At(static_cast<double>(clock.Timer()) + answerDelay_, [this] {
                    releasePending_ = false;
                    emu->ReleaseLate();
                });
            }
        };
    }
    bool releasePending_ = false;
    double answerDelay_ = 0;

    static constexpr int16_t kUntouched = -7;
};

// Unit 1's read by the main timer gets no answer in time; a window's read of unit 2 goes out 0.2 s
// later and gets none either, or takes unit 1's late answer for its own. Either way unit 2's own
// answer may still come until 1.1 s after its request: the main timer sends nothing until every
// missing answer is in or could no longer come, and then takes its own unit's answer.
TEST_F(LateAnswers, MainTimerWaitsForEveryAnswerStillMissing)
{
    struct Case {
        const char* what;
        double unit1At; // when unit 1's late answer comes
        double unit2At; // when unit 2's late answer comes
        double freeFrom;
    };
    const std::vector<Case> cases = {
        {"unit 1 after the window's read gave up, unit 2 0.9 s late", 0.4, 1.1, 1.1},
        {"unit 1 after the window's read gave up, unit 2 never", 0.4, kNever, 1.3},
        {"unit 1 taken by the window's read, unit 2 0.9 s late", 0.25, 1.1, 1.1},
        {"unit 1 taken by the window's read, unit 2 never", 0.25, kNever, 1.3},
        {"unit 1 never, unit 2 0.3 s late", kNever, 0.5, 1.3},
        {"both late within a short time", 0.3, 0.45, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.SetTimeOfDay(kStart);
        emu->SetFault(1, Fault::Silent);
        emu->SetFault(2, Fault::Silent);
        LateAnswerAt(c.unit1At, 1001);
        LateAnswerAt(c.unit2At, 2001);

        MainTimerRead(1, "H", 1);
        ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
        FreshRead(2, "H", 1); // a window's read
        EXPECT_NEAR(ctx->link.RequestSentAt - kStart, 0.2, 0.011) << "a window's request waits 0.2 s only";
        if (ctx->link.CommStatus == StatusOk) {
            EXPECT_EQ(ctx->link.CommValue, 1001) << "the only answer that came";
        }

        // The main timer's ticks: the line is free only once nothing missing can come any more.
        for (double t = 0.35; t < 1.6; t += 0.05) {
            if (std::abs(t - c.freeFrom) < 0.02)
                continue;
            clock.SetTimeOfDay(kStart + t);
            EXPECT_EQ(LineReady(*ctx), t > c.freeFrom) << "at " << t << " s";
        }
        emu->SetFault(1, Fault::None);
        emu->SetFault(2, Fault::None);
        for (int unit : {3, 2, 1}) {
            MainTimerRead(unit, "H", 2);
            EXPECT_EQ(ctx->link.CommStatus, StatusOk);
            EXPECT_EQ(ctx->link.CommValue, unit * 1000 + 2) << "unit " << unit;
        }
    }
}

// Unit 3's read gets no answer; right after, a window reads ten variables of unit 1, which answers
// within 20 ms, while unit 3's late answer comes at some time or never. No read takes an answer that is
// not its own: where two answers come for one read, it fails, and nothing of either is left for
// the next read. At most one read fails.
TEST_F(LateAnswers, WindowReadsNeverTakeTheAnswerOfAnotherRead)
{
    AnswersAfter(1, 0.02);
    for (double late : {0.15, 0.21, 0.25, 0.3, 0.35, 0.45, 0.6, 1.0, kNever}) {
        SCOPED_TRACE("unit 3's answer at " + std::to_string(late));
        clock.SetTimeOfDay(kStart);
        emu->SetFault(3, Fault::Silent);
        LateAnswerAt(late, 3333);
        MainTimerRead(3, "H", 0);
        ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);

        int failed = 0;
        for (int i = 0; i < 10; ++i) {
            FreshRead(1, "H", i);
            if (ctx->link.CommStatus == StatusOk) {
                EXPECT_EQ(ctx->link.CommValue, 1000 + i) << "H" << i << " took another read's answer";
            } else {
                ++failed;
            }
        }
        EXPECT_LE(failed, 1);
        emu->SetFault(3, Fault::None);
        MainTimerRead(3, "H", 4);
        EXPECT_EQ(ctx->link.CommValue, 3004);
        MainTimerRead(1, "H", 4);
        EXPECT_EQ(ctx->link.CommValue, 1004);
    }
}

// A write that goes out while another unit's answer is still missing: a "." among the answers
// acknowledges it, a rejection fails it, another request's reply alone does not acknowledge it.
TEST_F(LateAnswers, WriteWhileAnAnswerIsMissingCountsOnlyAnAcknowledgement)
{
    struct Case {
        const char* what;
        double late;     // unit 3's late reply
        bool unit1Quiet; // unit 1 does not acknowledge
        bool reject;     // unit 1 refuses the write
        int status;
    };
    const std::vector<Case> cases = {
        {"late reply inside the write's wait", 0.25, false, false, StatusOk},
        {"late reply never comes", kNever, false, false, StatusOk},
        {"write refused beside the late reply", 0.25, false, true, StatusRejected},
        {"only the late reply comes", 0.25, true, false, StatusTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.SetTimeOfDay(kStart);
        emu->SetFault(3, Fault::Silent);
        LateAnswerAt(c.late, 3333);
        MainTimerRead(3, "H", 0);
        ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
        emu->SetFault(1, c.unit1Quiet ? Fault::Silent : Fault::None);
        emu->RefuseWrites(1, c.reject ? 'Z' : 0, 1);
        Write(1, "Z", 1, 2);
        EXPECT_EQ(ctx->link.CommStatus, c.status);
        EXPECT_EQ(ctx->link.UnitStatus[1], c.status);
        emu->SetFault(1, Fault::None);
        emu->SetFault(3, Fault::None);
        emu->RefuseWrites(1, 0, 0);
        MainTimerRead(1, "H", 5);
        EXPECT_EQ(ctx->link.CommValue, 1005);
        emu->SetVar(1, 'Z', 1, 0);
    }
}

// Unit 3's read gets no answer; 0.25 s after it a window writes to unit 1, which acknowledges at
// once, and unit 3's late reply comes inside the write's wait, after it, or never. The "." is the
// write's own answer and the reply still counts for unit 3's read: the line is free as soon as
// every missing answer is in, or once unit 3's could no longer come.
TEST_F(LateAnswers, LateReplyAfterAnotherUnitsAcknowledgementEndsTheQuiet)
{
    struct Case {
        const char* what;
        double late;
        double freeFrom;
    };
    const std::vector<Case> cases = {
        {"reply inside the write's wait", 0.30, 0.36},
        {"reply after the write's wait", 0.60, 0.60},
        {"reply never", kNever, 1.10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.SetTimeOfDay(kStart);
        emu->SetFault(3, Fault::Silent);
        LateAnswerAt(c.late, 3333);
        MainTimerRead(3, "H", 0);
        ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
        clock.SetTimeOfDay(kStart + 0.25);
        Write(1, "Z", 1, 2);
        EXPECT_EQ(ctx->link.CommStatus, StatusOk);
        EXPECT_EQ(emu->Var(1, 'Z', 1), 2);
        for (double t = 0.40; t < 1.6; t += 0.05) {
            if (std::abs(t - c.freeFrom) < 0.02)
                continue;
            clock.SetTimeOfDay(kStart + t);
            EXPECT_EQ(LineReady(*ctx), t > c.freeFrom) << "at " << t << " s";
        }
        emu->SetFault(3, Fault::None);
        MainTimerRead(3, "H", 4);
        EXPECT_EQ(ctx->link.CommValue, 3004);
        MainTimerRead(1, "H", 4);
        EXPECT_EQ(ctx->link.CommValue, 1004);
        emu->SetVar(1, 'Z', 1, 0);
    }
}

// Noise on the line while unit 3's answer to a read is missing: what cannot be a read's answer
// (a "." alone, a carriage return alone or after a line feed, a garbled reply) does not end the
// quiet, so the main timer does not take unit 3's late answer for its own sample. A "." is counted
// only where a write's acknowledgement is missing.
TEST_F(LateAnswers, NoiseIsNotTakenForTheAnswerStillMissing)
{
    struct Case {
        const char* what;
        const char* noise;
        bool write; // unit 3's missing answer is a write's
        double freeFrom;
    };
    const std::vector<Case> cases = {
        {"a stray dot", ".", false, 0.6},
        {"a stray carriage return", "\r", false, 0.6},
        {"a line feed and a carriage return", "\n\r", false, 0.6},
        {"a garbled reply", "1G\r", false, 0.6},
        {"one digit and a carriage return", "7\r", false, 0.6},
        {"a stray carriage return while a write's dot is missing", "\r", true, 0.6},
        {"a stray dot while a write's dot is missing", ".", true, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.SetTimeOfDay(kStart);
        emu->SetFault(3, Fault::Silent);
        const std::string noise = c.noise;
        clock.At(kStart + 0.3, [this, noise] { emu->SendUnprompted(noise); });
        clock.At(kStart + 0.6, [this, c] { emu->SendUnprompted(c.write ? "." : "0D05\r"); });
        while (!LineReady(*ctx))
            clock.Advance(0.05);
        if (c.write)
            Write(3, "Z", 1, 2);
        else
            FreshRead(3, "H", 0);
        ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
        for (double t = 0.2; t < 0.9; t += 0.05) {
            if (std::abs(t - c.freeFrom) < 0.02)
                continue;
            clock.SetTimeOfDay(kStart + t);
            EXPECT_EQ(LineReady(*ctx), t > c.freeFrom) << "at " << t << " s";
        }
        emu->SetFault(3, Fault::None);
        MainTimerRead(1, "H", 3);
        EXPECT_EQ(ctx->link.CommStatus, StatusOk);
        EXPECT_EQ(ctx->link.CommValue, 1003) << "the main timer took another answer for its own";
        emu->SetVar(3, 'Z', 1, 0);
    }
}

// A unit whose answers all come 0.25 s late: each request to it times out, and the next one to it
// goes out once the late answer is in, so each late answer is counted for its own request and none
// is taken for the next.
TEST_F(LateAnswers, UnitAlwaysLateNeverGivesTheValueOfTheRequestBefore)
{
    emu->SetFault(2, Fault::Silent);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("H" + std::to_string(i));
        const double sent = Since();
        LateAnswerAt(sent + 0.25, 2000 + i);
        FreshRead(2, "H", i);
        // Whether the read waited for the line first or not, no read takes an earlier value.
        if (ctx->link.CommStatus == StatusOk) {
            EXPECT_EQ(ctx->link.CommValue, 2000 + i);
        } else {
            EXPECT_EQ(ctx->link.CommValue, kUntouched);
        }
        WaitOutQuiet(*ctx);
    }
}

// Unit 3's answers have gone astray, never late, so the line is kept quiet only 0.3 s after its
// next unanswered read; that read's answer comes after all, at a moment from 0.3 to 1.1 s after
// it. Meanwhile the main timer reads another unit, or other variables of unit 3, each answering
// 80 ms after its request. Whatever the moment, no read takes the late answer: each takes its own
// value or none, at most one fails, and unit 3 is back to the whole quiet.
TEST_F(LateAnswers, AfterAShortQuietALateAnswerIsNeverTakenForTheNextReads)
{
    AnswersAfter(2, 0.08);
    for (const int next : {2, 3}) {
        for (int step = 0; step <= 40; ++step) {
            const double late = 0.3 + 0.02 * step;
            SCOPED_TRACE("reads of unit " + std::to_string(next) + ", the late answer " + std::to_string(late) + " s after its read");
            const double sent = ShortQuietThenLateAnswer(late);
            if (next == 3)
                emu->SetFault(3, Fault::Late);

            int failed = 0;
            bool first = true;
            for (int n = 0; clock.Timer() < sent + 1.4; ++n) {
                const int i = 2 + n % 14;
                MainTimerRead(next, "H", i);
                if (first) {
                    EXPECT_LT(ctx->link.RequestSentAt - sent, 0.36) << "the short quiet is kept";
                }
                first = false;
                if (ctx->link.CommStatus == StatusOk) {
                    EXPECT_EQ(ctx->link.CommValue, next * 1000 + i) << "H" << i << " took another read's answer";
                } else {
                    ++failed;
                }
            }
            EXPECT_LE(failed, 1);
            emu->SetFault(3, Fault::None);
            EXPECT_FALSE(LostReadOfUnit3()) << "the late answer puts unit 3 back to the whole quiet";
        }
    }
}

// As above, but the reads of unit 2 that follow the short quiet are seen later than its usual 80 ms
// (a busy machine looks at the line a little late): the late answer can then be the only one in when
// the read's own answer is due. Whatever the moment, no read takes it; the read it joins fails.
TEST_F(LateAnswers, AnOwnAnswerSeenLateDoesNotLeaveTheLateOneTaken)
{
    AnswersAfter(2, 0.08);
    for (int n = 0; n < 8; ++n)
        MainTimerRead(2, "H", 2); // unit 2's usual time learnt
    for (const double seen : {0.11, 0.14}) {
        for (int step = 0; step <= 40; ++step) {
            const double late = 0.3 + 0.02 * step;
            SCOPED_TRACE("unit 2 seen after " + std::to_string(seen) + " s, the late answer " + std::to_string(late) + " s after its read");
            AnswersAfter(2, 0.08);
            const double sent = ShortQuietThenLateAnswer(late);
            AnswersAfter(2, seen);
            for (int n = 0; clock.Timer() < sent + 1.4; ++n) {
                const int i = 2 + n % 14;
                MainTimerRead(2, "H", i);
                if (ctx->link.CommStatus == StatusOk) {
                    EXPECT_EQ(ctx->link.CommValue, 2000 + i) << "H" << i << " took another read's answer";
                }
            }
            emu->SetFault(3, Fault::None);
            WaitOutQuiet(*ctx);
        }
    }
}

} // namespace
