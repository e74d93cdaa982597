// qdvsim: controllers (and optionally a Hayes modem) on a pseudo-terminal.

#include "sim/controller.h"
#include "sim/gsm.h"
#include "sim/line.h"
#include "sim/modem.h"
#include "sim/pty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shown by --help as the application description. It repeats defaults and limits that are set in
// loadConfig, loadController and main, such as delay 30 and 0 to 99 for a channel, so a change
// there needs one here too.
const char *const HelpText = R"(Simulador de controladores QDV numa linha serial.

Cria um pseudo-terminal, liga-o a PATH (por exemplo ESTACAO/COM1; um link
antigo é substituído, qualquer outro arquivo é recusado) e responde nele como
um ou mais controladores, diretamente ou atrás de um modem Hayes. O link é
removido ao sair (SIGTERM e SIGINT incluídos). Só com --link, responde como um
controlador direto: estação "B", identificador "7391", 16 variáveis e 16
parâmetros.

Como um controlador responde: ENQ (ou "&") acorda a linha, a letra da estação
seleciona, a linha do identificador (CR) escolhe o controlador ("-1": o
primeiro com aquela letra) e a linha do comando "Y,Z,T,W" (CR) é respondida.
Nada é ecoado; fora de uma troca tudo o que não é ENQ ou "&" é ignorado.
  3,Z,T,W   CR LF v/v/.../ CR LF, o bloco de variáveis, 8 valores por linha
            (acordado por "&", 3,3,3,3 dá o relatório em texto)
  7,7,7,7   espera a segunda linha; "0" dá o bloco de parâmetros
  6,0,0,6   CR LF pppp/aaaa/ CR LF: período em minutos e ponteiro (66 a 1024,
            o endereço do último registro; 0000 sem registros)
  6,0,n,6   o mesmo, e os n registros (1 a 959) que terminam no ponteiro, o
            mais antigo primeiro, 12 dígitos cada (seis canais de 2), 6 por linha
  6,6,6,6   o mesmo com a memória inteira
  4,4,4,4   menu de horário: 1 dia da semana, 2 hora, 3 minuto, 4 fim, cada
            opção e cada valor numa linha; depois o menu de data (1 dia,
            2 mês, 3 ano de 0 a 99, 4 fim), que termina com CR LF "!" EOT;
            com clock=short o horário termina com CR LF "OK" CR LF "!" EOT
  1,Z,T,W   escreve W no elemento T (a partir de 1) do bloco Z (2 parâmetros,
            3 relés, 4 saídas analógicas, 5 variáveis): CR LF "!" EOT
  0,Z,T,W   lê um elemento: CR LF v/ CR LF
  outros    CR LF "Parametros Incorretos" CR LF

Arquivo de configuração (--config, formato INI):

  [line]
  speed=0            bit/s do ritmo das respostas (0: sem ritmo)
  delay=30           ms do fim de uma linha ao primeiro caractere da resposta
  seed=1             semente dos valores aleatórios
  [modem]
  enabled=false      true: os controladores ficam atrás de um modem
  echo=true          eco inicial (ate0/ate1 mudam)
  dial_delay=2000    ms da discagem ao resultado
  connect=CONNECT 9600
  busy=5550001 5550002   números (separados por espaços) que dão BUSY
  no_carrier=...     ... que dão NO CARRIER
  no_dialtone=...    ... que dão NO DIALTONE
  idle_hangup=0      s sem dados numa ligação até a portadora cair (0: nunca)
  carrier_time=0     s após o CONNECT até a portadora cair (0: nunca)
  [controller1]      um grupo por controlador: controller1, controller2, ...
  station=B
  id=7391
  phone=             número que alcança este controlador pelo modem (vazio: qualquer)
  name=Controlador 1
  vars=16            elementos do bloco de variáveis (3,3,3,3)
  pars=16            elementos do bloco de parâmetros (7,7,7,7)
  decimals=2
  var1=sine 50 20 60     cada valor: fixed V | ramp MIN MAX S | sine MEIO AMPL S
  par1=fixed 10          | walk INICIO PASSO [MIN MAX] | um número
  ch1=sine 50 30 3600    os seis canais do histórico (0 a 99)
  period=10          período de amostragem do histórico, minutos
  step_ms=0          tempo real entre dois registros (0: o período)
  history=120        registros já gravados ao iniciar (memória de 959)
  clock=full         full: menu de horário e de data; short: o horário termina com OK
  silence, incorrect, noeot = on|off; noise, count, cut, gap, delay = número
                     as falhas (veja abaixo), já ligadas ao iniciar

Falhas: silence (não responde), incorrect (responde "Parametros Incorretos"),
noeot (escrita com "!" sem EOT), noise N (N bytes de ruído em cada resposta),
count N (N elementos a mais ou, negativo, a menos em cada bloco), cut N
(resposta cortada após N bytes), gap MS (intervalo entre caracteres), delay MS
(atraso extra antes da resposta).

Controle durante a execução (--control FIFO, ou - para a entrada padrão), uma
linha por comando; cada um é confirmado na saída padrão com "qdvsim: ok" ou
"qdvsim: erro":
  fault [ESTACAO] NOME VALOR   por exemplo "fault silence on", "fault C count -1"
  carrier drop                 a portadora cai ("NO CARRIER")
  modem NUMERO busy|nocarrier|nodialtone|connect
  modem dialtone on|off
  set ESTACAO var|par N VALOR  por exemplo "set B par 3 fixed 12"
  quit

Modem GSM (--gsm, ou [gsm] enabled=true): em vez dos controladores, um modem
de SMS em modo texto (AT, AT+CPIN?, AT+CPIN=, AT+CMGF=1, AT+CSCS, AT+CSMP,
AT+CMGS com "> " e Ctrl-Z). [gsm] pin=1234 faz o SIM pedir esse PIN.
Cada mensagem aceita sai na saída padrão como "qdvsim: sms NUMERO CHARSET HEX"
(os bytes do texto em hexadecimal) e cada PIN tentado como
"qdvsim: pin PIN aceito|recusado". Controle: "gsm silent on|off" (não
responde), "gsm error on|off" (responde ERROR).

Modem: o DTR não existe num pseudo-terminal; fechar, reabrir ou reconfigurar a
porta conta como queda do DTR e encerra a ligação, como numa porta serial.
Também encerram: idle_hangup, carrier_time e "carrier drop". Não há escape
"+++": em modo de dados os comandos AT vão aos controladores, que os ignoram.
)";

// Started first thing in main; logLine counts its time stamps from it.
QElapsedTimer g_uptime;
// Read end and write end of the pipe that carries a signal into the event loop; -1 until main
// creates it, which it does before installing onSignal.
int g_signalPipe[2] = {-1, -1};

// Runs as a signal handler, where Qt calls are not allowed but write is. The byte makes the
// notifier on the read end fire, and quit is then called from the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// The log goes to stderr, which leaves stdout to the lines of say. The time is in seconds, padded
// to nine characters: 1234 ms gives "[    1.234] ".
void logLine(const QString &text)
{
    QTextStream err(stderr);
    err << QStringLiteral("[%1] ").arg(g_uptime.elapsed() / 1000.0, 9, 'f', 3) << text << Qt::endl;
}

// Qt::endl flushes, so a program reading this output through a pipe gets each confirmation at
// once.
void say(const QString &text)
{
    QTextStream out(stdout);
    out << "qdvsim: " << text << Qt::endl;
}

// QSettings splits an unquoted INI value at its commas and returns a list. Joining it again gives
// the text back: "A,B" is read as two strings and returned as "A,B", where a plain toString would
// return nothing.
QString text(QSettings &s, const QString &key, const QString &def = {})
{
    const QVariant v = s.value(key, def);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// Gives a variable without a configured value something to do, by turns sine, ramp, walk and
// fixed. i counts from 0: element 0 is a sine of 50 plus or minus 10 over 60 s, element 4 one of
// 54 plus or minus 10 over 100 s.
Gerador defaultVariable(int i)
{
    Gerador g;
    switch (i % 4) {
    case 0:
        g.kind = Gerador::Sine;
        g.a = 50 + i;
        g.b = 10;
        g.c = 60 + 10 * i;
        break;
    case 1:
        g.kind = Gerador::Ramp;
        g.a = 0;
        g.b = 100;
        g.c = 120;
        break;
    case 2:
        g.kind = Gerador::Walk;
        // walkValue is the walk's current position, so it has to start at the same value as a.
        // With bounded set, c and d are the limits.
        g.a = g.walkValue = 20;
        g.b = 0.5;
        g.bounded = true;
        g.c = 0;
        g.d = 100;
        break;
    default:
        // kind is already Fixed: i = 3 holds 6 and i = 7 holds 12.
        g.a = 1.5 * (i + 1);
    }
    return g;
}

// Fixed values 10, 20, 30 and so on, so that an element can be recognised by its value: 160 is the
// sixteenth.
Gerador defaultParameter(int i)
{
    Gerador g;
    g.a = 10 * (i + 1);
    return g;
}

// The amplitude grows with i but stays inside the 0 to 99 of a history channel: the sixth, i = 5,
// has 45 and moves between 5 and 95. The periods run from one to six hours.
Gerador defaultChannel(int i)
{
    Gerador g;
    g.kind = Gerador::Sine;
    g.a = 50;
    g.b = 20 + 5 * i;
    g.c = 3600.0 * (i + 1);
    return g;
}

struct Sim {
    QList<std::shared_ptr<Controlador>> controllers;
    Linha *line = nullptr;
    Modem *modem = nullptr;
    Gsm *gsm = nullptr;
    bool gsmAtivo = false;
    PseudoTerminal *pty = nullptr;
    QRandomGenerator rng;
};

// Reads one controller from the group the caller has opened in s, with the values already in k as
// defaults for the identity. On false, error holds the message and k may be half filled, so the
// caller drops it.
bool loadController(QSettings &s, Controlador *k, QString *error)
{
    k->estacao = text(s, QStringLiteral("station"), k->estacao).trimmed();
    k->identificador = text(s, QStringLiteral("id"), k->identificador).trimmed();
    k->fone = text(s, QStringLiteral("phone"));
    k->nome = text(s, QStringLiteral("name"), k->nome);
    // Linha takes a single character as the station, so a longer name could never be selected.
    if (k->estacao.size() != 1 || !k->estacao.at(0).isLetter()) {
        *error = QStringLiteral("station deve ser uma letra: \"%1\"").arg(k->estacao);
        return false;
    }
    const int vars = s.value(QStringLiteral("vars"), 16).toInt();
    const int pars = s.value(QStringLiteral("pars"), 16).toInt();
    if (vars < 0 || vars > 500 || pars < 0 || pars > 500) {
        *error = QStringLiteral("vars e pars vão de 0 a 500");
        return false;
    }
    k->decimais = s.value(QStringLiteral("decimals"), 2).toInt();
    // Text that is not a number reads as 0 and becomes a period of 1 minute.
    k->periodo = std::clamp(s.value(QStringLiteral("period"), 10).toInt(), 1, 99);
    // 0 keeps its meaning of "use the period", and a negative value becomes 0. Only a positive
    // step is raised to the minimum: 3 becomes 10.
    k->passoMs = std::max<qint64>(0, s.value(QStringLiteral("step_ms"), 0).toLongLong());
    if (k->passoMs > 0 && k->passoMs < 10)
        k->passoMs = 10;
    const QString clock = text(s, QStringLiteral("clock"), QStringLiteral("full"));
    if (clock != QLatin1String("full") && clock != QLatin1String("short")) {
        *error = QStringLiteral("clock é full ou short: \"%1\"").arg(clock);
        return false;
    }
    k->relogioCompleto = clock == QLatin1String("full");
    // This may exceed the 959 registers of the memory, because inicia takes it as a number of
    // sampling periods and the memory is circular.
    k->registrosIniciais = std::clamp(s.value(QStringLiteral("history"), 120).toInt(), 0, 100000);
    // Builds a block of n elements from numbered keys that count from 1, so var1 is element 0. A
    // missing key gets the default of its index, and keys above n are not read: var17 is ignored
    // when vars is 16. A failure puts the key in front of the message.
    auto fill = [&](QList<Gerador> &list, int n, const QString &prefix, auto def) {
        list.clear();
        for (int i = 0; i < n; ++i) {
            const QString key = prefix + QString::number(i + 1);
            Gerador g = def(i);
            if (s.contains(key) && !Gerador::parse(text(s, key), &g, error)) {
                *error = key + QStringLiteral(": ") + *error;
                return false;
            }
            list << g;
        }
        return true;
    };
    // The first block that fails stops the chain, so error keeps the message of that block.
    if (!fill(k->variaveis, vars, QStringLiteral("var"), defaultVariable) ||
        !fill(k->parametros, pars, QStringLiteral("par"), defaultParameter) ||
        !fill(k->canais, 6, QStringLiteral("ch"), defaultChannel))
        return false;
    // These keys are also the names that the fault command and --fault pass to Falhas::set, so one
    // spelling serves all three.
    for (const char *f : {"silence", "incorrect", "noeot", "noise", "count", "cut", "gap", "delay"}) {
        const QString key = QString::fromLatin1(f);
        if (s.contains(key) && !k->falhas.set(key, text(s, key), error))
            return false;
    }
    return true;
}

bool loadConfig(const QString &path, Sim &sim, bool *modem, int *speed, int *delay, quint32 *seed, QString *error)
{
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        *error = QStringLiteral("não foi possível ler %1").arg(path);
        return false;
    }
    *speed = s.value(QStringLiteral("line/speed"), *speed).toInt();
    *delay = s.value(QStringLiteral("line/delay"), *delay).toInt();
    *seed = s.value(QStringLiteral("line/seed"), *seed).toUInt();
    *modem = s.value(QStringLiteral("modem/enabled"), false).toBool();
    if (s.value(QStringLiteral("gsm/enabled"), false).toBool())
        sim.gsmAtivo = true;
    sim.gsm->pin = text(s, QStringLiteral("gsm/pin")).trimmed();
    Modem *m = sim.modem;
    m->eco = s.value(QStringLiteral("modem/echo"), true).toBool();
    m->discagemMs = std::max(0, s.value(QStringLiteral("modem/dial_delay"), 2000).toInt());
    m->textoConexao = text(s, QStringLiteral("modem/connect"), m->textoConexao);
    m->ociosoS = std::max(0, s.value(QStringLiteral("modem/idle_hangup"), 0).toInt());
    m->portadoraS = std::max(0, s.value(QStringLiteral("modem/carrier_time"), 0).toInt());
    const std::pair<const char *, Modem::Resultado> lists[] = {{"modem/busy", Modem::Resultado::Ocupado},
                                                               {"modem/no_carrier", Modem::Resultado::SemPortadora},
                                                               {"modem/no_dialtone", Modem::Resultado::SemTom}};
    for (const auto &[key, result] : lists)
        for (const QString &n : text(s, QString::fromLatin1(key)).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            m->numeros.insert(Modem::digitos(n), result);

    QList<std::pair<int, QString>> groups;
    static const QRegularExpression re(QStringLiteral("^controller(\\d+)$"));
    for (const QString &g : s.childGroups()) {
        const auto match = re.match(g);
        if (match.hasMatch())
            groups << std::pair {match.captured(1).toInt(), g};
    }
    std::sort(groups.begin(), groups.end());
    for (const auto &[n, g] : groups) {
        auto k = std::make_shared<Controlador>();
        k->nome = QStringLiteral("Controlador %1").arg(n);
        s.beginGroup(g);
        const bool ok = loadController(s, k.get(), error);
        s.endGroup();
        if (!ok) {
            *error = QStringLiteral("[%1] %2").arg(g, *error);
            return false;
        }
        sim.controllers << k;
    }
    return true;
}

QString control(Sim &sim, const QString &raw)
{
    const QStringList w = raw.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return {};
    const QString cmd = w.at(0).toLower();
    auto select = [&](const QString &station) {
        QList<Controlador *> out;
        for (const auto &k : std::as_const(sim.controllers))
            if (k->estacao.compare(station, Qt::CaseInsensitive) == 0 ||
                k->rotulo().compare(station, Qt::CaseInsensitive) == 0)
                out << k.get();
        return out;
    };
    if (cmd == QLatin1String("fault") && (w.size() == 3 || w.size() == 4)) {
        QList<Controlador *> targets;
        if (w.size() == 4) {
            targets = select(w.at(1));
            if (targets.isEmpty())
                return QStringLiteral("erro: estação desconhecida %1").arg(w.at(1));
        } else {
            for (const auto &k : std::as_const(sim.controllers))
                targets << k.get();
        }
        QString error;
        for (Controlador *k : targets)
            if (!k->falhas.set(w.at(w.size() - 2), w.last(), &error))
                return QStringLiteral("erro: ") + error;
        return QStringLiteral("ok: ") + raw.simplified();
    }
    if (cmd == QLatin1String("carrier") && w.size() == 2 && w.at(1) == QLatin1String("drop")) {
        sim.modem->derrubaPortadora();
        return QStringLiteral("ok: carrier drop");
    }
    if (cmd == QLatin1String("modem") && w.size() == 3) {
        if (w.at(1).toLower() == QLatin1String("dialtone")) {
            sim.modem->semTom = w.at(2).toLower() == QLatin1String("off");
            return QStringLiteral("ok: ") + raw.simplified();
        }
        static const QHash<QString, Modem::Resultado> results = {
            {QStringLiteral("busy"), Modem::Resultado::Ocupado},
            {QStringLiteral("nocarrier"), Modem::Resultado::SemPortadora},
            {QStringLiteral("nodialtone"), Modem::Resultado::SemTom},
            {QStringLiteral("connect"), Modem::Resultado::Conecta}};
        const QString r = w.at(2).toLower();
        if (!results.contains(r))
            return QStringLiteral("erro: resultado desconhecido %1").arg(w.at(2));
        sim.modem->numeros.insert(Modem::digitos(w.at(1)), results.value(r));
        return QStringLiteral("ok: ") + raw.simplified();
    }
    if (cmd == QLatin1String("set") && w.size() >= 5) {
        const QList<Controlador *> targets = select(w.at(1));
        const QString block = w.at(2).toLower();
        bool ok = false;
        const int n = w.at(3).toInt(&ok);
        if (targets.isEmpty() || (block != QLatin1String("var") && block != QLatin1String("par")) || !ok)
            return QStringLiteral("erro: use set ESTACAO var|par N VALOR");
        Gerador g;
        QString error;
        if (!Gerador::parse(w.mid(4).join(QLatin1Char(' ')), &g, &error))
            return QStringLiteral("erro: ") + error;
        for (Controlador *k : targets) {
            QList<Gerador> &list = block == QLatin1String("var") ? k->variaveis : k->parametros;
            if (n < 1 || n > list.size())
                return QStringLiteral("erro: elemento %1 fora do bloco").arg(n);
            list[n - 1] = g;
        }
        return QStringLiteral("ok: ") + raw.simplified();
    }
    if (cmd == QLatin1String("gsm") && w.size() == 3 &&
        (w.at(1) == QLatin1String("silent") || w.at(1) == QLatin1String("error"))) {
        const bool on = w.at(2).toLower() == QLatin1String("on");
        (w.at(1) == QLatin1String("silent") ? sim.gsm->silent : sim.gsm->error) = on;
        return QStringLiteral("ok: ") + raw.simplified();
    }
    if (cmd == QLatin1String("quit")) {
        QCoreApplication::quit();
        return QStringLiteral("ok: quit");
    }
    return QStringLiteral("erro: comando desconhecido: %1").arg(raw.simplified());
}

// Lines of the control channel, from a FIFO or the standard input.
class Controle : public QObject
{
public:
    // fd is opened by the caller and is not closed here. m_sim is a reference, so the Sim must
    // outlive this object; main declares it earlier for that. The connection to a lambda works
    // without Q_OBJECT.
    Controle(Sim &sim, int fd) : m_sim(sim), m_fd(fd), m_notifier(fd, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { read(); });
    }

private:
    // Takes what is there and runs the complete lines; an unfinished one waits in m_pending.
    // "fault si" followed by "lence on" and "quit" on two lines gives two commands over two reads.
    void read()
    {
        char buf[1024];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n == 0) {
            // At end of file the descriptor stays readable, and the notifier would fire without
            // pause. The simulator itself goes on running.
            m_notifier.setEnabled(false); // the standard input closed
            return;
        }
        // On the non-blocking FIFO this includes a read that finds nothing; the next activation
        // tries again.
        if (n < 0)
            return;
        m_pending.append(buf, int(n));
        int nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            // Decoding a whole line at a time keeps a UTF-8 character together when it was split
            // between two reads. trimmed also drops the CR of a CR LF.
            const QString line = QString::fromUtf8(m_pending.left(nl)).trimmed();
            m_pending.remove(0, nl + 1);
            if (line.isEmpty())
                continue;
            const QString answer = control(m_sim, line);
            logLine(QStringLiteral("controle: %1 -> %2").arg(line, answer));
            say(answer);
        }
    }
    Sim &m_sim;
    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char *argv[])
{
    g_uptime.start();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qdvsim"));
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(HelpText));
    p.addHelpOption();
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("link a criar para o pseudo-terminal"),
                                     QStringLiteral("PATH"));
    const QCommandLineOption configOpt(QStringLiteral("config"), QStringLiteral("arquivo de configuração (INI)"),
                                       QStringLiteral("FILE"));
    const QCommandLineOption controlOpt(QStringLiteral("control"),
                                        QStringLiteral("FIFO (criado se faltar) ou - para comandos em execução"),
                                        QStringLiteral("PATH"));
    const QCommandLineOption modemOpt(QStringLiteral("modem"), QStringLiteral("controladores atrás de um modem"));
    const QCommandLineOption gsmOpt(QStringLiteral("gsm"), QStringLiteral("um modem GSM de SMS no lugar dos controladores"));
    const QCommandLineOption speedOpt(QStringLiteral("speed"), QStringLiteral("ritmo das respostas em bit/s"),
                                      QStringLiteral("BPS"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"),
                                      QStringLiteral("ms do fim de uma linha ao primeiro caractere da resposta"),
                                      QStringLiteral("MS"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("semente dos valores aleatórios"),
                                     QStringLiteral("N"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"),
                                      QStringLiteral("falha ligada ao iniciar, em todos (NOME=VALOR)"),
                                      QStringLiteral("NOME=VALOR"));
    p.addOptions({linkOpt, configOpt, controlOpt, modemOpt, gsmOpt, speedOpt, delayOpt, seedOpt, faultOpt});
    p.process(app);

    auto usage = [](const QString &msg) {
        QTextStream(stderr) << "qdvsim: " << msg << "\n(qdvsim --help explica as opções)\n";
        return 2;
    };
    if (!p.isSet(linkOpt))
        return usage(QStringLiteral("falta --link PATH"));

    Sim sim;
    sim.line = new Linha(&app);
    sim.modem = new Modem(sim.line, &app);
    sim.gsm = new Gsm(&app);
    bool modem = false;
    int speed = 0, delay = 30;
    quint32 seed = 1;
    QString error;
    if (p.isSet(configOpt)) {
        if (!QFileInfo(p.value(configOpt)).isFile())
            return usage(QStringLiteral("arquivo de configuração não encontrado: %1").arg(p.value(configOpt)));
        if (!loadConfig(p.value(configOpt), sim, &modem, &speed, &delay, &seed, &error))
            return usage(error);
    }
    if (p.isSet(modemOpt))
        modem = true;
    if (p.isSet(gsmOpt))
        sim.gsmAtivo = true;
    if (p.isSet(speedOpt)) {
        bool ok = false;
        speed = p.value(speedOpt).toInt(&ok);
        if (!ok || speed < 0)
            return usage(QStringLiteral("--speed inválido: %1").arg(p.value(speedOpt)));
    }
    if (p.isSet(delayOpt)) {
        bool ok = false;
        delay = p.value(delayOpt).toInt(&ok);
        if (!ok || delay < 0)
            return usage(QStringLiteral("--delay inválido: %1").arg(p.value(delayOpt)));
    }
    if (p.isSet(seedOpt)) {
        bool ok = false;
        seed = p.value(seedOpt).toUInt(&ok);
        if (!ok)
            return usage(QStringLiteral("--seed inválido: %1").arg(p.value(seedOpt)));
    }
    if (sim.controllers.isEmpty()) {
        auto k = std::make_shared<Controlador>();
        k->nome = QStringLiteral("Controlador 1");
        for (int i = 0; i < 16; ++i)
            k->variaveis << defaultVariable(i);
        for (int i = 0; i < 16; ++i)
            k->parametros << defaultParameter(i);
        for (int i = 0; i < 6; ++i)
            k->canais << defaultChannel(i);
        sim.controllers << k;
    }
    for (const QString &f : p.values(faultOpt)) {
        const int eq = f.indexOf(QLatin1Char('='));
        for (const auto &k : std::as_const(sim.controllers))
            if (!k->falhas.set(f.left(eq), eq < 0 ? QStringLiteral("on") : f.mid(eq + 1), &error))
                return usage(error);
    }

    sim.rng.seed(seed);
    sim.line->rng = &sim.rng;
    sim.line->atrasoMs = std::max(0, delay);
    for (const auto &k : std::as_const(sim.controllers)) {
        k->inicia(k->registrosIniciais, &sim.rng);
        sim.line->controladores << k.get();
    }

    PseudoTerminal pty;
    pty.setSpeed(speed);
    if (!pty.open(p.value(linkOpt), &error)) {
        QTextStream(stderr) << "qdvsim: " << error << "\n";
        return 1;
    }
    sim.pty = &pty;

    QObject::connect(sim.line, &Linha::registra, &app, logLine);
    QObject::connect(sim.modem, &Modem::registra, &app, logLine);
    QObject::connect(sim.gsm, &Gsm::registra, &app, logLine);
    if (sim.gsmAtivo) {
        QObject::connect(&pty, &PseudoTerminal::received, sim.gsm, &Gsm::recebe);
        QObject::connect(&pty, &PseudoTerminal::portReset, sim.gsm, &Gsm::reinicia);
        QObject::connect(sim.gsm, &Gsm::envia, &pty, &PseudoTerminal::send);
        QObject::connect(sim.gsm, &Gsm::mensagem, &app, [](const QString &numero, const QString &charset, const QByteArray &texto) {
            say(QStringLiteral("sms %1 %2 %3").arg(numero, charset, QString::fromLatin1(texto.toHex())));
        });
        QObject::connect(sim.gsm, &Gsm::pinTentado, &app, [](const QString &pin, bool ok) {
            say(QStringLiteral("pin %1 %2").arg(pin, ok ? QStringLiteral("aceito") : QStringLiteral("recusado")));
        });
    } else if (modem) {
        QObject::connect(&pty, &PseudoTerminal::received, sim.modem, &Modem::recebe);
        QObject::connect(&pty, &PseudoTerminal::portReset, sim.modem, &Modem::dtrCaiu);
        QObject::connect(sim.line, &Linha::responde, sim.modem, &Modem::daLinha);
        QObject::connect(sim.modem, &Modem::envia, &pty, &PseudoTerminal::send);
        QObject::connect(sim.modem, &Modem::descarta, &pty, &PseudoTerminal::discardOutput);
    } else {
        QObject::connect(&pty, &PseudoTerminal::received, sim.line, &Linha::recebe);
        QObject::connect(&pty, &PseudoTerminal::portReset, sim.line, &Linha::reinicia);
        QObject::connect(sim.line, &Linha::responde, &pty, &PseudoTerminal::send);
    }

    // The control channel.
    std::unique_ptr<Controle> controle;
    QString createdFifo;
    if (p.isSet(controlOpt)) {
        const QString path = p.value(controlOpt);
        int fd = -1;
        if (path == QLatin1String("-")) {
            fd = STDIN_FILENO;
        } else {
            const QByteArray name = QFile::encodeName(path);
            struct stat st {};
            if (::lstat(name.constData(), &st) != 0) {
                if (::mkfifo(name.constData(), 0600) != 0) {
                    pty.close();
                    return usage(QStringLiteral("não foi possível criar o FIFO %1").arg(path));
                }
                createdFifo = path;
            } else if (!S_ISFIFO(st.st_mode)) {
                pty.close();
                return usage(QStringLiteral("%1 existe e não é um FIFO").arg(path));
            }
            fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
            // A writer of our own keeps the FIFO from reading as closed between clients.
            if (fd >= 0)
                ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        }
        if (fd < 0) {
            pty.close();
            return usage(QStringLiteral("não foi possível abrir %1").arg(path));
        }
        controle = std::make_unique<Controle>(sim, fd);
    }

    // SIGTERM, SIGINT and SIGHUP end the event loop, so the link is removed.
    if (::pipe(g_signalPipe) == 0) {
        ::fcntl(g_signalPipe[0], F_SETFL, O_NONBLOCK);
        auto *sn = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(sn, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(s, &sa, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);

    QStringList who;
    for (const auto &k : std::as_const(sim.controllers))
        who << k->rotulo();
    logLine(QStringLiteral("%1 -> %2; %3 %4").arg(pty.linkPath(), pty.slaveName(),
                                               sim.gsmAtivo ? QStringLiteral("modem GSM; não usados:")
                                               : modem      ? QStringLiteral("modem com")
                                                            : QStringLiteral("direto:"),
                                               who.join(QLatin1Char(' '))));
    say(QStringLiteral("pronto em %1").arg(pty.linkPath()));
    const int rc = app.exec();
    pty.close();
    if (!createdFifo.isEmpty())
        ::unlink(QFile::encodeName(createdFifo).constData());
    return rc;
}
