/*
 * Serves the master side of a pseudo-terminal and swaps between two modes. While no client holds
 * the slave, m_reopenTimer runs watchReopen; once one appears, the notifier drives readMaster,
 * which emits received and portReset and goes back to waiting when a read fails. Output takes a
 * separate path: send queues bytes in m_out with due times on m_clock, schedule arms m_outTimer
 * for the front one, and flushDue writes what is due and schedules again.
 */
#include "sim/pty.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_reopenTimer.setInterval(10);
    connect(&m_reopenTimer, &QTimer::timeout, this, &PseudoTerminal::watchReopen);
    m_outTimer.setSingleShot(true);
    m_outTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outTimer, &QTimer::timeout, this, &PseudoTerminal::flushDue);
}

PseudoTerminal::~PseudoTerminal() { close(); }

bool PseudoTerminal::open(const QString &linkPath, QString *error)
{
    // Closes the master and resets it to -1. The callers build their message before this runs, so
    // ::close cannot overwrite the errno they report.
    auto fail = [&](const QString &what) {
        if (error)
            *error = what;
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return false;
    };
    // O_NONBLOCK is what lets the loop in readMaster end with EAGAIN instead of blocking the event
    // loop.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0)
        return fail(QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail(QStringLiteral("grantpt/unlockpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail(QStringLiteral("ptsname: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_slaveName = QString::fromLocal8Bit(name);

    // Settings of the slave side, made through the master: raw bytes, and
    // external processing so that every change of the settings is reported
    // to the master in packet mode.
    termios t {};
    if (::tcgetattr(m_master, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_lflag |= EXTPROC;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(m_master, TCSANOW, &t);
    }
    int on = 1;
    if (::ioctl(m_master, TIOCPKT, &on) != 0)
        return fail(QStringLiteral("TIOCPKT: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));

    const QByteArray link = QFile::encodeName(linkPath);
    struct stat st {};
    // lstat looks at the link itself, so a link whose terminal is gone is still found; stat would
    // fail on it, and symlink would then stop on the existing name.
    if (::lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return fail(QStringLiteral("%1 já existe e não é um link; nada foi alterado.").arg(linkPath));
        ::unlink(link.constData());
    }
    if (::symlink(name, link.constData()) != 0)
        return fail(QStringLiteral("não foi possível criar o link %1: %2")
                        .arg(linkPath, QString::fromLocal8Bit(std::strerror(errno))));
    m_linkPath = linkPath;

    m_read = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    m_read->setEnabled(false);
    connect(m_read, &QSocketNotifier::activated, this, &PseudoTerminal::readMaster);
    m_clientGone = true;
    m_reopenTimer.start();
    return true;
}

void PseudoTerminal::close()
{
    if (!m_linkPath.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_linkPath);
        char target[512];
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        // readlink adds no terminator, so the target is built from its length n. A link that has
        // since been pointed at another terminal differs here and stays.
        if (n > 0 && QByteArray(target, int(n)) == QFile::encodeName(m_slaveName))
            ::unlink(link.constData());
        m_linkPath.clear();
    }
    m_reopenTimer.stop();
    m_outTimer.stop();
    delete m_read;
    m_read = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

void PseudoTerminal::readMaster()
{
    // In packet mode each read starts with one status byte, which leaves room for 4096 bytes of
    // data.
    char buf[4097];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            const unsigned char status = static_cast<unsigned char>(buf[0]);
            if (status == TIOCPKT_DATA) {
                if (n > 1)
                    Q_EMIT received(QByteArray(buf + 1, int(n - 1)));
            } else if (status & TIOCPKT_IOCTL) {
                Q_EMIT portReset();
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // EIO: no client holds the slave side any more.
        m_clientGone = true;
        // A hung-up descriptor stays ready for reading, so an enabled notifier would fire without
        // end. The queue is emptied as well, or the next client would receive answers meant for
        // the last one.
        m_read->setEnabled(false);
        m_out.clear();
        m_reopenTimer.start();
        Q_EMIT portReset();
        return;
    }
}

void PseudoTerminal::watchReopen()
{
    pollfd p {m_master, POLLIN, 0};
    // POLLHUP is reported without being asked for, and lasts while the slave side is closed.
    if (::poll(&p, 1, 0) < 0 || (p.revents & POLLHUP))
        return;
    m_reopenTimer.stop();
    // Set before reading, because readMaster may find the client gone again and must have the last
    // word on this state.
    m_clientGone = false;
    m_read->setEnabled(true);
    readMaster();
}

void PseudoTerminal::send(const QByteArray &data, int delayMs, double gapMs)
{
    if (data.isEmpty())
        return;
    const double now = m_clock.nsecsElapsed() / 1e6;
    const double step = std::max(gapMs, m_charMs);
    // Stays 0 when line pacing alone sets the distance, which lets flushDue send several late
    // bytes in one write.
    const double gap = gapMs > m_charMs ? gapMs : 0;
    // At 9600 bit/s m_charMs is about 1.04. Three bytes sent at 100 with a delay of 20 fall due at
    // 120, 121.04 and 122.08; a further send at 110 without delay starts at 123.13.
    double due = m_out.empty() ? now : std::max(now, m_out.back().due + m_charMs);
    due += delayMs;
    bool first = true;
    for (char c : data) {
        m_out.push_back({c, due, first ? 0 : gap});
        due += step;
        first = false;
    }
    schedule();
}

void PseudoTerminal::discardOutput()
{
    m_out.clear();
    m_outTimer.stop();
}

void PseudoTerminal::schedule()
{
    if (m_out.empty()) {
        m_outTimer.stop();
        return;
    }
    const double now = m_clock.nsecsElapsed() / 1e6;
    const double wait = m_out.front().due - now;
    // Rounds up to whole milliseconds, so a wait of 0.3 becomes 1 and the timer does not spin on
    // 0.
    m_outTimer.start(wait <= 0 ? 0 : int(wait + 0.999));
}

void PseudoTerminal::flushDue()
{
    const double now = m_clock.nsecsElapsed() / 1e6;
    QByteArray chunk;
    while (!m_out.empty() && m_out.front().due <= now + 0.05) {
        chunk.append(m_out.front().byte);
        m_out.pop_front();
        // A slow controller's gap counts from the character actually sent,
        // so a late timer never brings two characters closer together.
        if (!m_out.empty() && m_out.front().gap > 0) {
            // With a gap of 5, a byte due at 100 but sent at 103 moves the next from 105 to 108.
            // The break then leaves that byte for a later timer run.
            m_out.front().due = std::max(m_out.front().due, now + m_out.front().gap);
            break;
        }
    }
    if (!chunk.isEmpty() && m_master >= 0 && !m_clientGone) {
        const ssize_t n = ::write(m_master, chunk.constData(), size_t(chunk.size()));
        // A failed write counts as nothing written. The unsent bytes go back to the front from
        // last to first, which keeps their order: of "ABCD" with one written, D, C and B are
        // pushed and B leads again.
        const qsizetype written = n < 0 ? 0 : qsizetype(n);
        if (written < chunk.size()) {
            // The client is not reading fast enough: keep the rest and retry soon.
            for (qsizetype i = chunk.size() - 1; i >= written; --i)
                m_out.push_front({chunk.at(i), now + 2, 0});
        }
    }
    schedule();
}
