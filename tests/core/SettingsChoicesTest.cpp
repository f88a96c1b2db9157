#include "CoreFixture.h"

#include "core/FileBrowser.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Folders and texts that end up in the settings file, which keeps one byte per character, ends an
// item at a double quote or a line end and trims blanks at both ends of a value: a choice it
// cannot give back as it was (it would come back as "?" or cut short at the next start, and the
// tests kept in such a folder would be lost with it) is refused with the program-file dialog's
// message, and the setting keeps its old value.
struct SettingsChoicesTest : CoreFixture {
    struct Case {
        const char* name;
        bool kept;
    };
    static constexpr Case kFolders[] = {
        {"Prüfstand Nord", true}, {"Kosten in €", true}, {"Опыты", false},  {"δοκιμή", false},
        {"試験", false},           {"data 😀", false},      {"da\"ta", false}, {" vorn", true},
        {"ta\tb", false},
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
    } texts[] = {{"Müller & Söhne", true}, {"Señor José", true}, {"Завод", false}, {"Ελένη", false},
                 {"Lab \"North\" GmbH", false}, {" Acme", false}, {"Acme ", false}};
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

// Every text the check takes comes back from the settings file as it was; the ones it refuses are
// those that would not (a quote, blanks at the ends, a line end), or that it refuses to be safe (a
// letter outside the file's code page becomes "?", other control characters have no place in a
// one-line value).
TEST_F(SettingsChoicesTest, WhatTheCheckTakesReadsBackEqual)
{
    const struct {
        QString text;
        bool kept;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("Müller & Söhne, Abt. 3; Halle: Nord"), true},
        {QStringLiteral("PLANT:: Ofen"), true},
        {QStringLiteral("„Ofen“ ‘2’ – 50 ‰ € ™"), true},
        {QStringLiteral("C:\\daten\\"), true},
        {QStringLiteral("Ende\u00A0"), true},
        {QStringLiteral("Lab \"North\" GmbH"), false},
        {QStringLiteral("/srv/da\"ta"), false},
        {QStringLiteral("\""), false},
        {QStringLiteral(" vorn"), false},
        {QStringLiteral("hinten "), false},
        {QStringLiteral("  "), false},
        {QStringLiteral("zwei\r\nZeilen"), false},
        {QStringLiteral("zwei\nZeilen"), false},
        {QStringLiteral("Tab\tulator"), false},
        {QStringLiteral("Steuer\u0081zeichen"), false},
        {QStringLiteral("Lösch\u007F"), false},
        {QStringLiteral("Завод"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        messages.clear();
        EXPECT_EQ(SettingsKeepText(c.text), c.kept);
        EXPECT_EQ(StorableInSettings(ctx, c.text), c.kept);
        ASSERT_EQ(messages.size(), c.kept ? 0u : 1u);
        if (!c.kept) {
            EXPECT_EQ(messages[0].text, NotStorableText(c.text));
        }

        // Written in every text that is not a folder to be checked on reading, and read back.
        SetDefaultSettings(ctx);
        for (QString* v : {&ctx.settings.Plant, &ctx.settings.Lab, &ctx.settings.DestPath, &ctx.settings.ProgPath,
                           &ctx.settings.ProgFile, &ctx.settings.OpenFile})
            *v = c.text;
        WriteSettings(ctx);
        TestClock otherClock;
        Context next(otherClock);
        next.core.AppPath = ctx.core.AppPath;
        ReadSettings(next);
        const bool same = next.settings.Plant == c.text && next.settings.Lab == c.text
            && next.settings.DestPath == c.text && next.settings.ProgPath == c.text
            && next.settings.ProgFile == c.text && next.settings.OpenFile == c.text;
        // The texts refused for what the file does to them indeed come back changed.
        if (c.kept) {
            EXPECT_TRUE(same) << qPrintable(next.settings.Plant);
        } else if (c.text.contains(u'"') || c.text.contains(u'\n') || c.text.startsWith(u' ') || c.text.endsWith(u' ')) {
            EXPECT_FALSE(same);
        }
    }
}

} // namespace
