#include "platform/Desktop.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Windows stand with their top-right corner on the main window's and are then moved inside the
// screen's available area, never resized.
TEST(WindowPlacement, KeptInsideSmallAndLargeScreens)
{
    struct Case {
        const char* what;
        QRect available;
        QRect frame;
        QPoint want;
    };
    const QRect small(0, 0, 1024, 768), large(0, 0, 1920, 1080), panel(0, 30, 1280, 770);
    const Case cases[] = {
        {"graph on 1024 x 768: off the left edge", small, QRect(-161, 10, 1185, 700), QPoint(0, 10)},
        {"graph on 1280 x 800 with a top panel", panel, QRect(-33, 0, 1185, 700), QPoint(0, 30)},
        {"graph on a large screen: left where it was", large, QRect(700, 50, 1185, 700), QPoint(700, 50)},
        {"off the right edge", small, QRect(900, 100, 300, 200), QPoint(724, 100)},
        {"off the bottom", small, QRect(100, 700, 300, 200), QPoint(100, 568)},
        {"wider and higher than the screen: top left inside", small, QRect(-50, -20, 1300, 900), QPoint(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepInside(c.frame, c.available), c.want) << c.what;
}

TEST(WindowPlacement, AWindowOpenedAgainstTheMainWindowStaysOnTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget w;
    w.resize(area.width() / 2, area.height() / 2);
    // The main window's right edge near the left of the screen: the window would open off it.
    PlaceTopRight(w, area.left() + 100, area.top() + 10);
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(area.left(), area.top() + 10));
    EXPECT_EQ(w.size(), QSize(area.width() / 2, area.height() / 2)) << "moved, never resized";
    // Room enough: the top-right corner meets the main window's.
    PlaceTopRight(w, area.right() + 1, area.top());
    EXPECT_EQ(w.frameGeometry().right() + 1, area.right() + 1);
    EXPECT_EQ(w.frameGeometry().top(), area.top());
}

} // namespace
