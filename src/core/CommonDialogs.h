#pragma once

#include <QPointF>
#include <QString>

struct Context;
struct UiState;

// The file and font dialogs that every window uses, and the placing of text on a printed page grid.

// Shows the Open (DlgMode 0) or Save As (DlgMode 1) dialog from the file-dialog block of ctx.ui:
// filter DlgFilter (description|pattern pairs), start in DlgDir, name DlgFileName proposed,
// extension DlgExt added to a name typed without one; Open wants an existing file, Save As asks
// before overwriting. On a choice DlgFileName is the name, DlgPath the full path and DlgDir the
// folder with its trailing "/"; on cancel DlgFileName and DlgPath are empty and DlgDir stays.
void ShowFileDialog(Context& ctx);

// The font dialog, preset with name and size unless name is empty. True with the chosen name and
// size when the operator confirmed; otherwise both stay.
bool ShowFontDialog(Context& ctx, QString& name, float& size);

// Position on the output of a page-grid column or row (rows counted downwards).
float PageToX(const Context& ctx, float x);
float PageToY(const Context& ctx, float y);

// Text on the printer's current page in its current font, centred vertically on grid row y:
// starting at grid x, ending at grid x, or centred between grid x1 and x2. Nothing happens without
// a printer or with an empty page grid.
void PrintTextLeft(Context& ctx, const QString& text, float x, float y);
void PrintTextRight(Context& ctx, const QString& text, float x, float y);
void PrintTextCentered(Context& ctx, const QString& text, float x1, float x2, float y);

// Where the three procedures above put a text of the given width (in output units): its start and
// its top.
enum class TextAlign { Left, Right, Centered };
QPointF TextOrigin(const UiState& ui, TextAlign align, float x1, float x2, float y, float width);
