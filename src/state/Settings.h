#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One member per key of the settings file, in the order of the file. ActiveFile is indexed by
// test number 1..12 (slot 0 unused). At program start every text is empty and every number 0;
// SetDefaultSettings (core/SettingsFile.h) gives the defaults, ReadSettings the stored values.
struct Settings {
    QString Plant;
    QString Lab;
    QString HelpLang;
    QString Acro;
    bool Diagnostic = false;
    QString CommPort;
    int16_t CommMode = 0;
    int16_t TypeSel = 0;
    QString DefPath;
    QString OpenPath;
    QString OpenFile;
    QString OpenSort;
    QString DestPath;
    std::array<QString, 13> ActiveFile;
    QString PrintName;
    QString PFontName;
    float PFontSize = 0;
    int16_t PColorType = 0;
    int16_t PDrawWidth = 0;
    QString ProgPath;
    QString ProgFile;
    QString VerType;

    // ReadSettings ran (False after the defaults or the import of the old file).
    bool SettingsRead = false;
    // The defaults or the old file were taken: the settings dialog opens at start.
    bool SettingsDefaulted = false;
    // The settings must be written at exit.
    bool SettingsChanged = false;
};

// The help language is German when HelpLang begins with "G" or "g"; any other is English.
inline bool GermanHelp(const Settings& s)
{
    return s.HelpLang.left(1).toUpper() == QLatin1String("G");
}
