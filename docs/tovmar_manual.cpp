// Lays out a manual written in Markdown and writes it as a PDF file:
//     tovmar-manual <manual.md> <out.pdf> <title>
// The build runs it for the German and the English manual. It needs no display.

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tovmar-manual <manual.md> <out.pdf> <title>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString inPath = QString::fromLocal8Bit(argv[1]);
    const QString outPath = QString::fromLocal8Bit(argv[2]);
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tovmar-manual: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(in.readAll());

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    doc.setMarkdown(markdown);
    doc.setMetaInformation(QTextDocument::DocumentTitle, QString::fromUtf8(argv[3]));

    // Written beside the target first, so that a failed run leaves no half manual behind.
    const QString tmpPath = outPath + QStringLiteral(".part");
    {
        QPdfWriter pdf(tmpPath);
        pdf.setTitle(QString::fromUtf8(argv[3]));
        pdf.setCreator(QStringLiteral("tovmar-manual"));
        // The document's own print layout adds margins of 2 cm and the page numbers.
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                      QPageLayout::Millimeter));
        doc.print(&pdf);
    }
    if (QFileInfo(tmpPath).size() == 0) {
        QFile::remove(tmpPath);
        std::fprintf(stderr, "tovmar-manual: nothing was written for %s\n", argv[2]);
        return 1;
    }
    QFile::remove(outPath);
    if (!QFile::rename(tmpPath, outPath)) {
        QFile::remove(tmpPath);
        std::fprintf(stderr, "tovmar-manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
