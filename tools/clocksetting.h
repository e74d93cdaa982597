#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class Ciclo;
class Dialogs;

// The window "Acertar Relógio" as state: the day, month, year, hours and
// minutes boxes, the day list and the preview line. The preview is worked
// out from the boxes after every change and is empty whenever they make no
// valid date, so it always tells what "OK" would queue.
class ClockSetting
{
public:
    explicit ClockSetting(const QDateTime &now);

    // The month names of the month box, "Janeiro" to "Dezembro".
    static const QStringList Meses;
    // The days of a month (1 to 12) of a year of the Gregorian calendar.
    static int DiasDoMes(int month, int year);

    // The boxes as they are.
    QString Dia;
    int Mes = 0;            // the position of the chosen month, 0 to 11
    bool MesEscolhido = true; // false once the month box was typed into, until a month is chosen
    QString Ano;
    QString Horas;
    QString Minutos;
    // The entries of the day list ("1" up to a number of days).
    QStringList Dias;

    // Puts the present date and time into the boxes (the load step). While
    // no box has been changed, Acompanha does the same.
    void Carrega(const QDateTime &now);
    void Acompanha(const QDateTime &now);
    bool alterado() const { return m_alterado; }

    // The operator's events.
    void escolheDia(const QString &day);
    void digitaDia(const QString &day);
    void escolheMes(int position);
    void digitaMes();
    void mudaAno(const QString &year);
    void passoAno(int step);   // +1 or -1 (spin button or arrow key)
    void mudaHoras(const QString &hours);
    void passoHoras(int step);
    void mudaMinutos(const QString &minutes);
    void passoMinutos(int step);

    // The date the boxes make; invalid when they make none.
    QDate data() const;
    // The preview line: the date in the long date format, or empty.
    QString Previa() const;
    // The hours and minutes are digits (or empty) within 0-23 and 0-59.
    bool horarioValido() const;
    // The date and time text of the request: day/month/year hh:mm:00 with
    // each number as in its box, an empty hours or minutes box written "0".
    QString textoDataHora() const;
    // The request entry for controller noQdv.
    QString Pedido(const QString &noQdv) const;

    // "OK": the checks with their messages, then the request queued at the
    // end; true when it was queued and the window closes.
    bool OK(Dialogs &dialogs, Ciclo &ciclo, const QString &noQdv);

private:
    void ajustaDias();
    int anoValido() const; // 0 when the year box holds no year from 100 to 9999

    bool m_alterado = false;
};
