/*
 * Emits Change only when the caption really changes, so each Toggle emits once.
 */
#include "core/ui/TriggerLabel.h"

void TriggerLabel::SetCaption(const QString& caption)
{
    if (caption == text())
        return;
    setText(caption);
    emit Change();
}

void TriggerLabel::Toggle()
{
    SetCaption(text().isEmpty() ? QStringLiteral("c") : QString());
}
