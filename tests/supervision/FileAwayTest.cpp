#include "../core/CoreFixture.h"
#include "FakeViews.h"
#include "TestFolders.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/SettingsFile.h"
#include "operation/Installation.h"
#include "operation/RecordingSettings.h"
#include "operation/WorksheetCommands.h"
#include "supervision/MainLoop.h"
#include "supervision/Shutdown.h"
#include "supervision/Startup.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A recording test whose data file is moved out of its folder (mv) while the program runs. Its
// header, changed meanwhile, goes only into that file: never into a file made anew under the old
// name, by any path that writes headers. Once the file is back under its name it gets the header;
// still away at the end, the exit names it in a box and ends with status 1, and the next start
// names it as missing.

namespace {

struct FileAway : CoreFixture {
    FakeMainWindow mainWindow;
    QString data;
    QString elsewhere;
    QString name;
    QByteArray before; // the file as it was moved away
    std::vector<std::string> boxes;   // waited for
    std::vector<std::string> notices; // shown without holding the program

    FileAway()
    {
        UseProgramFolder(ctx, tmp.path());
        data = ctx.settings.DefPath;
        elsewhere = tmp.path() + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        ctx.views.main = &mainWindow;
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? boxes : notices).push_back((r.title + u'|' + r.text).toStdString());
            return MsgAnswer::Ok;
        };
    }

    QString Path() const { return data + u'/' + name; }
    QString Away() const { return elsewhere + u'/' + name; }

    // Test 1 records on unit 1 (inputs 1 and 2) into a new file with three rows; the settings name
    // the file, as after its making.
    void StartRecording()
    {
        TestRecord& r = ctx.core.TestTable[1];
        r = TestRecord{};
        r.UnitNo = 1;
        r.InputCount = 2;
        r.CtrlInput = 1;
        r.RefInput = 2;
        r.InputRole[1] = 1;
        r.InputRole[2] = 2;
        r.Designation = QStringLiteral("ABC:Oven");
        r.Recording = 1;
        ctx.core.DataFileDir[1] = data;
        NewDataFile(ctx, 1, 10);
        name = ctx.core.DataFileName[1];
        ASSERT_FALSE(name.isEmpty());
        ctx.core.RecState[1] = RecRecording;
        for (int k = 0; k < 2; ++k) {
            ctx.core.InputValue[1][1] = int16_t(100 + k);
            ctx.core.InputValue[1][2] = int16_t(200 + k);
            ctx.core.InputRead[1][1] = ctx.core.InputRead[1][2] = 1;
            ASSERT_TRUE(AppendSample(ctx, 1));
        }
        WriteSettings(ctx);
        ctx.link.UnitStatus[1] = 1;
        ctx.core.CurTest = 1;
        // As after the start: the first reopening 20 minutes on.
        ctx.sup.FlushDeadline = clock.Timer() + 1200;
    }

    // The file moved out of its folder, and the program told so (its acquisition looks for it).
    void MoveAway()
    {
        before = ReadBytes(Path());
        ASSERT_EQ(before.size(), 1000 + 3 * 4);
        ASSERT_TRUE(QFile::rename(Path(), Away()));
        EXPECT_FALSE(ReachDataFile(ctx, 1));
        EXPECT_TRUE(ctx.core.DataFileError[1].contains(QStringLiteral("no longer under its name")))
            << qPrintable(ctx.core.DataFileError[1]);
    }
    void MoveBack() { ASSERT_TRUE(QFile::rename(Away(), Path())); }

    // A comment typed on the worksheet: the record changes, its header is written later.
    void TypeComment(const QString& text = QStringLiteral("typed while away"))
    {
        ctx.core.TestTable[1].InputComment[1] = text;
        ctx.core.HeaderChanged[1] = true;
    }

    // The main timer's tick after `seconds` of the clock.
    void Tick(double seconds)
    {
        clock.Advance(seconds);
        Timer_Main_Timer(ctx);
    }
    void TwentyMinutesLater() { Tick(1201); }

    TestRecord HeaderOf(const QByteArray& bytes) const { return RecordFromBytes(bytes.left(kRecordBytes)); }

    bool BoxNames(const QString& file, const QString& path) const
    {
        for (const std::string& b : boxes) {
            const QString text = QString::fromStdString(b);
            if (text.startsWith(QStringLiteral("Write  file|") + file + u':') && text.contains(path))
                return true;
        }
        return false;
    }
};

struct AwayCase {
    const char* what;
    std::function<void(FileAway&)> change; // what writes (or would write) the header while it is away
};

struct HeaderWhileAway : FileAway, ::testing::WithParamInterface<AwayCase> {};

// Whatever path would write the changed header, nothing is made under the old name: the exit names
// the file in a box and ends with status 1, and the file moved away is as it was.
TEST_P(HeaderWhileAway, NoFileIsMadeUnderTheOldNameAndTheExitSaysSo)
{
    StartRecording();
    MoveAway();
    GetParam().change(*this);
    EXPECT_FALSE(QFileInfo::exists(Path())) << "nothing under the old name before the exit";

    const size_t shown = boxes.size();
    PrepareExit(ctx);
    EXPECT_FALSE(QFileInfo::exists(Path())) << "nothing under the old name after the exit";
    EXPECT_EQ(ExitStatus(ctx), 1);
    boxes.erase(boxes.begin(), boxes.begin() + std::ptrdiff_t(shown));
    EXPECT_TRUE(BoxNames(name, Path())) << "the exit's box names the file: " << ::testing::PrintToString(boxes);
    EXPECT_EQ(ReadBytes(Away()), before) << "the file away is not touched";
}

INSTANTIATE_TEST_SUITE_P(
    FileAway, HeaderWhileAway,
    ::testing::Values(
        AwayCase{"TheExit", [](FileAway& f) { f.TypeComment(); }},
        AwayCase{"TheTwentyMinuteReopening",
                 [](FileAway& f) {
                     f.TypeComment();
                     f.TwentyMinutesLater();
                     EXPECT_FALSE(QFileInfo::exists(f.Path()));
                 }},
        AwayCase{"AHeaderWrittenWhileRecording",
                 [](FileAway& f) {
                     // What the graph does when it closes after a change: the header is owed to the file.
                     f.TypeComment();
                     WriteDataHeader(f.ctx, 1);
                     EXPECT_EQ(f.ctx.core.DataFileName[1], f.name) << "the test keeps its file";
                     EXPECT_TRUE(f.ctx.core.HeaderOwed[1]);
                     f.TwentyMinutesLater();
                 }},
        AwayCase{"TheRecordingStop",
                 [](FileAway& f) {
                     f.TypeComment();
                     EXPECT_EQ(RecordingCommand(f.ctx, 2, {}), RecOutcome::Stopped);
                     EXPECT_EQ(f.ctx.core.TestTable[1].Recording, 0);
                 }},
        AwayCase{"TheRecordingDialogsNewFile",
                 [](FileAway& f) {
                     f.TypeComment();
                     EXPECT_FALSE(MakeNewFile(f.ctx, QStringLiteral("100")));
                     EXPECT_EQ(f.ctx.core.DataFileName[1], f.name) << "no new file is begun beside it";
                 }},
        AwayCase{"TheInstallation",
                 [](FileAway& f) {
                     InstallationRecords inst = TakeInstallation(f.ctx);
                     inst[1].Designation = ComposeDesignation(QStringLiteral("abc"), QStringLiteral("Kiln"));
                     ApplyInstallation(f.ctx, inst);
                     // The test goes on in a new file of another name.
                     EXPECT_NE(f.ctx.core.DataFileName[1], f.name);
                     EXPECT_FALSE(f.ctx.core.DataFileName[1].isEmpty());
                     f.TwentyMinutesLater();
                 }}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.what); });

struct BackCase {
    const char* what;
    bool owed;         // the header was written (and refused) while the file was away
    bool installation; // the installation left the file for a new one
};

struct FileBack : FileAway, ::testing::WithParamInterface<BackCase> {};

// The file back under its name gets the header: owed to it (written by the main timer once the
// file is back: the acquisition's look for it, the 20-minute reopening, or the 10-s mark for a file
// that the installation left), or changed and written at the exit, which then has nothing to report.
TEST_P(FileBack, TheFileBackUnderItsNameGetsItsHeader)
{
    const BackCase& c = GetParam();
    StartRecording();
    MoveAway();
    TypeComment();
    TestRecord expected = ctx.core.TestTable[1];
    if (c.owed) {
        WriteDataHeader(ctx, 1);
        ASSERT_TRUE(ctx.core.HeaderOwed[1]);
    }
    if (c.installation) {
        InstallationRecords inst = TakeInstallation(ctx);
        inst[1].Designation = ComposeDesignation(QStringLiteral("xyz"), QStringLiteral("Kiln"));
        ApplyInstallation(ctx, inst);
        expected.Recording = 0;
    }
    EXPECT_EQ(ReadBytes(Away()), before);
    MoveBack();
    if (c.owed)
        TwentyMinutesLater();
    if (c.installation)
        Tick(11);
    if (c.owed || c.installation) {
        EXPECT_EQ(ReadBytes(Path()), RecordToBytes(expected) + before.mid(kRecordBytes)) << "written before the exit";
    }

    PrepareExit(ctx);
    EXPECT_EQ(ExitStatus(ctx), 0) << ::testing::PrintToString(boxes);
    EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
    const QByteArray now = ReadBytes(Path());
    EXPECT_EQ(now.left(kRecordBytes), RecordToBytes(expected));
    EXPECT_EQ(HeaderOf(now).InputComment[1].Trimmed(), QStringLiteral("typed while away"));
    EXPECT_EQ(HeaderOf(now).Designation.Trimmed(), QStringLiteral("ABC:Oven")) << "the file keeps its apparatus";
    EXPECT_EQ(now.mid(kRecordBytes), before.mid(kRecordBytes)) << "its rows are kept";
}

INSTANTIATE_TEST_SUITE_P(FileAway, FileBack,
                         ::testing::Values(BackCase{"ChangedAndWrittenAtTheExit", false, false},
                                           BackCase{"OwedAndWrittenByTheMainTimer", true, false},
                                           BackCase{"LeftByTheInstallationAndWrittenAtTheNextMark", false, true}),
                         [](const ::testing::TestParamInfo<BackCase>& info) { return std::string(info.param.what); });

// The file moved away and a folder made under its name: the exit's box names the file, the path
// and that its header is not written, as for a file that is simply away; the folder stays a folder.
TEST_F(FileAway, AFolderUnderTheNameIsNamedByTheExitsBox)
{
    StartRecording();
    MoveAway();
    ASSERT_TRUE(QDir().mkdir(Path()));
    TypeComment();
    PrepareExit(ctx);
    EXPECT_EQ(ExitStatus(ctx), 1);
    EXPECT_TRUE(QFileInfo(Path()).isDir());
    EXPECT_EQ(ReadBytes(Away()), before) << "the file away is not touched";
    ASSERT_FALSE(boxes.empty());
    const QString last = QString::fromStdString(boxes.back());
    EXPECT_EQ(last, QStringLiteral("Write  file|") + name + QStringLiteral(": ") + qt_error_string(EISDIR) + QStringLiteral("\r\n")
                        + Path() + QStringLiteral("\r\nIts header is not written: the file keeps the header it had."));
}

// After an exit with the file still away the next start names it as missing, and nothing records
// into a file of that name; put back, it opens with what it held.
TEST_F(FileAway, TheNextStartNamesAFileStillAwayAsMissing)
{
    StartRecording();
    MoveAway();
    TypeComment();
    PrepareExit(ctx);
    ASSERT_EQ(ExitStatus(ctx), 1);
    CloseAllDataFiles(ctx);

    TestClock nextClock{QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0), Qt::UTC)};
    Context next{nextClock};
    next.core.AppPath = ctx.core.AppPath;
    next.views.main = &mainWindow;
    std::vector<std::string> shown;
    next.ui.hooks.Message = [&shown](const MessageRequest& r) {
        shown.push_back((r.title + u'|' + r.text).toStdString());
        return MsgAnswer::Ok;
    };
    ReadSettings(next);
    ASSERT_EQ(next.settings.ActiveFile[1], name) << "the settings still name the test's file";
    EXPECT_EQ(RestoreActiveTests(next), 0);
    EXPECT_EQ(shown, std::vector<std::string>{"Read  file|" + name.toStdString() + "  not found !"});
    EXPECT_TRUE(next.core.DataFileName[1].isEmpty());
    for (int k = 0; k < 3; ++k) {
        nextClock.Advance(11);
        Timer_Main_Timer(next);
    }
    EXPECT_FALSE(QFileInfo::exists(Path()));
    EXPECT_EQ(ReadBytes(Away()), before);
}

} // namespace
