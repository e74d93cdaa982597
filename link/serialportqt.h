#pragma once

#include "link/serialport.h"

class QSerialPort;

// The serial port on QSerialPort. The port is opened first and each setting
// applied after, so a refused setting gets its own number. On a
// pseudo-terminal (a simulator's end of the line) DTR and the 7-bit and
// parity settings cannot be applied: those calls are accepted and do nothing,
// except that dropping DTR applies the speed again, a change of the line the
// far end can see.
class SerialPortQt final : public SerialPort
{
    Q_OBJECT

public:
    explicit SerialPortQt(QObject *parent = nullptr);
    ~SerialPortQt() override;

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

    // Closing waits at most this long for bytes still in the write buffer.
    static constexpr qint64 FlushMs = 200;

    // The open port is a pseudo-terminal.
    bool isPseudoTerminal() const { return m_pty; }

private:
    void onError(int error);
    bool accepted(bool ok);

    QSerialPort *m_port;
    QString m_path;
    bool m_pty = false;
    bool m_denied = false;
};
