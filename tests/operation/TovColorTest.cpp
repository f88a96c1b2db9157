/*
 * Tests the colour picker: the mapping from a height in the picture to a colour row, and the modal
 * window that hands the chosen colour to the worksheet. ColourChoiceAt and ColourRowAt are checked
 * on their own, in units where row k spans heights k-1 up to k. The TovColorWindow fixture shows a
 * worksheet, owns the picker, and opens it through Open, which blocks until the picker closes. A
 * zero-delay timer acts inside that modal loop. Afterwards ctx.op shows what was picked, and
 * ctx.sup.ActiveFormCode must be back to CodeWorksheet.
 */
#include "state/Context.h"
#include "core/Helpers.h"
#include "operation/ColourRows.h"
#include "operation/ui/TovColor.h"
#include "platform/Clock.h"
#include "platform/DrawSurface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

// ---- the rows ----

struct RowCase {
    // Height in row units: 0 is the top edge of the first row, and each row is one unit high.
    double y;
    // nullopt means the height is outside every row, so nothing may be picked.
    std::optional<ColourChoice> choice;
};

TEST(ColourRows, EachYGivesTheRowBelowItsTopEdgeAndNothingOutsideTheRows)
{
    // Worked cases: 13.5 lies in [13,14), so it is row 14 with palette index 5. 14.0 starts the
    // fifteenth band, the empty row, which gives colour 0 with index -1. From 15.0 down, and for
    // NaN, there is no choice at all.
    const RowCase cases[] = {
        {0.0, ColourChoice{1, 0}},       // the top edge: the first row, black
        {0.5, ColourChoice{1, 0}},
        {0.999, ColourChoice{1, 0}},
        {1.0, ColourChoice{2, 12}},      // the line under row 1 belongs to the row below
        {4.0, ColourChoice{5, 14}},      // likewise under row 4
        {13.5, ColourChoice{14, 5}},     // the fourteenth row, magenta
        {13.999, ColourChoice{14, 5}},
        {14.0, ColourChoice{0, -1}},     // the empty bottom row: no colour
        {14.999, ColourChoice{0, -1}},
        {-0.001, std::nullopt},          // released above the rows
        {-3.0, std::nullopt},
        {15.0, std::nullopt},            // released below the rows
        {15.7, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const RowCase& c : cases) {
        const std::optional<ColourChoice> got = ColourChoiceAt(c.y);
        // Asserts presence first, so a missing result stops this case before the members are read.
        ASSERT_EQ(got.has_value(), c.choice.has_value()) << "y = " << c.y;
        if (got) {
            EXPECT_EQ(got->colour, c.choice->colour) << "y = " << c.y;
            EXPECT_EQ(got->paletteIndex, c.choice->paletteIndex) << "y = " << c.y;
        }
    }
    // Every colour row gives its own number with the palette index of that number.
    for (int k = 1; k <= 14; ++k) {
        // k - 0.5 is the middle of row k, well away from both of its edges.
        EXPECT_EQ(ColourRowAt(k - 0.5), k);
        EXPECT_EQ(ColourChoiceAt(k - 0.5), (ColourChoice{int16_t(k), ColorToPalette(k)})) << k;
    }
}

// ---- the window ----

// A worksheet-sized window and the picker it owns, with the worksheet's code in force.
struct TovColorWindow : ::testing::Test {
    TestClock clock;
    Context ctx{clock};
    QWidget worksheet;
    // Held by pointer so the destructor can delete it while the worksheet, its Qt parent, still
    // exists.
    std::unique_ptr<TovColor> picker;

    TovColorWindow()
    {
        worksheet.setGeometry(120, 90, 760, 520);
        worksheet.show();
        picker = std::make_unique<TovColor>(ctx, &worksheet);
        // Set after construction, so the picker's activation finds the worksheet's code and keeps
        // it as the code to restore.
        ctx.sup.ActiveFormCode = CodeWorksheet;
    }
    ~TovColorWindow() override { picker.reset(); }

    // Opens the picker as the worksheet does (the result cleared first) and, once it is up, does
    // what the operator would. Returns whether it was still open afterwards; then it is cancelled.
    bool OpenAndDo(const std::function<void(TovColor&)>& act)
    {
        // Cleared before each opening; a later true therefore comes only from this opening.
        ctx.op.ColorPicked = false;
        bool stillOpen = false;
        bool ran = false;
        // Open does not return until the picker closes, so this zero-delay timer fires inside its
        // modal loop, while the picker is the active modal widget.
        QTimer::singleShot(0, [&] {
            ran = true;
            auto* shown = qobject_cast<TovColor*>(QApplication::activeModalWidget());
            EXPECT_EQ(shown, picker.get()) << "the picker is the modal window";
            EXPECT_EQ(ctx.sup.ActiveFormCode, CodeColour);
            if (shown == picker.get())
                act(*picker);
            // Read before any cancelling, so the return value tells whether act itself closed the
            // window.
            stillOpen = picker->isVisible();
            // A picker left open is cancelled here; otherwise Open would never return and the test
            // would hang.
            if (stillOpen)
                picker->CmdCancel_Click();
        });
        picker->Open();
        // Proves the timer ran inside the modal loop rather than after Open returned.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(picker->isVisible());
        return stillOpen;
    }

    // A release of a mouse button at a pixel of the picture.
    static void ReleaseAt(TovColor& w, QPointF pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        // Only a release is sent, with no press, so the picker must act on the release alone.
        QMouseEvent up(QEvent::MouseButtonRelease, pixel, w.PicColor->mapToGlobal(pixel), button, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(w.PicColor, &up);
    }
    static void Press(QWidget* target, int key)
    {
        // Text follows the key: Esc gives character 27, Return and keypad Enter give 13, and any
        // other key gives its lower-case character (Key_A gives "a").
        const QString text = key == Qt::Key_Escape ? QString(QChar(27))
                             : key == Qt::Key_Return || key == Qt::Key_Enter ? QString(QChar(13))
                                                                                : QString(QChar(key)).toLower();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &press);
    }

    QColor AtUser(double x, double y) const
    {
        // ToPixel converts user units to a pixel; int() truncates toward zero before the picture
        // is sampled.
        const QPointF p = picker->PicColor->ToPixel(x, y);
        return picker->PicColor->Picture().pixelColor(int(p.x()), int(p.y()));
    }
};

TEST_F(TovColorWindow, AClickOnARowHandsItsColourToTheWorksheet)
{
    struct Click {
        double y;
        Qt::MouseButton button;
        int16_t colour;
        int16_t palette;
    };
    // Every mouse button picks. A height of 1.0, on the line under row 1, picks row 2.
    const Click clicks[] = {
        {0.5, Qt::LeftButton, 1, 0},
        {1.0, Qt::LeftButton, 2, 12}, // on the line under the first row
        {13.5, Qt::RightButton, 14, 5},
        {14.5, Qt::MiddleButton, 0, -1},
    };
    for (const Click& c : clicks) {
        // Preset to values no click gives, so each expectation proves the value was written.
        ctx.op.PickedColor = 9;
        ctx.op.PickedPaletteIndex = 4;
        const bool open = OpenAndDo([&](TovColor& w) { ReleaseAt(w, w.PicColor->ToPixel(9, c.y), c.button); });
        EXPECT_FALSE(open) << "y = " << c.y;
        EXPECT_TRUE(ctx.op.ColorPicked) << "y = " << c.y;
        EXPECT_EQ(ctx.op.PickedColor, c.colour) << "y = " << c.y;
        EXPECT_EQ(ctx.op.PickedPaletteIndex, c.palette) << "y = " << c.y;
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
    }
}

TEST_F(TovColorWindow, AReleaseAboveOrBelowTheRowsPicksNothingAndStaysOpen)
{
    ctx.op.PickedColor = 9;
    ctx.op.PickedPaletteIndex = 4;
    const bool open = OpenAndDo([this](TovColor& w) {
        // Both below and height() itself fall outside the picture; height() is one past the last
        // pixel row.
        const int below = w.PicColor->height() + 6;
        for (const QPointF pixel : {QPointF(24, -5), QPointF(24, below), QPointF(24, w.PicColor->height())}) {
            ReleaseAt(w, pixel);
            EXPECT_TRUE(w.isVisible()) << pixel.y();
            EXPECT_EQ(ctx.sup.ActiveFormCode, CodeColour) << pixel.y();
        }
    });
    EXPECT_TRUE(open);
    EXPECT_FALSE(ctx.op.ColorPicked);
    EXPECT_EQ(ctx.op.PickedColor, 9);
    EXPECT_EQ(ctx.op.PickedPaletteIndex, 4);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
}

TEST_F(TovColorWindow, CancelEnterAndEscHandBackNothingWhateverHasTheFocus)
{
    struct Way {
        const char* name;
        std::function<void(TovColor&)> act;
        bool closes;
    };
    // Only "another key" leaves the window open; OpenAndDo then cancels it. Even in that case
    // nothing may be picked.
    const Way ways[] = {
        {"the cancel button", [](TovColor& w) { w.CmdCancel->click(); }, true},
        {"Enter on the button", [](TovColor& w) { Press(w.CmdCancel, Qt::Key_Return); }, true},
        {"Enter of the keypad on the picture", [](TovColor& w) { Press(w.PicColor, Qt::Key_Enter); }, true},
        {"Esc on the button", [](TovColor& w) { Press(w.CmdCancel, Qt::Key_Escape); }, true},
        {"Esc on the window", [](TovColor& w) { Press(&w, Qt::Key_Escape); }, true},
        {"the window's close", [](TovColor& w) { w.close(); }, true},
        {"another key", [](TovColor& w) { Press(w.CmdCancel, Qt::Key_A); }, false},
    };
    for (const Way& way : ways) {
        // Reset for every way, so each one starts from the worksheet's code and the same preset
        // colour.
        ctx.sup.ActiveFormCode = CodeWorksheet;
        ctx.op.PickedColor = 3;
        ctx.op.PickedPaletteIndex = 10;
        const bool open = OpenAndDo(way.act);
        EXPECT_EQ(open, !way.closes) << way.name;
        EXPECT_FALSE(ctx.op.ColorPicked) << way.name;
        EXPECT_EQ(ctx.op.PickedColor, 3) << way.name;
        EXPECT_EQ(ctx.op.PickedPaletteIndex, 10) << way.name;
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet) << way.name;
    }
}

TEST_F(TovColorWindow, ActivationKeepsTheCodeOfTheOpenerOnce)
{
    // Called directly, without Open, to check only what activation keeps.
    picker->Form_Activate();
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeColour);
    EXPECT_EQ(picker->PrevFormCode, CodeWorksheet);
    // Activated again while its own code is in force: what was kept stays.
    picker->Form_Activate();
    EXPECT_EQ(picker->PrevFormCode, CodeWorksheet);
    picker->CmdCancel_Click();
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeWorksheet);
}

TEST_F(TovColorWindow, SitsBesideTheWorksheetWithItsControlsInside)
{
    OpenAndDo([](TovColor&) {});
    const QRect ws = worksheet.frameGeometry();
    const QRect own = picker->frameGeometry();
    EXPECT_EQ(own.bottom(), ws.bottom()) << "the bottom edges are level";
    // With a frame 760 wide, for example, 0.47 * 760 = 357.2 rounds to 357 pixels from the
    // worksheet's left edge.
    EXPECT_EQ(own.left(), ws.left() + int(std::lround(0.47 * ws.width())));
    // The window is 14 pixels wider than the picture: 48 + 14 = 62.
    EXPECT_EQ(picker->width(), picker->PicColor->width() + 14);

    EXPECT_EQ(picker->CmdCancel->size(), QSize(40, 40));
    EXPECT_EQ(picker->CmdCancel->toolTip(), QStringLiteral(" cancel   (esc-key) "));
    EXPECT_EQ(picker->PicColor->size(), QSize(48, 350));
    const QRect client = picker->rect();
    EXPECT_TRUE(client.contains(picker->CmdCancel->geometry()));
    EXPECT_TRUE(client.contains(picker->PicColor->geometry()));
    EXPECT_FALSE(picker->CmdCancel->geometry().intersects(picker->PicColor->geometry()));
    EXPECT_LT(picker->CmdCancel->geometry().bottom(), picker->PicColor->geometry().top()) << "the button on top";
}

TEST_F(TovColorWindow, RowsShowTheirColourLineBetweenButtonFaceBordersAndTheLastRowIsEmpty)
{
    OpenAndDo([](TovColor&) {});
    const QColor white(Qt::white);
    const QColor face = picker->PicColor->palette().color(QPalette::Button);
    // Asserted so that the white-against-face checks below can tell the line's surroundings from
    // the border.
    ASSERT_NE(face, white);
    for (int k = 1; k <= 14; ++k) {
        const QColor colour = PaletteColor(ColorToPalette(k));
        // Within each row the colour line covers x from 4 to 14 and is thin: x 2, x 16 and k -
        // 0.85 all read white. The border at height k reads as button face.
        EXPECT_EQ(AtUser(9, k - 0.5), colour) << "row " << k;
        EXPECT_EQ(AtUser(4.5, k - 0.5), colour) << "row " << k;
        EXPECT_EQ(AtUser(2, k - 0.5), white) << "row " << k << ": the line starts at x 4";
        EXPECT_EQ(AtUser(16, k - 0.5), white) << "row " << k << ": the line ends at x 14";
        EXPECT_EQ(AtUser(9, k - 0.85), white) << "row " << k << ": the line is thin";
        EXPECT_EQ(AtUser(1, k), face) << "the border under row " << k;
        EXPECT_EQ(AtUser(17, k), face) << "the border under row " << k;
    }
    EXPECT_EQ(AtUser(9, 14.5), white) << "the empty row";
    // 14.1 is just inside the empty fifteenth row.
    EXPECT_EQ(AtUser(9, 14.1), white);
}

TEST_F(TovColorWindow, ASecondOpeningDrawsNothingAndKeepsItsPlace)
{
    OpenAndDo([](TovColor&) {});
    const QPoint first = picker->pos();
    // Something drawn between the openings would be wiped by a new drawing of the rows.
    picker->PicColor->FilledBox(0, 0, 2, 0.4, Qt::red);
    // Moving the worksheet checks that the second opening does not place the picker anew.
    worksheet.move(worksheet.x() + 150, worksheet.y() + 40);

    ctx.op.PickedColor = 0;
    ctx.op.PickedPaletteIndex = -1;
    // Height 6.5 lies in [6,7), so row 7 is expected below.
    OpenAndDo([](TovColor& w) { ReleaseAt(w, w.PicColor->ToPixel(9, 6.5)); });
    EXPECT_EQ(picker->pos(), first);
    EXPECT_EQ(AtUser(0.5, 0.2), QColor(Qt::red));
    EXPECT_EQ(AtUser(9, 0.5), PaletteColor(ColorToPalette(1)));
    // Still working: the row under the click is picked.
    EXPECT_TRUE(ctx.op.ColorPicked);
    EXPECT_EQ(ctx.op.PickedColor, 7);
    EXPECT_EQ(ctx.op.PickedPaletteIndex, ColorToPalette(7));
}

} // namespace
