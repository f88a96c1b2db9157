#pragma once

#include "FakeViews.h"
#include "state/Context.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// A fresh context whose program folder is a temporary directory, with every message and the end
// of the program recorded instead of shown.
struct CoreFixture : ::testing::Test {
    struct Shown {
        QString text;
        QString title;
        int buttons;
        int icon;
    };

    QTemporaryDir tmp;
    TestClock clock{QDateTime(QDate(2026, 12, 13), QTime(9, 5, 0), Qt::UTC)};
    Context ctx{clock};
    std::vector<Shown> messages;
    int ended = 0;
    int openFilesAtEnd = -1;
    FakeProgram program;

    CoreFixture()
    {
        ctx.core.AppPath = tmp.path() + u'/';
        ctx.ui.hooks.Message = RecordMessages(messages);
        program.onEnd = [this] {
            ++ended;
            openFilesAtEnd = int(ctx.core.Files.size());
        };
        ctx.views.program = &program;
    }

    // A message hook that keeps every message and answers OK.
    static MessageHook RecordMessages(std::vector<Shown>& into)
    {
        return [&into](const MessageRequest& r) {
            into.push_back({r.text, r.title, int(r.buttons), int(r.icon)});
            return MsgAnswer::Ok;
        };
    }

    QString App(const QString& name) const { return ctx.core.AppPath + name; }

    static void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray ReadBytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Hand-made bytes: a 16-bit little-endian word or a blank-padded text at a byte offset.
inline void PutWord(QByteArray& b, int offset, int value)
{
    b[offset] = char(value & 0xFF);
    b[offset + 1] = char((value >> 8) & 0xFF);
}
inline void PutText(QByteArray& b, int offset, const QByteArray& text)
{
    for (int i = 0; i < 20; ++i)
        b[offset + i] = i < text.size() ? text[i] : ' ';
}
inline int GetWord(const QByteArray& b, int offset)
{
    return int16_t(uint16_t(uint8_t(b[offset]) | (uint8_t(b[offset + 1]) << 8)));
}
