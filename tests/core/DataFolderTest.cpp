#include "CoreFixture.h"
#include "Records.h"

#include "core/DataFile.h"
#include "core/DataFolder.h"
#include "state/TestRecord.h"

namespace {

// The data path and the tests' folders: which tests hold the data path where it is.
struct DataFolderTest : CoreFixture {
    QString data = tmp.path() + QStringLiteral("/tovdat");
    QString other = tmp.path() + QStringLiteral("/elsewhere");

    DataFolderTest()
    {
        QDir().mkpath(data);
        QDir().mkpath(other);
        ctx.settings.DefPath = data;
    }

    // Test t restored from the data path: its file is there, its record says whether it records.
    void Restored(int t, const QString& name, bool recording)
    {
        ctx.core.TestTable[t] = RecordOf(1, {1, 2}, QStringLiteral("ABC: oven"), 1, recording);
        ctx.core.DataFileName[t] = name;
        ctx.core.DataFileDir[t] = data;
    }

    // Test t as the settings name it before the start restores it, with its file's header.
    void Named(int t, const QString& name, bool recording)
    {
        ctx.settings.ActiveFile[t] = name;
        WriteBytes(data + u'/' + name, RecordToBytes(RecordOf(1, {1, 2}, QStringLiteral("ABC: oven"), 1, recording)));
    }
};

// Only a test that records into the folder being left holds the data path: restored with its
// record saying so, or, before the start has restored the tests, named by the settings with a file
// whose header says so. Tests that do not record, a file that is missing and a choice of the same
// folder under another name change nothing.
TEST_F(DataFolderTest, OnlyATestRecordingInTheFolderBeingLeftHoldsTheDataPath)
{
    const QString link = tmp.path() + QStringLiteral("/data-link");
    ASSERT_TRUE(QFile::link(data, link));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString chosen;
        bool taken;
    };
    const std::vector<Case> cases{
        {"restored, recording", [&] { Restored(3, QStringLiteral("M240101A.ABC"), true); }, other, false},
        {"restored, not recording", [&] { Restored(3, QStringLiteral("M240101A.ABC"), false); }, other, true},
        {"named, its header recording", [&] { Named(4, QStringLiteral("M240101B.ABC"), true); }, other, false},
        {"named, its header not recording", [&] { Named(4, QStringLiteral("M240101B.ABC"), false); }, other, true},
        {"named, its file missing", [&] { ctx.settings.ActiveFile[4] = QStringLiteral("M240101C.ABC"); }, other, true},
        {"restored, recording, the same folder through a link", [&] { Restored(3, QStringLiteral("M240101A.ABC"), true); }, link, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int t = 0; t <= 12; ++t) {
            ctx.core.DataFileName[t].clear();
            ctx.core.DataFileDir[t].clear();
            ctx.core.TestTable[t] = TestRecord{};
            ctx.settings.ActiveFile[t].clear();
        }
        messages.clear();
        c.arrange();
        EXPECT_EQ(DataPathMayChange(ctx, c.chosen), c.taken);
        EXPECT_EQ(messages.size(), c.taken ? 0u : 1u);
    }
}

// The refusal names every recording test by number and file, and the folder that stays: with the
// default data path (an empty setting) that is the program's own data folder.
TEST_F(DataFolderTest, TheRefusalNamesTheRecordingTestsAndTheFolderThatStays)
{
    ctx.settings.DefPath.clear();
    Restored(2, QStringLiteral("M240101A.ABC"), true);
    Restored(5, QStringLiteral("M240101A.XYZ"), false);
    Restored(11, QStringLiteral("M240102C.DEF"), true);
    EXPECT_TRUE(SameFolder(ctx, QString(), data)) << "the empty setting is the default folder";
    ASSERT_FALSE(DataPathMayChange(ctx, other));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("check"));
    EXPECT_EQ(messages[0].buttons, MsgOkOnly);
    EXPECT_EQ(messages[0].icon, MsgExclamation);
    EXPECT_EQ(messages[0].text, other + QStringLiteral("\r\n\r\nThe data path stays ") + data
                                    + QStringLiteral(" while these tests record there:\r\n"
                                                     "   test 2:  M240101A.ABC\r\n"
                                                     "   test 11:  M240102C.DEF\r\n"
                                                     "Stop their recording first: at the next start a test's file is "
                                                     "looked for in the data path only."));
    EXPECT_TRUE(DataPathMayChange(ctx, data + QStringLiteral("/"))) << "the data path as it is";
}

} // namespace
