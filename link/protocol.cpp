#include "link/protocol.h"

#include "core/clock.h"
#include "core/helpers.h"
#include "link/cyclesink.h"
#include "link/networkclient.h"
#include "link/seriallink.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace {

const QString CR = QStringLiteral("\r");
const QChar ENQ(5);
const QChar EOT(4);

// Both marks are required: an empty answer, or one with "!" but no EOT, counts as unconfirmed.
bool confirmado(const QString &answer)
{
    return answer.contains(QLatin1Char('!')) && answer.contains(EOT);
}

// A number as the controller expects it: a blank before a non-negative one.
QString numero(int n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

} // namespace

// A null network becomes the shared stand-alone station, here and in setNetwork, so m_network can
// be dereferenced without a check.
Protocolo::Protocolo(SerialLink &link, NetworkClient *network, QObject *parent)
    : QObject(parent), TerminadorRelogio(CR), m_link(link), m_network(network ? network : &semRede())
{
}

Protocolo::~Protocolo() = default;

void Protocolo::setNetwork(NetworkClient *network) { m_network = network ? network : &semRede(); }

QCoro::Task<QString> Protocolo::EnviaComando(int mode, QString station, QString identifier, QString command,
                                             QString secondLine)
{
    SerialLink &l = m_link;
    Clock &clock = l.clock();
    l.LinhaOcupada = true;
    l.BufferRecepcao.clear();
    // A silence wait that gives up (the line never fell quiet) ends the
    // exchange there, unanswered. Each wait's answer is taken into a local
    // before it is tested: GCC 12 does not always keep a coroutine's frame
    // whole across a co_await inside a condition.
    bool quieto = co_await l.AguardaSilencio();
    if (!quieto)
        co_return semResposta();

    l.EnviaSerial(mode == 2 ? QStringLiteral("&") : QString(ENQ));
    co_await clock.wait(500, this);
    l.EnviaSerial(station);
    quieto = co_await l.AguardaSilencio();
    if (!quieto)
        co_return semResposta();
    l.EnviaSerial(identifier + CR);
    quieto = co_await l.AguardaSilencio();
    if (!quieto)
        co_return semResposta();
    co_await clock.wait(200, this);
    if (identifier != QLatin1String("-1")) {
        l.EnviaSerial(command + CR);
        quieto = co_await l.AguardaSilencio();
        if (!quieto)
            co_return semResposta();
        if (command == QLatin1String("7,7,7,7")) {
            co_await clock.wait(200, this);
            l.EnviaSerial(secondLine + CR);
            quieto = co_await l.AguardaSilencio();
            if (!quieto)
                co_return semResposta();
        }
    }
    quieto = co_await l.AguardaSilencio();
    if (!quieto)
        co_return semResposta();

    QString answer;
    answer.swap(l.BufferRecepcao);
    l.LinhaOcupada = false;
    co_return answer;
}

QString Protocolo::semResposta()
{
    m_link.BufferRecepcao.clear();
    m_link.LinhaOcupada = false;
    return QString();
}

QString Protocolo::LimpaBloco(const QString &answer)
{
    QString out;
    out.reserve(answer.size());
    for (QChar c : answer) {
        // Done before the range test, as "/" is code 47 and would pass it. The range leaves
        // digits, comma, minus and point: " 12/-3.5/!" becomes "12,-3.5,".
        if (c == QLatin1Char('/'))
            c = QLatin1Char(',');
        if (c.unicode() >= 44 && c.unicode() <= 57)
            out += c;
    }
    return out;
}

bool Protocolo::BlocoValido(const QString &answer)
{
    static const QRegularExpression numero(QStringLiteral("^-?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    qsizetype inicio = 0;
    for (;;) {
        const qsizetype fim = answer.indexOf(QLatin1Char('/'), inicio);
        if (fim < 0)
            break;
        const QString campo = answer.mid(inicio, fim - inicio).trimmed();
        if (campo.size() > MaxCampo || !numero.match(campo).hasMatch())
            return false;
        inicio = fim + 1;
    }
    // What follows the last value is dropped by cleaning; a digit there
    // would make one more value.
    return LimpaBloco(answer.mid(inicio)).isEmpty();
}

bool Protocolo::BlocoLimpoValido(const QString &block, int count)
{
    // A cleaned block holds nothing but its values and their ends: no blank
    // or line end, which would also split a line of the reading files.
    for (QChar c : block)
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char(',') &&
            c != QLatin1Char('/'))
            return false;
    QString answer = block;
    answer.replace(QLatin1Char(','), QLatin1Char('/'));
    return answer.count(QLatin1Char('/')) == count && BlocoValido(answer);
}

QCoro::Task<QString> Protocolo::LeVariaveis(QString station, QString identifier, int configured)
{
    return LeBloco(station, identifier, configured, false);
}

QCoro::Task<QString> Protocolo::LeParametros(QString station, QString identifier, int configured)
{
    return LeBloco(station, identifier, configured, true);
}

QCoro::Task<QString> Protocolo::LeBloco(QString station, QString identifier, int configured, bool parametros)
{
    SerialLink &l = m_link;
    CycleSink &cycle = l.cycle();
    NetworkClient &net = *m_network;
    const QString pedido = cycle.PedidoAtual();
    const bool cliente = net.ModoCliente();

    int count = 0;
    bool valido = true;
    QString answer;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        // A line that never falls quiet ends the attempts too: the read counts
        // as unanswered.
        co_await l.AguardaSilencio();
        if ((l.ModemEmUso && !l.Portadora) || cycle.Cancelado() || l.SemSilencio) {
            if (l.SemSilencio)
                answer.clear();
            count = -1;
            break;
        }
        if (!cliente) {
            if (parametros)
                answer = co_await EnviaComando(1, station, identifier, QStringLiteral("7,7,7,7"), QStringLiteral("0"));
            else
                answer = co_await EnviaComando(0, station, identifier, QStringLiteral("3,3,3,3"), QString());
            if (!l.SemSilencio)
                co_await l.AguardaSilencio();
            if (l.SemSilencio) {
                answer.clear();
                count = -1;
                break;
            }
        } else {
            answer = co_await net.PedidoRede(
                SubstituiCampo(pedido, parametros ? QStringLiteral("Le_Par") : QStringLiteral("Le_Var"), 5));
        }
        count = ContaOcorrencias(1, answer, QStringLiteral("/"));
        // A block whose values would not come out whole is retried as one
        // with the wrong count is.
        valido = BlocoValido(answer);
        if (count == configured && (!parametros || count != 0) && valido)
            break;
        cycle.ReiniciaAtividade();
        if (cliente)
            break;
        if (count == configured && !valido)
            cycle.MostraInfo2(QStringLiteral("Bloco de dados com elementos que não são números. Verificados: %1")
                                  .arg(attempt));
        else if (count != 0 || parametros)
            cycle.MostraInfo2(QStringLiteral("N° de elementos no bloco de dados ( %1 ) não confere com o configurado "
                                             "( %2 ). Verificados: %3")
                                  .arg(count)
                                  .arg(configured)
                                  .arg(attempt));
        else
            cycle.MostraInfo2(QStringLiteral("Verificados: %1").arg(attempt));
        co_await l.clock().wait(500, this);
    }

    if (!CampoCsv(pedido, 7).isEmpty())
        net.RespondePedidoRede(pedido, answer);
    cycle.MostraInfo2(QString(EOT));
    if ((count != configured || !valido) && !answer.isEmpty())
        co_return QStringLiteral("1");
    if (count == configured)
        co_return LimpaBloco(answer);
    co_return QString();
}

QCoro::Task<> Protocolo::ExecutaGravacao(QString request, QString station, QString identifier)
{
    SerialLink &l = m_link;
    CycleSink &cycle = l.cycle();
    NetworkClient &net = *m_network;
    const bool cliente = net.ModoCliente();

    cycle.DefinePassoAtividade(100);
    // Commas separate the request's own fields, so the command travels with "/" in their place:
    // "1/2/30" is sent as "1,2,30".
    const QString command = CampoCsv(request, 6).replace(QLatin1Char('/'), QLatin1Char(','));
    QString answer;
    bool ok = false;
    for (int i = 1; i <= 10; ++i) {
        // Tested only before an attempt, so a write already sent is still judged by its answer.
        // Leaving here skips the reply, the failure report and CompletaAtividade.
        if (cycle.Cancelado())
            co_return;
        if (!cliente) {
            answer = co_await EnviaComando(0, station, identifier, command, QString());
            if (!l.SemSilencio)
                co_await l.AguardaSilencio();
            // A line that never falls quiet: unanswered, and no more attempts.
            if (l.SemSilencio) {
                answer.clear();
                break;
            }
        } else {
            answer = co_await net.PedidoRede(request);
        }
        if (confirmado(answer)) {
            cycle.MostraInfo2(QStringLiteral("OK! Comando executado."));
            ok = true;
            break;
        }
        if (cliente)
            break;
        cycle.MostraInfo2(QStringLiteral("Tentando enviar novamente o comando: %1").arg(i));
        co_await l.clock().wait(1000, this);
    }
    if (!CampoCsv(request, 7).isEmpty())
        net.RespondePedidoRede(request, answer);
    if (!ok) {
        cycle.MostraInfo2(QStringLiteral("Não foi possível enviar o comando ") + command);
        cycle.RegistraFalha(QStringLiteral("O controlador não respondeu ao comando ") + EntreAspas(command)
                            + QStringLiteral(". Operação cancelada."));
    }
    cycle.CompletaAtividade();
    // Keeps the result message up for three seconds before the closing EOT, and holds the caller
    // as long.
    co_await l.clock().wait(3000, this);
    cycle.MostraInfo2(QString(EOT));
}

QCoro::Task<> Protocolo::enviaMenu(QString item, QString valor)
{
    SerialLink &l = m_link;
    // Nothing more goes to a line that never fell quiet.
    if (l.SemSilencio)
        co_return;
    l.EnviaSerial(item + TerminadorRelogio);
    const bool quieto = co_await l.AguardaSilencio();
    if (!quieto)
        co_return;
    l.EnviaSerial(valor + TerminadorRelogio);
    co_await l.AguardaSilencio();
}

// Item "4" takes no value and ends a round of entries.
QCoro::Task<> Protocolo::enviaFim()
{
    SerialLink &l = m_link;
    if (l.SemSilencio)
        co_return;
    l.EnviaSerial(QStringLiteral("4") + TerminadorRelogio);
    co_await l.AguardaSilencio();
}

QCoro::Task<> Protocolo::AcertaRelogio(QString request, QString station, QString identifier, QString localizacao)
{
    SerialLink &l = m_link;
    CycleSink &cycle = l.cycle();
    NetworkClient &net = *m_network;

    TerminadorRelogio = CR;
    const QString texto = CampoCsv(request, 6);
    const QString parteData = texto.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    const QString parteHora = texto.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty);
    // Day/month/year with any year the clock window takes (100 to 9999), so
    // not only four-digit ones.
    QDate data;
    {
        const QStringList dma = parteData.split(QLatin1Char('/'));
        bool okD = false, okM = false, okA = false;
        const int d = dma.size() == 3 ? dma[0].toInt(&okD) : 0;
        const int m = dma.size() == 3 ? dma[1].toInt(&okM) : 0;
        const int a = dma.size() == 3 ? dma[2].toInt(&okA) : 0;
        if (okD && okM && okA && a >= 100 && a <= 9999)
            data = QDate(a, m, d); // invalid for a day or month out of range
    }
    // Seconds are optional and are not sent: only hour and minute go to the controller.
    QTime hora = QTime::fromString(parteHora, QStringLiteral("H:m:s"));
    if (!hora.isValid())
        hora = QTime::fromString(parteHora, QStringLiteral("H:m"));

    cycle.MostraProgresso(texto);
    cycle.MostraInfo2(QStringLiteral("Acertando horário de ") + localizacao);

    QString answer;
    if (net.ModoCliente()) {
        answer = co_await net.PedidoRede(request);
    } else if (data.isValid() && hora.isValid()) {
        // Qt counts Monday as 1 and Sunday as 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6 % 7
        // + 1 = 7.
        const int diaSemana = data.dayOfWeek() % 7 + 1; // 1 = Sunday ... 7 = Saturday
        co_await EnviaComando(0, station, identifier, QStringLiteral("4,4,4,4"), QString());
        // EnviaComando has just released the line, and the menu steps do not set the flag
        // themselves.
        l.LinhaOcupada = true;
        co_await enviaMenu(QStringLiteral("1"), numero(diaSemana));
        co_await enviaMenu(QStringLiteral("2"), numero(hora.hour()));
        co_await enviaMenu(QStringLiteral("3"), numero(hora.minute()));
        co_await enviaFim();
        // The buffer is not cleared between the rounds, so the final answer can hold text from
        // both.
        if (!l.BufferRecepcao.contains(QLatin1String("OK"))) {
            co_await enviaMenu(QStringLiteral("1"), numero(data.day()));
            co_await enviaMenu(QStringLiteral("2"), numero(data.month()));
            // Two digits at most, without padding: 2024 is sent as " 24" and 2005 as " 5".
            co_await enviaMenu(QStringLiteral("3"), numero(data.year() % 100));
            co_await enviaFim();
        }
        // A line that never fell quiet gave no answer.
        answer = l.SemSilencio ? QString() : l.BufferRecepcao;
    }
    // A date text that is not a date sends nothing to the controller's clock.

    if (!CampoCsv(request, 7).isEmpty())
        net.RespondePedidoRede(request, answer);
    // An invalid date or time leaves the answer empty, so it is reported as a failed command.
    cycle.MostraInfo2(confirmado(answer) ? QStringLiteral("OK! Comando executado.")
                                         : QStringLiteral("Não foi possível enviar o comando."));
    cycle.MostraProgresso(QString());
    l.LinhaOcupada = false;
    co_await l.clock().wait(3000, this);
    cycle.MostraInfo2(QString(EOT));
}
