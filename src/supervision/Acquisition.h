#pragma once

#include <QString>

struct Context;

// Reads at most one stored value of one due test from its unit and, when the test's sample is
// complete, writes it as a row of the test's data file. A full file stops recording and, as set
// for the test, switches the controller off or continues in a new file.
void ReadNextValue(Context& ctx);

// What a full file does: recording off in the header, then the test's stop action.
void HandleFullFile(Context& ctx, int t);

// The name a full file continues in: the letter after "M" and the date moved on, skipping every
// letter whose file exists or that is not safe in a file name. Empty when none is left.
QString ContinuationName(const Context& ctx, int t);

// Shows the main window's info label with a text, or hides it for an empty text.
void ShowInfo(Context& ctx, const QString& text);

// Reports once that test t's data file cannot be written; the report is repeated only after the
// file has worked again.
void ReportFileFailure(Context& ctx, int t);
