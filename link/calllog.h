#pragma once

#include "core/clock.h"
#include "core/linelog.h"
#include "link/seriallink.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

// The modem call log "Chamadas.log" of the station folder: one line per
// call, "dd/mm/yyyy as hh:mm:ss - Localização - telephone - outcome - n s",
// the time being the dial's start, the outcome "conectada", "ocupado",
// "sem resposta" or "cancelada", and n the seconds the call was connected.
// A failed dial is written when the dial ends, a connected call when its
// carrier falls. At most 999 lines, newest first, rewritten whole through a
// temporary file as the failure log is (LineLog).
class CallLog : public QObject
{
    Q_OBJECT

public:
    static const QString Arquivo;
    static constexpr int MaxLinhas = 999;

    // Reads the log the station folder holds.
    CallLog(Clock &clock, const QString &stationFolder, QObject *parent = nullptr);
    ~CallLog() override;

    // Follows the calls of the link.
    void liga(SerialLink &link);

    void iniciada(const QString &localizacao, const QString &fone);
    void concluida(SerialLink::Discagem outcome, const QString &resposta);
    void encerrada();

    // The lines, newest first.
    const QStringList &linhas() const { return m_log.lines(); }
    // A call is connected now.
    bool emLigacao() const { return m_conectada.isValid(); }

Q_SIGNALS:
    // A line was added for the controller of that Localização.
    void chamadaRegistrada(const QString &localizacao, const QString &linha);

private:
    void registra(const QString &resultado, qint64 segundos);

    Clock &m_clock;
    LineLog m_log;
    // The call in progress.
    QString m_localizacao;
    QString m_fone;
    QDateTime m_inicio;
    QDateTime m_conectada;
    qint64 m_conectadaMs = 0;
};
