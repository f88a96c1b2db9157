#pragma once

#include "state/TestRecord.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct Context;

// The installation of the twelve tests: which slots are in use, on which unit each test runs, the
// role of each of its fifteen inputs and its code and designation. The window edits a working copy
// of the records; the check and the apply step below work on that copy and need no window.

// The working copy: the records of tests 1..12 (element 0 unused).
using InstallationRecords = std::array<TestRecord, 13>;

// The role of an input in InputRole.
enum InputRoleCode : int16_t {
    RoleNone = 0,
    RoleController = 1,
    RoleReference = 2,
    RoleMeasuring = 3,
};

// The highest unit number.
inline constexpr int kMaxUnit = 6;
// Only the first four inputs of a unit have a controller.
inline constexpr int kControllerInputs = 4;

// The copy the window starts from: each test that has a data file as it stands in TestTable, every
// other slot an empty record (no unit, no roles), whatever older data its TestTable record holds.
InstallationRecords TakeInstallation(const Context& ctx);

// The designation from what was typed: the code upper-cased, without its outer blanks, cut or
// padded with blanks to three characters, then ":" and the designation text without its outer
// blanks (the record cuts or pads it to 20 characters). A letter whose capital the record cannot
// hold keeps its own case, so the code stays three characters.
QString ComposeDesignation(const QString& code, const QString& text);

// Whether a test code (without its padding) can be the extension of data files: not empty, not a
// file type of the program or of other well-known documents, nothing that a file name refuses or
// that leads out of the data folder, and only characters the record keeps as they are.
bool IsTestCode(const QString& code);

// The error that the check reports: the row of the test concerned (0: none) and the reason.
struct InstallationError {
    int row = 0;
    QString reason;
};

// Checks the working copy as it would be installed; the designations must be composed first. Every
// check runs over every test, and a later failure replaces an earlier one, so the error names the
// last failure in the order: codes, controller, reference, inputs used twice on one unit, nothing
// installed.
InstallationError FindInstallationError(const InstallationRecords& inst);

// The check with its message ("error in row<n>:" and the reason, title "check installation");
// returns the row of the error, 0 when the installation may be applied.
int CheckInstallation(Context& ctx, const InstallationRecords& inst);

// Whether test t of the working copy differs from what is installed in its slot in unit, input
// roles or designation (compared as the window composes it). A slot without a data file counts as
// empty.
bool InstallationChanged(const Context& ctx, int t, const TestRecord& wanted);

// Applies a checked working copy. Every test that changed is finished in its old form (its file's
// header written and the file closed, and deleted when it holds no sample) and, unless it was
// removed, started afresh with the default settings and a new data file in DefPath; tests that did
// not change are left alone. A file that cannot be made is reported by the data-file layer and
// leaves that test without a file; the other tests are installed all the same. Then the settings
// file is written and everything built from the tests (main table, worksheet, file index, graph
// views) is marked for rebuilding.
void ApplyInstallation(Context& ctx, const InstallationRecords& inst);

// The input names that the installation gives by role (German when HelpLang begins with "G").
QString DefaultInputName(const Context& ctx, int role);

// The sheet of the window in its own units: x 0..240 from the left, y -1..12 from the top; the
// header band is -1 < y < 0 and test t takes t - 1 < y < t.
inline constexpr double kSheetLeft = 0;
inline constexpr double kSheetRight = 240;
inline constexpr double kSheetTop = -1;
inline constexpr double kSheetBottom = 12;
// Columns: test number to 10, designation to 61, code to 80, fifteen inputs of 10 each to 230, then
// the unit number.
inline constexpr double kDesignationColumn = 10;
inline constexpr double kCodeColumn = 61;
inline constexpr double kInputColumn = 80;
inline constexpr double kUnitColumn = 230;
inline constexpr double kInputWidth = 10;

// What a click on the sheet selects.
struct SheetCell {
    enum Column { Text, Input, Unit };
    int test = 0;  // 1..12
    Column column = Text;
    int input = 0; // 1..15 for an input cell
};

// The cell under a point of the sheet; none on the header band and outside rows 1..12.
std::optional<SheetCell> SheetCellAt(double x, double y);
// The left edge of input i's column.
inline double InputColumnLeft(int i)
{
    return kInputColumn + kInputWidth * (i - 1);
}
