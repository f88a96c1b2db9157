#include "platform/DrawSurface.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

DrawSurface::DrawSurface(QWidget* parent) : QWidget(parent)
{
    image_ = QImage(QSize(1, 1), QImage::Format_RGB32);
    image_.fill(back_);
}

void DrawSurface::SetBackColor(const QColor& c)
{
    back_ = c;
}

void DrawSurface::Clear()
{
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

void DrawSurface::Line(double x1, double y1, double x2, double y2, const QColor& c)
{
    QPainter p(&image_);
    QPen pen(c, DrawWidth);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawLine(ToPixel(x1, y1), ToPixel(x2, y2));
    CurrentX = x2;
    CurrentY = y2;
    update();
}

void DrawSurface::Box(double x1, double y1, double x2, double y2, const QColor& c)
{
    QPainter p(&image_);
    p.setPen(QPen(c, DrawWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(ToPixel(x1, y1), ToPixel(x2, y2)).normalized());
    update();
}

void DrawSurface::FilledBox(double x1, double y1, double x2, double y2, const QColor& c)
{
    QPainter p(&image_);
    const QRectF r = QRectF(ToPixel(x1, y1), ToPixel(x2, y2)).normalized();
    // Whole pixels, as a filled rectangle covers the cells it spans.
    p.fillRect(QRect(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                     QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1)),
               c);
    update();
}

QFont DrawSurface::DrawFont() const
{
    QFont f = font();
    f.setBold(FontBold);
    return f;
}

void DrawSurface::Print(const QString& text)
{
    QPainter p(&image_);
    p.setFont(DrawFont());
    p.setPen(ForeColor);
    const QFontMetricsF m(DrawFont());
    // Text is drawn without the user transform, so it is never mirrored or stretched.
    const QPointF at = ToPixel(CurrentX, CurrentY);
    p.drawText(QPointF(at.x(), at.y() + m.ascent()), text);
    CurrentY += TextHeight(text);
    update();
}

double DrawSurface::TextWidth(const QString& text) const
{
    return QFontMetricsF(DrawFont()).horizontalAdvance(text) / PixelsPerUnitX();
}

double DrawSurface::TextHeight(const QString& /*text*/) const
{
    return QFontMetricsF(DrawFont()).height() / std::abs(PixelsPerUnitY());
}

void DrawSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, image_);
}

void DrawSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (image_.size() == size() || size().isEmpty())
        return;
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
