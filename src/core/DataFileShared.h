#pragma once

// What the data file's header and names (DataFile.cpp) and a recording test's file
// (RecordingFile.cpp) both use; nothing else includes it.

#include "state/CoreState.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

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

// The data file's header and names (DataFile.cpp).

int32_t TakeFileNumber(Context& ctx);
// The checks a data file's header passes before the program uses it.
bool ValidHeader(const TestRecord& rec);

// A recording test's file (RecordingFile.cpp).

enum class SlotHold { Ok, Elsewhere, Failed };

// Makes slot t hold the file at `path`, keeping a hold it has on that file already. The slot lets
// go of a file it held before only once the new one is held. `error` tells why it failed.
SlotHold HoldSlotFile(Context& ctx, int t, const QString& path, QString& error, bool create = false,
                      bool* created = nullptr);
// Opens the slot's file under a new number in the shape of the sample rows: read and write,
// unbuffered, so a row that does not reach the file is known at once. Only the file opened for
// viewing (slot 0, perhaps on read-only media) may be opened for reading alone: an active test
// whose file cannot be written would take its samples out of the unit for nothing.
//
// A test's rows go only into the file that it holds, and through the hold's own descriptor: where
// the hold is a record lock (a network folder), closing a second descriptor of the file would end
// it. A file put in the place of the held one meanwhile is taken only when no other copy records
// into it.
bool OpenRows(Context& ctx, int t, const QString& path, QString& error);
// Reads `n` bytes from `offset` of the open file `fd` (fewer where the file ends first), without
// moving its position and without another descriptor of it. False with the reason in `error`.
bool ReadHeld(int fd, qint64 offset, qint64 n, QByteArray& out, QString& error);
// The size of the open file `fd`, -1 when it cannot be told.
qint64 HeldSize(int fd);
// Rows of a file of the given length: an incomplete row at the end does not count.
int32_t RowsOf(qint64 length, int inputCount);

enum class RowsRead { Ok, Failed, TooLarge };

// As ReadRowsBehindHeader, through the descriptor that holds the file (closing one of its own
// would end a record lock).
RowsRead ReadHeldRows(int fd, const QString& path, const QString& name, QByteArray& bytes, QString& error);
// The report of a test's file that cannot take its rows now: what happened, the path, and what
// the program does about it.
QString NotWrittenText(const QString& what, const QString& path);
// Whether test t keeps its file when a header write fails: a test that has a file of its own, while
// the program runs. A folder that is away for a while (a network folder, a disk moved) must not end
// the test: its file is looked for again and the header written once it is back. At the end of the
// program there is no later, and a new file that could not be made has nothing to keep.
bool KeepsFileOnFailure(const Context& ctx, int t);
// A header write of test t failed for `what`, and the test keeps its file: the name, the hold and
// the change stay, the file is closed until a file of the test is there again, and the report is
// given once until the file works again (the acquisition's report of the same file included).
void KeepAfterFailedHeader(Context& ctx, int t, const QString& what, const QString& path);
// Whether the file at `path` may take test t's header, for a test that holds a file: the file it
// holds, still as the program left it or written over by a copy of a data file of this test; or,
// where another file has taken its place, a data file of this test. Empty when it may; otherwise
// what is there instead. A missing file is made by the write.
QString HeaderRefusal(Context& ctx, int t, const QString& path);
