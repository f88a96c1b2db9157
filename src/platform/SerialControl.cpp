#include "platform/SerialControl.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <algorithm>

namespace {

// Unix98 pseudo-terminal slaves use the majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// Whether the device is the slave side of a pseudo-terminal (emulated units), not a serial line.
bool IsPseudoTerminal(const QString& device)
{
    // QSerialPort puts "/dev/" in front of a bare name; so do we, to look at the same device.
    const QString path = device.contains(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
    if (QFileInfo(path).canonicalFilePath().startsWith(QLatin1String("/dev/pts/")))
        return true;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= kPtySlaveMajorFirst && m <= kPtySlaveMajorLast;
}

// Who holds the port at `device`: QSerialPort keeps a lock file for a port it has open, named
// "LCK.." and the device's name (without "/dev/", each "/" as "_"), in the first lock folder of
// the system it can use. The holder's name and process number as the lock tells them, when that
// process still runs; empty otherwise.
QString PortHolder(const QString& device)
{
    QString name = device.contains(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList folders = {QStringLiteral("/var/lock"),       QStringLiteral("/etc/locks"),
                                 QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                                 QStringLiteral("/tmp"),             QStringLiteral("/var/tmp"),
                                 QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
                                 QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& folder : folders) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        if (folder.isEmpty() || !QFileInfo::exists(path))
            continue;
        QLockFile lock(path);
        qint64 pid = 0;
        QString host;
        QString program;
        if (!lock.getLockInfo(&pid, &host, &program) || pid <= 0)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
            continue;
        const QString process = QStringLiteral("process %1").arg(pid);
        return program.isEmpty() ? process : program + QStringLiteral(", ") + process;
    }
    return QString();
}

} // namespace

SerialControl::SerialControl(QObject* parent) : QObject(parent)
{
    // Received characters are announced through the event handler while the receive threshold is
    // set (the terminal needs it); the unit link never reads from inside the handler, since
    // readyRead also fires inside a wait.
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        if (rThreshold_ > 0)
            RaiseEvent(EvReceive);
    });
}

SerialControl::~SerialControl()
{
    if (port_.isOpen())
        port_.close();
}

void SerialControl::Fail(int no, const QString& text)
{
    lastError_ = no;
    lastErrorText_ = text;
}

void SerialControl::RaiseEvent(int code)
{
    commEvent_ = code;
    if (OnComm)
        OnComm(code);
}

bool SerialControl::SetCommPort(int n)
{
    if (port_.isOpen()) {
        Fail(ErrPortOpen, QStringLiteral("Port already open"));
        return false;
    }
    if (n < 1 || n > 255) {
        Fail(ErrBadPortNumber, QStringLiteral("Invalid port number"));
        return false;
    }
    commPort_ = n;
    return true;
}

QString SerialControl::DeviceName() const
{
    const QString variable = DeviceVariable();
    if (!variable.isEmpty())
        return QString::fromLocal8Bit(qgetenv(variable.toLatin1().constData()));
    return QStringLiteral("/dev/ttyS%1").arg(commPort_ - 1);
}

QString SerialControl::DeviceVariable() const
{
    const QString variable = QStringLiteral("TOVMAR_COM%1").arg(commPort_);
    return qgetenv(variable.toLatin1().constData()).isEmpty() ? QString() : variable;
}

bool SerialControl::SetSettings(const QString& settings)
{
    const QStringList p = settings.split(QLatin1Char(','));
    bool okBaud = false, okData = false;
    qint32 baud = p.size() == 4 ? p[0].trimmed().toInt(&okBaud) : 0;
    int data = p.size() == 4 ? p[2].trimmed().toInt(&okData) : 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stop = QSerialPort::OneStop;
    bool ok = okBaud && okData && baud > 0 && data >= 5 && data <= 8;
    if (ok) {
        const QString pa = p[1].trimmed().toLower();
        if (pa == QLatin1String("n")) parity = QSerialPort::NoParity;
        else if (pa == QLatin1String("e")) parity = QSerialPort::EvenParity;
        else if (pa == QLatin1String("o")) parity = QSerialPort::OddParity;
        else if (pa == QLatin1String("m")) parity = QSerialPort::MarkParity;
        else if (pa == QLatin1String("s")) parity = QSerialPort::SpaceParity;
        else ok = false;
        const QString st = p[3].trimmed();
        if (st == QLatin1String("1")) stop = QSerialPort::OneStop;
        else if (st == QLatin1String("1.5")) stop = QSerialPort::OneAndHalfStop;
        else if (st == QLatin1String("2")) stop = QSerialPort::TwoStop;
        else ok = false;
    }
    if (!ok) {
        Fail(ErrBadSettings, QStringLiteral("Invalid property value"));
        return false;
    }
    baud_ = baud;
    parity_ = parity;
    dataBits_ = static_cast<QSerialPort::DataBits>(data);
    stopBits_ = stop;
    if (port_.isOpen()) {
        // A pseudo-terminal refuses parity changes on an open port; the settings are applied at
        // the next opening then.
        port_.setBaudRate(baud_);
        port_.setDataBits(dataBits_);
        port_.setParity(parity_);
        port_.setStopBits(stopBits_);
        port_.clearError();
    }
    return true;
}

QString SerialControl::Settings() const
{
    const bool open = port_.isOpen();
    const qint32 baud = open ? port_.baudRate() : baud_;
    // Opened without parity on a pseudo-terminal, the port reports none; the line is still meant to
    // carry what was asked for.
    const auto parity = open && !parityDropped_ ? port_.parity() : parity_;
    const auto data = open ? port_.dataBits() : dataBits_;
    const auto stop = open ? port_.stopBits() : stopBits_;
    QString pa = QStringLiteral("n");
    switch (parity) {
    case QSerialPort::EvenParity: pa = QStringLiteral("e"); break;
    case QSerialPort::OddParity: pa = QStringLiteral("o"); break;
    case QSerialPort::MarkParity: pa = QStringLiteral("m"); break;
    case QSerialPort::SpaceParity: pa = QStringLiteral("s"); break;
    default: break;
    }
    const QString st = stop == QSerialPort::TwoStop ? QStringLiteral("2")
                     : stop == QSerialPort::OneAndHalfStop ? QStringLiteral("1.5")
                                                           : QStringLiteral("1");
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(pa).arg(int(data)).arg(st);
}

bool SerialControl::SetPortOpen(bool open)
{
    if (!open) {
        if (port_.isOpen())
            port_.close();
        lost_ = false;
        parityDropped_ = false;
        return true;
    }
    if (port_.isOpen()) {
        Fail(ErrPortOpen, QStringLiteral("Port already open"));
        return false;
    }
    lost_ = false;
    parityDropped_ = false;
    const QString device = DeviceName();
    port_.setPortName(device);
    port_.setBaudRate(baud_);
    port_.setDataBits(dataBits_);
    port_.setParity(parity_);
    port_.setStopBits(stopBits_);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (port_.open(QIODevice::ReadWrite)) {
        port_.clearError();
        WatchReadNotifier();
        return true;
    }
    const QString text = port_.errorString();
    const QSerialPort::SerialPortError error = port_.error();
    port_.clearError();
    // A pseudo-terminal has no parity: it silently drops the bit, and once the line already holds
    // everything else the opening sets (a run that did not put the line back, for one), setting
    // parity changes nothing and is refused with "Invalid argument". The emulated units do not
    // check parity, so open such a line without it. A real serial line never gets here.
    if (parity_ != QSerialPort::NoParity && IsPseudoTerminal(device)) {
        port_.setParity(QSerialPort::NoParity);
        const bool reopened = port_.open(QIODevice::ReadWrite);
        port_.clearError();
        if (reopened) {
            parityDropped_ = true;
            WatchReadNotifier();
            return true;
        }
    }
    switch (error) {
    case QSerialPort::DeviceNotFoundError: Fail(ErrBadPortNumber, text); break;
    case QSerialPort::PermissionError: {
        // Qt says "Permission error" both for a device the user may not open and for a port that
        // another program (a second copy of this one, say) holds: tell the second apart.
        const QString holder = PortHolder(device);
        Fail(ErrInUse, holder.isEmpty() ? text : QStringLiteral("The port is in use by another program (%1)").arg(holder));
        break;
    }
    case QSerialPort::UnsupportedOperationError: Fail(ErrUnsupported, text); break;
    default: Fail(ErrOpenFailed, text); break;
    }
    return false;
}

bool SerialControl::PortOpen() const { return port_.isOpen(); }

void SerialControl::MarkLost(const QString& why)
{
    lost_ = true;
    Fail(ErrNotOpen, why);
    port_.close();
}

bool SerialControl::HungUp() const
{
    if (!port_.isOpen())
        return false;
    pollfd p{static_cast<int>(port_.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A device that went away shows as a resource or read error while the port still says it is open:
// close the port, so that nothing more is written into a dead handle and no wait or event loop
// keeps waking for it. From then on it is a closed port until it is opened again.
bool SerialControl::CheckLost()
{
    if (!lost_ && port_.isOpen()) {
        const auto e = port_.error();
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError
            || e == QSerialPort::UnknownError)
            MarkLost(port_.errorString());
    }
    return lost_;
}

// A wait that came back empty before its time without an error: the far end of the line may have
// closed (a pseudo-terminal's master), which the port reports as nothing read and nothing wrong.
void SerialControl::CheckHungUp()
{
    if (!CheckLost() && HungUp())
        MarkLost(QStringLiteral("The device has gone away"));
}

void SerialControl::WatchReadNotifier()
{
    for (QSocketNotifier* n : port_.findChildren<QSocketNotifier*>()) {
        if (n->type() == QSocketNotifier::Read) {
            n->removeEventFilter(this);
            n->installEventFilter(this);
        }
    }
}

// The port reads what arrives between two requests from the event loop. On a line that hung up
// every pass of the loop finds the line readable, the read finds nothing and reports no error, and
// the loop spins until the next request meets the loss: close the port here instead.
bool SerialControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::SockAct && !lost_ && HungUp()) {
        MarkLost(QStringLiteral("The device has gone away"));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool SerialControl::Output(const QByteArray& data, int ms)
{
    if (CheckLost())
        return false;
    if (!port_.isOpen()) {
        Fail(ErrNotOpen, QStringLiteral("Operation valid only when the port is open"));
        return false;
    }
    // Straight into the device, not through the port's write buffer: the link waits for the line
    // here anyway, and the buffer's write notifier would stay armed after such a wait, so that the
    // event loop woke once more for nothing after every request (and registered and dropped the
    // notifier each time).
    const int fd = port_.handle();
    const QDeadlineTimer deadline(std::max(0, ms));
    qsizetype done = 0;
    int failure = 0;
    while (done < data.size() && failure == 0) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        // The line is full (or stopped): wait until it takes more, up to the deadline.
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            failure = errno;
        else if (r == 0)
            break;
        else if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            failure = EIO;
    }
    if (done == data.size())
        return true;
    if (failure != 0) {
        // The device went away (adapter pulled, far end closed).
        MarkLost(qt_error_string(failure));
        return false;
    }
    // The device is still there, but the line did not take the data in time.
    port_.clear(QSerialPort::Output);
    port_.clearError();
    RaiseEvent(EvTxFull);
    return false;
}

int SerialControl::InBufferCount()
{
    if (CheckLost() || !port_.isOpen())
        return 0;
    // Pick up what the driver holds without blocking.
    if (!port_.waitForReadyRead(0)) {
        if (port_.error() == QSerialPort::TimeoutError)
            port_.clearError();
        else
            CheckHungUp();
    }
    if (CheckLost())
        return 0;
    return static_cast<int>(port_.bytesAvailable());
}

QByteArray SerialControl::Input()
{
    if (CheckLost() || !port_.isOpen())
        return {};
    return port_.readAll();
}

bool SerialControl::WaitForInput(int ms)
{
    if (CheckLost() || !port_.isOpen())
        return false;
    if (port_.bytesAvailable() > 0)
        return true;
    const bool got = port_.waitForReadyRead(ms);
    if (!got) {
        // A line that hung up ends the wait at once with nothing read and no error.
        if (port_.error() == QSerialPort::TimeoutError)
            port_.clearError();
        else
            CheckHungUp();
    }
    return got;
}

void SerialControl::DiscardInput()
{
    if (!port_.isOpen() || lost_)
        return;
    port_.clear(QSerialPort::Input);
    port_.readAll();
    port_.clearError();
}
