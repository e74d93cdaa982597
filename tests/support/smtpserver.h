#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real SMTP server for the tests: aiosmtpd (Debian python3-aiosmtpd) on
// 127.0.0.1, started on a free port or a given one. Each mail it accepts is
// saved as a JSON file (envelope, raw and decoded subject, Message-ID, Date,
// decoded body, whether the client logged in).
class SmtpTestServer
{
public:
    enum class Mode {
        Plain,        // no TLS, no login
        StartTlsAuth, // STARTTLS required, then AUTH with User/Password
        TlsAuth,      // TLS from the first byte (as on 465), then AUTH
        Hang,         // takes the connection and never answers
    };
    static inline const QString User = QStringLiteral("plantao");
    static inline const QString Password = QStringLiteral("s3nh@-Açude");

    SmtpTestServer();
    ~SmtpTestServer();

    // Starts the server; port 0 takes a free one. False with the reason.
    bool start(Mode mode, int port = 0, QString *error = nullptr);
    void stop();
    bool running() const { return m_proc.state() == QProcess::Running; }
    int port() const { return m_port; }
    // The certificate of the TLS modes (made by openssl on first start),
    // for the client's CA file.
    QString certificate() const;

    // The mails received so far, in order.
    QList<QJsonObject> messages() const;
    // Waits (handling events) until at least n mails are there.
    bool waitForMessages(int n, int ms = 15000) const;

private:
    bool makeCertificate(QString *error);

    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    Mode m_mode = Mode::Plain;
};
