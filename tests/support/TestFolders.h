#pragma once

#include "state/Context.h"

#include <QDir>
#include <QString>

// Makes `folder` the program folder of the context, with its data folder "tovdat" in it as the
// tests' data folder.
inline void UseProgramFolder(Context& ctx, const QString& folder)
{
    ctx.core.AppPath = folder + QLatin1Char('/');
    QDir(folder).mkpath(QStringLiteral("tovdat"));
    ctx.settings.DefPath = folder + QStringLiteral("/tovdat");
}
