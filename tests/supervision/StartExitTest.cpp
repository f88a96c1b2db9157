#include "FakeViews.h"
#include "LinkFixture.h"
#include "PortLocks.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "platform/Desktop.h"
#include "platform/Display.h"
#include "platform/Signals.h"
#include "supervision/Acquisition.h"
#include "supervision/Shutdown.h"
#include "supervision/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The first activation and the shutdown against emulated units, with the data folder in a
// temporary program folder and the window's hooks recorded.
class StartExit : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->core.AppPath = tmp.path() + QLatin1Char('/');
        data = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(data);
        ctx->settings.DefPath = data;
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? messages : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
        ctx->views.main = &mainWindow;
        ctx->views.program = &program;
    }

    // The context as a new run of the program finds it: no shutdown done, nothing unsaved, no
    // message shown yet.
    void NewRun()
    {
        ctx->sup = SupervisionState{};
        ctx->core.NotSaved = false;
        messages.clear();
        notices.clear();
    }

    // A data file of a recording test, written the way the program writes it; returns its name.
    QString MakeTest(int t, int unit, int ctrl, int ref, const char* code, bool recording = true)
    {
        TestRecord& r = ctx->core.TestTable[t];
        r = TestRecord{};
        r.UnitNo = static_cast<int16_t>(unit);
        r.InputCount = 2;
        r.CtrlInput = static_cast<int16_t>(ctrl);
        r.RefInput = static_cast<int16_t>(ref);
        r.InputRole[ctrl] = 1;
        r.InputRole[ref] = 2;
        r.Designation = QString::fromLatin1(code) + QStringLiteral(": oven");
        r.Recording = recording ? 1 : 0;
        ctx->core.DataFileDir[t] = data;
        NewDataFile(*ctx, t, 1);
        const QString name = ctx->core.DataFileName[t];
        CloseDataFile(*ctx, t);
        // What a fresh program knows: only the settings.
        ctx->core.TestTable[t] = TestRecord{};
        ctx->core.DataFileName[t].clear();
        ctx->core.RecState[t] = 0;
        return name;
    }

    QByteArray FileBytes(const QString& name) const
    {
        QFile f(data + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp;
    QString data;
    std::vector<std::string> messages; // shown and waited for
    std::vector<std::string> notices;  // shown without holding the program
    FakeMainWindow mainWindow;
    FakeProgram program;
    std::map<int, bool>& rows = mainWindow.rows;
    std::vector<std::string>& info = mainWindow.info;
    bool& timerOn = program.timerOn;
};

TEST_F(StartExit, FirstActivationAsksTheUnitsInItsOrder)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetPresent(3); // no test on unit 3: never asked
    MakeTest(1, 1, 1, 2, "AAA");
    MakeTest(2, 2, 3, 4, "BBB");
    emu->PushSamples(1, 1, std::vector<int16_t>(120, 4));
    emu->PushSamples(1, 2, std::vector<int16_t>(120, 5));
    emu->PushSamples(2, 4, std::vector<int16_t>(500, 6));
    emu->PushSamples(2, 3, std::vector<int16_t>(500, 7));
    emu->ClearRequests();

    MainFirstActivation(*ctx);

    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{
                                   "nvB2?", "nvB1?", "nvB2?",               // stored samples, level
                                   "n1vB4?", "n1vB3?", "n1vB4?",
                                   "np32=0\r", "np33=0\r", "np34=0\r",      // unit 1: all but controller 1
                                   "n1p31=0\r", "n1p32=0\r", "n1p34=0\r",   // unit 2: all but controller 3
                               }));
    EXPECT_TRUE(rows[1] && rows[2]);
    EXPECT_FALSE(rows[3]);
    EXPECT_EQ(ctx->sup.PendingTest, 2);
    EXPECT_EQ(ctx->sup.PendingCount, 500);
    EXPECT_EQ(info, std::vector<std::string>{"reading from Tovmar:  500"});
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    EXPECT_TRUE(timerOn);
    EXPECT_NEAR(ctx->sup.FlushDeadline, clock.Timer() + 1200, 0.01);
    EXPECT_TRUE(messages.empty());

    EXPECT_FALSE(ctx->sup.NeedsLevel[1] || ctx->sup.NeedsLevel[2]) << "levelled in the start-up";

    // The countdown follows the rows of the second test, from its first values on.
    ctx->sup.AcqTest = 2;
    ctx->sup.AcqInput = 15;
    ReadNextValue(*ctx);
    EXPECT_EQ(info.back(), "reading from Tovmar:  500");
    ReadNextValue(*ctx);
    EXPECT_EQ(info.back(), "reading from Tovmar:  499");

    // A second activation does nothing.
    emu->ClearRequests();
    MainFirstActivation(*ctx);
    EXPECT_TRUE(emu->Requests().empty());
}

TEST_F(StartExit, SmallCountsAreNotShownAndSilentUnitsAreLeftAlone)
{
    Open(1);
    MakeTest(1, 1, 1, 2, "AAA");
    MakeTest(2, 4, 1, 2, "DDD"); // unit 4 does not answer
    emu->PushSamples(1, 1, {1, 2, 3});
    emu->PushSamples(1, 2, {1, 2, 3});
    emu->ClearRequests();
    MainFirstActivation(*ctx);
    EXPECT_TRUE(info.empty());
    EXPECT_EQ(ctx->sup.PendingCount, 3);
    // The counts of unit 1 (level), then Z2..Z4 of unit 1; the silent unit 4 gets nothing after
    // its R read, and its test is levelled by the ticks once the unit answers.
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"nvB2?", "nvB1?", "nvB2?", "n3vB2?", "np32=0\r", "np33=0\r", "np34=0\r"}));
    EXPECT_FALSE(ctx->sup.NeedsLevel[1]);
    EXPECT_TRUE(ctx->sup.NeedsLevel[2]);
}

TEST_F(StartExit, DamagedOrMissingFilesAreReportedAndTheDefaultTestTakesOver)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    ctx->settings.ActiveFile[3] = QStringLiteral("M260101A.GON");
    QFile damaged(data + QStringLiteral("/M260101A.BAD"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(999, 'x'));
    damaged.close();
    ctx->settings.ActiveFile[5] = QStringLiteral("M260101A.BAD");
    // Slot 1 holds leftovers that the default test must not take over.
    ctx->core.TestTable[1].StopAction = 2;
    ctx->core.TestTable[1].InputRole[9] = 3;

    MainFirstActivation(*ctx);

    EXPECT_EQ(messages, (std::vector<std::string>{"Read  file|M260101A.GON  not found !",
                                                 "Read  file|M260101A.BAD  is damaged !"}));
    EXPECT_TRUE(ctx->settings.ActiveFile[3].isEmpty());
    EXPECT_TRUE(ctx->settings.ActiveFile[5].isEmpty());
    EXPECT_EQ(FileBytes(QStringLiteral("M260101A.BAD")), QByteArray(999, 'x')) << "left on disk as it was";
    EXPECT_FALSE(rows[3] || rows[5]);
    EXPECT_TRUE(rows[1]);
    EXPECT_EQ(ctx->core.DataFileName[1], QStringLiteral("M011111A.NEW"));
    EXPECT_EQ(ctx->settings.ActiveFile[1], QStringLiteral("M011111A.NEW"));
    EXPECT_TRUE(ctx->settings.SettingsChanged);
    const TestRecord& r = ctx->core.TestTable[1];
    EXPECT_EQ(r.Designation.Trimmed(), QStringLiteral("NEW: Default"));
    EXPECT_EQ(r.StopAction, 0);
    EXPECT_EQ(r.InputRole[9], 0);
    EXPECT_EQ(r.InputCount, 2);
    EXPECT_EQ(r.InputName[2].Trimmed(), QStringLiteral("reference"));
    EXPECT_EQ(r.StartTime.Trimmed(), QStringLiteral("11-11-2001 / 00:00"));
    EXPECT_EQ(FileBytes(QStringLiteral("M011111A.NEW")).size(), 1000);
}

TEST_F(StartExit, ExistingDefaultFileIsOpenedOrLeftAloneNeverWrittenOver)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    // A valid default file with rows, from an earlier run.
    TestRecord r{};
    r.UnitNo = 2;
    r.InputCount = 1;
    r.CtrlInput = 1;
    r.RefInput = 1;
    r.InputRole[1] = 1;
    r.Sampling = 6;
    r.Designation = QStringLiteral("NEW: kept");
    QByteArray bytes = RecordToBytes(r) + QByteArray("\x01\x00\x02\x00", 4);
    QFile f(data + QStringLiteral("/M011111A.NEW"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    CreateDefaultTest(*ctx);
    EXPECT_EQ(ctx->core.TestTable[1].Designation.Trimmed(), QStringLiteral("NEW: kept"));
    EXPECT_EQ(ctx->core.SampleCount[1], 2);
    CloseDataFile(*ctx, 1);
    EXPECT_EQ(FileBytes(QStringLiteral("M011111A.NEW")), bytes);

    // Something that is not a data file under that name: reported, left alone.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(1500, '\0'));
    f.close();
    CreateDefaultTest(*ctx);
    EXPECT_EQ(messages.back(), "Read  file|M011111A.NEW  is not a Tovmar-file !");
    EXPECT_TRUE(ctx->core.DataFileName[1].isEmpty());
    EXPECT_EQ(FileBytes(QStringLiteral("M011111A.NEW")), QByteArray(1500, '\0'));
}

TEST_F(StartExit, ShutdownCollectsWhatWasDueWithinTenSeconds)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetPresent(3);
    ctx->settings.ActiveFile[1] = MakeTest(1, 1, 1, 2, "AAA");
    ctx->settings.ActiveFile[2] = MakeTest(2, 2, 1, 2, "BBB");
    ctx->settings.ActiveFile[3] = MakeTest(3, 3, 1, 2, "CCC");
    ctx->settings.ActiveFile[4] = MakeTest(4, 1, 3, 4, "DDD");
    MainFirstActivation(*ctx);
    // Due tests 1 and 2 hold two samples each; test 3 is recording but not due; test 4's unit
    // has nothing left.
    for (int u : {1, 2}) {
        emu->PushSamples(u, 1, {int16_t(10 * u), int16_t(10 * u + 1)});
        emu->PushSamples(u, 2, {int16_t(20 * u), int16_t(20 * u + 1)});
    }
    emu->PushSamples(3, 1, {99});
    emu->PushSamples(3, 2, {99});
    ctx->core.RecState[3] = 1;
    ctx->settings.SettingsChanged = true;
    ctx->core.HeaderChanged[2] = true;
    mainWindow.designation = [](int) { return QStringLiteral("   renamed oven  "); };

    const float start = clock.Timer();
    PrepareExit(*ctx);
    const float spent = clock.Timer() - start;

    EXPECT_EQ(ctx->core.SampleCount[1], 2) << "one complete sample, then the test is done";
    EXPECT_EQ(ctx->core.SampleCount[2], 2);
    EXPECT_EQ(emu->Stored(3, 1), 1u) << "a test that was not due is not read";
    EXPECT_LT(spent, 1.0f) << "test 4's unit answered but had nothing: the end does not wait for it";
    for (int t = 1; t <= 12; ++t)
        EXPECT_LE(ctx->core.RecState[t], 1);
    // The changed header took the designation from the table, the other one stayed.
    QFile f(DataFilePath(*ctx, 2));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(RecordFromBytes(f.read(1000)).Designation.Text(), QStringLiteral("BBB:renamed oven    "));
    Context fresh(clock);
    fresh.core.AppPath = ctx->core.AppPath;
    ReadSettings(fresh);
    EXPECT_EQ(fresh.settings.ActiveFile[2], ctx->settings.ActiveFile[2]);
    // Only once.
    emu->ClearRequests();
    PrepareExit(*ctx);
    EXPECT_TRUE(emu->Requests().empty());
}

TEST_F(StartExit, ShutdownWithASilentUnitEndsAtOnce)
{
    Open(1);
    ctx->settings.ActiveFile[1] = MakeTest(1, 5, 1, 2, "EEE"); // unit 5 is not on the line
    MainFirstActivation(*ctx);
    ctx->core.RecState[1] = 2;
    const float start = clock.Timer();
    PrepareExit(*ctx);
    EXPECT_LT(clock.Timer() - start, 0.5f);
    EXPECT_EQ(ctx->core.RecState[1], 0);
}

// A settings file that cannot be written at exit (here a folder stands in its place) does not cost
// the changed headers: they are written, every file is closed, and the exit status says that
// something was not saved. Ended by the operator, the message is shown; ended by the system,
// nothing waits for a person.
TEST_F(StartExit, SettingsThatCannotBeWrittenAtExitCostNoHeader)
{
    for (const bool bySystem : {false, true}) {
        SCOPED_TRACE(bySystem ? "ended by the system" : "ended by the operator");
        Context& c = *ctx;
        NewRun();
        Open(1);
        c.settings.ActiveFile[1] = MakeTest(1, 1, 1, 2, bySystem ? "SYS" : "OPR");
        MainFirstActivation(c);
        ASSERT_FALSE(c.core.DataFileName[1].isEmpty());
        QDir(tmp.path()).mkdir(QStringLiteral("TOVMAR.USR"));
        c.settings.SettingsChanged = true;
        c.core.TestTable[1].YMax = 321;
        c.core.HeaderChanged[1] = true;
        size_t openAtEnd = 99;
        FakeProgram ending;
        ending.onEnd = [&] { openAtEnd = c.core.Files.size(); };
        const ProgramInPlace inPlace(c, ending);
        const int& ended = ending.ended;
        {
            std::optional<NoWaitScope> noWait;
            if (bySystem)
                noWait.emplace(c);
            ExitProgram(c);
        }
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(openAtEnd, 0u);
        EXPECT_EQ(ExitStatus(c), 1);
        const std::vector<std::string> said{"TOVMAR.USR|Cannot write file.\r\n" + (tmp.path() + QStringLiteral("/TOVMAR.USR")).toStdString()
                                            + "\r\n" + qt_error_string(EISDIR).toStdString()};
        EXPECT_EQ(bySystem ? notices : messages, said);
        EXPECT_TRUE((bySystem ? messages : notices).empty());
        QFile f(DataFilePath(c, 1));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(RecordFromBytes(f.read(1000)).YMax, 321) << "the header was written";
        QDir(tmp.path()).rmdir(QStringLiteral("TOVMAR.USR"));
        ClosePort(c);
    }
}

// The display lost under the running program, or while the operator's exit waits on the box that
// reports a settings file it could not write: the program ends through the shutdown without a
// window. The changed header is written with the designation the table shows, the settings when
// they can be, every file and the port are closed, nothing is shown or asked (the reports go to
// the error output), and the status says whether everything was saved. The program's end does not
// come back, as the process's does not.
TEST_F(StartExit, ALostDisplayEndsThroughTheShutdownWithoutAWindow)
{
    struct ProcessEnded {};
    struct Case {
        const char* name;
        bool settingsWritable;
        bool duringOperatorsExit;
        int status;
    };
    const Case cases[] = {
        {"while running", true, false, 0},
        {"while running, settings not writable", false, false, 1},
        {"while the operator's exit waits on its box", false, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Context& c = *ctx;
        NewRun();
        Open(1);
        c.settings.ActiveFile[1] = MakeTest(1, 1, 1, 2, "LOS");
        MainFirstActivation(c);
        ASSERT_FALSE(c.core.DataFileName[1].isEmpty());
        const QString settingsPath = tmp.filePath(QStringLiteral("TOVMAR.USR"));
        QFile::remove(settingsPath);
        if (!k.settingsWritable)
            QDir(tmp.path()).mkdir(QStringLiteral("TOVMAR.USR"));
        c.settings.SettingsChanged = true;
        c.core.TestTable[1].YMax = 321;
        c.core.HeaderChanged[1] = true;
        mainWindow.designation = [](int t) {
            return t == 1 ? std::optional<QString>(QStringLiteral(" kept oven ")) : std::nullopt;
        };
        size_t openAtEnd = 99;
        bool portOpenAtEnd = true;
        FakeProgram ending;
        ending.onEnd = [&] {
            openAtEnd = c.core.Files.size();
            portOpenAtEnd = c.link.CommOpen;
            throw ProcessEnded{};
        };
        const ProgramInPlace inPlace(c, ending);
        if (k.duringOperatorsExit) {
            c.ui.hooks.Message = [this, &c](const MessageRequest& r) -> MsgAnswer {
                messages.push_back((r.title + QStringLiteral("|") + r.text).toStdString());
                EndWithoutDisplay(c);
                return MsgAnswer::Ok;
            };
        }
        EXPECT_THROW(k.duringOperatorsExit ? ExitProgram(c) : EndWithoutDisplay(c), ProcessEnded);
        EXPECT_EQ(ending.ended, 1);
        EXPECT_EQ(openAtEnd, 0u);
        EXPECT_FALSE(portOpenAtEnd);
        EXPECT_EQ(ExitStatus(c), k.status);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(messages.size(), k.duringOperatorsExit ? 1u : 0u) << "only the box shown before the loss";
        QFile f(DataFilePath(c, 1));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const TestRecord header = RecordFromBytes(f.read(1000));
        EXPECT_EQ(header.YMax, 321) << "the header was written";
        EXPECT_EQ(header.Designation.Text().toStdString(), "LOS:kept oven       ");
        if (k.settingsWritable) {
            Context fresh(clock);
            fresh.core.AppPath = c.core.AppPath;
            ReadSettings(fresh);
            EXPECT_EQ(fresh.settings.ActiveFile[1], c.settings.ActiveFile[1]) << "the settings were written";
        }
        EXPECT_EQ(c.views.main, &mainWindow) << "the windows are back in their roles for the test";
        QDir(tmp.path()).rmdir(QStringLiteral("TOVMAR.USR"));
        SetDisplayGone(false);
        SetBusyPointer(false);
        c.ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? messages : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
    }
}

// The operator's exit waits on one of the boxes the shutdown shows (a sample lost, the settings or
// a header that cannot be written, a header still owed to a file the test has left) and the system
// ends the program meanwhile with a signal: the program ends from inside the box's wait without
// waiting for anybody. Everything the shutdown writes is written, every file and the port are
// closed, the report goes to the error output as well, and the status says that something was not
// saved. Further signals while that end runs neither end it twice nor cut it short. The program's
// end does not come back, as the process's does not.
TEST_F(StartExit, ASignalWhileTheShutdownWaitsOnItsBoxEndsTheProgramWithEverythingWritten)
{
    struct ProcessEnded {};
    enum class Box { SampleLost, Settings, Header, LeftHeader };
    const struct {
        const char* name;
        Box box;
        const char* shown; // the beginning of the box's title and text
    } cases[] = {
        {"one sample is lost", Box::SampleLost, "TOVMAR|test 1 ("},
        {"the settings cannot be written", Box::Settings, "TOVMAR.USR|Cannot write file."},
        {"the test's header cannot be written", Box::Header, "Write  file|"},
        {"a left file's header cannot be written", Box::LeftHeader, "Write  file|M241204A.SIG: "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Context& c = *ctx;
        NewRun();
        emu->SetFault(1, UnitEmulator::Fault::None);
        Open(1);
        c.settings.ActiveFile[1] = MakeTest(1, 1, 1, 2, "SIG");
        MainFirstActivation(c);
        const QString name = c.core.DataFileName[1];
        ASSERT_FALSE(name.isEmpty());
        const QString settingsPath = tmp.filePath(QStringLiteral("TOVMAR.USR"));
        QFile::remove(settingsPath);
        c.settings.SettingsChanged = true;
        c.core.TestTable[1].YMax = 321;
        c.core.HeaderChanged[1] = true;
        mainWindow.designation = [](int t) {
            return t == 1 ? std::optional<QString>(QStringLiteral(" signal oven ")) : std::nullopt;
        };
        c.sup.NeedsLevel[1] = false;
        c.core.RecState[1] = RecRecording;
        const QString away = data + QStringLiteral(".away");
        switch (k.box) {
        case Box::SampleLost:
            // The unit gives the first value of a sample and then answers no more.
            emu->PushSamples(1, 1, {11});
            emu->PushSamples(1, 2, {21});
            c.core.RecState[1] = RecDue;
            ReadNextValue(c);
            emu->SetFault(1, UnitEmulator::Fault::Silent);
            break;
        case Box::Settings:
            QDir(tmp.path()).mkdir(QStringLiteral("TOVMAR.USR"));
            break;
        case Box::Header:
            ASSERT_TRUE(QDir().rename(data, away));
            break;
        case Box::LeftHeader: {
            CoreState::LeftFile left;
            left.name = QStringLiteral("M241204A.SIG");
            left.path = tmp.filePath(QStringLiteral("gone/M241204A.SIG"));
            left.header = c.core.TestTable[1];
            left.rows = 1;
            c.core.LeftFiles.push_back(std::move(left));
            break;
        }
        }

        size_t openAtEnd = 99;
        bool portOpenAtEnd = true;
        int statusAtEnd = -1;
        FakeProgram ending;
        ending.onEnd = [&] {
            openAtEnd = c.core.Files.size();
            portOpenAtEnd = c.link.CommOpen;
            statusAtEnd = ExitStatus(c);
        };
        const ProgramInPlace inPlace(c, ending);
        // A signal comes while a box waits, and again while the end it brought about runs; the
        // event loop runs as in the box's wait. Once the program has ended, nothing of it goes on.
        int raised = 0;
        c.ui.hooks.Message = [&](const MessageRequest& r) -> MsgAnswer {
            (r.waits ? messages : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            if (raised < 3) {
                ++raised;
                ::raise(SIGTERM);
                QCoreApplication::processEvents();
            }
            if (ending.ended > 0 && r.waits)
                throw ProcessEnded{};
            return MsgAnswer::Ok;
        };
        {
            const EndSignalWatch watch([&c] { EndBySystem(c); });
            ASSERT_TRUE(watch.Watching());
            EXPECT_THROW(ExitProgram(c), ProcessEnded);
        }
        EXPECT_EQ(ending.ended, 1);
        EXPECT_EQ(openAtEnd, 0u);
        EXPECT_FALSE(portOpenAtEnd);
        EXPECT_EQ(statusAtEnd, 1);
        ASSERT_EQ(messages.size(), 1u) << "only the box that was up when the signal came";
        EXPECT_EQ(messages[0].rfind(k.shown, 0), 0u) << messages[0];
        EXPECT_NE(std::find(notices.begin(), notices.end(), messages[0]), notices.end())
            << "the report also goes where a program ended by the system keeps it";
        EXPECT_GE(raised, 2) << "a signal came while the end ran";

        if (k.box == Box::Header) {
            ASSERT_TRUE(QDir().rename(away, data));
        }
        QFile f(data + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const TestRecord header = RecordFromBytes(f.read(1000));
        if (k.box == Box::Header) {
            EXPECT_NE(header.YMax, 321) << "the folder was away";
        } else {
            EXPECT_EQ(header.YMax, 321) << "the header was written";
            EXPECT_EQ(header.Designation.Text().toStdString(), "SIG:signal oven     ");
        }
        if (k.box == Box::Settings) {
            QDir(tmp.path()).rmdir(QStringLiteral("TOVMAR.USR"));
        } else {
            Context fresh(clock);
            fresh.core.AppPath = c.core.AppPath;
            ReadSettings(fresh);
            EXPECT_EQ(fresh.settings.ActiveFile[1], name) << "the settings were written";
        }
        c.core.LeftFiles.clear();
        SetBusyPointer(false);
        c.ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? messages : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
    }
    emu->SetFault(1, UnitEmulator::Fault::None);
}

// A shutdown that saved everything ends with status 0.
TEST_F(StartExit, ShutdownThatSavedEverythingEndsWithStatusZero)
{
    Open(1);
    ctx->settings.ActiveFile[1] = MakeTest(1, 1, 1, 2, "AAA");
    MainFirstActivation(*ctx);
    ctx->settings.SettingsChanged = true;
    ExitProgram(*ctx);
    EXPECT_EQ(ExitStatus(*ctx), 0);
    EXPECT_TRUE(messages.empty());
}

// The line hangs up while a sample is being read, and the system ends the program. Values already
// taken out of the unit cannot be written as a row: the status says something was lost, and the
// error output says which test lost what and why. A hang-up between two samples loses nothing.
TEST_F(StartExit, AHangUpInTheMiddleOfASampleIsReportedAtTheEnd)
{
    const struct {
        const char* name;
        int readsBefore;
        size_t rows; // sample rows in the file at the end
        int status;
        bool reported;
    } cases[] = {
        {"in the middle of a sample", 1, 0, 1, true},
        {"between two samples", 2, 2, 0, false}, // a new file begins with its first sample twice
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Context& c = *ctx;
        NewRun();
        // Units on a line of their own: the last case's line is gone.
        emu = std::make_unique<UnitEmulator>();
        qputenv("TOVMAR_COM9", emu->SlavePath().toLocal8Bit());
        Open(1);
        c.settings.ActiveFile[1] = MakeTest(1, 1, 1, 2, "HUP");
        MainFirstActivation(c);
        const QString name = c.core.DataFileName[1];
        ASSERT_FALSE(name.isEmpty());
        c.sup.NeedsLevel[1] = false;
        emu->PushSamples(1, 1, {11});
        emu->PushSamples(1, 2, {21});
        c.core.RecState[1] = RecDue;
        for (int n = 0; n < k.readsBefore; ++n)
            ReadNextValue(c);
        emu->HangUp();
        FakeProgram ending;
        const ProgramInPlace inPlace(c, ending);
        {
            const NoWaitScope bySystem(c);
            ExitProgram(c);
        }
        EXPECT_EQ(ending.ended, 1);
        EXPECT_EQ(ExitStatus(c), k.status);
        EXPECT_EQ(size_t((FileBytes(name).size() - 1000) / 4), k.rows);
        EXPECT_TRUE(messages.empty());
        const std::vector<std::string> said{"TOVMAR|test 1 (" + name.toStdString()
                                            + "): one sample is lost: unit 1 gave the value of input 2 and then did not answer"};
        EXPECT_EQ(notices, k.reported ? said : std::vector<std::string>{});
        c.core = CoreState{};
    }
}

// A fresh program folder has no data folder: it is made at the first start, and the default test
// is created in it without a message.
TEST_F(StartExit, FirstStartMakesTheDataFolderAndTheDefaultTest)
{
    QDir(data).removeRecursively();
    ctx->settings.DefPath.clear();
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    MainFirstActivation(*ctx);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(ctx->core.DataFileName[1], QStringLiteral("M011111A.NEW"));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/M011111A.NEW")));
    EXPECT_EQ(ctx->settings.ActiveFile[1], QStringLiteral("M011111A.NEW"));
}

// The Exit path and the end after a settings file that cannot be written give the port back: no
// lock of it is left behind.
TEST_F(StartExit, EveryEndGivesThePortBack)
{
    for (const bool settingsFail : {false, true}) {
        SCOPED_TRACE(settingsFail ? "Cannot write file." : "Exit");
        ctx->sup = SupervisionState{};
        Open(1);
        const QStringList held = PortLocks(emu->SlavePath());
        if (held.isEmpty())
            GTEST_SKIP() << "the system keeps no lock file of the port here";
        FakeProgram ending;
        const ProgramInPlace inPlace(*ctx, ending);
        const int& ended = ending.ended;
        if (settingsFail) {
            QDir(tmp.path()).mkdir(QStringLiteral("TOVMAR.USR"));
            WriteSettings(*ctx);
            QDir(tmp.path()).rmdir(QStringLiteral("TOVMAR.USR"));
        } else {
            ExitProgram(*ctx);
        }
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(ctx->link.CommOpen);
        EXPECT_TRUE(PortLocks(emu->SlavePath()).isEmpty()) << held.join(u' ').toStdString();
    }
}

} // namespace
