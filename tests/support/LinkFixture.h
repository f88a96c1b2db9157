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

#include <memory>
#include <string>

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
        ctx = std::make_unique<Context>(clock);
    }

    void TearDown() override
    {
        ctx.reset();
        emu.reset();
        clock.farEndCatchUp = nullptr;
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
    std::unique_ptr<UnitEmulator> emu;
    std::unique_ptr<Context> ctx;
};
