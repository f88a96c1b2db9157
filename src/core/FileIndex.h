#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

struct Context;

// The index of the data files of one folder (OpenPath) that the browser shows: building it,
// sorting it and choosing the row of CurFile. The rows are kept in ctx.files.

// Whether a listed name is taken into the index by its form: "M" (either case), at least seven
// characters with characters 2..7 digits, and none of the active tests' file names (exact
// comparison); or "S" (either case) with no further test. Either must also pass IsDataFileName.
bool IsIndexName(const QString& name, const std::array<QString, 13>& activeFiles);

// The folder the index lists: OpenPath, or while it is empty the tests' data folder, the same one
// the data files are made in (DefPath, or the program's own while DefPath is empty).
QString ListedFolder(const Context& ctx);

// The message of a folder without a listed data file: "No data-files in  ..." and the folder; where
// the folder holds the files of installed tests (`testFiles`, which the index never lists), it names
// them and says how one is copied.
QString NoDataFilesText(const QString& folder, const QStringList& testFiles);

// Lists ListedFolder (OpenPath takes DefPath when it is empty): the regular files whose names
// pass IsIndexName and which hold a whole header, each with the apparatus of its header; then
// sorts them and selects the row of CurFile. The active tests' own files are left out, by name and
// by the file itself. A file that cannot be read is left out like a short one; a folder that
// cannot be read gives the system's reason under "Creation of Index" and an empty index; a folder
// without such files says so under "Open" (NoDataFilesText). row is the selected row (-1 when
// nothing is listed). Sets IndexValid in every case.
void BuildFileIndex(Context& ctx, int32_t& row);

// Sorts the index by OpenSort ("FA", "FD", "PA", "PD"; anything else becomes "FD") and selects the
// first row whose name contains CurFile; when none does, row as given, 0 when that is negative.
void SortFileIndex(Context& ctx, int32_t& row);

// The first row whose name contains `name` (case-sensitive); -1 for an empty name or no match.
int32_t FindIndexRow(const Context& ctx, const QString& name);

// The sort indicator of a heading button: the picture it shows.
enum class SortMark { None, Ascending, Descending };
struct SortHeadings {
    SortMark file;    // over the names
    SortMark product; // over the designations
};
// The indicators for a sort order as SortFileIndex leaves it in OpenSort.
SortHeadings HeadingsFor(const QString& openSort);

// The sort order after a click on a heading: the descending order of that column, or its
// ascending order when it was sorted descending by it.
QString SortAfterHeadingClick(const QString& openSort, bool nameHeading);
