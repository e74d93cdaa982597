#pragma once

#include "editors/controllerregistry.h"
#include "editors/forms/cadastroqdv.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class Form1;
class Principal;
class QWidget;
class UserAccess;

// The configuration editors, put together on the main window's engine: for
// now the controller registry "Cadastro dos Controladores", opened from
// "C&adastrar Controladores" behind the password guard of its flag.
class Editors : public QObject
{
    Q_OBJECT

public:
    Editors(Principal &principal, Comunicacao &comunicacao, UserAccess &access, QObject *parent = nullptr);
    ~Editors() override;

    void ligaJanela(Form1 &window);

    // The guard (right 4, flag acesso4), then the registry, modally;
    // completes when it has closed (at once when refused). The page editing
    // mode and the script statement MOSTRAR CADASTRAR_QDV open it this way.
    QCoro::Task<> CadastrarControladores();
    // What another part adds to each opening of the registry: its hooks,
    // and its controls on the dialog (added once the opening steps ran).
    void setExtensao(std::function<void(ControllerRegistry::Hooks &)> hooks,
                     std::function<void(CadastroQDV &)> controls)
    {
        m_ganchosExtra = std::move(hooks);
        m_controlesExtra = std::move(controls);
    }

    // The registry shown now, if any.
    CadastroQDV *cadastro() const { return m_dialogo; }

Q_SIGNALS:
    // The registry closed (its closing steps done).
    void cadastroFechado();

private:
    Principal &m_principal;
    Comunicacao &m_comunicacao;
    UserAccess &m_access;
    QPointer<QWidget> m_janela;
    QPointer<CadastroQDV> m_dialogo;
    std::optional<QCoro::Task<>> m_abertura;
    bool m_aberto = false;
    std::function<void(ControllerRegistry::Hooks &)> m_ganchosExtra;
    std::function<void(CadastroQDV &)> m_controlesExtra;
};
