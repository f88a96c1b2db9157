#include "FakeViews.h"
#include "LinkFixture.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "core/ui/TovSett.h"
#include "operation/WorksheetCommands.h"
#include "supervision/Acquisition.h"
#include "supervision/Shutdown.h"
#include "supervision/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <string>
#include <vector>

namespace {

// A test's data file across a change of the data path in the settings dialog and a restart: a
// program folder of its own with the default data path (the data folder is made at the first
// start), the default test on emulated unit 1, and every message recorded.
class DataPath : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        data = tmp.path() + QStringLiteral("/tovdat");
        other = tmp.path() + QStringLiteral("/elsewhere");
        // A folder that holds a file: the settings keep it as data path when they are read.
        QDir().mkpath(other);
        QFile(other + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly);
        Prepare(*ctx);
    }

    void Prepare(Context& c)
    {
        c.core.AppPath = tmp.path() + QLatin1Char('/');
        c.ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? messages : notices).push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return MsgAnswer::Ok;
        };
        c.ui.FormsByCode[CodeDir] = [this, &c] { c.files.DirPath = other; };
        c.views.main = &mainWindow;
        c.views.program = &program;
    }

    // The first start of a fresh program folder: the default test, on unit 1.
    void FirstStart()
    {
        Open(1);
        ctx->settings.DefPath.clear();
        MainFirstActivation(*ctx);
        ASSERT_EQ(ctx->core.DataFileName[1], QStringLiteral("M011111A.NEW"));
        ASSERT_TRUE(QFileInfo::exists(file));
        ctx->core.CurTest = 1;
    }

    // The settings dialog: the path button answered with the other folder, then OK; the port is
    // opened again as the main window does after the dialog.
    void ChangeDataPath(Context& c)
    {
        TOVSETT w(c);
        w.Form_Load();
        w.Form_Activate();
        w.cmdPath_Click();
        w.CmdOK_Click();
        OpenPort(c);
        ASSERT_EQ(c.link.ErrNo, 0);
    }

    // Samples first..first+count-1 stored by unit 1 for inputs 1 and 2, all taken in.
    void Record(Context& c, int first, int count)
    {
        for (int k = first; k < first + count; ++k)
            for (int i : {1, 2})
                emu->PushSamples(1, i, {int16_t(100 * k + i)});
        c.core.RecState[1] = 2;
        for (int n = 0; n < 2 * count + 4; ++n)
            ReadNextValue(c);
    }

    // The rows of the default test's file, and its header's recording flag.
    std::vector<std::vector<int>> Rows() const
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        std::vector<std::vector<int>> rows;
        for (qsizetype p = 1000; p + 4 <= bytes.size(); p += 4)
            rows.push_back({qFromLittleEndian<qint16>(bytes.constData() + p), qFromLittleEndian<qint16>(bytes.constData() + p + 2)});
        return rows;
    }
    TestRecord Header() const
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return RecordFromBytes(f.read(1000));
    }

    QTemporaryDir tmp;
    QString data;
    QString other;
    QString file = tmp.path() + QStringLiteral("/tovdat/M011111A.NEW");
    std::vector<std::string> messages; // shown and waited for
    std::vector<std::string> notices;  // shown without holding the program
    FakeMainWindow mainWindow;
    FakeProgram program;
    using Rows_ = std::vector<std::vector<int>>;
};

// A recording test holds the data path: the change is refused naming the test and its file, the
// rows and the header stay in its one file, and after a restart the test goes on recording there.
TEST_F(DataPath, ARecordingTestKeepsItsFileAcrossARefusedChangeAndARestart)
{
    FirstStart();
    ASSERT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    Record(*ctx, 1, 2);
    ASSERT_EQ(Rows(), (Rows_{{101, 102}, {101, 102}, {201, 202}}));

    messages.clear();
    ChangeDataPath(*ctx);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("check|" + other.toStdString() + "\r\n", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("   test 1:  M011111A.NEW\r\n"), std::string::npos) << messages[0];
    EXPECT_TRUE(ctx->settings.DefPath.isEmpty()) << "the default data path stays";

    Record(*ctx, 3, 1);
    ctx->core.HeaderChanged[1] = true;
    ExitProgram(*ctx);
    EXPECT_EQ(program.ended, 1);
    EXPECT_TRUE(QDir(other).entryList({QStringLiteral("M*")}, QDir::Files).isEmpty()) << "nothing in the other folder";
    EXPECT_EQ(Header().Recording, 1);

    // The next start, from the settings file alone.
    TestClock nextClock;
    nextClock.farEndCatchUp = [this] { emu->CatchUp(); };
    Context next(nextClock);
    Prepare(next);
    ReadSettings(next);
    next.settings.CommPort = QStringLiteral("COM9");
    next.settings.CommMode = 1;
    OpenPort(next);
    ASSERT_EQ(next.link.ErrNo, 0);
    messages.clear();
    MainFirstActivation(next);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(next.core.DataFileName[1], QStringLiteral("M011111A.NEW"));
    EXPECT_EQ(next.core.TestTable[1].Recording, 1);
    Record(next, 4, 1);
    EXPECT_EQ(Rows(), (Rows_{{101, 102}, {101, 102}, {201, 202}, {301, 302}, {401, 402}}));
    CloseAllDataFiles(next);
    ClosePort(next);
}

// A test that did not record when the data path changed keeps its folder, also the default one: its
// header goes into its own file up to the end, beside its rows, and nothing is made in the new
// folder. A recording would not be found there at the next start, so it is not started.
TEST_F(DataPath, ATestThatDidNotRecordKeepsItsFolderWhenThePathChanges)
{
    FirstStart();
    ASSERT_EQ(RecordingCommand(*ctx, 1, {}), RecOutcome::Started);
    Record(*ctx, 1, 2);
    ASSERT_EQ(RecordingCommand(*ctx, 2, {}), RecOutcome::Stopped);

    messages.clear();
    ChangeDataPath(*ctx);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(ctx->settings.DefPath, other) << "no test records: the change is taken";
    QFile settings(tmp.path() + QStringLiteral("/TOVMAR.USR"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"DEFPATH:: " + other.toLocal8Bit() + "\"\r\n"));

    emu->ClearRequests();
    EXPECT_EQ(RecordingCommand(*ctx, 1, [] { ADD_FAILURE() << "no wait"; }), RecOutcome::OutsideDataPath);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "start recording|test 1 (NEW): M011111A.NEW is in " + data.toStdString() + ", not in the data path "
                               + other.toStdString()
                               + ": the next start would not find it. Set the data path back to that folder to record into "
                                 "this file.");
    EXPECT_TRUE(emu->Requests().empty()) << "nothing is sent to the unit";

    mainWindow.designation = [](int) { return std::optional<QString>(QStringLiteral("kiln")); };
    ctx->core.HeaderChanged[1] = true;
    ExitProgram(*ctx);
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/M011111A.NEW")));
    EXPECT_EQ(Header().Designation.Text().trimmed(), QStringLiteral("NEW:kiln"));
    EXPECT_EQ(Header().Recording, 0);
    EXPECT_EQ(Rows(), (Rows_{{101, 102}, {101, 102}, {201, 202}}));
}

} // namespace
