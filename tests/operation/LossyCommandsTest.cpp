#include "FakeViews.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/RecordingFile.h"
#include "core/UnitRequests.h"
#include "operation/ControllerSettings.h"
#include "operation/PidSettings.h"
#include "operation/WorksheetCommands.h"

#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the operator does on a line that loses answers on their way: the unit carries every request
// out, but some of its answers never reach the program. A command asks a request again until its
// answer comes, and goes through; only a unit that is silent is refused.

namespace {

using Requests = std::vector<std::string>;

// Test 3 on unit 1 through an interface board: controller input 1, inputs 1, 2 and 5 recorded at
// a sampling interval of 6, a ramp's increment and final value set.
class LossyCommands : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        UseProgramFolder(*ctx, tmp.path());
        log = std::make_unique<MessageLog>(*ctx);
        emu->SetPresent(1);
        Open(1);
        TestRecord r = RecordOf(1, {1, 2, 5}, QStringLiteral("ABC: Oven"), 6);
        r.CtrlIncrement = 50;
        r.CtrlFinalValue = 4000;
        r.CtrlInput = 1;
        ctx->core.TestTable[kTest] = r;
        ctx->core.DataFileDir[kTest] = ctx->settings.DefPath;
        NewDataFile(*ctx, kTest, 6);
        ASSERT_FALSE(ctx->core.DataFileName[kTest].isEmpty());
        ctx->core.CurTest = kTest;
        // The main timer's reads found the unit there.
        Read(1, "T", 0);
        NoteRoutineRead(*ctx, 1);
        ASSERT_EQ(ctx->link.UnitStatus[1], StatusOk);
        // A working controller: 100 degC, limits 20 and 1100 degC, ramp to 500 degC at 0.5 degC/s.
        emu->SetVar(1, 'W', 1, 2000);
        emu->SetVar(1, 'H', 1, 22000);
        emu->SetVar(1, 'M', 1, 10000);
        emu->SetVar(1, 'I', 1, 50);
        emu->SetVar(1, 'G', 1, 400);
        // Tuned as a WEX oven.
        emu->SetVar(1, 'P', 1, 2000);
        emu->SetVar(1, 'N', 1, 900);
        emu->SetVar(1, 'V', 1, 160);
        emu->SetVar(1, 'T', 1, 0);
        emu->ClearRequests();
    }
    void TearDown() override
    {
        log.reset();
        LinkFixture::TearDown();
    }

    TestRecord& Rec() { return ctx->core.TestTable[kTest]; }
    // The stores of the recorded inputs are empty and their sampling interval is `sampling`.
    void ExpectRecordingSetUp(int sampling)
    {
        for (int i : {1, 2, 5}) {
            EXPECT_EQ(emu->Var(1, 'S', i), sampling) << "S" << i;
            EXPECT_EQ(emu->Stored(1, i), 0u) << "R" << i;
        }
    }
    void FillStores()
    {
        for (int i : {1, 2, 5})
            emu->PushSamples(1, i, {11, 12, 13});
    }
    // A request whose answer was lost keeps the line quiet for a while; the operator's next click
    // comes after it.
    void NextClick()
    {
        WaitOutQuiet(*ctx);
        emu->ClearRequests();
    }

    static constexpr int kTest = 3;
    QTemporaryDir tmp;
    std::unique_ptr<MessageLog> log;
};

// Every other answer lost: each request that lost its answer is asked once more, and start, stop,
// the controller dialog's reads and its OK go through, leaving the unit fully set.
TEST_F(LossyCommands, EveryOtherAnswerLostEachCommandStillGoesThrough)
{
    FillStores();
    emu->LoseEveryNthAnswer(1, 2);
    bool waited = false;
    EXPECT_EQ(RecordingCommand(*ctx, 1, [&] { waited = true; }), RecOutcome::Started);
    EXPECT_TRUE(waited);
    ExpectRecordingSetUp(6);
    // The first answer comes, the second is lost, and so on: every request after the first went
    // out twice, but an emptying of a store whose acknowledgement was lost is followed by a read
    // of its count, which shows it emptied.
    EXPECT_EQ(emu->Requests(), (Requests{"nvC1=6\r", "nvB1=0\r", "nvB1?", "nvC2=6\r", "nvC2=6\r", "nvB2=0\r", "nvB2?",
                                         "nvC5=6\r", "nvC5=6\r", "nvB5=0\r", "nvB5?"}));
    EXPECT_EQ(ctx->link.UnitStatus[1], StatusOk);
    EXPECT_EQ(Rec().Recording, 1);
    EXPECT_TRUE(log->waited.empty());

    // The stop sends nothing; its unit's last answer went astray (a routine read), which is no
    // reason to refuse it.
    NextClick();
    Read(1, "T", 0);
    NoteRoutineRead(*ctx, 1);
    ASSERT_EQ(ctx->link.UnitStatus[1], StatusTimeout);
    EXPECT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
    EXPECT_EQ(log->waited, Requests{" |stop acquisition"});
    EXPECT_EQ(Rec().Recording, 0);
    log->waited.clear();

    // The controller dialog reads its five values and writes two changed ones.
    NextClick();
    ControllerValues values(*ctx);
    values.Read();
    EXPECT_EQ(values.TBox, (ControllerValues::Texts{"1100.0", "500.0", "30.00", "0.50", "100.0", "20.0"}));
    values.TBox[ControllerValues::Upper] = QStringLiteral("1000");
    values.TBox[ControllerValues::Setpoint] = QStringLiteral("120");
    EXPECT_TRUE(values.Ok());
    EXPECT_EQ(emu->Var(1, 'H', 1), 20000);
    EXPECT_EQ(emu->Var(1, 'W', 1), 2400);
    EXPECT_EQ(Rec().CtrlUpperLimit, 20000);
    EXPECT_EQ(Rec().CtrlSetpoint, 2400);
    EXPECT_TRUE(log->waited.empty());

    // A ramp: Z := 3, the present temperature read and written as its start.
    NextClick();
    emu->SetVar(1, 'Y', 1, 520);
    EXPECT_EQ(SwitchController(*ctx, 1), CtrlOutcome::Switched);
    EXPECT_EQ(emu->Var(1, 'Z', 1), 3);
    EXPECT_EQ(emu->Var(1, 'W', 1), 520);
    EXPECT_TRUE(log->waited.empty());
}

// One answer in ten lost at random: fifty starts, stops, controller OKs and PID OKs in a row all go
// through, and each leaves the unit as the operator set it. This seed loses four answers in a row
// once (the controller dialog's read of the final value in one round): a unit seen losing answers
// gets one try more than that, else the OK would refuse the "?" it leaves by its range check.
TEST_F(LossyCommands, OneAnswerInTenLostFiftyCommandsOfEachKindGoThrough)
{
    emu->LoseAnswers(1, 10, 5);
    int started = 0, stopped = 0, written = 0, tuned = 0;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const int sampling = 1 + round % 9;
        Rec().Sampling = static_cast<int16_t>(sampling);
        FillStores();
        NextClick();
        if (RecordingCommand(*ctx, 1, {}) == RecOutcome::Started) {
            ++started;
            ExpectRecordingSetUp(sampling);
        }
        NextClick();
        stopped += RecordingCommand(*ctx, 2, {}) == RecOutcome::Stopped;

        NextClick();
        ControllerValues values(*ctx);
        values.Read();
        const int setpoint = 100 + round;
        values.TBox[ControllerValues::Setpoint] = QString::number(setpoint);
        if (values.Ok()) {
            ++written;
            EXPECT_EQ(emu->Var(1, 'W', 1), setpoint * 20);
        }

        NextClick();
        emu->SetVar(1, 'Z', 1, 2);
        PidValues pid(*ctx);
        pid.Read();
        pid.TBox[2] = QString::number(300 + round);
        tuned += pid.Ok({}) && emu->Var(1, 'N', 1) == 300 + round && emu->Var(1, 'Z', 1) == 2;
    }
    EXPECT_EQ(started, 50);
    EXPECT_EQ(stopped, 50);
    EXPECT_EQ(written, 50);
    EXPECT_EQ(tuned, 50);
    for (const std::string& m : log->waited)
        EXPECT_NE(m, "check|Tovmar connected ?");
    EXPECT_GT(emu->LostAnswers(1), 50u) << "the line did lose answers";
}

// The start's own requests answered, then routine reads that lose their answers, three in a row
// (enough to find the unit silent to the main timer), and one more after the stop, which sends
// nothing, on a line that loses one answer in ten or three in ten at random besides: no stop and
// no start is refused with "Tovmar connected ?", the unit having answered a request since the
// command before. A start that fails (a request whose every try was lost) says so itself.
TEST_F(LossyCommands, RoutineReadsLostByChanceBetweenCommandsRefuseNone)
{
    for (const int percent : {10, 30}) {
        SCOPED_TRACE(percent);
        emu->LoseAnswers(1, percent, 7);
        int started = 0, stopped = 0;
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(round);
            FillStores();
            NextClick();
            Rec().Recording = 0;
            ctx->core.RecState[kTest] = RecIdle;
            if (RecordingCommand(*ctx, 1, {}) != RecOutcome::Started)
                continue;
            ++started;
            for (int r = 0; r < kSilentMisses; ++r) {
                WaitOutQuiet(*ctx);
                emu->Script(1, "");
                Read(1, "X", 1);
                NoteRoutineRead(*ctx, 1);
            }
            ASSERT_TRUE(UnitSilent(*ctx, 1));
            NextClick();
            stopped += RecordingCommand(*ctx, 2, {}) == RecOutcome::Stopped;
            // The stop sends nothing; a routine read after it loses its answer too.
            WaitOutQuiet(*ctx);
            emu->Script(1, "");
            Read(1, "Y", 1);
            NoteRoutineRead(*ctx, 1);
        }
        EXPECT_EQ(stopped, started);
        EXPECT_GT(started, 0);
        for (const std::string& m : log->waited) {
            EXPECT_NE(m, "check|Tovmar connected ?");
            if (m != " |stop acquisition") {
                EXPECT_NE(m.find("does not answer"), std::string::npos) << m;
            }
        }
        log->waited.clear();
        emu->LoseAnswers(1, 0);
    }
}

// How often a request whose every answer is lost goes out: a try more for a unit that has lately
// lost an answer and answered again in time (it is there, and runs of lost answers come by chance);
// four for one that never lost an answer, one whose loss was long ago, and one that answers late.
TEST_F(LossyCommands, AUnitSeenLosingAnswersGetsATryMoreThanOneGoneOrLate)
{
    struct Case {
        const char* what;
        std::function<void()> before;
        int tries;
    };
    const auto loseOneThenAnswer = [this] {
        emu->Script(1, "");
        Read(1, "T", 0);
        WaitOutQuiet(*ctx);
        Read(1, "T", 0);
    };
    const std::vector<Case> cases = {
        {"never lost an answer", [] {}, kCommandTries},
        {"lost one and answered the next", loseOneThenAnswer, kLossyUnitTries},
        {"lost one long ago",
         [&] {
             loseOneThenAnswer();
             ctx->link.RequestsSent += kLossMemory; // as after that many requests on the line
         },
         kCommandTries},
        {"answered late, then in time",
         [this] {
             emu->SetFault(1, UnitEmulator::Fault::Late, 1);
             Read(1, "T", 0);
             emu->ReleaseLate();
             WaitOutQuiet(*ctx);
             Read(1, "T", 0);
         },
         kCommandTries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx->link.AnsweredAfterLoss.fill(0);
        c.before();
        ASSERT_EQ(ctx->link.UnitStatus[1], StatusOk);
        emu->ClearRequests();
        for (int t = 0; t < kLossyUnitTries; ++t)
            emu->Script(1, "");
        UnitCommand cmd(*ctx, 1);
        EXPECT_FALSE(cmd.Read('W', 1));
        EXPECT_EQ(emu->Requests(), Requests(static_cast<size_t>(c.tries), "np1?"));
        // The scripted silences left over are used up, and the unit answers again.
        WaitOutQuiet(*ctx);
        for (int t = c.tries; t < kLossyUnitTries; ++t) {
            Read(1, "T", 0);
            WaitOutQuiet(*ctx);
        }
        Read(1, "T", 0);
    }
}

// While a lost answer's quiet is waited out before a try again, the window goes on: its timers
// fire (the main timer's ticks among them), and only then does the request go out again.
TEST_F(LossyCommands, TheWindowGoesOnWhileALostAnswerIsWaitedOut)
{
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(0);
    emu->SetFault(1, UnitEmulator::Fault::Silent, 2);
    EXPECT_EQ(SwitchController(*ctx, 0), CtrlOutcome::Switched);
    EXPECT_EQ(emu->Requests(), Requests(3, "np31=2\r"));
    EXPECT_GT(fired, 0);
    EXPECT_TRUE(log->waited.empty());
}

// A unit switched off: the main timer's reads find it silent, which may be answers lost by chance.
// The first command that asks it after them tries it on every try and says it does not answer; from
// then on, while it answers nothing, every command is refused with "Tovmar connected ?" before
// anything is sent.
TEST_F(LossyCommands, ASwitchedOffUnitIsRefusedOnceACommandFoundItSilent)
{
    emu->SetPresent(1, false);
    for (int r = 0; r < kSilentMisses; ++r) {
        WaitOutQuiet(*ctx);
        Read(1, "T", 0);
        NoteRoutineRead(*ctx, 1);
    }
    ASSERT_TRUE(UnitSilent(*ctx, 1));
    WaitOutQuiet(*ctx);
    emu->ClearRequests();
    EXPECT_EQ(SwitchController(*ctx, 0), CtrlOutcome::NotAnswered);
    EXPECT_EQ(emu->Requests(), Requests(kCommandTries, "np31=2\r"));
    ASSERT_EQ(log->waited.size(), 1u);
    EXPECT_NE(log->waited[0], "check|Tovmar connected ?");
    log->waited.clear();
    emu->ClearRequests();
    Rec().Recording = 1;
    EXPECT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::NotConnected);
    Rec().Recording = 0;
    EXPECT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::NotConnected);
    EXPECT_EQ(SwitchController(*ctx, 0), CtrlOutcome::NotConnected);
    ControllerValues values(*ctx);
    values.TBox = {"1100", "500", "30", "0.5", "100", "20"};
    EXPECT_FALSE(values.Ok());
    EXPECT_EQ(log->waited, Requests(4, "check|Tovmar connected ?"));
    EXPECT_TRUE(emu->Requests().empty());
}

// A unit switched off right before its dialog opens, before the main timer has found it silent:
// the first opening asks the first read on every try, as an answer may have been lost; while the
// unit answers nothing, a second opening tries it once, so the dialog does not stand for every
// try again and the line is not kept quiet for the other units meanwhile. Once the unit answers
// again, a lost answer is asked again as before.
TEST_F(LossyCommands, AUnitGoneBeforeADialogIsAskedOnEveryTryOnlyOnce)
{
    emu->SetPresent(1, false);
    ControllerValues values(*ctx);
    values.Read();
    EXPECT_EQ(emu->Requests(), Requests(kCommandTries, "np1?"));
    WaitOutQuiet(*ctx);
    emu->ClearRequests();
    values.Read();
    EXPECT_EQ(emu->Requests(), Requests(1, "np1?")) << "the unit has answered nothing since";

    emu->SetPresent(1);
    WaitOutQuiet(*ctx);
    emu->ClearRequests();
    values.Read();
    EXPECT_EQ(emu->Requests().size(), 5u) << "back: every value read";
    WaitOutQuiet(*ctx);
    emu->ClearRequests();
    emu->Script(1, ""); // one answer lost on the way
    values.Read();
    EXPECT_EQ(emu->Requests().size(), 6u) << "the lost answer is asked again";
    EXPECT_TRUE(log->waited.empty());
}

// A unit that goes away in the middle of a start: the request it leaves unanswered is asked on
// every try, the start fails, and the message names the unit and what the start changed in it.
TEST_F(LossyCommands, AStartThatCannotFinishNamesTheUnitAndWhatItChanged)
{
    FillStores();
    for (const char* ack : {".", "."})
        emu->Script(1, ack);
    for (int t = 0; t < kCommandTries; ++t)
        emu->Script(1, ""); // S2: nothing comes back
    EXPECT_EQ(RecordingCommand(*ctx, 1, [] { ADD_FAILURE() << "no wait"; }), RecOutcome::Failed);
    EXPECT_EQ(emu->Requests().size(), 2u + kCommandTries);
    EXPECT_EQ(log->waited, Requests{"start recording|failed\r\nTovmar-1 does not answer:  S02 := 6\r\n"
                                    "changed in Tovmar-1:  S01 = 6, R01 = 0\r\nS02 = 6 may have been taken"});
    EXPECT_EQ(Rec().Recording, 0);
    EXPECT_EQ(emu->Stored(1, 2), 3u) << "R2 was never sent";
}

// The acknowledgement of an emptying of a store is lost, but the unit emptied it: the count read
// before the emptying goes again shows it, so the store is not emptied a second time, and the
// sample taken meanwhile stays for the first row. An emptying the unit did not carry out is sent
// again after the count.
TEST_F(LossyCommands, ALostStoreEmptyingIsNotSentAgainWhenTheCountShowsItTaken)
{
    FillStores();
    Rec().Sampling = 6;
    emu->Script(1, ".");  // S1
    emu->Script(1, "");   // R1 := 0 carried out, its "." lost
    // The unit takes a sample of input 1 right after the emptying.
    emu->SampleAfterRequests(2, 1, {1}, 77);
    EXPECT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    const Requests sent = UnitEmulator::WithoutEsc(emu->Requests());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "nvB1=0\r"), 1) << "R1 := 0 went once";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "nvB1?"), 1) << "its count was read";
    EXPECT_EQ(emu->Stored(1, 1), 1u) << "the sample taken after the emptying is kept";
    EXPECT_EQ(emu->Stored(1, 2), 0u);
    EXPECT_EQ(emu->Stored(1, 5), 0u);
    EXPECT_TRUE(log->waited.empty());

    // Stopped; the stores fill again. This time the count after the lost acknowledgement holds
    // more than the unit can have taken since the emptying (the store did not empty as it should):
    // the emptying goes again.
    NextClick();
    EXPECT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
    log->waited.clear();
    FillStores();
    NextClick();
    emu->Script(1, "."); // S1
    emu->Script(1, "");  // R1 := 0, its "." lost
    emu->SampleAfterRequests(2, 1, {1}, 78);
    emu->SampleAfterRequests(2, 1, {1}, 79);
    EXPECT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    const Requests again = UnitEmulator::WithoutEsc(emu->Requests());
    EXPECT_EQ(std::count(again.begin(), again.end(), "nvB1=0\r"), 2);
    EXPECT_EQ(emu->Stored(1, 1), 0u);
    EXPECT_TRUE(log->waited.empty());
}

// The PID dialog's reads all lost on every try: the unit looks gone, its later reads are not
// asked, and OK's requests go out on the line anyway, each after the quiet its lost answers left;
// no message says "does not answer" of a request that never went out.
TEST_F(LossyCommands, ACommandAfterADialogWhoseReadsWereAllLostStillSendsItsRequests)
{
    for (int t = 0; t < kCommandTries; ++t)
        emu->Script(1, ""); // P: every try carried out, every answer lost
    emu->SetVar(1, 'Z', 1, 2);
    PidValues pid(*ctx);
    pid.Read();
    EXPECT_EQ(pid.TBox[1], QStringLiteral("?"));
    EXPECT_EQ(emu->Requests(), Requests(kCommandTries, "nv91?")) << "N, V, T of a gone unit are not asked";
    // OK at once, while the line is still kept quiet for the last lost answer.
    emu->ClearRequests();
    pid.TBox[1] = QStringLiteral("100");
    EXPECT_TRUE(pid.Ok({}));
    const Requests sent = emu->Requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "np31?") << "the status read went out";
    EXPECT_EQ(emu->Var(1, 'P', 1), 2000);
    EXPECT_EQ(emu->Var(1, 'Z', 1), 2);
    for (const std::string& m : log->waited)
        EXPECT_EQ(m.find("does not answer"), std::string::npos) << m;
}

// A unit whose routine reads lost three answers in a row, with the answers of a dialog between
// them: it answers, and its start and stop are not refused.
TEST_F(LossyCommands, RoutineReadsLostBetweenAnsweredDialogRequestsDoNotRefuseACommand)
{
    for (int r = 0; r < kSilentMisses; ++r) {
        NextClick();
        ControllerValues values(*ctx);
        values.Read(); // five answered requests
        NextClick();
        emu->Script(1, "");
        Read(1, "T", 0);
        NoteRoutineRead(*ctx, 1);
    }
    ASSERT_TRUE(UnitSilent(*ctx, 1)) << "the routine reads alone find it silent";
    ASSERT_EQ(ctx->link.UnitStatus[1], StatusTimeout);
    Rec().Recording = 1;
    EXPECT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
    EXPECT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    for (const std::string& m : log->waited)
        EXPECT_NE(m, "check|Tovmar connected ?");
}

// A value shown to one decimal less than the unit counts: OK with nothing typed writes nothing
// but the status around the writes, and the unit keeps its values.
TEST_F(LossyCommands, OkWithNothingTypedChangesNothing)
{
    emu->SetVar(1, 'P', 1, 1145);
    emu->SetVar(1, 'N', 1, 900);
    emu->SetVar(1, 'Z', 1, 2);
    PidValues pid(*ctx);
    pid.Read();
    EXPECT_EQ(pid.TBox[1], QStringLiteral("57.25"));
    emu->ClearRequests();
    EXPECT_TRUE(pid.Ok({}));
    EXPECT_EQ(emu->Requests(), (Requests{"np31?", "np31=0\r", "np31=2\r"}));
    EXPECT_EQ(emu->Var(1, 'P', 1), 1145);
    EXPECT_EQ(log->waited, Requests{"controller|new parameters"});
    log->waited.clear();

    NextClick();
    emu->SetVar(1, 'W', 1, 501);
    emu->SetVar(1, 'G', 1, -3);
    ControllerValues values(*ctx);
    values.Read();
    EXPECT_EQ(values.TBox[ControllerValues::Setpoint], QStringLiteral("25.05"));
    EXPECT_EQ(values.TBox[ControllerValues::Lower], QStringLiteral("-0.15"));
    EXPECT_EQ(values.TBox[ControllerValues::Upper], QStringLiteral("1100.0"));
    emu->ClearRequests();
    EXPECT_TRUE(values.Ok());
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_EQ(emu->Var(1, 'W', 1), 501);
    EXPECT_TRUE(log->waited.empty());
}

} // namespace
