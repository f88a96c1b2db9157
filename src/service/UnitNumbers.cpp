/*
 * Runs the unit-number window. A scan reads cell "8000" of numbers 1..6 and lists those that
 * answer. Step 1 then reads the selected unit each tick. A number button moves to step 10, which
 * writes number - 1 until it is acknowledged and then returns to the scan.
 */
#include "service/UnitNumbers.h"

#include "platform/Desktop.h"
#include "state/Context.h"

namespace {
const QString kNumberCell = QStringLiteral("8000");
}

UnitNumberSteps::UnitNumberSteps(Context& ctx, ServiceLink& link) : ServiceMachine(ctx, CodeUnitNumbers, link) {}

QString UnitNumberSteps::ItemText(int number)
{
    return QStringLiteral("   ") + QString::number(number);
}

int16_t UnitNumberSteps::SelectedNumber() const
{
    if (Selected < 0 || Selected >= static_cast<int>(Listed.size()))
        return 0;
    return Listed[static_cast<size_t>(Selected)];
}

void UnitNumberSteps::Select(int index)
{
    if (index >= 0 && index < static_cast<int>(Listed.size()))
        Selected = index;
}

void UnitNumberSteps::cmd_TovNo_Click(int index)
{
    // Only buttons 1..6 while a unit is watched; during a scan or with nothing listed the click is
    // ignored.
    if (Step != 1 || index < 1 || index > 6)
        return;
    Step = 10;
    UnitNo = static_cast<int16_t>(index);
}

void UnitNumberSteps::Start()
{
    // No CommStatus reset here: the scan ends with status 1 whatever it found.
    Step = 0;
    UnitNo = ctx().sup.SelectedUnit;
}

void UnitNumberSteps::DoStep()
{
    LinkState& l = ctx().link;
    switch (Step) {
    case 0: Scan(); break;
    case 1:
        // This overrides the SelectedUnit that Trigger_Change put in CommUnit, so the list's unit
        // is the one addressed.
        l.CommUnit = SelectedNumber();
        ReadMem(kNumberCell);
        break;
    case 10:
        l.CommUnit = SelectedNumber();
        // Button 3 writes 2. Step 0 rescans, so the unit shows under its new number; a failed
        // write leaves Step 10 to try again.
        if (WriteMem(kNumberCell, UnitNo - 1))
            Step = 0;
        break;
    default: break;
    }
}

void UnitNumberSteps::Scan()
{
    SetBusyPointer(true);
    Listed.clear();
    Selected = -1;
    for (ScanUnit = 1; ScanUnit <= 6; ++ScanUnit) {
        ctx().link.CommUnit = ScanUnit;
        // Only whether the unit answers counts, not the value.
        const bool answered = ReadMem(kNumberCell);
        if (answered) {
            Listed.push_back(ScanUnit);
            // The unit marked before stays selected if it still answers; otherwise the first
            // listed one is selected.
            if (ScanUnit == UnitNo)
                Selected = static_cast<int>(Listed.size()) - 1;
        }
        Enabled[static_cast<size_t>(ScanUnit)] = !answered;
    }
    // With no unit answering, Step stays 0 and the next tick scans again.
    if (!Listed.empty()) {
        if (Selected < 0)
            Selected = 0;
        Step = 1;
    }
    SetBusyPointer(false);
    // The scan's last read may have timed out. Status 1 hides the icon after a completed scan.
    ctx().link.CommStatus = StatusOk;
}

void UnitNumberSteps::CountTimeout()
{
    ComIconShown = ctx().link.CommStatus == StatusTimeout;
}
