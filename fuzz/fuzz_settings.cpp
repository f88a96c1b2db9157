// Any bytes as TOVMAR.USR (and as TOVDEF.USR): reading never crashes; what was read is written as
// 34 lines and reads back the same.
#include "FuzzSupport.h"

#include "core/SettingsFile.h"

namespace {

bool SameTexts(const Settings& a, const Settings& b)
{
    // A value comes back without blanks around it (the old file's values may have them); one
    // with a double quote ends at the quote.
    auto trimmed = [](QString s) {
        while (s.startsWith(u' '))
            s.remove(0, 1);
        while (s.endsWith(u' '))
            s.chop(1);
        return s;
    };
    auto same = [&](const QString& x, const QString& y) { return x.contains(u'"') || trimmed(x) == y; };
    bool ok = same(a.Plant, b.Plant) && same(a.Lab, b.Lab) && same(a.HelpLang, b.HelpLang)
        && same(a.CommPort, b.CommPort) && same(a.OpenSort, b.OpenSort) && same(a.DestPath, b.DestPath)
        && same(a.PFontName, b.PFontName) && same(a.ProgPath, b.ProgPath) && same(a.VerType, b.VerType);
    for (int t = 1; t <= 12; ++t)
        ok = ok && same(a.ActiveFile[t], b.ActiveFile[t]);
    return ok && a.CommMode == b.CommMode && a.PFontSize == b.PFontSize && a.PDrawWidth == b.PDrawWidth
        && a.Diagnostic == b.Diagnostic && b.TypeSel == 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TestClock clock;
    Context ctx(clock);
    PrepareContext(ctx);
    // The same bytes as the old file, which is imported when the first item lacks the marker.
    WriteWhole(ctx.core.AppPath + QStringLiteral("TOVMAR.USR"), bytes);
    WriteWhole(ctx.core.AppPath + QStringLiteral("TOVDEF.USR"), bytes);
    ReadSettings(ctx);
    FUZZ_CHECK(ctx.settings.TypeSel == 4);

    WriteSettings(ctx);
    const QByteArray written = ReadWhole(ctx.core.AppPath + QStringLiteral("TOVMAR.USR"));
    FUZZ_CHECK(written.count("\r\n") == 34);

    Context again(clock);
    PrepareContext(again);
    ReadSettings(again);
    FUZZ_CHECK(again.settings.SettingsRead);
    FUZZ_CHECK(SameTexts(ctx.settings, again.settings));
    return 0;
}
