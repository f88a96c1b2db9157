#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>

// The colour picker's fifteen rows in its user units: y 0..15 from the top, one unit a row. Row k
// (1..14) shows colour number k; the last row stands for no colour.
inline constexpr int kColourRows = 15;

// What a row gives the worksheet: the colour number 1..14, or 0 for the empty row, and its index
// in the 16-colour palette, -1 for the empty row.
struct ColourChoice {
    int16_t colour = 0;
    int16_t paletteIndex = -1;
    bool operator==(const ColourChoice&) const = default;
};

// The row 1..15 under a y, counted from the top; a y on the line between two rows belongs to the
// row below it. A y outside the rows (a button pressed inside the picture and released beyond its
// top or bottom) lies in no row: nothing.
std::optional<int> ColourRowAt(double y);

// The choice of the row under a y, or nothing where ColourRowAt finds no row.
std::optional<ColourChoice> ColourChoiceAt(double y);

// Where the picker's client area goes beside the worksheet, given the worksheet's outer (frame) and
// client rectangles: the picker's outer left edge at 47 % of the worksheet's outer width, its bottom
// edge level with the worksheet's. The picker's own frame is not known before it is first shown; a
// window manager draws the sides and bottom of both frames alike, so the worksheet's left border
// stands in for the picker's and the two client bottoms are made level.
QPoint ColourPickerPlace(const QRect& worksheetFrame, const QRect& worksheetClient, int pickerHeight);
