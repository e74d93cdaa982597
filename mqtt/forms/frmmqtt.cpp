#include "mqtt/forms/frmmqtt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QLineEdit *caixa(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

} // namespace

FrmMqtt::FrmMqtt(QString stationFolder, QWidget *parent) : QWidget(parent), m_pasta(std::move(stationFolder))
{
    setObjectName(QStringLiteral("FrmMqtt"));
    setWindowTitle(QStringLiteral("Publicação MQTT"));

    m_ativo = new QCheckBox(QStringLiteral("Publicar as leituras, os alarmes e o estado no servidor MQTT"), this);
    m_ativo->setObjectName(QStringLiteral("ChkAtivo"));
    m_servidor = caixa(QStringLiteral("TxtServidor"), this);
    m_porta = new QSpinBox(this);
    m_porta->setObjectName(QStringLiteral("TxtPorta"));
    m_porta->setRange(1, 65535);
    m_tls = new QCheckBox(QStringLiteral("Conexão segura (TLS)"), this);
    m_tls->setObjectName(QStringLiteral("ChkTLS"));
    m_ca = caixa(QStringLiteral("TxtArquivoCA"), this);
    m_certificado = caixa(QStringLiteral("TxtCertificadoCliente"), this);
    m_chave = caixa(QStringLiteral("TxtChaveCliente"), this);
    m_usuario = caixa(QStringLiteral("TxtUsuario"), this);
    m_senha = caixa(QStringLiteral("TxtSenha"), this);
    m_senha->setEchoMode(QLineEdit::Password);
    m_clienteId = caixa(QStringLiteral("TxtClienteId"), this);
    m_topico = caixa(QStringLiteral("TxtTopicoBase"), this);
    m_qos = new QComboBox(this);
    m_qos->setObjectName(QStringLiteral("CboQoS"));
    m_qos->addItems({QStringLiteral("0 - no máximo uma vez"), QStringLiteral("1 - ao menos uma vez"),
                     QStringLiteral("2 - exatamente uma vez")});
    m_limite = new QSpinBox(this);
    m_limite->setObjectName(QStringLiteral("TxtLimiteFila"));
    m_limite->setRange(100, 10000000);
    m_limite->setSingleStep(1000);
    m_noCliente = new QCheckBox(QStringLiteral("Publicar também quando a estação é cliente da rede"), this);
    m_noCliente->setObjectName(QStringLiteral("ChkNoCliente"));

    auto *form = new QFormLayout;
    form->addRow(m_ativo);
    form->addRow(QStringLiteral("Servidor:"), m_servidor);
    form->addRow(QStringLiteral("Porta:"), m_porta);
    form->addRow(m_tls);
    form->addRow(QStringLiteral("Arquivo da CA:"), m_ca);
    form->addRow(QStringLiteral("Certificado do cliente:"), m_certificado);
    form->addRow(QStringLiteral("Chave do cliente:"), m_chave);
    form->addRow(QStringLiteral("Usuário:"), m_usuario);
    form->addRow(QStringLiteral("Senha:"), m_senha);
    form->addRow(QStringLiteral("Identificador do cliente:"), m_clienteId);
    form->addRow(QStringLiteral("Tópico base:"), m_topico);
    form->addRow(QStringLiteral("QoS:"), m_qos);
    form->addRow(QStringLiteral("Limite da fila (mensagens):"), m_limite);
    form->addRow(m_noCliente);

    m_resposta = new QLabel(this);
    m_resposta->setObjectName(QStringLiteral("LabResposta"));
    m_resposta->setWordWrap(true);
    m_testar = new QPushButton(QStringLiteral("Testar Conexão"), this);
    m_testar->setObjectName(QStringLiteral("CmdTestar"));
    auto *gravar = new QPushButton(QStringLiteral("Gravar"), this);
    gravar->setObjectName(QStringLiteral("CmdGravar"));
    auto *sair = new QPushButton(QStringLiteral("Sair"), this);
    sair->setObjectName(QStringLiteral("CmdSair"));
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(m_testar);
    botoes->addStretch();
    botoes->addWidget(gravar);
    botoes->addWidget(sair);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_resposta);
    layout->addLayout(botoes);

    // The port follows TLS while it is the usual one; the certificate
    // files matter with TLS only.
    connect(m_tls, &QCheckBox::toggled, this, [this](bool on) {
        if (m_porta->value() == MqttSettings::defaultPort(!on))
            m_porta->setValue(MqttSettings::defaultPort(on));
        for (QLineEdit *e : {m_ca, m_certificado, m_chave})
            e->setEnabled(on);
    });
    setMinimumWidth(520);
    connect(m_testar, &QPushButton::clicked, this, [this]() {
        m_testar->setEnabled(false);
        m_resposta->setText(QStringLiteral("Conectando..."));
        Q_EMIT testar(valores());
    });
    connect(gravar, &QPushButton::clicked, this, [this]() { grava(); });
    connect(sair, &QPushButton::clicked, this, &QWidget::close);

    m_lidos = MqttSettings::read(m_pasta);
    preenche(m_lidos);
}

void FrmMqtt::preenche(const MqttSettings &s)
{
    m_ativo->setChecked(s.ativo);
    m_servidor->setText(s.servidor);
    m_tls->setChecked(s.tls);
    m_porta->setValue(s.porta);
    for (QLineEdit *e : {m_ca, m_certificado, m_chave})
        e->setEnabled(s.tls);
    m_ca->setText(s.arquivoCA);
    m_certificado->setText(s.certificadoCliente);
    m_chave->setText(s.chaveCliente);
    m_usuario->setText(s.usuario);
    m_senha->clear();
    m_senha->setPlaceholderText(s.senha.isEmpty() ? QString() : QStringLiteral("(gravada; em branco, fica a mesma)"));
    m_clienteId->setText(s.clienteId);
    m_topico->setText(s.topicoBase);
    m_qos->setCurrentIndex(s.qos);
    m_limite->setValue(s.limiteFila);
    m_noCliente->setChecked(s.noCliente);
}

MqttSettings FrmMqtt::valores() const
{
    MqttSettings s = m_lidos;
    s.ativo = m_ativo->isChecked();
    s.servidor = m_servidor->text().trimmed();
    s.porta = m_porta->value();
    s.tls = m_tls->isChecked();
    s.arquivoCA = m_ca->text().trimmed();
    s.certificadoCliente = m_certificado->text().trimmed();
    s.chaveCliente = m_chave->text().trimmed();
    s.usuario = m_usuario->text();
    if (!m_senha->text().isEmpty())
        s.senha = m_senha->text();
    s.clienteId = m_clienteId->text().trimmed();
    if (s.clienteId.isEmpty())
        s.clienteId = MqttSettings::defaultClientId(m_pasta);
    s.topicoBase = m_topico->text().trimmed();
    while (s.topicoBase.endsWith(QLatin1Char('/')))
        s.topicoBase.chop(1);
    if (s.topicoBase.isEmpty())
        s.topicoBase = MqttSettings::defaultTopicBase(m_pasta);
    s.qos = m_qos->currentIndex();
    s.limiteFila = m_limite->value();
    s.noCliente = m_noCliente->isChecked();
    return s;
}

void FrmMqtt::mostraResposta(const QString &text, bool ok)
{
    m_testar->setEnabled(true);
    m_resposta->setText(text);
    m_resposta->setStyleSheet(ok ? QStringLiteral("color: darkgreen") : QStringLiteral("color: darkred"));
}

bool FrmMqtt::grava()
{
    const MqttSettings s = valores();
    if (s.ativo && s.servidor.isEmpty()) {
        mostraResposta(QStringLiteral("Informe o servidor MQTT."), false);
        m_servidor->setFocus();
        return false;
    }
    if (s.topicoBase.contains(QLatin1Char('+')) || s.topicoBase.contains(QLatin1Char('#'))) {
        mostraResposta(QStringLiteral("O tópico base não pode conter \"+\" nem \"#\"."), false);
        m_topico->setFocus();
        return false;
    }
    QString erro;
    if (!s.write(m_pasta, &erro)) {
        mostraResposta(erro, false);
        return false;
    }
    m_lidos = s;
    preenche(s);
    mostraResposta(QStringLiteral("Configuração gravada."), true);
    Q_EMIT gravado();
    return true;
}
