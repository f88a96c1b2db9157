#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One listed data file: its name as the folder listing gives it and the apparatus designation from
// its header.
struct FileIndexRow {
    QString Name;
    QString Designation;
};

// The data-file index that the browser shows and the copy takes its files from, kept between
// openings of the browser while SupervisionState::IndexValid says it is current.
struct FileIndexState {
    // The rows in their sorted order. After a listing that failed part-way the rows read so far
    // stay here but FileCount is 0 and GridShown false, so nothing of them is offered.
    std::vector<FileIndexRow> Rows;
    int32_t FileCount = 0;
    // Whether the grid and its open, copy and sort buttons are shown.
    bool GridShown = false;
    // The selected row (the current row and the end of the selection).
    int32_t SelectedRow = 0;

    // The browser's selection handed to the copy, CopyFirst <= CopyLast, and the name being copied.
    int32_t CopyFirst = 0;
    int32_t CopyLast = 0;
    QString CopyName;

    // The folder chooser's path in and out, without a trailing separator.
    QString DirPath;
};
