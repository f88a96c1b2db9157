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
        EXPECT_TRUE(ReturnsWithin([&] { read = ReadRegularFile(c.path, 7, bytes, reason); }, fifo));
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

// A file is read only up to the largest its kind can be: one byte more is refused from its size,
// before anything is read, with the size and the limit in the reason.
TEST(RegularFile, AFileLargerThanItsKindIsRefusedFromItsSize)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.path() + QStringLiteral("/f");
    struct Case {
        qint64 size, limit;
        bool read;
    };
    const Case cases[] = {{0, 0, true}, {10, 10, true}, {11, 10, false}, {qint64(1536) * 1024 * 1024, 65534, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_TRUE(f.resize(c.size)); // sparse: no disk is used
        }
        QByteArray bytes("old");
        QString reason;
        qint64 tooLarge = 0;
        EXPECT_EQ(ReadRegularFile(path, c.limit, bytes, reason, &tooLarge), c.read);
        if (c.read) {
            EXPECT_EQ(bytes.size(), c.size);
            EXPECT_EQ(tooLarge, -1);
        } else {
            EXPECT_TRUE(bytes.isEmpty());
            EXPECT_EQ(tooLarge, c.size);
            EXPECT_EQ(reason, QStringLiteral("%1 bytes, more than a file of this kind can hold (%2 bytes)")
                                  .arg(c.size)
                                  .arg(c.limit));
        }
    }
    // Any other refusal is no refusal by size.
    QByteArray bytes;
    QString reason;
    qint64 tooLarge = 0;
    EXPECT_FALSE(ReadRegularFile(tmp.path() + QStringLiteral("/missing"), 10, bytes, reason, &tooLarge));
    EXPECT_EQ(tooLarge, -1);
    EXPECT_EQ(reason, qt_error_string(ENOENT));
}

} // namespace
