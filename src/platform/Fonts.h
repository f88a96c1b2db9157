#pragma once

#include <QFont>

// The font of text whose columns must line up: the viewers' grids of blank-padded descriptions and
// bit views, their edit boxes and the terminal. The desktop's own fixed font will not do: on a
// Debian desktop with the Noto fonts it is "Noto Sans Mono", which Qt does not count as fixed-pitch
// (some of its glyphs are double width) and whose rows are higher. The families asked for are
// those of every Debian installation of the program (DejaVu Sans Mono comes with
// fonts-dejavu-core, which the set-up installs), then the usual ones, then any the font system
// counts as monospace; 9 points, like the rest of the windows.
QFont FixedPitchFont();
