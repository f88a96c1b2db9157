// The real program on a real X server of the test's own: the operator's exit finds a sample half
// read and reports it in a box, and the system ends the program with SIGTERM, twice, while that
// box waits. The program ends without waiting for anybody, with everything written.
#include "PortLocks.h"
#include "RealProgram.h"
#include "UnitEmulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <string>

namespace {

TEST(SignalEndProgram, SigtermWhileTheShutdownsReportWaitsEndsTheProgramWithEverythingWritten)
{
    const RealTools tools;
    if (const QString missing = tools.Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QProcess xvfb;
    const std::optional<QString> display = StartXServer(xvfb, tools.xvfb);
    ASSERT_TRUE(display) << "the X server names its display";
    const Pointer person(tools.xdotool, *display);

    // Unit 1 holds two samples of inputs 1 and 2, gives the value of input 2 (read first) and
    // never answers a read of input 1's store: the first sample stays half read.
    UnitEmulator emu;
    emu.SetPresent(1);
    emu.PushSamples(1, 1, {11, 12});
    emu.PushSamples(1, 2, {21, 22});
    emu.SilentOnRead(1, 'X', 1);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    PrepareFolder(home.path());
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(*display, home.path(), emu.SlavePath()));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(tools.program, {});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));

    const std::optional<QString> main = person.Window(QStringLiteral("^ TOVMAR  6\\.1$"));
    ASSERT_TRUE(main) << "the main window comes up";
    ASSERT_TRUE(WaitFor([&] { return emu.Stored(1, 2) == 1; })) << "the value of input 2 was taken";

    // A new designation typed into the row of test 1 (its box lies in the row under the menu bar).
    ASSERT_TRUE(person.Click(*main, 120, 57));
    ASSERT_TRUE(person.Keys({QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(person.Type(QStringLiteral("signal end")));

    // Tools, its last entry "Exit", and OK in the question.
    ASSERT_TRUE(person.Click(*main, 20, 8));
    ASSERT_TRUE(person.Keys({QStringLiteral("Up"), QStringLiteral("Return")}));
    const std::optional<QString> question = person.Window(QStringLiteral("^TOVMAR$"));
    ASSERT_TRUE(question) << "the exit asks first";
    ASSERT_TRUE(person.Keys({QStringLiteral("Return")}));
    // The shutdown's report of the lost sample, a box of its own after the question.
    ASSERT_TRUE(WaitFor([&] {
        const QStringList boxes = person.Windows(QStringLiteral("^TOVMAR$"));
        return !boxes.isEmpty() && !boxes.contains(*question);
    })) << "the lost sample is reported in a box";

    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "the program ends";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by itself, not by the signal";
    EXPECT_EQ(program.exitCode(), 1) << "a sample was lost";
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral(
        "test 1 (M011111A.NEW): one sample is lost: unit 1 gave the value of input 2 and then did not answer")))
        << errors.toStdString();

    const std::optional<TestRecord> header = HeaderOnDisk(home.filePath(QStringLiteral("tovdat")), QStringLiteral("M011111A.NEW"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Designation.Text().toStdString(), "NEW:signal end      ") << "the changed header was written";
    QFile settings(home.filePath(QStringLiteral("TOVMAR.USR")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\"")) << "the settings were written";
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK")))) << "the lock is gone";
    EXPECT_TRUE(PortLocks(emu.SlavePath()).isEmpty()) << "the port was given back";
    xvfb.terminate();
    xvfb.waitForFinished(kWaitMs);
}

} // namespace
