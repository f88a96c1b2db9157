#include "EmuOptions.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OptionCase {
    std::vector<std::string> args;
    bool help;
    std::string link;
    std::vector<int> units;
    std::string error; // start of the reason; "" = accepted
};

TEST(EmuOptions, CommandLines)
{
    const std::vector<OptionCase> cases = {
        {{}, false, "", {1, 2, 3}, ""},
        {{"1,2,3"}, false, "", {1, 2, 3}, ""},
        {{"4"}, false, "", {4}, ""},
        {{"--help"}, true, "", {1, 2, 3}, ""},
        {{"-h"}, true, "", {1, 2, 3}, ""},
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
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const EmuOptions o = ParseEmuOptions(c.args);
        EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << o.error;
        EXPECT_EQ(o.error.empty(), c.error.empty()) << o.error;
        if (c.error.empty()) {
            EXPECT_EQ(o.help, c.help);
            EXPECT_EQ(o.link, c.link);
            EXPECT_EQ(o.units, c.units);
        }
    }
    EXPECT_NE(EmuUsage().find("--link PATH"), std::string::npos);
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
        stale.write("99999\n");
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

} // namespace
