#pragma once

#include <QValidator>

class QLineEdit;

// A field whose text goes into a text field of a test record, which a data file keeps as one byte
// per character in Windows-1252: a letter outside that code page cannot be typed or pasted into it,
// since it would come back from the file as "?".
class RecordTextValidator final : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Gives the field a RecordTextValidator of its own.
void KeepRecordText(QLineEdit* field);
