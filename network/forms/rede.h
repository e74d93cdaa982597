#pragma once

#include "network/networkmode.h"

#include <QObject>
#include <QPointer>

#include <list>
#include <memory>

#include <qcoro/qcorotask.h>

class CadastroQDV;
class Comunicacao;
class Editors;
class OperatorTools;
class Principal;
class QCheckBox;
class QLineEdit;
class QPushButton;
class UserAccess;

// The network mode put together on the main window's engine: the station's
// role filled into the cycle, protocol and store, the mirror on Timer8, the
// start-up seam, and the registry's network fields in the frame "Geral" of
// its tab "Config.".
class Rede : public QObject
{
    Q_OBJECT

public:
    Rede(Principal &principal, Comunicacao &comunicacao, UserAccess &access, QObject *parent = nullptr);
    ~Rede() override;

    NetworkMode &modo() { return *m_modo; }

    // The registry's network fields, and the operator tools' role.
    void ligaEditores(Editors &editors);
    void ligaFerramentas(OperatorTools &tools);

    // The network fields on a registry dialog (their values as loaded).
    void adicionaCampos(CadastroQDV &dlg);

private:
    // The role read again; a client checks the server's controllers.
    void carrega();
    QCoro::Task<> confere();
    QCoro::Task<> clicaCliente(bool marcado);
    void procura(QLineEdit *campo);
    void avisaSemRedeCfg();
    void guarda();

    Principal &m_principal;
    Comunicacao &m_comunicacao;
    UserAccess &m_access;
    std::unique_ptr<NetworkMode> m_modo;
    NetworkMode::Campos m_campos;
    QPointer<CadastroQDV> m_dialogo;
    QPointer<QCheckBox> m_chkCliente;
    QPointer<QLineEdit> m_txtLocal;
    QPointer<QLineEdit> m_txtDir;
    QPointer<QPushButton> m_cmdLocal;
    QPointer<QPushButton> m_cmdDir;
    QPointer<OperatorTools> m_ferramentas;
    std::list<QCoro::Task<>> m_tarefas;
};
