#include "operation/PidSettings.h"

#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "link/Link.h"
#include "operation/ControllerSettings.h"
#include "state/Context.h"

namespace {

constexpr std::array<char, 4> kLetters = {'P', 'N', 'V', 'T'};

QString Shown(int param, int value)
{
    return param == PidValues::P ? FormatTwentieths(value) : FormatFixed(value, 0);
}

} // namespace

PidValues::PidValues(Context& ctx) : ctx_(ctx), test_(ctx.core.CurTest)
{
    Select(0);
}

void PidValues::Select(int row)
{
    if (row < 0 || row >= static_cast<int>(kPidPresets.size()))
        return;
    Row = row;
    const PidPreset& p = kPidPresets[static_cast<size_t>(row)];
    const std::array<int16_t, 4> values = {p.P, p.N, p.V, p.T};
    for (int k = P; k <= T; ++k)
        TBox[static_cast<size_t>(k + 1)] = Shown(k, values[static_cast<size_t>(k)]);
}

void PidValues::Read()
{
    Select(0);
    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(test_)];
    LinkState& link = ctx_.link;
    link.CommUnit = rec.UnitNo;
    link.CommIndex = rec.CtrlInput;
    int sum = 0;
    bool gone = false;
    for (int k = P; k <= T; ++k) {
        const auto i = static_cast<size_t>(k);
        link.CommUnit = rec.UnitNo;
        link.CommIndex = rec.CtrlInput;
        link.CommAddr = QString(QLatin1Char(kLetters[i]));
        // Asked again while its answer is lost; not asked at all once an earlier read found the
        // unit gone (its box shows "?" as for a read that failed).
        unknown_[i] = gone || !AskAgainWhenLost(ctx_, ReadUnitVar);
        gone = gone || (unknown_[i] && UnitGone(ctx_, rec.UnitNo));
        if (unknown_[i]) {
            TBox[i + 1] = QStringLiteral("?");
            continue;
        }
        Cur[i] = link.CommValue;
        TBox[i + 1] = Shown(k, link.CommValue);
        sum += link.CommValue;
    }
    for (int row = 1; row < static_cast<int>(kPidPresets.size()); ++row) {
        if (kPidPresets[static_cast<size_t>(row)].Sum() == sum) {
            Select(row);
            break;
        }
    }
}

std::array<bool, 4> PidValues::Changed() const
{
    std::array<bool, 4> changed{};
    for (int k = P; k <= T; ++k) {
        const auto i = static_cast<size_t>(k);
        const QString& text = TBox[i + 1];
        // P compares in the unit's counts (its box shows them exactly, so a box left as it was is
        // no change), the times as typed: a fraction always counts as a change.
        if (unknown_[i])
            changed[i] = HoldsNumber(text); // never a 0 written from a "?"
        else
            changed[i] = Counts(k) != Cur[i];
    }
    return changed;
}

double PidValues::Counts(int param) const
{
    const double value = ParseDecimal(TBox[static_cast<size_t>(param + 1)]);
    return param == P ? ToSingle(value * 20) : value;
}

bool PidValues::CheckEntries(const std::array<bool, 4>& changed)
{
    // Only what the operator changed is checked: a unit may hold a value outside the dialog's
    // ranges (set by another tool, or as it left the works), and a box left as it was read is
    // neither written nor a reason to refuse the others.
    const struct {
        const char* name;
        double min;
        double max;
    } checks[] = {{"proportional", 1, 500}, {"integral", 0, 10000}, {"derivative", 0, 10000}, {"filter for setpoint", 0, 10000}};
    for (int k = P; k <= T; ++k) {
        const auto i = static_cast<size_t>(k);
        if (changed[i] && !CheckRange(ctx_, QLatin1String(checks[i].name), ParseDecimal(TBox[i + 1]), checks[i].min, checks[i].max))
            return false;
    }
    return true;
}

bool PidValues::Ok(const std::function<void()>& wait)
{
    const int unit = ctx_.core.TestTable[static_cast<size_t>(test_)].UnitNo;
    if (!CheckUnitConnected(ctx_, unit))
        return false;
    const std::array<bool, 4> changed = Changed();
    if (!CheckEntries(changed))
        return false;
    for (int k = P; k <= T; ++k)
        if (changed[static_cast<size_t>(k)])
            Cur[static_cast<size_t>(k)] = static_cast<int16_t>(RoundToEven(Counts(k)));

    if (ShowMessage(ctx_, QStringLiteral("new parameters"), QStringLiteral("controller"), MsgOkCancel, MsgQuestion) !=
        MsgAnswerOk)
        return true;

    const TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(test_)];
    // Every request is asked again while its answer is lost.
    UnitCommand cmd(ctx_, rec.UnitNo);
    if (!cmd.Read('Z', rec.CtrlInput)) {
        // Without the status there is nothing to switch back to afterwards: the controller is
        // left as it runs and nothing is written.
        ShowMessage(ctx_, QStringLiteral("failed") + CrLf + cmd.FailureText(), QStringLiteral("controller"), MsgOkOnly,
                    MsgExclamation);
        return true;
    }
    const int16_t oldStatus = ctx_.link.CommValue;
    if (cmd.Write('Z', rec.CtrlInput, 0)) {
        for (int k = P; k <= T; ++k)
            if (changed[static_cast<size_t>(k)])
                cmd.Write(kLetters[static_cast<size_t>(k)], rec.CtrlInput, Cur[static_cast<size_t>(k)]);
    }
    // The unit settles with the new parameters before the controller runs again; a write that
    // did not get through leaves nothing to wait for.
    if (wait && !cmd.Failed())
        wait();
    // The controller gets its status back also after a write that failed (the switching off may
    // have been taken even without its acknowledgement).
    // Asked with every try, also of a unit that has just left one unanswered: a controller left
    // switched off is worse than the wait.
    UnitCommand back(ctx_, rec.UnitNo, true);
    back.Write('Z', rec.CtrlInput, oldStatus);
    if (cmd.Failed() || back.Failed()) {
        QString text = QStringLiteral("failed");
        if (cmd.Failed())
            text += CrLf + cmd.FailureText();
        text += CrLf + (back.Failed() ? back.FailureText() : QStringLiteral("the controller's status is back: ") + back.Changed().join(QString()));
        ShowMessage(ctx_, text, QStringLiteral("controller"), MsgOkOnly, MsgExclamation);
    }
    return true;
}
