#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Failure numbers of the serial port layer, as TrataErro shows them.
namespace ErroPorta {
inline constexpr int PortaInvalida = 8002;  // no such port
inline constexpr int PortaAberta = 8005;    // the port is already open
inline constexpr int Velocidade = 8007;     // speed refused
inline constexpr int TamanhoByte = 8008;    // data bits refused
inline constexpr int Bloqueada = 8010;      // held by another program
inline constexpr int EstadoCom = 8015;      // other settings refused
} // namespace ErroPorta

// One serial port, as the link drives it: open by path, then each setting
// on its own, so a refused one can be told apart. Received bytes are
// announced by readyRead in chunks of any size; the link frames answers
// from its own buffer. Two implementations: SerialPortQt (QSerialPort) and
// FakeSerialPort (scripted, on the program's Clock, for tests).
class SerialPort : public QObject
{
    Q_OBJECT

public:
    enum class Parity { None, Odd, Even };

    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // Opens the port at path (a device, or a link to one). Returns 0, or the
    // failure number: ErroPorta::PortaInvalida, PortaAberta or Bloqueada.
    virtual int open(const QString &path) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString path() const = 0;
    // The last open failed for lack of permission on the device (the user is
    // not in its group, on Debian "dialout"). It fails with Bloqueada, as a
    // port another program holds does. A port that cannot tell says no.
    virtual bool permissionDenied() const { return false; }

    // Settings of the open port, one by one; false when the port refuses.
    virtual bool setBaudRate(int bitsPerSecond) = 0;
    virtual bool setParity(Parity parity) = 0;
    virtual bool setDataBits(int bits) = 0;
    virtual bool setStopBits(int bits) = 0;
    // DTR up or down (the modem hangs up when it drops).
    virtual bool setDtr(bool on) = 0;

    // Writes the bytes as they are; returns the count written, -1 when the
    // port is closed or gone.
    virtual qint64 write(const QByteArray &bytes) = 0;
    // Everything received and not read yet (possibly nothing).
    virtual QByteArray readAll() = 0;

Q_SIGNALS:
    void readyRead();
    // The device went away (a USB adapter unplugged). The port is closed.
    void vanished();
};

// The path of port n (1 for COM1): the file or symbolic link named "COM" n
// in the station folder when there is one (a link to /dev/ttyUSB0, or to a
// simulator's pseudo-terminal), otherwise /dev/ttyS(n-1); on Windows the
// native name "COM" n.
QString NomePorta(int n, const QString &stationFolder);
// The station folder holds "COM" n (a file, or a link, even a dangling one).
// Never on Windows.
bool PortaNaEstacao(int n, const QString &stationFolder);
// The device a port path stands for now: the end of its links, or the path
// itself when it leads nowhere.
QString DispositivoPorta(const QString &path);
