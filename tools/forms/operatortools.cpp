#include "tools/forms/operatortools.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/pagehooks.h"
#include "link/networkclient.h"
#include "link/seriallink.h"
#include "tools/commandlist.h"
#include "tools/forms/frmcomandos.h"
#include "tools/forms/frmrelogio.h"
#include "tools/forms/frmterminal.h"
#include "tools/terminal.h"
#include "tools/texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>

#include <qcoro/qcorosignal.h>

const QString OperatorTools::TextoLinhaOcupada = QStringLiteral("Aguarde o fim da comunicação em andamento.");

OperatorTools::OperatorTools(Principal &principal, Comunicacao &comunicacao, UserAccess &acessos, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_acessos(acessos)
{
}

OperatorTools::~OperatorTools()
{
    // The window may refer to objects held here, such as the terminal, so it goes before the
    // members do. The guarded pointer is null once the dialog is gone, and deleting null does
    // nothing.
    delete m_aberta.data();
}

Terminal *OperatorTools::terminal() const
{
    return m_terminal.get();
}

void OperatorTools::ligaJanela(Form1 &window)
{
    m_janela = &window;
    const auto liga = [&](const QString &caption, QCoro::Task<> (OperatorTools::*opener)()) {
        if (QAction *a = window.menuAction(caption)) {
            a->setEnabled(true);
            // The lambda copies the member pointer, so it stays valid after this function returns.
            // A caption without a menu action is skipped.
            connect(a, &QAction::triggered, this, [this, opener]() { inicia(opener); });
        }
    };
    liga(QStringLiteral("&Acertar Relógio do QDV"), &OperatorTools::abreRelogio);
    liga(QStringLiteral("&Terminal"), &OperatorTools::abreTerminal);
    liga(QStringLiteral("&Enviar Comandos ao QDV"), &OperatorTools::abreComandos);
    // The command list's button of the main window, where the page display
    // has made it.
    if (auto *b = window.findChild<QAbstractButton *>(QStringLiteral("SSCommand1(0)")))
        connect(b, &QAbstractButton::clicked, this, [this]() { inicia(&OperatorTools::abreComandos); });
}

void OperatorTools::registraMostrar(const std::function<void(const QString &, std::function<QCoro::Task<>()>)> &registra)
{
    QPointer<OperatorTools> self(this);
    const auto abridor = [self](QCoro::Task<> (OperatorTools::*opener)()) {
        return [self, opener]() -> QCoro::Task<> {
            if (!self)
                return []() -> QCoro::Task<> { co_return; }();
            return ((*self).*opener)();
        };
    };
    registra(QStringLiteral("TERMINAL"), abridor(&OperatorTools::abreTerminalDoScript));
    registra(QStringLiteral("COMANDOS"), abridor(&OperatorTools::abreComandos));
    registra(QStringLiteral("ACERTAR_RELOGIO_QDV"), abridor(&OperatorTools::abreRelogio));
    registra(QStringLiteral("ACERTAR_RELÓGIO_QDV"), abridor(&OperatorTools::abreRelogio));
}

void OperatorTools::inicia(QCoro::Task<> (OperatorTools::*opener)())
{
    // Replacing a task that still waits for its window would drop it, so a further click is
    // ignored until it is ready. Openers started by a script do not pass here; their own checks on
    // m_aberta and m_abrindo cover them.
    if (m_menu && !m_menu->isReady())
        return;
    m_menu.emplace((this->*opener)());
}

QCoro::Task<> OperatorTools::mostra(QDialog *dialog)
{
    // After the wait this uses its local pointer and no member, so it can finish even when the
    // tools are gone. m_aberta turns null by itself when the deferred deletion runs; until then
    // the openers still count the window as open.
    QPointer<QDialog> dlg = dialog;
    m_aberta = dialog;
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (dlg)
        dlg->deleteLater();
}

QCoro::Task<> OperatorTools::abreRelogio()
{
    if (m_aberta || m_abrindo)
        co_return;
    if (PaginaDasFerramentas(m_principal) != SituacaoPagina::Vinculada) {
        m_principal.dialogs().inform(TextoSemPagina, Dialogs::Icon::Exclamation, TituloMensagem);
        co_return;
    }
    const QString noQdv = m_principal.ControladorAtual.text(QStringLiteral("QDV.NoQDV"));
    co_await mostra(new FrmRelogio(m_principal.clock(), m_principal.dialogs(), m_comunicacao.ciclo(), noQdv,
                                   m_janela));
}

bool OperatorTools::linhaLivre() const
{
    Ciclo &ciclo = m_comunicacao.ciclo();
    const SerialLink &link = m_comunicacao.link();
    // A request queued or under way, or a modem call (shown, or up with its
    // panel put away by a failure report): the line is not free.
    return !m_principal.panels().isVisible(QStringLiteral("FStatusModem")) && ciclo.List1.isEmpty() &&
           ciclo.Label7.isEmpty() && !ciclo.emAndamento() && !link.LinhaOcupada && !link.Portadora;
}

void OperatorTools::avisaLinhaOcupada()
{
    // The Info panel, or the progress panel shown in its place.
    Ciclo &ciclo = m_comunicacao.ciclo();
    if (m_principal.panels().isVisible(QStringLiteral("Info")))
        ciclo.MostraInfo(TextoLinhaOcupada);
    else
        ciclo.MostraInfo2(TextoLinhaOcupada);
}

QCoro::Task<> OperatorTools::abreTerminalDoScript()
{
    // A script's MOSTRAR waits for the line, at most EsperaLinhaMs, instead
    // of being refused while a request runs.
    QPointer<OperatorTools> self(this);
    Clock &clock = m_principal.clock();
    const qint64 fim = clock.steadyMs() + EsperaLinhaMs;
    while (!m_aberta && !m_abrindo && !linhaLivre() && clock.steadyMs() < fim) {
        co_await clock.wait(500, this);
        if (!self)
            co_return;
    }
    co_await abreTerminal();
}

QCoro::Task<> OperatorTools::abreTerminal()
{
    if (m_aberta || m_abrindo)
        co_return;
    if (!linhaLivre()) {
        avisaLinhaOcupada();
        co_return;
    }
    Dialogs &dialogs = m_principal.dialogs();
    if (PaginaDasFerramentas(m_principal) != SituacaoPagina::Vinculada) {
        dialogs.inform(TextoSemPagina, Dialogs::Icon::Exclamation, TituloMensagem);
        co_return;
    }
    const RecordSet &controlador = m_principal.ControladorAtual;
    if (controlador.integer(QStringLiteral("COM")) == 4 || (m_network && m_network->ModoCliente())) {
        dialogs.inform(QStringLiteral("Esta função só é permitida com a configuração da\r\n"
                                      "serial em modo \"Local\" ou \"Modem\" e não via rede!"),
                       Dialogs::Icon::Exclamation, TituloMensagem);
        co_return;
    }
    SerialLink &link = m_comunicacao.link();
    m_abrindo = true;
    QPointer<OperatorTools> self(this);
    const bool aberta = co_await link.AbrePorta(controlador);
    if (!self)
        co_return;
    m_abrindo = false;
    // A request the cycle started while a modem port was being set up has
    // the line now.
    if (!aberta || !linhaLivre())
        co_return;
    m_terminal = std::make_unique<Terminal>(link, m_comunicacao.protocolo(), m_principal);
    m_terminal->Imprime = ImprimeTerminal;
    co_await mostra(new FrmTerminal(*m_terminal, m_janela));
    if (self)
        m_terminal.reset();
}

QCoro::Task<> OperatorTools::abreComandos()
{
    if (m_aberta || m_abrindo)
        co_return;
    if (PaginaDasFerramentas(m_principal) != SituacaoPagina::Vinculada) {
        m_principal.dialogs().inform(TextoSemPagina, Dialogs::Icon::Exclamation, TituloMensagem);
        co_return;
    }
    // The list lives in the coroutine's frame and so stays alive through the wait, while the
    // window works on it.
    CommandList lista(m_principal, m_comunicacao.ciclo(), m_acessos);
    // Leaving the page editing mode is the page display's.
    if (PageHooks *pagina = m_comunicacao.pagina())
        lista.SaiModoEdicao = [pagina]() { pagina->SaiModoEdicao(); };
    lista.Abre();
    QPointer<OperatorTools> self(this);
    co_await mostra(new FrmComandos(lista, m_janela));
    if (self)
        lista.Sair();
}
