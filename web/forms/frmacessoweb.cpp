#include "web/forms/frmacessoweb.h"

#include "core/stationsettings.h"
#include "web/sessions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FrmAcessoWeb::FrmAcessoWeb(StationSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Acesso pela Web"));
    setObjectName(QStringLiteral("FrmAcessoWeb"));
    m_settings.reload();
    m_lidas = WebSettings::load(m_settings);
    m_token = m_lidas.Token;

    auto *form = new QFormLayout;
    m_ativo = new QCheckBox(QStringLiteral("Atender navegadores"), this);
    m_ativo->setObjectName(QStringLiteral("ChkAtivo"));
    m_ativo->setChecked(m_lidas.Ativo);
    form->addRow(QStringLiteral("Ativo:"), m_ativo);
    const auto caixa = [this, form](const QString &nome, const QString &rotulo, const QString &valor) {
        auto *e = new QLineEdit(valor, this);
        e->setObjectName(nome);
        form->addRow(rotulo, e);
        return e;
    };
    m_endereco = caixa(QStringLiteral("TxtEndereco"), QStringLiteral("Endereço:"), m_lidas.Endereco);
    m_porta = caixa(QStringLiteral("TxtPorta"), QStringLiteral("Porta:"), QString::number(m_lidas.Porta));
    m_porta->setValidator(new QIntValidator(1, 65535, m_porta));
    m_porta->setMaxLength(5);
    m_certificado = caixa(QStringLiteral("TxtCertificado"), QStringLiteral("Certificado (PEM):"), m_lidas.Certificado);
    m_chave = caixa(QStringLiteral("TxtChavePrivada"), QStringLiteral("Chave privada (PEM):"), m_lidas.ChavePrivada);
    m_url = new QLabel(this);
    m_url->setObjectName(QStringLiteral("LabEndereco"));
    m_url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Abrir no navegador:"), m_url);

    auto *gera = new QPushButton(QStringLiteral("Gerar token da API"), this);
    gera->setObjectName(QStringLiteral("CmdToken"));
    m_tokenNovo = new QLineEdit(this);
    m_tokenNovo->setObjectName(QStringLiteral("TxtToken"));
    m_tokenNovo->setReadOnly(true);
    m_tokenNovo->setPlaceholderText(m_lidas.Token.isEmpty() ? QStringLiteral("nenhum token") : QStringLiteral("token já gerado (não é mostrado de novo)"));
    form->addRow(gera, m_tokenNovo);

    m_mensagem = new QLabel(this);
    m_mensagem->setObjectName(QStringLiteral("LabMensagem"));
    m_mensagem->setWordWrap(true);

    auto *botoes = new QDialogButtonBox(this);
    QPushButton *ok = botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("CmdOk"));
    QPushButton *cancela = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancela->setObjectName(QStringLiteral("CmdCancelar"));

    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(m_mensagem);
    v->addWidget(botoes);

    for (QLineEdit *e : {m_endereco, m_porta, m_certificado, m_chave})
        connect(e, &QLineEdit::textChanged, this, &FrmAcessoWeb::mostraEndereco);
    connect(gera, &QPushButton::clicked, this, &FrmAcessoWeb::geraToken);
    connect(ok, &QPushButton::clicked, this, &FrmAcessoWeb::ok);
    connect(cancela, &QPushButton::clicked, this, &QDialog::reject);
    mostraEndereco();
}

FrmAcessoWeb::~FrmAcessoWeb() = default;

WebSettings FrmAcessoWeb::valores() const
{
    WebSettings w;
    w.Ativo = m_ativo->isChecked();
    w.Endereco = m_endereco->text().trimmed();
    w.Porta = m_porta->text().toInt();
    w.Certificado = m_certificado->text().trimmed();
    w.ChavePrivada = m_chave->text().trimmed();
    w.Token = m_token;
    return w;
}

void FrmAcessoWeb::mostraEndereco()
{
    const WebSettings w = valores();
    m_url->setText(w.problema().isEmpty() ? w.url() : QString());
}

void FrmAcessoWeb::geraToken()
{
    // Shown here once; the settings keep only its hash.
    const QByteArray token = WebSessions::chaveAleatoria();
    m_token = WebSessions::hashToken(token);
    m_tokenNovo->setText(QString::fromLatin1(token));
    m_mensagem->setText(QStringLiteral("Copie o token agora: ele não será mostrado de novo. Vale depois de OK."));
}

void FrmAcessoWeb::ok()
{
    const WebSettings w = valores();
    const QString problema = w.problema();
    if (w.Ativo && !problema.isEmpty()) {
        m_mensagem->setText(problema);
        return;
    }
    QString erro;
    if (!w.save(m_settings, &erro)) {
        m_mensagem->setText(erro);
        return;
    }
    Q_EMIT gravadas();
    accept();
}
