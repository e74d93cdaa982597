#pragma once

#include "core/database.h"

#include <QObject>
#include <QString>

#include <array>

#include <qcoro/qcorotask.h>

class Dialogs;
class Principal;
class UserRegistry;

// The password window "Senha de Acesso" as state: a caption line (LabDescr)
// over one text box, first for the user's name, then, masked, for the
// password. Only Enter acts; closing the window in any other way refuses.
class PasswordPrompt : public QObject
{
    Q_OBJECT

public:
    enum class Result { Pending, Granted, Refused, NoUsers };

    PasswordPrompt(Database &db, Dialogs &dialogs, int direito, QObject *parent = nullptr);

    // Enter in the text box, with what it holds. The password step checks
    // on a worker thread; a second Enter while it checks is ignored.
    QCoro::Task<> Enter(QString typed);
    // Esc or the close box.
    void Cancela();

    QString LabDescr() const { return m_labDescr; }
    bool mascarado() const { return m_mascarado; }
    bool aberta() const { return m_result == Result::Pending; }
    Result result() const { return m_result; }
    // The name typed at the name step; empty when it is not registered.
    QString NomeUsuario() const { return m_nomeUsuario; }
    // The registered name of the user who was granted.
    QString usuario() const { return m_usuario; }
    // The user is registered but lacks the right: "Acesso Negado!" is due
    // once the window has closed.
    bool acessoNegado() const { return m_acessoNegado; }

Q_SIGNALS:
    // The caption or the mask changed: the text box empties.
    void passoMudou();
    // The window is to close (any result).
    void fechada();

private:
    void fecha(Result r);

    Dialogs &m_dialogs;
    RecordSet m_senha;
    int m_direito;
    QString m_labDescr;
    bool m_mascarado = false;
    bool m_conferindo = false;
    bool m_acessoNegado = false;
    Result m_result = Result::Pending;
    QString m_nomeUsuario;
    QString m_usuario;
    QString m_hash;
};

// Users, their rights and the password session. Rights: 1 EditTela,
// 2 EditHist, 3 EnviarCmd, 4 ResetAvisos, 5 EditSenhas, 6 AcessoHist.
// Flags: acesso1 to acesso5 of Geral, checked by Cas.
class UserAccess : public QObject
{
    Q_OBJECT

public:
    // What shows the two windows, modally; each completes when its window
    // has closed. The forms provide it; tests drive the state directly.
    class Windows
    {
    public:
        virtual ~Windows();
        virtual QCoro::Task<> mostraSenha(PasswordPrompt *prompt) = 0;
        virtual QCoro::Task<> mostraCadastro(UserRegistry *registry) = 0;
    };

    explicit UserAccess(Principal &principal, QObject *parent = nullptr);
    ~UserAccess() override;

    void setWindows(Windows *windows) { m_windows = windows; }

    // Shows the password window; true only when a registered user holding
    // right direito gave the right password. With no user registered, the
    // user window opens instead and the request is refused.
    QCoro::Task<bool> PedeSenha(int direito);
    // Whether Cas matches the five flags as stored now.
    bool ConfereAcessos() const;
    // The guard of a function that has a flag (1 to 5): asks for right
    // direito when the flags were changed outside the program or the flag is
    // set; true when the function may go on.
    QCoro::Task<bool> Autoriza(int direito, int flag);
    // Ends the password session (Timer9's tick and "&Cancelar Senha").
    void CancelaSenha();
    // A command went out under the session's password: the session is open
    // and its minute starts again.
    void RenovaSessao();
    // "&Cadastrar Usuários": right 5, then the user window.
    QCoro::Task<> CadastrarUsuarios();

    // The flags acesso1 to acesso5 as stored (false when unreadable).
    std::array<bool, 5> flags() const;
    // Stores the flags and their Cas.
    bool gravaFlags(const std::array<bool, 5> &flags);
    // The check value of the five flags.
    static int Cas(const std::array<bool, 5> &flags);

    bool SessaoAtiva = false;
    QString NomeUsuario;

    Principal &principal() { return m_principal; }

Q_SIGNALS:
    void sessaoMudou();

private:
    QCoro::Task<> abreCadastro();

    Principal &m_principal;
    Windows *m_windows = nullptr;
};
