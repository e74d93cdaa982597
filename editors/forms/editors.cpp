#include "editors/forms/editors.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "editors/controllerregistry.h"
#include "editors/forms/cadastroqdv.h"
#include "link/forms/comunicacao.h"
#include "schedule/scheduler.h"
#include "users/access.h"

#include <QAction>

#include <qcoro/qcorosignal.h>

Editors::Editors(Principal &principal, Comunicacao &comunicacao, UserAccess &access, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_access(access)
{
}

Editors::~Editors()
{
    // The registry a running opening holds goes with this part: its window
    // goes first.
    delete m_dialogo.data();
}

void Editors::ligaJanela(Form1 &window)
{
    m_janela = &window;
    if (QAction *a = window.menuAction(QStringLiteral("C&adastrar Controladores"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() {
            if (!m_abertura || m_abertura->isReady())
                m_abertura.emplace(CadastrarControladores());
        });
    }
}

QCoro::Task<> Editors::CadastrarControladores()
{
    if (m_aberto)
        co_return;
    m_aberto = true;
    const bool autorizado = co_await m_access.Autoriza(4, 4);
    if (!autorizado) {
        m_aberto = false;
        co_return;
    }
    ControllerRegistry::Hooks hooks;
    hooks.AtualizaVarredura = [this]() { m_comunicacao.varredura().AtualizaVarredura(); };
    if (m_ganchosExtra)
        m_ganchosExtra(hooks);
    ControllerRegistry registry(m_principal, std::move(hooks));
    QPointer<CadastroQDV> dlg = new CadastroQDV(registry, m_janela);
    if (m_controlesExtra)
        m_controlesExtra(*dlg);
    m_dialogo = dlg;
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (dlg)
        delete dlg.data();
    m_aberto = false;
    Q_EMIT cadastroFechado();
}
