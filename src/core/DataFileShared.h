#pragma once

// Parts of the data file's header and names (DataFile.cpp) that a recording test's file
// (RecordingFile.cpp) uses besides what DataFile.h gives every caller; nothing else includes it.

#include "state/CoreState.h"

#include <QString>

#include <cstdint>

class QDateTime;
struct Context;
struct TestRecord;

inline const QString kWriteTitle = QStringLiteral("Write  file");

inline bool ValidSlot(int t)
{
    return t >= 0 && t < kStateSlots;
}

// The slots of the tests, which record into their files and hold them; the file opened for viewing
// (slot 0) is only held while its header is written.
inline bool RecordingSlot(int t)
{
    return t >= 1 && t <= 12;
}

int32_t TakeFileNumber(Context& ctx);
// The checks a data file's header passes before the program uses it.
bool ValidHeader(const TestRecord& rec);
// The name of test t's new data file made at `now` in the folder `dir`: "M", the date, a letter and
// the test code. The letter is the one after that of the test's previous file of the same day ("A"
// for the day's first), moved on past every letter whose file exists in `dir`. Empty, with the name
// tried and why in `error`, when the test code cannot be part of a file name or no letter is left
// for the day; `error` is left as it is otherwise.
QString NewDataFileName(const Context& ctx, int t, const QString& dir, const QDateTime& now, QString& error);
