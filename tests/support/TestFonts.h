#pragma once

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QtGlobal>

#include <cstdio>

// Row heights, text widths and whether a font counts as fixed-pitch all change with the fonts a
// machine has (a desktop's Noto fonts give other rows than DejaVu): every test, benchmark and fuzz
// program sees only the fonts of the set-up, through a font configuration of its own. It replaces
// whatever the environment names, before the application object starts the font system.
inline void UseTestFonts()
{
    qputenv("FONTCONFIG_FILE", QByteArrayLiteral(TOVMAR_TEST_FONTCONFIG));
}

// After the application object is made: false, with the reason on stderr, unless the default and
// the fixed font are the DejaVu fonts of the set-up, so that a run without them (or one that sees
// other fonts after all) stops at once with a plain cause instead of failing here and there on sizes.
inline bool TestFontsPresent()
{
    const QString sans = QFontInfo(QApplication::font()).family();
    const QString mono = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    if (sans == QStringLiteral("DejaVu Sans") && mono == QStringLiteral("DejaVu Sans Mono"))
        return true;
    std::fprintf(stderr,
                 "The tests want the DejaVu fonts of fonts-dejavu-core (scripts/setup-debian.sh installs them) "
                 "through %s, but got \"%s\" and \"%s\".\n",
                 TOVMAR_TEST_FONTCONFIG, qPrintable(sans), qPrintable(mono));
    return false;
}
