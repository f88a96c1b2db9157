#pragma once

// The program's window as a desktop sees it: a private X server, and the benchmark in the window
// manager's role on it. The window manager maps and places what the program asks for, gives a new
// window the focus, pings the newest window (_NET_WM_PING) and times every answer, and drives the
// program with xdotool (keys and clicks through the server's test extension).
//
// Qt answers a ping from its event loop, so a ping's time is how long the loop stood still. A
// stand-still is the union of the spans in which the program could not answer: a ping sent and
// not yet answered (one whose window went away first counts until then), and, once a window was
// there, a span with no window at all (between the start-up window and the main window).
//
// What a window shows is read through the clipboard: the benchmark has the program copy it (Ctrl+C
// in a text field, or in a message box, which copies its title and text) and reads the CLIPBOARD
// selection as any other client of the display would.
#include "BenchClock.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

// A private X server; its display number is the one it found free itself.
class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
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

// A window the program mapped, as the window manager saw it.
struct MappedWindow {
    xcb_window_t id = 0;
    QString name;
    double mappedAt = 0;
    double goneAt = 0; // 0 while mapped
};

class PingingWm {
public:
    PingingWm() = default;
    PingingWm(const PingingWm&) = delete;
    PingingWm& operator=(const PingingWm&) = delete;
    ~PingingWm()
    {
        if (c_)
            xcb_disconnect(c_);
    }

    bool Open(const QString& display)
    {
        display_ = display;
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
        if (std::getenv("TOVMAR_BENCH_TRACE"))
            std::fprintf(stderr, "display %s\n", display.toLocal8Bit().constData());
        wmProtocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        netWmName_ = Atom("_NET_WM_NAME");
        utf8_ = Atom("UTF8_STRING");
        clipboard_ = Atom("CLIPBOARD");
        property_ = Atom("TOVMAR_BENCH_CLIPBOARD");
        // A window of the benchmark's own, never mapped: it holds the selection while nothing of
        // the program does and takes what the program hands over.
        own_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, own_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c_);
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

    // Pings the newest window that answers pings.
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

    // Serves the display and pings every `every` seconds (100 ms unless given) for `seconds`, or
    // until `done` says so. A shorter period shows shorter stand-stills.
    void PingFor(double seconds, const std::function<bool()>& done = {}, double every = 0.1)
    {
        const double end = WallSeconds() + seconds;
        nextPing_ = std::min(nextPing_, WallSeconds() + every);
        while (WallSeconds() < end && !(done && done())) {
            const double next = std::min(nextPing_, end);
            Serve(std::min(static_cast<int>((next - WallSeconds()) * 1000), 20));
            if (WallSeconds() >= nextPing_) {
                Ping();
                nextPing_ = std::max(nextPing_ + every, WallSeconds());
            }
        }
    }

    // Answers taken since the last call: the time from each ping to its answer.
    std::vector<double> TakeAnswers() { return std::exchange(answers_, {}); }
    size_t Unanswered() const { return sent_.size(); }
    // Since when the oldest ping has waited, 0 for none.
    double OldestWaiting() const { return sent_.empty() ? 0 : sent_.begin()->second; }

    // The stand-stills within [from, to], each clipped to it, in their order; a ping still
    // waiting counts up to now.
    std::vector<double> StandStills(double from, double to) const
    {
        std::vector<std::pair<double, double>> spans = still_;
        const double now = WallSeconds();
        for (const auto& [serial, at] : sent_)
            spans.emplace_back(at, now);
        if (gapSince_ > 0)
            spans.emplace_back(gapSince_, now);
        std::sort(spans.begin(), spans.end());
        std::vector<double> merged;
        double start = 0, end = -1;
        for (auto [a, b] : spans) {
            a = std::max(a, from);
            b = std::min(b, to);
            if (b < a)
                continue;
            if (a > end) {
                if (end >= start)
                    merged.push_back(end - start);
                start = a;
                end = b;
            } else {
                end = std::max(end, b);
            }
        }
        if (end >= start)
            merged.push_back(end - start);
        return merged;
    }
    double LongestStandStill(double from, double to) const
    {
        const std::vector<double> s = StandStills(from, to);
        return s.empty() ? 0 : *std::max_element(s.begin(), s.end());
    }
    // All stand-stills within [from, to] longer than `over` seconds together (a loop that runs
    // answers a ping within milliseconds).
    double StandStillTotal(double from, double to, double over = 0.1) const
    {
        double total = 0;
        for (double s : StandStills(from, to))
            total += s > over ? s : 0;
        return total;
    }

    // The windows mapped so far, oldest first.
    const std::vector<MappedWindow>& Windows() const { return seen_; }
    // The newest window still mapped whose name contains `part`, mapped at `since` or later;
    // nullptr for none.
    const MappedWindow* Find(const QString& part, double since = 0) const
    {
        for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
            if (it->goneAt == 0 && it->mappedAt >= since && it->name.contains(part))
                return &*it;
        return nullptr;
    }
    // Serves and pings until a window whose name contains `part` is mapped (at `since` or
    // later); nullptr after `seconds` without one.
    const MappedWindow* WaitForWindow(const QString& part, double seconds, double since = 0)
    {
        PingFor(seconds, [&] { return Find(part, since) != nullptr; });
        return Find(part, since);
    }
    // Serves and pings until the window `id` is gone; its time then, 0 after `seconds`.
    double WaitUntilGone(xcb_window_t id, double seconds)
    {
        auto gone = [&] {
            for (const MappedWindow& w : seen_)
                if (w.id == id && w.goneAt > 0)
                    return w.goneAt;
            return 0.0;
        };
        PingFor(seconds, [&] { return gone() > 0; });
        return gone();
    }

    // What a window shows now, as the display holds it (24-bit colour); a null image when it is
    // not there. A box whose text cannot be copied is read from its picture.
    QImage Grab(xcb_window_t w)
    {
        const QRect g = Geometry(w);
        if (g.isEmpty())
            return {};
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<uint16_t>(g.width()), static_cast<uint16_t>(g.height()), ~0U),
            nullptr);
        QImage image;
        if (r && r->depth == 24 && xcb_get_image_data_length(r) >= 4 * g.width() * g.height())
            image = QImage(xcb_get_image_data(r), g.width(), g.height(), 4 * g.width(), QImage::Format_RGB32).copy();
        free(r);
        return image;
    }

    // Where a window is on the screen (no frames here: the program's own geometry).
    QRect Geometry(xcb_window_t w)
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        const QRect r = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
        free(g);
        return r;
    }

    // Runs xdotool on the display with `args`, serving and pinging meanwhile; true when it ran.
    bool Xdotool(const QStringList& args)
    {
        std::vector<QByteArray> owned{QByteArrayLiteral("xdotool")};
        for (const QString& a : args)
            owned.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& a : owned)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const QByteArray display = display_.toLocal8Bit();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("DISPLAY", display.constData(), 1);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execvp("xdotool", argv.data());
            _exit(127);
        }
        if (pid < 0)
            return false;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0)
            PingFor(0.01);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Takes the CLIPBOARD selection away from the program, so that a copy that does not come is
    // seen as none rather than as the text copied before.
    void ClaimClipboard()
    {
        xcb_set_selection_owner(c_, own_, clipboard_, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
    // The text the program holds in the CLIPBOARD selection; empty when it holds none or does not
    // hand it over within `seconds` (serving and pinging meanwhile).
    QString ClipboardText(double seconds = 2)
    {
        xcb_get_selection_owner_reply_t* o = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
        const xcb_window_t owner = o ? o->owner : xcb_window_t{XCB_NONE};
        free(o);
        if (owner == XCB_NONE || owner == own_)
            return {};
        converted_ = false;
        xcb_convert_selection(c_, own_, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        PingFor(seconds, [&] { return converted_; });
        if (!converted_)
            return {};
        xcb_get_property_reply_t* r = xcb_get_property_reply(c_, xcb_get_property(c_, 1, own_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr);
        QString text;
        if (r && r->format == 8)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        free(r);
        return text;
    }
    // What the program copies on `keys` (Ctrl+C in a field or a message box); empty for nothing.
    QString Copy(const QStringList& keys = {QStringLiteral("ctrl+c")})
    {
        ClaimClipboard();
        PingFor(0.05);
        Keys(keys);
        PingFor(0.15);
        return ClipboardText();
    }

    bool Keys(const QStringList& keys) { return Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys); }
    bool Type(const QString& text) { return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}); }
    // A click at (x, y) within the window `w`.
    bool Click(xcb_window_t w, int x, int y)
    {
        const QRect g = Geometry(w);
        return Xdotool({QStringLiteral("mousemove"), QString::number(g.x() + x), QString::number(g.y() + y),
                        QStringLiteral("click"), QStringLiteral("1")});
    }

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

    // TOVMAR_BENCH_TRACE=1 tells on the error output which windows came and went, to follow a
    // benchmark that does not get through the program's windows.
    static void Trace(const char* what, const MappedWindow& w)
    {
        static const bool on = std::getenv("TOVMAR_BENCH_TRACE") != nullptr;
        if (on)
            std::fprintf(stderr, "%.3f %s \"%s\"\n", WallSeconds(), what, w.name.toUtf8().constData());
    }

    QString Name(xcb_window_t w)
    {
        for (const auto& [atom, type] : {std::pair{netWmName_, utf8_}, std::pair{xcb_atom_t{XCB_ATOM_WM_NAME}, xcb_atom_t{XCB_ATOM_STRING}}}) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom, type, 0, 256), nullptr);
            QString name;
            if (r && r->format == 8)
                name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
            free(r);
            if (!name.isEmpty())
                return name;
        }
        return {};
    }

    // A window gone takes its pings with it: they will never be answered, and the time they
    // waited is a stand-still. The newest window left gets the focus and the next ping at once.
    void Forget(xcb_window_t w)
    {
        const double now = WallSeconds();
        for (MappedWindow& m : seen_) {
            if (m.id == w && m.goneAt == 0) {
                m.goneAt = now;
                Trace("gone", m);
            }
        }
        const auto gone = std::remove(windows_.begin(), windows_.end(), w);
        if (gone == windows_.end())
            return;
        windows_.erase(gone, windows_.end());
        const bool waiting = !sent_.empty();
        for (const auto& [serial, at] : sent_)
            still_.emplace_back(at, now);
        sent_.clear();
        if (windows_.empty()) {
            gapSince_ = now;
            return;
        }
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, windows_.back(), XCB_CURRENT_TIME);
        xcb_flush(c_);
        if (waiting)
            Ping();
    }

    void Handle(xcb_generic_event_t* e)
    {
        switch (e->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const auto* m = reinterpret_cast<xcb_map_request_event_t*>(e);
            const double now = WallSeconds();
            xcb_map_window(c_, m->window);
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, m->window, XCB_CURRENT_TIME);
            xcb_flush(c_);
            seen_.push_back({m->window, Name(m->window), now, 0});
            Trace("mapped", seen_.back());
            if (AnswersPing(m->window)) {
                windows_.erase(std::remove(windows_.begin(), windows_.end(), m->window), windows_.end());
                windows_.push_back(m->window);
                if (gapSince_ > 0)
                    still_.emplace_back(gapSince_, now);
                gapSince_ = 0;
                Ping();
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
        case XCB_SELECTION_NOTIFY: {
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            if (n->requestor == own_)
                converted_ = true; // a property of none (nothing handed over) reads as empty
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (m->window == root_ && m->type == wmProtocols_ && m->data.data32[0] == ping_) {
                const auto at = sent_.find(m->data.data32[1]);
                if (at != sent_.end()) {
                    const double now = WallSeconds();
                    answers_.push_back(now - at->second);
                    still_.emplace_back(at->second, now);
                    sent_.erase(at);
                }
            }
            break;
        }
        default:
            break;
        }
    }

    QString display_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t wmProtocols_ = 0, ping_ = 0, netWmName_ = 0, utf8_ = 0, clipboard_ = 0, property_ = 0;
    xcb_window_t own_ = 0; // the benchmark's own window, for the clipboard
    bool converted_ = false;
    std::vector<xcb_window_t> windows_; // mapped windows that answer pings, newest last
    std::vector<MappedWindow> seen_;
    uint32_t serial_ = 0;
    double nextPing_ = 0;
    std::map<uint32_t, double> sent_;
    std::vector<double> answers_;
    std::vector<std::pair<double, double>> still_; // spans in which the program did not answer
    double gapSince_ = 0;                          // since when no window is there (0: one is)
};
