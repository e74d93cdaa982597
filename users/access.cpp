/*
 * Decides whether an operation may go ahead. Autoriza allows it at once when the stored access
 * flags match their check value and the flag concerned is not set; otherwise PedeSenha shows a
 * prompt that asks for a name, then a password. The prompt ends once, with a result that means
 * yes, no, or that the user registry is to be opened because there are no users. Flags and check
 * value depend on each other and are written together. A session, started by RenovaSessao and
 * ended by Timer9 or CancelaSenha, keeps a granted prompt from changing UsuarioSessao.
 */
#include "users/access.h"

#include "core/dialogs.h"
#include "core/principal.h"
#include "core/station.h"
#include "users/password.h"
#include "users/registry.h"

#include <QPointer>
#include <QSqlQuery>

namespace {

const QString Titulo = QStringLiteral("Veltrix");
const QString SemUsuario = QStringLiteral("(Não definido)");

} // namespace

// ------------------------------------------------------------------ prompt

PasswordPrompt::PasswordPrompt(Database &db, Dialogs &dialogs, int direito, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_direito(direito), m_labDescr(QStringLiteral("Nome:"))
{
    m_senha.openTable(db, QStringLiteral("Senha"), RecordSet::Mode::Snapshot);
}

void PasswordPrompt::fecha(Result r)
{
    // The first result stands, so fechada is emitted once. PedeSenha relies on this when it calls
    // Cancela on a prompt that may already have been granted.
    if (m_result != Result::Pending)
        return;
    m_result = r;
    m_hash.clear();
    Q_EMIT fechada();
}

void PasswordPrompt::Cancela()
{
    fecha(Result::Refused);
}

QCoro::Task<> PasswordPrompt::Enter(QString typed)
{
    // m_conferindo turns away a second Enter while the password is still being checked.
    if (m_result != Result::Pending || m_conferindo)
        co_return;
    // An empty user table gets its own result, which makes PedeSenha open the registry so that a
    // first user can be entered.
    if (m_senha.recordCount() == 0) {
        fecha(Result::NoUsers);
        co_return;
    }
    if (!m_mascarado) {
        // The name step: the name is found whatever its letter case.
        m_nomeUsuario = typed;
        const bool achou = m_senha.findFirst([&typed](const RecordSet &r) {
            return r.text(QStringLiteral("Nome")).compare(typed, Qt::CaseInsensitive) == 0;
        });
        if (!achou) {
            m_nomeUsuario.clear();
            fecha(Result::Refused);
            co_return;
        }
        // Rights count from 1 and the array from 0, so right 5 reads CamposDireitos[4]; a right
        // out of range is refused. This comes before the password step, so a user without the
        // right is never asked for a password.
        const int campo = m_direito - 1;
        if (campo < 0 || campo >= int(CamposDireitos.size())
            || !m_senha.boolean(QString::fromLatin1(CamposDireitos[size_t(campo)]))) {
            // The message comes once the window has closed.
            m_acessoNegado = true;
            fecha(Result::Refused);
            co_return;
        }
        // findFirst has left the record on the match, so this is the name as stored: "OPER" typed
        // for "Oper" gives "Oper".
        m_usuario = m_senha.text(QStringLiteral("Nome"));
        m_hash = m_senha.text(QStringLiteral("Senha"));
        m_labDescr = QStringLiteral("Senha:");
        m_mascarado = true;
        Q_EMIT passoMudou();
        co_return;
    }
    // The password step: letter case matters.
    m_conferindo = true;
    QPointer<PasswordPrompt> self(this);
    const bool certa = co_await PasswordHash::confere(std::move(typed), m_hash);
    if (!self)
        co_return;
    m_conferindo = false;
    if (m_result != Result::Pending)
        co_return; // closed while the password was checked
    if (certa) {
        fecha(Result::Granted);
    } else {
        m_dialogs.inform(QStringLiteral("senha incorreta"), Dialogs::Icon::None, Titulo);
        fecha(Result::Refused);
    }
}

// ------------------------------------------------------------------ access

UserAccess::Windows::~Windows() = default;

UserAccess::UserAccess(Principal &principal, QObject *parent) : QObject(parent), m_principal(principal)
{
    // When the timer runs out, the session ends in the same way as by a direct call.
    connect(m_principal.Timer9.get(), &Timer::timeout, this, &UserAccess::CancelaSenha);
}

UserAccess::~UserAccess() = default;

QCoro::Task<bool> UserAccess::PedeSenha(int direito)
{
    if (!m_windows)
        co_return false;
    // The prompt lives in the coroutine's frame, so it exists for as long as the window is
    // awaited.
    PasswordPrompt prompt(m_principal.banco(), m_principal.dialogs(), direito);
    QPointer<UserAccess> self(this);
    co_await m_windows->mostraSenha(&prompt);
    if (!self)
        co_return false;
    prompt.Cancela(); // a window closed in any other way refuses
    NomeUsuario = prompt.NomeUsuario();
    if (prompt.acessoNegado())
        m_principal.dialogs().inform(QStringLiteral("Acesso Negado!"), Dialogs::Icon::Exclamation, Titulo);
    switch (prompt.result()) {
    case PasswordPrompt::Result::NoUsers:
        co_await abreCadastro();
        co_return false;
    case PasswordPrompt::Result::Granted:
        // During an active session the session's user stays, even if another user gave the
        // password; the answer is still yes.
        if (!SessaoAtiva)
            m_principal.UsuarioSessao = prompt.usuario();
        co_return true;
    default:
        co_return false;
    }
}

QCoro::Task<> UserAccess::abreCadastro()
{
    if (!m_windows)
        co_return;
    UserRegistry registry(*this);
    registry.abre();
    co_await m_windows->mostraCadastro(&registry);
}

QCoro::Task<> UserAccess::CadastrarUsuarios()
{
    QPointer<UserAccess> self(this);
    const bool ok = co_await PedeSenha(5);
    if (ok && self)
        co_await abreCadastro();
}

std::array<bool, 5> UserAccess::flags() const
{
    std::array<bool, 5> f{};
    QSqlQuery q(m_principal.banco().connection());
    // If the query fails or finds no row, all flags stay false. ConfereAcessos fails in those
    // cases, so Autoriza does not take that for permission.
    if (q.exec(QStringLiteral("SELECT acesso1, acesso2, acesso3, acesso4, acesso5 FROM Geral")) && q.next()) {
        for (int i = 0; i < 5; ++i)
            f[size_t(i)] = Storage::toBool(q.value(i));
    }
    return f;
}

int UserAccess::Cas(const std::array<bool, 5> &flags)
{
    // The check value a new station is written with: one function for both.
    return Station::checkValue(flags[0], flags[1], flags[2], flags[3], flags[4]);
}

bool UserAccess::ConfereAcessos() const
{
    QSqlQuery q(m_principal.banco().connection());
    if (!q.exec(QStringLiteral("SELECT acesso1, acesso2, acesso3, acesso4, acesso5, Cas FROM Geral")) || !q.next())
        return false;
    std::array<bool, 5> f{};
    for (int i = 0; i < 5; ++i)
        f[size_t(i)] = Storage::toBool(q.value(i));
    bool ok = false;
    const int cas = q.value(5).toInt(&ok);
    // A Cas that does not convert to a number counts as a mismatch.
    return ok && cas == Cas(f);
}

bool UserAccess::gravaFlags(const std::array<bool, 5> &f)
{
    QVariantList binds;
    // The values must follow the placeholders: five flags, then Cas. The statement has no WHERE
    // and so writes to every row of Geral.
    for (bool b : f)
        binds << (b ? 1 : 0);
    binds << Cas(f);
    const bool ok = m_principal.banco().exec(
        QStringLiteral("UPDATE Geral SET acesso1=?, acesso2=?, acesso3=?, acesso4=?, acesso5=?, Cas=?"), binds);
    // The shared general settings read the new values.
    if (ok && m_principal.GeralAtual.isOpen()) {
        m_principal.GeralAtual.reopen();
        // Moves to the first record after the reopening, so that readers find the general settings
        // there.
        m_principal.GeralAtual.moveFirst();
    }
    return ok;
}

QCoro::Task<bool> UserAccess::Autoriza(int direito, int flag)
{
    const std::array<bool, 5> f = flags();
    // Flag 2 reads f[1]. A number outside 1 to 5 counts as not set, which leaves the decision to
    // the check value.
    const bool marcado = flag >= 1 && flag <= 5 && f[size_t(flag - 1)];
    // Both conditions must hold to skip the prompt; a failed read or a mismatch leads to the
    // password.
    if (ConfereAcessos() && !marcado)
        co_return true;
    co_return co_await PedeSenha(direito);
}

void UserAccess::CancelaSenha()
{
    SessaoAtiva = false;
    m_principal.Timer9->stop();
    m_principal.UsuarioSessao = SemUsuario;
    Q_EMIT sessaoMudou();
}

void UserAccess::RenovaSessao()
{
    SessaoAtiva = true;
    // The timeout runs CancelaSenha. UsuarioSessao is not set here; it keeps the name from the
    // last granted prompt.
    m_principal.Timer9->start(60000);
    Q_EMIT sessaoMudou();
}
