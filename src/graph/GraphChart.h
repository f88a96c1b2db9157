#pragma once

#include "graph/GraphView.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointF>
#include <QString>

#include <array>
#include <vector>

class DrawSurface;
struct Context;

// A lone value's mark on a drawing surface: a filled square of 3 x 3 pixels of colour c around the
// pixel of (x, y), so that a value with no neighbour to draw a line to is seen.
void DrawLoneValue(DrawSurface& s, double x, double y, const QColor& c);

// The drawing surfaces of the graph window, per view v: the chart's image ImgC(v) (never shown,
// everything permanent is drawn on it), the chart on screen PicC(v) (restored from the image), the
// X strip below and the Y strip left of the chart; and the legend's names and colour lines. A
// missing surface is left out of the drawing.
struct GraphSurfaces {
    std::array<DrawSurface*, 2> ImgC{};
    std::array<DrawSurface*, 2> PicC{};
    std::array<DrawSurface*, 2> PicX{};
    std::array<DrawSurface*, 2> PicY{};
    DrawSurface* PicProd = nullptr;
    DrawSurface* PicColor = nullptr;
};

// The controls of the graph window that the set-up and the drawing reach. The members do nothing
// here; the window answers them.
class GraphControls {
public:
    virtual ~GraphControls() = default;
    // The tool buttons of the part view.
    virtual void EnableTools(bool /*on*/) {}
    // The view-type combo shown and the output menu enabled (the part view between passes).
    virtual void ShowPartCommands(bool /*on*/) {}
    // "high" or "low".
    virtual void SetResolutionText(const QString& /*text*/) {}
    // The unit of view v's X axis: "min", "h  " or "°C ".
    virtual void SetAxisUnit(int /*v*/, const QString& /*text*/) {}
    // Mark k (1..5) of the part view: its point and its text, on the image.
    virtual void DrawMarkPoint(int /*k*/) {}
    virtual void DrawMarkText(int /*k*/) {}
    // Lets pending window events run in the middle of a pass.
    virtual void Yield() {}
};

// Set-up and drawing of the shown view ViewNo of the graph of CurTest, on the window's surfaces.
class GraphChart {
public:
    GraphChart(Context& ctx, GraphView& g, GraphSurfaces& s, GraphControls& controls);

    // Sets the view ViewNo up unless it is valid: ranges, factors, time window, step, first points,
    // cleared surfaces with grid and part frame or marks.
    void SetupView();
    // One drawing pass: the rows completed since the last pass, each on image and screen.
    void DrawCurves();
    void DrawGrid();
    void DrawLegend();
    // Text on the image, vertically centred on y and kept inside the chart.
    void PrintTextAt(float x, float y, const QString& text);
    // The part window as an inverted dotted rectangle in the overview, on screen or on the image.
    void DrawPartFrame(bool onScreen);
    // The rubber band of the current tool, with the surface's pen; MoveBand moves its end.
    void DrawBand(bool onScreen);
    void MoveBand(float& x, float& y);
    // A cross marker, with the surface's pen mode.
    void DrawCross(float x, float y, bool toImage, const QColor& colour);
    // The screen of view v gets its image back, which removes everything drawn on screen only.
    void RestoreScreen(int v);

    // The grid's colour: the system's button face.
    static QColor GridColor();

private:
    const TestRecord& Rec() const;
    void PrintOn(DrawSurface* s, double x, double top, const QString& text);
    // What a drawing pass keeps between its rows: the rows since the last yield, the points of
    // each curve not yet drawn, and the time since the screen was last refreshed.
    struct Pass {
        int counter = 0;
        std::array<std::vector<QPointF>, kGraphCurves + 1> points;
        QElapsedTimer sinceRefresh;
    };
    // The gathered points drawn on image and screen; the screen repainted.
    void DrawPending(Pass& pass);
    // Curve k of view v has no value in the current row: what it gathered is drawn, and its next
    // point begins a new stroke.
    void BreakCurve(Pass& pass, int k, int v);
    void RefreshScreen(Pass& pass);
    // Every 5th row: pending window events run; true when the request changed meanwhile.
    bool Stop(int16_t request, Pass& pass);

    Context& ctx_;
    GraphView& g_;
    GraphSurfaces& s_;
    GraphControls& c_;
};
