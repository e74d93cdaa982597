/*
 * Takes the bytes that reach the controllers, follows one exchange at a time through a state
 * machine and emits the answer with its timing. recebe cuts the stream into a wake-up, a station
 * letter and lines ended by CR; linha reads a line according to m_estado; executa turns a command
 * line into a call on m_atual; envia applies the faults and emits responde. The state must be
 * right before envia is called, because envia reads it.
 */
#include "sim/line.h"

namespace {
constexpr char Enq = 5;
constexpr int MaxLinha = 80;
} // namespace

Linha::Linha(QObject *parent) : QObject(parent) { m_ultimo.start(); }

void Linha::reinicia()
{
    m_estado = Estado::Livre;
    m_candidatos.clear();
    m_atual = nullptr;
    m_linha.clear();
}

void Linha::recebe(const QByteArray &data)
{
    // An exchange idle for longer than esperaMaxMs is dropped before the new bytes are read, so a
    // late line cannot complete an old command. The constructor starts m_ultimo, which makes
    // elapsed valid from the first call.
    if (m_estado != Estado::Livre && m_ultimo.elapsed() > esperaMaxMs)
        reinicia();
    m_ultimo.restart();
    for (char c : data) {
        // A wake-up counts in every state, even in the middle of a line. m_relatorio is set after
        // reinicia, which leaves it alone.
        if (c == Enq || c == '&') {
            reinicia();
            m_relatorio = c == '&';
            m_estado = Estado::Estacao;
            continue;
        }
        switch (m_estado) {
        case Estado::Livre:
            break;
        case Estado::Estacao: {
            if (c == '\r' || c == '\n' || c == ' ')
                break;
            const QString letter = QString(QLatin1Char(c)).toUpper();
            // Controllers may share a letter; those that do stay candidates until the identifier
            // line.
            const QList<Controlador *> &on = alcancaveis.isEmpty() ? controladores : alcancaveis;
            for (Controlador *k : on)
                if (k->estacao.toUpper() == letter)
                    m_candidatos << k;
            m_estado = m_candidatos.isEmpty() ? Estado::Livre : Estado::Identificador;
            break;
        }
        default:
            // LF is skipped, so CR LF ends a line only once.
            if (c == '\n')
                break;
            if (c == '\r') {
                const QString text = QString::fromLatin1(m_linha);
                m_linha.clear();
                linha(text);
            } else if (m_linha.size() < MaxLinha) {
                m_linha.append(c);
            } else {
                reinicia(); // not a line of this protocol
            }
        }
    }
}

void Linha::linha(const QString &raw)
{
    const QString text = raw.trimmed();
    switch (m_estado) {
    case Estado::Identificador: {
        if (text.isEmpty())
            return;
        // "-1" matches the first candidate, so the order of the list decides who answers.
        for (Controlador *k : std::as_const(m_candidatos))
            if (text == QLatin1String("-1") || k->identificador == text) {
                m_atual = k;
                break;
            }
        m_estado = m_atual ? Estado::Comando : Estado::Livre;
        return;
    }
    case Estado::Comando:
        if (text.isEmpty())
            return;
        executa(text);
        return;
    case Estado::SegundaLinha:
        m_estado = Estado::Livre;
        envia(text == QLatin1String("0") ? m_atual->blocoParametros() : Controlador::incorretos());
        return;
    case Estado::Relogio: {
        if (text.isEmpty())
            return;
        bool done = false;
        QString log;
        envia(m_atual->linhaRelogio(text, &done, &log));
        if (!log.isEmpty())
            Q_EMIT registra(log);
        if (done)
            m_estado = Estado::Livre;
        return;
    }
    default:
        return;
    }
}

void Linha::executa(const QString &command)
{
    Controlador *k = m_atual;
    // A command ends the exchange unless a branch below sets a state that waits for more lines.
    m_estado = Estado::Livre;
    const QStringList f = command.split(QLatin1Char(','));
    int n[3] = {0, 0, 0};
    bool ok = f.size() == 4;
    for (int i = 0; ok && i < 3; ++i)
        n[i] = f.at(i).trimmed().toInt(&ok);
    if (!ok) {
        envia(Controlador::incorretos());
        return;
    }
    const QString w = f.at(3).trimmed();
    bool wInt = false;
    const int wi = w.toInt(&wInt);
    Q_EMIT registra(QStringLiteral("%1: comando %2").arg(k->rotulo(), command));
    const int y = n[0], z = n[1], t = n[2];
    if (y == 3) {
        envia(m_relatorio && z == 3 && t == 3 && wInt && wi == 3 ? k->relatorio() : k->blocoVariaveis());
    } else if (y == 7 && z == 7 && t == 7 && wInt && wi == 7) {
        m_estado = Estado::SegundaLinha;
    } else if (y == 6 && z == 0 && t == 0 && wInt && wi == 6) {
        envia(k->statusHistorico());
    } else if (y == 6 && z == 0 && wInt && wi == 6) {
        // t = 0 was taken by the branch above. 1 to 959 is a number of registers; 960 gets the
        // error text.
        envia(t >= 1 && t <= Controlador::Registros ? k->leituraHistorico(t) : Controlador::incorretos());
    } else if (y == 6 && z == 6 && t == 6 && wInt && wi == 6) {
        envia(k->memoriaHistorico());
    } else if (y == 4) {
        envia(k->inicioRelogio());
        m_estado = Estado::Relogio;
    } else if (y == 2) {
        envia("\r\nAJUDA\r\nY Z T W\r\n0 LEITURA  1 ESCRITA  2 AJUDA  3 BLOCO  4 RELOGIO  6 HISTORICO  7 PARAMETROS\r\n");
    } else {
        QString log;
        envia(k->comando(y, z, t, w, &log));
        if (!log.isEmpty())
            Q_EMIT registra(log);
    }
}

void Linha::envia(QByteArray answer)
{
    Controlador *k = m_atual;
    if (!k || answer.isEmpty())
        return;
    const Falhas &f = k->falhas;
    // The command has already run: silencio and incorretos change what is heard, not what was
    // done.
    if (f.silencio)
        return;
    if (f.incorretos)
        answer = Controlador::incorretos() + (m_estado == Estado::Relogio ? QByteArray(">") : QByteArray());
    if (f.ruido > 0 && rng) {
        static const char alphabet[] = "0123456789/,.-#$%?XZ\r\n";
        for (int i = 0; i < f.ruido; ++i) {
            const int at = int(rng->bounded(answer.size() + 1));
            answer.insert(at, alphabet[rng->bounded(int(sizeof alphabet - 1))]);
        }
    }
    // The cut comes after the noise and counts its bytes: a 20-byte answer with noise 5 and cut 10
    // leaves 10 of 25.
    if (f.corte > 0 && answer.size() > f.corte)
        answer.truncate(f.corte);
    Q_EMIT responde(answer, atrasoMs + f.atraso, f.intervalo);
}
