#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// Where a test saves a picture of a window for looking at: the folder named by TOVMAR_SHOTS, or
// else a temporary folder of this run that goes away at its end. No fixed folder: runs in
// parallel never write over each other's pictures, and the save is checked either way.
inline QString ShotPath(const QString& name)
{
    const QString chosen = qEnvironmentVariable("TOVMAR_SHOTS");
    if (!chosen.isEmpty()) {
        QDir().mkpath(chosen);
        return chosen + QLatin1Char('/') + name;
    }
    static const QTemporaryDir run;
    return run.path() + QLatin1Char('/') + name;
}
