#include "platform/Signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>

namespace {

int g_before = 0;
void Before(int)
{
    ++g_before;
}

// The handling of a signal as it is now.
void (*HandlerOf(int sig))(int)
{
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// The handler only notes a signal: the end runs later, from the event loop (the main one or the
// wait of a box), once however many endSignals came before the loop got to them, and the process is
// not ended by them. When the watch goes, the handling before it is back.
TEST(EndSignalWatch, SignalsEndTheProgramFromTheEventLoopOnce)
{
    struct sigaction own {};
    own.sa_handler = Before;
    sigemptyset(&own.sa_mask);
    struct sigaction saved[3] {};
    const int endSignals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(endSignals[i], &own, &saved[i]), 0);
    {
        int ends = 0;
        const EndSignalWatch watch([&] { ++ends; });
        ASSERT_TRUE(watch.Watching());
        for (const int sig : endSignals) {
            SCOPED_TRACE(sig);
            ends = 0;
            ASSERT_EQ(::raise(sig), 0);
            EXPECT_EQ(ends, 0) << "nothing runs inside the handler";
            QCoreApplication::processEvents();
            EXPECT_EQ(ends, 1);
        }
        ends = 0;
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, 1) << "two endSignals before the loop came to them end the program once";
        QCoreApplication::processEvents();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(g_before, 0);
    }
    for (const int sig : endSignals)
        EXPECT_EQ(HandlerOf(sig), &Before) << sig;
    for (int i = 0; i < 3; ++i)
        ::sigaction(endSignals[i], &saved[i], nullptr);
}

} // namespace
