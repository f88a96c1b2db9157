/*
 * Builds a 9-point fixed-pitch font from preferred monospace families, ending with whatever the
 * font system counts as monospace.
 */
#include "platform/Fonts.h"

#include <QStringList>

QFont FixedPitchFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"),
                   QStringLiteral("monospace")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(9);
    return f;
}
