#pragma once

#include <QString>

#include <cstdint>

struct Context;
struct GraphView;
struct OutputHost;
struct TestRecord;

// A sub-file: a new data file cut from the test's data file, holding the part view's rows and the
// columns of the shown inputs and the reference input, behind a copy of the test's header.

// The sub-file's header made from the source record: recorded inputs that are neither shown nor
// the reference lose their role and name, InputCount counts the kept ones, XMax is the part
// view's width in whole minutes (halves to even; 0 becomes 1, beyond 32767 it is 32767), the
// part window spans the whole range, and SourceFile names the source.
TestRecord SubFileHeader(const TestRecord& source, float width, const QString& sourceName);

// "Sub - file": the save dialog, the checks of the name, then the header written as a new file
// and the rows copied column by column. The timer and the pointer come back in every case.
void WriteSubFile(Context& ctx, GraphView& g, const OutputHost& host);
