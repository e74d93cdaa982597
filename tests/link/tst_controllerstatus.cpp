// The controllers' status: counts kept from the cycle's outcomes, rebuilt
// from the history and the failure log, the next reading and the age of the
// values.

#include "statusrig.h"

#include <QDir>
#include <QTest>

class TestControllerStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsFollowTheCycleAndAreRebuiltAtStart()
    {
        Rig r;
        QVERIFY(r.make());
        int changes = 0;
        connect(r.status.get(), &ControllerStatus::mudou, this, [&](int row) { changes += row == 0; });
        // Readings at 10:00, a failure, a reading; then a day later one more
        // reading and a failure.
        QVERIFY(r.le(true));
        QVERIFY(r.le(false));
        QVERIFY(r.le(true));
        const QDateTime terceira = r.status->controlador(1)->ultimaLeitura;
        const ControllerStatus::Controller &c = *r.status->controlador(1);
        QCOMPARE(r.status->leituras24h(c), 2);
        QCOMPARE(r.status->falhas24h(c), 1);
        QCOMPARE(c.ultimaFalha, QStringLiteral("Não foi possível ler as variáveis. O QDV não está respondendo aos comandos."));
        QVERIFY(c.horaFalha < terceira);
        QCOMPARE(changes, 3);

        r.clock.advance(23 * 3600 * 1000);
        QVERIFY(r.le(true));
        QVERIFY(r.le(false));
        // The first reading and the failure of the day before are still
        // inside the 24 hours for a moment; an hour later they are out.
        QCOMPARE(r.status->leituras24h(c), 3);
        QCOMPARE(r.status->falhas24h(c), 2);
        r.clock.advance(3600 * 1000);
        QCOMPARE(r.status->leituras24h(c), 1);
        QCOMPARE(r.status->falhas24h(c), 1);
        // The other controller was never served.
        const ControllerStatus::Controller &outro = *r.status->controlador(2);
        QCOMPARE(r.status->leituras24h(outro), 0);
        QVERIFY(outro.ultimaFalha.isEmpty());

        // A new start finds the same from Leitura and "Falhas.log".
        QFile log(QDir(r.dir).filePath(Files::FailureLog));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList falhas = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(falhas.size(), 2);
        ControllerStatus novo(r.clock);
        novo.carrega(r.principal->banco(), QDir(r.dir).filePath(Files::HistoryDb), falhas);
        const ControllerStatus::Controller &d = *novo.controlador(1);
        QCOMPARE(novo.leituras24h(d), 1);
        QCOMPARE(novo.falhas24h(d), 1);
        QCOMPARE(d.ultimaLeitura.toString(Qt::ISODate), c.ultimaLeitura.toString(Qt::ISODate));
        QCOMPARE(d.ultimaFalha, c.ultimaFalha);
        QCOMPARE(d.horaFalha, c.horaFalha);
        QCOMPARE(d.dispositivo, QStringLiteral("COM1"));
        QCOMPARE(novo.controlador(2)->dispositivo, QStringLiteral("Modem COM2, 55512"));
        QVERIFY(novo.controlador(2)->ultimaFalha.isEmpty());
    }

    // A failure line is given to the controller whose whole name it starts
    // with, even when one name begins another's.
    void failureLogLinesFindTheirController()
    {
        Rig r;
        QVERIFY(r.make());
        ControllerStatus s(r.clock);
        s.carrega(r.principal->banco(), QString(),
                  {QStringLiteral("05/03/2024 as 09:30:00 - Poço 1: Norte: Caiu a ligação ao tentar ler as variáveis"),
                   QStringLiteral("04/03/2024 as 08:00:00 - Poço 1: sem resposta"),
                   QStringLiteral("linha estranha"), QStringLiteral("05/03/2024 as 09:00:00 - Outro: x")});
        QCOMPARE(s.controlador(2)->ultimaFalha, QStringLiteral("Caiu a ligação ao tentar ler as variáveis"));
        QCOMPARE(s.controlador(1)->ultimaFalha, QStringLiteral("sem resposta"));
        QCOMPARE(s.falhas24h(*s.controlador(1)), 0); // more than a day old
        QCOMPARE(s.falhas24h(*s.controlador(2)), 1);
    }

    void nextReadingAndAgeLimit_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("next");
        QTest::addColumn<qint64>("limit");
        // 2024-03-05 is a Tuesday.
        QTest::newRow("periodic 5 min") << "1,1,1,1,1,1,1,1,1|" << "2024-03-05T10:07:30" << "2024-03-05T10:10:00" << qint64(600);
        QTest::newRow("periodic 60 min at the hour") << "1,5,1,1,1,1,1,1,1|" << "2024-03-05T10:00:00"
                                                     << "2024-03-05T11:00:00" << qint64(7200);
        QTest::newRow("periodic Monday only, on Tuesday") << "1,0,0,1,0,0,0,0,0|" << "2024-03-05T10:00:00"
                                                          << "2024-03-11T00:00:00" << qint64(2 * 6 * 86400 + 120);
        QTest::newRow("defined hours 08:00 and 18:00") << "2,0,1,1,1,1,1,1,1|08:00,18:00" << "2024-03-05T19:00:00"
                                                       << "2024-03-06T08:00:00" << qint64(2 * 14 * 3600);
        QTest::newRow("no schedule") << "0,0,1,1,1,1,1,1,1|" << "2024-03-05T10:00:00" << "" << qint64(3600);
        QTest::newRow("no weekday") << "1,1,0,0,0,0,0,0,0|" << "2024-03-05T10:00:00" << "" << qint64(3600);
    }

    void nextReadingAndAgeLimit()
    {
        QFETCH(QString, schedule);
        QFETCH(QString, now);
        QFETCH(QString, next);
        QFETCH(qint64, limit);
        const QStringList v = schedule.section(QLatin1Char('|'), 0, 0).split(QLatin1Char(','));
        ControllerStatus::Controller c;
        c.tipoVarredura = v[0].toInt();
        c.periodo = QList<int>{1, 5, 10, 15, 30, 60}.value(v[1].toInt());
        for (int d = 0; d < 7; ++d)
            c.dias[size_t(d)] = v[2 + d] == QLatin1String("1");
        for (const QString &h : schedule.section(QLatin1Char('|'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            c.horas.push_back(QTime::fromString(h, QStringLiteral("HH:mm")));
        VirtualClock clock{QDateTime::fromString(now, Qt::ISODate)};
        ControllerStatus s(clock);
        QCOMPARE(s.proximaLeitura(c), next.isEmpty() ? QDateTime() : QDateTime::fromString(next, Qt::ISODate));
        QCOMPARE(s.limiteIdade(c), limit);
    }

    // The age at the limits: twice the period, and one hour unscheduled;
    // a failure since the reading makes old values failed ones.
    void ageAtTheLimits()
    {
        Rig r;
        QVERIFY(r.make());
        ControllerStatus &s = *r.status;
        QCOMPARE(s.idade(1), ControllerStatus::Idade::SemLeitura);
        QVERIFY(r.le(true));
        const QDateTime lida = s.controlador(1)->ultimaLeitura;
        // Controller 1 is read every minute: old after 120 s.
        const qint64 passou = lida.secsTo(r.clock.now());
        r.clock.advance((120 - passou) * 1000);
        QCOMPARE(s.idade(1), ControllerStatus::Idade::Recente);
        r.clock.advance(1000);
        QCOMPARE(s.idade(1), ControllerStatus::Idade::Antiga);
        s.registraFalha(1, QStringLiteral("x"), r.clock.now());
        QCOMPARE(s.idade(1), ControllerStatus::Idade::Falhou);
        // A reading lands: back to recent at once.
        s.registraLeitura(1, r.clock.now());
        QCOMPARE(s.idade(1), ControllerStatus::Idade::Recente);
        // A failure right after a reading leaves recent values recent.
        s.registraFalha(1, QStringLiteral("x"), r.clock.now());
        QCOMPARE(s.idade(1), ControllerStatus::Idade::Recente);

        // Controller 2 has no schedule: one hour.
        s.registraLeitura(2, r.clock.now());
        r.clock.advance(3600 * 1000);
        QCOMPARE(s.idade(2), ControllerStatus::Idade::Recente);
        r.clock.advance(1000);
        QCOMPARE(s.idade(2), ControllerStatus::Idade::Antiga);
    }

    // Last values stored by other parts move the last reading on only when
    // newer, and are not counted as readings.
    void lastValuesFromElsewhere()
    {
        Rig r;
        QVERIFY(r.make());
        ControllerStatus &s = *r.status;
        const QDateTime t = r.clock.now();
        s.registraUltimosValores(1, t);
        QCOMPARE(s.controlador(1)->ultimaLeitura, t);
        s.registraUltimosValores(1, t.addDays(-3)); // a browsed older reading
        QCOMPARE(s.controlador(1)->ultimaLeitura, t);
        s.registraUltimosValores(1, t.addSecs(30));
        QCOMPARE(s.controlador(1)->ultimaLeitura, t.addSecs(30));
        QCOMPARE(s.leituras24h(*s.controlador(1)), 0);
    }

    void ageText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << qint64(42) << "42 s";
        QTest::newRow("minutes") << qint64(185) << "3 min";
        QTest::newRow("hours") << qint64(2 * 3600 + 5 * 60) << "2 h 05 min";
        QTest::newRow("one day") << qint64(86400 + 3 * 3600) << "1 dia 3 h";
        QTest::newRow("days") << qint64(4 * 86400) << "4 dias 0 h";
    }
    void ageText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ControllerStatus::textoIdade(seconds), text);
    }
};

QTEST_GUILESS_MAIN(TestControllerStatus)
#include "tst_controllerstatus.moc"
