#pragma once

#include <QString>

#include <cstdint>

struct Context;

// A test's data file as the program records into it: creating, opening and writing the header of a
// slot's file, the hold on it, the look for a file gone from its name or changed where it stands,
// finding it again, the headers owed to files that their tests have left, and the sample rows. The
// header's and the name's own rules are DataFile.h's, below this.
//
// While a test is active its file stays open; the header is rewritten by closing and reopening it.
// Every operation on a slot's file shows its own message through the core's message hook and leaves
// DataFileName(t) empty on failure, which is how callers detect it.

// Names and creates a new data file for test slot t (1..12) from its current record, then opens it.
void NewDataFile(Context& ctx, int t, int16_t sampling);
// Opens and checks the slot's file, loads its header into TestTable(t), prepares the per-test state.
void OpenDataFile(Context& ctx, int t);
// Makes the slot's file under its name with TestTable(t) as its header and nothing behind it, then
// opens it: the beginning of a file (a new data file, the default test at start); the caller has
// found the name free. On failure it shows why and leaves DataFileName(t) empty.
void BeginDataFile(Context& ctx, int t);
// Writes TestTable(t) as the file's header and leaves the file open. A test's header goes only
// into a data file of this test, and only into a file that is there: a file that went away (moved
// or renamed, alone or with its folder) is never made anew in its place. When it cannot be written
// while the program runs (the file or its folder away, the file emptied or written over), a test
// that has a file of its own keeps it: the name, the change (HeaderChanged) and HeaderOwed stay,
// the file is closed, the failure is reported once, and the header is written as soon as a file of
// the test is there again (ReachDataFile). At the end of the program such a failure is a box that
// names the file (the program's exit status says so).
void WriteDataHeader(Context& ctx, int t);
// WriteDataHeader for a command of the person's that cannot go on without the header (a new file
// needs the old one finished first). When the test keeps its file but the header cannot be written
// now, nothing is shown and nothing is promised for later: the file is closed (the acquisition looks
// for it again), the owed header and the change are as they were, and the text returned says why and
// where, for the command's own message. Empty when the header was written, or when the slot let the
// file go (that failure has shown its own message).
QString TryWriteDataHeader(Context& ctx, int t);
// Closes the slot's file and deletes it from disk; a failure is ignored.
void DeleteDataFile(Context& ctx, int t);
// Closes every open data file; runs before the program ends at once.
void CloseAllDataFiles(Context& ctx);

// Test t leaves its data file for another one (it is installed anew): the file is closed. A header
// still owed to the file (it could not be written, the folder away) stays owed after the test has
// left it: the file keeps its hold, and WriteLeftHeaders writes the header once the file is back
// (a file without a sample is deleted instead). The slot keeps nothing of it: no owed header, no
// change, no report, so the test's next file is written and reported on its own.
void LeaveDataFile(Context& ctx, int t);
// Where test t holds a data file that is no longer under its name (moved or renamed away, alone or
// with its folder), what is there instead; empty while that file, or a data file of this test put in
// its place, is there, and for a slot that holds no file. It only looks: nothing is opened or made.
QString HeldFileAway(Context& ctx, int t);
// Writes the headers owed to files that their tests have left, where the file is back; the main
// timer calls it at every 10-s mark. `last` (the end of the program): each one that still cannot be
// written is reported. False while one is still owed.
bool WriteLeftHeaders(Context& ctx, bool last);

// Whether `path` names the data file of one of the slots firstSlot..12 (by device and inode, so
// that links and other spellings of a folder are seen through): the file a slot holds open, or the
// file its name points to while it has none (a reopen that failed is retried on that path).
// Anything that would replace, truncate or delete a file at a chosen path asks this first: a
// recording's handle would go on writing into a file that is gone or no longer its own.
bool IsOpenDataFile(Context& ctx, const QString& path, int firstSlot = 0);
// IsOpenDataFile, or a file that another running copy of the program records into (it holds it).
// Whatever would write a file that the user chose asks this first and refuses such a file.
bool IsDataFileInUse(Context& ctx, const QString& path);
// The reason given for a data file that another running copy records into.
QString HeldElsewhereText();
// Why a file that the user chose to save a program or the unit's variables into may not be written
// now; empty when it may. A test's data file, or one that another running copy records into, "is an
// open data file" (the path, then that). A file that a save in place is writing is held the way a
// recording holds its data file; a recording holds only files named as data files, so a held file
// of any other name is another save of it, under way.
QString SaveRefusedText(Context& ctx, const QString& path);
// The test in slot t lets go of its data file: the file is closed and no longer held, so that
// another copy of the program may take it.
void LetGoOfDataFile(Context& ctx, int t);

// Sample rows. A row holds one value per recorded input (InputRole 1 or more) in ascending input
// number; row n begins at byte 1000 + 2 * InputCount * n.

// Writes the collected sample (InputValue of every recorded input) as the next row, clears
// InputRead of those inputs and counts the row. A file that then holds two rows or fewer gets the
// same row once more, so a new file begins with the first sample twice. A row that could not be
// written is not counted. A test's row goes only into the file under its name, at the end of what
// that file holds at most (SampleCount follows a file that holds fewer rows). Returns whether every
// write succeeded.
bool AppendSample(Context& ctx, int t);
// One row without the first-sample rule; the building block of AppendSample.
bool WriteSampleRow(Context& ctx, int t);
// Puts `value` of `input` into row `row` already written, where that row holds no value (-32768)
// for it: a value of a sample whose row was written before the value came (an input given up for a
// while hands over what its store kept). Nothing that holds a value is written over. Whether the
// value is in the file now.
bool FillRowGap(Context& ctx, int t, int32_t row, int input, int16_t value);
// SampleTime and MaxSamples of test t from its record: the sampling interval in seconds (a fast
// unit counts Sampling in seconds, the others in 10 s) and the rows its file takes before recording
// stops (StopAfter minutes, never more than the file holds). Whatever changes the record's Sampling,
// StopAfter or FastUnit calls it, so the time shown and the stop agree with what the unit does.
void UpdateSampleLimits(Context& ctx, int t);
// The file counts as full once it holds more rows than MaxSamples.
bool DataFileFull(const Context& ctx, int t);
// Whether test t's rows can go into its data file now, for the acquisition before it takes a new
// sample out of the unit. The file the test holds must still be the one under its name, and still
// the test's where it stands: its header as the program last read or wrote it, and no row in it
// that the test did not write. A file removed, renamed away or replaced (its folder removed, a
// network folder lost), emptied, cut inside its header or written over is closed, and
// DataFileError says what happened and where. A test without an open file opens the file under its
// name again when it is the one it held (put back by a rename) or a data file of this test (same
// test code and start time, same unit and inputs: a copy put back), and goes on at that file's own
// end; anything else under the name is not written. A header owed to the file (HeaderOwed) is
// written then, before any row. While a sample is being collected only the open file is looked for
// (its row checks the name again).
bool ReachDataFile(Context& ctx, int t);
// What can go wrong with a test's data file while the program runs. Each is reported once, without
// holding the program, and again only after it has cleared or when its report went away unanswered.
enum TestProblem : uint8_t {
    ProblemFile = 1,         // the data file cannot be reached or written
    ProblemContinuation = 2, // the new file of a full one cannot be made
};
void ReportTestProblem(Context& ctx, int t, TestProblem problem, const QString& text);
void ClearTestProblem(Context& ctx, int t, TestProblem problem);

// Puts what was written on the disk: a test's file is synced and looked for under its name as
// ReachDataFile does; the file opened for viewing is closed and reopened at once under the same
// number. False when the file cannot take rows (it is then closed). A slot whose last reopening
// failed is opened again under a new number.
bool FlushDataFile(Context& ctx, int t);
