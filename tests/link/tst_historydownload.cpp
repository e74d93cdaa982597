#include "link/historydownload.h"

#include "linkfixture.h"

#include "core/database.h"
#include "core/station.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTimer>

namespace {

// Start of the clock in each Rig. Dates of the last download are offsets from it, which fixes the
// number of periods elapsed: 100 minutes at period 10 are 10 registers.
const QDateTime Agora(QDate(2024, 3, 5), QTime(14, 30, 0));

// Text form of a date as DATAHIST holds it. Milliseconds are dropped, so dates within the same
// second compare equal.
QString stored(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// n registers "rr0102030405" numbered from first, each followed by "/",
// six to a line as the controllers send them.
QByteArray registers(int n, int first = 1)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        // Modulo 100 keeps the number at two digits and the register at twelve characters; in a
        // whole memory of 959 the numbers pass from 99 to 00 and repeat.
        out += QByteArray::number((first + i) % 100).rightJustified(2, '0') + "0102030405/";
        if (i % 6 == 5)
            out += "\r\n";
    }
    return out;
}

// header(10, 512) gives "0010/0512/". These two fields count as elements of the block, besides the
// registers.
QByteArray header(int period, int pointer)
{
    return QByteArray::number(period).rightJustified(4, '0') + '/' + QByteArray::number(pointer).rightJustified(4, '0') +
           '/';
}

// A history database, a controller (NoQDV 7) being served, and a far end
// that answers the status and the download commands.
struct Rig
{
    // Members are destroyed in reverse order, so d, built on f and given the address of servido,
    // goes before both. The responder captures this, so a Rig has to stay where it was built.
    LinkFixture f;
    QString path;
    RecordSet servido;
    Database servidoDb;
    std::unique_ptr<HistoryDownload> d;
    // While this is empty, as after construction, the controller stays silent.
    QByteArray status;                 // answer to "6,0,0,6"
    std::function<QByteArray(int)> download; // answer to "6,0,n,6"
    QStringList commands;

    Rig()
    {
        f.clock.setNow(Agora);
        path = QDir(f.station.path()).filePath(QStringLiteral("hist.db"));
        QString error;
        if (!Station::createDatabase(path, QStringLiteral("vtrhst"), &error))
            qFatal("%s", qPrintable(error));
        servidoDb.open(path);
        servido.openQuery(servidoDb, QStringLiteral("SELECT 7 AS \"NoQDV\""));
        servido.moveFirst();
        d = std::make_unique<HistoryDownload>(f.protocol, f.dialogs, f.clock, path);
        d->setControladorServido(&servido);
        if (!f.run(f.link.AbrePorta(direto())).value.value_or(false))
            qFatal("the fake port did not open");
        f.port.setResponder([this](FakeSerialPort &p, const QByteArray &w) {
            if (!w.startsWith("6,"))
                return;
            commands << QString::fromLatin1(w);
            if (w == "6,0,0,6\r") {
                if (!status.isEmpty())
                    p.deliver(status, 50);
            } else if (download) {
                const int n = w.mid(4, w.size() - 7).trimmed().toInt();
                const QByteArray a = download(n);
                if (!a.isEmpty())
                    p.deliver(a, 50);
            }
        });
    }
    // A controller with this period and pointer that answers n registers
    // (plus extra elements).
    void controller(int period, int pointer, int extra = 0)
    {
        status = "\r\n" + header(period, pointer) + "\r\n";
        download = [=](int n) { return "\r\n" + header(period, pointer) + "\r\n" + registers(std::max(0, n + extra)) + "\r\n"; };
    }
    void datahist(const QVariant &registro, const QDateTime &ultima)
    {
        QVERIFY(servidoDb.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") "
                                              "VALUES (7, ?, ?)"),
                               {ultima.isValid() ? QVariant(stored(ultima)) : QVariant(), registro}));
    }
    QString le()
    {
        auto out = f.run(d->LeHistorico(QStringLiteral("B"), QStringLiteral("7391"), 6));
        if (!out.done())
            qFatal("LeHistorico did not end");
        return *out.value;
    }
    // LeHistorico and, when it gave a text, GravaHistorico.
    QString baixa()
    {
        const QString h = le();
        if (!h.isEmpty())
            QCoro::waitFor(d->GravaHistorico(7, h));
        return h;
    }
    QStringList historico()
    {
        QStringList out;
        QSqlQuery q(servidoDb.connection());
        q.exec(QStringLiteral("SELECT \"Registro\" FROM \"HISTORICO\" WHERE \"NoQDV\"=7 ORDER BY \"NoHistorico\""));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QVariant campo(const QString &sql)
    {
        QSqlQuery q(servidoDb.connection());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    int registro() { return campo(QStringLiteral("SELECT \"Registro\" FROM \"DATAHIST\" WHERE \"NoQDV\"=7")).toInt(); }
};

} // namespace

class TestHistoryDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asksTheRegistersWrittenSinceTheLastDownload()
    {
        Rig r;
        // Pointers 500 and 512 make 12 registers. At period 10 they cover 120 minutes, more than
        // the 100 elapsed, so no copies are added.
        r.datahist(500, Agora.addSecs(-100 * 60));
        r.controller(10, 512);
        const QString h = r.baixa();
        // The status command goes without a second line; the count with its blank.
        QCOMPARE(r.commands, (QStringList{QStringLiteral("6,0,0,6\r"), QStringLiteral("6,0, 12,6\r")}));
        QVERIFY(!r.f.port.written().contains("0\r6"));
        QVERIFY(h.startsWith(QLatin1String(" 12,0010,0512,")));
        const QStringList hist = r.historico();
        QCOMPARE(hist.size(), 12);
        QCOMPARE(hist.first(), QStringLiteral("010102030405"));
        QCOMPARE(hist.last(), QStringLiteral("120102030405"));
        QCOMPARE(r.registro(), 512);
        QCOMPARE(r.campo(QStringLiteral("SELECT \"UltimaData\" FROM \"DATAHIST\"")).toString(), stored(r.f.clock.now()));
        QCOMPARE(r.campo(QStringLiteral("SELECT \"Periodo\" FROM \"GERAL\" WHERE \"NoQDV\"=7")).toInt(), 10);
        QVERIFY(r.f.dialogs.done());
        QVERIFY(r.f.cycle.only(QStringLiteral("falha: ")).isEmpty());
    }

    void countFollowsThePointer_data()
    {
        QTest::addColumn<QVariant>("registro"); // null: no DATAHIST record
        QTest::addColumn<int>("pointer");
        QTest::addColumn<int>("asked");         // 0: nothing asked
        QTest::addColumn<int>("registroDepois");
        QTest::addColumn<int>("minutesAgo"); // of the last download

        QTest::newRow("wrapped memory") << QVariant(1000) << 70 << 29 << 70 << 290;
        QTest::newRow("no registers to give") << QVariant(300) << 60 << 0 << 300 << 290;
        QTest::newRow("first download records the pointer") << QVariant() << 512 << 0 << 512 << 0;
        // A whole memory is stored as it came, a month after the last
        // download: its gap is unknown.
        QTest::newRow("pointer 0 stored: whole memory") << QVariant(0) << 512 << 959 << 512 << 30 * 1440;
        // A pointer of 65 or less gives nothing, even where a pointer above
        // 65 would take the whole memory.
        QTest::newRow("pointer 0 stored, pointer 65") << QVariant(0) << 65 << 0 << 0 << 290;
        QTest::newRow("first download, pointer 0") << QVariant() << 0 << 0 << 0 << 0;
    }
    void countFollowsThePointer()
    {
        QFETCH(QVariant, registro);
        QFETCH(int, pointer);
        QFETCH(int, asked);
        QFETCH(int, registroDepois);
        QFETCH(int, minutesAgo);
        Rig r;
        if (registro.isValid())
            r.datahist(registro, Agora.addSecs(-60 * minutesAgo));
        r.controller(10, pointer);
        r.baixa();
        QCOMPARE(r.commands.size(), asked ? 2 : 1);
        if (asked)
            QCOMPARE(r.commands.last(), QStringLiteral("6,0, %1,6\r").arg(asked));
        QCOMPARE(r.historico().size(), asked);
        QCOMPARE(r.registro(), registroDepois);
    }

    void gapIsFilledWithCopiesOfTheFirstRegister()
    {
        Rig r;
        // Three hours are 18 periods of 10 minutes and the pointers give 12 registers, so six rows
        // are missing. Their copies stand before the registers received.
        r.datahist(500, Agora.addSecs(-3 * 3600));
        r.controller(10, 512);
        r.baixa();
        const QStringList hist = r.historico();
        QCOMPARE(hist.size(), 18);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(hist.at(i), QStringLiteral("010102030405"));
        // Rows 6 and 7 are the first two registers received, so the first one appears seven times
        // in all: six copies and itself.
        QCOMPARE(hist.mid(6, 2), (QStringList{QStringLiteral("010102030405"), QStringLiteral("020102030405")}));
        QCOMPARE(hist.last(), QStringLiteral("120102030405"));
    }

    // A month's gap at one minute is 43,188 copies: they are written off the
    // interface thread, which keeps dispatching its events meanwhile, and
    // all of them in one transaction.
    void longGapIsFilledOffTheInterfaceThread()
    {
        Rig r;
        r.datahist(500, Agora.addDays(-30));
        r.controller(1, 512);
        const QString h = r.le();
        QVERIFY(!h.isEmpty());
        int ticks = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&ticks]() { ++ticks; });
        tick.start();
        QVERIFY(QCoro::waitFor(r.d->GravaHistorico(7, h)));
        tick.stop();
        QVERIFY2(ticks > 1, qPrintable(QString::number(ticks)));
        QCOMPARE(r.historico().size(), 30 * 1440);
        QCOMPARE(r.registro(), 512);
    }

    void noCopiesWithoutTheDateOfTheLastDownload()
    {
        Rig r;
        // With a NULL date no elapsed time can be worked out, so the table gets just the registers
        // received.
        r.datahist(500, QDateTime());
        r.controller(10, 512);
        r.baixa();
        QCOMPARE(r.historico().size(), 12);
    }

    void registerFieldsKeepTheirLastTwelveCharacters()
    {
        Rig r;
        // Two registers, 502 - 500, for two periods of 10 minutes: no copies mix with the fields
        // under test.
        r.datahist(500, Agora.addSecs(-20 * 60));
        r.status = "\r\n" + header(10, 502) + "\r\n";
        // The first field has 16 characters and loses its leading 9999. The second has only 10 and
        // is stored without padding.
        r.download = [](int) { return QByteArray("\r\n0010/0502/\r\n9999123456789012/1234567890/\r\n"); };
        r.baixa();
        QCOMPARE(r.historico(), (QStringList{QStringLiteral("123456789012"), QStringLiteral("1234567890")}));
    }

    void silentControllerIsAFailureAndNothingIsAsked_data()
    {
        QTest::addColumn<QVariant>("registro");
        QTest::newRow("with a pointer stored") << QVariant(500);
        QTest::newRow("pointer 0 stored") << QVariant(0);
        QTest::newRow("no record") << QVariant();
    }
    void silentControllerIsAFailureAndNothingIsAsked()
    {
        QFETCH(QVariant, registro);
        Rig r;
        if (registro.isValid())
            r.datahist(registro, Agora.addDays(-1));
        // No status was set, so no pointer arrives, no count can be worked out and the run has to
        // end after the first command.
        r.le();
        QCOMPARE(r.commands, QStringList{QStringLiteral("6,0,0,6\r")});
        QCOMPARE(r.f.cycle.only(QStringLiteral("falha: ")), QStringList{HistoryDownload::FalhaSemResposta});
        QCOMPARE(r.historico().size(), 0);
        // Unlike an answered first download, silence creates no DATAHIST row.
        QCOMPARE(r.campo(QStringLiteral("SELECT COUNT(*) FROM \"DATAHIST\"")).toInt(), registro.isValid() ? 1 : 0);
    }

    void downloadUnansweredIsAFailure()
    {
        Rig r;
        r.datahist(500, Agora.addDays(-1));
        r.controller(10, 512);
        r.download = [](int) { return QByteArray(); };
        QVERIFY(r.baixa().isEmpty());
        QCOMPARE(r.f.cycle.only(QStringLiteral("falha: ")), QStringList{HistoryDownload::FalhaSemResposta});
        QCOMPARE(r.historico().size(), 0);
        // Pointer 512 is already known from the status, but storing it would skip the 12 registers
        // that did not come.
        QCOMPARE(r.registro(), 500);
    }

    // A modem call that drops during the download: the answer is cut short,
    // and the modem answers "OK" to "at" again.
    void droppedCallIsAFailureAndAsksNothing()
    {
        Rig r;
        r.datahist(500, Agora.addSecs(-100 * 60));
        r.controller(10, 512);
        r.f.link.ModemEmUso = true;
        r.f.link.Portadora = true;
        r.download = [](int) { return QByteArray("\r\n0010/0512/\r\n010102030405/0201020\r\nNO CARRIER\r\n"); };
        // This replaces the responder of the Rig, as "at" needs an answer here too; r.commands
        // therefore stays empty.
        r.f.port.setResponder([&r](FakeSerialPort &p, const QByteArray &w) {
            if (w == "6,0,0,6\r")
                p.deliver(r.status, 50);
            else if (w.startsWith("6,0,"))
                p.deliver(r.download(12), 50);
            else if (w == "at\r")
                p.deliver("\r\nOK\r\n", 50);
        });
        QVERIFY(r.baixa().isEmpty());
        // The cut answer has fewer than the 14 elements due, yet no question about the count may
        // appear: the lost call counts as a failure.
        QVERIFY(r.f.dialogs.done());
        QCOMPARE(r.f.cycle.only(QStringLiteral("falha: ")), QStringList{HistoryDownload::FalhaSemResposta});
        QVERIFY(!r.f.link.ModemEmUso);
        QCOMPARE(r.historico().size(), 0);
        QCOMPARE(r.registro(), 500);
    }

    void controllerWithoutTheFunction_data()
    {
        QTest::addColumn<bool>("toStatus");
        QTest::newRow("download refused") << false;
        QTest::newRow("status refused") << true;
    }
    void controllerWithoutTheFunction()
    {
        QFETCH(bool, toStatus);
        Rig r;
        // Pointer 0 makes the download ask for the whole memory, so the refusal can meet either
        // command.
        r.datahist(0, Agora.addDays(-1));
        r.controller(10, 512);
        if (toStatus)
            r.status = "\r\nParametros Incorretos\r\n";
        r.download = [](int) { return QByteArray("\r\nParametros Incorretos\r\n"); };
        r.f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Este controlador não possui esta função!"),
                                  QStringLiteral("Histórico"));
        QVERIFY(r.baixa().isEmpty());
        QVERIFY(r.f.dialogs.done());
        QCOMPARE(r.f.dialogs.shown().first().icon, Dialogs::Icon::Exclamation);
        QCOMPARE(r.historico().size(), 0);
        QCOMPARE(r.commands.size(), toStatus ? 1 : 2);
    }

    void cancelAsksNothingAndStoresNothing()
    {
        Rig r;
        r.datahist(500, Agora.addSecs(-100 * 60));
        // One register short, which would otherwise bring up the question about the count. As no
        // message is expected, the cancel has to win over that question.
        r.controller(10, 512, -1);
        // The operator cancels while the download answer arrives.
        r.f.port.setResponder([&r](FakeSerialPort &p, const QByteArray &w) {
            if (w == "6,0,0,6\r")
                p.deliver(r.status, 50);
            else if (w.startsWith("6,0,")) {
                p.deliver(r.download(12), 50);
                r.f.cycle.cancelado = true;
            }
        });
        QVERIFY(r.le().isEmpty());
        QVERIFY(r.f.dialogs.done());
        QCOMPARE(r.historico().size(), 0);
        QCOMPARE(r.registro(), 500);
    }

    void wrongCountAsksFirst_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("stored");
        QTest::newRow("one short, No") << -1 << int(Dialogs::Answer::No) << 0;
        // Once the reading is accepted, the table gets the 12 rows asked for, though 11 registers
        // came.
        QTest::newRow("one short, Yes") << -1 << int(Dialogs::Answer::Yes) << 12;
        QTest::newRow("one more, Yes") << 1 << int(Dialogs::Answer::Yes) << 12;
    }
    void wrongCountAsksFirst()
    {
        QFETCH(int, extra);
        QFETCH(int, answer);
        QFETCH(int, stored);
        Rig r;
        r.datahist(500, Agora.addSecs(-100 * 60));
        r.controller(10, 512, extra);
        const QString crlf = QStringLiteral("\r\n");
        // 14 is the 12 registers asked plus period and pointer; the number read is then 13 or 15.
        r.f.dialogs.expectMessage(Dialogs::Answer(answer),
                                  QStringLiteral("O número de elementos do bloco não combina com o número lido!") + crlf + crlf +
                                      QStringLiteral("Número de Elementos do bloco gravado: 14") + crlf +
                                      QStringLiteral("Número de elementos lidos do controlador: %1").arg(14 + extra) + crlf +
                                      crlf + QStringLiteral("Aceitar leitura?"));
        r.baixa();
        QVERIFY(r.f.dialogs.done());
        QCOMPARE(r.f.dialogs.shown().first().buttons, Dialogs::Buttons::YesNo);
        QCOMPARE(r.historico().size(), stored);
        QCOMPARE(r.registro(), stored ? 512 : 500);
    }

    void failedInsertStoresNothingAndKeepsThePointer()
    {
        Rig r;
        r.datahist(500, Agora.addSecs(-100 * 60));
        const QDateTime antes = Agora.addSecs(-100 * 60);
        r.controller(10, 512);
        // The seventh register is refused by the database.
        QVERIFY(r.servidoDb.exec(QStringLiteral(
            "CREATE TRIGGER recusa BEFORE INSERT ON \"HISTORICO\" WHEN NEW.\"Registro\" = '070102030405' "
            "BEGIN SELECT RAISE(ABORT, 'recusado'); END")));
        r.baixa();
        // RAISE(ABORT) undoes only the statement that fails, so an empty table shows that rows
        // stored before the seventh register are taken back too. Pointer and date must stay with
        // them.
        QCOMPARE(r.historico().size(), 0);
        QCOMPARE(r.registro(), 500);
        QCOMPARE(r.campo(QStringLiteral("SELECT \"UltimaData\" FROM \"DATAHIST\"")).toString(), stored(antes));
        QCOMPARE(r.f.cycle.only(QStringLiteral("falha: ")), QStringList{HistoryDownload::FalhaGravacao});
        // The next download asks for the same registers again.
        QVERIFY(r.servidoDb.exec(QStringLiteral("DROP TRIGGER recusa")));
        r.commands.clear();
        r.baixa();
        QCOMPARE(r.commands.last(), QStringLiteral("6,0, 12,6\r"));
        QCOMPARE(r.historico().size(), 12);
    }

    void unreadableHistoryAsksNothing()
    {
        Rig r;
        r.controller(10, 512);
        r.d->setHistoryPath(QDir(r.f.station.path()).filePath(QStringLiteral("nenhum.db")));
        QVERIFY(r.le().isEmpty());
        QCOMPARE(r.commands, QStringList{QStringLiteral("6,0,0,6\r")});
        QCOMPARE(r.f.cycle.only(QStringLiteral("falha: ")), QStringList{HistoryDownload::FalhaGravacao});
        // By default SQLite creates a missing file when it opens it, which would leave an empty
        // history behind, so the path must still be free.
        QVERIFY(!QFileInfo::exists(r.d->historyPath()));
    }

    void periodOfTheAnswerIsKeptForTheGraphs()
    {
        Rig r;
        QVERIFY(r.servidoDb.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\", \"NoGraf\") VALUES (7, 10, 2)")));
        // Twelve periods of 5 minutes for 12 registers, so no gap opens at the new period.
        r.datahist(500, Agora.addSecs(-12 * 5 * 60));
        r.controller(5, 512);
        r.baixa();
        QCOMPARE(r.campo(QStringLiteral("SELECT \"Periodo\" FROM \"GERAL\" WHERE \"NoQDV\"=7")).toInt(), 5);
        // The row is changed in place: NoGraf keeps its value and no second row appears.
        QCOMPARE(r.campo(QStringLiteral("SELECT \"NoGraf\" FROM \"GERAL\" WHERE \"NoQDV\"=7")).toInt(), 2);
        QCOMPARE(r.campo(QStringLiteral("SELECT COUNT(*) FROM \"GERAL\"")).toInt(), 1);
    }

    void headerFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("pointer");
        QTest::newRow("usual") << " 12,0010,0512,a," << 12 << 10 << 512;
        QTest::newRow("period 0 counts as 1") << " 3,0000,0100," << 3 << 1 << 100;
        QTest::newRow("short fields") << " 3,5,70," << 3 << 5 << 70;
    }
    void headerFields()
    {
        QFETCH(QString, text);
        const HistoryHeader h = HistoryHeader::parse(text);
        QTEST(h.count, "count");
        QTEST(h.period, "period");
        QTEST(h.pointer, "pointer");
    }
};

QTEST_GUILESS_MAIN(TestHistoryDownload)
#include "tst_historydownload.moc"
