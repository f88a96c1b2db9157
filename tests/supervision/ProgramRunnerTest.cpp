#include "LinkFixture.h"
#include "supervision/ProgramRunner.h"

#include <string>
#include <vector>

namespace {

// Programs run on test 2, unit 3, controller 2, against emulated units on the line.
class ProgramRunner : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        Open(1);
        emu->SetPresent(3);
        auto& rec = ctx->core.TestTable[2];
        rec.UnitNo = 3;
        rec.CtrlInput = 2;
        ctx->core.DataFileNo[2] = 1;
        ctx->link.UnitStatus[3] = StatusOk;
    }

    void Load(std::vector<ProgStep> steps)
    {
        for (size_t s = 0; s < steps.size(); ++s)
            ctx->op.ProgTable[2][s + 1] = steps[s];
        ctx->op.ProgStepCount[2] = static_cast<int16_t>(steps.size());
        // What the worksheet's program start does.
        ctx->core.TestTable[2].ProgStepNo = 0;
        ctx->core.TestTable[2].ProgTimeLeft = 0;
        ctx->core.ProgActive[2] = true;
    }

    // A run, a minute after the one before.
    std::vector<std::string> Run()
    {
        clock.Advance(60);
        emu->ClearRequests();
        RunPrograms(*ctx);
        return emu->Requests();
    }

    using R = std::vector<std::string>;
};

TEST_F(ProgramRunner, TwoStepProgramRunsMinuteByMinuteAndEnds)
{
    Load({{2, -1, 2000, 2}, {0, -1, 400, 1}});
    EXPECT_EQ(Run(), (R{"n2p2=7D0\r", "n2p32=2\r"}));
    EXPECT_EQ(ctx->core.TestTable[2].ProgStepNo, 1);
    EXPECT_EQ(ctx->core.TestTable[2].ProgTimeLeft, 2);
    EXPECT_EQ(Run(), R{});
    EXPECT_EQ(Run(), (R{"n2p2=190\r", "n2p32=0\r"}));
    EXPECT_EQ(Run(), R{});
    EXPECT_FALSE(ctx->core.ProgActive[2]);
    EXPECT_EQ(emu->Var(3, 'Z', 2), 0) << "the controller keeps the last step's state";
}

TEST_F(ProgramRunner, RampStartsWhereTheInputIs)
{
    emu->SetVar(3, 'Y', 2, 1234);
    Load({{3, 50, 4000, 60}});
    EXPECT_EQ(Run(), (R{"n2v62=FA0\r", "n2p22?", "n2p2=4D2\r", "n2v22=32\r", "n2p32=3\r"}));
    EXPECT_EQ(emu->Var(3, 'W', 2), 1234);
    EXPECT_EQ(emu->Var(3, 'M', 2), 4000);
    EXPECT_EQ(emu->Var(3, 'I', 2), 50);
    EXPECT_EQ(ctx->core.TestTable[2].ProgTimeLeft, 60);
}

TEST_F(ProgramRunner, StepOfZeroMinutesLastsOneMinute)
{
    Load({{2, 0, 100, 0}, {2, 0, 200, 5}});
    Run();
    EXPECT_EQ(Run().size(), 2u) << "the second step follows one minute later";
    EXPECT_EQ(ctx->core.TestTable[2].ProgStepNo, 2);
}

TEST_F(ProgramRunner, UnansweredRequestRetriesTheWholeStepAMinuteLater)
{
    Load({{3, 10, 800, 5}});
    emu->Script(3, ".");
    emu->Script(3, ""); // the read of Y goes unanswered
    EXPECT_EQ(Run().size(), 2u) << "M sent, Y unanswered, the rest not sent";
    EXPECT_EQ(ctx->core.TestTable[2].ProgStepNo, 0);
    EXPECT_EQ(ctx->core.TestTable[2].ProgTimeLeft, 1);
    // The unit is silent now as far as the program knows: the test is skipped until it answers.
    EXPECT_EQ(Run(), R{});
    ctx->link.UnitStatus[3] = StatusOk;
    EXPECT_EQ(Run().size(), 5u);
    EXPECT_EQ(ctx->core.TestTable[2].ProgStepNo, 1);
}

TEST_F(ProgramRunner, SkippedTestsKeepTheirCountdown)
{
    Load({{2, 0, 100, 3}});
    Run();
    ctx->core.DataFileNo[2] = 0; // file closed
    EXPECT_EQ(Run(), R{});
    EXPECT_EQ(ctx->core.TestTable[2].ProgTimeLeft, 3);
    ctx->core.DataFileNo[2] = 1;
    ctx->core.ProgActive[2] = false; // stopped on the worksheet
    EXPECT_EQ(Run(), R{});
    EXPECT_EQ(ctx->core.TestTable[2].ProgTimeLeft, 3);
}

} // namespace
