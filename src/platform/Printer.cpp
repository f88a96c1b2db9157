#include "platform/Printer.h"

#include "platform/SafeFile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The page's pens in lengths of the page, whatever the printer's resolution: the line width is
// counted in points (1/72 inch), as the settings offer it ("2 pt" is 0.71 mm), while dashes are
// 3 mm with gaps of 1.5 mm and dots 0.5 mm apart at every width.
constexpr double kPointMm = 25.4 / 72;
constexpr double kDashMm = 3.0, kDotMm = 0.5, kGapMm = 1.5, kShortGapMm = 1.0;

// Whether a PDF file is complete: it ends with its trailer, and the cross-reference table that the
// trailer points to stands at that place. A write that failed on the way (a full disk) cuts the
// end off or moves everything behind it, while the printer still reports success.
bool CompletePdf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size < 32 || !f.seek(std::max<qint64>(0, size - 1024)))
        return false;
    const QByteArray tail = f.readAll().trimmed();
    if (!tail.endsWith("%%EOF"))
        return false;
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0)
        return false;
    bool number = false;
    const qint64 xref = tail.mid(at + 9, tail.size() - 5 - at - 9).trimmed().toLongLong(&number);
    if (!number || xref < 0 || xref >= size || !f.seek(xref))
        return false;
    return f.read(4) == "xref";
}

// The system's reason why a file could not take more: what a further write to it says. The file
// is thrown away anyway.
QString WriteRefusal(const QString& path)
{
    int err = EIO;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        const QByteArray probe(64 * 1024, '\0');
        const ssize_t n = ::write(fd, probe.constData(), size_t(probe.size()));
        if (n < 0)
            err = errno;
        else if (n < probe.size())
            err = ENOSPC;
        ::close(fd);
    } else {
        err = errno;
    }
    return qt_error_string(err);
}

} // namespace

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
    RestoreOutputFile();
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
    fileError_.clear();
    // The printer would empty a chosen file as the document begins and write it in place: it
    // prints into a new file beside it instead, which EndDoc puts in its place.
    const QString target = printer_->outputFileName();
    if (!target.isEmpty()) {
        auto file = std::make_unique<FileReplacement>();
        if (!file->BeginByName(target, fileError_)) {
            failed_ = true;
            return false;
        }
        target_ = target;
        targetFormat_ = printer_->outputFormat();
        printer_->setOutputFileName(file->TemporaryPath());
        file_ = std::move(file);
    }
    if (!painter_->begin(printer_.get())) {
        failed_ = true;
        if (file_) {
            fileError_ = WriteRefusal(file_->TemporaryPath());
            RestoreOutputFile();
        }
        return false;
    }
    return true;
}

void Printer::RestoreOutputFile()
{
    if (!file_)
        return;
    printer_->setOutputFileName(target_);
    // A chosen name without ".pdf" keeps the format the printer had.
    if (printer_->outputFormat() != QPrinter::OutputFormat(targetFormat_)) {
        printer_->setOutputFormat(QPrinter::OutputFormat(targetFormat_));
        printer_->setOutputFileName(target_);
    }
    file_.reset();
}

QPen Printer::MakePen(const QColor& c) const
{
    const double perMm = printer_->resolution() / 25.4;
    const double width = std::max(1.0, drawWidth_ * kPointMm * perMm);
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
    if (file_) {
        // The printer reports success whatever reached the disk: the file itself is checked.
        const QString written = file_->TemporaryPath();
        const bool complete = CompletePdf(written);
        if (!complete) {
            fileError_ = WriteRefusal(written);
            ok = false;
        } else if (!file_->Commit(fileError_, -1)) {
            ok = false;
        }
        RestoreOutputFile();
        // After a write that failed the printer's PDF output writes nothing more: the next
        // document gets a fresh printer with the same choices.
        if (!complete)
            RenewPrinter();
    }
    return ok;
}

void Printer::RenewPrinter()
{
    auto fresh = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QPrinter& old = *printer_;
    fresh->setOutputFormat(old.outputFormat());
    if (old.outputFormat() == QPrinter::NativeFormat)
        fresh->setPrinterName(old.printerName());
    fresh->setOutputFileName(old.outputFileName());
    fresh->setPageLayout(old.pageLayout());
    fresh->setFullPage(old.fullPage());
    fresh->setColorMode(old.colorMode());
    fresh->setCopyCount(old.copyCount());
    fresh->setCollateCopies(old.collateCopies());
    fresh->setDuplex(old.duplex());
    fresh->setDocName(old.docName());
    fresh->setCreator(old.creator());
    painter_.reset();
    printer_ = std::move(fresh);
}
