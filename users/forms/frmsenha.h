#pragma once

#include <QDialog>

#include <optional>

#include <qcoro/qcorotask.h>

class PasswordPrompt;
class QLabel;
class QLineEdit;

// "Senha de Acesso": the caption line LabDescr and the text box TxtSenha of
// a password prompt. Enter hands the text to the prompt; Esc or the close
// box refuse.
class FrmSenha : public QDialog
{
    Q_OBJECT

public:
    FrmSenha(PasswordPrompt &prompt, QWidget *parent = nullptr);
    ~FrmSenha() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void mostra();

    PasswordPrompt &m_prompt;
    QLabel *m_labDescr;
    QLineEdit *m_texto;
    std::optional<QCoro::Task<>> m_enter;
};
