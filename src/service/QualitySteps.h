#pragma once

#include "service/ServiceFrame.h"
#include "state/TestRecord.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct Context;

// The quality-system record of a unit lives in Z6..ZF: serial number (high part Z6, low four
// digits Z7), unit number Z8, set-up date (day * 100 + month in Z9, two-digit year in ZA) and
// initials (code * 100 + code in ZB), the same for the last check in ZC..ZE, and the check type ZF.

// A text of fixed width: cut to its first `width` characters or padded on the right with blanks.
QString FixedText(const QString& text, int width);
// The number a text begins with, as the record's fields read numbers (a decimal comma counts as
// a point); 0 when there is none.
double QsNumber(const QString& text);

// The initials of a stored value: its decimal digits 1-2 and 3-4 are two character codes of
// Windows-1252; both at least 33 give the two characters, anything else no initials.
QString DecodeInitials(int32_t value);
// The stored value of two initials (a blank for a missing second one): code * 100 + code.
int32_t EncodeInitials(const QString& initials);

// A stored "ddmmyy" date shown in the locale's short date format: "-" for less than two
// characters; five characters get a "0"; year below 80 is 20yy, else 19yy; a month above 12 or a
// day beyond the month counts on, 0 means the last one before.
QString FormatQsDate(const QString& ddmmyy, const QLocale& locale = QLocale());
// A date typed in the locale's short date format (any separators; a month may be given by its
// name where the format names it). A year typed with one or two digits is 20yy. None when the
// text is no date.
std::optional<QDate> ParseShortDate(const QString& text, const QLocale& locale = QLocale());

// The six boxes of the window: serial, unit, and date and initials of set-up [1] and check [2].
struct QsBoxes {
    QString Serial;
    QString Unit;
    std::array<QString, 3> Date;
    std::array<QString, 3> Name;
};

// The step machine of the record window: reads Z6..ZF once and shows them (proposing values for a
// blank record or a unit never checked), then idles until an update has written the edited record,
// which is then read and shown again.
class QualitySteps final : public ServiceMachine {
public:
    QualitySteps(Context& ctx, ServiceLink& link);

    // The record has been read and shown: the steps do nothing.
    bool ReadDone = false;
    std::array<int32_t, 10> QsValue{};
    // Values of the record that the unit did not give after all their tries, in the read now
    // shown: the boxes made from them say "?", and a record with one is never taken for blank.
    std::array<bool, 10> QsFailed{};
    QString SerialText; // 6 characters
    QString UnitText;   // 4
    QString SetupDate;  // 6, "ddmmyy"
    QString SetupBy;    // 2
    QString CheckDate;  // 6, "ddmmyy"
    QString CheckBy;    // 2

    // What the window shows: the boxes as last filled (Filled counts the fillings), the check row
    // with "now", the update button and whether it is to take the focus.
    QsBoxes Boxes;
    int Filled = 0;
    bool CheckRowShown = false;
    bool TodayShown = false;
    bool UpdateEnabled = false;
    bool UpdateFocus = false;

    // "update": checks the typed boxes in order (the first failure shows its message titled
    // "check" and writes nothing), builds the ten values and starts the write sequence.
    void Cmd_Update_Click(const QsBoxes& typed);
    // "now": today becomes the check date; returns the text for the check date's box.
    QString Cmd_Today_Click();
    // A key pressed in one of the boxes.
    void BoxKeyDown() { UpdateEnabled = true; }

    // Today as "ddmmyy".
    QString Today();

protected:
    void Start() override;
    void DoStep() override;
    bool Idle() const override { return ReadDone; }
    void Closing() override;

private:
    void ShowRecord();
    bool Check(bool ok, const char* message);
};
