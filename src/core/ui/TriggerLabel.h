#pragma once

#include <QLabel>
#include <QString>

// The hidden label through which the main timer steps a service window. Each change of its caption
// runs Change() at once; the window connects its Trigger_Change to it. The caption means nothing.
class TriggerLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetCaption(const QString& caption);
    // One step of the window: the caption flips between "" and "c".
    void Toggle();

signals:
    void Change();
};
