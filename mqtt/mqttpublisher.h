#pragma once

#include "mqtt/mqttconnection.h"
#include "mqtt/mqttqueue.h"
#include "mqtt/mqttsettings.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

// The station's messages for the broker: each one goes into the queue
// first, in order, and leaves it only once the broker has taken it (its
// PUBACK for QoS 1). While connected, at most MaxEmVoo messages are out at
// once; after a loss the queue is sent again from its head.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxEmVoo = 200;

    explicit MqttPublisher(QString stationFolder, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Opens the queue and connects with these settings (when active); a
    // running connection is closed first. false when the queue cannot be
    // opened (falha() tells why).
    bool start(const MqttSettings &settings);
    void stop();
    bool running() const { return m_ativo; }
    const MqttSettings &settings() const { return m_settings; }

    // Queues a message for the topic under the base ("" for the base
    // itself). Nothing happens while not running.
    void publica(const QString &subtopic, const QByteArray &payload, bool retain, MqttQueue::Kind kind);
    // The messages of one event (a reading and its tags), queued at once.
    struct Saida
    {
        QString subtopic;
        QByteArray payload;
        bool retain = false;
        MqttQueue::Kind kind = MqttQueue::Kind::Outra;
    };
    void publica(const std::vector<Saida> &mensagens);
    QString topico(const QString &subtopic) const;

    // The connection's options for these settings: a certificate file named
    // relative to the station folder is found inside it, a full path as it is.
    static MqttConnection::Options opcoes(const QString &stationFolder, const MqttSettings &s);

    bool conectado() const;
    int emVoo() const { return int(m_emVoo.size()); }
    MqttQueue &fila() { return m_fila; }


Q_SIGNALS:
    // For the Info panel, once per episode (a refusal, an unreachable broker).
    void aviso(const QString &text);
    // A line for the failure log, once per episode.
    void falha(const QString &text);
    void conectadoMudou(bool connected);
    // The queue has no message left.
    void filaVazia();

private:
    bool enfileira(const Saida &m);
    void bombeia();
    void aoConectar();
    void aoFalhar(const QString &reason, bool refused);
    void aoPublicar(int mid);

    QString m_pasta;
    MqttSettings m_settings;
    MqttQueue m_fila;
    std::unique_ptr<MqttConnection> m_conexao;
    bool m_ativo = false;
    std::map<int, qint64> m_emVoo; // message id -> queue id
    qint64 m_ultimo = 0;           // the last queue id handed to the connection
    bool m_descartando = false;    // readings are being dropped (one line per episode)
    bool m_falhou = false;         // a failure was told since the last connection
    QString m_ultimaFalha;         // the failure told last
};
