#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>

class Ciclo;
class Database;
class ControllerStatus;
class MqttPublisher;
class OccurrenceLog;
class Principal;
class ReadingsStore;
struct OccurrenceEvent;

// What the station tells the broker: every stored reading with its tags,
// every occurrence, each controller's status row and its registry entry.
// It listens to the cycle, the occurrence log, the controllers' status and
// the registry's reloads, and changes nothing of theirs. A network client
// reads nothing itself: what it publishes are the readings it takes over
// from its server, as the readings store is given them.
class MqttStation : public QObject
{
    Q_OBJECT

public:
    MqttStation(Principal &principal, Ciclo &ciclo, ReadingsStore &store, OccurrenceLog &log,
                ControllerStatus &status, QObject *parent = nullptr);
    ~MqttStation() override;

    // Reads [MQTT] again and publishes as it says (nothing when not active,
    // nor on a network client without NoCliente).
    void carrega();
    bool publicando() const;
    MqttPublisher &publicador() { return *m_publicador; }

    // The registry's entry of every controller, when it differs from the one
    // published last.
    void publicaRegistro();
    void publicaLeitura(int noQdv, const QDateTime &quando);
    // The messages of one stored reading: "leitura" and every tag.
    static void publicaLeitura(MqttPublisher &publicador, Database &config, int noQdv, const QDateTime &quando);
    void publicaOcorrencia(const OccurrenceEvent &evento);
    void publicaEstado(int row);

private:
    Principal &m_principal;
    Ciclo &m_ciclo;
    ReadingsStore &m_store;
    ControllerStatus &m_status;
    int m_ouvinte = 0;               // the readings store's listener
    QHash<int, QDateTime> m_ultima;  // NoQDV -> the time of the reading published last
    std::unique_ptr<MqttPublisher> m_publicador;
    QHash<int, QByteArray> m_info; // NoQDV -> the info last published
};
