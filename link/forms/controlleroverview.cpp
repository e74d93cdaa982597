#include "link/forms/controlleroverview.h"

#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/calllog.h"
#include "link/controllerstatus.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/forms/frmestado.h"
#include "link/store.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>

ControllerOverview::ControllerOverview(Principal &principal, Comunicacao &comunicacao, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao)
{
    m_status = std::make_unique<ControllerStatus>(principal.clock());
    m_status->carrega(principal.banco(), Files::historyDatabases(QDir(principal.pasta())).write,
                      principal.ListOcorrencias);
    m_chamadas = std::make_unique<CallLog>(principal.clock(), principal.pasta());
    m_chamadas->liga(comunicacao.link());
    // Hands over the calls already logged; later ones arrive through chamadaRegistrada, connected
    // below.
    m_status->carregaChamadas(m_chamadas->linhas());

    ControllerStatus *s = m_status.get();
    connect(&comunicacao.ciclo(), &Ciclo::leituraGuardada, s, &ControllerStatus::registraLeitura);
    connect(&comunicacao.ciclo(), &Ciclo::falhaRegistrada, s, &ControllerStatus::registraFalha);
    connect(m_chamadas.get(), &CallLog::chamadaRegistrada, s, &ControllerStatus::registraChamada);
    // Last values stored outside the cycle (a network client's mirror).
    m_ouvinte = comunicacao.store().addListener(
        [s](int noQdv, int, const QString &, const QDateTime &when) { s->registraUltimosValores(noQdv, when); });
    // The editors reload the general settings after they change the registry.
    connect(&principal, &Principal::geralCarregado, s, [this]() { m_status->carregaControladores(m_principal.banco()); });
}

ControllerOverview::~ControllerOverview()
{
    // The listener holds a bare pointer to the status, which dies after this body, so it has to go
    // first.
    m_comunicacao.store().removeListener(m_ouvinte);
    // The window refers to the status too, and as a child of the main window it could outlive it.
    // If it was closed before, the QPointer is null and the delete does nothing.
    delete m_estado.data();
}

void ControllerOverview::ligaJanela(Form1 &window)
{
    m_janela = &window;
    auto *exibir = window.findChild<QMenu *>(QStringLiteral("mnuExibir"));
    if (!exibir)
        return;
    auto *acao = new QAction(QStringLiteral("Estado dos &Controladores"), exibir);
    acao->setObjectName(QStringLiteral("mnuEstadoControladores"));
    const QList<QAction *> acoes = exibir->actions();
    QAction *depois = nullptr;
    // The new entry goes before the one that follows the failure entry, which must be in the menu
    // by now. If that entry is last or absent, depois stays null and insertAction appends.
    for (int i = 0; i < acoes.size(); ++i)
        if (acoes[i]->text() == QStringLiteral("&Ocorrência de Falhas") && i + 1 < acoes.size())
            depois = acoes[i + 1];
    exibir->insertAction(depois, acao);
    connect(acao, &QAction::triggered, this, [this]() { abreEstado(); });
}

FrmEstado *ControllerOverview::abreEstado()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    m_status->carregaControladores(m_principal.banco());
    if (!m_estado) {
        m_estado = new FrmEstado(*m_status, m_principal.clock(), m_janela);
        m_estado->setWindowFlag(Qt::Window);
        m_estado->setAttribute(Qt::WA_DeleteOnClose);
        // The column widths the operator set stay for the run.
        m_estado->setLargurasDoOperador(m_larguras);
        connect(m_estado, &FrmEstado::larguraMudou, this,
                [this](int column, int width) { m_larguras.insert(column, width); });
    }
    m_estado->show();
    m_estado->raise();
    return m_estado;
}
