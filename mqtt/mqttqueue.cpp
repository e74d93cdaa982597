#include "mqtt/mqttqueue.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

static void initMqttSchema() { Q_INIT_RESOURCE(mqtt); }

MqttQueue::MqttQueue() = default;
MqttQueue::~MqttQueue() = default;

bool MqttQueue::open(const QString &stationFolder)
{
    initMqttSchema();
    QFile f(QStringLiteral(":/mqtt/mqtt.sql"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString schema = QString::fromUtf8(f.readAll());
    if (!m_db.open(QDir(stationFolder).filePath(FileName), true))
        return false;
    // The queue is written on every message: a write-ahead log keeps the
    // insert cheap, and a commit that survives a crash of the program.
    m_db.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    m_db.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (!m_db.execScript(schema)) {
        m_db.close();
        return false;
    }
    QSqlQuery q(m_db.connection());
    m_count = q.exec(QStringLiteral("SELECT COUNT(*) FROM Mensagem")) && q.next() ? q.value(0).toInt() : 0;
    return true;
}

qint64 MqttQueue::append(const QString &topic, const QByteArray &payload, bool retain, Kind kind, int limit,
                         int *dropped)
{
    if (dropped)
        *dropped = 0;
    if (!m_db.isOpen())
        return 0;
    if (m_count >= limit) {
        QSqlQuery q(m_db.connection());
        q.prepare(QStringLiteral("DELETE FROM Mensagem WHERE Id IN "
                                 "(SELECT Id FROM Mensagem WHERE Tipo = 0 ORDER BY Id LIMIT ?)"));
        q.addBindValue(m_count - limit + 1);
        if (q.exec()) {
            const int n = q.numRowsAffected();
            m_count -= n;
            if (dropped)
                *dropped = n;
        }
    }
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("INSERT INTO Mensagem (Topico, Carga, Retido, Tipo) VALUES (?, ?, ?, ?)"));
    q.addBindValue(topic);
    q.addBindValue(payload);
    q.addBindValue(retain ? 1 : 0);
    q.addBindValue(int(kind));
    if (!q.exec())
        return 0;
    ++m_count;
    return q.lastInsertId().toLongLong();
}

bool MqttQueue::begin() { return m_db.isOpen() && m_db.exec(QStringLiteral("BEGIN")); }

bool MqttQueue::commit()
{
    if (m_db.exec(QStringLiteral("COMMIT")))
        return true;
    // Nothing of the group stays half written.
    m_db.exec(QStringLiteral("ROLLBACK"));
    QSqlQuery q(m_db.connection());
    m_count = q.exec(QStringLiteral("SELECT COUNT(*) FROM Mensagem")) && q.next() ? q.value(0).toInt() : 0;
    return false;
}

std::vector<MqttQueue::Message> MqttQueue::after(qint64 id, int max) const
{
    std::vector<Message> out;
    if (!m_db.isOpen())
        return out;
    QSqlQuery q(m_db.connection());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT Id, Topico, Carga, Retido, Tipo FROM Mensagem WHERE Id > ? ORDER BY Id LIMIT ?"));
    q.addBindValue(id);
    q.addBindValue(max);
    if (!q.exec())
        return out;
    while (q.next()) {
        Message m;
        m.id = q.value(0).toLongLong();
        m.topic = q.value(1).toString();
        m.payload = q.value(2).toByteArray();
        m.retain = q.value(3).toInt() != 0;
        m.kind = Kind(q.value(4).toInt());
        out.push_back(std::move(m));
    }
    return out;
}

bool MqttQueue::remove(qint64 id)
{
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("DELETE FROM Mensagem WHERE Id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        return false;
    if (q.numRowsAffected() > 0)
        --m_count;
    return true;
}
