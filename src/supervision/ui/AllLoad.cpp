/*
 * Start-up window: Form_Load locks the program folder and refuses to start when another copy holds
 * the lock, when the folder cannot be used or when the manual file is missing, and otherwise
 * places the window near the top of the screen. Form_Activate, on its first call only, makes the
 * main window, hooks that window's UnloadSplash to Unload and starts the timer. A key caught by
 * eventFilter, the Start button or the timeout shows the main window, and the main window's
 * loading calls Unload. Any other close ends the program through closeEvent.
 */
#include "supervision/ui/AllLoad.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "platform/Desktop.h"
#include "platform/ProgramFolder.h"
#include "supervision/ui/Tovmar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLockFile>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

const QString kGermanManual = QStringLiteral("R207_132.pdf");
constexpr int kStartMs = 60000;

// The picture of the start-up window.
QPixmap LogoPicture(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(QColor(0xA9, 0xB4, 0xC3));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont big(QStringLiteral("DejaVu Sans"));
    // Text sizes follow the height: on the 340 x 160 label the title is 53 pixels high and the
    // version 16.
    big.setPixelSize(size.height() / 3);
    big.setBold(true);
    p.setFont(big);
    p.setPen(QColor(0x20, 0x30, 0x60));
    p.drawText(QRect(0, 0, size.width(), size.height() * 3 / 5), Qt::AlignCenter, QStringLiteral("TOVMAR"));
    QFont small = big;
    small.setPixelSize(size.height() / 10);
    small.setBold(false);
    p.setFont(small);
    const int h = size.height();
    const int w = size.width();
    p.drawText(QRect(w * 2 / 3, h / 2, w / 3 - 10, h / 8), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("6.1"));
    // A heating curve: a ramp and a level, along the bottom.
    p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2));
    // On 340 x 160 the curve runs level at y 150 to x 102, rises 22 pixels by x 187, then stays
    // level to x 330.
    const QPointF curve[] = {{10.0, h - 10.0}, {w * 0.3, h - 10.0}, {w * 0.55, h - 32.0}, {w - 10.0, h - 32.0}};
    p.drawPolyline(curve, 4);
    return pm;
}

} // namespace

ALL_LOAD::ALL_LOAD(Context& ctx) : QWidget(nullptr), ctx_(ctx)
{
    setObjectName(QStringLiteral("ALL_LOAD"));
    setWindowTitle(QStringLiteral("TOVMAR"));
    setFixedSize(360, 220);

    picLogo = new QLabel(this);
    picLogo->setObjectName(QStringLiteral("picLogo"));
    picLogo->setGeometry(10, 10, 340, 160);
    picLogo->setPixmap(LogoPicture(picLogo->size()));

    lbRelease = new QLabel(QStringLiteral("release   2446"), this);
    lbRelease->setObjectName(QStringLiteral("lbRelease"));
    lbRelease->setGeometry(12, 184, 150, 24);

    cmdStart = new QPushButton(QStringLiteral("Start"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setGeometry(170, 180, 180, 30);
    cmdStart->setToolTip(QStringLiteral(" ... to start hit any key ... "));
    connect(cmdStart, &QPushButton::clicked, this, &ALL_LOAD::cmdStart_Click);

    TimerLoad = new QTimer(this);
    TimerLoad->setObjectName(QStringLiteral("TimerLoad"));
    connect(TimerLoad, &QTimer::timeout, this, &ALL_LOAD::TimerLoad_Timer);

    // Every key reaches the window before its button.
    installEventFilter(this);
    cmdStart->installEventFilter(this);
}

ALL_LOAD::~ALL_LOAD()
{
    // The main window goes first: it refers to the context's hooks while it lives.
    mainForm_.reset();
}

bool ALL_LOAD::Form_Load()
{
    // A refused start ends with a status that says so, also when the program is ended (a signal,
    // the end of the session) while the refusal waits for its answer.
    const auto refuse = [this](const QString& text, int icon) {
        ctx_.sup.StartRefused = true;
        ShowMessage(ctx_, text, QStringLiteral("TOVMAR"), MsgOkOnly, icon);
        return false;
    };
    const QString folder = ProgramFolder();
    // The lock stays in lock_ until ReleaseLock or the window's destruction, so a second copy
    // finds the folder taken.
    switch (LockProgramFolder(folder, lock_)) {
    case FolderLock::Locked: break;
    case FolderLock::AlreadyRunning:
        return refuse(QStringLiteral("Program is already running !"), MsgInformation);
    case FolderLock::NotWritable:
        return refuse(QStringLiteral("The program folder is not writable !") + CrLf + CrLf + folder, MsgExclamation);
    case FolderLock::Failed:
        return refuse(QStringLiteral("The program folder cannot be used !") + CrLf + CrLf + folder, MsgExclamation);
    }

    QDir::setCurrent(folder);
    // AppPath always ends in a slash, so file names such as the manual's can be appended directly.
    ctx_.core.AppPath = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!QFileInfo::exists(ctx_.core.AppPath + kGermanManual)) {
        refuse(QStringLiteral("Installation is incomplete !"), MsgExclamation);
        // The lock was taken above, so this refusal gives it back before the program ends.
        ReleaseLock();
        return false;
    }

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, width(), height());
    // Centred across and a tenth of the free height down: a 1920 x 1080 screen gives x 780, y 86.
    // MainTop is kept, and the main window later opens at the same height.
    move((s.width() - width()) / 2, (s.height() - height()) / 10);
    ctx_.ui.MainTop = y();
    ctx_.ui.MainLeft = x();
    ctx_.ui.MainRight = 0;
    LoadActivated = false;
    return true;
}

void ALL_LOAD::Form_Activate()
{
    if (LoadActivated)
        return;
    if (isVisible())
        repaint();
    // Cleared before the main window is made, because CreateMainForm reads the settings and
    // Tovmar::Form_Load opens the settings window when this flag is set.
    ctx_.settings.SettingsDefaulted = false;
    mainForm_ = CreateMainForm(ctx_);
    // The main window calls this hook from its Form_Load, which closes the splash and stops the
    // timer.
    mainForm_->UnloadSplash = [this] { Unload(); };
    if (GermanHelp(ctx_.settings))
        cmdStart->setText(QStringLiteral(" Start  (beliebige Taste) "));
    // TOVMAR_SPLASH_SECONDS shortens the wait, for running the program unattended.
    bool ok = false;
    const double seconds = qEnvironmentVariable("TOVMAR_SPLASH_SECONDS").toDouble(&ok);
    // A readable value from 0 up to just under 60 seconds replaces the wait: "2.5" gives 2500 ms.
    // An unset or unreadable variable, a negative value or "90" gives 60000 ms.
    TimerLoad->start(ok && seconds >= 0 && seconds < kStartMs / 1000.0 ? static_cast<int>(seconds * 1000) : kStartMs);
    LoadActivated = true;
}

void ALL_LOAD::cmdStart_Click()
{
    // Does nothing before Form_Activate has made the main window, or once Unload has stopped the
    // timer, so later keys or timeouts do not show the main window again.
    if (!TimerLoad->isActive() || !mainForm_)
        return;
    SetBusyPointer(true);
    mainForm_->Show();
}

void ALL_LOAD::TimerLoad_Timer()
{
    if (LoadActivated)
        cmdStart_Click();
}

void ALL_LOAD::Form_KeyDown()
{
    if (LoadActivated)
        cmdStart_Click();
}

void ALL_LOAD::Unload()
{
    TimerLoad->stop();
    // unloading_ marks this close as the program's own, so closeEvent does not end the program.
    unloading_ = true;
    close();
    unloading_ = false;
}

void ALL_LOAD::ReleaseLock()
{
    if (lock_)
        lock_->unlock();
}

bool ALL_LOAD::eventFilter(QObject* watched, QEvent* event)
{
    // Every key is taken here and none reaches the button; once the window is active it starts.
    if (event->type() == QEvent::KeyPress) {
        Form_KeyDown();
        return true;
    }
    // Releases are taken as well, so the button gets no key event at all.
    if (event->type() == QEvent::KeyRelease)
        return true;
    return QWidget::eventFilter(watched, event);
}

void ALL_LOAD::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closed by the operator before the main window came: the program ends.
    if (!unloading_)
        ExitProgram(ctx_);
}
