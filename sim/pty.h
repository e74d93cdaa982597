#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QSocketNotifier;

// The simulator's end of the line: a pseudo-terminal whose slave side is
// reached through a symbolic link (for example STATION/COM1).
//
// The slave runs in raw mode with external processing on and the master in
// packet mode, so a client that (re)opens or reconfigures the port is seen:
// a serial port drops DTR when it is closed, and this is how a hang-up by DTR
// shows on a line that has no DTR. When the client closes its side the
// master reads fail until someone opens it again; the terminal keeps
// serving and watches for the reopening.
//
// Output is queued with a due time per character, which gives the answer
// delay, the pacing at the line's speed and the gaps of a slow controller.
class PseudoTerminal : public QObject
{
    Q_OBJECT

public:
    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    // Creates the terminal and the link; a stale link (or any symbolic link)
    // at path is replaced, any other file there is left alone. False with a
    // message in error.
    bool open(const QString &linkPath, QString *error);
    // Removes the link (if it still points at this terminal) and closes.
    void close();
    QString slaveName() const { return m_slaveName; }
    QString linkPath() const { return m_linkPath; }

    // Characters per second at the line's speed (bits / 10); 0 sends without pacing.
    void setSpeed(int bitsPerSecond) { m_charMs = bitsPerSecond > 0 ? 10000.0 / bitsPerSecond : 0.0; }

    // Queues data: its first character goes out delayMs after the end of what
    // is already queued (or after now), the next ones gapMs apart (at least
    // the pacing of the line's speed).
    void send(const QByteArray &data, int delayMs = 0, double gapMs = 0);
    // Forgets what is still queued.
    void discardOutput();
    bool outputPending() const { return !m_out.empty(); }

Q_SIGNALS:
    void received(const QByteArray &data);
    // The client opened, reconfigured or closed the port: DTR went down.
    void portReset();

private:
    struct Pending {
        char byte;
        double due; // ms on m_clock
        double gap; // at least this long after the character before it went out
    };
    void readMaster();
    void flushDue();
    void watchReopen();
    void schedule();

    int m_master = -1;
    QString m_slaveName;
    QString m_linkPath;
    QSocketNotifier *m_read = nullptr;
    QTimer m_reopenTimer;
    QTimer m_outTimer;
    QElapsedTimer m_clock;
    std::deque<Pending> m_out;
    double m_charMs = 0;
    bool m_clientGone = true;
};
