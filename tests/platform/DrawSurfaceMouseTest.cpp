/*
 * Checks how a drawing surface reports mouse presses and moves in its own scaled coordinates, and
 * when it passes them on to its parent widget instead. Each test sends events straight to the
 * surface and then reads either the listener's records or the parent's counters.
 */
#include "platform/DrawSurface.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <vector>

namespace {

// A parent that counts the presses and moves handed on to it.
class Parent : public QWidget {
public:
    int presses = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

// Sends the event synchronously, so the slots and handlers have run by the time the call returns;
// the global position is taken from the widget's own mapping.
void Send(QWidget* w, QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A chart of 400 x 200 pixels in minutes and °C: x 0..60, y 0..100 upwards.
struct MouseChart : ::testing::Test {
    Parent parent;
    // The surface is a Qt child of the parent, so it is deleted along with the fixture.
    DrawSurface* s = new DrawSurface(&parent);
    MouseChart()
    {
        parent.resize(420, 220);
        s->setGeometry(10, 10, 400, 200);
        s->Clear();
        // The top left maps to (0, 100) and the bottom right to (60, 0). So pixel (100, 50) gives
        // x = 100 / 400 * 60 = 15 and y = 100 - 50 / 200 * 100 = 75.
        s->Scale(0, 100, 60, 0);
    }
};

TEST_F(MouseChart, PressAndMoveReportUserCoordinatesToAListener)
{
    std::vector<QPointF> downs, moves;
    Qt::MouseButtons held;
    QObject::connect(s, &DrawSurface::MouseDown,
                     [&](Qt::MouseButton, Qt::KeyboardModifiers, double x, double y) { downs.emplace_back(x, y); });
    QObject::connect(s, &DrawSurface::MouseMove, [&](Qt::MouseButtons b, Qt::KeyboardModifiers, double x, double y) {
        held = b;
        moves.emplace_back(x, y);
    });
    Send(s, QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton);
    Send(s, QEvent::MouseMove, QPointF(200, 150), Qt::NoButton, Qt::LeftButton);
    // Outside the surface while the button is held: the position lies beyond its scale.
    Send(s, QEvent::MouseMove, QPointF(-40, -20), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_DOUBLE_EQ(downs[0].x(), 15.0);
    EXPECT_DOUBLE_EQ(downs[0].y(), 75.0);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_DOUBLE_EQ(moves[0].x(), 30.0);
    EXPECT_DOUBLE_EQ(moves[0].y(), 25.0);
    // Pixel (-40, -20) gives -40 / 400 * 60 = -6 and 100 + 20 / 200 * 100 = 110. The scale is not
    // clamped to the surface.
    EXPECT_DOUBLE_EQ(moves[1].x(), -6.0);
    EXPECT_DOUBLE_EQ(moves[1].y(), 110.0);
    EXPECT_EQ(held, Qt::MouseButtons(Qt::LeftButton));
    // With a listener connected, the surface keeps the events, so the parent's counters stay at
    // zero.
    EXPECT_EQ(parent.presses, 0) << "taken by the listener";
    EXPECT_EQ(parent.moves, 0);
}

TEST_F(MouseChart, WithoutAListenerPressAndMoveGoToTheParentAsBefore)
{
    Send(s, QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton);
    Send(s, QEvent::MouseMove, QPointF(200, 150), Qt::NoButton, Qt::LeftButton);
    // Nothing is connected, so the surface lets the events through and the parent counts one of
    // each.
    EXPECT_EQ(parent.presses, 1);
    EXPECT_EQ(parent.moves, 1);
}

} // namespace
