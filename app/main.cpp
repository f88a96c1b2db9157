#include "core/Context.h"
#include "link/Link.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RealClock clock;
    Context ctx(clock);
    // Until the settings file is read, the port comes from the environment: TOVMAR_PORT=COM1.
    const QByteArray port = qgetenv("TOVMAR_PORT");
    if (!port.isEmpty())
        ctx.settings.CommPort = QString::fromLocal8Bit(port);
    OpenPort(ctx);

    QMainWindow w;
    w.setObjectName(QStringLiteral("Tovmar"));
    w.setWindowTitle(QStringLiteral("Tovmar"));
    auto* status = new QLabel(ctx.link.ErrNo ? ctx.link.ErrText : ctx.link.CommText, &w);
    w.setCentralWidget(status);
    w.resize(640, 240);
    w.show();
    return app.exec();
}
