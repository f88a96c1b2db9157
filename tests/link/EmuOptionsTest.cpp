#include "EmuOptions.h"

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

} // namespace
