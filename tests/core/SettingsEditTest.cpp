/*
 * Checks the settings dialog's round trip: TakeSettings copies a Settings into editable copies,
 * ShowEntries turns those copies into entry indexes and texts, ReadEntries reads the entries back
 * into the copies, CheckChanged compares the copies with the stored Settings, and ApplySettings
 * writes them back. The cases pin how stored ports, help languages, draw widths and modes map to
 * entries. They also pin how values without an entry fall back, that entered texts lose their
 * outer blanks and that only real differences count as changes. ShortenPath and FontCaption are
 * checked for the captions the dialog shows.
 */
#include "CoreFixture.h"

#include "core/SettingsEdit.h"

namespace {

TEST(SettingsEdit, StoredValuesSelectTheirEntriesAndReadBackAsStored)
{
    // Entries 1 to 30 stand for COM1 to COM30 and entry 0 for "----". So COM31, COM0, an empty
    // text and "COMx" all select 0 and read back as "----", while " COM7 " is matched without its
    // blanks and reads back as "COM7".
    struct Case {
        const char* port;
        int portEntry;
        const char* readPort; // what the selected entry stores
    };
    for (const Case& c : std::vector<Case>{{"COM3", 3, "COM3"},
                                           {"COM12", 12, "COM12"},
                                           {"COM30", 30, "COM30"},
                                           {"COM31", 0, "----"},
                                           {"COM0", 0, "----"},
                                           {" COM7 ", 7, "COM7"},
                                           {"----", 0, "----"},
                                           {"", 0, "----"},
                                           {"COMx", 0, "----"}}) {
        Settings s;
        s.CommPort = QString::fromLatin1(c.port);
        SettingsCopies copies = TakeSettings(s);
        const SettingsEntries e = ShowEntries(copies, s);
        EXPECT_EQ(e.port, c.portEntry) << c.port;
        ReadEntries(copies, e);
        EXPECT_EQ(copies.NewCommPort, QString::fromLatin1(c.readPort)) << c.port;
    }

    struct Lang {
        const char* stored;
        int entry;
    };
    // The expected entries stand as the table gives them; the lower-case "english" does not select
    // the entry that "English" selects.
    for (const Lang& l : std::vector<Lang>{{"English", 0}, {"German", 1}, {"english", 1}, {"", 1}, {"Elvish", 0}}) {
        Settings s;
        s.HelpLang = QString::fromLatin1(l.stored);
        EXPECT_EQ(ShowEntries(TakeSettings(s), s).help, l.entry) << l.stored;
    }

    struct Width {
        int stored;
        int entry;
        const char* read;
    };
    // For widths 1 to 5 the entry is the width minus one, so 3 gives entry 2. A stored 0 shows
    // entry 1 and reads back as "2". Widths with no entry, 7 and -1, show -1 and also read back as
    // "2".
    for (const Width& w : std::vector<Width>{{0, 1, "2"}, {1, 0, "1"}, {3, 2, "3"}, {5, 4, "5"}, {7, -1, "2"}, {-1, -1, "2"}}) {
        Settings s;
        s.PDrawWidth = int16_t(w.stored);
        SettingsCopies copies = TakeSettings(s);
        const SettingsEntries e = ShowEntries(copies, s);
        EXPECT_EQ(e.width, w.entry) << w.stored;
        ReadEntries(copies, e);
        EXPECT_EQ(copies.NewDrawWidth, QString::fromLatin1(w.read)) << w.stored;
    }

    // Modes 0 to 2 select their own entry; any other mode shows -1.
    for (int mode : {0, 1, 2, 3, -1}) {
        Settings s;
        s.CommMode = int16_t(mode);
        SettingsCopies copies = TakeSettings(s);
        const SettingsEntries e = ShowEntries(copies, s);
        EXPECT_EQ(e.mode, mode >= 0 && mode <= 2 ? mode : -1);
        ReadEntries(copies, e);
        EXPECT_EQ(copies.NewCommMode, mode >= 0 && mode <= 2 ? mode : 0) << "no valid entry reads as direct";
    }
}

TEST(SettingsEdit, TextsLoseTheirBlanksAndOnlyRealChangesCount)
{
    Settings s;
    s.Plant = QStringLiteral("ACME");
    s.Lab = QStringLiteral("Lab 2");
    s.HelpLang = QStringLiteral("English");
    s.CommPort = QStringLiteral("COM2");
    s.PDrawWidth = 2;
    s.PFontName = QStringLiteral("Arial");
    s.PFontSize = 8.25f;
    s.DefPath = QStringLiteral("/Data/Tovdat");
    SettingsCopies copies = TakeSettings(s);
    SettingsEntries e = ShowEntries(copies, s);
    ReadEntries(copies, e);
    EXPECT_FALSE(CheckChanged(copies, s)) << "shown and read back unchanged";

    // The entered text is trimmed when read, and "Acme Ltd" differs from the stored "ACME", so it
    // counts as a change until ApplySettings stores it.
    e.plant = QStringLiteral("  Acme Ltd ");
    ReadEntries(copies, e);
    EXPECT_EQ(copies.NewPlant, "Acme Ltd");
    EXPECT_TRUE(CheckChanged(copies, s));
    ApplySettings(copies, s);
    EXPECT_EQ(s.Plant, "Acme Ltd");
    EXPECT_FALSE(CheckChanged(copies, s));

    copies.NewDefPath = QStringLiteral("/data/tovdat");
    EXPECT_TRUE(CheckChanged(copies, s)) << "paths compare with their case";
    // Each later change starts from fresh copies, so the font size and the diagnostic flag are
    // each shown to count on their own.
    copies = TakeSettings(s);
    copies.NewFontSize = 9;
    EXPECT_TRUE(CheckChanged(copies, s));
    copies = TakeSettings(s);
    copies.NewDiagnostic = true;
    EXPECT_TRUE(CheckChanged(copies, s));

    // A stored width of 0 shows as 2 pt, which then differs from what is stored.
    s.PDrawWidth = 0;
    copies = TakeSettings(s);
    ReadEntries(copies, ShowEntries(copies, s));
    EXPECT_TRUE(CheckChanged(copies, s));
}

TEST(SettingsEdit, LongPathsAreShortenedToTheirLast28CharactersInLowerCase)
{
    // Paths of up to 28 characters are only lower-cased. A longer one keeps its last 28 characters
    // behind "... ", so the 30-character "/X" plus p28 gives "... " and p28 in lower case.
    EXPECT_EQ(ShortenPath(QStringLiteral("/Home/Lab/TOVDAT")), "/home/lab/tovdat");
    const QString p28 = QStringLiteral("/ABCDEFGHIJKLMNOPQRSTUVWXYZ1");
    ASSERT_EQ(p28.size(), 28);
    EXPECT_EQ(ShortenPath(p28), p28.toLower()) << "28 characters stay whole";
    EXPECT_EQ(ShortenPath(QStringLiteral("/X") + p28), QStringLiteral("... ") + p28.toLower());
    // Letters such as "Ö" and "ü" are lower-cased too and count as one character each when the
    // last 28 are taken.
    EXPECT_EQ(ShortenPath(QString::fromUtf8("/MESSDATEN/ÖFEN/Prüfstand-Nord/Tovdat")), QString::fromUtf8("... n/öfen/prüfstand-nord/tovdat"));
    // The caption is the name, a comma, two blanks and the size without trailing zeros, so 10.0
    // shows as "10".
    EXPECT_EQ(FontCaption(QStringLiteral("Arial"), 8.25f), "Arial,  8.25");
    EXPECT_EQ(FontCaption(QStringLiteral("Courier New"), 10.0f), "Courier New,  10");
}

} // namespace
