#pragma once

#include "core/database.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The messages for the broker, kept in "Mqtt.db" in the station folder in
// the order they were made, until the broker has taken each one. A full
// queue drops its oldest readings to take a new message; occurrences and
// the rest are never dropped.
class MqttQueue
{
public:
    static inline const QString FileName = QStringLiteral("Mqtt.db");

    enum class Kind { Leitura = 0, Ocorrencia = 1, Outra = 2 };
    struct Message
    {
        qint64 id = 0;
        QString topic;
        QByteArray payload;
        bool retain = false;
        Kind kind = Kind::Outra;
    };

    MqttQueue();
    ~MqttQueue();

    // Opens (or makes) the queue of the station folder.
    bool open(const QString &stationFolder);
    bool isOpen() const { return m_db.isOpen(); }
    QString lastError() const { return m_db.lastError(); }

    // Appends a message; with limit messages already waiting, the oldest
    // readings go first to make room. The new id, or 0 when it could not be
    // stored; *dropped counts the readings let go.
    qint64 append(const QString &topic, const QByteArray &payload, bool retain, Kind kind, int limit,
                  int *dropped = nullptr);
    // A group of appends written at once (one commit).
    bool begin();
    bool commit();
    // Up to max messages after id, in order.
    std::vector<Message> after(qint64 id, int max) const;
    // The broker has taken the message.
    bool remove(qint64 id);
    int count() const { return m_count; }

private:
    Database m_db;
    int m_count = 0;
};
