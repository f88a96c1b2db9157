// Saving and loading a unit-variables file over a pseudo-terminal to emulated units, through the
// program's own serial code, with answers lost, late, refused or garbled at chosen values, a unit
// that stops answering and a line that goes away. Only values, statuses, messages and what reaches
// the files are checked.
#include "FakeViews.h"
#include "FileFaults.h"
#include "LinkFixture.h"
#include "service/ChannelSteps.h"
#include "service/ServiceLink.h"
#include "service/VarFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
    std::vector<std::string> shown;
    std::map<std::string, std::function<void()>> at;
    void ShowInstr(bool on, const QString& text) override
    {
        if (!on || text.isEmpty())
            return;
        shown.push_back(text.toStdString());
        const auto it = at.find(text.toStdString());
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

// An answer lost, late, refused or garbled costs its own value and no other: every request goes
// out (none is failed unsent while the line is kept quiet for a late answer), the file is
// committed with the value before it in that place, and the message names it. A refused or
// garbled reply is an answer: one right after a lost answer does not end the save.
TEST_F(VarFileOnTheLine, SaveWithOneValueNotReadCostsThatValueOnly)
{
    const struct {
        const char* what;
        std::vector<std::pair<const char*, Fault>> faults;
        std::vector<std::pair<char, int>> notRead;
        const char* message;
    } cases[] = {
        {"answer lost", {{"K05", Fault::Silent}}, {{'K', 5}}, "K05"},
        {"answer late, in the quiet", {{"K05", Fault::Late}}, {{'K', 5}}, "K05"},
        {"refused", {{"K05", Fault::Reject}}, {{'K', 5}}, "K05"},
        {"garbled", {{"K05", Fault::NotHex}}, {{'K', 5}}, "K05"},
        {"lost, then refused, then lost", {{"K05", Fault::Silent}, {"K06", Fault::Reject}, {"K07", Fault::Silent}},
         {{'K', 5}, {'K', 6}, {'K', 7}}, "K05, K06, K07"},
        {"the first read lost", {{"G00", Fault::Silent}}, {{'G', 0}}, "G00"},
        {"the last read lost", {{"Z15", Fault::Silent}}, {{'Z', 15}}, "Z15"},
    };
    constexpr int16_t kBlockBefore = -9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("before");
        emu->ClearRequests();
        log->waited.clear();
        for (const auto& [position, fault] : c.faults)
            FaultAt(position, fault);
        ctx->link.CommValue = kBlockBefore;
        Mnu_Save_Click(*steps);

        // The value of the place before (before the first read, the value the block held).
        Values want = UnitValues();
        for (const auto& [letter, index] : c.notRead) {
            const auto g = static_cast<size_t>(Group(letter));
            want[g][static_cast<size_t>(index)] =
                index > 0 ? want[g][static_cast<size_t>(index - 1)] : g > 0 ? want[g - 1][15] : kBlockBefore;
        }
        EXPECT_FALSE(lateDue) << "the late answer never came";
        EXPECT_EQ(FileText(), VarFileText(want));
        EXPECT_EQ(Requests().size(), 272u);
        EXPECT_EQ(Message(), std::string("unit.var|Error in file !\r\nnot read:  ") + c.message);
        EXPECT_EQ(steps->ChannState, 22);
        EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("unit.var")});
    }
}

// A unit that stops answering ends the save at the second request in a row without an answer:
// the message names the unit and those values, and the file chosen stays as it was or is not
// made: nothing of values never read reaches it.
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
        ASSERT_EQ(sent.size(), 6u * 16 + 5); // G00 .. M04
        EXPECT_EQ(sent.back(), "n1v64?");
        EXPECT_EQ(view.shown.back(), "M04");
        EXPECT_EQ(Message(), std::string("unit.var|Cancelled !\r\nTovmar-2 does not answer:  M03, M04\r\nunit.var")
                                 + (existed ? "  is left as it was" : "  is not made"));
        EXPECT_EQ(FileText(), existed ? QByteArray("before") : QByteArray("<missing>"));
        EXPECT_EQ(FolderEntries(dir.path()), existed ? QStringList{QStringLiteral("unit.var")} : QStringList{});
        EXPECT_EQ(steps->ChannState, 22);
    }
}

// The line goes away in the middle of a save (the units end, the port hangs up): the save ends
// after the next two values, names the unit, and makes no file.
TEST_F(VarFileOnTheLine, SaveOnALineThatGoesAwayEndsWithoutAFile)
{
    view.at["M00"] = [this] { emu->HangUp(); };
    Mnu_Save_Click(*steps);
    EXPECT_EQ(view.shown.back(), "M01");
    EXPECT_EQ(Message(), "unit.var|Cancelled !\r\nTovmar-2 does not answer:  M00, M01\r\nunit.var  is not made");
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{});
    EXPECT_EQ(steps->ChannState, 22);
    EXPECT_TRUE(view.at.empty());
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

// A unit that stops answering ends the load at once: its value tried twice, nothing after it sent;
// the message names the unit and what of the file it did not get.
TEST_F(VarFileLoadOnTheLine, AUnitThatStopsAnsweringEndsTheLoadAndTheMessageNamesWhatWasNotWritten)
{
    FaultAt("H02", Fault::Silent, -1);
    Mnu_Load_Click(*steps);
    const std::vector<std::string> sent = Requests();
    ASSERT_EQ(sent.size(), 16u + 2 + 2);
    EXPECT_EQ(sent[18], WriteOfH02());
    EXPECT_EQ(sent[19], WriteOfH02());
    ExpectUnitHoldsFileUpTo('H', 2);
    EXPECT_EQ(Message(), "unit.var|Error\r\nTovmar-2 does not answer:  H02\r\nnot written:  H02 to Z15");
    EXPECT_EQ(steps->ChannState, 10);
    EXPECT_EQ(view.shown.back(), "H02");
}

} // namespace
