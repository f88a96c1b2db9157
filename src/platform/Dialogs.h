#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Printer;
class QFileDialog;
class QFontDialog;
class QWidget;

// The modal file, font and printer dialogs. Each takes a hook that, when set, answers in place of
// a person: it gets the dialog's set-up and returns what the person would have chosen.

// ---- Open and Save As ----

struct FileDialogRequest {
    bool save = false;        // a Save As dialog, else an Open dialog
    QString title;
    QStringList nameFilters;  // as the dialog shows them: "program  (*.prg)"
    QString directory;        // where the dialog starts
    QString fileName;         // the name proposed
    QString defaultSuffix;    // added to a name typed without an extension
    bool fileMustExist = false;
    bool confirmOverwrite = false;
};

// Returns the full path chosen, "" when cancelled.
using FileDialogHook = std::function<QString(const FileDialogRequest&)>;

// A filter written as description|pattern pairs ("program  (*.prg)|*.prg|all|*.*") in the form
// the dialog takes: one entry per pair, the description followed by its patterns in brackets
// unless it already ends with them; patterns separated by ";" are listed with blanks.
QStringList NameFiltersFromPairs(const QString& pairs);

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const FileDialogRequest& request);
QString ShowFileDialogBox(QWidget* parent, const FileDialogRequest& request, const FileDialogHook& hook);

// ---- Font ----

struct FontChoice {
    QString name;
    double size = 0; // points
};

struct FontDialogRequest {
    bool preset = false; // start on `font`, else on the dialog's default
    FontChoice font;
};

// Returns the font chosen, nothing when cancelled.
using FontDialogHook = std::function<std::optional<FontChoice>(const FontDialogRequest&)>;

std::unique_ptr<QFontDialog> MakeFontDialog(QWidget* parent, const FontDialogRequest& request);
std::optional<FontChoice> ShowFontDialogBox(QWidget* parent, const FontDialogRequest& request,
                                            const FontDialogHook& hook);

// ---- Printer ----

struct PrintDialogRequest {
    bool allowSelection = false;   // "print the selection"
    bool allowPageRange = false;   // page numbers
    bool allowPrintToFile = false; // the print-to-file choice
};

// Returns the number of copies chosen, nothing when cancelled.
using PrintDialogHook = std::function<std::optional<int>(const PrintDialogRequest&)>;

// The printer chosen becomes the printer `printer` prints to. The copies are handed back to the
// caller, which prints each copy as a document of its own; the printer itself is set to one copy
// so that the copies are not multiplied.
std::optional<int> ShowPrintDialogBox(QWidget* parent, Printer& printer, const PrintDialogRequest& request,
                                      const PrintDialogHook& hook);
