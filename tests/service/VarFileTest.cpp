#include "ChannelTestSupport.h"
#include "FakeViews.h"
#include "FileFaults.h"
#include "platform/Clock.h"
#include "service/ChannelSteps.h"
#include "service/VarFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

std::array<std::array<int16_t, 16>, 17> Values(std::initializer_list<std::pair<int, int16_t>> g)
{
    std::array<std::array<int16_t, 16>, 17> v{};
    for (const auto& [i, x] : g)
        v[0][static_cast<size_t>(i)] = x;
    return v;
}

TEST(VarFileFormat, ExactBytes)
{
    const QByteArray text = VarFileText(Values({{0, 5}, {1, -3}}));
    EXPECT_EQ(text.size(), 613);
    EXPECT_TRUE(text.startsWith("G\r\n5,-3,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\nH\r\n0,"));
    EXPECT_TRUE(text.endsWith("Z\r\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n"));
    EXPECT_EQ(text.count("\r\n"), 34);
}

QByteArray Group(char letter, const char* values)
{
    return QByteArray(1, letter) + "\r\n" + values + "\r\n";
}

TEST(VarFileFormat, ParsingGroups)
{
    const char* zeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    struct Case {
        const char* name;
        QByteArray data;
        std::string letters;
        bool endsAtZ;
        std::vector<int> emptyOfLast; // positions of the last group without a value
    };
    const Case cases[] = {
        {"G and Z", Group('G', zeros) + Group('Z', zeros), "GZ", true, {}},
        {"LF only", QByteArray("G\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-16\nZ\n") + zeros + "\n", "GZ", true, {}},
        {"no Z", Group('G', zeros) + Group('H', zeros), "GH", false, {}},
        {"X passed over", Group('X', zeros) + Group('G', zeros) + Group('Z', zeros), "GZ", true, {}},
        {"12x", Group('G', "1,12x,3,4,5,6,7,8,9,10,11,12,13,14,15,16") + Group('Z', zeros), "G", false, {1}},
        {"40000", Group('G', "1,2,40000,4,5,6,7,8,9,10,11,12,13,14,15,16") + Group('Z', zeros), "G", false, {2}},
        {"-32769", Group('G', "-32769,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-32768") + Group('Z', zeros), "G", false, {0}},
        {"empty field", Group('G', "1,2,,4,5,6,7,8,9,10,11,12,13,14,15,16") + Group('Z', zeros), "G", false, {2}},
        {"cut inside a group", QByteArray("G\r\n1,2,3\r\n"), "G", false, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"after Z nothing", Group('Z', zeros) + Group('G', zeros), "Z", true, {}},
        {"binary", QByteArray("\x00\xff\x01G\x02\x1a", 6), "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool z = !c.endsAtZ;
        const std::vector<VarGroup> groups = ParseVarFile(c.data, z);
        std::string letters;
        for (const auto& g : groups)
            letters += g.letter;
        EXPECT_EQ(letters, c.letters);
        EXPECT_EQ(z, c.endsAtZ);
        if (!groups.empty()) {
            std::vector<int> empty;
            for (int i = 0; i < 16; ++i) {
                if (!groups.back().values[static_cast<size_t>(i)])
                    empty.push_back(i);
            }
            EXPECT_EQ(empty, c.emptyOfLast);
        }
    }
    bool z = false;
    const auto lf = ParseVarFile(QByteArray("G\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,-16\nZ\n") + zeros + "\n", z);
    EXPECT_EQ(*lf[0].values[15], -16);
}

// A value field is a 16-bit integer with an optional sign and any leading zeros; everything else
// leaves its position empty.
TEST(VarFileFormat, ValueFields)
{
    struct Case {
        const char* field;
        std::optional<int16_t> value;
    };
    const Case cases[] = {
        {"+11", 11},
        {"00000005", 5},
        {"-0005", -5},
        {"+0", 0},
        {"-0", 0},
        {"000000000000000000032767", 32767},
        {"-32768", -32768},
        {"+32767", 32767},
        {" +7 ", 7},
        {"32768", std::nullopt},
        {"+32768", std::nullopt},
        {"-32769", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"1+", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The field in the place of G's index 3, the rest of the file as written by the program.
        const QByteArray values = QByteArray("0,0,0,") + c.field + ",0,0,0,0,0,0,0,0,0,0,0,0";
        bool z = false;
        const std::vector<VarGroup> groups = ParseVarFile(Group('G', values) + Group('Z', "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), z);
        ASSERT_FALSE(groups.empty());
        EXPECT_EQ(groups[0].values[3], c.value);
        EXPECT_EQ(z, c.value.has_value());
    }
}

class VarTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ctx.core.AppPath = dir.path() + QLatin1Char('/');
        ctx.link.CommOpen = true;
        ctx.sup.SelectedUnit = 2;
        ctx.link.UnitStatus[2] = StatusOk;
        ctx.ui.hooks.FileDialog = [this](const FileDialogRequest& r) {
            asked = r;
            return chosen;
        };
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            shown.push_back((r.title + QLatin1Char('|') + r.text).toStdString());
            return answer;
        };
    }
    QString Path(const char* name) const { return dir.path() + QLatin1Char('/') + QString::fromLatin1(name); }
    void WriteFile(const char* name, const QByteArray& data)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    TestClock clock;
    Context ctx{clock};
    VarLink link;
    RecordingView view;
    ChannelSteps steps{ctx, link, view};
    QString chosen;
    FileDialogRequest asked;
    std::vector<std::string> shown;
    MsgAnswer answer = MsgAnswer::Ok;
};

TEST_F(VarTransfer, SaveReadsEveryVariableAndWritesTheFile)
{
    link.Set('G', 0, 5);
    link.Set('G', 1, -3);
    chosen = Path("unit.var");
    steps.ChannState = 22;
    Mnu_Save_Click(steps);
    EXPECT_TRUE(asked.save);
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), VarFileText(Values({{0, 5}, {1, -3}})));
    ASSERT_EQ(link.log.size(), 272u);
    EXPECT_EQ(link.log.front(), "G0?");
    EXPECT_EQ(link.log[16 * 13], "T0?");
    EXPECT_EQ(link.log[16 * 14], "V0?");
    EXPECT_EQ(link.log.back(), "Z15?");
    EXPECT_EQ(shown, (std::vector<std::string>{"unit.var|File written !"}));
    EXPECT_EQ(steps.ChannState, 22);
    EXPECT_FALSE(view.instrShown);
    EXPECT_TRUE(view.menus);
}

// A transfer runs without the event loop: before each request the windows are painted anew and the
// instruction line says which value is asked for and how far the transfer is.
TEST_F(VarTransfer, EachRequestShowsHowFarTheTransferIs)
{
    std::vector<std::string> seen; // the line and the refreshes so far, at each request
    const auto note = [&](char, int) { seen.push_back(view.instr.toStdString() + " /" + std::to_string(view.refreshes)); };
    link.beforeRead = note;
    chosen = Path("unit.var");
    Mnu_Save_Click(steps);
    ASSERT_EQ(seen.size(), 272u);
    EXPECT_EQ(seen.front(), "G00    1 of 272 /1");
    EXPECT_EQ(seen[16 * 4 + 5], "K05    70 of 272 /70");
    EXPECT_EQ(seen.back(), "Z15    272 of 272 /272");
    EXPECT_EQ(shown, (std::vector<std::string>{"unit.var|File written !"}));

    // A load counts the values the file gives it to write: here the groups G and Z.
    WriteFile("two.var", "G\r\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\nZ\r\n0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7\r\n");
    chosen = Path("two.var");
    view.refreshes = 0;
    view.instrs.clear();
    link.log.clear();
    Mnu_Load_Click(steps);
    ASSERT_EQ(link.Writes().size(), 32u);
    EXPECT_EQ(view.refreshes, 32);
    ASSERT_EQ(view.instrs.size(), 32u);
    EXPECT_EQ(view.instrs.front().toStdString(), "G00    1 of 32");
    EXPECT_EQ(view.instrs[16].toStdString(), "Z00    17 of 32");
    EXPECT_EQ(view.instrs.back().toStdString(), "Z15    32 of 32");
    EXPECT_EQ(shown.back(), "two.var|File loaded !");
    EXPECT_FALSE(view.instrShown);
}

// A value the unit never gives leaves no file: in its place the file could only hold a value that
// is not the unit's. It is asked four times; the rest is still read, so that every such value is
// named.
TEST_F(VarTransfer, SaveWithAVariableNeverReadLeavesTheFileAndNamesTheVariable)
{
    link.Set('G', 0, 5);
    link.silentReads.insert({'G', 1});
    link.silentReads.insert({'K', 5});
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over a file" : "a new file");
        if (existed)
            WriteFile("unit.var", "before");
        link.log.clear();
        shown.clear();
        chosen = Path("unit.var");
        Mnu_Save_Click(steps);
        EXPECT_EQ(ReadAll(chosen), existed ? QByteArray("before") : QByteArray("<missing>"));
        EXPECT_EQ(std::count(link.log.begin(), link.log.end(), "G1?"), 4);
        EXPECT_EQ(link.log.size(), 272u + 2 * 3);
        EXPECT_EQ(shown, (std::vector<std::string>{std::string("unit.var|Cancelled !\r\nTovmar-2 did not deliver G01, K05:  4 reads each without an answer\r\n"
                                                               "not read:  G01, K05\r\nunit.var")
                                                   + (existed ? "  is left as it was" : "  is not made")}));
        EXPECT_EQ(FolderEntries(dir.path()), existed ? QStringList{QStringLiteral("unit.var")} : QStringList{});
    }
}

// A unit gone is told by its requests: five in a row that got no answer (none in time, or the
// port failed) end a transfer; a refused or garbled reply is an answer, however many come. A
// value not delivered is asked up to four times in all.
struct StatusScript final : ServiceLink {
    std::vector<int16_t> statuses; // of the requests in turn; 1 once they are used up
    size_t made = 0;
    void Answer(Context& ctx)
    {
        const int16_t s = made < statuses.size() ? statuses[made] : int16_t{StatusOk};
        ++made;
        ctx.link.CommStatus = s;
        ctx.link.UnitStatus[static_cast<size_t>(ctx.link.CommUnit)] = s;
        if (s == StatusOk)
            ctx.link.CommValue = static_cast<int16_t>(made);
    }
    void ReadUnitVar(Context& ctx) override { Answer(ctx); }
    void WriteUnitVar(Context& ctx) override { Answer(ctx); }
    void ReadUnitReg(Context& ctx) override { Answer(ctx); }
    void WriteUnitReg(Context& ctx) override { Answer(ctx); }
    void ReadUnitMem(Context& ctx) override { Answer(ctx); }
    void WriteUnitMem(Context& ctx) override { Answer(ctx); }
    void SendEsc(Context&) override {}
};

TEST_F(VarTransfer, FiveRequestsInARowWithoutAnAnswerEndATransfer)
{
    constexpr int16_t T = StatusTimeout, E = StatusCommError, ok = StatusOk, R = StatusRejected, H = StatusNotHex,
                      L = StatusBadLength;
    const std::string gone = "Cancelled !\r\nTovmar-2 does not answer:  ";
    const struct {
        bool save;
        std::vector<int16_t> statuses;
        size_t requests;
        std::string message;
    } cases[] = {
        {true, {T, T, T, T, T}, 5, gone + "G00, G01\r\nnot read:  G00 to Z15\r\nunit.var  is not made"},
        {true, {E, T, E, T, T}, 5, gone + "G00, G01\r\nnot read:  G00 to Z15\r\nunit.var  is not made"},
        {true, {ok, T, T, T, T, E}, 6, gone + "G01, G02\r\nnot read:  G01 to Z15\r\nunit.var  is not made"},
        // Answered on the fourth try.
        {true, {T, T, T, ok}, 272 + 3, "File written !"},
        // Four tries without an answer, then the unit answers again.
        {true, {T, T, T, T, ok}, 272 + 3,
         "Cancelled !\r\nTovmar-2 did not deliver G00:  4 reads in a row without an answer\r\nnot read:  G00\r\nunit.var  is not made"},
        {true, {T, R, T, H, ok, T, L, T, R}, 272 + 6,
         "Cancelled !\r\nTovmar-2 did not deliver G00, G02:  4 reads each: 4 without an answer, 2 refused, 2 answered garbled\r\n"
         "not read:  G00, G02\r\nunit.var  is not made"},
        {true, {T, T, T, T, R, T, T, T, T, ok}, 272 + 7,
         "Cancelled !\r\nTovmar-2 did not deliver G00, G01:  4 reads each: 7 without an answer, 1 refused\r\n"
         "not read:  G00 to G01\r\nunit.var  is not made"},
        // A write whose acknowledgement was lost may have been taken: it is named so, not "not written".
        {false, {T, T, T, T, T}, 5, "Error\r\nTovmar-2 does not answer:  G00, G01\r\nnot written:  G02 to Z15\r\nG00 to G01 may have been taken"},
        {false, {E, T, T, T, E}, 5, "Error\r\nTovmar-2 does not answer:  G00, G01\r\nnot written:  G02 to Z15\r\nG00 to G01 may have been taken"},
        {false, {ok, T, T, T, T, E}, 6, "Error\r\nTovmar-2 does not answer:  G01, G02\r\nnot written:  G03 to Z15\r\nG01 to G02 may have been taken"},
        {false, {T, ok, T, ok, T, T, T, ok}, 239 + 5, "File loaded !"},
        // Refused four times, then lost five times: the unit answered between them.
        {false, {ok, R, R, R, R, T, T, T, T, T}, 10,
         "Error\r\nTovmar-2 does not answer:  G02, G03\r\nnot written:  G01, G04 to Z15\r\nG02 to G03 may have been taken"},
        // Refused, then lost on the other tries and on the next value's first: its second is answered.
        {false, {ok, R, T, T, T, T}, 16 + 3 + 1,
         "Error\r\nTovmar-2 did not acknowledge G01:  4 writes in a row: 3 without an answer, 1 refused\r\nnot written:  H00 to Z15\r\n"
         "G01 may have been taken"},
        {false, {ok, R, R, R, R, ok}, 16 + 3,
         "Error\r\nTovmar-2 did not acknowledge G01:  4 writes in a row refused\r\nnot written:  G01, H00 to Z15"},
    };
    WriteFile("all.var", VarFileText({}));
    for (const auto& c : cases) {
        SCOPED_TRACE((c.save ? "save " : "load ") + ::testing::PrintToString(c.statuses));
        StatusScript unit;
        unit.statuses = c.statuses;
        ChannelSteps scripted{ctx, unit, view};
        QFile::remove(Path("unit.var"));
        chosen = Path(c.save ? "unit.var" : "all.var");
        shown.clear();
        if (c.save)
            Mnu_Save_Click(scripted);
        else
            Mnu_Load_Click(scripted);
        EXPECT_EQ(unit.made, c.requests);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), (c.save ? "unit.var|" : "all.var|") + c.message);
        if (c.save) {
            EXPECT_EQ(QFile::exists(chosen), c.message == "File written !");
        }
    }
}

TEST_F(VarTransfer, SaveIntoAnUnwritableFolderReadsNothing)
{
    chosen = Path("missing/unit.var");
    Mnu_Save_Click(steps);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(shown, (std::vector<std::string>{"unit.var|Cancelled !\r\n" + chosen.toStdString() + ": \r\n"
                                               + qt_error_string(ENOENT).toStdString()}));
    chosen.clear();
    shown.clear();
    Mnu_Save_Click(steps);
    EXPECT_TRUE(shown.empty());
}

// The old file keeps its place until the new one is complete on the disk: a full disk names the
// file and the reason and leaves the old file byte for byte, and so does a kill during the reads.
TEST_F(VarTransfer, SaveThatCannotBeWrittenLeavesTheOldFile)
{
    SmallDisk disk(dir.path());
    const QByteArray before = VarFileText(Values({{0, 77}}));
    WriteFile("unit.var", before);
    chosen = Path("unit.var");
    link.Set('G', 0, 5);
    {
        ASSERT_TRUE(disk.Fill(0));
        Mnu_Save_Click(steps);
        disk.Free();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("unit.var|Error in file !\r\n" + chosen.toStdString() + ": \r\n", 0), 0u) << shown[0];
        EXPECT_EQ(ReadAll(chosen), before);
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("unit.var")});
    }

    // Killed in the middle of reading the unit.
    const int signal = SignalOfChild([&] {
        link.beforeRead = [](char letter, int index) {
            if (letter == 'P' && index == 5)
                ::kill(::getpid(), SIGKILL);
        };
        Mnu_Save_Click(steps);
    });
    ASSERT_EQ(signal, SIGKILL);
    EXPECT_EQ(ReadAll(chosen), before);

    // The next save replaces it, and nothing of the killed one is left beside it.
    shown.clear();
    Mnu_Save_Click(steps);
    EXPECT_EQ(shown, (std::vector<std::string>{"unit.var|File written !"}));
    EXPECT_EQ(ReadAll(chosen), VarFileText(Values({{0, 5}})));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("unit.var")});
}

// A write-protected file is refused before the unit is read, as every writer refuses it, even
// where the folder would let it be replaced.
TEST_F(VarTransfer, SaveOverAWriteProtectedFileIsRefused)
{
    const QByteArray before = VarFileText(Values({{0, 77}}));
    WriteFile("unit.var", before);
    chosen = Path("unit.var");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0444), 0);
    const std::string result = RunUnprivileged([&] {
        Mnu_Save_Click(steps);
        return std::to_string(link.log.size()) + " " + (shown.empty() ? std::string() : shown.back());
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(result, "0 unit.var|Cancelled !\r\n" + chosen.toStdString() + ": \r\n" + qt_error_string(EACCES).toStdString());
    EXPECT_EQ(ReadAll(chosen), before);
}

// A named pipe chosen as the file to save into is refused before the unit is read, with the reason,
// and stays a pipe: nothing reaches its reader, and the window never says the file was written.
TEST_F(VarTransfer, SaveIntoANamedPipeIsRefusedAndReadsNothing)
{
    chosen = Path("pipe.var");
    ASSERT_EQ(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    // With a reader a write into the pipe would not wait, and would arrive here.
    const int reader = ::open(QFile::encodeName(chosen).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    steps.ChannState = 22;
    Mnu_Save_Click(steps);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(shown, (std::vector<std::string>{"pipe.var|Cancelled !\r\n" + chosen.toStdString() + ": \r\nIs a named pipe, not a file"}));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(chosen).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("pipe.var")});
    EXPECT_EQ(steps.ChannState, 22);
}

// A file of another user that everybody may write, in a shared folder that keeps its users from
// removing each other's files (as /tmp): the new file may not take its place after all values are
// read, so they are written into it, and it stays its owner's.
TEST_F(VarTransfer, SaveOfAnotherUsersFileInASharedFolderWritesItInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give the file another owner";
    const QString shared = Path("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    chosen = shared + QStringLiteral("/unit.var");
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(VarFileText(Values({{0, 77}})));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0666), 0);
    ASSERT_EQ(::chown(QFile::encodeName(chosen).constData(), 1, 1), 0);
    link.Set('G', 0, 5);
    const std::string result = RunUnprivileged([&] {
        Mnu_Save_Click(steps);
        return std::to_string(link.log.size()) + " " + (shown.empty() ? std::string() : shown.back());
    });
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(result, "272 unit.var|File written !");
    EXPECT_EQ(ReadAll(chosen), VarFileText(Values({{0, 5}})));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(chosen).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_t(1));
    EXPECT_EQ(st.st_gid, gid_t(1));
    EXPECT_EQ(FolderEntries(shared), QStringList{QStringLiteral("unit.var")});
}

TEST_F(VarTransfer, SaveOverARecordingTestsDataFileIsRefusedAndReadsNothing)
{
    // The operator picks the data file test 4 records into, under a name with its own extension.
    WriteFile("M240101A.ABC", QByteArray(1200, 'r'));
    ctx.core.DataFileDir[4] = dir.path();
    ctx.core.DataFileName[4] = QStringLiteral("M240101A.ABC");
    chosen = Path("M240101A.ABC");
    steps.ChannState = 22;
    Mnu_Save_Click(steps);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(shown, (std::vector<std::string>{"M240101A.ABC|" + chosen.toStdString() + "\r\nis an open data file"}));
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(1200, 'r'));
    EXPECT_EQ(steps.ChannState, 22);
    EXPECT_TRUE(view.menus);
}

// A variables file that another save is writing in place (it holds the file as it writes): the
// save says so and reads nothing from the unit.
TEST_F(VarTransfer, SaveMeetingAnotherSaveOfTheFileSaysItIsUnderWay)
{
    WriteFile("unit.var", QByteArray("before"));
    chosen = Path("unit.var");
    const int holder = ::open(QFile::encodeName(chosen).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    steps.ChannState = 22;
    Mnu_Save_Click(steps);
    ::close(holder);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(shown, (std::vector<std::string>{"unit.var|Another save of unit.var is under way\r\n" + chosen.toStdString()}));
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("before"));
    EXPECT_EQ(steps.ChannState, 22);
}

TEST_F(VarTransfer, LoadWritesAllButCountsAndIntervals)
{
    std::array<std::array<int16_t, 16>, 17> v{};
    for (int g = 0; g < 17; ++g)
        for (int i = 0; i < 16; ++i)
            v[g][i] = static_cast<int16_t>(g * 100 + i - 800);
    WriteFile("all.var", VarFileText(v));
    chosen = Path("all.var");
    steps.ChannState = 22;
    Mnu_Load_Click(steps);
    EXPECT_EQ(shown, (std::vector<std::string>{"Load|WARNING:  existing data will be overwritten", "all.var|File loaded !"}));
    EXPECT_EQ(link.Writes().size(), 17u * 16 - 33);
    for (const auto& w : link.Writes()) {
        EXPECT_NE(w[0], 'R');
        EXPECT_NE(w[0], 'S');
        EXPECT_NE(w.substr(0, 3), "I0=");
    }
    EXPECT_EQ(link.Get('Z', 15), 16 * 100 + 15 - 800);
    EXPECT_EQ(link.Get('I', 1), 2 * 100 + 1 - 800);
    EXPECT_EQ(steps.ChannState, 10);
    EXPECT_EQ(view.sheets, 1);
    EXPECT_TRUE(view.menus);
}

TEST_F(VarTransfer, BadFilesWriteOnlyWhatWasReadAndSayError)
{
    const char* zeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    struct Case {
        const char* name;
        QByteArray data;
        size_t writes;
        const char* message;
    };
    const Case cases[] = {
        {"only G and Z", Group('G', zeros) + Group('Z', zeros), 32, "File loaded !"},
        {"no Z", Group('G', zeros) + Group('H', zeros), 32, "Error"},
        {"12x then more groups", Group('G', "1,12x,3,4,5,6,7,8,9,10,11,12,13,14,15,16") + Group('Z', zeros), 15, "Error"},
        {"40000", Group('H', "1,2,40000,4,5,6,7,8,9,10,11,12,13,14,15,16") + Group('Z', zeros), 15, "Error"},
        {"empty fields", Group('H', ",,,,,,,,,,,,,,,") + Group('Z', zeros), 0, "Error"},
        {"cut inside a group", QByteArray("G\r\n1,2,3\r\n"), 3, "Error"},
        {"binary", QByteArray("\x00\xff\x01G\x02\x1a\x00\x00", 8), 0, "Error"},
        {"LF only", QByteArray("G\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\nZ\n") + zeros + "\n", 32, "File loaded !"},
        {"Z with a bad field", Group('Z', "1,2,3,x,5,6,7,8,9,10,11,12,13,14,15,16"), 15, "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.log.clear();
        shown.clear();
        WriteFile("t.var", c.data);
        chosen = Path("t.var");
        Mnu_Load_Click(steps);
        EXPECT_EQ(link.Writes().size(), c.writes);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1], std::string("t.var|") + c.message);
        EXPECT_EQ(steps.ChannState, 10);
    }
    // The bad position itself is not written.
    EXPECT_EQ(link.Get('H', 2), 0);
}

TEST_F(VarTransfer, ValuesWithASignOrLeadingZerosLoad)
{
    WriteFile("s.var", Group('G', "+11,00000005,-007,+0,0,0,0,0,0,0,0,0,0,0,0,00000") + Group('Z', "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,+1"));
    chosen = Path("s.var");
    Mnu_Load_Click(steps);
    EXPECT_EQ(shown.back(), "s.var|File loaded !");
    EXPECT_EQ(link.Writes().size(), 32u);
    EXPECT_EQ(link.Get('G', 0), 11);
    EXPECT_EQ(link.Get('G', 1), 5);
    EXPECT_EQ(link.Get('G', 2), -7);
    EXPECT_EQ(link.Get('Z', 15), 1);
}

TEST_F(VarTransfer, ARefusedWriteIsTriedFourTimesAndEndsTheLoadAfterItsGroup)
{
    const char* ones = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
    WriteFile("r.var", Group('G', ones) + Group('H', ones) + Group('J', ones) + Group('Z', ones));
    link.refusedWrites.insert({'H', 3});
    chosen = Path("r.var");
    Mnu_Load_Click(steps);
    const auto w = link.Writes();
    EXPECT_EQ(w.size(), 16u + 19u);
    EXPECT_EQ(std::count(w.begin(), w.end(), "H3=1"), 4);
    EXPECT_EQ(link.Get('H', 15), 1);
    EXPECT_EQ(link.Get('J', 0), 0);
    // What the unit did not get: the refused value, and the groups after its own.
    EXPECT_EQ(shown.back(), "r.var|Error\r\nTovmar-2 did not acknowledge H03:  4 writes in a row refused\r\nnot written:  H03, J00 to Z15");
}

TEST_F(VarTransfer, LoadCancelledOrMissingFile)
{
    WriteFile("c.var", VarFileText({}));
    chosen = Path("c.var");
    answer = MsgAnswer::Cancel;
    steps.ChannState = 22;
    Mnu_Load_Click(steps);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(steps.ChannState, 22);
    EXPECT_EQ(view.sheets, 0);

    answer = MsgAnswer::Ok;
    shown.clear();
    chosen = Path("gone.var");
    Mnu_Load_Click(steps);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(shown.back(), "gone.var|Error\r\n" + chosen.toStdString() + ": \r\n" + qt_error_string(ENOENT).toStdString());
    EXPECT_EQ(steps.ChannState, 10);
}

// A named pipe chosen as a variables file is refused at once with the reason; nothing is written
// to the unit.
TEST_F(VarTransfer, LoadFromANamedPipeIsRefusedAtOnce)
{
    chosen = Path("pipe.var");
    ASSERT_EQ(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    EXPECT_TRUE(ReturnsWithin([&] { Mnu_Load_Click(steps); }, chosen));
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(shown.back(), "pipe.var|Error\r\n" + chosen.toStdString() + ": \r\nIs a named pipe, not a file");
}

// A variables file is read only up to the most its 34 lines can hold when edited by hand: a file
// of that size loads, one byte more (or a damaged file of 1.5 GB) is refused from its size before
// anything is read or written, with the path and the size, and stays as it was.
TEST_F(VarTransfer, AFileLargerThanAVariablesFileCanBeIsRefusedFromItsSize)
{
    constexpr qint64 kLargest = 34 * 4096;
    const QByteArray text = VarFileText({});
    struct Case {
        qint64 size;
        bool loads;
    };
    for (const Case c : {Case{kLargest, true}, Case{kLargest + 1, false}, Case{qint64(1536) * 1024 * 1024, false}}) {
        SCOPED_TRACE(c.size);
        link.log.clear();
        shown.clear();
        chosen = Path("big.var");
        // Fields passed over before the groups, so that the whole file is the variables file.
        WriteFile("big.var", QByteArray(std::min<qint64>(c.size, kLargest) - text.size(), ',') + text);
        ASSERT_TRUE(QFile::resize(chosen, c.size)); // beyond the bound a hole: no disk is used
        Mnu_Load_Click(steps);
        if (c.loads) {
            EXPECT_FALSE(link.log.empty());
            EXPECT_EQ(shown.back(), "big.var|File loaded !");
        } else {
            EXPECT_TRUE(link.log.empty());
            EXPECT_EQ(shown.back(), "big.var|Error\r\n" + chosen.toStdString() + ": \r\n" + std::to_string(c.size)
                                        + " bytes, more than a file of this kind can hold (139264 bytes)");
        }
        EXPECT_EQ(QFileInfo(chosen).size(), c.size);
    }
}

// While the closing message is up, the state has no step: the timer idles under it.
TEST_F(VarTransfer, TimerIdlesUnderTheClosingMessage)
{
    chosen = Path("gone.var");
    int idle = 0;
    ctx.ui.hooks.Message = [&](const MessageRequest& r) {
        if (r.text.startsWith(QLatin1String("Error"))) {
            const size_t before = link.log.size();
            steps.Tick();
            idle += steps.ChannState == 53 && link.log.size() == before;
        }
        return MsgAnswer::Ok;
    };
    Mnu_Load_Click(steps);
    EXPECT_EQ(idle, 1);
}

} // namespace
