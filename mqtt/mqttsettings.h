#pragma once

#include <QString>

// The station's publishing to an MQTT broker: the section [MQTT] of
// "Veltrix.ini". Off unless Ativo; a network client station publishes only
// with NoCliente.
struct MqttSettings
{
    static inline const QString Section = QStringLiteral("MQTT");

    bool ativo = false;
    QString servidor;
    int porta = 1883;
    bool tls = false;
    // A name or path relative to the station folder (and inside it), or a
    // full path.
    QString arquivoCA;
    QString certificadoCliente;
    QString chaveCliente;
    QString usuario;
    QString senha;
    QString clienteId;
    QString topicoBase;
    int qos = 1;
    int limiteFila = 100000;
    bool noCliente = false;

    // The section as stored, with the defaults for the keys it lacks.
    static MqttSettings read(const QString &stationFolder);
    // Writes every key of the section (the rest of the file is kept).
    bool write(const QString &stationFolder, QString *error = nullptr) const;

    // "veltrix-" host "-" a hash of the station folder.
    static QString defaultClientId(const QString &stationFolder);
    // "veltrix/" and the station folder's name, every character outside
    // [A-Za-z0-9_-] made "_".
    static QString defaultTopicBase(const QString &stationFolder);
    static int defaultPort(bool tls) { return tls ? 8883 : 1883; }
};
