/*
 * Runs the user window as a state machine over one open record set. CmdNovo_Click moves m_passo
 * from Navegando through Nome, Senha, Confirmacao and Direitos, filling a pending new record that
 * is written in the last step; voltaNavegacao brings the state back to browsing. Changes to what
 * is shown end in mudou, apart from ticks, which the window already displays. abre has to run
 * first, as it opens the table the other methods work on.
 */
#include "users/registry.h"

#include "core/dialogs.h"
#include "core/principal.h"
#include "users/access.h"
#include "users/password.h"

#include <QPointer>

UserRegistry::UserRegistry(UserAccess &access, QObject *parent)
    : QObject(parent), m_access(access), m_dialogs(access.principal().dialogs())
{
}

UserRegistry::~UserRegistry() = default;

void UserRegistry::abre()
{
    m_senha.openTable(m_access.principal().banco(), QStringLiteral("Senha"), RecordSet::Mode::Updatable);
    m_senha.moveFirst();
    Acessos = m_access.flags();
    mostraAtual();
}

void UserRegistry::mostraAtual()
{
    if (m_senha.hasCurrent()) {
        TxtNome = m_senha.text(QStringLiteral("Nome"));
        for (size_t i = 0; i < Direitos.size(); ++i)
            Direitos[i] = m_senha.boolean(QString::fromLatin1(CamposDireitos[i]));
    } else {
        TxtNome.clear();
        Direitos.fill(false);
    }
    Q_EMIT mudou();
}

void UserRegistry::anterior()
{
    if (m_passo != Passo::Navegando || m_senha.recordCount() == 0)
        return;
    m_senha.movePrevious();
    // On the first user the step back lands before the start, so this returns to the same user;
    // proximo does the same at the end.
    if (m_senha.bof())
        m_senha.moveFirst();
    mostraAtual();
}

void UserRegistry::proximo()
{
    // While a user is being created the new record is the last one.
    if (m_passo != Passo::Navegando || m_senha.recordCount() == 0)
        return;
    m_senha.moveNext();
    if (m_senha.eof())
        m_senha.moveLast();
    mostraAtual();
}

QCoro::Task<> UserRegistry::CmdNovo_Click(QString typed)
{
    // The window stays responsive while the hash is made, so a second click can arrive here and
    // must not start another step.
    if (m_conferindo || m_fechada)
        co_return;
    switch (m_passo) {
    case Passo::Navegando:
        m_senha.addNew();
        CmdNovo = QStringLiteral("Adicionar Nome");
        TxtNome.clear();
        // A new user starts with all six rights; the operator unticks those to withhold.
        Direitos.fill(true);
        CmdAnteriorHabilitado = false;
        CmdRetirarHabilitado = false;
        m_passo = Passo::Nome;
        Q_EMIT mudou();
        co_return;
    case Passo::Nome:
        if (typed.isEmpty())
            co_return;
        m_senha.setValue(QStringLiteral("Nome"), typed);
        CmdNovo = QStringLiteral("Adicionar Senha");
        Label1 = QStringLiteral("Senha:");
        TxtNome.clear();
        TxtNomeMascarado = true;
        m_passo = Passo::Senha;
        Q_EMIT mudou();
        co_return;
    case Passo::Senha:
        if (typed.isEmpty())
            co_return;
        m_senhaDigitada = typed;
        CmdNovo = QStringLiteral("Confirmar Senha");
        Label1 = QStringLiteral("Confirma:");
        TxtNome.clear();
        m_passo = Passo::Confirmacao;
        Q_EMIT mudou();
        co_return;
    case Passo::Confirmacao: {
        if (typed.isEmpty())
            co_return;
        // A mismatch drops the whole pending record, the name included, and the creation starts
        // over.
        if (typed != m_senhaDigitada) {
            m_senhaDigitada.clear();
            m_senha.cancelUpdate();
            m_dialogs.inform(QStringLiteral("Confirmação incorreta!"), Dialogs::Icon::Exclamation,
                             QStringLiteral("Veltrix"));
            voltaNavegacao();
            co_return;
        }
        m_conferindo = true;
        QPointer<UserRegistry> self(this);
        // The exchange empties the member, so the typed password is not kept there during the
        // wait. The registry may be deleted meanwhile, so self is tested before a member is
        // touched.
        const QString hash = co_await PasswordHash::codifica(std::exchange(m_senhaDigitada, QString()));
        if (!self)
            co_return;
        m_conferindo = false;
        // If the window closed during the wait, fecha has already cancelled the record, and
        // nothing more may be set on it.
        if (m_fechada)
            co_return;
        if (hash.isEmpty()) {
            // No hash could be made: nothing is stored without one.
            m_senha.cancelUpdate();
            m_dialogs.inform(QStringLiteral("Não foi possível gravar a senha."), Dialogs::Icon::Exclamation,
                             QStringLiteral("Veltrix"));
            voltaNavegacao();
            co_return;
        }
        m_senha.setValue(QStringLiteral("Senha"), hash);
        Label1 = QStringLiteral("Selecione os locais permitidos");
        TxtNome.clear();
        TxtNomeHabilitado = false;
        CmdNovo = QStringLiteral("Concluir");
        m_passo = Passo::Direitos;
        Q_EMIT mudou();
        co_return;
    }
    case Passo::Direitos: {
        // Ticks made in earlier steps count too, since the array is copied into the record only
        // here.
        for (size_t i = 0; i < Direitos.size(); ++i)
            m_senha.setValue(QString::fromLatin1(CamposDireitos[i]), Direitos[i]);
        if (m_senha.update()) {
            // Makes the user just added the current one, so browsing resumes there.
            m_senha.gotoBookmark(m_senha.lastModified());
        } else {
            m_dialogs.inform(QStringLiteral("Não foi possível gravar o usuário.\r\n") + m_senha.lastError(),
                             Dialogs::Icon::Exclamation, QStringLiteral("Veltrix"));
            m_senha.cancelUpdate();
        }
        voltaNavegacao();
        co_return;
    }
    }
}

// Callers must first have written or cancelled the pending record, because this may move to
// another one.
void UserRegistry::voltaNavegacao()
{
    m_passo = Passo::Navegando;
    CmdNovo = QStringLiteral("Cadastrar Novo");
    CmdAnteriorHabilitado = true;
    CmdRetirarHabilitado = true;
    TxtNomeHabilitado = true;
    TxtNomeMascarado = false;
    Label1 = QStringLiteral("Nome:");
    if (!m_senha.hasCurrent())
        m_senha.moveFirst();
    mostraAtual();
}

void UserRegistry::retirar()
{
    if (m_passo != Passo::Navegando || !m_senha.hasCurrent())
        return;
    m_senha.remove(); // a failure is ignored
    // Shows the first remaining user, or blank fields when the table is now empty.
    m_senha.moveFirst();
    mostraAtual();
}

void UserRegistry::setDireito(int index, bool on)
{
    if (index >= 0 && index < int(Direitos.size()))
        Direitos[size_t(index)] = on;
}

void UserRegistry::setAcesso(int index, bool on)
{
    if (index >= 0 && index < int(Acessos.size()))
        Acessos[size_t(index)] = on;
}

void UserRegistry::ok()
{
    if (m_fechada)
        return;
    // A failed write is reported, but the window closes all the same.
    if (!m_access.gravaFlags(Acessos))
        m_dialogs.inform(QStringLiteral("Não foi possível gravar as configurações de senha."),
                         Dialogs::Icon::Exclamation, QStringLiteral("Veltrix"));
    fecha();
}

void UserRegistry::cancelar()
{
    fecha();
}

void UserRegistry::fecha()
{
    // fechar is emitted once, however often OK, Cancelar or Esc arrive.
    if (m_fechada)
        return;
    m_fechada = true;
    m_senhaDigitada.clear();
    // Outside Navegando a new record is pending; closing at any step, even by OK, discards it.
    if (m_passo != Passo::Navegando)
        m_senha.cancelUpdate();
    Q_EMIT fechar();
}
