/*
 * Carries the settings through the settings dialog: TakeSettings copies the globals into working
 * copies, ShowEntries turns those copies into list indices, ReadEntries turns the indices back
 * into copies, CheckChanged compares the copies with the globals, and ApplySettings writes them
 * back. The globals change only in ApplySettings, so a dialog that is cancelled leaves them as
 * they were.
 */
#include "core/SettingsEdit.h"

#include "link/Link.h"
#include "state/Settings.h"

#include <cmath>

SettingsCopies TakeSettings(const Settings& s)
{
    SettingsCopies c;
    c.NewCommPort = s.CommPort;
    c.NewHelpLang = s.HelpLang;
    c.NewCommMode = s.CommMode;
    c.NewDiagnostic = s.Diagnostic;
    c.NewFontName = s.PFontName;
    c.NewFontSize = s.PFontSize;
    c.NewDrawWidth = QString::number(s.PDrawWidth);
    c.NewPlant = s.Plant;
    c.NewLab = s.Lab;
    c.NewDefPath = s.DefPath;
    return c;
}

SettingsEntries ShowEntries(const SettingsCopies& c, const Settings& s)
{
    SettingsEntries e;
    // The port number as the link reads it when it opens the port.
    const int n = PortNumber(c.NewCommPort);
    e.port = n >= 1 && n <= 30 ? n : 0;
    e.help = c.NewHelpLang.startsWith(u'E') ? 0 : 1;
    // Interface and diagnostic come from the globals, not from the working copies.
    e.mode = s.CommMode >= 0 && s.CommMode <= 2 ? s.CommMode : -1;
    e.dia = s.Diagnostic ? 1 : 0;
    const int width = c.NewDrawWidth.trimmed().toInt();
    // Index is points minus one, and 0 pt shows index 1 (2 pt): "3" gives 2, "0" gives 1, "7"
    // gives -1.
    e.width = width == 0 ? 1 : (width >= 1 && width <= 5 ? width - 1 : -1);
    e.plant = c.NewPlant.trimmed();
    e.lab = c.NewLab.trimmed();
    return e;
}

void ReadEntries(SettingsCopies& c, const SettingsEntries& e)
{
    c.NewCommMode = static_cast<int16_t>(e.mode >= 0 && e.mode <= 2 ? e.mode : 0);
    c.NewDiagnostic = e.dia != 0;
    // Port 7 reads as "COM7"; 0 or -1 reads as "----".
    c.NewCommPort = e.port >= 1 && e.port <= 30 ? QStringLiteral("COM") + QString::number(e.port) : QStringLiteral("----");
    c.NewHelpLang = e.help == 1 ? QStringLiteral("German") : QStringLiteral("English");
    c.NewDrawWidth = e.width >= 0 && e.width <= 4 ? QString::number(e.width + 1) : QStringLiteral("2");
    c.NewPlant = e.plant.trimmed();
    c.NewLab = e.lab.trimmed();
}

bool CheckChanged(const SettingsCopies& c, const Settings& s)
{
    // The width is compared as a number, so " 2" is no change from 2.
    return c.NewLab != s.Lab || c.NewCommPort != s.CommPort || c.NewDefPath != s.DefPath || c.NewHelpLang != s.HelpLang
        || c.NewPlant != s.Plant || c.NewFontName != s.PFontName || c.NewDiagnostic != s.Diagnostic
        || c.NewCommMode != s.CommMode || c.NewFontSize != s.PFontSize
        || c.NewDrawWidth.trimmed().toDouble() != double(s.PDrawWidth);
}

void ApplySettings(const SettingsCopies& c, Settings& s)
{
    s.CommPort = c.NewCommPort;
    s.HelpLang = c.NewHelpLang;
    s.CommMode = c.NewCommMode;
    s.Diagnostic = c.NewDiagnostic;
    s.PFontName = c.NewFontName;
    s.PFontSize = c.NewFontSize;
    // Text that is not a number stores 0.
    s.PDrawWidth = static_cast<int16_t>(c.NewDrawWidth.trimmed().toInt());
    s.Plant = c.NewPlant;
    s.Lab = c.NewLab;
    s.DefPath = c.NewDefPath;
}

QString ShortenPath(const QString& path)
{
    const QString lower = path.toLower();
    // A 30-character path shows as "... " and its last 28 characters.
    return lower.size() > 28 ? QStringLiteral("... ") + lower.right(28) : lower;
}

QString FontCaption(const QString& name, float size)
{
    return name + QStringLiteral(",  ") + QString::number(double(size));
}
