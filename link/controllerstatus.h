#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <deque>
#include <vector>

class Database;

// How every controller is doing, kept in memory: the last good reading,
// the last failure, the readings and failures of the last 24 hours, the
// next scheduled reading and the last modem call. Fed by the cycle's
// outcomes as they happen (no database query per update); rebuilt at start
// from the controller registry, the history's Leitura records and the
// failure log.
class ControllerStatus : public QObject
{
    Q_OBJECT

public:
    struct Controller
    {
        int noQdv = 0;
        QString localizacao;
        QString dispositivo; // "COM1" or "Modem COM2, 5551234"
        // The scan schedule: Varredura.Tipo (0 none, 1 periodic, 2 defined
        // hours), the period in minutes, the weekdays (Sunday first) and the
        // defined hours.
        int tipoVarredura = 0;
        int periodo = 0;
        std::array<bool, 7> dias{};
        std::vector<QTime> horas;
        QDateTime ultimaLeitura;
        QString ultimaFalha;
        QDateTime horaFalha;
        // Times of the readings and failures still inside the last 24 hours,
        // oldest first.
        std::deque<QDateTime> leituras;
        std::deque<QDateTime> falhas;
        QString ultimaChamada;
    };

    // How old the values of a controller are, for the date label.
    enum class Idade {
        SemLeitura, // no reading known
        Recente,    // within the limit
        Antiga,     // older than the limit
        Falhou,     // older than the limit, and a reading failed since
    };

    explicit ControllerStatus(Clock &clock, QObject *parent = nullptr);
    ~ControllerStatus() override;

    // Rebuilds everything: the controllers and schedules of the
    // configuration database, their last reading (QDV.DataUL), the Leitura
    // records of the last 24 hours in the history database at historyPath
    // (skipped when it cannot be read) and the failure log lines (newest
    // first, as "Falhas.log" holds them).
    void carrega(Database &config, const QString &historyPath, const QStringList &falhas);
    // Only the controllers and schedules again (after the registry changed);
    // what is known of the controllers that stay is kept.
    void carregaControladores(Database &config);
    // The last call of each controller, from the call log's lines (newest first).
    void carregaChamadas(const QStringList &linhas);

    // The cycle's outcomes.
    void registraLeitura(int noQdv, const QDateTime &when);
    void registraFalha(int noQdv, const QString &text, const QDateTime &when);
    // A block stored as a controller's last values by any part (a network
    // client's mirrored reading, the readings browser's older one): the
    // last reading moves on when it is newer, and nothing is counted.
    void registraUltimosValores(int noQdv, const QDateTime &when);
    // A modem call's line, for the controller of that Localização.
    void registraChamada(const QString &localizacao, const QString &linha);

    const std::vector<Controller> &controladores() const { return m_controladores; }
    // The row of a controller; -1 when it is not known.
    int linha(int noQdv) const { return m_linha.value(noQdv, -1); }
    const Controller *controlador(int noQdv) const;
    int noQdv(const QString &localizacao) const;

    // Counts inside the 24 hours before now.
    int leituras24h(const Controller &c) const;
    int falhas24h(const Controller &c) const;
    // The next scheduled reading; invalid when none within a week.
    QDateTime proximaLeitura(const Controller &c) const;
    // Seconds after which the values count as old: twice the schedule's
    // period (the longest gap between two scheduled readings for defined
    // hours), one hour without a schedule.
    qint64 limiteIdade(const Controller &c) const;
    Idade idade(int noQdv) const;
    // "3 min", "2 h 05 min", "4 dias 3 h".
    static QString textoIdade(qint64 seconds);

    static constexpr qint64 Dia = 24 * 3600;

Q_SIGNALS:
    // One controller's row changed (its index in controladores()).
    void mudou(int row);
    // The list of controllers was rebuilt.
    void recarregado();

private:
    void poda(Controller &c) const;
    Controller *acha(int noQdv);

    Clock &m_clock;
    std::vector<Controller> m_controladores;
    QHash<int, int> m_linha;
};
