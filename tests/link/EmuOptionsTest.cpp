#include "EmuOptions.h"
#include "LinkFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The arguments as one line, for the trace of their case.
std::string CommandLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const auto& a : args)
        line += a + " ";
    return line;
}

// The arguments parsed, with the reason they are refused checked to begin with `error` ("" for
// accepted).
EmuOptions ParsedWith(const std::vector<std::string>& args, const std::string& error)
{
    const EmuOptions o = ParseEmuOptions(args);
    EXPECT_EQ(o.error.rfind(error, 0), 0u) << o.error;
    EXPECT_EQ(o.error.empty(), error.empty()) << o.error;
    return o;
}

struct OptionCase {
    std::vector<std::string> args;
    bool help;
    std::string link;
    std::vector<int> units;
    std::string error; // start of the reason; "" = accepted
};

TEST(EmuOptions, CommandLines)
{
    const std::string byDefault = DefaultPortLink();
    const std::vector<OptionCase> cases = {
        {{}, false, byDefault, {1, 2, 3}, ""},
        {{"1,2,3"}, false, byDefault, {1, 2, 3}, ""},
        {{"4"}, false, byDefault, {4}, ""},
        {{"--help"}, true, byDefault, {1, 2, 3}, ""},
        {{"-h"}, true, byDefault, {1, 2, 3}, ""},
        {{"--link", "/tmp/port", "2,5"}, false, "/tmp/port", {2, 5}, ""},
        {{"6", "--link=/tmp/p"}, false, "/tmp/p", {6}, ""},
        {{"--link"}, false, "", {1, 2, 3}, "--link needs a path"},
        {{"--link="}, false, "", {1, 2, 3}, "--link needs a path"},
        {{"--port", "x"}, false, "", {1, 2, 3}, "unknown option --port"},
        {{"-v"}, false, "", {1, 2, 3}, "unknown option -v"},
        {{"--help-me"}, false, "", {1, 2, 3}, "unknown option"},
        {{"7"}, false, "", {}, "not a list of units"},
        {{"1,,2"}, false, "", {}, "not a list of units"},
        {{"1,2,"}, false, "", {}, "not a list of units"},
        {{"1,1"}, false, "", {}, "not a list of units"},
        {{"12"}, false, "", {}, "not a list of units"},
        {{"1", "2"}, false, "", {1}, "more than one list of units"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        const EmuOptions o = ParsedWith(c.args, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(o.help, c.help);
            EXPECT_EQ(o.link, c.link);
            EXPECT_EQ(o.units, c.units);
        }
    }
    EXPECT_NE(EmuUsage().find("--link PATH"), std::string::npos);
    EXPECT_NE(EmuUsage().find(byDefault), std::string::npos);
}

// The lossy line of a bench or a look at the real program: how many answers are lost, and the line
// that says so first.
TEST(EmuOptions, AnswerLosses)
{
    struct LossCase {
        std::vector<std::string> args;
        double percent;
        int every;
        unsigned seed;
        std::string error;
        double requests = 0;
        std::string lossLine = ""; // what the emulator prints first
    };
    const std::vector<LossCase> cases = {
        {{"--lose", "10"}, 10, 0, 1, "", 0,
         "a lossy line on purpose: every unit loses 10 % of its answers at random after it has carried out the request (seed 1)"},
        {{"--lose", "2.5", "--seed", "7", "1,2"}, 2.5, 0, 7, "", 0,
         "a lossy line on purpose: every unit loses 2.5 % of its answers at random after it has carried out the request (seed 7)"},
        {{"--lose-every", "2"}, 0, 2, 1, "", 0, "a lossy line on purpose: every unit loses each 2nd answer after it has carried out the request"},
        {{"--lose-requests", "20", "--seed", "3"}, 0, 0, 3, "", 20,
         "a lossy line on purpose: 20 % of the requests are lost at random before a unit sees them (seed 3)"},
        {{"--lose", "2.5", "--lose-requests", "5"}, 2.5, 0, 1, "", 5,
         "a lossy line on purpose: every unit loses 2.5 % of its answers at random after it has carried out the request; 5 % of the "
         "requests are lost at random before a unit sees them (seed 1)"},
        {{"1,2"}, 0, 0, 1, "", 0, ""},
        {{"--lose", "101"}, 0, 0, 1, "--lose needs a share of 0..100"},
        {{"--lose", "ten"}, 0, 0, 1, "--lose needs a share of 0..100"},
        {{"--lose-requests", "-1"}, 0, 0, 1, "--lose-requests needs a share of 0..100"},
        {{"--lose"}, 0, 0, 1, "--lose needs a number"},
        {{"--lose-requests"}, 0, 0, 1, "--lose-requests needs a number"},
        {{"--lose-every", "0"}, 0, 0, 1, "--lose-every needs a whole number of 1 or more"},
        {{"--seed", "-1"}, 0, 0, 1, "--seed needs a whole number of 0 or more"},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        const EmuOptions o = ParsedWith(c.args, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(o.losePercent, c.percent);
            EXPECT_EQ(o.loseEvery, c.every);
            EXPECT_EQ(o.loseRequestPercent, c.requests);
            EXPECT_EQ(o.seed, c.seed);
            EXPECT_EQ(EmuLossLine(o), c.lossLine);
        }
    }
}

// A unit that never answers the read of one variable while it answers everything else: the option,
// what the unit does, and the line that says so first.
TEST(EmuOptions, AVariableNeverAnswered)
{
    struct Case {
        std::vector<std::string> args;
        std::map<int, std::pair<char, int>> never;
        std::string error;
        std::string lossLine = "";
    };
    const std::vector<Case> cases = {
        {{"--never-answer", "1:K:3"}, {{1, {'K', 3}}}, "", "a lossy line on purpose: unit 1 never answers a read of K03"},
        {{"--never-answer", "2:y:15", "--never-answer", "3:J:0"}, {{2, {'Y', 15}}, {3, {'J', 0}}}, "",
         "a lossy line on purpose: unit 2 never answers a read of Y15; unit 3 never answers a read of J00"},
        {{"--never-answer", "1:K:16"}, {}, "--never-answer needs UNIT:LETTER:INDEX"},
        {{"--never-answer", "1:A:3"}, {}, "--never-answer needs UNIT:LETTER:INDEX"},
        {{"--never-answer", "7:K:3"}, {}, "--never-answer needs UNIT:LETTER:INDEX"},
        {{"--never-answer", "1:KK:3"}, {}, "--never-answer needs UNIT:LETTER:INDEX"},
        {{"--never-answer", "1:K:x"}, {}, "--never-answer needs UNIT:LETTER:INDEX"},
        {{"--never-answer"}, {}, "--never-answer needs UNIT:LETTER:INDEX"},
        {{"--never-answer", "4:K:3"}, {}, "unit 4 of --never-answer is not on the line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        const EmuOptions o = ParsedWith(c.args, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(o.neverAnswer, c.never);
            EXPECT_EQ(EmuLossLine(o), c.lossLine);
        }
    }
    EXPECT_NE(EmuUsage().find("--never-answer UNIT:LETTER:INDEX"), std::string::npos);
}

// A unit's own losses (UNIT:VALUE) beside or instead of every unit's, and the fast units: what each
// unit of the line gets, and the line that says so first.
TEST(EmuOptions, UnitsOwnLossesAndFastUnits)
{
    using Losses = std::map<int, AnswerLoss>; // unit -> answer loss, for units 1..6 on the line
    struct UnitCase {
        std::vector<std::string> args;
        Losses answers;                    // every unit of the line not named loses nothing
        std::map<int, double> requests;    // likewise
        std::vector<int> fast;
        std::string error = "";
        std::string lossLine = "";
    };
    const std::vector<UnitCase> cases = {
        // The lossy line of the README: unit 3 alone loses one answer in ten, all three fast.
        {{"--fast", "1,2,3", "--lose", "3:10", "1,2,3"}, {{3, {10, 0}}}, {}, {1, 2, 3}, "",
         "a lossy line on purpose: unit 3 loses 10 % of its answers at random after it has carried out the request (seed 1)"},
        {{"--lose", "2:5", "--lose", "3:10", "--seed", "4"}, {{2, {5, 0}}, {3, {10, 0}}}, {}, {}, "",
         "a lossy line on purpose: unit 2 loses 5 % of its answers at random after it has carried out the request; unit 3 loses 10 % "
         "of its answers at random after it has carried out the request (seed 4)"},
        // A unit's own loss takes the place of every unit's, of its kind only.
        {{"--lose", "20", "--lose-every", "2:3", "--lose-requests", "1:0"}, {{1, {20, 0}}, {2, {0, 3}}, {3, {20, 0}}}, {}, {}, "",
         "a lossy line on purpose: units 1,3 lose 20 % of their answers at random after they have carried out the request; unit 2 "
         "loses each 3rd answer after it has carried out the request (seed 1)"},
        {{"--lose", "20", "--lose", "3:0"}, {{1, {20, 0}}, {2, {20, 0}}}, {}, {}, "",
         "a lossy line on purpose: units 1,2 lose 20 % of their answers at random after they have carried out the request (seed 1)"},
        {{"--lose-every", "2:10", "2,3"}, {{2, {0, 10}}}, {}, {}, "",
         "a lossy line on purpose: unit 2 loses each 10th answer after it has carried out the request"},
        {{"--lose-requests", "5", "--lose-requests", "2:50", "1,2"}, {}, {{1, 5}, {2, 50}}, {}, "",
         "a lossy line on purpose: 5 % of the requests to unit 1 are lost at random before it sees them; 50 % of the requests to unit "
         "2 are lost at random before it sees them (seed 1)"},
        // Every unit's, as before.
        {{"--lose", "10"}, {{1, {10, 0}}, {2, {10, 0}}, {3, {10, 0}}}, {}, {}, "",
         "a lossy line on purpose: every unit loses 10 % of its answers at random after it has carried out the request (seed 1)"},
        {{"--lose-every", "10", "--lose", "5"}, {{1, {0, 10}}, {2, {0, 10}}, {3, {0, 10}}}, {}, {}, "",
         "a lossy line on purpose: every unit loses each 10th answer after it has carried out the request"},
        {{"--fast", "2", "1,2"}, {}, {}, {2}, "", ""},
        {{"--fast", "4"}, {}, {}, {}, "unit 4 of --fast is not on the line (units 1,2,3)"},
        {{"--lose", "5:10", "1,2,3"}, {}, {}, {}, "unit 5 of --lose is not on the line (units 1,2,3)"},
        {{"--lose", "7:10"}, {}, {}, {}, "--lose needs a unit 1..6 before the colon: 7:10"},
        {{"--lose", "3:"}, {}, {}, {}, "--lose needs a share of 0..100: 3:"},
        {{"--lose", "3:101"}, {}, {}, {}, "--lose needs a share of 0..100: 3:101"},
        {{"--lose-every", "3:0"}, {}, {}, {}, "--lose-every needs a whole number of 1 or more: 3:0"},
        {{"--lose", "3;10"}, {}, {}, {}, "--lose needs a share of 0..100: 3;10"},
        {{"--fast"}, {}, {}, {}, "--fast needs a list of units 1..6"},
        {{"--fast", "1,9"}, {}, {}, {}, "--fast needs a list of units 1..6: 1,9"},
        {{"--seed", "3:10"}, {}, {}, {}, "--seed needs a whole number of 0 or more: 3:10"},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(CommandLine(c.args));
        const EmuOptions o = ParseEmuOptions(c.args);
        EXPECT_EQ(o.error, c.error);
        if (!c.error.empty())
            continue;
        for (int u = 1; u <= 6; ++u) {
            SCOPED_TRACE(u);
            if (std::find(o.units.begin(), o.units.end(), u) == o.units.end())
                continue;
            const auto a = c.answers.find(u);
            const AnswerLoss got = AnswerLossOf(o, u);
            const AnswerLoss want = a == c.answers.end() ? AnswerLoss{} : a->second;
            // Every n-th wins over a share: what the unit does is what counts.
            EXPECT_EQ(got.every, want.every);
            if (want.every == 0) {
                EXPECT_EQ(got.percent, want.percent);
            }
            const auto r = c.requests.find(u);
            EXPECT_EQ(RequestLossOf(o, u), r == c.requests.end() ? 0.0 : r->second);
        }
        EXPECT_EQ(o.fastUnits, c.fast);
        EXPECT_EQ(EmuLossLine(o), c.lossLine);
    }
    EXPECT_NE(EmuUsage().find("--lose UNIT:PERCENT"), std::string::npos);
    EXPECT_NE(EmuUsage().find("--fast UNITS"), std::string::npos);
}

// The default name carries the name of the user the emulator runs as, from the system: a root
// shell often has no USER, and a USER that was changed names nobody.
TEST(EmuOptions, DefaultPortNameCarriesTheSystemsUserName)
{
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string expected = std::string("/tmp/tovmar-port-") + pw->pw_name;
    const QByteArray user = qgetenv("USER");
    for (const char* value : {"", "someone-else"}) {
        SCOPED_TRACE(value);
        qputenv("USER", value);
        EXPECT_EQ(DefaultPortLink(), expected);
    }
    qunsetenv("USER");
    EXPECT_EQ(DefaultPortLink(), expected);
    if (!user.isNull())
        qputenv("USER", user);
}

// The fixed name replaces a link left by an earlier run, never a file, and goes again at the end
// only while it still points to this run's port.
TEST(EmuOptions, PortLinkIsMadeAndRemovedButNeverReplacesAFile)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    ASSERT_EQ(::symlink("/dev/pts/earlier", link.c_str()), 0);
    EXPECT_EQ(MakePortLink(link, "/dev/pts/7"), "");
    char buf[64] = {};
    ASSERT_GT(::readlink(link.c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "/dev/pts/7");
    RemovePortLink(link, "/dev/pts/8"); // another run's port: left alone
    struct stat st {};
    EXPECT_EQ(::lstat(link.c_str(), &st), 0);
    RemovePortLink(link, "/dev/pts/7");
    EXPECT_NE(::lstat(link.c_str(), &st), 0);

    const std::string file = dir.filePath(QStringLiteral("file")).toStdString();
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
    EXPECT_NE(MakePortLink(file, "/dev/pts/7"), "");
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

QByteArray ReadAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string LinkTarget(const std::string& link)
{
    char buf[256] = {};
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The lock beside a name: a second taker is refused with the name while the first holds it, a
// lock file that nobody holds (its emulator was killed) is taken, and the holder's end removes it.
TEST(EmuOptions, PortLinkLockRefusesAHeldNameAndTakesAStaleOne)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    {
        QFile stale(QString::fromStdString(link + ".lock"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("tovmar-emu 99999\n");
    }
    {
        PortLinkLock first;
        EXPECT_EQ(first.Take(link), "");
        PortLinkLock second;
        const std::string why = second.Take(link);
        EXPECT_EQ(why.rfind(link + " is held by a running tovmar-emu (process " + std::to_string(::getpid()) + ")", 0),
                  0u)
            << why;
    }
    EXPECT_FALSE(Exists(link + ".lock"));
    PortLinkLock again;
    EXPECT_EQ(again.Take(link), "");
}

// A file under the lock's name that no emulator made is somebody else's: the name is refused,
// saying so, and the file stays as it was, also after the refused taker has gone.
TEST(EmuOptions, PortLinkLockLeavesAFileItDidNotMakeAlone)
{
    struct Foreign {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const auto file = [](const QByteArray& text) {
        return [text](const std::string& path) {
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
    };
    const std::vector<Foreign> cases = {
        {"another program's text", file("keep me\n")},
        {"another program's process number", file("4242\n")},
        {"an empty file", file("")},
        {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }},
        {"a named pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"a symbolic link", [](const std::string& path) { ASSERT_EQ(::symlink("/etc/hostname", path.c_str()), 0); }},
    };
    for (const Foreign& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
        const std::string lock = link + ".lock";
        c.make(lock);
        struct stat before {};
        ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
        const QByteArray text = S_ISREG(before.st_mode) ? ReadAll(lock) : QByteArray();
        {
            PortLinkLock taker;
            EXPECT_EQ(taker.Take(link), lock + " was not made by tovmar-emu and is left as it is; choose another name for the port");
        }
        struct stat after {};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0) << "removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(ReadAll(lock), text);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{QStringLiteral("port.lock")})
            << "nothing left beside it";
    }
}

// The emulator as started from a terminal.
class Emulator {
public:
    explicit Emulator(const QStringList& args)
    {
        p_.start(QString::fromUtf8(TOVMAR_EMU_PATH), args);
        p_.waitForStarted(30000);
    }
    ~Emulator()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.terminate();
            if (!p_.waitForFinished(30000))
                p_.kill();
        }
    }
    // The first line it prints: the port's name; "" when it ended first.
    std::string FirstLine()
    {
        while (!p_.canReadLine())
            if (!p_.waitForReadyRead(30000))
                return {};
        return p_.readLine().trimmed().toStdString();
    }
    // Ends it as Ctrl-C or kill would; its exit code.
    int End()
    {
        p_.terminate();
        return Finished();
    }
    int Finished()
    {
        if (!p_.waitForFinished(30000))
            return -1;
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }
    std::string Errors() { return p_.readAllStandardError().toStdString(); }
    // The pseudo-terminal behind its port link, from its message on the second line.
    std::string Slave()
    {
        const std::string text = p_.readLine().toStdString();
        const size_t on = text.find(" on ");
        const size_t end = text.find(';');
        return on == std::string::npos || end == std::string::npos ? std::string() : text.substr(on + 4, end - on - 4);
    }

private:
    QProcess p_;
};

// A second emulator given the name that a running one holds is refused with the name and leaves the
// first one's link alone; a link and lock left by an emulator that is gone are replaced.
TEST(EmuOptions, EmulatorRefusesANameThatARunningOneHolds)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    const QString linkArg = QString::fromStdString(link);
    // What an emulator killed outright leaves behind.
    ASSERT_EQ(::symlink("/dev/pts/gone-long-ago", link.c_str()), 0);
    {
        QFile stale(QString::fromStdString(link + ".lock"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("tovmar-emu 4242\n");
    }

    Emulator first({QStringLiteral("--link"), linkArg, QStringLiteral("1")});
    ASSERT_EQ(first.FirstLine(), link) << first.Errors();
    const std::string slave = first.Slave();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_EQ(LinkTarget(link), slave);

    Emulator second({QStringLiteral("--link"), linkArg, QStringLiteral("2")});
    EXPECT_EQ(second.Finished(), 1);
    const std::string why = second.Errors();
    EXPECT_NE(why.find("tovmar-emu: " + link + " is held by a running tovmar-emu"), std::string::npos) << why;
    EXPECT_EQ(LinkTarget(link), slave) << "the first emulator keeps its name";

    EXPECT_EQ(first.End(), 0);
    EXPECT_FALSE(Exists(link));
    EXPECT_FALSE(Exists(link + ".lock"));

    // Once the first has ended, the name is free again.
    Emulator third({QStringLiteral("--link=") + linkArg, QStringLiteral("3")});
    EXPECT_EQ(third.FirstLine(), link) << third.Errors();
    EXPECT_EQ(third.End(), 0);
}

// A name whose lock file the emulator did not make is refused at the start, with the reason and a
// status that is not 0; neither the file nor the name is touched.
TEST(EmuOptions, EmulatorRefusesANameWhoseLockFileItDidNotMake)
{
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("port")).toStdString();
    {
        QFile other(QString::fromStdString(link + ".lock"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("held by another program\n");
    }
    Emulator emu({QStringLiteral("--link"), QString::fromStdString(link), QStringLiteral("1")});
    EXPECT_EQ(emu.Finished(), 1);
    const std::string why = emu.Errors();
    EXPECT_NE(why.find("tovmar-emu: " + link + ".lock was not made by tovmar-emu and is left as it is"), std::string::npos)
        << why;
    EXPECT_EQ(ReadAll(link + ".lock"), QByteArray("held by another program\n"));
    EXPECT_FALSE(Exists(link));
}

} // namespace

namespace {

// The emulator's units as its command line sets them up, seen through the program's own link.
class EmuOptionsOnTheLine : public LinkFixture {
protected:
    // Reads of Y1 that unit `unit` answered out of `count`; before each, the line's quiet after a
    // lost answer is waited out, as the main timer does, so that every read goes out.
    int Answered(int unit, int count)
    {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            WaitOutQuiet(*ctx);
            Read(unit, "Y", 1);
            n += ctx->link.CommStatus == 1 ? 1 : 0;
        }
        return n;
    }
};

// The lossy line of the README: unit 3 alone loses answers, one in ten at random (repeatably from
// the seed); the units named fast say so in T0 and sample each second, the others each 10 s.
TEST_F(EmuOptionsOnTheLine, OnlyTheNamedUnitLosesAndTheFastUnitsSayItInT0)
{
    const EmuOptions o = ParseEmuOptions({"--fast", "1,3", "--lose", "3:10", "--seed", "5", "1,2,3"});
    ASSERT_EQ(o.error, "");
    SetUpUnits(o, *emu);
    Open(1);

    constexpr int kReads = 300;
    EXPECT_EQ(Answered(1, kReads), kReads);
    EXPECT_EQ(Answered(2, kReads), kReads);
    const int answered3 = Answered(3, kReads);
    EXPECT_EQ(answered3, kReads - int(emu->LostAnswers(3))) << "every read unanswered is an answer the unit lost";
    EXPECT_GE(kReads - answered3, 15) << "about one in ten";
    EXPECT_LE(kReads - answered3, 50);
    EXPECT_EQ(emu->LostAnswers(1), 0u);
    EXPECT_EQ(emu->LostAnswers(2), 0u);
    // The unit type, as the worksheet asks it: 1 for the fast model, 0 for the others. Unit 3 may
    // lose an answer to it too; it is asked again as the worksheet would on its next refresh.
    for (const int unit : {1, 2, 3}) {
        SCOPED_TRACE(unit);
        for (int tries = 0; tries < 20; ++tries) {
            WaitOutQuiet(*ctx);
            Read(unit, "T", 0);
            if (ctx->link.CommStatus == 1)
                break;
        }
        ASSERT_EQ(ctx->link.CommStatus, 1);
        EXPECT_EQ(ctx->link.CommValue, unit == 2 ? 0 : 1);
    }
    // A sampling interval of 1 stores a sample each second on the fast unit, each 10 s on unit 2.
    WaitOutQuiet(*ctx);
    Write(1, "S", 4, 1);
    ASSERT_EQ(ctx->link.CommStatus, 1);
    Write(2, "S", 4, 1);
    ASSERT_EQ(ctx->link.CommStatus, 1);
    for (int i = 0; i < 20; ++i)
        emu->Run(1.0);
    EXPECT_EQ(emu->Stored(1, 4), 20u);
    EXPECT_EQ(emu->Stored(2, 4), 2u);
}

// --never-answer 1:K:3: unit 1 leaves every read of K03 unanswered and answers K04, J03 and a
// write of K03.
TEST_F(EmuOptionsOnTheLine, TheNamedVariableIsNeverAnswered)
{
    const EmuOptions o = ParseEmuOptions({"--never-answer", "1:K:3", "1,2"});
    ASSERT_EQ(o.error, "");
    SetUpUnits(o, *emu);
    Open(1);
    for (int i = 0; i < 3; ++i) {
        WaitOutQuiet(*ctx);
        Read(1, "K", 3);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    }
    WaitOutQuiet(*ctx);
    Read(1, "K", 4);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    Read(1, "J", 3);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    Write(1, "K", 3, 7);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    Read(2, "K", 3);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
}

} // namespace
