#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class ChannelSteps;
struct Context;

// The unit-variables file: for each letter of VarFileLetters a line with the letter and a line
// with its 16 values (signed decimal, comma-separated), lines ended by CR LF.
inline constexpr char VarFileLetters[] = "GHIJKLMNOPQRSTVWZ";

// The text of a file from the values of its 17 groups, in the order of VarFileLetters.
QByteArray VarFileText(const std::array<std::array<int16_t, 16>, 17>& values);

// One group as read from a file: its letter and the values of its 16 positions; a position
// without a readable value (not an integer of 16 bits, or the file ended) is empty. A value may
// carry a sign ("+11") and leading zeros ("00000005"), as numbers written by other tools do.
struct VarGroup {
    char letter = 0;
    std::array<std::optional<int16_t>, 16> values;
    bool complete = true;
};
// The groups of a file in their order, up to and including Z: fields are separated by commas and
// line ends (CR LF or LF); a field in the place of a letter that is none of VarFileLetters is
// passed over. `endsAtZ` tells whether a Z group was reached.
std::vector<VarGroup> ParseVarFile(const QByteArray& data, bool& endsAtZ);

// What the instruction line shows during a transfer: the value asked for and how far the transfer
// is, "K05    166 of 272" (the value's number among those the transfer asks for, and their count).
QString TransferText(char letter, int index, int number, int total);

// Whether a save or load is under way: its requests and its closing message.
bool VarTransferRunning(const ChannelSteps& steps);

// Whether a load leaves a variable alone: the sample counts R, the sampling intervals S and I 0.
bool LoadSkips(char letter, int index);

// The file dialog for a variables file in the DlgMode the caller set; true when a file was chosen
// (its path in DlgPath).
bool SelectVarFile(Context& ctx);

// The menu entries "Save  as ..." and "Load  ...": the whole transfer inside the click, with its
// closing message titled with the file name.
void Mnu_Save_Click(ChannelSteps& steps);
void Mnu_Load_Click(ChannelSteps& steps);
