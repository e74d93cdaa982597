#include "link/calllog.h"

const QString CallLog::Arquivo = QStringLiteral("Chamadas.log");

CallLog::CallLog(Clock &clock, const QString &stationFolder, QObject *parent)
    : QObject(parent), m_clock(clock), m_log(stationFolder, Arquivo, MaxLinhas)
{
}

CallLog::~CallLog() = default;

void CallLog::liga(SerialLink &link)
{
    connect(&link, &SerialLink::discagemIniciada, this, &CallLog::iniciada);
    connect(&link, &SerialLink::discagemConcluida, this, &CallLog::concluida);
    connect(&link, &SerialLink::chamadaEncerrada, this, &CallLog::encerrada);
}

void CallLog::iniciada(const QString &localizacao, const QString &fone)
{
    m_localizacao = localizacao;
    m_fone = fone;
    m_inicio = m_clock.now();
    m_conectada = {};
}

void CallLog::concluida(SerialLink::Discagem outcome, const QString &resposta)
{
    // Without a pending dial there is no start time or name to log.
    if (!m_inicio.isValid())
        return;
    switch (outcome) {
    case SerialLink::Discagem::Conectado:
        m_conectada = m_clock.now();
        // The length of the call is measured with steadyMs; m_conectada serves only as the mark
        // that a call is up.
        m_conectadaMs = m_clock.steadyMs();
        return; // written when the call ends
    case SerialLink::Discagem::Cancelado:
        registra(QStringLiteral("cancelada"), 0);
        return;
    default:
        registra(resposta.contains(QLatin1String("BUSY")) ? QStringLiteral("ocupado") : QStringLiteral("sem resposta"), 0);
        return;
    }
}

void CallLog::encerrada()
{
    // A failed dial has already written its line and cleared the marks, so a carrier drop after it
    // adds nothing.
    if (!m_inicio.isValid() || !m_conectada.isValid())
        return;
    registra(QStringLiteral("conectada"), (m_clock.steadyMs() - m_conectadaMs) / 1000);
}

void CallLog::registra(const QString &resultado, qint64 segundos)
{
    const QString linha = m_inicio.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" as ") +
                    m_inicio.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + m_localizacao +
                    QStringLiteral(" - ") + m_fone + QStringLiteral(" - ") + resultado + QStringLiteral(" - ") +
                    QString::number(segundos) + QStringLiteral(" s");
    const QString localizacao = m_localizacao;
    m_inicio = {};
    m_conectada = {};
    // One call, one line: a line break of a stored name becomes a blank.
    m_log.add(linha);
    Q_EMIT chamadaRegistrada(localizacao, m_log.lines().first());
}
