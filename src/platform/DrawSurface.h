#pragma once

#include <QColor>
#include <QImage>
#include <QPen>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// A drawing surface in user coordinates, as the program's sheets and pickers draw: Scale maps a
// rectangle of user units onto the widget (the first corner is the top left, the second the bottom
// right, so y may grow downwards or upwards), and everything drawn goes into a persistent picture
// that survives covering and uncovering the window. Lines are as wide as DrawWidth pixels; text is
// printed at the current position with the fore colour and boldness, and its width and height are
// measured in user units. A release of a mouse button reports the position in user units.
// Lines are drawn without antialiasing, in a pen mode (copy, or invert: every pixel the line covers
// is flipped, so drawing the same figure twice gives back every pixel) and a line style. The
// picture can be given to another surface of the same size (a chart restored from its image).
// Many lines in a row share one painter; BatchUpdates leaves the repaint to Flush().
class DrawSurface : public QWidget {
    Q_OBJECT
public:
    enum class PenMode { Copy, Invert };
    enum class LineStyle { Solid, Dash, Dot };

    explicit DrawSurface(QWidget* parent = nullptr);
    ~DrawSurface() override;

    // Fills the picture with the background colour; the current position goes to (0, 0).
    void Clear();
    void SetBackColor(const QColor& c);
    QColor BackColor() const { return back_; }
    // User coordinates: (x1, y1) at the top left, (x2, y2) at the bottom right.
    void Scale(double x1, double y1, double x2, double y2);

    int DrawWidth = 1;
    QColor ForeColor = Qt::black;
    bool FontBold = false;
    double CurrentX = 0;
    double CurrentY = 0;
    PenMode DrawMode = PenMode::Copy;
    LineStyle DrawStyle = LineStyle::Solid;
    // While set, drawing does not ask for a repaint; Flush() does, once.
    bool BatchUpdates = false;

    void Line(double x1, double y1, double x2, double y2, const QColor& c);
    // Lines through the points in turn, in one call; each segment covers its end points, so the
    // segments join without gaps. One point draws that point.
    void Polyline(const std::vector<QPointF>& points, const QColor& c);
    // A rectangle outline, and a rectangle filled with its colour.
    void Box(double x1, double y1, double x2, double y2, const QColor& c);
    void FilledBox(double x1, double y1, double x2, double y2, const QColor& c);
    // Prints the text with its top left at the current position; the position moves to the next
    // line.
    void Print(const QString& text);
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;

    // The pixel of a user point, and the user point of a pixel.
    QPointF ToPixel(double x, double y) const;
    QPointF ToUser(const QPointF& pixel) const;

    // The picture as drawn so far.
    const QImage& Picture() const;
    // Takes a copy of another picture as its own (a picture of another size is drawn at the top
    // left over the background).
    void SetPicture(const QImage& picture);
    // Ends the shared painter and repaints once.
    void Flush();
    // The user rectangle: left, top, right, bottom.
    double ScaleLeft() const { return x1_; }
    double ScaleTop() const { return y1_; }
    double ScaleRight() const { return x2_; }
    double ScaleBottom() const { return y2_; }

signals:
    // A mouse button was released; x and y in user units.
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    // A mouse button went down, and the pointer moved (over the surface, or anywhere while a
    // button is held); x and y in user units. A surface whose press or move nobody takes hands
    // the event on to its parent as before.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, double x, double y);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, double x, double y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QFont DrawFont() const;
    QPainter& Painter();
    void EndPainter() const;
    void Changed();
    void SetLinePen(QPainter& p, const QColor& c);
    double PixelsPerUnitX() const;
    double PixelsPerUnitY() const;

    mutable QImage image_;
    mutable std::unique_ptr<QPainter> painter_;
    // The line pen the shared painter holds, so that a run of lines sets it once.
    struct LinePen {
        QRgb rgb = 0;
        int width = 0;
        LineStyle style = LineStyle::Solid;
        PenMode mode = PenMode::Copy;
        bool joined = false;
        bool operator==(const LinePen&) const = default;
    };
    mutable std::optional<LinePen> linePen_;
    // Pens made so far (a chart draws its curves in a handful of colours by turns).
    std::vector<std::pair<LinePen, QPen>> pens_;
    // The segments of the last polyline, kept so that a run of polylines allocates once.
    std::vector<QLineF> lines_;
    bool joined_ = false;
    QColor back_ = Qt::white;
    double x1_ = 0, y1_ = 0, x2_ = 1, y2_ = 1;
};
