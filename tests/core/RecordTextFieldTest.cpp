#include "CoreFixture.h"

#include "core/ui/RecordTextField.h"
#include "state/TestRecord.h"
#include "state/Win1252.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Types the text into the field one key at a time, as a person does.
void Type(QLineEdit& field, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&field, &press);
    }
}

// The text fields of a test record (input names and comments, designations, mark texts) keep one
// byte per character: a letter that Windows-1252 lacks would come back from the file as "?".
// The fields that fill them take no such letter; whatever they take comes back from a header
// written and read again as it was, without the blanks around it, which the format pads and its
// readers trim.
TEST(RecordTextField, TakesOnlyWhatTheHeaderGivesBack)
{
    const struct {
        QString typed;
        QString shown; // what the field holds afterwards
    } cases[] = {
        {QStringLiteral("Ofen 3"), QStringLiteral("Ofen 3")},
        {QStringLiteral("Müller € 50 ‰"), QStringLiteral("Müller € 50 ‰")},
        {QStringLiteral("\"Nord\", Süd"), QStringLiteral("\"Nord\", Süd")},
        {QStringLiteral("Ofen Ж2"), QStringLiteral("Ofen 2")},
        {QStringLiteral("δ-Probe"), QStringLiteral("-Probe")},
        {QStringLiteral("  Rand  "), QStringLiteral("  Rand  ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QLineEdit field;
        field.setMaxLength(20);
        KeepRecordText(&field);
        Type(field, c.typed);
        EXPECT_EQ(field.text(), c.shown);

        // Into a record, through the 1000 bytes of a header, and back.
        TestRecord r;
        r.InputName[3] = field.text();
        r.MarkText[2] = field.text();
        const TestRecord back = RecordFromBytes(RecordToBytes(r));
        EXPECT_EQ(back.InputName[3].Trimmed(), TrimBlanks(field.text()));
        EXPECT_EQ(back.MarkText[2].Trimmed(), TrimBlanks(field.text()));
    }

    // A paste that holds a letter the file lacks is refused whole.
    QLineEdit field;
    KeepRecordText(&field);
    field.insert(QStringLiteral("Probe Ω"));
    EXPECT_EQ(field.text(), QString());
}

} // namespace
