/*
 * Refuses any edit that leaves text outside Windows-1252, so the field keeps its previous text.
 */
#include "core/ui/RecordTextField.h"

#include "state/Win1252.h"

#include <QLineEdit>

QValidator::State RecordTextValidator::validate(QString& input, int&) const
{
    return FitsWin1252(input) ? Acceptable : Invalid;
}

void KeepRecordText(QLineEdit* field)
{
    field->setValidator(new RecordTextValidator(field));
}
