#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QFile;
struct Context;
struct GraphView;

// What the output commands of the part view ask of the window around them: the drawing timer off
// and on, the chart on screen given back its image, a running mouse tool ended, and one pass over
// pending window events. Empty members do nothing (tests call the commands without a window).
struct OutputHost {
    std::function<void(bool on)> SetTimer;
    std::function<void()> RestoreScreen;
    std::function<void()> CancelTool;
    std::function<void()> Yield;
};

// The rows of a data file between two row positions (inclusive) read in one go, so that the
// outputs never wait for one small read per value. Rows the file does not hold are not there.
class RowBlock {
public:
    RowBlock(QFile* file, int32_t first, int32_t last, int n);
    // The row at `rowPos` (a row position from `first` on); false beyond the rows read.
    bool Row(int32_t rowPos, std::array<int16_t, 16>& values) const;

private:
    QByteArray bytes_;
    int32_t first_ = 0;
    int n_ = 0;
};

// The time field of an exported row: the running time in seconds as a single-precision number in
// its general form ("10", "3600"); from 1E+07 s on, seven significant digits with an exponent
// ("1.00001E+07"), the system's decimal sign.
QString ExportTimeField(float t);

// The part view's rows as the ASCII file holds them: header and data lines ended by CR LF, one
// byte per character (Windows-1252); a value lost on the way (-32768) is an empty field. False when a row cannot be read from the data file, with the
// data file's path and the reason in `error`.
bool BuildAsciiFile(Context& ctx, const GraphView& g, QByteArray& out, QString& error);

// The same rows as clipboard text (Tab before each value, an empty field for a lost value). A text that passes `limit` characters
// stops after the row that passed it: `cut` is then true. False when a row cannot be read.
bool BuildClipboardText(Context& ctx, const GraphView& g, QString& out, bool& cut, QString& error,
                        int limit = 64000);

// "ASCII - file": the file dialog, then the file written whole in one safe replacement.
void ExportAsciiFile(Context& ctx, GraphView& g, const OutputHost& host);

// "Clipboard:  Data": the question, then the text on the clipboard (cut at 64000 characters).
void CopyDataText(Context& ctx, GraphView& g, const OutputHost& host);
