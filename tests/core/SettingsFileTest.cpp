/*
 * Tests how ReadSettings and WriteSettings handle the TOVMAR.USR settings file, comparing against
 * byte-exact texts of the file in which each quoted "KEY:: value" item sits on its own CR LF line.
 * Reading needs a VERSION item first; without it the older positional TOVDEF.USR is imported, or
 * the defaults are taken. The cases cover how each kind of value is parsed, how folders are
 * normalised after reading, and how malformed input is read without a message. They also check
 * that a write replaces the file in one step and that a failed write names the file and the
 * reason, then ends the program or, inside the timer tick, only gives a notice.
 */
#include "CoreFixture.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"

#include <QFileInfo>
#include <QLocale>

#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// The settings file as the defaults give it, written by hand from the file format; %APP% stands
// for the program folder with its trailing "/".
const char* const kDefaultFile =
    "\"VERSION:: 6.1\"\r\n"
    "\"PLANT:: ?\"\r\n"
    "\"LAB:: ?\"\r\n"
    "\"HELPLANG:: English\"\r\n"
    "\"ACRO:: \"\r\n"
    "\"DIAGNOSTIC:: 0\"\r\n"
    "\"COMMPORT:: ----\"\r\n"
    "\"COMMODE:: 0\"\r\n"
    "\"TYPESEL:: 4\"\r\n"
    "\"DEFPATH:: %APP%tovdat\"\r\n"
    "\"OPENPATH:: %APP%tovdat\"\r\n"
    "\"OPENFILE:: \"\r\n"
    "\"OPENSORT:: FD\"\r\n"
    "\"DESTPATH:: A:\"\r\n"
    "\"ACTIVE01:: \"\r\n"
    "\"ACTIVE02:: \"\r\n"
    "\"ACTIVE03:: \"\r\n"
    "\"ACTIVE04:: \"\r\n"
    "\"ACTIVE05:: \"\r\n"
    "\"ACTIVE06:: \"\r\n"
    "\"ACTIVE07:: \"\r\n"
    "\"ACTIVE08:: \"\r\n"
    "\"ACTIVE09:: \"\r\n"
    "\"ACTIVE10:: \"\r\n"
    "\"ACTIVE11:: \"\r\n"
    "\"ACTIVE12:: \"\r\n"
    "\"PRINTNAME:: \"\r\n"
    "\"PFONTNAME:: Arial\"\r\n"
    "\"PFONTSIZE:: 11\"\r\n"
    "\"PCOLORTYPE:: 2\"\r\n"
    "\"PDRAWWIDTH:: 2\"\r\n"
    "\"PROGPATH:: %APP_NOSLASH%\"\r\n"
    "\"PROGFILE:: \"\r\n"
    "\"VERTYPE:: Standard\"\r\n";

// A file with a value in every line, Windows-1252 text ("M\xFCller" is Müller, \x80 the euro
// sign), a fractional font size and a stored device family that reading replaces by 4. %DATA% is
// a data directory that holds a file.
const char* const kFullFile =
    "\"VERSION:: 6.1\"\r\n"
    "\"PLANT:: Lab \x80 GmbH\"\r\n"
    "\"LAB:: M\xFCller\"\r\n"
    "\"HELPLANG:: German\"\r\n"
    "\"ACRO:: xy\"\r\n"
    "\"DIAGNOSTIC:: 1\"\r\n"
    "\"COMMPORT:: COM2\"\r\n"
    "\"COMMODE:: 1\"\r\n"
    "\"TYPESEL:: 4\"\r\n"
    "\"DEFPATH:: %DATA%\"\r\n"
    "\"OPENPATH:: %DATA%\"\r\n"
    "\"OPENFILE:: M261213A.ABC\"\r\n"
    "\"OPENSORT:: PA\"\r\n"
    "\"DESTPATH:: /mnt/usb\"\r\n"
    "\"ACTIVE01:: M261213A.ABC\"\r\n"
    "\"ACTIVE02:: \"\r\n"
    "\"ACTIVE03:: M261201C.OV2\"\r\n"
    "\"ACTIVE04:: \"\r\n"
    "\"ACTIVE05:: \"\r\n"
    "\"ACTIVE06:: \"\r\n"
    "\"ACTIVE07:: \"\r\n"
    "\"ACTIVE08:: \"\r\n"
    "\"ACTIVE09:: \"\r\n"
    "\"ACTIVE10:: \"\r\n"
    "\"ACTIVE11:: \"\r\n"
    "\"ACTIVE12:: M261213Z.X\"\r\n"
    "\"PRINTNAME:: Printer 1\"\r\n"
    "\"PFONTNAME:: Courier New\"\r\n"
    "\"PFONTSIZE:: 10.5\"\r\n"
    "\"PCOLORTYPE:: 1\"\r\n"
    "\"PDRAWWIDTH:: 5\"\r\n"
    "\"PROGPATH:: /home/lab/prog\"\r\n"
    "\"PROGFILE:: ramp.prg\"\r\n"
    "\"VERTYPE:: Hour\"\r\n";

// Gives each test a data folder whose one file lets it pass the folder check on reading, plus
// helpers that fill the placeholders of the file texts and read or write TOVMAR.USR in the program
// folder.
struct SettingsFileTest : CoreFixture {
    QString data; // a data directory that holds a file

    SettingsFileTest()
    {
        data = tmp.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        WriteBytes(data + QStringLiteral("/M261213A.ABC"), QByteArray(1000, '\0'));
    }

    QByteArray Fill(const char* text) const
    {
        QByteArray b(text);
        QString app = ctx.core.AppPath;
        // AppPath ends with "/", so chopping one character gives the program folder in the form
        // PROGPATH is written.
        b.replace("%APP_NOSLASH%", app.chopped(1).toUtf8());
        b.replace("%APP%", app.toUtf8());
        b.replace("%DATA%", data.toUtf8());
        return b;
    }
    void WriteUsr(const QByteArray& b) { WriteBytes(App("TOVMAR.USR"), b); }
    QByteArray Usr() const { return ReadBytes(App("TOVMAR.USR")); }
};

// There are 34 lines: the VERSION line, 21 named settings and ACTIVE01 to ACTIVE12. An empty value
// is still written as "KEY:: " with its blank. No folder is checked on writing, so DEFPATH and
// OPENPATH name the tovdat folder even though it is not created here.
TEST_F(SettingsFileTest, DefaultsAreWrittenAsThirtyFourQuotedLines)
{
    SetDefaultSettings(ctx);
    WriteSettings(ctx);
    EXPECT_EQ(Usr(), Fill(kDefaultFile));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Usr().count("\r\n"), 34);
}

// The bytes of the file are read as single-byte text and written back the same way, so every
// character in it returns as the same byte.
TEST_F(SettingsFileTest, AFullFileIsReadAndWrittenBackByteForByte)
{
    WriteUsr(Fill(kFullFile));
    ReadSettings(ctx);
    const Settings& s = ctx.settings;
    EXPECT_EQ(s.Plant, QString::fromUtf8("Lab \u20AC GmbH"));
    EXPECT_EQ(s.Lab, QString::fromUtf8("M\u00FCller"));
    EXPECT_EQ(s.HelpLang, "German");
    EXPECT_EQ(s.Acro, "xy");
    EXPECT_TRUE(s.Diagnostic);
    EXPECT_EQ(s.CommPort, "COM2");
    EXPECT_EQ(s.CommMode, 1);
    EXPECT_EQ(s.TypeSel, 4);
    EXPECT_EQ(s.DefPath, data);
    EXPECT_EQ(s.OpenPath, data);
    EXPECT_EQ(s.OpenFile, "M261213A.ABC");
    EXPECT_EQ(s.OpenSort, "PA");
    EXPECT_EQ(s.DestPath, "/mnt/usb");
    EXPECT_EQ(s.ActiveFile[1], "M261213A.ABC");
    EXPECT_EQ(s.ActiveFile[2], "");
    EXPECT_EQ(s.ActiveFile[3], "M261201C.OV2");
    EXPECT_EQ(s.ActiveFile[12], "M261213Z.X");
    EXPECT_EQ(s.PrintName, "Printer 1");
    EXPECT_EQ(s.PFontName, "Courier New");
    EXPECT_FLOAT_EQ(s.PFontSize, 10.5f);
    EXPECT_EQ(s.PColorType, 1);
    EXPECT_EQ(s.PDrawWidth, 5);
    EXPECT_EQ(s.ProgPath, "/home/lab/prog");
    EXPECT_EQ(s.ProgFile, "ramp.prg");
    EXPECT_EQ(s.VerType, "Hour");
    // SettingsRead is set because a file with its VERSION item was read, and SettingsDefaulted
    // stays false because no defaults were taken.
    EXPECT_TRUE(s.SettingsRead);
    EXPECT_FALSE(s.SettingsDefaulted);

    // Removing the file first makes the comparison depend on the written bytes alone.
    QFile::remove(App("TOVMAR.USR"));
    WriteSettings(ctx);
    EXPECT_EQ(Usr(), Fill(kFullFile));
}

TEST_F(SettingsFileTest, FontSizeUsesThePointOnEveryLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetDefaultSettings(ctx);
    ctx.settings.PFontSize = 10.5f;
    WriteSettings(ctx);
    EXPECT_TRUE(Usr().contains("\"PFONTSIZE:: 10.5\"\r\n"));
    ctx.settings.PFontSize = 0;
    ReadSettings(ctx);
    EXPECT_FLOAT_EQ(ctx.settings.PFontSize, 10.5f);
    // The default locale is process-wide, so it is put back for the tests that follow; the checks
    // above are non-fatal, so this line is always reached.
    QLocale::setDefault(before);
}

// A file holding only its VERSION item sets no value, so the fields keep a fresh Context's empty
// and zero values. TypeSel is still set to 4, and an empty DEFPATH gets the tovdat folder even
// though that folder does not exist here.
TEST_F(SettingsFileTest, OnlyTheVersionLineLeavesEveryGlobalAsItWas)
{
    WriteUsr("\"VERSION:: 6.1\"\r\n");
    ReadSettings(ctx);
    const Settings& s = ctx.settings;
    EXPECT_EQ(s.Plant, "");
    EXPECT_EQ(s.CommPort, "");
    EXPECT_EQ(s.PFontSize, 0.0f);
    EXPECT_EQ(s.ActiveFile[1], "");
    EXPECT_EQ(s.DefPath, ctx.core.AppPath + "tovdat"); // program folder with its case kept
    EXPECT_EQ(s.OpenPath, "");
    EXPECT_EQ(s.TypeSel, 4);
    EXPECT_TRUE(s.SettingsRead);
    EXPECT_FALSE(s.SettingsDefaulted);
}

// One "KEY:: value" item read from a file that holds nothing else but the VERSION line.
struct ValueCase {
    const char* line;
    const char* what;
    // Gets the settings read from the file with that one item, and checks the field the item sets.
    std::function<void(const Settings&)> check;
};

// Reading takes the leading number of a value and ignores the rest, so a comma or an exponent ends
// it. Halves round to the even neighbour, so 1.5 and 2.5 both give 2. 16-bit fields are held at
// -32768 and 32767, and a font size outside the single range reads as 0. Keys are upper-cased but
// must start right after the quote.
TEST_F(SettingsFileTest, ValuesAreReadAsTheirKindsSay)
{
    const std::vector<ValueCase> cases = {
        {"\"DIAGNOSTIC:: 0\"", "0 is False", [](const Settings& s) { EXPECT_FALSE(s.Diagnostic); }},
        {"\"DIAGNOSTIC:: 2\"", "2 is True", [](const Settings& s) { EXPECT_TRUE(s.Diagnostic); }},
        {"\"DIAGNOSTIC:: yes\"", "no number is False", [](const Settings& s) { EXPECT_FALSE(s.Diagnostic); }},
        {"\"COMMODE:: 1.5\"", "1.5 rounds to 2", [](const Settings& s) { EXPECT_EQ(s.CommMode, 2); }},
        {"\"COMMODE:: 2.5\"", "2.5 rounds to 2", [](const Settings& s) { EXPECT_EQ(s.CommMode, 2); }},
        {"\"COMMODE:: -0.5\"", "-0.5 rounds to 0", [](const Settings& s) { EXPECT_EQ(s.CommMode, 0); }},
        {"\"COMMODE:: 3abc\"", "text after the number", [](const Settings& s) { EXPECT_EQ(s.CommMode, 3); }},
        {"\"COMMODE:: abc\"", "no number is 0", [](const Settings& s) { EXPECT_EQ(s.CommMode, 0); }},
        {"\"PDRAWWIDTH:: 99999999999999999999\"", "too big is held at the 16-bit end",
         [](const Settings& s) { EXPECT_EQ(s.PDrawWidth, 32767); }},
        {"\"PCOLORTYPE:: -70000\"", "too small likewise", [](const Settings& s) { EXPECT_EQ(s.PColorType, -32768); }},
        {"\"TYPESEL:: 2\"", "the family is always 4", [](const Settings& s) { EXPECT_EQ(s.TypeSel, 4); }},
        {"\"PFONTSIZE:: 9,5\"", "a comma ends the number", [](const Settings& s) { EXPECT_EQ(s.PFontSize, 9.0f); }},
        {"\"PFONTSIZE:: -.25e3\"", "a fraction without digits before it, no exponent",
         [](const Settings& s) { EXPECT_EQ(s.PFontSize, -0.25f); }},
        {"\"PFONTSIZE:: 1000000000000000000000000000000000000000000000000\"", "a size beyond the single range",
         [](const Settings& s) { EXPECT_EQ(s.PFontSize, 0.0f); }},
        {"\"plant:: lower-case key\"", "keys are upper-cased",
         [](const Settings& s) { EXPECT_EQ(s.Plant, "lower-case key"); }},
        {"\" PLANT:: x\"", "a blank before the key", [](const Settings& s) { EXPECT_EQ(s.Plant, ""); }},
        {"\"PLANT::   spaced   \"", "values are trimmed", [](const Settings& s) { EXPECT_EQ(s.Plant, "spaced"); }},
        {"\"PLANT:: a, b\"", "a quoted item holds commas", [](const Settings& s) { EXPECT_EQ(s.Plant, "a, b"); }},
        {"PLANT:: a, b", "an unquoted item ends at a comma", [](const Settings& s) { EXPECT_EQ(s.Plant, "a"); }},
        {"\"PLANT:: a\"b\"", "a quote inside ends the item", [](const Settings& s) { EXPECT_EQ(s.Plant, "a"); }},
        {"\"PLANT:: x:: y\"", "the first :: splits", [](const Settings& s) { EXPECT_EQ(s.Plant, "x:: y"); }},
        {"\"PLANT x\"", "an item without ::", [](const Settings& s) { EXPECT_EQ(s.Plant, ""); }},
        {"\"VERSION:: 9\",\"LAB:: after a second version\"", "a second VERSION is ignored",
         [](const Settings& s) { EXPECT_EQ(s.Lab, "after a second version"); }},
        {"\"UNKNOWN:: 1\",\"ACTIVE13:: x\",\"ACTIVE00:: y\"", "unknown keys are ignored",
         [](const Settings& s) { EXPECT_EQ(s.ActiveFile[0], ""); }},
        {"\"PLANT:: unclosed", "a quote without its end ends at the line",
         [](const Settings& s) { EXPECT_EQ(s.Plant, "unclosed"); }},
    };
    for (const ValueCase& c : cases) {
        // A fresh Context with the same program folder for each case keeps values read in one case
        // out of the next.
        Context fresh(clock);
        fresh.core.AppPath = ctx.core.AppPath;
        WriteUsr(QByteArray("\"VERSION:: 6.1\"\r\n") + c.line + "\r\n");
        ReadSettings(fresh);
        SCOPED_TRACE(c.what);
        c.check(fresh.settings);
    }
}

// Reading accepts LF, CR LF and a lone CR as line ends, skips the empty line, and reads the last
// item without any line end.
TEST_F(SettingsFileTest, LineFeedLinesAndAMissingLastNewlineAreRead)
{
    WriteUsr("\"VERSION:: 6.1\"\n\"PLANT:: a\"\n\r\n\"LAB:: b\"\r\"ACRO:: c\"\n\"VERTYPE:: d\"");
    ReadSettings(ctx);
    EXPECT_EQ(ctx.settings.Plant, "a");
    EXPECT_EQ(ctx.settings.Lab, "b");
    EXPECT_EQ(ctx.settings.Acro, "c");
    EXPECT_EQ(ctx.settings.VerType, "d");
}

// Writing puts the quotes inside the value into the file unchanged, so reading ends PLANT at the
// first of them and gives "The"; LAB on the next line is still read.
TEST_F(SettingsFileTest, ATextWithAQuoteIsWrittenUnchangedAndReadUpToIt)
{
    SetDefaultSettings(ctx);
    ctx.settings.Plant = QStringLiteral("The \"best\" lab");
    WriteSettings(ctx);
    EXPECT_TRUE(Usr().contains("\"PLANT:: The \"best\" lab\"\r\n"));
    ReadSettings(ctx);
    EXPECT_EQ(ctx.settings.Plant, "The");
    EXPECT_EQ(ctx.settings.Lab, "?"); // the next line is read as before
}

TEST_F(SettingsFileTest, DirectoriesAreNormalised)
{
    // A folder with no file in it, for the cases whose folder fails the check.
    const QString empty = tmp.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);
    struct Case {
        QString def, open, wantDef, wantOpen;
    };
    const QString app = ctx.core.AppPath;
    // OPENPATH is checked after DEFPATH and, when it fails, takes DEFPATH's value. So in the third
    // case DEFPATH is emptied first and OPENPATH falls back to that empty value.
    const Case cases[] = {
        {data + "/", data + "/", data, data},           // one trailing "/" goes
        {data, empty, data, data},                      // a browse folder without files falls back
        {empty + "/", empty, "", ""},                   // a data folder without files becomes empty
        {tmp.path() + "/missing", "", "", ""},          // a missing folder likewise; OPENPATH stays empty
        {"", data, app + "tovdat", data},               // empty DEFPATH gets the default
    };
    for (const Case& c : cases) {
        Context fresh(clock);
        fresh.core.AppPath = app;
        WriteUsr(("\"VERSION:: 6.1\"\r\n\"DEFPATH:: " + c.def + "\"\r\n\"OPENPATH:: " + c.open + "\"\r\n").toUtf8());
        ReadSettings(fresh);
        EXPECT_EQ(fresh.settings.DefPath, c.wantDef) << qPrintable(c.def);
        EXPECT_EQ(fresh.settings.OpenPath, c.wantOpen) << qPrintable(c.open);
    }
}

// Without TOVMAR.USR, reading takes the defaults and shows no message. SettingsRead false and
// SettingsDefaulted true record that no file was read.
TEST_F(SettingsFileTest, AMissingFileGivesTheDefaults)
{
    ctx.settings.OpenFile = QStringLiteral("kept");
    ReadSettings(ctx);
    const Settings& s = ctx.settings;
    EXPECT_FALSE(s.SettingsRead);
    EXPECT_TRUE(s.SettingsDefaulted);
    EXPECT_EQ(s.Plant, "?");
    EXPECT_EQ(s.CommPort, "----");
    EXPECT_EQ(s.OpenFile, "kept"); // the defaults leave it alone
    // The default data folder holds no file yet, so the normalisation empties both folders.
    EXPECT_EQ(s.DefPath, "");
    EXPECT_EQ(s.OpenPath, "");
    // The default PROGPATH is the program folder without its trailing "/".
    EXPECT_EQ(s.ProgPath, ctx.core.AppPath.chopped(1));
    EXPECT_FLOAT_EQ(s.PFontSize, 11.0f);
    EXPECT_TRUE(messages.empty());

    // Once it holds a file, the default data folder stays.
    QDir().mkpath(App("tovdat"));
    // One file in tovdat is enough for the folder to pass the check, and OPENPATH then names the
    // same folder.
    WriteBytes(App("tovdat/x"), "x");
    ReadSettings(ctx);
    EXPECT_EQ(ctx.settings.DefPath, ctx.core.AppPath + "tovdat");
    EXPECT_EQ(ctx.settings.OpenPath, ctx.core.AppPath + "tovdat");
}

// The older positional file, as the import expects it: one item per line, item 1 unused, twelve
// data-file names, PLANT, LAB, DEFPATH, DESTPATH, one unused, COMMPORT, HELPLANG.
const char* const kOldFile =
    "\"V5\"\r\n"
    "\"  M261213A.ABC\"\r\n"
    "\"\"\r\n"
    "\"M261201C.OV2-and-more\"\r\n"
    "\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n\"\"\r\n"
    "\"M261213B.LAST\"\r\n"
    "\"Old plant\"\r\n"
    "\"\"\r\n"
    "\" %DATA%/ \"\r\n"
    "\"\"\r\n"
    "\"x\"\r\n"
    "\"COM1\"\r\n"
    "\"German\"\r\n";

// TOVMAR.USR is present but has no VERSION item, so TOVDEF.USR is imported. Its items are trimmed,
// and an empty item keeps the default, as LAB "?" and DESTPATH "A:" show. CommMode and Diagnostic,
// set before reading, come back as 0 and false.
TEST_F(SettingsFileTest, TheOldFileIsImportedOnce)
{
    WriteBytes(App("TOVDEF.USR"), Fill(kOldFile));
    WriteUsr("\"from an older version\"\r\n");
    ctx.settings.CommMode = 2;
    ctx.settings.Diagnostic = true;
    ReadSettings(ctx);
    const Settings& s = ctx.settings;
    EXPECT_EQ(s.ActiveFile[1], "M261213A.ABC");
    EXPECT_EQ(s.ActiveFile[2], "");
    EXPECT_EQ(s.ActiveFile[3], "M261201C.OV2"); // cut to 12 characters
    // "M261213B.LAST" has 13 characters, so its last one is cut.
    EXPECT_EQ(s.ActiveFile[12], "M261213B.LAS");
    EXPECT_EQ(s.Plant, "Old plant");
    EXPECT_EQ(s.Lab, "?");
    // The old DEFPATH " %DATA%/ " loses its blanks and its trailing "/", and the folder passes the
    // check because it holds a file.
    EXPECT_EQ(s.DefPath, data);
    EXPECT_EQ(s.DestPath, "A:");
    EXPECT_EQ(s.CommPort, "COM1");
    EXPECT_EQ(s.HelpLang, "German");
    EXPECT_EQ(s.CommMode, 0);
    EXPECT_FALSE(s.Diagnostic);
    EXPECT_EQ(s.TypeSel, 4);
    EXPECT_EQ(s.VerType, "Standard");
    EXPECT_EQ(s.OpenSort, "FD");
    EXPECT_EQ(s.ProgPath, ctx.core.AppPath.chopped(1));
    EXPECT_EQ(s.PFontName, ""); // not in the old format: as it was
    // SettingsChanged marks the imported values as due to be written.
    EXPECT_TRUE(s.SettingsChanged);
    EXPECT_FALSE(s.SettingsRead);
    EXPECT_TRUE(s.SettingsDefaulted);
    // Nothing is written by reading; the import reaches TOVMAR.USR with the next write.
    EXPECT_EQ(Usr(), "\"from an older version\"\r\n");
}

// VERSION must be the first item, so this file is not read; with no TOVDEF.USR the defaults are
// taken.
TEST_F(SettingsFileTest, AFileWithoutVersionImportsTheOldOneOrTakesTheDefaults)
{
    WriteUsr("\"PLANT:: not read\"\r\n\"VERSION:: 6.1\"\r\n");
    ReadSettings(ctx);
    EXPECT_EQ(ctx.settings.Plant, "?"); // no TOVDEF.USR either: the defaults
    EXPECT_TRUE(ctx.settings.SettingsDefaulted);

    Context second(clock);
    second.core.AppPath = ctx.core.AppPath;
    WriteUsr("\"version:: 6.1\"\r\n"); // the marker is looked for in exact case
    // The old file here holds its items on one line, separated by a comma, and gives only the
    // first name, so the other fields keep their defaults.
    WriteBytes(App("TOVDEF.USR"), "\"V5\",\"M261213A.ABC\"");
    ReadSettings(second);
    EXPECT_EQ(second.settings.ActiveFile[1], "M261213A.ABC");
    EXPECT_EQ(second.settings.ActiveFile[2], "");
    EXPECT_EQ(second.settings.Plant, "?");
    EXPECT_EQ(second.settings.DefPath, ""); // the default folder holds no file
}

// A 70000-byte line without quotes or "::", a 5000-character value and a line of NULs, stray
// quotes, commas and "::" are read without a message, and the items after them are still found.
TEST_F(SettingsFileTest, GarbageIsReadWithoutHarm)
{
    QByteArray garbage("\"VERSION:: 6.1\"\r\n");
    garbage += QByteArray(70000, 'x') + "\r\n";
    garbage += "\"PLANT:: " + QByteArray(5000, 'p') + "\"\r\n";
    // The length is given because the text starts with NULs, which would otherwise end it at once.
    garbage += QByteArray("\0\0\xFF\"\"\",,,::\r\n", 13);
    garbage += "\"LAB:: ok\"";
    WriteUsr(garbage);
    ReadSettings(ctx);
    EXPECT_EQ(ctx.settings.Plant.size(), 5000);
    EXPECT_EQ(ctx.settings.Lab, "ok");
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsFileTest, TheFileIsReplacedInOneStep)
{
    SetDefaultSettings(ctx);
    WriteSettings(ctx);
    // The new file is written beside the old one and takes its place: the old one, held open, keeps
    // its content.
    QFile old(App("TOVMAR.USR"));
    // The handle is opened before the second write. Had the file been overwritten in place, this
    // handle would read the new content, so the unchanged content shows that a new file took the
    // old one's place.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = Usr();
    ctx.settings.Plant = QStringLiteral("new");
    WriteSettings(ctx);
    EXPECT_EQ(old.readAll(), before);
    EXPECT_TRUE(Usr().contains("\"PLANT:: new\"\r\n"));
}

TEST_F(SettingsFileTest, AFailedWriteClosesTheDataFilesAndEndsTheProgram)
{
    // A data file open for test 1.
    ctx.core.DataFileDir[1] = data;
    ctx.core.DataFileName[1] = QStringLiteral("M261213A.ABC");
    TestRecord& r = ctx.core.TestTable[1];
    r.UnitNo = 1;
    r.InputCount = 1;
    r.CtrlInput = 1;
    r.RefInput = 1;
    r.InputRole[1] = 1;
    r.Sampling = 1;
    // BeginDataFile opens the data file for test 1 from the fields set above, and the test needs
    // exactly one open file before the write.
    BeginDataFile(ctx, 1);
    ASSERT_EQ(ctx.core.Files.size(), 1u);

    // A program folder that does not exist makes the settings write fail.
    ctx.core.AppPath = tmp.path() + QStringLiteral("/no-such-folder/");
    SetDefaultSettings(ctx);
    WriteSettings(ctx);
    ASSERT_EQ(messages.size(), 1u);
    // The text it always had, and under it the file and the system's reason.
    const QStringList lines = messages[0].text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << qPrintable(messages[0].text);
    EXPECT_EQ(lines[0], "Cannot write file.");
    EXPECT_EQ(lines[1], tmp.path() + QStringLiteral("/no-such-folder/TOVMAR.USR"));
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_EQ(messages[0].title, "TOVMAR.USR");
    EXPECT_EQ(messages[0].buttons, MsgOkOnly);
    EXPECT_EQ(messages[0].icon, MsgExclamation);
    // The program ended once, and openFilesAtEnd and DataFileNo[1] show that the data file was
    // closed before that.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(openFilesAtEnd, 0);
    EXPECT_EQ(ctx.core.DataFileNo[1], 0);
}

// A folder in the settings file's place: the start takes the defaults, and the write after the
// settings dialog names the file and the reason before the program ends. Inside the main timer's
// tick the same failure is a notice that waits for nobody, and the program goes on.
TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileIsNamedWithTheReason)
{
    // A folder named TOVMAR.USR cannot be read as the settings file, so reading takes the
    // defaults, and every write fails.
    ASSERT_TRUE(QDir().mkpath(App("TOVMAR.USR")));
    std::vector<bool> waited;
    // Replaces the fixture's message hook so that each message also records whether it waits for
    // an answer.
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        messages.push_back({r.text, r.title, int(r.buttons), int(r.icon)});
        waited.push_back(r.waits);
        return MsgAnswer::Ok;
    };
    ReadSettings(ctx);
    EXPECT_TRUE(ctx.settings.SettingsDefaulted);
    const QString expected = QStringLiteral("Cannot write file.\r\n") + App("TOVMAR.USR") + QStringLiteral("\r\n");
    {
        // NoWaitScope marks the span as inside the timer tick until it is destroyed at the closing
        // brace, so only the first write runs inside it.
        const NoWaitScope tick(ctx);
        WriteSettings(ctx);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(expected)) << qPrintable(messages[0].text);
    EXPECT_GT(messages[0].text.size(), expected.size()) << "the reason";
    EXPECT_FALSE(waited[0]);
    EXPECT_EQ(ended, 0);
    // The failed write leaves SettingsChanged set, so the settings are still due to be written.
    EXPECT_TRUE(ctx.settings.SettingsChanged);

    // Outside the scope the same failure gives a message that waits and then ends the program, and
    // the folder is left in place.
    WriteSettings(ctx);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, messages[0].text);
    EXPECT_EQ(messages[1].title, "TOVMAR.USR");
    EXPECT_TRUE(waited[1]);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(QFileInfo(App("TOVMAR.USR")).isDir());
}

} // namespace
