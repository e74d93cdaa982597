#include "link/serialportqt.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

// The slave side of a pseudo-terminal (/dev/pts/n), reached directly or
// through a link in the station folder.
bool pseudoTerminal(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.startsWith(QLatin1String("/dev/pts/")) || real == QLatin1String("/dev/ptmx");
}

} // namespace

SerialPortQt::SerialPortQt(QObject *parent) : SerialPort(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

SerialPortQt::~SerialPortQt()
{
    // The port closes here at the end of the program: what was written just
    // before (the lone CR that makes a dialling modem give up) still goes.
    // Nobody hears of the port any more.
    disconnect(m_port, nullptr, this, nullptr);
    close();
}

int SerialPortQt::open(const QString &path)
{
    if (m_port->isOpen())
        return ErroPorta::PortaAberta;
    m_path = path;
    m_pty = false;
    m_denied = false;
    // Open first with whatever the device has; each setting comes after, so
    // a refused one does not close the port without saying which.
    m_port->setPortName(path);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError e = m_port->error();
        m_port->clearError();
        switch (e) {
        case QSerialPort::PermissionError:
            // Qt gives one error for a port held elsewhere and for one the
            // user may not open; the device's modes tell them apart.
#ifdef Q_OS_UNIX
            m_denied = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#endif
            return ErroPorta::Bloqueada;
        case QSerialPort::OpenError:
            return ErroPorta::PortaAberta;
        default:
            return ErroPorta::PortaInvalida;
        }
    }
    m_pty = pseudoTerminal(path);
    return 0;
}

void SerialPortQt::close()
{
    if (m_port->isOpen()) {
        // QSerialPort writes from its own buffer when the event loop lets it,
        // and closing drops what is still there. Hand it to the device first,
        // waiting at most FlushMs in all (a few bytes take no time; a device
        // that takes nothing must not hold the program).
        QElapsedTimer t;
        t.start();
        m_port->flush();
        while (m_port->bytesToWrite() > 0 && t.elapsed() < FlushMs)
            if (!m_port->waitForBytesWritten(int(FlushMs - t.elapsed())))
                break;
        m_port->close();
    }
    m_port->clearError();
}

bool SerialPortQt::isOpen() const { return m_port->isOpen(); }
QString SerialPortQt::path() const { return m_path; }

bool SerialPortQt::accepted(bool ok)
{
    // Only a pseudo-terminal is let off a setting it cannot carry; a real
    // port that cannot take a speed or framing has refused it.
    if (!ok && m_pty && m_port->error() == QSerialPort::UnsupportedOperationError) {
        m_port->clearError();
        return true;
    }
    if (!ok)
        m_port->clearError();
    return ok;
}

bool SerialPortQt::setBaudRate(int bitsPerSecond)
{
    if (!m_port->isOpen() || bitsPerSecond <= 0)
        return false;
    return accepted(m_port->setBaudRate(bitsPerSecond));
}

bool SerialPortQt::setParity(Parity parity)
{
    if (!m_port->isOpen())
        return false;
    // A pseudo-terminal carries no parity.
    if (m_pty)
        return true;
    const QSerialPort::Parity p = parity == Parity::Odd    ? QSerialPort::OddParity
                                  : parity == Parity::Even ? QSerialPort::EvenParity
                                                           : QSerialPort::NoParity;
    return accepted(m_port->setParity(p));
}

bool SerialPortQt::setDataBits(int bits)
{
    if (!m_port->isOpen() || bits < 5 || bits > 8)
        return false;
    // A pseudo-terminal always carries eight bits.
    if (m_pty)
        return true;
    return accepted(m_port->setDataBits(QSerialPort::DataBits(bits)));
}

bool SerialPortQt::setStopBits(int bits)
{
    if (!m_port->isOpen() || (bits != 1 && bits != 2))
        return false;
    return accepted(m_port->setStopBits(bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop));
}

bool SerialPortQt::setDtr(bool on)
{
    if (!m_port->isOpen())
        return false;
    // A pseudo-terminal has no modem lines. The nearest it has to a DTR drop
    // is a change of its settings, which the far end sees (the simulator's
    // modem hangs up on one, as a modem does when DTR drops): the speed is
    // applied again. Never an error.
    if (m_pty) {
        if (!on) {
            m_port->setBaudRate(m_port->baudRate());
            m_port->clearError();
        }
        return true;
    }
    return accepted(m_port->setDataTerminalReady(on));
}

qint64 SerialPortQt::write(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return -1;
    return m_port->write(bytes);
}

QByteArray SerialPortQt::readAll()
{
    if (!m_port->isOpen())
        return {};
    return m_port->readAll();
}

void SerialPortQt::onError(int error)
{
    // The device went away: an adapter unplugged gives a resource error, the
    // far end of a pseudo-terminal closing gives read errors, one after the
    // other for as long as the port stays open. Close it and say so; the link
    // opens it again on the next request. What was being exchanged is then
    // found unanswered by the silence and attempt rules.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && m_port->isOpen()) {
        m_port->clearError();
        m_port->close();
        Q_EMIT vanished();
    }
}
