/*
 * Builds the dialog for users and password flags on top of UserRegistry, which holds the state. A
 * click or an Enter goes to the registry, the registry changes its members and emits mudou, and
 * mostra copies those members back into the widgets. Closing takes a similar path: OK, Cancelar,
 * Esc and the close box call the registry, and the dialog ends when the signal fechar comes back.
 * The registry is held by reference, so it has to outlive the use of the dialog.
 */
#include "users/forms/frmcadsenha.h"

#include "core/forms/window.h"
#include "users/registry.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The order has to match CamposDireitos, because a caption's position is the index handed to
// setDireito. "Cadastrar Senhas" is fifth, so index 4, and stands for the field EditSenhas.
const std::array<const char *, 6> LegendasDireitos = {"Editar Tela e Config. diversas", "Editar histórico",
                                                      "Enviar comandos de leitura", "Configurar Controladores",
                                                      "Cadastrar Senhas", "Acesso ao Histórico"};
// "Cadastrar Senhas" has no flag, so the two lists part at the end: "Acesso ao Histórico" is index
// 4 here but index 5 among the rights.
const std::array<const char *, 5> LegendasAcessos = {"Editar Tela e Config. diversas", "Editar histórico",
                                                     "Enviar comandos de leitura", "Configurar Controladores",
                                                     "Acesso ao Histórico"};

} // namespace

// The widgets start without a parent. The layouts and tab pages they are put in make them
// descendants of the dialog, which then deletes them, so the destructor has nothing to do.
FrmCadSenha::FrmCadSenha(UserRegistry &registry, QWidget *parent)
    : QDialog(parent), m_registry(registry), m_txtNome(new QLineEdit), m_label1(new QLabel),
      m_anterior(new QPushButton(QStringLiteral("<"))), m_proximo(new QPushButton(QStringLiteral(">"))),
      m_novo(new QPushButton), m_retirar(new QPushButton(QStringLiteral("Retirar do Cadastro")))
{
    setObjectName(QStringLiteral("FrmCadSenha"));
    setWindowTitle(QStringLiteral("Cadastro de Senhas"));
    m_txtNome->setObjectName(QStringLiteral("TxtNome"));
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_anterior->setObjectName(QStringLiteral("CmdAnterior"));
    m_proximo->setObjectName(QStringLiteral("CmdProximo"));
    m_novo->setObjectName(QStringLiteral("CmdNovo"));
    m_retirar->setObjectName(QStringLiteral("CmdRetirar"));
    // In a QDialog push buttons are auto-default, and Enter in the text box would press one of
    // them. With this off, Enter is left to eventFilter.
    m_anterior->setAutoDefault(false);
    m_proximo->setAutoDefault(false);
    m_novo->setAutoDefault(false);
    m_retirar->setAutoDefault(false);
    new LimitadorTexto(m_txtNome, 15);
    m_txtNome->installEventFilter(this);

    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("SSTab1"));

    auto *cadastro = new QWidget;
    auto *usuarios = new QGroupBox(QStringLiteral(" Usuários "));
    auto *u = new QVBoxLayout(usuarios);
    u->addWidget(m_label1);
    auto *nome = new QHBoxLayout;
    nome->addWidget(m_anterior);
    nome->addWidget(m_txtNome, 1);
    nome->addWidget(m_proximo);
    u->addLayout(nome);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(m_novo);
    botoes->addWidget(m_retirar);
    u->addLayout(botoes);
    auto *locais = new QGroupBox(QStringLiteral(" Locais permitidos ao usuário "));
    auto *l = new QVBoxLayout(locais);
    for (size_t i = 0; i < m_direitos.size(); ++i) {
        m_direitos[i] = new QCheckBox(QString::fromUtf8(LegendasDireitos[i]));
        m_direitos[i]->setObjectName(QStringLiteral("ChkDireito%1").arg(i + 1));
        l->addWidget(m_direitos[i]);
        // The index is captured by value because the handler outlives the loop. A tick only
        // changes the registry's array; it reaches the record in the last step of a creation.
        connect(m_direitos[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!m_mostrando)
                m_registry.setDireito(int(i), on);
        });
    }
    auto *c = new QVBoxLayout(cadastro);
    c->addWidget(usuarios);
    c->addWidget(locais);
    tabs->addTab(cadastro, QStringLiteral("Cadastro"));

    auto *geral = new QWidget;
    auto *comSenha = new QGroupBox(QStringLiteral(" Locais com senha "));
    auto *g = new QVBoxLayout(comSenha);
    for (size_t i = 0; i < m_acessos.size(); ++i) {
        m_acessos[i] = new QCheckBox(QString::fromUtf8(LegendasAcessos[i]));
        m_acessos[i]->setObjectName(QStringLiteral("ChkAcesso%1").arg(i + 1));
        g->addWidget(m_acessos[i]);
        connect(m_acessos[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!m_mostrando)
                m_registry.setAcesso(int(i), on);
        });
    }
    auto *gl = new QVBoxLayout(geral);
    gl->addWidget(comSenha);
    gl->addStretch();
    tabs->addTab(geral, QStringLiteral("  Geral  "));

    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setAutoDefault(false);
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"));
    cancelar->setObjectName(QStringLiteral("CmdCancelar"));
    cancelar->setAutoDefault(false);
    auto *fim = new QHBoxLayout;
    fim->addStretch();
    fim->addWidget(ok);
    fim->addWidget(cancelar);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(fim);

    connect(m_anterior, &QPushButton::clicked, this, [this]() { m_registry.anterior(); });
    connect(m_proximo, &QPushButton::clicked, this, [this]() { m_registry.proximo(); });
    connect(m_novo, &QPushButton::clicked, this, &FrmCadSenha::novo);
    connect(m_retirar, &QPushButton::clicked, this, [this]() { m_registry.retirar(); });
    connect(ok, &QPushButton::clicked, this, [this]() { m_registry.ok(); });
    connect(cancelar, &QPushButton::clicked, this, [this]() { m_registry.cancelar(); });
    connect(&m_registry, &UserRegistry::mudou, this, &FrmCadSenha::mostra);
    connect(&m_registry, &UserRegistry::fechar, this, [this]() {
        // The box may still hold a typed password. Cancelar ends with Accepted too, as the
        // registry has already stored or dropped its data before it emits fechar.
        m_txtNome->clear();
        // Closed from the event loop, after the registry's step has ended.
        QMetaObject::invokeMethod(this, [this]() { QDialog::done(Accepted); }, Qt::QueuedConnection);
    });
    // A mudou emitted before the connection above is lost, so the first fill is made by hand from
    // whatever the registry holds now.
    mostra();
}

FrmCadSenha::~FrmCadSenha() = default;

void FrmCadSenha::novo()
{
    // Read the text before the call: the registry runs up to its first wait inside CmdNovo_Click,
    // and its mudou makes mostra overwrite the box.
    QString typed = m_txtNome->text();
    m_passo.emplace(m_registry.CmdNovo_Click(std::move(typed)));
}

void FrmCadSenha::mostra()
{
    // setChecked emits toggled just as a click does. While this flag is set the handlers ignore
    // it, so showing a user is not taken for the operator's own ticks.
    m_mostrando = true;
    const UserRegistry &r = m_registry;
    m_label1->setText(r.Label1);
    m_txtNome->setEchoMode(r.TxtNomeMascarado ? QLineEdit::Password : QLineEdit::Normal);
    m_txtNome->setText(r.TxtNome);
    m_txtNome->setEnabled(r.TxtNomeHabilitado);
    m_novo->setText(r.CmdNovo);
    m_anterior->setEnabled(r.CmdAnteriorHabilitado);
    m_retirar->setEnabled(r.CmdRetirarHabilitado);
    for (size_t i = 0; i < m_direitos.size(); ++i)
        m_direitos[i]->setChecked(r.Direitos[i]);
    for (size_t i = 0; i < m_acessos.size(); ++i)
        m_acessos[i]->setChecked(r.Acessos[i]);
    // The cursor goes back to the box for the typed steps. In the rights step the box is disabled
    // and the focus stays where it is.
    if (r.passo() != UserRegistry::Passo::Navegando && r.TxtNomeHabilitado)
        m_txtNome->setFocus();
    m_mostrando = false;
}

bool FrmCadSenha::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in TxtNome drives the creation steps while they run.
    if (watched == m_txtNome && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both the main and the keypad Enter count. While browsing, the key passes on and starts
        // no new user; that takes a click on CmdNovo.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && m_registry.passo() != UserRegistry::Passo::Navegando) {
            novo();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmCadSenha::reject()
{
    // QDialog::reject is not called, so the window stays open until the registry has dropped a
    // half-made record and emitted fechar.
    m_registry.cancelar();
}
