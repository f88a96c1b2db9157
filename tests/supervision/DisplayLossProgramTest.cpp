// The real program on a real X server of the test's own, with the output test open and a heater
// on, and the X server ended under it: the program ends through its shutdown.
#include "PortLocks.h"
#include "RealProgram.h"
#include "UnitEmulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace {

TEST(DisplayLossProgram, AnXServerEndedUnderTheOutputTestEndsTheProgramThroughItsShutdown)
{
    const RealTools tools;
    if (const QString missing = tools.Missing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QProcess xvfb;
    const std::optional<QString> display = StartXServer(xvfb, tools.xvfb);
    ASSERT_TRUE(display) << "the X server names its display";
    const Pointer person(tools.xdotool, *display);

    // Unit 1 with its controller statuses; the program switches off controllers 2..4, which no
    // test uses, so the output test saves 2, 0, 0, 0.
    UnitEmulator emu;
    emu.SetPresent(1);
    const int16_t statuses[] = {0, 2, 3, 3, 5};
    for (int c = 1; c <= 4; ++c)
        emu.SetVar(1, 'Z', c, statuses[c]);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    PrepareFolder(home.path());
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(*display, home.path(), emu.SlavePath()));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(tools.program, {});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));

    // The main window, with its first activation done once the units have been asked.
    const std::optional<QString> main = person.Window(QStringLiteral("^ TOVMAR  6\\.1$"));
    ASSERT_TRUE(main) << "the main window comes up";
    ASSERT_TRUE(emu.WaitForRequests(1, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return emu.Var(1, 'Z', 2) == 0; })) << "controllers without a test are off";

    // A new designation typed into the row of test 1 (its box lies in the row under the menu bar).
    ASSERT_TRUE(person.Click(*main, 120, 57));
    ASSERT_TRUE(person.Keys({QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(person.Type(QStringLiteral("lost display")));

    // Diagnostic, fourth entry: "Test:     Outputs"; in the window, Up from "off" of channel 1
    // chooses its "Heater".
    ASSERT_TRUE(person.Click(*main, 87, 8));
    ASSERT_TRUE(person.Keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                             QStringLiteral("Down"), QStringLiteral("Return")}));
    ASSERT_TRUE(person.Window(QStringLiteral("^ Test of Outputs$"))) << "the output test opens";
    ASSERT_TRUE(WaitFor([&] { return emu.Var(1, 'Z', 4) == 1; })) << "the outputs are in their test state";
    ASSERT_TRUE(person.Keys({QStringLiteral("Up")}));
    ASSERT_TRUE(WaitFor([&] { return emu.Var(1, 'U', 1) == 100 && emu.Var(1, 'Q', 1) == 100; }))
        << "the heater of channel 1 is on";
    ASSERT_TRUE(QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK"))));

    xvfb.terminate();
    ASSERT_TRUE(xvfb.waitForFinished(kWaitMs));
    ASSERT_TRUE(program.waitForFinished(kWaitMs)) << "the program ends";
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("The X11 connection broke"))) << errors.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << "everything was saved";

    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(emu.Var(1, 'U', c), 0);
        EXPECT_EQ(emu.Var(1, 'Q', c), 0);
    }
    EXPECT_EQ(emu.Var(1, 'Z', 1), 2) << "the saved status is back";
    for (int c = 2; c <= 4; ++c)
        EXPECT_EQ(emu.Var(1, 'Z', c), 0);

    const std::optional<TestRecord> header = HeaderOnDisk(home.filePath(QStringLiteral("tovdat")), QStringLiteral("M011111A.NEW"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->Designation.Text().toStdString(), "NEW:lost display    ") << "the changed header was written";
    QFile settings(home.filePath(QStringLiteral("TOVMAR.USR")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\"")) << "the settings were written";
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK")))) << "the lock is gone";
    EXPECT_TRUE(PortLocks(emu.SlavePath()).isEmpty()) << "the port was given back";
}

} // namespace
