#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPointF>
#include <QString>

#include <memory>
#include <vector>

class FileReplacement;
class QPainter;
class QPrinter;

// The printer the program prints to. Its page is the drawable area in the printer's own units
// (device pixels, origin at the top left of the drawable area); Scale() lays a user coordinate
// system over it by its four edges, and every position below is in those user units (Y may grow
// upwards). There is a current font, text colour, line style and width, and a current position at
// which Print() puts the top left corner of a text. The document begins with the first drawing and
// is sent by EndDoc(); the next drawing begins a new document. A step that fails (no printer, a
// page that could not be begun) draws nothing and is remembered by Failed().
class Printer {
public:
    enum LineStyle : int { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4 };

    // The system's default printer.
    Printer();
    // Prints into a PDF file instead of a printer.
    explicit Printer(const QString& pdfPath);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    QPrinter& Device() { return *printer_; }

    // The drawable area in the printer's own units; resets the user coordinates to them.
    void ScaleNative();
    double NativeWidth() const;
    double NativeHeight() const;
    // User coordinates: (left, top) is the drawable area's top left corner, (right, bottom) its
    // bottom right corner.
    void Scale(double left, double top, double right, double bottom);
    double ScaleLeft() const { return left_; }
    double ScaleTop() const { return top_; }
    double ScaleWidth() const { return right_ - left_; }
    double ScaleHeight() const { return bottom_ - top_; }

    // The current font; an empty name or a size of 0 keeps the printer's default.
    void SetFontName(const QString& name);
    void SetFontSize(double points);
    void SetFontBold(bool bold);
    QString FontName() const { return font_.family(); }
    double FontSize() const { return font_.pointSizeF(); }
    bool FontBold() const { return font_.bold(); }

    void SetForeColor(const QColor& c) { foreColor_ = c; }
    void SetDrawStyle(int style) { drawStyle_ = style; }
    // The line width in points (1/72 inch) on the page.
    void SetDrawWidth(int points) { drawWidth_ = points < 1 ? 1 : points; }
    int DrawWidth() const { return drawWidth_; }

    // Width and height of a text in the current font, in user units (never negative).
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;

    double CurrentX = 0;
    double CurrentY = 0;

    // The text with its top left corner at the current position, in the text colour; the current
    // position moves to the text's end.
    void Print(const QString& text);
    void Line(double x1, double y1, double x2, double y2, const QColor& c);
    // A line from the current position, which then moves to (x, y).
    void LineTo(double x, double y, const QColor& c);
    // Lines through the points in turn, as one stroke: a dashed style runs on across the points.
    // The current position moves to the last point.
    void Polyline(const std::vector<QPointF>& points, const QColor& c);
    void Box(double x1, double y1, double x2, double y2, const QColor& c, bool filled);
    void PSet(double x, double y, const QColor& c);

    // 1 monochrome, 2 colour.
    int ColorMode() const;
    QString DeviceName() const;

    // Ends the document and sends it. False when something of it failed. A document printed
    // into a file is written beside that file and takes its place only when all of it reached the
    // disk; otherwise the old file stays as it was.
    bool EndDoc();
    bool Failed() const { return failed_; }
    // Why the last document printed into a file did not reach it (the system's reason); empty
    // when it did, or when it went to a printer.
    const QString& FileError() const { return fileError_; }

private:
    bool Begin();
    QPointF ToDevice(double x, double y) const;
    QPen MakePen(const QColor& c) const;

    void RestoreOutputFile();
    void RenewPrinter();

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    // The new file of a document printed into a file, and the file it is to replace.
    std::unique_ptr<FileReplacement> file_;
    QString target_;
    int targetFormat_ = 0;
    QString fileError_;
    QFont font_;
    QColor foreColor_ = Qt::black;
    int drawStyle_ = Solid;
    int drawWidth_ = 1;
    double left_ = 0, top_ = 0, right_ = 1, bottom_ = 1;
    bool failed_ = false;
};
