#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// One client of an MQTT broker (libmosquitto), run on its own thread: it
// connects, keeps the connection and connects again after a loss or a
// refusal, with a wait that doubles up to a minute. What happens comes back
// to the owner's thread as queued signals; publish() only hands a message
// to the client and never waits for the network.
class MqttConnection : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString host;
        int port = 1883;
        bool tls = false;
        // Full paths of existing files; empty: none.
        QString caFile;
        QString certFile;
        QString keyFile;
        QString user;
        QString password;
        QString clientId;
        // The last will: "offline", retained, on this topic.
        QString willTopic;
        int qos = 1;
        int keepAlive = 30; // seconds
        // Why these options cannot connect (a certificate file not found);
        // every attempt then fails with it.
        QString problem;
    };

    explicit MqttConnection(QObject *parent = nullptr);
    // Leaves the broker ("offline" on the will topic, then a clean
    // disconnect), waiting at most a second for the client's thread.
    ~MqttConnection() override;

    // Connects with these options; a connection still up is closed first
    // (on the client's thread: this returns at once).
    void start(const Options &options);
    // Leaves the broker; returns at once.
    void stop();
    bool isConnected() const { return m_connected; }

    // Hands a message to the connection now up; its id (told again by
    // published()) or -1 when there is none.
    int publish(const QString &topic, const QByteArray &payload, int qos, bool retain);

    // One connection attempt and its answer, in Portuguese, for the
    // operator; it blocks for up to timeoutMs, so it is for a worker thread.
    // ok tells whether the broker accepted the connection.
    static QString probe(const Options &options, int timeoutMs, bool *ok = nullptr);

    // The operator's text for a refusal in the broker's CONNACK.
    static QString refusalText(int code);

Q_SIGNALS:
    // The broker accepted the connection.
    void connected();
    // The broker could not be reached, refused the connection (refused: its
    // CONNACK code) or the connection was lost; the client tries again.
    void failed(const QString &reason, bool refused);
    // The broker has taken the message (PUBACK for QoS 1).
    void published(int mid);

private:
    struct Worker;
    static void run(std::shared_ptr<Worker> worker);
    std::shared_ptr<Worker> m_worker;
    bool m_connected = false;
    int m_serial = 0;     // the worker's connection the owner was told of
    int m_generation = 0; // the worker now listened to
};
