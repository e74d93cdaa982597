#pragma once

#include <QDialog>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UserRegistry;

// "Cadastro de Senhas": the users with their rights (tab "Cadastro") and the
// password flags (tab "  Geral  "). It shows the registry's state and hands
// it the operator's actions.
class FrmCadSenha : public QDialog
{
    Q_OBJECT

public:
    FrmCadSenha(UserRegistry &registry, QWidget *parent = nullptr);
    ~FrmCadSenha() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void mostra();
    void novo();

    UserRegistry &m_registry;
    QLineEdit *m_txtNome;
    QLabel *m_label1;
    QPushButton *m_anterior;
    QPushButton *m_proximo;
    QPushButton *m_novo;
    QPushButton *m_retirar;
    std::array<QCheckBox *, 6> m_direitos{};
    std::array<QCheckBox *, 5> m_acessos{};
    std::optional<QCoro::Task<>> m_passo;
    bool m_mostrando = false;
};
