/*
 * Runs the modem as a three-state machine. In Comando, recebe gathers a line and comando carries
 * it out; a D command moves to Discando, where m_discagem runs until fimDiscagem either reports a
 * failure and returns to Comando or enters Dados. In Dados, bytes go straight to m_linha and
 * daLinha lets the answers back. The idle timer, the carrier timer and a DTR drop all end a call
 * through desliga, which stops the timers and restores Comando.
 */
#include "sim/modem.h"

#include "sim/line.h"

Modem::Modem(Linha *linha, QObject *parent) : QObject(parent), m_linha(linha)
{
    m_discagem.setSingleShot(true);
    connect(&m_discagem, &QTimer::timeout, this, &Modem::fimDiscagem);
    m_ocioso.setSingleShot(true);
    connect(&m_ocioso, &QTimer::timeout, this, [this] {
        Q_EMIT registra(QStringLiteral("modem: linha ociosa, portadora caiu"));
        derrubaPortadora();
    });
    m_portadora.setSingleShot(true);
    connect(&m_portadora, &QTimer::timeout, this, [this] {
        Q_EMIT registra(QStringLiteral("modem: tempo da ligação esgotado, portadora caiu"));
        derrubaPortadora();
    });
}

// Keeps digits, * and #, so "(11) 555-01" becomes "1155501". Dialled numbers and each fone are
// compared in this form, and the keys of numeros must already have it to be found.
QString Modem::digitos(const QString &number)
{
    QString d;
    for (QChar c : number)
        if (c.isDigit() || c == QLatin1Char('*') || c == QLatin1Char('#'))
            d += c;
    return d;
}

void Modem::recebe(const QByteArray &data)
{
    switch (m_estado) {
    case Estado::Dados:
        if (ociosoS > 0)
            m_ocioso.start(ociosoS * 1000);
        m_linha->recebe(data);
        return;
    case Estado::Discando:
        if (data == "\n")
            return; // the LF of a CR LF ending the dial line
        // Any other character aborts the dialling.
        Q_EMIT registra(QStringLiteral("modem: discagem interrompida"));
        // Without this stop, fimDiscagem would still fire and report a second result for the
        // aborted call.
        m_discagem.stop();
        m_estado = Estado::Comando;
        resultado(QStringLiteral("NO CARRIER"));
        return;
    case Estado::Comando:
        break;
    }
    for (char c : data) {
        // Echoing comes before handling, so the CR is echoed ahead of the result, and a line that
        // turns echo off is still echoed itself.
        if (eco)
            Q_EMIT envia(QByteArray(1, c), 0, 0);
        if (c == '\r') {
            const QByteArray line = m_linhaCmd.trimmed();
            m_linhaCmd.clear();
            comando(line);
            if (m_estado != Estado::Comando)
                return; // the rest of the chunk aborts the dial
        } else if (c == 8) {
            m_linhaCmd.chop(1);
        } else if (c != '\n' && m_linhaCmd.size() < 80) {
            // Characters beyond the 80th are left out of the command, and the CR then runs the
            // first 80.
            m_linhaCmd.append(c);
        }
    }
}

void Modem::resultado(const QString &text)
{
    if (!m_quieto)
        Q_EMIT envia("\r\n" + text.toLatin1() + "\r\n", 0, 0);
}

void Modem::comando(const QByteArray &raw)
{
    const QString line = QString::fromLatin1(raw).toUpper();
    if (!line.startsWith(QLatin1String("AT")))
        return; // not a command: a modem ignores it
    Q_EMIT registra(QStringLiteral("modem: %1").arg(QString::fromLatin1(raw)));
    int i = 2;
    // Reads the digits at i and leaves i after them. No digits give 0, so ATE means the same as
    // ATE0.
    auto number = [&]() {
        int v = 0;
        while (i < line.size() && line.at(i).isDigit())
            v = v * 10 + line.at(i++).digitValue();
        return v;
    };
    // Q and Z change this copy, which reaches m_quieto only when the line succeeds or dials. ATQ1K
    // thus answers ERROR under the old setting, while ATQ1 stores the new one first and sends no
    // OK. Echo has no such copy and changes at once.
    bool quiet = m_quieto;
    while (i < line.size()) {
        const QChar c = line.at(i++);
        if (c == QLatin1Char(' '))
            continue;
        if (c == QLatin1Char('E')) {
            eco = number() != 0;
        } else if (c == QLatin1Char('Q')) {
            quiet = number() != 0;
        } else if (c == QLatin1Char('Z')) {
            number();
            eco = true;
            quiet = false;
        } else if (QStringLiteral("VHLMXBCNW").contains(c)) {
            number();
        } else if (c == QLatin1Char('&') && i < line.size()) {
            ++i;
            number();
        } else if (c == QLatin1Char('S')) {
            number();
            if (i < line.size() && line.at(i) == QLatin1Char('=')) {
                ++i;
                number();
            } else if (i < line.size() && line.at(i) == QLatin1Char('?')) {
                ++i;
            }
        } else if (c == QLatin1Char('D')) {
            QString rest = line.mid(i);
            bool pulse = false;
            if (rest.startsWith(QLatin1Char('T')) || rest.startsWith(QLatin1Char('P'))) {
                pulse = rest.startsWith(QLatin1Char('P'));
                rest = rest.mid(1);
            }
            m_quieto = quiet;
            m_numero = digitos(rest);
            // semTom overrides the table, and a number missing from it counts as Conecta;
            // fimDiscagem still turns that into SemPortadora when no controller matches.
            m_pendente = semTom ? Resultado::SemTom : numeros.value(m_numero, Resultado::Conecta);
            Q_EMIT registra(QStringLiteral("modem: discando %1 (%2)")
                                .arg(m_numero, pulse ? QStringLiteral("pulso") : QStringLiteral("tom")));
            m_estado = Estado::Discando;
            // The missing tone is reported after at most 500 ms: a discagemMs of 2000 waits 500,
            // one of 300 waits 300.
            m_discagem.start(m_pendente == Resultado::SemTom ? std::min(discagemMs, 500) : discagemMs);
            return;
        } else {
            resultado(QStringLiteral("ERROR"));
            return;
        }
    }
    m_quieto = quiet;
    resultado(QStringLiteral("OK"));
}

void Modem::fimDiscagem()
{
    m_estado = Estado::Comando;
    Resultado r = m_pendente;
    QList<Controlador *> reached;
    if (r == Resultado::Conecta) {
        for (Controlador *k : std::as_const(m_linha->controladores))
            if (k->fone.isEmpty() || digitos(k->fone) == m_numero)
                reached << k;
        if (reached.isEmpty())
            r = Resultado::SemPortadora; // nobody answers that number
    }
    switch (r) {
    case Resultado::Ocupado:
        resultado(QStringLiteral("BUSY"));
        return;
    case Resultado::SemPortadora:
        resultado(QStringLiteral("NO CARRIER"));
        return;
    case Resultado::SemTom:
        resultado(QStringLiteral("NO DIALTONE"));
        return;
    case Resultado::Conecta:
        break;
    }
    m_linha->reinicia();
    m_linha->alcancaveis = reached;
    m_estado = Estado::Dados;
    resultado(textoConexao);
    Q_EMIT registra(QStringLiteral("modem: conectado a %1").arg(m_numero));
    if (ociosoS > 0)
        m_ocioso.start(ociosoS * 1000);
    // Traffic does not restart this timer, unlike the idle one, so it bounds the whole call.
    if (portadoraS > 0)
        m_portadora.start(portadoraS * 1000);
}

void Modem::desliga(bool report)
{
    const bool wasUp = m_estado != Estado::Comando;
    m_discagem.stop();
    m_ocioso.stop();
    m_portadora.stop();
    m_estado = Estado::Comando;
    m_linhaCmd.clear();
    m_linha->reinicia();
    m_linha->alcancaveis.clear();
    if (wasUp) {
        // Emitted before the result, so that a listener clearing its queue does not drop the NO
        // CARRIER with it.
        Q_EMIT descarta();
        if (report)
            resultado(QStringLiteral("NO CARRIER"));
    }
}

void Modem::dtrCaiu()
{
    // Logged first, because desliga resets the state tested here.
    if (m_estado != Estado::Comando)
        Q_EMIT registra(QStringLiteral("modem: DTR caiu, ligação encerrada"));
    desliga(false);
}

void Modem::derrubaPortadora() { desliga(true); }

void Modem::daLinha(const QByteArray &data, int delayMs, double gapMs)
{
    if (m_estado == Estado::Dados)
        Q_EMIT envia(data, delayMs, gapMs);
}
