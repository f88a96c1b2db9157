#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct Context;
struct TestRecord;

// The work of the recording dialog for the test CurTest (1..12): a new data file with another
// sampling time, or when recording stops and what happens then. The dialog shows what these give
// and calls them on OK; it addresses no unit.

// The sampling times offered: from 1 s for a unit that counts in seconds, from 10 s for the others.
QStringList SamplingChoices(bool fastUnit);

// The two hour fields of a typed sampling time (seconds; a text that is no number gives 0): how
// long one data file of the test lasts, and how long the unit records on its own.
struct SamplingHours {
    QString maxFile;     // Lbl_max
    QString independent; // Lbl_Auto(0)
};
SamplingHours HoursForSampling(Context& ctx, const QString& text);

// The record's sampling value for a typed time, after the checks with their messages ("enter a
// multiple of 10" for a unit counting in 10 s, then the range 1 or 10 ... 3600 s); -1 when a check
// refused it.
int CheckedSampling(Context& ctx, const QString& text);

// OK in new-file mode: the checks, "create a new file", then recording off, the old file closed
// (deleted when it holds no sample), the new file, the settings written and the views told.
// False when a check refused the text, or the old file could not be finished (its header cannot be
// written now: no new file is begun, and a message says so); the dialog then stays open.
bool MakeNewFile(Context& ctx, const QString& samplingText);

// Properties mode. What the stop-time field shows when the dialog opens, and the action shown.
QString StopHoursText(Context& ctx);
int StopActionIndex(const TestRecord& rec);
// The longest stop time accepted, in hours: the file's capacity, at most 500 h.
float StopHoursLimit(Context& ctx);
// OK in properties mode: only what the operator touched is stored. False when the stop time was
// refused (then nothing is stored and the dialog stays open).
bool StoreRecordingProperties(Context& ctx, bool stopChanged, const QString& stopText, bool funcChanged, int funcIndex);

// A whole number, halves to the even neighbour, held inside the 32-bit range (a number that is not
// one gives 0).
int32_t RoundEven32(double v);
