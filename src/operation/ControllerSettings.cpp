#include "operation/ControllerSettings.h"

#include "core/Helpers.h"
#include "core/UnitRequests.h"
#include "link/Link.h"
#include "state/Context.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

const QString kUnknown = QStringLiteral("?");

} // namespace

int32_t RoundToEven(double value)
{
    // Independent of the floating-point rounding mode somebody may have set.
    const double low = std::floor(value);
    const double diff = value - low;
    double r = low;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(low, 2.0) != 0.0))
        r = low + 1.0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

QString FormatTwentieths(int16_t count)
{
    return FormatFixed(count / 20.0, count % 2 == 0 ? 1 : 2);
}

bool HoldsNumber(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool HourMode(const Settings& settings)
{
    return settings.VerType.startsWith(u'H');
}

ControllerValues::ControllerValues(Context& ctx) : ctx_(ctx), test_(ctx.core.CurTest), hour_(HourMode(ctx.settings))
{
}

void ControllerValues::Read()
{
    TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(test_)];
    LinkState& link = ctx_.link;
    link.CommUnit = rec.UnitNo;
    link.CommIndex = rec.CtrlInput;
    // Reads one variable, again while its answer is lost; false (and the value unknown for this
    // opening) when the unit did not answer any try.
    // Once a read finds the unit gone, the later ones are not asked: their boxes show "?".
    bool gone = false;
    auto read = [&](Var var, const char* letter) {
        link.CommUnit = rec.UnitNo;
        link.CommIndex = rec.CtrlInput;
        link.CommAddr = QString::fromLatin1(letter);
        unknown_[var] = gone || !AskAgainWhenLost(ctx_, ReadUnitVar);
        gone = gone || (unknown_[var] && UnitGone(ctx_, rec.UnitNo));
        return !unknown_[var];
    };
    // Shown so that OK reads back the very count the unit holds.
    auto tenths = [](int16_t v) { return FormatTwentieths(v); };

    if (read(W, "W")) {
        rec.CtrlSetpoint = link.CommValue;
        TBox[Setpoint] = tenths(link.CommValue);
    } else {
        TBox[Setpoint] = kUnknown;
    }
    if (read(H, "H")) {
        rec.CtrlUpperLimit = link.CommValue;
        TBox[Upper] = tenths(link.CommValue);
    } else {
        TBox[Upper] = kUnknown;
    }
    if (read(M, "M")) {
        rec.CtrlFinalValue = link.CommValue;
        TBox[Final] = tenths(link.CommValue);
    } else {
        TBox[Final] = kUnknown;
    }
    if (read(I, "I")) {
        const int16_t v = link.CommValue;
        rec.CtrlIncrement = v;
        if (hour_) {
            TBox[PerMinute] = FormatFixed(v / 10.0, 1);
            TBox[PerSecond] = FormatFixed(v / 600.0, 3);
        } else {
            TBox[PerMinute] = FormatFixed(v * 0.6, 2);
            TBox[PerSecond] = FormatFixed(v * 0.01, 2);
        }
    } else {
        TBox[PerMinute] = kUnknown;
        TBox[PerSecond] = kUnknown;
    }
    if (read(G, "G")) {
        rec.CtrlLowerLimit = link.CommValue;
        TBox[Lower] = tenths(link.CommValue);
    } else {
        TBox[Lower] = kUnknown;
    }
    shown_ = {TBox[Setpoint], TBox[Upper], TBox[Final], TBox[PerSecond], TBox[Lower]};
}

void ControllerValues::Couple(int typed)
{
    if (typed != PerMinute && typed != PerSecond)
        return;
    // A box without a number (a "?" of a read that got no answer, a box emptied) couples nothing:
    // read as 0 it would put a number into the other box that nobody typed, and OK would write it.
    if (!HoldsNumber(TBox[static_cast<size_t>(typed)]))
        return;
    const double value = ParseDecimal(TBox[static_cast<size_t>(typed)]);
    // Counts of the unit's increment variable, held in single precision as the unit's scale is.
    if (hour_) {
        if (typed == PerMinute)
            TBox[PerSecond] = FormatFixed(ToSingle(value * 10.0) / 600.0, 3);
        else
            TBox[PerMinute] = FormatFixed(ToSingle(value * 600.0) / 10.0, 1);
    } else {
        if (typed == PerMinute)
            TBox[PerSecond] = FormatFixed(ToSingle(value / 0.6) * 0.01, 2);
        else
            TBox[PerMinute] = FormatFixed(ToSingle(value / 0.01) * 0.6, 2);
    }
}

bool ControllerValues::Changed(Box box) const
{
    // The increment is checked and written from its per-second box, which typing in the other one
    // rewrites.
    if (box == PerMinute)
        box = PerSecond;
    static constexpr std::array<Var, 6> kVarOf = {H, M, I, I, W, G};
    const Var var = kVarOf[static_cast<size_t>(box)];
    const QString& text = TBox[static_cast<size_t>(box)];
    return unknown_[var] ? HoldsNumber(text) : text != shown_[var];
}

bool ControllerValues::CheckEntries()
{
    auto val = [this](Box b) { return ParseDecimal(TBox[b]); };
    const double upper = val(Upper);
    const double finalValue = val(Final);
    const double setpoint = val(Setpoint);
    const double lower = val(Lower);
    // A box is checked when the operator changed it or a box its range comes from: a unit may
    // hold values outside these ranges (set by another tool, or as it left the works), and what
    // is left as it was read is neither written nor a reason to refuse.
    const auto due = [this](std::initializer_list<Box> boxes) {
        return std::any_of(boxes.begin(), boxes.end(), [this](Box b) { return Changed(b); });
    };
    // The limits come from the other boxes as they stand, not from the unit.
    if (due({Upper, Final}) && !CheckRange(ctx_, QStringLiteral("upper limit"), upper, ToSingle(finalValue + 10), 1100))
        return false;
    if (due({Final, Lower, Upper})
        && !CheckRange(ctx_, QStringLiteral("final value"), finalValue, ToSingle(lower + 10), ToSingle(std::min(upper - 10, 1000.0))))
        return false;
    // Hour mode holds °C/min in the checked box; its limit keeps the written counts within 16 bits.
    if (due({PerSecond})) {
        const bool inc = hour_ ? CheckRange(ctx_, QString::fromUtf8("increment (°C/min)"), val(PerSecond), 0, kMaxHourIncrement)
                               : CheckRange(ctx_, QString::fromUtf8("increment (°C/sec)"), val(PerSecond), 0, 1);
        if (!inc)
            return false;
    }
    if (due({Setpoint, Lower, Upper})
        && !CheckRange(ctx_, QStringLiteral("setpoint"), setpoint, ToSingle(lower + 10), ToSingle(std::min(upper - 10, 1000.0))))
        return false;
    if (due({Lower, Setpoint}) && !CheckRange(ctx_, QStringLiteral("lower limit"), lower, -500, ToSingle(std::min(setpoint - 10, 500.0))))
        return false;
    return true;
}

void ControllerValues::WriteIfChanged(UnitCommand& unit, Var var, char letter, int16_t& copy, const QString& text, double scale)
{
    // A box without a number is never written as 0: not a "?" left by a read that got no answer,
    // nor a box the operator emptied (the other increment box may still show the unit's value).
    if (!HoldsNumber(text) || unit.Failed())
        return;
    // A box left as it was shown for the unit's value is no change, also where the box cannot show
    // the count exactly (the increment per minute in hour mode).
    if (!unknown_[var] && text == shown_[var])
        return;
    const float n = ToSingle(ParseDecimal(text) * scale);
    // The unit's value is unknown: what the operator typed is written even when it equals an old copy.
    if (!unknown_[var] && n == copy)
        return;
    const auto value = static_cast<int16_t>(RoundToEven(n));
    if (unit.Write(letter, ctx_.core.TestTable[static_cast<size_t>(test_)].CtrlInput, value)) {
        copy = value;
        unknown_[var] = false;
        shown_[var] = QString(); // the box holds what was typed, not what was read
    } else {
        // The unit may or may not have taken it: the next OK writes what the box then holds.
        unknown_[var] = true;
    }
}

bool ControllerValues::Ok()
{
    TestRecord& rec = ctx_.core.TestTable[static_cast<size_t>(test_)];
    if (!CheckUnitConnected(ctx_, rec.UnitNo))
        return false;
    if (!CheckEntries())
        return false;
    // Each write is asked again while its acknowledgement is lost. One that never gets through
    // ends the writes: the copies keep only what the unit acknowledged, the operator is told what
    // the unit was left with, and the dialog stays open with the entries for another OK.
    UnitCommand unit(ctx_, rec.UnitNo);
    WriteIfChanged(unit, H, 'H', rec.CtrlUpperLimit, TBox[Upper], 20);
    WriteIfChanged(unit, M, 'M', rec.CtrlFinalValue, TBox[Final], 20);
    WriteIfChanged(unit, I, 'I', rec.CtrlIncrement, TBox[PerSecond], hour_ ? 600 : 100);
    WriteIfChanged(unit, W, 'W', rec.CtrlSetpoint, TBox[Setpoint], 20);
    WriteIfChanged(unit, G, 'G', rec.CtrlLowerLimit, TBox[Lower], 20);
    ctx_.core.HeaderChanged[static_cast<size_t>(test_)] = true;
    if (unit.Failed()) {
        ShowMessage(ctx_, QStringLiteral("failed") + CrLf + unit.FailureText(), QStringLiteral("controller"), MsgOkOnly,
                    MsgExclamation);
        return false;
    }
    return true;
}
