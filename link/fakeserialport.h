#pragma once

#include "link/serialport.h"

#include <QList>

#include <functional>

class Clock;

// A serial port in the process, for tests: it records what was written and
// when (on the Clock), delivers scripted bytes at chosen times, records the
// DTR changes and the settings, and can refuse a setting, fail to open, or
// vanish. A responder may answer each write as a far end would.
class FakeSerialPort final : public SerialPort
{
    Q_OBJECT

public:
    struct Write
    {
        qint64 at; // Clock::steadyMs() of the write
        QByteArray bytes;
    };
    struct DtrChange
    {
        qint64 at;
        bool on;
    };
    enum class Setting { BaudRate, Parity, DataBits, StopBits };

    explicit FakeSerialPort(Clock &clock, QObject *parent = nullptr);
    ~FakeSerialPort() override;

    int open(const QString &path) override;
    void close() override;
    bool isOpen() const override;
    QString path() const override;
    bool permissionDenied() const override { return m_denied; }
    bool setBaudRate(int bitsPerSecond) override;
    bool setParity(Parity parity) override;
    bool setDataBits(int bits) override;
    bool setStopBits(int bits) override;
    bool setDtr(bool on) override;
    qint64 write(const QByteArray &bytes) override;
    QByteArray readAll() override;

    // Script: bytes that arrive ms from now (at once when 0, from the event
    // loop); each character on its own, gapMs apart, when gapMs > 0.
    void deliver(const QByteArray &bytes, int ms = 0, int gapMs = 0);
    // Called after every write with the bytes written.
    void setResponder(std::function<void(FakeSerialPort &port, const QByteArray &written)> responder);
    // The next open fails with this number (0: opens); permissionDenied: as
    // a device the user has no right to open.
    void setOpenError(int number, bool permissionDenied = false);
    // The port refuses this setting (or this value of it, when value >= 0).
    void refuse(Setting setting, int value = -1);
    // The device goes away now: the port closes, vanished() is raised, and
    // nothing is delivered any more until it is opened again.
    void vanish();
    // Opening the port again after vanish() works (true by default).
    void setReturns(bool returns);

    // What happened.
    QList<Write> writes() const { return m_writes; }
    QByteArray written() const;
    void clearWrites();
    QList<DtrChange> dtrChanges() const { return m_dtr; }
    bool dtr() const { return m_dtrOn; }
    int openCount() const { return m_opens; }
    QString openedPath() const { return m_path; }
    int baudRate() const { return m_baud; }
    Parity parity() const { return m_parity; }
    int dataBits() const { return m_dataBits; }
    int stopBits() const { return m_stopBits; }

private:
    bool refused(Setting s, int value) const;
    void arrive(const QByteArray &bytes, quint64 generation);

    Clock &m_clock;
    std::function<void(FakeSerialPort &, const QByteArray &)> m_responder;
    QList<Write> m_writes;
    QList<DtrChange> m_dtr;
    QList<QPair<Setting, int>> m_refused;
    QByteArray m_incoming;
    QString m_path;
    bool m_open = false;
    bool m_gone = false;
    bool m_returns = true;
    bool m_dtrOn = false;
    int m_openError = 0;
    bool m_openDenied = false;
    bool m_denied = false;
    int m_opens = 0;
    int m_baud = 9600;
    Parity m_parity = Parity::None;
    int m_dataBits = 8;
    int m_stopBits = 1;
    quint64 m_generation = 0;
};
