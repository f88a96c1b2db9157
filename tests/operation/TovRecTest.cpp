/*
 * Tests the recording dialog and its helper functions for test 3, which records inputs 1, 2 and 5
 * into a data file in a temporary program folder. Sampling and stop-time parsing are checked
 * against tables of typed texts. The tests then cover new-file creation, including name clashes
 * with another test, deletion of an empty old file, cancel and a missing folder. The last tests
 * drive the modal window itself. A timer queued before the blocking show call reaches the open
 * dialog, feeds it keys and clicks, and leaves it closed. Messages are collected through the
 * context's message hook so each test can compare them in order.
 */
#include "TestFolders.h"
#include "ScreenPlacement.h"
#include "FakeViews.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "operation/RecordingSettings.h"
#include "operation/ui/TovRec.h"
#include "platform/Clock.h"
#include "Shots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The recording dialog's work for test 3 (inputs 1, 2 and 5 recorded) with its data files in a
// temporary program folder.
class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the C locale so that "." is the decimal sign for every test, whatever the
        // machine's default; the hour-field cases change it on purpose.
        QLocale::setDefault(QLocale::c());
        ASSERT_TRUE(tmp.isValid());
        // The context is built on the fixture's TestClock, so timestamps written into new files
        // come from that clock rather than the wall clock.
        ctx = std::make_unique<Context>(clock);
        UseProgramFolder(*ctx, tmp.path());
        ctx->ui.MainTop = 20;
        ctx->ui.MainRight = 900;
        ctx->sup.ActiveFormCode = CodeWorksheet;
        log = std::make_unique<MessageLog>(*ctx);
        // Every test starts with test 3 installed and owning a freshly created data file, so
        // file-name and header checks can compare against it.
        Install(kTest, {1, 2, 5});
        ctx->core.CurTest = kTest;
    }
    void TearDown() override
    {
        // The default locale is reset again because HourFieldsOfASamplingTextInTheLocalesNumbers
        // switches it to German mid-test. Dropping the context here ends it while the temporary
        // folder still exists.
        QLocale::setDefault(QLocale::c());
        ctx.reset();
    }

    void Install(int t, std::initializer_list<int> inputs, int fast = 0)
    {
        // Whatever RecordOf's other arguments mean, FastUnit is overwritten on the next line, so a
        // test can choose a 10-second unit (0) or a seconds unit (non-zero).
        TestRecord r = RecordOf(1, inputs, QStringLiteral("ABC: Oven"), 1);
        r.FastUnit = static_cast<int16_t>(fast);
        ctx->core.TestTable[t] = r;
        // The data file is created in the settings' default path, so InData(name) finds it.
        ctx->core.DataFileDir[t] = ctx->settings.DefPath;
        NewDataFile(*ctx, t, 1);
        ASSERT_FALSE(ctx->core.DataFileName[t].isEmpty());
    }
    TestRecord& Rec() { return ctx->core.TestTable[kTest]; }
    std::vector<std::string> Messages() const { return log->waited; }
    void Answer(std::vector<MsgAnswer> answers)
    {
        // Answers are handed out in order, one per message, and every message past the list is
        // answered Ok. Each message is also logged as "title|text" so tests can compare the
        // sequence. The counter lives in the mutable lambda, so a new call to Answer restarts it.
        ctx->ui.hooks.Message = [this, answers, n = size_t(0)](const MessageRequest& r) mutable {
            log->waited.push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return n < answers.size() ? answers[n++] : MsgAnswer::Ok;
        };
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        // An unreadable or absent file yields an empty array, which lets a comparison fail instead
        // of throwing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString InData(const QString& name) const { return ctx->settings.DefPath + QLatin1Char('/') + name; }

    static constexpr int kTest = 3;
    TestClock clock;
    QTemporaryDir tmp;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<MessageLog> log;
};

// ---- sampling time of a new file ----

TEST_F(Recording, SamplingTextsAndWhatTheyGive)
{
    // One row of the sampling table. A sampling of -1 means the text is refused, and then message
    // holds the single "title|text" expected.
    struct Case {
        const char* text;
        int fast;
        int sampling; // -1 refused
        const char* message;
    };
    // Worked example for a 10-second unit: "60" passes the multiple rule and gives 60 / 10 = 6
    // steps. "20,4" is read with a comma as the decimal sign and gives 2. For a fast unit, "2.5"
    // and "3,5" give 2 and 4, while "0.5" is refused by the 1 ... 3600 range.
    const std::vector<Case> cases = {
        // A unit counting in steps of 10 s: first the multiple, then the range.
        {"60", 0, 6, ""},
        {"10", 0, 1, ""},
        {"3600", 0, 360, ""},
        {" 120", 0, 12, ""},
        {"20,4", 0, 2, ""},
        {"10,0,5", 0, 1, ""},
        {"15", 0, -1, "sampling rate|enter a multiple of 10"},
        {"5", 0, -1, "sampling rate|enter a multiple of 10"},
        {"2,5,3", 0, -1, "sampling rate|enter a multiple of 10"},
        {"1e400", 0, -1, "sampling rate|enter a multiple of 10"},
        {"0", 0, -1, "check|sampling:\r10 ... 3600"},
        {"", 0, -1, "check|sampling:\r10 ... 3600"},
        {"ab", 0, -1, "check|sampling:\r10 ... 3600"},
        {"-10", 0, -1, "check|sampling:\r10 ... 3600"},
        {"9.6", 0, -1, "check|sampling:\r10 ... 3600"},
        {"3610", 0, -1, "check|sampling:\r10 ... 3600"},
        {"3600.4", 0, -1, "check|sampling:\r10 ... 3600"},
        {"100000000000000000000", 0, -1, "check|sampling:\r10 ... 3600"},
        // A fast unit counts in seconds: no multiple rule, halves to the even neighbour.
        {"1", 1, 1, ""},
        {"2", 1, 2, ""},
        {"5", 1, 5, ""},
        {"7", 1, 7, ""},
        {"2.5", 1, 2, ""},
        {"3,5", 1, 4, ""},
        {"0.5", 1, -1, "check|sampling:\r1 ... 3600"},
        {"", 1, -1, "check|sampling:\r1 ... 3600"},
        {"3601", 1, -1, "check|sampling:\r1 ... 3600"},
        {"-1e9", 1, -1, "check|sampling:\r1 ... 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.fast ? " fast" : ""));
        // Messages from the previous case are cleared so each case sees only its own refusal.
        log->waited.clear();
        Rec().FastUnit = static_cast<int16_t>(c.fast);
        EXPECT_EQ(CheckedSampling(*ctx, QString::fromLatin1(c.text)), c.sampling);
        // An empty message in the table means no message at all may have been shown.
        EXPECT_EQ(Messages(), *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

// Test 4 (one input) is installed next to test 3 (three inputs), so the same sampling gives
// different hour figures. At 3600 s test 4 shows 32000 h, while test 3 at 10 s shows 29.6 h.
TEST_F(Recording, HourFieldsOfASamplingTextInTheLocalesNumbers)
{
    Install(4, {1});
    struct Case {
        int test;
        const char* text;
        QLocale::Language language;
        const char* maxFile;
        const char* independent;
    };
    const std::vector<Case> cases = {
        {3, "10", QLocale::C, "29.6", "2.49"},
        {4, "3600", QLocale::C, "32000", "896"},
        {3, "60", QLocale::C, "178", "14.9"},
        {3, "1", QLocale::C, "2.96", "0.25"},
        {3, "ab", QLocale::C, "0.00", "0.00"},
        {3, "", QLocale::C, "0.00", "0.00"},
        {3, "10", QLocale::German, "29,6", "2,49"},
        {3, "7,5", QLocale::German, "22,2", "1,87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Switching the default locale changes the decimal sign of the output. "10" gives "29,6"
        // in German, and "7,5" is then read as 7.5 s.
        QLocale::setDefault(QLocale(c.language));
        ctx->core.CurTest = static_cast<int16_t>(c.test);
        // Hours grow in step with the sampling. For test 3, 10 s gives 29.6 and 60 s gives six
        // times as much, shown with three digits as 178. Unreadable or empty text shows 0.00.
        const SamplingHours h = HoursForSampling(*ctx, QString::fromLatin1(c.text));
        EXPECT_EQ(h.maxFile, QString::fromLatin1(c.maxFile));
        EXPECT_EQ(h.independent, QString::fromLatin1(c.independent));
    }
    // The fast list starts at " 1" with 13 entries, and the slow list runs from " 10" to " 3600".
    // Both keep the leading space.
    EXPECT_EQ(SamplingChoices(true).first(), QStringLiteral(" 1"));
    EXPECT_EQ(SamplingChoices(true).size(), 13);
    EXPECT_EQ(SamplingChoices(false).first(), QStringLiteral(" 10"));
    EXPECT_EQ(SamplingChoices(false).last(), QStringLiteral(" 3600"));
}

// ---- stop time and action ----

TEST_F(Recording, StopTimesAndWhatTheyStore)
{
    // Test 4 has one input, so its file holds more rows and its upper stop bound is 500 h, against
    // 29.62963 h for test 3.
    Install(4, {1});
    struct Case {
        int test;
        int32_t sampleTime;
        const char* text;
        int16_t stopAfter; // -1 refused
        int32_t maxSamples;
        const char* message;
    };
    // Worked example: "0,5" h at 10 s is 30 minutes stored in StopAfter and 30 * 60 / 10 = 180
    // samples. "0.01" h is 0.6 min, rounded up to 1 min and 6 samples. "29.629" rounds up to 1778
    // min, but samples stop at the file's 10666 rows.
    const std::vector<Case> cases = {
        {3, 10, "0.01", 1, 6, ""},
        {3, 10, "0,5", 30, 180, ""},
        {3, 10, "2", 120, 720, ""},
        {3, 10, "0.0125", 1, 6, ""},
        {3, 60, "1.5", 90, 90, ""},
        // Minutes rounded up would reach past the file's last row: the file's capacity holds.
        {3, 10, "29.629", 1778, 10666, ""},
        {4, 60, "500", 30000, 30000, ""},
        {3, 10, "0", -1, 0, "check|stop acquisition:\r0.01 ... 29.62963"},
        {3, 10, "0.001", -1, 0, "check|stop acquisition:\r0.01 ... 29.62963"},
        {3, 10, "", -1, 0, "check|stop acquisition:\r0.01 ... 29.62963"},
        {3, 10, "29.7", -1, 0, "check|stop acquisition:\r0.01 ... 29.62963"},
        {4, 60, "500.5", -1, 0, "check|stop acquisition:\r0.01 ... 500"},
        {4, 60, "1e9", -1, 0, "check|stop acquisition:\r0.01 ... 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.sampleTime) + " s");
        log->waited.clear();
        ctx->core.CurTest = static_cast<int16_t>(c.test);
        TestRecord& rec = ctx->core.TestTable[c.test];
        // Each case starts from stop-when-full (0) and action 1, so a refused case can be checked
        // for leaving both untouched.
        rec.StopAfter = 0;
        rec.StopAction = 1;
        ctx->core.SampleTime[c.test] = c.sampleTime;
        ctx->core.MaxSamples[c.test] = 0;
        ctx->core.HeaderChanged[c.test] = false;
        // Both "touched" flags are true and action 2 is offered, so an accepted stop time must
        // store StopAfter, MaxSamples and action 2 and mark the header changed.
        const bool closes = StoreRecordingProperties(*ctx, true, QString::fromLatin1(c.text), true, 2);
        EXPECT_EQ(closes, c.stopAfter >= 0);
        EXPECT_EQ(Messages(), *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        // A refused case expects StopAfter to stay at the 0 set above.
        EXPECT_EQ(rec.StopAfter, std::max<int16_t>(c.stopAfter, 0));
        EXPECT_EQ(ctx->core.MaxSamples[c.test], c.maxSamples);
        EXPECT_EQ(rec.StopAction, c.stopAfter >= 0 ? 2 : 1) << "a refused stop time discards the action";
        EXPECT_EQ(ctx->core.HeaderChanged[c.test], c.stopAfter >= 0);
    }
}

// StoreRecordingProperties gets one flag for whether the stop text was touched and one for whether
// the action was. Only the touched entries are written.
TEST_F(Recording, OnlyTheEntriesTouchedAreStored)
{
    ctx->core.SampleTime[kTest] = 10;
    ctx->core.MaxSamples[kTest] = 4321;
    Rec().StopAfter = 90;
    Rec().StopAction = 1;
    // 90 minutes is shown as 1.50 h. With StopAfter 0 (stop when full) the capacity at 10 s is
    // shown instead.
    EXPECT_EQ(StopHoursText(*ctx), QStringLiteral("1.50"));
    Rec().StopAfter = 0;
    EXPECT_EQ(StopHoursText(*ctx), QStringLiteral("29.6")) << "stop when full shows the capacity";

    // Neither entry is touched, so the text "3" and action 0 are ignored and MaxSamples keeps its
    // prior 4321.
    EXPECT_TRUE(StoreRecordingProperties(*ctx, false, QStringLiteral("3"), false, 0));
    EXPECT_FALSE(ctx->core.HeaderChanged[kTest]);
    EXPECT_EQ(Rec().StopAfter, 0);
    EXPECT_EQ(Rec().StopAction, 1);
    EXPECT_EQ(ctx->core.MaxSamples[kTest], 4321);

    EXPECT_TRUE(StoreRecordingProperties(*ctx, false, QStringLiteral("3"), true, 1));
    EXPECT_TRUE(ctx->core.HeaderChanged[kTest]) << "choosing the action shown again counts";
    EXPECT_EQ(Rec().StopAfter, 0);

    // Indices 0 to 2 map to themselves, and anything outside (5, -1) falls back to 0.
    for (int16_t action : {0, 1, 2, 5, -1}) {
        Rec().StopAction = action;
        EXPECT_EQ(StopActionIndex(Rec()), action >= 0 && action <= 2 ? action : 0);
    }
}

// ---- a new data file ----

// Two tests of the same code on the same day: the new file of either never takes the other's
// name, an empty old file goes, one with samples stays with recording off in its header.
TEST_F(Recording, NewFilesNeverTakeAnotherTestsNameAndEmptyOldFilesGo)
{
    // Test 4 uses the same "ABC" code, so its first file takes the next letter, B, after test 3's
    // A.
    Install(4, {1, 7});
    const QString first3 = ctx->core.DataFileName[3];
    const QString first4 = ctx->core.DataFileName[4];
    EXPECT_EQ(first3, QStringLiteral("M260302A.ABC"));
    EXPECT_EQ(first4, QStringLiteral("M260302B.ABC"));
    // Test 4 records and has samples.
    ctx->core.TestTable[4].Recording = 1;
    ctx->core.RecState[4] = RecRecording;
    WriteDataHeader(*ctx, 4);
    ctx->core.InputValue[4][1] = 500;
    ctx->core.InputValue[4][7] = 501;
    ASSERT_TRUE(AppendSample(*ctx, 4));
    // The bytes after the header are the sample rows. Kept aside, they must reappear unchanged
    // after the file is closed.
    const QByteArray rows4 = Bytes(InData(first4)).mid(kRecordBytes);
    ASSERT_EQ(rows4.size(), 8);
    FakeWorksheet sheet;
    // A fake worksheet is attached so the test can see the name that MakeNewFile hands to the open
    // sheet.
    ctx->views.worksheet = &sheet;

    // Test 3 without samples, 60 s.
    EXPECT_TRUE(MakeNewFile(*ctx, QStringLiteral("60")));
    EXPECT_EQ(Messages(), std::vector<std::string>{"recording|create a new file"});
    EXPECT_FALSE(QFile::exists(InData(first3))) << "an old file without samples is deleted";
    EXPECT_EQ(ctx->core.DataFileName[3], QStringLiteral("M260302C.ABC")) << "B is test 4's";
    EXPECT_EQ(sheet.fileName, QStringLiteral("m260302c.abc"));
    EXPECT_EQ(ctx->core.TestTable[3].Sampling, 6);
    EXPECT_EQ(ctx->core.SampleTime[3], 60);
    // A new file contains exactly the header, serialised from the current record, with no rows
    // yet.
    EXPECT_EQ(Bytes(InData(QStringLiteral("M260302C.ABC"))), RecordToBytes(ctx->core.TestTable[3]));
    EXPECT_EQ(ctx->core.TestTable[3].StartTime.Text(), QStringLiteral("03-02-2026 / 12:00  "));

    // Test 4 with samples, 30 s: its old file stays, whole, with recording off.
    ctx->core.CurTest = 4;
    // Snapshot of test 4's record, so the closed old file's header can be compared with Recording
    // switched to 0.
    TestRecord before4 = ctx->core.TestTable[4];
    EXPECT_TRUE(MakeNewFile(*ctx, QStringLiteral("30")));
    before4.Recording = 0;
    EXPECT_EQ(Bytes(InData(first4)), RecordToBytes(before4) + rows4);
    EXPECT_EQ(ctx->core.DataFileName[4], QStringLiteral("M260302D.ABC"));
    EXPECT_EQ(ctx->core.TestTable[4].Recording, 0);
    // The new file starts idle with zero samples even though test 4 was recording before.
    EXPECT_EQ(ctx->core.RecState[4], RecIdle);
    EXPECT_EQ(ctx->core.SampleCount[4], 0);
    EXPECT_EQ(Bytes(InData(QStringLiteral("M260302D.ABC"))), RecordToBytes(ctx->core.TestTable[4]));
    EXPECT_TRUE(QFile::exists(InData(QStringLiteral("M260302C.ABC"))));

    // The settings file keeps both new names at once.
    const QString settings = QString::fromLatin1(Bytes(ctx->core.AppPath + QStringLiteral("TOVMAR.USR")));
    // Both active names must be present together. Writing one test's entry must not drop the
    // other's.
    EXPECT_TRUE(settings.contains(QStringLiteral("\"ACTIVE03:: M260302C.ABC\"\r\n")));
    EXPECT_TRUE(settings.contains(QStringLiteral("\"ACTIVE04:: M260302D.ABC\"\r\n")));
    // New files invalidate the overview, part and index views.
    EXPECT_FALSE(ctx->sup.OverviewValid || ctx->sup.PartValid || ctx->sup.IndexValid);
    ctx->views.worksheet = nullptr;
}

TEST_F(Recording, NewFileRefusedOrCancelledChangesNothing)
{
    const QString name = ctx->core.DataFileName[kTest];
    Rec().Recording = 1;
    ctx->core.RecState[kTest] = RecRecording;
    const QByteArray before = Bytes(InData(name));
    // "15" breaks the multiple-of-10 rule, so the call fails before any confirmation is asked.
    EXPECT_FALSE(MakeNewFile(*ctx, QStringLiteral("15")));
    Answer({MsgAnswer::Cancel});
    // Cancelling the confirmation still returns true, so the dialog closes, but no file, state or
    // settings change follows.
    EXPECT_TRUE(MakeNewFile(*ctx, QStringLiteral("60")));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"sampling rate|enter a multiple of 10", "recording|create a new file"}));
    EXPECT_EQ(ctx->core.DataFileName[kTest], name);
    EXPECT_EQ(Rec().Recording, 1);
    EXPECT_EQ(ctx->core.RecState[kTest], RecRecording);
    EXPECT_EQ(Bytes(InData(name)), before);
    // No settings file is written when nothing was created.
    EXPECT_FALSE(QFile::exists(ctx->core.AppPath + QStringLiteral("TOVMAR.USR")));
}

// The old file's folder is away: the new file cannot follow it. Each OK says so, however often it
// is pressed, and the dialog stays open; nothing promises a header for later, and the test goes on
// in its file as it was. Once the folder is back the new file is made.
TEST_F(Recording, ANewFileWhileTheFolderIsAwayIsRefusedEachTimeItIsAskedFor)
{
    const QString name = ctx->core.DataFileName[kTest];
    Rec().Recording = 1;
    ctx->core.RecState[kTest] = RecRecording;
    // A header and one sample are written so the old file has rows, which rules out the
    // delete-empty-file path.
    WriteDataHeader(*ctx, kTest);
    ctx->core.InputValue[kTest][1] = 11;
    ctx->core.InputValue[kTest][2] = 12;
    ctx->core.InputValue[kTest][5] = 15;
    ASSERT_TRUE(AppendSample(*ctx, kTest));
    const QByteArray before = Bytes(InData(name));
    const QString folder = ctx->settings.DefPath;
    const QString away = folder + QStringLiteral(".away");
    // Renaming the data folder away leaves the test's path pointing to nothing while the file
    // itself survives under the new folder name.
    ASSERT_TRUE(QDir().rename(folder, away));

    // The refusal names the file twice, once as a bare name and once as a full path in the
    // original folder. Its title has two spaces between its words.
    const std::string refusal = "Write  file|" + name.toStdString()
        + ": The file is no longer under its name: it was renamed away, or its folder was.\r\n"
        + InData(name).toStdString() + "\r\nNo new file is begun: the test goes on as it was.";
    // Two attempts show that the refusal is repeated identically and leaves no state behind that
    // would change the second try.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        log->waited.clear();
        EXPECT_FALSE(MakeNewFile(*ctx, QStringLiteral("60"))) << "the dialog stays open";
        EXPECT_EQ(Messages(), (std::vector<std::string>{"recording|create a new file", refusal}));
        EXPECT_TRUE(log->notices.empty()) << "nothing is promised for later";
        EXPECT_EQ(ctx->core.DataFileName[kTest], name);
        EXPECT_EQ(Rec().Recording, 1);
        EXPECT_EQ(Rec().Sampling, 1);
        EXPECT_EQ(ctx->core.RecState[kTest], RecRecording);
        EXPECT_FALSE(ctx->core.HeaderOwed[kTest]);
        EXPECT_FALSE(ctx->core.HeaderChanged[kTest]);
    }
    EXPECT_FALSE(QFile::exists(ctx->core.AppPath + QStringLiteral("TOVMAR.USR")));
    // The away folder still holds only the old file, byte for byte as before, so no stray new file
    // was created there.
    EXPECT_EQ(QDir(away).entryList(QDir::Files), QStringList{name});
    EXPECT_EQ(Bytes(away + u'/' + name), before);

    ASSERT_TRUE(QDir().rename(away, folder));
    // Once the folder is back, ReachDataFile must succeed before a new file can be made from it.
    EXPECT_TRUE(ReachDataFile(*ctx, kTest)) << "the test's file takes rows again";
    log->waited.clear();
    EXPECT_TRUE(MakeNewFile(*ctx, QStringLiteral("60")));
    EXPECT_EQ(Messages(), std::vector<std::string>{"recording|create a new file"});
    EXPECT_NE(ctx->core.DataFileName[kTest], name);
    // The closed old file keeps its rows, and only its header changes, to Recording 0.
    TestRecord finished = RecordFromBytes(before);
    finished.Recording = 0;
    EXPECT_EQ(Bytes(InData(name)), RecordToBytes(finished) + before.mid(kRecordBytes));
    EXPECT_TRUE(log->notices.empty());
}

// ---- the window ----

class RecWindow : public Recording {
protected:
    // Opens the dialog; `during` runs inside its modal loop. The dialog must have closed after.
    void Run(bool newFile, const std::function<void(TovRec&)>& during)
    {
        // NewFileMode chooses which frame the dialog shows, the new-file frame or the properties
        // frame.
        ctx->op.NewFileMode = newFile;
        bool ran = false;
        // The zero-delay timer is queued before ShowTovRec blocks in its modal loop, so it fires
        // inside that loop while the dialog is active. Capturing by reference is fine because Run
        // returns only after the loop ends.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TovRec*>(QApplication::activeModalWidget());
            EXPECT_NE(w, nullptr) << "the recording dialog is the modal window";
            if (!w)
                return;
            ran = true;
            during(*w);
            // A dialog that `during` did not close is closed here, so the modal loop ends and the
            // test can finish instead of hanging.
            if (w->isVisible()) {
                ADD_FAILURE() << "still open";
                w->CloseForm();
            }
        });
        ShowTovRec(*ctx);
        EXPECT_TRUE(ran);
        // After closing, the active form code must be back to the worksheet code set in SetUp.
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
    }
    static void Key(QWidget* w, int key, const QString& text = {})
    {
        // Press and release are both sent, since a widget may act on either one.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }
    static void Type(QWidget* w, const QString& text)
    {
        // Each character is sent as its own key code with matching text, which drives the line
        // edit as typing would and fires its edit signals per key.
        for (QChar c : text)
            Key(w, c.unicode(), QString(c));
    }
    // Saves a picture of the window and checks that no control leaves it or covers another.
    static void Look(QWidget& w, const QString& file)
    {
        w.grab().save(ShotPath(file));
        // Only the visible frame is checked, because the two modes share the window and one of
        // frNew and frSett is hidden.
        const QGroupBox* frame = w.findChild<QGroupBox*>(w.findChild<QGroupBox*>(QStringLiteral("frNew"))->isVisible()
                                                              ? QStringLiteral("frNew")
                                                              : QStringLiteral("frSett"));
        std::vector<QRect> rects;
        // Direct children are compared pairwise, so any overlap between two controls, or a control
        // extending past the frame, fails under that control's object name.
        for (QWidget* c : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(frame->rect().contains(c->geometry())) << c->objectName().toStdString();
            for (const QRect& r : rects)
                EXPECT_FALSE(r.intersects(c->geometry())) << c->objectName().toStdString();
            rects.push_back(c->geometry());
        }
        // A label narrower than its size hint would clip its text.
        for (QLabel* l : frame->findChildren<QLabel*>())
            EXPECT_LE(l->sizeHint().width(), l->width()) << l->objectName().toStdString() << " is cut";
    }
};

TEST_F(RecWindow, NewFileModeShowsTheHoursOfWhatIsTypedAndMakesTheFile)
{
    ctx->core.SampleTime[kTest] = 10;
    const QString old = ctx->core.DataFileName[kTest];
    Run(true, [&](TovRec& w) {
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeRec);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("new  file"));
        EXPECT_TRUE(w.frNew->isVisible());
        EXPECT_FALSE(w.frSett->isVisible());
        EXPECT_EQ(w.x() + w.width(), PlacedRight(900, w));
        // With a 10-second unit the list has 9 entries and no sub-10 s times. The current text
        // "10" comes from SampleTime.
        EXPECT_EQ(w.Cbo_Sampl->count(), 9) << "no short times for a unit counting in 10 s";
        EXPECT_EQ(w.Cbo_Sampl->currentText(), QStringLiteral("10"));
        EXPECT_EQ(w.Lbl_max->text(), QStringLiteral("29.6"));
        EXPECT_EQ(w.Lbl_Auto[0]->text(), QStringLiteral("2.49"));
        Look(w, QStringLiteral("tovrec-new.png"));

        QLineEdit* edit = w.Cbo_Sampl->lineEdit();
        // Selecting all first makes the typed "6" replace the entry. The hours then become 6/10 of
        // the 10 s figure, 17.8.
        edit->selectAll();
        Type(edit, QStringLiteral("6"));
        EXPECT_EQ(w.Lbl_max->text(), QStringLiteral("17.8")) << "every key updates the hours";
        EXPECT_EQ(w.Lbl_Auto[0]->text(), QStringLiteral("1.49"));
        Type(edit, QStringLiteral("0"));
        EXPECT_EQ(w.Lbl_max->text(), QStringLiteral("178"));
        EXPECT_EQ(w.Lbl_Auto[0]->text(), QStringLiteral("14.9"));
        // Index 8 is the last entry, 3600 s. Emitting activated by hand stands in for a user's
        // pick, since setCurrentIndex alone is not treated as one here.
        w.Cbo_Sampl->setCurrentIndex(8);
        w.Cbo_Sampl->activated(8);
        EXPECT_EQ(w.Lbl_Auto[0]->text(), QStringLiteral("896")) << "a choice from the list";
        w.Cbo_Sampl->setEditText(QStringLiteral("60"));
        // Return on the line edit commits the text "60", which leads to the confirmation message
        // and a new file with SampleTime 60 and Sampling 6.
        Key(edit, Qt::Key_Return);
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{"recording|create a new file"});
    EXPECT_NE(ctx->core.DataFileName[kTest], old);
    EXPECT_EQ(ctx->core.SampleTime[kTest], 60);
    EXPECT_EQ(Rec().Sampling, 6);
}

TEST_F(RecWindow, NewFileModeStaysOpenOnARefusedTimeAndEscLeavesEverything)
{
    // A fast unit with SampleTime 2 shows the 13-entry list and the current text "2".
    Rec().FastUnit = 1;
    ctx->core.SampleTime[kTest] = 2;
    const QString old = ctx->core.DataFileName[kTest];
    Run(true, [&](TovRec& w) {
        EXPECT_EQ(w.Cbo_Sampl->count(), 13);
        EXPECT_EQ(w.Cbo_Sampl->itemText(0), QStringLiteral(" 1"));
        EXPECT_EQ(w.Cbo_Sampl->currentText(), QStringLiteral("2"));
        w.Cbo_Sampl->setEditText(QStringLiteral("0.5"));
        // "0.5" is below the fast unit's 1 s minimum. The click is refused, the dialog stays open,
        // and the typed text is not replaced.
        w.CmdOK_Click();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Cbo_Sampl->currentText(), QStringLiteral("0.5")) << "the entry stays as typed";
        // Escape closes without storing, so the file name stays as before.
        Key(w.Cbo_Sampl->lineEdit(), Qt::Key_Escape);
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{"check|sampling:\r1 ... 3600"});
    EXPECT_EQ(ctx->core.DataFileName[kTest], old);
}

TEST_F(RecWindow, PropertiesModeStoresOnlyWhatWasTouched)
{
    ctx->core.SampleTime[kTest] = 10;
    Rec().StopAfter = 0;
    // StopAction 5 is outside 0 to 2, so the action box falls back to its placeholder entry.
    Rec().StopAction = 5;
    // A German help language switches the tooltip text; the window's other texts are checked in
    // English.
    ctx->settings.HelpLang = QStringLiteral("German");
    Run(false, [&](TovRec& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("data  acquisition"));
        EXPECT_TRUE(w.frSett->isVisible());
        EXPECT_FALSE(w.frNew->isVisible());
        EXPECT_EQ(w.CmdOK->toolTip(), QStringLiteral(" OK  (Eingabe-Taste) "));
        // StopAfter 0 means stop when full, so the stop field shows the 29.6 h capacity.
        EXPECT_EQ(w.Txt_Stop->text(), QStringLiteral("29.6"));
        EXPECT_EQ(w.Lbl_Auto[1]->text(), QStringLiteral("2.49"));
        EXPECT_EQ(w.Cbo_Func->currentText(), QStringLiteral(" - - -")) << "an action out of range";
        EXPECT_EQ(w.Cbo_Func->count(), 3);
        EXPECT_EQ(w.Cbo_Func->itemText(2), QStringLiteral(" resume acquisition with a new file"));
        Look(w, QStringLiteral("tovrec-properties.png"));
        // Nothing was touched, so the out-of-range action 5 must survive and the header must stay
        // unchanged.
        w.CmdOK_Click(); // nothing touched
    });
    EXPECT_FALSE(ctx->core.HeaderChanged[kTest]);
    EXPECT_EQ(Rec().StopAction, 5);

    Run(false, [&](TovRec& w) {
        w.Txt_Stop->selectAll();
        // 40 h is above the 29.62963 h bound, so the OK below is refused with a single message and
        // the window stays open.
        Type(w.Txt_Stop, QStringLiteral("40"));
        w.Cbo_Func->setCurrentIndex(2);
        w.Cbo_Func->activated(2);
        w.CmdOK_Click();
        EXPECT_TRUE(w.isVisible()) << "40 h is more than the file holds";
        w.Txt_Stop->selectAll();
        // "1,5" h is accepted with a comma, giving 90 min, 90 * 60 / 10 = 540 samples, and the
        // action 2 chosen before the refusal.
        Type(w.Txt_Stop, QStringLiteral("1,5"));
        Key(w.Txt_Stop, Qt::Key_Enter);
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{"check|stop acquisition:\r0.01 ... 29.62963"});
    EXPECT_EQ(Rec().StopAfter, 90);
    EXPECT_EQ(Rec().StopAction, 2);
    EXPECT_EQ(ctx->core.MaxSamples[kTest], 540);
    EXPECT_TRUE(ctx->core.HeaderChanged[kTest]);
}

} // namespace
