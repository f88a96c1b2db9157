#pragma once

#include <QString>

#include <cstdint>

class FileHold;
class QFile;
struct Context;
struct TestRecord;

// The life of a test's data file: a 1000-byte header (the test's record) followed by rows of
// 16-bit samples. While a test is active its file stays open; the header is rewritten by closing
// and reopening it. Every operation shows its own message through the core's message hook and
// leaves DataFileName(t) empty on failure, which is how callers detect it.

// Names and creates a new data file for test slot t (1..12) from its current record, then opens it.
void NewDataFile(Context& ctx, int t, int16_t sampling);
// Opens and checks the slot's file, loads its header into TestTable(t), prepares the per-test state.
void OpenDataFile(Context& ctx, int t);
// Writes TestTable(t) as the file's header and leaves the file open. A test's header goes only
// into a data file of this test. When it cannot be written while the program runs (the folder away,
// the file emptied or written over), a test that has a file of its own keeps it: the name, the
// change (HeaderChanged) and HeaderOwed stay, the file is closed, the failure is reported once, and
// the header is written as soon as a file of the test is there again (ReachDataFile).
void WriteDataHeader(Context& ctx, int t);
// WriteDataHeader for a command of the person's that cannot go on without the header (a new file
// needs the old one finished first). When the test keeps its file but the header cannot be written
// now, nothing is shown and nothing is promised for later: the file is closed (the acquisition looks
// for it again), the owed header and the change are as they were, and the text returned says why and
// where, for the command's own message. Empty when the header was written, or when the slot let the
// file go (that failure has shown its own message).
QString TryWriteDataHeader(Context& ctx, int t);
// Closes the slot's file if one is open; DataFileNo(t) := 0. A test's file stays held (it is
// reopened at once by every caller); LetGoOfDataFile lets it go.
void CloseDataFile(Context& ctx, int t);
// Closes the slot's file and deletes it from disk; a failure is ignored.
void DeleteDataFile(Context& ctx, int t);
// Shows or hides the slot's row of the main table (through the main window's hook).
void ShowTestRow(Context& ctx, int t, bool show);
// Hours that one data file of test CurTest holds at a sampling interval of s seconds.
float CalcMaxFileHours(Context& ctx, float s);

// The path of the slot's file; empty when DataFileName(t) is not a plain file name.
QString DataFilePath(const Context& ctx, int t);
// The path that a file of that name would have in the slot's folder.
QString DataFilePathFor(const Context& ctx, int t, const QString& name);
// The data directory of the tests: DefPath, or the default data directory while DefPath is empty.
QString DataDirectory(const Context& ctx);
// The default data directory: the program folder and "tovdat".
QString DefaultDataDirectory(const Context& ctx);

// The message of a data file longer than any data file can be (kLargestDataFile): the name and
// "  is damaged !", then the path and its size. Such a file is never read or copied whole.
QString DamagedBySizeText(const QString& name, const QString& path, qint64 size);

// The slot's open file, or nullptr; the graph reads rows through it.
QFile* DataFileHandle(Context& ctx, int t);

// The name `name` with its eighth character (the letter after "M" and the date) moved on from
// `firstLetter`, skipping every letter whose file exists in `dir` or that is not safe in a file
// name. Empty when no letter is left.
QString FreeDataFileName(const QString& dir, const QString& name, int firstLetter);

// Makes the program's own data folder (the program folder and "tovdat") when `dir` is that folder
// and it is missing; any other folder is left as it is. False when it could not be made.
bool EnsureDefaultDataDirectory(const Context& ctx, const QString& dir);
// Creates a new data file at `path` holding only the header `rec`; an existing file is never
// written over. False with the system's reason in `error`. With `hold` the file is made held, and
// `hold` keeps it.
bool CreateDataFile(const QString& path, const TestRecord& rec, QString& error, FileHold* hold = nullptr);

// Closes every open data file; runs before the program ends at once.
void CloseAllDataFiles(Context& ctx);
