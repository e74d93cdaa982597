#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class Clock;
class Database;
class Dialogs;
class Protocolo;
class RecordSet;

// The history download of the communication cycle ("Le_Hist"): LeHistorico
// asks the served controller for the registers written since its last
// download, GravaHistorico appends them to HISTORICO and moves the
// controller's DATAHIST record on. The history database is opened for each
// step and closed again before any exchange with the controller.
class HistoryDownload
{
public:
    // The controller's circular history memory.
    static constexpr int Registros = 959;

    // protocolo gives the link (exchanges, silence waits, the cycle's cancel
    // flag and failure report); the history database is historyPath.
    HistoryDownload(Protocolo &protocolo, Dialogs &dialogs, Clock &clock, QString historyPath);

    // The history database file (it may change: the archive views).
    void setHistoryPath(const QString &path) { m_path = path; }
    QString historyPath() const { return m_path; }
    // The controller being served (the cycle's ControladorServido): its
    // NoQDV is the one LeHistorico looks up.
    void setControladorServido(const RecordSet *servido) { m_servido = servido; }

    // The history text ("" when there is nothing to store): n with its
    // blank, ",", and the cleaned download answer.
    QCoro::Task<QString> LeHistorico(QString estacao, QString identificador, int qtdHist);
    // Stores a history text; false when nothing could be stored (then the
    // DATAHIST record is as it was). The records (a long gap at a short
    // period makes hundreds of thousands) are written on a worker thread in
    // one transaction, so the window keeps answering meanwhile.
    QCoro::Task<bool> GravaHistorico(int noQdv, QString historico);

    // The failure reported when the controller does not answer.
    static const QString FalhaSemResposta;
    static const QString SemFuncao;
    // The failure reported when the history database cannot take the
    // download (it cannot be opened, or refuses the records).
    static const QString FalhaGravacao;

private:
    // The storing itself, on a connection of its own (any thread).
    static bool grava(QString path, int noQdv, QString historico, QDateTime now);
    int noQdvServido() const;
    bool abre(Database &db) const;

    Protocolo &m_protocolo;
    Dialogs &m_dialogs;
    Clock &m_clock;
    QString m_path;
    const RecordSet *m_servido = nullptr;
};

// The numbers of a history text: register count (field 1), sampling period
// (the last two digits of field 2; 0 counts as 1) and pointer (the first
// four digits of field 3).
struct HistoryHeader
{
    int count = 0;
    int period = 1;
    int pointer = 0;
    static HistoryHeader parse(const QString &historico);
};
