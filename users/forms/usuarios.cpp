/*
 * Joins the access engine to the main window and its menu. When the engine needs a window it calls
 * back through UserAccess::Windows; the coroutine here opens the dialog, waits for finished and
 * then disposes of it. ligaJanela gives the dialogs their parent and connects the menu entries.
 */
#include "users/forms/usuarios.h"

#include "core/forms/form1.h"
#include "users/forms/frmcadsenha.h"
#include "users/forms/frmsenha.h"

#include <QAction>

#include <qcoro/qcorosignal.h>

Usuarios::Usuarios(Principal &principal, QObject *parent)
    : QObject(parent), m_access(std::make_unique<UserAccess>(principal))
{
    m_access->setWindows(this);
}

Usuarios::~Usuarios()
{
    m_access->setWindows(nullptr);
}

void Usuarios::ligaJanela(Form1 &window)
{
    m_janela = &window;
    if (QAction *a = window.menuAction(QStringLiteral("&Cancelar Senha"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, m_access.get(), &UserAccess::CancelaSenha);
    }
    if (QAction *a = window.menuAction(QStringLiteral("&Cadastrar Usuários"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() {
            // A second trigger while the previous run is unfinished is ignored; a finished task is
            // replaced.
            if (!m_cadastro || m_cadastro->isReady())
                m_cadastro.emplace(m_access->CadastrarUsuarios());
        });
    }
}

QCoro::Task<> Usuarios::mostraSenha(PasswordPrompt *prompt)
{
    QPointer<FrmSenha> dlg = new FrmSenha(*prompt, m_janela);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->open();
    // The QPointer shows whether the parent window deleted the dialog during the wait.
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (dlg)
        dlg->deleteLater();
}

QCoro::Task<> Usuarios::mostraCadastro(UserRegistry *registry)
{
    QPointer<FrmCadSenha> dlg = new FrmCadSenha(*registry, m_janela);
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (dlg)
        dlg->deleteLater();
}
