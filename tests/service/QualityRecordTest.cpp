/*
 * Tests the quality record: the text and number encodings of dates, initials and fixed-width
 * boxes, then QualitySteps, then the ALL_QS window, then the same record over an emulated line.
 * Each QualitySteps test calls Activate and then Trigger_Change once per step. Twelve steps send
 * ESC, the G0 write and the ten reads Z6 to Z15, which fill Boxes and QsValue. The machine then
 * idles until Cmd_Update_Click checks the boxes, writes the ten values and reads them back. The
 * fixture makes the UK locale the default, so the expected dates read dd/MM/yyyy, and TearDown
 * restores the system locale.
 */
#include "FakeViews.h"
#include "LinkFixture.h"
#include "ScriptedLink.h"
#include "core/UnitRequests.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "service/QualitySteps.h"
#include "service/ui/ALL_QS.h"
#include "service/ui/ServiceWindows.h"
#include "link/Link.h"
#include "supervision/MainLoop.h"
#include "state/Context.h"
#include "Shots.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Expected date strings in this file are written for this locale: it is passed directly to
// FormatQsDate and ParseShortDate, and the fixtures and wire tests make it the default.
const QLocale kGB(QLocale::English, QLocale::UnitedKingdom);

// Serial 140017, unit 3, set up 5 March 2024 by AB, never checked, check type 7.
const std::deque<int16_t> kNeverChecked = {14, 17, 3, 503, 24, 6566, 0, 0, 0, 7};

// The boxes of the worked example: checked 31 December 2024 by "cd".
QsBoxes Example()
{
    // Index 1 of Date and Name is the set-up row and index 2 is the check row. The unit has spaces
    // around it and the check date has a two-digit year, so trimming and the short-year rule both
    // run. The update test shows what it writes as Z6 to Z15: 14, 17, 3, 503, 24, 6566, 3112, 24,
    // 6768, 0. Each date becomes day*100+month and a two-digit year, and each pair of initials
    // becomes two character codes.
    QsBoxes b;
    b.Serial = QStringLiteral("140017");
    b.Unit = QStringLiteral(" 3 ");
    b.Date[1] = QStringLiteral("05/03/2024");
    b.Name[1] = QStringLiteral("ab");
    b.Date[2] = QStringLiteral("31/12/24");
    b.Name[2] = QStringLiteral("cd");
    return b;
}

// Lists the requests of one full read in which every answer is good: ESC, the G0 write, then one
// read each of Z6 to Z15 in order. ReadRecord compares the scripted link's log against this list.
Log ReadLog()
{
    Log l{"Esc", "wv G0=0"};
    for (int i = 6; i <= 15; ++i)
        l.push_back("rv Z" + std::to_string(i));
    return l;
}

// Each case pairs a stored ddMMyy text with what kGB shows for it. Pairs out of range carry over:
// "311324" has month 13, which becomes January 2025, and "320124" has day 32, which becomes 1
// February. A blank text, or one too short to hold a date, shows as "-".
TEST(QsEncoding, FormatQsDate)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"050324", "05/03/2024"},
        {"010179", "01/01/2079"}, // below 80: this century
        {"010180", "01/01/1980"},
        {"311324", "31/01/2025"}, // month 13 counts on into the next year
        {"000324", "29/02/2024"}, // day 0: the last of the month before
        {"001300", "31/12/2000"},
        {"320124", "01/02/2024"},
        {"05032", "05/03/2020"},  // five characters get a "0"
        {"  0503 ", "05/03/2000"}, // the year missing is 0
        {"ab0324", "29/02/2024"}, // not a number: 0
        {"", "-"},
        {" 5 ", "-"},
        {"      ", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatQsDate(QString::fromLatin1(c.text), kGB).toStdString(), c.shown) << c.text;
    // Other locales use their own short format with a two-digit year: 31.01.25 in German and
    // 1/31/25 in US English.
    EXPECT_EQ(FormatQsDate(QStringLiteral("311324"), QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("31.01.25"));
    EXPECT_EQ(FormatQsDate(QStringLiteral("311324"), QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("1/31/25"));
}

// ParseShortDate reads typed text in the locale's short date order and gives no value for anything
// that is not a real date. A two-digit year is taken as 20yy, so "29/02/00" is a leap day, while
// "29/02/1900" is refused.
TEST(QsEncoding, DatesTypedInTheShortFormat)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale c = QLocale::c();
    const QLocale jp(QLocale::Japanese, QLocale::Japan);
    struct Case {
        QLocale locale;
        const char* text;
        QDate date; // invalid: no date
    };
    // The cases accept '/' or '-' as separator and one-digit days and months. The C locale also
    // accepts English month names, full or short, in any case, but not "Mrz". Fewer than three
    // fields, more than three fields and five-digit years are refused.
    const Case cases[] = {
        {kGB, "29/02/00", QDate(2000, 2, 29)}, // a two-digit year is 20yy: year 00 is a leap year
        {kGB, "29/02/1900", QDate()},
        {kGB, "5/3/24", QDate(2024, 3, 5)},
        {kGB, "05-03-2024", QDate(2024, 3, 5)},
        {kGB, "31/12/24", QDate(2024, 12, 31)},
        {kGB, "31/02/24", QDate()},
        {kGB, "05/13/24", QDate()},
        {kGB, "", QDate()},
        {kGB, "-", QDate()},
        {kGB, "05/03", QDate()},
        {kGB, "05/03/24/1", QDate()},
        {kGB, "aa/03/24", QDate()},
        {kGB, "05/03/12345", QDate()},
        {us, "3/5/24", QDate(2024, 3, 5)},
        {de, "29.02.00", QDate(2000, 2, 29)},
        {c, "5 Mar 2024", QDate(2024, 3, 5)},
        {c, "5 march 24", QDate(2024, 3, 5)},
        {c, "5 3 2024", QDate(2024, 3, 5)},
        {c, "5 Mrz 2024", QDate()},
        {jp, "2024/03/05", QDate(2024, 3, 5)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.locale.name().toStdString() + " " + k.text);
        const std::optional<QDate> d = ParseShortDate(QString::fromLatin1(k.text), k.locale);
        ASSERT_EQ(d.has_value(), k.date.isValid());
        if (d) {
            EXPECT_EQ(*d, k.date);
        }
    }
    // What is shown reads back as the same stored date, in any of these formats.
    for (const QLocale& l : {kGB, us, de, c, jp}) {
        SCOPED_TRACE(l.name().toStdString());
        // FormatQsDate followed by ParseShortDate, formatted again as ddMMyy, must give back the
        // stored text in every locale. This covers a leap day in 2000 and the years 99 and 80, on
        // either side of the century rule.
        for (const char* stored : {"050324", "290200", "311299", "010180"}) {
            const std::optional<QDate> d = ParseShortDate(FormatQsDate(QString::fromLatin1(stored), l), l);
            ASSERT_TRUE(d.has_value()) << stored;
            EXPECT_EQ(d->toString(QStringLiteral("ddMMyy")).toStdString(), stored);
        }
    }
}

// EncodeInitials packs two characters as the first code times 100 plus the second code, and a
// missing character counts as a space (32). "AB" is 65*100+66 = 6566, "A" is 6532, and É, code
// 201, gives 201*100+65 = 20165.
TEST(QsEncoding, Initials)
{
    EXPECT_EQ(EncodeInitials(QStringLiteral("AB")), 6566);
    EXPECT_EQ(EncodeInitials(QStringLiteral("A")), 6532);
    EXPECT_EQ(EncodeInitials(QStringLiteral("  ")), 3232);
    EXPECT_EQ(EncodeInitials(QString::fromUtf8("\xC3\x89" "A")), 20165); // E acute is 201 in Windows-1252
    struct Case {
        int32_t value;
        const char* initials;
    };
    const Case cases[] = {
        {6566, "AB"}, {6532, ""},   {3333, "!!"}, {6768, "CD"}, {10000, ""}, // "cd" lower: codes above 99
        {-1234, ""},  {0, ""},      {65, ""},     {656, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeInitials(c.value).toStdString(), c.initials) << c.value;
    // FixedText cuts text to the given width or pads it with spaces: seven serial digits become
    // six, and a one-character unit becomes four characters.
    EXPECT_EQ(FixedText(QStringLiteral("1400179"), 6), QStringLiteral("140017"));
    EXPECT_EQ(FixedText(QStringLiteral("3"), 4), QStringLiteral("3   "));
}

// The fixture starts with an open link, unit 2 selected and the main form active. The ScriptedLink
// takes its answers from its statuses and values lists and logs each request as text.
class Quality : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(kGB);
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 2;
        ctx.sup.ActiveFormCode = CodeMain;
        // The busy pointer is set through free functions, so it is cleared here to stop a pointer
        // left over from an earlier test from changing the checks on BusyPointerShown.
        SetBusyPointer(false);
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
            m.Trigger_Change();
    }
    // Loads the scripted values, activates the machine, runs the twelve steps of a full read and
    // checks that exactly the ReadLog requests went out. It then clears the log, so a test's later
    // log checks see only its own requests.
    void ReadRecord(const std::deque<int16_t>& values)
    {
        link.values = values;
        ASSERT_TRUE(m.Activate());
        Steps(12);
        ASSERT_TRUE(m.ReadDone);
        ASSERT_EQ(link.log, ReadLog());
        link.log.clear();
    }

    TestClock clock; // 2 March 2026
    Context ctx{clock};
    MessageLog messages{ctx};
    ScriptedLink link;
    QualitySteps m{ctx, link};
};

// A record of zeros, apart from its last value, counts as blank. The machine proposes serial
// "14001 ", an empty unit, today as the set-up date and blank initials. It hides the check row,
// and enables and focuses Update, since there is something to write.
TEST_F(Quality, BlankRecordProposesAFirstSetup)
{
    link.values = {0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    m.Activate();
    m.Trigger_Change();
    // The busy pointer shows from the first step until the read is done.
    EXPECT_TRUE(BusyPointerShown());
    Steps(11);
    EXPECT_FALSE(BusyPointerShown());
    EXPECT_EQ(m.Boxes.Serial, QStringLiteral("14001 "));
    EXPECT_EQ(m.Boxes.Unit, QString());
    EXPECT_EQ(m.Boxes.Date[1], QStringLiteral("02/03/2026"));
    EXPECT_EQ(m.Boxes.Name[1], QStringLiteral("  "));
    EXPECT_TRUE(m.UpdateEnabled);
    EXPECT_TRUE(m.UpdateFocus);
    EXPECT_FALSE(m.CheckRowShown);
    EXPECT_FALSE(m.TodayShown);
    EXPECT_EQ(m.QsValue[9], 0);
    // Idle from here on.
    const size_t before = link.log.size();
    Steps(5);
    EXPECT_EQ(link.log.size(), before);

    // Written without the check row: check date 0, check initials two blanks.
    QsBoxes typed = m.Boxes;
    typed.Unit = QStringLiteral("5");
    typed.Name[1] = QStringLiteral("x");
    m.Cmd_Update_Click(typed);
    EXPECT_TRUE(messages.waited.empty());
    // The write stores "14001 " as 1 and 4001, because the serial is split at 10000 in the same
    // way that 140017 gives 14 and 17. Today, 02/03/2026, becomes 203 and 26. The initials "x"
    // become upper case and are padded with a space: 88*100+32 = 8832.
    EXPECT_EQ(m.QsValue, (std::array<int32_t, 10>{1, 4001, 5, 203, 26, 8832, 0, 0, 3232, 0}));
}

// Zero check values mean the record was never checked. The check row appears with today's date and
// the set-up initials proposed, but Update stays disabled until an edit.
TEST_F(Quality, NeverCheckedProposesTodayAndTheSetupInitials)
{
    ReadRecord(kNeverChecked);
    EXPECT_EQ(m.Boxes.Serial, QStringLiteral("140017"));
    EXPECT_EQ(m.Boxes.Unit, QStringLiteral("3"));
    EXPECT_EQ(m.Boxes.Date[1], QStringLiteral("05/03/2024"));
    EXPECT_EQ(m.Boxes.Name[1], QStringLiteral("AB"));
    EXPECT_EQ(m.Boxes.Date[2], QStringLiteral("02/03/2026"));
    EXPECT_EQ(m.Boxes.Name[2], QStringLiteral("AB"));
    EXPECT_TRUE(m.CheckRowShown);
    EXPECT_TRUE(m.TodayShown);
    EXPECT_FALSE(m.UpdateEnabled);
    EXPECT_EQ(m.QsValue[9], 7);
    // BoxKeyDown handles a key press in a box, and that enables Update.
    m.BoxKeyDown();
    EXPECT_TRUE(m.UpdateEnabled);
}

TEST_F(Quality, CheckedRecordIsShownAsStored)
{
    // Check date 3112 with year 24 shows as 31/12/2024, and 6768 shows as CD.
    ReadRecord({14, 17, 3, 503, 24, 6566, 3112, 24, 6768, 0});
    EXPECT_EQ(m.Boxes.Date[2], QStringLiteral("31/12/2024"));
    EXPECT_EQ(m.Boxes.Name[2], QStringLiteral("CD"));
    EXPECT_FALSE(m.UpdateEnabled);
    // Cmd_Today_Click uses the clock at the moment of the click, returns the shown text and stores
    // the check date as ddMMyy. Like a typed key, it enables Update.
    clock.Set(QDateTime(QDate(2026, 7, 9), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(m.Cmd_Today_Click(), QStringLiteral("09/07/2026"));
    EXPECT_EQ(m.CheckDate, QStringLiteral("090726"));
    EXPECT_TRUE(m.UpdateEnabled);
}

// Odd values from the unit are shown as the rules make them, never refused.
TEST_F(Quality, OddValuesFromTheUnit)
{
    // -1234 and 10000 give blank initials. The day-month values -5 and 12345 become odd stored
    // texts whose digit pairs carry over into the dates shown.
    ReadRecord({14, 17, -3, -5, 24, -1234, 12345, 24, 10000, 0});
    EXPECT_EQ(m.Boxes.Unit, QStringLiteral("-3"));
    EXPECT_EQ(m.SetupDate, QStringLiteral("-00052"));
    EXPECT_EQ(m.Boxes.Date[1], QStringLiteral("30/11/2051"));
    EXPECT_EQ(m.CheckDate, QStringLiteral("123452"));
    EXPECT_EQ(m.Boxes.Date[2], QStringLiteral("12/10/2054"));
    EXPECT_EQ(m.Boxes.Name[1], QStringLiteral("  "));
    EXPECT_EQ(m.Boxes.Name[2], QStringLiteral("  "));
}

// Cmd_Update_Click accepts the worked example without a message, fills QsValue and moves to step
// 20, where writing starts. It clears ReadDone, so the record is read again after the write.
TEST_F(Quality, UpdateWritesTheRecordAndReadsItBack)
{
    ReadRecord(kNeverChecked);
    m.Cmd_Update_Click(Example());
    EXPECT_TRUE(messages.waited.empty());
    EXPECT_EQ(m.Step, 20);
    EXPECT_FALSE(m.ReadDone);
    EXPECT_TRUE(BusyPointerShown());
    link.statuses = {1, 3, 1}; // Z7 is written twice
    link.values = {14, 17, 3, 503, 24, 6566, 3112, 24, 6768, 0};
    // These steps cover the eleven write requests and the twelve requests of the read-back after
    // them. The scripted read-back returns the written values, so the check row shows CD on
    // 31/12/2024 and Update is disabled again.
    Steps(11 + 1 + 12);
    EXPECT_EQ(link.log, (Log{"wv Z6=14", "wv Z7=17", "wv Z7=17", "wv Z8=3", "wv Z9=503", "wv Z10=24", "wv Z11=6566",
                             "wv Z12=3112", "wv Z13=24", "wv Z14=6768", "wv Z15=0", "Esc", "wv G0=0", "rv Z6", "rv Z7",
                             "rv Z8", "rv Z9", "rv Z10", "rv Z11", "rv Z12", "rv Z13", "rv Z14", "rv Z15"}));
    EXPECT_TRUE(m.ReadDone);
    EXPECT_EQ(m.Boxes.Date[2], QStringLiteral("31/12/2024"));
    EXPECT_EQ(m.Boxes.Name[2], QStringLiteral("CD"));
    EXPECT_FALSE(m.UpdateEnabled);
    EXPECT_FALSE(BusyPointerShown());
}

// Each case spoils one box of the worked example and expects one waiting message, prefixed
// "check|". Nothing is written: the machine stays read-done at step 11, and later steps send
// nothing.
TEST_F(Quality, EntriesAreCheckedInOrderAndNothingIsWritten)
{
    struct Case {
        const char* name;
        void (*edit)(QsBoxes&);
        const char* message;
    };
    // Letters, an exponent form and unit 0 are refused, as well as empty boxes. When serial and
    // unit are both empty, only the serial message appears.
    const Case cases[] = {
        {"empty serial", [](QsBoxes& b) { b.Serial.clear(); }, "serial no  ...  ?  "},
        {"letters", [](QsBoxes& b) { b.Serial = QStringLiteral("abc"); }, "serial no  ...  ?  "},
        {"exponent", [](QsBoxes& b) { b.Serial = QStringLiteral("1E9"); }, "serial no  ...  ?  "},
        {"empty unit", [](QsBoxes& b) { b.Unit = QStringLiteral("  "); }, "unit  ...  ?       "},
        {"unit 0", [](QsBoxes& b) { b.Unit = QStringLiteral("0"); }, "unit  ...  ?       "},
        {"unit exponent", [](QsBoxes& b) { b.Unit = QStringLiteral("1E9"); }, "unit  ...  ?       "},
        {"no set-up initials", [](QsBoxes& b) { b.Name[1] = QStringLiteral("  "); }, "first setup by  ...  ?"},
        {"no set-up date", [](QsBoxes& b) { b.Date[1].clear(); }, "date of setup  ...  ?"},
        {"31 February", [](QsBoxes& b) { b.Date[1] = QStringLiteral("31/02/24"); }, "date of setup  ...  ?"},
        {"no check initials", [](QsBoxes& b) { b.Name[2].clear(); }, "checked by  ...  ?"},
        {"no check date", [](QsBoxes& b) { b.Date[2] = QStringLiteral("-"); }, "date of calibration  ...  ?"},
        {"serial before unit", [](QsBoxes& b) { b.Serial.clear(); b.Unit.clear(); }, "serial no  ...  ?  "},
    };
    ReadRecord(kNeverChecked);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.waited.clear();
        QsBoxes typed = Example();
        c.edit(typed);
        m.Cmd_Update_Click(typed);
        EXPECT_EQ(messages.waited, (std::vector<std::string>{std::string("check|") + c.message}));
        EXPECT_TRUE(m.ReadDone);
        EXPECT_EQ(m.Step, 11);
        Steps(2);
        EXPECT_TRUE(link.log.empty());
    }
}

// Shows how typed text becomes stored numbers. The serial is trimmed, cut to six characters, read
// as the number it begins with and split at 10000. The unit is rounded half to even, with '.' or
// ',' as the decimal mark. The initials are upper-cased and cut to two characters.
TEST_F(Quality, SerialNumbersAndInitialsAsStored)
{
    struct Case {
        const char* serial;
        const char* unit;
        const char* initials;
        int32_t high, low, unitNo, code;
    };
    const Case cases[] = {
        {"140017", "3", "ab", 14, 17, 3, 6566},
        {" 1400179 ", "3", "ab", 14, 17, 3, 6566}, // seven digits: the first six
        {"14a017", "3.5", "a", 0, 14, 4, 6532},     // the number it begins with; unit rounded
        {"99", "2,5", "a b", 0, 99, 2, 6532},        // half to even; "A B" keeps "A "
    };
    ReadRecord(kNeverChecked);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        QsBoxes typed = Example();
        typed.Serial = QString::fromLatin1(c.serial);
        typed.Unit = QString::fromLatin1(c.unit);
        typed.Name[1] = QString::fromLatin1(c.initials);
        m.Cmd_Update_Click(typed);
        EXPECT_EQ(m.QsValue[0], c.high);
        EXPECT_EQ(m.QsValue[1], c.low);
        EXPECT_EQ(m.QsValue[2], c.unitNo);
        EXPECT_EQ(m.QsValue[5], c.code);
        // Puts the machine back into its idle read-done state at step 11 without running the
        // write, so each case's click is handled like the first.
        m.ReadDone = true;
        m.Step = 11;
    }
    EXPECT_TRUE(messages.waited.empty());
}

// Every request times out: the G0 write, then the read of Z6 twice.
TEST_F(Quality, SilentUnitKeepsTheStepAndTheNormalPointer)
{
    m.Activate();
    link.rest = StatusTimeout;
    Steps(2); // the G0 write and the first read of Z6 time out
    EXPECT_TRUE(BusyPointerShown());
    EXPECT_FALSE(m.ComIconShown);
    // The third timeout triggers the recovery. The count stays at 2, the icon shows, the busy
    // pointer goes, and step 1, the read of Z6, is kept so that it can be tried again.
    Steps(1);
    EXPECT_EQ(m.Step, 1);
    EXPECT_TRUE(m.ComIconShown);
    EXPECT_FALSE(BusyPointerShown());
    EXPECT_EQ(ctx.sup.TimeoutCount, 2);
    EXPECT_EQ(link.log, (Log{"Esc", "wv G0=0", "rv Z6", "rv Z6"}));
}

// A value of the record the unit never gives while it answers the others: after its tries it is
// shown as failed, "?" in the boxes made from it, and the rest of the record is read and shown;
// nothing is proposed, even where the values read would make a blank record, and the window idles.
// A unit that answers nothing at all is not asked the rest once one value has failed.
TEST_F(Quality, AValueNeverGivenIsShownAsFailedAndTheRecordGoesOn)
{
    m.Activate();
    link.statuses = {StatusOk, StatusOk, StatusOk}; // G0, Z6, Z7
    for (int t = 0; t < kCommandTries; ++t)
        link.statuses.push_back(StatusTimeout); // Z8
    link.values = {0, 0, 0, 0, 0, 0, 0, 0, 7};
    Steps(3 + kCommandTries + 8);
    ASSERT_TRUE(m.ReadDone);
    // Z8 is asked exactly kCommandTries times before it is given up.
    EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "rv Z8"), kCommandTries);
    EXPECT_EQ(m.Boxes.Unit, QStringLiteral("?"));
    // The serial is built from the zeros read for Z6 and Z7. It is not replaced by the "14001 "
    // proposal, because a failed value blocks all proposals.
    EXPECT_EQ(m.Boxes.Serial, QStringLiteral("0     "));
    EXPECT_FALSE(m.UpdateEnabled);
    const size_t before = link.log.size();
    Steps(5);
    EXPECT_EQ(link.log.size(), before);

    // Gone: one try, then the record shows "?" everywhere.
    Context gone(clock);
    ScriptedLink silent;
    silent.rest = StatusTimeout;
    gone.link.CommOpen = true;
    gone.sup.SelectedUnit = 2;
    gone.link.AnsweredEver[2] = true;
    gone.sup.RequestGivenUp[2] = true; // an operator's request got nothing, nor anything since
    QualitySteps q(gone, silent);
    q.Activate();
    for (int i = 0; i < 5 && !q.ReadDone; ++i)
        q.Trigger_Change();
    ASSERT_TRUE(q.ReadDone);
    EXPECT_EQ(silent.log, (Log{"Esc", "wv G0=0", "rv Z6"}));
    EXPECT_EQ(q.Boxes.Serial, QStringLiteral("?"));
    EXPECT_EQ(q.Boxes.Name[2], QStringLiteral("?"));
}

// Drives the real ALL_QS dialog without a modal loop. Form_Load and Form_Activate do the opening,
// and Trigger_Change is called twelve times for the read.
TEST_F(Quality, Window)
{
    link.values = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ALL_QS w(ctx, link, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Setup  /  Check"));
    w.Form_Load();
    w.show();
    w.Form_Activate();
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" Tovmar-2:  QS"));
    EXPECT_EQ(w.Lb_Object->text(), QStringLiteral("Measurement and Control System"));
    EXPECT_EQ(w.Lb_Type->text(), QStringLiteral("TOVMAR"));
    // Neither button is auto-default, so Enter on Update below does not trigger it.
    EXPECT_FALSE(w.Cmd_Update->autoDefault());
    EXPECT_FALSE(w.Cmd_Today->autoDefault());
    // The boxes of an array are found by object names that end in their index.
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("Text_Date_1")), w.Text_Date[1]);
    for (int i = 0; i < 12; ++i)
        w.Trigger_Change();
    EXPECT_EQ(w.Text_Serial->text(), QStringLiteral("14001 "));
    EXPECT_EQ(w.Text_Date[1]->text(), QStringLiteral("02/03/2026"));
    EXPECT_TRUE(w.Cmd_Update->isEnabled());
    EXPECT_EQ(w.focusWidget(), w.Cmd_Update);
    // A blank record hides the check row and the Today button.
    EXPECT_TRUE(w.Text_Date[2]->isHidden());
    EXPECT_TRUE(w.Cmd_Today->isHidden());
    w.grab().save(ShotPath(QStringLiteral("all_qs-blank.png")));

    // Enter does nothing; the update with an empty unit shows its message.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.Cmd_Update, &enter);
    EXPECT_TRUE(messages.waited.empty());
    w.Cmd_Update->click();
    EXPECT_EQ(messages.waited, (std::vector<std::string>{"check|unit  ...  ?       "}));

    // A record never checked: the check row; a key in a box enables "update".
    ALL_QS v(ctx, link, nullptr);
    // The first window's activation set the active code. Setting CodeMain again lets v activate as
    // though it were opened from the main window.
    ctx.sup.ActiveFormCode = CodeMain;
    link.values = kNeverChecked;
    v.Form_Load();
    v.show();
    v.Form_Activate();
    for (int i = 0; i < 12; ++i)
        v.Trigger_Change();
    EXPECT_FALSE(v.Text_Date[2]->isHidden());
    EXPECT_EQ(v.Text_Date[2]->text(), QStringLiteral("02/03/2026"));
    EXPECT_EQ(v.Text_Name[2]->text(), QStringLiteral("AB"));
    EXPECT_FALSE(v.Cmd_Today->isHidden());
    EXPECT_FALSE(v.Cmd_Update->isEnabled());
    v.grab().save(ShotPath(QStringLiteral("all_qs-check.png")));
    // A typed character both goes into the box and enables Update.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(v.Text_Name[2], &key);
    EXPECT_TRUE(v.Cmd_Update->isEnabled());
    EXPECT_EQ(v.Text_Name[2]->text(), QStringLiteral("ABx"));

    // German tool-tips at load when the help language is German.
    EXPECT_EQ(v.Cmd_Update->toolTip(), QStringLiteral(" update the EEPROM "));
    // Tool-tips are chosen in Form_Load, so the language change shows only after v is loaded
    // again.
    ctx.settings.HelpLang = QStringLiteral("german");
    v.Form_Load();
    EXPECT_EQ(v.Cmd_Today->toolTip(), QStringLiteral(" heutiges Datum "));
    EXPECT_EQ(v.Cmd_Update->toolTip(), QStringLiteral(" Werte in der Apparatur speichern "));
    EXPECT_EQ(v.ComIcon->toolTip(), QStringLiteral(" keine Verbindung "));

    // Esc closes and gives the code back.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&v, &esc);
    EXPECT_FALSE(v.isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(v.steps().Step, -1);
}

// Opens the window as the program does, through its registration for CodeQuality. The call blocks
// in the modal loop, so a zero-interval timer acts as the main loop. Each tick advances the clock
// by 0.05 s and runs Timer_Main_Timer, and Esc is sent at tick 20.
TEST_F(Quality, OpensByItsCodeAndClosesWithEsc)
{
    // The "----" port gives simulated units, which answer with the blank record expected below.
    ctx.settings.CommPort = QStringLiteral("----");
    OpenPort(ctx);
    FakeProgram program;
    ctx.views.program = &program;
    std::unique_ptr<QObject> forms = RegisterServiceWindows(ctx, nullptr);
    ASSERT_EQ(ctx.ui.FormsByCode.count(CodeQuality), 1u);
    int ticks = 0;
    QString serial;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        clock.Advance(0.05);
        Timer_Main_Timer(ctx);
        auto* w = qobject_cast<ALL_QS*>(QApplication::activeModalWidget());
        if (w && ticks == 20) {
            serial = w->Text_Serial->text();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &esc);
        }
        if (w && ticks > 100) // never expected: keeps a broken window from holding the test
            w->done(0);
    });
    timer.start();
    ctx.ui.FormsByCode.at(CodeQuality)();
    timer.stop();
    // Exactly 20 ticks means the modal call returned on the Esc, and no tick ran after it.
    EXPECT_EQ(ticks, 20);
    // Simulated units keep a blank record.
    EXPECT_EQ(serial, QStringLiteral("14001 "));
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_FALSE(BusyPointerShown());
}

// Over the line in both wire forms: the record read, the worked example written and read again.
class QualityWire : public LinkFixture {};

// Runs for mode 1, the board form with "nv" and "np3" requests, and then for mode 0, the direct
// form with "G0" and "Z0" requests. In each mode the record is set in the emulator, read,
// overwritten with the worked example and read again.
TEST_F(QualityWire, UpdateOfTheWorkedExampleInBothForms)
{
    QLocale::setDefault(kGB);
    struct Form {
        int mode;
        std::vector<std::string> expected;
    };
    auto reads = [](bool board) {
        // The first request of a read sets variable 0, then Z6 to Z15 are asked, with the index in
        // hexadecimal (A to F for 10 to 15).
        std::vector<std::string> r{board ? "nv0=0\r" : "G00=0\r"};
        for (const char* i : {"6", "7", "8", "9", "A", "B", "C", "D", "E", "F"})
            r.push_back(board ? std::string("np3") + i + "?" : std::string("Z0") + i + "?");
        return r;
    };
    // Written values go out in hexadecimal: 14 is E, 503 is 1F7, 6566 is 19A6, 3112 is C28 and
    // 6768 is 1A70.
    const std::vector<std::string> boardWrites = {"np36=E\r", "np37=11\r", "np38=3\r", "np39=1F7\r", "np3A=18\r",
                                                  "np3B=19A6\r", "np3C=C28\r", "np3D=18\r", "np3E=1A70\r", "np3F=0\r"};
    const std::vector<std::string> directWrites = {"Z06=E\r", "Z07=11\r", "Z08=3\r", "Z09=1F7\r", "Z0A=18\r",
                                                   "Z0B=19A6\r", "Z0C=C28\r", "Z0D=18\r", "Z0E=1A70\r", "Z0F=0\r"};
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        // Resets the fixture so that each mode starts from a newly set up fixture.
        TearDown();
        SetUp();
        Open(mode);
        emu->SetPresent(1);
        const int16_t stored[] = {14, 17, 3, 503, 24, 6566, 0, 0, 0, 7};
        for (int i = 0; i < 10; ++i)
            emu->SetVar(1, 'Z', 6 + i, stored[i]);
        ctx->sup.SelectedUnit = 1;
        ctx->sup.ActiveFormCode = CodeMain;
        MessageLog messages(*ctx);
        QualitySteps m(*ctx, UnitLinkSeam());
        m.Activate();
        for (int i = 0; i < 12; ++i)
            m.Trigger_Change();
        ASSERT_TRUE(m.ReadDone);
        EXPECT_EQ(m.Boxes.Name[2], QStringLiteral("AB"));
        m.Cmd_Update_Click(Example());
        for (int i = 0; i < 30 && !m.ReadDone; ++i)
            m.Trigger_Change();
        ASSERT_TRUE(m.ReadDone);
        std::vector<std::string> expected = reads(mode != 0);
        const auto& writes = mode ? boardWrites : directWrites;
        expected.insert(expected.end(), writes.begin(), writes.end());
        const std::vector<std::string> again = reads(mode != 0);
        expected.insert(expected.end(), again.begin(), again.end());
        EXPECT_EQ(UnitEmulator::WithoutEsc(emu->Requests()), expected);
        // Requests are compared without ESC. The board form sends two ESCs over the whole
        // exchange, and the direct form sends none.
        EXPECT_EQ(emu->EscCount(), mode ? 2 : 0);
        EXPECT_EQ(m.Boxes.Date[2], QStringLiteral("31/12/2024"));
        EXPECT_EQ(m.Boxes.Name[2], QStringLiteral("CD"));
        // Z15 now holds the 0 written from the worked example, not the 7 stored before.
        EXPECT_EQ(emu->Var(1, 'Z', 15), 0);
        EXPECT_TRUE(messages.waited.empty());
    }
    QLocale::setDefault(QLocale::system());
}

// A refused write of the record is repeated, a garbled read is read again; nothing else is sent.
TEST_F(QualityWire, RefusedWriteAndGarbledReadAreRepeated)
{
    QLocale::setDefault(kGB);
    Open(1);
    emu->SetPresent(1);
    const int16_t stored[] = {14, 17, 3, 503, 24, 6566, 0, 0, 0, 7};
    for (int i = 0; i < 10; ++i)
        emu->SetVar(1, 'Z', 6 + i, stored[i]);
    ctx->sup.SelectedUnit = 1;
    ctx->sup.ActiveFormCode = CodeMain;
    MessageLog messages(*ctx);
    QualitySteps m(*ctx, UnitLinkSeam());
    m.Activate();
    m.Trigger_Change(); // ESC, G0
    // One read is answered with the wrong length, which sets CommStatus to StatusBadLength. The
    // read still finishes within eleven further steps.
    emu->SetFault(1, UnitEmulator::Fault::WrongLength, 1);
    m.Trigger_Change();
    EXPECT_EQ(ctx->link.CommStatus, StatusBadLength);
    for (int i = 0; i < 11; ++i)
        m.Trigger_Change();
    ASSERT_TRUE(m.ReadDone);
    emu->ClearRequests();
    // The emulator refuses writes to Z9, so the machine stays at step 23 and sends the Z9 write
    // again.
    emu->RefuseWrites(1, 'Z', 9);
    m.Cmd_Update_Click(Example());
    for (int i = 0; i < 6; ++i)
        m.Trigger_Change();
    EXPECT_EQ(m.Step, 23);
    // Writes are accepted again from here, so the Z9 write goes through and the rest of the write
    // follows.
    emu->RefuseWrites(1, 0, 0);
    for (int i = 0; i < 30 && !m.ReadDone; ++i)
        m.Trigger_Change();
    const std::vector<std::string> sent = UnitEmulator::WithoutEsc(emu->Requests());
    ASSERT_GE(sent.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 7),
              (std::vector<std::string>{"np36=E\r", "np37=11\r", "np38=3\r", "np39=1F7\r", "np39=1F7\r", "np39=1F7\r",
                                        "np39=1F7\r"}));
    // Seven requests up to the accepted Z9 write, six more writes for Z10 to Z15 and eleven
    // read-back requests; nothing else is sent.
    EXPECT_EQ(sent.size(), 7u + 6 + 11);
    // Z14 holds the worked example's check initials, 6768.
    EXPECT_EQ(emu->Var(1, 'Z', 14), 6768);
    QLocale::setDefault(QLocale::system());
}

} // namespace
