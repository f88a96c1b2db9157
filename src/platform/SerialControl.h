#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>

// The serial control of the main window: a port chosen by number, a settings string such as
// "4800,n,8,2", output, the input buffer and the communication event. Failures do not throw: each
// operation says whether it worked, and the last failure is kept as a number and a text.
//
// On Linux port n is the device named by the environment variable TOVMAR_COMn when it is set, and
// /dev/ttyS(n-1) otherwise.
class SerialControl : public QObject {
    Q_OBJECT
public:
    // Event codes handed to OnComm: 2 for received characters, above 1000 for errors.
    enum Event : int {
        EvReceive = 2,
        EvBreak = 1001,
        EvFrame = 1004,
        EvOverrun = 1006,
        EvRxOver = 1008,
        EvRxParity = 1009,
        EvTxFull = 1010,
    };

    // Error numbers of a failed property change or opening.
    enum Error : int {
        ErrNone = 0,
        ErrBadSettings = 380,
        ErrBadPortNumber = 8002,
        ErrPortOpen = 8005,
        ErrInUse = 8010,
        ErrNotOpen = 8012,
        ErrUnsupported = 8018,
        ErrOpenFailed = 8020,
    };

    explicit SerialControl(QObject* parent = nullptr);
    ~SerialControl() override;

    bool SetCommPort(int n);
    int CommPort() const { return commPort_; }
    QString DeviceName() const;
    // The environment variable that named the device ("TOVMAR_COM1"), or empty when the device is
    // the system's own serial port.
    QString DeviceVariable() const;

    // Only 0 (a read returns everything buffered) is meaningful here.
    void SetInputLen(int n) { inputLen_ = n; }
    int InputLen() const { return inputLen_; }

    bool SetSettings(const QString& settings);
    // The settings in force, read back from the port: "9600,e,8,1". On a pseudo-terminal, which
    // keeps no parity, the parity is the one asked for.
    QString Settings() const;

    bool SetPortOpen(bool open);
    bool PortOpen() const;

    // Writes `data` and blocks up to `ms` real milliseconds until the port has taken all of it; no
    // event loop runs. A write not taken in time raises EvTxFull and returns false; what was not
    // taken is thrown away, so it can never go out in front of a later request.
    //
    // A device that went away (an adapter pulled, the far end of a pseudo-terminal closed) is
    // closed here as soon as any use of the port, or the event loop, meets it: the port then
    // reads as not open, nothing waits on it or wakes for it, and every operation fails at once
    // until the port is opened again. LastErrorText() tells why.
    bool Output(const QByteArray& data, int ms);
    int InBufferCount();
    QByteArray Input();

    // Blocks up to `ms` real milliseconds until characters are waiting; no event loop runs.
    bool WaitForInput(int ms);
    // Throws away everything received and not yet read.
    void DiscardInput();

    int CommEvent() const { return commEvent_; }
    int LastError() const { return lastError_; }
    QString LastErrorText() const { return lastErrorText_; }

    // Receive threshold: at 1 or more every arrival of characters raises EvReceive; at 0 (the
    // default) arrivals raise no event. The terminal sets it to 1 while it is open.
    void SetRThreshold(int n) { rThreshold_ = n; }
    int RThreshold() const { return rThreshold_; }

    // The communication event handler; called synchronously when the control raises an event.
    std::function<void(int)> OnComm;

    // Access for the terminal window, which reads the port directly.
    QSerialPort& Port() { return port_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fail(int no, const QString& text);
    void RaiseEvent(int code);
    // Whether the device is gone; closes the port the first time it is found so.
    bool CheckLost();
    void MarkLost(const QString& why);
    // The line has hung up: the far end is gone, which a read of nothing and no error shows.
    bool HungUp() const;
    void CheckHungUp();
    // Watches the port's own read notifier, which a hung-up line would wake without end.
    void WatchReadNotifier();

    QSerialPort port_;
    int commPort_ = 1;
    int inputLen_ = 0;
    int rThreshold_ = 0;
    qint32 baud_ = 9600;
    QSerialPort::Parity parity_ = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits_ = QSerialPort::Data8;
    QSerialPort::StopBits stopBits_ = QSerialPort::OneStop;
    bool lost_ = false;
    // Open without the parity asked for, which a pseudo-terminal cannot keep.
    bool parityDropped_ = false;
    int commEvent_ = 0;
    int lastError_ = 0;
    QString lastErrorText_;
};
