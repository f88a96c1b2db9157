#include "platform/Clock.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

double Clock::Monotonic() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float RealClock::Timer() const
{
    const QTime t = QTime::currentTime();
    return static_cast<float>(t.msecsSinceStartOfDay() / 1000.0);
}

QDateTime RealClock::Now() const { return QDateTime::currentDateTime(); }

void RealClock::Pause(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

bool RealClock::BlockOnInput(double seconds, const std::function<bool(int)>& waitReal)
{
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
    now_ = QDateTime(now_.date(), QTime(0, 0), now_.timeSpec()).addMSecs(static_cast<qint64>(std::llround(secondsSinceMidnight * 1000.0)));
}

void TestClock::Advance(double seconds)
{
    if (seconds > 0) {
        const qint64 ms = std::max<qint64>(1, static_cast<qint64>(std::llround(seconds * 1000.0)));
        now_ = now_.addMSecs(ms);
        monotonic_ += static_cast<double>(ms) / 1000.0;
    }
}

bool TestClock::BlockOnInput(double seconds, const std::function<bool(int)>& waitReal)
{
    const int ms = std::clamp(static_cast<int>(std::ceil(seconds * 1000.0)), 0, realWaitCapMs);
    const bool got = waitReal(ms);
    if (!got)
        Advance(seconds);
    return got;
}
