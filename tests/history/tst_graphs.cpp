#include "history/graphs.h"

#include "core/database.h"
#include "core/station.h"
#include "core/virtualclock.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The text form in which dates are kept in the database.
QString stored(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// A history database holding controller 1's samples, P minutes apart, the
// newest taken at `ultima`.
struct Rig
{
    // Declared first so that it is destroyed last, after the database and the graph that use files
    // in it.
    QTemporaryDir tmp;
    QString path;
    // The month a graph falls back on when its controller has no reading: March 2024.
    VirtualClock clock{QDateTime(QDate(2024, 3, 20), QTime(9, 0))};
    Database db;
    std::unique_ptr<HistoryGraph> g;

    Rig()
    {
        path = QDir(tmp.path()).filePath(QStringLiteral("hist.db"));
        QString error;
        // QVERIFY can't stop a test from inside a constructor, as it merely returns; without a
        // database no check would mean anything, so the run is aborted.
        if (!Station::createDatabase(path, QStringLiteral("vtrhst"), &error) || !db.open(path))
            qFatal("no history database");
        // The graph gets the path, not the rig's connection, so what a test reads through db is
        // what the graph has really stored.
        g = std::make_unique<HistoryGraph>(clock, path);
    }
    // registers(i) gives the register of sample i (0 = oldest).
    void samples(int n, int period, const QDateTime &ultima, const std::function<QString(int)> &registers,
                 int noQdv = 1)
    {
        QSqlDatabase c = db.connection();
        // One transaction for the lot: a month at one minute is 44640 rows.
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (?, ?)"));
        // Insertion order is the time order. Sample i was taken (n - 1 - i) periods before
        // `ultima`: with 432 samples at 10 minutes ending 10/03 23:50, sample 0 is 08/03 00:00.
        for (int i = 0; i < n; ++i) {
            q.bindValue(0, noQdv);
            q.bindValue(1, registers(i));
            q.exec();
        }
        c.commit();
        db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") VALUES (?, ?, 100)"),
                {noQdv, stored(ultima)});
        db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\", \"NoGraf\") VALUES (?, ?, 0)"),
                {noQdv, period});
    }
    // First field of the first row, or an invalid value when there is none. That value also counts
    // as null, so a test for a NULL field has to make sure of the row first.
    QVariant campo(const QString &sql)
    {
        QSqlQuery q(db.connection());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
};

// Six channels of two digits.
QString reg(int c1, int c2 = 11, int c3 = 22, int c4 = 33, int c5 = 44, int c6 = 55)
{
    // Channels are told apart by position alone, so a one-digit value needs its leading zero:
    // reg(5) gives "051122334455". Values must stay within 0 to 99, since a third digit would
    // shift the channels after it.
    QString s;
    for (int v : {c1, c2, c3, c4, c5, c6})
        s += QString::number(v).rightJustified(2, QLatin1Char('0'));
    return s;
}

} // namespace

class TestGraphs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void daysOfTheMonth_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("days");
        QTest::newRow("February 2004") << 2 << 2004 << 29;
        // Divisible by 100 and not by 400, so no leap year, unlike 2000 below.
        QTest::newRow("February 2100") << 2 << 2100 << 28;
        QTest::newRow("February 2000") << 2 << 2000 << 29;
        QTest::newRow("February 2023") << 2 << 2023 << 28;
        QTest::newRow("January") << 1 << 2023 << 31;
        QTest::newRow("April") << 4 << 2023 << 30;
        QTest::newRow("December") << 12 << 2023 << 31;
    }
    void daysOfTheMonth()
    {
        QFETCH(int, month);
        QFETCH(int, year);
        QTEST(DiasDoMes(month, year), "days");
    }

    void wholeMonthAtAnyPeriod_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("points");
        // 31 days of 1440 minutes, divided by the period: 44640 / 10 = 4464.
        QTest::newRow("P 10") << 10 << 4464;
        QTest::newRow("P 1") << 1 << 44640;
        QTest::newRow("P 15") << 15 << 2976;
    }
    void wholeMonthAtAnyPeriod()
    {
        QFETCH(int, period);
        QFETCH(int, points);
        Rig r;
        // Samples up to the end of January 2024, value = day of the month.
        const int n = 31 * 1440 / period;
        const QDateTime m0(QDate(2024, 1, 1), QTime(0, 0));
        // The newest sample is placed so that sample 0 falls on 01/01 00:00. At 10 minutes that is
        // 31/01 23:50.
        r.samples(n, period, m0.addSecs(qint64(n - 1) * period * 60),
                  [period, m0](int i) { return reg(m0.addSecs(qint64(i) * period * 60).date().day()); });
        QVERIFY(r.g->Abre(1));
        QCOMPARE(r.g->Periodo, period);
        r.g->EscolheMes(1, 2024);
        QCOMPARE(r.g->Pontos, points);
        QCOMPARE(int(r.g->Amostras.size()), points);
        // Day labels tell the truth at any period: the last sample of day
        // 17 is day 17's, the first of day 18 is day 18's.
        const int perDay = 1440 / period;
        // At 10 minutes a day has 144 samples: index 2447 is 17/01 23:50 and index 2448 is 18/01
        // 00:00.
        QCOMPARE(*r.g->Valor(17 * perDay - 1), 17.f);
        QCOMPARE(*r.g->Valor(17 * perDay), 18.f);
        QCOMPARE(r.g->DataDoIndice(17 * perDay), QDateTime(QDate(2024, 1, 18), QTime(0, 0)));
        // Far more columns than samples, so the series comes back with no points merged.
        const QList<QPointF> all = r.g->Serie(r.g->XInicio(), r.g->XFim(), 1000000);
        QCOMPARE(all.size(), points);
        QCOMPARE(all.first(), QPointF(1.0, 1));
        // x is the day of the month, with the time as its fraction: midnight of the 18th is 18.0.
        QCOMPARE(all.at(17 * perDay), QPointF(18.0, 18));
    }

    void monthBeforeTheFirstRecordIsEmpty()
    {
        Rig r;
        // 100 samples reach back 16 h 30 min, to 09/03 19:30, so February has none.
        r.samples(100, 10, QDateTime(QDate(2024, 3, 10), QTime(12, 0)), [](int) { return reg(50); });
        QVERIFY(r.g->Abre(1));
        r.g->EscolheMes(2, 2024);
        // The load succeeded and found nothing; the two flags keep that apart from a month never
        // loaded.
        QVERIFY(r.g->Carregado);
        QVERIFY(!r.g->ComDados);
        QVERIFY(r.g->Serie(r.g->XInicio(), r.g->XFim(), 500).isEmpty());
    }

    void daysBeforeTheFirstRecordAreZeros()
    {
        Rig r;
        // Three days of samples at P 10, 08/03 00:00 to 10/03 23:50.
        const QDateTime ultima(QDate(2024, 3, 10), QTime(23, 50));
        r.samples(144 * 3, 10, ultima, [](int) { return reg(42); }); // days 8, 9 and 10
        QVERIFY(r.g->Abre(1));
        QCOMPARE(r.g->Mes, 3);
        r.g->EscolheMes(3, 2024);
        QVERIFY(r.g->ComDados);
        QCOMPARE(*r.g->Valor(0), 0.f);
        // 07/03 23:50, the last place before the oldest sample.
        QCOMPARE(*r.g->Valor(7 * 144 - 1), 0.f);
        QCOMPARE(*r.g->Valor(7 * 144), 42.f);
        QCOMPARE(*r.g->Valor(10 * 144 - 1), 42.f);
        // 11/03 00:00, one period past the newest sample.
        QCOMPARE(*r.g->Valor(10 * 144), 0.f); // after the newest record
    }

    void zeroHoldsTheLastValueAboveZero()
    {
        Rig r;
        const QDateTime m0(QDate(2024, 3, 1), QTime(0, 0));
        // The fourth register is cut short after channel 1. The channels it lacks are treated like
        // a zero.
        const QStringList regs = {reg(0, 0), reg(30, 5), reg(0, 0), QStringLiteral("00"), reg(70, 0)};
        // The newest is at 00:40, which puts the five samples at indexes 0 to 4 of the month.
        r.samples(5, 10, m0.addSecs(4 * 600), [&](int i) { return regs.at(i); });
        QVERIFY(r.g->Abre(1));
        r.g->EscolheMes(3, 2024);
        QList<float> c1, c2;
        for (int i = 0; i < 5; ++i) {
            c1 << r.g->Amostras[size_t(i)][0];
            c2 << r.g->Amostras[size_t(i)][1];
        }
        // The first zero stays, having nothing before it to hold. Index 2 and the short register
        // at 3 repeat the 30, and 70 then replaces it.
        QCOMPARE(c1, (QList<float>{0, 30, 30, 30, 70}));
        QCOMPARE(c2, (QList<float>{0, 5, 5, 5, 5}));
    }

    void spanIsKeptInsideTheMonth_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("points");
        // April has 30 days.
        QTest::newRow("7 days from 28") << "7DIAS" << 28 << 24 << 30 << 1008;
        QTest::newRow("3 days from 5") << "3DIAS" << 5 << 5 << 7 << 432;
        QTest::newRow("15 days from 1") << "15DIAS" << 1 << 1 << 15 << 2160;
        QTest::newRow("10 days from 30") << "10DIAS" << 30 << 21 << 30 << 1440;
        QTest::newRow("month ignores the day") << "MES" << 12 << 1 << 30 << 4320;
    }
    void spanIsKeptInsideTheMonth()
    {
        QFETCH(QString, code);
        QFETCH(int, day);
        Rig r;
        // The value is the day of the month, so the ends of the series tell which days were taken.
        r.samples(4320, 10, QDateTime(QDate(2024, 4, 30), QTime(23, 50)), [](int i) { return reg(i / 144 + 1); });
        QVERIFY(r.g->Abre(1));
        r.g->EscolheMes(4, 2024);
        // The day is chosen while another span is in force, and the span then has to be fitted
        // around it.
        r.g->EscolheDia(day);
        r.g->EscolheIntervalo(code);
        QTEST(r.g->PrimeiroDia, "first");
        QTEST(r.g->UltimoDia, "last");
        QTEST(r.g->Pontos, "points");
        const QList<QPointF> s = r.g->Serie(r.g->XInicio(), r.g->XFim(), 100000);
        QCOMPARE(s.size(), r.g->Pontos);
        QCOMPARE(s.first().y(), double(r.g->PrimeiroDia));
        QCOMPARE(s.last().y(), double(r.g->UltimoDia));
    }

    // The time axis: the days of the span (never one past its end), and
    // hours and minutes for a view shorter than two days.
    void axisMarks_data()
    {
        QTest::addColumn<int>("mes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("day");
        QTest::addColumn<double>("x0"); // 0: the whole span
        QTest::addColumn<double>("x1");
        QTest::addColumn<QString>("labels");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("datas");
        QTest::newRow("April") << 4 << "MES" << 1 << 0.0 << 0.0 << "1,3,5,7,9,11,13,15,17,19,21,23,25,27,29" << 31 << "";
        QTest::newRow("March") << 3 << "MES" << 1 << 0.0 << 0.0 << "1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31" << 32
                               << "";
        QTest::newRow("7 days at March's end") << 3 << "7DIAS" << 25 << 0.0 << 0.0 << "25,26,27,28,29,30,31" << 8 << "";
        QTest::newRow("7 days at April's end") << 4 << "7DIAS" << 28 << 0.0 << 0.0 << "24,25,26,27,28,29,30" << 8 << "";
        QTest::newRow("12 hours") << 4 << "MES" << 1 << 10.25 << 10.75
                                  << "06:00,07:00,08:00,09:00,10:00,11:00,12:00,13:00,14:00,15:00,16:00,17:00,18:00" << 13
                                  << "10/04/2024";
        QTest::newRow("90 minutes") << 4 << "MES" << 1 << 10.5 << 10.5 + 90.0 / 1440 << "12:00,12:10,12:20,12:30,12:40,12:50,13:00,13:10,13:20,13:30"
                                    << 10 << "10/04/2024";
        QTest::newRow("a day and a half") << 4 << "MES" << 1 << 10.5 << 12.0
                                          << "12:00,15:00,18:00,21:00,00:00,03:00,06:00,09:00,12:00,15:00,18:00,21:00,00:00" << 13
                                          << "10/04/2024 - 11/04/2024";
        QTest::newRow("the last day, zoomed") << 4 << "MES" << 1 << 30.0 << 31.0
                                              << "00:00,02:00,04:00,06:00,08:00,10:00,12:00,14:00,16:00,18:00,20:00,22:00,00:00"
                                              << 13 << "30/04/2024";
    }
    void axisMarks()
    {
        QFETCH(int, mes);
        QFETCH(QString, code);
        QFETCH(int, day);
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(QString, labels);
        QFETCH(int, ticks);
        QFETCH(QString, datas);
        Rig r;
        r.g->EscolheMes(mes, 2024);
        r.g->EscolheIntervalo(code);
        r.g->EscolheDia(day);
        if (x0 == 0) {
            x0 = r.g->XInicio();
            x1 = r.g->XFim();
        }
        const QList<HistoryGraph::Marca> marcas = r.g->Marcas(x0, x1);
        QStringList textos;
        for (const auto &m : marcas) {
            QVERIFY(m.x >= x0 - 1e-9 && m.x <= x1 + 1e-9);
            if (!m.texto.isEmpty())
                textos << m.texto;
        }
        QCOMPARE(textos.join(QLatin1Char(',')), labels);
        QCOMPARE(marcas.size(), ticks);
        QCOMPARE(r.g->DatasVisiveis(x0, x1), datas);
    }

    void oneSampleSpikeIsDrawnAtAnyZoom_data()
    {
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<int>("columns");
        QTest::newRow("month, 300 columns") << 1.0 << 32.0 << 300;
        QTest::newRow("month, 7 columns") << 1.0 << 32.0 << 7;
        QTest::newRow("two days") << 14.0 << 16.0 << 500;
        // From 10:00 to 11:00 of the 15th, around the spike at 10:17. Here there are more columns
        // than samples.
        QTest::newRow("one hour") << 15.0 + 10.0 / 24 << 15.0 + 11.0 / 24 << 500;
    }
    void oneSampleSpikeIsDrawnAtAnyZoom()
    {
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(int, columns);
        Rig r;
        // Month of March at one minute: 20 everywhere, 99 at 15/03 10:17.
        const int spike = 14 * 1440 + 10 * 60 + 17;
        // Index 20777 holds the 99. Thinning by taking a sample now and then, or by averaging,
        // would lose it.
        r.samples(31 * 1440, 1, QDateTime(QDate(2024, 3, 31), QTime(23, 59)),
                  [spike](int i) { return reg(i == spike ? 99 : 20); });
        QVERIFY(r.g->Abre(1));
        r.g->EscolheMes(3, 2024);
        const QList<QPointF> s = r.g->Serie(x0, x1, columns);
        // The series must really be thinned: with 7 columns at most 32 points may stand for the
        // 44640 samples.
        QVERIFY(s.size() <= columns * 4 + 4);
        const auto top = std::max_element(s.begin(), s.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
        QCOMPARE(top->y(), 99.0);
        // The point keeps the x of its own sample, so reading the chart at the peak gives the
        // exact minute.
        QCOMPARE(r.g->IndiceDeX(top->x()), spike);
        // Points picked for their height must still come out in time order, or the line would run
        // backwards.
        QVERIFY(std::is_sorted(s.begin(), s.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
    }

    void chosenChannelShowsAtOnceAndIsStored()
    {
        Rig r;
        r.samples(10, 10, QDateTime(QDate(2024, 3, 1), QTime(1, 30)), [](int) { return reg(10, 20, 30); });
        QVERIFY(r.g->Abre(1));
        r.g->EscolheMes(3, 2024);
        QCOMPARE(r.g->Titulo(), QStringLiteral("Canal 1"));
        // Channels are chosen from 0 and titled from 1: 2 is "Canal 3", whose samples are 30.
        QVERIFY(r.g->EscolheCanal(2));
        QCOMPARE(r.g->Titulo(), QStringLiteral("Canal 3"));
        // The month isn't loaded again after the change of channel.
        QCOMPARE(r.g->Serie(r.g->XInicio(), r.g->XFim(), 100).first().y(), 30.0);
        QCOMPARE(r.campo(QStringLiteral("SELECT \"NoGraf\" FROM \"GERAL\" WHERE \"NoQDV\"=1")).toInt(), 2);
        // Valid channels are 0 to 5. A refused one leaves the current choice alone.
        QVERIFY(!r.g->EscolheCanal(6));
        QCOMPARE(r.g->Canal, 2);
    }

    void nothingIsDrawnBeforeALoad()
    {
        Rig r;
        r.samples(10, 10, QDateTime(QDate(2024, 3, 1), QTime(1, 30)), [](int) { return reg(10); });
        QVERIFY(r.g->Abre(1));
        // A controller is open but no month was chosen: drawing must be harmless, and a value has
        // to be absent rather than 0.
        r.g->Desenha();
        QVERIFY(r.g->Serie(1, 32, 100).isEmpty());
        QVERIFY(!r.g->Valor(0));
    }

    void openTakesTheControllersOwnRecords()
    {
        Rig r;
        // Another controller has history; controller 2 was never read.
        r.samples(10, 5, QDateTime(QDate(2023, 7, 1), QTime(1, 30)), [](int) { return reg(10); }, 1);
        QVERIFY(r.g->Abre(2));
        // No period was stored for controller 2, so it gets 10, not the 5 of controller 1.
        QCOMPARE(r.g->Periodo, 10);
        // Opening has added the row. This count also shows that the null below is an empty field
        // and not a missing row.
        QCOMPARE(r.campo(QStringLiteral("SELECT COUNT(*) FROM \"DATAHIST\" WHERE \"NoQDV\"=2")).toInt(), 1);
        QVERIFY(r.campo(QStringLiteral("SELECT \"Registro\" FROM \"DATAHIST\" WHERE \"NoQDV\"=2")).isNull());
        QCOMPARE(r.campo(QStringLiteral("SELECT \"Periodo\" FROM \"GERAL\" WHERE \"NoQDV\"=2")).toInt(), 10);
        // With no date of its own the controller takes the month of the clock.
        QCOMPARE(r.g->Mes, 3);
        // Controller 1's year is its last download's, not today's.
        QVERIFY(r.g->Abre(1));
        QCOMPARE(r.g->Periodo, 5);
        QCOMPARE(r.g->Mes, 7);
        QCOMPARE(r.g->Ano, 2023);
        // One row for each of the two controllers: opening one that already has its row adds no
        // other.
        QCOMPARE(r.campo(QStringLiteral("SELECT COUNT(*) FROM \"DATAHIST\"")).toInt(), 2);
    }

    void titleIsStoredForTheShownChannel()
    {
        Rig r;
        QVERIFY(r.g->Abre(3));
        QVERIFY(r.g->EscolheCanal(4));
        QCOMPARE(r.g->GravaTitulo(QString()), HistoryGraph::Resultado::Nada);
        // 51 characters is already too long. Neither refused title may change the one shown.
        QCOMPARE(r.g->GravaTitulo(QString(51, QLatin1Char('x'))), HistoryGraph::Resultado::Longo);
        QCOMPARE(r.g->Titulo(), QStringLiteral("Canal 5"));
        // The apostrophe would end a quoted SQL text, so it shows that the title reaches the table
        // whole.
        QCOMPARE(r.g->GravaTitulo(QStringLiteral("Pressão d'água")), HistoryGraph::Resultado::Gravado);
        QCOMPARE(r.g->Titulo(), QStringLiteral("Pressão d'água"));
        QCOMPARE(r.campo(QStringLiteral("SELECT \"NomeGraf5\" FROM \"GERAL\" WHERE \"NoQDV\"=3")).toString(),
                 QStringLiteral("Pressão d'água"));
        // Opening again reads from the database, and brings back both the title and the channel it
        // belongs to.
        QVERIFY(r.g->Abre(3));
        QCOMPARE(r.g->Titulo(), QStringLiteral("Pressão d'água"));
    }

    void readoutFollowsTheSpansFirstDay()
    {
        Rig r;
        r.samples(4320, 10, QDateTime(QDate(2024, 4, 30), QTime(23, 50)), [](int i) { return reg(i / 144 + 1); });
        QVERIFY(r.g->Abre(1));
        r.g->EscolheMes(4, 2024);
        r.g->EscolheDia(10);
        r.g->EscolheIntervalo(QStringLiteral("3DIAS"));
        // Half way through days 10 to 12 is day 11 at noon.
        const int i = r.g->IndiceEm(0.5);
        QCOMPARE(r.g->DataDoIndice(i), QDateTime(QDate(2024, 4, 11), QTime(12, 0)));
        QCOMPARE(*r.g->Valor(i), 11.f);
        // One past the last of April's 4320 samples.
        QVERIFY(!r.g->Valor(4320));
    }

    void demoStationHasAMonthOfHistory()
    {
        QTemporaryDir tmp;
        const QString dir = QDir(tmp.path()).filePath(QStringLiteral("demo"));
        QString error;
        QVERIFY2(Station::create(dir, &error, true), qPrintable(error));
        // The demo history ends near the present, so a clock fixed in the past would not fit it.
        SystemClock clock;
        HistoryGraph g(clock, QDir(dir).filePath(QStringLiteral("VTRHst.MDB")));
        for (int no = 1; no <= 3; ++no) {
            QVERIFY(g.Abre(no));
            QCOMPARE(g.Periodo, 10);
            QVERIFY(qAbs(g.UltimaData.secsTo(QDateTime::currentDateTime())) < 3600);
            g.EscolheMes(g.Mes, g.Ano);
            QVERIFY(g.ComDados);
            // The day of the newest sample is charted, every channel above zero.
            const int last = g.IndiceDeX(g.UltimaData.date().day() + g.UltimaData.time().msecsSinceStartOfDay() / 86400000.0);
            for (int c = 0; c < HistoryGraph::Canais; ++c)
                QVERIFY(g.Amostras[size_t(last)][size_t(c)] > 0);
        }
    }

    void missingDatabaseGivesAnEmptyChart()
    {
        VirtualClock clock;
        HistoryGraph g(clock, QStringLiteral("/nonexistent/hist.db"));
        // A failed opening is reported by the result. The calls after it must still work and give
        // an empty series.
        QVERIFY(!g.Abre(1));
        g.EscolheMes(1, 2024);
        QVERIFY(g.Serie(1, 32, 100).isEmpty());
    }
};

// The graph is tested through its data, with no widget, so a core application will do.
QTEST_GUILESS_MAIN(TestGraphs)
#include "tst_graphs.moc"
