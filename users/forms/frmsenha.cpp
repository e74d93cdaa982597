#include "users/forms/frmsenha.h"

#include "users/access.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

FrmSenha::FrmSenha(PasswordPrompt &prompt, QWidget *parent)
    : QDialog(parent), m_prompt(prompt), m_labDescr(new QLabel(this)), m_texto(new QLineEdit(this))
{
    setObjectName(QStringLiteral("FrmSenha"));
    setWindowTitle(QStringLiteral("Senha de Acesso"));
    m_labDescr->setObjectName(QStringLiteral("LabDescr"));
    m_texto->setObjectName(QStringLiteral("TxtSenha"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_labDescr);
    layout->addWidget(m_texto);
    m_texto->installEventFilter(this);
    connect(&m_prompt, &PasswordPrompt::passoMudou, this, &FrmSenha::mostra);
    connect(&m_prompt, &PasswordPrompt::fechada, this, [this]() {
        m_texto->clear();
        // Closed from the event loop: whoever awaits the window may then
        // drop the prompt, which is still finishing its step.
        const int r = m_prompt.result() == PasswordPrompt::Result::Granted ? Accepted : Rejected;
        QMetaObject::invokeMethod(this, [this, r]() { QDialog::done(r); }, Qt::QueuedConnection);
    });
    mostra();
    setFixedWidth(260);
}

FrmSenha::~FrmSenha() = default;

void FrmSenha::mostra()
{
    m_labDescr->setText(m_prompt.LabDescr());
    m_texto->clear();
    m_texto->setEchoMode(m_prompt.mascarado() ? QLineEdit::Password : QLineEdit::Normal);
    m_texto->setFocus();
}

bool FrmSenha::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_texto && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The typed text leaves the box at once: a password is kept
            // only for its check.
            QString typed = m_texto->text();
            m_texto->clear();
            m_enter.emplace(m_prompt.Enter(std::move(typed)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmSenha::reject()
{
    // Esc and the close box refuse; the window closes once, when the
    // prompt says so.
    m_texto->clear();
    m_prompt.Cancela();
}
