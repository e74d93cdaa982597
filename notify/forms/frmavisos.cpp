#include "notify/forms/frmavisos.h"

#include "core/stationsettings.h"
#include "link/serialport.h"
#include "notify/notifier.h"
#include "notify/smsmodem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const std::array<NoticeKind, 4> Tipos = {NoticeKind::Alarme, NoticeKind::Fim, NoticeKind::Comunicacao, NoticeKind::Comando};
const std::array<const char *, 4> NomesTipos = {"Início de alarme", "Fim de alarme", "Falha de comunicação", "Comandos"};
const std::array<const char *, 7> NomesDias = {"Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado", "Domingo"};

QLineEdit *caixa(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

} // namespace

FrmAvisos::FrmAvisos(Notifier &notifier, const QString &stationFolder, QWidget *parent)
    : QDialog(parent), m_notifier(notifier), m_pasta(stationFolder)
{
    setObjectName(QStringLiteral("FrmAvisos"));
    setWindowTitle(QStringLiteral("Avisos por E-mail e SMS"));
    montaJanela();
    carrega();
    connect(&m_notifier, &Notifier::tested, this, [this](bool ok, const QString &reason) {
        m_enviarTeste->setEnabled(true);
        m_resultadoTeste->setText(ok ? QStringLiteral("Mensagem de teste enviada.")
                                     : QStringLiteral("Não enviada: ") + reason);
    });
}

QString FrmAvisos::mensagem() const { return m_mensagem->text(); }

void FrmAvisos::montaJanela()
{
    auto *tabs = m_abas = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("Abas"));

    // The server.
    auto *email = new QWidget(tabs);
    auto *fe = new QFormLayout(email);
    m_servidor = caixa(email, QStringLiteral("txtServidor"));
    m_porta = caixa(email, QStringLiteral("txtPorta"));
    m_porta->setValidator(new QIntValidator(1, 65535, m_porta));
    m_seguranca = new QComboBox(email);
    m_seguranca->setObjectName(QStringLiteral("cboSeguranca"));
    m_seguranca->addItem(QStringLiteral("STARTTLS (587)"), QStringLiteral("starttls"));
    m_seguranca->addItem(QStringLiteral("TLS (465)"), QStringLiteral("tls"));
    m_seguranca->addItem(QStringLiteral("Nenhuma (25, servidor local)"), QStringLiteral("nenhuma"));
    // A port left at the old security's usual one follows the new security.
    connect(m_seguranca, &QComboBox::currentIndexChanged, this, [this]() {
        static const QStringList padroes = {QStringLiteral("465"), QStringLiteral("587"), QStringLiteral("25")};
        const auto sec = EmailSettings::securityFromName(m_seguranca->currentData().toString());
        if (sec && (m_porta->text().trimmed().isEmpty() || padroes.contains(m_porta->text().trimmed())))
            m_porta->setText(QString::number(EmailSettings::defaultPort(*sec)));
    });
    m_usuario = caixa(email, QStringLiteral("txtUsuario"));
    m_senha = caixa(email, QStringLiteral("txtSenha"));
    m_senha->setEchoMode(QLineEdit::Password);
    connect(m_senha, &QLineEdit::textEdited, this, [this]() { m_senhaAlterada = true; });
    m_remetente = caixa(email, QStringLiteral("txtRemetente"));
    m_ca = caixa(email, QStringLiteral("txtArquivoCA"));
    m_ca->setPlaceholderText(QStringLiteral("vazio: os certificados do sistema"));
    fe->addRow(QStringLiteral("Servidor SMTP:"), m_servidor);
    fe->addRow(QStringLiteral("Porta:"), m_porta);
    fe->addRow(QStringLiteral("Segurança:"), m_seguranca);
    fe->addRow(QStringLiteral("Usuário:"), m_usuario);
    fe->addRow(QStringLiteral("Senha:"), m_senha);
    fe->addRow(QStringLiteral("Remetente:"), m_remetente);
    fe->addRow(QStringLiteral("Arquivo CA:"), m_ca);
    tabs->addTab(email, QStringLiteral("E-mail"));

    // The GSM modem.
    auto *sms = new QWidget(tabs);
    auto *fs = new QFormLayout(sms);
    m_smsPorta = caixa(sms, QStringLiteral("txtSmsPorta"));
    m_smsPorta->setPlaceholderText(QStringLiteral("COM3 ou /dev/ttyUSB0; vazio: sem SMS"));
    m_velocidade = caixa(sms, QStringLiteral("txtVelocidade"));
    m_velocidade->setValidator(new QIntValidator(300, 4000000, m_velocidade));
    m_pin = caixa(sms, QStringLiteral("txtPin"));
    m_pin->setEchoMode(QLineEdit::Password);
    connect(m_pin, &QLineEdit::textEdited, this, [this]() { m_pinAlterado = true; });
    fs->addRow(QStringLiteral("Porta do modem:"), m_smsPorta);
    fs->addRow(QStringLiteral("Velocidade:"), m_velocidade);
    fs->addRow(QStringLiteral("PIN do SIM:"), m_pin);
    fs->addRow(new QLabel(QStringLiteral("O PIN é tentado uma só vez por execução: um PIN recusado\n"
                                         "suspende o SMS até o programa ser reiniciado."),
                          sms));
    tabs->addTab(sms, QStringLiteral("SMS"));

    // What is notified.
    auto *avisos = new QWidget(tabs);
    auto *fa = new QFormLayout(avisos);
    m_minutos = caixa(avisos, QStringLiteral("txtMinutosSemLeitura"));
    m_minutos->setValidator(new QIntValidator(0, 100000, m_minutos));
    m_comandos = new QCheckBox(QStringLiteral("Avisar também os comandos enviados"), avisos);
    m_comandos->setObjectName(QStringLiteral("chkComandos"));
    m_feriado = new QCheckBox(QStringLiteral("Feriado conta como domingo"), avisos);
    m_feriado->setObjectName(QStringLiteral("chkFeriado"));
    fa->addRow(QStringLiteral("Minutos sem leitura (0: não avisa):"), m_minutos);
    fa->addRow(m_comandos);
    fa->addRow(m_feriado);
    tabs->addTab(avisos, QStringLiteral("Avisos"));

    // The recipients.
    auto *dest = new QWidget(tabs);
    auto *hd = new QHBoxLayout(dest);
    auto *esquerda = new QVBoxLayout;
    m_lista = new QListWidget(dest);
    m_lista->setObjectName(QStringLiteral("lstDestinatarios"));
    auto *novoBtn = new QPushButton(QStringLiteral("&Novo"), dest);
    novoBtn->setObjectName(QStringLiteral("cmdNovo"));
    auto *removeBtn = new QPushButton(QStringLiteral("&Remover"), dest);
    removeBtn->setObjectName(QStringLiteral("cmdRemover"));
    esquerda->addWidget(m_lista);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(novoBtn);
    botoes->addWidget(removeBtn);
    esquerda->addLayout(botoes);
    hd->addLayout(esquerda, 1);
    auto *editor = new QVBoxLayout;
    auto *fd = new QFormLayout;
    m_nome = caixa(dest, QStringLiteral("txtNome"));
    m_email = caixa(dest, QStringLiteral("txtEmail"));
    m_celular = caixa(dest, QStringLiteral("txtCelular"));
    m_controladores = caixa(dest, QStringLiteral("txtControladores"));
    m_controladores->setPlaceholderText(QStringLiteral("* (todos) ou Localizações separadas por ;"));
    fd->addRow(QStringLiteral("Nome:"), m_nome);
    fd->addRow(QStringLiteral("E-mail:"), m_email);
    fd->addRow(QStringLiteral("Celular:"), m_celular);
    fd->addRow(QStringLiteral("Controladores:"), m_controladores);
    editor->addLayout(fd);
    auto *ev = new QGroupBox(QStringLiteral("Eventos"), dest);
    auto *gev = new QGridLayout(ev);
    for (int i = 0; i < 4; ++i) {
        m_eventos[size_t(i)] = new QCheckBox(QString::fromUtf8(NomesTipos[size_t(i)]), ev);
        m_eventos[size_t(i)]->setObjectName(QStringLiteral("chkEvento_") + noticeKindName(Tipos[size_t(i)]));
        gev->addWidget(m_eventos[size_t(i)], i / 2, i % 2);
    }
    editor->addWidget(ev);
    auto *plantao = new QGroupBox(QStringLiteral("Plantão (faixas como 08:00-18:00;22:00-06:00)"), dest);
    auto *fp = new QFormLayout(plantao);
    m_sempre = new QCheckBox(QStringLiteral("Sempre de plantão"), plantao);
    m_sempre->setObjectName(QStringLiteral("chkSempre"));
    fp->addRow(m_sempre);
    for (int d = 0; d < 7; ++d) {
        m_dias[size_t(d)] = caixa(plantao, QStringLiteral("txt") + NotifySettings::Dias[d]);
        fp->addRow(QString::fromUtf8(NomesDias[size_t(d)]) + QLatin1Char(':'), m_dias[size_t(d)]);
    }
    connect(m_sempre, &QCheckBox::toggled, this, [this](bool on) {
        for (QLineEdit *e : m_dias)
            e->setEnabled(!on);
    });
    editor->addWidget(plantao);
    hd->addLayout(editor, 2);
    tabs->addTab(dest, QStringLiteral("Destinatários"));

    connect(novoBtn, &QPushButton::clicked, this, &FrmAvisos::novo);
    connect(removeBtn, &QPushButton::clicked, this, &FrmAvisos::remove);
    connect(m_lista, &QListWidget::currentRowChanged, this, [this](int row) {
        guardaEntrada();
        mostraEntrada(row);
    });
    connect(m_nome, &QLineEdit::textEdited, this, [this]() {
        guardaEntrada();
        atualizaLista();
    });

    // The test.
    auto *teste = new QHBoxLayout;
    m_destinoTeste = new QComboBox(this);
    m_destinoTeste->setObjectName(QStringLiteral("cboDestinoTeste"));
    m_enviarTeste = new QPushButton(QStringLiteral("Enviar &Teste"), this);
    m_enviarTeste->setObjectName(QStringLiteral("cmdEnviarTeste"));
    m_resultadoTeste = new QLabel(this);
    m_resultadoTeste->setObjectName(QStringLiteral("lblResultadoTeste"));
    m_resultadoTeste->setWordWrap(true);
    teste->addWidget(new QLabel(QStringLiteral("Teste para:"), this));
    teste->addWidget(m_destinoTeste, 1);
    teste->addWidget(m_enviarTeste);
    connect(m_enviarTeste, &QPushButton::clicked, this, &FrmAvisos::testa);

    m_mensagem = new QLabel(this);
    m_mensagem->setObjectName(QStringLiteral("lblMensagem"));
    m_mensagem->setWordWrap(true);
    m_mensagem->setStyleSheet(QStringLiteral("color: #a00000"));

    auto *fim = new QDialogButtonBox(this);
    auto *gravar = fim->addButton(QStringLiteral("&Gravar"), QDialogButtonBox::AcceptRole);
    gravar->setObjectName(QStringLiteral("cmdGravar"));
    auto *cancelar = fim->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    cancelar->setObjectName(QStringLiteral("cmdCancelar"));
    connect(gravar, &QPushButton::clicked, this, &FrmAvisos::grava);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto *v = new QVBoxLayout(this);
    v->addWidget(tabs);
    v->addLayout(teste);
    v->addWidget(m_resultadoTeste);
    v->addWidget(m_mensagem);
    v->addWidget(fim);
}

void FrmAvisos::carrega()
{
    m_lidas = NotifySettings::load(StationSettings(m_pasta));
    const EmailSettings &e = m_lidas.email;
    m_servidor->setText(e.servidor);
    {
        const QSignalBlocker b(m_seguranca); // the stored port stays as it is
        m_seguranca->setCurrentIndex(m_seguranca->findData(EmailSettings::securityName(e.seguranca)));
    }
    m_porta->setText(QString::number(e.porta));
    m_usuario->setText(e.usuario);
    m_senha->clear();
    m_senha->setPlaceholderText(e.senha.isEmpty() ? QString() : QStringLiteral("(guardada; digite para trocar)"));
    m_remetente->setText(e.remetente);
    m_ca->setText(e.arquivoCA);
    m_smsPorta->setText(m_lidas.sms.porta);
    m_velocidade->setText(QString::number(m_lidas.sms.velocidade));
    m_pin->clear();
    m_pin->setPlaceholderText(m_lidas.sms.pin.isEmpty() ? QString() : QStringLiteral("(guardado; digite para trocar)"));
    m_minutos->setText(QString::number(m_lidas.minutosSemLeitura));
    m_comandos->setChecked(m_lidas.comandos);
    m_feriado->setChecked(m_lidas.feriadoComoFimDeSemana);
    m_entradas.clear();
    for (const Recipient &r : m_lidas.destinatarios) {
        Entry en;
        en.nome = r.nome;
        en.email = r.email;
        en.celular = r.celular;
        en.controladores = r.controladores.isEmpty() ? QStringLiteral("*") : r.controladores.join(QStringLiteral("; "));
        for (int i = 0; i < 4; ++i)
            en.eventos[size_t(i)] = r.eventos.contains(Tipos[size_t(i)]);
        en.sempre = !r.horario;
        if (r.horario)
            for (int d = 0; d < 7; ++d)
                en.dias[size_t(d)] = hourRangesText((*r.horario)[size_t(d)]);
        m_entradas << en;
    }
    m_atual = -1;
    atualizaLista();
    if (!m_entradas.isEmpty())
        m_lista->setCurrentRow(0);
    else
        mostraEntrada(-1);
}

void FrmAvisos::atualizaLista()
{
    const QSignalBlocker b(m_lista);
    const QString teste = m_destinoTeste->currentText();
    while (m_lista->count() > m_entradas.size())
        delete m_lista->takeItem(m_lista->count() - 1);
    m_destinoTeste->clear();
    for (qsizetype i = 0; i < m_entradas.size(); ++i) {
        const QString nome = m_entradas[i].nome.isEmpty() ? QStringLiteral("(sem nome)") : m_entradas[i].nome;
        if (i < m_lista->count())
            m_lista->item(int(i))->setText(nome);
        else
            m_lista->addItem(nome);
        m_destinoTeste->addItem(nome, int(i));
    }
    m_lista->setCurrentRow(m_atual);
    const int t = m_destinoTeste->findText(teste);
    if (t >= 0)
        m_destinoTeste->setCurrentIndex(t);
}

void FrmAvisos::mostraEntrada(int row)
{
    m_atual = row >= 0 && row < m_entradas.size() ? row : -1;
    const Entry en = m_atual >= 0 ? m_entradas[m_atual] : Entry{};
    const bool on = m_atual >= 0;
    m_nome->setText(en.nome);
    m_email->setText(en.email);
    m_celular->setText(en.celular);
    m_controladores->setText(en.controladores);
    for (int i = 0; i < 4; ++i)
        m_eventos[size_t(i)]->setChecked(en.eventos[size_t(i)]);
    m_sempre->setChecked(en.sempre);
    for (int d = 0; d < 7; ++d) {
        m_dias[size_t(d)]->setText(en.dias[size_t(d)]);
        m_dias[size_t(d)]->setEnabled(on && !en.sempre);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{m_nome, m_email, m_celular, m_controladores, m_sempre})
        w->setEnabled(on);
    for (QCheckBox *c : m_eventos)
        c->setEnabled(on);
}

void FrmAvisos::guardaEntrada()
{
    if (m_atual < 0 || m_atual >= m_entradas.size())
        return;
    Entry &en = m_entradas[m_atual];
    en.nome = m_nome->text().trimmed();
    en.email = m_email->text().trimmed();
    en.celular = m_celular->text().trimmed();
    en.controladores = m_controladores->text().trimmed();
    for (int i = 0; i < 4; ++i)
        en.eventos[size_t(i)] = m_eventos[size_t(i)]->isChecked();
    en.sempre = m_sempre->isChecked();
    for (int d = 0; d < 7; ++d)
        en.dias[size_t(d)] = m_dias[size_t(d)]->text().trimmed();
}

void FrmAvisos::novo()
{
    guardaEntrada();
    Entry en;
    en.controladores = QStringLiteral("*");
    en.eventos = {true, true, true, false};
    m_entradas << en;
    m_atual = int(m_entradas.size()) - 1;
    atualizaLista();
    mostraEntrada(m_atual);
    m_nome->setFocus();
}

void FrmAvisos::remove()
{
    if (m_atual < 0)
        return;
    m_entradas.removeAt(m_atual);
    m_atual = std::min<int>(m_atual, int(m_entradas.size()) - 1);
    atualizaLista();
    mostraEntrada(m_atual);
}

void FrmAvisos::falha(QWidget *field, const QString &text)
{
    m_mensagem->setText(text);
    if (field) {
        for (int i = 0; i < m_abas->count(); ++i)
            if (m_abas->widget(i)->isAncestorOf(field))
                m_abas->setCurrentIndex(i);
        field->setFocus();
    }
}

std::optional<EmailSettings> FrmAvisos::servidor()
{
    EmailSettings e;
    e.servidor = m_servidor->text().trimmed();
    e.seguranca = *EmailSettings::securityFromName(m_seguranca->currentData().toString());
    bool ok = false;
    e.porta = m_porta->text().trimmed().toInt(&ok);
    e.usuario = m_usuario->text().trimmed();
    e.senha = m_senhaAlterada ? m_senha->text() : m_lidas.email.senha;
    e.remetente = m_remetente->text().trimmed();
    e.arquivoCA = m_ca->text().trimmed();
    if (!e.servidor.isEmpty() && !validHost(e.servidor)) {
        falha(m_servidor, QStringLiteral("Servidor SMTP: \"%1\" não é um nome de servidor.").arg(e.servidor));
        return std::nullopt;
    }
    if (!ok || e.porta < 1 || e.porta > 65535) {
        falha(m_porta, QStringLiteral("Porta: um número de 1 a 65535."));
        return std::nullopt;
    }
    if (!e.servidor.isEmpty() && !validEmail(e.remetente)) {
        falha(m_remetente, QStringLiteral("Remetente: \"%1\" não é um endereço de e-mail.").arg(e.remetente));
        return std::nullopt;
    }
    return e;
}

std::optional<NotifySettings> FrmAvisos::coleta()
{
    guardaEntrada();
    NotifySettings s = m_lidas;
    const std::optional<EmailSettings> e = servidor();
    if (!e)
        return std::nullopt;
    s.email = *e;
    bool ok = false;
    s.minutosSemLeitura = m_minutos->text().trimmed().toInt(&ok);
    if (!ok || s.minutosSemLeitura < 0) {
        falha(m_minutos, QStringLiteral("Minutos sem leitura: um número inteiro, 0 para não avisar."));
        return std::nullopt;
    }
    s.sms.porta = m_smsPorta->text().trimmed();
    if (!s.sms.porta.isEmpty() && smsPortPath(s.sms.porta, m_pasta).isEmpty()) {
        falha(m_smsPorta, QStringLiteral("Porta do modem: \"%1\" não é COMn nem um caminho de dispositivo.").arg(s.sms.porta));
        return std::nullopt;
    }
    if (!s.sms.porta.isEmpty() &&
        m_notifier.controllerLines().contains(DispositivoPorta(smsPortPath(s.sms.porta, m_pasta)))) {
        falha(m_smsPorta, QStringLiteral("Porta do modem: %1 é a porta dos controladores.").arg(s.sms.porta));
        return std::nullopt;
    }
    s.sms.velocidade = m_velocidade->text().trimmed().toInt(&ok);
    if (!ok || s.sms.velocidade < 300) {
        falha(m_velocidade, QStringLiteral("Velocidade: bits por segundo, como 115200."));
        return std::nullopt;
    }
    s.sms.pin = m_pinAlterado ? m_pin->text().trimmed() : m_lidas.sms.pin;
    static const QRegularExpression pin(QStringLiteral("^([0-9]{4,8})?$"));
    if (!pin.match(s.sms.pin).hasMatch()) {
        falha(m_pin, QStringLiteral("PIN do SIM: de 4 a 8 dígitos."));
        return std::nullopt;
    }
    s.comandos = m_comandos->isChecked();
    s.feriadoComoFimDeSemana = m_feriado->isChecked();
    s.destinatarios.clear();
    for (qsizetype i = 0; i < m_entradas.size(); ++i) {
        const Entry &en = m_entradas[i];
        const auto erro = [&](QWidget *field, const QString &text) {
            m_lista->setCurrentRow(int(i));
            falha(field, QStringLiteral("Destinatário %1, %2").arg(i + 1).arg(text));
        };
        Recipient r;
        r.nome = en.nome;
        r.email = en.email;
        r.celular = en.celular;
        if (r.nome.isEmpty())
            return erro(m_nome, QStringLiteral("Nome: falta o nome.")), std::nullopt;
        if (r.email.isEmpty() && r.celular.isEmpty())
            return erro(m_email, QStringLiteral("E-mail: falta o e-mail ou o celular.")), std::nullopt;
        if (!r.email.isEmpty() && !validEmail(r.email))
            return erro(m_email, QStringLiteral("E-mail: \"%1\" não é um endereço de e-mail.").arg(r.email)), std::nullopt;
        if (!r.celular.isEmpty() && !validMobile(r.celular))
            return erro(m_celular, QStringLiteral("Celular: \"%1\" não é um número de celular.").arg(r.celular)),
                   std::nullopt;
        for (int k = 0; k < 4; ++k)
            if (en.eventos[size_t(k)])
                r.eventos << Tipos[size_t(k)];
        if (r.eventos.isEmpty())
            return erro(m_eventos[0], QStringLiteral("Eventos: marque ao menos um.")), std::nullopt;
        if (!en.controladores.isEmpty() && en.controladores != QLatin1String("*"))
            for (const QString &c : en.controladores.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!c.trimmed().isEmpty())
                    r.controladores << c.trimmed();
        if (!en.sempre) {
            std::array<QList<HourRange>, 7> h;
            for (int d = 0; d < 7; ++d) {
                const auto faixas = parseHourRanges(en.dias[size_t(d)]);
                if (!faixas)
                    return erro(m_dias[size_t(d)], QStringLiteral("%1: \"%2\" não é uma lista de faixas como 08:00-18:00;22:00-06:00.")
                                                       .arg(QString::fromUtf8(NomesDias[size_t(d)]), en.dias[size_t(d)])),
                           std::nullopt;
                h[size_t(d)] = *faixas;
            }
            r.horario = h;
        }
        s.destinatarios << r;
    }
    return s;
}

void FrmAvisos::grava()
{
    const std::optional<NotifySettings> s = coleta();
    if (!s)
        return;
    StationSettings ini(m_pasta);
    QString error;
    if (!s->save(ini, &error)) {
        falha(nullptr, error);
        return;
    }
    m_notifier.reload();
    accept();
}

void FrmAvisos::testa()
{
    guardaEntrada();
    const std::optional<EmailSettings> e = servidor();
    if (!e)
        return;
    const int i = m_destinoTeste->currentData().toInt();
    if (m_destinoTeste->currentIndex() < 0 || i < 0 || i >= m_entradas.size()) {
        falha(m_destinoTeste, QStringLiteral("Teste para: escolha um destinatário."));
        return;
    }
    // By e-mail when the recipient has an address, else by SMS.
    const QString para = m_entradas[i].email;
    if (para.isEmpty() && !m_entradas[i].celular.isEmpty()) {
        const QString numero = m_entradas[i].celular;
        const QString porta = m_smsPorta->text().trimmed();
        if (!validMobile(numero)) {
            falha(m_celular, QStringLiteral("Celular: \"%1\" não é um número de celular.").arg(numero));
            return;
        }
        if (smsPortPath(porta, m_pasta).isEmpty()) {
            falha(m_smsPorta, QStringLiteral("Porta do modem: falta a porta do modem."));
            return;
        }
        SmsSettings modem;
        modem.porta = porta;
        modem.velocidade = m_velocidade->text().trimmed().toInt();
        modem.pin = m_pinAlterado ? m_pin->text().trimmed() : m_lidas.sms.pin;
        m_mensagem->clear();
        m_enviarTeste->setEnabled(false);
        m_resultadoTeste->setText(QStringLiteral("Enviando o SMS de teste para %1...").arg(numero));
        m_notifier.sendTestSms(modem, numero);
        return;
    }
    if (!validEmail(para)) {
        falha(m_email, QStringLiteral("E-mail: \"%1\" não é um endereço de e-mail.").arg(para));
        return;
    }
    if (!e->configured()) {
        falha(m_servidor, QStringLiteral("Servidor SMTP: falta o servidor."));
        return;
    }
    m_mensagem->clear();
    m_enviarTeste->setEnabled(false);
    m_resultadoTeste->setText(QStringLiteral("Enviando a mensagem de teste para %1...").arg(para));
    m_notifier.sendTest(*e, para);
}
