// The real program on a real X server of the test's own, with the output test open and a heater
// on, and the X server ended under it: the program ends through its shutdown.
#include "PortLocks.h"
#include "Records.h"
#include "UnitEmulator.h"
#include "core/DataFile.h"
#include "core/SettingsFile.h"
#include "platform/Clock.h"
#include "state/Context.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

// Real waits for a program that runs on its own clock: generous, so that a busy machine meets
// them; a bound is only reached when something never happens.
constexpr int kWaitMs = 60000;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done())
            return true;
        QThread::msleep(20);
    }
    return done();
}

// xdotool on the test's display: clicks and keys come through the X server as a person's would.
class Pointer {
public:
    Pointer(QString tool, QString display) : tool_(std::move(tool)), display_(std::move(display)) {}

    // Runs xdotool with `args`; its output, or nothing when it failed.
    std::optional<QString> Run(const QStringList& args, int timeoutMs = kWaitMs) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        p.setProcessEnvironment(env);
        p.start(tool_, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // The visible top-level window whose title matches, once it is there.
    std::optional<QString> Window(const QString& title) const
    {
        const std::optional<QString> ids = Run({QStringLiteral("search"), QStringLiteral("--sync"),
                                                QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        if (!ids || ids->isEmpty())
            return std::nullopt;
        return ids->split(QLatin1Char('\n')).constLast();
    }

    bool Click(const QString& window, int x, int y) const
    {
        return Run({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                    QString::number(y), QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    }

    bool Keys(const QStringList& keys) const { return Run(QStringList{QStringLiteral("key")} + keys).has_value(); }
    bool Type(const QString& text) const { return Run({QStringLiteral("type"), text}).has_value(); }

private:
    QString tool_;
    QString display_;
};

// The program folder: the manual, the settings with the port on COM1 and no active test, and the
// default test's data file already there, recording on unit 1 (inputs 1 and 2).
void PrepareFolder(const QString& home)
{
    QFile(QDir(home).filePath(QStringLiteral("R207_132.pdf"))).open(QIODevice::WriteOnly);
    QDir(home).mkpath(QStringLiteral("tovdat"));
    TestClock clock;
    Context setup(clock);
    setup.core.AppPath = home + QLatin1Char('/');
    SetDefaultSettings(setup);
    setup.settings.CommPort = QStringLiteral("COM1");
    setup.core.TestTable[1] = RecordOf(1, {1, 2}, QStringLiteral("NEW: Default"), 10, true);
    setup.core.DataFileName[1] = QStringLiteral("M011111A.NEW");
    setup.core.DataFileDir[1] = setup.settings.DefPath;
    WriteDataHeader(setup, 1);
    CloseAllDataFiles(setup);
    WriteSettings(setup); // no active test: the default test is taken, and recorded at exit
}

TEST(DisplayLossProgram, AnXServerEndedUnderTheOutputTestEndsTheProgramThroughItsShutdown)
{
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
    if (!QFileInfo(exe).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    const QString xvfbPath = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbPath.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup-debian.sh installs it)";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup-debian.sh installs it)";

    // The X server picks a free display number itself and tells it.
    QProcess xvfb;
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start(xvfbPath, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(kWaitMs));
    QByteArray number;
    ASSERT_TRUE(WaitFor([&] {
        xvfb.waitForReadyRead(20);
        number += xvfb.readAllStandardOutput();
        return number.contains('\n');
    })) << "the X server names its display";
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    const Pointer person(xdotool, display);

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("FONTCONFIG_FILE"), QStringLiteral(TOVMAR_TEST_FONTCONFIG));
    env.insert(QStringLiteral("TOVMAR_HOME"), home.path());
    env.insert(QStringLiteral("TOVMAR_SPLASH_SECONDS"), QStringLiteral("0"));
    env.insert(QStringLiteral("TOVMAR_COM1"), emu.SlavePath());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(exe, {});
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

    TestClock clock;
    Context check(clock);
    check.core.DataFileName[1] = QStringLiteral("M011111A.NEW");
    check.core.DataFileDir[1] = home.filePath(QStringLiteral("tovdat"));
    OpenDataFile(check, 1);
    ASSERT_FALSE(check.core.DataFileName[1].isEmpty());
    EXPECT_EQ(check.core.TestTable[1].Designation.Text().toStdString(), "NEW:lost display    ")
        << "the changed header was written";
    CloseAllDataFiles(check);
    QFile settings(home.filePath(QStringLiteral("TOVMAR.USR")));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("\"ACTIVE01:: M011111A.NEW\"")) << "the settings were written";
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("TOVMAR.LCK")))) << "the lock is gone";
    EXPECT_TRUE(PortLocks(emu.SlavePath()).isEmpty()) << "the port was given back";
}

} // namespace
