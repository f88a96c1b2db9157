/*
 * Draws the core windows' button pictures with QPainter on transparent pixmaps of fixed sizes,
 * with antialiasing. Sheet draws a page with a cut corner and is shared by the copy picture and
 * the file-name heading. HeadingPicture puts a sheet or lines of text on the left and the sort
 * mark on the right, in grey when unsorted and navy when sorted.
 */
#include "core/ui/CorePictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Transparent, so only what is drawn shows on the button.
QPixmap Blank(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// A white page with a dark grey outline whose top-right corner is cut off diagonally, 4 pixels
// each way.
void Sheet(QPainter& p, QRectF r)
{
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.drawPath(path);
}

} // namespace

QPixmap OkPicture()
{
    QPixmap pm = Blank(28, 20);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x00, 0x80, 0x00), 3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF tick[] = {{7.0, 10.0}, {12.0, 15.0}, {21.0, 4.0}};
    p.drawPolyline(tick, 3);
    return pm;
}

QPixmap CancelPicture()
{
    QPixmap pm = Blank(28, 20);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xC0, 0x00, 0x00), 3);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(8, 4), QPointF(20, 16));
    p.drawLine(QPointF(20, 4), QPointF(8, 16));
    return pm;
}

QPixmap OpenPicture()
{
    QPixmap pm = Blank(28, 22);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x48, 0x00), 1));
    p.setBrush(QColor(0xE8, 0xC0, 0x40));
    p.drawRect(QRectF(3, 5, 18, 14));
    p.setBrush(QColor(0xFF, 0xE0, 0x70));
    // The flap is drawn after the back, so it covers the back's lower part.
    const QPointF flap[] = {{3, 19}, {8, 10}, {26, 10}, {21, 19}};
    p.drawPolygon(flap, 4);
    return pm;
}

QPixmap CopyPicture()
{
    QPixmap pm = Blank(28, 22);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Sheet(p, QRectF(4, 2, 12, 15));
    // The second sheet is drawn last, overlapping the lower right of the first.
    Sheet(p, QRectF(12, 6, 12, 15));
    return pm;
}

QPixmap HeadingPicture(bool fileHeading, SortMark mark)
{
    QPixmap pm = Blank(36, 18);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (fileHeading) {
        Sheet(p, QRectF(4, 2, 11, 14));
    } else {
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
        for (int y : {4, 8, 12, 16})
            p.drawLine(QPointF(3, y), QPointF(y == 16 ? 10 : 15, y));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(mark == SortMark::None ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x00, 0x00, 0x80));
    // The mark fills x 21 to 33: a triangle pointing up for ascending, one pointing down for
    // descending, and a flat bar when unsorted.
    if (mark == SortMark::Ascending) {
        const QPointF up[] = {{21, 14}, {33, 14}, {27, 4}};
        p.drawPolygon(up, 3);
    } else if (mark == SortMark::Descending) {
        const QPointF down[] = {{21, 4}, {33, 4}, {27, 14}};
        p.drawPolygon(down, 3);
    } else {
        p.drawRect(QRectF(21, 8, 12, 2));
    }
    return pm;
}
