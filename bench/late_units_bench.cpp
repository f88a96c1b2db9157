// The real program against units that answer late, on the real clock: twelve recording tests on six
// emulated units in the board form, two a unit, every unit storing a sample a second on each
// recorded input, numbered so that the files show which values reached them.
//
// BM_RowsBesideLateUnit: rows per test over TOVMAR_BENCH_SECONDS (60 s when unset) with every unit
// answering (range 0), with unit 3 answering every request the given milliseconds late, and with
// unit 3 switched off (range -1). Counters: the punctual tests' rows (min, mean), ratio_to_all (the
// fewest rows of a punctual test over the mean with every unit answering; run that case first), the
// values the punctual units handed out that are in no file (values_missing), rows whose two values
// are not of one sample (rows_out_of_step), the samples still waiting in a punctual unit's input
// (backlog_per_input) and what the line carried. Rows are counted from the files at the end of the
// span, the values once the program has ended. TOVMAR_BENCH_REQUEST_LOG=<folder> keeps the requests.
//
// BM_EventLoopStandStill: the longest the program's event loop stood still, measured as a window
// manager does: the program runs on a private Xvfb display, the benchmark takes the display's
// window-manager role, pings the program's window (_NET_WM_PING) every 100 ms and times each
// answer, over TOVMAR_BENCH_PING_SECONDS (30 s when unset). Range 0: every unit answers; range 1:
// units 2-6 are switched off while ten tests on them record.
#include "BenchClock.h"
#include "BenchProgram.h"
#include "UnitEmulator.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TOVMAR_BENCH_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr int kLateUnit = 3;
// The recorded inputs of the twelve tests (controllers 1 and 2, references 5 and 6).
constexpr std::array<int, 4> kChannels{1, 2, 5, 6};
constexpr int kMaxSampleNo = 999;

int UnitOf(int t) { return (t - 1) / 2 + 1; }
int CtrlOf(int t) { return (t - 1) % 2 + 1; }
int KeyOf(int channel) { return channel <= 2 ? channel - 1 : channel - 3; }

// Sample n (1..999) of a unit's input: the unit, the input and the number are all in the value.
int16_t SampleValue(int unit, int channel, int n)
{
    return static_cast<int16_t>(unit * 4000 + KeyOf(channel) * 1000 + n);
}

bool Running(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// The units store one sample a second on every recorded input, from their own thread, on the real
// clock, whatever the program is doing.
class Sampler {
public:
    explicit Sampler(UnitEmulator& emu) : emu_(emu) {}
    ~Sampler() { Stop(); }
    void Start()
    {
        thread_ = std::thread([this] {
            double next = WallSeconds();
            while (!stop_) {
                const double wait = next - WallSeconds();
                if (wait > 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(wait * 1e6)));
                    continue;
                }
                const int n = taken_ + 1;
                if (n > kMaxSampleNo)
                    break;
                for (int u = 1; u <= 6; ++u)
                    for (int ch : kChannels)
                        emu_.PushSamples(u, ch, {SampleValue(u, ch, n)});
                taken_ = n;
                next += 1.0;
            }
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int Taken() const { return taken_; }

private:
    UnitEmulator& emu_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> taken_{0};
};

QString DataFileOf(const QString& home, int t)
{
    const QDir data(home + QStringLiteral("/tovdat"));
    const QString name = data.entryList({QStringLiteral("*.T%1").arg(t, 2, 10, QLatin1Char('0'))}, QDir::Files).value(0);
    return name.isEmpty() ? QString() : data.filePath(name);
}

// The rows of a test's file (two values each, after the 1000-byte header); the first sample, which
// is stored twice, counts once.
std::vector<std::array<int16_t, 2>> ReadRows(const QString& path)
{
    std::vector<std::array<int16_t, 2>> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QByteArray bytes = f.readAll();
    for (qsizetype at = 1000; at + 4 <= bytes.size(); at += 4) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        rows.push_back({static_cast<int16_t>(p[0] | p[1] << 8), static_cast<int16_t>(p[2] | p[3] << 8)});
    }
    while (rows.size() >= 2 && rows[0] == rows[1])
        rows.erase(rows.begin());
    return rows;
}

qint64 RowsNow(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    // The first sample is stored twice.
    return size > 1000 ? (size - 1000) / 4 - 1 : 0;
}

// Rows per test of the run with every unit answering, for the ratio of the later runs.
double& AllAnsweringMean()
{
    static double mean = 0;
    return mean;
}

// A board-form request: "n", the unit's number less one in hexadecimal (none for unit 1), the
// bank, the address in hexadecimal, "?" for a read. The unit (0 for another form), and for a read
// of a variable the letter G..Z (0 otherwise).
struct Request {
    int unit = 0;
    char readOf = 0;
};

Request Parse(const std::string& r)
{
    Request q;
    if (r.size() < 3 || r[0] != 'n')
        return q;
    size_t p = 1;
    q.unit = 1;
    if (std::isxdigit(static_cast<unsigned char>(r[p])))
        q.unit = std::stoi(r.substr(p++, 1), nullptr, 16) + 1;
    // Bank "v" holds the variables from G, bank "p" those from W on.
    if (p < r.size() && (r[p] == 'v' || r[p] == 'p') && r.back() == '?' && r.size() > p + 2) {
        const long a = std::strtol(r.substr(p + 1, r.size() - p - 2).c_str(), nullptr, 16);
        q.readOf = static_cast<char>((r[p] == 'v' ? 'G' : 'W') + a / 16);
    }
    return q;
}

size_t RequestsTo(const std::vector<std::string>& requests, int unit)
{
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return Parse(r).unit == unit; }));
}

size_t ReadsOf(const std::vector<std::string>& requests, char letter)
{
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return Parse(r).readOf == letter; }));
}

void BM_RowsBesideLateUnit(benchmark::State& state)
{
    const int late = static_cast<int>(state.range(0));
    const bool silent = late < 0;
    state.SetLabel(late == 0 ? "all answer" : silent ? "unit 3 switched off" : "unit 3 late by " + std::to_string(late) + " ms");
    const double span = std::min(SecondsFromEnv("TOVMAR_BENCH_SECONDS", 60.0), kMaxSampleNo - 30.0);
    for (auto _ : state) {
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u);
        if (silent)
            emu.SetPresent(kLateUnit, false);
        else if (late > 0)
            emu.SetReplyDelay(kLateUnit, late);
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("COM1"), 1);
        Sampler sampler(emu);
        sampler.Start();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath());
        if (!emu.WaitForRequests(1, 30000)) {
            StopProgram(pid);
            state.SkipWithError("the program sent no request");
            return;
        }
        const double w0 = WallSeconds();
        while (WallSeconds() - w0 < span && Running(pid))
            QThread::msleep(100);
        const double wall = WallSeconds() - w0;
        sampler.Stop();
        std::array<qint64, 13> rows{};
        for (int t = 1; t <= 12; ++t)
            rows[static_cast<size_t>(t)] = RowsNow(DataFileOf(home.path(), t));
        // Samples still in the punctual units at the end of the span: how far behind the program is.
        size_t backlog = 0;
        for (int u = 1; u <= 6; ++u)
            for (int ch : kChannels)
                backlog += u == kLateUnit ? 0 : emu.Stored(u, ch);
        const bool alive = Running(pid);
        StopProgram(pid);
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        const std::vector<std::string> requests = emu.Requests();
        // TOVMAR_BENCH_REQUEST_LOG=<folder> keeps each run's requests, one a line, to see what the
        // program spent the line on.
        if (const QString dir = qEnvironmentVariable("TOVMAR_BENCH_REQUEST_LOG"); !dir.isEmpty()) {
            QFile log(dir + QStringLiteral("/requests_%1.txt").arg(silent ? QStringLiteral("off") : QString::number(late)));
            if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const std::string& r : requests)
                    log.write(QByteArray::fromStdString(r == "\x1b" ? std::string("ESC") : r).replace('\r', "\\r") + '\n');
            }
        }

        // Every value a punctual unit handed out (its first samples, up to those still stored) must
        // be in its test's file, each row holding the two values of one sample.
        const int taken = sampler.Taken();
        int missing = 0, outOfStep = 0;
        qint64 minRows = -1, sumRows = 0, lateRows = 0;
        int punctual = 0;
        for (int t = 1; t <= 12; ++t) {
            const int u = UnitOf(t);
            if (u == kLateUnit) {
                lateRows += rows[static_cast<size_t>(t)];
                continue;
            }
            ++punctual;
            sumRows += rows[static_cast<size_t>(t)];
            minRows = minRows < 0 ? rows[static_cast<size_t>(t)] : std::min(minRows, rows[static_cast<size_t>(t)]);
            const auto fileRows = ReadRows(DataFileOf(home.path(), t));
            const std::array<int, 2> channels{CtrlOf(t), CtrlOf(t) + 4};
            for (size_t k = 0; k < 2; ++k) {
                std::set<int> inFile;
                for (const auto& r : fileRows)
                    inFile.insert(r[k]);
                const int handed = taken - static_cast<int>(emu.Stored(u, channels[k]));
                for (int n = 1; n <= handed; ++n)
                    missing += inFile.count(SampleValue(u, channels[k], n)) ? 0 : 1;
            }
            for (const auto& r : fileRows)
                outOfStep += (r[0] - SampleValue(u, channels[0], 0)) != (r[1] - SampleValue(u, channels[1], 0)) ? 1 : 0;
        }
        const double mean = static_cast<double>(sumRows) / punctual;
        if (late == 0)
            AllAnsweringMean() = mean;
        state.counters["punctual_rows_min"] = static_cast<double>(minRows);
        state.counters["punctual_rows_mean"] = mean;
        if (AllAnsweringMean() > 0)
            state.counters["ratio_to_all"] = static_cast<double>(minRows) / AllAnsweringMean();
        state.counters["punctual_rows_per_s"] = mean / wall;
        state.counters["late_unit_rows"] = static_cast<double>(lateRows);
        state.counters["samples_per_input"] = taken;
        state.counters["backlog_per_input"] = static_cast<double>(backlog) / (punctual * 2);
        state.counters["values_missing"] = missing;
        state.counters["rows_out_of_step"] = outOfStep;
        state.counters["requests_per_s"] = static_cast<double>(requests.size()) / wall;
        state.counters["sample_reads_per_s"] = static_cast<double>(ReadsOf(requests, 'X')) / wall;
        state.counters["count_reads_per_s"] = static_cast<double>(ReadsOf(requests, 'R')) / wall;
        state.counters["late_unit_requests"] = static_cast<double>(RequestsTo(requests, kLateUnit));
        state.counters["span_s"] = wall;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_RowsBesideLateUnit)
    ->Arg(0)->Arg(150)->Arg(250)->Arg(300)->Arg(500)->Arg(1000)->Arg(-1)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#ifdef TOVMAR_BENCH_XCB

// A private X server; its display number is the one it found free itself.
class Xvfb {
public:
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        display_ = number.empty() ? QString() : QStringLiteral(":") + QString::fromStdString(number);
        return !display_.isEmpty();
    }
    QString Display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

// The window manager of the private display, reduced to what the ping needs: it maps and
// configures what the program asks for, and pings the program's window.
class PingingWm {
public:
    ~PingingWm()
    {
        if (c_)
            xcb_disconnect(c_);
    }
    bool Open(const QString& display)
    {
        int screenNo = 0;
        c_ = xcb_connect(display.toLocal8Bit().constData(), &screenNo);
        if (xcb_connection_has_error(c_))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNo; ++i)
            xcb_screen_next(&it);
        root_ = it.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        if (error) { // another window manager has the display
            free(error);
            return false;
        }
        wmProtocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        return wmProtocols_ && ping_;
    }

    // Handles what came from the display for up to `ms` milliseconds.
    void Serve(int ms)
    {
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        poll(&p, 1, std::max(ms, 0));
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            Handle(e);
            free(e);
        }
    }

    bool HasTarget() const { return !windows_.empty(); }

    void Ping()
    {
        if (windows_.empty())
            return;
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = windows_.back();
        m.type = wmProtocols_;
        m.data.data32[0] = ping_;
        m.data.data32[1] = ++serial_; // the program hands it back as it came
        m.data.data32[2] = windows_.back();
        xcb_send_event(c_, 0, windows_.back(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
        sent_[serial_] = WallSeconds();
    }

    // Answers taken since the last call: the time from each ping to its answer.
    std::vector<double> TakeAnswers() { return std::exchange(answers_, {}); }
    size_t Unanswered() const { return sent_.size(); }
    // Since when the oldest ping has waited, 0 for none.
    double OldestWaiting() const { return sent_.empty() ? 0 : sent_.begin()->second; }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(r);
        return a;
    }

    bool AnswersPing(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, wmProtocols_, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool found = false;
        if (r && r->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            for (int i = 0; i < n; ++i)
                found = found || atoms[i] == ping_;
        }
        free(r);
        return found;
    }

    // A window gone takes its pings with it: they will never be answered.
    void Forget(xcb_window_t w)
    {
        const auto gone = std::remove(windows_.begin(), windows_.end(), w);
        if (gone == windows_.end())
            return;
        windows_.erase(gone, windows_.end());
        sent_.clear();
    }

    void Handle(xcb_generic_event_t* e)
    {
        switch (e->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const auto* m = reinterpret_cast<xcb_map_request_event_t*>(e);
            xcb_map_window(c_, m->window);
            xcb_flush(c_);
            if (AnswersPing(m->window)) {
                Forget(m->window);
                windows_.push_back(m->window);
            }
            break;
        }
        case XCB_CONFIGURE_REQUEST: {
            const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
            uint32_t values[7];
            int n = 0;
            if (r->value_mask & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(r->x);
            if (r->value_mask & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(r->y);
            if (r->value_mask & XCB_CONFIG_WINDOW_WIDTH) values[n++] = r->width;
            if (r->value_mask & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = r->height;
            if (r->value_mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = r->border_width;
            if (r->value_mask & XCB_CONFIG_WINDOW_SIBLING) values[n++] = r->sibling;
            if (r->value_mask & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = r->stack_mode;
            xcb_configure_window(c_, r->window, r->value_mask, values);
            xcb_flush(c_);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            Forget(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            Forget(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->window == root_ && m->type == wmProtocols_ && m->data.data32[0] == ping_) {
                const auto at = sent_.find(m->data.data32[1]);
                if (at != sent_.end()) {
                    answers_.push_back(WallSeconds() - at->second);
                    sent_.erase(at);
                }
            }
            break;
        }
        default:
            break;
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t wmProtocols_ = 0, ping_ = 0;
    std::vector<xcb_window_t> windows_; // mapped windows that answer pings, newest last
    uint32_t serial_ = 0;
    std::map<uint32_t, double> sent_;
    std::vector<double> answers_;
};

void BM_EventLoopStandStill(benchmark::State& state)
{
    const bool unitsOff = state.range(0) == 1;
    state.SetLabel(unitsOff ? "units 2-6 switched off, 10 tests on them recording" : "all answer");
    const double span = SecondsFromEnv("TOVMAR_BENCH_PING_SECONDS", 30.0);
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    for (auto _ : state) {
        Xvfb x;
        if (!x.Start()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        PingingWm wm;
        if (!wm.Open(x.Display())) {
            state.SkipWithError("could not take the window manager's role on the private display");
            return;
        }
        UnitEmulator emu;
        for (int u = 1; u <= 6; ++u)
            emu.SetPresent(u, !unitsOff || u == 1);
        QTemporaryDir home;
        PrepareHome(home.path(), QStringLiteral("COM1"), 1);
        Sampler sampler(emu);
        sampler.Start();
        const double started = WallSeconds();
        const pid_t pid = StartProgram(ProgramBinary(), home.path(), emu.SlavePath(), x.Display());
        // The start: until the program's window has answered a first ping.
        double nextPing = WallSeconds();
        double startLongest = 0;
        bool answered = false;
        while (!answered && WallSeconds() - started < 60 && Running(pid)) {
            wm.Serve(static_cast<int>((nextPing - WallSeconds()) * 1000));
            if (WallSeconds() >= nextPing) {
                wm.Ping();
                nextPing += 0.1;
            }
            for (double a : wm.TakeAnswers()) {
                startLongest = std::max(startLongest, a);
                answered = true;
            }
        }
        if (!answered) {
            StopProgram(pid);
            state.SkipWithError("the program's window never answered a ping");
            return;
        }
        const double firstAnswer = WallSeconds() - started;
        // A few seconds more for the start's unit reads, then the span itself.
        auto pingFor = [&](double seconds, std::vector<double>& answers) {
            const double end = WallSeconds() + seconds;
            while (WallSeconds() < end) {
                wm.Serve(static_cast<int>(std::min(nextPing, end) * 1000 - WallSeconds() * 1000));
                if (WallSeconds() >= nextPing) {
                    wm.Ping();
                    nextPing = std::max(nextPing + 0.1, WallSeconds());
                }
                for (double a : wm.TakeAnswers())
                    answers.push_back(a);
            }
        };
        std::vector<double> warmUp, answers;
        pingFor(5.0, warmUp);
        for (double a : warmUp)
            startLongest = std::max(startLongest, a);
        const size_t r0 = emu.RequestCount();
        pingFor(span, answers);
        const size_t requests = emu.RequestCount() - r0;
        // Pings still waiting: the time they have waited so far counts.
        const double waiting = wm.Unanswered() > 0 ? WallSeconds() - wm.OldestWaiting() : 0;
        const bool alive = Running(pid);
        StopProgram(pid);
        sampler.Stop();
        if (!alive) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        std::sort(answers.begin(), answers.end());
        const auto percentile = [&](double q) {
            return answers.empty() ? 0.0 : answers[std::min(answers.size() - 1, static_cast<size_t>(q * static_cast<double>(answers.size())))];
        };
        int over = 0;
        for (double a : answers)
            over += a > 0.25 ? 1 : 0;
        state.counters["longest_standstill_s"] = std::max(answers.empty() ? 0.0 : answers.back(), waiting);
        state.counters["ping_p99_s"] = percentile(0.99);
        state.counters["ping_median_s"] = percentile(0.5);
        state.counters["pings_over_0.25s"] = over;
        state.counters["pings"] = static_cast<double>(answers.size());
        state.counters["unanswered"] = static_cast<double>(wm.Unanswered());
        state.counters["start_longest_s"] = startLongest;
        state.counters["first_answer_s"] = firstAnswer;
        state.counters["requests_per_s"] = static_cast<double>(requests) / span;
        state.counters["load1"] = LoadAverage();
    }
}
BENCHMARK(BM_EventLoopStandStill)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

#else

void BM_EventLoopStandStill(benchmark::State& state)
{
    state.SkipWithError("built without libxcb: the window manager's ping cannot be sent");
}
BENCHMARK(BM_EventLoopStandStill)->Arg(0)->Arg(1)->Iterations(1);

#endif

} // namespace
