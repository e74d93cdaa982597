#pragma once

#include "core/database.h"

#include <QObject>
#include <QString>

#include <array>

#include <qcoro/qcorotask.h>

class Dialogs;
class UserAccess;

// The user window "Cadastro de Senhas" as state: browsing the users of
// Senha, creating one in the steps of the button CmdNovo, removing one, and
// the five password flags of Geral. The window shows these members and
// hands the operator's actions here.
class UserRegistry : public QObject
{
    Q_OBJECT

public:
    enum class Passo { Navegando, Nome, Senha, Confirmacao, Direitos };

    explicit UserRegistry(UserAccess &access, QObject *parent = nullptr);
    ~UserRegistry() override;

    // Opening: the first user, and the flags as stored.
    void abre();

    // The arrow buttons.
    void anterior();
    void proximo();
    // "Cadastrar Novo" and the steps it leads (Enter in TxtNome too); typed
    // is what TxtNome holds.
    QCoro::Task<> CmdNovo_Click(QString typed);
    // "Retirar do Cadastro".
    void retirar();
    // "OK" stores the flags and closes; "Cancelar" closes.
    void ok();
    void cancelar();

    // The check boxes, as the operator ticks them.
    void setDireito(int index, bool on);
    void setAcesso(int index, bool on);

    // What the window shows.
    QString TxtNome;
    bool TxtNomeMascarado = false;
    bool TxtNomeHabilitado = true;
    QString Label1 = QStringLiteral("Nome:");
    QString CmdNovo = QStringLiteral("Cadastrar Novo");
    bool CmdAnteriorHabilitado = true;
    bool CmdRetirarHabilitado = true;
    std::array<bool, 6> Direitos{};
    std::array<bool, 5> Acessos{};

    Passo passo() const { return m_passo; }
    bool fechada() const { return m_fechada; }
    int usuarios() const { return m_senha.recordCount(); }

Q_SIGNALS:
    // Something shown changed.
    void mudou();
    // The window is to close.
    void fechar();

private:
    void mostraAtual();
    void voltaNavegacao();
    void fecha();

    UserAccess &m_access;
    Dialogs &m_dialogs;
    RecordSet m_senha;
    Passo m_passo = Passo::Navegando;
    QString m_senhaDigitada;
    bool m_conferindo = false;
    bool m_fechada = false;
};

// The fields of the six rights, in order.
inline constexpr std::array<const char *, 6> CamposDireitos = {"EditTela", "EditHist", "EnviarCmd",
                                                             "ResetAvisos", "EditSenhas", "AcessoHist"};
