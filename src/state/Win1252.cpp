/*
 * Converts between Windows-1252 bytes and Qt characters one character at a time: bytes 0x80..0x9F
 * are looked up in a 32-entry table, and every other byte is the code point of the same number.
 * Encoding reverses this with a range check, then a search of the table, falling back to "?". The
 * string functions apply the per-character pair, and FitsWin1252 uses that fallback to find
 * characters that would be lost.
 */
#include "state/Win1252.h"

#include <array>

namespace {

// 0x80..0x9F; the other bytes are the Latin-1 characters of the same number.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QChar Win1252ToChar(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(kHigh[byte - 0x80]);
    return QChar(char16_t(byte));
}

unsigned char CharToWin1252(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<unsigned char>(u);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == u)
            return static_cast<unsigned char>(0x80 + i);
    return '?';
}

QString FromWin1252(QByteArrayView bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (char b : bytes)
        s.append(Win1252ToChar(static_cast<unsigned char>(b)));
    return s;
}

QByteArray ToWin1252(const QString& text)
{
    QByteArray b;
    b.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is one character, so one "?".
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        // After a surrogate pair, text[i] is the low half, which is not in 1252, so the whole pair
        // yields one "?".
        b.append(static_cast<char>(CharToWin1252(text[i])));
    }
    return b;
}

bool FitsWin1252(const QString& text)
{
    for (QChar c : text) {
        // A "?" typed in the text is not a loss and is skipped; any other character that encodes
        // to "?", such as a CJK character, means the text does not fit.
        if (c != u'?' && CharToWin1252(c) == '?')
            return false;
    }
    return true;
}
