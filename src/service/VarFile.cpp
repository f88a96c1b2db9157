#include "service/VarFile.h"

#include "core/CommonDialogs.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "core/UnitRequests.h"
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

#include <algorithm>
#include <cstring>
#include <deque>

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
// and a window's request to that unit would fail at once without going out. So each request
// first waits the quiet out: a lost answer costs about 1.1 s (the request's 0.11 s and the rest
// of the quiet), and nothing else.
//
// A value that the unit did not deliver (no answer, or a refused or garbled one) is asked again,
// up to kTries times in all: a saved file holds only values the unit gave, and a load's write
// counts only when acknowledged (writing a value again does no harm). With one answer in ten lost
// at random, two tries leave a value unread once in a hundred, and 93 saves of 272 values in 100
// would miss one; four tries leave one in 10,000, and about 97 saves in 100 read every value.
//
// When to give up, with p the share of answers lost (each lost answer costs 1.1 s):
// - A unit switched off, or behind a lost line, answers nothing: kGoneInRow requests in a row
//   without an answer end the transfer, after about 5.5 s. A unit on a lossy line meets such a run
//   by chance too, about 300 x p^5 times a transfer: 0.3 % of the transfers at p = 10 % (three in a
//   row would end one in four of them, four in a row 3 %).
// - At p = 10 % a save loses some 30 answers and takes 35-40 s, 45-50 s in one try of ten; from
//   about p = 15 % on, most transfers cannot finish in the time below. A unit that left
//   kRecentUnanswered of its last kRecentRequests requests without an answer (every other one
//   lost) would only hold the program for nothing: the transfer ends there, after about 11 s. At
//   p = 10 % that comes once in some 2,000 transfers.
// - Whatever the pattern of the losses (one in three, one in six), the transfer ends once kSeconds
//   of the program's clock have gone by, at most about 1.2 s later (a request and its quiet): within
//   a minute, and above what a transfer at p = 10 % takes in its slower tries (a bound of 45 s
//   would cut one save in ten short).
// A rejected or garbled reply is an answer: the unit is there. The tries are those of every
// request of the operator (core/UnitRequests.h); a transfer waits out the quiet before its first
// try as well, and adds its own ends below.
constexpr int kTries = kCommandTries;
constexpr int kGoneInRow = 5;
constexpr size_t kRecentRequests = 20;
constexpr int kRecentUnanswered = 10;
constexpr double kSeconds = 55;

class UnitRequests {
public:
    explicit UnitRequests(ChannelSteps& steps) : steps_(steps), start_(steps.ctx().clock.Monotonic()) {}

    // True when the unit delivered the value (in CommValue), on one of the tries.
    bool Read(char letter, int index)
    {
        return Ask(letter, index, [&] { return steps_.Read(letter, index); });
    }
    // True when the unit acknowledged the write, on one of the tries.
    bool Write(char letter, int index, int value)
    {
        return Ask(letter, index, [&] {
            steps_.Write(letter, index, value);
            const LinkState& l = steps_.ctx().link;
            return l.CommUnit >= 0 && l.CommUnit <= 7 && l.UnitStatus[static_cast<size_t>(l.CommUnit)] == StatusOk;
        });
    }
    // The last write that failed went out on a try whose acknowledgement did not come: the unit
    // may have carried it out.
    bool MayHaveTaken() const { return lastLost_; }
    // The transfer is to end: the unit is gone, loses too many answers, or the time is up.
    bool Stopped() const { return stop_ != Stop::None; }
    // The values the unit did not deliver or acknowledge in all their tries, the transfer going on.
    bool GaveUp() const { return !gaveUp_.isEmpty(); }
    // Why those values failed, naming the unit, the values and what their tries got: "Tovmar-2 did
    // not acknowledge G12:  4 writes in a row without an answer", "... 4 reads each: 7 without an
    // answer, 1 refused". Lost answers point to the line (the cable, the bus), refusals to the
    // unit or the file.
    QString GaveUpText(bool writes) const
    {
        if (gaveUp_.isEmpty())
            return QString();
        QString text = QStringLiteral("Tovmar-%1 ").arg(steps_.ctx().sup.SelectedUnit)
            + (writes ? QStringLiteral("did not acknowledge ") : QStringLiteral("did not deliver ")) + gaveUp_.join(QStringLiteral(", "))
            + QStringLiteral(":  %1 ").arg(kTries) + (writes ? QStringLiteral("writes") : QStringLiteral("reads"))
            + (gaveUp_.size() == 1 ? QStringLiteral(" in a row") : QStringLiteral(" each"));
        const struct {
            int count;
            const char* how;
        } kinds[] = {{gaveUpLost_, "without an answer"}, {gaveUpRefused_, "refused"}, {gaveUpGarbled_, "answered garbled"}};
        QStringList parts;
        for (const auto& k : kinds)
            if (k.count > 0)
                parts << QStringLiteral("%1 %2").arg(k.count).arg(QLatin1String(k.how));
        // All tries alike: how they went, without counting them again.
        if (parts.size() == 1)
            return text + QLatin1Char(' ') + parts.front().section(QLatin1Char(' '), 1);
        return text + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    }
    // Why, naming the unit: "Tovmar-2 does not answer:  K05, K06" (the values of the requests in a
    // row without an answer), or how many requests it left without an answer.
    QString StopText() const
    {
        const QString unit = QStringLiteral("Tovmar-%1").arg(steps_.ctx().sup.SelectedUnit);
        switch (stop_) {
        case Stop::Gone:
            return unit + QStringLiteral(" does not answer:  ") + missed_.join(QStringLiteral(", "));
        case Stop::Lossy:
            return unit + QStringLiteral(" leaves requests without an answer:  %1 of the last %2")
                              .arg(kRecentUnanswered)
                              .arg(kRecentRequests);
        case Stop::Time:
            return unit + QStringLiteral(" leaves requests without an answer:  %1 of %2 in %3 s")
                              .arg(unanswered_)
                              .arg(requests_)
                              .arg(qRound(elapsed_));
        case Stop::None:
            break;
        }
        return QString();
    }

private:
    enum class Stop { None, Gone, Lossy, Time };

    template <class Request>
    bool Ask(char letter, int index, Request request)
    {
        int lost = 0;
        int refused = 0;
        int garbled = 0;
        lastLost_ = false;
        for (int t = 0; t < kTries && !Stopped(); ++t) {
            elapsed_ = steps_.ctx().clock.Monotonic() - start_;
            if (elapsed_ >= kSeconds) {
                stop_ = Stop::Time;
                break;
            }
            WaitOutQuiet(steps_.ctx());
            const bool ok = request();
            const bool answered = Count(letter, index);
            if (ok)
                return true;
            ++(!answered ? lost : steps_.ctx().link.CommStatus == StatusRejected ? refused : garbled);
            lastLost_ = lastLost_ || !answered;
        }
        // Every try made, and the transfer goes on: the value itself failed.
        if (lost + refused + garbled == kTries && !Stopped()) {
            gaveUp_ << Position(letter, index);
            gaveUpLost_ += lost;
            gaveUpRefused_ += refused;
            gaveUpGarbled_ += garbled;
        }
        return false;
    }

    // Counts a request; true when the unit answered it, whatever the answer.
    bool Count(char letter, int index)
    {
        ++requests_;
        const int16_t s = steps_.ctx().link.CommStatus;
        const bool answered = s != StatusTimeout && s != StatusCommError;
        recent_.push_back(!answered);
        if (recent_.size() > kRecentRequests)
            recent_.pop_front();
        if (answered) {
            inRow_ = 0;
            missed_.clear();
            return true;
        }
        ++unanswered_;
        ++inRow_;
        // A value tried again is named once.
        const QString at = Position(letter, index);
        if (!missed_.contains(at))
            missed_ << at;
        if (inRow_ >= kGoneInRow)
            stop_ = Stop::Gone;
        else if (std::count(recent_.cbegin(), recent_.cend(), true) >= kRecentUnanswered)
            stop_ = Stop::Lossy;
        return false;
    }

    ChannelSteps& steps_;
    const double start_;
    double elapsed_ = 0;
    Stop stop_ = Stop::None;
    int requests_ = 0;
    int unanswered_ = 0;
    int inRow_ = 0;
    QStringList missed_;
    std::deque<bool> recent_; // of the last requests: true for one without an answer
    // The values given up after all their tries, and how many of those tries got no answer, a
    // refusal ("?") or an answer that could not be read.
    QStringList gaveUp_;
    int gaveUpLost_ = 0;
    int gaveUpRefused_ = 0;
    int gaveUpGarbled_ = 0;
    bool lastLost_ = false;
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

QString TransferText(char letter, int index, int number, int total)
{
    return Position(letter, index) + QStringLiteral("    %1 of %2").arg(number).arg(total);
}

bool VarTransferRunning(const ChannelSteps& steps)
{
    return steps.ChannState == 50 || steps.ChannState == 51;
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
    //
    // Only a file of the unit's own values is written. In the place of a value that was not read
    // there is none of the unit's, and any other (the last value delivered) would go into a unit
    // with the next load of the file, unnoticed: a unit is copied or restored from this file. A save
    // that did not read every value leaves the chosen file as it was, and names the values; the
    // unit still holds them all, and the next save may read them.
    const QString path = ctx.ui.DlgPath;
    const bool existed = QFileInfo::exists(path);
    QString error;
    FileReplacement file;
    UnitRequests unit(steps);
    QStringList positions;
    std::vector<bool> read;
    bool written = false;
    if (!file.Begin(path, error)) {
        steps.ChannState = 54;
    } else {
        steps.ChannState = 50;
        ctx.link.CommUnit = ctx.sup.SelectedUnit;
        std::array<std::array<int16_t, 16>, 17> values{};
        for (int g = 0; g < 17; ++g) {
            const char letter = VarFileLetters[g];
            for (int i = 0; i < 16; ++i) {
                positions << Position(letter, i);
                // What the save did not come to is not read either.
                bool ok = false;
                if (!unit.Stopped()) {
                    view.ShowInstr(true, TransferText(letter, i, g * 16 + i + 1, 17 * 16));
                    view.Refresh();
                    ok = unit.Read(letter, i);
                }
                if (ok)
                    values[static_cast<size_t>(g)][static_cast<size_t>(i)] = ctx.link.CommValue;
                else
                    steps.ChannState = 53;
                read.push_back(ok);
            }
        }
        if (steps.ChannState != 50)
            file.Abandon();
        else if (file.Write(VarFileText(values), error) && file.Commit(error))
            written = true;
        else
            steps.ChannState = 53;
    }

    const QString title = ctx.ui.DlgFileName;
    // A file that could not be written is named under the message, with the system's reason.
    const QString reason = error.isEmpty() ? QString() : CrLf + path + QStringLiteral(": ") + CrLf + error;
    const bool allRead = std::find(read.cbegin(), read.cend(), false) == read.cend();
    if (written) {
        ShowMessage(ctx, QStringLiteral("File written !"), title, MsgOkOnly, MsgInformation);
    } else if (!allRead) {
        const QString why = unit.Stopped() ? CrLf + unit.StopText() : unit.GaveUp() ? CrLf + unit.GaveUpText(false) : QString();
        const QString kept = existed ? QStringLiteral("  is left as it was") : QStringLiteral("  is not made");
        ShowMessage(ctx,
                    QStringLiteral("Cancelled !") + why + CrLf + QStringLiteral("not read:  ") + Runs(positions, read) + CrLf
                        + title + kept,
                    title, MsgOkOnly, MsgExclamation);
    } else if (steps.ChannState == 53) {
        ShowMessage(ctx, QStringLiteral("Error in file !") + reason, title, MsgOkOnly, MsgExclamation);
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
    // unit took each: what it did not take is named at the end, apart from the writes whose
    // acknowledgement was lost, which the unit may have taken.
    QStringList positions;
    std::vector<bool> taken;
    std::vector<bool> maybe;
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
                    maybe.push_back(false);
                }
            }
        }
        // Only the positions read from the file are written; a group cut short or holding a field
        // that is no 16-bit integer ends the load after it.
        size_t next = 0;
        for (const VarGroup& g : groups) {
            for (int i = 0; i < 16 && !unit.Stopped(); ++i) {
                const auto& v = g.values[static_cast<size_t>(i)];
                if (LoadSkips(g.letter, i) || !v)
                    continue;
                view.ShowInstr(true, TransferText(g.letter, i, static_cast<int>(next) + 1, static_cast<int>(positions.size())));
                view.Refresh();
                // Written again while it is not acknowledged, unless the transfer is to end.
                const bool ok = unit.Write(g.letter, i, *v);
                maybe[next] = !ok && unit.MayHaveTaken();
                taken[next++] = ok;
                if (!ok) {
                    writeFailed = true;
                    steps.ChannState = 53;
                }
            }
            if (!g.complete || unit.Stopped())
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
        const QString why = unit.Stopped() ? CrLf + unit.StopText() : unit.GaveUp() ? CrLf + unit.GaveUpText(true) : QString();
        std::vector<bool> notWritten(taken.size());
        std::vector<bool> notMaybe(taken.size());
        for (size_t k = 0; k < taken.size(); ++k) {
            notWritten[k] = taken[k] || maybe[k];
            notMaybe[k] = !maybe[k];
        }
        const QString written = Runs(positions, notWritten);
        const QString mayHave = Runs(positions, notMaybe);
        QString text = QStringLiteral("Error") + why;
        if (!written.isEmpty())
            text += CrLf + QStringLiteral("not written:  ") + written;
        if (!mayHave.isEmpty())
            text += CrLf + mayHave + QStringLiteral(" may have been taken");
        ShowMessage(ctx, text, title, MsgOkOnly, MsgExclamation);
    } else {
        ShowMessage(ctx, QStringLiteral("Error"), title, MsgOkOnly, MsgExclamation);
    }
    steps.RedrawSheet();
    steps.ChannState = 10;
    view.EnableMenus(true);
}
