#include "link/cycle.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "link/networkclient.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtDebug>

#include <exception>
#include <limits>

namespace {

const QString Ocupado = QStringLiteral("OCUPADO");
// Passed to MostraInfo2 as a command, not as text: it hides the Info2 panel and brings the Info
// panel back.
const QString EOT = QString(QChar(4));
const QString CR = QStringLiteral("\r");
const QString CrLf = QStringLiteral("\r\n");
const QString Titulo = QStringLiteral("Veltrix");
const QString PanelInfo = QStringLiteral("Info");
const QString PanelInfo2 = QStringLiteral("Info2");
// Also a marker: CmdCancel_Click finds this text in Label4 to know that the automatic countdown is
// running, so Timer6_Timer must go on using it.
const QString TextoContagem = QStringLiteral("Esta página será atualizada em ");

// The operations after which the line end "atq0" is sent on a direct line,
// and before which "atq1" is.
bool leitura(const QString &op)
{
    // The empty operation is the full reading, variables and then parameters, so it counts as a
    // read like the three named ones.
    return op.isEmpty() || op == QLatin1String("Le_Var") || op == QLatin1String("Le_Par") ||
           op == QLatin1String("Le_Hist");
}

QString numeroTexto(double n)
{
    // Fifteen significant digits without trailing zeros: 14.0 gives "14" and 0.5 gives "0.5", so
    // countdown texts show whole seconds plainly.
    return QString::number(n, 'g', 15);
}

// Stands in whenever no hooks are given, so m_hooks is never null and its calls need no test.
CycleHooks noHooks;

} // namespace

const QString Ciclo::AvisoBancoOcupado = QStringLiteral("Banco de dados em uso por outro programa: pedido adiado");

CycleHooks::~CycleHooks() = default;

QCoro::Task<> CycleHooks::GravaHistorico(int noQdv, QString historico)
{
    Q_UNUSED(noQdv);
    Q_UNUSED(historico);
    co_return;
}

QCoro::Task<QString> CycleHooks::LeHistorico(QString estacao, QString identificador, int qtdHist)
{
    // The empty result means that there is no history block; executa then skips GravaHistorico.
    Q_UNUSED(estacao);
    Q_UNUSED(identificador);
    Q_UNUSED(qtdHist);
    co_return QString();
}

Ciclo::Ciclo(Principal &principal, SerialLink &link, Protocolo &protocolo, ReadingsStore &store,
             NetworkClient *network, CycleHooks *hooks, QObject *parent)
    : QObject(parent), m_principal(principal), m_clock(principal.clock()), m_dialogs(principal.dialogs()),
      m_panels(principal.panels()), m_link(link), m_protocolo(protocolo), m_store(store), m_network(network),
      m_hooks(hooks ? hooks : &noHooks)
{
    // The link and the store receive pointers to this object and to its current controller record.
    // The destructor takes them back, so both must outlive the cycle.
    m_link.setCycle(this);
    m_store.setControladorServido(&ControladorServido);
    m_store.setCycle(this);
    // The coroutine runs up to its first wait before emplace replaces the task kept from an
    // earlier tick. PassoCiclo must therefore set m_andamento before it waits for the first time.
    connect(m_principal.Timer1.get(), &Timer::timeout, this, [this]() { m_passo.emplace(PassoCiclo()); });
    // The idle prompt is for a call still in use: one that went with its port
    // (the link cleared ModemEmUso) asks nothing.
    connect(m_principal.Timer3.get(), &Timer::timeout, this, [this]() {
        if (m_link.ModemEmUso)
            m_pergunta.emplace(PerguntaDesconexao());
        else
            m_principal.Timer3->stop();
    });
    connect(m_principal.Timer4.get(), &Timer::timeout, this, &Ciclo::MostraAtividade);
    connect(m_principal.Timer6.get(), &Timer::timeout, this, &Ciclo::Timer6_Timer);
    connect(m_principal.Timer11.get(), &Timer::timeout, this, &Ciclo::Timer11_Timer);
    connect(&m_panels, &StatusPanels::clicked, this, &Ciclo::PanelClick);
}

Ciclo::~Ciclo()
{
    m_link.setCycle(nullptr);
    m_store.setControladorServido(nullptr);
    m_store.setCycle(nullptr);
}

void Ciclo::setHooks(CycleHooks *hooks) { m_hooks = hooks ? hooks : &noHooks; }
void Ciclo::setNetwork(NetworkClient *network) { m_network = network; }

// True only with a network object that is in client mode. Such a station uses no port of its own,
// which is why the steps that dial, send "atq0" or "atq1", or hang up a failed dial test this
// first.
bool Ciclo::clienteRede() const { return m_network && m_network->ModoCliente(); }

QString Ciclo::servidoTexto(const char *field) const
{
    // Before a controller has been found there is no current record, and the empty text stands for
    // that. The name is decoded as UTF-8 because field names such as "Localização" carry accents.
    return ControladorServido.hasCurrent() ? ControladorServido.text(QString::fromUtf8(field)) : QString();
}

int Ciclo::servidoInteiro(const char *field) const
{
    return ControladorServido.hasCurrent() ? ControladorServido.integer(QString::fromUtf8(field)) : 0;
}

QString Ciclo::localizacao() const { return servidoTexto("Localização"); }

// Label4 is read back as state: the cancel methods look at it to see whether something is being
// shown or counted down.
void Ciclo::progresso(const QString &text) { m_principal.setLabel4(text); }

// ---- The queue ----

bool Ciclo::EhPausa(const QString &entry)
{
    static const QRegularExpression pausa(QStringLiteral("^\\s*DELAY\\s*\\([^()]*\\)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return pausa.match(entry).hasMatch();
}

void Ciclo::EnfileiraPedido(const QString &text, int position)
{
    // A request equal to the one being performed or to a queued one is dropped silently, so a
    // caller cannot assume that its text is in List1 afterwards.
    if (text == Label7 || List1.contains(text))
        return;
    // With three requests queued, positions 0 to 2 insert before that row, while -1 or 3 append.
    // On an empty queue every position appends.
    if (position < 0 || position > List1.size() - 1)
        List1.append(text);
    else
        List1.insert(position, text);
}

// Builds a request line from the current page's controller. Field 1 is 1 for a modem and 0 for a
// direct line, field 2 the telephone, 3 the controller number, 4 the origin, 5 the quoted
// operation and 6 the argument. The nineteen commas after it leave fields 7 to 25 empty; executa
// looks there for the origin folder (7), the station (8), a message and its type (12, 13) and an
// event (14).
void Ciclo::MontaPedido(const QString &origin, const QString &operation, const QString &argument)
{
    QString arg = argument;
    // A comma inside the argument would shift the later fields, so "10,5" travels as "10/5".
    arg.replace(QLatin1Char(','), QLatin1Char('/'));
    const QString op = EntreAspas(operation);

    if (!m_principal.PaginaAtual.isOpen() || m_principal.PaginaAtual.recordCount() == 0) {
        m_dialogs.inform(QStringLiteral("Acrescente uma página relacionada a um controlador\r\n"
                                        "cadastrado antes de executar este comando."),
                         Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    if (m_link.ModoTerminal)
        return;

    const RecordSet &atual = m_principal.ControladorAtual;
    const QString noQdv = atual.text(QStringLiteral("NoQDV"));
    // PerguntaDesconexao reads this flag later: it asks before hanging up only when the flag is
    // set.
    PedidoModem = false;
    QString pedido;
    if (atual.hasCurrent() && CarregaPorta(atual).Modem) {
        PedidoModem = true;
        const QString fone = atual.text(QStringLiteral("Fone"));
        if (fone.isEmpty()) {
            m_dialogs.inform(QStringLiteral("Esta estação está configurada para comunicação\r\n"
                                            "via modem, porém está com o fone incorreto!"),
                             Dialogs::Icon::Exclamation, Titulo);
            return;
        }
        pedido = QStringLiteral("1,") + SerialLink::FoneLimpo(fone) + QLatin1Char(',') + noQdv + QLatin1Char(',') +
                 origin + QLatin1Char(',') + op + QLatin1Char(',') + arg + QString(19, QLatin1Char(','));
    } else {
        pedido = QStringLiteral("0,0,") + noQdv + QLatin1Char(',') + origin + QLatin1Char(',') + op +
                 QLatin1Char(',') + arg + QString(19, QLatin1Char(','));
    }

    progresso(QString());
    // A request built by hand replaces the automatic one: the countdown stops and is rewound to
    // 15.
    m_principal.Timer6->stop();
    Timer6Tag = QStringLiteral("15");

    if (List1.isEmpty()) {
        EnfileiraPedido(pedido, -1);
        return;
    }
    EnfileiraPedido(pedido, -1);
    const QString fone = CampoCsv(pedido, 2);
    const QString fone0 = CampoCsv(List1.first(), 2);
    // Reorders only when a call is up to another telephone and the head of the queue does not
    // already share the new request's number. Requests for one telephone thus stay together and
    // need fewer calls.
    if (PedidoModem && m_link.ModemEmUso && !m_link.LabFone.isEmpty() && m_link.LabFone != fone && fone != fone0) {
        // After the run of requests for the telephone of the call in use.
        const int at = int(List1.indexOf(pedido));
        // The request may be missing from the list, because EnfileiraPedido refuses a copy of the
        // one being performed.
        if (at < 0)
            return;
        List1.removeAt(at);
        // With telephones A, A, B queued and a new request for C, i stops at 2 and the queue
        // becomes A, A, C, B.
        int i = 1;
        while (i < List1.size() && CampoCsv(List1.at(i), 2) == fone0)
            ++i;
        List1.insert(i, pedido);
    }
}

// ---- The tick ----

QCoro::Task<> Ciclo::PassoCiclo()
{
    // 1. The Info panel's housekeeping.
    const QDateTime agora = m_clock.now();
    // The panel's tag holds the time of its last text, written by MostraInfo. A missing or
    // unreadable time counts as infinitely old, so the panel is cleared at once.
    const QDateTime desde = QDateTime::fromString(m_panels.tag(PanelInfo), Qt::ISODateWithMs);
    const qint64 s = desde.isValid() ? desde.secsTo(agora) : std::numeric_limits<qint64>::max();
    // Once a held notice is more than five seconds old, this block and the next both act in the
    // same tick: the progress line goes first, then the panel text.
    if (SeguraAviso && s > 5) {
        SeguraAviso = false;
        progresso(QString());
    }
    if (!SeguraAviso && s > 5) {
        m_panels.setText(PanelInfo, QString());
        // Stamping the empty panel makes the next clearing wait another five seconds instead of
        // repeating at every tick.
        m_panels.setTag(PanelInfo, agora.toString(Qt::ISODateWithMs));
    }

    // 2. A server takes in its clients' requests.
    if (!clienteRede())
        m_hooks->RecebePedidosRede();

    // 3, 4. Busy, or nothing to do. A request still finishing also counts
    // as busy, whatever happened to its marks.
    if (m_link.LinhaOcupada || m_andamento || m_cancelando)
        co_return;
    if (m_link.ModoTerminal || Timer1Tag == Ocupado || (List1.isEmpty() && m_hooks->ModoEdicao()))
        co_return;
    if (List1.isEmpty() || !Timer1Tag.isEmpty())
        co_return;

    // 5. Start.
    AniPanelTag = QStringLiteral("OK");
    m_principal.Timer3->stop();
    Timer1Tag = Ocupado;
    Timer2Tag = Ocupado;
    m_cancelado = false;
    Label7 = List1.takeFirst();
    // Must be set before the co_await below: ticks go on arriving while the request is suspended,
    // and this flag turns them away even if a cancel or a manual disconnection has cleared the
    // other marks.
    m_andamento = true;

    QString op;
    Saida saida = Saida::Fim;
    // An exception must not leave the marks set, or no further request would start. After one,
    // saida is still Fim and the normal closing steps run.
    try {
        saida = co_await executa(&op);
    } catch (const std::exception &e) {
        qWarning("Pedido interrompido por uma falha: %s", e.what());
    } catch (...) {
        qWarning("Pedido interrompido por uma falha");
    }

    if (saida != Saida::Encerrado) {
        // 15. End.
        Label7.clear();
        progresso(QString());
        MostraInfo2(EOT);
        m_link.LinhaOcupada = false;
        m_cancelado = false;
        AposCiclo();
        if (saida == Saida::Cancelado) {
            // Nothing went out for the operation, so no line end follows it.
            Timer1Tag.clear();
            Timer2Tag.clear();
            AniPanelTag.clear();
        } else {
            co_await FimPedidoEspera(op);
        }
        PassoAtividade = 25;
        const QString rspt = Files::findFile(QDir(m_principal.pasta()), Files::ServerFolder + QStringLiteral("/RSPT.VTT"));
        if (QFile::exists(rspt))
            QFile::remove(rspt);
    } else {
        // The request closed itself; its marks are released whatever it did.
        Timer1Tag.clear();
        Timer2Tag.clear();
        AniPanelTag.clear();
    }
    // The cancel flag ends with the request, however it ended and whenever
    // the cancel came: an exchange outside a request must not find it set.
    m_cancelado = false;
    m_andamento = false;
}

QCoro::Task<Ciclo::Saida> Ciclo::executa(QString *op)
{
    // 6. A pause.
    if (EhPausa(Label7)) {
        AguardandoDelay = true;
        const double n = ValorNumerico(ExtraiEntre(1, Label7, QStringLiteral("("), QStringLiteral(")")));
        if (n > 0 && n <= 3600) {
            const QString t = QStringLiteral("Aguardando próximo comando: ") + numeroTexto(n) + QStringLiteral(" seg. Cancelar ->");
            progresso(t);
            TextoDelay = t;
            m_principal.Timer11->start(1000);
            co_await EsperaDelay(int(n * 1000));
        }
        AguardandoDelay = false;
        progresso(QString());
        TextoDelay.clear();
        m_principal.Timer11->stop();
        co_return Saida::Fim;
    }

    // The request as it came out of the queue, to put back there when the
    // configuration database is held by another program.
    const QString retirado = Label7;

    // 7. Where a relayed request came from.
    // A Windows share (\\PC\SHARE) names its computer; a mounted share's
    // path is shown whole.
    QString origem = CampoCsv(Label7, 7);
    if (origem.contains(QLatin1Char('\\')))
        origem = CampoCsv(origem.replace(QLatin1Char('\\'), QLatin1Char(',')), 3);
    if (!origem.isEmpty())
        MostraInfo2(QStringLiteral("Origem: ") + origem);
    // A relayed request superseded by a newer one of its origin, or too old
    // for its client still to wait for it, is not performed.
    if (m_network && !m_network->aceitaPedido(Label7))
        co_return Saida::Fim;

    // 8. A client's requests carry its own folder.
    if (clienteRede())
        Label7 = SubstituiCampo(Label7, EntreAspas(m_hooks->PastaLocal().toUpper()), 7);

    // 9. The controller.
    Database &db = m_principal.banco();
    ControladorServido.close();
    if (!ControladorServido.openQuery(db, QStringLiteral("SELECT * FROM %1, %2 WHERE %1.%3 = %2.%3")
                                              .arg(db.quote(QStringLiteral("QDV")), db.quote(QStringLiteral("VarSettings")),
                                                   db.quote(QStringLiteral("NoQDV")))) &&
        ControladorServido.lastErrorBusy()) {
        // Another program holds the database: no controller is not the
        // answer. The request goes back to the head of the queue, untouched,
        // for the next tick; the Info panel says so once.
        if (!List1.contains(retirado))
            List1.prepend(retirado);
        Label7.clear();
        MostraInfo2(EOT);
        if (!m_avisoBanco)
            MostraInfo(AvisoBancoOcupado);
        m_avisoBanco = true;
        co_return Saida::Encerrado;
    }
    m_avisoBanco = false;
    const QString estacaoPedido = CampoCsv(Label7, 8);
    if (!estacaoPedido.isEmpty()) {
        if (!ControladorServido.findFirst(
                [&estacaoPedido](const RecordSet &r) { return r.text(QStringLiteral("Estação")) == estacaoPedido; }))
            co_return Saida::Fim;
        Label7 = SubstituiCampo(Label7, QLatin1Char(' ') + ControladorServido.text(QStringLiteral("NoQDV")), 3);
    } else {
        const double numero = ValorNumerico(CampoCsv(Label7, 3));
        if (!ControladorServido.findFirst(
                [numero](const RecordSet &r) { return r.real(QStringLiteral("NoQDV")) == numero; }))
            co_return Saida::Fim;
    }

    // 10, 11. The link; a client's exchanges go through its server.
    const ConfigPorta config = CarregaPorta(ControladorServido);
    if (clienteRede()) {
    } else if (config.Modem) {
        const SerialLink::Discagem d = co_await m_link.ConectaModem(config, localizacao());
        if (d == SerialLink::Discagem::SemFone)
            co_return Saida::Encerrado;
    } else {
        if (m_link.ModemEmUso)
            co_await PerguntaDesconexao();
        co_await m_link.ConectaDireto(config);
    }

    // Cancelled while the link was being set up (during a dial, its waits or
    // the idle prompt): the request ends here, reporting nothing, with no
    // call left half made and nothing more sent.
    if (m_cancelado) {
        if (!clienteRede())
            m_link.FalhaDiscagem();
        co_return Saida::Cancelado;
    }

    // 12. The dial failed.
    if (!clienteRede() && m_link.ModemEmUso && !m_link.Portadora) {
        m_link.FalhaDiscagem();
        Timer1Tag.clear();
        Timer2Tag.clear();
        co_await FimPedidoEspera(QString());
        co_return Saida::Encerrado;
    }

    // 13. The request's own texts.
    const int qtdHist = servidoInteiro("QtdHist");
    const QString estacao = servidoTexto("Estação");
    const QString ident = servidoTexto("Identificador");
    const int noQdv = servidoInteiro("NoQDV");
    const QString evento = CampoCsv(Label7, 14);
    if (!evento.isEmpty())
        m_hooks->RegistraEvento(evento, localizacao());
    *op = CampoCsv(Label7, 5);
    if (!clienteRede() && !m_link.ModemEmUso && leitura(*op)) {
        m_link.EnviaSerial(QStringLiteral("atq1") + CR);
        co_await m_clock.wait(500, this);
    }
    const double tipoMensagem = ValorNumerico(CampoCsv(Label7, 13));
    if (tipoMensagem == 2)
        progresso(CampoCsv(Label7, 12));
    else if (tipoMensagem != 0)
        MostraAviso(CampoCsv(Label7, 12));

    // 14. The operation.
    const QString operacao = *op;
    if (operacao == QLatin1String("Acerta_Relogio")) {
        co_await m_protocolo.AcertaRelogio(Label7, estacao, ident, localizacao());
        AposCiclo();
        co_await FimPedidoEspera(operacao);
        Label7.clear();
        co_return Saida::Encerrado;
    }
    if (operacao.isEmpty()) {
        QString b1, b2;
        const bool variaveis = co_await leituraVariaveis(&b1);
        if (variaveis) {
            const int r = co_await leituraParametros(&b2);
            if (r == 0)
                guarda(b1, true, b2, true);
            else if (r == 1)
                guarda(b1, true, QString(), false);
        }
    } else if (operacao == QLatin1String("Le_Var")) {
        QString b1;
        co_await leituraVariaveis(&b1);
    } else if (operacao == QLatin1String("Le_Par")) {
        QString b2;
        const int r = co_await leituraParametros(&b2);
        if (r == 0)
            guarda(QString(), false, b2, true);
    } else if (operacao == QLatin1String("Le_Hist") && clienteRede()) {
        // The history memory is not relayed: only the server downloads it.
        RegistraFalha(QStringLiteral("O histórico de ") + ComAspas(localizacao())
                      + QStringLiteral(" não pode ser lido por uma estação cliente da rede; leia-o no servidor."));
    } else if (operacao == QLatin1String("Le_Hist")) {
        progresso(QStringLiteral("Lendo bloco de histórico de ") + ComAspas(localizacao()));
        const QString h = co_await m_hooks->LeHistorico(estacao, ident, qtdHist);
        if (!h.isEmpty())
            co_await m_hooks->GravaHistorico(noQdv, h);
    } else if (operacao == QLatin1String("Grava_E2P")) {
        co_await m_protocolo.ExecutaGravacao(Label7, estacao, ident);
        m_hooks->CarregaEtiquetas();
    } else {
        m_hooks->CarregaEtiquetas();
    }
    co_return Saida::Fim;
}

QCoro::Task<bool> Ciclo::leituraVariaveis(QString *b1)
{
    progresso(QStringLiteral("Lendo bloco de variáveis de ") + ComAspas(localizacao()));
    *b1 = co_await m_protocolo.LeVariaveis(servidoTexto("Estação"), servidoTexto("Identificador"),
                                           servidoInteiro("QtdVar"));
    co_await m_clock.wait(500, this);
    if (m_cancelado)
        co_return false;
    if (b1->isEmpty()) {
        const bool emUso = m_link.ModemEmUso;
        const bool noAr = co_await m_link.VerificaModem();
        if (emUso && !noAr)
            RegistraFalha(QStringLiteral("Caiu a ligação ao tentar ler as variáveis"));
        else
            RegistraFalha(QStringLiteral("Não foi possível ler as variáveis. O QDV não está respondendo aos comandos."));
        co_return false;
    }
    if (*b1 == QLatin1String("0")) {
        RegistraFalha(QStringLiteral("O número de elementos do bloco de variáveis deve ser maior que o configurado!"));
        co_return false;
    }
    if (*b1 == QLatin1String("1")) {
        // The controller is named, with where its counts are set.
        RegistraFalha(QStringLiteral("Número de elementos no bloco de dados não confere com o configurado. "
                                     "Confira \"Config.\" de %1 no cadastro dos controladores.")
                          .arg(EntreAspas(localizacao())));
        co_return false;
    }
    co_return true;
}

// 0: accepted; 1: the call dropped (the variables are stored alone);
// 2: nothing to store.
QCoro::Task<int> Ciclo::leituraParametros(QString *b2)
{
    progresso(QStringLiteral("Lendo bloco de parâmetros de ") + ComAspas(localizacao()));
    *b2 = co_await m_protocolo.LeParametros(servidoTexto("Estação"), servidoTexto("Identificador"),
                                            servidoInteiro("QtdPar"));
    if (m_cancelado)
        co_return 2;
    if (b2->isEmpty()) {
        const bool emUso = m_link.ModemEmUso;
        const bool noAr = co_await m_link.VerificaModem();
        if (emUso && !noAr) {
            RegistraFalha(QStringLiteral("Caiu a ligação ao tentar ler as variáveis"));
            co_return 1;
        }
        RegistraFalha(QStringLiteral("Não foi possível ler os parâmetros. O QDV parou de responder aos comandos."));
        co_return 2;
    }
    if (*b2 == QLatin1String("0")) {
        RegistraFalha(QStringLiteral("O número de elementos do bloco de parâmetros deve ser maior que o configurado!"));
        co_return 2;
    }
    if (*b2 == QLatin1String("1")) {
        RegistraFalha(QStringLiteral("Bloco de parâmetros recebido provavelmente com ruído ou o controlador foi mal configurado"));
        co_return 2;
    }
    co_return 0;
}

// The flags tell which blocks were read. A block that was not read keeps its last stored values,
// and the reading record receives an empty text for it.
void Ciclo::guarda(const QString &b1, bool temB1, const QString &b2, bool temB2)
{
    CompletaAtividade();
    const QDateTime t = m_clock.now();
    const int noQdv = servidoInteiro("NoQDV");
    // The second argument selects the block: 0 for the variables, 1 below for the parameters. Both
    // get the same time t.
    if (temB1)
        m_store.GuardaUltimaLeitura(noQdv, 0, b1, t);
    if (temB2)
        m_store.GuardaUltimaLeitura(noQdv, 1, b2, t);
    m_store.GravaLeitura(noQdv, temB1 ? b1 : QString(), temB2 ? b2 : QString());
    // Emitted after the store calls, so a listener that looks up the values is not ahead of them.
    Q_EMIT leituraGuardada(noQdv, t);
    m_hooks->CarregaEtiquetas();
}

QCoro::Task<> Ciclo::EsperaDelay(int ms)
{
    // Measured on the steady clock, so setting the computer's time does not stretch or shorten the
    // pause.
    const qint64 fim = m_clock.steadyMs() + ms;
    while (AguardandoDelay) {
        const qint64 falta = fim - m_clock.steadyMs();
        if (falta <= 0)
            break;
        // Short slices let a cancel, which clears AguardandoDelay, take effect within about 100
        // ms. A pause of 250 ms waits roughly 100, 100 and 50.
        co_await m_clock.wait(int(std::min<qint64>(falta, 100)), this);
    }
}

// ---- Reports and closing steps ----

QString Ciclo::LinhaFalha(const QString &text) const { return linhaFalha(localizacao(), text); }

QString Ciclo::linhaFalha(const QString &origem, const QString &text) const
{
    const QDateTime agora = m_clock.now();
    QString linha = agora.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" as ") +
                    agora.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + origem +
                    QStringLiteral(": ") + text;
    // One failure, one line of the log: a line break or tab of a stored
    // name (Localização, a command) becomes a blank.
    for (QChar &c : linha)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return linha;
}

bool Ciclo::GravaArquivoFalhas() const
{
    const QString path = Files::findFile(QDir(m_principal.pasta()), Files::FailureLog);
    // QSaveFile replaces the log only at commit, so a failed or short write leaves the previous
    // file as it was. The whole list is rewritten because new lines go in at the top.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString &l : m_principal.ListOcorrencias)
        bytes += (l + CrLf).toUtf8();
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

void Ciclo::RegistraFalha(const QString &text)
{
    Label7.clear();
    m_panels.setVisible(QStringLiteral("StatusModem"), false);
    m_panels.setVisible(QStringLiteral("FStatusModem"), false);
    m_panels.setVisible(QStringLiteral("StatusQDV"), false);
    if (m_cancelado)
        return;
    m_hooks->Beep();
    m_panels.setVisible(QStringLiteral("FOcorrência"), true);
    m_panels.setVisible(QStringLiteral("Ocorrência"), true);
    m_panels.setText(QStringLiteral("Ocorrência"), text);

    // GravaFalha
    AniPanelTag.clear();
    gravaLinhaFalha(LinhaFalha(text));
    Q_EMIT falhaRegistrada(servidoInteiro("NoQDV"), text, m_clock.now());
}

void Ciclo::GravaFalha(const QString &origem, const QString &text) { gravaLinhaFalha(linhaFalha(origem, text)); }

void Ciclo::gravaLinhaFalha(const QString &linha)
{
    QStringList &lista = m_principal.ListOcorrencias;
    lista.prepend(linha);
    while (lista.size() > 999)
        lista.removeLast();
    GravaArquivoFalhas();
}

void Ciclo::MostraProgresso(const QString &text) { progresso(text); }

void Ciclo::ReiniciaAtividade() { AniLEDWidth = 0; }

// The step lasts until the request ends; PassoCiclo then puts it back to 25.
void Ciclo::DefinePassoAtividade(int step) { PassoAtividade = step; }

void Ciclo::CompletaAtividade() { AniLEDWidth = Shape1Width; }

void Ciclo::AposCiclo()
{
    AniPanelTag.clear();
    m_panels.setVisible(QStringLiteral("StatusQDV"), false);
    // An open call with an empty queue gets twenty seconds before the idle prompt. PassoCiclo
    // stops the timer when another request starts.
    if (m_link.ModemEmUso && m_link.Portadora && List1.isEmpty())
        m_principal.Timer3->start(20000);
}

void Ciclo::FimPedido(const QString &operation)
{
    Timer1Tag.clear();
    Timer2Tag.clear();
    AniPanelTag.clear();
    if (leitura(operation) && !m_link.ModemEmUso && !clienteRede())
        m_link.EnviaSerial(QStringLiteral("atq0") + CR);
}

// Takes the name by value, because a coroutine can outlive the caller's string. The half second is
// spent only when FimPedido really sends "atq0", so that it goes out before the line is used
// again.
QCoro::Task<> Ciclo::FimPedidoEspera(QString operation)
{
    const bool envia = leitura(operation) && !m_link.ModemEmUso && !clienteRede();
    FimPedido(operation);
    if (envia)
        co_await m_clock.wait(500, this);
}

// ---- Modem call ----

QCoro::Task<> Ciclo::PerguntaDesconexao()
{
    // Stopped first, so the timer cannot ask a second time while the dialog is open.
    m_principal.Timer3->stop();
    // Without a modem request the call is hung up with no question. With one, an earlier Yes keeps
    // it up without asking again, until DesligaModem clears PermaneceConectado.
    if (PedidoModem) {
        if (PermaneceConectado)
            co_return;
        const Dialogs::Answer a = m_dialogs.message(
            QStringLiteral("Permanecer conectado? \r\n"
                           "Em caso afirmativo, a desconexão SOMENTE poderá ser feita MANUALMENTE.\r\n"
                           "Para desconectar, clique no botão abaixo ") +
                EntreAspas(QStringLiteral("Clique para desconectar o modem")) +
                QStringLiteral("\r\nlocalizado na barra de informações inferior do programa!"),
            Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation, QStringLiteral("ATENÇÃO"));
        if (a == Dialogs::Answer::Yes) {
            PermaneceConectado = true;
            co_return;
        }
    }
    co_await DesligaModem();
}

QCoro::Task<> Ciclo::DesligaModem()
{
    // The line is dropped before the flags are cleared, while the link still knows that a call is
    // in use.
    co_await m_link.DesligaLinha();
    PedidoModem = false;
    PermaneceConectado = false;
    m_link.Portadora = false;
    m_link.ModemEmUso = false;
    m_link.LabFone.clear();
    m_link.LabStatusModem.clear();
    Q_EMIT m_link.statusChanged();
    m_panels.setText(QStringLiteral("StatusModem"), QString());
    m_panels.setVisible(QStringLiteral("FStatusModem"), false);
    m_panels.setVisible(QStringLiteral("StatusModem"), false);
    m_panels.setVisible(QStringLiteral("FDesconectar"), false);
    // Callers continue only after these three seconds; in executa that is before the direct line
    // is set up.
    co_await m_clock.wait(3000, this);
}

QCoro::Task<> Ciclo::DesconectaManual()
{
    // Makes PerguntaDesconexao return without a dialog for a modem request, since the user has
    // already chosen to disconnect. DesligaModem clears it at the end.
    PermaneceConectado = true;
    co_await PerguntaDesconexao();
    Timer1Tag.clear();
    Timer2Tag.clear();
    AniPanelTag.clear();
    Label7.clear();
    progresso(QString());
    MostraInfo2(EOT);
    m_link.LinhaOcupada = false;
    // Only a request being performed has anything to cancel; with none, the
    // flag would only cut short the next exchange outside a request.
    if (m_andamento)
        m_cancelado = true;
    AposCiclo();
    PassoAtividade = 25;
    co_await DesligaModem();
}

// ---- Cancel ----

QCoro::Task<> Ciclo::CancelaPedidos()
{
    if (Label7.isEmpty() && m_principal.Label4().isEmpty() && List1.isEmpty())
        co_return;
    // The cancel takes effect before its one-second display: the request
    // being performed stops at its next test and reports nothing, and
    // nothing queued is started during the display or after it.
    if (m_andamento)
        m_cancelado = true;
    List1.clear();
    // A counter rather than a flag: two cancels may overlap during the one-second display, and
    // PassoCiclo must stay blocked until the last one finishes.
    ++m_cancelando;
    Label7.clear();
    m_link.Recebendo = false;
    m_principal.Timer6->stop();
    Timer6Tag = QStringLiteral("10");
    progresso(QStringLiteral("Cancelado"));
    co_await m_clock.wait(1000, this);
    progresso(QString());
    List1.clear(); // what was queued during the display goes too
    --m_cancelando;
}

QCoro::Task<> Ciclo::CmdCancel_Click()
{
    // The pause ends at once, whatever is answered below. Label7 still holds the DELAY request at
    // this point, so the confirmation is asked all the same.
    if (AguardandoDelay) {
        progresso(QStringLiteral("Tempo cancelado"));
        TextoDelay.clear();
        AguardandoDelay = false;
    }
    // During the countdown no request has been started by it yet, so it is cancelled without a
    // confirmation.
    if (m_principal.Label4().contains(TextoContagem)) {
        co_await CancelaPedidos();
        co_return;
    }
    if (Label7.isEmpty() && List1.isEmpty())
        co_return;
    const Dialogs::Answer a = m_dialogs.message(QStringLiteral("Todos os comandos para o controlador\r\n"
                                                               "estão sendo cancelados!\r\n\r\n"
                                                               "Confirma cancelar?\r\n"),
                                                Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation, Titulo);
    if (a != Dialogs::Answer::Yes)
        co_return;
    co_await CancelaPedidos();
    if (!m_link.Portadora)
        co_await DesconectaManual();
}

void Ciclo::CmdLeQDV_Click()
{
    m_hooks->SaiModoEdicao();
    // The empty operation asks for the full reading. Timer6_Timer calls this method too when its
    // countdown ends.
    MontaPedido(QStringLiteral("20"), QString(), QString());
}

void Ciclo::CmdCancel_MouseMove() { MostraInfo(QStringLiteral("Cancela atualização")); }

void Ciclo::CmdLeQDV_MouseMove() { MostraInfo(QStringLiteral(" Atualiza os dados da estação atual")); }

// ---- Countdowns and bars ----

void Ciclo::Timer6_Timer()
{
    if (clienteRede()) {
        m_principal.Timer6->stop();
        return;
    }
    // Shows the current number and stores the next one. From "15" the ticks show 15 down to 0, and
    // the sixteenth tick, at 0, starts the reading.
    const double a = ValorNumerico(Timer6Tag);
    Timer6Tag = numeroTexto(a - 1);
    progresso(TextoContagem + numeroTexto(a) + QStringLiteral(" Seg. Cancelar -->"));
    if (a > 0)
        return;
    progresso(QString());
    m_principal.Timer6->stop();
    Timer6Tag = QStringLiteral("15");
    CmdLeQDV_Click();
}

void Ciclo::Timer11_Timer()
{
    if (!AguardandoDelay)
        return;
    // TextoDelay is itself the counter: the number is read back from between ":" and "seg", so
    // "...: 30 seg." becomes 29. The wording here and in executa must keep both marks. It stops at
    // 0 while EsperaDelay finishes.
    double k = ValorNumerico(ExtraiEntre(1, TextoDelay, QStringLiteral(":"), QStringLiteral("seg"))) - 1;
    if (k < 0)
        k = 0;
    TextoDelay = QStringLiteral("Aguardando próximo comando: ") + numeroTexto(k) + QStringLiteral(" seg. Cancelar ->");
    progresso(TextoDelay);
}

void Ciclo::MostraAtividade()
{
    if (List1.isEmpty() && Label7.isEmpty()) {
        // Stale marks are cleared, but never those of a request still running.
        if (!m_andamento) {
            m_link.LinhaOcupada = false;
            Timer1Tag.clear();
        }
        MarcaFila = 0;
        AniLEDVisible = false;
        AniListaCheiaVisible = false;
        AniLEDWidth = 0;
        Q_EMIT atividadeChanged();
        return;
    }
    if (!m_link.LinhaOcupada)
        AniLEDWidth = 0;
    const int n = int(List1.size());
    // MarcaFila remembers the longest queue since the last idle moment, the request being
    // performed included. With three waiting it is 4 and the bar is full; with one left the bar
    // shows 2/4, half its width.
    if (MarcaFila == 0)
        MarcaFila = n + 1;
    else if (n > MarcaFila)
        MarcaFila = n;
    AniListaCheiaVisible = true;
    // The limit of 1.0 is needed when the queue grows: with a mark of 4 and five waiting, the mark
    // becomes 5 and the ratio would be 6/5.
    AniListaCheiaWidth = int(Shape3Width * std::min(1.0, double(n + 1) / double(MarcaFila)));
    AniLEDVisible = true;
    if (AniLEDWidth > Shape1Width)
        AniLEDWidth = 0;
    AniLEDWidth += PassoAtividade;
    Q_EMIT atividadeChanged();
}

// ---- Info panels and clicks ----

void Ciclo::MostraInfo(const QString &text)
{
    // While Info2 is showing, the Info panel is hidden and the text is dropped rather than kept
    // for later.
    if (!m_panels.isVisible(PanelInfo))
        return;
    // This time starts the five seconds after which PassoCiclo clears the text.
    m_panels.setTag(PanelInfo, m_clock.now().toString(Qt::ISODateWithMs));
    m_panels.setText(PanelInfo, text);
}

void Ciclo::MostraAviso(const QString &text)
{
    // Makes PassoCiclo clear the progress line as well when the notice expires.
    SeguraAviso = true;
    MostraInfo(text);
}

void Ciclo::MostraInfo2(const QString &text)
{
    if (text != EOT) {
        m_panels.setVisible(PanelInfo, false);
        m_panels.setVisible(PanelInfo2, true);
        m_panels.setText(PanelInfo2, text);
    } else {
        m_panels.setVisible(PanelInfo2, false);
        m_panels.setVisible(PanelInfo, true);
    }
}

void Ciclo::PanelClick(const QString &key)
{
    // The key has an accented letter, so it is compared as UTF-16; a QLatin1String would misread
    // its UTF-8 bytes and not match.
    if (key == QStringLiteral("FOcorrência")) {
        m_panels.setVisible(QStringLiteral("FOcorrência"), false);
        m_panels.setVisible(QStringLiteral("Ocorrência"), false);
        m_panels.setText(QStringLiteral("Ocorrência"), QString());
        m_hooks->AbreFalhas();
    } else if (key == QLatin1String("FDesconectar")) {
        // A slot cannot await, so the task is kept in m_acao while the disconnection runs on.
        m_acao.emplace(DesconectaManual());
    }
}
