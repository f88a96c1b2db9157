#include "platform/Printer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <algorithm>
#include <cmath>

Printer::Printer() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    ScaleNative();
}

Printer::Printer(const QString& pdfPath) : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(pdfPath);
    ScaleNative();
}

Printer::~Printer()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

double Printer::NativeWidth() const
{
    return printer_->width();
}

double Printer::NativeHeight() const
{
    return printer_->height();
}

void Printer::ScaleNative()
{
    Scale(0, 0, NativeWidth(), NativeHeight());
}

void Printer::Scale(double left, double top, double right, double bottom)
{
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

void Printer::SetFontName(const QString& name)
{
    if (!name.isEmpty())
        font_.setFamily(name);
}

void Printer::SetFontSize(double points)
{
    if (points > 0)
        font_.setPointSizeF(points);
}

void Printer::SetFontBold(bool bold)
{
    font_.setBold(bold);
}

QPointF Printer::ToDevice(double x, double y) const
{
    const double sw = right_ - left_;
    const double sh = bottom_ - top_;
    if (sw == 0 || sh == 0)
        return {};
    return {(x - left_) * NativeWidth() / sw, (y - top_) * NativeHeight() / sh};
}

double Printer::TextWidth(const QString& text) const
{
    const double w = QFontMetricsF(font_, printer_.get()).horizontalAdvance(text);
    return NativeWidth() > 0 ? std::fabs(w * (right_ - left_) / NativeWidth()) : 0;
}

double Printer::TextHeight(const QString&) const
{
    const double h = QFontMetricsF(font_, printer_.get()).height();
    return NativeHeight() > 0 ? std::fabs(h * (bottom_ - top_) / NativeHeight()) : 0;
}

bool Printer::Begin()
{
    if (painter_ && painter_->isActive())
        return true;
    if (!painter_)
        painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        failed_ = true;
        return false;
    }
    return true;
}

namespace {

// The page's pens in millimetres, so that a page looks as the screen does whatever the printer's
// resolution: a line of width 1 is 0.25 mm, dashes 3 mm with gaps of 1.5 mm, dots 0.5 mm apart.
constexpr double kWidthMm = 0.25;
constexpr double kDashMm = 3.0, kDotMm = 0.5, kGapMm = 1.5, kShortGapMm = 1.0;

} // namespace

QPen Printer::MakePen(const QColor& c) const
{
    const double perMm = printer_->resolution() / 25.4;
    const double width = std::max(1.0, drawWidth_ * kWidthMm * perMm);
    QPen pen(c);
    pen.setWidthF(width);
    if (drawStyle_ == Solid || drawStyle_ < Solid || drawStyle_ > DashDotDot)
        return pen;
    // A dash pattern counts in pen widths; flat ends keep the dashes as long as they are given.
    const double w = width / perMm;
    QList<qreal> pattern;
    switch (drawStyle_) {
    case Dash: pattern = {kDashMm / w, kGapMm / w}; break;
    case Dot: pattern = {kDotMm / w, kShortGapMm / w}; break;
    case DashDot: pattern = {kDashMm / w, kShortGapMm / w, kDotMm / w, kShortGapMm / w}; break;
    default:
        pattern = {kDashMm / w, kShortGapMm / w, kDotMm / w, kShortGapMm / w, kDotMm / w, kShortGapMm / w};
        break;
    }
    pen.setDashPattern(pattern);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void Printer::Print(const QString& text)
{
    if (!Begin())
        return;
    // Text is drawn in device coordinates: under a flipped user system glyphs would be mirrored.
    painter_->setFont(font_);
    painter_->setPen(foreColor_);
    const QPointF p = ToDevice(CurrentX, CurrentY);
    const QFontMetricsF fm(font_, printer_.get());
    painter_->drawText(QPointF(p.x(), p.y() + fm.ascent()), text);
    const double w = TextWidth(text);
    CurrentX += (right_ >= left_) ? w : -w;
}

void Printer::Line(double x1, double y1, double x2, double y2, const QColor& c)
{
    if (!Begin())
        return;
    painter_->setPen(MakePen(c));
    painter_->drawLine(ToDevice(x1, y1), ToDevice(x2, y2));
    CurrentX = x2;
    CurrentY = y2;
}

void Printer::LineTo(double x, double y, const QColor& c)
{
    Line(CurrentX, CurrentY, x, y, c);
}

void Printer::Polyline(const std::vector<QPointF>& points, const QColor& c)
{
    if (points.empty() || !Begin())
        return;
    QPen pen = MakePen(c);
    pen.setJoinStyle(Qt::RoundJoin);
    painter_->setPen(pen);
    if (points.size() == 1) {
        painter_->drawPoint(ToDevice(points[0].x(), points[0].y()));
    } else {
        std::vector<QPointF> device;
        device.reserve(points.size());
        for (const QPointF& u : points)
            device.push_back(ToDevice(u.x(), u.y()));
        painter_->drawPolyline(device.data(), int(device.size()));
    }
    CurrentX = points.back().x();
    CurrentY = points.back().y();
}

void Printer::Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled)
{
    if (!Begin())
        return;
    const QRectF r = QRectF(ToDevice(x1, y1), ToDevice(x2, y2)).normalized();
    painter_->setPen(MakePen(c));
    painter_->setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    painter_->drawRect(r);
    painter_->setBrush(Qt::NoBrush);
    CurrentX = x2;
    CurrentY = y2;
}

void Printer::PSet(double x, double y, const QColor& c)
{
    if (!Begin())
        return;
    painter_->setPen(MakePen(c));
    painter_->drawPoint(ToDevice(x, y));
    CurrentX = x;
    CurrentY = y;
}

int Printer::ColorMode() const
{
    return printer_->colorMode() == QPrinter::Color ? 2 : 1;
}

QString Printer::DeviceName() const
{
    return printer_->printerName();
}

bool Printer::EndDoc()
{
    bool ok = !failed_;
    if (painter_ && painter_->isActive())
        ok = painter_->end() && ok;
    failed_ = false;
    return ok;
}
