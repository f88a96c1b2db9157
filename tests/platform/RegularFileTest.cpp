#include "platform/RegularFile.h"

#include "FileFaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Only a regular file is read; anything else is refused at once with the reason, a named pipe
// without a writer included (it would otherwise hold the whole program in its open).
TEST(RegularFile, OnlyARegularFileIsReadAndTheOpenNeverWaits)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.path() + QStringLiteral("/plain.prg");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    const QString fifo = tmp.path() + QStringLiteral("/pipe.prg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = tmp.path() + QStringLiteral("/link.prg");
    ASSERT_TRUE(QFile::link(fifo, link));

    struct Case {
        const char* what;
        QString path;
        bool read;
        QString reason;
    };
    const Case cases[] = {
        {"regular file", file, true, QString()},
        {"named pipe", fifo, false, QStringLiteral("Is a named pipe, not a file")},
        {"link to a named pipe", link, false, QStringLiteral("Is a named pipe, not a file")},
        {"device", QStringLiteral("/dev/zero"), false, QStringLiteral("Is a device, not a file")},
        {"folder", tmp.path(), false, qt_error_string(EISDIR)},
        {"missing", tmp.path() + QStringLiteral("/missing.prg"), false, qt_error_string(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes;
        QString reason;
        bool read = false;
        EXPECT_TRUE(ReturnsWithin([&] { read = ReadRegularFile(c.path, bytes, reason); }, fifo));
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(reason, c.reason);
        if (c.read) {
            EXPECT_EQ(bytes, "content");
        }
    }

    // A regular file, once open, reads as usual.
    QFile f;
    QString reason;
    ASSERT_TRUE(OpenRegularFile(f, file, reason)) << qPrintable(reason);
    EXPECT_EQ(f.size(), 7);
    EXPECT_EQ(f.readAll(), "content");
}

} // namespace
