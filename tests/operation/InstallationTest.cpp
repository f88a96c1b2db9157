#include "../core/CoreFixture.h"
#include "ScreenPlacement.h"

#include "FakeViews.h"
#include "FileFaults.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "operation/Installation.h"
#include "operation/ui/TovInst.h"
#include "platform/DrawSurface.h"
#include "platform/MessageBox.h"
#include "supervision/Acquisition.h"
#include "supervision/MainLoop.h"
#include "supervision/Shutdown.h"
#include "supervision/Startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// A test as the window hands it over: its unit, the roles of inputs 1..15 as letters (C
// controller, R reference, M measuring, anything else none) and the designation composed from
// the typed code and text.
TestRecord Wanted(int unit, const char* roles, const QString& code = QStringLiteral("abc"),
                  const QString& text = QStringLiteral("Oven"))
{
    TestRecord r;
    r.UnitNo = static_cast<int16_t>(unit);
    for (int i = 1; i <= 15 && roles[i - 1] != '\0'; ++i) {
        const char c = roles[i - 1];
        r.InputRole[i] = c == 'C' ? RoleController : c == 'R' ? RoleReference : c == 'M' ? RoleMeasuring : RoleNone;
    }
    r.Designation = ComposeDesignation(code, text);
    return r;
}

using Tests = std::map<int, TestRecord>;

InstallationRecords Copy(const Tests& tests)
{
    InstallationRecords inst{};
    for (const auto& [t, r] : tests)
        inst[t] = r;
    return inst;
}

// ---- the check ----------------------------------------------------------------------------------

TEST(InstallationCheck, EachInstallationGivesTheMessageOfItsLastFailure)
{
    const QString reference = QStringLiteral("one input must be defined as reference");
    const QString controller = QStringLiteral("one input must be defined as controller");
    const QString twice = QStringLiteral("one input is defined more than once");
    const QString extension = QStringLiteral("extension ?");
    const struct {
        const char* what;
        Tests tests;
        int row;
        QString reason;
    } cases[] = {
        {"one test", {{1, Wanted(1, "CR..M")}}, 0, {}},
        {"codes typed in lower case or short", {{1, Wanted(1, "CR", "ab")}, {2, Wanted(2, "RC", "x")}}, 0, {}},
        {"an empty code", {{4, Wanted(1, "CR", "")}}, 4, extension},
        {"a code of blanks", {{4, Wanted(1, "CR", "   ")}}, 4, extension},
        {"a reserved file type", {{4, Wanted(1, "CR", "exe")}}, 4, extension},
        {"the program's own settings", {{4, Wanted(1, "CR", "Usr")}}, 4, extension},
        {"no controller", {{2, Wanted(1, "MR")}}, 2, controller},
        {"a controller only beyond input 4", {{2, Wanted(1, "R...C")}}, 2, controller},
        {"two controllers", {{2, Wanted(1, "C.CR")}}, 2, controller},
        {"a controller on input 2 and another beyond input 4", {{2, Wanted(1, ".C....C.R")}}, 2, controller},
        {"no reference", {{3, Wanted(1, "CM")}}, 3, reference},
        {"two references", {{3, Wanted(1, "CRR")}}, 3, reference},
        {"input 7 of one unit in two tests", {{2, Wanted(3, "C.....M.R")}, {5, Wanted(3, ".C....R..M")}}, 5, twice},
        {"input 7 of two units", {{2, Wanted(3, "C.....M.R")}, {5, Wanted(4, ".C....R..M")}}, 0, {}},
        {"roles without a unit", {{3, Wanted(0, "CR")}}, 12, QStringLiteral("nothing to install ?")},
        {"a bad code in test 5, no reference in test 2", {{2, Wanted(1, "CM")}, {5, Wanted(2, "CR", "exe")}}, 2, reference},
        {"the later of two tests without a controller", {{3, Wanted(1, "R")}, {8, Wanted(2, "R")}}, 8, controller},
        {"a bad code after an input used twice", {{1, Wanted(1, "CR")}, {2, Wanted(1, "CR", "")}}, 2, twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallationError e = FindInstallationError(Copy(c.tests));
        EXPECT_EQ(e.row, c.row);
        EXPECT_EQ(e.reason, c.reason);
    }
}

TEST(InstallationCheck, CodesThatCannotNameADataFileAreRefused)
{
    const QString refused[] = {
        QStringLiteral("../"), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("*"),
        QStringLiteral("a:b"), QStringLiteral("<>"), QStringLiteral("\""), QStringLiteral("a|b"), QStringLiteral("?"),
        QStringLiteral("\t"), QString(QChar(0x7F)), QString(QChar(0x81)), QStringLiteral("Ж"), QStringLiteral("exe"),
        QStringLiteral("PDF"), QStringLiteral(""),
    };
    for (const QString& code : refused) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_FALSE(IsTestCode(code));
        const InstallationError e = FindInstallationError(Copy({{6, Wanted(1, "CR", code)}}));
        EXPECT_EQ(e.row, 6);
        EXPECT_EQ(e.reason, QStringLiteral("extension ?"));
    }
    for (const QString& code : {QStringLiteral("ABC"), QStringLiteral("A"), QStringLiteral("NEW"), QStringLiteral("Ä1"),
                                QStringLiteral("A B"), QStringLiteral("_-~")})
        EXPECT_TRUE(IsTestCode(code)) << code.toStdString();
}

TEST(InstallationCheck, DesignationIsComposedFromWhatWasTyped)
{
    const struct {
        QString code, text, stored;
    } cases[] = {
        {QStringLiteral("ab"), QStringLiteral("  Oven 1  "), QStringLiteral("AB :Oven 1          ")},
        {QStringLiteral(" abc "), QStringLiteral("x"), QStringLiteral("ABC:x               ")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("   :                ")},
        {QStringLiteral("abcd"), QStringLiteral("Autoclave 12345678"), QStringLiteral("ABC:Autoclave 123456")},
        // A letter without a capital of its own in the record keeps its case and its place.
        {QStringLiteral("ßµa"), QStringLiteral("y"), QStringLiteral("ßµA:y               ")},
    };
    for (const auto& c : cases) {
        TestRecord r;
        r.Designation = ComposeDesignation(c.code, c.text);
        EXPECT_EQ(r.Designation.Text(), c.stored) << c.code.toStdString();
    }
}

TEST(InstallationCheck, AClickSelectsTheCellUnderItWithinRowsOneToTwelve)
{
    const struct {
        double x, y;
        bool selected;
        int test;
        SheetCell::Column column;
        int input;
    } cases[] = {
        {5, 0.5, true, 1, SheetCell::Text, 0},     // the test number
        {80, 2.5, true, 3, SheetCell::Text, 0},    // the code column's right border
        {80.1, 2.5, true, 3, SheetCell::Input, 1},
        {125, 11.99, true, 12, SheetCell::Input, 5},
        {229.9, 0, true, 1, SheetCell::Input, 15}, // the top line of row 1
        {230, 6.5, true, 7, SheetCell::Unit, 0},
        {100, -0.5, false, 0, SheetCell::Text, 0}, // the header
        {100, 12, false, 0, SheetCell::Text, 0},   // below row 12
        {100, std::nan(""), false, 0, SheetCell::Text, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        const std::optional<SheetCell> cell = SheetCellAt(c.x, c.y);
        ASSERT_EQ(cell.has_value(), c.selected);
        if (cell) {
            EXPECT_EQ(cell->test, c.test);
            EXPECT_EQ(cell->column, c.column);
            EXPECT_EQ(cell->input, c.input);
        }
    }
}

// ---- applying against a data folder ------------------------------------------------------------

struct Installing : CoreFixture {
    FakeMainWindow mainWindow;
    QString data;
    // Answers the messages; OK unless a test says otherwise.
    std::function<MsgAnswer(const MessageRequest&)> answer;

    Installing()
    {
        data = tmp.path() + QStringLiteral("/tovdat");
        QDir().mkpath(data);
        ctx.settings.DefPath = data;
        ctx.views.main = &mainWindow;
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            messages.push_back({r.text, r.title, int(r.buttons), int(r.icon)});
            return answer ? answer(r) : MsgAnswer::Ok;
        };
    }

    // Installs the changes over what is installed now, as OK in the window does.
    void Apply(const Tests& changes)
    {
        InstallationRecords inst = TakeInstallation(ctx);
        for (const auto& [t, r] : changes)
            inst[t] = r;
        ASSERT_EQ(FindInstallationError(inst).row, 0);
        outcome = ApplyInstallation(ctx, inst);
    }
    void Remove(int t)
    {
        InstallationRecords inst = TakeInstallation(ctx);
        inst[t].UnitNo = 0;
        outcome = ApplyInstallation(ctx, inst);
    }
    // What the last Apply or Remove did.
    InstallationOutcome outcome;

    // Writes `n` samples into test t's file.
    void Record(int t, int n)
    {
        for (int k = 0; k < n; ++k) {
            for (int i = 1; i <= kMaxInputs; ++i)
                ctx.core.InputValue[t][i] = static_cast<int16_t>(100 * k + i);
            ASSERT_TRUE(AppendSample(ctx, t));
        }
    }

    QString In(const QString& name) const { return data + u'/' + name; }
    QStringList Files() const { return QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const Shown& m : messages)
            out.push_back((m.title + u'|' + m.text).toStdString());
        return out;
    }
    // The ACTIVEnn lines of the settings file.
    QStringList ActiveLines() const
    {
        QStringList out;
        for (const QString& line : QString::fromLatin1(ReadBytes(App(QStringLiteral("TOVMAR.USR")))).split(CrLf))
            if (line.startsWith(QStringLiteral("\"ACTIVE")))
                out << line;
        return out;
    }
    static QStringList ActiveLinesWith(const std::map<int, QString>& names)
    {
        QStringList out;
        for (int t = 1; t <= 12; ++t) {
            const auto it = names.find(t);
            out << QStringLiteral("\"ACTIVE%1:: %2\"").arg(t, 2, 10, QChar(u'0')).arg(it == names.end() ? QString() : it->second);
        }
        return out;
    }
};

// The words and texts that every test started afresh in a slot of its own gets, as the table of
// defaults gives them, on a record that was all zeros before.
QByteArray FreshHeader(const QByteArray& designation)
{
    QByteArray b(kRecordBytes, '\0');
    PutWord(b, 44, 10);    // Sampling
    PutWord(b, 98, 100);   // YMax
    PutWord(b, 100, 60);   // XMax
    PutWord(b, 102, 7600); // PartX1
    PutWord(b, 104, 4600); // PartY1
    PutWord(b, 106, 10000);
    PutWord(b, 108, 10000);
    PutText(b, 200, designation);
    for (int i = 1; i <= 15; ++i)
        PutText(b, 520 + 20 * (i - 1), ""); // InputComment
    PutText(b, 820, "12-13-2026 / 09:05");   // StartTime, from the data-file layer
    PutText(b, 960, "");                      // ProgName
    PutText(b, 980, "");                      // SourceFile
    return b;
}

TEST_F(Installing, NewTestsGetTheDefaultHeaderByteForByteAndTheirLinesInTheSettings)
{
    ctx.sup.WorkReady = ctx.sup.TableReady = ctx.sup.IndexValid = ctx.sup.OverviewValid = ctx.sup.PartValid = true;
    ctx.sup.RefreshDeadline = 500;
    Apply({{1, Wanted(1, "CR..M", "abc", "  Oven 1 ")}, {4, Wanted(2, "..C..R.M", "xy1", "Autoclave")}});

    QByteArray first = FreshHeader("ABC:Oven 1");
    PutWord(first, 0, 1); // UnitNo
    PutWord(first, 2, 3); // InputCount
    PutWord(first, 4, 1); // CtrlInput
    PutWord(first, 6, 2); // RefInput
    PutWord(first, 8, 1);
    PutWord(first, 10, 2);
    PutWord(first, 16, 3);
    PutWord(first, 64, 2); // InputColor: 2, 3, 4 in input order
    PutWord(first, 66, 3);
    PutWord(first, 72, 4);
    PutText(first, 220, "Controller");
    PutText(first, 240, "Reference");
    PutText(first, 300, "Measuring input");

    QByteArray fourth = FreshHeader("XY1:Autoclave");
    PutWord(fourth, 0, 2);
    PutWord(fourth, 2, 3);
    PutWord(fourth, 4, 3);
    PutWord(fourth, 6, 6);
    PutWord(fourth, 12, 1);
    PutWord(fourth, 18, 2);
    PutWord(fourth, 22, 3);
    PutWord(fourth, 68, 2);
    PutWord(fourth, 74, 3);
    PutWord(fourth, 78, 4);
    PutText(fourth, 260, "Controller");
    PutText(fourth, 320, "Reference");
    PutText(fourth, 360, "Measuring input");

    EXPECT_EQ(Files(), (QStringList{QStringLiteral("M261213A.ABC"), QStringLiteral("M261213A.XY1")}));
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.ABC"))).toHex(' '), first.toHex(' '));
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.XY1"))).toHex(' '), fourth.toHex(' '));
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{1, QStringLiteral("M261213A.ABC")}, {4, QStringLiteral("M261213A.XY1")}}));

    EXPECT_EQ(mainWindow.rows, (std::map<int, bool>{{1, true},  {2, false}, {3, false},  {4, true},
                                                    {5, false}, {6, false}, {7, false},  {8, false},
                                                    {9, false}, {10, false}, {11, false}, {12, false}}));
    EXPECT_FALSE(ctx.sup.WorkReady || ctx.sup.TableReady || ctx.sup.IndexValid || ctx.sup.OverviewValid || ctx.sup.PartValid);
    EXPECT_EQ(ctx.sup.RefreshDeadline, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ended, 0);
}

TEST_F(Installing, InputNamesAndColoursByRoleInTheHelpLanguage)
{
    const struct {
        const char* language;
        QString controller, reference, measuring;
    } cases[] = {
        {"English", QStringLiteral("Controller"), QStringLiteral("Reference"), QStringLiteral("Measuring input")},
        {"german", QStringLiteral("Regler"), QStringLiteral("Referenz"), QStringLiteral("Messeingang")},
    };
    int t = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ctx.settings.HelpLang = QString::fromLatin1(c.language);
        ++t;
        // Fifteen recorded inputs: the colours run up to the last one and start over, so every
        // input gets one the graph can draw.
        Apply({{t, Wanted(t, "MCMMMMMMMMMMMMR", QStringLiteral("tx%1").arg(t))}});
        const TestRecord r = RecordFromBytes(ReadBytes(In(ctx.core.DataFileName[t])));
        EXPECT_EQ(r.InputCount, 15);
        EXPECT_EQ(r.CtrlInput, 2);
        EXPECT_EQ(r.RefInput, 15);
        EXPECT_EQ(r.InputName[2].Trimmed(), c.controller);
        EXPECT_EQ(r.InputName[15].Trimmed(), c.reference);
        EXPECT_EQ(r.InputName[1].Trimmed(), c.measuring);
        std::vector<int> colours;
        for (int i = 1; i <= 15; ++i)
            colours.push_back(r.InputColor[i]);
        EXPECT_EQ(colours, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2}));
    }
}

TEST_F(Installing, AChangedTestIsFinishedAndStartsAfreshKeepingOnlyItsControllerSettings)
{
    Apply({{2, Wanted(3, "CR.M", "abc", "Oven")}});
    const QString oldName = QStringLiteral("M261213A.ABC");
    TestRecord& r = ctx.core.TestTable[2];
    r.Sampling = 6;
    r.CtrlSetpoint = 2000;
    r.CtrlIncrement = 50;
    r.StopAction = 2;
    r.YMax = 400;
    r.MarkCount = 2;
    r.InputName[3] = QStringLiteral("spare");
    r.InputColor[3] = 9;
    r.InputComment[1] = QStringLiteral("hot");
    r.ProgName = QStringLiteral("RAMP.PRG");
    r.ProgStepNo = 4;
    r.ProgTimeLeft = 12;
    r.Recording = 1;
    ctx.core.RecState[2] = RecRecording;
    ctx.core.ProgActive[2] = true;
    WriteDataHeader(ctx, 2);
    Record(2, 3);
    const QByteArray rows = ReadBytes(In(oldName)).mid(kRecordBytes);
    ASSERT_EQ(rows.size(), 4 * 3 * 2) << "three samples of three inputs, the first twice";

    // Only the designation changes.
    InstallationRecords inst = TakeInstallation(ctx);
    inst[2].Designation = ComposeDesignation(QStringLiteral("abc"), QStringLiteral("Oven 2"));
    ApplyInstallation(ctx, inst);

    // The old file keeps its rows and its apparatus; its header says that recording ended.
    const QByteArray old = ReadBytes(In(oldName));
    EXPECT_EQ(old.mid(kRecordBytes), rows);
    EXPECT_EQ(RecordFromBytes(old).Recording, 0);
    EXPECT_EQ(RecordFromBytes(old).Designation.Trimmed(), QStringLiteral("ABC:Oven"));

    EXPECT_EQ(ctx.core.DataFileName[2], QStringLiteral("M261213B.ABC"));
    const QByteArray fresh = ReadBytes(In(QStringLiteral("M261213B.ABC")));
    ASSERT_EQ(fresh.size(), kRecordBytes);
    const TestRecord n = RecordFromBytes(fresh);
    // Kept: the slot held a test before.
    EXPECT_EQ(n.Sampling, 6);
    EXPECT_EQ(n.CtrlSetpoint, 2000);
    EXPECT_EQ(n.CtrlIncrement, 50);
    EXPECT_EQ(n.StopAction, 2);
    EXPECT_EQ(n.InputName[3].Trimmed(), QStringLiteral("spare")) << "an input without a role keeps its name";
    EXPECT_EQ(n.InputColor[3], 9);
    // Started afresh.
    EXPECT_EQ(n.Recording, 0);
    EXPECT_EQ(n.YMax, 100);
    EXPECT_EQ(n.MarkCount, 0);
    EXPECT_EQ(n.InputComment[1].Trimmed(), QString());
    EXPECT_EQ(n.ProgName.Trimmed(), QString());
    EXPECT_EQ(n.Designation.Trimmed(), QStringLiteral("ABC:Oven 2"));
    EXPECT_EQ(ctx.core.RecState[2], RecIdle);
    EXPECT_EQ(ctx.core.SampleCount[2], 0);
    // A running program starts again at its first step once the test has its new file.
    EXPECT_TRUE(ctx.core.ProgActive[2]);
    EXPECT_EQ(n.ProgStepNo, 0);
    EXPECT_EQ(n.ProgTimeLeft, 0);
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{2, QStringLiteral("M261213B.ABC")}}));
    EXPECT_TRUE(mainWindow.rows[2]);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Installing, ARemovedTestKeepsItsFileOnlyWithSamplesAndAnUnchangedTestIsLeftAlone)
{
    Apply({{1, Wanted(1, "CR", "abc")}, {2, Wanted(2, "CR", "def")}, {3, Wanted(3, "CR", "ghi")}});
    Record(1, 2);
    Record(3, 1);
    const QByteArray withSamples = ReadBytes(In(QStringLiteral("M261213A.ABC")));
    const QByteArray untouched = ReadBytes(In(QStringLiteral("M261213A.GHI")));
    const int32_t openFile = ctx.core.DataFileNo[3];

    InstallationRecords inst = TakeInstallation(ctx);
    inst[1].UnitNo = 0;
    inst[2].UnitNo = 0;
    ApplyInstallation(ctx, inst);

    EXPECT_EQ(Files(), (QStringList{QStringLiteral("M261213A.ABC"), QStringLiteral("M261213A.GHI")}))
        << "the file without samples is deleted";
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.ABC"))).mid(kRecordBytes), withSamples.mid(kRecordBytes));
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.GHI"))), untouched);
    EXPECT_EQ(ctx.core.DataFileNo[3], openFile) << "the unchanged test's file stays open";
    EXPECT_EQ(ctx.core.DataFileName[1], QString());
    EXPECT_EQ(ctx.core.DataFileName[2], QString());
    EXPECT_EQ(ctx.core.TestTable[1].UnitNo, 0);
    EXPECT_EQ(ctx.core.DataFileNo[1], 0);
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{3, QStringLiteral("M261213A.GHI")}}));
    EXPECT_FALSE(mainWindow.rows[1]);
    EXPECT_FALSE(mainWindow.rows[2]);
    EXPECT_TRUE(mainWindow.rows[3]);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Installing, ATestNobodyEditedIsLeftAloneWhateverTheFormOfItsDesignation)
{
    // The start-up's default test has a blank after the colon of its designation.
    Apply({{1, Wanted(1, "CR", "new", "Default")}});
    ctx.core.TestTable[1].Designation = QStringLiteral("NEW: Default");
    WriteDataHeader(ctx, 1);
    const QByteArray before = ReadBytes(In(ctx.core.DataFileName[1]));
    const int32_t openFile = ctx.core.DataFileNo[1];

    InstallationRecords inst = TakeInstallation(ctx);
    // As the window composes it from its untouched fields.
    inst[1].Designation = ComposeDesignation(QStringLiteral("NEW"), QStringLiteral("Default"));
    inst[2] = Wanted(2, "CR", "def");
    ApplyInstallation(ctx, inst);

    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.NEW"))), before);
    EXPECT_EQ(ctx.core.DataFileNo[1], openFile);
    EXPECT_EQ(ctx.core.TestTable[1].Designation.Trimmed(), QStringLiteral("NEW: Default"));
    EXPECT_EQ(ctx.core.DataFileName[2], QStringLiteral("M261213A.DEF"));

    // A designation typed anew is an edit.
    inst = TakeInstallation(ctx);
    inst[1].Designation = ComposeDesignation(QStringLiteral("NEW"), QStringLiteral("Oven"));
    ApplyInstallation(ctx, inst);
    EXPECT_EQ(ctx.core.DataFileName[1], QStringLiteral("M261213B.NEW"));
    EXPECT_FALSE(QFile::exists(In(QStringLiteral("M261213A.NEW")))) << "the old file had no samples";
    EXPECT_EQ(ctx.core.TestTable[1].Designation.Trimmed(), QStringLiteral("NEW:Oven"));
    EXPECT_NE(ctx.core.DataFileNo[1], openFile);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Installing, ATestRemovedAndAddedAgainTheSameDayGetsAFreshFile)
{
    // Test 1 recorded before it was removed, test 2 did not.
    Apply({{1, Wanted(1, "CRM", "abc")}, {2, Wanted(2, "CR", "def")}});
    Record(1, 3);
    Remove(1);
    Remove(2);
    const QByteArray recorded = ReadBytes(In(QStringLiteral("M261213A.ABC")));

    Apply({{1, Wanted(1, "CRM", "abc")}, {2, Wanted(2, "CR", "def")}});
    EXPECT_EQ(ctx.core.DataFileName[1], QStringLiteral("M261213B.ABC"));
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.ABC"))), recorded) << "the recording is not written over";
    EXPECT_EQ(ctx.core.DataFileName[2], QStringLiteral("M261213A.DEF")) << "the empty file was deleted on removal";
    for (int t : {1, 2}) {
        EXPECT_EQ(ReadBytes(In(ctx.core.DataFileName[t])).size(), kRecordBytes) << t;
        EXPECT_EQ(ctx.core.SampleCount[t], 0) << t;
    }
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{1, QStringLiteral("M261213B.ABC")}, {2, QStringLiteral("M261213A.DEF")}}));
    EXPECT_TRUE(messages.empty());
}

// A test installed with the default data path (an empty setting) is made in the program's data
// folder and stays there when the data path changes later: its rows and header go into its file.
TEST_F(Installing, ATestMadeInTheDefaultDataFolderStaysThereWhenTheDataPathChanges)
{
    ctx.settings.DefPath.clear();
    Apply({{1, Wanted(1, "CR", "abc")}});
    ASSERT_EQ(ctx.core.DataFileName[1], QStringLiteral("M261213A.ABC"));
    const QString other = tmp.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(other);
    ctx.settings.DefPath = other;
    Record(1, 2);
    WriteDataHeader(ctx, 1);
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.ABC"))).size(), kRecordBytes + 3 * 2 * 2) << "rows and header in one file";
    EXPECT_TRUE(QDir(other).isEmpty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Installing, ATestWhoseFileCannotBeMadeIsReportedAndTheOthersAreInstalledAsAsked)
{
    Apply({{3, Wanted(3, "CR", "ghi")}});
    const QByteArray third = ReadBytes(In(QStringLiteral("M261213A.GHI")));
    // Every letter of the day is taken for the code FUL.
    QStringList taken;
    for (const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`{}~"; *letters; ++letters) {
        taken << QStringLiteral("M261213%1.FUL").arg(QChar(u'\0' + *letters));
        WriteBytes(In(taken.back()), "x");
    }

    Apply({{1, Wanted(1, "CR", "ful")}, {2, Wanted(2, "CR", "oki")}});

    EXPECT_EQ(Texts(), (std::vector<std::string>{"Write  file|M261213A.FUL: No free file name is left for this day."}));
    EXPECT_EQ(ctx.core.DataFileName[1], QString());
    EXPECT_EQ(ctx.core.DataFileNo[1], 0) << "nothing stays open for a test without a file";
    EXPECT_FALSE(mainWindow.rows[1]);
    EXPECT_EQ(ctx.core.DataFileName[2], QStringLiteral("M261213A.OKI"));
    EXPECT_TRUE(mainWindow.rows[2]);
    EXPECT_TRUE(mainWindow.rows[3]);
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.GHI"))), third);
    for (const QString& name : taken)
        EXPECT_EQ(ReadBytes(In(name)), "x") << name.toStdString();
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{2, QStringLiteral("M261213A.OKI")}, {3, QStringLiteral("M261213A.GHI")}}));
    EXPECT_EQ(ended, 0);
}

TEST_F(Installing, ADataFolderThatCannotBeWrittenIsReportedAndTheProgramGoesOn)
{
    // The unprivileged user may write the settings beside the program, not the data folder.
    const QString app = tmp.path() + QStringLiteral("/app");
    QDir().mkpath(app);
    ctx.core.AppPath = app + u'/';
    Apply({{1, Wanted(1, "CR", "abc")}});
    const QByteArray first = ReadBytes(In(QStringLiteral("M261213A.ABC")));
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(app).constData(), 0777);
    ::chmod(QFile::encodeName(App(QStringLiteral("TOVMAR.USR"))).constData(), 0666);
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0555), 0);

    const std::string outcome = RunUnprivileged([&] {
        Apply({{2, Wanted(2, "CR", "new")}});
        std::string out = "name=" + ctx.core.DataFileName[2].toStdString()
            + " open=" + std::to_string(ctx.core.DataFileNo[2]) + " ended=" + std::to_string(ended);
        for (const std::string& m : Texts())
            out += " [" + m + "]";
        return out;
    });
    ::chmod(QFile::encodeName(data).constData(), 0755);

    EXPECT_EQ(outcome, "name= open=0 ended=0 [Write  file|M261213A.NEW: " + qt_error_string(EACCES).toStdString() + "]");
    EXPECT_EQ(Files(), QStringList{QStringLiteral("M261213A.ABC")});
    EXPECT_EQ(ReadBytes(In(QStringLiteral("M261213A.ABC"))), first);
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{1, QStringLiteral("M261213A.ABC")}}));
}

TEST_F(Installing, ASlotWithoutADataFileCountsAsEmptyWhateverItsRecordHolds)
{
    // What a file that could not be opened at the start leaves behind.
    TestRecord stale = Wanted(2, "CR", "old", "Old oven");
    stale.Sampling = 6;
    stale.CtrlSetpoint = 2000;
    ctx.core.TestTable[5] = stale;

    Apply({{1, Wanted(1, "CR")}});
    EXPECT_TRUE(messages.empty()) << "no file is finished for a slot that has none";
    EXPECT_FALSE(mainWindow.rows[5]);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("M261213A.ABC")});

    // Installed as it stood, it gets a file of its own and the settings of a new slot.
    Apply({{5, stale}});
    EXPECT_EQ(ctx.core.DataFileName[5], QStringLiteral("M261213A.OLD"));
    EXPECT_TRUE(mainWindow.rows[5]);
    EXPECT_EQ(ctx.core.TestTable[5].Sampling, 10);
    EXPECT_EQ(ctx.core.TestTable[5].CtrlSetpoint, 0);
    EXPECT_TRUE(messages.empty());
}

// A recording test installed anew (changed or removed) while its data folder is away: its old file
// cannot be finished now, and the apply names it for the window's reports. The change follows: the
// main timer writes the header once the folder is back (a file without a sample goes instead), and
// the new file of the test does not count as that write. A folder still away at the end is reported there, and
// the exit status says that something was not saved.
struct LeftFileCase {
    const char* what;
    bool newFolder; // the data path points to another folder by then: the new file is made there
    bool removed;   // the test is removed rather than changed
    int samples;
    bool back;      // the folder is back before the end
};

struct FolderAwayInstalling : Installing, ::testing::WithParamInterface<LeftFileCase> {
    std::vector<std::string> notices;
    std::vector<std::string> waited;

    FolderAwayInstalling()
    {
        // Not the program's own data folder, which would be made anew while it is away.
        data = tmp.path() + QStringLiteral("/lab");
        QDir().mkpath(data);
        ctx.settings.DefPath = data;
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            (r.waits ? waited : notices).push_back((r.title + u'|' + r.text).toStdString());
            return MsgAnswer::Ok;
        };
    }
    // The main timer's next 10-s mark.
    void NextMark()
    {
        clock.Advance(11);
        Timer_Main_Timer(ctx);
    }
};

TEST_P(FolderAwayInstalling, TheOldFileIsFinishedOnceItIsBackOrTheEndSaysItIsNot)
{
    const LeftFileCase& c = GetParam();
    Apply({{1, Wanted(1, "CR", "abc")}});
    const QString name = ctx.core.DataFileName[1];
    ctx.core.TestTable[1].Recording = 1;
    ctx.core.RecState[1] = RecRecording;
    WriteDataHeader(ctx, 1);
    Record(1, c.samples);
    const QByteArray before = ReadBytes(In(name));
    // Finished in its own form: recording off, its apparatus as it was.
    TestRecord finished = RecordFromBytes(before.left(kRecordBytes));
    finished.Recording = 0;
    if (c.newFolder) {
        ctx.settings.DefPath = tmp.path() + QStringLiteral("/lab2");
        QDir().mkpath(ctx.settings.DefPath);
    }
    const QString away = data + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(data, away));

    if (c.removed)
        Remove(1);
    else
        Apply({{1, Wanted(1, "CR", "abc", "Kiln")}});
    // The window says so before and after (see the window's tests); the apply says no more.
    ASSERT_EQ(outcome.risk.away.size(), 1u);
    EXPECT_EQ(outcome.risk.away[0].test, 1);
    EXPECT_EQ(outcome.risk.away[0].path, In(name));
    EXPECT_EQ(outcome.risk.away[0].why, QStringLiteral("The data folder is not there."));
    EXPECT_TRUE(outcome.risk.away[0].recording);
    EXPECT_TRUE(InstallationQuestion(outcome.risk)
                    .contains(c.samples == 0 ? QStringLiteral("it holds no sample and is deleted once it is back under this path.")
                                             : QStringLiteral("its header is written once it is back under this path.")));
    EXPECT_TRUE(notices.empty());
    // A new file in the folder that is away cannot be made either: that has a message of its own.
    EXPECT_EQ(waited.size(), !c.newFolder && !c.removed ? 1u : 0u);
    EXPECT_EQ(ReadBytes(away + u'/' + name), before) << "nothing is written while it is away";
    if (c.newFolder && !c.removed) {
        EXPECT_EQ(ctx.core.DataFileName[1], QStringLiteral("M261213B.ABC")) << "the test goes on in its new file";
    }
    NextMark();
    EXPECT_EQ(ReadBytes(away + u'/' + name), before);

    if (!c.back) {
        PrepareExit(ctx);
        ASSERT_EQ(waited.size(), 1u);
        EXPECT_EQ(waited[0], "Write  file|" + name.toStdString() + ": The file is not there.\r\n" + In(name).toStdString()
                                 + "\r\nIts header is not written: the file keeps the header it had.");
        EXPECT_EQ(ExitStatus(ctx), 1);
        CloseAllDataFiles(ctx);
        ASSERT_TRUE(QDir().rename(away, data));
        EXPECT_EQ(ReadBytes(In(name)), before);
        return;
    }
    ASSERT_TRUE(QDir().rename(away, data));
    const size_t reports = notices.size() + waited.size();
    NextMark();
    if (c.samples == 0) {
        EXPECT_FALSE(QFile::exists(In(name))) << "a file that never got a sample is not kept";
    } else {
        EXPECT_EQ(ReadBytes(In(name)), RecordToBytes(finished) + before.mid(kRecordBytes)) << "the change is in the header";
    }
    PrepareExit(ctx);
    EXPECT_EQ(ExitStatus(ctx), 0);
    EXPECT_EQ(notices.size() + waited.size(), reports) << "nothing more to say";
}

// The installation gives a recording test another apparatus and code (the default test becomes
// "ZZ9:Oven9"): the old file is finished in its own form, its header the record it had (a change
// still owed to it included) with recording off, so the file index lists it under the apparatus
// it recorded; only the new file has the new designation.
TEST_F(Installing, TheOldFileOfAChangedTestKeepsItsOwnHeader)
{
    CreateDefaultTest(ctx);
    ASSERT_EQ(ctx.core.DataFileName[1], kDefaultTestFile);
    ctx.core.TestTable[1].Recording = 1;
    ctx.core.RecState[1] = RecRecording;
    WriteDataHeader(ctx, 1);
    Record(1, 3);
    ctx.core.TestTable[1].InputComment[2] = QStringLiteral("last words");
    ctx.core.HeaderChanged[1] = true;
    TestRecord old = ctx.core.TestTable[1];
    old.Recording = 0;
    const QByteArray rows = ReadBytes(In(kDefaultTestFile)).mid(kRecordBytes);
    ASSERT_EQ(rows.size(), 4 * 2 * 2) << "three samples of two inputs, the first twice";

    Apply({{1, Wanted(1, "CR", QStringLiteral("zz9"), QStringLiteral("Oven9"))}});
    EXPECT_EQ(ReadBytes(In(kDefaultTestFile)), RecordToBytes(old) + rows) << "byte for byte the old header";
    EXPECT_EQ(RecordFromBytes(ReadBytes(In(kDefaultTestFile)).left(kRecordBytes)).Designation.Trimmed(),
              QStringLiteral("NEW: Default"));
    const QString fresh = ctx.core.DataFileName[1];
    EXPECT_EQ(fresh, QStringLiteral("M261213A.ZZ9"));
    const TestRecord made = RecordFromBytes(ReadBytes(In(fresh)).left(kRecordBytes));
    EXPECT_EQ(made.Designation.Trimmed(), QStringLiteral("ZZ9:Oven9"));
    EXPECT_EQ(ctx.core.TestTable[1].Designation.Trimmed(), QStringLiteral("ZZ9:Oven9"));
    EXPECT_TRUE(made.InputComment[2].Trimmed().isEmpty()) << "the new file starts afresh";
}

INSTANTIATE_TEST_SUITE_P(
    Installing, FolderAwayInstalling,
    ::testing::Values(LeftFileCase{"changed, new file elsewhere", true, false, 2, true},
                      LeftFileCase{"changed, new file in the folder that is away", false, false, 2, true},
                      LeftFileCase{"removed", false, true, 2, true},
                      LeftFileCase{"changed, no sample", true, false, 0, true},
                      LeftFileCase{"changed, folder still away at the end", true, false, 2, false},
                      LeftFileCase{"removed, folder still away at the end", false, true, 2, false}),
    [](const ::testing::TestParamInfo<LeftFileCase>& info) {
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// ---- what an installation gives up while a data file is away -----------------------------------

// Test 1 records on unit 1 into the program's own data folder and has two samples in its file;
// the cases move that file or its folder away (or put something in its place) and change the
// installation. Only a changed test whose own file is away is named, and a missing folder only
// when tests had their files in it.
TEST_F(Installing, WhatAnInstallationGivesUpIsKnownBeforeAnythingIsApplied)
{
    // Each case in a program folder of its own.
    struct Case : Installing {
        void TestBody() override {}
        QString Moved() const { return tmp.path() + QStringLiteral("/moved"); }
        QString File() const { return In(QStringLiteral("M261213A.ABC")); }
        void MoveFolder() { ASSERT_TRUE(QDir().rename(data, Moved())); }
        void MoveFile() { ASSERT_TRUE(QFile::rename(File(), Moved())); }
    };
    const QString folderGone = QStringLiteral("The data folder is not there.");
    const struct {
        const char* what;
        std::function<void(Case&)> move; // what happens to the file or the folder
        bool recording;
        Tests change;
        QString why;      // of test 1; empty: not named
        bool folderAway;  // the data folder is named as away (and made anew)
    } cases[] = {
        {"the folder moved away, the test changed", &Case::MoveFolder, true, {{1, Wanted(1, "CRM")}}, folderGone, true},
        {"the folder moved away, the test removed", &Case::MoveFolder, true, {{1, Wanted(0, "CR")}}, folderGone, false},
        {"the file alone moved away, a test that does not record", &Case::MoveFile, false, {{1, Wanted(1, "CRM")}},
         QStringLiteral("The file is not there."), false},
        {"another file under its name",
         [](Case& f) {
             f.MoveFile();
             WriteBytes(f.File(), QByteArray(kRecordBytes, 'x'));
         },
         true, {{1, Wanted(1, "CRM")}},
         QStringLiteral("The file under its name is not a data file of this test; it is not written."), false},
        {"a copy of its file put in its place",
         [](Case& f) {
             ASSERT_TRUE(QFile::copy(f.File(), f.Moved()));
             ASSERT_TRUE(QFile::remove(f.File()));
             ASSERT_TRUE(QFile::rename(f.Moved(), f.File()));
         },
         true, {{1, Wanted(1, "CRM")}}, {}, false},
        {"the folder moved away, only another test added", &Case::MoveFolder, true, {{2, Wanted(2, "CR", "def")}}, {}, true},
        {"the folder moved away, nothing changed", &Case::MoveFolder, true, {}, {}, false},
        {"the file there", [](Case&) {}, true, {{1, Wanted(1, "CRM")}}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Case f;
        f.Apply({{1, Wanted(1, "CR")}});
        f.ctx.core.TestTable[1].Recording = c.recording ? 1 : 0;
        f.ctx.core.RecState[1] = c.recording ? RecRecording : RecIdle;
        WriteDataHeader(f.ctx, 1);
        f.Record(1, 2);
        c.move(f);
        InstallationRecords inst = TakeInstallation(f.ctx);
        for (const auto& [t, r] : c.change)
            inst[t] = r;
        const InstallationRisk risk = FindInstallationRisk(f.ctx, inst);
        if (c.why.isEmpty()) {
            EXPECT_TRUE(risk.away.empty());
        } else {
            ASSERT_EQ(risk.away.size(), 1u);
            EXPECT_EQ(risk.away[0].test, 1);
            EXPECT_EQ(risk.away[0].unit, 1);
            EXPECT_EQ(risk.away[0].recording, c.recording);
            EXPECT_EQ(risk.away[0].name, QStringLiteral("M261213A.ABC"));
            EXPECT_EQ(risk.away[0].path, f.File());
            EXPECT_EQ(risk.away[0].why, c.why);
        }
        EXPECT_EQ(risk.folderAway, c.folderAway ? f.data : QString());
        EXPECT_EQ(risk.folderMade, c.folderAway);
        EXPECT_EQ(InstallationQuestion(risk) == QStringLiteral("new installation"), !risk.Any());
        EXPECT_TRUE(f.messages.empty());
    }
}

// A fresh installation makes the program's data folder without a word, and a folder that the
// operator chose and that went away is not made: its tests get no new file.
TEST_F(Installing, AMissingDataFolderIsNamedOnlyWhereTestsHadTheirFilesInIt)
{
    QDir(data).removeRecursively();
    InstallationRecords inst = TakeInstallation(ctx);
    inst[1] = Wanted(1, "CR");
    EXPECT_FALSE(FindInstallationRisk(ctx, inst).Any()) << "a fresh installation";

    const QString lab = tmp.path() + QStringLiteral("/lab");
    QDir().mkpath(lab);
    ctx.settings.DefPath = lab;
    Apply({{1, Wanted(1, "CR")}});
    ASSERT_TRUE(QDir().rename(lab, lab + QStringLiteral(".away")));
    inst = TakeInstallation(ctx);
    inst[2] = Wanted(2, "CR", "def");
    const InstallationRisk risk = FindInstallationRisk(ctx, inst);
    EXPECT_EQ(risk.folderAway, lab);
    EXPECT_FALSE(risk.folderMade);
    EXPECT_EQ(InstallationQuestion(risk).toStdString(),
              "new installation\r\n\r\nThe data folder is not there:\r\n" + lab.toStdString()
                  + "\r\nNo new data file can be made there: the tests that would get one are left out.\r\n\r\n"
                    "Cancel changes nothing.");
}

// Two tests in the program's data folder, which is moved away; both change. The first new file
// makes the folder anew, where the second test's old file must not get a header of its own made
// under its name: that file is where it was moved, and gets its header once it is back. The
// report says what was made where, and its advice puts everything where the program finds it.
TEST_F(Installing, ANewDataFolderInPlaceOfOneAwayHoldsOnlyTheNewFilesAndTheOldOnesCanBePutBack)
{
    Apply({{1, Wanted(1, "CR", "abc")}, {2, Wanted(2, "CR", "def")}});
    for (int t : {1, 2}) {
        ctx.core.TestTable[t].Recording = 1;
        ctx.core.RecState[t] = RecRecording;
        WriteDataHeader(ctx, t);
        Record(t, 2);
    }
    const QByteArray first = ReadBytes(In(QStringLiteral("M261213A.ABC")));
    const QByteArray second = ReadBytes(In(QStringLiteral("M261213A.DEF")));
    const QString away = tmp.path() + QStringLiteral("/away");
    ASSERT_TRUE(QDir().rename(data, away));

    Apply({{1, Wanted(1, "CRM", "abc")}, {2, Wanted(2, "CRM", "def")}});
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("M261213B.ABC"), QStringLiteral("M261213B.DEF")}));
    EXPECT_EQ(ReadBytes(away + QStringLiteral("/M261213A.ABC")), first);
    EXPECT_EQ(ReadBytes(away + QStringLiteral("/M261213A.DEF")), second);
    EXPECT_TRUE(outcome.risk.folderMade);
    EXPECT_EQ(InstallationReport(outcome).toStdString(),
              "New data files:\r\n"
              "   test 1:  " + In(QStringLiteral("M261213B.ABC")).toStdString() + "\r\n"
              "   test 2:  " + In(QStringLiteral("M261213B.DEF")).toStdString() + "\r\n\r\n"
              "The data folder was made anew:\r\n" + data.toStdString() + "\r\n"
              "To put back the folder that was moved away, move this one aside first, then its files into the folder "
              "put back.\r\n\r\n"
              "Left where they were moved; each is finished once it is back under its path:\r\n"
              "   test 1:  " + In(QStringLiteral("M261213A.ABC")).toStdString() + "\r\n"
              "   test 2:  " + In(QStringLiteral("M261213A.DEF")).toStdString());

    // As the report says.
    const QString aside = tmp.path() + QStringLiteral("/aside");
    ASSERT_TRUE(QDir().rename(data, aside));
    ASSERT_TRUE(QDir().rename(away, data));
    for (const QString& name : QDir(aside).entryList(QDir::Files))
        ASSERT_TRUE(QFile::rename(aside + u'/' + name, In(name)));
    clock.Advance(11);
    Timer_Main_Timer(ctx);
    for (const QString& name : {QStringLiteral("M261213A.ABC"), QStringLiteral("M261213A.DEF")}) {
        const QByteArray now = ReadBytes(In(name));
        EXPECT_EQ(RecordFromBytes(now).Recording, 0) << name.toStdString();
        EXPECT_EQ(now.mid(kRecordBytes), (name.endsWith(u"ABC") ? first : second).mid(kRecordBytes));
    }
    PrepareExit(ctx);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ExitStatus(ctx), 0);
    EXPECT_EQ(ActiveLines(), ActiveLinesWith({{1, QStringLiteral("M261213B.ABC")}, {2, QStringLiteral("M261213B.DEF")}}));
}

// The same with the old file alone moved away from a folder that stays: no file of its name is made
// in the folder meanwhile, so it can be put back as it was.
TEST_F(Installing, AFileMovedAwayAloneGetsItsHeaderOnceItIsBackUnderItsName)
{
    Apply({{1, Wanted(1, "CR", "abc")}});
    ctx.core.TestTable[1].Recording = 1;
    ctx.core.RecState[1] = RecRecording;
    WriteDataHeader(ctx, 1);
    Record(1, 2);
    const QByteArray before = ReadBytes(In(QStringLiteral("M261213A.ABC")));
    const QString moved = tmp.path() + QStringLiteral("/M261213A.ABC");
    ASSERT_TRUE(QFile::rename(In(QStringLiteral("M261213A.ABC")), moved));

    Apply({{1, Wanted(1, "CRM", "abc")}});
    EXPECT_EQ(Files(), QStringList{QStringLiteral("M261213B.ABC")}) << "nothing under the old name";
    EXPECT_FALSE(outcome.risk.folderMade);
    ASSERT_TRUE(QFile::rename(moved, In(QStringLiteral("M261213A.ABC"))));
    clock.Advance(11);
    Timer_Main_Timer(ctx);
    const QByteArray now = ReadBytes(In(QStringLiteral("M261213A.ABC")));
    EXPECT_EQ(RecordFromBytes(now).Recording, 0);
    EXPECT_EQ(now.mid(kRecordBytes), before.mid(kRecordBytes));
    PrepareExit(ctx);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ExitStatus(ctx), 0);
}

// A test's file is moved away while it records: a notice says so, and that the samples stay in
// the unit until a file of the test is there again. The installation then changes the test and
// gives that file up: the notice is no longer true and goes, by the main timer's next tick, and
// before any other box (the installation's report) is shown. A notice still true stays.
TEST_F(Installing, TheNoticeOfAFileAwayGoesOnceTheInstallationGivesTheFileUp)
{
    Apply({{1, Wanted(1, "CR", "abc")}, {2, Wanted(2, "CR", "def")}});
    for (int t : {1, 2}) {
        ctx.core.TestTable[t].Recording = 1;
        ctx.core.RecState[t] = RecRecording;
        WriteDataHeader(ctx, t);
        Record(t, 2);
    }
    for (const char* name : {"M261213A.ABC", "M261213A.DEF"})
        ASSERT_TRUE(QFile::rename(In(QString::fromLatin1(name)), tmp.path() + u'/' + QString::fromLatin1(name)));

    // Through the hook: what the notices say, and whether it still holds.
    std::vector<MessageRequest> notices;
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        if (!r.waits)
            notices.push_back(r);
        return MsgAnswer::Ok;
    };
    for (int t : {1, 2}) {
        ASSERT_FALSE(ReachDataFile(ctx, t));
        ReportFileFailure(ctx, t);
    }
    ASSERT_EQ(notices.size(), 2u);
    for (const MessageRequest& n : notices) {
        EXPECT_TRUE(n.text.contains(QStringLiteral("The samples stay in the unit"))) << n.text.toStdString();
        ASSERT_TRUE(n.stillTrue);
        EXPECT_TRUE(n.stillTrue());
    }
    Apply({{1, Wanted(1, "CRM", "abc")}});
    EXPECT_FALSE(notices[0].stillTrue()) << "test 1 gave its file up";
    EXPECT_TRUE(notices[1].stillTrue()) << "test 2 still keeps its samples in the unit";

    // The same on the screen: the notice of test 2 goes with the next tick once the installation
    // gives that file up too; nothing else is said meanwhile.
    const MessageHook guard = SetUnansweredBoxHandler({});
    ctx.ui.hooks.Message = nullptr;
    ClearTestProblem(ctx, 2, ProblemFile);
    ReportFileFailure(ctx, 2);
    const auto standing = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += IsNoticeBox(w) && w->isVisible() ? 1 : 0;
        return n;
    };
    ASSERT_EQ(standing(), 1);
    clock.Advance(1);
    Timer_Main_Timer(ctx);
    EXPECT_EQ(standing(), 1) << "still true";
    Apply({{2, Wanted(2, "CRM", "def")}});
    clock.Advance(1);
    Timer_Main_Timer(ctx);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(standing(), 0);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (IsNoticeBox(w))
            delete w;
    SetUnansweredBoxHandler(guard);
}

// ---- the window ----------------------------------------------------------------------------------

struct InstallationWindow : Installing {
    std::unique_ptr<TovInst> w;

    InstallationWindow() { ctx.sup.ActiveFormCode = CodeMain; }
    ~InstallationWindow() override { SetBusyPointer(false); }

    void Open()
    {
        w = std::make_unique<TovInst>(ctx);
        w->Form_Load();
        w->Form_Activate();
        w->show();
    }
    // A release of the left button over the sheet at a point in sheet units.
    void Click(double x, double y)
    {
        const QPointF p = w->Sheet->ToPixel(x, y);
        QMouseEvent up(QEvent::MouseButtonRelease, p, w->Sheet->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(w->Sheet, &up);
    }
    void Key(QWidget* to, int key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(to, &press);
    }
    // The colour of the sheet as the window shows it, at a point in sheet units.
    QColor ColourAt(const QImage& window, double x, double y) const
    {
        const QPoint p = w->Sheet->mapTo(w.get(), w->Sheet->ToPixel(x, y).toPoint());
        return window.pixelColor(p);
    }
};

TEST_F(InstallationWindow, OpeningAndClosingWithoutAChangeAsksNothing)
{
    ctx.ui.MainTop = 40;
    ctx.ui.MainRight = 1500;
    Open();
    EXPECT_EQ(w->y(), 40);
    EXPECT_EQ(w->x() + w->width(), PlacedRight(1500, *w)) << "the right edge at the main window's";
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeInstall);
    EXPECT_EQ(w->windowTitle(), QStringLiteral(" Installation  of  tests"));
    EXPECT_FALSE(w->Changed());
    Key(w->Test_Des[1], Qt::Key_Return);
    EXPECT_TRUE(w->isVisible()) << "Enter does nothing while OK is hidden";
    Key(w->Test_Des[1], Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Files().isEmpty());

    ctx.ui.MainRight = 300;
    Open();
    EXPECT_EQ(w->x(), 0) << "never beyond the left edge of the screen";
}

// The window is as wide as the main window (a client area of 9510 twips), so that with its right
// edge on the main window's it begins where the main window begins, wherever that stands; its
// sheet keeps the whole width but the margins.
TEST_F(InstallationWindow, IsAsWideAsTheMainWindowAndEndsAtItsRightEdge)
{
    // A main window that lies within the 800-wide test screen, so nothing moves the window.
    ctx.ui.MainTop = 40;
    ctx.ui.MainLeft = 120;
    ctx.ui.MainRight = 120 + 9510 / 15;
    Open();
    EXPECT_EQ(w->width(), 9510 / 15);
    EXPECT_EQ(w->x(), ctx.ui.MainLeft);
    EXPECT_EQ(w->x() + w->width(), ctx.ui.MainRight);
    EXPECT_GE(w->Sheet->x(), 4);
    EXPECT_LE(w->Sheet->geometry().right(), w->width() - 5);
    EXPECT_GE(w->Sheet->width(), 9510 / 15 - 12);
    EXPECT_EQ(w->CmdOK->parentWidget()->geometry().right(), w->Sheet->geometry().right()) << "the bar as wide as the sheet";
    Click(95, 1.5);
    if (const QString shots = qEnvironmentVariable("TOVMAR_SHOTS"); !shots.isEmpty())
        w->grab().save(shots + QStringLiteral("/tovinst.png"));
}

TEST_F(InstallationWindow, RowsShowTheTestsThatHaveADataFile)
{
    Apply({{1, Wanted(1, "CR", "ab", "  Oven  ")}, {5, Wanted(2, "CR", "xyz", "Autoclave")}});
    // A record left behind without a file shows as an empty row.
    ctx.core.DataFileName[5].clear();
    Open();
    EXPECT_EQ(w->Test_Ext[1]->text(), QStringLiteral("AB "));
    EXPECT_EQ(w->Test_Des[1]->text(), QStringLiteral("Oven"));
    EXPECT_EQ(w->Test_Ext[5]->text(), QString());
    EXPECT_EQ(w->InstRec[1].UnitNo, 1);
    EXPECT_EQ(w->InstRec[5].UnitNo, 0);
    EXPECT_EQ(w->InstRec[5].InputRole[1], 0);
}

TEST_F(InstallationWindow, AClickOffersThePanelOfItsCellWhollyOnTheSheet)
{
    Open();
    const QRect sheet = w->Sheet->rect();
    const struct {
        double x, y;
        bool roles, controller, units;
        int test, input;
    } cases[] = {
        {85, 0.5, true, true, false, 1, 1},
        {118, 11.5, true, true, false, 12, 4},
        {121, 11.5, true, false, false, 12, 5},  // no controller beyond input 4
        {225, 6.5, true, false, false, 7, 15},
        {235, 11.5, false, false, true, 12, 15}, // the unit column
        {30, 3.5, false, false, false, 4, 15},   // the designation column hides both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        Click(c.x, c.y);
        EXPECT_EQ(w->SelTest, c.test);
        EXPECT_EQ(w->SelInput, c.input);
        EXPECT_EQ(!w->picInput->isHidden(), c.roles);
        EXPECT_EQ(!w->cmd_Input[1]->isHidden(), c.controller);
        EXPECT_EQ(!w->picTovNo->isHidden(), c.units);
        for (QWidget* panel : {static_cast<QWidget*>(w->picInput), static_cast<QWidget*>(w->picTovNo)}) {
            if (!panel->isHidden()) {
                EXPECT_TRUE(sheet.contains(panel->geometry())) << "nothing of the panel is cut off";
                const double right = w->Sheet->ToUser(QPointF(panel->geometry().right() + 1, 0)).x();
                EXPECT_LE(right, std::floor(c.x / 10) * 10 + 0.5 + 0.25) << "the panel leaves the clicked cell free";
            }
        }
    }
    EXPECT_FALSE(w->Changed());
}

TEST_F(InstallationWindow, AChoiceChangesTheCellDrawsItAndShowsOK)
{
    Open();
    Click(95, 1.5);
    w->cmd_Input[RoleReference]->click();
    EXPECT_TRUE(w->picInput->isHidden());
    EXPECT_TRUE(w->Changed());
    EXPECT_EQ(w->InstRec[2].InputRole[2], RoleReference);
    Click(235, 1.5);
    w->cmd_TovNo[4]->click();
    EXPECT_TRUE(w->picTovNo->isHidden());
    EXPECT_EQ(w->InstRec[2].UnitNo, 4);
    const QImage& sheet = w->Sheet->Picture();
    const auto at = [&](double x, double y) { return sheet.pixelColor(w->Sheet->ToPixel(x, y).toPoint()); };
    EXPECT_EQ(at(91.5, 1.5), QColor(0xC0, 0xFF, 0xFF));
    EXPECT_EQ(at(231.5, 1.5), QColor(0xFF, 0xFF, 0xC0));

    Click(95, 1.5);
    w->cmd_Input[0]->click();
    EXPECT_EQ(w->InstRec[2].InputRole[2], RoleNone);
    EXPECT_EQ(at(91.5, 1.5), QColor(Qt::white));
}

TEST_F(InstallationWindow, AChoiceAfterAClickOutsideTheRowsChangesNoRecord)
{
    Apply({{2, Wanted(1, "CR")}});
    Open();
    const InstallationRecords before = w->InstRec;
    Click(95, 1.5);
    Click(95, -0.5); // on the header, while the panel is open
    EXPECT_FALSE(w->picInput->isHidden());
    w->cmd_Input[RoleMeasuring]->click();
    Click(235, 1.5);
    Click(235, -0.2);
    w->cmd_TovNo[0]->click();
    EXPECT_TRUE(w->InstRec == before);
    EXPECT_TRUE(w->Changed()) << "the choice only shows the OK button";
}

TEST_F(InstallationWindow, KeysInTheFieldsAndEscape)
{
    Open();
    Key(w->Test_Ext[3], Qt::Key_Tab);
    EXPECT_FALSE(w->Changed()) << "Tab only moves on";
    Click(95, 1.5);
    Key(w->Test_Ext[3], Qt::Key_Escape);
    EXPECT_TRUE(w->picInput->isHidden()) << "Esc closes the panel first";
    EXPECT_TRUE(w->isVisible());
    Key(w->Test_Ext[3], Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(w->Changed());
}

TEST_F(InstallationWindow, ClosingWithChangesAsksFirst)
{
    const std::string question = "Installation|Installation has been changed, quit anyway ?";
    const struct {
        const char* how;
        MsgAnswer answer;
        bool staysOpen;
    } cases[] = {
        {"Esc", MsgAnswer::Cancel, true},
        {"Esc", MsgAnswer::Ok, false},
        {"close box", MsgAnswer::Cancel, true},
        {"close box", MsgAnswer::Ok, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.how << " " << int(c.answer));
        messages.clear();
        ctx.sup.ActiveFormCode = CodeMain;
        Open();
        Key(w->Test_Des[2], Qt::Key_X, QStringLiteral("x"));
        answer = [&](const MessageRequest& r) {
            EXPECT_EQ(r.buttons, MsgButtons::OkCancel);
            EXPECT_EQ(r.icon, MsgIcon::Question);
            return c.answer;
        };
        if (std::string(c.how) == "Esc")
            Key(w->Test_Des[2], Qt::Key_Escape);
        else
            w->close();
        EXPECT_EQ(Texts(), std::vector<std::string>{question});
        EXPECT_EQ(w->isVisible(), c.staysOpen);
        EXPECT_EQ(ctx.sup.ActiveFormCode, c.staysOpen ? CodeInstall : CodeMain);
    }
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(InstallationWindow, OkChecksThenAsksThenInstalls)
{
    Open();
    // Test 1 on unit 2 with controller and reference, typed with a reserved code.
    Click(85, 0.5);
    w->cmd_Input[RoleController]->click();
    Click(95, 0.5);
    w->cmd_Input[RoleReference]->click();
    Click(235, 0.5);
    w->cmd_TovNo[2]->click();
    w->Test_Ext[1]->setText(QStringLiteral("exe"));
    w->Test_Des[1]->setText(QStringLiteral(" Oven "));
    Key(w->Test_Des[1], Qt::Key_Return);
    EXPECT_EQ(Texts(), std::vector<std::string>{"check installation|error in row1:\r\nextension ?"});
    EXPECT_TRUE(w->isVisible()) << "the edits stay for mending";
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_FALSE(QFile::exists(App(QStringLiteral("TOVMAR.USR"))));

    // Cancel in the confirmation leaves without installing.
    messages.clear();
    w->Test_Ext[1]->setText(QStringLiteral("ovn"));
    answer = [](const MessageRequest& r) { return r.text == QStringLiteral("new installation") ? MsgAnswer::Cancel : MsgAnswer::Ok; };
    w->CmdOK->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Tovmar|new installation"});
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_EQ(ctx.core.DataFileName[1], QString());

    // The same edits confirmed.
    InstallationRecords edited = w->InstRec;
    messages.clear();
    answer = nullptr;
    Open();
    w->InstRec = edited;
    w->Test_Ext[1]->setText(QStringLiteral("ovn"));
    w->Test_Des[1]->setText(QStringLiteral(" Oven "));
    w->CmdOK->show();
    Key(w->Test_Ext[1], Qt::Key_Enter);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Tovmar|new installation"});
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("M261213A.OVN")});
    EXPECT_EQ(ctx.core.TestTable[1].Designation.Trimmed(), QStringLiteral("OVN:Oven"));
    EXPECT_EQ(ctx.core.TestTable[1].UnitNo, 2);
}

TEST_F(InstallationWindow, ToolTipsInTheHelpLanguage)
{
    const struct {
        const char* language;
        std::vector<QString> tips; // cmd_Input 0..3, cmd_TovNo 0 and 3, CmdOK
    } cases[] = {
        {"English",
         {QStringLiteral(" remove input  "), QStringLiteral(" controller input "), QStringLiteral(" reference input "),
          QStringLiteral(" measuring input "), QStringLiteral(" clear this number "), QStringLiteral(" Tovmar 3 "),
          QStringLiteral(" OK  (enter-key) ")}},
        {"german",
         {QStringLiteral(" Eingang löschen "), QStringLiteral(" Regler-Eingang "), QStringLiteral(" Referenz-Eingang "),
          QStringLiteral(" allgemeiner Messeingang "), QStringLiteral(" Nummer löschen "), QStringLiteral(" Tovmar 3 "),
          QStringLiteral(" Installation sichern ")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ctx.settings.HelpLang = QString::fromLatin1(c.language);
        Open();
        const std::vector<QString> tips = {w->cmd_Input[0]->toolTip(), w->cmd_Input[1]->toolTip(),
                                           w->cmd_Input[2]->toolTip(), w->cmd_Input[3]->toolTip(),
                                           w->cmd_TovNo[0]->toolTip(), w->cmd_TovNo[3]->toolTip(),
                                           w->CmdOK->toolTip()};
        EXPECT_EQ(tips, c.tips);
        w->reject();
    }
}

TEST_F(InstallationWindow, TheMainTimerIsOffWhileTheInstallationIsOpen)
{
    program.SetMainTimer(true);
    bool timerWhileOpen = true;
    int16_t codeWhileOpen = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* open = qobject_cast<TovInst*>(QApplication::activeModalWidget())) {
            poll.stop();
            timerWhileOpen = program.timerOn;
            codeWhileOpen = ctx.sup.ActiveFormCode;
            open->reject();
        }
    });
    poll.start(0);
    ShowTovInst(ctx);
    poll.stop();
    EXPECT_FALSE(timerWhileOpen);
    EXPECT_EQ(codeWhileOpen, CodeInstall);
    EXPECT_TRUE(program.timerOn);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
}

TEST_F(InstallationWindow, TheSheetShowsRolesAndUnitsInTheirColours)
{
    Apply({{1, Wanted(1, "CR..M", "abc", "Oven 1")},
           {2, Wanted(2, ".MRC.........MM", "def", "Autoclave")},
           {5, Wanted(6, "...CR", "ghi", "Furnace")}});
    Open();
    const QImage shown = w->grab().toImage();
    const QColor controller(0xC0, 0xC0, 0xFF), reference(0xC0, 0xFF, 0xFF), measuring(0xC0, 0xFF, 0xC0);
    const QColor unit(0xFF, 0xFF, 0xC0), white(Qt::white);
    // Left part of each cell, clear of its letter.
    const auto cell = [&](int t, int i) { return ColourAt(shown, 10 * i + 71.5, t - 0.5); };
    EXPECT_EQ(cell(1, 1), controller);
    EXPECT_EQ(cell(1, 2), reference);
    EXPECT_EQ(cell(1, 3), white);
    EXPECT_EQ(cell(1, 5), measuring);
    EXPECT_EQ(cell(2, 1), white);
    EXPECT_EQ(cell(2, 2), measuring);
    EXPECT_EQ(cell(2, 3), reference);
    EXPECT_EQ(cell(2, 4), controller);
    EXPECT_EQ(cell(2, 15), measuring);
    EXPECT_EQ(cell(5, 4), controller);
    EXPECT_EQ(cell(5, 5), reference);
    EXPECT_EQ(cell(3, 1), white) << "an empty row";
    for (int t : {1, 2, 5})
        EXPECT_EQ(ColourAt(shown, 232, t - 0.5), unit) << t;
    EXPECT_EQ(ColourAt(shown, 232, 2.5), white);
    // The letters are printed in black on their cells.
    int dark = 0;
    const QPoint from = w->Sheet->mapTo(w.get(), w->Sheet->ToPixel(81, 0.1).toPoint());
    const QPoint to = w->Sheet->mapTo(w.get(), w->Sheet->ToPixel(89, 0.9).toPoint());
    for (int x = from.x(); x < to.x(); ++x)
        for (int y = from.y(); y < to.y(); ++y)
            dark += shown.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 5) << "the C of test 1";
}

// A test records into the program's own data folder, which is moved away; the installation adds an
// input to that test. Before anything is applied the person learns what applying gives up, and
// Cancel changes nothing; after OK the report says what was made where. The old file's header is
// still owed at the end while the folder is away: the end says so, and the exit status too.
TEST_F(InstallationWindow, AChangeOfATestWhoseFolderIsAwayIsConfirmedKnowinglyAndReported)
{
    Apply({{1, Wanted(1, "CR", "abc")}});
    ctx.core.TestTable[1].Recording = 1;
    ctx.core.RecState[1] = RecDue;
    WriteDataHeader(ctx, 1);
    Record(1, 2);
    const QString old = In(QStringLiteral("M261213A.ABC"));
    const QByteArray recorded = ReadBytes(old);
    const QString away = tmp.path() + QStringLiteral("/tovdat.away");
    ASSERT_TRUE(QDir().rename(data, away));
    ASSERT_FALSE(ReachDataFile(ctx, 1)) << "the acquisition finds the file away";

    const QByteArray settings = ReadBytes(App(QStringLiteral("TOVMAR.USR")));
    const QByteArray record = RecordToBytes(ctx.core.TestTable[1]);
    const QStringList folders = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const std::string question =
        "Tovmar|new installation\r\n\r\n"
        "test 1 (M261213A.ABC): The data folder is not there.\r\n" + old.toStdString() + "\r\n"
        "The samples that unit 1 holds for this file are given up: they are not written anywhere. The file stays "
        "where it was moved; its header is written once it is back under this path.\r\n\r\n"
        "The data folder is not there:\r\n" + data.toStdString() + "\r\n"
        "A new one is made in its place for the new data files. To put back the folder that was moved away, move the "
        "new one aside first.\r\n\r\n"
        "Cancel changes nothing.";
    const auto addAnInput = [&] {
        Open();
        Click(105, 0.5);
        w->cmd_Input[RoleMeasuring]->click();
        w->CmdOK->click();
    };

    bool cancelIsDefault = false;
    answer = [&](const MessageRequest& r) {
        cancelIsDefault = r.defaultSecond;
        return r.title == QStringLiteral("Tovmar") ? MsgAnswer::Cancel : MsgAnswer::Ok;
    };
    addAnInput();
    EXPECT_EQ(Texts(), std::vector<std::string>{question});
    EXPECT_TRUE(cancelIsDefault) << "Enter once too often gives up nothing";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, int(MsgButtons::OkCancel));
    EXPECT_EQ(messages[0].icon, int(MsgIcon::Exclamation));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ReadBytes(App(QStringLiteral("TOVMAR.USR"))), settings);
    EXPECT_EQ(RecordToBytes(ctx.core.TestTable[1]), record);
    EXPECT_EQ(ctx.core.DataFileName[1], QStringLiteral("M261213A.ABC"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders) << "no folder made";
    EXPECT_EQ(ReadBytes(away + QStringLiteral("/M261213A.ABC")), recorded);

    messages.clear();
    answer = nullptr;
    addAnInput();
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Texts()[0], question);
    EXPECT_EQ(Texts()[1], "Tovmar|New data files:\r\n   test 1:  " + In(QStringLiteral("M261213B.ABC")).toStdString()
                              + "\r\n\r\nThe data folder was made anew:\r\n" + data.toStdString()
                              + "\r\nTo put back the folder that was moved away, move this one aside first, then its "
                                "files into the folder put back.\r\n\r\n"
                                "Left where they were moved; each is finished once it is back under its path:\r\n"
                                "   test 1:  " + old.toStdString());
    EXPECT_EQ(messages[1].icon, int(MsgIcon::Information));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("M261213B.ABC")});
    EXPECT_EQ(ctx.core.TestTable[1].InputCount, 3);
    EXPECT_EQ(ReadBytes(away + QStringLiteral("/M261213A.ABC")), recorded);

    messages.clear();
    PrepareExit(ctx);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Write  file|M261213A.ABC: The file is not there.\r\n" + old.toStdString()
                                                + "\r\nIts header is not written: the file keeps the header it had."});
    EXPECT_EQ(ExitStatus(ctx), 1);
}

// With the file there, the installation asks as it always did, and says nothing more.
TEST_F(InstallationWindow, AChangeOfARecordingTestWhoseFileIsThereAsksOnlyNewInstallation)
{
    Apply({{1, Wanted(1, "CR", "abc")}});
    ctx.core.TestTable[1].Recording = 1;
    ctx.core.RecState[1] = RecDue;
    WriteDataHeader(ctx, 1);
    Record(1, 2);
    Open();
    Click(105, 0.5);
    w->cmd_Input[RoleMeasuring]->click();
    bool cancelIsDefault = true;
    answer = [&](const MessageRequest& r) {
        cancelIsDefault = r.defaultSecond;
        return MsgAnswer::Ok;
    };
    w->CmdOK->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Tovmar|new installation"});
    EXPECT_EQ(messages[0].icon, int(MsgIcon::Question));
    EXPECT_FALSE(cancelIsDefault);
    EXPECT_EQ(Files(), (QStringList{QStringLiteral("M261213A.ABC"), QStringLiteral("M261213B.ABC")}));
    EXPECT_EQ(RecordFromBytes(ReadBytes(In(QStringLiteral("M261213A.ABC")))).Recording, 0);
}

} // namespace
