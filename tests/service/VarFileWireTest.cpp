// Saving and loading a unit-variables file over a pseudo-terminal to emulated units, through the
// program's own serial code, with answers lost, late, refused or garbled at chosen values, a unit
// that stops answering and a line that goes away. Only values, statuses, messages and what reaches
// the files are checked.
#include "FakeViews.h"
#include "FileFaults.h"
#include "LinkFixture.h"
#include "service/ChannelSteps.h"
#include "service/ServiceLink.h"
#include "core/UnitRequests.h"
#include "service/VarFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Fault = UnitEmulator::Fault;
using Values = std::array<std::array<int16_t, 16>, 17>;

constexpr int kUnit = 2;

// Each variable its own value, so a value under another's name shows. R reads the count of stored
// samples, none here.
int16_t UnitValue(int group, int index)
{
    return VarFileLetters[group] == 'R' ? int16_t(0) : static_cast<int16_t>(100 * (group + 1) + index + 1);
}

int Group(char letter)
{
    return static_cast<int>(std::string(VarFileLetters).find(letter));
}

// The instruction line shows each value's position before its request: the test acts there on the
// units, after everything sent before has been answered.
struct PositionView final : ChannelView {
    std::vector<std::string> shown; // the values asked for, without how far the transfer is
    std::map<std::string, std::function<void()>> at;
    void ShowInstr(bool on, const QString& text) override
    {
        if (!on || text.isEmpty())
            return;
        const std::string position = text.section(QLatin1Char(' '), 0, 0).toStdString();
        shown.push_back(position);
        const auto it = at.find(position);
        if (it != at.end()) {
            const auto act = it->second;
            at.erase(it);
            act();
        }
    }
};

class VarFileOnTheLine : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // An answer held back by the unit comes in while the line is kept quiet for it: at the
        // first wait after its request has timed out.
        clock.farEndCatchUp = [this] {
            if (!emu)
                return;
            emu->CatchUp();
            if (lateDue && ctx && ctx->link.CommStatus == StatusTimeout) {
                lateDue = false;
                emu->ReleaseLate();
            }
        };
        Open(1);
        emu->SetPresent(kUnit);
        for (int g = 0; g < 17; ++g)
            for (int i = 0; i < 16; ++i)
                emu->SetVar(kUnit, VarFileLetters[g], i, UnitValue(g, i));
        ctx->core.AppPath = dir.path() + QLatin1Char('/');
        ctx->sup.SelectedUnit = kUnit;
        ctx->sup.ActiveFormCode = CodeMain;
        ctx->link.UnitStatus[kUnit] = StatusOk;
        path = dir.path() + QStringLiteral("/unit.var");
        ctx->ui.hooks.FileDialog = [this](const FileDialogRequest&) { return path; };
        log = std::make_unique<MessageLog>(*ctx);
        steps = std::make_unique<ChannelSteps>(*ctx, UnitLinkSeam(), view);
        steps->Form_Activate();
        steps->ChannState = 22;
        emu->ClearRequests();
    }

    static Values UnitValues()
    {
        Values v{};
        for (int g = 0; g < 17; ++g)
            for (int i = 0; i < 16; ++i)
                v[static_cast<size_t>(g)][static_cast<size_t>(i)] = UnitValue(g, i);
        return v;
    }

    QByteArray FileText() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void WriteFile(const QByteArray& text) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The next request of the unit at `position` meets `fault` (once, unless `count` says more).
    void FaultAt(const char* position, Fault fault, int count = 1)
    {
        view.at[position] = [this, fault, count] {
            emu->SetFault(kUnit, fault, count);
            lateDue = lateDue || fault == Fault::Late;
        };
    }
    std::vector<std::string> Requests() const { return UnitEmulator::WithoutEsc(emu->Requests()); }
    std::string Message() const { return log->waited.empty() ? std::string() : log->waited.back(); }

    QTemporaryDir dir;
    QString path;
    PositionView view;
    std::unique_ptr<MessageLog> log;
    std::unique_ptr<ChannelSteps> steps;
    bool lateDue = false;
};

// A value not delivered (its answer lost, late, refused or garbled) is asked again, and that
// request goes out (none is failed unsent while the line is kept quiet for a late answer): the file
// holds the unit's own values. A value not delivered after four tries leaves the old file as it
// was and is named; a refused or garbled reply is an answer, so one between lost answers does not
// end the save.
TEST_F(VarFileOnTheLine, AValueNotDeliveredIsAskedAgainAndTheFileHoldsTheUnitsOwnValues)
{
    const struct {
        const char* what;
        std::vector<std::tuple<const char*, Fault, int>> faults;
        size_t again; // requests made again
        const char* message;
    } cases[] = {
        {"answer lost", {{"K05", Fault::Silent, 1}}, 1, "File written !"},
        {"answer late, in the quiet", {{"K05", Fault::Late, 1}}, 1, "File written !"},
        {"refused", {{"K05", Fault::Reject, 1}}, 1, "File written !"},
        {"garbled", {{"K05", Fault::NotHex, 1}}, 1, "File written !"},
        {"lost, then refused, then lost", {{"K05", Fault::Silent, 1}, {"K06", Fault::Reject, 1}, {"K07", Fault::Silent, 1}}, 3,
         "File written !"},
        {"the first read lost", {{"G00", Fault::Silent, 1}}, 1, "File written !"},
        {"the last read lost", {{"Z15", Fault::Silent, 1}}, 1, "File written !"},
        {"lost three times", {{"K05", Fault::Silent, 3}}, 3, "File written !"},
        {"lost four times", {{"K05", Fault::Silent, 4}}, 3,
         "Cancelled !\r\nTovmar-2 did not deliver K05:  4 reads in a row without an answer\r\nnot read:  K05\r\nunit.var  is left as it was"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("before");
        emu->ClearRequests();
        log->waited.clear();
        for (const auto& [position, fault, count] : c.faults)
            FaultAt(position, fault, count);
        Mnu_Save_Click(*steps);

        EXPECT_FALSE(lateDue) << "the late answer never came";
        EXPECT_EQ(Requests().size(), 272u + c.again);
        EXPECT_EQ(Message(), std::string("unit.var|") + c.message);
        EXPECT_EQ(FileText(), c.message == std::string("File written !") ? VarFileText(UnitValues()) : QByteArray("before"));
        EXPECT_EQ(steps->ChannState, 22);
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("unit.var")});
    }
}

// A unit that stops answering ends the save at the fifth request in a row without an answer (the
// four tries of one value and the next one's first): the message names the unit, those values and
// what was not read, and the file chosen stays as it was or is not made: nothing of values never
// read reaches it.
TEST_F(VarFileOnTheLine, SaveFromAUnitThatStopsAnsweringEndsAndLeavesTheFile)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over a file" : "a new file");
        QFile::remove(path);
        if (existed)
            WriteFile("before");
        emu->SetFault(kUnit, Fault::None);
        emu->ClearRequests();
        view.shown.clear();
        FaultAt("M03", Fault::Silent, -1);
        Mnu_Save_Click(*steps);

        const std::vector<std::string> sent = Requests();
        ASSERT_EQ(sent.size(), 6u * 16 + 3 + 4 + 1); // G00 .. M02, M03 four times, M04
        EXPECT_EQ(sent.back(), "n1v64?");
        EXPECT_EQ(view.shown.back(), "M04");
        EXPECT_EQ(Message(), std::string("unit.var|Cancelled !\r\nTovmar-2 does not answer:  M03, M04\r\nnot read:  M03 to Z15\r\nunit.var")
                                 + (existed ? "  is left as it was" : "  is not made"));
        EXPECT_EQ(FileText(), existed ? QByteArray("before") : QByteArray("<missing>"));
        EXPECT_EQ(FolderEntries(dir.path()), existed ? QStringList{QStringLiteral("unit.var")} : QStringList{});
        EXPECT_EQ(steps->ChannState, 22);
    }
}

// The line goes away in the middle of a save (the units end, the port hangs up): the save ends
// within the next five requests, names the unit, and makes no file.
TEST_F(VarFileOnTheLine, SaveOnALineThatGoesAwayEndsWithoutAFile)
{
    view.at["M00"] = [this] { emu->HangUp(); };
    Mnu_Save_Click(*steps);
    EXPECT_EQ(view.shown.back(), "M01");
    EXPECT_EQ(Message(), "unit.var|Cancelled !\r\nTovmar-2 does not answer:  M00, M01\r\nnot read:  M00 to Z15\r\nunit.var  is not made");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{});
    EXPECT_EQ(steps->ChannState, 22);
    EXPECT_TRUE(view.at.empty());
}

// A unit on a worn line loses one answer in ten, at random: each value lost is asked again, and
// the file holds every value of the unit.
TEST_F(VarFileOnTheLine, SaveOnALineLosingOneAnswerInTenHoldsTheUnitsOwnValues)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        QFile::remove(path);
        emu->ClearRequests();
        const size_t lostBefore = emu->LostAnswers(kUnit);
        emu->LoseAnswers(kUnit, 10, seed);
        Mnu_Save_Click(*steps);
        const size_t lost = emu->LostAnswers(kUnit) - lostBefore;
        EXPECT_GT(lost, 15u);
        EXPECT_EQ(Requests().size(), 272 + lost);
        EXPECT_EQ(Message(), "unit.var|File written !");
        EXPECT_EQ(FileText(), VarFileText(UnitValues()));
    }
}

// Every other answer lost: each value would cost a second and more, far beyond what a transfer may
// hold the program. Ten of the last twenty requests without an answer end the save there; the
// message names the unit and what was not read, and the old file stays.
TEST_F(VarFileOnTheLine, SaveFromAUnitLosingEveryOtherAnswerEndsAndLeavesTheFile)
{
    WriteFile("before");
    emu->LoseEveryNthAnswer(kUnit, 2);
    Mnu_Save_Click(*steps);
    EXPECT_EQ(Requests().size(), 20u); // G00 once, G01 .. G09 twice, G10 once
    EXPECT_EQ(Message(), "unit.var|Cancelled !\r\nTovmar-2 leaves requests without an answer:  10 of the last 20\r\n"
                         "not read:  G10 to Z15\r\nunit.var  is left as it was");
    EXPECT_EQ(FileText(), QByteArray("before"));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("unit.var")});
    EXPECT_EQ(steps->ChannState, 22);
}

// One answer in three lost, and now and then one sent late: never many in a row, but a unit that
// answers late keeps the whole quiet after each lost answer, and the save would take minutes. It
// ends once 55 s of the program's clock have gone by, with the request under way then; the message
// names the unit and what was not read, and the old file stays.
TEST_F(VarFileOnTheLine, SaveFromAUnitLosingOneAnswerInThreeEndsWithinItsTime)
{
    WriteFile("before");
    emu->LoseEveryNthAnswer(kUnit, 3);
    for (const char* at : {"G04", "H04", "I04", "J04", "K04", "L04", "M04", "N04"})
        FaultAt(at, Fault::Late);
    const double start = clock.Monotonic();
    Mnu_Save_Click(*steps);
    const double took = clock.Monotonic() - start;
    EXPECT_GE(took, 55.0);
    EXPECT_LT(took, 56.5);
    const size_t requests = Requests().size();
    EXPECT_LT(requests, 272u);
    // The late answers count among those that did not come in time.
    const size_t late = 8 - view.at.size();
    EXPECT_GT(late, 0u);
    EXPECT_EQ(Message(), "unit.var|Cancelled !\r\nTovmar-2 leaves requests without an answer:  " + std::to_string(emu->LostAnswers(kUnit) + late)
                             + " of " + std::to_string(requests) + " in " + std::to_string(std::lround(took)) + " s\r\nnot read:  "
                             + view.shown.back() + " to Z15\r\nunit.var  is left as it was");
    EXPECT_EQ(FileText(), QByteArray("before"));
    EXPECT_EQ(steps->ChannState, 22);
}

// The same unit without the late answers: its answers go astray, they never come late, so once
// that has shown the line is kept quiet a short while only after each lost one, and the save ends
// with the unit's own values well within its time.
TEST_F(VarFileOnTheLine, SaveFromAUnitThatLosesOneAnswerInThreeOutrightIsWhole)
{
    emu->LoseEveryNthAnswer(kUnit, 3);
    const double start = clock.Monotonic();
    Mnu_Save_Click(*steps);
    EXPECT_LT(clock.Monotonic() - start, 55.0);
    EXPECT_EQ(Requests().size(), 272 + emu->LostAnswers(kUnit));
    EXPECT_EQ(Message(), "unit.var|File written !");
    EXPECT_EQ(FileText(), VarFileText(UnitValues()));
}

class VarFileLoadOnTheLine : public VarFileOnTheLine {
protected:
    void SetUp() override
    {
        VarFileOnTheLine::SetUp();
        // The file holds other values than the unit: each written value shows.
        for (int g = 0; g < 17; ++g)
            for (int i = 0; i < 16; ++i)
                file[static_cast<size_t>(g)][static_cast<size_t>(i)] = static_cast<int16_t>(-UnitValue(g, i) - 1);
        WriteFile(VarFileText(file));
    }
    // Whether the unit holds the file's value at every place a load writes, up to (not including)
    // `upTo`, and its own value from there on.
    void ExpectUnitHoldsFileUpTo(char upToLetter, int upToIndex)
    {
        const int end = upToLetter ? Group(upToLetter) * 16 + upToIndex : 17 * 16;
        for (int g = 0; g < 17; ++g) {
            const char letter = VarFileLetters[g];
            for (int i = 0; i < 16; ++i) {
                SCOPED_TRACE(std::string(1, letter) + std::to_string(i));
                if (LoadSkips(letter, i))
                    continue;
                const bool written = g * 16 + i < end;
                EXPECT_EQ(emu->Var(kUnit, letter, i), written ? file[g][i] : UnitValue(g, i));
            }
        }
    }
    // The request that writes the file's H02 into the unit.
    std::string WriteOfH02() const { return "n1v12=" + HexWord(file[1][2]).toStdString() + "\r"; }
    Values file{};
};

// A write whose acknowledgement does not come (the request lost, or the "." late) is made once
// more, and that write goes out: the unit gets the whole file.
TEST_F(VarFileLoadOnTheLine, AWriteNotAcknowledgedOnceGoesOutAgainAndTheUnitGetsTheWholeFile)
{
    for (const Fault fault : {Fault::Silent, Fault::Late}) {
        SCOPED_TRACE(fault == Fault::Silent ? "lost" : "acknowledged late");
        for (int g = 0; g < 17; ++g)
            for (int i = 0; i < 16; ++i)
                emu->SetVar(kUnit, VarFileLetters[g], i, UnitValue(g, i));
        emu->ClearRequests();
        log->waited.clear();
        FaultAt("H02", fault);
        Mnu_Load_Click(*steps);
        const std::vector<std::string> sent = Requests();
        EXPECT_EQ(sent.size(), 272u - 33 + 1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), WriteOfH02()), 2);
        ExpectUnitHoldsFileUpTo(0, 0);
        EXPECT_EQ(Message(), "unit.var|File loaded !");
        EXPECT_EQ(steps->ChannState, 10);
    }
}

// A unit that stops answering ends the load at the fifth request in a row without an answer: its
// value tried four times, the next once, nothing after it sent; the message names the unit and
// what of the file it did not get.
TEST_F(VarFileLoadOnTheLine, AUnitThatStopsAnsweringEndsTheLoadAndTheMessageNamesWhatWasNotWritten)
{
    FaultAt("H02", Fault::Silent, -1);
    Mnu_Load_Click(*steps);
    const std::vector<std::string> sent = Requests();
    ASSERT_EQ(sent.size(), 16u + 2 + 4 + 1);
    for (size_t i = 18; i < 22; ++i)
        EXPECT_EQ(sent[i], WriteOfH02());
    ExpectUnitHoldsFileUpTo('H', 2);
    EXPECT_EQ(Message(), "unit.var|Error\r\nTovmar-2 does not answer:  H02, H03\r\nnot written:  H04 to Z15\r\n"
                         "H02 to H03 may have been taken");
    EXPECT_EQ(steps->ChannState, 10);
    EXPECT_EQ(view.shown.back(), "H03");
}

// One value whose acknowledgement is lost four times in a row ends the load after its group, the
// unit answering all along: the message says so, naming the unit, the value and how its writes
// went, beside what the unit did not get. A value refused four times is told apart.
TEST_F(VarFileLoadOnTheLine, AWriteNeverAcknowledgedEndsTheLoadAndTheMessageSaysWhy)
{
    const struct {
        Fault fault;
        const char* message;
    } cases[] = {
        {Fault::Silent, "unit.var|Error\r\nTovmar-2 did not acknowledge G12:  4 writes in a row without an answer\r\n"
                        "not written:  H00 to Z15\r\nG12 may have been taken"},
        {Fault::Reject, "unit.var|Error\r\nTovmar-2 did not acknowledge G12:  4 writes in a row refused\r\n"
                        "not written:  G12, H00 to Z15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        emu->ClearRequests();
        log->waited.clear();
        FaultAt("G12", c.fault, 4);
        Mnu_Load_Click(*steps);
        // G00..G11, four writes of G12, then G13..G15: the group ends, the load with it.
        EXPECT_EQ(Requests().size(), 12u + 4 + 3);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(steps->ChannState, 10);
    }
}

// A write the unit carried out four times, each acknowledgement lost on its way: the message does
// not call it "not written", it may have been taken (and was).
TEST_F(VarFileLoadOnTheLine, AWriteTakenWithEveryAcknowledgementLostIsNamedMayHaveBeenTaken)
{
    view.at["G12"] = [this] {
        for (int t = 0; t < kCommandTries; ++t)
            emu->Script(kUnit, "");
    };
    Mnu_Load_Click(*steps);
    EXPECT_EQ(Message(), "unit.var|Error\r\nTovmar-2 did not acknowledge G12:  4 writes in a row without an answer\r\n"
                         "not written:  H00 to Z15\r\nG12 may have been taken");
    EXPECT_EQ(emu->Var(kUnit, 'G', 12), file[0][12]);
}

// One answer in ten lost at random: a write not acknowledged is made again, and the load writes
// every value of the file and says so.
TEST_F(VarFileLoadOnTheLine, LoadOnALineLosingOneAnswerInTenWritesEveryValue)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        for (int g = 0; g < 17; ++g)
            for (int i = 0; i < 16; ++i)
                emu->SetVar(kUnit, VarFileLetters[g], i, UnitValue(g, i));
        emu->ClearRequests();
        log->waited.clear();
        const size_t lostBefore = emu->LostAnswers(kUnit);
        emu->LoseAnswers(kUnit, 10, seed);
        Mnu_Load_Click(*steps);
        const size_t lost = emu->LostAnswers(kUnit) - lostBefore;
        EXPECT_GT(lost, 15u);
        EXPECT_EQ(Requests().size(), 272 - 33 + lost);
        ExpectUnitHoldsFileUpTo(0, 0);
        EXPECT_EQ(Message(), "unit.var|File loaded !");
    }
}

// Every other answer lost: the load ends at ten of the last twenty requests without an answer and
// names the unit and what was not acknowledged. The unit carried out the last write, whose
// acknowledgement was lost: it holds the file up to G10.
TEST_F(VarFileLoadOnTheLine, LoadToAUnitLosingEveryOtherAnswerEndsAndNamesWhatWasNotWritten)
{
    emu->LoseEveryNthAnswer(kUnit, 2);
    Mnu_Load_Click(*steps);
    EXPECT_EQ(Requests().size(), 20u);
    ExpectUnitHoldsFileUpTo('G', 11);
    EXPECT_EQ(Message(), "unit.var|Error\r\nTovmar-2 leaves requests without an answer:  10 of the last 20\r\nnot written:  G11 to Z15\r\n"
                         "G10 may have been taken");
    EXPECT_EQ(steps->ChannState, 10);
}

} // namespace
