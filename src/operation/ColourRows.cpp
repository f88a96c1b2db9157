/*
 * Maps a y in the colour picker's row units to a row and that row's colour choice, and places the
 * picker beside the worksheet.
 */
#include "operation/ColourRows.h"

#include "core/Helpers.h"

#include <cmath>

std::optional<int> ColourRowAt(double y)
{
    // Not a number fails both comparisons and lies in no row either.
    if (!(y >= 0.0 && y < double(kColourRows)))
        return std::nullopt;
    // y 0.0 up to 0.99 gives row 1, and y 1.0 gives row 2, so a y on a line between rows goes to
    // the row below.
    return int(std::floor(y + 1.0));
}

std::optional<ColourChoice> ColourChoiceAt(double y)
{
    const std::optional<int> row = ColourRowAt(y);
    if (!row)
        return std::nullopt;
    // Row 15 is the empty row.
    if (*row == kColourRows)
        return ColourChoice{0, -1};
    return ColourChoice{int16_t(*row), ColorToPalette(*row)};
}

QPoint ColourPickerPlace(const QRect& worksheetFrame, const QRect& worksheetClient, int pickerHeight)
{
    // The worksheet's left border stands in for the picker's own border, which is not yet known.
    const int leftBorder = worksheetClient.x() - worksheetFrame.x();
    const int left = worksheetFrame.x() + int(std::lround(0.47 * worksheetFrame.width())) + leftBorder;
    const int top = worksheetClient.y() + worksheetClient.height() - pickerHeight;
    return {left, top};
}
