#include "service/VarFile.h"

#include "core/CommonDialogs.h"
#include "core/DataFile.h"
#include "core/Helpers.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "service/ChannelSteps.h"
#include "state/Context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>

namespace {

int LetterNo(char c)
{
    const char* p = c ? std::strchr(VarFileLetters, c) : nullptr;
    return p ? static_cast<int>(p - VarFileLetters) : -1;
}

// A signed decimal integer of 16 bits: an optional sign ("+" or "-") and digits, leading zeros
// allowed ("+11", "00000005"); anything else in the field, or a value out of range, is none.
std::optional<int16_t> ParseValue(QByteArray field)
{
    field = field.trimmed();
    qsizetype i = 0;
    const bool negative = i < field.size() && field[i] == '-';
    if (i < field.size() && (field[i] == '-' || field[i] == '+'))
        ++i;
    if (i == field.size())
        return std::nullopt;
    long v = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            return std::nullopt;
        v = v * 10 + (field[i] - '0');
        // Past any 16-bit value: stop before the sum could overflow.
        if (v > 32768)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < -32768 || v > 32767)
        return std::nullopt;
    return static_cast<int16_t>(v);
}

// The largest variables file that is read: its 34 lines, each as long as a line edited by hand
// may be (blanks, leading zeros, a comment passed over), far beyond the 113 characters of the
// longest line the program writes.
constexpr qint64 kLongestVarLine = 4096;
constexpr qint64 kLargestVarFile = 34 * kLongestVarLine;

QString Position(char letter, int index)
{
    return QString(QLatin1Char(letter)) + QString::number(index).rightJustified(2, QLatin1Char('0'));
}

// The positions not marked in `done`, runs of them written as their first and last: "H02 to Z15".
QString Runs(const QStringList& positions, const std::vector<bool>& done)
{
    QStringList runs;
    for (qsizetype i = 0; i < positions.size();) {
        if (done[static_cast<size_t>(i)]) {
            ++i;
            continue;
        }
        qsizetype last = i;
        while (last + 1 < positions.size() && !done[static_cast<size_t>(last + 1)])
            ++last;
        runs << (last == i ? positions[i] : positions[i] + QStringLiteral(" to ") + positions[last]);
        i = last + 1;
    }
    return runs.join(QStringLiteral(", "));
}

// The requests of one transfer, made one after the other inside the menu's click, with nothing
// else using the line meanwhile.
//
// After a request that got no answer in time the link keeps the line quiet for the late answer,
// and a window's request to that unit would fail at once without going out: every value after a
// lost answer would be lost with it. So each request first waits the quiet out (about a second at
// most, and only after a lost answer): one lost answer costs its own value, no more.
//
// A unit that leaves two requests in a row without an answer (none in time, or the port failed)
// is taken as gone, switched off or behind a lost line, and the transfer ends there instead of
// holding the program for every remaining value. A rejected or garbled reply is an answer.
class UnitRequests {
public:
    explicit UnitRequests(ChannelSteps& steps) : steps_(steps) {}

    // True when the unit delivered the value (in CommValue).
    bool Read(char letter, int index)
    {
        WaitOutQuiet(steps_.ctx());
        const bool ok = steps_.Read(letter, index);
        Count(letter, index);
        return ok;
    }
    // True when the unit acknowledged the write.
    bool Write(char letter, int index, int value)
    {
        WaitOutQuiet(steps_.ctx());
        steps_.Write(letter, index, value);
        Count(letter, index);
        const LinkState& l = steps_.ctx().link;
        return l.CommUnit >= 0 && l.CommUnit <= 7 && l.UnitStatus[static_cast<size_t>(l.CommUnit)] == StatusOk;
    }
    bool Gone() const { return inRow_ >= 2; }
    // "Tovmar-2 does not answer:  K05, K06": the unit and the values it left without an answer.
    QString GoneText() const
    {
        return QStringLiteral("Tovmar-%1 does not answer:  ").arg(steps_.ctx().sup.SelectedUnit) + missed_.join(QStringLiteral(", "));
    }

private:
    void Count(char letter, int index)
    {
        const int16_t s = steps_.ctx().link.CommStatus;
        if (s != StatusTimeout && s != StatusCommError) {
            inRow_ = 0;
            missed_.clear();
            return;
        }
        ++inRow_;
        // A write tried twice names its value once.
        const QString at = Position(letter, index);
        if (!missed_.contains(at))
            missed_ << at;
    }

    ChannelSteps& steps_;
    int inRow_ = 0;
    QStringList missed_;
};

} // namespace

QByteArray VarFileText(const std::array<std::array<int16_t, 16>, 17>& values)
{
    QByteArray out;
    for (int g = 0; g < 17; ++g) {
        out += VarFileLetters[g];
        out += "\r\n";
        for (int i = 0; i < 16; ++i) {
            out += QByteArray::number(values[static_cast<size_t>(g)][static_cast<size_t>(i)]);
            out += i < 15 ? "," : "\r\n";
        }
    }
    return out;
}

std::vector<VarGroup> ParseVarFile(const QByteArray& data, bool& endsAtZ)
{
    // Fields end at a comma or a line end; a CR LF is one line end. They are taken one at a time,
    // so nothing behind the Z group is looked at.
    qsizetype pos = 0;
    auto next = [&](QByteArray& field) {
        if (pos >= data.size())
            return false;
        const qsizetype from = pos;
        while (pos < data.size()) {
            const char c = data[pos];
            if (c == ',' || c == '\n' || c == '\r') {
                field = data.mid(from, pos - from);
                ++pos;
                if (c == '\r' && pos < data.size() && data[pos] == '\n')
                    ++pos;
                return true;
            }
            ++pos;
        }
        field = data.mid(from); // the last field, without a line end
        return true;
    };

    std::vector<VarGroup> groups;
    endsAtZ = false;
    QByteArray head;
    while (next(head)) {
        if (head.size() != 1 || LetterNo(head[0]) < 0)
            continue;
        VarGroup g;
        g.letter = head[0];
        QByteArray field;
        for (int i = 0; i < 16; ++i) {
            if (!next(field)) {
                g.complete = false;
                break;
            }
            g.values[static_cast<size_t>(i)] = ParseValue(field);
            if (!g.values[static_cast<size_t>(i)])
                g.complete = false;
        }
        groups.push_back(g);
        if (g.letter == 'Z') {
            endsAtZ = g.complete;
            break;
        }
        if (!g.complete)
            break;
    }
    return groups;
}

bool LoadSkips(char letter, int index)
{
    return letter == 'R' || letter == 'S' || (letter == 'I' && index == 0);
}

bool SelectVarFile(Context& ctx)
{
    UiState& ui = ctx.ui;
    ui.DlgFileName.clear();
    ui.DlgDir = ctx.core.AppPath;
    ui.DlgExt = QStringLiteral("var");
    ui.DlgFilter = QStringLiteral("variables  (*.var)|*.var");
    ShowFileDialog(ctx);
    const bool ok = !ui.DlgPath.isEmpty();
    if (!ctx.core.AppPath.isEmpty() && QDir(QDir::currentPath()) != QDir(ctx.core.AppPath))
        QDir::setCurrent(ctx.core.AppPath);
    return ok;
}

void Mnu_Save_Click(ChannelSteps& steps)
{
    Context& ctx = steps.ctx();
    ChannelView& view = steps.view();
    ctx.ui.DlgMode = 1;
    if (!SelectVarFile(ctx))
        return;
    // Truncating a test's data file here would leave its recording writing rows into a file
    // without its header.
    if (const QString refused = SaveRefusedText(ctx, ctx.ui.DlgPath); !refused.isEmpty()) {
        ShowMessage(ctx, refused, ctx.ui.DlgFileName, MsgOkOnly, MsgExclamation);
        return;
    }
    view.EnableMenus(false);
    view.ShowInstr(true, QString());
    const int16_t found = steps.ChannState;

    // The values go into a new file beside the old one, which keeps its place until all of them are
    // on the disk: a kill during the reads, a unit that stops answering or a full disk leaves the
    // old file as it was. A file that cannot be made is found before the unit is read.
    const QString path = ctx.ui.DlgPath;
    const bool existed = QFileInfo::exists(path);
    QString error;
    FileReplacement file;
    UnitRequests unit(steps);
    QStringList notRead;
    if (!file.Begin(path, error)) {
        steps.ChannState = 54;
    } else {
        steps.ChannState = 50;
        ctx.link.CommUnit = ctx.sup.SelectedUnit;
        QByteArray text;
        for (int g = 0; g < 17 && !unit.Gone(); ++g) {
            const char letter = VarFileLetters[g];
            text += letter;
            text += "\r\n";
            for (int i = 0; i < 16; ++i) {
                view.ShowInstr(true, Position(letter, i));
                if (!unit.Read(letter, i)) {
                    steps.ChannState = 53;
                    notRead << Position(letter, i);
                }
                if (unit.Gone())
                    break;
                // The line keeps its 16 values: after a failed read, the last value delivered.
                text += QByteArray::number(ctx.link.CommValue);
                text += i < 15 ? "," : "\r\n";
            }
        }
        // A unit that stopped answering leaves the chosen file as it was: what the file would hold
        // from there on was never read.
        if (unit.Gone())
            file.Abandon();
        else if (!file.Write(text, error) || !file.Commit(error))
            steps.ChannState = 53;
    }

    const QString title = ctx.ui.DlgFileName;
    // A file that could not be written is named under the message, with the system's reason.
    const QString reason = error.isEmpty() ? QString() : CrLf + path + QStringLiteral(": ") + CrLf + error;
    if (unit.Gone()) {
        const QString kept = existed ? QStringLiteral("  is left as it was") : QStringLiteral("  is not made");
        ShowMessage(ctx, QStringLiteral("Cancelled !") + CrLf + unit.GoneText() + CrLf + title + kept, title, MsgOkOnly,
                    MsgExclamation);
    } else if (steps.ChannState == 50) {
        ShowMessage(ctx, QStringLiteral("File written !"), title, MsgOkOnly, MsgInformation);
    } else if (steps.ChannState == 53) {
        // The values that are not the unit's are named, so that the file is not taken for a whole one.
        const QString which = notRead.isEmpty() ? QString() : CrLf + QStringLiteral("not read:  ") + notRead.join(QStringLiteral(", "));
        ShowMessage(ctx, QStringLiteral("Error in file !") + which + reason, title, MsgOkOnly, MsgExclamation);
    } else {
        ShowMessage(ctx, QStringLiteral("Cancelled !") + reason, title, MsgOkOnly, MsgExclamation);
    }
    view.ShowInstr(false, QString());
    steps.ChannState = found;
    view.EnableMenus(true);
}

void Mnu_Load_Click(ChannelSteps& steps)
{
    Context& ctx = steps.ctx();
    ChannelView& view = steps.view();
    ctx.ui.DlgMode = 0;
    if (!SelectVarFile(ctx))
        return;
    if (ShowMessage(ctx, QStringLiteral("WARNING:  existing data will be overwritten"), QStringLiteral("Load"), MsgOkCancel,
                    MsgQuestion) != MsgAnswerOk)
        return;
    view.EnableMenus(false);
    SetBusyPointer(true);
    view.ShowInstr(true, QString());

    // Only a regular file is read: a named pipe would hold the program in its open. A file larger
    // than a variables file can be is refused from its size, before a byte of it is read.
    QByteArray data;
    QString refused;
    UnitRequests unit(steps);
    // The positions the file gives a value for, in the order they are written, and whether the
    // unit took each: what it did not take is named at the end.
    QStringList positions;
    std::vector<bool> taken;
    bool writeFailed = false;
    if (!ReadRegularFile(ctx.ui.DlgPath, kLargestVarFile, data, refused)) {
        // The timer idles under the message.
        steps.ChannState = 53;
    } else {
        steps.ChannState = 51;
        ctx.link.CommUnit = ctx.sup.SelectedUnit;
        bool endsAtZ = false;
        const std::vector<VarGroup> groups = ParseVarFile(data, endsAtZ);
        for (const VarGroup& g : groups) {
            for (int i = 0; i < 16; ++i) {
                if (!LoadSkips(g.letter, i) && g.values[static_cast<size_t>(i)]) {
                    positions << Position(g.letter, i);
                    taken.push_back(false);
                }
            }
        }
        // Only the positions read from the file are written; a group cut short or holding a field
        // that is no 16-bit integer ends the load after it.
        size_t next = 0;
        for (const VarGroup& g : groups) {
            for (int i = 0; i < 16 && !unit.Gone(); ++i) {
                const auto& v = g.values[static_cast<size_t>(i)];
                if (LoadSkips(g.letter, i) || !v)
                    continue;
                view.ShowInstr(true, Position(g.letter, i));
                // Once more after a write that was not acknowledged, unless the unit is gone.
                const bool ok = unit.Write(g.letter, i, *v) || (!unit.Gone() && unit.Write(g.letter, i, *v));
                taken[next++] = ok;
                if (!ok) {
                    writeFailed = true;
                    steps.ChannState = 53;
                }
            }
            if (!g.complete || unit.Gone())
                steps.ChannState = 53;
            if (steps.ChannState != 51)
                break;
            if (g.letter == 'Z')
                steps.ChannState = 52;
        }
        if (steps.ChannState == 51 || (steps.ChannState == 52 && !endsAtZ))
            steps.ChannState = 53; // the file ended before Z
    }

    SetBusyPointer(false);
    view.ShowInstr(false, QString());
    const QString title = ctx.ui.DlgFileName;
    if (steps.ChannState == 52) {
        ShowMessage(ctx, QStringLiteral("File loaded !"), title, MsgOkOnly, MsgInformation);
    } else if (!refused.isEmpty()) {
        ShowMessage(ctx, QStringLiteral("Error") + CrLf + ctx.ui.DlgPath + QStringLiteral(": ") + CrLf + refused, title,
                    MsgOkOnly, MsgExclamation);
    } else if (writeFailed) {
        // What of the file the unit did not get: the writes that failed, and whatever of the file
        // the load did not come to after them.
        const QString gone = unit.Gone() ? CrLf + unit.GoneText() : QString();
        ShowMessage(ctx, QStringLiteral("Error") + gone + CrLf + QStringLiteral("not written:  ") + Runs(positions, taken), title,
                    MsgOkOnly, MsgExclamation);
    } else {
        ShowMessage(ctx, QStringLiteral("Error"), title, MsgOkOnly, MsgExclamation);
    }
    steps.RedrawSheet();
    steps.ChannState = 10;
    view.EnableMenus(true);
}
