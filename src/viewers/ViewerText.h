#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The texts of the unit viewers: the number rules of their edit boxes, the texts of their value
// cells and the fixed tables of variable descriptions and register symbols.

// A typed hexadecimal value: blanks around it are dropped, the longest leading run of hexadecimal
// digits (either case) is read and the rest ignored; no digit reads as 0. Up to four digits are a
// 16-bit pattern (FFFF is -1), five to eight digits a signed 32-bit pattern (FFFFFFFF is -1 again);
// a value outside the signed 16-bit range, or more than eight digits, is no value.
std::optional<int16_t> ParseHexInput(const QString& text);

// A typed decimal value: blanks and Tabs anywhere are skipped, the longest leading number (sign,
// digits, a point with decimals, an exponent) is read and the rest ignored; no number reads as 0.
// A text beginning with &H or &O is read as a hexadecimal or octal number. The number is rounded
// to an integer, halves to the even neighbour; outside -32768..32767 it is no value.
std::optional<int16_t> ParseDecInput(const QString& text);

// A value in signed decimal with a blank before values of 0 and above: " 500", "-1".
QString SignedText(int value);
// The "hex" and "dec" cells of a variable: the reply and one blank; the signed decimal and one blank.
QString VarHexCell(const QString& reply);
QString VarDecCell(int16_t value);
// The bit view of a register value's low byte: " 1 " or " 0 " for bits 7 to 4, three blanks, then
// bits 3 to 0 (27 characters).
QString BitView(int value);

// Variable n (0..319): its letter G..Z and its index 0..15.
QString VarLetter(int n);
int VarIndex(int n);

// The description table of the 320 variables as clip text: per row the address ("G00".."Z0F"),
// three Tabs and the description (one blank when it has none), rows ended by CR, the last by a
// blank instead.
QString UnitTableText();
// The register table of the 128 I/O addresses as clip text: the address as two hexadecimal
// digits, a Tab, the symbol in a field of 8 characters after one blank (" -" when unassigned), CR.
QString RegTableText();
