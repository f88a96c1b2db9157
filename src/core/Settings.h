#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One member per key of the settings file, in the order of the file. ActiveFile is indexed by
// test number 1..12 (slot 0 unused).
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

    bool SettingsRead = false;
    bool SettingsDefaulted = false;
    bool SettingsChanged = false;
};
