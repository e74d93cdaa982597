/*
 * Simulates a serial port in memory. Writes and DTR changes are recorded with the clock's steady
 * time, while scripted bytes pass from deliver() through a clock callback to arrive(), which
 * buffers them until readAll() takes them. Settings and writes work only while the port is open. A
 * generation count, raised when the device vanishes, drops bytes that were scheduled before it
 * went.
 */
#include "link/fakeserialport.h"

#include "core/clock.h"

FakeSerialPort::FakeSerialPort(Clock &clock, QObject *parent) : SerialPort(parent), m_clock(clock) {}
FakeSerialPort::~FakeSerialPort() = default;

int FakeSerialPort::open(const QString &path)
{
    // This test comes before the scripted error is consumed, so the error stays pending for a
    // later open.
    if (m_open)
        return ErroPorta::PortaAberta;
    m_denied = false;
    // A scripted error serves one open only; m_denied keeps its reason until the next attempt on a
    // closed port.
    if (m_openError) {
        const int e = m_openError;
        m_denied = m_openDenied;
        m_openError = 0;
        m_openDenied = false;
        return e;
    }
    if (m_gone && !m_returns)
        return ErroPorta::PortaInvalida;
    m_gone = false;
    m_open = true;
    m_path = path;
    m_incoming.clear();
    ++m_opens;
    return 0;
}

void FakeSerialPort::close()
{
    m_open = false;
    m_incoming.clear();
}

bool FakeSerialPort::isOpen() const { return m_open; }
QString FakeSerialPort::path() const { return m_path; }

bool FakeSerialPort::refused(Setting s, int value) const
{
    // A negative stored value matches every value: refuse(Setting::DataBits) stores -1 and so
    // turns down 5 as well as 8.
    for (const auto &r : m_refused)
        if (r.first == s && (r.second < 0 || r.second == value))
            return true;
    return false;
}

bool FakeSerialPort::setBaudRate(int bitsPerSecond)
{
    if (!m_open || refused(Setting::BaudRate, bitsPerSecond) || bitsPerSecond <= 0)
        return false;
    m_baud = bitsPerSecond;
    return true;
}

bool FakeSerialPort::setParity(Parity parity)
{
    if (!m_open || refused(Setting::Parity, int(parity)))
        return false;
    m_parity = parity;
    return true;
}

bool FakeSerialPort::setDataBits(int bits)
{
    if (!m_open || refused(Setting::DataBits, bits) || bits < 5 || bits > 8)
        return false;
    m_dataBits = bits;
    return true;
}

bool FakeSerialPort::setStopBits(int bits)
{
    if (!m_open || refused(Setting::StopBits, bits) || bits < 1 || bits > 2)
        return false;
    m_stopBits = bits;
    return true;
}

bool FakeSerialPort::setDtr(bool on)
{
    if (!m_open)
        return false;
    // Only real changes are recorded; DTR starts off, so a first setDtr(false) adds no entry.
    if (on != m_dtrOn)
        m_dtr.append({m_clock.steadyMs(), on});
    m_dtrOn = on;
    return true;
}

qint64 FakeSerialPort::write(const QByteArray &bytes)
{
    if (!m_open)
        return -1;
    m_writes.append({m_clock.steadyMs(), bytes});
    // The write is already recorded here, so the responder finds it in writes().
    if (m_responder)
        m_responder(*this, bytes);
    return bytes.size();
}

QByteArray FakeSerialPort::readAll()
{
    QByteArray out;
    out.swap(m_incoming);
    return out;
}

void FakeSerialPort::deliver(const QByteArray &bytes, int ms, int gapMs)
{
    const quint64 gen = m_generation;
    if (gapMs <= 0) {
        m_clock.callAfter(ms, this, [this, bytes, gen]() { arrive(bytes, gen); });
        return;
    }
    // Each byte gets its own callback: three bytes with ms 100 and gapMs 20 arrive at 100, 120 and
    // 140 ms.
    for (int i = 0; i < bytes.size(); ++i) {
        const QByteArray one = bytes.mid(i, 1);
        m_clock.callAfter(ms + i * gapMs, this, [this, one, gen]() { arrive(one, gen); });
    }
}

void FakeSerialPort::arrive(const QByteArray &bytes, quint64 generation)
{
    // close() leaves the generation alone, so bytes still under way reach a port reopened in time;
    // after vanish() they are dropped.
    if (generation != m_generation || !m_open)
        return;
    m_incoming += bytes;
    Q_EMIT readyRead();
}

void FakeSerialPort::setResponder(std::function<void(FakeSerialPort &, const QByteArray &)> responder)
{
    m_responder = std::move(responder);
}

void FakeSerialPort::setOpenError(int number, bool permissionDenied)
{
    m_openError = number;
    m_openDenied = permissionDenied;
}

void FakeSerialPort::refuse(Setting setting, int value) { m_refused.append({setting, value}); }

void FakeSerialPort::vanish()
{
    m_gone = true;
    m_open = false;
    m_incoming.clear();
    // Raised before the signal, so a slot that reopens the port at once gets none of the old
    // bytes.
    ++m_generation;
    Q_EMIT vanished();
}

void FakeSerialPort::setReturns(bool returns) { m_returns = returns; }

QByteArray FakeSerialPort::written() const
{
    QByteArray all;
    for (const Write &w : m_writes)
        all += w.bytes;
    return all;
}

void FakeSerialPort::clearWrites() { m_writes.clear(); }
