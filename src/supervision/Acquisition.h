#pragma once

#include <QString>

#include <cstdint>

struct Context;

// Reads at most one stored value of one due test from its unit and, when the test's sample is
// complete, writes it as a row of the test's data file. A full file stops recording and, as set
// for the test, switches the controller off or continues in a new file.
//
// A value taken out of a unit exists only here until its row is in the file: a row that cannot be
// written keeps its values, the test takes nothing more from its unit, and the row is tried again
// at the next 10-s mark.
void ReadNextValue(Context& ctx);

// What a full file does: recording off in the header, then the test's stop action.
void HandleFullFile(Context& ctx, int t);

// The name a full file continues in: the letter after "M" and the date moved on, skipping every
// letter whose file exists or that is not safe in a file name. Empty when none is left.
QString ContinuationName(const Context& ctx, int t);

// Brings the stores of test t's recorded inputs in its unit level again: it learns how many
// samples each input holds more than the others, whatever the unit stores meanwhile, then drops
// the surplus oldest samples of the longer stores and the sample partly collected here, so every
// later row holds values of one sampling time. It drops only what is surplus as of the reference's
// count read right before, and the count after the drops shows whether a full store dropped a
// sample by itself or the stores were emptied meanwhile: then it measures again. Each call makes at most one request and says how
// far it got: going on (call again), a round of reads is through (another due test may have its
// turn first), done, or the unit did not answer. What is known stays when an answer is lost: a
// count is read again, and an input whose sample may have been taken off without its answer is
// measured again. A value whose answer was lost from level stores, which the counts show the unit
// handed out, costs no sample: its sample keeps its row with no value (-32768) for that input, and
// the sample's other values are read and shown to be of it by a count before the row is written.
// Counts what it dropped in SamplesDropped; the rows count their no values in ValuesLost.
enum class LevelStep { Going, Round, Done, Failed };
LevelStep LevelStores(Context& ctx, int t);

// The levelling of test t at the start of the program, while nothing else uses the line: at most
// `requests` requests at once, from the reference input's count just read (`refInput`, `refCount`)
// where it is the input the levelling measures against. Whatever is left is done by the main
// timer's ticks.
LevelStep LevelStoresAtStart(Context& ctx, int t, int refInput, int refCount, int requests);

// At the end of the program: writes every complete sample still held here (a row that failed
// earlier gets its last try). False when values taken out of a unit remain unwritten.
bool WriteHeldSamples(Context& ctx);

// Shows the main window's info label with a text; an empty text hides it, or shows the standing
// note on dropped samples when there is one.
void ShowInfo(Context& ctx, const QString& text);

// What is known of how many samples test t's unit holds: its reference input's count read now, or
// (count < 0) that it could not be read, so the stores are counted before the test's next row.
void NoteStoreCount(Context& ctx, int t, int count);

// Reports that test t's data file cannot be written (once, until it works again).
void ReportFileFailure(Context& ctx, int t);
