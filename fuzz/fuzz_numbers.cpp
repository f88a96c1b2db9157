// Any bytes as text typed into a number field: the decimal reader of the dialogs, their range
// check, and the hexadecimal and decimal readers of the viewers' edit boxes. Beyond "no crash":
// the two decimal readers agree where they read the same texts, a refusal shows limits that read
// back as the limits, and numbers formatted by the program read back as themselves.
#include "FuzzSupport.h"

#include "core/Helpers.h"
#include "viewers/ViewerText.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

struct Range {
    float min;
    float max;
};
// Limits of the program's fields, and a few odd ones.
const Range kRanges[] = {{1, 3600}, {0, 10000}, {1, 500}, {0.1f, 10000}, {-50, 500}, {0.05f, 500},
                         {-32768, 32767}, {1e-7f, 3.4e38f}, {-1e20f, 1e20f}};

bool Near(double got, double want, double absolute, double relative)
{
    return std::fabs(got - want) <= absolute + relative * std::fabs(want);
}

QByteArray Hex16(int16_t v) { return QByteArray::number(uint16_t(v), 16); }

// Texts made only of what both decimal readers read the same way.
bool PlainDecimal(const QString& text)
{
    for (QChar c : text)
        if (!QStringLiteral("0123456789+-.eE \t").contains(c))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    // The dialogs' reader: a number, an infinity at most.
    const double d = ParseDecimal(text);
    FUZZ_CHECK(!std::isnan(d));
    FUZZ_CHECK(ParseDecimal(QStringLiteral(" \t") + text) == d);

    // The range check, in single precision; a refusal names the field and limits that read back.
    static TestClock clock;
    static Context ctx(clock);
    static QStringList shown;
    static const bool prepared = [] {
        PrepareContext(ctx);
        ctx.ui.hooks.Message = [](const MessageRequest& r) {
            shown << r.title + QLatin1Char('|') + r.text;
            return MsgAnswer::Ok;
        };
        return true;
    }();
    (void)prepared;
    for (const Range& r : kRanges) {
        shown.clear();
        const float v = std::fabs(d) <= double(FLT_MAX) ? float(d) : float(d > 0 ? INFINITY : -INFINITY);
        const bool inside = v >= r.min && v <= r.max;
        FUZZ_CHECK(CheckRange(ctx, QStringLiteral("Xmax"), d, r.min, r.max) == inside);
        FUZZ_CHECK(shown.size() == (inside ? 0 : 1));
        if (!inside) {
            const QString prefix = QStringLiteral("check|Xmax:\r");
            FUZZ_CHECK(shown[0].startsWith(prefix));
            const QStringList limits = shown[0].mid(prefix.size()).split(QStringLiteral(" ... "));
            FUZZ_CHECK(limits.size() == 2);
            FUZZ_CHECK(Near(ParseDecimal(limits[0]), r.min, 0, 1e-6));
            FUZZ_CHECK(Near(ParseDecimal(limits[1]), r.max, 0, 1e-6));
        }
    }

    // The viewers' readers on the same text.
    const std::optional<int16_t> hex = ParseHexInput(text);
    const std::optional<int16_t> dec = ParseDecInput(text);
    FUZZ_CHECK(ParseHexInput(QStringLiteral("  ") + text + QStringLiteral("\t")) == ParseHexInput(text.trimmed()));
    (void)hex;
    if (PlainDecimal(text)) {
        // Both read the leading number; the viewer's is that number rounded half to even.
        const double rounded = std::nearbyint(d);
        if (rounded >= -32768 && rounded <= 32767)
            FUZZ_CHECK(dec && *dec == rounded);
        else
            FUZZ_CHECK(!dec);
    }

    // Values from the bytes, written as the program writes them and read back.
    if (size >= 2) {
        const int16_t v = int16_t(data[0] << 8 | data[1]);
        const QString tail = QStringLiteral("g") + text; // whatever follows the number is ignored
        FUZZ_CHECK(ParseHexInput(QString::fromLatin1(Hex16(v).toUpper())) == v);
        FUZZ_CHECK(ParseHexInput(QStringLiteral(" ") + QString::fromLatin1(Hex16(v)) + tail) == v);
        const QByteArray wide = QByteArray::number(uint32_t(int32_t(v)), 16); // ffffff9c for -100
        FUZZ_CHECK(ParseHexInput(QString::fromLatin1(wide)) == v);
        FUZZ_CHECK(ParseDecInput(SignedText(v)) == v);
        FUZZ_CHECK(ParseDecInput(SignedText(v) + tail) == v);
        FUZZ_CHECK(ParseDecInput(QStringLiteral("&h") + QString::fromLatin1(Hex16(v))) == v);
        if (v >= 0)
            FUZZ_CHECK(ParseDecInput(QStringLiteral("&O") + QString::number(v, 8)) == v);
        // A half goes to the even neighbour: 2.5 is 2, -3.5 is -4, 32767.5 does not fit.
        const double half = std::nearbyint(v >= 0 ? v + 0.5 : v - 0.5);
        FUZZ_CHECK(std::fmod(half, 2.0) == 0);
        FUZZ_CHECK(ParseDecInput(QString::number(v) + QStringLiteral(".5"))
                   == (half <= 32767 ? std::optional<int16_t>(int16_t(half)) : std::nullopt));
        FUZZ_CHECK(ParseDecimal(SignedText(v)) == v);
    }
    if (size >= 4) {
        float x;
        std::memcpy(&x, data, sizeof x);
        if (std::isfinite(x)) {
            const float ax = std::fabs(x);
            const QString value = FormatValue(x);
            const int vd = ax <= 100 ? 2 : ax <= 1000 ? 1 : 0;
            FUZZ_CHECK(Near(ParseDecimal(value), x, 0.5 * std::pow(10.0, -vd) * (1 + 1e-9), 1e-15));
            const QString hours = FormatHours(x);
            const int hd = ax <= 10 ? 2 : ax <= 100 ? 1 : 0;
            FUZZ_CHECK(Near(ParseDecimal(hours), x, 0.5 * std::pow(10.0, -hd) * (1 + 1e-9), 1e-15));
            FUZZ_CHECK(!value.startsWith(u'-') || ParseDecimal(value) != 0);
        }
    }
    if (size >= 9) {
        double x;
        std::memcpy(&x, data + 1, sizeof x);
        const int decimals = data[0] % 16;
        if (std::isfinite(x) && std::fabs(x) < 1e300) {
            const QString s = FormatFixed(x, decimals);
            FUZZ_CHECK(Near(ParseDecimal(s), x, 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9), 4 * DBL_EPSILON));
            FUZZ_CHECK(!s.startsWith(u'-') || ParseDecimal(s) != 0);
        }
    }
    return 0;
}
