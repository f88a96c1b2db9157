// Any bytes as a unit-variables file, loaded into a simulated unit through the menu command: the
// load writes exactly the values the file's groups hold and nothing else (never R, S or I 0). A
// unit saved to a file, that file loaded into another unit, and that unit saved again give the
// same bytes and the same variables.
#include "FuzzSupport.h"

#include "service/ChannelSteps.h"
#include "service/ServiceLink.h"
#include "service/VarFile.h"

#include <cstring>

namespace {

constexpr int kUnit = 2;

int16_t& Var(Context& ctx, char letter, int index)
{
    return ctx.link.SimVar[kUnit][size_t(index)][size_t(letter - 'G')];
}

// A context with a simulated unit whose variables follow `seed`, and the file dialog answering
// `path`; the messages shown are kept as "title|text".
struct Unit {
    TestClock clock;
    Context ctx{clock};
    ChannelView view;
    ChannelSteps steps{ctx, UnitLinkSeam(), view};
    QString chosen;
    QStringList shown;

    Unit()
    {
        PrepareContext(ctx);
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            shown << r.title + QLatin1Char('|') + r.text;
            return MsgAnswer::Ok;
        };
        ctx.ui.hooks.FileDialog = [this](const FileDialogRequest&) { return chosen; };
        ctx.link.CommOpen = true;
        ctx.link.CommSimulated = true;
        ctx.sup.SelectedUnit = kUnit;
    }
    // Variables that follow `seed`: the unit as it was before any load.
    void Reset(int seed)
    {
        for (const char* l = VarFileLetters; *l; ++l)
            for (int i = 0; i < 16; ++i)
                Var(ctx, *l, i) = int16_t(seed * 7919 + (*l - 'G') * 16 + i);
    }
    std::array<std::array<int16_t, 16>, 17> Values()
    {
        std::array<std::array<int16_t, 16>, 17> v{};
        for (int g = 0; g < 17; ++g)
            for (int i = 0; i < 16; ++i)
                v[size_t(g)][size_t(i)] = Var(ctx, VarFileLetters[g], i);
        return v;
    }
    void Load(const QString& path)
    {
        chosen = path;
        shown.clear();
        Mnu_Load_Click(steps);
    }
    void Save(const QString& path)
    {
        chosen = path;
        shown.clear();
        Mnu_Save_Click(steps);
    }
};

const QString kLoaded = QStringLiteral("|File loaded !");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MakeApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString dir = FuzzFolder().path();
    const QString in = dir + QStringLiteral("/in.var");
    WriteWhole(in, bytes);

    // Two units for the whole run: a context costs more to make than a load.
    static Unit a;
    static Unit b;
    a.Reset(1);
    const auto before = a.Values();
    a.Load(in);
    FUZZ_CHECK(a.shown.size() == 2 && a.shown.front() == QStringLiteral("Load|WARNING:  existing data will be overwritten"));
    FUZZ_CHECK(a.shown.back() == QStringLiteral("in.var") + kLoaded || a.shown.back() == QStringLiteral("in.var|Error"));
    FUZZ_CHECK(ReadWhole(in) == bytes);

    // What the unit holds now: the file's values where its groups have them, the old ones
    // elsewhere; a complete load came to a complete Z group.
    bool endsAtZ = false;
    const std::vector<VarGroup> groups = ParseVarFile(bytes, endsAtZ);
    auto expected = before;
    for (const VarGroup& g : groups) {
        const char* p = std::strchr(VarFileLetters, g.letter);
        FUZZ_CHECK(g.letter && p);
        for (int i = 0; i < 16; ++i)
            if (g.values[size_t(i)] && !LoadSkips(g.letter, i))
                expected[size_t(p - VarFileLetters)][size_t(i)] = *g.values[size_t(i)];
    }
    FUZZ_CHECK(a.Values() == expected);
    const bool loaded = a.shown.back().endsWith(kLoaded);
    FUZZ_CHECK(loaded == endsAtZ);
    if (loaded)
        FUZZ_CHECK(!groups.empty() && groups.back().letter == 'Z' && groups.back().complete);

    // The round trip costs two saves and a load: only for files that loaded.
    if (!loaded)
        return 0;
    const QString first = dir + QStringLiteral("/first.var");
    a.Save(first);
    FUZZ_CHECK(a.shown == QStringList{QStringLiteral("first.var|File written !")});
    const QByteArray saved = ReadWhole(first);
    FUZZ_CHECK(saved == VarFileText(a.Values()));

    // Another unit with other values, but the counts and intervals a load leaves alone.
    b.Reset(2);
    for (const char* l = VarFileLetters; *l; ++l)
        for (int i = 0; i < 16; ++i)
            if (LoadSkips(*l, i))
                Var(b.ctx, *l, i) = Var(a.ctx, *l, i);
    b.Load(first);
    FUZZ_CHECK(b.shown.back() == QStringLiteral("first.var") + kLoaded);
    FUZZ_CHECK(b.Values() == a.Values());
    const QString second = dir + QStringLiteral("/second.var");
    b.Save(second);
    FUZZ_CHECK(ReadWhole(second) == saved);
    return 0;
}
