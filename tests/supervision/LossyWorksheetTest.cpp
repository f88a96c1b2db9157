// The worksheet of a recording test in front on a unit that loses answers, run by the main timer:
// what the sheet shows of the controller, the setpoint and the values over minutes.
#include "FakeViews.h"
#include "LinkFixture.h"
#include "TestFolders.h"
#include "core/RecordingFile.h"
#include "operation/WorksheetRefresh.h"
#include "supervision/MainLoop.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the sheet shows now, control by control.
struct ShownSheet final : WorksheetView {
    std::map<std::string, std::string> now;
    std::vector<std::string> writes;
    void Put(const std::string& k, const std::string& v)
    {
        now[k] = v;
        writes.push_back(k + "=" + v);
    }
    void SetIndicator(bool) override {}
    void SetUnitName(const QString& t) override { Put("TovcNo", t.toStdString()); }
    void SetRecButtons(ButtonPicture, ButtonPicture) override {}
    void SetRecordedTime(const QString&, const QString&) override {}
    void SetSampling(const QString&) override {}
    void SetCtrlButtons(ButtonPicture a, ButtonPicture b, ButtonPicture c) override
    {
        // The pressed button, or "none" with all three released.
        Put("mode", a == ButtonPicture::Pd_iso   ? "iso"
                    : b == ButtonPicture::Pd_dyn ? "dyn"
                    : c == ButtonPicture::Pd_off ? "off"
                    : c == ButtonPicture::Pd_err ? "err"
                                                 : "none");
    }
    void SetSetpoint(const QString& t) override { Put("setpoint", t.toStdString()); }
    void ShowValue(int i, const QString& t) override { Put("Y" + std::to_string(i), t.toStdString()); }
    void EndProgramPanel() override {}
    void SetProgramLabels(const QString&, const QString&) override {}
};

struct Sheet final : WorksheetRole {
    WorksheetRefresh* refresh = nullptr;
    void Refresh() override { refresh->Refresh(); }
};

// Test 3 on unit 2 records inputs 1..8 (the controller on input 1) every second into a new file,
// run by the main timer on the test clock; its worksheet is registered with the main timer.
class LossyWorksheet : public LinkFixture {
protected:
    static constexpr int kInputs = 8;

    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        UseProgramFolder(*ctx, tmp.path());
        ctx->ui.hooks.Message = [](const MessageRequest&) { return MsgAnswer::Ok; };
        ctx->views.main = &mainWindow;
        Open(1);
        emu->SetPresent(2);
        emu->SetVar(2, 'T', 0, 1);
        emu->SetVar(2, 'Z', 1, 2);
        emu->SetVar(2, 'W', 1, 1000);
        TestRecord& r = ctx->core.TestTable[3];
        r = TestRecord{};
        r.UnitNo = 2;
        r.InputCount = kInputs;
        r.CtrlInput = 1;
        r.RefInput = kInputs;
        for (int i = 1; i <= kInputs; ++i) {
            r.InputRole[static_cast<size_t>(i)] = i == 1 ? 1 : 3;
            emu->SetVar(2, 'Y', i, Value(i));
        }
        r.Designation = QStringLiteral("ABC: oven");
        r.Recording = 1;
        ctx->core.DataFileDir[3] = ctx->settings.DefPath;
        NewDataFile(*ctx, 3, 1);
        ASSERT_FALSE(ctx->core.DataFileName[3].isEmpty());
        ctx->core.SampleTime[3] = 1;
        refresh = std::make_unique<WorksheetRefresh>(*ctx, shown);
        sheet.refresh = refresh.get();
        ctx->views.worksheet = &sheet;
    }

    // What input i holds and stores.
    static int16_t Value(int i) { return int16_t(500 + i); }

    // Ticks of the main timer for `seconds`, the unit storing a sample of its inputs every second;
    // `each` after every tick.
    void Run(double seconds, const std::function<void()>& each = {})
    {
        const double end = clock.Monotonic() + seconds;
        while (clock.Monotonic() < end) {
            if (clock.Monotonic() >= nextSample) {
                for (int i = 1; i <= kInputs; ++i)
                    emu->PushSamples(2, i, {Value(i)});
                nextSample += 1;
            }
            Timer_Main_Timer(*ctx);
            if (each)
                each();
            clock.Advance(0.05);
        }
    }

    QTemporaryDir tmp;
    FakeMainWindow mainWindow;
    ShownSheet shown;
    Sheet sheet;
    std::unique_ptr<WorksheetRefresh> refresh;
    double nextSample = 0;
};

// The worksheet of a test of eight inputs sampled every second, opened after the main window's
// first pass, on a unit that loses one answer in ten or in three: over five minutes it never shows
// "no mode" nor an empty setpoint, though the unit counts as silent now and then (three routine
// reads in a row lost, most of them the acquisition's) and rests until the next mark. The mode,
// the setpoint and every value are on the sheet before its second refresh, however many of the
// first answers were lost. Switched off then, the unit shows as not answering within the minute
// a unit that loses answers is given, and a unit that lost none at its next refresh.
TEST_F(LossyWorksheet, TheSheetShowsWhatTheUnitHoldsAndAUnitSwitchedOffAsNotAnswering)
{
    const struct {
        double percent;
        unsigned seed;
        double blankWithin; // seconds after the unit was switched off
    } cases[] = {{0, 1, 10}, {10, 5, 70}, {30, 1, 70}, {30, 4, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.percent)) + " % lost, seed " + std::to_string(c.seed));
        emu->SetFault(2, UnitEmulator::Fault::None);
        emu->LoseAnswers(2, 0);
        ctx->sup.ActiveFormCode = CodeMain;
        Run(12);
        emu->LoseAnswers(2, c.percent, c.seed);
        shown.now.clear();
        shown.writes.clear();
        ctx->sup.WorkReady = false;
        ctx->core.CurTest = 3;
        ctx->sup.ActiveFormCode = CodeWorksheet;
        ctx->sup.RefreshDeadline = clock.Timer();
        const int32_t rows = ctx->core.SampleCount[3];

        Run(4.9);
        EXPECT_EQ(shown.now["mode"], "iso");
        EXPECT_EQ(shown.now["setpoint"], "50.0");
        for (int i = 1; i <= kInputs; ++i)
            EXPECT_EQ(shown.now["Y" + std::to_string(i)], ActualValueText(Value(i)).toStdString()) << i;
        EXPECT_EQ(shown.now["TovcNo"], "Tovmar-2F");
        Run(300);
        for (const auto& w : shown.writes)
            EXPECT_TRUE(w != "mode=none" && w != "setpoint=") << w;
        EXPECT_GT(ctx->core.SampleCount[3] - rows, 30) << "the acquisition went on beside the sheet";

        emu->SetFault(2, UnitEmulator::Fault::Silent);
        double blankAfter = -1;
        const double off = clock.Monotonic();
        Run(c.blankWithin + 10, [&] {
            if (blankAfter < 0 && shown.now["mode"] == "none" && shown.now["setpoint"].empty())
                blankAfter = clock.Monotonic() - off;
        });
        EXPECT_GE(blankAfter, 0) << "shown as not answering";
        EXPECT_LE(blankAfter, c.blankWithin);
    }
}

} // namespace
