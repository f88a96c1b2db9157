#pragma once

// The real program on a real X server of the test's own, driven as a person drives it.

#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/SettingsFile.h"
#include "platform/Clock.h"
#include "state/Context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <optional>
#include <utility>

// Real waits for a program that runs on its own clock: generous, so that a busy machine meets
// them; a bound is only reached when something never happens.
constexpr int kWaitMs = 60000;

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done())
            return true;
        QThread::msleep(20);
    }
    return done();
}

// The program beside the tests, Xvfb and xdotool; an empty reason when all are there, else why
// the test cannot run here.
struct RealTools {
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tovmar");
    QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));

    QString Missing() const
    {
        if (!QFileInfo(program).isExecutable())
            return QStringLiteral("the program is not built beside the tests");
        if (xvfb.isEmpty())
            return QStringLiteral("Xvfb is not installed (scripts/setup-debian.sh installs it)");
        if (xdotool.isEmpty())
            return QStringLiteral("xdotool is not installed (scripts/setup-debian.sh installs it)");
        return QString();
    }
};

// Starts an X server that picks a free display number itself; the display's name (":N"), or
// nothing when it did not come up.
inline std::optional<QString> StartXServer(QProcess& xvfb, const QString& path)
{
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start(path, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(kWaitMs))
        return std::nullopt;
    QByteArray number;
    if (!WaitFor([&] {
            xvfb.waitForReadyRead(20);
            number += xvfb.readAllStandardOutput();
            return number.contains('\n');
        }))
        return std::nullopt;
    return QLatin1Char(':') + QString::fromLatin1(number.trimmed());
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

    // The visible top-level windows whose titles match, now (none: an empty list).
    QStringList Windows(const QString& title) const
    {
        const std::optional<QString> ids = Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), title});
        return ids && !ids->isEmpty() ? ids->split(QLatin1Char('\n')) : QStringList();
    }

    // The visible top-level window whose title matches, once it is there. Asked again and again
    // rather than with xdotool's own wait: a window that goes away while xdotool looks at it (the
    // start-up window closing as the main window comes up) ends that wait with an X error, the
    // sooner the busier the machine.
    std::optional<QString> Window(const QString& title) const
    {
        QStringList ids;
        if (!WaitFor([&] {
                ids = Windows(title);
                return !ids.isEmpty();
            }))
            return std::nullopt;
        return ids.constLast();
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
inline void PrepareFolder(const QString& home)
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
    BeginDataFile(setup, 1);
    CloseAllDataFiles(setup);
    WriteSettings(setup); // no active test: the default test is taken, and recorded at exit
}

// The environment of the program on `display`, in the program folder `home`, its port on `line`,
// with the tests' fonts and no wait in the start-up window.
inline QProcessEnvironment ProgramEnvironment(const QString& display, const QString& home, const QString& line)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("FONTCONFIG_FILE"), QStringLiteral(TOVMAR_TEST_FONTCONFIG));
    env.insert(QStringLiteral("TOVMAR_HOME"), home);
    env.insert(QStringLiteral("TOVMAR_SPLASH_SECONDS"), QStringLiteral("0"));
    env.insert(QStringLiteral("TOVMAR_COM1"), line);
    return env;
}

// The data file's header as the program left it on disk, or nothing when it cannot be read.
inline std::optional<TestRecord> HeaderOnDisk(const QString& folder, const QString& name)
{
    TestClock clock;
    Context check(clock);
    check.core.DataFileName[1] = name;
    check.core.DataFileDir[1] = folder;
    OpenDataFile(check, 1);
    if (check.core.DataFileName[1].isEmpty())
        return std::nullopt;
    const TestRecord header = check.core.TestTable[1];
    CloseAllDataFiles(check);
    return header;
}
