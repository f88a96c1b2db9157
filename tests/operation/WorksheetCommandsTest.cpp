#include "FakeViews.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/UnitRequests.h"
#include "operation/ProgramFile.h"
#include "operation/WorksheetCommands.h"
#include "supervision/MainLoop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using Wire = std::vector<std::string>;

// A request as the units receive it on the line: the plug-in board's form and the direct form.
struct Req {
    const char* board;
    const char* direct;
};

// The commands of the worksheet of test 3 on unit 1 (controller input 1, inputs 1, 2 and 5
// recorded, sampling 6), against emulated units in both wire forms: 0 direct, 1 board.
class Commands : public LinkFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        UseProgramFolder(*ctx, tmp.path());
        ctx->settings.ProgPath = tmp.path() + QLatin1Char('/');
        log = std::make_unique<MessageLog>(*ctx);
        emu->SetPresent(1);
        Open(GetParam());
        TestRecord r = RecordOf(1, {1, 2, 5}, QStringLiteral("ABC: Oven"), 6);
        r.CtrlIncrement = 50;
        r.CtrlFinalValue = 4000;
        ctx->core.TestTable[kTest] = r;
        ctx->core.DataFileDir[kTest] = ctx->settings.DefPath;
        NewDataFile(*ctx, kTest, 6);
        ASSERT_FALSE(ctx->core.DataFileName[kTest].isEmpty());
        ctx->core.CurTest = kTest;
        // The unit answered its last request, as the worksheet's refresh leaves it.
        Read(1, "T", 0);
        ASSERT_EQ(ctx->link.UnitStatus[1], StatusOk);
        emu->ClearRequests();
    }
    void TearDown() override
    {
        log.reset();
        LinkFixture::TearDown();
    }

    Wire Expected(std::initializer_list<Req> reqs) const
    {
        Wire w;
        for (const Req& r : reqs)
            w.emplace_back(GetParam() == 0 ? r.direct : r.board);
        return w;
    }
    // The header of the test's file as it is on disk now.
    TestRecord OnDisk() const
    {
        QFile f(DataFilePath(*ctx, kTest));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return RecordFromBytes(f.read(kRecordBytes));
    }
    TestRecord& Rec() { return ctx->core.TestTable[kTest]; }
    // Answers the next messages with these buttons, in order; OK after them.
    void Answer(std::vector<MsgAnswer> answers)
    {
        ctx->ui.hooks.Message = [this, answers, n = size_t(0)](const MessageRequest& r) mutable {
            log->waited.push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return n < answers.size() ? answers[n++] : MsgAnswer::Ok;
        };
    }
    std::vector<std::string> Messages() const { return log->waited; }

    static constexpr int kTest = 3;
    QTemporaryDir tmp;
    std::unique_ptr<MessageLog> log;
};

INSTANTIATE_TEST_SUITE_P(Wires, Commands, ::testing::Values(0, 1), [](const auto& info) {
    return info.param == 0 ? std::string("Direct") : std::string("Board");
});

// ---- controller modes ----

TEST_P(Commands, RampFromThePresentTemperatureSendsZThenReadsYThenWritesW)
{
    emu->SetVar(1, 'Y', 1, 500); // 25 degC
    emu->SetVar(1, 'W', 1, 1000);
    EXPECT_EQ(SwitchController(*ctx, 1), CtrlOutcome::Switched);
    EXPECT_EQ(emu->Requests(), Expected({{"np31=3\r", "Z01=3\r"}, {"np21?", "Y01?"}, {"np1=1F4\r", "W01=1F4\r"}}));
    EXPECT_EQ(emu->Var(1, 'Z', 1), 3);
    EXPECT_EQ(emu->Var(1, 'W', 1), 500) << "the ramp starts where the oven is";
    EXPECT_TRUE(Messages().empty());
}

TEST_P(Commands, IsothermalAndOffWriteZAloneAndKeepTheSetpoint)
{
    struct Case {
        int index;
        int16_t z;
        Req req;
    };
    for (const Case& c : {Case{0, 2, {"np31=2\r", "Z01=2\r"}}, Case{2, 0, {"np31=0\r", "Z01=0\r"}}}) {
        SCOPED_TRACE(c.index);
        emu->ClearRequests();
        emu->SetVar(1, 'W', 1, 1234);
        EXPECT_EQ(SwitchController(*ctx, c.index), CtrlOutcome::Switched);
        EXPECT_EQ(emu->Requests(), Expected({c.req}));
        EXPECT_EQ(emu->Var(1, 'Z', 1), c.z);
        EXPECT_EQ(emu->Var(1, 'W', 1), 1234);
    }
}

// Every refusal comes before the first request: a ramp without increment or final value, a unit
// that did not answer last time, a running program.
TEST_P(Commands, RefusedModeChangesSendNothing)
{
    struct Case {
        const char* what;
        int index;
        int16_t increment;
        int16_t finalValue;
        int16_t unitStatus;
        int8_t misses; // routine reads in a row the unit left without an answer
        bool program;
        CtrlOutcome outcome;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"ramp, increment never set", 1, 0, 4000, StatusOk, 0, false, CtrlOutcome::MissingSetting, {"Check settings:|increment ?"}},
        {"ramp, increment negative", 1, -5, 4000, StatusOk, 0, false, CtrlOutcome::MissingSetting, {"Check settings:|increment ?"}},
        {"ramp, final value 0 degC", 1, 50, 0, StatusOk, 0, false, CtrlOutcome::MissingSetting, {"Check settings:|final value ?"}},
        {"ramp, final value below 0 degC", 1, 50, -20, StatusOk, 0, false, CtrlOutcome::MissingSetting, {"Check settings:|final value ?"}},
        {"isothermal on a silent unit", 0, 50, 4000, StatusTimeout, kSilentMisses, false, CtrlOutcome::NotConnected, {"check|Tovmar connected ?"}},
        {"ramp on a unit that rejects everything", 1, 0, 0, StatusRejected, kSilentMisses, false, CtrlOutcome::NotConnected, {"check|Tovmar connected ?"}},
        {"off while a program runs", 2, 50, 4000, StatusOk, 0, true, CtrlOutcome::ProgramRunning, {}},
        {"ramp while a program runs", 1, 50, 4000, StatusOk, 0, true, CtrlOutcome::ProgramRunning, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->waited.clear();
        Rec().CtrlIncrement = c.increment;
        Rec().CtrlFinalValue = c.finalValue;
        ctx->link.UnitStatus[1] = c.unitStatus;
        ctx->sup.UnitMisses[1] = c.misses;
        ctx->link.UnansweredInRow[1] = static_cast<uint8_t>(c.misses);
        if (c.misses >= kSilentMisses)
            ctx->link.AnswersHeard[1] = 0; // nor answered anything since the start
        ctx->core.ProgActive[kTest] = c.program;
        EXPECT_EQ(SwitchController(*ctx, c.index), c.outcome);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_TRUE(emu->Requests().empty());
    }
}

// A unit that stops answering within the click: the request that gets no answer is asked again
// on every try, those after it are not sent, and the message names the unit and what the click
// left changed in it.
TEST_P(Commands, AUnitThatStopsAnsweringEndsTheRampWhereItFailed)
{
    struct Case {
        const char* what;
        std::vector<std::string> script; // the unit's answers to the first requests
        std::string failed;              // what the unit refused or did not answer, on every try
        size_t before; // requests answered before the one that fails
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Z not answered", {}, "", 0,
         "controller|failed\r\nTovmar-1 does not answer:  Z01 := 3\r\nZ01 = 3 may have been taken, nothing else changed in Tovmar-1"},
        {"Z rejected", {}, "?", 0, "controller|failed\r\nTovmar-1 refuses:  Z01 := 3\r\nnothing changed in Tovmar-1"},
        {"Y not answered", {"."}, "", 1, "controller|failed\r\nTovmar-1 does not answer:  Y01\r\nchanged in Tovmar-1:  Z01 = 3"},
        {"W rejected", {".", "01F4\r"}, "?", 2,
         "controller|failed\r\nTovmar-1 refuses:  W01 := 500\r\nchanged in Tovmar-1:  Z01 = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaitOutQuiet(*ctx); // the unit is asked again once an earlier case's silence is over
        ctx->link.UnitStatus[1] = StatusOk;
        emu->ClearRequests();
        log->waited.clear();
        for (const std::string& s : c.script)
            emu->Script(1, s);
        // A rejection after an earlier case's lost answers shows a unit that is there: from then
        // on it gets a try more.
        const int tries = CommandTries(*ctx, 1);
        for (int t = 0; t < tries; ++t)
            emu->Script(1, c.failed);
        EXPECT_EQ(SwitchController(*ctx, 1), CtrlOutcome::NotAnswered);
        EXPECT_EQ(emu->Requests().size(), c.before + tries);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    }
}

// ---- setpoint programs ----

TEST_P(Commands, ProgramStartLoadsTheTableAndTheRunnerSendsStepOneOnTheNextTick)
{
    ProgSteps steps;
    steps.fill(ProgStep{-1, -1, -1, -1});
    steps[0] = {2, -1, 2000, 30};
    steps[1] = {3, 50, 4000, 60};
    steps[2] = {0, -1, 400, 5};
    const QString path = tmp.path() + QStringLiteral("/Heat.prg");
    ASSERT_TRUE(WriteProgramFile(path, QStringLiteral("Heat.prg"), steps).ok);
    FileDialogRequest asked;
    ctx->ui.hooks.FileDialog = [&](const FileDialogRequest& r) {
        asked = r;
        return path;
    };
    Rec().ProgName = QStringLiteral("noname");
    Rec().ProgStepNo = 7;
    Rec().ProgTimeLeft = 12;
    clock.SetTimeOfDay(3600);

    EXPECT_EQ(StartProgram(*ctx), ProgOutcome::Started);
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.nameFilters, QStringList{QStringLiteral("program  (*.prg)")});
    EXPECT_EQ(ctx->op.ProgStepCount[kTest], 3);
    EXPECT_EQ(ctx->op.ProgTable[kTest][2], (ProgStep{3, 50, 4000, 60}));
    EXPECT_EQ(Rec().ProgName.Text(), QStringLiteral("Heat.prg            "));
    EXPECT_EQ(Rec().ProgStepNo, 0);
    EXPECT_EQ(Rec().ProgTimeLeft, 0);
    EXPECT_TRUE(ctx->core.ProgActive[kTest]);
    EXPECT_TRUE(ctx->core.HeaderChanged[kTest]);
    EXPECT_EQ(ctx->sup.ProgDeadline, clock.Timer());
    EXPECT_EQ(ProgramCaption(ctx->settings.ProgFile), QStringLiteral(" heat.prg "));
    EXPECT_TRUE(emu->Requests().empty()) << "the start itself sends nothing";

    // The next ticks of the main timer run the program, one request a tick: step 1 is W := 100
    // degC, then Z := 2.
    ctx->sup.ActiveFormCode = CodeWorksheet;
    ctx->sup.RefreshDeadline = ctx->sup.PollDeadline = ctx->sup.FlushDeadline = clock.Timer() + 100;
    for (int tick = 0; tick < 2; ++tick) {
        clock.Advance(0.05);
        Timer_Main_Timer(*ctx);
    }
    EXPECT_EQ(emu->Requests(), Expected({{"np1=7D0\r", "W01=7D0\r"}, {"np31=2\r", "Z01=2\r"}}));
    EXPECT_EQ(Rec().ProgStepNo, 1);
}

TEST_P(Commands, ProgramFilesThatCannotRunAreRefusedAndChangeNothing)
{
    struct Case {
        const char* what;
        QByteArray bytes; // the file's content; a directory when `dir`
        bool dir;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", QByteArray(), false, "Read  file|bad.prg  is damaged !"},
        {"first record only", QByteArray(8, '\0'), false, "Read  file|bad.prg  is damaged !"},
        {"twelve bytes: half a step rounds to none", QByteArray(12, '\0'), false, "Read  file|bad.prg  is damaged !"},
        {"51 steps", QByteArray(416, '\0'), false,
         "Read  file|bad.prg  is too big !\r\n416 bytes, more than a file of this kind can hold (408 bytes)"},
        {"a directory", QByteArray(), true, "Read  file|bad.prg: "},
    };
    ctx->op.ProgTable[kTest][1] = {2, 0, 100, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->waited.clear();
        const QString path = tmp.path() + QStringLiteral("/") + QString::fromLatin1(c.what).replace(u' ', u'_') + QStringLiteral("/bad.prg");
        QDir().mkpath(c.dir ? path : QFileInfo(path).path());
        if (!c.dir) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        ctx->ui.hooks.FileDialog = [&](const FileDialogRequest&) { return path; };
        Rec().ProgName = QStringLiteral("old.prg");
        EXPECT_EQ(StartProgram(*ctx), ProgOutcome::Refused);
        ASSERT_EQ(Messages().size(), 1u);
        // Under the text, the file with its folder; a directory has the system's reason before it.
        const std::string under = "\r\n" + path.toStdString();
        EXPECT_EQ(Messages()[0].substr(0, c.message.size()), c.message);
        EXPECT_TRUE(Messages()[0].ends_with(under)) << Messages()[0];
        if (c.dir)
            EXPECT_GT(Messages()[0].size(), c.message.size() + under.size());
        else
            EXPECT_EQ(Messages()[0], c.message + under);
        EXPECT_FALSE(ctx->core.ProgActive[kTest]);
        EXPECT_FALSE(ctx->core.HeaderChanged[kTest]);
        EXPECT_EQ(Rec().ProgName.Trimmed(), QStringLiteral("old.prg"));
        EXPECT_EQ(ctx->op.ProgTable[kTest][1], (ProgStep{2, 0, 100, 1})) << "the loaded steps stay";
    }
    EXPECT_TRUE(emu->Requests().empty());
}

TEST_P(Commands, ProgramStartCancelledOrWhileRunningDoesNothing)
{
    int dialogs = 0;
    ctx->ui.hooks.FileDialog = [&](const FileDialogRequest&) {
        ++dialogs;
        return QString();
    };
    Rec().ProgName = QStringLiteral("no dot here");
    EXPECT_EQ(StartProgram(*ctx), ProgOutcome::NotChosen);
    EXPECT_EQ(Rec().ProgName.Text(), QString(20, u' ')) << "a name that is no file name is cleared";
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
    ctx->core.ProgActive[kTest] = true;
    EXPECT_EQ(StartProgram(*ctx), ProgOutcome::ProgramRunning);
    EXPECT_EQ(dialogs, 1) << "no file dialog while a program runs";
    EXPECT_TRUE(Messages().empty());
}

TEST_P(Commands, ProgramStopAsksAndSendsNothing)
{
    ctx->core.ProgActive[kTest] = true;
    Rec().ProgStepNo = 2;
    Rec().ProgTimeLeft = 17;
    Rec().ProgName = QStringLiteral("heat.prg");
    Answer({MsgAnswer::Cancel});
    EXPECT_FALSE(StopProgram(*ctx));
    EXPECT_TRUE(ctx->core.ProgActive[kTest]);
    EXPECT_TRUE(StopProgram(*ctx));
    EXPECT_EQ(Messages(), (std::vector<std::string>{" |terminate program", " |terminate program"}));
    EXPECT_FALSE(ctx->core.ProgActive[kTest]);
    EXPECT_EQ(Rec().ProgStepNo, 2);
    EXPECT_EQ(Rec().ProgTimeLeft, 17);
    EXPECT_FALSE(ctx->core.HeaderChanged[kTest]);
    EXPECT_TRUE(emu->Requests().empty());
}

// ---- recording ----

TEST_P(Commands, RecordingStartSetsEachInputInOrderThenWaitsThenRecords)
{
    Wire atWait;
    bool recordingAtWait = true;
    const RecOutcome done = RecordingCommand(*ctx, 1, [&] {
        atWait = emu->Requests();
        recordingAtWait = Rec().Recording != 0 || ctx->core.RecState[kTest] != RecIdle;
    });
    EXPECT_EQ(done, RecOutcome::Started);
    const Wire expected = Expected({{"nvC1=6\r", "S01=6\r"}, {"nvB1=0\r", "R01=0\r"}, {"nvC2=6\r", "S02=6\r"},
                                    {"nvB2=0\r", "R02=0\r"}, {"nvC5=6\r", "S05=6\r"}, {"nvB5=0\r", "R05=0\r"}});
    EXPECT_EQ(atWait, expected) << "every request before the wait";
    EXPECT_FALSE(recordingAtWait) << "the test is not collected during the wait";
    EXPECT_EQ(emu->Requests(), expected) << "nothing after it";
    EXPECT_EQ(Rec().Recording, 1);
    EXPECT_EQ(ctx->core.RecState[kTest], RecDue);
    EXPECT_EQ(OnDisk().Recording, 1);
    EXPECT_EQ(emu->Var(1, 'S', 5), 6);
    EXPECT_TRUE(Messages().empty());
}

// The unit stops answering at R2: the start fails with its message, what was set stays set.
TEST_P(Commands, RecordingStartFailingHalfwayLeavesRecordingOff)
{
    emu->PushSamples(1, 1, {11, 12});
    for (const char* ack : {".", ".", "."})
        emu->Script(1, ack);
    // R2: the answer is lost, every time it is asked, and so is the answer to each read of its
    // count before it is asked again.
    for (int t = 0; t < 2 * kCommandTries - 1; ++t)
        emu->Script(1, "");
    bool waited = false;
    EXPECT_EQ(RecordingCommand(*ctx, 1, [&] { waited = true; }), RecOutcome::Failed);
    Wire expected = Expected({{"nvC1=6\r", "S01=6\r"}, {"nvB1=0\r", "R01=0\r"}, {"nvC2=6\r", "S02=6\r"}});
    const Wire r2 = Expected({{"nvB2=0\r", "R02=0\r"}, {"nvB2?", "R02?"}});
    for (int t = 0; t < kCommandTries; ++t) {
        if (t > 0)
            expected.push_back(r2.back());
        expected.push_back(r2.front());
    }
    EXPECT_EQ(emu->Requests(), expected);
    EXPECT_EQ(Messages(), std::vector<std::string>{"start recording|failed\r\nTovmar-1 does not answer:  R02 := 0\r\n"
                                                   "changed in Tovmar-1:  S01 = 6, R01 = 0, S02 = 6\r\nR02 = 0 may have been taken"});
    EXPECT_FALSE(waited);
    EXPECT_EQ(Rec().Recording, 0);
    EXPECT_EQ(ctx->core.RecState[kTest], RecIdle);
    EXPECT_EQ(OnDisk().Recording, 0);
    EXPECT_EQ(emu->Var(1, 'S', 1), 6);
    EXPECT_EQ(emu->Var(1, 'S', 2), 6);
    EXPECT_EQ(emu->Stored(1, 1), 0u) << "R1 emptied the store";
    EXPECT_EQ(emu->Var(1, 'S', 5), 0) << "input 5 was never reached";
}

// A test whose new data file could not be made (a file stands where its folder should be) has no
// data file: its start is refused before anything reaches the unit, whose stored samples stay, and
// the message names the test.
TEST_P(Commands, RecordingStartWithoutADataFileSendsNothing)
{
    QFile blocker(tmp.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ctx->core.DataFileDir[kTest] = blocker.fileName();
    NewDataFile(*ctx, kTest, 6);
    ASSERT_TRUE(ctx->core.DataFileName[kTest].isEmpty());
    log->waited.clear();
    emu->PushSamples(1, 1, {11, 12});
    emu->ClearRequests();
    EXPECT_EQ(RecordingCommand(*ctx, 1, [] { ADD_FAILURE() << "no wait window"; }), RecOutcome::NoDataFile);
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"start recording|test 3 (ABC): no data file. Make a new data file first."});
    EXPECT_EQ(Rec().Recording, 0);
    EXPECT_EQ(ctx->core.RecState[kTest], RecIdle);
    EXPECT_EQ(emu->Stored(1, 1), 2u);
}

// The sampling time and the stop are worked out again at every start: the unit may have turned
// out fast since the file was made.
TEST_P(Commands, RecordingStartWorksOutTheSamplingTimeAgain)
{
    Rec().StopAfter = 6;
    Rec().FastUnit = 1;
    ASSERT_EQ(ctx->core.SampleTime[kTest], 60);
    EXPECT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    EXPECT_EQ(ctx->core.SampleTime[kTest], 6);
    EXPECT_EQ(ctx->core.MaxSamples[kTest], 60);
}

TEST_P(Commands, RecordingCommandsThatDoNothing)
{
    struct Case {
        const char* what;
        int index;
        int16_t recording;
        int16_t unitStatus;
        bool full;
        RecOutcome outcome;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"start with a full file", 1, 0, StatusOk, true, RecOutcome::FileFull, {"Check:|max. length of file"}},
        {"start while recording", 1, 1, StatusOk, false, RecOutcome::Unchanged, {}},
        {"stop while not recording", 2, 0, StatusOk, false, RecOutcome::Unchanged, {}},
        {"start on a silent unit", 1, 0, StatusTimeout, false, RecOutcome::NotConnected, {"check|Tovmar connected ?"}},
        {"stop on a silent unit", 2, 1, StatusTimeout, false, RecOutcome::NotConnected, {"check|Tovmar connected ?"}},
        {"full file, silent unit", 1, 0, StatusTimeout, true, RecOutcome::NotConnected, {"check|Tovmar connected ?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->waited.clear();
        Rec().Recording = c.recording;
        ctx->core.RecState[kTest] = c.recording ? RecRecording : RecIdle;
        ctx->link.UnitStatus[1] = c.unitStatus;
        // Silent: its last routine reads all went without an answer.
        ctx->sup.UnitMisses[1] = c.unitStatus == StatusOk ? 0 : kSilentMisses;
        ctx->link.UnansweredInRow[1] = static_cast<uint8_t>(c.unitStatus == StatusOk ? 0 : kSilentMisses);
        if (c.unitStatus != StatusOk)
            ctx->link.AnswersHeard[1] = 0; // nor answered anything since the start
        ctx->core.SampleCount[kTest] = c.full ? ctx->core.MaxSamples[kTest] : 5;
        EXPECT_EQ(RecordingCommand(*ctx, c.index, [] { ADD_FAILURE() << "no wait"; }), c.outcome);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Rec().Recording, c.recording);
        EXPECT_TRUE(emu->Requests().empty());
    }
}

TEST_P(Commands, RecordingStopAsksRewritesTheHeaderAndSendsNothing)
{
    Rec().Recording = 1;
    ctx->core.RecState[kTest] = RecRecording;
    WriteDataHeader(*ctx, kTest);
    Answer({MsgAnswer::Cancel});
    EXPECT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Unchanged);
    EXPECT_EQ(Rec().Recording, 1);
    EXPECT_EQ(OnDisk().Recording, 1);
    EXPECT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
    EXPECT_EQ(Messages(), (std::vector<std::string>{" |stop acquisition", " |stop acquisition"}));
    EXPECT_EQ(Rec().Recording, 0);
    EXPECT_EQ(ctx->core.RecState[kTest], RecIdle);
    EXPECT_EQ(OnDisk().Recording, 0);
    EXPECT_TRUE(emu->Requests().empty());
}

} // namespace
