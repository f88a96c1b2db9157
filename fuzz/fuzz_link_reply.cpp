// Any bytes as a unit's answer on a real pseudo-terminal, read by the program's link through its
// serial port: a variable read or write is answered by the bytes, which are all on the line once
// the request went out and the link begins to wait (the link drops what came before its request). The outcome follows the reply rules exactly (status, reply text, value,
// the unit's status), the request on the line is the one the rules give, and nothing that came is
// left behind for the next request. Half the runs start just before midnight.
#include "FuzzSupport.h"

#include "link/Link.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace {

// The test clock of the link, which puts the pending answer on the line at the link's first pause
// or wait after its request, and waits for no real input: the answer is there or never comes.
class AnsweringClock final : public Clock {
public:
    TestClock time;
    std::function<void()> deliver;

    float Timer() const override { return time.Timer(); }
    QDateTime Now() const override { return time.Now(); }
    double Monotonic() const override { return time.Monotonic(); }
    void Pause(double seconds) override
    {
        Deliver();
        time.Pause(seconds);
    }
    bool BlockOnInput(double seconds, const std::function<bool(int)>& waitReal) override
    {
        Deliver();
        return time.BlockOnInput(seconds, waitReal);
    }

private:
    void Deliver()
    {
        if (deliver)
            std::exchange(deliver, nullptr)();
    }
};

struct Line {
    int master = -1;
    int slave = -1; // kept open to see how much the line holds for the port
    AnsweringClock clock;
    Context ctx{clock};

    Line()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        FUZZ_CHECK(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        const char* name = ptsname(master);
        FUZZ_CHECK(name);
        slave = ::open(name, O_RDWR | O_NOCTTY);
        FUZZ_CHECK(slave >= 0);
        FUZZ_CHECK(::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0);
        qputenv("TOVMAR_COM9", name);
        PrepareContext(ctx);
        ctx.settings.CommPort = QStringLiteral("COM9");
        ctx.settings.CommMode = 0; // a unit wired straight to the port
        OpenPort(ctx);
        FUZZ_CHECK(ctx.link.CommOpen && !ctx.link.CommSimulated);
        // The answer is on the line before the link waits: a wait for more needs no real time.
        clock.time.realWaitCapMs = 0;
    }
    int Held() const
    {
        int n = 0;
        FUZZ_CHECK(::ioctl(slave, TIOCINQ, &n) == 0);
        return n;
    }
    // The bytes of the answer, wholly arrived on the port's side.
    void Answer(const QByteArray& bytes)
    {
        // A write to the master can be cut short by a signal (the fuzzer's own timers) or find the
        // line momentarily full: it goes on until everything is written.
        QElapsedTimer t;
        t.start();
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            FUZZ_CHECK(n < 0 && (errno == EINTR || errno == EAGAIN));
            FUZZ_CHECK(t.elapsed() < 5000);
        }
        while (Held() < bytes.size())
            FUZZ_CHECK(t.elapsed() < 5000);
        FUZZ_CHECK(Held() == bytes.size());
    }
    // The request the link sent, `size` bytes.
    QByteArray Request(qsizetype size) const
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        char buf[256];
        while (got.size() < size && t.elapsed() < 5000) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, qsizetype(n));
        }
        const ssize_t more = ::read(master, buf, sizeof buf); // nothing beyond it
        if (more > 0)
            got.append(buf, qsizetype(more));
        return got;
    }
};

Line& TheLine()
{
    static Line line;
    return line;
}

QByteArray Hex(int v) { return QByteArray::number(uint(v) & 0xFFFF, 16).toUpper(); }

bool UpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MakeApplication();
    TheLine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    Line& line = TheLine();
    LinkState& l = line.ctx.link;
    const bool write = data[0] & 1;
    const char letter = "GHIJKLMNOPQRSTUVWXYZ"[(data[0] >> 1) % 20];
    const int unit = 1 + data[1] % 6;
    const int index = (data[1] >> 3) % 16;
    const int16_t value = int16_t(data[0] << 8 | data[2]);
    line.clock.time.SetTimeOfDay(data[2] & 1 ? 86399.99 - (data[2] >> 1) * 0.002 : 43200.0);
    // The answer: at most 200 bytes, far inside what a pseudo-terminal holds.
    const QByteArray answer(reinterpret_cast<const char*>(data + 3), qsizetype(std::min<size_t>(size - 3, 200)));

    FUZZ_CHECK(line.Held() == 0);
    // After a run that timed out the line is kept quiet for a late answer that never comes here:
    // its time passes before this run's request, as it does on a real line.
    WaitOutQuiet(line.ctx);
    // So does the watch that follows a short quiet (up to 1.1 s after its request): each run sets
    // the time of day anew, so the watched request's time would never pass here.
    l.Watched.clear();
    FUZZ_CHECK(line.Held() == 0);
    line.clock.deliver = [&] { line.Answer(answer); };
    l.CommUnit = int16_t(unit);
    l.CommAddr = QString(QLatin1Char(letter));
    l.CommIndex = int16_t(index);
    l.CommValue = write ? value : int16_t(0x1234);
    l.CommReply = QStringLiteral("before");
    l.UnitStatus.fill(StatusOk);
    if (write)
        WriteUnitVar(line.ctx);
    else
        ReadUnitVar(line.ctx);

    FUZZ_CHECK(!line.clock.deliver); // the link waited after its request
    // The request on the line.
    QByteArray request = letter + Hex(unit - 1) + Hex(index);
    request += write ? "=" + Hex(value) + "\r" : QByteArray("?");
    FUZZ_CHECK(line.Request(request.size()) == request);
    // Everything that came was taken by this wait.
    FUZZ_CHECK(line.Held() == 0 && line.ctx.Comm1->InBufferCount() == 0);
    FUZZ_CHECK(l.CommReceived == QString::fromLatin1(answer));

    int status = StatusTimeout;
    QByteArray reply;
    if (write) {
        if (answer.contains('.'))
            status = StatusOk;
        else if (answer.contains('?') || answer.contains('\x1b'))
            status = StatusRejected;
        FUZZ_CHECK(l.CommValue == value);
        FUZZ_CHECK(l.CommReply == QStringLiteral("before"));
    } else {
        const qsizetype cr = answer.indexOf('\r');
        if (cr >= 0) {
            reply = answer.left(cr);
            if (answer.size() <= 5 && (reply.size() == 2 || reply.size() == 4))
                status = std::all_of(reply.cbegin(), reply.cend(), UpperHex) ? StatusOk : StatusNotHex;
            else
                status = StatusBadLength;
        } else if (answer.contains('?') || answer.contains('\x1b')) {
            status = StatusRejected;
        }
        FUZZ_CHECK(l.CommReply == QString::fromLatin1(reply));
        const int expected = status != StatusOk ? 0x1234
                             : reply.size() == 4 ? int16_t(reply.toUShort(nullptr, 16))
                                                 : reply.toInt(nullptr, 16);
        FUZZ_CHECK(l.CommValue == expected);
    }
    FUZZ_CHECK(l.CommStatus == status);
    for (int u = 0; u <= 7; ++u)
        FUZZ_CHECK(l.UnitStatus[size_t(u)] == (u == unit ? status : StatusOk));
    return 0;
}
