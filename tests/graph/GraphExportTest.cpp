/*
 * Tests the two exports of the graph's part view, to an ASCII file and to the clipboard, against
 * text written by hand from the fixture's open data file. The file export asks for a path through
 * the fixture's dialog answer, writes a header, one line per shown input and one line per row, and
 * switches the timer off and back on around the work; the counters and collected messages show
 * which steps ran. Refusals are checked for no shown curve, a cancelled dialog, the open data
 * file, a file another process holds, a directory, a read-only folder and a data file shorter than
 * the view. The clipboard export asks first, separates fields with tabs and stops once the text
 * passes its limit.
 */
#include "FileFaults.h"
#include "OutputFixture.h"

#include "core/Helpers.h"

#include <QClipboard>
#include <QDir>

#include <sys/stat.h>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

class ExportTest : public OutputFixture {};

// The lines of the ASCII file written by hand: header, one line per shown input, rows 1..4.
const QByteArray kAscii = "\"From Tovmar-file:    M261213A.ABC\"\r\n"
                          "\"sampling   (sec):    10\"\r\n"
                          "\"------------------------------------------\"\r\n"
                          "\"column 01 =  time (sec)          \"\r\n"
                          "\"column 02 =  Oven                \"\r\n"
                          "\"column 03 =  Sample              \"\r\n"
                          "\"------------------------------------------\"\r\n"
                          "10; 20.50; 19.95\r\n"
                          "20; 21.00; -12.35\r\n"
                          "30; 21.50; 0.00\r\n"
                          "40; 22.00; 1.00\r\n";

TEST_F(ExportTest, PartViewCoversRowsOneToFour)
{
    // These view positions and the two curves are what the later expectations of four rows and
    // three columns rest on.
    EXPECT_EQ(g.PosFirst[1], 504);
    EXPECT_EQ(g.PosEnd[1], 516);
    EXPECT_EQ(g.CurveCount, 2);
}

TEST_F(ExportTest, AsciiFileByteForByte)
{
    const QString path = ctx->core.AppPath + QStringLiteral("out.asc");
    AnswerFileDialog(path);
    ctx->sup.GraphIdle = true;
    ExportAsciiFile(*ctx, g, host);
    EXPECT_EQ(ReadAll(path), kAscii);
    EXPECT_TRUE(asked.empty());
    // A save dialog suggesting the data file's name with .ASC appended, in the application folder,
    // with "asc" as its default suffix.
    EXPECT_TRUE(lastDialog.save);
    EXPECT_EQ(lastDialog.fileName, QStringLiteral("M261213A.ABC.ASC"));
    EXPECT_EQ(lastDialog.directory, ctx->core.AppPath);
    EXPECT_EQ(lastDialog.defaultSuffix, QStringLiteral("asc"));
    EXPECT_FALSE(ctx->sup.GraphIdle);
    // One switch off and one back on: the timer stops for the writing and runs again afterward.
    EXPECT_EQ(timerOffs, 1);
    EXPECT_EQ(timerOns, 1);
    EXPECT_FALSE(BusyPointerShown());
}

TEST_F(ExportTest, AsciiFileNamesAsWindowsBytesAndGermanDecimalSign)
{
    Rec().InputName[1] = QStringLiteral("Ofen \u00e4\u00df\u20ac");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QByteArray out;
    QString error;
    ASSERT_TRUE(BuildAsciiFile(*ctx, g, out, error));
    // Names go out as Windows-1252 bytes, ä ß € as E4 DF 80, and "Ofen äß€" is 8 characters padded
    // with 12 spaces to 20; the German locale turns the decimal point into a comma.
    EXPECT_TRUE(out.contains(QByteArray("\"column 02 =  Ofen \xe4\xdf\x80            \"\r\n")));
    EXPECT_TRUE(out.endsWith("40; 22,00; 1,00\r\n"));
}

TEST_F(ExportTest, HiddenInputAndFifteenthColumn)
{
    // 15 inputs, all shown but input 2: the fifteenth field is input 15's column, "16" never
    // reached, and input 3 still read from its own column 3.
    TestRecord r = Record();
    r.InputCount = 15;
    for (int i = 1; i <= 15; ++i) {
        // Input 2 is hidden only by its color 0; its role stays 2.
        r.InputRole[i] = i == 1 ? 1 : i == 2 ? 2 : 3;
        r.InputColor[i] = i == 2 ? 0 : 3;
        r.InputName[i] = QStringLiteral("in%1").arg(i);
    }
    QByteArray rows;
    for (int row = 0; row < 3; ++row) {
        std::vector<int16_t> v;
        for (int c = 1; c <= 15; ++c)
            v.push_back(int16_t(c * 20 + row));
        rows += RowBytes(v);
    }
    CloseDataFile(*ctx, 0);
    OpenFile(r, rows);
    QByteArray out;
    QString error;
    ASSERT_TRUE(BuildAsciiFile(*ctx, g, out, error));
    // Time and 14 shown inputs make 15 columns, so in15 is column 15.
    EXPECT_TRUE(out.contains("\"column 15 =  in15                \"\r\n"));
    EXPECT_FALSE(out.contains("column 16"));
    EXPECT_TRUE(out.contains("\r\n10; 1.05; 3.05; 4.05;"));
    // Showing input 2 again adds a column and moves in15 to column 16.
    r.InputColor[2] = 3;
    CloseDataFile(*ctx, 0);
    OpenFile(r, rows);
    ASSERT_TRUE(BuildAsciiFile(*ctx, g, out, error));
    EXPECT_TRUE(out.contains("\"column 16 =  in15                \"\r\n"));
}

TEST_F(ExportTest, LostValuesAreEmptyFieldsInTheirRows)
{
    // Rows 1..4 of the part view; -32768 marks a value lost on the way. Every row keeps its line and
    // its time, every shown input its field; a lost value's field is empty, never -1638.40.
    constexpr int16_t lost = -32768;
    // Five rows are stored while the view shows four, and neither output holds a fifth line.
    const QByteArray rows = RowBytes({400, 400, 399, 1000}) + RowBytes({410, 400, 399, 1001})
        + RowBytes({lost, 400, -247, 1002}) + RowBytes({430, lost, lost, 1003}) + RowBytes({lost, 403, lost, lost});
    CloseDataFile(*ctx, 0);
    OpenFile(Record(), rows);
    QByteArray ascii;
    QString text, error;
    // Starts true so the call has to clear it when the text stays under the limit.
    bool cut = true;
    ASSERT_TRUE(BuildAsciiFile(*ctx, g, ascii, error)) << error.toStdString();
    ASSERT_TRUE(BuildClipboardText(*ctx, g, text, cut, error)) << error.toStdString();
    EXPECT_FALSE(cut);
    // The file's rule has 42 dashes and the clipboard's 46; only data lines follow the last rule.
    const QByteArray header = "\"------------------------------------------\"\r\n";
    EXPECT_EQ(ascii.mid(ascii.lastIndexOf(header) + header.size()), QByteArray("10; 20.50; 19.95\r\n"
                                                                               "20; ; -12.35\r\n"
                                                                               "30; 21.50; \r\n"
                                                                               "40; ; \r\n"));
    const QString dashes = QStringLiteral("\"") + QString(46, u'-') + QStringLiteral("\"\r\n");
    EXPECT_EQ(text.mid(text.lastIndexOf(dashes) + dashes.size()), QStringLiteral("10\t20.50\t19.95\r\n"
                                                                                 "20\t\t-12.35\r\n"
                                                                                 "30\t21.50\t\r\n"
                                                                                 "40\t\t\r\n"));
}

TEST_F(ExportTest, TimeFieldTakesAnExponentFromTenMillionSeconds)
{
    // Below ten million seconds a whole number; from 1E+07 on an exponent with trailing zeros
    // dropped, 10000100 giving 1.00001E+07 and 12345670 giving 1,234567E+07 with German decimals.
    EXPECT_EQ(ExportTimeField(10), QStringLiteral("10"));
    EXPECT_EQ(ExportTimeField(3600), QStringLiteral("3600"));
    EXPECT_EQ(ExportTimeField(9999990), QStringLiteral("9999990"));
    EXPECT_EQ(ExportTimeField(1e7f), QStringLiteral("1E+07"));
    EXPECT_EQ(ExportTimeField(10000100), QStringLiteral("1.00001E+07"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ExportTimeField(12345670), QStringLiteral("1,234567E+07"));
}

TEST_F(ExportTest, NoShownCurveCancelAndRefusedTargets)
{
    // No shown curve: the message only, no dialog.
    AnswerFileDialog(ctx->core.AppPath + QStringLiteral("x.asc"));
    const int16_t curves = g.CurveCount;
    g.CurveCount = 0;
    ExportAsciiFile(*ctx, g, host);
    // The message comes before any dialog, so none is opened.
    EXPECT_EQ(asked, std::vector<std::string>{"ASCII - file|no colors selected"});
    EXPECT_EQ(dialogs, 0);
    g.CurveCount = curves;

    // Cancelled: nothing.
    asked.clear();
    AnswerFileDialog(QString());
    ExportAsciiFile(*ctx, g, host);
    EXPECT_TRUE(asked.empty());
    // The timer is switched off only once a path is given.
    EXPECT_EQ(timerOffs, 0);

    // The open data file, by another spelling of its folder: refused, the file unchanged.
    const QByteArray before = ReadAll(FilePath());
    // A second spelling of the open file's path, through "..", that the export has to recognise as
    // the same file.
    const QString other = ctx->settings.DefPath + QStringLiteral("/../tovdat/") + Name();
    AnswerFileDialog(other);
    ExportAsciiFile(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], ("ASCII - file|" + other + CrLf + QStringLiteral("is an open data file")).toStdString());
    EXPECT_EQ(ReadAll(FilePath()), before);

    // A file that another running copy records into: refused the same way, its bytes kept.
    {
        asked.clear();
        const QString held = ctx->core.AppPath + QStringLiteral("M261213B.ABC");
        const QByteArray recording(1200, 'r');
        {
            QFile f(held);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(recording);
        }
        // Another process holds the file while this object lives; the braces release it before the
        // directory case.
        const LockingProcess otherCopy(held);
        ASSERT_TRUE(otherCopy.Holds());
        AnswerFileDialog(held);
        ExportAsciiFile(*ctx, g, host);
        EXPECT_EQ(asked, std::vector<std::string>{("ASCII - file|" + held + CrLf + QStringLiteral("is an open data file")).toStdString()});
        EXPECT_EQ(ReadAll(held), recording);
    }

    // A directory: the path and the system's reason, nothing else touched.
    asked.clear();
    const QString dir = ctx->core.AppPath + QStringLiteral("folder.asc");
    QDir().mkpath(dir);
    AnswerFileDialog(dir);
    ExportAsciiFile(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    // rfind at position 0 tests a prefix: the path, a colon and a line break start the message,
    // the system's reason follows.
    EXPECT_EQ(asked[0].rfind("ASCII - file|" + dir.toStdString() + ": \r\n", 0), 0u) << asked[0];
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(timerOns, timerOffs);
}

TEST_F(ExportTest, ReadOnlyFolderGivesTheReason)
{
    const QString dir = ctx->core.AppPath + QStringLiteral("ro");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/out.asc");
    // The unprivileged user may pass through the folders but not write into this one.
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ::chmod(QFile::encodeName(ctx->settings.DefPath).constData(), 0755);
    // Read and execute only: the folder can be entered but takes no new file.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    // Runs as an unprivileged user, since a superuser's writes pass the permission bits; the
    // message and whether the file appeared come back in one string.
    const std::string result = RunUnprivileged([&] {
        AnswerFileDialog(path);
        ExportAsciiFile(*ctx, g, host);
        return (asked.size() == 1 ? asked[0] : std::string("none")) + (QFile::exists(path) ? "|exists" : "|absent");
    });
    EXPECT_EQ(result.rfind("ASCII - file|" + path.toStdString() + ": \r\n", 0), 0u) << result;
    EXPECT_NE(result.find("|absent"), std::string::npos) << result;
}

TEST_F(ExportTest, DataFileShorterThanItsCountIsReported)
{
    // The view reaches a row the file no longer holds: the path and the reason, no file written.
    QFile::resize(FilePath(), 1000 + 8 * 3);
    // The data file now holds only the 1000-byte header and three 8-byte rows, so the fourth row
    // of the view is missing.
    const QString path = ctx->core.AppPath + QStringLiteral("short.asc");
    AnswerFileDialog(path);
    ExportAsciiFile(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    // The message names the data file, not the chosen export path.
    EXPECT_EQ(asked[0].rfind("ASCII - file|" + FilePath().toStdString() + ": \r\n", 0), 0u) << asked[0];
    EXPECT_FALSE(QFile::exists(path));
    // Switched on once: the timer runs again after the failed read.
    EXPECT_EQ(timerOns, 1);
}

TEST_F(ExportTest, ClipboardQuestionTextAndCancel)
{
    // Cancel at the question leaves the clipboard and the timer untouched.
    answer = [](const MessageRequest&) { return MsgAnswer::Cancel; };
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    CopyDataText(*ctx, g, host);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "clipboard:  data|columns · rows =3 ·3\r\ncontinue ?");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(timerOffs, 0);

    answer = nullptr;
    asked.clear();
    CopyDataText(*ctx, g, host);
    // The clipboard header differs from the file's: 46 dashes, no "=", the time name unpadded,
    // tabs between fields.
    const QString expected = QStringLiteral("\"From Tovmar-file:    M261213A.ABC\"\r\n"
                                            "\"sampling   (sec):    10\"\r\n"
                                            "\"----------------------------------------------\"\r\n"
                                            "\"column 01    time (sec)\"\r\n"
                                            "\"column 02    Oven                \"\r\n"
                                            "\"column 03    Sample              \"\r\n"
                                            "\"----------------------------------------------\"\r\n"
                                            "10\t20.50\t19.95\r\n"
                                            "20\t21.00\t-12.35\r\n"
                                            "30\t21.50\t0.00\r\n"
                                            "40\t22.00\t1.00\r\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(ctx->MsgText, expected);
    EXPECT_EQ(asked.size(), 1u);

    g.CurveCount = 0;
    asked.clear();
    CopyDataText(*ctx, g, host);
    EXPECT_EQ(asked, std::vector<std::string>{"clipboard|no colors selected"});
}

TEST_F(ExportTest, ClipboardStopsAfterTheRowPassingTheLimit)
{
    // 1 input shown of 1, 12000 rows: each data line is about 10 characters, so the text passes
    // 64000 characters part of the way through.
    TestRecord r = Record();
    // One input only, so each data line holds a time and one value.
    r.InputCount = 1;
    r.RefInput = 1;
    for (int i = 2; i <= 4; ++i)
        r.InputRole[i] = 0;
    r.InputColor[1] = 2;
    r.XMax = 2000;
    CloseDataFile(*ctx, 0);
    OpenFile(r, FlatRows(1, 12000, 400));
    // Enough rows that the text must pass the limit before the view ends.
    ASSERT_GT(g.PosEnd[1] - g.PosFirst[1], 7000);
    CopyDataText(*ctx, g, host);
    ASSERT_EQ(asked.size(), 2u);
    // The second message, after the question, reports the cut.
    EXPECT_EQ(asked[1], "Clipboard|Too much data");
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_GT(text.size(), 64000);
    // The constant stored value 400 shows as 20.00, the last row included.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\t20.00\r\n")));
    // Without its last row the text was within the limit.
    const qsizetype last = text.lastIndexOf(CrLf, text.size() - 3);
    EXPECT_LE(last + 2, 64000);
}

} // namespace
