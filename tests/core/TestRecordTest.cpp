/*
 * Checks the 1000-byte header layout of a test record against a header built by hand, reading it
 * with RecordFromBytes and writing it with RecordToBytes. Each field must be read from its offset,
 * written back byte for byte, and moved only at its own offset when changed; short input reads as
 * zeros. The same tests cover the three-character test code, the apparatus text that follows it,
 * the 20-character text fields, and the Windows-1252 conversion they store text with.
 */
#include "CoreFixture.h"

#include "state/TestRecord.h"
#include "state/Win1252.h"

namespace {

// A header written byte by byte from the layout of the format: every named word at its offset
// with a distinct value, every reserved position filled with a marker, and text fields.
QByteArray HandHeader()
{
    // Zero-filled, so any position the builder skips reads as zero; the last text field starts at
    // 980 and takes the final 20 bytes.
    QByteArray b(1000, '\0');
    PutWord(b, 0, 3);    // UnitNo
    PutWord(b, 2, 4);    // InputCount
    PutWord(b, 4, 2);    // CtrlInput
    PutWord(b, 6, 5);    // RefInput
    // For i = 1..4 the role is i % 4, giving 1, 2, 3, 0, and inputs 5..15 get 0; input 15 sits at
    // 36, just before the reserved word at 38.
    for (int i = 1; i <= 15; ++i)
        PutWord(b, 8 + 2 * (i - 1), i <= 4 ? i % 4 : 0); // InputRole
    PutWord(b, 38, 0x1111);   // reserved
    PutWord(b, 40, 1);        // Recording
    PutWord(b, 42, 90);       // StopAfter
    PutWord(b, 44, 3600);     // Sampling
    PutWord(b, 46, 7);        // CtrlMode
    PutWord(b, 48, 0x2222);   // reserved
    PutWord(b, 50, -200);     // CtrlSetpoint
    PutWord(b, 52, 8000);     // CtrlUpperLimit
    PutWord(b, 54, -1000);    // CtrlLowerLimit
    PutWord(b, 56, 12);       // CtrlIncrement
    PutWord(b, 58, 4000);     // CtrlFinalValue
    PutWord(b, 60, 0x3333);   // reserved
    PutWord(b, 62, 0x4444);   // reserved
    for (int i = 1; i <= 15; ++i)
        PutWord(b, 64 + 2 * (i - 1), 100 + i); // InputColor
    PutWord(b, 94, 0x5555);   // reserved
    PutWord(b, 96, 2);        // StopAction
    PutWord(b, 98, 400);      // YMax
    PutWord(b, 100, 26832);   // XMax
    PutWord(b, 102, 7600);    // PartX1
    PutWord(b, 104, 4600);    // PartY1
    PutWord(b, 106, 10000);   // PartX2
    PutWord(b, 108, 10001);   // PartY2
    for (int k = 1; k <= 20; ++k)
        PutWord(b, 110 + 2 * (k - 1), 200 + k); // MarkPos
    PutWord(b, 150, 5);       // MarkCount
    PutWord(b, 152, 2);       // ViewType
    for (int k = 0; k < 12; ++k)
        PutWord(b, 154 + 2 * k, 0x6600 + k); // reserved
    PutWord(b, 178, -50);     // YMin
    PutWord(b, 180, 1);       // FastUnit
    PutWord(b, 182, 0x7777);  // reserved
    PutWord(b, 184, 54);      // Resolution
    // Words -1..-5 at 186..194, so the last reserved word must read back as -5, a signed value.
    for (int k = 0; k < 5; ++k)
        PutWord(b, 186 + 2 * k, -1 - k); // reserved
    PutWord(b, 196, 17);      // ProgTimeLeft
    PutWord(b, 198, 49);      // ProgStepNo
    // The two bytes after "Oven " are read as Windows-1252, so the designation comes back with the
    // two characters the first test expects there.
    PutText(b, 200, "ABC:Oven \xC4\x80 1");
    for (int i = 1; i <= 15; ++i) {
        PutText(b, 220 + 20 * (i - 1), "name" + QByteArray::number(i));
        PutText(b, 520 + 20 * (i - 1), "comment" + QByteArray::number(i));
    }
    PutText(b, 820, "12-13-2026 / 09:05");
    for (int k = 1; k <= 5; ++k)
        PutText(b, 840 + 20 * (k - 1), "mark" + QByteArray::number(k));
    // The reserved text field holds bytes that no text would: zeros, undefined 1252 bytes, 0xFF.
    for (int i = 0; i < 20; ++i)
        b[940 + i] = char(i % 2 ? 0x81 + i : 0xFF - i);
    // Puts a zero inside the field; the round trip must carry it and the bytes after it unchanged.
    b[945] = 0;
    PutText(b, 960, "PROG1.PRG");
    PutText(b, 980, "M261212A.ABC");
    return b;
}

TEST(TestRecordLayout, EveryFieldIsReadFromItsOffset)
{
    const TestRecord r = RecordFromBytes(HandHeader());
    EXPECT_EQ(r.UnitNo, 3);
    EXPECT_EQ(r.InputCount, 4);
    EXPECT_EQ(r.CtrlInput, 2);
    EXPECT_EQ(r.RefInput, 5);
    // Arrays of named fields are indexed from 1, the reserved arrays from 0.
    EXPECT_EQ(r.InputRole[1], 1);
    EXPECT_EQ(r.InputRole[3], 3);
    EXPECT_EQ(r.InputRole[4], 0);
    EXPECT_EQ(r.Reserved38, 0x1111);
    EXPECT_EQ(r.Recording, 1);
    EXPECT_EQ(r.StopAfter, 90);
    EXPECT_EQ(r.Sampling, 3600);
    EXPECT_EQ(r.CtrlMode, 7);
    EXPECT_EQ(r.Reserved48, 0x2222);
    EXPECT_EQ(r.CtrlSetpoint, -200);
    EXPECT_EQ(r.CtrlUpperLimit, 8000);
    EXPECT_EQ(r.CtrlLowerLimit, -1000);
    EXPECT_EQ(r.CtrlIncrement, 12);
    EXPECT_EQ(r.CtrlFinalValue, 4000);
    EXPECT_EQ(r.Reserved60[0], 0x3333);
    EXPECT_EQ(r.Reserved60[1], 0x4444);
    EXPECT_EQ(r.InputColor[1], 101);
    EXPECT_EQ(r.InputColor[15], 115);
    EXPECT_EQ(r.Reserved94, 0x5555);
    EXPECT_EQ(r.StopAction, 2);
    EXPECT_EQ(r.YMax, 400);
    EXPECT_EQ(r.XMax, 26832);
    EXPECT_EQ(r.PartX1, 7600);
    EXPECT_EQ(r.PartY1, 4600);
    EXPECT_EQ(r.PartX2, 10000);
    EXPECT_EQ(r.PartY2, 10001);
    EXPECT_EQ(r.MarkPos[1], 201);
    EXPECT_EQ(r.MarkPos[20], 220);
    EXPECT_EQ(r.MarkCount, 5);
    EXPECT_EQ(r.ViewType, 2);
    EXPECT_EQ(r.Reserved154[0], 0x6600);
    EXPECT_EQ(r.Reserved154[11], 0x660B);
    EXPECT_EQ(r.YMin, -50);
    EXPECT_EQ(r.FastUnit, 1);
    EXPECT_EQ(r.Reserved182, 0x7777);
    EXPECT_EQ(r.Resolution, 54);
    EXPECT_EQ(r.Reserved186[4], -5);
    EXPECT_EQ(r.ProgTimeLeft, 17);
    EXPECT_EQ(r.ProgStepNo, 49);
    // Comes back padded with spaces to 20 characters: 13 written, 7 added.
    EXPECT_EQ(r.Designation.Text(), QString::fromUtf8("ABC:Oven \u00C4\u20AC 1").leftJustified(20));
    EXPECT_EQ(TestCode(r), "ABC");
    // Mid counts from 1: start 5 is the "O" after "ABC:", and 16 characters take the rest of the
    // field before trimming.
    EXPECT_EQ(r.Designation.Mid(5, 16).trimmed(), QString::fromUtf8("Oven \u00C4\u20AC 1"));
    EXPECT_EQ(r.InputName[1].Trimmed(), "name1");
    EXPECT_EQ(r.InputName[15].Trimmed(), "name15");
    EXPECT_EQ(r.InputComment[15].Trimmed(), "comment15");
    EXPECT_EQ(r.StartTime.Trimmed(), "12-13-2026 / 09:05");
    EXPECT_EQ(r.MarkText[5].Trimmed(), "mark5");
    EXPECT_EQ(r.ProgName.Trimmed(), "PROG1.PRG");
    EXPECT_EQ(r.SourceFile.Trimmed(), "M261212A.ABC");
}

// Every reserved word and reserved text byte, zeros included, must come back as it was read.
TEST(TestRecordLayout, WritingGivesBackTheSameThousandBytes)
{
    const QByteArray hand = HandHeader();
    const QByteArray out = RecordToBytes(RecordFromBytes(hand));
    ASSERT_EQ(out.size(), 1000);
    EXPECT_EQ(out, hand);
}

// The expected bytes are the hand header with the same three values written by the helpers at 100,
// 92 and 840, so any other byte that moved fails the comparison.
TEST(TestRecordLayout, ChangedFieldsLandAtTheirOffsetsAndNothingElseMoves)
{
    const QByteArray hand = HandHeader();
    TestRecord r = RecordFromBytes(hand);
    r.XMax = -2;
    r.InputColor[15] = 0x0A0B;
    r.MarkText[1] = QStringLiteral("x");
    QByteArray expected = hand;
    PutWord(expected, 100, -2);
    PutWord(expected, 92, 0x0A0B);
    PutText(expected, 840, "x");
    EXPECT_EQ(RecordToBytes(r), expected);
}

TEST(TestRecordLayout, ShortInputReadsAsZeros)
{
    // Words are little-endian: bytes 02 00 give UnitNo 2, and the lone 05 with its missing high
    // byte gives InputCount 5; everything from offset 4 on reads as zero.
    const TestRecord r = RecordFromBytes(QByteArray("\x02\x00\x05", 3));
    EXPECT_EQ(r.UnitNo, 2);
    EXPECT_EQ(r.InputCount, 5);
    EXPECT_EQ(r.CtrlInput, 0);
    EXPECT_EQ(r.SourceFile.Bytes()[0], 0);
}

TEST(TestRecordLayout, TheTestCodeIsItsFirstThreeCharactersInCapitals)
{
    struct Case {
        const char* designation; // UTF-8
        const char* code;
    };
    // "x" is padded with spaces to three characters; "AB " keeps its space.
    const Case cases[] = {
        {"abc:Oven", "ABC"},
        {"AB :Oven", "AB "},
        {"x", "X  "},
        {"\u00E4\u00FF\u0161:", "\u00C4\u0178\u0160"}, // capitals that Windows-1252 holds
        // No capital of one Windows-1252 character: the letter stays, the code keeps its length.
        {"\u00DFab:", "\u00DFAB"},
        {"\u00B5ab:", "\u00B5AB"},
    };
    for (const Case& c : cases) {
        TestRecord r;
        r.Designation = QString::fromUtf8(c.designation);
        EXPECT_EQ(TestCode(r), QString::fromUtf8(c.code)) << c.designation;
        // The code must stay within Windows-1252, the encoding the header stores.
        EXPECT_EQ(FromWin1252(ToWin1252(TestCode(r))), TestCode(r)) << c.designation;
    }
}

TEST(TestRecordLayout, TheTypedApparatusFollowsTheTestCodeAndItsColon)
{
    TestRecord r;
    r.Designation = QStringLiteral("ABC:old oven");
    // Trimmed at both ends but keeping its inner tab: "ABC:kiln\t2" is 10 characters, padded with
    // 10 spaces.
    SetApparatus(r, QStringLiteral("  kiln\t2  "));
    EXPECT_EQ(r.Designation.Text(), QStringLiteral("ABC:kiln\t2") + QString(10, u' '));
    // Cut to the field: "ABC:" plus the first 16 characters gives 20.
    SetApparatus(r, QStringLiteral("a name far too long for the field"));
    EXPECT_EQ(r.Designation.Text(), QStringLiteral("ABC:a name far too l"));
    SetApparatus(r, QString());
    EXPECT_EQ(r.Designation.Trimmed(), QStringLiteral("ABC:"));
}

TEST(Text20Field, StoredTextsArePaddedOrCut)
{
    struct Case {
        QString in;
        QString out;
    };
    // 21 characters lose the last one; the CJK character has no Windows-1252 byte and becomes "?",
    // then 17 spaces fill the 20.
    const Case cases[] = {
        {"", QString(20, u' ')},
        {"NEW: Default", "NEW: Default        "},
        {"exactly twenty chars", "exactly twenty chars"},
        {"twenty-one characters", "twenty-one character"},
        {QString::fromUtf8("\u20AC\u00FF\u4E2D"), QString::fromUtf8("\u20AC\u00FF?") + QString(17, u' ')},
    };
    for (const Case& c : cases) {
        Text20 t;
        t = c.in;
        EXPECT_EQ(t.Text(), c.out) << qPrintable(c.in);
    }
    Text20 euro;
    euro = QString::fromUtf8("\u20AC");
    // The euro sign is stored as the single byte 0x80.
    EXPECT_EQ(euro.Bytes()[0], 0x80);
}

TEST(Win1252, EveryByteSurvivesDecodeAndEncode)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // All 256 values, the undefined positions of 1252 included, must decode to characters that
    // encode back to the same byte.
    EXPECT_EQ(ToWin1252(FromWin1252(all)), all);
    EXPECT_EQ(FromWin1252("\x80\x9F\xE4"), QString::fromUtf8("\u20AC\u0178\u00E4"));
    // A character outside the basic plane is one character that 1252 cannot hold.
    EXPECT_EQ(ToWin1252(QString::fromUtf8("a\U0001F600b")), QByteArray("a?b"));
}

} // namespace
