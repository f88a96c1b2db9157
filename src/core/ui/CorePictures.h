#pragma once

#include "core/FileIndex.h"

#include <QPixmap>

// The pictures of the core windows' buttons, drawn rather than loaded.

QPixmap OkPicture();      // a green tick
QPixmap CancelPicture();  // a red cross
QPixmap OpenPicture();    // an opened folder
QPixmap CopyPicture();    // two sheets
// A heading's picture: a sheet (file names) or lines of text (contents) with its sort mark.
QPixmap HeadingPicture(bool fileHeading, SortMark mark);
