/*
 * Checks the clock setting's state without its window. A fixed date and time goes in, the boxes
 * are changed by the calls for typing, choosing and stepping, and the preview, the time check and
 * the request text are read back. The last test alone opens a temporary station with its cycle, to
 * see where an accepted request lands in the queue and that a refused one leaves the queue as it
 * was.
 */
#include "tools/clocksetting.h"

#include "core/helpers.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

class TestClockSetting : public QObject
{
    Q_OBJECT

    static ClockSetting at(int d, int m, int y, int h = 9, int min = 7)
    {
        // The helper takes day, month, year, while QDate wants the year first. The month counts
        // from 1 here, unlike the index given to escolheMes().
        return ClockSetting(QDateTime(QDate(y, m, d), QTime(h, min)));
    }

private Q_SLOTS:
    // The expected previews are built with the default locale; setting it here keeps them
    // independent of the machine's language.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void loadProposesTheClock()
    {
        const ClockSetting s = at(5, 8, 2003, 9, 7);
        QCOMPARE(s.Dia, QStringLiteral("5"));
        // Mes is an index from 0, so August, month 8, is held as 7.
        QCOMPARE(s.Mes, 7);
        QCOMPARE(s.Ano, QStringLiteral("2003"));
        QCOMPARE(s.Horas, QStringLiteral("9"));
        QCOMPARE(s.Minutos, QStringLiteral("7"));
        QCOMPARE(s.Dias.size(), 31);
        QCOMPARE(s.Previa(), QLocale().toString(QDate(2003, 8, 5), QLocale::LongFormat));
        // Guards the comparison above, which two empty texts would also pass.
        QVERIFY(!s.Previa().isEmpty());
    }

    // Covers each branch of the leap year rule: 2004 divides by 4, 2003 does not, 2100 divides by
    // 100 but not by 400, and 2000 divides by 400.
    void februaryDays_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("days");
        QTest::newRow("2004 leap") << 2004 << 29;
        QTest::newRow("2003") << 2003 << 28;
        QTest::newRow("2100 not leap") << 2100 << 28;
        QTest::newRow("2000 leap") << 2000 << 29;
    }
    void februaryDays()
    {
        QFETCH(int, year);
        QFETCH(int, days);
        // Starts in January of another year, so both the year and the month have to reach the day
        // list. Index 1 chooses February, which DiasDoMes() takes as month 2.
        ClockSetting s = at(10, 1, 2010);
        s.mudaAno(QString::number(year));
        s.escolheMes(1);
        QCOMPARE(s.Dias.size(), days);
        QCOMPARE(s.Dias.first(), QStringLiteral("1"));
        QCOMPARE(s.Dias.last(), QString::number(days));
        QCOMPARE(ClockSetting::DiasDoMes(2, year), days);
    }

    // A day the new month lacks stays in the box and makes the date invalid
    // at once; typing a day the month has makes it valid again.
    void dayThatNoLongerExists()
    {
        ClockSetting s = at(31, 8, 2003);
        s.escolheMes(3); // Abril
        QCOMPARE(s.Dia, QStringLiteral("31"));
        // The list shrinks to April's 30 days while the box keeps 31, so list and box may
        // disagree.
        QCOMPARE(s.Dias.size(), 30);
        QVERIFY(s.Previa().isEmpty());
        s.digitaDia(QStringLiteral("30"));
        QCOMPARE(s.Previa(), QLocale().toString(QDate(2003, 4, 30), QLocale::LongFormat));
    }

    // Each row changes one box of a valid 5/8/2003 9:7. The message is not shown here: its first
    // word tells which of the two checks must fail.
    void invalidBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: valid
        QTest::newRow("year 99") << "ano" << "99" << "Data inválida!     ";
        QTest::newRow("year 10000") << "ano" << "10000" << "Data inválida!     ";
        QTest::newRow("year 2003a") << "ano" << "2003a" << "Data inválida!     ";
        QTest::newRow("day 5x") << "dia" << "5x" << "Data inválida!     ";
        QTest::newRow("day 0") << "dia" << "0" << "Data inválida!     ";
        QTest::newRow("day 32") << "dia" << "32" << "Data inválida!     ";
        QTest::newRow("day empty") << "dia" << "" << "Data inválida!     ";
        QTest::newRow("hours 24") << "horas" << "24" << "Horário inválido!     ";
        QTest::newRow("hours 9h") << "horas" << "9h" << "Horário inválido!     ";
        QTest::newRow("hours 9.5") << "horas" << "9.5" << "Horário inválido!     ";
        QTest::newRow("hours -1") << "horas" << "-1" << "Horário inválido!     ";
        QTest::newRow("minutes 60") << "minutos" << "60" << "Horário inválido!     ";
        QTest::newRow("hours 23") << "horas" << "23" << "";
        QTest::newRow("minutes 59") << "minutos" << "59" << "";
        // Empty hours are valid and count as 0, as requestText() shows, while an empty day is
        // refused.
        QTest::newRow("hours empty") << "horas" << "" << "";
        QTest::newRow("day 07") << "dia" << "07" << "";
    }
    void invalidBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        ClockSetting s = at(5, 8, 2003);
        if (box == QLatin1String("ano"))
            s.mudaAno(text);
        else if (box == QLatin1String("dia"))
            s.digitaDia(text);
        else if (box == QLatin1String("horas"))
            s.mudaHoras(text);
        else
            s.mudaMinutos(text);
        // Both checks run for every row, so a bad hour must leave the date preview standing and a
        // bad date must leave the time valid. Rows with an empty message need both to pass.
        QCOMPARE(s.Previa().isEmpty(), message.startsWith(QLatin1String("Data")));
        QCOMPARE(s.horarioValido(), !message.startsWith(QLatin1String("Hor")));
    }

    void typedMonthIsInvalidUntilChosen()
    {
        ClockSetting s = at(5, 8, 2003);
        // A typed month gives no date, whatever the text, so the call takes none. Choosing index
        // 8, September, brings the preview back.
        s.digitaMes();
        QVERIFY(s.Previa().isEmpty());
        s.escolheMes(8);
        QCOMPARE(s.Previa(), QLocale().toString(QDate(2003, 9, 5), QLocale::LongFormat));
    }

    // Hours and minutes stop at their limits and do not wrap: 23 stepped up stays 23. A step also
    // rewrites the box without padding, so "07" becomes "8" and not "08".
    void spinLimits_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("to");
        QTest::newRow("hours up at 23") << "horas" << "23" << 1 << "23";
        QTest::newRow("hours down at 0") << "horas" << "0" << -1 << "0";
        QTest::newRow("hours up") << "horas" << "07" << 1 << "8";
        QTest::newRow("minutes up at 59") << "minutos" << "59" << 1 << "59";
        QTest::newRow("minutes down at 0") << "minutos" << "0" << -1 << "0";
        QTest::newRow("year up") << "ano" << "2003" << 1 << "2004";
        QTest::newRow("year down") << "ano" << "2003" << -1 << "2002";
    }
    void spinLimits()
    {
        QFETCH(QString, box);
        QFETCH(QString, from);
        QFETCH(int, step);
        QFETCH(QString, to);
        ClockSetting s = at(5, 8, 2003);
        if (box == QLatin1String("horas")) {
            s.mudaHoras(from);
            s.passoHoras(step);
            QCOMPARE(s.Horas, to);
        } else if (box == QLatin1String("minutos")) {
            s.mudaMinutos(from);
            s.passoMinutos(step);
            QCOMPARE(s.Minutos, to);
        } else {
            s.mudaAno(from);
            s.passoAno(step);
            QCOMPARE(s.Ano, to);
        }
    }

    // The year spin refills the day list: February 29 of 2004 stays in the
    // box but is no date in 2005.
    void yearSpinRefillsTheDays()
    {
        ClockSetting s = at(29, 2, 2004);
        QCOMPARE(s.Dias.size(), 29);
        s.passoAno(1);
        QCOMPARE(s.Dias.size(), 28);
        QCOMPARE(s.Dia, QStringLiteral("29"));
        QVERIFY(s.Previa().isEmpty());
    }

    // Text in the boxes goes into the request as typed, so "07" stays "07"; only an empty box is
    // replaced, by 0.
    void requestText_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("text");
        QTest::newRow("7") << "7" << "9" << "5/8/2003 9:7:00";
        QTest::newRow("07") << "07" << "9" << "5/8/2003 9:07:00";
        QTest::newRow("empty hours") << "7" << "" << "5/8/2003 0:7:00";
        QTest::newRow("empty minutes") << "" << "9" << "5/8/2003 9:0:00";
    }
    void requestText()
    {
        QFETCH(QString, minutes);
        QFETCH(QString, hours);
        QFETCH(QString, text);
        ClockSetting s = at(5, 8, 2003);
        s.mudaMinutos(minutes);
        s.mudaHoras(hours);
        QCOMPARE(s.textoDataHora(), text);
        const QString pedido = s.Pedido(QStringLiteral("3"));
        // Five commas stand before the date and time, which makes it the sixth field (CampoCsv
        // counts from 1). With the 13 after it there are 18 commas, hence 19 fields.
        QCOMPARE(pedido, QStringLiteral("0,,3,20,Acerta_Relogio,") + text + QString(13, QLatin1Char(',')));
        QCOMPARE(CampoCsv(pedido, 6), text);
        QCOMPARE(pedido.count(QLatin1Char(',')) + 1, 19);
    }

    // The proposal follows the clock until a box is changed.
    void followsTheClockUntilChanged()
    {
        ClockSetting s = at(5, 8, 2003, 9, 7);
        s.Acompanha(QDateTime(QDate(2003, 8, 5), QTime(9, 8)));
        QCOMPARE(s.Minutos, QStringLiteral("8"));
        // One changed box stops the following for all of them: the 9:09 tick leaves the minutes at
        // 8 although only the hours were typed.
        s.mudaHoras(QStringLiteral("10"));
        s.Acompanha(QDateTime(QDate(2003, 8, 5), QTime(9, 9)));
        QCOMPARE(s.Minutos, QStringLiteral("8"));
        QCOMPARE(s.Horas, QStringLiteral("10"));
    }

    // "OK" appends the request behind what is queued.
    void okQueuesAtTheEnd()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("estacao"));
        QVERIFY(makeStation(dir));
        VirtualClock clock;
        ScriptedDialogs dialogs;
        // The objects below are built on one another, so this order must stay: the link on the
        // port and panels, the protocol on the link, the cycle on them all.
        auto principal = openPrincipal(clock, dialogs, dir);
        FakeSerialPort port(clock);
        SerialLink link(clock, port, dialogs, principal->panels());
        Protocolo protocolo(link);
        ReadingsStore store(*principal);
        Ciclo ciclo(*principal, link, protocolo, store);
        // Two entries already waiting make the position visible: the request must come third.
        ciclo.List1 << QStringLiteral("a") << QStringLiteral("b");
        ClockSetting s = at(5, 8, 2003);
        QVERIFY(s.OK(dialogs, ciclo, QStringLiteral("3")));
        QCOMPARE(ciclo.List1.size(), 3);
        QCOMPARE(ciclo.List1.last(), s.Pedido(QStringLiteral("3")));
        s.mudaHoras(QStringLiteral("24"));
        // Queued before the call that raises it, since a prompt that was not scripted fails the
        // test.
        dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Horário inválido!     "));
        QVERIFY(!s.OK(dialogs, ciclo, QStringLiteral("3")));
        QCOMPARE(ciclo.List1.size(), 3);
        // The hour is mended first, so that the date, 31 April, is the only thing wrong in the
        // next try.
        s.mudaHoras(QStringLiteral("9"));
        s.escolheMes(3);
        s.digitaDia(QStringLiteral("31"));
        dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Data inválida!     "));
        QVERIFY(!s.OK(dialogs, ciclo, QStringLiteral("3")));
        QCOMPARE(ciclo.List1.size(), 3);
        // Proves that both refusals did show their message.
        QVERIFY(dialogs.done());
    }
};

QTEST_GUILESS_MAIN(TestClockSetting)
#include "tst_clocksetting.moc"
