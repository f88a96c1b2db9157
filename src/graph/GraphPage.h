#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class DrawSurface;
class Printer;
struct Context;
struct GraphView;
struct OutputHost;

// The part view drawn on a page of its own: the printed page and the clipboard bitmap. The chart
// (frame, grid, labels, marks, curves) is written once, over the small page interface below that
// the printer and the image surface both provide.

// A surface the page is drawn on, in the user coordinates given by SetScale (y may grow upwards).
// Texts are placed by their top left corner.
class PageSurface {
public:
    enum Style : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4 };

    virtual ~PageSurface() = default;
    virtual void SetScale(double left, double top, double right, double bottom) = 0;
    virtual void SetLineStyle(int style) = 0;
    virtual void SetLineWidth(int width) = 0;
    virtual void SetTextColor(const QColor& c) = 0;
    virtual void Line(double x1, double y1, double x2, double y2, const QColor& c) = 0;
    // A line from the current position, which moves to (x, y); a point that becomes it.
    virtual void LineTo(double x, double y, const QColor& c) = 0;
    virtual void PSet(double x, double y, const QColor& c) = 0;
    // Lines through the points in turn, joined; the current position moves to the last point.
    virtual void Polyline(const std::vector<QPointF>& points, const QColor& c) = 0;
    virtual void Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled) = 0;
    // A value with a row without value on either side: a stroke through it would be a single dot,
    // too small to be seen, so it gets a small filled square of its colour centred on (x, y),
    // sized for this surface.
    virtual void LoneValue(double x, double y, const QColor& c) = 0;
    virtual void TextAt(double x, double top, const QString& text) = 0;
    virtual double TextWidth(const QString& text) const = 0;
    virtual double TextHeight(const QString& text) const = 0;
    // A statement failed: the drawing ends.
    virtual bool Failed() const { return false; }
};

class PrinterPage : public PageSurface {
public:
    explicit PrinterPage(Printer& p) : p_(p) {}
    void SetScale(double left, double top, double right, double bottom) override;
    void SetLineStyle(int style) override;
    void SetLineWidth(int width) override;
    void SetTextColor(const QColor& c) override;
    void Line(double x1, double y1, double x2, double y2, const QColor& c) override;
    void LineTo(double x, double y, const QColor& c) override;
    void PSet(double x, double y, const QColor& c) override;
    void Polyline(const std::vector<QPointF>& points, const QColor& c) override;
    void Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled) override;
    void LoneValue(double x, double y, const QColor& c) override;
    void TextAt(double x, double top, const QString& text) override;
    double TextWidth(const QString& text) const override;
    double TextHeight(const QString& text) const override;
    bool Failed() const override;

private:
    Printer& p_;
    int style_ = Solid; // the line style set last
};

class ImagePage : public PageSurface {
public:
    explicit ImagePage(DrawSurface& s) : s_(s) {}
    void SetScale(double left, double top, double right, double bottom) override;
    void SetLineStyle(int style) override;
    void SetLineWidth(int width) override;
    void SetTextColor(const QColor& c) override;
    void Line(double x1, double y1, double x2, double y2, const QColor& c) override;
    void LineTo(double x, double y, const QColor& c) override;
    void PSet(double x, double y, const QColor& c) override;
    void Polyline(const std::vector<QPointF>& points, const QColor& c) override;
    void Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled) override;
    void LoneValue(double x, double y, const QColor& c) override;
    void TextAt(double x, double top, const QString& text) override;
    double TextWidth(const QString& text) const override;
    double TextHeight(const QString& text) const override;

private:
    DrawSurface& s_;
    double x_ = 0, y_ = 0;
};

// Where the chart lies: the data window and the chart box in grid units.
struct PageLayout {
    bool portrait = false;
    float unitsX = 100, unitsY = 30;
    float chartLeft = 25, chartRight = 90, chartTop = 1, chartBottom = 27;
};

// The page layout of a drawable area of `width` x `height`: portrait when narrower than high.
PageLayout PrintLayout(float width, float height);

// Lays the data window of the part view over the chart box of the grid on a surface whose
// drawable area is (left, top)..(right, bottom) in its own units, sets the page edges of ctx.ui
// in data coordinates and gives them to the surface.
void SetUpPage(Context& ctx, const GraphView& g, PageSurface& page, const PageLayout& layout, float left, float top,
               float right, float bottom);

// The chart of the part view on a set-up page: frame, time or reference grid with labels, unit,
// temperature grid, zero line, marks and curves. `curvePen(k)` sets the page's pen for curve k
// and returns its colour. False when a row could not be read or the page failed.
bool DrawPageChart(Context& ctx, const GraphView& g, PageSurface& page, const QColor& gridColor,
                   const std::function<QColor(int k)>& curvePen);

// The printer's pen of curve k: black with the line style of its number for a black-pen printer
// (PColorType 0), else solid in PDrawWidth and the palette's colour (black for no colour).
QColor SetPrinterPen(Context& ctx, PageSurface& page, int k, int palette);

// The colour type of a printer: 2 for a colour printer and for any whose device name contains
// "Acro", else 0 (black pens).
int16_t PrinterColorType(int colorMode, const QString& deviceName);

// One printed page (a document of its own) on ctx.ui.printer. False when something failed; the
// document is ended in any case.
bool PrintGraph(Context& ctx, GraphView& g);

// "Printer": the printer dialog, then one document per copy. `beforeCopy` (may be empty) is
// called with the printer before each copy.
void PrintGraphCopies(Context& ctx, GraphView& g, const OutputHost& host,
                      const std::function<void(Printer&, int copy)>& beforeCopy = {});

// "Clipboard:  Graphics ": the part view with its legend on `fullPic` (505 x 273 pixels, white),
// put on the clipboard as a bitmap. Returns the bitmap (null when no curve is shown).
QImage CopyGraphBitmap(Context& ctx, GraphView& g, DrawSurface& fullPic, const OutputHost& host);
