/*
 * Fills a file-dialog request from the dialog fields of ctx.ui and writes the chosen path back
 * into them, and passes a font choice through the font dialog. The printing helpers map page-grid
 * coordinates linearly onto the span between PageLeft/PageRight and PageTop/PageBottom. TextOrigin
 * turns an alignment and a text width into a start point. PlaceText then prints at that point on
 * the printer held in ctx.ui.
 */
#include "core/CommonDialogs.h"

#include "state/Context.h"
#include "platform/Dialogs.h"
#include "platform/Printer.h"

#include <QFileInfo>

#include <cmath>

void ShowFileDialog(Context& ctx)
{
    auto& ui = ctx.ui;
    FileDialogRequest r;
    r.save = ui.DlgMode == 1;
    r.title = r.save ? QStringLiteral("Save As") : QStringLiteral("Open");
    r.nameFilters = NameFiltersFromPairs(ui.DlgFilter);
    r.directory = ui.DlgDir;
    r.fileName = ui.DlgFileName;
    r.defaultSuffix = ui.DlgExt;
    r.fileMustExist = !r.save;
    r.confirmOverwrite = true;
    const QString path = ShowFileDialogBox(nullptr, r, ui.hooks.FileDialog);
    // An empty path means cancel; name and path are cleared so callers can test DlgPath, while
    // DlgDir keeps its last folder.
    if (path.isEmpty()) {
        ui.DlgFileName.clear();
        ui.DlgPath.clear();
        return;
    }
    ui.DlgFileName = QFileInfo(path).fileName();
    ui.DlgPath = path;
    // DlgDir is the path minus the file name, so it keeps the trailing separator: "/data/run.prg"
    // gives "/data/".
    ui.DlgDir = path.left(path.size() - ui.DlgFileName.size());
}

bool ShowFontDialog(Context& ctx, QString& name, float& size)
{
    FontDialogRequest r;
    r.preset = !name.isEmpty();
    r.font = FontChoice{name, size};
    const auto chosen = ShowFontDialogBox(nullptr, r, ctx.ui.hooks.FontDialog);
    if (!chosen)
        return false;
    name = chosen->name;
    size = static_cast<float>(chosen->size);
    return true;
}

namespace {

float GridX(const UiState& ui, float x)
{
    // Linear map: with PageLeft 100, PageRight 900 and PageUnitsX 80, grid x 40 lands at 500.
    return ui.PageLeft + (ui.PageRight - ui.PageLeft) * x / ui.PageUnitsX;
}

float GridY(const UiState& ui, float y)
{
    return ui.PageTop + (ui.PageBottom - ui.PageTop) * y / ui.PageUnitsY;
}

void PlaceText(Context& ctx, const QString& text, TextAlign align, float x1, float x2, float y)
{
    Printer* p = ctx.ui.printer.get();
    // A zero unit count would divide by zero in GridX and GridY.
    if (!p || ctx.ui.PageUnitsX == 0 || ctx.ui.PageUnitsY == 0)
        return;
    // Left-aligned text starts at x1, so its width is not needed.
    const float width = align == TextAlign::Left ? 0.0f : static_cast<float>(p->TextWidth(text));
    const QPointF at = TextOrigin(ctx.ui, align, x1, x2, y, width);
    // Nothing is printed when the grid yields a non-finite position.
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
        return;
    p->CurrentX = at.x();
    p->CurrentY = at.y();
    p->Print(text);
}

} // namespace

float PageToX(const Context& ctx, float x)
{
    return GridX(ctx.ui, x);
}

float PageToY(const Context& ctx, float y)
{
    return GridY(ctx.ui, y);
}

QPointF TextOrigin(const UiState& ui, TextAlign align, float x1, float x2, float y, float width)
{
    const float top = GridY(ui, y) + ui.TextYOffset;
    switch (align) {
    case TextAlign::Left: return {GridX(ui, x1), top};
    case TextAlign::Right: return {GridX(ui, x1) - width, top};
    case TextAlign::Centered: return {GridX(ui, (x1 + x2) / 2) - width / 2, top};
    }
    return {};
}

void PrintTextLeft(Context& ctx, const QString& text, float x, float y)
{
    PlaceText(ctx, text, TextAlign::Left, x, x, y);
}

void PrintTextRight(Context& ctx, const QString& text, float x, float y)
{
    PlaceText(ctx, text, TextAlign::Right, x, x, y);
}

void PrintTextCentered(Context& ctx, const QString& text, float x1, float x2, float y)
{
    PlaceText(ctx, text, TextAlign::Centered, x1, x2, y);
}
