#include "history/forms/historico.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "history/forms/qdvgraf.h"
#include "history/graphs.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/historydownload.h"
#include "link/store.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>

#include <filesystem>
#include <system_error>

#include <qcoro/qcorosignal.h>

namespace {

const QString Titulo = QStringLiteral("Veltrix");
const QString CrLf = QStringLiteral("\r\n");

// Integer division: a remainder smaller than one pixel is dropped.
constexpr int px(int twips) { return twips / TwipsPorPixel; }

} // namespace

Historico::Historico(Principal &principal, Comunicacao &comunicacao, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao)
{
    m_download = std::make_unique<HistoryDownload>(comunicacao.protocolo(), principal.dialogs(), principal.clock(),
                                                   arquivoGravacao());
    m_download->setControladorServido(&comunicacao.ciclo().ControladorServido);
    m_graph = std::make_unique<HistoryGraph>(principal.clock(), arquivoVisto());
    Comunicacao::Ganchos &g = comunicacao.ganchos();
    g.LeHistorico = [this](QString estacao, QString identificador, int qtdHist) {
        m_download->setHistoryPath(arquivoGravacao());
        return m_download->LeHistorico(estacao, identificador, qtdHist);
    };
    g.GravaHistorico = [this](int noQdv, QString historico) {
        m_download->setHistoryPath(arquivoGravacao());
        return gravaHistorico(noQdv, historico);
    };
}

Historico::~Historico()
{
    Comunicacao::Ganchos &g = m_comunicacao.ganchos();
    // The hooks capture this, and the Comunicacao object is not owned here and may live on.
    // Emptying them keeps the cycle from calling into a destroyed object.
    g.LeHistorico = nullptr;
    g.GravaHistorico = nullptr;
    // The window holds a reference to the graph, which goes with the members after this body, and
    // its parent is the main window, not this object. It therefore has to be deleted here;
    // deleting null does nothing.
    delete m_janela.data();
}

QDVGraf *Historico::janela() const { return m_janela; }

QString Historico::arquivoVisto() const
{
    return Files::historyDatabases(QDir(m_principal.pasta())).view;
}

QString Historico::arquivoGravacao() const
{
    return Files::historyDatabases(QDir(m_principal.pasta())).write;
}

void Historico::ligaJanela(Form1 &window)
{
    m_main = &window;
    if (QAction *a = window.menuAction(QStringLiteral("&Gráficos de Histórico"))) {
        a->setEnabled(true);
        // The running task is kept in m_abertura, and a new one starts only when the last has
        // completed. Repeated triggers while the window is open are ignored.
        connect(a, &QAction::triggered, this, [this]() {
            if (!m_abertura || m_abertura->isReady())
                m_abertura.emplace(MostraGraficos());
        });
    }
}

// The page's own controller comes first. A page whose NoQDV is null falls back to the current
// controller, so with controller 7 current the result is 7; with neither, it is 0.
int Historico::noQdvPagina() const
{
    const RecordSet &pagina = m_principal.PaginaAtual;
    if (pagina.hasCurrent() && !pagina.isNull(QStringLiteral("NoQDV")))
        return pagina.integer(QStringLiteral("NoQDV"));
    const RecordSet &atual = m_principal.ControladorAtual;
    return atual.hasCurrent() ? atual.integer(QStringLiteral("NoQDV")) : 0;
}

QCoro::Task<> Historico::MostraGraficos()
{
    // A second opening (a script's MOSTRAR while the window shows) waits
    // for the window that is open.
    if (QPointer<QDVGraf> aberta = m_janela) {
        co_await qCoro(aberta.data(), &QDialog::finished);
        co_return;
    }
    if (m_principal.panels().isVisible(QStringLiteral("FStatusModem")))
        co_return;
    // No page, or a page bound to no controller: there is no controller to
    // chart (the one current before is another page's).
    const RecordSet &pagina = m_principal.PaginaAtual;
    if (!pagina.isOpen() || pagina.recordCount() == 0 || !pagina.hasCurrent() ||
        pagina.boolean(QStringLiteral("Relacionar")) || pagina.isNull(QStringLiteral("NoQDV"))) {
        m_principal.dialogs().inform(QStringLiteral("Acrescente uma página relacionada a um controlador") + CrLf +
                                         QStringLiteral("cadastrado antes de executar este comando."),
                                     Dialogs::Icon::Exclamation, Titulo);
        co_return;
    }
    QPointer<Historico> self(this);
    m_graph->setHistoryPath(arquivoVisto());
    m_graph->Abre(noQdvPagina());
    QPointer<QDVGraf> dlg = new QDVGraf(*m_graph, m_principal.dialogs(), m_comunicacao.ciclo(), m_main);
    m_janela = dlg;
    dlg->setPrinter(m_printer);
    if (m_main)
        dlg->move(m_main->geometry().topLeft() + QPoint(px(170), px(670)));
    connect(dlg, &QDVGraf::leituraPedida, this, [this]() {
        if (!m_leitura || m_leitura->isReady())
            m_leitura.emplace(LeituraDeRegistros());
    });
    mostraPagina(false);
    dlg->Carrega();
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (!self)
        co_return;
    mostraPagina(true);
    if (dlg)
        dlg->deleteLater();
}

void Historico::mostraPagina(bool on)
{
    if (m_mostraPagina) {
        m_mostraPagina(on);
        return;
    }
    auto *main = qobject_cast<QMainWindow *>(m_main.data());
    QWidget *area = main ? main->centralWidget() : nullptr;
    if (!area)
        return;
    // Only widgets visible at this moment are noted, so those already hidden stay hidden
    // afterwards. Hiding and showing have to alternate: a second hide would empty the list and
    // find the widgets no longer visible.
    if (!on) {
        m_escondidos.clear();
        for (QWidget *w : area->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w->objectName() != QLatin1String("BarraInferior") && w->isVisible()) {
                m_escondidos << w;
                w->hide();
            }
    } else {
        // A noted widget may have been destroyed in the meantime; its QPointer is then null and is
        // skipped.
        for (const QPointer<QWidget> &w : std::as_const(m_escondidos))
            if (w)
                w->show();
        m_escondidos.clear();
    }
}

QCoro::Task<> Historico::gravaHistorico(int noQdv, QString historico)
{
    co_await m_download->GravaHistorico(noQdv, historico);
}

bool Historico::voltaHistorico()
{
    if (m_voltaHistorico)
        return m_voltaHistorico();
    // The current history replaces the archive in one step.
    std::error_code ec;
    // This overload reports failure through ec instead of throwing, so the caller can answer a
    // failed rename with a message.
    std::filesystem::rename(std::filesystem::path(arquivoGravacao().toStdString()),
                            std::filesystem::path(arquivoVisto().toStdString()), ec);
    return !ec;
}

bool Historico::leituraPendente(int noQdv) const
{
    const Ciclo &c = m_comunicacao.ciclo();
    // A request matches when field 5 is the operation and field 3 the controller. With noQdv 7, a
    // pending "Le_Hist" for controller 8 does not count.
    const auto dele = [noQdv](const QString &pedido) {
        return CampoCsv(pedido, 5) == QLatin1String("Le_Hist") &&
               int(ValorNumerico(CampoCsv(pedido, 3))) == noQdv;
    };
    if (dele(c.Label7))
        return true;
    for (const QString &p : c.List1)
        if (dele(p))
            return true;
    return false;
}

QCoro::Task<> Historico::LeituraDeRegistros()
{
    QPointer<QDVGraf> dlg = m_janela;
    // Needs the open window, and refuses a second reading while one is running.
    if (!dlg || m_graph->Ocupado)
        co_return;
    Dialogs &dialogs = m_principal.dialogs();
    if (QFileInfo::exists(Files::findFile(QDir(m_principal.pasta()), Files::HistoryArchiveMark))) {
        const Dialogs::Answer a = dialogs.message(QStringLiteral("Este arquivo de histórico é somente de") + CrLf +
                                                      QStringLiteral("visualização e não pode ser atualizado!") +
                                                      CrLf + CrLf + QStringLiteral("Voltar ao histórico atual?"),
                                                  Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation, Titulo);
        if (a != Dialogs::Answer::Yes)
            co_return;
        if (!voltaHistorico()) {
            dialogs.inform(QStringLiteral("Comando não permitido!"), Dialogs::Icon::Exclamation, Titulo);
            co_return;
        }
        // The window is closed rather than reloaded after the files changed places. That ends the
        // wait in MostraGraficos, which shows the page again.
        if (dlg)
            dlg->reject();
        co_return;
    }

    Ciclo &ciclo = m_comunicacao.ciclo();
    const RecordSet &atual = m_principal.ControladorAtual;
    if (ciclo.clienteRede() || (atual.hasCurrent() && atual.integer(QStringLiteral("COM")) == 4)) {
        dialogs.inform(QStringLiteral("Esta função só é permitida com a configuração da") + CrLf +
                           QStringLiteral("serial em modo ") + EntreAspas(QStringLiteral("Local")) +
                           QStringLiteral(" ou ") + EntreAspas(QStringLiteral("Modem")) +
                           QStringLiteral(" e não via rede!"),
                       Dialogs::Icon::Exclamation, Titulo);
        co_return;
    }

    QPointer<Historico> self(this);
    // Noted before the wait, so the same controller is looked for in the queue and opened again
    // afterwards.
    const int noQdv = m_graph->NoQDV;
    m_graph->Ocupado = true;
    // The side panels show the communication while the window is narrowed.
    mostraPagina(true);
    dlg->setFixedWidth(px(QDVGraf::LarguraLeitura));
    // The request has to be in the cycle when this returns, or the loop below would end at its
    // first test.
    ciclo.MontaPedido(QStringLiteral("20"), QStringLiteral("Le_Hist"), QString());
    // The request may wait behind others, and the line may be quiet before
    // it starts: the wait ends when it has left the queue and been performed.
    while (self && leituraPendente(noQdv))
        co_await Espera(m_principal.clock(), 500, this);
    if (!self)
        co_return;
    // Cleared before the window is checked, so a window closed during the reading does not leave
    // the graph marked busy.
    m_graph->Ocupado = false;
    // Without the window the page must stay visible, so the hiding below is skipped.
    if (!dlg)
        co_return;
    mostraPagina(false);
    dlg->setFixedWidth(px(QDVGraf::Largura));
    // Open again, in place: the records just stored show at the next
    // "Atualiza Gráficos".
    m_graph->setHistoryPath(arquivoVisto());
    m_graph->Abre(noQdv);
    dlg->Carrega();
}
