#pragma once

#include "core/clock.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

class Database;
class StatusPanels;

// What the scan step needs of the communication cycle: whether it is free,
// and the way into its request queue.
class ScanLink
{
public:
    virtual ~ScanLink() = default;
    // Entries waiting in the request queue (List1).
    virtual int queueCount() const = 0;
    // The cycle's busy mark is "OCUPADO" (it performs a request).
    virtual bool cycleBusy() const = 0;
    // A command exchange holds the line (LinhaOcupada).
    virtual bool linhaOcupada() const = 0;
    virtual void EnfileiraPedido(const QString &text, int position) = 0;
    // A text for the Info panel of the status bar (the cycle's MostraInfo).
    virtual void MostraInfo(const QString &text) = 0;
};

// The scan scheduler: Timer2 keeps the time of the next scheduled reading;
// on the tick of that minute, with the link idle, it queues a read request
// for every controller due at that minute, then works out the next time and
// shows it in the status bar. It never waits and never touches the line.
class ScanScheduler : public QObject
{
    Q_OBJECT

public:
    // timer2 is the main window's scan timer; the scheduler steps on its
    // ticks and sets its interval.
    ScanScheduler(Clock &clock, Database &config, StatusPanels &panels, ScanLink &link, Timer &timer2,
                  QObject *parent = nullptr);
    ~ScanScheduler() override;

    // The scan step (tick of Timer2).
    void PassoVarredura();
    // The next scheduled time as "dd/mm/yyyy hh:mm", or "" when no controller
    // is scheduled within the next seven days (or none could be read).
    QString CalculaProximaLeitura();
    // The first multiple of period minutes past the current hour that is later
    // than now; on baseDate, or the day after when it rolls past midnight.
    QString ProximoHorarioPeriodico(int periodMinutes, const QDate &baseDate) const;
    // Forces a new computation on the next tick, 100 ms from now.
    void AtualizaVarredura();

    // "Dom", "Seg", ... "Sab": the weekday flag field that applies to date.
    static QString SiglaDiaSemana(const QDate &date);
    // Minutes of a period code of Varredura.Periodo; 0 for an unknown code.
    static int MinutosPeriodo(int code);
    // Calendar difference in whole minutes (minute boundaries crossed).
    static qint64 MinutosEntre(const QDateTime &from, const QDateTime &to);
    // The stored form of a scheduled time, and back ("1/1/60" reads as 1960).
    // Read back, a time is a wall-clock reading without a zone (Qt::UTC), so
    // that an hour the clock skips for summer time stays a valid time.
    static QString TextoHorario(const QDateTime &when);
    static QDateTime LeHorario(const QString &text);

    // Timer2: 1000 ms while a next time exists, 100 ms for the first step after
    // a refresh, 0 when nothing is scheduled.
    Timer &timer2() { return m_timer2; }
    QString ProximaVarredura;

    // Shown once in the Info panel when a step finds the schedule tables
    // locked by another program; that step is tried again on the next tick.
    static const QString AvisoBancoOcupado;

private:
    struct Horarios;
    // Reads the schedule tables; false when another program's lock kept
    // them from being read.
    bool leHorarios(Horarios &h);
    QString proxima(const Horarios &h) const;

    Clock &m_clock;
    Database &m_db;
    StatusPanels &m_panels;
    ScanLink &m_link;
    Timer &m_timer2;
    bool m_avisoBanco = false; // the Info panel has said the tables are locked
};
