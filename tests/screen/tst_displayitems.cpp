#include "core/database.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "screen/displayitems.h"
#include "screen/occurrences.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QFile>
#include <QLocale>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Controller 1 "Poço 1" with one display item, NoObjeto 1, on tag 1 at
// position pBloco of the variable block.
QString item(int tipoCond, int converter, double xMin, double xMax, double yMin, double yMax, const QString &unidade,
             int pBloco = 1, int noCond = 1)
{
    // UltimoReg is left out, so it is NULL until the first update, and UltimoAl starts at 0,
    // meaning no alarm. PBloco counts from 0: position 1 of "1,23.5,3" is 23.5. The unit is put in
    // before the last arg(), which scans it too; "%" and " %UR" come through because no digit
    // follows the percent sign.
    return QStringLiteral(
               "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
               "\"QtdPar\") VALUES (1, 'Poço 1', 'A', '1', 4, 1);\n"
               "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (1, 1, 'Nível');\n"
               "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, %1);\n"
               "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (1, 1, 1, 1);\n"
               "INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"XMin\", \"XMax\", \"YMin\", "
               "\"YMax\", \"Unidade\", \"NoCond\", \"UltimoAl\") VALUES (1, %2, %3, %4, %5, %6, %7, '%8', %9, 0);\n")
        .arg(pBloco)
        .arg(tipoCond)
        .arg(converter)
        .arg(xMin)
        .arg(xMax)
        .arg(yMin)
        .arg(yMax)
        .arg(unidade)
        .arg(noCond);
}

// The set of the example: BAIXO (alarm) below 10, NORMAL at 10, ALTO (alarm) above 10.
const QString Conjunto = QStringLiteral(
    "INSERT INTO \"CondSel\" (\"NoCond\", \"Título\") VALUES (1, 'Nível');\n"
    "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 0, 10, 'BAIXO', 1);\n"
    "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 1, 10, 'NORMAL', 0);\n"
    "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 2, 10, 'ALTO', 1);\n");

// Gives the first column of the first row as text. The markers keep three outcomes apart that
// toString() alone would show as the same empty string: no row or a failed query, a NULL, and a
// text that is really empty. Some tests expect NULL for an item never written, others an empty
// text for an item that was cleared.
QString one(Database &db, const QString &sql)
{
    QSqlQuery q(db.connection());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString();
}

} // namespace

class TestDisplayItems : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<OccurrenceLog> m_log;
    std::unique_ptr<DisplayItems> m_items;
    QString m_folder;

    // Replaces the current station by a new one filled with the given SQL. The old objects go
    // first, borrower before borrowed. If makeStation() fails, the three pointers stay null, so
    // callers wrap the call in QVERIFY, which leaves the test at once.
    bool open(const QString &sql)
    {
        m_items.reset();
        m_log.reset();
        m_principal.reset();
        // The counter is static so that each call, also from another data row, gets a folder of
        // its own (st1, st2, ...) and finds no database or log of an earlier case.
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        if (!makeStation(m_folder, sql))
            return false;
        m_principal = openPrincipal(m_clock, m_dialogs, m_folder);
        m_log = std::make_unique<OccurrenceLog>(*m_principal);
        m_items = std::make_unique<DisplayItems>(*m_principal, *m_log);
        return m_principal->banco().isOpen();
    }

    // There is no WHERE clause: the tests work with the single display item that item() inserts.
    QString shown() { return one(m_principal->banco(), QStringLiteral("SELECT UltimoReg FROM VarPar")); }
    // One string for each record, in the order of insertion: the code, a space, the text. Code 1
    // marks the start of an alarm and code 2 its end.
    QStringList alerta()
    {
        QStringList out;
        QSqlQuery q(m_principal->banco().connection());
        q.exec(QStringLiteral("SELECT \"Cor\", \"Ocorrência\" FROM \"Alerta\" ORDER BY rowid"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts have a decimal comma, so the default locale is set here and not taken
        // from the machine that runs the tests.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // This moment is the "19/12/03 as 14:30" of the expected occurrences.
        m_clock.setNow(QDateTime(QDate(2003, 12, 19), QTime(14, 30)));
    }

    // Lets go of the last station in the same order as open() does.
    void cleanupTestCase()
    {
        m_items.reset();
        m_log.reset();
        m_principal.reset();
    }

    // tipoCond picks the form of the text: 0 literal, 1 integer, 2 with one decimal. The range
    // lists XMin, XMax, YMin and YMax, and counts only when converter is 1.
    void forms_data()
    {
        QTest::addColumn<int>("tipoCond");
        QTest::addColumn<int>("converter");
        QTest::addColumn<QList<double>>("range");
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("expected");

        const QList<double> plain{0, 100, 0, 100};
        QTest::newRow("literal") << 0 << 0 << plain << " °C" << "1,23.5,3" << "23,5 °C";
        // Seven significant digits in all: four before the comma leave three after it, so
        // 1234.5678 rounds to 1234,568.
        QTest::newRow("literal, seven digits") << 0 << 0 << plain << "" << "0,1234.5678,0" << "1234,568";
        QTest::newRow("literal, no group separator") << 0 << 0 << plain << "" << "0,1234567,0" << "1234567";
        QTest::newRow("empty field is 0") << 0 << 0 << plain << "%" << "1,,3" << "0%";
        QTest::newRow("non-numeric field is 0") << 0 << 0 << plain << "" << "1,abc,3" << "0";
        QTest::newRow("field beyond the block is 0") << 0 << 0 << plain << "" << "1" << "0";
        // The integer form rounds down and does not cut toward zero: 23.9 gives 23, but -0.5 gives
        // -1 and -2.5 gives -3.
        QTest::newRow("integer of 23.9") << 1 << 0 << plain << "" << "0,23.9" << "23";
        QTest::newRow("integer of -0.5") << 1 << 0 << plain << "" << "0,-0.5" << "-1";
        QTest::newRow("integer of -2.5") << 1 << 0 << plain << "" << "0,-2.5" << "-3";
        QTest::newRow("decimal 7") << 2 << 0 << plain << "" << "0,7" << "7,0";
        // Below 1 the zero before the comma is dropped: 0.04 rounds to 0.0 and shows as ",0",
        // while 7 shows as "7,0".
        QTest::newRow("decimal 0.04") << 2 << 0 << plain << "" << "0,0.04" << ",0";
        QTest::newRow("decimal 0.5") << 2 << 0 << plain << " %UR" << "0,0.5" << ",5 %UR";
        QTest::newRow("decimal rounds") << 2 << 0 << plain << "" << "0,12.46" << "12,5";
        // A half goes away from zero: -3.25 becomes -3,3, where rounding to even would give -3,2.
        QTest::newRow("decimal negative") << 2 << 0 << plain << "" << "0,-3.25" << "-3,3";
        // The conversion is a straight line from X to Y, which may fall: 100 + 30 * (0 - 100) /
        // 100 = 70.
        QTest::newRow("inverted signal") << 0 << 1 << QList<double>{0, 100, 100, 0} << "" << "0,30" << "70";
        // 32 + 25 * (212 - 32) / 100 = 77.
        QTest::newRow("Fahrenheit") << 0 << 1 << QList<double>{0, 100, 32, 212} << "" << "0,25" << "77";
        // The conversion comes before the form: 25 * 80 / 100 = 20, which the decimal form then
        // writes as 20,0.
        QTest::newRow("Réaumur") << 2 << 1 << QList<double>{0, 100, 0, 80} << "" << "0,25" << "20,0";
        // A range of zero width would mean a division by zero, so the value passes through
        // unconverted.
        QTest::newRow("XMin = XMax leaves the value") << 0 << 1 << QList<double>{5, 5, 0, 80} << "" << "0,42"
                                                      << "42";
        // The same range as the Fahrenheit row, but with converter 0 it is ignored and 25 stays
        // 25.
        QTest::newRow("conversion off") << 0 << 0 << QList<double>{0, 100, 32, 212} << "" << "0,25" << "25";
    }

    void forms()
    {
        QFETCH(int, tipoCond);
        QFETCH(int, converter);
        QFETCH(QList<double>, range);
        QFETCH(QString, unidade);
        QFETCH(QString, block);
        QFETCH(QString, expected);
        QVERIFY(open(item(tipoCond, converter, range[0], range[1], range[2], range[3], unidade)));
        // Controller 1 and block 0 match the RefQDV and the Tipo that item() writes; with other
        // numbers the item would not be touched.
        m_items->AtualizaItens(1, 0, block);
        QCOMPARE(shown(), expected);
    }

    // The first call has the right controller but the wrong block, the second the reverse. NULL
    // shows that nothing was written at all, not even an empty text.
    void otherBlockOrControllerIsLeftAlone()
    {
        QVERIFY(open(item(0, 0, 0, 100, 0, 100, {})));
        m_items->AtualizaItens(1, 1, QStringLiteral("0,5"));
        m_items->AtualizaItens(2, 0, QStringLiteral("0,5"));
        QCOMPARE(shown(), QStringLiteral("<null>"));
    }

    // 2147483647 is the largest 32-bit int, so adding one to such a position would overflow. It
    // has to count as a field beyond the block and read as 0, though the block has three fields.
    void hugePositionReadsAsMissing()
    {
        QVERIFY(open(item(0, 0, 0, 100, 0, 100, {}, 2147483647)));
        m_items->AtualizaItens(1, 0, QStringLiteral("9,8,7"));
        QCOMPARE(shown(), QStringLiteral("0"));
    }

    // Each row is a series of readings, with the text expected after each one and the occurrences
    // expected at the end. Only a change of alarm state is recorded, not every reading.
    void conditions_data()
    {
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("occurrences");

        const QString al = QStringLiteral("1 19/12/03 as 14:30 [Poço 1] Ocorrência: \"Nível\" -> ");
        const QString fim = QStringLiteral("2 19/12/03 as 14:30 [Poço 1] Ocorrência: \"Nível\" -> ");
        // 9 is below 10 and starts an alarm (code 1), 10 ends it (code 2), and 11 starts a new
        // one, so three readings leave three occurrences.
        QTest::newRow("9, 10, 11") << QList<double>{9, 10, 11} << QStringList{"BAIXO", "NORMAL", "ALTO"}
                                   << QStringList{al + "BAIXO", fim + "NORMAL", al + "ALTO"};
        QTest::newRow("alarm held across readings")
            << QList<double>{9, 8, 7} << QStringList{"BAIXO", "BAIXO", "BAIXO"} << QStringList{al + "BAIXO"};
        // Both rows are alarm rows, so the item never leaves the alarm: the text moves on to ALTO,
        // but no second occurrence is written.
        QTest::newRow("from one alarm row to another")
            << QList<double>{9, 11} << QStringList{"BAIXO", "ALTO"} << QStringList{al + "BAIXO"};
        QTest::newRow("normal first records nothing") << QList<double>{10} << QStringList{"NORMAL"} << QStringList{};
    }

    void conditions()
    {
        QFETCH(QList<double>, readings);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, occurrences);
        // Conversion and unit are ignored by the conditional form.
        QVERIFY(open(item(3, 1, 0, 100, 100, 0, QStringLiteral(" m")) + Conjunto));
        // The text is checked after each reading and not just at the end, because each update
        // replaces the one before.
        for (int i = 0; i < readings.size(); ++i) {
            m_items->AtualizaItens(1, 0, QStringLiteral("0,%1").arg(readings[i]));
            QCOMPARE(shown(), texts[i]);
        }
        QCOMPARE(alerta(), occurrences);
        // NORMAL is the only row of the set without an alarm, so the last text tells whether the
        // item should be in alarm.
        const bool inAlarm = texts.last() != QLatin1String("NORMAL");
        QCOMPARE(one(m_principal->banco(), QStringLiteral("SELECT UltimoAl FROM VarPar")),
                 inAlarm ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(m_principal->SomAlarme, inAlarm);
        // Each occurrence is a line of both logs.
        QFile log(m_folder + QStringLiteral("/Ocorrências.Log"));
        QFile copy(m_folder + QStringLiteral("/Activity.bkp"));
        // The log file comes into being with its first line: with no occurrence there must be no
        // file, not an empty one.
        if (occurrences.isEmpty()) {
            QVERIFY(!log.exists());
        } else {
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            const QByteArray data = log.readAll();
            QCOMPARE(data, copy.readAll());
            QCOMPARE(data.count("\r\n"), occurrences.size());
            // mid(2) drops the code and the space in front, which belong to the table record and
            // not to the line in the log.
            QVERIFY(data.startsWith(occurrences.first().mid(2).toUtf8() + "\r\n"));
        }
    }

    void overlappingNormalRowDoesNotEndAnAlarmThatStillMatches()
    {
        // NORMAL above 39.99 overlaps ALTO above 80: held at 85 the item
        // stays in alarm; back at 60 the alarm ends once.
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, {}) + QStringLiteral(
            "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 0, 40, 'BAIXO', 1);\n"
            "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 2, 39.99, 'NORMAL', 0);\n"
            "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 2, 80, 'ALTO', 1);\n")));
        // 85 starts the alarm as ALTO; the second 85 and the 86 still match ALTO and add nothing.
        // 60 matches NORMAL alone and ends the alarm, and 61 adds nothing: two records from five
        // readings.
        for (int v : {85, 85, 86, 60, 61})
            m_items->AtualizaItens(1, 0, QStringLiteral("0,%1").arg(v));
        const QStringList a = alerta();
        QCOMPARE(a.size(), 2);
        QVERIFY(a[0].startsWith(QLatin1String("1 ")) && a[0].endsWith(QLatin1String("-> ALTO")));
        QVERIFY(a[1].startsWith(QLatin1String("2 ")) && a[1].endsWith(QLatin1String("-> NORMAL")));
        QCOMPARE(shown(), QStringLiteral("NORMAL"));
    }

    void alarmOccurrencesTellWhatRaisedAndEndedThem()
    {
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, QStringLiteral(" m")) + Conjunto));
        QList<OccurrenceEvent> events;
        connect(m_log.get(), &OccurrenceLog::ocorrencia, this, [&](const OccurrenceEvent &e) { events << e; });
        m_items->AtualizaItens(1, 0, QStringLiteral("0,20.5"));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,10"));
        QCOMPARE(events.size(), 2);
        const OccurrenceEvent &a = events[0];
        QCOMPARE(a.kind, OccurrenceEvent::Kind::Alarme);
        QCOMPARE(a.cor, 1);
        QCOMPARE(a.linha, alerta()[0].mid(2));
        QCOMPARE(a.quando, m_clock.now());
        QCOMPARE(a.noQdv, 1);
        QCOMPARE(a.noTag, 1);
        QCOMPARE(a.noObjeto, 1);
        QCOMPARE(a.localizacao, QStringLiteral("Poço 1"));
        QCOMPARE(a.tituloTag, QStringLiteral("Nível"));
        QCOMPARE(a.condicao, QStringLiteral("ALTO"));
        QCOMPARE(a.valorTexto, QStringLiteral("20,5 m"));
        QCOMPARE(a.unidade, QStringLiteral(" m"));
        QCOMPARE(events[1].kind, OccurrenceEvent::Kind::FimAlarme);
        QCOMPARE(events[1].condicao, QStringLiteral("NORMAL"));
        QCOMPARE(events[1].valorTexto, QStringLiteral("10 m"));
    }

    void comparisonsAreStrict()
    {
        // Only "=<" at 10: 10 matches nothing, and the item's text empties.
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, {}) + QStringLiteral(
                         "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") "
                         "VALUES (1, 0, 10, 'BAIXO', 0);\n")));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,9"));
        QCOMPARE(shown(), QStringLiteral("BAIXO"));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,10"));
        // shown() gives "<null>" for NULL, so this proves that an empty text was stored.
        QCOMPARE(shown(), QString());
    }

    // 10 is below both 50 and 20. The text comes from the last match, MUITO BAIXO, but the
    // recorded alarm names the first, MEIO. The row of set 2 would match as well (10 is below 90),
    // and must be passed over because the item uses set 1.
    void lastMatchingRowShowsFirstDecidesTheAlarm()
    {
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, {}) + QStringLiteral(
            "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 0, 50, 'MEIO', 1);\n"
            "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 0, 20, 'MUITO BAIXO', 1);\n"
            "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (2, 0, 90, 'OUTRO', 0);\n")));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,10"));
        QCOMPARE(shown(), QStringLiteral("MUITO BAIXO"));
        const QStringList a = alerta();
        QCOMPARE(a.size(), 1);
        QVERIFY(a.first().endsWith(QLatin1String("-> MEIO")));
    }

    void noConditionRowsLeaveTheText()
    {
        // No condition row at all (a new station has those of sets 9 and 10).
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, {}) + QStringLiteral("DELETE FROM \"Condição\";\n")
                     + QStringLiteral("UPDATE \"VarPar\" SET \"UltimoReg\" = 'antigo';\n")));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,10"));
        QCOMPARE(shown(), QStringLiteral("antigo"));
    }

    // The item refers to set 7, while Conjunto fills set 1. With rows in the table but none for
    // its set, the item's text is emptied; with no rows in the table at all, as in the test
    // before, the old text stays.
    void missingSetGivesEmptyText()
    {
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, {}, 1, 7) + Conjunto
                     + QStringLiteral("UPDATE \"VarPar\" SET \"UltimoReg\" = 'antigo';\n")));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,10"));
        QCOMPARE(shown(), QString());
    }

    // UltimoAl is set to 1 in the database before the items are built, as an alarm still on at
    // shutdown would leave it. The reading of 9 then continues that alarm and records nothing, and
    // 10 records only its end.
    void alarmStateSurvivesARestart()
    {
        QVERIFY(open(item(3, 0, 0, 100, 0, 100, {}) + Conjunto
                     + QStringLiteral("UPDATE \"VarPar\" SET \"UltimoAl\" = 1;\n")));
        m_items->AtualizaItens(1, 0, QStringLiteral("0,9"));
        QCOMPARE(alerta(), QStringList());
        m_items->AtualizaItens(1, 0, QStringLiteral("0,10"));
        QCOMPARE(alerta().size(), 1);
        QVERIFY(alerta().first().startsWith(QLatin1String("2 ")));
    }
};

// No widget is used here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDisplayItems)
#include "tst_displayitems.moc"
