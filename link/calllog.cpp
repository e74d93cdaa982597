/*
 * Turns the dial and carrier signals of a SerialLink into one text line per finished call, kept
 * newest first in memory and in the station folder. A valid m_inicio marks a dial still to be
 * logged, and a valid m_conectada a call that is up. iniciada sets the first, concluida either
 * logs a failed dial or sets the second, and encerrada logs the connected call. All outcomes end
 * in registra, which clears both marks, saves the list and announces the line.
 */
#include "link/calllog.h"

#include "core/files.h"
#include "core/helpers.h"

#include <QDir>
#include <QSaveFile>

const QString CallLog::Arquivo = QStringLiteral("Chamadas.log");

CallLog::CallLog(Clock &clock, const QString &stationFolder, QObject *parent)
    : QObject(parent), m_clock(clock), m_pasta(stationFolder)
{
    const QString path = Files::findFile(QDir(m_pasta), Arquivo);
    if (QFile::exists(path))
        CarregaLista(path, m_linhas);
    // Newest lines come first, so the oldest are cut. The file itself is shortened at the next
    // save.
    while (m_linhas.size() > MaxLinhas)
        m_linhas.removeLast();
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
    QString linha = m_inicio.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" as ") +
                    m_inicio.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + m_localizacao +
                    QStringLiteral(" - ") + m_fone + QStringLiteral(" - ") + resultado + QStringLiteral(" - ") +
                    QString::number(segundos) + QStringLiteral(" s");
    // One call, one line: a line break of a stored name becomes a blank.
    for (QChar &c : linha)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    // Copied because a receiver of the signal may start another dial, which overwrites
    // m_localizacao. The marks are cleared before the signal, so receivers already see no call up.
    const QString localizacao = m_localizacao;
    m_inicio = {};
    m_conectada = {};
    m_linhas.prepend(linha);
    while (m_linhas.size() > MaxLinhas)
        m_linhas.removeLast();
    grava();
    Q_EMIT chamadaRegistrada(localizacao, linha);
}

bool CallLog::grava() const
{
    QSaveFile f(Files::findFile(QDir(m_pasta), Arquivo));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString &l : m_linhas)
        bytes += (l + QStringLiteral("\r\n")).toUtf8();
    if (f.write(bytes) != bytes.size()) {
        // Until commit succeeds, the log on disk keeps its former content.
        f.cancelWriting();
        return false;
    }
    return f.commit();
}
