/*
 * Converts a test's record to and from its little-endian byte form and handles its blank-padded
 * Windows-1252 texts. VisitRecord walks every field once in file order, and both RecordToBytes and
 * RecordFromBytes hand it their own word and text handlers, so writing and reading always use the
 * same order and layout. Small helpers derive the three-character test code from the designation,
 * set the apparatus part of it, and count the recorded inputs.
 */
#include "state/TestRecord.h"

#include "state/Win1252.h"

#include <QtEndian>

#include <algorithm>
#include <type_traits>

void Text20::Set(const QString& text)
{
    const QByteArray b = ToWin1252(text);
    // Text longer than Size bytes is cut, and shorter text is padded with blanks, so the field
    // always holds exactly Size bytes.
    for (int i = 0; i < Size; ++i)
        bytes_[i] = i < b.size() ? static_cast<uint8_t>(b[i]) : uint8_t(' ');
}

QString Text20::Text() const
{
    return FromWin1252(QByteArrayView(reinterpret_cast<const char*>(bytes_.data()), Size));
}

QString TrimBlanks(const QString& s)
{
    qsizetype a = 0;
    qsizetype e = s.size();
    // Only blanks are stripped; tabs and other whitespace stay.
    while (a < e && s[a] == u' ')
        ++a;
    while (e > a && s[e - 1] == u' ')
        --e;
    return s.mid(a, e - a);
}

QString Text20::Trimmed() const { return TrimBlanks(Text()); }

QString Text20::Mid(int from, int count) const
{
    // from counts from 1, so Mid(1, 3) gives characters 0..2 of Text(); from below 1 or a count of
    // 0 or less gives an empty string.
    if (from < 1 || count <= 0)
        return {};
    return Text().mid(from - 1, count);
}

void Text20::SetBytes(QByteArrayView bytes)
{
    // Unlike Set, missing bytes become zeros rather than blanks, so a record read from a short
    // file keeps zeros there.
    for (int i = 0; i < Size; ++i)
        bytes_[i] = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : uint8_t(0);
}

namespace {

// Visits every field of the record in file order: words as int16_t&, texts as Text20&. Arrays
// indexed from 1 contribute their elements 1..N only.
template <class Rec, class Word, class Text>
void VisitRecord(Rec& r, Word&& word, Text&& text)
{
    auto from1 = [&](auto& arr) {
        // Slot 0 is skipped, so it is never written or read; whether an element goes to text or
        // word is chosen at compile time by its type.
        for (size_t i = 1; i < arr.size(); ++i) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(arr[i])>, Text20>)
                text(arr[i]);
            else
                word(arr[i]);
        }
    };
    auto all = [&](auto& arr) {
        for (auto& w : arr)
            word(w);
    };
    word(r.UnitNo);
    word(r.InputCount);
    word(r.CtrlInput);
    word(r.RefInput);
    from1(r.InputRole);
    word(r.Reserved38);
    word(r.Recording);
    word(r.StopAfter);
    word(r.Sampling);
    word(r.CtrlMode);
    word(r.Reserved48);
    word(r.CtrlSetpoint);
    word(r.CtrlUpperLimit);
    word(r.CtrlLowerLimit);
    word(r.CtrlIncrement);
    word(r.CtrlFinalValue);
    all(r.Reserved60);
    from1(r.InputColor);
    word(r.Reserved94);
    word(r.StopAction);
    word(r.YMax);
    word(r.XMax);
    word(r.PartX1);
    word(r.PartY1);
    word(r.PartX2);
    word(r.PartY2);
    from1(r.MarkPos);
    word(r.MarkCount);
    word(r.ViewType);
    all(r.Reserved154);
    word(r.YMin);
    word(r.FastUnit);
    word(r.Reserved182);
    word(r.Resolution);
    all(r.Reserved186);
    word(r.ProgTimeLeft);
    word(r.ProgStepNo);
    text(r.Designation);
    from1(r.InputName);
    from1(r.InputComment);
    text(r.StartTime);
    from1(r.MarkText);
    text(r.ReservedText940);
    text(r.ProgName);
    text(r.SourceFile);
}

} // namespace

QByteArray RecordToBytes(const TestRecord& rec)
{
    QByteArray out;
    out.reserve(kRecordBytes);
    VisitRecord(
        rec,
        [&](const int16_t& w) {
            char b[2];
            qToLittleEndian<int16_t>(w, b);
            out.append(b, 2);
        },
        [&](const Text20& t) {
            out.append(reinterpret_cast<const char*>(t.Bytes().data()), Text20::Size);
        });
    Q_ASSERT(out.size() == kRecordBytes);
    return out;
}

TestRecord RecordFromBytes(QByteArrayView bytes)
{
    TestRecord rec;
    qsizetype pos = 0;
    auto take = [&](qsizetype n) {
        // Past the end of bytes the view is empty, and at the end it may be shorter than n; pos
        // still moves on by n, so every later field keeps its place.
        QByteArrayView part = pos < bytes.size() ? bytes.sliced(pos, std::min(n, bytes.size() - pos)) : QByteArrayView();
        pos += n;
        return part;
    };
    VisitRecord(
        rec,
        [&](int16_t& w) {
            const QByteArrayView p = take(2);
            // Missing bytes read as 0: a lone byte 0x34 gives 0x0034, and the bytes FE FF give
            // 0xFFFE, which is -2.
            const uint8_t lo = p.size() > 0 ? uint8_t(p[0]) : 0;
            const uint8_t hi = p.size() > 1 ? uint8_t(p[1]) : 0;
            w = static_cast<int16_t>(uint16_t(lo | (hi << 8)));
        },
        [&](Text20& t) { t.SetBytes(take(Text20::Size)); });
    return rec;
}

QString TestCode(const TestRecord& rec)
{
    // Character by character: a letter whose capital is not one Windows-1252 character (the
    // sharp s, the micro sign) stays as it is, so the code keeps its three characters and the file
    // name can be stored in the settings file and read back.
    QString code = rec.Designation.Mid(1, 3);
    for (QChar& c : code) {
        const QChar upper = c.toUpper();
        // A '?' from CharToWin1252 marks a capital it cannot map, except when the capital is
        // itself '?', so a real question mark is still taken.
        if (upper == u'?' || CharToWin1252(upper) != '?')
            c = upper;
    }
    return code;
}

void SetApparatus(TestRecord& rec, const QString& typed)
{
    // The first four characters of the designation are kept and the typed text, without its
    // leading and trailing blanks, follows them.
    rec.Designation = rec.Designation.Mid(1, 4) + TrimBlanks(typed);
}

int RecordedInputs(const TestRecord& rec)
{
    int n = 0;
    // Only inputs 1..15 are counted, and only those whose role is 1 or more; a role of 0 or below
    // is not recorded.
    for (int i = 1; i <= 15; ++i)
        n += rec.InputRole[i] >= 1 ? 1 : 0;
    return n;
}
