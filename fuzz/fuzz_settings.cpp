// Any bytes as TOVMAR.USR (and as TOVDEF.USR): reading never crashes; what was read is written as
// 34 lines and reads back the same. The same bytes as a text typed or chosen for a setting: every
// text that the settings' check takes comes back from a write and a read exactly as it was.
#include "FuzzSupport.h"

#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "state/Win1252.h"

#include <vector>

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

// The text settings that reading takes as they stand (the data and browser folders are checked
// against the disk as well).
std::vector<QString*> TextSettings(Settings& s)
{
    std::vector<QString*> v = {&s.Plant,    &s.Lab,      &s.HelpLang,  &s.Acro,      &s.CommPort, &s.OpenFile,
                               &s.OpenSort, &s.DestPath, &s.PrintName, &s.PFontName, &s.ProgPath, &s.ProgFile,
                               &s.VerType};
    for (int t = 1; t <= 12; ++t)
        v.push_back(&s.ActiveFile[t]);
    return v;
}

// The bytes as a typed text: as the file's own code page, or as UTF-8 for letters it lacks.
void CheckTextRoundTrip(const QByteArray& bytes, TestClock& clock)
{
    const bool utf8 = !bytes.isEmpty() && (uint8_t(bytes[0]) & 1);
    const QString text = utf8 ? QString::fromUtf8(bytes.mid(1)) : FromWin1252(bytes);
    Context ctx(clock);
    PrepareContext(ctx);
    bool refused = false;
    ctx.ui.hooks.Message = [&refused](const MessageRequest& r) {
        refused = r.title == QStringLiteral("check");
        return MsgAnswer::Ok;
    };
    const bool taken = StorableInSettings(ctx, text);
    FUZZ_CHECK(taken == SettingsKeepText(text));
    FUZZ_CHECK(refused == !taken);
    if (!taken)
        return;
    SetDefaultSettings(ctx);
    // One setting at a time, chosen by the text: the file stays small whatever its length.
    const std::vector<QString*> all = TextSettings(ctx.settings);
    const size_t which = size_t(text.size()) % all.size();
    *all[which] = text;
    WriteSettings(ctx);
    Context back(clock);
    PrepareContext(back);
    ReadSettings(back);
    FUZZ_CHECK(*TextSettings(back.settings)[which] == text);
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

    CheckTextRoundTrip(bytes, clock);
    return 0;
}
