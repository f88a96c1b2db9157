#pragma once

// The channel window's transfers of a unit's variables, driven on the real program as a person
// would (BenchDesk.h): the file dialog typed into, its boxes answered, the closing message read.
// A message box is read through the clipboard, where it copies itself.
#include "BenchDesk.h"
#include "UnitEmulator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace {

// The text of a message box as it copies itself: its title, text and buttons between lines of
// dashes. The text alone, its lines joined with " / ".
inline QString BoxText(const QString& copied)
{
    if (copied.isEmpty())
        return {};
    QStringList parts;
    for (const QString& line : copied.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && !line.startsWith(QStringLiteral("---")))
            parts << line.trimmed();
    if (parts.size() >= 3)
        parts = parts.mid(1, parts.size() - 2);
    return parts.join(QStringLiteral(" / "));
}

// What a message box says: its text where it copies itself (Ctrl+C), else (Qt's boxes copy
// themselves on Windows only) its title in brackets.
inline QString Said(Desk& desk, const MappedWindow& box)
{
    const QString text = BoxText(desk.wm.Copy());
    return text.isEmpty() ? QStringLiteral("[") + box.name.trimmed() + QStringLiteral("]") : text;
}

// The groups of a unit-variables file, in their order.
inline const std::string kVarLetters = "GHIJKLMNOPQRSTVWZ";

// Gives every variable of the file a value of its own (R, the samples stored, counts 1..16 on
// its 16 inputs); the value the saved file should hold at group g, index i.
inline int16_t OwnValue(size_t g, int i)
{
    return kVarLetters[g] == 'R' ? static_cast<int16_t>(i + 1) : static_cast<int16_t>(100 * (g + 1) + i);
}

inline void SetOwnValues(UnitEmulator& emu, int unit)
{
    for (size_t g = 0; g < kVarLetters.size(); ++g) {
        for (int i = 0; i < 16; ++i) {
            if (kVarLetters[g] == 'R')
                emu.PushSamples(unit, i, std::vector<int16_t>(static_cast<size_t>(i + 1), int16_t(1)));
            else
                emu.SetVar(unit, kVarLetters[g], i, OwnValue(g, i));
        }
    }
}

// The values of a saved file that are not the unit's own; a value missing counts as wrong.
inline int WrongValues(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return static_cast<int>(kVarLetters.size() * 16);
    const QList<QByteArray> lines = f.readAll().split('\n');
    int wrong = 0;
    for (size_t g = 0; g < kVarLetters.size(); ++g) {
        const qsizetype at = 2 * static_cast<qsizetype>(g) + 1;
        const QList<QByteArray> fields = at < lines.size() ? lines[at].trimmed().split(',') : QList<QByteArray>{};
        for (int i = 0; i < 16; ++i) {
            bool ok = false;
            const int v = i < fields.size() ? fields[i].trimmed().toInt(&ok) : 0;
            wrong += ok && v == OwnValue(g, i) ? 0 : 1;
        }
    }
    return wrong;
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A variables file of the groups G..T, V, W and Z, 16 values each.
inline QByteArray VarFileOf(int base)
{
    QByteArray out;
    for (char letter : kVarLetters) {
        out += QByteArray(1, letter) + "\r\n";
        for (int i = 0; i < 16; ++i)
            out += QByteArray::number(base + i * 3) + (i < 15 ? "," : "\r\n");
    }
    return out;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// One transfer of the channel window: its menu entry (1 save, 2 load), the file dialog typed into,
// the question of a file that is there answered Yes, the load's warning answered with Enter, then
// the closing message, copied and answered with Enter. From the last of those boxes gone to the
// closing message: `took`, and the longest stand-still in it.
struct Transfer {
    double took = 0, still = 0;
    QString message;
    QImage box; // the closing message as it showed
};

inline bool RunTransfer(Desk& desk, const MappedWindow& chann, int entry, const QString& path, Transfer& out,
                 const std::function<void()>& beforeEnter = {})
{
    const QString dialog = entry == 1 ? QStringLiteral("Save As") : QStringLiteral("Open");
    const MappedWindow* files = desk.Menu(chann, QStringList{QStringLiteral("Right")} + Down(entry - 1), dialog);
    if (!files)
        return false;
    const xcb_window_t filesId = files->id;
    const double typed = WallSeconds();
    desk.wm.Type(path);
    if (beforeEnter)
        beforeEnter();
    desk.wm.Keys({QStringLiteral("Return")});
    double from = 0;
    // The file dialog goes, or asks first whether the file that is there is to be replaced.
    desk.wm.PingFor(kPatience, [&] {
        for (const MappedWindow& w : desk.wm.Windows())
            if (w.id == filesId && w.goneAt > 0)
                return (from = w.goneAt) > 0;
        const MappedWindow* asks = desk.wm.Find(QString(), typed);
        return asks && asks->id != filesId;
    });
    if (from == 0) {
        const MappedWindow* asks = desk.wm.Find(QString(), typed);
        if (!asks)
            return false;
        desk.wm.Keys({QStringLiteral("y")});
        from = desk.wm.WaitUntilGone(filesId, kPatience);
        if (from == 0)
            return false;
    }
    if (entry == 2) {
        const MappedWindow* warning = desk.wm.WaitForWindow(QStringLiteral("Load"), kPatience, from);
        if (!warning)
            return false;
        const xcb_window_t warningId = warning->id;
        desk.wm.Keys({QStringLiteral("Return")});
        from = desk.wm.WaitUntilGone(warningId, kPatience);
        if (from == 0)
            return false;
    }
    // Whatever box comes next is the closing message, whatever its title.
    const MappedWindow* done = desk.wm.WaitForWindow(QString(), 900, from);
    if (!done)
        return false;
    const MappedWindow doneWindow = *done;
    const xcb_window_t doneId = done->id;
    out.took = done->mappedAt - from;
    out.still = desk.wm.LongestStandStill(from, done->mappedAt);
    desk.wm.PingFor(0.3);
    out.box = desk.wm.Grab(doneId);
    out.message = Said(desk, doneWindow);
    desk.wm.Keys({QStringLiteral("Return")});
    return desk.wm.WaitUntilGone(doneId, kPatience) > 0;
}

// Keeps a picture of a box as TOVMAR_BENCH_SHOTS/<name>.png when that folder is given, so that a
// message whose text the box does not copy can be read afterwards.
inline void KeepShot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("TOVMAR_BENCH_SHOTS");
    if (dir.isEmpty() || image.isNull())
        return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The channel window of unit 1 from the main window's menu (Tools: Settings, Installation, adjust
// channels); nullptr when it did not open.
inline const MappedWindow* OpenChannels(ProgramRun& run)
{
    const MappedWindow* chann = run.desk.Menu(run.main, Down(3), QStringLiteral("Tovmar-1:   Channels"));
    if (chann)
        run.desk.wm.PingFor(3);
    return chann;
}

} // namespace
