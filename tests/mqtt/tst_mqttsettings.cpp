// The section [MQTT]: what a station reads from it, defaults included, and
// that what the window writes is read back the same.

#include "core/stationsettings.h"
#include "mqtt/mqttsettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestMqttSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QVariantMap>("section");
        QTest::addColumn<int>("porta");
        QTest::addColumn<QString>("base");
        QTest::addColumn<int>("qos");
        QTest::addColumn<int>("limite");
        QTest::newRow("no section") << QStringLiteral("estacao") << QVariantMap() << 1883
                                    << QStringLiteral("veltrix/estacao") << 1 << 100000;
        QTest::newRow("TLS without a port") << QStringLiteral("estacao") << QVariantMap{{"TLS", "true"}} << 8883
                                            << QStringLiteral("veltrix/estacao") << 1 << 100000;
        QTest::newRow("a name with blanks and accents")
            << QStringLiteral("Estação Sul #2") << QVariantMap() << 1883 << QStringLiteral("veltrix/Esta__o_Sul__2") << 1
            << 100000;
        QTest::newRow("a base with a wildcard") << QStringLiteral("estacao") << QVariantMap{{"TopicoBase", "central/#"}}
                                                << 1883 << QStringLiteral("veltrix/estacao") << 1 << 100000;
        QTest::newRow("given values")
            << QStringLiteral("estacao")
            << QVariantMap{{"Porta", 1884}, {"TopicoBase", "empresa/norte/"}, {"QoS", 0}, {"LimiteFila", 500}} << 1884
            << QStringLiteral("empresa/norte") << 0 << 500;
        QTest::newRow("values out of range") << QStringLiteral("estacao")
                                             << QVariantMap{{"QoS", 7}, {"LimiteFila", "muitas"}} << 1883
                                             << QStringLiteral("veltrix/estacao") << 1 << 100000;
    }
    void reads()
    {
        QFETCH(QString, folder);
        QFETCH(QVariantMap, section);
        QFETCH(int, porta);
        QFETCH(QString, base);
        QFETCH(int, qos);
        QFETCH(int, limite);
        QTemporaryDir tmp;
        const QString station = tmp.filePath(folder);
        QVERIFY(QDir().mkpath(station));
        if (!section.isEmpty())
            QVERIFY(StationSettings(station).setValues(MqttSettings::Section, section));
        const MqttSettings s = MqttSettings::read(station);
        QVERIFY(!s.ativo);
        QCOMPARE(s.porta, porta);
        QCOMPARE(s.topicoBase, base);
        QCOMPARE(s.qos, qos);
        QCOMPARE(s.limiteFila, limite);
        QVERIFY(!s.noCliente);
        QVERIFY(s.clienteId.startsWith(QStringLiteral("veltrix-")));
        // Another station folder on the same host is another client.
        QVERIFY(s.clienteId != MqttSettings::defaultClientId(tmp.filePath(QStringLiteral("outra"))));
        // Reading never makes the file.
        QCOMPARE(QFileInfo::exists(QDir(station).filePath(StationSettings::FileName)), !section.isEmpty());
    }

    void writesWhatIsReadBack()
    {
        QTemporaryDir tmp;
        QVERIFY(StationSettings(tmp.path()).setValues(QStringLiteral("Web"), {{"Ativo", "true"}}));
        MqttSettings s;
        s.ativo = true;
        s.servidor = QStringLiteral("broker.exemplo");
        s.porta = 8883;
        s.tls = true;
        s.arquivoCA = QStringLiteral("certificados/ca.crt");
        s.usuario = QStringLiteral("estação");
        s.senha = QStringLiteral("sênha; com = sinais");
        s.clienteId = QStringLiteral("veltrix-teste");
        s.topicoBase = QStringLiteral("empresa/norte");
        s.qos = 2;
        s.limiteFila = 2500;
        s.noCliente = true;
        QVERIFY(s.write(tmp.path()));
        const MqttSettings r = MqttSettings::read(tmp.path());
        QCOMPARE(r.servidor, s.servidor);
        QCOMPARE(r.porta, 8883);
        QVERIFY(r.tls && r.ativo && r.noCliente);
        QCOMPARE(r.arquivoCA, s.arquivoCA);
        QCOMPARE(r.usuario, s.usuario);
        QCOMPARE(r.senha, s.senha);
        QCOMPARE(r.clienteId, s.clienteId);
        QCOMPARE(r.topicoBase, s.topicoBase);
        QCOMPARE(r.qos, 2);
        QCOMPARE(r.limiteFila, 2500);
        // The other sections are kept.
        QVERIFY(StationSettings(tmp.path()).flag(QStringLiteral("Web"), QStringLiteral("Ativo"), false));
    }
};

QTEST_MAIN(TestMqttSettings)
#include "tst_mqttsettings.moc"
