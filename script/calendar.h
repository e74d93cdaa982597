#pragma once

// The holiday calendar: the date of each of the 36 numbered holidays and
// feast days in a given year, fixed dates and the feasts that follow from
// Easter. Pure functions; the present time is given by the caller.

#include <QDate>
#include <QDateTime>
#include <QString>

// Easter Sunday of a Gregorian year (1583 on), by Gauss's method with its
// two exceptions; an invalid date before 1583.
QDate Pascoa(int ano);

// The holiday's date in the year; an invalid date for a number outside 0 to
// 35 or a year before 1583.
QDate DataFeriado(int ano, int numero);

// name "," date (dd/mm/yyyy) "," weekday name; empty before 1583. A number
// outside 0 to 35 gives "Número inválido" with agora (date and time).
QString FeriadoDoAno(int ano, int numero, const QDateTime &agora);

// "Domingo" ... "Sábado".
QString NomeDiaSemana(const QDate &data);
