#pragma once

#include "state/TestRecord.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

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

// A test that the installation changes while the data file it holds is away (moved or renamed,
// alone or with its folder). Its old file cannot be finished now: it stays where it was moved, and
// its header is written once it is back under its path (one without a sample is deleted then). A
// test that records gives up the samples its unit holds for that file: the test starts afresh, and
// nothing collects them.
struct AwayFile {
    int test = 0;
    int unit = 0;
    bool recording = false;
    bool empty = false; // it holds no sample: it is deleted once it is back
    QString name;
    QString path;
    QString why;
};

// What applying a working copy gives up, as it stands before anything is applied.
struct InstallationRisk {
    std::vector<AwayFile> away;
    // The data folder that the new files go into, when it is not there although tests had their
    // files in it (it was moved away); empty otherwise. The program's own data folder is made anew
    // in its place, so the folder that was moved away can no longer be put back as it was; a folder
    // that the operator chose is not made, and the tests that would get a new file there get none.
    QString folderAway;
    bool folderMade = false;
    bool Any() const { return !away.empty() || !folderAway.isEmpty(); }
};
InstallationRisk FindInstallationRisk(Context& ctx, const InstallationRecords& inst);

// The confirmation before applying: "new installation", and where something is away, what applying
// gives up and that Cancel changes nothing.
QString InstallationQuestion(const InstallationRisk& risk);

// What an apply did where something was away: the new data files made and where, the folder made
// anew, the old files left where they were moved.
struct InstallationOutcome {
    InstallationRisk risk;
    std::vector<std::pair<int, QString>> made; // test and path of each new data file
};
// The report after applying; empty when nothing was away (the installation needs no word then).
QString InstallationReport(const InstallationOutcome& outcome);

// Applies a checked working copy. Every test that changed is finished in its old form (its file's
// header written and the file closed, and deleted when it holds no sample) and, unless it was
// removed, started afresh with the default settings and a new data file in DefPath; tests that did
// not change are left alone. An old file that is away is not finished now: its header is owed to
// it and written once it is back (LeaveDataFile). A file that cannot be made is reported by the
// data-file layer and leaves that test without a file; the other tests are installed all the same.
// Then the settings file is written and everything built from the tests (main table, worksheet,
// file index, graph views) is marked for rebuilding.
InstallationOutcome ApplyInstallation(Context& ctx, const InstallationRecords& inst);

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
