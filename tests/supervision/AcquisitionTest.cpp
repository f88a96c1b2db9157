#include "FakeViews.h"
#include "LinkFixture.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "supervision/Acquisition.h"
#include "supervision/MainLoop.h"
#include "supervision/Shutdown.h"
#include "supervision/Startup.h"
#include "operation/ControllerSettings.h"
#include "operation/RecordingSettings.h"
#include "operation/WorksheetCommands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Fault = UnitEmulator::Fault;

// While it exists, no regular file of this process may grow beyond `bytes`: a write past the
// limit fails (EFBIG) as on a full disk, and the signal that would end the process is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

// The clock of a recorder in another process than its units (a forked child of the test, whose
// units answer from the test process's thread): they cannot be caught up from there, so every wait
// for input, or for the line to take a request, blocks in real time until it is done, and only a
// unit that never answers meets the bound. On this clock an answer is never taken for silence
// however late the units' process gets a processor; the time of day moves as on the test clock.
class FarUnitsClock final : public Clock {
public:
    explicit FarUnitsClock(int boundMs) : boundMs_(boundMs) {}
    float Timer() const override { return clock_.Timer(); }
    QDateTime Now() const override { return clock_.Now(); }
    double Monotonic() const override { return clock_.Monotonic(); }
    void Pause(double seconds) override { clock_.Pause(seconds); }
    bool BlockOnInput(double seconds, const std::function<bool(int)>& waitReal) override
    {
        const bool got = waitReal(boundMs_);
        if (!got)
            clock_.Advance(seconds);
        return got;
    }

private:
    TestClock clock_;
    int boundMs_;
};

// Defined with the helpers of the tests below.
void StoreNumbered(UnitEmulator& emu, int unit, const std::vector<int>& inputs, int from, int count, int per = 100);

// Recording tests on emulated units, with their data files in a temporary data folder and every
// message recorded.
class Acquisition : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        Prepare();
    }

    // The program folder, the messages and the main window of the context.
    void Prepare()
    {
        UseProgramFolder(*ctx, tmp.path());
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? messages : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
        ctx->views.main = &mainWindow;
    }

    void RestartAfterAnEndBetweenReads(const std::vector<int>& inputs, int stored = 3, int per = 100);

    // Test t on `unit`, recording the given inputs (the first is the controller input), in a new
    // file named by the test clock's date.
    void Install(int t, int unit, std::vector<int> inputs, const char* code = "ABC", int stopAction = 0)
    {
        TestRecord& r = ctx->core.TestTable[t];
        r = TestRecord{};
        r.UnitNo = static_cast<int16_t>(unit);
        r.InputCount = static_cast<int16_t>(inputs.size());
        r.CtrlInput = static_cast<int16_t>(inputs.front());
        r.RefInput = static_cast<int16_t>(inputs.back());
        for (int i : inputs)
            r.InputRole[i] = 3;
        r.InputRole[inputs.front()] = 1;
        r.Designation = QString::fromLatin1(code) + QStringLiteral(": oven");
        r.Recording = 1;
        r.StopAction = static_cast<int16_t>(stopAction);
        ctx->core.DataFileDir[t] = ctx->settings.DefPath;
        NewDataFile(*ctx, t, 1);
        ASSERT_FALSE(ctx->core.DataFileName[t].isEmpty());
        ASSERT_EQ(ctx->core.RecState[t], 2);
        // Where a scan that found nothing leaves the cursor: the next call starts at test 12.
        ctx->sup.AcqTest = 12;
        ctx->sup.AcqInput = 15;
    }

    // Test 4 on unit 1, on 5 Dec 2024, continuing in a new file when full, its file named in the
    // settings as a file of an active test is. The full file's path.
    QString InstallContinuingTest()
    {
        Open(1);
        clock.Set(QDateTime(QDate(2024, 12, 5), QTime(10, 0), Qt::UTC));
        Install(4, 1, {1}, "ABC", 2);
        ctx->settings.ActiveFile[4] = ctx->core.DataFileName[4];
        WriteSettings(*ctx);
        return DataFilePath(*ctx, 4);
    }

    // A fresh context and units, and an empty data folder, for the next case of a table.
    void NewRun()
    {
        TearDown();
        SetUp();
        QDir data(ctx->settings.DefPath);
        for (const QString& name : data.entryList(QDir::Files))
            data.remove(name);
    }

    // A fresh run: test 1 on unit 1 recording `inputs` at one sample a second, run by the main
    // timer with a dialog in front (so every tick polls).
    void NewRunOfOneSecond(const std::vector<int>& inputs)
    {
        NewRun();
        Open(1);
        Install(1, 1, inputs);
        ctx->core.SampleTime[1] = 1;
        ctx->sup.ActiveFormCode = CodeCtrl;
    }

    // The values of the rows in test t's file, row by row.
    std::vector<std::vector<int>> Rows(int t)
    {
        QFile f(DataFilePath(*ctx, t));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        const int n = ctx->core.TestTable[t].InputCount;
        std::vector<std::vector<int>> rows;
        for (qsizetype p = 1000; p + 2 * n <= data.size(); p += 2 * n) {
            std::vector<int> row;
            for (int k = 0; k < n; ++k)
                row.push_back(qFromLittleEndian<qint16>(data.constData() + p + 2 * k));
            rows.push_back(row);
        }
        return rows;
    }

    void Calls(int n)
    {
        for (int i = 0; i < n; ++i)
            ReadNextValue(*ctx);
    }

    // The next 10-s mark for test t, as the main timer gives it after a unit went without an
    // answer: the quiet kept for the late answer is over and the unit is asked again.
    void NextMark(int t)
    {
        WaitOutQuiet(*ctx);
        ctx->sup.UnitRests.fill(false);
        ctx->core.RecState[t] = 2;
    }

    // Test 1 reads on, every answer arriving again, until its unit holds nothing more of `inputs`.
    // Whether the counts left a value in doubt on the way.
    bool ReadUnitEmpty(const std::vector<int>& inputs)
    {
        bool doubted = false;
        const auto holds = [&] {
            return std::any_of(inputs.begin(), inputs.end(), [&](int i) { return emu->Stored(1, i) > 0; });
        };
        for (int call = 0; call < 40000 && holds(); ++call) {
            if (!LineReady(*ctx))
                WaitOutQuiet(*ctx);
            if (ctx->core.RecState[1] != 2)
                NextMark(1);
            ReadNextValue(*ctx);
            doubted = doubted || ctx->sup.Watch[1].Unsure;
        }
        return doubted;
    }

    // Test 1 on unit 1, recording `inputs` at `sampleTime` s, whose unit loses one answer in ten and
    // has recorded `stored` numbered samples unattended (the stores hold 896 at most); its full
    // stores refuse a new sample or drop their oldest.
    void StartLossyUnitHolding(const std::vector<int>& inputs, int sampleTime, bool refuse, int stored, int per)
    {
        NewRun();
        Open(1);
        Install(1, 1, inputs);
        ctx->core.SampleTime[1] = static_cast<int16_t>(sampleTime);
        emu->RefuseWhenFull(1, refuse);
        emu->LoseAnswers(1, 10, 3);
        StoreNumbered(*emu, 1, inputs, 1, stored, per);
        NoteStoreCount(*ctx, 1, std::min(stored, 896));
    }

    // `seconds` of the test clock in ticks of 50 ms on a line test 1 shares with others: its 10-s
    // marks, `sample(elapsed)` storing what the unit samples by then, and a turn of the acquisition
    // every fourth tick, after the quiet of a lost answer.
    void RunOnASharedLine(double seconds, const std::function<void(double)>& sample)
    {
        const double start = clock.Monotonic();
        double mark = start;
        for (int step = 1; clock.Monotonic() - start < seconds; ++step) {
            sample(clock.Monotonic() - start);
            if (clock.Monotonic() >= mark) {
                mark += 10;
                NextMark(1);
            }
            if (step % 4 == 0) {
                if (!LineReady(*ctx))
                    WaitOutQuiet(*ctx);
                ReadNextValue(*ctx);
            }
            clock.Advance(0.05);
        }
    }

    QTemporaryDir tmp;
    std::vector<std::string> messages; // shown and waited for
    std::vector<std::string> notices;  // shown without holding the program
    FakeMainWindow mainWindow;
    std::vector<std::string>& info = mainWindow.info; // the main window's message line
    using Rows_ = std::vector<std::vector<int>>;
};

TEST_F(Acquisition, FirstSampleIsStoredTwiceAndInputsAreReadFromTheHighestDown)
{
    Open(1);
    Install(1, 1, {1, 3, 7});
    emu->PushSamples(1, 1, {11, 21});
    emu->PushSamples(1, 3, {13, 23});
    emu->PushSamples(1, 7, {17, 27});
    emu->ClearRequests();
    Calls(6);
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"np17?", "np13?", "np11?", "np17?", "np13?", "np11?"}))
        << "X7, X3, X1 for each sample";
    EXPECT_EQ(Rows(1), (Rows_{{11, 13, 17}, {11, 13, 17}, {21, 23, 27}}));
    EXPECT_EQ(ctx->core.SampleCount[1], 3);
    EXPECT_EQ(ctx->core.RecState[1], 2) << "still due until the unit says it has nothing left";
    Calls(1);
    EXPECT_EQ(ctx->core.RecState[1], 1);
    EXPECT_EQ(ctx->core.SampleCount[1], 3);
}

// Every due test gets one sample per round, whether or not it records input 1: a test that has
// completed a sample yields to the next due test. Tests 3, 2 and 1 on units that hold many samples;
// the rows of each after n calls (a new file's first sample fills two rows).
TEST_F(Acquisition, EachDueTestGetsOneSamplePerRound)
{
    Open(1);
    Install(3, 1, {1, 2}, "AAA");
    Install(2, 2, {2, 3}, "BBB");
    Install(1, 3, {1, 4, 5}, "CCC");
    const std::vector<int16_t> held(20, 7);
    for (const auto& [unit, inputs] : {std::pair{1, std::vector{1, 2}}, std::pair{2, std::vector{2, 3}},
                                        std::pair{3, std::vector{1, 4, 5}}}) {
        emu->SetPresent(unit);
        for (int i : inputs)
            emu->PushSamples(unit, i, held);
    }
    struct Row {
        int calls;
        int test3, test2, test1;
    };
    const Row table[] = {
        {1, 0, 0, 0}, {2, 2, 0, 0}, {4, 2, 2, 0}, {7, 2, 2, 2}, {9, 3, 2, 2}, {14, 3, 3, 3}, {21, 4, 4, 4}, {70, 11, 11, 11},
    };
    int done = 0;
    for (const Row& row : table) {
        SCOPED_TRACE(row.calls);
        Calls(row.calls - done);
        done = row.calls;
        EXPECT_EQ(ctx->core.SampleCount[3], row.test3);
        EXPECT_EQ(ctx->core.SampleCount[2], row.test2);
        EXPECT_EQ(ctx->core.SampleCount[1], row.test1);
    }
}

// A unit stores a sample into every input at once: a store found empty while the other inputs
// handed out their values of the sample (the unit restarted, or that store was taken from) is not
// completed by that input's next value, which is of a later sampling time. The test waits for its
// next mark; the counts then show the value in hand older than what the others hold, and it is
// dropped: the row holds one sampling time.
TEST_F(Acquisition, AStoreFoundEmptyInTheMiddleOfASampleJoinsNoLaterValueToIt)
{
    Open(1);
    Install(1, 1, {1, 2});
    emu->PushSamples(1, 2, {42});
    Calls(2); // X2 = 42, X1 = no value
    EXPECT_EQ(ctx->core.RecState[1], 1);
    EXPECT_EQ(ctx->core.InputRead[1][2], 1);
    EXPECT_EQ(ctx->core.SampleCount[1], 0);
    EXPECT_TRUE(ctx->sup.NeedsLevel[1]);
    emu->PushSamples(1, 1, {501}); // the unit's next sample
    emu->PushSamples(1, 2, {502});
    ctx->core.RecState[1] = 2; // the next 10-s mark
    Calls(12);
    EXPECT_EQ(Rows(1), (Rows_{{501, 502}, {501, 502}}));
    EXPECT_EQ(ctx->sup.SamplesDropped[1], 1);
}

// A unit that gives no answer to its first read is silent: its samples stay in it, and its test
// stays due, so that on a line that nobody else needs it is asked again once the quiet for its
// late answer is over. Once nothing is due nobody is asked.
TEST_F(Acquisition, SilentUnitKeepsItsSamplesAndNoTestDueAsksNobody)
{
    Open(1);
    Install(1, 1, {1});
    emu->PushSamples(1, 1, {5, 6});
    emu->SetFault(1, Fault::Silent, 1);
    Calls(1);
    EXPECT_TRUE(UnitSilent(*ctx, 1));
    EXPECT_EQ(ctx->core.RecState[1], 2);
    EXPECT_EQ(ctx->sup.AcqTest, 1) << "cursor unchanged";
    EXPECT_EQ(emu->Stored(1, 1), 2u);
    emu->ClearRequests();
    Calls(1);
    EXPECT_TRUE(emu->Requests().empty()) << "not while the line is kept quiet";
    WaitOutQuiet(*ctx);
    // Its answer lost, a test of one input reads its count before each value from then on.
    for (int n = 0; n < 10 && ctx->core.RecState[1] != 1; ++n)
        Calls(1);
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"nvB1?", "np11?", "nvB1?", "np11?", "nvB1?"}))
        << "a count of none ends the round without a read";
    EXPECT_EQ(ctx->core.RecState[1], 1) << "nothing left";
    EXPECT_EQ(Rows(1), (Rows_{{5}, {5}, {6}}));
    emu->ClearRequests();
    Calls(3);
    EXPECT_TRUE(emu->Requests().empty());
    EXPECT_EQ(ctx->sup.AcqTest, 12);
    EXPECT_EQ(ctx->sup.AcqInput, 15);
}

TEST_F(Acquisition, SimulatedUnitsGiveTenTimesTheInput)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    Install(2, 1, {1, 3});
    Calls(4);
    EXPECT_EQ(Rows(2), (Rows_{{10, 30}, {10, 30}, {10, 30}}));
    EXPECT_EQ(ctx->core.RecState[2], 2) << "a simulated test never stops being due";
}

TEST_F(Acquisition, FullFileSwitchesTheControllerOff)
{
    Open(1);
    Install(3, 2, {2, 5}, "ABC", 1);
    emu->SetPresent(2);
    emu->SetVar(2, 'Z', 2, 2);
    ctx->core.MaxSamples[3] = 2;
    emu->PushSamples(2, 2, {1, 2});
    emu->PushSamples(2, 5, {1, 2});
    // Two samples (rows 0, 1 and 2); a scan that passes input 1 of the test finds nothing.
    Calls(5);
    EXPECT_EQ(ctx->core.SampleCount[3], 3);
    Calls(2);
    EXPECT_EQ(ctx->core.RecState[3], 0);
    EXPECT_EQ(ctx->core.TestTable[3].Recording, 0);
    EXPECT_EQ(ctx->core.TestTable[3].CtrlMode, 0);
    EXPECT_EQ(emu->Var(2, 'Z', 2), 0);
    // The header on disk says recording ended.
    TestRecord onDisk;
    {
        QFile f(DataFilePath(*ctx, 3));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        onDisk = RecordFromBytes(f.read(1000));
    }
    EXPECT_EQ(onDisk.Recording, 0);
}

TEST_F(Acquisition, FullFileContinuesInTheNextFreeNameAlsoOnALaterDay)
{
    Open(1);
    clock.Set(QDateTime(QDate(2024, 12, 5), QTime(10, 0), Qt::UTC));
    Install(4, 1, {1}, "ABC", 2);
    ASSERT_EQ(ctx->core.DataFileName[4], QStringLiteral("M241205A.ABC"));
    // Another recording already holds the next letter.
    QFile taken(ctx->settings.DefPath + QStringLiteral("/M241205B.ABC"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep me");
    taken.close();
    clock.Set(QDateTime(QDate(2024, 12, 7), QTime(10, 0), Qt::UTC));

    FakeGraph graph;
    FakeWorksheet worksheet;
    ctx->views.graph = &graph;
    ctx->views.worksheet = &worksheet;
    const int& graphClosed = graph.closed;
    const QString& worksheetFile = worksheet.fileName;
    ctx->sup.ActiveFormCode = CodeGraph;
    ctx->core.CurTest = 4;
    ctx->sup.OverviewValid = ctx->sup.PartValid = ctx->sup.IndexValid = true;

    ctx->core.MaxSamples[4] = 1;
    emu->PushSamples(1, 1, {7});
    Calls(1); // rows 0 and 1: full
    ctx->core.RecState[4] = 2;
    Calls(1);
    EXPECT_EQ(ctx->core.DataFileName[4], QStringLiteral("M241205C.ABC"));
    EXPECT_EQ(ctx->settings.ActiveFile[4], QStringLiteral("M241205C.ABC"));
    EXPECT_EQ(ctx->core.RecState[4], 2) << "due again in the new file";
    EXPECT_EQ(ctx->core.SampleCount[4], 0);
    EXPECT_EQ(ctx->core.TestTable[4].Recording, 1);
    EXPECT_EQ(graphClosed, 1);
    EXPECT_EQ(worksheetFile, QStringLiteral("m241205c.abc"));
    EXPECT_FALSE(ctx->sup.OverviewValid || ctx->sup.PartValid || ctx->sup.IndexValid);
    QFile keep(taken.fileName());
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("keep me"));
    // The settings file names the new file.
    Context fresh(clock);
    fresh.core.AppPath = ctx->core.AppPath;
    ReadSettings(fresh);
    EXPECT_EQ(fresh.settings.ActiveFile[4], QStringLiteral("M241205C.ABC"));
}

TEST_F(Acquisition, FileThatCannotBeReopenedLeavesTheSamplesInTheUnitAndIsReportedOnce)
{
    Open(1);
    Install(1, 1, {1});
    emu->PushSamples(1, 1, {1, 2, 3});
    Calls(2);
    const QString path = DataFilePath(*ctx, 1);
    ASSERT_EQ(ctx->core.SampleCount[1], 3);
    // The file goes away under the program (a network folder lost): a folder stands in its place.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_FALSE(FlushDataFile(*ctx, 1));
    emu->PushSamples(1, 1, {4});
    for (int mark = 0; mark < 3; ++mark) {
        ctx->core.RecState[1] = 2;
        Calls(2);
    }
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(emu->Stored(1, 1), 2u) << "nothing fetched while there is nowhere to write";
    EXPECT_EQ(ctx->core.SampleCount[1], 3);
    // The file is back: recording goes on where it stopped.
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".moved"), path));
    ctx->core.RecState[1] = 2;
    Calls(3);
    EXPECT_EQ(Rows(1), (Rows_{{1}, {1}, {2}, {3}, {4}}));
}

// A report of the file whose box went away before the person answered it has not been given: the
// next look at the file gives it again. One that stands, or was answered, is not given again
// until the file has worked in between.
TEST_F(Acquisition, AReportLostBeforeItWasAnsweredIsGivenAgain)
{
    std::vector<MessageRequest> reports;
    ctx->ui.hooks.Message = [&](const MessageRequest& r) {
        EXPECT_FALSE(r.waits) << r.text.toStdString();
        reports.push_back(r);
        return MsgAnswer::Ok;
    };
    Open(1);
    Install(1, 1, {1});
    emu->PushSamples(1, 1, {1, 2});
    Calls(2);
    const QString path = DataFilePath(*ctx, 1);
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    auto mark = [&] {
        ctx->core.RecState[1] = 2;
        Calls(2);
    };
    mark();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0].unanswered) << "the report can tell that it went unanswered";
    mark();
    EXPECT_EQ(reports.size(), 1u) << "a report that stands is not given twice";

    reports[0].unanswered();
    mark();
    ASSERT_EQ(reports.size(), 2u) << "the report lost unanswered is given again";
    EXPECT_EQ(reports[1].text, reports[0].text);
    mark();
    EXPECT_EQ(reports.size(), 2u);

    // The file back, and away again: a new report.
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".moved"), path));
    emu->PushSamples(1, 1, {3});
    mark();
    EXPECT_EQ(Rows(1), (Rows_{{1}, {1}, {2}, {3}}));
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    mark();
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(emu->Stored(1, 1), 0u);
}

// Two recording tests on two units, run by the main timer with the test clock for some minutes:
// every sample the units held is in the files, in order, also across a unit that goes silent.
TEST_F(Acquisition, MainTimerCollectsEverySampleOfTwoUnits)
{
    Open(1);
    emu->SetPresent(2);
    Install(1, 1, {1, 2});
    Install(2, 2, {3});
    ctx->sup.ActiveFormCode = CodeCtrl;
    std::vector<int> expect1, expect3;
    int next = 100;
    auto store = [&](int count) {
        for (int k = 0; k < count; ++k, ++next) {
            emu->PushSamples(1, 1, {int16_t(next)});
            emu->PushSamples(1, 2, {int16_t(-next)});
            emu->PushSamples(2, 3, {int16_t(next * 2)});
            expect1.push_back(next);
            expect3.push_back(next * 2);
        }
    };
    auto run = [&](double seconds) {
        const QDateTime end = clock.Now().addMSecs(qint64(seconds * 1000));
        while (clock.Now() < end) {
            Timer_Main_Timer(*ctx);
            clock.Advance(0.05);
        }
    };
    // A setpoint program on test 1: isothermal at 100 degC for 2 minutes, then 50 degC.
    ctx->op.ProgTable[1][1] = {2, -1, 2000, 2};
    ctx->op.ProgTable[1][2] = {2, -1, 1000, 5};
    ctx->op.ProgStepCount[1] = 2;
    ctx->core.ProgActive[1] = true;
    ctx->sup.ProgDeadline = clock.Timer();
    ctx->link.UnitStatus[1] = StatusOk; // the worksheet starts a program only on a unit that answered
    store(30);
    run(1);
    EXPECT_EQ(emu->Var(1, 'W', 1), 2000) << "the first step goes out on the next polling tick";
    EXPECT_EQ(emu->Var(1, 'Z', 1), 2);
    run(59);
    EXPECT_EQ(emu->Var(1, 'W', 1), 2000);
    emu->SetFault(2, Fault::Silent);
    store(20);
    run(60);
    emu->SetFault(2, Fault::None);
    store(10);
    run(120);
    EXPECT_EQ(emu->Var(1, 'W', 1), 1000) << "the second step after its two minutes";
    EXPECT_EQ(ctx->core.TestTable[1].ProgStepNo, 2);

    const auto rows1 = Rows(1);
    const auto rows2 = Rows(2);
    ASSERT_EQ(rows1.size(), expect1.size() + 1);
    ASSERT_EQ(rows2.size(), expect3.size() + 1);
    for (size_t k = 0; k < expect1.size(); ++k) {
        EXPECT_EQ(rows1[k + 1], (std::vector<int>{expect1[k], -expect1[k]}));
        EXPECT_EQ(rows2[k + 1], std::vector<int>{expect3[k]});
    }
    EXPECT_EQ(ctx->core.SampleCount[1], int(rows1.size()));
    EXPECT_EQ(emu->Stored(2, 3), 0u);
}

// The program is killed in the middle of recording: every row written before is in the file.
TEST_F(Acquisition, RowsSurviveTheProgramBeingKilled)
{
    const QString dir = ctx->settings.DefPath;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TestClock c;
        Context child(c);
        child.core.AppPath = ctx->core.AppPath;
        child.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        child.settings.CommPort = QStringLiteral("----");
        OpenPort(child);
        child.core.TestTable[1] = RecordOf(1, {1, 2}, QStringLiteral("KIL: test"), 0, true);
        child.core.DataFileDir[1] = dir;
        NewDataFile(child, 1, 1);
        for (int i = 0; i < 80; ++i)
            ReadNextValue(child);
        _exit(child.core.SampleCount[1] == 41 ? 0 : 1); // no destructor, no close
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.KIL")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    ctx->core.DataFileName[5] = files.front();
    ctx->core.DataFileDir[5] = dir;
    OpenDataFile(*ctx, 5);
    ASSERT_FALSE(ctx->core.DataFileName[5].isEmpty());
    EXPECT_EQ(ctx->core.SampleCount[5], 41);
    EXPECT_EQ(Rows(5).back(), (std::vector<int>{10, 20}));
}

} // namespace

namespace {

// Sample k of input i holds 100 * k + i (or `per` * k + i), so a row shows whether its values
// belong together.
void StoreNumbered(UnitEmulator& emu, int unit, const std::vector<int>& inputs, int from, int count, int per)
{
    for (int k = from; k < from + count; ++k)
        for (int i : inputs)
            emu.PushSamples(unit, i, {int16_t(per * k + i)});
}

constexpr int kNoValue = -32768;

// The sample number of a row: that of its first real value (-1 for a row of no values).
int SampleOf(const std::vector<int>& row, int per = 100)
{
    for (int v : row)
        if (v != kNoValue)
            return v / per;
    return -1;
}

// Whether every real value of the row is of one sampling time (a value that did not come is none).
bool OneSamplingTime(const std::vector<int>& row, int per = 100)
{
    for (int v : row)
        if (v != kNoValue && v / per != SampleOf(row, per))
            return false;
    return true;
}

// The values of the rows that are the no-value mark.
int NoValueMarks(const std::vector<std::vector<int>>& rows)
{
    int n = 0;
    for (const auto& row : rows)
        n += int(std::count(row.begin(), row.end(), kNoValue));
    return n;
}

// A full disk (here: a file-size limit) while recording: the row that does not fit keeps its
// values, nothing more is taken from the unit, and once the disk takes rows again recording goes
// on where it stopped, every sample in its file once and in order.
TEST_F(Acquisition, RowThatCannotBeWrittenKeepsItsValuesAndTheRestStaysInTheUnit)
{
    Open(1);
    Install(1, 1, {1, 2});
    StoreNumbered(*emu, 1, {1, 2}, 1, 6);
    Calls(4); // samples 1 (twice) and 2
    ASSERT_EQ(ctx->core.SampleCount[1], 3);
    const qint64 size = QFileInfo(DataFilePath(*ctx, 1)).size();
    {
        const FileSizeLimit full(size);
        Calls(2); // sample 3 is taken and does not fit
        EXPECT_EQ(ctx->core.RecState[1], 1) << "the test waits for the next mark";
        EXPECT_EQ(ctx->core.InputRead[1][1], 1);
        EXPECT_EQ(ctx->core.InputRead[1][2], 1);
        EXPECT_EQ(ctx->core.SampleCount[1], 3);
        for (int mark = 0; mark < 3; ++mark) {
            ctx->core.RecState[1] = 2;
            Calls(4);
        }
        EXPECT_EQ(emu->Stored(1, 1), 3u) << "nothing more taken while the row cannot be written";
        EXPECT_EQ(emu->Stored(1, 2), 3u);
        EXPECT_EQ(QFileInfo(DataFilePath(*ctx, 1)).size(), size);
    }
    ASSERT_EQ(notices.size(), 1u) << "reported once while it lasts";
    EXPECT_EQ(notices[0].rfind("Write  file|" + ctx->core.DataFileName[1].toStdString() + ": ", 0), 0u) << notices[0];
    EXPECT_TRUE(messages.empty()) << "nothing waits for a person";

    ctx->core.RecState[1] = 2; // the next mark, with room again
    Calls(7);
    EXPECT_EQ(Rows(1), (Rows_{{101, 102}, {101, 102}, {201, 202}, {301, 302}, {401, 402}, {501, 502}, {601, 602}}));
    EXPECT_EQ(emu->Stored(1, 1), 0u);

    // A second full disk is reported again.
    const FileSizeLimit full(QFileInfo(DataFilePath(*ctx, 1)).size());
    StoreNumbered(*emu, 1, {1, 2}, 7, 1);
    ctx->core.RecState[1] = 2;
    Calls(2);
    EXPECT_EQ(notices.size(), 2u);
}

// A failing file inside the main timer's tick is shown without holding it: the timer runs on and
// the rows of the other test keep arriving.
TEST_F(Acquisition, AFailingFileDoesNotHoldTheTickAndTheOtherTestGoesOn)
{
    Open(1);
    emu->SetPresent(2);
    Install(1, 1, {1});
    Install(2, 2, {3});
    ctx->sup.ActiveFormCode = CodeCtrl;
    FakeProgram program;
    ctx->views.program = &program;
    const bool& timerOn = program.timerOn;
    const int& timerOffs = program.timerOffs;
    // Test 1's file goes away under the program: a folder stands in its place.
    const QString path = DataFilePath(*ctx, 1);
    CloseDataFile(*ctx, 1);
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".moved")));
    ASSERT_TRUE(QDir().mkdir(path));
    StoreNumbered(*emu, 1, {1}, 1, 30);
    for (int minute = 0; minute < 3; ++minute) {
        StoreNumbered(*emu, 2, {3}, 1 + 6 * minute, 6);
        const QDateTime end = clock.Now().addSecs(60);
        while (clock.Now() < end) {
            Timer_Main_Timer(*ctx);
            clock.Advance(0.05);
        }
    }
    EXPECT_TRUE(timerOn);
    EXPECT_GT(timerOffs, 1000);
    EXPECT_EQ(ctx->core.SampleCount[2], 19) << "18 samples, the first twice";
    EXPECT_EQ(emu->Stored(1, 1), 30u) << "the failing test leaves its samples in its unit";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Write  file|", 0), 0u);
    EXPECT_TRUE(messages.empty());
}

// A value lost on the way (a garbled reply to X) would leave one input's store a sample behind
// the others for good; the stores are brought level and every later row holds one sampling time.
TEST_F(Acquisition, StoresAreBroughtLevelAfterAValueLostOnTheWay)
{
    Open(1);
    Install(1, 1, {1, 2, 3});
    StoreNumbered(*emu, 1, {1, 2, 3}, 1, 8);
    Calls(4); // sample 1 complete, then X3 of sample 2
    ASSERT_EQ(ctx->core.SampleCount[1], 2);
    emu->SetFault(1, Fault::NotHex, 1);
    Calls(1); // X2 of sample 2 answers garbled: the unit gave it away
    EXPECT_EQ(ctx->core.RecState[1], 2) << "a unit that answered the read before keeps its test's turn";
    for (int mark = 0; mark < 4; ++mark) {
        ctx->core.RecState[1] = 2;
        Calls(20);
    }
    const auto rows = Rows(1);
    ASSERT_EQ(rows.size(), 2u + 7u) << "every sample keeps its row";
    for (const auto& row : rows)
        EXPECT_TRUE(OneSamplingTime(row)) << row[0] << " " << row[1] << " " << row[2];
    EXPECT_EQ(rows[2], (std::vector<int>{201, kNoValue, 203})) << "no value where the answer was lost, the others real";
    EXPECT_EQ(rows[3], (std::vector<int>{301, 302, 303}));
    EXPECT_EQ(emu->Stored(1, 1) + emu->Stored(1, 2) + emu->Stored(1, 3), 0u);
    EXPECT_FALSE(ctx->sup.NeedsLevel[1]);
    EXPECT_EQ(ctx->sup.ValuesLost[1], 1);
    EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
    EXPECT_TRUE(ctx->sup.InfoNote.isEmpty()) << "nothing dropped";
}

void RunMainTimer(Context& ctx, TestClock& clock, double seconds);

// Inputs 1..n.
std::vector<int> FirstInputs(int n)
{
    std::vector<int> inputs(static_cast<size_t>(n));
    std::iota(inputs.begin(), inputs.end(), 1);
    return inputs;
}

// Rows of samples `from`..`to` of the inputs (numbered as StoreNumbered does), the first twice as a
// new file holds it.
std::vector<std::vector<int>> NumberedRows(const std::vector<int>& inputs, int from, int to)
{
    std::vector<std::vector<int>> rows;
    for (int k = from; k <= to; ++k) {
        std::vector<int> row;
        for (int i : inputs)
            row.push_back(int16_t(100 * k + i)); // as the unit holds it
        rows.push_back(row);
        if (k == from)
            rows.push_back(row);
    }
    return rows;
}

// A sample that the unit stores while the levelling reads, wherever it falls among the levelling's
// requests: the levelling still comes to its result, one request a call, and every later row holds
// one sampling time, with no sample lost but the one whose value went astray. The stores are out of
// step after a value lost on the way: the highest input's value of sample 1 is held here, the next
// input's was garbled. The levelling starts from what the lost value leaves in doubt (that input's
// count alone), or from nothing known, as at the start of the program.
TEST_F(Acquisition, LevellingComesToItsResultWhereverTheUnitStoresASample)
{
    for (const bool fromDoubt : {true, false}) {
        for (const int n : {2, 8, 15}) {
            const std::vector<int> inputs = FirstInputs(n);
            size_t undisturbed = 0; // the levelling's requests when the unit stores nothing meanwhile
            for (size_t at = 0; at == 0 || at <= undisturbed; ++at) {
                SCOPED_TRACE(std::to_string(n) + " inputs, a sample stored after request " + std::to_string(at)
                             + (fromDoubt ? "" : ", nothing known"));
                NewRun();
                Open(1);
                Install(1, 1, inputs);
                StoreNumbered(*emu, 1, inputs, 1, 3);
                Calls(1);
                emu->SetFault(1, Fault::NotHex, 1);
                Calls(1);
                ASSERT_TRUE(ctx->sup.NeedsLevel[1]);
                if (!fromDoubt)
                    ctx->sup.Level[1] = LevelProgress{};
                const size_t first = emu->RequestCount();
                if (at > 0)
                    emu->SampleAfterRequests(at, 1, inputs, 400);
                LevelStep step = LevelStep::Going;
                for (int call = 0; call < 1000 && (step == LevelStep::Going || step == LevelStep::Round); ++call) {
                    const size_t before = emu->RequestCount();
                    step = LevelStores(*ctx, 1);
                    ASSERT_LE(emu->RequestCount(), before + 1) << "one request a call";
                }
                ASSERT_EQ(step, LevelStep::Done);
                if (at == 0)
                    undisturbed = emu->RequestCount() - first;
                Calls(4 * n + 4);
                // From the doubt the counts show the value handed out and lost: sample 1 keeps its
                // rows with no value for that input. From nothing known, the stores differ for all
                // the levelling can tell, and sample 1 is dropped.
                Rows_ expect = NumberedRows(inputs, fromDoubt ? 1 : 2, 3);
                if (fromDoubt)
                    expect[0][size_t(n - 2)] = expect[1][size_t(n - 2)] = kNoValue;
                if (at > 0)
                    expect.push_back(std::vector<int>(inputs.size(), 400));
                EXPECT_EQ(Rows(1), expect);
                for (int i : inputs)
                    EXPECT_EQ(emu->Stored(1, i), 0u) << i;
                // The first sample's two rows hold its no value twice, and so does the count.
                EXPECT_EQ(ctx->sup.ValuesLost[1], fromDoubt ? 2 : 0);
                EXPECT_EQ(ctx->sup.SamplesDropped[1], fromDoubt ? 0 : 1);
                EXPECT_EQ(ctx->sup.InfoNote, fromDoubt ? QString() : QStringLiteral("test 1: 1 sample(s) dropped to keep its inputs in step"));
            }
            // From the doubt: the reference's count, the count in doubt and the reference's again,
            // nothing to take off, the sample's other values and the reference's count after them.
            // From nothing known: every count between two of the reference, one sample off each
            // input but the two whose first values are gone, and after those the reference's count
            // that shows nothing changed meanwhile.
            const int counted = fromDoubt ? 1 : n - 1;
            EXPECT_EQ(undisturbed, size_t(counted + 2 + n - 2 + (n > 2 ? 1 : 0))) << n << " inputs";
        }
    }
}

// Two reads of an input's count, each with a sample stored in its group, one before the read and
// one after: together they fix the difference, and the levelling ends without waiting for a group
// that no sample disturbs.
TEST_F(Acquisition, TwoDisturbedGroupsTogetherFixTheDifference)
{
    Open(1);
    Install(1, 1, {1, 2});
    emu->PushSamples(1, 2, {2}); // the reference holds a sample of a row whose other value is gone
    StoreNumbered(*emu, 1, {1, 2}, 1, 2);
    ctx->sup.NeedsLevel[1] = true;
    emu->ClearRequests();
    emu->SampleAfterRequests(2, 1, {1, 2}, 300); // after the first count of input 1
    emu->SampleAfterRequests(3, 1, {1, 2}, 400); // before the second
    Calls(20);
    const std::vector<std::string> requests = emu->Requests();
    ASSERT_GE(requests.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 6),
              (std::vector<std::string>{"nvB2?", "nvB1?", "nvB2?", "nvB1?", "nvB2?", "np12?"}))
        << "the counts, then the reference's surplus sample off";
    EXPECT_EQ(Rows(1), (Rows_{{101, 102}, {101, 102}, {201, 202}, {300, 300}, {400, 400}}));
}

// The levelling of a test takes turns as a sample does: beside it, another due test gets its
// values after each round of the levelling's reads, also while samples stored between the reads
// keep the levelling going.
TEST_F(Acquisition, LevellingLeavesTheOtherDueTestsTheirTurns)
{
    Open(1);
    emu->SetPresent(2);
    const std::vector<int> inputs = FirstInputs(15);
    Install(2, 1, inputs, "AAA");
    Install(1, 2, {1}, "BBB");
    emu->PushSamples(1, 15, {15}); // the reference holds a sample of a row whose other values are gone
    StoreNumbered(*emu, 1, inputs, 1, 3);
    StoreNumbered(*emu, 2, {1}, 1, 40);
    ctx->sup.NeedsLevel[2] = true;
    ctx->sup.AcqTest = 2;
    emu->ClearRequests();
    for (int k = 1; k <= 6; ++k)
        emu->SampleAfterRequests(size_t(7 * k), 1, inputs, int16_t(400 + k));
    Calls(150);
    EXPECT_FALSE(ctx->sup.NeedsLevel[2]);
    // Requests to unit 1 in a row while test 1's unit still held samples: a round is the
    // reference's count, the others' and the reference's again, or a sample of 15 values.
    size_t run = 0, longest = 0;
    for (const std::string& r : emu->Requests()) {
        const bool unit1 = r.size() > 1 && (r[1] == 'v' || r[1] == 'p');
        run = unit1 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 16u);

    EXPECT_GE(ctx->core.SampleCount[1], 6) << "test 1 went on beside the levelling";
    const auto rows = Rows(2);
    ASSERT_GE(rows.size(), 4u);
    for (const auto& row : rows)
        EXPECT_TRUE(OneSamplingTime(row)) << row[0] << " " << row[14];
    EXPECT_EQ(rows[0], NumberedRows(inputs, 1, 1)[0]) << "nothing but the reference's extra sample dropped";
}

// The program ends between the reads of one sample of test 1 (inputs 1..n on unit 1, samples 1..3
// stored, or as many as given, numbered by `per`): the highest input's value of sample 1 goes with it, and that input's store is a sample
// behind the others. Then the program starts again with the test recording.
void Acquisition::RestartAfterAnEndBetweenReads(const std::vector<int>& inputs, int stored, int per)
{
    Open(1);
    Install(1, 1, inputs);
    StoreNumbered(*emu, 1, inputs, 1, stored, per);
    Calls(1);
    const QString name = ctx->core.DataFileName[1];
    CloseDataFile(*ctx, 1);
    ctx.reset();
    ctx = std::make_unique<Context>(clock);
    Prepare();
    ctx->settings.ActiveFile[1] = name;
    Open(1);
}

// The start brings a recording test's stores level right after its reference's count, in a few
// requests, so the ticks begin with values. A sample stored among those requests, wherever it
// falls, leaves the rest to the ticks, which finish it: every row holds one sampling time, and
// only the sample that the end of the last run cut is lost.
TEST_F(Acquisition, TheStartLevelsTheStoresWithAFewRequests)
{
    const std::vector<int> inputs = FirstInputs(8);
    size_t undisturbed = 0; // the start's levelling requests when the unit stores nothing meanwhile
    for (size_t at = 0; at == 0 || at <= undisturbed; ++at) {
        SCOPED_TRACE("a sample stored after request " + std::to_string(at));
        NewRun();
        RestartAfterAnEndBetweenReads(inputs);
        emu->ClearRequests();
        if (at > 0)
            emu->SampleAfterRequests(at, 1, inputs, 400);
        MainFirstActivation(*ctx);
        if (at == 0) {
            EXPECT_FALSE(ctx->sup.NeedsLevel[1]);
            const std::vector<std::string> expect = {
                "nvB8?", "nvB1?", "nvB2?", "nvB3?", "nvB4?", "nvB5?", "nvB6?", "nvB7?", "nvB8?", // counts
                "np11?", "np12?", "np13?", "np14?", "np15?", "np16?", "np17?",                    // sample 1 off
                "nvB8?",                                                                          // still so
                "np32=0\r", "np33=0\r", "np34=0\r",                                               // controllers
            };
            EXPECT_EQ(emu->Requests(), expect);
            undisturbed = 17;
        }
        ctx->sup.ActiveFormCode = CodeCtrl;
        RunMainTimer(*ctx, clock, 5);
        Rows_ expect = NumberedRows(inputs, 2, 3);
        if (at > 0)
            expect.push_back(std::vector<int>(inputs.size(), 400));
        EXPECT_EQ(Rows(1), expect);
        EXPECT_FALSE(ctx->sup.NeedsLevel[1]);
        EXPECT_EQ(info.back(), "test 1: 1 sample(s) dropped to keep its inputs in step");
        // Stores that differ after a start are levelled by the drop: nothing is marked no value.
        EXPECT_EQ(ctx->sup.SamplesDropped[1], 1);
        EXPECT_EQ(ctx->sup.ValuesLost[1], 0);
    }
}

// The levelling takes off only what is still surplus when it takes it off, whatever the unit
// stores or forgets between the levelling's reads: every row holds values of one sampling time,
// and the stores are level once it is done. Each case moves the disturbance over every request
// from the levelling's first until its last when nothing disturbs it: a sample stored while the
// stores are full (each full store drops its oldest by itself), the stores emptied by a restart of
// the unit (which then stores on), the start's counts that differ by one, eleven other due tests
// taking their turns between the levelling's reads. The stores are out of step after a value lost
// on the way: the reference's value of the first sample, or the next input's while the
// reference's is held here.
TEST_F(Acquisition, TheLevellingTakesOffOnlyWhatIsStillSurplus)
{
    struct Case {
        const char* what;
        int inputs;    // test 1 records inputs 1..n of unit 1; the reference is input n
        int stored;    // samples each input holds to begin with (896: the stores are full)
        bool held;     // the reference's value is held here and the next input's lost
        bool restart;  // the unit's stores are emptied, then it stores a sample every other request
        bool atStart;  // levelled by the program's start after an end between two reads of a sample
        int others;    // further due tests, on units 1..6
    };
    const Case cases[] = {
        {"full stores, a sample stored", 2, 896, false, false, false, 0},
        {"full stores of 8 inputs, a sample stored", 8, 896, false, false, false, 0},
        {"full stores, a value held, a sample stored", 3, 896, true, false, false, 0},
        {"stores emptied", 3, 20, false, true, false, 0},
        {"stores emptied, a value held", 3, 20, true, true, false, 0},
        {"full stores emptied", 2, 896, false, true, false, 0},
        {"counts differing by one at the start, a sample stored", 8, 6, false, false, true, 0},
        {"counts differing by one at the start, stores emptied", 8, 6, false, true, true, 0},
        {"full stores at the start, a sample stored", 4, 896, false, false, true, 0},
        {"twelve tests, full stores, a sample stored", 2, 896, false, false, false, 11},
        {"twelve tests, stores emptied", 2, 20, false, true, false, 11},
    };
    constexpr int kPer = 16; // sample numbers up to a full store's and beyond fit in a value
    // One run with the disturbance after request `at` (none for 0); the levelling's requests, 0
    // when it did not come to its result. Whether the rows are aligned goes to `aligned`.
    auto run = [&](const Case& c, size_t at, size_t& levelled, bool& aligned) {
        const std::vector<int> inputs = FirstInputs(c.inputs);
        NewRun();
        if (c.atStart) {
            RestartAfterAnEndBetweenReads(inputs, c.stored, kPer);
        } else {
            Open(1);
            Install(1, 1, inputs);
            StoreNumbered(*emu, 1, inputs, 1, c.stored, kPer);
            if (c.held)
                Calls(1);
            emu->SetFault(1, Fault::NotHex, 1);
            Calls(1);
            ASSERT_TRUE(ctx->sup.NeedsLevel[1]);
        }
        for (int t = 2; t <= 1 + c.others; ++t) {
            const int unit = t / 2 + (t % 2);
            emu->SetPresent(unit);
            const int input = t == 2 ? 3 : 1 + t % 2; // beside test 1 on unit 1
            Install(t, unit, {input}, "OTH");
            StoreNumbered(*emu, unit, {input}, 1, 40, kPer);
        }
        const size_t first = emu->RequestCount();
        const int16_t next = int16_t(kPer * (c.stored + 1)); // the samples stored meanwhile
        if (at > 0 && c.restart) {
            emu->EmptyAfterRequests(at, 1);
            for (int k = 0; k < 6; ++k)
                emu->SampleAfterRequests(at + 2 * size_t(k), 1, inputs, int16_t(next + kPer * k));
        } else if (at > 0) {
            emu->SampleAfterRequests(at, 1, inputs, next);
        }
        // Up to the levelling's last request: the call that finds the stores level asks nothing
        // more of the levelling, and the start's last requests switch controllers off.
        levelled = 0;
        if (c.atStart) {
            MainFirstActivation(*ctx);
            if (!ctx->sup.NeedsLevel[1]) {
                const auto sent = emu->Requests();
                levelled = size_t(std::count_if(sent.begin() + std::ptrdiff_t(first), sent.end(),
                                                [](const std::string& r) { return r.find('=') == std::string::npos; }));
            }
        }
        for (int call = 0; call < 300; ++call) {
            if (call % 40 == 0) { // a 10-s mark
                WaitOutQuiet(*ctx);
                ctx->sup.UnitRests.fill(false);
                for (int t = 1; t <= 1 + c.others; ++t)
                    ctx->core.RecState[t] = 2;
            }
            const size_t before = emu->RequestCount();
            ReadNextValue(*ctx);
            if (levelled == 0 && !ctx->sup.NeedsLevel[1])
                levelled = before - first;
        }
        ASSERT_NE(levelled, 0u) << "the levelling came to its result";
        const Rows_ rows = Rows(1);
        ASSERT_GE(rows.size(), 3u);
        for (const auto& row : rows)
            ASSERT_TRUE(OneSamplingTime(row, kPer)) << "row " << (&row - rows.data()) << ": " << ::testing::PrintToString(row);
        // The stores are level: every later row holds one sampling time too.
        const auto notInFile = [&](int i) { return emu->Stored(1, i) + size_t(ctx->core.InputRead[1][i]); };
        for (int i : inputs)
            ASSERT_EQ(notInFile(i), notInFile(inputs.front())) << "input " << i;
        aligned = true;
    };
    for (const Case& c : cases) {
        size_t undisturbed = 0;
        for (size_t at = 0; at == 0 || at <= undisturbed; ++at) {
            SCOPED_TRACE(std::string(c.what) + ", after request " + std::to_string(at));
            size_t levelled = 0;
            bool aligned = false;
            run(c, at, levelled, aligned);
            if (!aligned)
                break; // one report a case
            if (at == 0)
                undisturbed = levelled;
        }
    }
}

// A test of 2, 8 or 15 inputs whose unit stores a sample every second or every 10 s, or of 2 inputs
// on a unit that stores one every 0.15 s, run by the main timer for a minute from the start of the
// program, after an end between the reads of one sample; in the second run of each case a value
// is lost on the way half-way through (a garbled answer), so the ticks level the stores while the
// unit keeps storing. The first row comes within a few seconds. At the end of the minute at least
// 90 % of the samples stored before the last 10-s mark are in the file (those stored since wait in
// the unit for the next mark), and the file holds every sample that the unit handed out from
// sample 2 on, once and in order, every row one sample, but the one whose value was lost.
TEST_F(Acquisition, ATestOfManyInputsRecordsFromTheStart)
{
    const struct {
        int inputs;
        double sampling;
    } cases[] = {{2, 1}, {8, 1}, {15, 1}, {2, 10}, {8, 10}, {15, 10}, {2, 0.15}};
    for (const auto& c : cases) {
        for (const bool lost : {false, true}) {
            SCOPED_TRACE(std::to_string(c.inputs) + " inputs sampling every " + std::to_string(c.sampling) + " s"
                         + (lost ? ", a value lost" : ""));
            const std::vector<int> inputs = FirstInputs(c.inputs);
            NewRun();
            RestartAfterAnEndBetweenReads(inputs);
            MainFirstActivation(*ctx);
            ctx->sup.ActiveFormCode = CodeCtrl;
            const double start = clock.Monotonic();
            int stored = 3;
            int storedAtMark = 3;
            double firstRowAt = -1;
            bool faulted = false;
            while (clock.Monotonic() - start < 60) {
                const double now = clock.Monotonic() - start;
                while (now >= (stored - 2) * c.sampling)
                    StoreNumbered(*emu, 1, inputs, ++stored, 1);
                if (lost && !faulted && now >= 30) {
                    emu->SetFault(1, Fault::NotHex, 1);
                    faulted = true;
                }
                const float mark = ctx->sup.PollDeadline;
                Timer_Main_Timer(*ctx);
                if (ctx->sup.PollDeadline != mark)
                    storedAtMark = stored;
                if (firstRowAt < 0 && ctx->core.SampleCount[1] > 0)
                    firstRowAt = now;
                clock.Advance(0.05);
            }
            EXPECT_GE(firstRowAt, 0);
            EXPECT_LE(firstRowAt, 3) << "the first row within a few seconds";
            // Samples not in the file yet, each whole in the unit or partly read here.
            const auto notInFile = [&](int i) { return emu->Stored(1, i) + size_t(ctx->core.InputRead[1][i]); };
            const size_t left = notInFile(inputs.front());
            for (int i : inputs)
                ASSERT_EQ(notInFile(i), left) << "the stores stay level";
            const int last = stored - int(left);
            Rows_ expect = NumberedRows(inputs, 2, last);
            const Rows_ rows = Rows(1);
            if (lost) {
                // The sample that lost a value keeps its row: no value for that input, the others'
                // values real.
                ASSERT_EQ(rows.size(), expect.size());
                int marked = 0;
                for (size_t k = 0; k < rows.size(); ++k) {
                    for (size_t v = 0; v < rows[k].size(); ++v) {
                        if (rows[k][v] != expect[k][v]) {
                            EXPECT_EQ(rows[k][v], kNoValue) << "row " << k;
                            ++marked;
                        }
                    }
                }
                EXPECT_EQ(marked, 1);
                EXPECT_EQ(ctx->sup.ValuesLost[1], 1);
                EXPECT_FALSE(ctx->sup.NeedsLevel[1]) << "levelled again";
            } else {
                EXPECT_EQ(rows, expect);
            }
            EXPECT_EQ(ctx->sup.SamplesDropped[1], 1) << "the sample the end of the last run cut";
            const int taken = int(rows.size()) - 1;
            const int due = storedAtMark - 1;
            EXPECT_GE(10 * taken, 9 * due) << taken << " of " << due;
        }
    }
}

// The recorder is killed between the reads of one row; at the next start the stores of the test
// are brought level before the first value, and every row holds one sampling time.
TEST_F(Acquisition, RecorderKilledInTheMiddleOfARowStartsLevelAgain)
{
    StoreNumbered(*emu, 1, {1, 2, 3}, 1, 6);
    const QString dir = ctx->settings.DefPath;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The units answer from this test's process: the child waits for each answer as long as
        // it takes, so it reads exactly the values below whatever the load.
        FarUnitsClock c(kAnswerBoundMs);
        Context child(c);
        child.core.AppPath = ctx->core.AppPath;
        child.settings.DefPath = dir;
        child.settings.CommPort = QStringLiteral("COM9");
        child.settings.CommMode = 1;
        OpenPort(child);
        child.core.TestTable[1] = RecordOf(1, {1, 2, 3}, QStringLiteral("KIL: test"), 1, true);
        child.core.DataFileDir[1] = dir;
        NewDataFile(child, 1, 1);
        if (child.core.DataFileName[1].isEmpty())
            _exit(2);
        for (int i = 0; i < 5; ++i) // sample 1, then X3 and X2 of sample 2
            ReadNextValue(child);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(emu->Stored(1, 1), 5u);
    ASSERT_EQ(emu->Stored(1, 3), 4u);

    const QStringList files = QDir(dir).entryList({QStringLiteral("*.KIL")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    Open(1); // the port the killed recorder left open
    ctx->settings.ActiveFile[1] = files.front();
    MainFirstActivation(*ctx);
    ASSERT_EQ(ctx->core.DataFileName[1], files.front()) << (messages.empty() ? std::string() : messages.back());
    ASSERT_EQ(ctx->core.RecState[1], 2);
    for (int k = 0; k < 30; ++k)
        ReadNextValue(*ctx);
    const auto rows = Rows(1);
    ASSERT_EQ(rows.size(), 2u + 4u) << "sample 2 is dropped, samples 3..6 are whole";
    for (const auto& row : rows)
        EXPECT_TRUE(OneSamplingTime(row)) << row[0] << " " << row[1] << " " << row[2];
    EXPECT_EQ(rows.back(), (std::vector<int>{601, 602, 603}));
    EXPECT_EQ(info.back(), "test 1: 1 sample(s) dropped to keep its inputs in step");
}

// A full file continues in a new one in an order that a crash at any step survives: the new
// file is made first, then the settings name it, then the full file is closed with recording off.
// Where the new file cannot be made nothing has changed yet, and the test tries again at the next
// mark; where the settings cannot be written inside the tick, recording goes on in the new file.
TEST_F(Acquisition, ContinuationMakesTheNewFileBeforeAnythingNamesIt)
{
    const QString full = InstallContinuingTest();
    const QString next = ctx->settings.DefPath + QStringLiteral("/M241205B.ABC");
    auto recordingOnDisk = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? int(RecordFromBytes(f.read(1000)).Recording) : -1;
    };
    FakeProgram program;
    ctx->views.program = &program;
    const int& ended = program.ended;
    ctx->core.MaxSamples[4] = 1;
    StoreNumbered(*emu, 1, {1}, 1, 3);
    Calls(1); // rows 0 and 1: full
    {
        const NoWaitScope tick(*ctx);
        const FileSizeLimit full(500); // no new file of 1000 bytes fits
        for (int mark = 0; mark < 2; ++mark) {
            ctx->core.RecState[4] = 2;
            Calls(1);
            EXPECT_EQ(ctx->core.RecState[4], 1) << "tried again at the next mark";
        }
    }
    EXPECT_FALSE(QFileInfo::exists(next)) << "nothing half-made is left";
    EXPECT_EQ(ctx->settings.ActiveFile[4], QStringLiteral("M241205A.ABC"));
    EXPECT_EQ(recordingOnDisk(full), 1) << "the full file is still the test's recording file";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Write  file|M241205B.ABC: ", 0), 0u) << notices[0];
    EXPECT_EQ(emu->Stored(1, 1), 2u);

    // Room again, but the settings file cannot be written: inside the tick the program goes on.
    ASSERT_TRUE(QFile::rename(tmp.path() + QStringLiteral("/TOVMAR.USR"), tmp.path() + QStringLiteral("/TOVMAR.USR.old")));
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("TOVMAR.USR")));
    {
        const NoWaitScope tick(*ctx);
        ctx->core.RecState[4] = 2;
        Calls(3);
    }
    EXPECT_EQ(ended, 0) << "a settings file that cannot be written does not end the recording";
    EXPECT_TRUE(ctx->settings.SettingsChanged) << "written again later, at the latest at exit";
    // A notice that waits for nobody, naming the file and the reason.
    EXPECT_EQ(notices.back(), "TOVMAR.USR|Cannot write file.\r\n" + (tmp.path() + QStringLiteral("/TOVMAR.USR")).toStdString()
                                  + "\r\n" + qt_error_string(EISDIR).toStdString());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ctx->core.DataFileName[4], QStringLiteral("M241205B.ABC"));
    EXPECT_EQ(ctx->settings.ActiveFile[4], QStringLiteral("M241205B.ABC"));
    EXPECT_EQ(recordingOnDisk(full), 1) << "the settings still name the full file: a restart continues from it";
    EXPECT_EQ(recordingOnDisk(next), 1);
    EXPECT_EQ(Rows(4), (Rows_{{201}, {201}, {301}}));
}

// The full file's last header (recording off) cannot be written when the test goes on in its new
// file (rows that the test did not write were added to it): the header stays owed to the full
// file, the new file starts owing nothing, and the end of the program counts what was not written.
TEST_F(Acquisition, HeaderTheFullFileCouldNotTakeStaysOwedToIt)
{
    const QString full = InstallContinuingTest();
    ctx->core.MaxSamples[4] = 1;
    StoreNumbered(*emu, 1, {1}, 1, 3);
    Calls(1); // full
    {
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(QByteArray(4, '\0')), 4);
    }
    {
        const NoWaitScope tick(*ctx);
        ctx->core.RecState[4] = 2;
        Calls(1);
    }
    ASSERT_EQ(ctx->core.DataFileName[4], QStringLiteral("M241205B.ABC"));
    EXPECT_FALSE(ctx->core.HeaderOwed[4]) << "the new file owes nothing";
    ASSERT_EQ(ctx->core.LeftFiles.size(), 1u);
    EXPECT_EQ(ctx->core.LeftFiles[0].name, QStringLiteral("M241205A.ABC"));
    EXPECT_FALSE(WriteLeftHeaders(*ctx, true)) << "still owed at the end";
}

// Recording stopped in the middle of a sample and started again: the start empties the unit's
// stores, so the values read before the stop belong to no later row.
TEST_F(Acquisition, RestartAfterAStopInTheMiddleOfASampleKeepsEveryRowWhole)
{
    Open(1);
    Install(1, 1, {1, 2});
    ctx->core.CurTest = 1;
    StoreNumbered(*emu, 1, {1, 2}, 1, 3);
    Calls(3); // sample 1, then X2 of sample 2
    ASSERT_EQ(ctx->core.InputRead[1][2], 1);
    ASSERT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
    ASSERT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    StoreNumbered(*emu, 1, {1, 2}, 10, 3);
    // The counts that show the stores level first, then the samples.
    Calls(14);
    for (const auto& row : Rows(1))
        EXPECT_TRUE(OneSamplingTime(row)) << row[0] << " " << row[1];
    EXPECT_EQ(Rows(1).back(), (std::vector<int>{1201, 1202}));
}

// The start of a recording empties the inputs' stores one after the other. A sample the unit stores
// between two of those emptyings (more likely when an acknowledgement is lost and its request goes
// again) is held by the inputs emptied first only: the stores are brought level before the first
// row, so every row of the new recording holds one sampling time, and that sample, taken before the
// recording began for the others, is not counted as dropped.
TEST_F(Acquisition, TheStartOfARecordingLeavesTheStoresLevel)
{
    const struct {
        const char* what;
        std::vector<int> inputs;
        size_t after; // the request after which the unit stores a sample
        bool ackLost; // the first emptying's acknowledgement is lost on its way
    } cases[] = {
        {"a sample after the first emptying", {1, 2}, 2, false},
        {"the first emptying's acknowledgement lost", {1, 2}, 3, true},
        {"three inputs, a sample between the second and the third", {1, 2, 3}, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        Open(1);
        Install(1, 1, c.inputs);
        ctx->core.CurTest = 1;
        Calls(1); // the unit has answered: it is there for the commands
        ASSERT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
        StoreNumbered(*emu, 1, c.inputs, 1, 4);
        if (c.ackLost)
            emu->LoseEveryNthAnswer(1, 2);
        emu->SampleAfterRequests(c.after, 1, c.inputs, int16_t(100 * 9));
        ASSERT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
        emu->LoseAnswers(1, 0);
        StoreNumbered(*emu, 1, c.inputs, 10, 3);
        for (int n = 0; n < 60 && emu->Stored(1, c.inputs.front()) + emu->Stored(1, c.inputs.back()) > 0; ++n) {
            WaitOutQuiet(*ctx);
            ctx->core.RecState[1] = 2;
            Calls(1);
        }
        const Rows_ rows = Rows(1);
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows)
            EXPECT_TRUE(OneSamplingTime(row)) << ::testing::PrintToString(row);
        EXPECT_EQ(SampleOf(rows.back()), 12);
        EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
    }
}

// A file that becomes full while a sample is partly read finishes that sample first; the next
// file then begins with a whole sample.
TEST_F(Acquisition, FullFileFinishesThePartlyReadSampleBeforeItContinues)
{
    Open(1);
    clock.Set(QDateTime(QDate(2024, 12, 5), QTime(10, 0), Qt::UTC));
    Install(4, 1, {1, 2}, "ABC", 2);
    StoreNumbered(*emu, 1, {1, 2}, 1, 4);
    Calls(3); // sample 1 (rows 0 and 1), then X2 of sample 2
    ctx->core.MaxSamples[4] = 1; // a stop time that has just passed
    for (int mark = 0; mark < 3; ++mark) {
        ctx->core.RecState[4] = 2;
        Calls(6);
    }
    ASSERT_EQ(ctx->core.DataFileName[4], QStringLiteral("M241205B.ABC"));
    EXPECT_EQ(Rows(4), (Rows_{{301, 302}, {301, 302}, {401, 402}}));
    QFile old(ctx->settings.DefPath + QStringLiteral("/M241205A.ABC"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray bytes = old.readAll();
    ASSERT_EQ(bytes.size(), 1000 + 3 * 4);
    EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 1008), 201) << "sample 2 went to the full file";
}

// A read that got no answer in the middle of a sample (the unit kept its value) costs no sample:
// the stores are level once the value read before counts as the input's oldest.
TEST_F(Acquisition, AValueTheUnitKeptIsNotDroppedByTheLevelling)
{
    Open(1);
    Install(1, 1, {1, 2, 3});
    StoreNumbered(*emu, 1, {1, 2, 3}, 1, 4);
    Calls(4); // sample 1, then X3 of sample 2
    emu->SetFault(1, Fault::Silent, 1);
    Calls(1); // X2 gets no answer; the unit keeps the value
    ASSERT_TRUE(ctx->sup.NeedsLevel[1]);
    for (int mark = 0; mark < 3; ++mark) {
        NextMark(1);
        Calls(15);
    }
    EXPECT_EQ(Rows(1), (Rows_{{101, 102, 103}, {101, 102, 103}, {201, 202, 203}, {301, 302, 303}, {401, 402, 403}}));
    EXPECT_TRUE(ctx->sup.InfoNote.isEmpty()) << "nothing dropped";
}

// At the end of the program a row that could not be written gets a last try; one that still
// cannot be written makes the exit status say that something was not saved.
TEST_F(Acquisition, ExitWritesAHeldRowOrSaysItCouldNot)
{
    for (const bool diskFull : {false, true}) {
        SCOPED_TRACE(diskFull ? "disk still full" : "room again");
        TearDown();
        SetUp();
        Open(1);
        Install(1, 1, {1});
        StoreNumbered(*emu, 1, {1}, 1, 1);
        Calls(1);
        ASSERT_EQ(ctx->core.SampleCount[1], 2);
        {
            const FileSizeLimit full(QFileInfo(DataFilePath(*ctx, 1)).size());
            StoreNumbered(*emu, 1, {1}, 2, 1);
            ctx->core.RecState[1] = 2;
            Calls(1);
            ASSERT_EQ(ctx->core.InputRead[1][1], 1) << "the row is held";
            if (diskFull) {
                PrepareExit(*ctx);
                EXPECT_TRUE(ctx->core.NotSaved);
                continue;
            }
        }
        PrepareExit(*ctx);
        EXPECT_FALSE(ctx->core.NotSaved);
        EXPECT_EQ(Rows(1), (Rows_{{101}, {101}, {201}}));
    }
}

// The final reads end as soon as no due sample can still be read: a store that runs dry in the
// middle of them, after a count read or a value whose answer was lost, ends them at once, rather
// than holding the end for the whole ten seconds with nothing sent.
TEST_F(Acquisition, TheFinalReadsEndOnceNothingDueCanBeRead)
{
    const struct {
        const char* what;
        std::vector<int> inputs;
        int stored;       // samples each input holds at the exit
        int lostAnswers;  // answers of the first requests of the final reads lost on the way
    } cases[] = {
        {"one input, its store empty", {1}, 0, 0},
        {"one input, one sample, its value lost", {1}, 1, 1},
        {"two inputs, one sample, a count lost", {1, 2}, 1, 2},
        {"two inputs, empty stores", {1, 2}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        Open(1);
        Install(1, 1, c.inputs);
        StoreNumbered(*emu, 1, c.inputs, 1, 1);
        Calls(int(c.inputs.size()));
        ASSERT_EQ(ctx->core.SampleCount[1], 2);
        StoreNumbered(*emu, 1, c.inputs, 2, c.stored);
        ctx->core.RecState[1] = 2;
        if (c.lostAnswers > 0)
            emu->LoseEveryNthAnswer(1, 1);
        // The lost answers end after the first requests of the end.
        for (int k = 0; k < c.lostAnswers; ++k)
            clock.At(clock.Timer() + 0.5 + 1.2 * k, [&, k] {
                if (k + 1 == c.lostAnswers)
                    emu->LoseAnswers(1, 0);
            });
        const double before = clock.Monotonic();
        PrepareExit(*ctx);
        EXPECT_LT(clock.Monotonic() - before, 1.2 * c.lostAnswers + 2.0) << "the end did not wait out the final reads' bound";
        EXPECT_EQ(ctx->core.RecState[1], 0);
    }
}

// A data file deleted under the program is not made anew by the reopening: rows behind an empty
// header would be lost. The samples stay in the unit.
TEST_F(Acquisition, AFileThatWentAwayIsNotMadeAnewWithAnEmptyHeader)
{
    Open(1);
    Install(1, 1, {1});
    StoreNumbered(*emu, 1, {1}, 1, 2);
    Calls(1);
    const QString path = DataFilePath(*ctx, 1);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(FlushDataFile(*ctx, 1));
    ctx->core.RecState[1] = 2;
    Calls(2);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(emu->Stored(1, 1), 1u);
    EXPECT_EQ(notices.size(), 1u);
}

// Twelve tests on six units, two a unit, every unit storing a sample a second; unit 3 is switched
// off. No tick makes more than one request, and every value that a unit which answers hands out
// reaches its test's file, in order: the silent unit costs the others nothing.
TEST_F(Acquisition, ASilentUnitCostsTheTestsOfTheOtherUnitsNoSampleAndNoTickAsksTwice)
{
    Open(1);
    for (int unit = 2; unit <= 6; ++unit)
        emu->SetPresent(unit);
    for (int t = 1; t <= 12; ++t)
        Install(t, (t + 1) / 2, {t % 2 == 1 ? 1 : 2});
    emu->SetFault(3, Fault::Silent);
    ctx->sup.ActiveFormCode = CodeCtrl;
    FakeProgram program;
    ctx->views.program = &program;

    constexpr int kSeconds = 60;
    size_t most = 0;
    double stored = 0;
    int sample = 0;
    const double start = clock.Monotonic();
    // A sample a second for a minute, then half a minute for the last of them to be collected.
    while (clock.Monotonic() - start < kSeconds + 30) {
        if (sample < kSeconds && clock.Monotonic() - start >= stored) {
            ++sample;
            stored += 1;
            for (int unit = 1; unit <= 6; ++unit)
                StoreNumbered(*emu, unit, {1, 2}, sample, 1);
        }
        emu->ClearRequests();
        Timer_Main_Timer(*ctx);
        most = std::max(most, emu->Requests().size());
        clock.Advance(0.05);
    }
    EXPECT_EQ(most, 1u) << "a tick made more than one request";
    for (int t = 1; t <= 12; ++t) {
        SCOPED_TRACE("test " + std::to_string(t));
        const int unit = (t + 1) / 2;
        const int input = t % 2 == 1 ? 1 : 2;
        if (unit == 3) {
            EXPECT_EQ(emu->Stored(unit, input), size_t(kSeconds)) << "the silent unit keeps its samples";
            continue;
        }
        EXPECT_EQ(emu->Stored(unit, input), 0u);
        const auto rows = Rows(t);
        ASSERT_EQ(rows.size(), size_t(kSeconds + 1)) << "every sample, the first twice";
        for (int k = 1; k <= kSeconds; ++k)
            EXPECT_EQ(rows[size_t(k)], std::vector<int>{100 * k + input});
    }
}

// A unit that answers every request a quarter second late or later, beside one that answers at
// once, on the system's clock. What the punctual unit hands out reaches its file, every value once
// and in order, however late this process wakes: the late answers are never taken for its answers.
// The units are brought up to date whenever the program reads its clock (CaughtUpRealClock), so
// the punctual unit is in time however long the units' own thread waits for a processor.
class LateUnitAcquisition : public Acquisition {
protected:
    void SetUp() override
    {
        Acquisition::SetUp();
        ctx = std::make_unique<Context>(realClock);
        Prepare();
    }
};

TEST_F(LateUnitAcquisition, WhatAPunctualUnitHandsOutReachesItsFileBesideALateOne)
{
    for (int late : {250, 300}) {
        SCOPED_TRACE(std::to_string(late) + " ms late");
        TearDown();
        SetUp();
        Open(1);
        emu->SetPresent(2);
        // The late unit's test is taken up just before the punctual one's.
        Install(1, 2, {1, 2});
        Install(2, 1, {1});
        constexpr int kSamples = 6;
        StoreNumbered(*emu, 1, {1}, 1, kSamples);
        StoreNumbered(*emu, 2, {1, 2}, 1, kSamples);
        emu->SetReplyDelay(1, late);
        for (int call = 0; call < 400 && emu->Stored(2, 1) + emu->Stored(2, 2) > 0; ++call) {
            if (call % 20 == 0) {
                // A 10-s mark.
                ctx->sup.UnitRests.fill(false);
                for (int t = 1; t <= 2; ++t)
                    ctx->core.RecState[t] = 2;
            }
            const uint32_t sent = ctx->link.RequestsSent;
            // A late answer that is due is on the line when the acquisition looks whether it may send.
            emu->CatchUp();
            ReadNextValue(*ctx);
            // Requests follow each other at once, as on one tick after another; only a call that
            // waited for the line lets time pass, as the event loop does between ticks.
            if (ctx->link.RequestsSent == sent)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        WaitOutQuiet(*ctx);
        const auto rows = Rows(1);
        const int taken = 2 * kSamples - static_cast<int>(emu->Stored(2, 1) + emu->Stored(2, 2));
        ASSERT_EQ(taken % 2, 0) << "the stores of the punctual unit went out of step";
        ASSERT_GE(rows.size(), 1u);
        EXPECT_EQ(rows.size(), size_t(taken / 2 + 1)) << "a value handed out reached no file";
        for (size_t k = 1; k < rows.size(); ++k)
            EXPECT_EQ(rows[k], (std::vector<int>{100 * int(k) + 1, 100 * int(k) + 2}));
    }
}

// Runs the main timer for `seconds` of the test clock with a dialog in front, so every tick polls.
void RunMainTimer(Context& ctx, TestClock& clock, double seconds)
{
    const QDateTime end = clock.Now().addMSecs(qint64(seconds * 1000));
    while (clock.Now() < end) {
        Timer_Main_Timer(ctx);
        clock.Advance(0.05);
    }
}

// The data folder of a recording test is removed (rm -rf) while it records, beside a test in
// another folder: one box that names the file's path and says what happened, nothing more is taken
// out of the unit, the other test goes on. An older copy of the file put back with the folder (fewer
// rows than the program had counted) takes the samples again at once, at its own end: no row of
// zeros, every sample the unit kept, in order.
TEST_F(Acquisition, ADataFolderRemovedWhileRecordingKeepsTheSamplesInTheUnitUntilItIsBack)
{
    Open(1);
    emu->SetPresent(2);
    const QString folder = ctx->settings.DefPath;
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    Install(1, 1, {1, 2});
    ctx->settings.DefPath = elsewhere;
    Install(2, 2, {3}, "BBB");
    ctx->settings.DefPath = folder;
    ctx->sup.ActiveFormCode = CodeCtrl;
    const QString path = DataFilePath(*ctx, 1);

    StoreNumbered(*emu, 1, {1, 2}, 1, 6);
    StoreNumbered(*emu, 2, {3}, 1, 6);
    RunMainTimer(*ctx, clock, 60);
    ASSERT_EQ(ctx->core.SampleCount[1], 7);
    const auto copyRows = Rows(1);
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray copyBytes = copy.readAll();
    copy.close();
    StoreNumbered(*emu, 1, {1, 2}, 7, 6);
    RunMainTimer(*ctx, clock, 30);
    ASSERT_EQ(ctx->core.SampleCount[1], 13);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    StoreNumbered(*emu, 1, {1, 2}, 13, 6);
    StoreNumbered(*emu, 2, {3}, 7, 12);
    RunMainTimer(*ctx, clock, 120);
    EXPECT_EQ(emu->Stored(1, 1), 6u) << "the unit keeps every sample";
    EXPECT_EQ(emu->Stored(1, 2), 6u);
    EXPECT_EQ(ctx->core.SampleCount[1], 13);
    EXPECT_EQ(ctx->core.SampleCount[2], 19) << "the other test goes on";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Write  file|"), std::string::npos);
    EXPECT_NE(notices[0].find(path.toStdString()), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("removed"), std::string::npos) << notices[0];
    EXPECT_TRUE(messages.empty());

    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly));
        ASSERT_EQ(back.write(copyBytes), copyBytes.size());
    }
    RunMainTimer(*ctx, clock, 15);
    EXPECT_EQ(emu->Stored(1, 1), 0u);
    Rows_ expect = copyRows;
    for (int k = 13; k < 19; ++k)
        expect.push_back({100 * k + 1, 100 * k + 2});
    EXPECT_EQ(Rows(1), expect) << "on at the copy's end";
    EXPECT_EQ(ctx->core.SampleCount[1], int(expect.size()));
    EXPECT_EQ(notices.size(), 1u);
}

// While a test's file is renamed away, nothing under its name is written unless it is a data file
// of this test: not a file of another kind, not another test's file, not an earlier file of the
// same test. The unit keeps the samples meanwhile. A copy of the test's file is taken at once, and
// the file renamed back goes on where it stopped.
TEST_F(Acquisition, OnlyADataFileOfTheTestIsWrittenUnderItsName)
{
    Open(1);
    ctx->sup.ActiveFormCode = CodeCtrl;
    const auto header = [this](const char* code, const char* start) {
        TestRecord r = ctx->core.TestTable[1];
        r.Designation = QString::fromLatin1(code) + QStringLiteral(": oven");
        r.StartTime = QString::fromLatin1(start);
        return RecordToBytes(r) + QByteArray(8, '\x05');
    };
    struct Case {
        const char* what;
        std::function<QByteArray()> bytes; // what is put under the name; empty: nothing
        bool taken;
    };
    const std::vector<Case> cases = {
        {"nothing", [] { return QByteArray(); }, false},
        {"a text file", [] { return QByteArray("notes of the day\n"); }, false},
        {"another test's file", [&] { return header("XYZ", "12-13-2026 / 09:05"); }, false},
        {"an earlier file of the test", [&] { return header("ABC", "12-12-2026 / 08:00"); }, false},
        {"a copy of the test's file", [] { return QByteArray(); }, true},
    };
    int from = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        Install(1, 1, {1});
        const QString path = DataFilePath(*ctx, 1);
        const QString away = path + QStringLiteral(".away");
        StoreNumbered(*emu, 1, {1}, from, 3);
        RunMainTimer(*ctx, clock, 11);
        ASSERT_EQ(emu->Stored(1, 1), 0u);
        const auto before = Rows(1);
        QFile own(path);
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        const QByteArray ownBytes = own.readAll();
        own.close();

        ASSERT_TRUE(QFile::rename(path, away));
        QByteArray under = c.taken ? ownBytes : c.bytes();
        if (!under.isEmpty() || c.taken) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(under), under.size());
        }
        StoreNumbered(*emu, 1, {1}, from + 3, 2);
        RunMainTimer(*ctx, clock, 11);
        Rows_ expect = before;
        expect.push_back({100 * (from + 3) + 1});
        expect.push_back({100 * (from + 4) + 1});
        if (c.taken) {
            EXPECT_EQ(emu->Stored(1, 1), 0u);
            EXPECT_EQ(Rows(1), expect) << "the copy goes on";
            EXPECT_TRUE(notices.empty());
        } else {
            EXPECT_EQ(emu->Stored(1, 1), 2u) << "the unit keeps the samples";
            QFile f(path);
            EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), under) << "not written";
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find(path.toStdString()), std::string::npos) << notices[0];
            EXPECT_NE(notices[0].find(c.bytes().isEmpty() ? "no longer under its name" : "not a data file of this test"), std::string::npos)
                << notices[0];
            // The test's own file back under its name: on where it stopped.
            QFile::remove(path);
            ASSERT_TRUE(QFile::rename(away, path));
            RunMainTimer(*ctx, clock, 11);
            EXPECT_EQ(emu->Stored(1, 1), 0u);
            EXPECT_EQ(Rows(1), expect);
        }
        EXPECT_EQ(ctx->core.SampleCount[1], int(expect.size()));
        EXPECT_TRUE(messages.empty());
        from += 10;
    }
}

} // namespace

namespace {

// A recording test's file emptied, cut inside its header, written over by another test's file or
// added to where it stands (the same inode) while the main timer records: nothing more is written
// into it, the unit keeps its samples, and one box names the path and what happened. The test's
// own file copied back over it takes every sample the unit kept, in order.
TEST_F(Acquisition, AFileChangedWhereItStandsKeepsTheSamplesInTheUnitUntilTheTestsFileIsBack)
{
    Open(1);
    ctx->sup.ActiveFormCode = CodeCtrl;
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray& own)> changed;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"emptied", [](const QByteArray&) { return QByteArray(); }, "emptied"},
        {"cut inside its header", [](const QByteArray& own) { return own.left(500); }, "cut inside its header"},
        {"another test's file copied over it",
         [](const QByteArray& own) {
             TestRecord r = RecordFromBytes(own.left(1000));
             r.Designation = QStringLiteral("XYZ: other oven");
             return RecordToBytes(r) + QByteArray(40, '\x05');
         },
         "written over"},
        {"rows added by another writer", [](const QByteArray& own) { return own + QByteArray(6, '\x05'); }, "did not write"},
    };
    int from = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        Install(1, 1, {1});
        const QString path = DataFilePath(*ctx, 1);
        StoreNumbered(*emu, 1, {1}, from, 3);
        RunMainTimer(*ctx, clock, 11);
        const auto before = Rows(1);
        ASSERT_EQ(before.size(), 4u);
        QFile own(path);
        ASSERT_TRUE(own.open(QIODevice::ReadWrite));
        const QByteArray ownBytes = own.readAll();
        const QByteArray changed = c.changed(ownBytes);
        // Written where it stands, as `: >` and cp do.
        ASSERT_TRUE(own.resize(0) && own.seek(0));
        ASSERT_EQ(own.write(changed), changed.size());
        own.close();

        StoreNumbered(*emu, 1, {1}, from + 3, 2);
        RunMainTimer(*ctx, clock, 30);
        EXPECT_EQ(emu->Stored(1, 1), 2u) << "the unit keeps the samples";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), changed) << "nothing written into it";
        f.close();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("Write  file|"), std::string::npos);
        EXPECT_NE(notices[0].find(path.toStdString()), std::string::npos) << notices[0];
        EXPECT_NE(notices[0].find(c.reason), std::string::npos) << notices[0];

        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(ownBytes), ownBytes.size());
        f.close();
        RunMainTimer(*ctx, clock, 11);
        EXPECT_EQ(emu->Stored(1, 1), 0u);
        Rows_ expect = before;
        expect.push_back({100 * (from + 3) + 1});
        expect.push_back({100 * (from + 4) + 1});
        EXPECT_EQ(Rows(1), expect);
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_TRUE(messages.empty());
        from += 10;
    }
}

// Every way a recording test's header is written, while its data folder is moved away: the test
// keeps its file name and the change, one report says so, no value is taken out of the unit, and
// once the folder is back the change reaches the header and every sample the unit kept becomes a
// row. A test stopped meanwhile gets its header at the end; at the end itself there is no later:
// the report comes and the exit status says that something was not saved.
TEST_F(Acquisition, AHeaderThatCannotBeWrittenWhileTheFolderIsAwayIsWrittenOnceItIsBack)
{
    struct Case {
        const char* path;
        std::function<void(Context&)> write; // the change and the header write, as that path makes them
        bool recordsAfter;
        bool exit = false;
        bool refused = false; // the command is not done, and says so: nothing is kept for later
    };
    // The graph's close writes the header when something changed it.
    const auto graphClose = [](Context& ctx) {
        if (ctx.core.HeaderChanged[1])
            WriteDataHeader(ctx, 1);
    };
    const std::vector<Case> cases = {
        {"the graph closed after a zoom",
         [&](Context& ctx) {
             ctx.core.TestTable[1].PartX1 = 9000;
             ctx.core.HeaderChanged[1] = true;
             graphClose(ctx);
         },
         true},
        {"the worksheet starts recording",
         [](Context& ctx) { EXPECT_EQ(RecordingCommand(ctx, 1, {}), RecOutcome::Started); }, true},
        {"the worksheet stops recording",
         [](Context& ctx) { EXPECT_EQ(RecordingCommand(ctx, 2, {}), RecOutcome::Stopped); }, false},
        {"the recording dialog's new file", [](Context& ctx) { EXPECT_FALSE(MakeNewFile(ctx, QStringLiteral("10"))); },
         true, false, true},
        {"the recording dialog's stop time, then the graph's close",
         [&](Context& ctx) {
             EXPECT_TRUE(StoreRecordingProperties(ctx, true, QStringLiteral("2"), false, 0));
             graphClose(ctx);
         },
         true},
        {"the controller dialog's setpoint, then the graph's close",
         [&](Context& ctx) {
             ControllerValues values(ctx);
             values.Read();
             values.TBox[ControllerValues::Setpoint] = QStringLiteral("55.0");
             EXPECT_TRUE(values.Ok());
             graphClose(ctx);
         },
         true},
        {"the exit",
         [](Context& ctx) {
             ctx.core.TestTable[1].MarkCount = 1;
             ctx.core.HeaderChanged[1] = true;
             PrepareExit(ctx);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TearDown();
        SetUp();
        notices.clear();
        messages.clear();
        Open(1);
        ctx->sup.ActiveFormCode = CodeCtrl;
        ctx->core.CurTest = 1;
        Install(1, 1, {1, 2});
        const QString name = ctx->core.DataFileName[1];
        const QString path = DataFilePath(*ctx, 1);
        StoreNumbered(*emu, 1, {1, 2}, 1, 2);
        RunMainTimer(*ctx, clock, 11);
        ASSERT_EQ(Rows(1).size(), 3u);
        if (std::string(c.path) == "the worksheet starts recording") {
            ASSERT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);
            messages.clear();
        }
        const auto before = Rows(1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();

        const QString folder = ctx->settings.DefPath;
        const QString away = folder + QStringLiteral(".away");
        ASSERT_TRUE(QDir().rename(folder, away));
        c.write(*ctx);
        // The questions the paths ask are no reports; at the end, and for a command refused, a report
        // waits for its answer.
        const size_t reports = notices.size() + (c.exit || c.refused ? messages.size() : 0);
        EXPECT_EQ(reports, c.refused ? 2u : 1u) << (notices.empty() ? "" : notices[0]);
        const std::string report = notices.empty() ? (messages.empty() ? "" : messages.back()) : notices[0];
        EXPECT_NE(report.find(name.toStdString()), std::string::npos) << report;
        QFile moved(away + u'/' + name);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), bytes) << "the file stays as it was";
        moved.close();
        if (c.exit) {
            EXPECT_TRUE(ctx->core.NotSaved);
            ASSERT_TRUE(QDir().rename(away, folder));
            continue;
        }
        EXPECT_EQ(ctx->core.DataFileName[1], name) << "the test keeps its file";
        EXPECT_EQ(ctx->core.HeaderChanged[1], !c.refused) << "and the change";
        const TestRecord changed = ctx->core.TestTable[1];

        StoreNumbered(*emu, 1, {1, 2}, 3, 3);
        RunMainTimer(*ctx, clock, 30);
        EXPECT_EQ(emu->Stored(1, 1), 3u) << "the unit keeps its samples";

        ASSERT_TRUE(QDir().rename(away, folder));
        RunMainTimer(*ctx, clock, 11);
        if (!c.recordsAfter) {
            // Stopped: the change goes to the file at the end.
            EXPECT_EQ(Rows(1), before);
            PrepareExit(*ctx);
            EXPECT_FALSE(ctx->core.NotSaved);
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        file.close();
        EXPECT_EQ(now.left(1000), RecordToBytes(changed)) << "the change is in the header";
        EXPECT_FALSE(ctx->core.HeaderChanged[1]);
        if (c.recordsAfter) {
            EXPECT_EQ(emu->Stored(1, 1), 0u);
            Rows_ expect = before;
            for (int k = 3; k < 6; ++k)
                expect.push_back({100 * k + 1, 100 * k + 2});
            EXPECT_EQ(Rows(1), expect) << "the samples the unit kept";
        }
        EXPECT_EQ(notices.size(), 1u) << "said once";
    }
}

// The values of `unit` (as {sample number, input}, numbered by `per` as StoreNumbered does) that
// the unit handed out with an answer lost on the way.
std::set<std::pair<int, int>> ValuesLostOnTheWay(const UnitEmulator& emu, int unit, int per)
{
    std::set<std::pair<int, int>> values;
    for (const auto& [request, answer] : emu.LostAnswerLog(unit)) {
        const size_t p = request.find('p');
        if (request.empty() || request[0] != 'n' || p == std::string::npos || request.back() != '?')
            continue;
        const int address = std::stoi(request.substr(p + 1, request.size() - p - 2), nullptr, 16);
        if (address < 0x10 || address > 0x1F)
            continue;
        const auto value = static_cast<int16_t>(std::stoi(answer.substr(0, answer.find('\r')), nullptr, 16));
        if (value != kNoValue)
            values.insert({value / per, value % per});
    }
    return values;
}

// The sample numbers of the rows of a test recording inputs 1..n, the first sample, which a new
// file holds twice, once. Each row is checked to hold one sampling time, and to hold no value only
// for an input whose value of that sample the unit handed out into an answer that was lost
// (`lost`, as ValuesLostOnTheWay gives it); `noValues` counts those.
std::vector<int> SampleNumbers(const std::vector<std::vector<int>>& rows, int per, const std::set<std::pair<int, int>>& lost = {},
                               int* noValues = nullptr)
{
    std::vector<int> numbers;
    for (const auto& row : rows) {
        EXPECT_TRUE(OneSamplingTime(row, per)) << ::testing::PrintToString(row);
        // A row whose every value went astray stands for the sampling time after the row before.
        int sample = SampleOf(row, per);
        if (sample < 0 && !numbers.empty())
            sample = numbers.back() + 1;
        const bool copy = numbers.size() == 1 && rows.size() >= 2 && row == rows[0];
        for (size_t v = 0; v < row.size(); ++v) {
            if (row[v] != kNoValue)
                continue;
            EXPECT_TRUE(lost.count({sample, int(v) + 1})) << "no value for input " << v + 1 << " of sample " << sample;
            if (noValues && !copy)
                ++*noValues;
        }
        if (!copy)
            numbers.push_back(sample);
    }
    return numbers;
}

// One test on a unit that stores a sample of its inputs at every sampling time and loses answers at
// random, run by the main timer (a dialog in front, so every tick polls) for ten minutes: the test
// keeps up, and its unit's backlog stays bounded. Once the unit stops sampling and losing answers,
// the file holds every sample the unit handed out whole, once and in order, every row one sample:
// a sample is missing only where the unit handed one of its values out into an answer that was
// lost. At one sample a second, 90 % of the samples that could reach the file are there at the
// end of the minutes (the others wait in the unit for the next mark).
TEST_F(Acquisition, ATestKeepsUpWithAUnitThatLosesAnswers)
{
    constexpr int kPer = 16;
    const struct {
        int inputs;
        double sampling;
        double percent;
        size_t backlog; // the most samples an input may hold at any tick
    } cases[] = {
        {2, 1, 10, 25},
        {2, 10, 20, 5},
        {2, 10, 30, 5},
        {15, 10, 20, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inputs) + " inputs sampling every " + std::to_string(int(c.sampling)) + " s, "
                     + std::to_string(int(c.percent)) + " % of the answers lost");
        NewRun();
        const std::vector<int> inputs = FirstInputs(c.inputs);
        Open(1);
        Install(1, 1, inputs);
        ctx->sup.ActiveFormCode = CodeCtrl;
        emu->LoseAnswers(1, c.percent, 7);
        const double start = clock.Monotonic();
        int stored = 0;
        size_t most = 0;
        while (clock.Monotonic() - start < 600) {
            while (clock.Monotonic() - start >= stored * c.sampling)
                StoreNumbered(*emu, 1, inputs, ++stored, 1, kPer);
            Timer_Main_Timer(*ctx);
            most = std::max(most, emu->Stored(1, inputs.front()));
            clock.Advance(0.05);
        }
        EXPECT_LE(most, c.backlog) << "the unit's backlog";
        if (c.sampling == 1) {
            const auto inFile = static_cast<int>(SampleNumbers(Rows(1), kPer, ValuesLostOnTheWay(*emu, 1, kPer)).size());
            EXPECT_GE(10 * inFile, 9 * stored) << inFile << " of " << stored << " samples in the file";
        }

        // The unit stops sampling and answers every request again: what it still holds comes in.
        emu->LoseAnswers(1, 0);
        RunMainTimer(*ctx, clock, 30);
        for (int i : inputs)
            ASSERT_EQ(emu->Stored(1, i), 0u) << "input " << i;
        EXPECT_FALSE(ctx->sup.NeedsLevel[1]);
        // Every sample has its row, in order; no value exactly where a value went astray.
        const std::set<std::pair<int, int>> lost = ValuesLostOnTheWay(*emu, 1, kPer);
        EXPECT_FALSE(lost.empty());
        std::vector<int> expect(static_cast<size_t>(stored));
        std::iota(expect.begin(), expect.end(), 1);
        int noValues = 0;
        EXPECT_EQ(SampleNumbers(Rows(1), kPer, lost, &noValues), expect);
        EXPECT_EQ(noValues, static_cast<int>(lost.size())) << "every value lost on the way, and no more";
        EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(Rows(1))) << "the count says what the file holds";
        EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
    }
}

// A unit that samples on its own clock and loses answers. Once its counts have shown where its
// sampling clock stands, a value whose answer was lost costs two count reads, at a moment clear of
// the unit's sampling: another input's, which must be just what the clock gives, then its own,
// not a levelling of every input. A unit whose samples come when the program does not expect them
// (sampling every 0.7 s where the program has 1 s, or now and then 0.3 s late) is levelled as
// before where its counts show it. Either way every row
// holds one sampling time, a value missing only where the unit handed it out into a lost answer,
// and every sample the unit stored has its row.
TEST_F(Acquisition, AValueLostOnTheWayIsToldByTwoCountsOnceTheClockIsKnown)
{
    constexpr int kPer = 16;
    const struct {
        const char* what;
        double every;
        double percent;
        int lateEvery; // every n-th sample is stored 0.3 s after its time; 0 none
        int counts;    // 1: the counts tell, -1: the levelling, 0: either
    } cases[] = {
        {"sampling every second, 20 % lost", 1, 20, 0, 1},
        {"sampling every second, 30 % lost", 1, 30, 0, 1},
        {"sampling every 0.7 s, the program has 1 s", 0.7, 20, 0, -1},
        {"every 7th sample stored 0.3 s late", 1, 20, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRunOfOneSecond({1, 2});
        const double start = clock.Monotonic();
        int stored = 0;
        double nextTick = start;
        // The unit stores its samples on time to 5 ms; the main timer ticks 50 ms after its last
        // tick. The first samples come whole.
        while (clock.Monotonic() - start < 300) {
            if (stored == 5)
                emu->LoseAnswers(1, c.percent, 5);
            while (clock.Monotonic() - start >= stored * c.every + (c.lateEvery > 0 && (stored + 1) % c.lateEvery == 0 ? 0.3 : 0))
                StoreNumbered(*emu, 1, {1, 2}, ++stored, 1, kPer);
            if (clock.Monotonic() >= nextTick) {
                Timer_Main_Timer(*ctx);
                nextTick = clock.Monotonic() + 0.05;
            }
            clock.Advance(0.005);
        }
        const std::vector<std::string> requests = emu->Requests();
        const auto counts = std::count_if(requests.begin(), requests.end(), [](const std::string& r) { return r.rfind("nvB", 0) == 0; });
        const auto lostSoFar = static_cast<long>(ValuesLostOnTheWay(*emu, 1, kPer).size());
        // The levelling reads five counts or more a value lost at these shares (each lost in turn
        // costs its own); two counts a value, and their losses, stay below four.
        if (c.counts > 0) {
            EXPECT_LE(counts, 4 * lostSoFar) << counts << " count reads for " << lostSoFar << " values lost on the way";
        } else if (c.counts < 0) {
            EXPECT_GT(counts, 4 * lostSoFar) << "levelled: " << counts << " count reads for " << lostSoFar << " values lost";
        }

        emu->LoseAnswers(1, 0);
        RunMainTimer(*ctx, clock, 200);
        ASSERT_EQ(emu->Stored(1, 1), 0u);
        ASSERT_EQ(emu->Stored(1, 2), 0u);
        const std::set<std::pair<int, int>> lost = ValuesLostOnTheWay(*emu, 1, kPer);
        std::vector<int> expect(static_cast<size_t>(stored));
        std::iota(expect.begin(), expect.end(), 1);
        int noValues = 0;
        EXPECT_EQ(SampleNumbers(Rows(1), kPer, lost, &noValues), expect);
        EXPECT_EQ(noValues, static_cast<int>(lost.size())) << "every value lost on the way, and no more";
        EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
    }
}

// The request for a value is lost (the unit keeps the value), and the unit stores its next sample
// late, after the moment its clock gives. The count of the input in doubt alone would read one
// short and pass for the value handed out; the other input's count, read first, is one short of
// what the clock gives, and the stores are levelled instead: the value is read again and every row
// is whole.
TEST_F(Acquisition, ASampleStoredLateKeepsTheCountsFromTellingALostValue)
{
    Open(1);
    Install(1, 1, {1, 2});
    ctx->core.SampleTime[1] = 1;
    StoreNumbered(*emu, 1, {1, 2}, 1, 3);
    Calls(2); // sample 1
    // What the counts have shown so far: two samples in each store, the unit's next sample half a
    // second from now and every second after.
    const double now = clock.Monotonic();
    const int bin = static_cast<int>(std::fmod(now + 0.5, 1.0) * 128);
    for (int i : {1, 2}) {
        InputClock& c = ctx->sup.Clocks[1][i];
        c.Known = true;
        c.Pending = false;
        c.Count = 2;
        c.From = c.To = now;
        c.HandedAt = c.Handed;
        c.Resets = ctx->link.StoreResets[1];
        c.Agreed = 10;
        c.Phase = {};
        for (int k = bin - 1; k <= bin + 1; ++k)
            c.Phase[static_cast<size_t>(((k + 128) % 128) >> 6)] |= uint64_t{1} << (((k + 128) % 128) & 63);
        c.WidenedAt = now;
    }
    ctx->sup.Watch[1].Lossy = true;

    emu->LoseRequests(1, 100);
    Calls(1); // X2 of sample 2 never reaches the unit
    emu->LoseRequests(1, 0);
    ASSERT_EQ(ctx->sup.Watch[1].Doubt, 2) << "told by the counts";
    WaitOutQuiet(*ctx); // past the moment the unit's next sample was due: it has not stored it yet
    Calls(1);
    EXPECT_EQ(ctx->sup.Watch[1].Doubt, 0);
    EXPECT_TRUE(ctx->sup.NeedsLevel[1]) << "input 1's count is one short of its clock: levelled";
    StoreNumbered(*emu, 1, {1, 2}, 4, 1); // the late sample
    for (int call = 0; call < 40; ++call) {
        if (!LineReady(*ctx))
            WaitOutQuiet(*ctx);
        if (ctx->core.RecState[1] == 1)
            break;
        Calls(1);
    }
    EXPECT_EQ(Rows(1), (Rows_{{101, 102}, {101, 102}, {201, 202}, {301, 302}, {401, 402}}));
    EXPECT_EQ(ctx->sup.ValuesLost[1], 0);
    EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
}

// The answer of one read of a sample is lost, after the unit had answered: the test keeps its turn.
// Once the line is free again, the levelling reads the count of that input alone, between two
// counts of the other, which shows the value handed out: the sample keeps its row with no value
// for that input and the other's real value, and the test goes on with the next sample: a few
// requests, no wait for the next mark.
TEST_F(Acquisition, ALostAnswerCostsTheValueAndAFewRequestsNotTheSampleNorItsTurn)
{
    Open(1);
    Install(1, 1, {1, 2});
    StoreNumbered(*emu, 1, {1, 2}, 1, 3);
    Calls(2); // sample 1
    emu->LoseEveryNthAnswer(1, 1);
    Calls(1); // X2 of sample 2: the unit gives the value away, its answer is lost
    emu->LoseEveryNthAnswer(1, 0);
    EXPECT_EQ(ctx->core.RecState[1], 2) << "the turn is kept";
    emu->ClearRequests();
    Calls(1);
    EXPECT_TRUE(emu->Requests().empty()) << "the line is kept quiet for the missing answer";
    WaitOutQuiet(*ctx);
    Calls(10);
    // The counts, input 1's value of sample 2 and the count of input 2 (taken from no more) that
    // shows the stores were not emptied meanwhile, sample 3, and the read that finds nothing left.
    EXPECT_EQ(emu->Requests(),
              (std::vector<std::string>{"nvB1?", "nvB2?", "nvB1?", "np11?", "nvB2?", "np12?", "np11?", "np12?"}));
    EXPECT_EQ(Rows(1), (Rows_{{101, 102}, {101, 102}, {201, kNoValue}, {301, 302}}));
    EXPECT_EQ(ctx->core.RecState[1], 1) << "until the unit had nothing left";
    EXPECT_EQ(ctx->sup.ValuesLost[1], 1);
    EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
}

// Answers lost in the middle of the levelling that follows a lost value, wherever they fall among
// its requests (counts, the samples taken off, the counts after them), one or two in a row, or
// three in a row, which end the test's turn until the next mark: the levelling still comes to its
// result, from what the lost value left in doubt or from nothing known (as at the start), and
// every row holds one sampling time, with no sample missing but those whose value went astray.
TEST_F(Acquisition, AnswersLostInTheMiddleOfTheLevellingLoseNothingMore)
{
    constexpr int kPer = 16;
    for (const bool fromDoubt : {true, false}) {
        for (const int n : {2, 8}) {
            const std::vector<int> inputs = FirstInputs(n);
            size_t undisturbed = 0; // the levelling's requests without a loss
            for (const int lost : {1, 2, 3}) {
                for (size_t at = 0; at == 0 || at <= undisturbed; ++at) {
                    SCOPED_TRACE(std::to_string(n) + " inputs" + (fromDoubt ? "" : ", nothing known") + ", "
                                 + std::to_string(lost) + " answer(s) lost from request " + std::to_string(at));
                    NewRun();
                    Open(1);
                    Install(1, 1, inputs);
                    StoreNumbered(*emu, 1, inputs, 1, 5, kPer);
                    Calls(n + 1); // sample 1, and the highest input's value of sample 2
                    emu->LoseEveryNthAnswer(1, 1);
                    Calls(1); // the next input's value of sample 2 is lost
                    emu->LoseEveryNthAnswer(1, 0);
                    ASSERT_TRUE(ctx->sup.NeedsLevel[1]);
                    if (!fromDoubt)
                        ctx->sup.Level[1] = LevelProgress{};
                    const size_t first = emu->RequestCount();
                    for (int call = 0; call < 400 && ctx->sup.NeedsLevel[1]; ++call) {
                        if (!LineReady(*ctx))
                            WaitOutQuiet(*ctx);
                        if (ctx->core.RecState[1] == 1)
                            NextMark(1);
                        const size_t next = emu->RequestCount() - first + 1;
                        emu->LoseEveryNthAnswer(1, at > 0 && next >= at && next < at + size_t(lost) ? 1 : 0);
                        const size_t before = emu->RequestCount();
                        ReadNextValue(*ctx);
                        ASSERT_LE(emu->RequestCount(), before + 1) << "one request a call";
                    }
                    emu->LoseEveryNthAnswer(1, 0);
                    ASSERT_FALSE(ctx->sup.NeedsLevel[1]) << "the levelling came to its result";
                    // The last of the undisturbed requests is the first value of sample 3, whose
                    // loss calls for a levelling of its own.
                    if (at == 0) {
                        undisturbed = emu->RequestCount() - first;
                    } else if (at < undisturbed && lost < 3) {
                        EXPECT_LE(emu->RequestCount() - first, undisturbed + 3 * size_t(lost) + 1) << "what the losses cost";
                    }
                    for (int call = 0; call < 10 * n; ++call) {
                        WaitOutQuiet(*ctx);
                        if (ctx->core.RecState[1] == 1)
                            NextMark(1);
                        ReadNextValue(*ctx);
                    }
                    for (int i : inputs)
                        ASSERT_EQ(emu->Stored(1, i), 0u) << "input " << i;
                    const std::set<std::pair<int, int>> lost = ValuesLostOnTheWay(*emu, 1, kPer);
                    EXPECT_TRUE(lost.count({2, n - 1}));
                    // From the doubt every sample keeps its row; from nothing known the levelling
                    // cannot tell a value lost from stores that differ otherwise, and drops sample 2.
                    std::vector<int> expect;
                    for (int k = 1; k <= 5; ++k) {
                        if (fromDoubt || k != 2)
                            expect.push_back(k);
                    }
                    EXPECT_EQ(SampleNumbers(Rows(1), kPer, lost), expect);
                    EXPECT_EQ(ctx->sup.SamplesDropped[1], fromDoubt ? 0 : 1);
                }
            }
        }
    }
}

// A unit switched off while its test records, beside a unit that answers: once it has left three
// reads in a row without an answer it is silent and rests: while the other unit's samples wait it
// costs them at most one request a round (at the mark, where every unit is asked afresh), as a unit
// switched off from the start does; it is asked again only on a line nobody else needs. The other
// unit's test keeps every sample; once the unit is back, its test collects what it stored
// meanwhile, every sample once and in order.
TEST_F(Acquisition, ASwitchedOffUnitCostsTheOthersOneRequestARound)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetPresent(3, false);
    Install(1, 1, {1, 2});
    Install(2, 2, {1, 2});
    Install(3, 3, {1}); // its unit switched off from the start
    ctx->sup.ActiveFormCode = CodeCtrl;
    const double start = clock.Monotonic();
    int stored = 0;
    // Requests to units 2 and 3 in each 10-s round.
    std::map<int, std::map<int, int>> perRound;
    while (clock.Monotonic() - start < 120) {
        const double now = clock.Monotonic() - start;
        while (now >= stored) {
            ++stored;
            for (int unit = 1; unit <= 2; ++unit)
                StoreNumbered(*emu, unit, {1, 2}, stored, 1);
        }
        if (now >= 30 && now < 80)
            emu->SetFault(2, Fault::Silent); // switched off: it stores on, but answers nothing
        else
            emu->SetFault(2, Fault::None);
        emu->ClearRequests();
        // Whether unit 1's samples wait for the line (and so for unit 2 while it is silent).
        const bool othersWait = ctx->core.RecState[1] == RecDue || (now < 30 || now >= 80 ? ctx->core.RecState[2] == RecDue : false);
        Timer_Main_Timer(*ctx);
        for (const std::string& r : emu->Requests()) {
            const int unit = r.size() > 1 && std::isxdigit(static_cast<unsigned char>(r[1])) ? r[1] - '0' + 1 : 1;
            if (othersWait)
                ++perRound[unit][int(now / 10)];
        }
        clock.Advance(0.05);
    }
    // Unit 2 is switched off in rounds 3..7: three reads in the first of them, one in each later.
    EXPECT_LE(perRound[2][3], 3);
    for (int round = 4; round <= 7; ++round)
        EXPECT_LE(perRound[2][round], 1) << "round " << round;
    for (int round = 0; round < 12; ++round)
        EXPECT_LE(perRound[3][round], 1) << "round " << round;
    RunMainTimer(*ctx, clock, 20);
    for (int t = 1; t <= 2; ++t) {
        SCOPED_TRACE("test " + std::to_string(t));
        EXPECT_EQ(Rows(t), NumberedRows({1, 2}, 1, stored));
    }
}

// A lossy unit beside a punctual one on the line, run by the main timer (a dialog in front, so
// every tick polls) for five minutes: three tests of two inputs on the punctual unit 1 and two on
// unit 2, every unit storing a sample a second, so the line has little time to spare. Unit 2 loses
// a share of its answers after it acted, or of its requests before it sees them, or never answers
// the read of one input's store. Its lost answers cost the line a bounded share of each round: the
// punctual unit's backlog stays bounded, and once sampling stops every sample it stored is in its
// tests' files, once and in order. The lossy unit's own tests get the line the punctual unit leaves
// (more than half their sampling times at 10 % lost), every row one sampling time; with one read
// never answered that input is given up and the unit's tests keep every sampling time.
TEST_F(Acquisition, ALossyUnitCostsThePunctualUnitsTestsNoSample)
{
    struct Case {
        const char* what;
        double answersLost;
        double requestsLost;
        bool silentX1;
        int lossyShare; // the least share in percent of its samples a lossy unit's test gets
    };
    const std::vector<Case> cases = {
        {"10 % of the answers lost", 10, 0, false, 55},
        {"33 % of the answers lost", 33, 0, false, 8},
        {"20 % of the requests lost", 0, 20, false, 20},
        {"X1 never answered", 0, 0, true, 98},
    };
    const std::vector<std::vector<int>> punctualInputs = {{1, 5}, {2, 6}, {3, 7}};
    const std::vector<std::vector<int>> lossyInputs = {{1, 5}, {2, 6}};
    constexpr int kSeconds = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        Open(1);
        emu->SetPresent(2);
        for (size_t k = 0; k < punctualInputs.size(); ++k)
            Install(static_cast<int>(k + 1), 1, punctualInputs[k]);
        for (size_t k = 0; k < lossyInputs.size(); ++k)
            Install(static_cast<int>(k + 4), 2, lossyInputs[k]);
        ctx->sup.ActiveFormCode = CodeCtrl;
        emu->LoseAnswers(2, c.answersLost, 7);
        emu->LoseRequests(2, c.requestsLost, 7);
        if (c.silentX1)
            emu->SilentOnRead(2, 'X', 1);
        const double start = clock.Monotonic();
        int stored = 0;
        size_t backlog = 0;
        while (clock.Monotonic() - start < kSeconds) {
            while (clock.Monotonic() - start >= stored) {
                ++stored;
                StoreNumbered(*emu, 1, {1, 2, 3, 5, 6, 7}, stored, 1);
                StoreNumbered(*emu, 2, {1, 2, 5, 6}, stored, 1);
            }
            Timer_Main_Timer(*ctx);
            for (int i : {1, 2, 3, 5, 6, 7})
                backlog = std::max(backlog, emu->Stored(1, i));
            clock.Advance(0.05);
        }
        // A round's samples and the few stored while the tests wait for their turn.
        EXPECT_LE(backlog, 12u) << "the punctual unit's backlog";
        const std::set<std::pair<int, int>> lostOnTheWay = ValuesLostOnTheWay(*emu, 2, 100);
        for (int t = 4; t <= 5; ++t) {
            // A value handed out into a lost answer stands as no value in its column of the row.
            const std::vector<int>& inputs = lossyInputs[static_cast<size_t>(t - 4)];
            std::set<std::pair<int, int>> lost;
            for (const auto& [sample, input] : lostOnTheWay) {
                const auto at = std::find(inputs.begin(), inputs.end(), input);
                if (at != inputs.end())
                    lost.insert({sample, static_cast<int>(at - inputs.begin()) + 1});
            }
            // An input whose read is never answered is given up: no value in every row.
            for (int k = 1; c.silentX1 && inputs.front() == 1 && k <= stored; ++k)
                lost.insert({k, 1});
            const auto numbers = SampleNumbers(Rows(t), 100, lost);
            EXPECT_GE(100 * static_cast<int>(numbers.size()), c.lossyShare * stored)
                << "test " << t << " of the lossy unit: " << numbers.size() << " of " << stored;
        }

        // Sampling stops; the punctual unit's tests collect the rest.
        RunMainTimer(*ctx, clock, 30);
        for (int t = 1; t <= 3; ++t) {
            SCOPED_TRACE("test " + std::to_string(t));
            EXPECT_EQ(Rows(t), NumberedRows(punctualInputs[static_cast<size_t>(t - 1)], 1, stored));
        }
    }
}

// A unit that never answers the read of one input's store and answers everything else: that is the
// input's fault, not the unit's. After a few tries the input is given up: its values are written
// as no value and it is asked again once a minute; the unit is not taken for silent, a command to
// it is not refused, and its other inputs and its other test go on with every sample. Once the
// input answers again, its store is brought level with the others' and its values come back, every
// row of one sampling time.
TEST_F(Acquisition, AnInputWhoseReadIsNeverAnsweredIsGivenUpAndTheOthersGoOn)
{
    Open(1);
    Install(1, 1, {1, 2});
    Install(2, 1, {3, 4});
    ctx->sup.ActiveFormCode = CodeCtrl;
    emu->SilentOnRead(1, 'X', 2);
    const double start = clock.Monotonic();
    int stored = 0;
    std::map<int, int> perMinute; // reads of X2 in each minute
    bool refused = false;
    while (clock.Monotonic() - start < 180) {
        const double now = clock.Monotonic() - start;
        while (now >= stored)
            StoreNumbered(*emu, 1, {1, 2, 3, 4}, ++stored, 1);
        emu->ClearRequests();
        Timer_Main_Timer(*ctx);
        for (const std::string& r : emu->Requests())
            perMinute[int(now / 60)] += r == "np12?" ? 1 : 0;
        refused = refused || UnitSilent(*ctx, 1);
        clock.Advance(0.05);
    }
    EXPECT_FALSE(refused) << "the unit never counted as silent";
    EXPECT_TRUE(CheckUnitConnected(*ctx, 1));
    EXPECT_LE(perMinute[0], 8) << "a few tries, then it is given up";
    EXPECT_LE(perMinute[1], 2);
    EXPECT_LE(perMinute[2], 2);
    EXPECT_GE(perMinute[1] + perMinute[2], 1) << "asked again";
    // Test 1: every sample, input 1's value and no value for input 2.
    const int kept = stored;
    RunMainTimer(*ctx, clock, 20);
    std::vector<std::vector<int>> expect;
    for (const auto& row : NumberedRows({1, 2}, 1, kept))
        expect.push_back({row[0], kNoValue});
    EXPECT_EQ(Rows(1), expect);
    EXPECT_EQ(Rows(2), NumberedRows({3, 4}, 1, kept)) << "the other test whole";
    EXPECT_EQ(ctx->sup.ValuesLost[1], kept + 1) << "as the file holds them: the first sample's two rows";

    // The input answers again: after the next try the stores are level and the rows whole again.
    emu->SilentOnRead(1, 0, 0);
    while (clock.Monotonic() - start < 300) {
        const double now = clock.Monotonic() - start;
        while (now >= stored)
            StoreNumbered(*emu, 1, {1, 2, 3, 4}, ++stored, 1);
        Timer_Main_Timer(*ctx);
        clock.Advance(0.05);
    }
    RunMainTimer(*ctx, clock, 20);
    EXPECT_EQ(ctx->sup.InputsAway[1], 0);
    const auto rows = Rows(1);
    ASSERT_GE(rows.size(), 2u);
    for (const auto& row : rows)
        EXPECT_TRUE(OneSamplingTime(row)) << row[0] << " " << row[1];
    EXPECT_EQ(rows.back(), (std::vector<int>{100 * stored + 1, 100 * stored + 2}));
    EXPECT_EQ(Rows(2), NumberedRows({3, 4}, 1, stored));
}

// A unit that loses answers at random loses runs of one input's answers now and then (six in a row
// once in 1,400 reads at three in ten). That input is not given up for it: a miss counts only where
// the unit answered the reads of the test's other inputs around it and lost none of them, and the
// more of the test's reads the unit loses, the longer the run must be. Nor with every other answer
// lost. An input that alone never answers is still given up (AnInputWhoseReadIsNeverAnswered...).
TEST_F(Acquisition, ALossyUnitsInputsAreNotGivenUpForRunsOfLostAnswers)
{
    constexpr int kPer = 10;
    const struct {
        const char* what;
        double percent; // 0: every other answer lost
        unsigned seed;
    } cases[] = {
        {"three in ten, seed 1", 30, 1},
        {"three in ten, seed 2", 30, 2},
        {"three in ten, seed 3", 30, 3},
        {"every other answer", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRunOfOneSecond({1, 2});
        if (c.percent > 0)
            emu->LoseAnswers(1, c.percent, c.seed);
        else
            emu->LoseEveryNthAnswer(1, 2);
        const double start = clock.Monotonic();
        int stored = 0, most = 0;
        bool away = false;
        while (clock.Monotonic() - start < 1800) {
            while (clock.Monotonic() - start >= stored + 0.37)
                StoreNumbered(*emu, 1, {1, 2}, ++stored, 1, kPer);
            Timer_Main_Timer(*ctx);
            away = away || ctx->sup.InputsAway[1] != 0;
            for (int i : {1, 2})
                most = std::max(most, int(ctx->sup.InputMisses[1][i]));
            clock.Advance(0.05);
        }
        EXPECT_FALSE(away) << "an input was given up; the longest run of misses counted: " << most;
        for (const auto& row : Rows(1))
            EXPECT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
    }
}

// A unit that restarts now and then (a power cut empties its stores) on a line that loses answers:
// the samples it stored before a restart and did not hand out are gone, and every row still holds
// one sampling time, whatever the program was doing when the stores were emptied.
TEST_F(Acquisition, RestartsOfALossyUnitJoinNoTwoSamplingTimes)
{
    constexpr int kPer = 10;
    for (const int n : {2, 5}) {
        SCOPED_TRACE(std::to_string(n) + " inputs");
        const std::vector<int> inputs = FirstInputs(n);
        NewRunOfOneSecond(inputs);
        emu->LoseAnswers(1, 15, 4);
        const double start = clock.Monotonic();
        int stored = 0;
        double nextRestart = 97;
        int restarts = 0;
        while (clock.Monotonic() - start < 1800) {
            while (clock.Monotonic() - start >= stored + 0.37)
                StoreNumbered(*emu, 1, inputs, ++stored, 1, kPer);
            if (clock.Monotonic() - start >= nextRestart) {
                // Within the next few requests, wherever the program then is.
                emu->EmptyAfterRequests(size_t(stored % 5), 1);
                nextRestart += 121;
                ++restarts;
            }
            Timer_Main_Timer(*ctx);
            clock.Advance(0.05);
        }
        emu->LoseAnswers(1, 0);
        RunMainTimer(*ctx, clock, 30);
        int twoTimes = 0;
        for (const auto& row : Rows(1))
            twoTimes += OneSamplingTime(row, kPer) ? 0 : 1;
        // Where the unit stored a sample between its restart and the end of the row being read,
        // nothing shows it before that row is written: one such row a restart at most, the rows
        // after it level again (the build before: 21 and 52 rows here).
        EXPECT_LE(twoTimes, restarts) << "rows of two sampling times of " << Rows(1).size();
        if (n == 2) {
            EXPECT_EQ(twoTimes, 0);
        }
    }
}

// The combinations together: 1, 2 and 15 inputs; none, one in ten and three in ten answers lost,
// and every other one; ten minutes each, the unit sampling on its own clock. Every row holds one
// sampling time, the rows stand in order, and the count of no values is what the file holds.
TEST_F(Acquisition, EveryRowHoldsOneSamplingTimeWhateverTheLineLoses)
{
    constexpr int kPer = 16;
    for (const int n : {1, 2, 15}) {
        for (const int lost : {0, 10, 30, -2}) {
            SCOPED_TRACE(std::to_string(n) + " inputs, " + (lost < 0 ? std::string("every other answer") : std::to_string(lost) + " %") + " lost");
            const std::vector<int> inputs = FirstInputs(n);
            NewRunOfOneSecond(inputs);
            const double sampling = n == 15 ? 10 : 1;
            ctx->core.SampleTime[1] = int32_t(sampling);
            if (lost > 0)
                emu->LoseAnswers(1, lost, unsigned(n + lost));
            else if (lost < 0)
                emu->LoseEveryNthAnswer(1, -lost);
            const double start = clock.Monotonic();
            int stored = 0;
            while (clock.Monotonic() - start < 600) {
                while (clock.Monotonic() - start >= stored * sampling + 0.37)
                    StoreNumbered(*emu, 1, inputs, ++stored, 1, kPer);
                Timer_Main_Timer(*ctx);
                clock.Advance(0.05);
            }
            emu->LoseAnswers(1, 0);
            emu->LoseEveryNthAnswer(1, 0);
            RunMainTimer(*ctx, clock, 120);
            const Rows_ rows = Rows(1);
            // Every sample has its row once the line mends (the first sample's twice), also in a
            // test of one input whose every value read is lost (its count read before each value
            // takes the answers that come): the counts that show no sample came teach its clock.
            EXPECT_EQ(rows.size(), size_t(stored) + 1) << "rows for the samples stored";
            EXPECT_LE(size_t(NoValueMarks(rows)), emu->LostAnswers(1)) << "no value only where an answer was lost";
            int previous = 0;
            for (const auto& row : rows) {
                EXPECT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
                const int sample = SampleOf(row, kPer);
                if (sample < 0)
                    continue;
                EXPECT_GE(sample, previous) << "in order";
                previous = sample;
            }
            EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows)) << "the count says what the file holds";
        }
    }
}

// An input whose reads go unanswered for a while (a loose plug on one channel) while its unit answers
// the others, on a line that loses a share of the answers besides. While it is given up, the other
// input's values lost on the way keep their rows (no value), as in a test of that one input; once it
// answers again, the samples its store kept go into the rows written meanwhile, and every row holds
// one sampling time to the end.
TEST_F(Acquisition, AnInputGivenUpKeepsTheRowsInPlaceAndItsKeptSamplesFillThem)
{
    constexpr int kPer = 10;
    for (const double percent : {0.0, 15.0}) {
        SCOPED_TRACE(std::to_string(int(percent)) + " % of the answers lost");
        NewRunOfOneSecond({1, 2});
        if (percent > 0)
            emu->LoseAnswers(1, percent, 5);
        const double start = clock.Monotonic();
        int stored = 0;
        bool away = false;
        const auto run = [&](double until) {
            while (clock.Monotonic() - start < until) {
                while (clock.Monotonic() - start >= stored + 0.37)
                    StoreNumbered(*emu, 1, {1, 2}, ++stored, 1, kPer);
                Timer_Main_Timer(*ctx);
                away = away || ctx->sup.InputsAway[1] != 0;
                clock.Advance(0.05);
            }
        };
        run(60);
        emu->SilentOnRead(1, 'X', 2);
        run(200);
        EXPECT_TRUE(away) << "input 2 was given up";
        emu->SilentOnRead(1, 0, 0);
        run(400);
        emu->LoseAnswers(1, 0);
        run(460);
        EXPECT_EQ(ctx->sup.InputsAway[1], 0);
        const Rows_ rows = Rows(1);
        // The last samples may wait in the unit for the next 10-s mark.
        EXPECT_GT(rows.size(), size_t(stored) - 11) << "every sample has its row";
        for (const auto& row : rows)
            EXPECT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
        if (percent == 0) {
            // Row k holds sample k (the first sample twice): every value of it, input 2's from
            // what its store kept.
            int outOfPlace = 0;
            for (size_t k = 1; k < rows.size(); ++k)
                outOfPlace += rows[k] != std::vector<int>{int(k) * kPer + 1, int(k) * kPer + 2} ? 1 : 0;
            EXPECT_EQ(outOfPlace, 0) << "rows that are not their sample whole";
            EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
        } else {
            // A value of input 1 lost on the way while it was alone keeps its row, or is put in a
            // few rows later where its count could not tell; input 2's kept samples fill the rows
            // only where those are sure to stand in their places, and are counted as dropped
            // where not.
            const std::set<std::pair<int, int>> lost = ValuesLostOnTheWay(*emu, 1, kPer);
            int values2 = 0;
            for (size_t k = 1; k < rows.size(); ++k)
                values2 += rows[k][1] != kNoValue ? 1 : 0;
            int lost2 = 0;
            for (const auto& [sample, input] : lost)
                lost2 += input == 2 ? 1 : 0;
            EXPECT_GE(values2 + lost2 + ctx->sup.SamplesDropped[1] + 12, int(rows.size()) - 1)
                << "input 2's samples are in a row, lost on the way or counted as dropped";
        }
        EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows)) << "the count says what the file holds";
    }
}

// A lossy unit alone on the line gets the whole line: a unit that misses a few reads in a row is
// asked again as soon as the line is free, not only after the next 10-s mark, and the line is
// never free while its samples wait. Two inputs sampled every second, run by the main timer for
// ten minutes: what limits the rows is the quiet that each lost answer costs and the counts that
// show what the unit gave away, not the scheduler. A unit that loses its answers outright, never
// sending one late, costs a short quiet only once that has shown.
TEST_F(Acquisition, ALossyUnitAloneGetsEveryFreeTick)
{
    constexpr int kPer = 16;
    const struct {
        double percent;
        int share; // the least share of the sampling times in the file, in percent
    } cases[] = {{20, 97}, {30, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.percent)) + " % of the answers lost");
        NewRun();
        Open(1);
        Install(1, 1, {1, 2});
        ctx->sup.ActiveFormCode = CodeCtrl;
        emu->LoseAnswers(1, c.percent, 11);
        const double start = clock.Monotonic();
        int stored = 0;
        int idle = 0; // ticks that found the line free and a sample due, and sent nothing
        while (clock.Monotonic() - start < 600) {
            while (clock.Monotonic() - start >= stored)
                StoreNumbered(*emu, 1, {1, 2}, ++stored, 1, kPer);
            const bool free = LineReady(*ctx) && ctx->core.RecState[1] == RecDue;
            const size_t before = emu->RequestCount();
            Timer_Main_Timer(*ctx);
            idle += free && emu->RequestCount() == before ? 1 : 0;
            // A test not due has read a store empty since its last mark (the other input's store
            // may hold more, which the levelling takes off at the mark).
            const double sinceMark = 10 - (ctx->sup.PollDeadline - clock.Timer());
            EXPECT_TRUE(ctx->core.RecState[1] == RecDue || std::min(emu->Stored(1, 1), emu->Stored(1, 2)) <= sinceMark + 1)
                << "samples wait, the test not due";
            clock.Advance(0.05);
        }
        // Rows, the first sample's twice; each of one sampling time (a value lost on the way is no
        // value in its row, the other tests of this file check where).
        const auto rows = Rows(1);
        for (const auto& row : rows)
            EXPECT_TRUE(OneSamplingTime(row, kPer)) << row[0] << " " << row[1];
        const int inFile = static_cast<int>(rows.size()) - 1;
        EXPECT_GE(100 * inFile, c.share * stored) << inFile << " of " << stored << " sampling times in the file";
        // A tick now and then writes a row, or finds the quiet just over, without a request.
        // (At three in ten lost, 434 of 12,000 with both inputs read to the end; a build that gave
        // one of them up for a run of lost answers had fewer, and lost its values.)
        EXPECT_LE(idle, 500) << "ticks with the line free and samples waiting that sent nothing";
    }
}

// Control before acquisition: a setpoint program's step goes to its unit at the next tick with the
// line free, whatever share of the line that unit's lost answers have cost this round. Six tests
// sampling every second on units 1-3 (or unit 3's two alone), unit 3 losing answers, programs of
// one-minute steps on one or both of unit 3's tests: every step is in the unit within seconds of
// when it was due.
TEST_F(Acquisition, AProgramStepReachesALossyUnitSoonAfterItIsDue)
{
    const struct {
        const char* what;
        double percent;
        bool shared;
        int programs;
    } cases[] = {
        {"10 %, shared line", 10, true, 1},  {"30 %, shared line", 30, true, 1},
        {"10 %, two programs on one unit", 10, true, 2}, {"30 %, two programs on one unit", 30, true, 2},
        {"30 %, alone", 30, false, 2},
    };
    constexpr int kSteps = 4;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        Open(1);
        emu->SetPresent(2);
        emu->SetPresent(3);
        const int first = c.shared ? 1 : 5;
        for (int t = first; t <= 6; ++t) {
            const int ctrl = (t - 1) % 2 + 1;
            Install(t, (t - 1) / 2 + 1, {ctrl, ctrl + 4});
        }
        ctx->sup.ActiveFormCode = CodeCtrl;
        // Heard from: the worksheet starts a program on a unit the table has read.
        for (int u = 1; u <= 3; ++u) {
            ctx->link.UnitStatus[u] = StatusOk;
            ctx->sup.UnitMisses[u] = 0;
        }
        emu->LoseAnswers(3, c.percent, 3);
        const int lastTest = 4 + c.programs;
        for (int t = 5; t <= lastTest; ++t) {
            for (int s = 1; s <= kSteps; ++s)
                ctx->op.ProgTable[t][s] = ProgStep{2, -1, static_cast<int16_t>(1000 * t + 100 * s), 1};
            ctx->op.ProgStepCount[t] = kSteps;
            ctx->core.ProgActive[t] = true;
        }
        ctx->sup.ProgDeadline = clock.Timer();
        const double start = clock.Monotonic();
        int stored = 0;
        // When each program's unit first held each step, seconds after the start.
        std::map<int, std::vector<double>> held;
        for (int t = 5; t <= lastTest; ++t)
            held[t].assign(kSteps, -1);
        while (clock.Monotonic() - start < 60 * kSteps - 5) {
            const double now = clock.Monotonic() - start;
            while (now >= stored) {
                ++stored;
                for (int u = c.shared ? 1 : 3; u <= 3; ++u)
                    StoreNumbered(*emu, u, {1, 2, 5, 6}, stored, 1);
            }
            Timer_Main_Timer(*ctx);
            for (int t = 5; t <= lastTest; ++t) {
                const int ctrl = (t - 1) % 2 + 1;
                for (int s = 1; s <= kSteps; ++s) {
                    if (held[t][s - 1] < 0 && emu->Var(3, 'Z', ctrl) == 2 && emu->Var(3, 'W', ctrl) == 1000 * t + 100 * s)
                        held[t][s - 1] = clock.Monotonic() - start;
                }
            }
            clock.Advance(0.05);
        }
        for (int t = 5; t <= lastTest; ++t) {
            for (int s = 1; s <= kSteps; ++s) {
                SCOPED_TRACE("test " + std::to_string(t) + ", step " + std::to_string(s));
                const double due = 60.0 * (s - 1);
                ASSERT_GE(held[t][s - 1], due) << "never reached the unit";
                EXPECT_LE(held[t][s - 1] - due, 10.0);
            }
        }
    }
}

// A value lost on the way leaves test 1's stores out of step; a window sends a request before each
// call of the acquisition, as one stepped by the main timer on every tick does. Its requests change
// nothing in the stores (reads of another unit or of the test's own, a setpoint written), so the
// levelling takes as many calls as with no window at all, and every row holds one sampling time,
// the lost value's row with no value in its place.
TEST_F(Acquisition, AWindowThatSendsDoesNotHoldTheLevelling)
{
    struct Case {
        const char* what;
        int unit; // the window's unit; 0 no window
        const char* letter;
        bool write;
    };
    const std::vector<Case> cases = {
        {"no window", 0, "", false},
        {"a window reading another unit", 2, "H", false},
        {"a window reading the test's unit", 1, "Y", false},
        {"a window writing a setpoint of the test's unit", 1, "W", true},
    };
    int baseline = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewRun();
        Open(1);
        emu->SetPresent(2);
        Install(1, 1, {1, 2, 3});
        StoreNumbered(*emu, 1, {1, 2, 3}, 1, 8);
        Calls(4); // sample 1 complete, then X3 of sample 2
        emu->SetFault(1, Fault::NotHex, 1);
        Calls(1); // X2 of sample 2 answers garbled: the unit gave it away
        ASSERT_TRUE(ctx->sup.NeedsLevel[1]);
        int calls = 0;
        for (; calls < 200 && ctx->sup.NeedsLevel[1]; ++calls) {
            if (c.unit != 0) {
                if (c.write)
                    Write(c.unit, c.letter, 1, 100 + calls);
                else
                    Read(c.unit, c.letter, 1);
                ASSERT_EQ(ctx->link.CommStatus, StatusOk);
            }
            ReadNextValue(*ctx);
        }
        EXPECT_FALSE(ctx->sup.NeedsLevel[1]) << "the levelling never ended";
        if (baseline < 0)
            baseline = calls;
        EXPECT_EQ(calls, baseline) << "calls of the acquisition until the stores were level";
        for (int mark = 0; mark < 3; ++mark) {
            ctx->core.RecState[1] = 2;
            Calls(20);
        }
        const auto rows = Rows(1);
        ASSERT_EQ(rows.size(), 2u + 7u) << "sample 2 keeps its row, samples 3..8 are whole";
        EXPECT_EQ(rows[2], (std::vector<int>{201, kNoValue, 203})) << "the value given away is no value";
        for (const auto& row : rows)
            EXPECT_TRUE(OneSamplingTime(row)) << row[0] << " " << row[1] << " " << row[2];
    }
}

} // namespace

// The simplest case of a sample stored in the middle of a row: both stores full (896 samples), the
// row's first value read (input 2's), a sample stored, input 1's read. A unit that drops a full
// store's oldest sample then hands out sample 2 for input 1, one that refuses the new sample sample
// 1; the counts cannot tell which. The row keeps input 2's value, which is sure, and no value for
// input 1; once the unit's next sample is in, every store holds it, and the sample whose row comes
// from the inputs' stores at that moment keeps only input 1's value. Every row holds one sampling
// time, whatever the unit does, and each values lost is counted.
TEST_F(Acquisition, ASampleStoredInTheMiddleOfARowOfFullStoresJoinsNoTwoSamplingTimes)
{
    constexpr int kPer = 4;
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "full stores refuse a new sample" : "full stores drop their oldest");
        NewRun();
        Open(1);
        Install(1, 1, {1, 2});
        emu->RefuseWhenFull(1, refuse);
        StoreNumbered(*emu, 1, {1, 2}, 1, 896, kPer);
        NoteStoreCount(*ctx, 1, 896); // the start's count
        emu->ClearRequests();
        emu->SampleAfterRequests(2, 1, {1, 2}, int16_t(kPer * 897)); // right after X2
        emu->SampleAfterRequests(10, 1, {1, 2}, int16_t(kPer * 898));
        Calls(6);
        // R2, X2, X1, R2, R1 (the counts before and after the row), then R1 until the next sample.
        EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"nvB2?", "np12?", "np11?", "nvB2?", "nvB1?", "nvB1?"}));
        EXPECT_EQ(Rows(1), (Rows_{{kNoValue, kPer + 2}, {kNoValue, kPer + 2}}));
        ReadUnitEmpty({1, 2});
        const Rows_ rows = Rows(1);
        for (const auto& row : rows)
            ASSERT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
        Rows_ expect{{kNoValue, kPer + 2}, {kNoValue, kPer + 2}};
        for (int k = refuse ? 2 : 3; k <= (refuse ? 896 : 897); ++k)
            expect.push_back(k == 897 ? std::vector<int>{kPer * k, kPer * k} : std::vector<int>{kPer * k + 1, kPer * k + 2});
        expect.push_back({kPer * 898, kNoValue});
        EXPECT_EQ(rows.size(), expect.size());
        for (size_t k = 0; k < std::min(rows.size(), expect.size()); ++k)
            EXPECT_EQ(rows[k], expect[k]) << "row " << k;
        EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows)) << "the count says what the file holds";
        EXPECT_EQ(ctx->sup.ValuesSetAside[1], 2) << "the two values that came and were not written are said apart";
        EXPECT_EQ(ctx->sup.SamplesDropped[1], 0);
    }
}

// A value lost in a row read from full stores, with the counts read before the unit's next sample:
// the lost value's count, and the count of the row's first input (read once: one fewer than before
// the row shows that no sample came), tell whether the unit handed the value out (its answer lost)
// or kept it (its request lost), whatever a full store does with a new sample. Handed out, its row
// keeps its place with no value for it; kept, it is read again. Either way every later row holds
// both inputs' values of one sampling time, nothing is set aside, and the counts never doubt. A
// value of the row's first input is told by its own count only where that shows one fewer; one
// kept leaves as many as a value handed out with a sample after it would, and the test keeps to
// the values it is sure of, as after any value the counts cannot tell. A count whose answer is lost
// too is asked again.
TEST_F(Acquisition, AValueLostFromFullStoresIsToldByTheCountsBeforeTheNextSample)
{
    constexpr int kPer = 4;
    const struct {
        bool refuse;
        int lost;    // the input whose value is lost: a row reads input 2, then input 1
        bool handed; // its answer lost after the unit handed the value out, else its request lost
        bool told;
        bool countLost = false; // the answer of the first count read after it lost as well
    } cases[] = {
        {false, 1, true, true}, {true, 1, true, true}, {false, 1, false, true}, {true, 1, false, true},
        {false, 2, true, true}, {true, 2, true, true}, {false, 2, false, false}, {true, 2, false, false},
        {false, 1, true, true, true}, {true, 1, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refuse ? "refusing" : "dropping") + " stores, input " + std::to_string(c.lost)
                     + (c.handed ? ", answer lost" : ", request lost") + (c.countLost ? ", then a count's answer" : ""));
        NewRun();
        Open(1);
        Install(1, 1, {1, 2});
        ctx->core.SampleTime[1] = 10;
        emu->RefuseWhenFull(1, c.refuse);
        StoreNumbered(*emu, 1, {1, 2}, 1, 896, kPer);
        NoteStoreCount(*ctx, 1, 896);
        Calls(c.lost == 1 ? 2 : 1); // the count before the row, and input 2's value where 1's is lost
        if (c.handed)
            emu->LoseAnswers(1, 100);
        else
            emu->SetFault(1, Fault::Silent, 1);
        Calls(1);
        emu->LoseAnswers(1, 0);
        if (c.countLost) {
            emu->LoseAnswers(1, 100);
            const size_t before = emu->LostAnswers(1);
            for (int call = 0; call < 10 && emu->LostAnswers(1) == before; ++call) {
                NextMark(1);
                ReadNextValue(*ctx);
            }
            emu->LoseAnswers(1, 0);
            ASSERT_EQ(emu->Requests().back().substr(0, 3), "nvB") << "a count's answer lost";
        }
        const bool doubted = ReadUnitEmpty({1, 2});
        const Rows_ rows = Rows(1);
        for (const auto& row : rows)
            ASSERT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
        EXPECT_EQ(doubted, !c.told);
        if (!c.told)
            continue;
        std::vector<int> first{kPer + 1, kPer + 2};
        if (c.handed)
            first[size_t(c.lost - 1)] = kNoValue;
        Rows_ expect{first, first};
        for (int k = 2; k <= 896; ++k)
            expect.push_back({kPer * k + 1, kPer * k + 2});
        EXPECT_EQ(rows, expect);
        EXPECT_EQ(ctx->sup.ValuesSetAside[1], 0);
        EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows)) << "the count says what the file holds";
    }
}

// The unit restarts (its stores emptied) while the counts are telling what became of a value lost
// from its full stores: the counts after it fit no reading, and the value is left in doubt. A
// count after that shows the stores emptied, all at once and so level again: the doubt ends
// there, and the stores are measured again. Every row holds one sampling time, and each of
// the unit's new samples has its row whole.
TEST_F(Acquisition, AUnitThatRestartsWhileALostValueIsToldLeavesNoRowOfTwoSamplingTimes)
{
    constexpr int kPer = 4;
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refusing stores" : "dropping stores");
        NewRun();
        Open(1);
        Install(1, 1, {1, 2});
        ctx->core.SampleTime[1] = 10;
        emu->RefuseWhenFull(1, refuse);
        StoreNumbered(*emu, 1, {1, 2}, 1, 896, kPer);
        NoteStoreCount(*ctx, 1, 896);
        Calls(2); // the count before the row, input 2's value
        emu->LoseAnswers(1, 100);
        Calls(1); // input 1's value, its answer lost
        emu->LoseAnswers(1, 0);
        emu->EmptyAfterRequests(1, 1); // right after the first count that tells
        NextMark(1);
        Calls(2);
        StoreNumbered(*emu, 1, {1, 2}, 1001, 5, kPer);
        ReadUnitEmpty({1, 2});
        const Rows_ rows = Rows(1);
        for (const auto& row : rows)
            EXPECT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
        ASSERT_GE(rows.size(), 5u);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(rows[rows.size() - 5 + size_t(k)], (std::vector<int>{kPer * (1001 + k) + 1, kPer * (1001 + k) + 2}))
                << "sample " << 1001 + k;
    }
}

// A unit on a lossy line stores a sample of its inputs every second, faster than its test takes
// them: its stores fill and stay full for half an hour, on the test clock. A full store drops its
// oldest sample for a new one, or refuses the new one. No row joins two sampling times either way,
// the rows keep their order, the values written as no value are counted as the file holds them, and
// the samples the unit lost because its stores were full are counted.
TEST_F(Acquisition, FullStoresOfALossyUnitJoinNoTwoSamplingTimesAndTheirLossesAreCounted)
{
    constexpr int kPer = 4;
    for (const bool refuse : {false, true}) {
        for (const int n : {2, 3}) {
            SCOPED_TRACE(std::to_string(n) + " inputs, " + (refuse ? "full stores refuse a new sample" : "full stores drop their oldest"));
            const std::vector<int> inputs = FirstInputs(n);
            // A fast unit sampling every second; it recorded unattended for a while before the
            // program started.
            StartLossyUnitHolding(inputs, 1, refuse, 880, kPer);
            int stored = 880;
            RunOnASharedLine(1800, [&](double elapsed) {
                while (elapsed >= stored - 880 + 1)
                    StoreNumbered(*emu, 1, inputs, ++stored, 1, kPer);
            });
            // The store whose counts the program reads (the one read first in a row, which loses
            // the fewest) has its losses counted as the unit's; the others lose the samples that
            // came while a row was read, which the levelling drops from the first: together they
            // are the sampling times the full stores cost. Values lost on the line are neither.
            size_t leastLost = SIZE_MAX, mostLost = 0;
            for (const int i : inputs) {
                leastLost = std::min(leastLost, emu->LostWhenFull(1, i));
                mostLost = std::max(mostLost, emu->LostWhenFull(1, i));
            }
            ASSERT_GT(leastLost, 300u) << "the stores were full for most of the run";
            // The unit stops sampling and losing answers: what it holds comes in.
            emu->LoseAnswers(1, 0);
            ReadUnitEmpty(inputs);
            const Rows_ rows = Rows(1);
            int previous = 0, twoTimes = 0;
            for (const auto& row : rows) {
                if (!OneSamplingTime(row, kPer)) {
                    ++twoTimes;
                    continue;
                }
                const int sample = SampleOf(row, kPer);
                if (sample < 0)
                    continue;
                EXPECT_GE(sample, previous) << "in order";
                previous = sample;
            }
            EXPECT_EQ(twoTimes, 0) << "rows of two sampling times, of " << rows.size();
            EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows)) << "the count says what the file holds";
            // Every no-value mark is a value lost on the line or one that came and is said to be set
            // aside: the window does not put the values the program could not place on the line.
            const int setAside = ctx->sup.ValuesSetAside[1];
            EXPECT_GT(setAside, 0);
            EXPECT_LE(NoValueMarks(rows) - setAside, int(ValuesLostOnTheWay(*emu, 1, kPer).size()))
                << setAside << " set aside of " << NoValueMarks(rows);
            const auto counted = size_t(ctx->sup.SamplesLostFull[1]);
            EXPECT_NEAR(double(counted), double(leastLost), std::max(3.0, 0.02 * double(leastLost)))
                << counted << " counted, " << leastLost << " lost in the store counted";
            const auto withDropped = counted + size_t(ctx->sup.SamplesDropped[1]);
            EXPECT_NEAR(double(withDropped), double(mostLost), 0.1 * double(mostLost))
                << withDropped << " counted or dropped, " << mostLost << " lost in the store that lost the most";
            EXPECT_NE(info.size(), 0u);
            EXPECT_NE(std::find(info.begin(), info.end(), QStringLiteral("test 1: its unit's stores are full, samples are lost there").toStdString()), info.end())
                << "said where the user looks";
        }
    }
}

// A unit that recorded unattended until its stores were full, on a line it shares and that loses
// one answer in ten, sampling every 10 s as its test does: while the program reads its stores
// down, a value lost on the way is told by the counts before the unit's next sample, whether its
// full stores drop their oldest sample or refuse the new one. At least nine in ten of the values
// that reached the program are in their rows, every row holds one sampling time, and the count of
// no values says what the file holds.
TEST_F(Acquisition, FullStoresReadDownOnALossyLineKeepTheValuesThatCame)
{
    constexpr int kPer = 4;
    for (const bool refuse : {false, true}) {
        for (const int n : {2, 3}) {
            SCOPED_TRACE(std::to_string(n) + " inputs, " + (refuse ? "full stores refuse a new sample" : "full stores drop their oldest"));
            const std::vector<int> inputs = FirstInputs(n);
            StartLossyUnitHolding(inputs, 10, refuse, 896, kPer);
            int stored = 896;
            RunOnASharedLine(1800, [&](double elapsed) {
                while (elapsed >= 10.0 * (stored - 896 + 1))
                    StoreNumbered(*emu, 1, inputs, ++stored, 1, kPer);
            });
            emu->LoseAnswers(1, 0);
            ReadUnitEmpty(inputs);
            const Rows_ rows = Rows(1);
            int twoTimes = 0;
            for (const auto& row : rows)
                twoTimes += OneSamplingTime(row, kPer) ? 0 : 1;
            EXPECT_EQ(twoTimes, 0) << "rows of two sampling times, of " << rows.size();
            EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows)) << "the count says what the file holds";
            // Every sample the unit stored and still held at the start or stored since was handed
            // out: less those its full stores lost, and those whose answer went astray.
            size_t handed = 0;
            for (const int i : inputs)
                handed += size_t(stored) - emu->LostWhenFull(1, i) - emu->Stored(1, i);
            const size_t reached = handed - ValuesLostOnTheWay(*emu, 1, kPer).size();
            // The first row stands twice in a new file.
            const size_t kept = (rows.size() - 1) * size_t(n) - size_t(NoValueMarks(rows)) + size_t(std::count(rows[0].begin(), rows[0].end(), kNoValue));
            EXPECT_GE(double(kept), 0.9 * double(reached)) << kept << " of " << reached << " values that came are in their rows";
            EXPECT_LE(kept, reached);
        }
    }
}

// A unit whose sampling time was set from the terminal to one second, while its test takes a sample
// every 10 s, on a line it shares (the test gets every 16th tick): its stores fill up. The test's
// counts, read now and then, show the unit storing faster than the test's sampling time, so the
// stores are checked as they fill, the note says they are full, and the samples they lost are
// counted by what the unit does.
TEST_F(Acquisition, AUnitStoringFasterThanItsTestIsSeenFillingItsStores)
{
    constexpr int kPer = 4;
    Open(1);
    Install(1, 1, {1, 2});
    ASSERT_EQ(ctx->core.SampleTime[1], 10);
    const double start = clock.Monotonic();
    double mark = start;
    int stored = 0, step = 0;
    while (clock.Monotonic() - start < 5400) {
        while (clock.Monotonic() - start >= stored + 0.37)
            StoreNumbered(*emu, 1, {1, 2}, ++stored, 1, kPer);
        if (clock.Monotonic() >= mark) {
            mark += 10;
            NextMark(1);
        }
        if (++step % 16 == 0)
            ReadNextValue(*ctx);
        clock.Advance(0.05);
    }
    const size_t lost = emu->LostWhenFull(1, 1);
    ASSERT_GT(lost, 500u) << "the stores were full for a good while";
    EXPECT_NEAR(double(ctx->sup.SamplesLostFull[1]), double(lost), 0.05 * double(lost))
        << ctx->sup.SamplesLostFull[1] << " counted, " << lost << " lost in the store";
    EXPECT_NE(std::find(info.begin(), info.end(), QStringLiteral("test 1: its unit's stores are full, samples are lost there").toStdString()), info.end())
        << "said where the user looks";
    for (const auto& row : Rows(1))
        EXPECT_TRUE(OneSamplingTime(row, kPer)) << ::testing::PrintToString(row);
}

// A test of one input on a unit that loses a tenth of its answers and stores a sample every second:
// it reads the input's count before each value, so a value handed out into an answer that was lost
// shows by the count after it and the unit's sampling clock. Its row keeps its place with no value;
// a value that came is never marked, and a count that cannot tell is counted.
TEST_F(Acquisition, AOneInputTestKeepsItsRowsInPlaceOnALossyLine)
{
    constexpr int kPer = 10;
    for (const unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        NewRun();
        Open(1);
        Install(1, 1, {1});
        ctx->core.SampleTime[1] = 1;
        ctx->sup.ActiveFormCode = CodeCtrl;
        emu->LoseAnswers(1, 10, seed);
        const double start = clock.Monotonic();
        int stored = 0;
        while (clock.Monotonic() - start < 900) {
            // The unit's clock runs a little after the program's marks.
            while (clock.Monotonic() - start >= stored + 0.37)
                StoreNumbered(*emu, 1, {1}, ++stored, 1, kPer);
            Timer_Main_Timer(*ctx);
            clock.Advance(0.05);
        }
        // The line mends; the unit samples on while what it holds comes in.
        const int run = stored;
        emu->LoseAnswers(1, 0);
        while (clock.Monotonic() - start < 930) {
            while (clock.Monotonic() - start >= stored + 0.37)
                StoreNumbered(*emu, 1, {1}, ++stored, 1, kPer);
            Timer_Main_Timer(*ctx);
            clock.Advance(0.05);
        }
        const Rows_ rows = Rows(1);
        ASSERT_GT(rows.size(), size_t(run)) << "every sample of the run has come in";
        // Sample k's row is row k (the first sample is written twice).
        int inPlace = 0, marksOnValuesThatCame = 0;
        std::set<int> handedOut;
        for (const auto& [sample, input] : ValuesLostOnTheWay(*emu, 1, kPer))
            handedOut.insert(sample);
        for (size_t place = 1; place <= size_t(run); ++place) {
            const int v = rows[place][0];
            if (v != kNoValue && v / kPer == int(place))
                ++inPlace;
            else if (v == kNoValue && handedOut.count(int(place)))
                ++inPlace;
            if (v == kNoValue && !handedOut.count(int(place)))
                ++marksOnValuesThatCame;
        }
        EXPECT_GE(100 * inPlace, 97 * run) << inPlace << " of " << run << " rows in place";
        EXPECT_LE(marksOnValuesThatCame, ctx->sup.ValuesUnsure[1]) << "a mark on a value that came only where the count said it could not tell";
        EXPECT_EQ(ctx->sup.ValuesLost[1], NoValueMarks(rows));
    }
}
