#include "FakeViews.h"
#include "FileFaults.h"
#include "MainWindowFixture.h"
#include "PortLocks.h"
#include "Records.h"

#include "core/RecordingFile.h"
#include "core/SettingsFile.h"
#include "link/Link.h"
#include "platform/SafeFile.h"
#include "supervision/ui/AllLoad.h"
#include "supervision/MainLoop.h"
#include "supervision/Shutdown.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The program started in a program folder of its own (TOVMAR_HOME), with the manual, the settings
// file and the data files a test puts there; the settings dialog is a stand-in that counts its
// showings and closes the port as the real one does.
class Startup : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        cwd = QDir::currentPath();
        qputenv("TOVMAR_HOME", tmp.path().toLocal8Bit());
        ctx->core.AppPath.clear();
        ctx->settings = Settings{};
        ctx->ui.FormsByCode[CodeSettings] = [this] {
            ++settingsShown;
            portOpenAtSettings = ctx->link.CommOpen;
            ClosePort(*ctx);
            if (!nextPort.isEmpty())
                ctx->settings.CommPort = nextPort;
        };
        Touch(QStringLiteral("R207_132.pdf"));
    }

    void TearDown() override
    {
        load.reset();
        qunsetenv("TOVMAR_HOME");
        QDir::setCurrent(cwd);
        MainWindowFixture::TearDown();
    }

    void Touch(const QString& name)
    {
        QFile f(tmp.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // The settings file and data files of an earlier run, written by a program of its own.
    struct Earlier {
        explicit Earlier(TestClock& clock, const QString& folder) : ctx(clock)
        {
            ctx.core.AppPath = folder + QLatin1Char('/');
            SetDefaultSettings(ctx);
            ctx.ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        }
        ~Earlier() { CloseAllDataFiles(ctx); }

        void Test(int t, int unit, int ctrl, int ref, bool recording, const char* code)
        {
            TestRecord& r = ctx.core.TestTable[t];
            r = TestRecord{};
            r.UnitNo = static_cast<int16_t>(unit);
            r.InputCount = 2;
            r.CtrlInput = static_cast<int16_t>(ctrl);
            r.RefInput = static_cast<int16_t>(ref);
            r.InputRole[ctrl] = 1;
            r.InputRole[ref] = 2;
            r.Recording = recording ? 1 : 0;
            r.Designation = QString::fromLatin1(code) + QStringLiteral(": oven ") + QString::number(t);
            ctx.core.DataFileDir[t] = ctx.settings.DefPath;
            NewDataFile(ctx, t, 1);
        }
        void Write(const char* port)
        {
            ctx.settings.CommPort = QString::fromLatin1(port);
            WriteSettings(ctx);
        }

        Context ctx;
    };

    // The start-up window through to the main window's first activation.
    void Start()
    {
        load = std::make_unique<ALL_LOAD>(*ctx);
        ASSERT_TRUE(load->Form_Load());
        load->show();
        load->Form_Activate();
        ASSERT_NE(load->MainForm(), nullptr);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(load->cmdStart, &key);
    }

    Tovmar* Main() const { return load ? load->MainForm() : nullptr; }

    QString cwd;
    std::unique_ptr<ALL_LOAD> load;
    int settingsShown = 0;
    bool portOpenAtSettings = false;
    QString nextPort;
};

// ---- the start-up window ----

TEST_F(Startup, SecondCopyIsRefusedButTheLockOfACopyThatCrashedIsTakenOver)
{
    const QString lockPath = tmp.filePath(QStringLiteral("TOVMAR.LCK"));
    {
        QLockFile running(lockPath);
        ASSERT_TRUE(running.tryLock(0));
        ALL_LOAD second(*ctx);
        EXPECT_FALSE(second.Form_Load());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Program is already running !");
        EXPECT_EQ(messages[0].title, "TOVMAR");
        EXPECT_EQ(messages[0].icon, MsgIcon::Information);
        EXPECT_EQ(messages[0].buttons, MsgButtons::Ok);
    }
    // A copy that ends without giving its lock back.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        QLockFile crashed(lockPath);
        _exit(crashed.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFile::exists(lockPath));
    messages.clear();
    ALL_LOAD next(*ctx);
    EXPECT_TRUE(next.Form_Load());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ctx->core.AppPath, tmp.path() + QLatin1Char('/'));
    EXPECT_EQ(QDir::currentPath(), QFileInfo(tmp.path()).canonicalFilePath());
    // While it runs, it keeps its lock however long that is.
    QLockFile third(lockPath);
    EXPECT_FALSE(third.tryLock(0));
}

// A refused start ends with a status other than 0, as main() returns it after the answer, and also
// when the program is ended while the refusal waits for its answer: the handler of a signal or of
// the session's end runs the end of the program inside the box's wait.
TEST_F(Startup, ARefusedStartEndsWithAStatusOtherThanZeroHoweverItEnds)
{
    struct Case {
        const char* what;
        bool anotherCopy; // else the manual is missing
        bool endedWhileShown;
    };
    const Case cases[] = {
        {"another copy runs, answered", true, false},
        {"another copy runs, ended while shown", true, true},
        {"installation incomplete, answered", false, false},
        {"installation incomplete, ended while shown", false, true},
    };
    const QString lockPath = tmp.filePath(QStringLiteral("TOVMAR.LCK"));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QLockFile running(lockPath);
        if (k.anotherCopy) {
            ASSERT_TRUE(running.tryLock(0));
        } else {
            QFile::remove(tmp.filePath(QStringLiteral("R207_132.pdf")));
        }
        TestClock own;
        Context c(own);
        std::vector<QString> shown;
        c.ui.hooks.Message = [&](const MessageRequest& r) {
            shown.push_back(r.text);
            if (k.endedWhileShown)
                ExitProgram(c);
            return MsgAnswer::Ok;
        };
        FakeProgram program;
        int statusAtEnd = -1;
        program.onEnd = [&] { statusAtEnd = ExitStatus(c); };
        c.views.program = &program;
        {
            ALL_LOAD refused(c);
            EXPECT_FALSE(refused.Form_Load());
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], k.anotherCopy ? "Program is already running !" : "Installation is incomplete !");
        EXPECT_EQ(program.ended, k.endedWhileShown ? 1 : 0);
        if (k.endedWhileShown) {
            EXPECT_EQ(statusAtEnd, 1);
        }
        EXPECT_EQ(ExitStatus(c), 1);
        if (k.anotherCopy) {
            EXPECT_TRUE(running.isLocked()) << "the running copy keeps its lock";
        }
        running.unlock();
        Touch(QStringLiteral("R207_132.pdf"));
        QLockFile next(lockPath);
        EXPECT_TRUE(next.tryLock(0)) << "the refused start holds no lock";
    }
}

// A lock file that names no copy that runs is taken over: left empty or garbled by a power cut, or
// naming a process that is gone. A lock a copy holds is never taken over, not even while that copy
// has not yet written its process id (its lock file is still empty then).
TEST_F(Startup, LockThatNamesNoRunningCopyIsTakenOverButOneHeldByARunningCopyIsNot)
{
    const QString lockPath = tmp.filePath(QStringLiteral("TOVMAR.LCK"));
    // A process id that no process has any more.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

    struct Case {
        const char* what;
        bool held;          // held by a copy that runs (another lock object of this process)
        bool rewrite;       // the file's content replaced by `content`
        QByteArray content;
        bool takenOver;
    };
    static const char kGarbage[] = "\0\xff\x13 no id here\n\x01\x02";
    const QByteArray garbage(kGarbage, sizeof kGarbage - 1);
    const Case cases[] = {
        {"empty", false, true, QByteArray(), true},
        {"garbage", false, true, garbage, true},
        {"process that is gone", false, true,
         QByteArray::number(gone) + "\ntovmar\n" + QSysInfo::machineHostName().toUtf8() + "\n", true},
        {"held by a running copy", true, false, QByteArray(), false},
        {"held by a running copy, not written yet", true, true, QByteArray(), false},
        {"held by a running copy, garbled", true, true, garbage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(lockPath); // left by a row that failed
        messages.clear();
        ctx->core.AppPath.clear();
        QLockFile running(lockPath);
        if (c.held) {
            ASSERT_TRUE(running.tryLock(0));
        }
        if (c.rewrite) {
            // Rewritten in place: a running copy keeps the file it holds.
            QFile f(lockPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(c.content), c.content.size());
        }
        QFile before(lockPath);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray heldContent = before.readAll();
        before.close();

        {
            ALL_LOAD next(*ctx);
            EXPECT_EQ(next.Form_Load(), c.takenOver);
            if (c.takenOver) {
                EXPECT_TRUE(messages.empty());
                EXPECT_EQ(ctx->core.AppPath, tmp.path() + QLatin1Char('/'));
                QLockFile probe(lockPath);
                EXPECT_FALSE(probe.tryLock(0)) << "the lock is kept while the program runs";
                qint64 pid = 0;
                EXPECT_TRUE(probe.getLockInfo(&pid, nullptr, nullptr));
                EXPECT_EQ(pid, QCoreApplication::applicationPid()) << "the lock is ours";
            } else {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].text, "Program is already running !");
                EXPECT_EQ(messages[0].icon, MsgIcon::Information);
                EXPECT_TRUE(ctx->core.AppPath.isEmpty()) << "the start ends";
                QFile after(lockPath);
                ASSERT_TRUE(after.open(QIODevice::ReadOnly)) << "the running copy's lock file stays";
                EXPECT_EQ(after.readAll(), heldContent);
            }
            // Nothing but the lock itself is left in the folder.
            EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("TOVMAR.LCK*")}, QDir::Files).join(u' ').toStdString(),
                      "TOVMAR.LCK");
        }
        if (c.takenOver)
            EXPECT_FALSE(QFile::exists(lockPath)) << "given back when the program ends";
        else
            EXPECT_TRUE(running.isLocked());
    }
}

TEST_F(Startup, FolderThatIsNotWritableIsReportedAsSuch)
{
    QString folder = tmp.filePath(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0555), 0);
    if (QFile probe(folder + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
        // Permissions do not hold for this user: a file system that refuses writes does.
        probe.remove();
        folder = QStringLiteral("/sys");
    }
    std::unique_ptr<QLockFile> lock;
    if (LockProgramFolder(folder, lock) != FolderLock::NotWritable)
        GTEST_SKIP() << "no folder that refuses to be written";
    qputenv("TOVMAR_HOME", folder.toLocal8Bit());
    ALL_LOAD load(*ctx);
    EXPECT_FALSE(load.Form_Load());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("The program folder is not writable !"))) << messages[0].text.toStdString();
    EXPECT_NE(messages[0].text, "Program is already running !");
    chmod(tmp.filePath(QStringLiteral("readonly")).toLocal8Bit().constData(), 0755);
}

TEST_F(Startup, MissingManualEndsTheStartAndGivesTheLockBack)
{
    QFile::remove(tmp.filePath(QStringLiteral("R207_132.pdf")));
    {
        ALL_LOAD load(*ctx);
        EXPECT_FALSE(load.Form_Load());
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Installation is incomplete !");
    EXPECT_EQ(messages[0].title, "TOVMAR");
    EXPECT_EQ(messages[0].icon, MsgIcon::Exclamation);
    QLockFile next(tmp.filePath(QStringLiteral("TOVMAR.LCK")));
    EXPECT_TRUE(next.tryLock(0));
}

TEST_F(Startup, KeyStartsOnlyAfterTheFirstActivationAndTheCaptionFollowsTheLanguage)
{
    Earlier earlier(clock, tmp.path());
    earlier.ctx.settings.HelpLang = QStringLiteral("German");
    earlier.Write("----");
    load = std::make_unique<ALL_LOAD>(*ctx);
    ASSERT_TRUE(load->Form_Load());
    EXPECT_EQ(load->lbRelease->text(), "release   2446");
    EXPECT_EQ(load->cmdStart->text(), "Start");
    EXPECT_EQ(load->cmdStart->toolTip(), " ... to start hit any key ... ");
    EXPECT_EQ(ctx->ui.MainRight, 0);
    EXPECT_EQ(ctx->ui.MainTop, load->y());

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(load->cmdStart, &key);
    EXPECT_EQ(load->MainForm(), nullptr);

    load->show();
    load->Form_Activate();
    ASSERT_NE(Main(), nullptr);
    EXPECT_FALSE(Main()->isVisible()) << "made, not shown";
    EXPECT_TRUE(ctx->settings.SettingsRead);
    EXPECT_EQ(load->cmdStart->text(), " Start  (beliebige Taste) ");
    EXPECT_TRUE(load->TimerLoad->isActive());
    EXPECT_EQ(load->TimerLoad->interval(), 60000);

    // After 60 s the timer starts as the key would.
    load->TimerLoad_Timer();
    EXPECT_TRUE(Main()->isVisible());
    EXPECT_FALSE(load->isVisible()) << "the start-up window is unloaded";
    EXPECT_FALSE(load->TimerLoad->isActive());
    EXPECT_EQ(Main()->windowTitle(), " TOVMAR  6.1");
    EXPECT_EQ(settingsShown, 0);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
}

// ---- the main window's loading and first activation ----

TEST_F(Startup, RestoresTheTestsCountsStoredSamplesAndSwitchesOffUnusedControllersInOrder)
{
    {
        Earlier earlier(clock, tmp.path());
        earlier.Test(1, 1, 1, 2, true, "ABC");
        earlier.Test(2, 1, 3, 4, false, "DEF");
        earlier.Test(3, 2, 1, 5, true, "GHI");
        earlier.ctx.settings.ActiveFile[4] = QStringLiteral("MISSING.ABC");
        QFile damaged(earlier.ctx.settings.DefPath + QStringLiteral("/M260302Z.DMG"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("short");
        earlier.ctx.settings.ActiveFile[5] = QStringLiteral("M260302Z.DMG");
        earlier.Write("COM9");
    }
    emu->SetPresent(2);
    emu->SetPresent(3);
    // The recording tests' units hold as many samples on each recorded input.
    for (int i : {1, 2})
        emu->PushSamples(1, i, std::vector<int16_t>(120, 7));
    emu->PushSamples(1, 4, std::vector<int16_t>(900, 7)); // a test that does not record
    for (int i : {1, 5})
        emu->PushSamples(2, i, std::vector<int16_t>(500, 7));
    emu->SetVar(1, 'Y', 2, 400);

    Start();
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(settingsShown, 0);
    // Each recording test's stores are found level right after its reference's count: the other
    // input's count between two of the reference's.
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"R02?", "R01?", "R02?", "R04?", "R15?", "R11?", "R15?", "Z02=0\r",
                                                         "Z04=0\r", "Z12=0\r", "Z13=0\r", "Z14=0\r"}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "MISSING.ABC  not found !");
    EXPECT_EQ(messages[1].text, "M260302Z.DMG  is damaged !");
    EXPECT_EQ(messages[1].title, "Read  file");

    Tovmar& w = *Main();
    for (int t = 1; t <= 12; ++t)
        EXPECT_EQ(Shown(w.Sheet[static_cast<size_t>(t)]), t <= 3) << t;
    EXPECT_TRUE(ctx->settings.ActiveFile[4].isEmpty());
    EXPECT_TRUE(ctx->settings.ActiveFile[5].isEmpty());
    EXPECT_EQ(w.tx_Des[3]->text(), "oven 3");
    EXPECT_TRUE(Shown(w.lbl_Info));
    EXPECT_EQ(w.lbl_Info->text(), "reading from Tovmar:  500");
    for (QWidget* c : {static_cast<QWidget*>(w.picActual), static_cast<QWidget*>(w.cmd_Open),
                       static_cast<QWidget*>(w.Indicator), static_cast<QWidget*>(w.head[5])})
        EXPECT_TRUE(Shown(c)) << c->objectName().toStdString();
    EXPECT_EQ(w.head[5]->text(), "recorded  [h]");
    EXPECT_EQ(timer, std::vector<bool>{true});
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(ctx->sup.SelectedUnit, 0);
    EXPECT_FALSE(BusyPointerShown());

    // The first ticks refresh the table, one row each, three requests per row.
    emu->ClearRequests();
    for (int i = 0; i < 4; ++i)
        Timer_Main_Timer(*ctx);
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"Y02?", "Y01?", "Z01?", "Y04?", "Y03?", "Z03?", "Y15?",
                                                         "Y11?", "Z11?"}));
    EXPECT_EQ(w.lb_Ref[1]->text(), "20.0");
    EXPECT_EQ(ctx->sup.SelectedUnit, 1);

    // Another window in front ends the countdown for good.
    w.SaveGeometry();
    EXPECT_FALSE(Shown(w.lbl_Info));
    EXPECT_EQ(ctx->sup.PendingCount, 0);
    EXPECT_EQ(ctx->ui.MainRight, ctx->ui.MainLeft + w.frameGeometry().width());
}

TEST_F(Startup, DefaultedSettingsShowTheDialogBeforeThePortAndTheDefaultTestIsMade)
{
    QDir(tmp.path()).mkpath(QStringLiteral("tovdat"));
    Start();
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(settingsShown, 1);
    EXPECT_FALSE(portOpenAtSettings);
    EXPECT_TRUE(ctx->link.CommSimulated);
    EXPECT_EQ(ctx->settings.TypeSel, 4);
    EXPECT_TRUE(messages.empty());

    Tovmar& w = *Main();
    EXPECT_TRUE(Shown(w.Sheet[1]));
    EXPECT_FALSE(Shown(w.Sheet[2]));
    EXPECT_EQ(w.tx_Des[1]->text(), "Default");
    EXPECT_EQ(ctx->core.DataFileName[1], "M011111A.NEW");
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("tovdat/M011111A.NEW"))));
    Timer_Main_Timer(*ctx);
    EXPECT_EQ(w.lb_File[1]->text(), "m011111a.new");

    ExitProgram(*ctx);
    EXPECT_EQ(ended, 1);
    QFile settings(tmp.filePath(QStringLiteral("TOVMAR.USR")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\""));
}

// New files that writers killed in an earlier run left beside the settings and the data files, and
// the private files of killed printouts in the system's temporary folder, are cleared away at the
// start; one that another running copy is writing stays, and so do the files of other programs
// (a user's own documents may share the data folder).
TEST_F(Startup, LeftoversOfKilledWritersAreRemovedAndALiveWritersFileAndOtherProgramsFilesStay)
{
    QDir(tmp.path()).mkpath(QStringLiteral("tovdat"));
    QDir(tmp.path()).mkpath(QStringLiteral("system"));
    // The system's temporary folder is one of the test's own while the program starts.
    struct TemporaryFolder {
        const QByteArray before = qgetenv("TMPDIR");
        const bool had = qEnvironmentVariableIsSet("TMPDIR");
        explicit TemporaryFolder(const QString& path) { qputenv("TMPDIR", QFile::encodeName(path)); }
        ~TemporaryFolder()
        {
            if (had)
                qputenv("TMPDIR", before);
            else
                qunsetenv("TMPDIR");
        }
    } system(tmp.filePath(QStringLiteral("system")));
    const QStringList left{QStringLiteral(".TOVMAR.USR.tovmar-a1B2c3"), QStringLiteral("tovdat/.M260302A.ABC.tovmar-x9Y8z7"),
                           QStringLiteral("system/.M260302A.PDF.tovmar-Qw3rTy")};
    const QStringList kept{QStringLiteral(".bashrc.tmp-a1b2c3"), QStringLiteral("tovdat/.readme.tmp-2024v1"),
                           QStringLiteral("tovdat/.thesis.tmp-backup"), QStringLiteral("system/.readme.tmp-2024v1")};
    for (const QString& name : left + kept)
        Touch(name);
    Touch(QStringLiteral("tovdat/M260302B.ABC"));
    FileReplacement live;
    QString error;
    ASSERT_TRUE(live.Begin(tmp.filePath(QStringLiteral("tovdat/M260302B.ABC")), error)) << error.toStdString();
    // The settings dialog confirmed with no data folder of its own: the default one is meant.
    const auto shown = ctx->ui.FormsByCode[CodeSettings];
    ctx->ui.FormsByCode[CodeSettings] = [&] {
        shown();
        ctx->settings.DefPath.clear();
    };
    Start();
    ASSERT_NE(Main(), nullptr);
    for (const QString& name : left)
        EXPECT_FALSE(QFile::exists(tmp.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(tmp.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFile::exists(live.TemporaryPath()));
    EXPECT_TRUE(live.Commit(error)) << error.toStdString();
}

TEST_F(Startup, PortThatFailsAtStartIsReportedAndTheSettingsAreOffered)
{
    {
        Earlier earlier(clock, tmp.path());
        earlier.Write("COM8");
    }
    qputenv("TOVMAR_COM8", tmp.filePath(QStringLiteral("no-such-device")).toLocal8Bit());
    nextPort = QStringLiteral("COM9");
    Start();
    qunsetenv("TOVMAR_COM8");
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Open COM8");
    // The system's reason, and under it the device that was tried and what chose it.
    const QStringList lines = messages[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2) << qPrintable(messages[0].text);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], tmp.filePath(QStringLiteral("no-such-device")) + QStringLiteral(" (TOVMAR_COM8)"));
    EXPECT_EQ(messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(messages.size(), 1u) << "the port opened after the settings";
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(ctx->link.ErrNo, 0);
    EXPECT_TRUE(ctx->link.CommOpen);
    EXPECT_FALSE(ctx->link.CommSimulated);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
}

// ---- what a person sees ----

// The start-up window and the main window with three tests, drawn offscreen. With TOVMAR_SHOTS set
// to a folder the pictures are saved there to be looked at.
TEST_F(Startup, PicturesOfTheStartAndOfTheTableShowTheColoursOfTheCells)
{
    {
        Earlier earlier(clock, tmp.path());
        earlier.Test(1, 1, 1, 2, true, "OFA");
        earlier.Test(2, 2, 1, 3, false, "AUT");
        earlier.Test(3, 3, 2, 4, true, "OFB");
        earlier.Write("COM9");
    }
    emu->SetPresent(2);
    emu->SetVar(1, 'Y', 1, 3012);
    emu->SetVar(1, 'Y', 2, 497);
    emu->SetVar(1, 'Z', 1, 2);
    emu->SetVar(2, 'Y', 1, 6020);
    emu->SetVar(2, 'Y', 3, 510);
    emu->SetVar(2, 'Z', 1, 3);
    // Unit 3 is not on the line.
    const QString shots = qEnvironmentVariable("TOVMAR_SHOTS");

    load = std::make_unique<ALL_LOAD>(*ctx);
    ASSERT_TRUE(load->Form_Load());
    load->show();
    load->Form_Activate();
    const QImage splash = load->grab().toImage();
    if (!shots.isEmpty())
        splash.save(shots + QStringLiteral("/tovmar-splash.png"));
    EXPECT_EQ(splash.size(), load->size());

    load->cmdStart_Click();
    Tovmar& w = *Main();
    w.tx_Des[2]->setText(QStringLiteral("autoclave"));
    // The start-up asked the silent unit 3 last: the table waits until its late answer could no
    // longer come.
    while (!LineReady(*ctx))
        clock.Advance(0.1);
    for (int i = 0; i < 4; ++i)
        Timer_Main_Timer(*ctx);
    const QImage image = w.grab().toImage();
    if (!shots.isEmpty())
        image.save(shots + QStringLiteral("/tovmar-main.png"));

    // Points of the client area, in twips as the layout gives them.
    const QPoint client = w.centralWidget()->mapTo(&w, QPoint(0, 0));
    auto at = [&](int x, int y) { return image.pixelColor(client + QPoint(x / 15, y / 15)); };
    auto inRow = [&](int row, int x, int y) { return at(180 + x, 420 + 450 * (row - 1) + y); };
    EXPECT_EQ(w.centralWidget()->size(), QSize(9510 / 15, 7065 / 15)) << "9510 x 7065 twips";
    EXPECT_EQ(at(4000, 6300), QColor(0xF1, 0xF0, 0xEB)) << "window background";
    EXPECT_EQ(at(9510 - 30, 100), QColor(0xA9, 0xB4, 0xC3)) << "command panel along the right edge";
    EXPECT_EQ(inRow(1, 30, 200), QColor(0xFF, 0xFF, 0xC0)) << "unit 1 answers";
    EXPECT_EQ(inRow(3, 30, 200), QColor(0xFF, 0xE0, 0xC0)) << "unit 3 is silent";
    EXPECT_EQ(inRow(1, 2780, 200), QColor(0x80, 0xFF, 0x80)) << "iso";
    EXPECT_EQ(inRow(2, 6930, 200), QColor(0xE0, 0xE0, 0xE0)) << "recording off";
    EXPECT_EQ(inRow(1, 6930, 200), QColor(0x80, 0xFF, 0x80)) << "recording on";
    EXPECT_EQ(inRow(1, 100, 0), QColor(Qt::white)) << "upper frame line";
    EXPECT_EQ(inRow(4, 30, 200), QColor(0xF1, 0xF0, 0xEB)) << "no fourth test";
    // The hours cell ends left of the command panel.
    const QRect panel = w.picCmds->geometry();
    const QRect hours = w.sh_Rec[1]->geometry().translated(w.Sheet[1]->pos());
    EXPECT_LE(hours.right(), panel.left()) << "the command panel covers the hours";
    EXPECT_EQ(panel.right(), w.centralWidget()->width() - 1) << "the panel reaches the right edge";
    for (const QPushButton* b : {w.cmd_Work[1], w.cmd_Open}) {
        EXPECT_EQ(b->width(), 660 / 15) << "660 twips";
        EXPECT_GE(b->x(), 60 / 15);
        EXPECT_LE(b->geometry().right() + 1, panel.width() - 60 / 15) << "wholly in the panel";
    }
}

// ---- the program itself ----

// Starts the real program with its folder `home`, on its own at once, without a display.
void StartProgram(QProcess& program, const QString& exe, const QString& home,
                  QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVMAR_HOME"), home);
    env.insert(QStringLiteral("TOVMAR_SPLASH_SECONDS"), QStringLiteral("0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(channels);
    program.start(exe, {});
}

// A program folder holding the manual and the settings that a first start ended at once leaves
// (so no dialog waits), with the port given.
void PrepareProgramFolder(const QString& home, const QString& port)
{
    QFile(QDir(home).filePath(QStringLiteral("R207_132.pdf"))).open(QIODevice::WriteOnly);
    TestClock clock;
    Context setup(clock);
    setup.core.AppPath = home + QLatin1Char('/');
    SetDefaultSettings(setup);
    setup.settings.CommPort = port;
    WriteSettings(setup);
}

// The real program in a folder of its own, on simulated units, with the default test recording:
// a terminate signal ends it through the shutdown, its data file holds whole rows and its
// settings are written.
TEST(StartupProgram, TerminateSignalEndsTheProgramThroughTheShutdown)
{
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile(home.filePath(QStringLiteral("R207_132.pdf"))).open(QIODevice::WriteOnly);
    QDir(home.path()).mkpath(QStringLiteral("tovdat"));
    const QString dataFile = home.filePath(QStringLiteral("tovdat/M011111A.NEW"));
    {
        TestClock clock;
        Context setup(clock);
        setup.core.AppPath = home.path() + QLatin1Char('/');
        SetDefaultSettings(setup);
        setup.core.TestTable[1] = RecordOf(1, {1, 2}, QStringLiteral("NEW: Default"), 1, true);
        setup.core.DataFileName[1] = QStringLiteral("M011111A.NEW");
        setup.core.DataFileDir[1] = setup.settings.DefPath;
        BeginDataFile(setup, 1);
        CloseAllDataFiles(setup);
        WriteSettings(setup); // no active test: the default test is taken, and recorded at exit
    }

    QProcess program;
    StartProgram(program, exe, home.path());
    ASSERT_TRUE(program.waitForStarted(10000));
    // Until the first samples are in the file (a real wait: the program runs on its own clock).
    for (int i = 0; i < 1000 && QFileInfo(dataFile).size() < 1008; ++i)
        QThread::msleep(10);
    ASSERT_GE(QFileInfo(dataFile).size(), 1008) << "the program records";
    ASSERT_TRUE(QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK"))));

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by its own shutdown, not by the signal";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK"))));

    QFile settings(home.filePath(QStringLiteral("TOVMAR.USR")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\"")) << "the settings were written at exit";

    const qint64 size = QFileInfo(dataFile).size();
    EXPECT_EQ((size - 1000) % 4, 0) << "whole rows";
    TestClock clock;
    Context check(clock);
    check.core.DataFileName[1] = QStringLiteral("M011111A.NEW");
    check.core.DataFileDir[1] = home.filePath(QStringLiteral("tovdat"));
    OpenDataFile(check, 1);
    ASSERT_FALSE(check.core.DataFileName[1].isEmpty());
    EXPECT_GE(check.core.SampleCount[1], 2);
    EXPECT_EQ(check.core.TestTable[1].Recording, 1) << "recording goes on after the next start";
    CloseAllDataFiles(check);
}

// A program folder that holds only the program, its manual and its settings: the data folder is
// made at the first start and the default test is created in it (a message box in the way would
// hold the start, and no file would be made). The data folder, missing or empty, is the program's
// own, and the index lists it: the only box is the notice that it holds no data files yet, at the
// first start and at the next (every box that does not wait also goes to the error output).
TEST(StartupProgram, FirstStartInAFreshFolderMakesTheDataFolderAndTheDefaultTest)
{
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    PrepareProgramFolder(home.path(), QStringLiteral("----"));
    ASSERT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("tovdat"))));

    const QString dataFile = home.filePath(QStringLiteral("tovdat/M011111A.NEW"));
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first start" : "second start");
        QProcess program;
        StartProgram(program, exe, home.path(), QProcess::SeparateChannels);
        ASSERT_TRUE(program.waitForStarted(10000));
        // The notice comes when the main window lists the data folder, before the default test.
        QString errors;
        for (int i = 0; i < 1000 && !errors.contains(QStringLiteral("No data-files")); ++i) {
            program.waitForReadyRead(10);
            errors += QString::fromLocal8Bit(program.readAllStandardError());
        }
        for (int i = 0; i < 1000 && !QFileInfo::exists(dataFile); ++i)
            QThread::msleep(10);
        EXPECT_TRUE(QFileInfo::exists(dataFile)) << "the default test in the new data folder";
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0);
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        // One line, the folder after one blank.
        EXPECT_TRUE(errors.contains(QStringLiteral("Open: No data-files in ") + home.filePath(QStringLiteral("tovdat")) + u'\n'))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(u'\r')) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("Creation of Index"))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("No such file"))) << errors.toStdString();
        QFile settings(home.filePath(QStringLiteral("TOVMAR.USR")));
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\""));
    }
}

// The real program on emulated units, ended by the system's signals: it gives the port back, so no
// lock of the port is left behind for the next program on the line.
TEST(StartupProgram, SignalsEndTheProgramWithThePortGivenBack)
{
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        UnitEmulator emu;
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        PrepareProgramFolder(home.path(), QStringLiteral("COM1"));
        qputenv("TOVMAR_COM1", emu.SlavePath().toLocal8Bit());
        QProcess program;
        StartProgram(program, exe, home.path());
        qunsetenv("TOVMAR_COM1");
        ASSERT_TRUE(program.waitForStarted(10000));
        // The first activation asks the units for their stored samples once the port is open.
        ASSERT_TRUE(emu.WaitForRequests(1, 10000)) << "the program talks to the units";
        const QStringList held = PortLocks(emu.SlavePath());
        ::kill(static_cast<pid_t>(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        if (held.isEmpty())
            GTEST_SKIP() << "the system keeps no lock file of the port here";
        EXPECT_TRUE(PortLocks(emu.SlavePath()).isEmpty()) << held.join(u' ').toStdString();
    }
}

// The rows of a data file as (input 1, input 2) pairs.
std::vector<std::pair<int, int>> RowsOf(const QByteArray& file)
{
    std::vector<std::pair<int, int>> rows;
    for (qsizetype at = 1000; at + 4 <= file.size(); at += 4)
        rows.emplace_back(qFromLittleEndian<int16_t>(file.constData() + at), qFromLittleEndian<int16_t>(file.constData() + at + 2));
    return rows;
}

// How often the program began to bring its unit's stores level while it recorded: a request for
// a sample count (variable R) right after one for a sample's value (variable X), other requests
// (the table's live values) between them aside. Once it records, the program asks for counts only
// where an answer to a value did not come in time: that value is gone with its answer, and the
// program drops the other values of that sample before it takes the next.
int LevellingsWhileRecording(const UnitEmulator& emu)
{
    int levellings = 0;
    char previous = 0; // of the requests for values and counts
    for (const std::string& r : emu.Requests()) {
        const char letter = r.empty() ? 0 : r[0];
        if (letter != 'X' && letter != 'R')
            continue;
        levellings += letter == 'R' && previous == 'X' ? 1 : 0;
        previous = letter;
    }
    return levellings;
}

// Two copies of the real program, each with a program folder of its own and its own unit on a
// line of its own, whose settings name the same data folder and the same recording test. The
// first copy records the test; the second does not take it and says so once, and never reads its
// unit's samples for it. The first copy's file holds only its own rows, all of them: through the
// header rewrite that replaces the full file and the continuation in a new file, every sample its
// unit stored is in a file that the data folder shows.
//
// The units answer from a thread of this process, which on a busy machine may get a processor
// later than a unit's answer is due. The program then takes the answer for lost, as it must, and
// drops that sample: so where it brought the unit's stores level while recording, the files may
// lack as many samples as it did so, and every row that is there is still a whole sample of this
// copy's unit, in order, none twice but the first row of each file.
TEST(StartupProgram, TwoCopiesOnOneDataFolderNeverWriteOneFile)
{
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    QTemporaryDir homeA, homeB, shared;
    ASSERT_TRUE(homeA.isValid() && homeB.isValid() && shared.isValid());
    const QString data = shared.filePath(QStringLiteral("tovdat"));
    QDir().mkpath(data);
    const QString name = QStringLiteral("M261213A.ABC");
    const QString first = data + QStringLiteral("/") + name;
    const QString next = data + QStringLiteral("/M261213B.ABC");
    // A fast unit sampling every second that stops after a minute: 60 samples fill the file, and
    // the test goes on in a new one.
    for (const QString& home : {homeA.path(), homeB.path()}) {
        QFile(QDir(home).filePath(QStringLiteral("R207_132.pdf"))).open(QIODevice::WriteOnly);
        TestClock clock;
        Context setup(clock);
        setup.core.AppPath = home + QLatin1Char('/');
        SetDefaultSettings(setup);
        setup.settings.CommPort = QStringLiteral("COM1");
        setup.settings.DefPath = data;
        setup.settings.ActiveFile[1] = name;
        if (!QFileInfo::exists(first)) {
            TestRecord r = RecordOf(1, {1, 2}, QStringLiteral("ABC: shared oven"), 1, true);
            r.FastUnit = 1;
            r.StopAfter = 1;
            r.StopAction = 2;
            setup.core.TestTable[1] = r;
            setup.core.DataFileName[1] = name;
            setup.core.DataFileDir[1] = data;
            BeginDataFile(setup, 1);
            CloseAllDataFiles(setup);
        }
        WriteSettings(setup);
    }
    constexpr int kSamples = 70;
    UnitEmulator emuA, emuB;
    for (auto [emu, base] : {std::pair{&emuA, 1000}, std::pair{&emuB, 5000}}) {
        emu->SetPresent(1);
        std::vector<int16_t> in1, in2;
        for (int i = 0; i < kSamples; ++i) {
            in1.push_back(int16_t(base + i));
            in2.push_back(int16_t(base + 1000 + i));
        }
        emu->PushSamples(1, 1, in1);
        emu->PushSamples(1, 2, in2);
    }
    const ino_t created = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(first).constData(), &st);
        return st.st_ino;
    }();

    QProcess a;
    qputenv("TOVMAR_COM1", emuA.SlavePath().toLocal8Bit());
    StartProgram(a, exe, homeA.path());
    ASSERT_TRUE(a.waitForStarted(10000));
    // Until the first copy records (a real wait: the program runs on its own clock).
    for (int i = 0; i < 3000 && QFileInfo(first).size() < 1000 + 4 * 5; ++i)
        QThread::msleep(10);
    ASSERT_GE(QFileInfo(first).size(), 1000 + 4 * 5) << "the first copy records";
    EXPECT_TRUE(LockedForAnotherProcess(first)) << "and holds its file";

    QProcess b;
    qputenv("TOVMAR_COM1", emuB.SlavePath().toLocal8Bit());
    StartProgram(b, exe, homeB.path(), QProcess::SeparateChannels);
    qunsetenv("TOVMAR_COM1");
    ASSERT_TRUE(b.waitForStarted(10000));
    const QString said = name + QStringLiteral(": another running copy of the program records into this file");
    QString errors;
    for (int i = 0; i < 1000 && !errors.contains(said); ++i) {
        b.waitForReadyRead(10);
        errors += QString::fromLocal8Bit(b.readAllStandardError());
    }
    EXPECT_TRUE(errors.contains(said)) << errors.toStdString();

    // The first copy fills its file and goes on in the next one with the rest of its samples;
    // where an answer came late, until its unit is empty and asked once more (what it took is then
    // written or dropped).
    const qint64 rest = 1000 + 4 * (kSamples - 60 + 1);
    size_t emptyAt = 0;
    for (int i = 0; i < 6000 && QFileInfo(next).size() < rest; ++i) {
        if (emptyAt == 0 && emuA.Stored(1, 1) + emuA.Stored(1, 2) == 0 && LevellingsWhileRecording(emuA) > 0)
            emptyAt = emuA.RequestCount();
        if (emptyAt != 0 && emuA.RequestCount() > emptyAt && emuA.Requests().back()[0] == 'X')
            break;
        QThread::msleep(10);
    }
    int levelled = LevellingsWhileRecording(emuA);
    if (levelled == 0) {
        EXPECT_EQ(QFileInfo(next).size(), rest) << "the first copy has recorded every sample";
    }
    EXPECT_TRUE(LockedForAnotherProcess(next)) << "the new file is held";
    EXPECT_FALSE(LockedForAnotherProcess(first)) << "the full one is let go";

    for (QProcess* p : {&b, &a}) {
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    errors += QString::fromLocal8Bit(b.readAllStandardError());
    EXPECT_EQ(errors.count(said), 1) << "said once: " << errors.toStdString();
    EXPECT_EQ(emuB.Stored(1, 1), size_t(kSamples)) << "the second copy took nothing out of its unit for the test";

    const QByteArray full = [&] {
        QFile f(first);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_EQ(RecordFromBytes(full.left(1000)).Recording, 0) << "its header was rewritten";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    EXPECT_NE(st.st_ino, created) << "by a new file in its place";
    const QByteArray continued = [&] {
        QFile f(next);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Also where the shutdown's last reads were late.
    levelled = LevellingsWhileRecording(emuA);
    const auto fullRows = RowsOf(full);
    const auto nextRows = RowsOf(continued);
    if (levelled == 0) {
        std::vector<std::pair<int, int>> expected{{1000, 2000}};
        for (int i = 0; i < 60; ++i)
            expected.emplace_back(1000 + i, 2000 + i);
        EXPECT_EQ(fullRows, expected) << "only the first copy's rows, all of them";
        expected = {{1060, 2060}};
        for (int i = 60; i < kSamples; ++i)
            expected.emplace_back(1000 + i, 2000 + i);
        EXPECT_EQ(nextRows, expected);
        return;
    }
    SCOPED_TRACE("the unit's stores were levelled " + std::to_string(levelled) + " time(s) while recording");
    // Whole samples of this copy's unit, in order, each once but the first row of each file.
    int last = 999;
    for (const auto* rows : {&fullRows, &nextRows}) {
        ASSERT_GE(rows->size(), 2u);
        EXPECT_EQ((*rows)[0], (*rows)[1]) << "the first sample is the first row and the second";
        for (size_t k = 1; k < rows->size(); ++k) {
            const auto [in1, in2] = (*rows)[k];
            EXPECT_EQ(in2, in1 + 1000) << "row " << k << " is not one sample";
            EXPECT_GT(in1, last) << "row " << k << " is out of order or twice";
            EXPECT_LT(in1, 1000 + kSamples) << "row " << k << " is not of this copy's unit";
            last = in1;
        }
    }
    EXPECT_EQ(fullRows.size(), 61u) << "60 samples fill the file";
    const int written = static_cast<int>(fullRows.size() + nextRows.size()) - 2;
    EXPECT_GE(written, kSamples - levelled) << "more samples are missing than answers came late";
}

} // namespace
