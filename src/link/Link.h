#pragma once

#include <QString>

#include <cstdint>

struct Context;

// The unit link. Every operation works on the transaction block of the context: the caller sets
// CommUnit, CommAddr, CommIndex (and CommValue for a write), calls one operation and reads
// CommStatus, CommReply and CommValue afterwards. Nothing here shows a message or retries.

void OpenPort(Context& ctx);
// The device that the port's number stands for, as a message names it after a failed opening:
// "/dev/ttyS0", or the device and the variable that chose it ("/dev/pts/3 (TOVMAR_COM1)").
QString PortDevice(const Context& ctx);
void ClosePort(Context& ctx);
// Puts CommRequest on the line. While the line is kept quiet for the late answer of a request that
// got none in time, a request waits a short, fixed time first (WaitForLine); one to a unit whose
// late answer has still not come is then not sent: its wait fails at once with a timeout. One that
// goes out while answers are still missing waits its whole deadline and fails a read where two
// answers come; so does one that goes out after a short quiet, while the answer it did not wait
// for may still come.
void SendRequest(Context& ctx);
// Whether the main timer may send now: false while any answer may still come that is missing for
// a request that got none in time, or for one that took an answer that may have been another's
// (each up to 1.1 s after its request; 0.3 s for a unit whose answers have shown that they go
// astray rather than come late). Never blocks.
bool LineReady(Context& ctx);
// Blocks in the port until a request of the operator or a window may go out: at most 0.2 s after
// the newest request that got no answer in time, a little longer while an answer that has begun
// to come in finishes.
void WaitForLine(Context& ctx);
// Blocks in the port until the line is no longer kept quiet (at most about 1.1 s after the newest
// request owed an answer), so that the next request goes out whatever unit it is for and takes
// only its own answer. For the restores at the end of the program, which retry until a give-up in
// time and must reach a unit that answers late, and for the long jobs of one menu event, where one
// lost answer must cost one value only.
void WaitOutQuiet(Context& ctx);
void ReadPortInput(Context& ctx);
void SendEsc(Context& ctx);
void PauseLink(Context& ctx);

void ReadUnitVar(Context& ctx);
void WriteUnitVar(Context& ctx);
void ReadUnitReg(Context& ctx);
void WriteUnitReg(Context& ctx);
void ReadUnitMem(Context& ctx);
void WriteUnitMem(Context& ctx);

void MakeRequestPrefix(Context& ctx);
void WaitReply(Context& ctx);
void WaitAck(Context& ctx);

// Whether the unit answered its last request; a number outside the status table never did.
bool UnitAnswered(const Context& ctx, int unit);

// The port's event handler of the main window: records the event for the waits while the
// terminal is closed, and hands received text to the terminal while it is open.
void Comm1_OnComm(Context& ctx, int event);

// Upper-case hexadecimal without leading zeros; negative values as their 16-bit two's complement.
QString HexWord(int value);
// The port number of the settings' port name: "COM3" and " COM12" give 3 and 12; "----", or a
// name without a number after its first three characters, gives 0, which means no port (the
// units are simulated).
int PortNumber(const QString& commPort);
// The number at the start of a text, after blanks: "12abc" gives 12, "--" gives 0.
int LeadingNumber(const QString& text);
