#include "mqtt/mqttpublisher.h"

#include "core/files.h"
#include "mqtt/mqttconnection.h"

#include <QDir>
#include <QFileInfo>

MqttPublisher::MqttPublisher(QString stationFolder, QObject *parent)
    : QObject(parent), m_pasta(std::move(stationFolder)), m_conexao(std::make_unique<MqttConnection>())
{
    connect(m_conexao.get(), &MqttConnection::connected, this, &MqttPublisher::aoConectar);
    connect(m_conexao.get(), &MqttConnection::failed, this, &MqttPublisher::aoFalhar);
    connect(m_conexao.get(), &MqttConnection::published, this, &MqttPublisher::aoPublicar);
}

MqttPublisher::~MqttPublisher() = default;

bool MqttPublisher::start(const MqttSettings &settings)
{
    stop();
    m_settings = settings;
    if (!settings.ativo)
        return true;
    if (!m_fila.isOpen() && !m_fila.open(m_pasta)) {
        Q_EMIT falha(
            QStringLiteral("A fila MQTT (%1) não pôde ser aberta: %2").arg(MqttQueue::FileName, m_fila.lastError()));
        return false;
    }
    m_conexao->start(opcoes(m_pasta, settings));
    m_ativo = true;
    return true;
}

MqttConnection::Options MqttPublisher::opcoes(const QString &stationFolder, const MqttSettings &settings)
{
    MqttConnection::Options o;
    o.host = settings.servidor;
    o.port = settings.porta;
    o.tls = settings.tls;
    const QDir pasta(stationFolder);
    // A name relative to the station folder stays inside it; a full path
    // (a CA the machine keeps under /etc/ssl) is taken as it is: the files
    // are only read, and the settings are the operator's own.
    auto arquivo = [&pasta, &o](const QString &nome) {
        const QString n = nome.trimmed();
        if (n.isEmpty())
            return QString();
        QString path;
        QString falta = QStringLiteral("o arquivo \"%1\" não está na pasta da estação").arg(n);
        if (QDir::isAbsolutePath(n)) {
            const QFileInfo fi(n);
            if (fi.isFile())
                path = fi.absoluteFilePath();
            falta = QStringLiteral("o arquivo \"%1\" não foi encontrado").arg(n);
        } else {
            path = Files::findInside(pasta, n);
        }
        if (path.isEmpty() && o.problem.isEmpty())
            o.problem = falta;
        return path;
    };
    o.caFile = arquivo(settings.arquivoCA);
    o.certFile = arquivo(settings.certificadoCliente);
    o.keyFile = arquivo(settings.chaveCliente);
    o.user = settings.usuario;
    o.password = settings.senha;
    o.clientId = settings.clienteId;
    o.willTopic = settings.topicoBase + QStringLiteral("/estado");
    o.qos = settings.qos;
    return o;
}

void MqttPublisher::stop()
{
    const bool estava = conectado();
    m_conexao->stop();
    m_ativo = false;
    m_falhou = false;
    m_ultimaFalha.clear();
    m_emVoo.clear();
    m_ultimo = 0;
    if (estava)
        Q_EMIT conectadoMudou(false);
}

bool MqttPublisher::conectado() const { return m_ativo && m_conexao->isConnected(); }

QString MqttPublisher::topico(const QString &subtopic) const
{
    return subtopic.isEmpty() ? m_settings.topicoBase : m_settings.topicoBase + QLatin1Char('/') + subtopic;
}

void MqttPublisher::publica(const QString &subtopic, const QByteArray &payload, bool retain, MqttQueue::Kind kind)
{
    if (!m_ativo)
        return;
    enfileira({subtopic, payload, retain, kind});
    if (m_emVoo.size() < size_t(MaxEmVoo))
        bombeia();
}

void MqttPublisher::publica(const std::vector<Saida> &mensagens)
{
    if (!m_ativo || mensagens.empty())
        return;
    const bool grupo = m_fila.begin();
    for (const Saida &m : mensagens)
        if (!enfileira(m))
            break;
    if (grupo && !m_fila.commit())
        Q_EMIT falha(QStringLiteral("A fila MQTT não aceitou uma mensagem: %1").arg(m_fila.lastError()));
    if (m_emVoo.size() < size_t(MaxEmVoo))
        bombeia();
}

bool MqttPublisher::enfileira(const Saida &m)
{
    int descartadas = 0;
    if (!m_fila.append(topico(m.subtopic), m.payload, m.retain, m.kind, m_settings.limiteFila, &descartadas)) {
        Q_EMIT falha(QStringLiteral("A fila MQTT não aceitou uma mensagem: %1").arg(m_fila.lastError()));
        return false;
    }
    if (descartadas > 0 && !m_descartando) {
        m_descartando = true;
        Q_EMIT falha(QStringLiteral("Fila MQTT cheia (%1 mensagens): as leituras mais antigas estão sendo descartadas.")
                         .arg(m_settings.limiteFila));
    }
    return true;
}

void MqttPublisher::bombeia()
{
    if (!conectado())
        return;
    while (m_emVoo.size() < size_t(MaxEmVoo)) {
        const std::vector<MqttQueue::Message> lote = m_fila.after(m_ultimo, MaxEmVoo - int(m_emVoo.size()));
        if (lote.empty())
            return;
        for (const MqttQueue::Message &msg : lote) {
            const int mid = m_conexao->publish(msg.topic, msg.payload, m_settings.qos, msg.retain);
            if (mid < 0)
                return;
            m_emVoo[mid] = msg.id;
            m_ultimo = msg.id;
        }
    }
}

void MqttPublisher::aoConectar()
{
    m_falhou = false;
    m_ultimaFalha.clear();
    m_emVoo.clear();
    m_ultimo = 0;
    // The state first, then the queue from its head.
    m_conexao->publish(topico(QStringLiteral("estado")), QByteArrayLiteral("online"), m_settings.qos, true);
    Q_EMIT conectadoMudou(true);
    bombeia();
}

void MqttPublisher::aoFalhar(const QString &reason, bool refused)
{
    // What was out is sent again, from the queue's head, at the next connection.
    m_emVoo.clear();
    m_ultimo = 0;
    const QString texto =
        QStringLiteral("Publicação MQTT em %1:%2: %3").arg(m_settings.servidor).arg(m_settings.porta).arg(reason);
    // One message per episode: the first failure after a connection (or
    // the start), and a refusal that says something new.
    if (!m_falhou || (refused && texto != m_ultimaFalha)) {
        m_falhou = true;
        m_ultimaFalha = texto;
        Q_EMIT aviso(texto);
        Q_EMIT falha(texto);
    }
    Q_EMIT conectadoMudou(false);
}

void MqttPublisher::aoPublicar(int mid)
{
    const auto it = m_emVoo.find(mid);
    if (it == m_emVoo.end())
        return;
    m_fila.remove(it->second);
    m_emVoo.erase(it);
    if (m_descartando && m_fila.count() < m_settings.limiteFila)
        m_descartando = false;
    // Refill in batches, not one query per message taken.
    if (m_emVoo.size() <= size_t(MaxEmVoo / 2))
        bombeia();
    if (m_fila.count() == 0)
        Q_EMIT filaVazia();
}
