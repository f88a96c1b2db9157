#pragma once

#include <QDateTime>

#include <functional>
#include <utility>
#include <vector>

// The program's one source of time. Deadlines are kept as seconds since midnight in single
// precision, the way the scheduler and the unit link compute them; the date and time of day come
// from here too, so that a test can put the program anywhere in the day, midnight included.
class Clock {
public:
    virtual ~Clock() = default;

    // Seconds since midnight, 0 <= t < 86400.
    virtual float Timer() const = 0;
    virtual QDateTime Now() const = 0;

    // A short pause of at most `seconds` of this clock.
    virtual void Pause(double seconds) = 0;

    // Blocks on outside input for up to `seconds` of this clock. `waitReal` blocks for up to the
    // given real milliseconds and says whether input arrived. Returns what `waitReal` returned.
    virtual bool BlockOnInput(double seconds, const std::function<bool(int)>& waitReal) = 0;

    // Seconds from an arbitrary start that only ever grow: for waits that must not stall or end
    // early when the time of day wraps at midnight or is set. The system's steady clock here.
    virtual double Monotonic() const;
};

// Seconds from the clock reading `start` to the later reading `now`, across one wrap at midnight.
inline float SecondsSince(float start, float now)
{
    if (now < start)
        now += 86400.0f;
    return now - start;
}

// The system clock. The time of day is the system's UTC time plus the local offset; the offset is
// looked up again only when the UTC minute changes (local midnight and daylight-saving changes
// fall on minute boundaries), since a lookup of the time zone costs a file check per call.
class RealClock final : public Clock {
public:
    // Milliseconds since 1970-01-01 UTC; the system's time unless a test gives its own.
    using UtcSource = std::function<qint64()>;
    explicit RealClock(UtcSource utcMs = {});

    float Timer() const override;
    QDateTime Now() const override;
    void Pause(double seconds) override;
    bool BlockOnInput(double seconds, const std::function<bool(int)>& waitReal) override;

private:
    // Local milliseconds since 1970-01-01 (UTC plus the offset kept for this minute).
    qint64 LocalMs() const;

    UtcSource utcMs_;
    mutable qint64 offsetMinute_; // the UTC minute the offset was looked up in
    mutable qint64 offsetMs_ = 0;
};

// A clock that stands still until the test moves it. A pause moves it by the pause; a wait for
// input that comes back empty moves it by the whole wait, so a silent unit times out on this
// clock however fast the real wait was.
//
// How long a wait blocks in real time must never decide its result. Where the far end of the line
// can be brought up to date on the spot (emulated units), `farEndCatchUp` does that before every
// wait, and the wait then only looks at what is there: every answer is in, and silence costs no
// real time. Where it cannot, a wait blocks for real up to its length on this clock and at most
// `realWaitCapMs`.
class TestClock final : public Clock {
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(12, 0, 0), Qt::UTC));

    float Timer() const override;
    QDateTime Now() const override { return now_; }
    void Pause(double seconds) override
    {
        ++pauseCalls;
        Advance(seconds);
    }
    bool BlockOnInput(double seconds, const std::function<bool(int)>& waitReal) override;
    // Moves only by Advance (and so by pauses and empty waits), never by Set or SetTimeOfDay.
    double Monotonic() const override { return monotonic_; }

    // Both also do what At set for the time set or before it.
    void Set(const QDateTime& t)
    {
        now_ = t;
        RunDue();
    }
    void SetTimeOfDay(double secondsSinceMidnight);
    // Moves the clock on, doing on the way what At set for the times it passes.
    void Advance(double seconds);
    // Does `what` when this clock reaches the time of day given (today), as the far end of the
    // line would then (a late answer put on the line): a pause or a wait for input that spans that
    // time stops there, and the wait looks for input once more before it ends.
    void At(double secondsSinceMidnight, std::function<void()> what);

    // Real milliseconds a wait for input may block at most when the far end cannot be caught up.
    int realWaitCapMs = 250;
    // Brings the far end up to date with everything sent so far, so that all it will answer to it
    // is on the line when this returns.
    std::function<void()> farEndCatchUp;
    // Pauses taken so far.
    int pauseCalls = 0;

private:
    // Runs what is due by now.
    void RunDue();

    QDateTime now_;
    double monotonic_ = 0;
    std::vector<std::pair<QDateTime, std::function<void()>>> events_; // in time order
};
