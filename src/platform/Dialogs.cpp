/*
 * Builds and runs the modal file, font and print dialogs and turns each result into a path, a font
 * choice or a copy count. Each Show function asks its hook when one is set; otherwise it builds
 * the dialog under the given parent, or the active window, and runs it modally.
 * NameFiltersFromPairs converts a pipe-separated filter into the entries the file dialog takes.
 * After any accepted print choice, from a hook or from the dialog, the device goes back to one
 * copy and the printer is rescaled.
 */
#include "platform/Dialogs.h"

#include "platform/Printer.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// A dialog given no parent is owned by the window active at the time, or by none when no window is
// active.
QWidget* Owner(QWidget* parent)
{
    return parent ? parent : QApplication::activeWindow();
}

} // namespace

QStringList NameFiltersFromPairs(const QString& pairs)
{
    QStringList out;
    const QStringList parts = pairs.split(QLatin1Char('|'));
    // Steps through the pairs: parts[i] is a description and parts[i + 1] its pattern. For
    // "program  (*.prg)|*.prg|all|*.*" this gives "program  (*.prg)" and "all (*.*)". A trailing
    // description with no pattern is kept as it is.
    for (int i = 0; i < parts.size(); i += 2) {
        const QString desc = parts[i];
        const QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        if (desc.trimmed().isEmpty() && pattern.isEmpty())
            continue;
        if (pattern.isEmpty()) {
            out << desc;
            continue;
        }
        // Turns "*.a; *.b" into "*.a *.b"; empty pieces between semicolons are dropped.
        QStringList globs = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& g : globs)
            g = g.trimmed();
        const QString listed = globs.join(QLatin1Char(' '));
        QString d = desc;
        const QString shown = QLatin1Char('(') + pattern + QLatin1Char(')');
        // The match uses the pattern as written, so "x (*.a;*.b)" becomes "x (*.a *.b)" rather
        // than gaining a second bracket.
        if (d.trimmed().endsWith(shown)) {
            // The description shows the patterns already; the dialog reads them with blanks.
            d = d.trimmed();
            d.chop(shown.size());
            out << d + QLatin1Char('(') + listed + QLatin1Char(')');
        } else {
            out << d + QStringLiteral(" (") + listed + QLatin1Char(')');
        }
    }
    return out;
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const FileDialogRequest& request)
{
    auto dlg = std::make_unique<QFileDialog>(parent, request.title, request.directory);
    dlg->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A Save As dialog always accepts a new name; an Open dialog insists on an existing file only
    // when fileMustExist is set.
    dlg->setFileMode(request.save || !request.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QFileDialog::Options opts;
    // Qt asks before overwriting by default, so the option is set only to switch that question
    // off.
    if (request.save && !request.confirmOverwrite)
        opts |= QFileDialog::DontConfirmOverwrite;
    dlg->setOptions(opts);
    if (!request.nameFilters.isEmpty())
        dlg->setNameFilters(request.nameFilters);
    dlg->setDefaultSuffix(request.defaultSuffix);
    if (!request.directory.isEmpty())
        dlg->setDirectory(request.directory);
    if (!request.fileName.isEmpty())
        dlg->selectFile(request.fileName);
    return dlg;
}

QString ShowFileDialogBox(QWidget* parent, const FileDialogRequest& request, const FileDialogHook& hook)
{
    if (hook)
        return hook(request);
    auto dlg = MakeFileDialog(Owner(parent), request);
    if (dlg->exec() != QDialog::Accepted)
        return {};
    const QStringList files = dlg->selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

std::unique_ptr<QFontDialog> MakeFontDialog(QWidget* parent, const FontDialogRequest& request)
{
    auto dlg = std::make_unique<QFontDialog>(parent);
    if (request.preset) {
        QFont f(request.font.name);
        // A size of zero or less keeps the family's default size.
        if (request.font.size > 0)
            f.setPointSizeF(request.font.size);
        dlg->setCurrentFont(f);
    }
    return dlg;
}

std::optional<FontChoice> ShowFontDialogBox(QWidget* parent, const FontDialogRequest& request,
                                            const FontDialogHook& hook)
{
    if (hook)
        return hook(request);
    auto dlg = MakeFontDialog(Owner(parent), request);
    if (dlg->exec() != QDialog::Accepted)
        return std::nullopt;
    const QFont f = dlg->selectedFont();
    return FontChoice{f.family(), f.pointSizeF()};
}

std::optional<int> ShowPrintDialogBox(QWidget* parent, Printer& printer, const PrintDialogRequest& request,
                                      const PrintDialogHook& hook)
{
    std::optional<int> copies;
    if (hook) {
        copies = hook(request);
    } else {
        QPrintDialog dlg(&printer.Device(), Owner(parent));
        QAbstractPrintDialog::PrintDialogOptions opts = QAbstractPrintDialog::PrintShowPageSize;
        if (request.allowSelection)
            opts |= QAbstractPrintDialog::PrintSelection;
        if (request.allowPageRange)
            opts |= QAbstractPrintDialog::PrintPageRange;
        if (request.allowPrintToFile)
            opts |= QAbstractPrintDialog::PrintToFile;
        dlg.setOptions(opts);
        if (dlg.exec() == QDialog::Accepted)
            copies = printer.Device().copyCount();
    }
    // Hook and dialog results both pass through here, so a hook answering 0 copies still yields 1.
    if (copies) {
        printer.Device().setCopyCount(1);
        printer.ScaleNative();
        if (*copies < 1)
            copies = 1;
    }
    return copies;
}
