/*
 * Exercises the data-file layer of the recording core through a fixture that points the default
 * data path and every slot's data folder at one temporary folder. Cases build files either through
 * NewDataFile or by hand, writing 16-bit header words at fixed byte offsets into a 1000-byte
 * header that is followed by rows of one 16-bit value per recorded input. Each test drives the
 * calls in the order the program uses them: create or open a slot's file, append samples, rewrite
 * the header, flush, close or delete. Results are checked on the bytes on disk, on the per-slot
 * fields of the core state and on the messages the fixture collects.
 */
#include "CoreFixture.h"

#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/SettingsFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Fixture whose constructor sends every data location to one temporary folder; its helpers build a
// passing record, write hand-made files and open a slot by name.
struct DataFileTest : CoreFixture {
    QString dir;

    DataFileTest()
    {
        // The folder is named like the program's default data folder, so the tests that clear the
        // setting still find their files in it.
        dir = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(dir);
        ctx.settings.DefPath = dir;
        // Slots 0 to 12 all get the folder, so every slot index a case uses resolves to the same
        // place.
        for (int t = 0; t <= 12; ++t)
            ctx.core.DataFileDir[t] = dir;
    }

    // A record that passes the header checks: unit 1, two recorded inputs, 100 s sampling.
    static TestRecord ValidRecord(int inputCount = 2)
    {
        TestRecord r;
        r.UnitNo = 1;
        r.InputCount = int16_t(inputCount);
        r.CtrlInput = 1;
        r.RefInput = 2;
        // Roles are 1 for the first input, 2 for the second and 3 for any further one, so the
        // number of nonzero roles equals InputCount, which opening requires.
        for (int i = 1; i <= inputCount; ++i)
            r.InputRole[i] = int16_t(i == 1 ? 1 : i == 2 ? 2 : 3);
        // On opening, a slow unit's SampleTime is ten times Sampling, so 10 here gives 100.
        r.Sampling = 10;
        r.Designation = QStringLiteral("ABC:Oven");
        return r;
    }

    QString Path(const QString& name) const { return dir + u'/' + name; }

    // A data file written by hand: the header words given, then `extra` bytes of rows.
    void HandFile(const QString& name, const std::vector<std::pair<int, int>>& words, int length)
    {
        // A zero-filled buffer means every word not given reads 0, which for a role word means
        // that input is not recorded.
        QByteArray b(length, '\0');
        // A word that would not fit whole is dropped, so a 0- or 999-byte file keeps only the
        // words that lie inside it.
        for (auto [offset, value] : words)
            if (offset + 1 < length)
                PutWord(b, offset, value);
        WriteBytes(Path(name), b);
    }
    // The words of a valid header: unit 1, InputCount n with inputs 1..n recorded (controller 1,
    // reference 2), sampling 10.
    static std::vector<std::pair<int, int>> ValidWords(int n = 2)
    {
        // Offsets are byte positions: 0 unit, 2 input count, 4 controller input, 6 reference input
        // and 44 sampling; the role words of inputs 1 to 15 start at offset 8, two bytes apart.
        std::vector<std::pair<int, int>> w = {{0, 1}, {2, n}, {4, 1}, {6, 2}, {44, 10}};
        // Capped at 15 because the role words end at offset 36; for example, n = 3 adds offset 12
        // with role 3.
        for (int i = 1; i <= n && i <= 15; ++i)
            w.push_back({8 + 2 * (i - 1), i == 1 ? 1 : i == 2 ? 2 : 3});
        return w;
    }

    void Open(int t, const QString& name)
    {
        // Only the name is set; OpenDataFile resolves it against the slot's folder from the
        // constructor.
        ctx.core.DataFileName[t] = name;
        OpenDataFile(ctx, t);
    }
};

// ---- Names of new files ----------------------------------------------------------------------

struct NameCase {
    const char* what;
    const char* previous;   // DataFileName before
    const char* code;       // first characters of Designation
    std::vector<const char*> existing;
    const char* expected;   // "" = refused
};

TEST_F(DataFileTest, NewFileNamesFollowTheDateAndLetterRule)
{
    // The clock's day gives the digits after M. The letter is the one after the previous name's
    // letter on the same day, and A otherwise. It moves past names already taken, past the
    // backslash and past the lower-case letters. The extension is the first three characters of
    // the code, upper-cased, and any separator, dot or colon in the code refuses the name.
    const std::vector<NameCase> cases = {
        {"first of the day", "", "ABC", {}, "M261213A.ABC"},
        {"next letter", "M261213A.ABC", "ABC", {}, "M261213B.ABC"},
        {"previous name in lower case", "m261213b.abc", "ABC", {}, "M261213C.ABC"},
        {"another day", "M261212C.ABC", "ABC", {}, "M261213A.ABC"},
        {"eighth character below A", "M2612139.ABC", "ABC", {}, "M261213A.ABC"},
        {"after Z", "M261213Z.ABC", "ABC", {}, "M261213[.ABC"},
        {"code upper-cased", "", "abc", {}, "M261213A.ABC"},
        {"short code keeps its blank", "", "AB ", {}, "M261213A.AB "},
        {"taken names are skipped", "", "ABC", {"M261213A.ABC", "M261213B.ABC"}, "M261213C.ABC"},
        {"a lost previous name", "M261213A.ABC", "ABC", {"M261213B.ABC"}, "M261213C.ABC"},
        {"taken after Z, and the backslash", "M261213Z.ABC", "ABC", {"M261213[.ABC"}, "M261213].ABC"},
        {"short code taken without its blank", "", "AB ", {"M261213A.AB"}, "M261213B.AB "},
        {"lower-case letters are never used", "M261213`.ABC", "ABC", {}, "M261213{.ABC"},
        {"no letter left", "M261213~.ABC", "ABC", {}, ""},
        {"separator in the code", "", "A/B", {}, ""},
        {"backslash in the code", "", "A\\B", {}, ""},
        {"dots in the code", "", "..A", {}, ""},
        {"a sign no file system takes", "", "A:B", {}, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so files left by earlier cases do not count as
        // taken.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (const char* e : c.existing)
            WriteBytes(Path(e), QByteArray("taken"));
        messages.clear();
        // A fresh context keeps slot 4's state from leaking between cases; only the application
        // path, the message hook and the folders are carried over.
        Context fresh(clock);
        fresh.core.AppPath = ctx.core.AppPath;
        fresh.ui.hooks.Message = ctx.ui.hooks.Message;
        fresh.settings.DefPath = dir;
        fresh.core.DataFileDir[4] = dir;
        fresh.core.DataFileName[4] = c.previous;
        fresh.settings.ActiveFile[4] = c.previous;
        TestRecord r = ValidRecord();
        // The part before the colon supplies the extension, so "AB " keeps its blank and the
        // extension stays three characters wide.
        r.Designation = QString::fromLatin1(c.code) + QStringLiteral(":Oven");
        fresh.core.TestTable[4] = r;

        NewDataFile(fresh, 4, 10);

        for (const char* e : c.existing)
            EXPECT_EQ(ReadBytes(Path(e)), "taken") << e;
        if (*c.expected) {
            EXPECT_EQ(fresh.core.DataFileName[4], c.expected);
            EXPECT_EQ(fresh.settings.ActiveFile[4], c.expected);
            // On disk the name is trimmed, so "M261213A.AB " is the file M261213A.AB; 1000 bytes
            // is a header with no rows.
            EXPECT_EQ(QFileInfo(Path(QString(c.expected).trimmed())).size(), 1000);
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(fresh.core.DataFileName[4], "");
            EXPECT_EQ(fresh.settings.ActiveFile[4], "");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "Write  file");
            EXPECT_EQ(messages[0].icon, MsgExclamation);
            // A refusal makes no file in the data folder and none in the folder above it, where a
            // name with ".." or a separator could otherwise land.
            EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), int(c.existing.size()));
            EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 0);
        }
    }
}

TEST_F(DataFileTest, ARefusedNewFileClosesThePreviousOne)
{
    // Test 4 records into its file of the day; the next file cannot be named.
    ctx.core.TestTable[4] = ValidRecord();
    NewDataFile(ctx, 4, 10);
    ASSERT_EQ(ctx.core.DataFileName[4], "M261213A.ABC");
    ctx.core.InputValue[4][1] = 1;
    // One sample makes the previous file non-empty, so its bytes can be compared after each
    // refusal.
    ASSERT_TRUE(AppendSample(ctx, 4));
    const QByteArray before = ReadBytes(Path("M261213A.ABC"));

    // Two ways to refuse: a separator in the code, and a previous name whose letter "~" has
    // nothing after it.
    for (const char* code : {"A/B", "~~~"}) {
        SCOPED_TRACE(code);
        messages.clear();
        // Reopening first makes sure a handle is held at the moment NewDataFile refuses.
        Open(4, "M261213A.ABC");
        ASSERT_NE(DataFileHandle(ctx, 4), nullptr);
        ctx.core.TestTable[4].Designation = QString::fromLatin1(code) + QStringLiteral(":Oven");
        if (QByteArray(code) == "~~~")
            ctx.core.DataFileName[4] = QStringLiteral("M261213~.~~~"); // no letter left after "~"
        NewDataFile(ctx, 4, 10);
        EXPECT_EQ(ctx.core.DataFileName[4], "");
        EXPECT_EQ(messages.size(), 1u);
        // Nothing of the new recording reaches the previous file.
        EXPECT_EQ(DataFileHandle(ctx, 4), nullptr);
        EXPECT_FALSE(AppendSample(ctx, 4));
        EXPECT_EQ(ReadBytes(Path("M261213A.ABC")), before);
        // No open file is left behind in the core's list of files.
        EXPECT_TRUE(ctx.core.Files.empty());
    }
}

TEST_F(DataFileTest, ANewFileHoldsTheRecordAndIsOpenEmpty)
{
    // Three inputs with the third recorded, plus a nonzero StopAfter, MarkCount and reserved word,
    // to see which of them the new file keeps.
    TestRecord r = ValidRecord(3);
    r.InputRole[3] = 3;
    r.StopAfter = 90;
    r.MarkCount = 4;
    r.Reserved154[3] = 77;
    ctx.core.TestTable[2] = r;
    // HeaderChanged is set beforehand and must come back cleared, since the header has just been
    // written.
    ctx.core.HeaderChanged[2] = true;
    // The sampling argument 6 replaces the record's 10: word 44 reads 6, and SampleTime becomes 6
    // * 10 = 60 for a slow unit.
    NewDataFile(ctx, 2, 6);

    const CoreState& c = ctx.core;
    ASSERT_EQ(c.DataFileName[2], "M261213A.ABC");
    EXPECT_GT(c.DataFileNo[2], 0);
    EXPECT_NE(DataFileHandle(ctx, 2), nullptr);
    EXPECT_EQ(c.SampleCount[2], 0);
    EXPECT_EQ(c.SampleTime[2], 60);
    // 32000 / 3 inputs = 10666, rounded down; two inputs give 16000 and fifteen give 2133 in other
    // tests.
    EXPECT_EQ(c.MaxSamples[2], 10666);
    EXPECT_FALSE(c.HeaderChanged[2]);

    const QByteArray b = ReadBytes(Path("M261213A.ABC"));
    ASSERT_EQ(b.size(), 1000);
    EXPECT_EQ(GetWord(b, 44), 6);   // Sampling
    EXPECT_EQ(GetWord(b, 42), 0);   // StopAfter
    EXPECT_EQ(GetWord(b, 150), 0);  // MarkCount
    EXPECT_EQ(GetWord(b, 160), 77); // reserved, kept
    // Text fields are padded with blanks to 20 bytes: the start time at offset 820 and the
    // designation at offset 200.
    EXPECT_EQ(b.mid(820, 20), QByteArray("12-13-2026 / 09:05  "));
    EXPECT_EQ(b.mid(200, 20), QByteArray("ABC:Oven            "));
}

TEST_F(DataFileTest, NewFileLimitsTheOverviewAxis)
{
    struct Case {
        int xmax, sampling, fast, inputs, expected;
    };
    const Case cases[] = {
        {60, 10, 0, 2, 60},       // below x = 26832: kept
        {0, 10, 0, 2, 26832},     // unset: x
        {30000, 10, 0, 2, 26832}, // above x: x
        {0, 3600, 1, 1, 32000},   // x is limited to 32000
        {0, 1, 1, 15, 36},        // 35.776 rounds to 36
    };
    // Each case clears the name and the folder, so NewDataFile makes the A file again; word 100 of
    // its header must match XMax in the table.
    for (const Case& c : cases) {
        TestRecord r = ValidRecord(c.inputs);
        r.XMax = int16_t(c.xmax);
        r.FastUnit = int16_t(c.fast);
        ctx.core.TestTable[1] = r;
        ctx.core.DataFileName[1].clear();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        NewDataFile(ctx, 1, int16_t(c.sampling));
        EXPECT_EQ(ctx.core.TestTable[1].XMax, c.expected) << c.xmax << " " << c.sampling;
        EXPECT_EQ(GetWord(ReadBytes(Path("M261213A.ABC")), 100), c.expected);
    }
}

TEST_F(DataFileTest, NewFileOnAnotherDayAndInTheDefaultFolder)
{
    // An empty data folder setting puts the file into the default data folder, not at the root.
    ctx.settings.DefPath.clear();
    ctx.core.DataFileDir[1].clear();
    ctx.core.TestTable[1] = ValidRecord();
    NewDataFile(ctx, 1, 10);
    EXPECT_TRUE(QFile::exists(Path("M261213A.ABC")));
    // A clock on another day restarts the letter at A with that day's digits, although the slot
    // still names the earlier file.
    clock.Set(QDateTime(QDate(2027, 1, 2), QTime(23, 59, 0), Qt::UTC));
    NewDataFile(ctx, 1, 10);
    EXPECT_EQ(ctx.core.DataFileName[1], "M270102A.ABC");
    // StartTime is filled from the clock as month-day-year and hours:minutes, padded with blanks,
    // hence the Trimmed.
    EXPECT_EQ(ctx.core.TestTable[1].StartTime.Trimmed(), "01-02-2027 / 23:59");
}

// A folder the operator chose that is not there is reported once, by the file's name; nothing
// is made in its place and no setting names the file that was never made.
TEST_F(DataFileTest, AFailedHeaderWriteOfANewFileIsReportedOnceAndNamesNoFile)
{
    // A chosen folder that does not exist is not created, unlike the default folder in the next
    // test.
    ctx.core.DataFileDir[1] = tmp.path() + QStringLiteral("/missing");
    ctx.core.TestTable[1] = ValidRecord();
    NewDataFile(ctx, 1, 10);
    EXPECT_EQ(ctx.core.DataFileName[1], "");
    EXPECT_EQ(ctx.settings.ActiveFile[1], "");
    ASSERT_EQ(messages.size(), 1u);
    // The message opens with the file's name and a colon; the error text after it is not pinned.
    EXPECT_TRUE(messages[0].text.startsWith("M261213A.ABC: "));
    EXPECT_EQ(messages[0].title, "Write  file");
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/missing")));
}

// The program's own data folder is made when a fresh installation has none.
TEST_F(DataFileTest, TheProgramsDataFolderIsMadeForANewFile)
{
    // Removing the fixture's folder and clearing both settings leaves the default folder missing,
    // and NewDataFile must create it without a message.
    QDir(dir).removeRecursively();
    ctx.settings.DefPath.clear();
    ctx.core.DataFileDir[1].clear();
    ctx.core.TestTable[1] = ValidRecord();
    NewDataFile(ctx, 1, 10);
    EXPECT_EQ(ctx.core.DataFileName[1], "M261213A.ABC");
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + QStringLiteral("/tovdat/M261213A.ABC")));
}

TEST_F(DataFileTest, AShortCodeReachesTheSameFileThroughTheSettings)
{
    ctx.core.TestTable[3] = ValidRecord();
    ctx.core.TestTable[3].Designation = QStringLiteral("AB :Oven");
    NewDataFile(ctx, 3, 10);
    // The slot keeps the padded name, while the file on disk carries the trimmed one.
    ASSERT_EQ(ctx.core.DataFileName[3], "M261213A.AB ");
    EXPECT_TRUE(QFile::exists(Path("M261213A.AB")));
    ctx.core.InputValue[3][1] = 11;
    ctx.core.InputValue[3][2] = 22;
    // A first sample is written as two rows, so reopening later counts 2.
    ASSERT_TRUE(AppendSample(ctx, 3));

    // Settings are written, then the files closed, as at shutdown; the next context reads the
    // settings from the same application path.
    WriteSettings(ctx);
    CloseAllDataFiles(ctx); // the program ends, as before every next start
    Context next(clock);
    next.core.AppPath = ctx.core.AppPath;
    ReadSettings(next);
    ASSERT_EQ(next.settings.ActiveFile[3], "M261213A.AB"); // read back trimmed
    // Slot 3 is restored by hand as the start does it: the default folder plus the name read back.
    next.core.DataFileDir[3] = next.settings.DefPath;
    next.core.DataFileName[3] = next.settings.ActiveFile[3];
    OpenDataFile(next, 3);
    EXPECT_EQ(next.core.DataFileName[3], "M261213A.AB");
    EXPECT_EQ(next.core.SampleCount[3], 2);
    // A single file in the folder shows that the padded and the trimmed names reached the same
    // file.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 1);
}

// ---- Opening and its checks -----------------------------------------------------------------

struct OpenCase {
    const char* what;
    std::vector<std::pair<int, int>> words; // changes to a valid header
    int length;
    const char* message; // "" = opens
};

TEST_F(DataFileTest, OpeningChecksTheHeader)
{
    // Each case adds its words after those of a valid header, and HandFile writes them in order,
    // so a later word at the same offset wins. Under 1000 bytes the file is damaged; each word
    // outside its range makes it no data file. The edges case holds the largest values that still
    // open: unit 6, 15 inputs, controller 4, reference 15 and sampling 3600.
    const std::vector<OpenCase> cases = {
        {"valid, header only", {}, 1000, ""},
        {"valid with rows", {}, 1000 + 4 * 5, ""},
        {"999 bytes", {}, 999, "  is damaged !"},
        {"empty file", {}, 0, "  is damaged !"},
        {"zero-filled", {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {44, 0}}, 1000, "  is not a Tovmar-file !"},
        {"unit 0", {{0, 0}}, 1000, "  is not a Tovmar-file !"},
        {"unit 7", {{0, 7}}, 1000, "  is not a Tovmar-file !"},
        {"no inputs", {{2, 0}}, 1000, "  is not a Tovmar-file !"},
        {"16 inputs", {{2, 16}}, 1000, "  is not a Tovmar-file !"},
        {"controller 0", {{4, 0}}, 1000, "  is not a Tovmar-file !"},
        {"controller 5", {{4, 5}}, 1000, "  is not a Tovmar-file !"},
        {"reference 0", {{6, 0}}, 1000, "  is not a Tovmar-file !"},
        {"reference 16", {{6, 16}}, 1000, "  is not a Tovmar-file !"},
        {"sampling 0", {{44, 0}}, 1000, "  is not a Tovmar-file !"},
        {"sampling 3601", {{44, 3601}}, 1000, "  is not a Tovmar-file !"},
        {"sampling negative", {{44, -10}}, 1000, "  is not a Tovmar-file !"},
        {"edges", {{0, 6}, {2, 15}, {4, 4}, {6, 15}, {44, 3600}}, 1000, ""},
        // A row is as wide as the inputs recorded: a count that differs would refuse every row.
        {"fewer roles than inputs", {{2, 3}}, 1000, "  is not a Tovmar-file !"},
        {"more roles than inputs", {{12, 3}}, 1000, "  is not a Tovmar-file !"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto words = ValidWords();
        words.insert(words.end(), c.words.begin(), c.words.end());
        // With 15 inputs every role word from input 3 to 15 must be set, or the role count would
        // differ from InputCount.
        if (std::string(c.what) == "edges") {
            for (int i = 3; i <= 15; ++i)
                words.push_back({8 + 2 * (i - 1), 3});
        }
        HandFile("M261213A.ABC", words, c.length);
        const QByteArray before = ReadBytes(Path("M261213A.ABC"));
        messages.clear();
        Open(1, "M261213A.ABC");
        if (*c.message) {
            EXPECT_EQ(ctx.core.DataFileName[1], "");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, QStringLiteral("M261213A.ABC") + c.message);
            EXPECT_EQ(messages[0].title, "Read  file");
            EXPECT_EQ(messages[0].buttons, MsgOkOnly);
            EXPECT_EQ(messages[0].icon, MsgExclamation);
            EXPECT_EQ(DataFileHandle(ctx, 1), nullptr);
        } else {
            EXPECT_EQ(ctx.core.DataFileName[1], "M261213A.ABC");
            EXPECT_TRUE(messages.empty());
            EXPECT_NE(DataFileHandle(ctx, 1), nullptr);
        }
        // Refused and accepted opens alike leave the file byte-for-byte as it was.
        EXPECT_EQ(ReadBytes(Path("M261213A.ABC")), before); // opening changes nothing
        // Closing between cases lets the same name be opened again in the next case.
        CloseDataFile(ctx, 1);
    }
}

TEST_F(DataFileTest, OpeningWhatIsNoDataFileSaysNotFound)
{
    // A directory with a data-file name and a valid file one folder up reached through "..": both
    // are refused like a missing name, as are the empty name and "..".
    QDir().mkpath(Path("M261213A.DIR"));
    HandFile("../outside.ABC", ValidWords(), 1000);
    const char* names[] = {"M261213X.ABC", "M261213A.DIR", "../outside.ABC", "", ".."};
    for (const char* name : names) {
        messages.clear();
        Open(0, name);
        EXPECT_EQ(ctx.core.DataFileName[0], "") << name;
        ASSERT_EQ(messages.size(), 1u) << name;
        // The message is the name as given followed by the text, with no folder.
        EXPECT_EQ(messages[0].text, QString(name) + "  not found !");
    }
}

TEST_F(DataFileTest, OpeningPreparesThePerTestState)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> words;
        int inputs, length;
        int sampleCount, sampleTime, maxSamples, recState;
    };
    // Three rows of three inputs take 18 bytes after the header; the extra byte is a row begun but
    // not finished and is not counted.
    const int rows3 = 1000 + 2 * 3 * 3 + 1; // three rows and an odd byte
    // SampleTime is ten times Sampling for a slow unit, and Sampling itself when word 180 marks a
    // fast unit. MaxSamples is the smaller of 32000 divided by the inputs and the stop minutes
    // over the sample time: 60 * 60 / 10 = 360, and 600 * 60 / 36000 = 1. A negative stop counts
    // as none. SampleCount comes from the file length and is not cut to MaxSamples: 80000 row
    // bytes of one input are 40000 rows.
    const std::vector<Case> cases = {
        {"no stop time, three inputs", {{2, 3}}, 3, 1000, 0, 100, 10666, 1},
        {"stop after 60 min at 10 s", {{42, 60}, {44, 1}}, 2, 1000, 0, 10, 360, 1},
        {"fast unit samples every second", {{180, 1}, {44, 1}}, 2, 1000, 0, 1, 16000, 1},
        {"negative stop time", {{42, -5}}, 2, 1000, 0, 100, 16000, 1},
        {"stop time beyond the capacity", {{42, 32767}, {44, 1}, {180, 1}, {2, 15}}, 15, 1000, 0, 1, 2133, 1},
        {"incomplete last row", {{2, 3}}, 3, rows3, 3, 100, 10666, 1},
        {"recording becomes due", {{40, 1}}, 2, 1000, 0, 100, 16000, 2},
        {"big sampling of a slow unit", {{44, 3600}, {42, 600}}, 2, 1000, 0, 36000, 1, 1},
        {"more rows than 16 bits count", {{2, 1}}, 1, 1000 + 2 * 40000, 40000, 100, 32000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto words = ValidWords(c.inputs);
        words.insert(words.end(), c.words.begin(), c.words.end());
        HandFile("M261213A.ABC", words, c.length);
        // The slot starts out recording, with every input marked read and the header changed, so
        // the checks show that opening resets all three.
        ctx.core.RecState[5] = 1;
        ctx.core.InputRead[5].fill(1);
        ctx.core.HeaderChanged[5] = true;
        Open(5, "M261213A.ABC");
        ASSERT_EQ(ctx.core.DataFileName[5], "M261213A.ABC");
        EXPECT_EQ(ctx.core.SampleCount[5], c.sampleCount);
        EXPECT_EQ(ctx.core.SampleTime[5], c.sampleTime);
        EXPECT_EQ(ctx.core.MaxSamples[5], c.maxSamples);
        // RecState is 1 after opening, and 2 when word 40 of the header is 1.
        EXPECT_EQ(ctx.core.RecState[5], c.recState);
        EXPECT_EQ(ctx.core.InputRead[5][1], 0);
        EXPECT_EQ(ctx.core.InputRead[5][15], 0);
        EXPECT_FALSE(ctx.core.HeaderChanged[5]);
        CloseDataFile(ctx, 5);
    }
}

TEST_F(DataFileTest, AHeaderOutOfRangeStaysInTheTable)
{
    auto words = ValidWords();
    // Unit 9 fails the range check, and YMax at offset 98 shows whether the header was loaded all
    // the same.
    words.push_back({0, 9});
    words.push_back({98, 123});
    HandFile("M261213A.ABC", words, 1000);
    Open(1, "M261213A.ABC");
    EXPECT_EQ(ctx.core.TestTable[1].UnitNo, 9);
    EXPECT_EQ(ctx.core.TestTable[1].YMax, 123);
    // The number taken for the attempt is left behind; closing it closes nothing and clears it.
    EXPECT_NE(ctx.core.DataFileNo[1], 0);
    CloseDataFile(ctx, 1);
    EXPECT_EQ(ctx.core.DataFileNo[1], 0);
}

// ---- Header writes ---------------------------------------------------------------------------

TEST_F(DataFileTest, HeaderRewriteKeepsRowsAndReservedFields)
{
    // A header with something in every reserved word and the reserved text, then three rows.
    QByteArray b(1000 + 12, '\0');
    // Every word of the first 200 bytes gets its own nonzero value, so any word the rewrite
    // changed by mistake would show.
    for (int off = 0; off < 200; off += 2)
        PutWord(b, off, 0x100 + off);
    // The valid words then replace the filler at their offsets.
    for (auto [off, value] : ValidWords())
        PutWord(b, off, value);
    for (int off = 12; off <= 36; off += 2)
        PutWord(b, off, 0); // inputs 3..15 not recorded, as the two values of a row say
    // Bytes 200 to 999 hold the text fields and reserved text; a pattern instead of zeros shows
    // any byte the rewrite loses.
    for (int i = 200; i < 1000; ++i)
        b[i] = char(0x80 + (i % 100));
    // Twelve row bytes follow: three rows of two values.
    for (int i = 1000; i < b.size(); ++i)
        b[i] = char(i);
    WriteBytes(Path("M261213A.ABC"), b);

    Open(1, "M261213A.ABC");
    ASSERT_EQ(ctx.core.DataFileName[1], "M261213A.ABC");
    ctx.core.TestTable[1].YMax = 250;
    ctx.core.TestTable[1].InputName[2] = QStringLiteral("top");
    ctx.core.HeaderChanged[1] = true;
    // The file number is kept, because a rewrite that replaces the file yields a new one.
    const int32_t before = ctx.core.DataFileNo[1];
    WriteDataHeader(ctx, 1);
    EXPECT_NE(ctx.core.DataFileNo[1], before);
    EXPECT_FALSE(ctx.core.HeaderChanged[1]);
    EXPECT_TRUE(messages.empty());

    // Only YMax and the name of input 2, the text at 240, may differ from the bytes written by
    // hand.
    QByteArray expected = b;
    PutWord(expected, 98, 250);
    PutText(expected, 240, "top");
    EXPECT_EQ(ReadBytes(Path("M261213A.ABC")), expected);
}

// A header write never makes a file: a file that is not there stays away, and only the beginning of
// a file makes one. The header then replaces the file in one step.
TEST_F(DataFileTest, AHeaderGoesOnlyIntoAFileThatIsThereAndReplacesItInOneStep)
{
    ctx.core.TestTable[6] = ValidRecord();
    // The name is set without BeginDataFile, so no file exists yet.
    ctx.core.DataFileName[6] = QStringLiteral("M261213A.ABC");
    WriteDataHeader(ctx, 6);
    EXPECT_FALSE(QFileInfo::exists(Path("M261213A.ABC")));
    EXPECT_EQ(ctx.core.DataFileName[6], "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Write  file");
    EXPECT_EQ(messages[0].text, QStringLiteral("M261213A.ABC: The file is not there.\r\n") + Path("M261213A.ABC")
                                    + QStringLiteral("\r\nIts header is not written: the file keeps the header it had."));

    ctx.core.DataFileName[6] = QStringLiteral("M261213A.ABC");
    // BeginDataFile is the call that makes the file, holding exactly the record's header bytes.
    BeginDataFile(ctx, 6);
    const QByteArray first = ReadBytes(Path("M261213A.ABC"));
    EXPECT_EQ(first, RecordToBytes(ValidRecord()));
    EXPECT_NE(DataFileHandle(ctx, 6), nullptr);

    // The new file is written beside the old one, with its permissions, and takes its place.
    struct stat before {};
    // The inode before the rewrite identifies the file; a different inode afterwards shows it was
    // replaced, not edited.
    ASSERT_EQ(::stat(qPrintable(Path("M261213A.ABC")), &before), 0);
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(Path("M261213A.ABC"), perms));
    ctx.core.TestTable[6].YMax = 5;
    WriteDataHeader(ctx, 6);
    struct stat after {};
    ASSERT_EQ(::stat(qPrintable(Path("M261213A.ABC")), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(GetWord(ReadBytes(Path("M261213A.ABC")), 98), 5);
    EXPECT_EQ(QFile::permissions(Path("M261213A.ABC")) & 0x7077, perms & 0x7077); // owner, group, others

    // A file with another name is written in place, so that the other name sees the new header too.
    ASSERT_EQ(::link(qPrintable(Path("M261213A.ABC")), qPrintable(Path("other"))), 0);
    ctx.core.TestTable[6].YMax = 7;
    WriteDataHeader(ctx, 6);
    EXPECT_EQ(GetWord(ReadBytes(Path("other")), 98), 7);
    EXPECT_EQ(ReadBytes(Path("other")), ReadBytes(Path("M261213A.ABC")));
    EXPECT_NE(first, ReadBytes(Path("other")));
}

TEST_F(DataFileTest, AFailedHeaderWriteIsReported)
{
    ctx.core.TestTable[2] = ValidRecord();
    ctx.core.DataFileDir[2] = tmp.path() + QStringLiteral("/missing");
    ctx.core.DataFileName[2] = QStringLiteral("M261213A.ABC");
    WriteDataHeader(ctx, 2);
    EXPECT_EQ(ctx.core.DataFileName[2], "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("M261213A.ABC: ")) << qPrintable(messages[0].text);
    EXPECT_GT(messages[0].text.size(), 14);
    EXPECT_EQ(messages[0].title, "Write  file");
    // The failed write does not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(ctx.core.DataFileDir[2]));

    // A name that leads out of the folder is refused before anything is written.
    messages.clear();
    ctx.core.DataFileDir[2] = dir;
    ctx.core.DataFileName[2] = QStringLiteral("../escaped");
    WriteDataHeader(ctx, 2);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/escaped")));
}

// ---- Rows ------------------------------------------------------------------------------------

TEST_F(DataFileTest, TheFirstSampleIsStoredTwice)
{
    ctx.core.TestTable[1] = ValidRecord();
    NewDataFile(ctx, 1, 10);
    // Both inputs are set and marked read before each append, as a reading would leave them.
    auto sample = [&](int a, int b) {
        ctx.core.InputValue[1][1] = int16_t(a);
        ctx.core.InputValue[1][2] = int16_t(b);
        ctx.core.InputRead[1][1] = ctx.core.InputRead[1][2] = 1;
        return AppendSample(ctx, 1);
    };
    ASSERT_TRUE(sample(100, -200));
    // One append gives a count of 2: the first sample is written as two rows, and the read marks
    // are cleared.
    EXPECT_EQ(ctx.core.SampleCount[1], 2);
    EXPECT_EQ(ctx.core.InputRead[1][1], 0);
    EXPECT_EQ(ctx.core.InputRead[1][2], 0);
    ASSERT_TRUE(sample(300, -32767));
    EXPECT_EQ(ctx.core.SampleCount[1], 3);

    const QByteArray b = ReadBytes(Path("M261213A.ABC"));
    // 1000 + 3 rows * 2 values * 2 bytes = 1012.
    ASSERT_EQ(b.size(), 1012);
    // Record r is bytes 2(r-1): records 501..502, 503..504 and 505..506.
    EXPECT_EQ(GetWord(b, 1000), 100);
    EXPECT_EQ(GetWord(b, 1002), -200);
    EXPECT_EQ(GetWord(b, 1004), 100);
    EXPECT_EQ(GetWord(b, 1006), -200);
    EXPECT_EQ(GetWord(b, 1008), 300);
    EXPECT_EQ(GetWord(b, 1010), -32767);
}

TEST_F(DataFileTest, RowsGoInInputOrderAndOverwriteAnIncompleteRow)
{
    // Inputs 1, 3 and 7 recorded; three rows and one odd byte already in the file.
    auto words = ValidWords(3);
    // Word 10 set to 0 drops input 2; words 12 and 20 give inputs 3 and 7 role 3, keeping three
    // roles for InputCount 3.
    words.push_back({10, 0});
    words.push_back({12, 3});
    words.push_back({20, 3});
    // 18 bytes are three rows of three values; the last byte is an unfinished row.
    HandFile("M261213A.ABC", words, 1000 + 18 + 1);
    Open(1, "M261213A.ABC");
    ASSERT_EQ(ctx.core.SampleCount[1], 3);
    ctx.core.InputValue[1][1] = 1;
    ctx.core.InputValue[1][2] = 2; // not recorded
    ctx.core.InputValue[1][3] = 3;
    ctx.core.InputValue[1][7] = 7;
    // The new row starts at 1018, over the odd byte, and holds inputs 1, 3 and 7 in that order;
    // input 2 is left out.
    ASSERT_TRUE(AppendSample(ctx, 1));
    EXPECT_EQ(ctx.core.SampleCount[1], 4);
    const QByteArray b = ReadBytes(Path("M261213A.ABC"));
    ASSERT_EQ(b.size(), 1024);
    EXPECT_EQ(GetWord(b, 1018), 1);
    EXPECT_EQ(GetWord(b, 1020), 3);
    EXPECT_EQ(GetWord(b, 1022), 7);
}

TEST_F(DataFileTest, AFullFileOfFifteenInputs)
{
    ctx.core.TestTable[1] = ValidRecord(15);
    NewDataFile(ctx, 1, 10);
    // 32000 / 15 = 2133.
    ASSERT_EQ(ctx.core.MaxSamples[1], 2133);
    int rows = 0;
    // The cap of 5000 ends the loop should DataFileFull never turn true.
    while (!DataFileFull(ctx, 1) && rows < 5000) {
        for (int i = 1; i <= 15; ++i)
            ctx.core.InputValue[1][i] = int16_t(rows * 16 + i);
        ASSERT_TRUE(AppendSample(ctx, 1));
        ++rows;
    }
    // 2133 appends plus the doubled first row make 2134 rows.
    EXPECT_EQ(ctx.core.SampleCount[1], 2134);
    const QByteArray b = ReadBytes(Path("M261213A.ABC"));
    // The last value written is record 500 + 15 * 2133 + 15 = 32510.
    EXPECT_EQ(b.size(), 2 * 32510);
    EXPECT_EQ(GetWord(b, 2 * (32510 - 1)), int16_t((rows - 1) * 16 + 15));
    EXPECT_EQ(CalcMaxFileHours(ctx, 10), 0.0f); // CurTest is 0, an empty slot: no inputs
}

TEST_F(DataFileTest, ARowThatIsNotWrittenIsNotCounted)
{
    // A file of one input whose rows already reach the last 16-bit record number.
    HandFile("M261213A.ABC", ValidWords(1), 1000 + 2 * 32267);
    Open(1, "M261213A.ABC");
    ASSERT_EQ(ctx.core.SampleCount[1], 32267);
    EXPECT_TRUE(DataFileFull(ctx, 1));
    EXPECT_FALSE(AppendSample(ctx, 1));
    EXPECT_EQ(ctx.core.SampleCount[1], 32267);
    EXPECT_EQ(QFileInfo(Path("M261213A.ABC")).size(), 1000 + 2 * 32267);

    // Roles that do not match the row width of the header: no row.
    HandFile("M261213B.ABC", ValidWords(2), 1000);
    Open(2, "M261213B.ABC");
    // A role for input 9 is added after opening, so the table's roles no longer match the header's
    // row width of 2.
    ctx.core.TestTable[2].InputRole[9] = 3;
    EXPECT_FALSE(AppendSample(ctx, 2));
    EXPECT_EQ(ctx.core.SampleCount[2], 0);
    EXPECT_EQ(QFileInfo(Path("M261213B.ABC")).size(), 1000);

    // A closed file takes no row, and the values stay for the next try.
    CloseDataFile(ctx, 2);
    ctx.core.TestTable[2].InputRole[9] = 0;
    ctx.core.InputRead[2][1] = 1;
    ctx.core.InputRead[2][2] = 1;
    EXPECT_FALSE(AppendSample(ctx, 2));
    EXPECT_EQ(ctx.core.SampleCount[2], 0);
    EXPECT_EQ(ctx.core.InputRead[2][1], 1);
    EXPECT_EQ(ctx.core.InputRead[2][2], 1);
}

// ---- Close, delete, flush and the rest -------------------------------------------------------

TEST_F(DataFileTest, CloseDeleteAndFlush)
{
    ctx.core.TestTable[1] = ValidRecord();
    NewDataFile(ctx, 1, 10);
    ctx.core.InputValue[1][1] = 5;
    ASSERT_TRUE(AppendSample(ctx, 1));
    const int32_t no = ctx.core.DataFileNo[1];
    // Flushing keeps the file open under the same number.
    EXPECT_TRUE(FlushDataFile(ctx, 1));
    EXPECT_EQ(ctx.core.DataFileNo[1], no);
    ASSERT_TRUE(AppendSample(ctx, 1));
    // 1012 bytes: the first append wrote two rows and the second one more.
    EXPECT_EQ(QFileInfo(Path("M261213A.ABC")).size(), 1012);

    CloseDataFile(ctx, 1);
    EXPECT_EQ(ctx.core.DataFileNo[1], 0);
    EXPECT_TRUE(ctx.core.Files.empty());
    CloseDataFile(ctx, 1); // nothing open: nothing happens

    Open(1, "M261213A.ABC");
    // DeleteDataFile removes the file and clears the number but keeps the slot's name.
    DeleteDataFile(ctx, 1);
    EXPECT_FALSE(QFile::exists(Path("M261213A.ABC")));
    EXPECT_EQ(ctx.core.DataFileName[1], "M261213A.ABC");
    EXPECT_EQ(ctx.core.DataFileNo[1], 0);
    DeleteDataFile(ctx, 1); // missing: ignored
    EXPECT_TRUE(messages.empty());
}

TEST_F(DataFileTest, HoursOfAFileAndTheRowHook)
{
    // CalcMaxFileHours takes its input count from CurTest, here test 2.
    ctx.core.CurTest = 2;
    ctx.core.TestTable[2].InputCount = 2;
    // 16000 rows of two values, one every 10 s.
    EXPECT_NEAR(CalcMaxFileHours(ctx, 10), 44.444f, 0.001f);
    ctx.core.TestTable[2].InputCount = 3;
    // 10666.7 rows of three values, one an hour.
    EXPECT_NEAR(CalcMaxFileHours(ctx, 3600), 10666.667f, 0.01f);

    ShowTestRow(ctx, 3, true); // no main window: nothing happens
    FakeMainWindow main;
    ctx.views.main = &main;
    // FakeMainWindow records the row and flag of each call it receives.
    ShowTestRow(ctx, 3, true);
    ShowTestRow(ctx, 0, false);
    EXPECT_EQ(main.rows, (std::map<int, bool>{{3, true}, {0, false}}));
}

} // namespace

// ---- Whether a chosen path is a data file the program holds -----------------------------------

TEST_F(DataFileTest, AnOpenDataFileIsKnownByTheFileItselfUnderAnySpelling)
{
    HandFile(QStringLiteral("M240101A.ABC"), ValidWords(), 1000);
    HandFile(QStringLiteral("M240102A.ABC"), ValidWords(), 1000);
    HandFile(QStringLiteral("M240103A.ABC"), ValidWords(), 1000);
    const QString linked = tmp.path() + QStringLiteral("/linked");
    // A symbolic link to the data folder gives a second spelling of the same path.
    ASSERT_TRUE(QFile::link(dir, linked));

    Open(3, QStringLiteral("M240101A.ABC"));
    ASSERT_NE(DataFileHandle(ctx, 3), nullptr);
    // The plain path, the path through the link, and one with a doubled slash and a dot all lead
    // to the open file.
    for (const QString& spelling : {Path(QStringLiteral("M240101A.ABC")), linked + QStringLiteral("/M240101A.ABC"),
                                    dir + QStringLiteral("//./M240101A.ABC")})
        EXPECT_TRUE(IsOpenDataFile(ctx, spelling)) << spelling.toStdString();
    // Another file that is not open, a name that does not exist and the empty path each give
    // false.
    EXPECT_FALSE(IsOpenDataFile(ctx, Path(QStringLiteral("M240102A.ABC"))));
    EXPECT_FALSE(IsOpenDataFile(ctx, Path(QStringLiteral("nothing-here"))));
    EXPECT_FALSE(IsOpenDataFile(ctx, QString()));

    // The open file renamed behind the program's back: its handle still holds it.
    ASSERT_TRUE(QFile::rename(Path(QStringLiteral("M240101A.ABC")), Path(QStringLiteral("moved.abc"))));
    EXPECT_TRUE(IsOpenDataFile(ctx, Path(QStringLiteral("moved.abc"))));

    // A slot whose reopen failed holds no handle, but its name is where rows go next.
    ctx.core.DataFileName[5] = QStringLiteral("M240103A.ABC");
    ASSERT_EQ(DataFileHandle(ctx, 5), nullptr);
    // Reached through the link, slot 5's name still matches.
    EXPECT_TRUE(IsOpenDataFile(ctx, linked + QStringLiteral("/M240103A.ABC")));

    // Slot 0, the file viewed in row 0, counts unless only the tests' slots are asked for.
    Open(0, QStringLiteral("M240102A.ABC"));
    EXPECT_TRUE(IsOpenDataFile(ctx, Path(QStringLiteral("M240102A.ABC"))));
    // A third argument of 1 leaves slot 0 out of the search.
    EXPECT_FALSE(IsOpenDataFile(ctx, Path(QStringLiteral("M240102A.ABC")), 1));
}
