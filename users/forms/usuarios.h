#pragma once

#include "users/access.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class Form1;
class Principal;
class QWidget;

// The program's users and rights, put together on the main window's engine:
// the access engine, the two windows it shows, and the menu entries
// "&Cancelar Senha" and "&Cadastrar Usuários". The other parts ask for a
// password through acessos().
class Usuarios : public QObject, public UserAccess::Windows
{
    Q_OBJECT

public:
    explicit Usuarios(Principal &principal, QObject *parent = nullptr);
    ~Usuarios() override;

    UserAccess &acessos() { return *m_access; }
    void ligaJanela(Form1 &window);

    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override;
    QCoro::Task<> mostraCadastro(UserRegistry *registry) override;

private:
    std::unique_ptr<UserAccess> m_access;
    QPointer<QWidget> m_janela;
    std::optional<QCoro::Task<>> m_cadastro;
};
