#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

// The text without leading and trailing blanks (other white space stays).
QString TrimBlanks(const QString& s);

// One text field of a test record: exactly 20 bytes in Windows-1252. Storing a text pads it on
// the right with blanks to 20 characters or cuts it at 20, so a field always holds 20 characters;
// readers trim where they compare or show. The bytes are kept as they were read, so a field that
// nobody writes goes back to the file unchanged.
class Text20 {
public:
    static constexpr int Size = 20;

    Text20() { bytes_.fill(0); }
    Text20(const QString& text) { Set(text); } // NOLINT: a record field takes a text like a string

    Text20& operator=(const QString& text)
    {
        Set(text);
        return *this;
    }
    // Stores the text, padded with blanks or cut to 20 characters.
    void Set(const QString& text);

    // All 20 characters, padding included.
    QString Text() const;
    // The characters with leading and trailing blanks removed.
    QString Trimmed() const;
    // Characters from..from+count-1, counted from 1 as the record's users count them (the test
    // code is Mid(1, 3), the designation Mid(5, 16)).
    QString Mid(int from, int count = Size) const;

    const std::array<uint8_t, Size>& Bytes() const { return bytes_; }
    void SetBytes(QByteArrayView bytes); // exactly the first 20 bytes, missing ones as 0

    bool operator==(const Text20&) const = default;

private:
    std::array<uint8_t, Size> bytes_;
};

// The record of one test, which is also the 1000-byte header of its data file: 100 signed 16-bit
// words (little-endian on disk) and 40 text fields of 20 bytes. Members are in file order; the
// comment gives the byte offset. Arrays that the program indexes from 1 (inputs 1..15, marks
// 1..5, mark positions 1..20) have one unused element 0, which is not part of the file. Reserved
// positions are kept so that a header goes back to the disk exactly as it was read.
struct TestRecord {
    int16_t UnitNo = 0;                       //   0  unit 1..6
    int16_t InputCount = 0;                   //   2  recorded inputs = values per row, 1..15
    int16_t CtrlInput = 0;                    //   4  controller input 1..4
    int16_t RefInput = 0;                     //   6  reference input 1..15
    std::array<int16_t, 16> InputRole{};      //   8  (1..15) 0 unused, 1 ctrl, 2 ref, 3 measuring
    int16_t Reserved38 = 0;                   //  38
    int16_t Recording = 0;                    //  40  1 = samples are collected
    int16_t StopAfter = 0;                    //  42  minutes, 0 = when the file is full
    int16_t Sampling = 0;                     //  44  interval in 10 s, or in 1 s when FastUnit
    int16_t CtrlMode = 0;                     //  46
    int16_t Reserved48 = 0;                   //  48
    int16_t CtrlSetpoint = 0;                 //  50  0.05 °C
    int16_t CtrlUpperLimit = 0;               //  52  0.05 °C
    int16_t CtrlLowerLimit = 0;               //  54  0.05 °C
    int16_t CtrlIncrement = 0;                //  56  counts of the unit's increment variable
    int16_t CtrlFinalValue = 0;               //  58  0.05 °C
    std::array<int16_t, 2> Reserved60{};      //  60
    std::array<int16_t, 16> InputColor{};     //  64  (1..15) colour number 1..14, 0 hidden
    int16_t Reserved94 = 0;                   //  94
    int16_t StopAction = 0;                   //  96  0 nothing, 1 controller off, 2 new file
    int16_t YMax = 0;                         //  98  °C
    int16_t XMax = 0;                         // 100  minutes
    int16_t PartX1 = 0;                       // 102  graph units
    int16_t PartY1 = 0;                       // 104
    int16_t PartX2 = 0;                       // 106
    int16_t PartY2 = 0;                       // 108
    std::array<int16_t, 21> MarkPos{};        // 110  (1..20) per mark k: 4k-3..4k point X, Y, text X, Y
    int16_t MarkCount = 0;                    // 150  0..5
    int16_t ViewType = 0;                     // 152  0, 1, 2
    std::array<int16_t, 12> Reserved154{};    // 154
    int16_t YMin = 0;                         // 178  °C
    int16_t FastUnit = 0;                     // 180  1 = sampling counts in seconds
    int16_t Reserved182 = 0;                  // 182
    int16_t Resolution = 0;                   // 184  0 high, 53 or more low
    std::array<int16_t, 5> Reserved186{};     // 186
    int16_t ProgTimeLeft = 0;                 // 196  minutes
    int16_t ProgStepNo = 0;                   // 198  1..50, 0 = not started
    Text20 Designation;                       // 200  "ABC:" then the apparatus
    std::array<Text20, 16> InputName;         // 220  (1..15)
    std::array<Text20, 16> InputComment;      // 520  (1..15)
    Text20 StartTime;                         // 820  "mm-dd-yyyy / hh:nn"
    std::array<Text20, 6> MarkText;           // 840  (1..5)
    Text20 ReservedText940;                   // 940
    Text20 ProgName;                          // 960
    Text20 SourceFile;                        // 980

    bool operator==(const TestRecord&) const = default;
};

// Size of the record on disk and of a data file's header.
inline constexpr int kRecordBytes = 1000;

// What one data file can hold. Its 16-bit words are numbered from 1 by a 16-bit record number,
// the header taking the first of them, so no value may lie beyond record kLastRecordNo; a test's
// file is kept well inside that, at kFileValues values of all its inputs together.
inline constexpr int kFileValues = 32000;
inline constexpr int kLastRecordNo = 32767;
inline constexpr int kHeaderRecords = kRecordBytes / 2;
// The longest data file that is read: the header and kFileValues rows of all 15 inputs, the
// widest row there is. The program's own files stop far below it (at record kLastRecordNo), and
// a file that went on past its limit is still shown up to where the graph stops; a longer file
// is a damaged one (or no data file at all), whatever its header says.
inline constexpr qint64 kLargestDataFile = kRecordBytes + 2 * 15 * qint64(kFileValues);

// The record as the 1000 bytes of a header, and back. Reading takes the first 1000 bytes; missing
// bytes read as 0.
QByteArray RecordToBytes(const TestRecord& rec);
TestRecord RecordFromBytes(QByteArrayView bytes);

// The test code: the first three characters of Designation, upper-cased (blanks kept).
QString TestCode(const TestRecord& rec);

// Designation with the apparatus replaced by the typed text without its outer blanks; the test
// code and the colon after it (the first four characters) stay.
void SetApparatus(TestRecord& rec, const QString& typed);

// The inputs that are recorded (role 1 or more); a row of the data file holds one value of each,
// so a valid header's InputCount equals this number.
int RecordedInputs(const TestRecord& rec);
