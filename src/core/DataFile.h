#pragma once

#include <QString>

#include <cstdint>

class FileHold;
class QFile;
struct Context;
struct TestRecord;

// A data file's header and its name: a 1000-byte header (the test's record) followed by rows of
// 16-bit samples, named "M", the date, a letter and the test code, in the slot's folder. Here are
// the names, paths and folders, the slot's open file and its number, and the header's own rules.
// It knows nothing of a recording test's hold on its file or of its rows: creating, opening and
// writing a slot's file (NewDataFile, OpenDataFile, WriteDataHeader...) are RecordingFile.h's.

// Closes the slot's file if one is open; DataFileNo(t) := 0. Nothing else of the slot changes: a
// test's file stays held (it is reopened at once by every caller); LetGoOfDataFile lets it go.
void CloseDataFile(Context& ctx, int t);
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
