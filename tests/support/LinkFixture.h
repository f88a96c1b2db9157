#pragma once

#include "PortLocks.h"
#include "TestFolders.h"
#include "UnitEmulator.h"
#include "state/Context.h"
#include "link/Link.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <functional>
#include <memory>
#include <string>

// The system's clock, for tests of a line's real timing (a unit that answers late by a real
// delay). Every pause and wait is real, but the far end is brought up to date whenever the program
// reads this clock and before each wait: the units take in and answer what was sent, and a slow
// unit's answer that is due by now is put on the line. So the units are never behind the time the
// program sees: a unit that answers at once is in time however busy the machine, a slow unit's
// answer is on the line before the program's clock passes the time it is due, and whether it is in
// before a wait ends depends only on its delay and on how late this process looks, never on when
// the units' own thread got a processor.
class CaughtUpRealClock final : public Clock {
public:
    float Timer() const override
    {
        CatchUp();
        return real_.Timer();
    }
    QDateTime Now() const override { return real_.Now(); }
    void Pause(double seconds) override
    {
        real_.Pause(seconds);
        CatchUp();
    }
    bool BlockOnInput(double seconds, const std::function<bool(int)>& waitReal) override
    {
        CatchUp();
        return real_.BlockOnInput(seconds, waitReal);
    }

    std::function<void()> farEndCatchUp;

private:
    void CatchUp() const
    {
        if (farEndCatchUp)
            farEndCatchUp();
    }

    RealClock real_;
};

// A program context whose port is the slave side of a pseudo-terminal served by emulated units,
// reached through the port name the program itself resolves (TOVMAR_COM9).
class LinkFixture : public ::testing::Test {
protected:
    static constexpr int kPort = 9;
    // Real milliseconds a test waits for something the units answer on their own thread (text in
    // the terminal, say): the wait ends when it is in, and only an answer that never comes meets
    // this, so it is long enough for any loaded machine.
    static constexpr int kAnswerBoundMs = 10000;

    void SetUp() override
    {
        emu = std::make_unique<UnitEmulator>();
        qputenv("TOVMAR_COM9", emu->SlavePath().toLocal8Bit());
        // Before every wait the units answer whatever has reached them, so a wait finds each
        // answer in, however busy the machine, and a silent unit costs no real time.
        clock.farEndCatchUp = [this] {
            if (emu)
                emu->CatchUp();
        };
        realClock.farEndCatchUp = clock.farEndCatchUp;
        ctx = std::make_unique<Context>(clock);
    }

    void TearDown() override
    {
        ctx.reset();
        emu.reset();
        clock.farEndCatchUp = nullptr;
        realClock.farEndCatchUp = nullptr;
        qunsetenv("TOVMAR_COM9");
    }

    // Opens the port for the interface type: 0 direct, 1 and 2 the plug-in boards.
    void Open(int mode)
    {
        ctx->settings.CommPort = QStringLiteral("COM9");
        ctx->settings.CommMode = static_cast<int16_t>(mode);
        OpenPort(*ctx);
        ASSERT_EQ(ctx->link.ErrNo, 0) << ctx->link.ErrText.toStdString() << LockHolders(emu->SlavePath());
        ASSERT_TRUE(ctx->link.CommOpen);
    }

    void Read(int unit, const char* letter, int index)
    {
        ctx->link.CommUnit = static_cast<int16_t>(unit);
        ctx->link.CommAddr = QString::fromLatin1(letter);
        ctx->link.CommIndex = static_cast<int16_t>(index);
        ReadUnitVar(*ctx);
    }

    void Write(int unit, const char* letter, int index, int value)
    {
        ctx->link.CommUnit = static_cast<int16_t>(unit);
        ctx->link.CommAddr = QString::fromLatin1(letter);
        ctx->link.CommIndex = static_cast<int16_t>(index);
        ctx->link.CommValue = static_cast<int16_t>(value);
        WriteUnitVar(*ctx);
    }

    // Who holds the lock of the line at `device` (process number and program), to tell in a
    // failure; empty when nobody does.
    static std::string LockHolders(const QString& device)
    {
        std::string held;
        for (const QString& path : PortLocks(device)) {
            QFile lock(path);
            const QByteArray text = lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray();
            const QList<QByteArray> lines = text.split('\n');
            held += "\n" + path.toStdString() + " held by " + lines.value(0).toStdString() + " "
                + lines.value(1).toStdString() + " (this process: " + std::to_string(QCoreApplication::applicationPid()) + ")";
        }
        return held;
    }

    TestClock clock;
    // For the tests of a line's real timing, in place of the test clock.
    CaughtUpRealClock realClock;
    std::unique_ptr<UnitEmulator> emu;
    std::unique_ptr<Context> ctx;
};
