// The publisher against a real broker: order, retained flags, the queue
// across a broker restart and a program restart, refusals, the limit of the
// queue, the last will of a killed program, TLS.

#include "mqtt/mqttpublisher.h"
#include "mqtt/mqttqueue.h"
#include "support/mqttbroker.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace mqtttest;

namespace {

MqttSettings settingsFor(int port, const QString &password = Broker::Password)
{
    MqttSettings s;
    s.ativo = true;
    s.servidor = QStringLiteral("127.0.0.1");
    s.porta = port;
    s.usuario = Broker::User;
    s.senha = password;
    s.clienteId = QStringLiteral("veltrix-teste-%1").arg(port);
    s.topicoBase = QStringLiteral("veltrix/teste");
    return s;
}

QStringList payloads(const std::vector<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out << QString::fromUtf8(m.payload);
    return out;
}

QStringList numbered(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

} // namespace

class TestMqttPublisher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishesInOrderAndRetainsTheLastValues()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber live;
        QVERIFY(live.subscribe(broker.port(), QStringLiteral("veltrix/teste/#")));
        QTemporaryDir station;
        MqttPublisher p(station.path());
        QVERIFY(p.start(settingsFor(broker.port())));
        QVERIFY(live.waitForCount(QStringLiteral("veltrix/teste/estado"), 1, 5000));
        QCOMPARE(live.on(QStringLiteral("veltrix/teste/estado")).front().payload, QByteArray("online"));

        for (int i = 1; i <= 40; ++i)
            p.publica(QStringLiteral("controladores/1/leitura"), QByteArray::number(i), true, MqttQueue::Kind::Leitura);
        p.publica(QStringLiteral("ocorrencias"), "alarme", false, MqttQueue::Kind::Ocorrencia);
        QVERIFY(live.waitForCount(QStringLiteral("veltrix/teste/ocorrencias"), 1, 5000));
        QCOMPARE(payloads(live.on(QStringLiteral("veltrix/teste/controladores/1/leitura"))), numbered(1, 40));
        QVERIFY(waitFor([&]() { return p.fila().count() == 0; }, 5000));

        // A subscriber that comes later gets the retained last values only.
        Subscriber late;
        QVERIFY(late.subscribe(broker.port(), QStringLiteral("veltrix/teste/#")));
        QVERIFY(late.waitForCount(QStringLiteral("veltrix/teste/controladores/1/leitura"), 1, 5000));
        QTest::qWait(200);
        const std::vector<Message> retained = late.messages();
        QCOMPARE(retained.size(), size_t(2));
        for (const Message &m : retained)
            QVERIFY2(m.retain, qPrintable(m.topic));
        QCOMPARE(late.on(QStringLiteral("veltrix/teste/controladores/1/leitura")).front().payload, QByteArray("40"));
        QCOMPARE(late.on(QStringLiteral("veltrix/teste/estado")).front().payload, QByteArray("online"));
    }

    void drainsTheQueueInOrderWhenTheBrokerReturns()
    {
        Broker broker;
        QVERIFY(broker.start());
        QTemporaryDir station;
        MqttPublisher p(station.path());
        QVERIFY(p.start(settingsFor(broker.port())));
        QVERIFY(waitFor([&]() { return p.conectado(); }, 5000));
        p.publica(QStringLiteral("n"), "0", false, MqttQueue::Kind::Outra);
        QVERIFY(waitFor([&]() { return p.fila().count() == 0; }, 5000));

        broker.stop();
        QVERIFY(waitFor([&]() { return !p.conectado(); }, 5000));
        // More than can be in flight at once.
        for (int i = 1; i <= 700; ++i)
            p.publica(QStringLiteral("n"), QByteArray::number(i), false,
                      i % 7 ? MqttQueue::Kind::Leitura : MqttQueue::Kind::Ocorrencia);
        QCOMPARE(p.fila().count(), 700);
        // The client tries again after 1, 1 and 2 s: the subscriber is in
        // place well before its attempt at about 4 s.
        QTest::qWait(2300);
        QVERIFY(broker.resume());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("veltrix/teste/n")));
        QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/n"), 700, 20000));
        QTest::qWait(200);
        QCOMPARE(payloads(sub.on(QStringLiteral("veltrix/teste/n"))), numbered(1, 700));
        QVERIFY(waitFor([&]() { return p.fila().count() == 0; }, 5000));
    }

    void aRestartResumesTheQueue()
    {
        Broker broker;
        QVERIFY(broker.start());
        broker.stop();
        QTemporaryDir station;
        {
            MqttPublisher p(station.path());
            QVERIFY(p.start(settingsFor(broker.port())));
            for (int i = 1; i <= 25; ++i)
                p.publica(QStringLiteral("n"), QByteArray::number(i), true, MqttQueue::Kind::Leitura);
        }
        QVERIFY(QFile::exists(station.filePath(MqttQueue::FileName)));
        QVERIFY(broker.resume());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("veltrix/teste/n")));
        MqttPublisher again(station.path());
        QVERIFY(again.start(settingsFor(broker.port())));
        QCOMPARE(again.fila().count(), 25);
        QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/n"), 25, 10000));
        QCOMPARE(payloads(sub.on(QStringLiteral("veltrix/teste/n"))), numbered(1, 25));
        QVERIFY(waitFor([&]() { return again.fila().count() == 0; }, 5000));
    }

    void aRefusedPasswordIsToldOnceAndTriedAgain()
    {
        Broker broker;
        QVERIFY(broker.start());
        QTemporaryDir station;
        MqttPublisher p(station.path());
        QSignalSpy avisos(&p, &MqttPublisher::aviso);
        QSignalSpy falhas(&p, &MqttPublisher::falha);
        QSignalSpy estados(&p, &MqttPublisher::conectadoMudou);
        QVERIFY(p.start(settingsFor(broker.port(), QStringLiteral("errada"))));
        p.publica(QStringLiteral("ocorrencias"), "guardada", false, MqttQueue::Kind::Ocorrencia);
        // Refused at once, then again after one and two seconds.
        QVERIFY(waitFor([&]() { return estados.count() >= 2; }, 6000));
        QCOMPARE(avisos.count(), 1);
        QCOMPARE(falhas.count(), 1);
        const QString texto = avisos.at(0).at(0).toString();
        // mosquitto answers a wrong password with "not authorised".
        QVERIFY2(texto.contains(QStringLiteral("não autorizado")), qPrintable(texto));
        QVERIFY(!texto.contains(QStringLiteral("errada")));
        QVERIFY(!p.conectado());
        QCOMPARE(p.fila().count(), 1);
    }

    void aFullQueueDropsTheOldestReadingsOnly()
    {
        QTemporaryDir station;
        MqttPublisher p(station.path());
        MqttSettings s = settingsFor(freePort()); // nobody listens there
        s.limiteFila = 10;
        QSignalSpy falhas(&p, &MqttPublisher::falha);
        QVERIFY(p.start(s));
        for (int i = 1; i <= 4; ++i)
            p.publica(QStringLiteral("ocorrencias"), "o" + QByteArray::number(i), false, MqttQueue::Kind::Ocorrencia);
        for (int i = 1; i <= 20; ++i)
            p.publica(QStringLiteral("leitura"), "l" + QByteArray::number(i), true, MqttQueue::Kind::Leitura);
        QCOMPARE(p.fila().count(), 10);
        QStringList kept;
        for (const MqttQueue::Message &m : p.fila().after(0, 100))
            kept << QString::fromUtf8(m.payload);
        QCOMPARE(kept, QStringList({"o1", "o2", "o3", "o4", "l15", "l16", "l17", "l18", "l19", "l20"}));
        // Occurrences past the limit are kept all the same.
        p.publica(QStringLiteral("ocorrencias"), "o5", false, MqttQueue::Kind::Ocorrencia);
        QCOMPARE(p.fila().count(), 10);
        QCOMPARE(p.fila().after(0, 100).back().payload, QByteArray("o5"));
        int linhas = 0;
        for (const QList<QVariant> &f : falhas)
            linhas += f.at(0).toString().contains(QStringLiteral("Fila MQTT cheia")) ? 1 : 0;
        QCOMPARE(linhas, 1);
    }

    void theLastWillSaysOfflineWhenTheProgramIsKilled()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("veltrix/teste/estado")));
        QTemporaryDir station;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VTX_MQTT_CHILD"), station.path());
        env.insert(QStringLiteral("VTX_MQTT_PORT"), QString::number(broker.port()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/estado"), 1, 10000));
        QCOMPARE(sub.on(QStringLiteral("veltrix/teste/estado")).back().payload, QByteArray("online"));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/estado"), 2, 10000));
        QCOMPARE(sub.on(QStringLiteral("veltrix/teste/estado")).back().payload, QByteArray("offline"));
        // Retained: a later subscriber is told so too.
        Subscriber late;
        QVERIFY(late.subscribe(broker.port(), QStringLiteral("veltrix/teste/estado")));
        QVERIFY(late.waitForCount(QStringLiteral("veltrix/teste/estado"), 1, 5000));
        QCOMPARE(late.on(QStringLiteral("veltrix/teste/estado")).front().payload, QByteArray("offline"));
        QVERIFY(late.on(QStringLiteral("veltrix/teste/estado")).front().retain);
    }

    void aCleanStopSaysOffline()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("veltrix/teste/estado")));
        QTemporaryDir station;
        {
            MqttPublisher p(station.path());
            QVERIFY(p.start(settingsFor(broker.port())));
            QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/estado"), 1, 5000));
        }
        QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/estado"), 2, 5000));
        QCOMPARE(sub.on(QStringLiteral("veltrix/teste/estado")).back().payload, QByteArray("offline"));
    }

    void tls_data()
    {
        // Where the CA is named: "station" a copy inside the station folder,
        // "absolute" the broker's own file by its full path, "parent" a copy
        // beside the station folder named "../...", "missing" a full path
        // that holds no file.
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("askCertificate");
        QTest::addColumn<bool>("giveCertificate");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("told");
        QTest::newRow("the station's CA") << QStringLiteral("station") << false << false << true << QString();
        QTest::newRow("CA by its full path") << QStringLiteral("absolute") << false << false << true << QString();
        QTest::newRow("relative name leaving the station folder")
            << QStringLiteral("parent") << false << false << false << QStringLiteral("não está na pasta da estação");
        QTest::newRow("full path of no file")
            << QStringLiteral("missing") << false << false << false << QStringLiteral("não foi encontrado");
        QTest::newRow("client certificate") << QStringLiteral("station") << true << true << true << QString();
        QTest::newRow("client certificate asked, none given")
            << QStringLiteral("station") << true << false << false << QString();
    }
    void tls()
    {
        QFETCH(QString, ca);
        QFETCH(bool, askCertificate);
        QFETCH(bool, giveCertificate);
        QFETCH(bool, delivered);
        QFETCH(QString, told);
        Broker broker;
        QVERIFY(broker.start(true, askCertificate));
        QTemporaryDir station;
        MqttSettings s = settingsFor(broker.tlsPort());
        s.servidor = QStringLiteral("localhost");
        s.tls = true;
        QDir(station.path()).mkdir(QStringLiteral("certificados"));
        const QString beside = station.path() + QStringLiteral("-ca.crt");
        auto removeBeside = qScopeGuard([&beside]() { QFile::remove(beside); });
        if (ca == QLatin1String("station")) {
            QVERIFY(QFile::copy(broker.caFile(), station.filePath(QStringLiteral("certificados/ca.crt"))));
            s.arquivoCA = QStringLiteral("certificados/ca.crt");
        } else if (ca == QLatin1String("absolute")) {
            s.arquivoCA = broker.caFile();
        } else if (ca == QLatin1String("parent")) {
            QVERIFY(QFile::copy(broker.caFile(), beside));
            s.arquivoCA = QStringLiteral("../") + QFileInfo(beside).fileName();
        } else {
            s.arquivoCA = station.filePath(QStringLiteral("certificados/nenhum.crt"));
        }
        if (giveCertificate) {
            QVERIFY(QFile::copy(broker.clientCert(), station.filePath(QStringLiteral("certificados/cliente.crt"))));
            QVERIFY(QFile::copy(broker.clientKey(), station.filePath(QStringLiteral("certificados/cliente.key"))));
            s.certificadoCliente = QStringLiteral("certificados/cliente.crt");
            s.chaveCliente = QStringLiteral("certificados/cliente.key");
        }
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), QStringLiteral("veltrix/teste/#")));
        MqttPublisher p(station.path());
        QSignalSpy avisos(&p, &MqttPublisher::aviso);
        QVERIFY(p.start(s));
        p.publica(QStringLiteral("ocorrencias"), "seguro", false, MqttQueue::Kind::Ocorrencia);
        if (delivered) {
            QVERIFY(sub.waitForCount(QStringLiteral("veltrix/teste/ocorrencias"), 1, 10000));
            QVERIFY(avisos.isEmpty());
        } else {
            QVERIFY(waitFor([&]() { return avisos.count() > 0; }, 5000));
            QVERIFY2(avisos.at(0).at(0).toString().contains(told), qPrintable(avisos.at(0).at(0).toString()));
            QTest::qWait(300);
            QVERIFY(sub.on(QStringLiteral("veltrix/teste/ocorrencias")).empty());
            QCOMPARE(p.fila().count(), 1);
        }
    }
};

// Run with VTX_MQTT_CHILD set, the program is the publishing station that
// the last-will test kills.
int main(int argc, char **argv)
{
    const QByteArray child = qgetenv("VTX_MQTT_CHILD");
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        MqttPublisher p(QString::fromLocal8Bit(child));
        p.start(settingsFor(qEnvironmentVariableIntValue("VTX_MQTT_PORT")));
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TestMqttPublisher t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mqttpublisher.moc"
