/*
 * Checks the holiday texts and the Easter date that the movable ones rest on. Pascoa is held
 * against known dates and, year by year, against a second algorithm kept here; FeriadoDoAno is
 * then compared as whole texts of name, date and weekday. The current moment is passed in as an
 * argument, so the results do not depend on the day the tests run.
 */
#include "script/calendar.h"

#include <QTest>

namespace {

// Easter by the anonymous Gregorian algorithm (Meeus/Jones/Butcher), an
// independent method for the check of Gauss's.
QDate easterAnonymous(int y)
{
    // a is the year's place in the 19-year moon cycle, b the century and c the year in it. For
    // 2024: a = 10, b = 20, c = 24, d = 5, e = 0.
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    // h counts the days from 21 March to the paschal full moon; 2024 gives f = 1, g = 6 and h =
    // 214 % 30 = 4.
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    // The 32 keeps the dividend from going below 0, even with h = 29 and k = 3, where % would give
    // a negative rest. 2024: 40 % 7 = 5.
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    // m is 1 only for some late dates and takes a week off: 1954 gives 456 / 451 = 1 and so 18
    // April instead of 25.
    const int m = (a + 11 * h + 22 * l) / 451;
    // 114 is 3 * 31 + 21, so h, l and m of 0 mean 22 March, the earliest Easter. 2024: 123 / 31 =
    // 3 and 123 % 31 + 1 = 31, so 31 March.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = ((h + l - 7 * m + 114) % 31) + 1;
    return QDate(y, month, day);
}

} // namespace

class TestCalendar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows marked with an arrow are years in which Gauss's plain formula lands a week late and
    // needs its exception.
    void easter_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<QDate>("easter");
        QTest::newRow("2003") << 2003 << QDate(2003, 4, 20);
        QTest::newRow("2049 (25 -> 18 April)") << 2049 << QDate(2049, 4, 18);
        QTest::newRow("1954 (25 -> 18 April)") << 1954 << QDate(1954, 4, 18);
        QTest::newRow("1981 (26 -> 19 April)") << 1981 << QDate(1981, 4, 19);
        QTest::newRow("2076 (26 -> 19 April)") << 2076 << QDate(2076, 4, 19);
        QTest::newRow("2100") << 2100 << QDate(2100, 3, 28);
        QTest::newRow("1583") << 1583 << QDate(1583, 4, 10);
        // The Gregorian calendar began in October 1582, after that year's Easter, so the answer is
        // a null date, which equals another null date.
        QTest::newRow("1582") << 1582 << QDate();
    }
    void easter()
    {
        QFETCH(int, year);
        QFETCH(QDate, easter);
        QCOMPARE(Pascoa(year), easter);
    }

    void easterAgreesWithTheAnonymousAlgorithm()
    {
        // 2517 years in one loop; QFAIL leaves at the first difference and names the year with
        // both dates, Pascoa's first.
        for (int y = 1583; y <= 4099; ++y)
            if (Pascoa(y) != easterAnonymous(y))
                QFAIL(qPrintable(QStringLiteral("%1: %2 / %3").arg(y).arg(Pascoa(y).toString(Qt::ISODate),
                                                                           easterAnonymous(y).toString(Qt::ISODate))));
    }

    void everyHolidayOf2024_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << QStringLiteral("Confraternização Universal,01/01/2024,Segunda");
        QTest::newRow("1") << 1 << QStringLiteral("Dia dos Reis Magos,06/01/2024,Sábado");
        QTest::newRow("2") << 2 << QStringLiteral("São Sebastião - Padroeiro da cidade do Rio de Janeiro,20/01/2024,Sábado");
        QTest::newRow("3") << 3 << QStringLiteral("Aniversário de São Paulo,25/01/2024,Quinta");
        QTest::newRow("4") << 4 << QStringLiteral("Nossa Senhora dos Navegantes,02/02/2024,Sexta");
        // Numbers 5 to 11 and 16 to 18 move with Easter, here from 31 March - 63 days to + 60 for
        // number 18. The numbers do not follow the dates: 4 falls after 5.
        QTest::newRow("5") << 5 << QStringLiteral("Septuagésima,28/01/2024,Domingo");
        QTest::newRow("6") << 6 << QStringLiteral("Domingo de Carnaval,11/02/2024,Domingo");
        QTest::newRow("7") << 7 << QStringLiteral("Terça-Feira de Carnaval,13/02/2024,Terça");
        QTest::newRow("8") << 8 << QStringLiteral("Quarta-Feira de Cinza,14/02/2024,Quarta");
        QTest::newRow("9") << 9 << QStringLiteral("Domingo de Ramos,24/03/2024,Domingo");
        QTest::newRow("10") << 10 << QStringLiteral("Sexta-Feira da Paixão,29/03/2024,Sexta");
        QTest::newRow("11") << 11 << QStringLiteral("Páscoa,31/03/2024,Domingo");
        QTest::newRow("12") << 12 << QStringLiteral("Tiradentes,21/04/2024,Domingo");
        QTest::newRow("13") << 13 << QStringLiteral("Dia do Trabalho,01/05/2024,Quarta");
        QTest::newRow("14") << 14 << QStringLiteral("Abolição da Escravatura,13/05/2024,Segunda");
        QTest::newRow("15") << 15 << QStringLiteral("Ascenção,21/05/2024,Terça");
        QTest::newRow("16") << 16 << QStringLiteral("Domingo do Espírito Santo,19/05/2024,Domingo");
        QTest::newRow("17") << 17 << QStringLiteral("Santíssima Trindade,26/05/2024,Domingo");
        QTest::newRow("18") << 18 << QStringLiteral("Corpus Cristh,30/05/2024,Quinta");
        QTest::newRow("19") << 19 << QStringLiteral("São João,24/06/2024,Segunda");
        QTest::newRow("20") << 20 << QStringLiteral("São Pedro,29/06/2024,Sábado");
        QTest::newRow("21") << 21 << QStringLiteral("Dia do Estado de São Paulo,09/07/2024,Terça");
        QTest::newRow("22") << 22 << QStringLiteral("N. Sra. do Carmo,16/07/2024,Terça");
        QTest::newRow("23") << 23 << QStringLiteral("Assunção de N. Senhora,15/08/2024,Quinta");
        QTest::newRow("24") << 24 << QStringLiteral("Independência do Brasil,07/09/2024,Sábado");
        QTest::newRow("25") << 25 << QStringLiteral("Farroupilha,20/09/2024,Sexta");
        QTest::newRow("26") << 26 << QStringLiteral("Dia dos Mercadores,02/10/2024,Quarta");
        QTest::newRow("27") << 27 << QStringLiteral("Nossa Senhora Aparecida,12/10/2024,Sábado");
        QTest::newRow("28") << 28 << QStringLiteral("Re-Círio,23/10/2024,Quarta");
        QTest::newRow("29") << 29 << QStringLiteral("Todos os Santos,01/11/2024,Sexta");
        QTest::newRow("30") << 30 << QStringLiteral("Finados,02/11/2024,Sábado");
        QTest::newRow("31") << 31 << QStringLiteral("Proclamação da República,15/11/2024,Sexta");
        QTest::newRow("32") << 32 << QStringLiteral("Dia de Zumbi dos Palmares,20/11/2024,Quarta");
        QTest::newRow("33") << 33 << QStringLiteral("Dia dos Evangélicos,30/11/2024,Sábado");
        QTest::newRow("34") << 34 << QStringLiteral("Imaculada Conceição,08/12/2024,Domingo");
        QTest::newRow("35") << 35 << QStringLiteral("Natal,25/12/2024,Quarta");
    }
    void everyHolidayOf2024()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(FeriadoDoAno(2024, number, QDateTime(QDate(2024, 6, 1), QTime(9, 0))), text);
    }

    void edgeCases_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("ash wednesday 2003") << 2003 << 8 << "Quarta-Feira de Cinza,05/03/2003,Quarta";
        QTest::newRow("good friday 2003") << 2003 << 10 << "Sexta-Feira da Paixão,18/04/2003,Sexta";
        QTest::newRow("corpus christi 2003") << 2003 << 18 << "Corpus Cristh,19/06/2003,Quinta";
        // The same 21 May as in 2024, although Easter fell on 20 April in 2003: this one does not
        // move.
        QTest::newRow("holiday 15 is fixed") << 2003 << 15 << "Ascenção,21/05/2003,Quarta";
        QTest::newRow("christmas 2003") << 2003 << 35 << "Natal,25/12/2003,Quinta";
        QTest::newRow("easter 2049") << 2049 << 11 << "Páscoa,18/04/2049,Domingo";
        // The year is tested before the number, so 1582 gives an empty text even with number 36.
        QTest::newRow("year 1582") << 1582 << 35 << "";
        QTest::newRow("year 1582, bad number") << 1582 << 36 << "";
        // 36 is one past the last number. The moment passed in comes back in place of a holiday
        // date, with its time and weekday.
        QTest::newRow("number 36") << 2003 << 36 << "Número inválido,20/12/2026 09:05:30,Domingo";
        QTest::newRow("number -1") << 2003 << -1 << "Número inválido,20/12/2026 09:05:30,Domingo";
    }
    void edgeCases()
    {
        QFETCH(int, year);
        QFETCH(int, number);
        QFETCH(QString, text);
        QCOMPARE(FeriadoDoAno(year, number, QDateTime(QDate(2026, 12, 20), QTime(9, 5, 30))), text);
    }

    void weekdayNames()
    {
        // Sunday comes first, so index i belongs to day 4 + i of that January; Qt's own
        // dayOfWeek() starts with Monday as 1.
        const QStringList names = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
        // 4 January 2004 was a Sunday.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(NomeDiaSemana(QDate(2004, 1, 4 + i)), names.at(i));
    }
};

QTEST_APPLESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
