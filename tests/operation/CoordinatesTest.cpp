/*
 * Tests the coordinates dialog logic: the time-axis limit, showing a stored record as dialog
 * entries, and checking, rounding and storing typed entries back into test 3's record. The
 * fixture's Reset puts test 3 back to a fixed baseline, so each table row starts from the same
 * record. In that baseline the sampling is 10 s, the Y range is 0 to 400 and the X maximum is 60
 * minutes, with three marks, a clean header and both views valid. The last test follows a stored
 * change through WriteDataHeader into the data file's first bytes.
 */
#include "TestFolders.h"
#include "FakeViews.h"
#include "Records.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "operation/Coordinates.h"
#include "platform/Clock.h"
#include "state/Context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(XMaxLimit, SamplingTimeOverInputsTimesNineCutToATenthAndWithinTheRecord)
{
    struct Case {
        int32_t sampleTime;
        int inputs;
        float hours;
    };
    // The limit is sample seconds × 9 / inputs, in hours, cut to a tenth. So 10 s and 7 inputs
    // give 12.857, stored as 12.8. The cap of 546.1 matches the largest minute count, 32767, shown
    // as hours: 61 s and 1 input would give 549.
    const Case cases[] = {
        {10, 3, 30.0f}, {10, 7, 12.8f}, {10, 1, 90.0f},     {60, 9, 60.0f},
        {60, 1, 540.0f}, {61, 1, 546.1f}, {600, 1, 546.1f}, {3600, 15, 546.1f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(XMaxLimit(c.sampleTime, c.inputs), c.hours) << c.sampleTime << " s, " << c.inputs;
}

// Test 3: 3 inputs sampled every 10 s, Y 0 .. 400 °C over 60 minutes, high resolution, 3 marks.
class CoordinatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = std::make_unique<Context>(clock);
        messages = std::make_unique<MessageLog>(*ctx);
        // The record is placed once here; Reset only rewrites the fields the cases touch.
        ctx->core.TestTable[3] = RecordOf(2, {1, 5, 2}, QStringLiteral("ABC: Oven 3"));
        Reset();
    }

    // Called again before every table row, because StoreCoordinates changes the record, the header
    // flag, the view flags and the logged messages.
    void Reset()
    {
        TestRecord& r = ctx->core.TestTable[3];
        r.YMax = 400;
        r.YMin = 0;
        r.XMax = 60;
        r.Resolution = 0;
        r.MarkCount = 3;
        ctx->core.SampleTime[3] = 10;
        ctx->core.HeaderChanged[3] = false;
        // Both views start valid so a stored change can be seen clearing them.
        ctx->sup.OverviewValid = ctx->sup.PartValid = true;
        messages->waited.clear();
    }

    const TestRecord& Rec() const { return ctx->core.TestTable[3]; }

    TestClock clock;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<MessageLog> messages;
};

TEST_F(CoordinatesTest, TheRecordAsTheDialogShowsIt)
{
    TestRecord& r = ctx->core.TestTable[3];
    r.YMax = 1200;
    r.YMin = -50;
    r.XMax = 90;
    // Resolutions below 53 show as row 0 and the rest as row 1, so 52/53 is the boundary.
    for (int16_t res : {0, 52, 53, 54}) {
        r.Resolution = res;
        const CoordEntries e = CoordinatesOf(r);
        EXPECT_EQ(e.YMax, QStringLiteral("1200"));
        EXPECT_EQ(e.YMin, QStringLiteral("-50"));
        EXPECT_EQ(e.XMax, QStringLiteral("1.50"));
        EXPECT_EQ(e.ResRow, res < 53 ? 0 : 1) << res;
    }
    // X is kept in minutes and shown in hours with two decimals: 90 minutes gives 1.50, and 32767
    // gives 546.12.
    r.XMax = 32767;
    EXPECT_EQ(CoordinatesOf(r).XMax, QStringLiteral("546.12"));
}

// Each row: the entries typed, the sampling (seconds, inputs), then the message of the refused
// check, or what the record holds afterwards.
TEST_F(CoordinatesTest, ChangedValuesAreCheckedAndStoredRounded)
{
    struct Case {
        CoordEntries typed;
        int32_t sampleTime;
        const char* message;
        int16_t yMax, yMin, xMax, resolution;
        bool changed;
    };
    // A typed X maximum in hours is stored as minutes: 30 gives 1800, 0.1 gives 6, and the comma
    // form 1,5 gives 90. A refused row leaves the record at the baseline. A row that stores
    // something counts as a change even when the stored value is unchanged, as 400.4 shows.
    const Case cases[] = {
        {{"400", "0", "1.00", 0}, 10, "", 400, 0, 60, 0, false},
        {{"400", "0", "30", 0}, 10, "", 400, 0, 1800, 0, true},
        {{"400", "0", "30.1", 0}, 10, "check|Xmax:\r0.1 ... 30", 400, 0, 60, 0, false},
        {{"400", "0", "1,5", 0}, 10, "", 400, 0, 90, 0, true},
        {{"400", "0", "0.05", 0}, 10, "check|Xmax:\r0.1 ... 30", 400, 0, 60, 0, false},
        {{"400", "0", "0.1", 0}, 10, "", 400, 0, 6, 0, true},
        {{"400", "0", "", 0}, 10, "check|Xmax:\r0.1 ... 30", 400, 0, 60, 0, false},
        {{"400", "0", "-1", 0}, 10, "check|Xmax:\r0.1 ... 30", 400, 0, 60, 0, false},
        {{"400", "0", "546.1", 0}, 600, "", 400, 0, 32766, 0, true},
        {{"400", "0", "546.2", 0}, 600, "check|Xmax:\r0.1 ... 546.1", 400, 0, 60, 0, false},
        {{"400", "0", "5400", 0}, 600, "check|Xmax:\r0.1 ... 546.1", 400, 0, 60, 0, false},
        {{"0", "0", "1.00", 0}, 10, "check|Ymax:\r1 ... 30000", 400, 0, 60, 0, false},
        {{"", "0", "1.00", 0}, 10, "check|Ymax:\r1 ... 30000", 400, 0, 60, 0, false},
        {{"30000", "0", "1.00", 0}, 10, "", 30000, 0, 60, 0, true},
        {{"30000.4", "0", "1.00", 0}, 10, "check|Ymax:\r1 ... 30000", 400, 0, 60, 0, false},
        {{"1e400", "0", "1.00", 0}, 10, "check|Ymax:\r1 ... 30000", 400, 0, 60, 0, false},
        {{"400.4", "0", "1.00", 0}, 10, "", 400, 0, 60, 0, true}, // a change that rounds back
        {{"250.5", "0", "1.00", 0}, 10, "", 250, 0, 60, 0, true},
        {{"400", "1", "1.00", 0}, 10, "check|Ymin:\r-10000 ... 0", 400, 0, 60, 0, false},
        {{"400", "-10000", "1.00", 0}, 10, "", 400, -10000, 60, 0, true},
        {{"400", "-10000.5", "1.00", 0}, 10, "check|Ymin:\r-10000 ... 0", 400, 0, 60, 0, false},
        {{"400", "", "1.00", 0}, 10, "", 400, 0, 60, 0, false},
        {{"500", "1", "1.00", 0}, 10, "check|Ymin:\r-10000 ... 0", 400, 0, 60, 0, false},
        {{"400", "0", "1.00", 1}, 10, "", 400, 0, 60, 54, true},
    };
    for (const Case& c : cases) {
        Reset();
        ctx->core.SampleTime[3] = c.sampleTime;
        // With 600 s and one input the limit reaches the 546.1 cap; 546.1 × 60 = 32766 minutes.
        if (c.sampleTime == 600)
            ctx->core.TestTable[3].InputCount = 1;
        const bool closes = StoreCoordinates(*ctx, 3, c.typed);
        // Reset does not restore InputCount, so it is set back to 3 for the next row.
        ctx->core.TestTable[3].InputCount = 3;
        const std::string what = c.typed.YMax.toStdString() + " / " + c.typed.YMin.toStdString() + " / " + c.typed.XMax.toStdString();
        // The dialog closes exactly when no check message was shown.
        EXPECT_EQ(closes, c.message[0] == 0) << what;
        EXPECT_EQ(messages->waited, c.message[0] ? std::vector<std::string>{c.message} : std::vector<std::string>{}) << what;
        EXPECT_EQ(Rec().YMax, c.yMax) << what;
        EXPECT_EQ(Rec().YMin, c.yMin) << what;
        EXPECT_EQ(Rec().XMax, c.xMax) << what;
        EXPECT_EQ(Rec().Resolution, c.resolution) << what;
        EXPECT_EQ(ctx->core.HeaderChanged[3], c.changed) << what;
        // A stored change clears the marks and invalidates both views.
        EXPECT_EQ(Rec().MarkCount, c.changed ? 0 : 3) << what;
        EXPECT_EQ(ctx->sup.OverviewValid, !c.changed) << what;
        EXPECT_EQ(ctx->sup.PartValid, !c.changed) << what;
    }
}

// An empty Y minimum reads as 0, so it is only a change when the record held something else.
TEST_F(CoordinatesTest, AnEmptyYMinIsZeroWhenTheRecordHoldsAnother)
{
    ctx->core.TestTable[3].YMin = -50;
    ASSERT_TRUE(StoreCoordinates(*ctx, 3, {"400", "", "1.00", 0}));
    EXPECT_EQ(Rec().YMin, 0);
    EXPECT_TRUE(ctx->core.HeaderChanged[3]);
}

TEST_F(CoordinatesTest, ResolutionRowsChangeOnlyWhatTheyShowOtherwise)
{
    struct Case {
        int16_t before;
        int row;
        int16_t after;
        bool changed;
    };
    // Choosing the row the resolution already shows keeps its value, so 53 stays 53 and 10 stays
    // 10. Choosing the other row stores 54 for row 1 or 0 for row 0.
    const Case cases[] = {
        {0, 1, 54, true}, {54, 0, 0, true}, {0, 0, 0, false}, {54, 1, 54, false}, {53, 1, 53, false}, {60, 0, 0, true},
        {10, 1, 54, true}, // counted as high, so "  low" makes it low
        {10, 0, 10, false},
    };
    for (const Case& c : cases) {
        Reset();
        ctx->core.TestTable[3].Resolution = c.before;
        ASSERT_TRUE(StoreCoordinates(*ctx, 3, {"400", "0", "1.00", c.row}));
        EXPECT_EQ(Rec().Resolution, c.after) << c.before << " row " << c.row;
        EXPECT_EQ(ctx->core.HeaderChanged[3], c.changed) << c.before << " row " << c.row;
    }
}

// What the dialog stored reaches the data file with the next header write.
TEST_F(CoordinatesTest, StoredValuesReachTheHeaderOfTheDataFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    UseProgramFolder(*ctx, tmp.path());
    ctx->core.DataFileDir[3] = ctx->settings.DefPath;
    NewDataFile(*ctx, 3, 1);
    ASSERT_FALSE(ctx->core.DataFileName[3].isEmpty());
    // Reset runs after the data file exists, so the record stored below starts from the baseline.
    Reset();
    ctx->core.TestTable[3].MarkCount = 3;

    ASSERT_TRUE(StoreCoordinates(*ctx, 3, {"1200", "-50", "2.5", 1}));
    WriteDataHeader(*ctx, 3);
    CloseAllDataFiles(*ctx);
    QFile f(DataFilePath(*ctx, 3));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.read(1000);
    ASSERT_EQ(b.size(), 1000);
    // Reads a signed 16-bit word, low byte first.
    auto word = [&b](int offset) {
        return static_cast<int16_t>(static_cast<uint8_t>(b[offset]) | (static_cast<uint8_t>(b[offset + 1]) << 8));
    };
    EXPECT_EQ(word(98), 1200);
    // 2.5 hours × 60 = 150 minutes.
    EXPECT_EQ(word(100), 150);
    EXPECT_EQ(word(150), 0);
    EXPECT_EQ(word(178), -50);
    EXPECT_EQ(word(184), 54);
}

} // namespace
