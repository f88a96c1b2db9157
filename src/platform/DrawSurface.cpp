#include "platform/DrawSurface.h"

#include <QFontMetricsF>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

DrawSurface::DrawSurface(QWidget* parent) : QWidget(parent)
{
    image_ = QImage(QSize(1, 1), QImage::Format_RGB32);
    image_.fill(back_);
}

DrawSurface::~DrawSurface()
{
    EndPainter();
}

QPainter& DrawSurface::Painter()
{
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&image_);
        linePen_.reset();
    }
    return *painter_;
}

void DrawSurface::EndPainter() const
{
    // The painter must be gone before the picture is read, copied, replaced or resized.
    painter_.reset();
    linePen_.reset();
}

void DrawSurface::Changed()
{
    if (!BatchUpdates)
        update();
}

void DrawSurface::Flush()
{
    EndPainter();
    update();
}

const QImage& DrawSurface::Picture() const
{
    EndPainter();
    return image_;
}

void DrawSurface::SetPicture(const QImage& picture)
{
    EndPainter();
    if (picture.size() == image_.size() && picture.format() == image_.format()) {
        image_ = picture;
    } else {
        image_.fill(back_);
        QPainter(&image_).drawImage(0, 0, picture);
    }
    update();
}

void DrawSurface::SetBackColor(const QColor& c)
{
    back_ = c;
}

void DrawSurface::Clear()
{
    EndPainter();
    if (image_.size() != size() && !size().isEmpty())
        image_ = QImage(size(), QImage::Format_RGB32);
    image_.fill(back_);
    CurrentX = 0;
    CurrentY = 0;
    update();
}

void DrawSurface::Scale(double x1, double y1, double x2, double y2)
{
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
}

double DrawSurface::PixelsPerUnitX() const
{
    return x2_ == x1_ ? 1.0 : width() / (x2_ - x1_);
}

double DrawSurface::PixelsPerUnitY() const
{
    return y2_ == y1_ ? 1.0 : height() / (y2_ - y1_);
}

QPointF DrawSurface::ToPixel(double x, double y) const
{
    return {(x - x1_) * PixelsPerUnitX(), (y - y1_) * PixelsPerUnitY()};
}

QPointF DrawSurface::ToUser(const QPointF& pixel) const
{
    return {x1_ + pixel.x() / PixelsPerUnitX(), y1_ + pixel.y() / PixelsPerUnitY()};
}

void DrawSurface::SetLinePen(QPainter& p, const QColor& c)
{
    const LinePen want{c.rgb(), DrawWidth, DrawStyle, DrawMode, joined_};
    if (linePen_ == want)
        return;
    linePen_ = want;
    if (DrawMode == PenMode::Invert)
        // Every covered pixel is flipped whatever the colour; twice over gives it back.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    else
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(Qt::NoBrush);
    for (const auto& [key, pen] : pens_) {
        if (key == want) {
            p.setPen(pen);
            return;
        }
    }
    QPen pen(DrawMode == PenMode::Invert ? QColor(Qt::white) : c, DrawWidth);
    // A square cap covers the end point, so the next segment starting there joins without a
    // gap; single lines keep their flat ends (the inverting pen must not flip a corner twice).
    pen.setCapStyle(want.joined ? Qt::SquareCap : Qt::FlatCap);
    switch (DrawStyle) {
    case LineStyle::Solid:
        break;
    case LineStyle::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case LineStyle::Dot:
        pen.setStyle(Qt::DotLine);
        break;
    }
    if (pens_.size() >= 32)
        pens_.clear();
    pens_.emplace_back(want, pen);
    p.setPen(pen);
}

void DrawSurface::Line(double x1, double y1, double x2, double y2, const QColor& c)
{
    QPainter& p = Painter();
    SetLinePen(p, c);
    p.drawLine(ToPixel(x1, y1), ToPixel(x2, y2));
    CurrentX = x2;
    CurrentY = y2;
    Changed();
}

void DrawSurface::Polyline(const std::vector<QPointF>& points, const QColor& c)
{
    if (points.empty())
        return;
    QPainter& p = Painter();
    joined_ = true;
    SetLinePen(p, c);
    joined_ = false;
    lines_.clear();
    QPointF from = ToPixel(points.front().x(), points.front().y());
    if (points.size() == 1)
        lines_.emplace_back(from, from);
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF to = ToPixel(points[i].x(), points[i].y());
        lines_.emplace_back(from, to);
        from = to;
    }
    // Each segment is laid as a single line would be, all in one call.
    p.drawLines(lines_.data(), int(lines_.size()));
    CurrentX = points.back().x();
    CurrentY = points.back().y();
    Changed();
}

void DrawSurface::Box(double x1, double y1, double x2, double y2, const QColor& c)
{
    QPainter& p = Painter();
    SetLinePen(p, c);
    if (DrawMode == PenMode::Invert) {
        // Four sides that meet without sharing a pixel, so each corner is flipped once.
        const QRectF r = QRectF(ToPixel(x1, y1), ToPixel(x2, y2)).normalized();
        const int l = int(std::lround(r.left())), t = int(std::lround(r.top()));
        const int rr = int(std::lround(r.right())), b = int(std::lround(r.bottom()));
        p.drawLine(l, t, rr, t);
        if (b > t) {
            p.drawLine(l, b, rr, b);
            if (b - 1 > t) {
                p.drawLine(l, t + 1, l, b - 1);
                if (rr > l)
                    p.drawLine(rr, t + 1, rr, b - 1);
            }
        }
    } else {
        p.drawRect(QRectF(ToPixel(x1, y1), ToPixel(x2, y2)).normalized());
    }
    Changed();
}

void DrawSurface::FilledBox(double x1, double y1, double x2, double y2, const QColor& c)
{
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    linePen_.reset();
    const QRectF r = QRectF(ToPixel(x1, y1), ToPixel(x2, y2)).normalized();
    // Whole pixels, as a filled rectangle covers the cells it spans.
    p.fillRect(QRect(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                     QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1)),
               c);
    Changed();
}

QFont DrawSurface::DrawFont() const
{
    QFont f = font();
    f.setBold(FontBold);
    return f;
}

void DrawSurface::Print(const QString& text)
{
    QPainter& p = Painter();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    linePen_.reset();
    p.setFont(DrawFont());
    p.setPen(ForeColor);
    const QFontMetricsF m(DrawFont());
    // Text is drawn without the user transform, so it is never mirrored or stretched: its top
    // lies at the current position whichever way y grows.
    const QPointF at = ToPixel(CurrentX, CurrentY);
    p.drawText(QPointF(at.x(), at.y() + m.ascent()), text);
    // The next line lies one text height further down the screen.
    CurrentY += PixelsPerUnitY() < 0 ? -TextHeight(text) : TextHeight(text);
    Changed();
}

double DrawSurface::TextWidth(const QString& text) const
{
    return QFontMetricsF(DrawFont()).horizontalAdvance(text) / std::abs(PixelsPerUnitX());
}

double DrawSurface::TextHeight(const QString& /*text*/) const
{
    return QFontMetricsF(DrawFont()).height() / std::abs(PixelsPerUnitY());
}

void DrawSurface::paintEvent(QPaintEvent*)
{
    EndPainter();
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void DrawSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (image_.size() == size() || size().isEmpty())
        return;
    EndPainter();
    // The picture keeps what was drawn; a larger surface shows the background beyond it.
    QImage bigger(size(), QImage::Format_RGB32);
    bigger.fill(back_);
    QPainter(&bigger).drawImage(0, 0, image_);
    image_ = bigger;
}

void DrawSurface::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF u = ToUser(event->position());
    emit MouseUp(event->button(), event->modifiers(), u.x(), u.y());
}

void DrawSurface::mousePressEvent(QMouseEvent* event)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&DrawSurface::MouseDown))) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF u = ToUser(event->position());
    emit MouseDown(event->button(), event->modifiers(), u.x(), u.y());
}

void DrawSurface::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&DrawSurface::MouseMove))) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF u = ToUser(event->position());
    emit MouseMove(event->buttons(), event->modifiers(), u.x(), u.y());
}
