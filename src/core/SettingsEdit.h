#pragma once

#include <QString>

#include <cstdint>

struct Settings;

// The settings dialog's work apart from its controls: the working copies of the settings it
// edits, the list entries that show them, what the entries read back as, and the comparison and
// taking over when the dialog closes.

struct SettingsCopies {
    QString NewCommPort;
    QString NewHelpLang;
    int16_t NewCommMode = 0;
    bool NewDiagnostic = false;
    QString NewFontName;
    float NewFontSize = 0;
    QString NewDrawWidth;
    QString NewPlant;
    QString NewLab;
    QString NewDefPath;
};

// What the lists and fields of the dialog show or hold: an entry index per list (-1 none).
struct SettingsEntries {
    int port = 0;  // 0 " ----", n " COMn" (1..30)
    int help = 0;  // 0 " English", 1 " German"
    int mode = 0;  // 0 direct, 1 ZKT232, 2 ZKT485
    int dia = 0;   // 0 " no", 1 " yes"
    int width = 1; // 0..4 for 1..5 pt
    QString plant;
    QString lab;
};

// Globals -> working copies.
SettingsCopies TakeSettings(const Settings& s);
// The entries that show the working copies (and the diagnostic setting itself). A stored value
// with no entry in its list selects none (-1); the port "----", an empty or malformed text, or a
// number outside 1..30 selects " ----"; a help language not beginning with an upper-case "E"
// selects " German"; a line width of 0 selects "2 pt".
SettingsEntries ShowEntries(const SettingsCopies& c, const Settings& s);
// The entries read back into the working copies; an entry without a valid selection reads as
// interface 0, no port, English and 2 pt. The texts lose their outer blanks.
void ReadEntries(SettingsCopies& c, const SettingsEntries& e);
// Whether any working copy differs from its setting.
bool CheckChanged(const SettingsCopies& c, const Settings& s);
// Working copies -> globals.
void ApplySettings(const SettingsCopies& c, Settings& s);

// The path in lower case; a path longer than 28 characters as "... " and its last 28.
QString ShortenPath(const QString& path);
// The font button's caption: name, ",  " and the size.
QString FontCaption(const QString& name, float size);
