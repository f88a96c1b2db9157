// The emulated units as the stand-alone emulator runs them (one Run per second), seen through the
// program's own link: live values that move, and samples stored only from a recording start on.
#include "LinkFixture.h"

#include <set>

namespace {

class EmulatedUnits : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        emu->SetPresent(2);
        Open(1);
    }

    int16_t Value(int unit, const char* letter, int index)
    {
        Read(unit, letter, index);
        EXPECT_EQ(ctx->link.UnitStatus[size_t(unit)], 1) << letter << index;
        return ctx->link.CommValue;
    }

    void Seconds(int n)
    {
        for (int i = 0; i < n; ++i)
            emu->Run(1.0);
    }

    // What a recording start sends for one input: its sampling interval, then an empty store.
    void StartRecording(int unit, int channel, int sampling)
    {
        Write(unit, "S", channel, sampling);
        ASSERT_EQ(ctx->link.UnitStatus[size_t(unit)], 1);
        Write(unit, "R", channel, 0);
        ASSERT_EQ(ctx->link.UnitStatus[size_t(unit)], 1);
    }
};

// A controller that is off leaves its input at the room's temperature, which drifts slowly: the
// values change from minute to minute and stay near 22 degC. A controller that runs draws its
// input to its setpoint.
TEST_F(EmulatedUnits, LiveValuesDriftAndAControllerInputFollowsItsSetpoint)
{
    Seconds(1);
    std::set<int> seen[3];
    for (int minute = 0; minute < 20; ++minute) {
        for (int ch : {0, 1, 2}) {
            const int v = Value(1, "Y", ch);
            seen[ch].insert(v);
            const double degrees = ch == 0 ? v / 100.0 : v / 20.0;
            EXPECT_NEAR(degrees, 22, 1.5) << "channel " << ch << " minute " << minute;
        }
        Seconds(60);
    }
    for (int ch : {0, 1, 2})
        EXPECT_GE(seen[ch].size(), 5u) << "channel " << ch << " moves";

    Write(2, "W", 1, 2000); // 100 degC
    Write(2, "Z", 1, 2);    // isothermal
    const int before = Value(2, "Y", 1);
    Seconds(60);
    const int after = Value(2, "Y", 1);
    EXPECT_GT(after, before + 500) << "on its way to the setpoint";
    Seconds(600);
    EXPECT_NEAR(Value(2, "Y", 1), 2000, 2) << "at the setpoint";
    EXPECT_NEAR(Value(1, "Y", 1), 440, 30) << "the other unit's controller stays off";
}

// A recording start empties the store and the unit then stores one sample each whole sampling
// interval after it: nothing of before the start, and no sample before the first interval is over,
// however long the unit had been sampling at that interval before.
TEST_F(EmulatedUnits, SamplesAreStoredOnlyFromTheRecordingStartAtTheSamplingInterval)
{
    const struct {
        int unit, channel, sampling;
        int before; // seconds of sampling at the same interval before the start
    } cases[] = {
        {1, 2, 1, 0},
        {1, 2, 1, 995}, // 99 samples and half an interval before the start
        {2, 3, 3, 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " channel " << c.channel << " before " << c.before);
        if (c.before > 0) {
            StartRecording(c.unit, c.channel, c.sampling);
            Seconds(c.before);
            ASSERT_GT(Value(c.unit, "R", c.channel), 0) << "the unit sampled before";
        }
        StartRecording(c.unit, c.channel, c.sampling);
        EXPECT_EQ(Value(c.unit, "R", c.channel), 0) << "nothing of before the start";
        const int interval = 10 * c.sampling;
        Seconds(interval - 1);
        EXPECT_EQ(Value(c.unit, "R", c.channel), 0) << "no sample before one interval has passed";
        EXPECT_EQ(Value(c.unit, "X", c.channel), -32768);
        Seconds(1);
        EXPECT_EQ(Value(c.unit, "R", c.channel), 1);
        Seconds(3 * interval);
        EXPECT_EQ(Value(c.unit, "R", c.channel), 4) << "one sample per interval";
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(Value(c.unit, "X", c.channel), 440, 30) << "a live value of the channel";
        EXPECT_EQ(Value(c.unit, "X", c.channel), -32768);
    }
}

} // namespace
