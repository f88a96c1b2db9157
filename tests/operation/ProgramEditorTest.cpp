/*
 * Exercises ProgramEditor without a window by swapping the Context's message and file-dialog hooks
 * for recorders that answer from queues. Each test queues Yes/No answers and chosen paths, calls
 * EnterNumber, EnterStatus, New, Open, Save or MayClose, and then compares the recorded messages
 * and dialogs, the files in a temporary folder and the editor's per-step arrays. Step arrays are
 * indexed from 1, and -1 marks an empty cell. TearDown fails any test that leaves a queued path
 * unused. The fault cases use FileFaults.h helpers to hold a lock, fill a disk or run as an
 * unprivileged user.
 */
#include "FileFaults.h"
#include "operation/ProgramEditor.h"
#include "platform/Clock.h"
#include "state/Context.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each int is narrowed to char, so byte tables can list values such as 0xFF as plain numbers.
QByteArray Bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(static_cast<char>(v));
    return out;
}

// Written by hand: iso at 100 degC for 30 minutes without increment, then a ramp at 0.5 degC/s to
// 200 degC for an hour.
const QByteArray kTwoSteps = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0xFF, 0xFF, 0xD0, 0x07, 0x1E, 0x00,
                                    0x03, 0x00, 0x32, 0x00, 0xA0, 0x0F, 0x3C, 0x00});

// These are the backgrounds FormatCell is expected to return. White marks an empty cell and yellow
// a time. Grey marks a setpoint or an increment, orange an off status, and green an iso or dyn
// status.
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kYellow(0xFF, 0xFF, 0xC0);
const QColor kGrey(0xE0, 0xE0, 0xE0);
const QColor kOrange(0xFF, 0xE0, 0xC0);
const QColor kGreen(0xC0, 0xFF, 0xC0);

// The editor without its window. Messages are kept as "title|text" and answered from a queue
// (Yes/No questions need an answer queued; OK boxes take OK); the file dialog answers with the
// next queued path ("" cancels) and keeps what it was asked.
class ProgEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Both paths point into the temporary folder with a trailing slash, so nothing the editor
        // writes lands elsewhere. ProgPath is compared again after a save.
        ctx.core.AppPath = tmp.path() + QLatin1Char('/');
        ctx.settings.ProgPath = tmp.path() + QLatin1Char('/');
        // Only Yes/No questions take an answer from the queue. Any other box is answered Ok. An
        // unexpected question fails the test and is answered No, so the editor takes its "don't
        // save" path rather than hanging.
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            messages.push_back((r.title + QLatin1Char('|') + r.text).toStdString());
            if (r.buttons == MsgButtons::YesNo) {
                EXPECT_FALSE(answers.empty()) << "a question nobody expected: " << r.text.toStdString();
                if (answers.empty())
                    return MsgAnswer::No;
                const MsgAnswer a = answers.front();
                answers.pop_front();
                return a;
            }
            return MsgAnswer::Ok;
        };
        // Each request is recorded so tests can check its save flag, filters and offered file
        // name. An empty queue fails the test and returns an empty string, which the editor treats
        // as Cancel.
        ctx.ui.hooks.FileDialog = [this](const FileDialogRequest& r) {
            dialogs.push_back(r);
            EXPECT_FALSE(paths.empty()) << "a file dialog nobody expected";
            if (paths.empty())
                return QString();
            const QString p = paths.front();
            paths.pop_front();
            return p;
        };
    }
    // A path still queued means a dialog the test expected was never opened.
    void TearDown() override { EXPECT_TRUE(paths.empty()) << "a file dialog expected but not shown"; }

    QString Path(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }
    static QByteArray Get(const QString& path)
    {
        QFile f(path);
        // An unreadable file reads as "<missing>", so a missing file never compares equal to an
        // empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Put(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        // Truncate ensures that rewriting a file with shorter data leaves no old tail.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }
    // The two steps of kTwoSteps, typed in.
    void TypeTwoSteps()
    {
        // Time and setpoint are typed before the status. List entries 2 and 3 store statuses 2 and
        // 3, and the comma in "0,5" is taken as a decimal separator.
        ed.EnterNumber(1, ColTime, QStringLiteral("30"));
        ed.EnterNumber(1, ColSetpoint, QStringLiteral("100"));
        ed.EnterStatus(1, 2);
        ed.EnterNumber(2, ColTime, QStringLiteral("60"));
        ed.EnterNumber(2, ColSetpoint, QStringLiteral("200"));
        ed.EnterStatus(2, 3);
        ed.EnterNumber(2, ColIncrement, QStringLiteral("0,5"));
    }

    QTemporaryDir tmp;
    TestClock clock;
    Context ctx{clock};
    ProgramEditor ed{ctx};
    std::vector<std::string> messages;
    std::deque<MsgAnswer> answers;
    std::deque<QString> paths;
    std::vector<FileDialogRequest> dialogs;
};

TEST_F(ProgEditorTest, TypedTextsAreStoredScaledAndShownWithTheirColours)
{
    // Step 7 is preset to this value, so a refused entry shows up as an unchanged value. Its
    // display is "77" as a time, "3.9" as a setpoint (77 / 20 = 3.85) and "0.77" as an increment
    // (77 / 100).
    constexpr int16_t kBefore = 77;
    const struct {
        int col;
        const char* typed;
        // Setpoints are stored times 20 and increments times 100, with halves rounded to even. For
        // example, 0.125 * 20 = 2.5 gives 2, 0.375 * 20 = 7.5 gives 8, and 0.125 * 100 = 12.5
        // gives 12. Parsing stops at a second separator or a letter, so "1,5,3" is read as 1.5 and
        // "12abc" as 12.
        int16_t stored;    // kBefore: refused
        const char* shown; // what the cell shows afterwards
        QColor back;
        const char* message; // nullptr: none
    } rows[] = {
        {ColTime, "120", 120, "120", kYellow, nullptr},
        {ColTime, "2.5", 2, "2", kYellow, nullptr},  // halves go to the even neighbour
        {ColTime, "3,5", 4, "4", kYellow, nullptr},
        {ColTime, "30000", 30000, "30000", kYellow, nullptr},
        {ColTime, "0", 0, "", kWhite, nullptr},
        {ColTime, "abc", 0, "", kWhite, nullptr},
        {ColTime, "12abc", 12, "12", kYellow, nullptr},
        {ColTime, "1,5,3", 2, "2", kYellow, nullptr},
        {ColTime, "", 0, "", kWhite, nullptr},
        {ColTime, "30001", kBefore, "77", kYellow, "check|time:\r0 ... 30000"},
        {ColTime, "-1", kBefore, "77", kYellow, "check|time:\r0 ... 30000"},
        {ColTime, "1e400", kBefore, "77", kYellow, "check|time:\r0 ... 30000"},
        {ColSetpoint, "12,5", 250, "12.5", kGrey, nullptr},
        {ColSetpoint, "1,5,3", 30, "1.5", kGrey, nullptr},
        {ColSetpoint, "1.5.3", 30, "1.5", kGrey, nullptr},
        {ColSetpoint, "500", 10000, "500.0", kGrey, nullptr},
        {ColSetpoint, "0.125", 2, "0.1", kGrey, nullptr}, // 2.5 counts
        {ColSetpoint, "0.375", 8, "0.4", kGrey, nullptr}, // 7.5 counts
        {ColSetpoint, "x1", 0, "", kWhite, nullptr},
        {ColSetpoint, "600", kBefore, "3.9", kGrey, "check|setpoint:\r0 ... 500"},
        {ColSetpoint, " - 4.5", kBefore, "3.9", kGrey, "check|setpoint:\r0 ... 500"},
        {ColSetpoint, "99999999999", kBefore, "3.9", kGrey, "check|setpoint:\r0 ... 500"},
        {ColIncrement, "0.004", 0, "", kWhite, nullptr},
        {ColIncrement, "0.5", 50, "0.50", kGrey, nullptr},
        {ColIncrement, "1", 100, "1.00", kGrey, nullptr},
        {ColIncrement, "0.125", 12, "0.12", kGrey, nullptr},
        {ColIncrement, "0,375", 38, "0.38", kGrey, nullptr},
        {ColIncrement, "1.01", kBefore, "0.77", kGrey, "check|increment:\r0 ... 1"},
        {ColIncrement, "-0.5", kBefore, "0.77", kGrey, "check|increment:\r0 ... 1"},
        {ColIncrement, "1e9", kBefore, "0.77", kGrey, "check|increment:\r0 ... 1"},
        {ColIncrement, "0,5,5", 50, "0.50", kGrey, nullptr},
        {ColIncrement, "abc", 0, "", kWhite, nullptr},
    };
    // A fresh editor per row keeps Changed and the other steps from carrying over between rows.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.col) + " \"" + r.typed + "\"");
        ProgramEditor e(ctx);
        auto& values = r.col == ColTime ? e.StepTime : r.col == ColSetpoint ? e.StepSetpoint : e.StepIncrement;
        values[7] = kBefore;
        messages.clear();
        const bool taken = e.EnterNumber(7, r.col, QString::fromLatin1(r.typed));
        EXPECT_EQ(taken, r.message == nullptr);
        // Only an accepted entry marks the program as changed, and a refused one leaves Changed
        // false.
        EXPECT_EQ(e.Changed, taken);
        EXPECT_EQ(values[7], r.stored);
        EXPECT_EQ(e.FormatCell(7, r.col), (StepCellLook{QString::fromLatin1(r.shown), r.back}));
        EXPECT_EQ(messages, r.message ? std::vector<std::string>{r.message} : std::vector<std::string>{});
        // Step 6 keeps the -1 every fresh editor starts with, which shows the entry touched step 7
        // alone.
        EXPECT_EQ(values[6], -1) << "no other step changes";
    }
}

TEST_F(ProgEditorTest, NumbersAreTypedAndShownWithTheSystemsSeparator)
{
    // The default QLocale is captured here and restored before any check runs, so the German
    // separator set here does not leak into later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(ed.EnterNumber(1, ColSetpoint, QStringLiteral("12,5")));
    // A dot is still taken as the separator under a comma locale.
    EXPECT_TRUE(ed.EnterNumber(1, ColIncrement, QStringLiteral("0.5")));
    const QString setpoint = ed.FormatSetpoint(1).text;
    const QString increment = ed.FormatIncrement(1).text;
    // The text shown goes back into the editor when the cell is edited again.
    ProgramEditor again(ctx);
    // Feeding the shown "12,5" back into a new editor must store the same 250 (12.5 * 20).
    again.EnterNumber(1, ColSetpoint, setpoint);
    QLocale::setDefault(before);
    EXPECT_EQ(setpoint, QStringLiteral("12,5"));
    EXPECT_EQ(increment, QStringLiteral("0,50"));
    EXPECT_EQ(ed.StepSetpoint[1], 250);
    EXPECT_EQ(again.StepSetpoint[1], 250);
}

TEST_F(ProgEditorTest, StatusChoicesAlwaysCountAsEdits)
{
    // List entry 0 clears the status to -1, entry 1 stores 0 (off), and entries 2 and 3 store 2
    // and 3. Index -1, meaning no entry chosen, also stores -1.
    const struct {
        int listIndex;
        int16_t stored;
        const char* shown;
        QColor back;
    } rows[] = {
        {0, -1, "", kWhite}, {1, 0, "off", kOrange}, {2, 2, "iso", kGreen}, {3, 3, "dyn", kGreen}, {-1, -1, "", kWhite},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.listIndex);
        ProgramEditor e(ctx);
        e.EnterStatus(50, r.listIndex);
        // Even a choice that stores the value already there sets Changed.
        EXPECT_TRUE(e.Changed);
        EXPECT_EQ(e.StepStatus[50], r.stored);
        EXPECT_EQ(e.FormatStatus(50), (StepCellLook{QString::fromLatin1(r.shown), r.back}));
        // The list opens on the entry of the step's status.
        EXPECT_EQ(StatusListIndex(e.StepStatus[50]), r.listIndex < 0 ? 0 : r.listIndex);
    }
    // Statuses no list entry can produce show as an empty white cell and open the list on entry 0.
    for (int16_t odd : {int16_t(1), int16_t(4), int16_t(-7)}) {
        ed.StepStatus[3] = odd;
        EXPECT_EQ(ed.FormatStatus(3), (StepCellLook{QString(), kWhite})) << odd;
        EXPECT_EQ(StatusListIndex(odd), 0) << odd;
    }
}

// CheckProgram returns 0 for a complete program and -1 for an empty one. Otherwise it returns the
// first step (counted from 1) with a gap, and it reports one message. Within a step the fields are
// checked in the order status, increment, setpoint, time. A dyn step (3) needs an increment above
// 0, while an off step (0) needs a setpoint and a time above 0 but no increment. Steps whose only
// values are zeros count as empty.
TEST_F(ProgEditorTest, CheckOfProgramsReportsTheFirstGapInItsOrder)
{
    // Steps as {status, increment, setpoint, minutes}; -1 empty.
    const ProgStep iso{2, -1, 2000, 30};
    const ProgStep none{-1, -1, -1, -1};
    const struct {
        const char* name;
        std::vector<ProgStep> steps;
        int row;
        const char* message;
    } rows[] = {
        {"empty", {}, -1, "program is empty"},
        {"zeros only", {{-1, 0, 0, 0}}, -1, "program is empty"},
        {"complete", {iso, {3, 50, 4000, 60}}, 0, nullptr},
        {"gap", {iso, none, iso}, 2, "missing: status on row 2"},
        {"dyn without increment", {iso, {3, -1, 4000, 60}}, 2, "missing: increment on row 2"},
        {"dyn with increment 0", {{3, 0, 4000, 60}}, 1, "missing: increment on row 1"},
        {"off without increment", {{0, -1, 1, 1}}, 0, nullptr},
        {"off without setpoint", {{0, -1, 0, 1}}, 1, "missing: setpoint on row 1"},
        {"off without time", {{0, -1, 1, 0}}, 1, "missing: time on row 1"},
        {"increment before setpoint", {{3, -1, -1, -1}}, 1, "missing: increment on row 1"},
        {"setpoint before time", {{2, -1, -1, -1}}, 1, "missing: setpoint on row 1"},
        {"only a time in step 5", {none, none, none, none, {-1, -1, -1, 5}}, 1, "missing: status on row 1"},
        {"fifty", std::vector<ProgStep>(50, iso), 0, nullptr},
        {"step 50 missing time", [&] {
             std::vector<ProgStep> v(50, iso);
             v[49].StepMinutes = -1;
             return v;
         }(),
         50, "missing: time on row 50"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ProgramEditor e(ctx);
        ProgSteps steps;
        // All 50 steps start empty, and only the row's steps are copied over the front.
        steps.fill({-1, -1, -1, -1});
        std::copy(r.steps.begin(), r.steps.end(), steps.begin());
        e.SetSteps(steps);
        // Changed is forced on so the test can see that an empty program clears it and every other
        // outcome keeps it.
        e.Changed = true;
        messages.clear();
        EXPECT_EQ(e.CheckProgram(), r.row);
        EXPECT_EQ(messages, r.message ? std::vector<std::string>{std::string("check of program|") + r.message}
                                      : std::vector<std::string>{});
        EXPECT_EQ(e.Changed, r.row != -1) << "only an empty program stops counting as changed";
    }
}

TEST_F(ProgEditorTest, SaveAndOpenRoundTripByteForByte)
{
    TypeTwoSteps();
    // The queued path answers the Save As dialog that the save opens.
    paths = {Path(QStringLiteral("Heat.PRG"))};
    EXPECT_EQ(ed.Save(), SaveOutcome::Saved);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].nameFilters, QStringList{QStringLiteral("program  (*.prg)")});
    EXPECT_EQ(Get(Path(QStringLiteral("Heat.PRG"))).toHex(' '), kTwoSteps.toHex(' '));
    // The caption shows the file name lower-cased with a leading space, while the settings keep
    // the name as chosen.
    EXPECT_EQ(ed.Caption, QStringLiteral(" heat.prg"));
    EXPECT_FALSE(ed.Changed);
    EXPECT_EQ(ctx.settings.ProgFile, QStringLiteral("Heat.PRG"));
    EXPECT_EQ(ctx.settings.ProgPath, tmp.path() + QLatin1Char('/'));

    // The next dialog offers the last program; a fixture written by hand opens as typed.
    Put(Path(QStringLiteral("fixture.prg")), kTwoSteps);
    paths = {Path(QStringLiteral("fixture.prg"))};
    ProgramEditor other(ctx);
    ASSERT_TRUE(other.Open());
    // The Open dialog offers the file saved last.
    EXPECT_EQ(dialogs[1].fileName, QStringLiteral("Heat.PRG"));
    EXPECT_FALSE(dialogs[1].save);
    EXPECT_EQ(other.Steps(), ed.Steps());
    EXPECT_EQ(other.FormatIncrement(1), (StepCellLook{QString(), kWhite})) << "an iso step's -1 shows empty";
    EXPECT_EQ(other.Caption, QStringLiteral(" fixture.prg"));

    // Fifty steps: 408 bytes, and all fifty come back.
    ProgramEditor full(ctx);
    for (int s = 1; s <= 50; ++s) {
        // Statuses cycle through iso, dyn and off (s % 3 of 1, 2 and 0), and every other field
        // grows with s, so each of the fifty steps differs.
        full.StepStatus[s] = int16_t(s % 3 == 0 ? 0 : s % 3 == 1 ? 2 : 3);
        full.StepIncrement[s] = int16_t(s);
        full.StepSetpoint[s] = int16_t(200 * s);
        full.StepTime[s] = int16_t(600 * s);
    }
    full.Changed = true;
    // Two paths are queued because this Save and the following Open each show a dialog.
    paths = {Path(QStringLiteral("full.prg")), Path(QStringLiteral("full.prg"))};
    ASSERT_EQ(full.Save(), SaveOutcome::Saved);
    // 408 bytes is an 8-byte leading record plus 8 bytes for each of 50 steps.
    EXPECT_EQ(Get(Path(QStringLiteral("full.prg"))).size(), 408);
    ProgramEditor back(ctx);
    ASSERT_TRUE(back.Open());
    EXPECT_EQ(back.Steps(), full.Steps());

    // Three steps over the fifty: exactly 32 bytes.
    paths = {Path(QStringLiteral("full.prg"))};
    // Steps 4 to 50 are cleared, so the save writes only the first three.
    for (int s = 4; s <= 50; ++s)
        back.StepStatus[s] = back.StepIncrement[s] = back.StepSetpoint[s] = back.StepTime[s] = -1;
    ASSERT_EQ(back.Save(), SaveOutcome::Saved);
    EXPECT_EQ(Get(Path(QStringLiteral("full.prg"))), Get(Path(QStringLiteral("full.prg"))).left(32));
    // 32 bytes is 8 + 3 * 8, so the shorter save truncated the 408-byte file.
    EXPECT_EQ(Get(Path(QStringLiteral("full.prg"))).size(), 32);
    // The count includes hidden files. Exactly three remain (Heat.PRG, fixture.prg and full.prg),
    // so no temporary or backup file was left behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "nothing left beside";
}

TEST_F(ProgEditorTest, BadFilesAreRefusedAndLeaveTheProgramAndTheFile)
{
    // A folder named like a program file makes the open itself fail with a system reason.
    QDir(tmp.path()).mkdir(QStringLiteral("dir.prg"));
    // The third record holds only 4 of its 8 bytes.
    QByteArray cut = kTwoSteps + Bytes({0x02, 0x00, 0x05, 0x00}); // a third record cut after 4 bytes
    QByteArray odd = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x00, 0x00, 0x80, 0xFB, 0xFF, 0xFF, 0x7F});
    const struct {
        const char* name;
        QByteArray data; // not written for "dir.prg" and "none.prg"
        const char* message;  // nullptr: opened
        int steps;            // steps with a status after opening
    } rows[] = {
        {"empty.prg", QByteArray(), "Read  file|empty.prg  is not a program file !", 0},
        {"eight.prg", QByteArray(8, '\0'), nullptr, 0},
        {"twelve.prg", kTwoSteps.left(12), nullptr, 1}, // 1.5 records round to 2
        {"big.prg", QByteArray(416, '\0'), "Read  file|big.prg  is not a program file !\r\n", 0},
        {"cut.prg", cut, nullptr, 3},
        {"odd.prg", odd, nullptr, 1},
        {"dir.prg", {}, "Read  file|dir.prg: ", 0},
        {"none.prg", {}, "Read  file|none.prg: ", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = Path(QString::fromLatin1(r.name));
        const QString name = QString::fromLatin1(r.name);
        // For "dir.prg" and "none.prg", nothing is written, so they stay a folder and a missing
        // file.
        if (name != QLatin1String("dir.prg") && name != QLatin1String("none.prg"))
            Put(path, r.data);
        const QByteArray onDisk = Get(path);
        ProgramEditor e(ctx);
        // A step and a caption are preset so a refusal can be seen to leave both as they were.
        e.StepStatus[1] = 2;
        e.StepTime[1] = 9;
        e.Caption = QStringLiteral(" before");
        const ProgSteps held = e.Steps();
        messages.clear();
        paths = {path};
        const bool opened = e.Open();
        EXPECT_EQ(opened, r.message == nullptr);
        EXPECT_EQ(Get(path), onDisk) << "reading never changes a file";
        if (r.message) {
            ASSERT_EQ(messages.size(), 1u);
            const std::string expected = r.message;
            // Under the text, the file with its folder.
            const std::string under = "\r\n" + path.toStdString();
            // Each expected message is checked according to its ending. A "\r\n" ending means a
            // size line follows. A ": " ending means the system's reason follows, which is not
            // fixed text. Any other message is followed by just the path.
            if (expected.ends_with("\r\n")) {
                // Too many records: the size comes before the file.
                EXPECT_EQ(messages[0], expected + "416 bytes, more than a file of this kind can hold (408 bytes)" + under);
            } else if (expected.ends_with(": ")) {
                // An rfind at position 0 equal to 0 is a starts-with test.
                EXPECT_EQ(messages[0].rfind(expected, 0), 0u) << messages[0];
                EXPECT_TRUE(messages[0].ends_with(under)) << messages[0];
                EXPECT_GT(messages[0].size(), expected.size() + under.size()) << "the system's reason follows";
            } else {
                EXPECT_EQ(messages[0], expected + under);
            }
            EXPECT_EQ(e.Steps(), held);
            EXPECT_EQ(e.Caption, QStringLiteral(" before"));
        } else {
            EXPECT_TRUE(messages.empty());
            int n = 0;
            for (int s = 1; s <= 50; ++s)
                n += e.StepStatus[s] >= 0;
            EXPECT_EQ(n, r.steps);
            // A successful open clears Changed, whatever was held before.
            EXPECT_FALSE(e.Changed);
        }
    }
    // What the odd file and the cut one show: values a window cannot have made show as empty cells.
    ProgramEditor e(ctx);
    paths = {Path(QStringLiteral("odd.prg"))};
    ASSERT_TRUE(e.Open());
    EXPECT_EQ(e.FormatStatus(1), (StepCellLook{QString(), kWhite}));
    EXPECT_EQ(e.FormatIncrement(1), (StepCellLook{QString(), kWhite}));
    EXPECT_EQ(e.FormatSetpoint(1), (StepCellLook{QString(), kWhite}));
    EXPECT_EQ(e.FormatTime(1), (StepCellLook{QStringLiteral("32767"), kYellow}));
    paths = {Path(QStringLiteral("cut.prg"))};
    ASSERT_TRUE(e.Open());
    // The cut third record opens with its missing setpoint and time as 0.
    EXPECT_EQ(e.Steps()[2], (ProgStep{2, 5, 0, 0})) << "the missing bytes of a cut record read as zeros";
}

TEST_F(ProgEditorTest, SaveQuestionPaths)
{
    // The steps below share one editor, so each case starts from the state the previous one left.
    const QString target = Path(QStringLiteral("p.prg"));
    // Yes with a complete program: saved, and New goes on.
    TypeTwoSteps();
    // One Yes and one path are queued: the question is answered and the Save As dialog takes the
    // target.
    answers = {MsgAnswer::Yes};
    paths = {target};
    EXPECT_TRUE(ed.New());
    EXPECT_EQ(messages, std::vector<std::string>{"program|Save Program ?"});
    EXPECT_EQ(Get(target), kTwoSteps);
    EXPECT_EQ(ed.Caption, QStringLiteral(" new program"));
    EXPECT_EQ(ed.StepStatus[1], -1);
    EXPECT_FALSE(ed.Changed);

    // Nothing changed: New, Open and closing ask nothing.
    messages.clear();
    // With Changed false, New and MayClose ask nothing.
    EXPECT_TRUE(ed.New());
    EXPECT_TRUE(ed.MayClose());
    // The empty path cancels the Open dialog, so Open returns false without any message.
    paths = {QString()};
    EXPECT_FALSE(ed.Open());
    EXPECT_TRUE(messages.empty());

    // Yes with a failing check: the command that asked does not go on.
    ed.EnterNumber(1, ColTime, QStringLiteral("5"));
    messages.clear();
    answers = {MsgAnswer::Yes};
    // After Yes, a failing check stops the command and keeps the edits.
    EXPECT_FALSE(ed.MayClose());
    EXPECT_EQ(messages, (std::vector<std::string>{"program|Save Program ?", "check of program|missing: status on row 1"}));
    EXPECT_TRUE(ed.Changed);
    EXPECT_EQ(ed.StepTime[1], 5);

    // No: the edits are dropped and the command goes on.
    answers = {MsgAnswer::No};
    // No drops the edits without saving, and the earlier file stays as it was.
    EXPECT_TRUE(ed.New());
    EXPECT_EQ(ed.StepTime[1], -1);
    EXPECT_EQ(Get(target), kTwoSteps);

    // Yes, then Cancel in the Save As dialog: the command goes on and the program is lost.
    TypeTwoSteps();
    answers = {MsgAnswer::Yes};
    // A cancelled Save As after Yes does not stop New, and the edits are lost.
    paths = {QString()};
    EXPECT_TRUE(ed.New());
    EXPECT_EQ(ed.StepStatus[1], -1);

    // Yes with an empty program: "program is empty" stops the command this time only.
    ed.EnterStatus(1, 0);
    messages.clear();
    answers = {MsgAnswer::Yes};
    EXPECT_FALSE(ed.New());
    EXPECT_EQ(messages, (std::vector<std::string>{"program|Save Program ?", "check of program|program is empty"}));
    // The empty-program refusal clears Changed, so the next New goes ahead without asking.
    EXPECT_FALSE(ed.Changed);
    messages.clear();
    EXPECT_TRUE(ed.New());
    EXPECT_TRUE(messages.empty());

    // Save itself stops at the check before any dialog.
    dialogs.clear();
    // Save runs the check before any dialog, even though Changed is false here.
    EXPECT_EQ(ed.Save(), SaveOutcome::CheckFailed);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ProgEditorTest, AFailedSaveKeepsTheEditsAndStopsTheCommandThatAsked)
{
    // The subfolder "gone" does not exist, so the write fails with ENOENT.
    const QString missing = Path(QStringLiteral("gone/p.prg"));
    // qt_error_string supplies the system's text for ENOENT, so the expected message matches
    // whatever the platform says.
    const std::string failed = "Write file|p.prg: " + qt_error_string(ENOENT).toStdString() + "\r\n" + missing.toStdString();
    struct Command {
        const char* name;
        std::function<bool(ProgramEditor&)> run; // true: carried out
    };
    const Command commands[] = {
        {"New", [](ProgramEditor& e) { return e.New(); }},
        {"Open", [](ProgramEditor& e) { return e.Open(); }},
        {"close", [](ProgramEditor& e) { return e.MayClose(); }},
    };
    // Each command gets its own editor holding one complete iso step, so the check passes and only
    // the write can fail.
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        ProgramEditor e(ctx);
        e.Caption = QStringLiteral(" before");
        e.EnterNumber(1, ColTime, QStringLiteral("30"));
        e.EnterNumber(1, ColSetpoint, QStringLiteral("100"));
        e.EnterStatus(1, 2);
        const ProgSteps held = e.Steps();
        messages.clear();
        dialogs.clear();
        answers = {MsgAnswer::Yes};
        paths = {missing};
        EXPECT_FALSE(c.run(e));
        EXPECT_EQ(messages, (std::vector<std::string>{"program|Save Program ?", failed}));
        // Only the Save As dialog appears, because after a failed save Open never shows its own
        // dialog.
        EXPECT_EQ(dialogs.size(), 1u) << "no Open dialog after the failed save";
        EXPECT_TRUE(e.Changed);
        EXPECT_EQ(e.Steps(), held);
        EXPECT_EQ(e.Caption, QStringLiteral(" before"));
    }
}

TEST_F(ProgEditorTest, SavingOverARecordingTestsDataFileIsRefused)
{
    // A file is put in place under the name in data-file slot 6 and filled with marker bytes, so
    // any overwrite would show.
    const QString data = Path(QStringLiteral("M240101A.ABC"));
    Put(data, QByteArray(1200, 'r'));
    ctx.core.DataFileDir[6] = tmp.path();
    ctx.core.DataFileName[6] = QStringLiteral("M240101A.ABC");
    ed.StepStatus[1] = 2;
    ed.StepSetpoint[1] = 100;
    ed.StepTime[1] = 1;
    ed.Changed = true;
    paths = {data};
    EXPECT_EQ(ed.Save(), SaveOutcome::WriteFailed);
    // The refusal names the full path of the file rather than just its name.
    EXPECT_EQ(messages, (std::vector<std::string>{"Write file|" + data.toStdString() + "\r\nis an open data file"}));
    EXPECT_EQ(Get(data), QByteArray(1200, 'r'));
    EXPECT_TRUE(ed.Changed);
}

// Another copy holds the chosen file: a save in place writing it, or a recording in a file named as
// data files are. A program file meeting a save under way says so; neither file is touched.
TEST_F(ProgEditorTest, AHeldFileIsASaveUnderWayUnlessItIsNamedAsADataFile)
{
    // The two cases show that the same lock yields different messages depending on whether the
    // file's name is a data file name.
    const struct {
        const char* name;
        const char* said; // after "Write file|"
    } cases[] = {
        {"p.prg", "Another save of p.prg is under way\r\n<path>"},
        {"M240101A.ABC", "<path>\r\nis an open data file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path(QString::fromLatin1(c.name));
        Put(target, kTwoSteps);
        // flock locks belong to an open file description, so this separate descriptor conflicts
        // with any lock the editor takes on the same file, even in the same process.
        const int holder = ::open(QFile::encodeName(target).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        ed.StepStatus[1] = 2;
        ed.StepSetpoint[1] = 100;
        ed.StepTime[1] = 1;
        ed.Changed = true;
        messages.clear();
        paths = {target};
        EXPECT_EQ(ed.Save(), SaveOutcome::WriteFailed);
        ::close(holder);
        std::string said = std::string("Write file|") + c.said;
        // The placeholder is replaced by the full target path, which the message includes.
        said.replace(said.find("<path>"), 6, target.toStdString());
        EXPECT_EQ(messages, std::vector<std::string>{said});
        EXPECT_EQ(Get(target), kTwoSteps);
        EXPECT_TRUE(ed.Changed);
    }
}

TEST_F(ProgEditorTest, AFullDiskLeavesTheOldProgramWhole)
{
    SmallDisk disk{tmp.path()};
    const QString target = Path(QStringLiteral("p.prg"));
    Put(target, kTwoSteps);
    // Fifty steps make the new file (408 bytes) larger than the old one, so a write that ran out
    // of space would be cut short.
    for (int s = 1; s <= 50; ++s) {
        ed.StepStatus[s] = 2;
        ed.StepSetpoint[s] = 100;
        ed.StepTime[s] = 1;
    }
    ed.Changed = true;
    ASSERT_TRUE(disk.Fill(16));
    paths = {target};
    EXPECT_EQ(ed.Save(), SaveOutcome::WriteFailed);
    // The disk is freed before the checks, so Get and FolderEntries run with space available.
    disk.Free();
    EXPECT_EQ(Get(target), kTwoSteps);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Write file|p.prg: ", 0), 0u) << messages[0];
    EXPECT_TRUE(ed.Changed);
    QStringList left = FolderEntries(tmp.path());
    // Only p.prg remains, so the failed write left no partial or temporary file beside it.
    EXPECT_EQ(left, QStringList{QStringLiteral("p.prg")}) << "nothing half-written beside it";
}

// A folder that takes no new files refuses a new program, which is reported; a program file in it
// that the user may write is written in place.
TEST_F(ProgEditorTest, AFolderThatTakesNoFilesIsReportedAndItsWritableFileIsWritten)
{
    // Root writes anywhere, so the write runs as an unprivileged user in a folder it may only read.
    const QString folder = Path(QStringLiteral("ro"));
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("ro")));
    const QString target = folder + QStringLiteral("/p.prg");
    Put(target, kTwoSteps);
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(target).constData(), 0666);
    ProgSteps steps;
    steps.fill({-1, -1, -1, -1});
    steps[0] = {0, -1, 20, 1};
    const std::string outcome = RunUnprivileged([&] {
        std::string out;
        for (const QString& name : {QStringLiteral("new.prg"), QStringLiteral("p.prg")}) {
            // WriteProgramFile is called directly, so the result's title and ErrText are seen
            // without any message hook.
            const ProgFileResult r = WriteProgramFile(folder + u'/' + name, name, steps);
            out += r.ok ? std::string("written") : (r.title + QLatin1Char('|') + r.ErrText).toStdString();
            out += ';';
        }
        return out;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(outcome, "Write file|new.prg: " + qt_error_string(EACCES).toStdString() + ";written;");
    // The in-place write replaced the old two-step file with the one-step program.
    EXPECT_EQ(Get(target), QByteArray(8, '\0') + QByteArray("\0\0\xFF\xFF\x14\0\x01\0", 8));
    // The refused new.prg was not created.
    EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("p.prg")});
}

} // namespace
