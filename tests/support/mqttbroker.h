#pragma once

// A real mosquitto broker for the tests and the benchmark, on free loopback
// ports, with a password file and (on request) a TLS listener whose
// certificate is made here with openssl; and a subscriber (libmosquitto on
// its own thread) that keeps what it receives.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

namespace mqtttest {

inline int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

inline bool accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Processes events until done() or the time is up.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer t(ms);
    while (!done()) {
        if (t.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class Broker
{
public:
    static inline const QString User = QStringLiteral("estacao");
    static inline const QString Password = QStringLiteral("s3nh@ boa");

    // tls: a second listener with a certificate for "localhost" signed by a
    // CA made here (caFile()); clientCertificate: that listener asks for a
    // client certificate signed by the same CA (clientCert(), clientKey()).
    bool start(bool tls = false, bool clientCertificate = false)
    {
        if (!m_dir.isValid())
            return false;
        m_port = freePort();
        QFile pw(path(QStringLiteral("passwd")));
        pw.open(QIODevice::WriteOnly);
        pw.close();
        if (QProcess::execute(QStringLiteral("mosquitto_passwd"),
                              {QStringLiteral("-b"), pw.fileName(), User, Password}) != 0)
            return false;
        QString conf =
            QStringLiteral(
                "user root\npersistence false\nmax_queued_messages 0\nallow_anonymous false\npassword_file %1\n"
                "listener %2 127.0.0.1\n")
                .arg(pw.fileName())
                .arg(m_port);
        if (tls) {
            if (!makeCertificates())
                return false;
            m_tlsPort = freePort();
            conf += QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\nkeyfile %4\n")
                        .arg(m_tlsPort)
                        .arg(caFile(), path(QStringLiteral("server.crt")), path(QStringLiteral("server.key")));
            if (clientCertificate)
                conf += QStringLiteral("require_certificate true\n");
        }
        QFile c(path(QStringLiteral("mosquitto.conf")));
        if (!c.open(QIODevice::WriteOnly))
            return false;
        c.write(conf.toUtf8());
        c.close();
        return resume();
    }
    // Starts it again on the same ports (after stop()).
    bool resume()
    {
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
        if (!m_proc.waitForStarted(5000))
            return false;
        QDeadlineTimer t(5000);
        while (!accepts(m_port) || (m_tlsPort && !accepts(m_tlsPort))) {
            if (t.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
    ~Broker() { stop(); }

    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    QString caFile() const { return path(QStringLiteral("ca.crt")); }
    QString clientCert() const { return path(QStringLiteral("client.crt")); }
    QString clientKey() const { return path(QStringLiteral("client.key")); }
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

private:
    bool openssl(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }
    bool makeCertificates()
    {
        QFile ext(path(QStringLiteral("ext.cnf")));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Veltrix Test CA",
                        "-keyout", path("ca.key"), "-out", caFile()}) &&
               openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
                        path("server.key"), "-out", path("server.csr")}) &&
               openssl({"x509", "-req", "-in", path("server.csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
                        "-CAcreateserial", "-days", "2", "-extfile", ext.fileName(), "-out", path("server.crt")}) &&
               openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=veltrix", "-keyout", clientKey(),
                        "-out", path("client.csr")}) &&
               openssl({"x509", "-req", "-in", path("client.csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
                        "-CAcreateserial", "-days", "2", "-out", clientCert()});
    }

    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    int m_tlsPort = 0;
};

struct Message
{
    QString topic;
    QByteArray payload;
    bool retain = false;
};

class Subscriber
{
public:
    Subscriber()
    {
        mosquitto_lib_init();
        m_m = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(m_m, [](mosquitto *, void *obj, const mosquitto_message *msg) {
            auto *self = static_cast<Subscriber *>(obj);
            std::lock_guard lock(self->m_mutex);
            self->m_messages.push_back({QString::fromUtf8(msg->topic),
                                        QByteArray(static_cast<const char *>(msg->payload), msg->payloadlen),
                                        msg->retain});
        });
        mosquitto_connect_callback_set(m_m, [](mosquitto *, void *obj, int rc) {
            auto *self = static_cast<Subscriber *>(obj);
            std::lock_guard lock(self->m_mutex);
            self->m_connack = rc;
        });
        mosquitto_subscribe_callback_set(m_m, [](mosquitto *, void *obj, int, int, const int *) {
            auto *self = static_cast<Subscriber *>(obj);
            std::lock_guard lock(self->m_mutex);
            self->m_subscribed = true;
        });
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_m);
        mosquitto_loop_stop(m_m, false);
        mosquitto_destroy(m_m);
    }
    // Connects and subscribes to pattern (QoS 1); false when that did not happen in time.
    bool subscribe(int port, const QString &pattern, const QString &user = Broker::User,
                   const QString &password = Broker::Password)
    {
        mosquitto_username_pw_set(m_m, user.toUtf8().constData(), password.toUtf8().constData());
        if (mosquitto_connect(m_m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        mosquitto_loop_start(m_m);
        if (!waitFor([this]() { return connack() == 0; }, 5000))
            return false;
        mosquitto_subscribe(m_m, nullptr, pattern.toUtf8().constData(), 1);
        return waitFor([this]() {
            std::lock_guard lock(m_mutex);
            return m_subscribed;
        }, 5000);
    }
    int connack()
    {
        std::lock_guard lock(m_mutex);
        return m_connack;
    }
    std::vector<Message> messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<Message> on(const QString &topic)
    {
        std::vector<Message> out;
        for (const Message &m : messages())
            if (m.topic == topic)
                out.push_back(m);
        return out;
    }
    bool waitForCount(const QString &topic, size_t n, int ms)
    {
        return waitFor([&]() { return on(topic).size() >= n; }, ms);
    }
    size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_messages.clear();
    }

private:
    mosquitto *m_m = nullptr;
    std::mutex m_mutex;
    std::vector<Message> m_messages;
    int m_connack = -1;
    bool m_subscribed = false;
};

} // namespace mqtttest
