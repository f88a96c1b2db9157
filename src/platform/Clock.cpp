/*
 * Supplies two clocks behind one interface. RealClock reads the system's real time and converts it
 * to local time, caching the zone offset for the current minute. TestClock holds a settable date
 * and time with a time-ordered list of actions; each action runs once, when SetTimeOfDay, Advance
 * or a wait brings the time to or past it. BlockOnInput hands the real waiting to a callback. If
 * that callback reports nothing, the test clock moves on as though the wait had passed.
 */
#include "platform/Clock.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

double Clock::Monotonic() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Starting the cached minute at the lowest qint64 makes the first LocalMs call work out the
// offset.
RealClock::RealClock(UtcSource utcMs)
    : utcMs_(std::move(utcMs)), offsetMinute_(std::numeric_limits<qint64>::min())
{
}

qint64 RealClock::LocalMs() const
{
    qint64 utc = 0;
    if (utcMs_) {
        utc = utcMs_();
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        utc = static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    // Floor division, so times before the epoch fall in the earlier minute: -1 ms gives (-1 -
    // 59999) / 60000 = -1, not 0.
    const qint64 minute = utc >= 0 ? utc / 60000 : (utc - 59999) / 60000;
    if (minute != offsetMinute_) {
        // Read the zone again (it may have been changed), as a lookup per call would.
        tzset();
        const time_t seconds = static_cast<time_t>(minute * 60);
        tm local{};
        // tm_gmtoff is in seconds. If localtime_r fails, the offset is 0 and local time equals
        // UTC.
        offsetMs_ = localtime_r(&seconds, &local) ? static_cast<qint64>(local.tm_gmtoff) * 1000 : 0;
        offsetMinute_ = minute;
    }
    return utc + offsetMs_;
}

float RealClock::Timer() const
{
    constexpr qint64 kDayMs = 86400000;
    // The double modulo keeps the result in 0..kDayMs-1 even for negative times: -1000 ms gives
    // 86399000, so 86399 s.
    const qint64 ms = ((LocalMs() % kDayMs) + kDayMs) % kDayMs;
    return static_cast<float>(static_cast<double>(ms) / 1000.0);
}

QDateTime RealClock::Now() const { return QDateTime::currentDateTime(); }

void RealClock::Pause(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

bool RealClock::BlockOnInput(double seconds, const std::function<bool(int)>& waitReal)
{
    // Rounds up so the wait is never shorter than asked: 0.0012 s gives 2 ms, and negative waits
    // give 0.
    const int ms = std::max(0, static_cast<int>(std::ceil(seconds * 1000.0)));
    return waitReal(ms);
}

TestClock::TestClock(QDateTime start) : now_(std::move(start)) {}

float TestClock::Timer() const
{
    return static_cast<float>(now_.time().msecsSinceStartOfDay() / 1000.0);
}

void TestClock::SetTimeOfDay(double secondsSinceMidnight)
{
    // Keeps the date and time spec, and actions now due run at once.
    now_ = QDateTime(now_.date(), QTime(0, 0), now_.timeSpec()).addMSecs(static_cast<qint64>(std::llround(secondsSinceMidnight * 1000.0)));
    RunDue();
}

void TestClock::Advance(double seconds)
{
    RunDue();
    if (seconds > 0) {
        qint64 ms = std::max<qint64>(1, static_cast<qint64>(std::llround(seconds * 1000.0)));
        // Stops at each time something is set for, on the way.
        while (!events_.empty() && now_.msecsTo(events_.front().first) < ms) {
            const qint64 step = std::max<qint64>(0, now_.msecsTo(events_.front().first));
            now_ = now_.addMSecs(step);
            monotonic_ += static_cast<double>(step) / 1000.0;
            ms -= step;
            RunDue();
        }
        now_ = now_.addMSecs(ms);
        monotonic_ += static_cast<double>(ms) / 1000.0;
        RunDue();
    }
}

void TestClock::At(double secondsSinceMidnight, std::function<void()> what)
{
    const QDateTime when = QDateTime(now_.date(), QTime(0, 0), now_.timeSpec()).addMSecs(static_cast<qint64>(std::llround(secondsSinceMidnight * 1000.0)));
    // upper_bound places a new action after any with the same time, so equal times run in the
    // order they were added.
    const auto at = std::upper_bound(events_.begin(), events_.end(), when, [](const QDateTime& t, const auto& e) { return t < e.first; });
    events_.insert(at, {when, std::move(what)});
}

void TestClock::RunDue()
{
    while (!events_.empty() && events_.front().first <= now_) {
        // The action is taken out before it runs, so it may add actions or advance the clock
        // itself.
        const std::function<void()> what = std::move(events_.front().second);
        events_.erase(events_.begin());
        what();
    }
}

bool TestClock::BlockOnInput(double seconds, const std::function<bool(int)>& waitReal)
{
    RunDue();
    int ms = 0;
    if (farEndCatchUp)
        farEndCatchUp();
    else
        ms = std::clamp(static_cast<int>(std::ceil(seconds * 1000.0)), 0, realWaitCapMs);
    // When an action falls inside the wait, input is first polled with 0 ms. Only if none came is
    // the clock moved to that action, and then the capped real wait follows.
    if (!events_.empty() && now_.msecsTo(events_.front().first) < static_cast<qint64>(std::llround(seconds * 1000.0))) {
        // Something happens within the wait: the wait comes back then, with what it brought.
        if (waitReal(0))
            return true;
        Advance(static_cast<double>(now_.msecsTo(events_.front().first)) / 1000.0);
        if (farEndCatchUp)
            farEndCatchUp();
        return waitReal(ms);
    }
    const bool got = waitReal(ms);
    if (!got)
        Advance(seconds);
    return got;
}
