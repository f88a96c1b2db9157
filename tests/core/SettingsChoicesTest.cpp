#include "CoreFixture.h"

#include "core/FileBrowser.h"
#include "core/Helpers.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Folders and texts that end up in the settings file, which keeps one byte per character: a
// choice it cannot keep (it would come back as "?" at the next start, and the tests kept in such
// a folder would be lost with it) is refused with the program-file dialog's message, and the
// setting keeps its old value.
struct SettingsChoicesTest : CoreFixture {
    struct Case {
        const char* name;
        bool kept;
    };
    static constexpr Case kFolders[] = {
        {"Prüfstand Nord", true}, {"Kosten in €", true}, {"Опыты", false},
        {"δοκιμή", false},         {"試験", false},        {"data 😀", false},
    };
    QString base;

    SettingsChoicesTest()
    {
        base = tmp.path() + QStringLiteral("/base");
        QDir().mkpath(base);
        for (const Case& c : kFolders)
            QDir().mkpath(base + u'/' + QString::fromUtf8(c.name));
    }
    QString Folder(const Case& c) const { return base + u'/' + QString::fromUtf8(c.name); }
    void ExpectRefusal(const QString& value, bool refused)
    {
        if (!refused) {
            EXPECT_TRUE(messages.empty());
            return;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, NotStorableText(value));
        EXPECT_EQ(messages[0].title, QStringLiteral("check"));
    }
};

TEST_F(SettingsChoicesTest, TheCheckAsATable)
{
    for (const Case& c : kFolders) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_EQ(StorableInSettings(ctx, Folder(c)), c.kept);
        ExpectRefusal(Folder(c), !c.kept);
    }
    const struct {
        const char* text;
        bool kept;
    } texts[] = {{"Müller & Söhne", true}, {"Señor José", true}, {"Завод", false}, {"Ελένη", false}};
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        messages.clear();
        EXPECT_EQ(StorableInSettings(ctx, QString::fromUtf8(c.text), false), c.kept);
        if (!c.kept) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, NotStorableText(QString::fromUtf8(c.text), false));
        }
    }
}

TEST_F(SettingsChoicesTest, TheBrowsersFolderAndTheCopyDestination)
{
    for (const Case& c : kFolders) {
        SCOPED_TRACE(c.name);
        const QString folder = Folder(c);

        messages.clear();
        ctx.settings.OpenPath = base;
        BrowserFolders b;
        ASSERT_TRUE(b.lists.SetBoth(folder));
        b.DirPending = true;
        int builds = 0;
        AcceptBrowserFolder(ctx, b, [&] { ++builds; });
        EXPECT_EQ(ctx.settings.OpenPath, c.kept ? folder : base);
        EXPECT_EQ(builds, c.kept ? 1 : 0);
        EXPECT_EQ(b.lists.dirs.Path(), c.kept ? folder : base);
        EXPECT_FALSE(b.DirPending);
        ExpectRefusal(folder, !c.kept);

        messages.clear();
        ctx.settings.DestPath = base;
        FolderLists lists;
        ASSERT_TRUE(lists.SetBoth(folder));
        CopyDestinationChosen(ctx, lists);
        EXPECT_EQ(ctx.settings.DestPath, c.kept ? folder : base);
        ExpectRefusal(folder, !c.kept);
    }
}

} // namespace
