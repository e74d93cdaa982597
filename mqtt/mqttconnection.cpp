#include "mqtt/mqttconnection.h"

#include <QPointer>

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, []() { mosquitto_lib_init(); });
}

QString errorText(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO) {
        switch (savedErrno) {
        case ECONNREFUSED:
            return QStringLiteral("conexão recusada (nenhum servidor MQTT nesta porta)");
        case ETIMEDOUT:
            return QStringLiteral("o servidor não respondeu a tempo");
        case EHOSTUNREACH:
        case ENETUNREACH:
            return QStringLiteral("servidor inalcançável pela rede");
        case ECONNRESET:
        case EPIPE:
            return QStringLiteral("a conexão foi interrompida pelo servidor");
        default:
            return QString::fromLocal8Bit(std::strerror(savedErrno));
        }
    }
    if (rc == MOSQ_ERR_CONN_LOST)
        return QStringLiteral("a conexão foi interrompida");
    if (rc == MOSQ_ERR_TLS)
        return QStringLiteral("falha na negociação TLS (certificado ou chave)");
    if (rc == MOSQ_ERR_EAI)
        return QStringLiteral("nome do servidor não encontrado");
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// A client handle with the options, the credentials and the last will set.
mosquitto *makeHandle(const MqttConnection::Options &o, void *context, QString *error)
{
    initLibrary();
    if (!o.problem.isEmpty()) {
        *error = o.problem;
        return nullptr;
    }
    const QByteArray id = o.clientId.toUtf8();
    mosquitto *m = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, context);
    if (!m) {
        *error = QStringLiteral("sem memória para o cliente MQTT");
        return nullptr;
    }
    mosquitto_threaded_set(m, true);
    mosquitto_max_inflight_messages_set(m, 0);
    if (!o.user.isEmpty())
        mosquitto_username_pw_set(m, o.user.toUtf8().constData(),
                                  o.password.isEmpty() ? nullptr : o.password.toUtf8().constData());
    if (o.tls) {
        const QByteArray ca = o.caFile.toLocal8Bit(), cert = o.certFile.toLocal8Bit(), key = o.keyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(m, ca.isEmpty() ? nullptr : ca.constData(),
                                         ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("configuração TLS inválida (%1)").arg(errorText(rc, errno));
            mosquitto_destroy(m);
            return nullptr;
        }
    }
    if (!o.willTopic.isEmpty())
        mosquitto_will_set(m, o.willTopic.toUtf8().constData(), 7, "offline", o.qos, true);
    return m;
}

} // namespace

struct MqttConnection::Worker
{
    Options options;
    // Which start() of the owner this is: what an earlier one posted late is dropped.
    int generation = 0;
    // The connection this one replaces: it leaves the broker first, so its
    // "offline" never follows this one's "online".
    std::shared_ptr<Worker> previous;
    // The owner, while it listens; the signals go to its thread.
    std::mutex ownerMutex;
    QPointer<MqttConnection> owner;
    // The handle of the connection now up, shared with publish().
    std::mutex handleMutex;
    mosquitto *handle = nullptr;
    int serial = 0;
    // Stop request and the end of the thread.
    std::mutex stateMutex;
    std::condition_variable wake;
    bool stop = false;
    bool done = false;
    // Outcome of the connection being tried (the client's thread only).
    bool accepted = false;
    int refusal = 0;
    int farewellMid = -1;
    bool farewellDone = false;

    void post(std::function<void(MqttConnection *)> fn)
    {
        std::lock_guard lock(ownerMutex);
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner.data(),
            [o = owner, g = generation, fn = std::move(fn)]() {
                if (o && o->m_generation == g)
                    fn(o.data());
            },
            Qt::QueuedConnection);
    }
    bool stopping()
    {
        std::lock_guard lock(stateMutex);
        return stop;
    }
    // Waits ms or until stopped; true when stopped.
    bool pause(int ms)
    {
        std::unique_lock lock(stateMutex);
        return wake.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return stop; });
    }
};

MqttConnection::MqttConnection(QObject *parent) : QObject(parent) {}

MqttConnection::~MqttConnection()
{
    if (!m_worker)
        return;
    std::shared_ptr<Worker> w = m_worker;
    stop();
    std::unique_lock lock(w->stateMutex);
    w->wake.wait_for(lock, std::chrono::seconds(1), [&w]() { return w->done; });
}

void MqttConnection::start(const Options &options)
{
    stop();
    auto w = std::make_shared<Worker>();
    w->previous = m_worker;
    w->generation = ++m_generation;
    w->options = options;
    w->owner = this;
    m_worker = w;
    m_connected = false;
    std::thread(&MqttConnection::run, w).detach();
}

void MqttConnection::stop()
{
    if (!m_worker)
        return;
    {
        std::lock_guard lock(m_worker->ownerMutex);
        m_worker->owner = nullptr;
    }
    {
        std::lock_guard lock(m_worker->stateMutex);
        m_worker->stop = true;
    }
    m_worker->wake.notify_all();
    m_connected = false;
    ++m_generation;
}

int MqttConnection::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (!m_worker || !m_connected)
        return -1;
    std::lock_guard lock(m_worker->handleMutex);
    if (!m_worker->handle || m_worker->serial != m_serial)
        return -1;
    int mid = 0;
    const int rc = mosquitto_publish(m_worker->handle, &mid, topic.toUtf8().constData(), int(payload.size()),
                                     payload.constData(), qos, retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

QString MqttConnection::refusalText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("versão do protocolo recusada pelo servidor");
    case 2:
        return QStringLiteral("identificador do cliente recusado pelo servidor");
    case 3:
        return QStringLiteral("servidor MQTT indisponível");
    case 4:
        return QStringLiteral("usuário ou senha recusados pelo servidor");
    case 5:
        return QStringLiteral("acesso não autorizado pelo servidor");
    default:
        return QStringLiteral("conexão recusada pelo servidor (código %1)").arg(code);
    }
}

void MqttConnection::run(std::shared_ptr<Worker> w)
{
    if (w->previous) {
        std::unique_lock lock(w->previous->stateMutex);
        w->previous->wake.wait_for(lock, std::chrono::seconds(5), [&w]() { return w->previous->done; });
        lock.unlock();
        w->previous.reset();
    }
    const Options &o = w->options;
    const QByteArray host = o.host.toUtf8();
    const QByteArray willTopic = o.willTopic.toUtf8();
    int delay = 1000;
    while (!w->stopping()) {
        QString error;
        mosquitto *m = makeHandle(o, w.get(), &error);
        int rc = MOSQ_ERR_INVAL;
        if (m) {
            mosquitto_connect_callback_set(m, [](mosquitto *, void *obj, int code) {
                auto *w = static_cast<Worker *>(obj);
                if (code == 0) {
                    w->accepted = true;
                    w->post([serial = w->serial](MqttConnection *c) {
                        c->m_serial = serial;
                        c->m_connected = true;
                        Q_EMIT c->connected();
                    });
                } else {
                    w->refusal = code;
                    w->post([code](MqttConnection *c) {
                        c->m_connected = false;
                        Q_EMIT c->failed(refusalText(code), true);
                    });
                }
            });
            mosquitto_publish_callback_set(m, [](mosquitto *, void *obj, int mid) {
                auto *w = static_cast<Worker *>(obj);
                if (mid == w->farewellMid) {
                    w->farewellDone = true;
                    return;
                }
                w->post([serial = w->serial, mid](MqttConnection *c) {
                    if (c->m_serial == serial)
                        Q_EMIT c->published(mid);
                });
            });
            errno = 0;
            rc = mosquitto_connect(m, host.constData(), o.port, o.keepAlive);
            if (rc != MOSQ_ERR_SUCCESS)
                error = errorText(rc, errno);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            if (m)
                mosquitto_destroy(m);
            w->post([error](MqttConnection *c) {
                c->m_connected = false;
                Q_EMIT c->failed(error, false);
            });
            if (w->pause(delay))
                break;
            delay = std::min(delay * 2, 60000);
            continue;
        }
        {
            std::lock_guard lock(w->handleMutex);
            ++w->serial;
            w->handle = m;
        }
        w->accepted = false;
        w->refusal = 0;
        while (!w->stopping()) {
            errno = 0;
            rc = mosquitto_loop(m, 100, 1);
            if (rc != MOSQ_ERR_SUCCESS)
                break;
        }
        const int savedErrno = errno;
        const bool stopping = w->stopping();
        if (stopping && w->accepted && !willTopic.isEmpty()) {
            // A clean leave sends no will: say "offline" first.
            w->farewellDone = false;
            if (mosquitto_publish(m, &w->farewellMid, willTopic.constData(), 7, "offline", o.qos, true) ==
                MOSQ_ERR_SUCCESS) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
                while (!w->farewellDone && std::chrono::steady_clock::now() < until &&
                       mosquitto_loop(m, 50, 1) == MOSQ_ERR_SUCCESS) {
                }
            }
            mosquitto_disconnect(m);
            mosquitto_loop(m, 50, 1);
        }
        {
            std::lock_guard lock(w->handleMutex);
            w->handle = nullptr;
        }
        mosquitto_destroy(m);
        if (stopping)
            break;
        if (w->refusal == 0) {
            const QString why = w->accepted ? QStringLiteral("conexão perdida (%1)").arg(errorText(rc, savedErrno))
                                            : errorText(rc, savedErrno);
            w->post([why](MqttConnection *c) {
                c->m_connected = false;
                Q_EMIT c->failed(why, false);
            });
        }
        if (w->accepted)
            delay = 1000;
        if (w->pause(delay))
            break;
        if (!w->accepted)
            delay = std::min(delay * 2, 60000);
    }
    std::lock_guard lock(w->stateMutex);
    w->done = true;
    w->wake.notify_all();
}

QString MqttConnection::probe(const Options &options, int timeoutMs, bool *ok)
{
    struct Answer
    {
        int code = -1;
    } answer;
    if (ok)
        *ok = false;
    Options o = options;
    o.willTopic.clear();
    QString error;
    mosquitto *m = makeHandle(o, &answer, &error);
    if (!m)
        return error;
    mosquitto_connect_callback_set(m,
                                   [](mosquitto *, void *obj, int code) { static_cast<Answer *>(obj)->code = code; });
    errno = 0;
    int rc = mosquitto_connect(m, o.host.toUtf8().constData(), o.port, o.keepAlive);
    QString text;
    if (rc != MOSQ_ERR_SUCCESS) {
        text =
            QStringLiteral("Não foi possível conectar a %1:%2: %3").arg(o.host).arg(o.port).arg(errorText(rc, errno));
    } else {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (answer.code < 0 && std::chrono::steady_clock::now() < until) {
            errno = 0;
            rc = mosquitto_loop(m, 100, 1);
            if (rc != MOSQ_ERR_SUCCESS && answer.code < 0) {
                text = QStringLiteral("Conexão interrompida por %1:%2: %3")
                           .arg(o.host)
                           .arg(o.port)
                           .arg(errorText(rc, errno));
                break;
            }
        }
        if (answer.code == 0) {
            text = QStringLiteral("Conexão aceita pelo servidor %1:%2.").arg(o.host).arg(o.port);
            if (ok)
                *ok = true;
            mosquitto_disconnect(m);
            mosquitto_loop(m, 50, 1);
        } else if (answer.code > 0) {
            text = QStringLiteral("Conexão recusada: %1.").arg(refusalText(answer.code));
        } else if (text.isEmpty()) {
            text = QStringLiteral("O servidor %1:%2 não respondeu.").arg(o.host).arg(o.port);
        }
    }
    mosquitto_destroy(m);
    return text;
}
