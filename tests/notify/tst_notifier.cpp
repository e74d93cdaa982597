// The notifications engine against a real SMTP server: the texts and headers
// of the mails, STARTTLS with a login, a refused password, the retry after
// the server was down, the queue across a restart, giving up after a day,
// and the flood rules.

#include "core/database.h"
#include "core/stationsettings.h"
#include "core/virtualclock.h"
#include "notify/notifier.h"
#include "screen/occurrences.h"
#include "support/smtpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

OccurrenceEvent alarme(const QDateTime &when, int noTag = 4, OccurrenceEvent::Kind kind = OccurrenceEvent::Kind::Alarme)
{
    OccurrenceEvent e;
    e.kind = kind;
    e.quando = when;
    e.noQdv = 1;
    e.noTag = noTag;
    e.noObjeto = 7;
    e.localizacao = QStringLiteral("Reservatório Central");
    e.tituloTag = QStringLiteral("Nível");
    e.condicao = kind == OccurrenceEvent::Kind::Alarme ? QStringLiteral("ALTO") : QStringLiteral("NORMAL");
    e.valorTexto = QStringLiteral("4,21 m");
    e.valor = 4.21f;
    e.unidade = QStringLiteral("m");
    e.cor = kind == OccurrenceEvent::Kind::Alarme ? 1 : 2;
    e.linha = QStringLiteral("10/01/24 as 10:00 Reservatório Central Nível ALTO 4,21 m");
    return e;
}

} // namespace

class TestNotifier : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_station;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<SmtpTestServer> m_smtp;

    void settings(int port, const QString &security = QStringLiteral("nenhuma"), const QString &user = {},
                  const QString &password = {}, const QString &ca = {})
    {
        StationSettings ini(m_station);
        QVERIFY(ini.replaceSection(QStringLiteral("Email"),
                                   {{QStringLiteral("Servidor"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("Porta"), port},
                                    {QStringLiteral("Seguranca"), security},
                                    {QStringLiteral("Usuario"), user},
                                    {QStringLiteral("Senha"), password},
                                    {QStringLiteral("Remetente"), QStringLiteral("estacao@agua.example.org")},
                                    {QStringLiteral("ArquivoCA"), ca}}));
        QVERIFY(ini.replaceSection(QStringLiteral("Destinatario1"),
                                   {{QStringLiteral("Nome"), QStringLiteral("João Plantão")},
                                    {QStringLiteral("Email"), QStringLiteral("joao@agua.example.org")},
                                    {QStringLiteral("Eventos"), QStringLiteral("alarme,fim,comunicacao")}}));
    }

    std::unique_ptr<Notifier> notifier()
    {
        auto n = std::make_unique<Notifier>(*m_clock, m_station);
        n->setStationName(QStringLiteral("Veltrix - TALEN-5"));
        n->setControllerLookup([](int) {
            return Notifier::Controller{QStringLiteral("Reservatório Central"), QStringLiteral("(11) 5555-0101"), {}};
        });
        return n;
    }

    // Waits until the worker is idle and nothing waits in the queue that is due.
    static bool settle(Notifier &n, int ms = 15000)
    {
        return QTest::qWaitFor([&]() { return n.idle(); }, ms);
    }
    QString firstLog(Notifier &n) const { return n.logLines().value(0); }

private Q_SLOTS:
    void init()
    {
        m_station = m_dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkpath(m_station));
        m_clock = std::make_unique<VirtualClock>(QDateTime(QDate(2024, 1, 10), QTime(10, 0, 0)));
        m_smtp = std::make_unique<SmtpTestServer>();
    }
    void cleanup() { m_smtp.reset(); }

    void subjects_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("subject");
        QTest::newRow("alarme") << 0 << QStringLiteral("ALARME: Reservatório Central - Nível: ALTO (4,21 m)");
        QTest::newRow("fim") << 1 << QStringLiteral("FIM DE ALARME: Reservatório Central - Nível: NORMAL (4,21 m)");
        QTest::newRow("falha") << 2
                               << QStringLiteral("FALHA DE COMUNICAÇÃO: Reservatório Central - sem leitura desde 10/01/2024 09:25");
        QTest::newRow("restabelecida") << 3 << QStringLiteral("COMUNICAÇÃO RESTABELECIDA: Reservatório Central");
    }
    void subjects()
    {
        QFETCH(int, kind);
        QFETCH(QString, subject);
        const QDateTime t(QDate(2024, 1, 10), QTime(10, 0, 5));
        const NoticeContext c{QStringLiteral("555"), QStringLiteral("Veltrix - TALEN-5")};
        Notice n;
        switch (kind) {
        case 0:
            n = noticeFor(alarme(t), c);
            break;
        case 1:
            n = noticeFor(alarme(t, 4, OccurrenceEvent::Kind::FimAlarme), c);
            break;
        case 2:
            n = communicationLost(1, QStringLiteral("Reservatório Central"), t.addSecs(-35 * 60), t, c);
            break;
        default:
            n = communicationRestored(1, QStringLiteral("Reservatório Central"), t, c);
        }
        QCOMPARE(n.assunto, subject);
    }

    // A plain server: the mail's headers and body as the recipient reads them.
    void mailArrives()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        auto n = notifier();
        QVERIFY(n->active());
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(1));
        const QJsonObject m = m_smtp->messages().first();
        QCOMPARE(m.value(QStringLiteral("subject")).toString(),
                 QStringLiteral("ALARME: Reservatório Central - Nível: ALTO (4,21 m)"));
        QVERIFY(m.value(QStringLiteral("raw_subject")).toString().startsWith(QStringLiteral("=?UTF-8?B?")));
        QVERIFY(!m.value(QStringLiteral("tls")).toBool());
        QCOMPARE(m.value(QStringLiteral("from")).toString(), QStringLiteral("estacao@agua.example.org"));
        QCOMPARE(m.value(QStringLiteral("to")).toArray().first().toString(), QStringLiteral("joao@agua.example.org"));
        QVERIFY(QRegularExpression(QStringLiteral("^<[^@<>]+@agua\\.example\\.org>$"))
                    .match(m.value(QStringLiteral("message_id")).toString())
                    .hasMatch());
        QCOMPARE(m.value(QStringLiteral("date")).toString().left(25), QStringLiteral("Wed, 10 Jan 2024 10:00:00"));
        const QString body = m.value(QStringLiteral("body")).toString();
        QVERIFY2(body.startsWith(alarme(m_clock->now()).linha + QLatin1Char('\n')), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("Data: 10/01/2024 10:00:00")));
        QVERIFY(body.contains(QStringLiteral("Controlador: Reservatório Central")));
        QVERIFY(body.contains(QStringLiteral("Telefone: (11) 5555-0101")));
        QVERIFY(body.contains(QStringLiteral("Estação: Veltrix - TALEN-5")));
        QVERIFY(settle(*n));
        QVERIFY2(firstLog(*n).startsWith(QStringLiteral("10/01/2024 as 10:00:00 - João Plantão - email - ALARME: ")),
                 qPrintable(firstLog(*n)));
        QVERIFY(firstLog(*n).endsWith(QStringLiteral(" - enviado")));
        QFile log(QDir(m_station).filePath(Notifier::ArquivoLog));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()), firstLog(*n) + QStringLiteral("\r\n"));
    }

    // STARTTLS and implicit TLS with the server's certificate as the CA
    // file, and a login.
    void tlsWithLogin_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("security");
        QTest::newRow("starttls") << int(SmtpTestServer::Mode::StartTlsAuth) << QStringLiteral("starttls");
        QTest::newRow("tls") << int(SmtpTestServer::Mode::TlsAuth) << QStringLiteral("tls");
    }
    void tlsWithLogin()
    {
        QFETCH(int, mode);
        QFETCH(QString, security);
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode(mode), 0, &error), qPrintable(error));
        settings(m_smtp->port(), security, SmtpTestServer::User, SmtpTestServer::Password, m_smtp->certificate());
        auto n = notifier();
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(1));
        const QJsonObject m = m_smtp->messages().first();
        QVERIFY(m.value(QStringLiteral("tls")).toBool());
        QVERIFY(m.value(QStringLiteral("authenticated")).toBool());
        QVERIFY(settle(*n));
        QVERIFY(firstLog(*n).endsWith(QStringLiteral(" - enviado")));
        QVERIFY(!firstLog(*n).contains(SmtpTestServer::Password));
    }

    // A wrong password and an unknown certificate are refused, reported once
    // in the Info panel and written to the failure log, never sent.
    void refused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("withCa");
        QTest::newRow("senha errada") << QStringLiteral("errada") << true;
        QTest::newRow("certificado desconhecido") << SmtpTestServer::Password << false;
    }
    void refused()
    {
        QFETCH(QString, password);
        QFETCH(bool, withCa);
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::StartTlsAuth, 0, &error), qPrintable(error));
        settings(m_smtp->port(), QStringLiteral("starttls"), SmtpTestServer::User, password,
                 withCa ? m_smtp->certificate() : QString());
        auto n = notifier();
        QSignalSpy avisos(n.get(), &Notifier::aviso);
        QSignalSpy desistidos(n.get(), &Notifier::givenUp);
        n->occurrence(alarme(m_clock->now()));
        n->occurrence(alarme(m_clock->now(), 5));
        QVERIFY2(QTest::qWaitFor([&]() { return n->logLines().size() >= 2 && !n->busy(); }, 15000), qPrintable(n->logLines().join(QLatin1Char('\n'))));
        QCOMPARE(m_smtp->messages().size(), 0);
        QCOMPARE(avisos.size(), 1);
        QVERIFY(!avisos.first().first().toString().contains(password));
        if (withCa) {
            QVERIFY2(firstLog(*n).contains(QStringLiteral(" - recusado: ")), qPrintable(firstLog(*n)));
            QCOMPARE(desistidos.size(), 2);
            QCOMPARE(desistidos.first().first().toString(), QStringLiteral("Reservatório Central"));
        } else {
            // A certificate that cannot be checked may be mended: tried again.
            QVERIFY2(firstLog(*n).contains(QStringLiteral(" - nova tentativa em 30 s")), qPrintable(firstLog(*n)));
        }
        for (const QString &l : n->logLines())
            QVERIFY(!l.contains(password));
    }

    // The server down: the mail waits 30 s, then goes once the server is up.
    void retryAfterServerDown()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        const int port = m_smtp->port();
        m_smtp->stop();
        settings(port);
        auto n = notifier();
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(QTest::qWaitFor([&]() { return !n->logLines().isEmpty() && !n->busy(); }, 15000));
        QVERIFY2(firstLog(*n).contains(QStringLiteral(" - nova tentativa em 30 s")), qPrintable(firstLog(*n)));
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, port, &error), qPrintable(error));
        m_clock->advance(20000);
        QTest::qWait(300);
        QCOMPARE(m_smtp->messages().size(), 0); // not before its time
        m_clock->advance(10000);
        QVERIFY(m_smtp->waitForMessages(1));
        QVERIFY(settle(*n));
        QCOMPARE(n->logLines().size(), 2);
        QVERIFY(firstLog(*n).startsWith(QStringLiteral("10/01/2024 as 10:00:30 - ")));
        QVERIFY(firstLog(*n).endsWith(QStringLiteral(" - enviado")));
        m_clock->advance(60000);
        QTest::qWait(300);
        QCOMPARE(m_smtp->messages().size(), 1);
    }

    // A server that takes the connection and never answers holds neither
    // the interface thread nor the program's closing; the mail waits for
    // the next run.
    void hungServer()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Hang, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        auto n = notifier();
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(QTest::qWaitFor([&] { return n->busy(); }, 2000));
        QTest::qWait(500);
        QVERIFY(n->busy());
        QElapsedTimer t;
        t.start();
        n.reset();
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        Database db;
        QVERIFY(db.open(QDir(m_station).filePath(Notifier::ArquivoFila)));
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(QStringLiteral("SELECT Estado, Tentativas FROM Fila")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(q.value(1).toInt(), 0);
    }

    // The queue across a restart: what waited is sent by the next run, and
    // what was sent is not sent again.
    void queueSurvivesRestart()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        const int port = m_smtp->port();
        settings(port);
        {
            auto n = notifier();
            n->occurrence(alarme(m_clock->now()));
            QVERIFY(m_smtp->waitForMessages(1));
            QVERIFY(settle(*n));
            m_smtp->stop();
            n->occurrence(alarme(m_clock->now(), 9));
            QVERIFY(QTest::qWaitFor([&]() { return n->logLines().size() == 2 && !n->busy(); }, 15000));
        }
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, port, &error), qPrintable(error));
        auto n = notifier();
        m_clock->advance(31000);
        QVERIFY(m_smtp->waitForMessages(2));
        QVERIFY(settle(*n));
        m_clock->advance(120000);
        QTest::qWait(500);
        const QList<QJsonObject> mails = m_smtp->messages();
        QCOMPARE(mails.size(), 2);
        QVERIFY(mails[0].value(QStringLiteral("message_id")) != mails[1].value(QStringLiteral("message_id")));
    }

    // A server that never comes back: attempts 30 s apart, then longer, up
    // to 15 min, and the mail is given up a day after it was queued.
    void givenUpAfterADay()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        const int port = m_smtp->port();
        m_smtp->stop();
        settings(port);
        auto n = notifier();
        QSignalSpy desistidos(n.get(), &Notifier::givenUp);
        n->occurrence(alarme(m_clock->now()));
        for (int i = 0; i < 24 * 4 + 8 && desistidos.isEmpty(); ++i) {
            QVERIFY(QTest::qWaitFor([&]() { return !n->logLines().isEmpty(); }, 15000));
            const int before = int(n->logLines().size());
            m_clock->advance(15 * 60 * 1000);
            (void)QTest::qWaitFor([&]() { return int(n->logLines().size()) > before && !n->busy(); }, 5000);
        }
        QCOMPARE(desistidos.size(), 1);
        QVERIFY2(firstLog(*n).contains(QStringLiteral(" - desistido")), qPrintable(firstLog(*n)));
        const QStringList waits = n->logLines();
        QVERIFY(waits.last().contains(QStringLiteral("nova tentativa em 30 s")));
        QVERIFY(waits[waits.size() - 2].contains(QStringLiteral("nova tentativa em 60 s")));
        QVERIFY(waits[1].contains(QStringLiteral("nova tentativa em 900 s")));
        // Given up within the day after it was queued, and not before.
        const QDateTime ultimo = QDateTime::fromString(firstLog(*n).left(22), QStringLiteral("dd/MM/yyyy 'as' HH:mm:ss"));
        QVERIFY(ultimo <= QDateTime(QDate(2024, 1, 11), QTime(10, 0, 0)));
        QVERIFY(ultimo >= QDateTime(QDate(2024, 1, 11), QTime(9, 30, 0)));
    }

    // Three alarms of one item in ten minutes: the first at once, the other
    // two in one summary at the end of the window. Another item is not held.
    void floodWindow()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        auto n = notifier();
        n->occurrence(alarme(m_clock->now()));
        m_clock->advance(60000);
        n->occurrence(alarme(m_clock->now()));
        n->occurrence(alarme(m_clock->now(), 5));
        m_clock->advance(60000);
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(2));
        QVERIFY(settle(*n));
        m_clock->advance(7 * 60000);
        QTest::qWait(300);
        QCOMPARE(m_smtp->messages().size(), 2);
        m_clock->advance(61000);
        QVERIFY(m_smtp->waitForMessages(3));
        const QJsonObject resumo = m_smtp->messages().at(2);
        QCOMPARE(resumo.value(QStringLiteral("subject")).toString(), QStringLiteral("2 novas ocorrências - Veltrix - TALEN-5"));
        const QString body = resumo.value(QStringLiteral("body")).toString();
        QVERIFY2(body.startsWith(QStringLiteral("10/01/2024 10:01:00 ALARME: Reservatório Central - Nível: ALTO")), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("10/01/2024 10:02:00 ALARME: ")));
    }

    // The wall clock moves on past the window's end before its timer: what
    // the window held still goes as its summary, before the new message, and
    // the old timer does not close the new window.
    void floodWindowClockJump()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        auto n = notifier();
        n->occurrence(alarme(m_clock->now()));
        m_clock->advance(60000);
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(1));
        m_clock->setNow(m_clock->now().addSecs(11 * 60));
        n->occurrence(alarme(m_clock->now()));
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(3));
        QCOMPARE(m_smtp->messages().at(1).value(QStringLiteral("subject")).toString(),
                 QStringLiteral("1 nova ocorrência - Veltrix - TALEN-5"));
        QVERIFY(m_smtp->messages().at(2).value(QStringLiteral("subject")).toString().startsWith(QStringLiteral("ALARME: ")));
        QVERIFY(settle(*n));
        m_clock->advance(9 * 60000); // the first window's timer
        QTest::qWait(300);
        QCOMPARE(m_smtp->messages().size(), 3);
        m_clock->advance(61000);
        QVERIFY(m_smtp->waitForMessages(4));
        QCOMPARE(m_smtp->messages().at(3).value(QStringLiteral("subject")).toString(),
                 QStringLiteral("1 nova ocorrência - Veltrix - TALEN-5"));
    }

    // More than 20 messages to one recipient in an hour: the rest of the
    // hour goes as one summary.
    void floodHour()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        auto n = notifier();
        for (int i = 0; i < 25; ++i)
            n->occurrence(alarme(m_clock->now(), 100 + i));
        QVERIFY(m_smtp->waitForMessages(20));
        QVERIFY(settle(*n));
        m_clock->advance(59 * 60000);
        QTest::qWait(300);
        QCOMPARE(m_smtp->messages().size(), 20);
        m_clock->advance(61000);
        QVERIFY(m_smtp->waitForMessages(21));
        QCOMPARE(m_smtp->messages().at(20).value(QStringLiteral("subject")).toString(),
                 QStringLiteral("5 novas ocorrências - Veltrix - TALEN-5"));
    }

    // Communication lost after the set minutes of failures, once, and restored.
    void communication()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        auto n = notifier();
        n->readingStored(1, m_clock->now());
        for (int i = 0; i < 8; ++i) {
            m_clock->advance(5 * 60000);
            n->failureReported(1, QStringLiteral("sem resposta"), m_clock->now());
        }
        QVERIFY(m_smtp->waitForMessages(1));
        QCOMPARE(m_smtp->messages().first().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("FALHA DE COMUNICAÇÃO: Reservatório Central - sem leitura desde 10/01/2024 10:00"));
        n->readingStored(1, m_clock->now());
        QVERIFY(m_smtp->waitForMessages(2));
        QCOMPARE(m_smtp->messages().at(1).value(QStringLiteral("subject")).toString(),
                 QStringLiteral("COMUNICAÇÃO RESTABELECIDA: Reservatório Central"));
        QVERIFY(settle(*n));
        QCOMPARE(m_smtp->messages().size(), 2);
    }

    // A broken entry already in the file is told once, also when it is found
    // as the program starts; the other recipients still get their mail.
    void brokenEntryToldOnce()
    {
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        QVERIFY(StationSettings(m_station).replaceSection(
            QStringLiteral("Destinatario2"), {{QStringLiteral("Nome"), QStringLiteral("Quebrado")},
                                              {QStringLiteral("Email"), QStringLiteral("q@agua.example.org")},
                                              {QStringLiteral("Eventos"), QStringLiteral("alarme")},
                                              {QStringLiteral("Seg"), QStringLiteral("8h-18h")}}));
        auto n = notifier();
        QSignalSpy avisos(n.get(), &Notifier::aviso);
        QVERIFY(avisos.wait(2000));
        QCOMPARE(avisos.size(), 1);
        QVERIFY2(avisos.first().first().toString().contains(QStringLiteral("[Destinatario2] Seg")),
                 qPrintable(avisos.first().first().toString()));
        n->reload();
        QTest::qWait(100);
        QCOMPARE(avisos.size(), 1);
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(1));
        QVERIFY(settle(*n));
        QCOMPARE(m_smtp->messages().size(), 1);
    }

    // Nothing without recipients, and nothing on a network client unless
    // its settings allow it.
    void silentStations()
    {
        auto n = notifier();
        QVERIFY(!n->active());
        QString error;
        QVERIFY2(m_smtp->start(SmtpTestServer::Mode::Plain, 0, &error), qPrintable(error));
        settings(m_smtp->port());
        n->reload();
        n->setNetworkClient([]() { return true; });
        QVERIFY(!n->active());
        n->occurrence(alarme(m_clock->now()));
        QTest::qWait(300);
        QCOMPARE(m_smtp->messages().size(), 0);
        QVERIFY(StationSettings(m_station).setValues(QStringLiteral("Avisos"), {{QStringLiteral("NoCliente"), true}}));
        n->reload();
        QVERIFY(n->active());
        n->occurrence(alarme(m_clock->now()));
        QVERIFY(m_smtp->waitForMessages(1));
    }
};

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
