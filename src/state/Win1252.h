#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>

// Text fields of the files are one byte per character in the Windows ANSI code page 1252, so
// that files move between old and new installations unchanged. The five bytes that 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same number, as
// Windows does, so every byte survives a decode and an encode.

// The character of one byte.
QChar Win1252ToChar(unsigned char byte);
// The byte of one character; a character that 1252 cannot hold becomes "?".
unsigned char CharToWin1252(QChar c);

QString FromWin1252(QByteArrayView bytes);
QByteArray ToWin1252(const QString& text);

// Whether every character of the text has its own byte in 1252 (nothing would become "?").
bool FitsWin1252(const QString& text);
