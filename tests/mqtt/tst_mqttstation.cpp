// The assembled program publishing to a real broker: every topic and its
// payload, the registry's changes, a network client, and the settings
// window "Publicação MQTT" as an operator uses it.

#include "app/station/programa.h"
#include "core/database.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/stationsettings.h"
#include "link/controllerstatus.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/forms/controlleroverview.h"
#include "link/store.h"
#include "mqtt/forms/frmmqtt.h"
#include "mqtt/forms/publicacaomqtt.h"
#include "mqtt/mqttpublisher.h"
#include "mqtt/mqttstation.h"
#include "network/forms/rede.h"
#include "network/networkmode.h"
#include "screen/forms/ocorrencias.h"
#include "screen/occurrences.h"
#include "support/mqttbroker.h"
#include "support/scripteddialogs.h"
#include "support/wholeprogram.h"
#include "users/forms/frmsenha.h"
#include "users/password.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTest>

using namespace mqtttest;

namespace {

const QString Base = QStringLiteral("veltrix/demo");

QJsonObject json(const Message &m) { return QJsonDocument::fromJson(m.payload).object(); }

void writeSettings(const QString &station, int port, const QVariantMap &extra = {})
{
    QVariantMap v{{QStringLiteral("Ativo"), QStringLiteral("true")},
                  {QStringLiteral("Servidor"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("Porta"), port},
                  {QStringLiteral("Usuario"), Broker::User},
                  {QStringLiteral("Senha"), Broker::Password},
                  {QStringLiteral("TopicoBase"), Base}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        v.insert(it.key(), it.value());
    StationSettings(station).setValues(QStringLiteral("MQTT"), v);
}

QString ultimoReg(const QString &station, int noTag)
{
    Database db;
    db.open(QDir(station).filePath(QStringLiteral("VTRG.MDB")));
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT v.UltimoReg FROM Objeto o JOIN VarPar v ON v.NoObjeto = o.NoObjeto "
                             "WHERE o.NoTag = ? ORDER BY v.NoObjeto LIMIT 1"));
    q.addBindValue(noTag);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

template <typename T>
T *shown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

class TestMqttStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishesEveryTopicOfTheStation()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), Base + QStringLiteral("/#")));
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        writeSettings(p.station(), broker.port());
        QVERIFY(p.start());

        // At the start: the state, every controller's registry entry and status row.
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/3/estado"), 1, 10000));
        QCOMPARE(sub.on(Base + QStringLiteral("/estado")).front().payload, QByteArray("online"));
        const std::vector<Message> info = sub.on(Base + QStringLiteral("/controladores/1/info"));
        QCOMPARE(info.size(), size_t(1));
        const QJsonObject i = json(info.front());
        QCOMPARE(i.value(QStringLiteral("noQdv")).toInt(), 1);
        QCOMPARE(i.value(QStringLiteral("localizacao")).toString(), QStringLiteral("Elevatória Norte"));
        QCOMPARE(i.value(QStringLiteral("estacao")).toString(), QStringLiteral("B"));
        QCOMPARE(i.value(QStringLiteral("identificador")).toString(), QStringLiteral("7391"));
        const QJsonArray tags = i.value(QStringLiteral("tags")).toArray();
        QCOMPARE(tags.size(), 6);
        QCOMPARE(tags.at(1).toObject(), QJsonObject({{"noTag", 2}, {"titulo", QStringLiteral("Pressão")},
                                                      {"tipo", 0}, {"posicao", 1}, {"unidade", "bar"}}));
        QCOMPARE(tags.at(4).toObject().value(QStringLiteral("tipo")).toInt(), 1);
        const QJsonObject e = json(sub.on(Base + QStringLiteral("/controladores/2/estado")).front());
        QCOMPARE(e.value(QStringLiteral("localizacao")).toString(), QStringLiteral("Reservatório Central"));
        QCOMPARE(e.value(QStringLiteral("dispositivo")).toString(), QStringLiteral("COM1"));

        // A stored reading: the blocks, every tag with its value and display text.
        QDateTime when = p.clock().now();
        when = when.addMSecs(-when.time().msec()); // the payloads carry whole seconds
        p.programa().comunicacao().store().GuardaUltimaLeitura(1, 0, QStringLiteral("2.5,1.25,30,19.5"), when);
        p.programa().comunicacao().store().GuardaUltimaLeitura(1, 1, QStringLiteral("4,1"), when);
        Q_EMIT p.programa().comunicacao().ciclo().leituraGuardada(1, when);
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/1/tags/6"), 1, 5000));
        const QJsonObject l = json(sub.on(Base + QStringLiteral("/controladores/1/leitura")).front());
        QCOMPARE(QDateTime::fromString(l.value(QStringLiteral("hora")).toString(), Qt::ISODate), when);
        QCOMPARE(l.value(QStringLiteral("hora")).toString(),
                 when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate));
        QCOMPARE(l.value(QStringLiteral("variaveis")).toString(), QStringLiteral("2.5,1.25,30,19.5"));
        QCOMPARE(l.value(QStringLiteral("parametros")).toString(), QStringLiteral("4,1"));
        const QJsonArray valores = l.value(QStringLiteral("tags")).toArray();
        QCOMPARE(valores.size(), 6);
        QCOMPARE(valores.at(1).toObject().value(QStringLiteral("valor")).toDouble(), 1.25);
        QCOMPARE(valores.at(1).toObject().value(QStringLiteral("texto")).toString(), ultimoReg(p.station(), 2));
        QVERIFY(ultimoReg(p.station(), 2).endsWith(QStringLiteral(" bar")));
        const QJsonObject t = json(sub.on(Base + QStringLiteral("/controladores/1/tags/4")).front());
        QCOMPARE(t.value(QStringLiteral("valor")).toDouble(), 19.5);
        QCOMPARE(t.value(QStringLiteral("texto")).toString(), ultimoReg(p.station(), 4));
        QCOMPARE(t.value(QStringLiteral("unidade")).toString(), QStringLiteral("°C"));
        QCOMPARE(t.value(QStringLiteral("alarme")).toBool(), false);

        // An occurrence, not retained.
        OccurrenceEvent o;
        o.kind = OccurrenceEvent::Kind::Alarme;
        o.linha = QStringLiteral("02/01/27 as 03:00 [Elevatória Norte] Ocorrência: \"Nível\" -> ALTO");
        o.cor = 1;
        o.quando = when;
        p.programa().ocorrencias().log().GravaOcorrencia(o);
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/ocorrencias"), 1, 5000));
        QCOMPARE(json(sub.on(Base + QStringLiteral("/ocorrencias")).front()),
                 QJsonObject({{"hora", when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate)},
                              {"texto", o.linha},
                              {"cor", 1},
                              {"tipo", "alarme"}}));

        // The registry changes: the changed controller's entry again, only it.
        {
            QSqlQuery q(p.window().principal().banco().connection());
            QVERIFY(q.exec(QStringLiteral("UPDATE Tag SET TituloTag = 'Nível / poço' WHERE NoTag = 1")));
        }
        sub.clear();
        p.window().principal().CarregaGeral();
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/1/info"), 1, 5000));
        QTest::qWait(200);
        QCOMPARE(json(sub.on(Base + QStringLiteral("/controladores/1/info")).front())
                     .value(QStringLiteral("tags"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("titulo"))
                     .toString(),
                 QStringLiteral("Nível / poço"));
        QVERIFY(sub.on(Base + QStringLiteral("/controladores/2/info")).empty());

        // What a subscriber that comes later finds: the retained ones, no occurrence.
        Subscriber late;
        QVERIFY(late.subscribe(broker.port(), Base + QStringLiteral("/#")));
        QVERIFY(late.waitForCount(Base + QStringLiteral("/controladores/1/tags/6"), 1, 5000));
        QTest::qWait(200);
        QVERIFY(late.on(Base + QStringLiteral("/ocorrencias")).empty());
        for (const Message &m : late.messages())
            QVERIFY2(m.retain, qPrintable(m.topic));
        QVERIFY(!late.on(Base + QStringLiteral("/controladores/1/leitura")).empty());
        QVERIFY(!late.on(Base + QStringLiteral("/controladores/3/info")).empty());
        p.stop();
    }

    void aReadingOverTheLineReachesASubscriber()
    {
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), Base + QStringLiteral("/controladores/1/#")));
        WholeProgram p;
        QVERIFY(p.makeStation());
        writeSettings(p.station(), broker.port());
        QVERIFY(p.startSimulator());
        p.simulator().write("set B var 2 fixed 4.25\n");
        QVERIFY(p.start());
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/1/estado"), 1, 10000));
        p.programa().comunicacao().ciclo().CmdLeQDV_Click();
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/1/leitura"), 1, 60000));
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/1/tags/6"), 1, 5000));
        const QJsonObject l = json(sub.on(Base + QStringLiteral("/controladores/1/leitura")).front());
        QCOMPARE(l.value(QStringLiteral("variaveis")).toString().split(QLatin1Char(',')).value(1).toDouble(), 4.25);
        const QJsonObject t = json(sub.on(Base + QStringLiteral("/controladores/1/tags/2")).front());
        QCOMPARE(t.value(QStringLiteral("valor")).toDouble(), 4.25);
        QVERIFY2(t.value(QStringLiteral("texto")).toString().endsWith(QStringLiteral(" bar")),
                 qPrintable(t.value(QStringLiteral("texto")).toString()));
        // The status row follows the reading.
        QVERIFY(waitFor([&]() {
            const std::vector<Message> e = sub.on(Base + QStringLiteral("/controladores/1/estado"));
            return !json(e.back()).value(QStringLiteral("ultimaLeitura")).toString().isEmpty();
        }, 5000));
        p.stop();
    }

    void aRefusalIsShownAndLoggedOnce()
    {
        Broker broker;
        QVERIFY(broker.start());
        WholeProgram p;
        QVERIFY(p.makeStation());
        writeSettings(p.station(), broker.port(), {{QStringLiteral("Senha"), QStringLiteral("errada")}});
        QVERIFY(p.start());
        Principal &principal = p.window().principal();
        auto linhas = [&]() {
            QStringList out;
            for (const QString &l : principal.ListOcorrencias)
                if (l.contains(QStringLiteral(" - MQTT: ")))
                    out << l;
            return out;
        };
        QVERIFY(QTest::qWaitFor([&]() { return !linhas().isEmpty(); }, 5000));
        QVERIFY(principal.panels().text(QStringLiteral("Info")).contains(QStringLiteral("não autorizado")));
        // Tried again after one and two seconds, still one line.
        QTest::qWait(3500);
        QCOMPARE(linhas().size(), 1);
        QVERIFY2(linhas().first().contains(QStringLiteral("não autorizado")), qPrintable(linhas().first()));
        QVERIFY(!linhas().first().contains(QStringLiteral("errada")));
        QFile log(QDir(p.station()).filePath(QStringLiteral("Falhas.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral(" - MQTT: ")), 1);
        p.stop();
    }

    void aNetworkClientPublishesOnlyWhenToldTo_data()
    {
        QTest::addColumn<QString>("noCliente");
        QTest::addColumn<bool>("publishes");
        QTest::newRow("no NoCliente") << QString() << false;
        QTest::newRow("NoCliente=true") << QStringLiteral("true") << true;
    }
    void aNetworkClientPublishesOnlyWhenToldTo()
    {
        QFETCH(QString, noCliente);
        QFETCH(bool, publishes);
        Broker broker;
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), Base + QStringLiteral("/#")));
        WholeProgram p;
        QVERIFY(p.makeStation());
        QVariantMap extra;
        if (!noCliente.isEmpty())
            extra.insert(QStringLiteral("NoCliente"), noCliente);
        writeSettings(p.station(), broker.port(), extra);
        QVERIFY(p.start());
        QVERIFY(sub.waitForCount(Base + QStringLiteral("/estado"), 1, 5000));
        p.programa().rede().modo().setModoCliente(true);
        p.programa().mqtt().estacao().carrega();
        QTest::qWait(300);
        sub.clear();
        // A reading taken over from the server, as the network mode stores it.
        const QDateTime when = p.clock().now();
        p.programa().comunicacao().store().GuardaUltimaLeitura(1, 0, QStringLiteral("2.5,1.25"), when);
        p.programa().comunicacao().store().GuardaUltimaLeitura(1, 1, QStringLiteral("4,1"), when);
        QTest::qWait(publishes ? 0 : 1000);
        if (publishes) {
            QVERIFY(sub.waitForCount(Base + QStringLiteral("/controladores/1/leitura"), 1, 5000));
            QCOMPARE(json(sub.on(Base + QStringLiteral("/controladores/1/leitura")).front())
                         .value(QStringLiteral("parametros")).toString(),
                     QStringLiteral("4,1"));
            // An older reading put back (the readings browser) is not published as new.
            sub.clear();
            p.programa().comunicacao().store().GuardaUltimaLeitura(1, 0, QStringLiteral("1,1"), when.addSecs(-600));
            p.programa().comunicacao().store().GuardaUltimaLeitura(1, 1, QStringLiteral("1,1"), when.addSecs(-600));
            QTest::qWait(500);
            QVERIFY(sub.on(Base + QStringLiteral("/controladores/1/leitura")).empty());
        } else {
            QCOMPARE(sub.count(), size_t(0));
        }
        p.stop();
    }

    void theSettingsWindowStoresWhatIsTypedAndTests_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answer");
        QTest::newRow("right password") << Broker::Password << QStringLiteral("Conexão aceita");
        QTest::newRow("wrong password") << QStringLiteral("outra") << QStringLiteral("Conexão recusada");
    }
    void theSettingsWindowStoresWhatIsTypedAndTests()
    {
        QFETCH(QString, password);
        QFETCH(QString, answer);
        Broker broker;
        QVERIFY(broker.start());
        WholeProgram p;
        QVERIFY(p.makeStation());
        addUser(p.station(), QStringLiteral("Ana"), true);
        QVERIFY(p.start());
        QVERIFY(!p.programa().mqtt().estacao().publicando());
        FrmMqtt *w = openWindow(p, QStringLiteral("Ana"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Publicação MQTT"));
        // The defaults of a station that never published.
        QCOMPARE(w->findChild<QSpinBox *>(QStringLiteral("TxtPorta"))->value(), 1883);
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("TxtTopicoBase"))->text(), QStringLiteral("veltrix/estacao"));
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("CboQoS"))->currentIndex(), 1);

        QTest::mouseClick(w->findChild<QCheckBox *>(QStringLiteral("ChkAtivo")), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("TxtServidor")), QStringLiteral("127.0.0.1"));
        auto *porta = w->findChild<QSpinBox *>(QStringLiteral("TxtPorta"));
        porta->selectAll();
        QTest::keyClicks(porta, QString::number(broker.port()));
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("TxtUsuario")), Broker::User);
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("TxtSenha")), password);
        auto *topico = w->findChild<QLineEdit *>(QStringLiteral("TxtTopicoBase"));
        topico->selectAll();
        QTest::keyClicks(topico, Base);

        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdTestar")), Qt::LeftButton);
        auto *resposta = w->findChild<QLabel *>(QStringLiteral("LabResposta"));
        QTRY_VERIFY_WITH_TIMEOUT(resposta->text().startsWith(answer), 10000);
        QVERIFY(!resposta->text().contains(password));

        Subscriber sub;
        QVERIFY(sub.subscribe(broker.port(), Base + QStringLiteral("/estado")));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdGravar")), Qt::LeftButton);
        const StationSettings ini(p.station());
        QCOMPARE(ini.text(QStringLiteral("MQTT"), QStringLiteral("Ativo")), QStringLiteral("true"));
        QCOMPARE(ini.text(QStringLiteral("MQTT"), QStringLiteral("Servidor")), QStringLiteral("127.0.0.1"));
        QCOMPARE(ini.number(QStringLiteral("MQTT"), QStringLiteral("Porta"), 0), broker.port());
        QCOMPARE(ini.text(QStringLiteral("MQTT"), QStringLiteral("Senha")), password);
        QCOMPARE(ini.text(QStringLiteral("MQTT"), QStringLiteral("TopicoBase")), Base);
        QCOMPARE(ini.number(QStringLiteral("MQTT"), QStringLiteral("QoS"), -1), 1);
        QCOMPARE(ini.number(QStringLiteral("MQTT"), QStringLiteral("LimiteFila"), -1), 100000);
        // The stored password is not shown again.
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("TxtSenha"))->text(), QString());
        // The program publishes with what was stored.
        QVERIFY(p.programa().mqtt().estacao().publicando());
        if (password == Broker::Password)
            QVERIFY(sub.waitForCount(Base + QStringLiteral("/estado"), 1, 5000));
        w->grab().save(QDir(QStringLiteral(VTX_BUILD_DIR)).filePath(QStringLiteral("frmmqtt.png")));
        p.stop();
    }

    void theWindowAsksForRightFive()
    {
        WholeProgram p;
        QVERIFY(p.makeStation());
        addUser(p.station(), QStringLiteral("Beto"), false);
        QVERIFY(p.start());
        p.dialogs().expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acesso Negado"));
        QVERIFY(!openWindow(p, QStringLiteral("Beto"), false));
        QVERIFY(!p.programa().mqtt().janela());
        p.stop();
    }

private:
    static void addUser(const QString &station, const QString &name, bool editSenhas)
    {
        Database db;
        QVERIFY(db.open(QDir(station).filePath(QStringLiteral("VTRG.MDB"))));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", "
                                       "\"EnviarCmd\", \"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") "
                                       "VALUES (?, ?, 1, 1, 1, 1, ?, 1)"),
                        {name, PasswordHash::CodificaSenha(QStringLiteral("Segredo1")), editSenhas ? 1 : 0}));
    }

    // Chooses the entry and answers the password window as name.
    static FrmMqtt *openWindow(WholeProgram &p, const QString &name, bool granted = true)
    {
        QAction *a = p.window().findChild<QAction *>(QStringLiteral("mnuPublicacaoMqtt"));
        if (!a || a->text() != QStringLiteral("Publicação MQTT"))
            return nullptr;
        a->trigger();
        FrmSenha *senha = nullptr;
        if (!QTest::qWaitFor([&]() { return (senha = shown<FrmSenha>()) != nullptr; }, 5000))
            return nullptr;
        auto *box = senha->findChild<QLineEdit *>(QStringLiteral("TxtSenha"));
        QTest::keyClicks(box, name);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("Segredo1"));
        QTest::keyClick(box, Qt::Key_Return);
        if (!granted) {
            // Refused: the message is shown, and nothing else opens.
            QTest::qWaitFor([&]() { return !shown<FrmSenha>(); }, 3000);
            QTest::qWait(200);
            return p.dialogs().done() ? shown<FrmMqtt>() : nullptr;
        }
        FrmMqtt *w = nullptr;
        QTest::qWaitFor([&]() { return (w = shown<FrmMqtt>()) != nullptr; }, 3000);
        return w;
    }
};

QTEST_MAIN(TestMqttStation)
#include "tst_mqttstation.moc"
