#include "sim/gsm.h"

#include <QRegularExpression>

Gsm::Gsm(QObject *parent) : QObject(parent) {}

void Gsm::reinicia()
{
    m_linha.clear();
    m_texto = false;
    m_corpo.clear();
}

void Gsm::responde(const QByteArray &text) { Q_EMIT envia("\r\n" + text + "\r\n", 20, 0); }

void Gsm::recebe(const QByteArray &data)
{
    if (silent)
        return;
    for (char c : data) {
        if (m_texto) {
            if (c == 0x1a) {
                m_texto = false;
                if (error) {
                    responde("+CMS ERROR: 500");
                } else {
                    Q_EMIT mensagem(m_numero, m_charset, m_corpo);
                    responde("+CMGS: " + QByteArray::number(++m_referencia));
                    responde("OK");
                }
                m_corpo.clear();
            } else if (c == 0x1b) {
                m_texto = false;
                m_corpo.clear();
                responde("OK");
            } else {
                m_corpo += c;
            }
            continue;
        }
        if (c == '\r') {
            const QByteArray line = m_linha.trimmed();
            m_linha.clear();
            if (!line.isEmpty())
                comando(line);
        } else if (c != '\n') {
            m_linha += c;
        }
    }
}

void Gsm::comando(const QByteArray &raw)
{
    const QString line = QString::fromLatin1(raw);
    Q_EMIT registra(QStringLiteral("gsm: ") + line);
    const QString up = line.toUpper();
    if (!up.startsWith(QLatin1String("AT")))
        return;
    if (up == QLatin1String("AT")) {
        responde("OK");
        return;
    }
    if (error) {
        responde("ERROR");
        return;
    }
    const bool semPin = pin.isEmpty() || m_pinOk;
    if (up == QLatin1String("AT+CPIN?")) {
        responde(semPin ? "+CPIN: READY" : "+CPIN: SIM PIN");
        responde("OK");
        return;
    }
    static const QRegularExpression cpin(QStringLiteral("^AT\\+CPIN=\"?([^\"]*)\"?$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = cpin.match(line); m.hasMatch()) {
        const bool ok = !pin.isEmpty() && m.captured(1) == pin;
        if (ok)
            m_pinOk = true;
        Q_EMIT pinTentado(m.captured(1), ok);
        responde(ok ? "OK" : "ERROR");
        return;
    }
    if (up.startsWith(QLatin1String("AT+CMGF="))) {
        responde(up.endsWith(QLatin1Char('1')) ? "OK" : "ERROR");
        return;
    }
    static const QRegularExpression cscs(QStringLiteral("^AT\\+CSCS=\"([A-Z0-9]+)\"$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = cscs.match(line); m.hasMatch()) {
        m_charset = m.captured(1).toUpper();
        responde("OK");
        return;
    }
    static const QRegularExpression cmgs(QStringLiteral("^AT\\+CMGS=\"([^\"]*)\"$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = cmgs.match(line); m.hasMatch()) {
        if (!semPin) {
            responde("+CMS ERROR: 311");
            return;
        }
        m_numero = m.captured(1);
        m_texto = true;
        m_corpo.clear();
        Q_EMIT envia("\r\n> ", 20, 0);
        return;
    }
    responde("OK");
}
