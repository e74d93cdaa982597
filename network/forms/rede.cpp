/*
 * Fits the network role onto the running station. Construction builds a NetworkMode over the
 * cycle, link and store of Comunicacao, plugs it into the hooks there and reads the role; from
 * then on each Timer8 tick starts one look at the server's last reading. For the registry it loads
 * the network fields into m_campos at opening, shows them as widgets on the dialog, and at closing
 * writes REDE.CFG, stores the fields and reads the role again. Coroutines started here are kept in
 * m_tarefas until they are ready. The widgets are held by QPointer, because the dialog may be gone
 * while the object lives on.
 */
#include "network/forms/rede.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "editors/forms/cadastroqdv.h"
#include "editors/forms/editors.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/pagehooks.h"
#include "tools/forms/operatortools.h"
#include "users/access.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace {

const QString Titulo = QStringLiteral("Cadastro dos Controladores");
const QString CampoLocal = QStringLiteral("Local de Rede Neste Comp.:");
const QString CampoDir = QStringLiteral("Local de Rede no Servidor");

// Greys or restores a field. The colour goes into all three palette groups, so it stays the same
// when the window loses focus or the field is disabled.
void pinta(QLineEdit *e, bool habilitado)
{
    e->setEnabled(habilitado);
    // Disabled: the grey &HE0E0E0; enabled: the window's normal background.
    QPalette p = e->palette();
    // The normal colour comes from a fresh application palette, not from the field's own, which
    // may still hold the grey of an earlier call.
    const QColor fundo = habilitado ? QPalette().color(QPalette::Active, QPalette::Base) : QColor(0xE0, 0xE0, 0xE0);
    p.setColor(QPalette::Active, QPalette::Base, fundo);
    p.setColor(QPalette::Inactive, QPalette::Base, fundo);
    p.setColor(QPalette::Disabled, QPalette::Base, fundo);
    e->setPalette(p);
}

// Tells whether the folder, resolved as the network code resolves it, holds a REDE.CFG right now.
// An empty, relative or unusable path gives false.
bool temRedeCfg(const QString &folder)
{
    const QString pasta = NetworkMode::resolve(folder);
    return !pasta.isEmpty() && QFileInfo(Files::findFile(QDir(pasta), QStringLiteral("REDE.CFG"))).isFile();
}

} // namespace

Rede::Rede(Principal &principal, Comunicacao &comunicacao, UserAccess &access, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_access(access)
{
    m_modo = std::make_unique<NetworkMode>(principal, comunicacao.ciclo(), comunicacao.link(), comunicacao.store());
    NetworkMode *modo = m_modo.get();
    modo->CarregaEtiquetas = [this]() {
        if (PageHooks *p = m_comunicacao.pagina())
            p->CarregaEtiquetas();
    };
    // These hooks capture the bare NetworkMode pointer, so they must be emptied before m_modo
    // goes; the destructor does that.
    Comunicacao::Ganchos &g = comunicacao.ganchos();
    g.RecebePedidosRede = [modo]() { modo->RecebePedidosRede(); };
    g.PastaLocal = [modo]() { return modo->PastaLocal; };
    g.GravaUltimaLeitura = [modo](const QDateTime &when, const QString &estacao, const QString &b1,
                                  const QString &b2) { modo->GravaUltimaLeitura(when, estacao, b1, b2); };
    comunicacao.setRede(modo);
    // Start-up's last step read no role yet: it runs here, and again at
    // every closing of the registry.
    principal.setCarregaConfigRede([this]() { carrega(); });
    carrega();
    // Finished tasks are dropped before a new one is added, so the list does not grow with every
    // tick. Ticks may overlap a slow read: EspelhaUltimaLeitura returns at once while a step on
    // the server folder is still pending.
    connect(principal.Timer8.get(), &Timer::timeout, this, [this]() {
        m_tarefas.remove_if([](const QCoro::Task<> &t) { return t.isReady(); });
        m_tarefas.push_back(m_modo->EspelhaUltimaLeitura());
    });
}

// Reads the role and, on a client, starts the comparison of the server's controllers with the
// station's own. The role must be read first, since ModoCliente() decides whether to compare.
void Rede::carrega()
{
    m_modo->CarregaConfigRede();
    if (m_modo->ModoCliente()) {
        m_tarefas.remove_if([](const QCoro::Task<> &t) { return t.isReady(); });
        m_tarefas.push_back(confere());
    }
}

QCoro::Task<> Rede::confere() { co_await m_modo->ConfereRedeCfg(); }

// The members, m_modo among them, are destroyed after this body. Everything that holds a pointer
// to the mode or to this object is therefore detached here first.
Rede::~Rede()
{
    m_comunicacao.setRede(nullptr);
    if (m_ferramentas)
        m_ferramentas->setRede(nullptr);
    Comunicacao::Ganchos &g = m_comunicacao.ganchos();
    g.RecebePedidosRede = {};
    g.PastaLocal = {};
    g.GravaUltimaLeitura = {};
    m_principal.setCarregaConfigRede({});
}

void Rede::ligaFerramentas(OperatorTools &tools)
{
    m_ferramentas = &tools;
    tools.setRede(m_modo.get());
}

// The first function adds the registry's opening and closing steps, the second puts the fields on
// the dialog. The opening step fills m_campos, which adicionaCampos then shows, so it has to run
// before the widgets are made.
void Rede::ligaEditores(Editors &editors)
{
    editors.setExtensao(
        [this](ControllerRegistry::Hooks &hooks) {
            // Opening step 10.
            hooks.CarregaConfigRede = [this]() { m_campos = m_modo->CarregaCamposRede(); };
            // Closing step 5.
            hooks.GravaConfigRede = [this]() {
                m_modo->GravaRedeCfg();
                // guarda() ends by reading the role again, so the ModoCliente() test after it sees
                // the choice just stored, not the one the dialog opened with.
                guarda();
                if (m_modo->ModoCliente()) {
                    m_tarefas.remove_if([](const QCoro::Task<> &t) { return t.isReady(); });
                    m_tarefas.push_back(confere());
                }
            };
        },
        [this](CadastroQDV &dlg) { adicionaCampos(dlg); });
}

// Starts from the values as loaded and replaces three of them with what the widgets show. If a
// widget no longer exists, the loaded values go back unchanged. The carregado flag passes through
// untouched and decides in GravaCamposRede whether anything is written.
void Rede::guarda()
{
    NetworkMode::Campos c = m_campos;
    if (m_chkCliente && m_txtLocal && m_txtDir) {
        c.cliente = m_chkCliente->isChecked();
        c.local = m_txtLocal->text();
        c.dir = m_txtDir->text();
    }
    m_modo->GravaCamposRede(c);
}

void Rede::adicionaCampos(CadastroQDV &dlg)
{
    m_dialogo = &dlg;
    auto *geral = dlg.findChild<QGroupBox *>(QStringLiteral("FrameGeral"));
    auto *grade = geral ? qobject_cast<QGridLayout *>(geral->layout()) : nullptr;
    if (!grade)
        return;
    // The widgets are made without a parent; adding them to the grid gives them one, so they are
    // destroyed with the dialog and the QPointers turn null.
    m_chkCliente = new QCheckBox(QStringLiteral("Utilizar como Cliente"));
    m_chkCliente->setObjectName(QStringLiteral("ChkCliente"));
    m_txtLocal = new QLineEdit;
    m_txtLocal->setObjectName(QStringLiteral("TxtLocalRede"));
    m_txtDir = new QLineEdit;
    m_txtDir->setObjectName(QStringLiteral("TxtDirRede"));
    m_cmdLocal = new QPushButton(QStringLiteral("..."));
    m_cmdLocal->setObjectName(QStringLiteral("CmdLocalRede"));
    m_cmdDir = new QPushButton(QStringLiteral("..."));
    m_cmdDir->setObjectName(QStringLiteral("CmdDirRede"));
    // In a dialog a push button is auto-default, and Enter in a text field could press it and open
    // the file chooser.
    for (QPushButton *b : {m_cmdLocal.data(), m_cmdDir.data()})
        b->setAutoDefault(false);
    // New rows go below those already in the frame, and linha advances row by reference. With 6
    // rows present, the check box takes row 6, the two folders rows 7 and 8, and a notice row 9.
    int row = grade->rowCount();
    grade->addWidget(m_chkCliente, row++, 0, 1, 2);
    const auto linha = [&](const QString &rotulo, QLineEdit *e, QPushButton *b) {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(e, 1);
        h->addWidget(b);
        grade->addWidget(new QLabel(rotulo), row, 0);
        grade->addWidget(w, row++, 1);
        return w;
    };
    (void)linha(CampoLocal, m_txtLocal, m_cmdLocal);
    (void)linha(CampoDir, m_txtDir, m_cmdDir);
    if (m_campos.servidor == NetworkMode::Servidor::Invalido) {
        auto *aviso = new QLabel(QStringLiteral("Servidor.MDB não é um banco de dados do servidor (sem a tabela GERAL): "
                                                "a estação trabalha como servidor."));
        aviso->setObjectName(QStringLiteral("LblServidor"));
        aviso->setWordWrap(true);
        grade->addWidget(aviso, row++, 0, 1, 2);
    } else if (m_campos.servidor == NetworkMode::Servidor::Ausente) {
        auto *aviso = new QLabel(QStringLiteral("Sem Servidor.MDB: a estação trabalha como servidor."));
        aviso->setObjectName(QStringLiteral("LblServidor"));
        grade->addWidget(aviso, row++, 0, 1, 2);
    }

    // Loading 1 to 5, from what the opening read.
    const NetworkMode::Campos &c = m_campos;
    m_txtLocal->setText(c.local);
    m_txtDir->setText(c.dir);
    // The box shows a client only when the server database holds a record; without one the station
    // works as a server whatever the flag says.
    m_chkCliente->setChecked(c.cliente && c.servidor == NetworkMode::Servidor::ComRegistro);
    m_chkCliente->setEnabled(c.clienteHabilitado);
    pinta(m_txtDir, c.dirHabilitado);
    m_cmdDir->setEnabled(c.dirHabilitado);
    const bool comRegistro = c.servidor == NetworkMode::Servidor::ComRegistro;
    m_txtLocal->setEnabled(comRegistro && c.carregado);
    m_cmdLocal->setEnabled(comRegistro && c.carregado);

    // The clicked signal comes from the user, not from setChecked, so the corrections clicaCliente
    // makes to the box do not start it again.
    connect(m_chkCliente, &QCheckBox::clicked, this, [this](bool on) {
        m_tarefas.remove_if([](const QCoro::Task<> &t) { return t.isReady(); });
        m_tarefas.push_back(clicaCliente(on));
    });
    connect(m_cmdLocal, &QPushButton::clicked, this, [this]() { procura(m_txtLocal); });
    connect(m_cmdDir, &QPushButton::clicked, this, [this]() { procura(m_txtDir); });
    connect(m_txtDir, &QLineEdit::editingFinished, this, &Rede::avisaSemRedeCfg);
    connect(m_txtLocal, &QLineEdit::editingFinished, this, &Rede::avisaSemRedeCfg);
}

// Puts a hint in the dialog's help label and blocks nothing, as the share may just be unmounted
// for now. The server folder is looked at first, and the first field without a REDE.CFG ends the
// search.
void Rede::avisaSemRedeCfg()
{
    if (!m_dialogo || !m_txtLocal || !m_txtDir)
        return;
    QLabel *ajuda = m_dialogo->findChild<QLabel *>(QStringLiteral("LblAjuda"));
    if (!ajuda)
        return;
    for (const auto &[campo, e] : {std::pair{CampoDir, m_txtDir.data()}, std::pair{CampoLocal, m_txtLocal.data()}}) {
        if (e->isEnabled() && !e->text().isEmpty() && !temRedeCfg(e->text())) {
            ajuda->setText(QStringLiteral("Atenção: a pasta de \"") + campo + QStringLiteral("\" (") + e->text()
                           + QStringLiteral(") não tem REDE.CFG agora."));
            return;
        }
    }
}

QCoro::Task<> Rede::clicaCliente(bool marcado)
{
    // The dialog can close while the password is being asked, so the box is held by a QPointer and
    // tested again after the wait.
    QPointer<QCheckBox> chk = m_chkCliente;
    if (!chk)
        co_return;
    Dialogs &dialogs = m_principal.dialogs();
    if (marcado) {
        // A client needs both folders, as whole paths that can travel in a
        // request's field.
        for (const auto &[campo, e] : {std::pair{CampoLocal, m_txtLocal.data()}, std::pair{CampoDir, m_txtDir.data()}}) {
            // confereCaminho returns the end of a sentence, or nothing when the path will do. An
            // empty folder gives: O campo "Local de Rede no Servidor" está vazio.
            const QString erro = e ? NetworkMode::confereCaminho(e->text()) : QString();
            if (!erro.isEmpty()) {
                chk->setChecked(false);
                dialogs.inform(QStringLiteral("O campo \"") + campo + QStringLiteral("\" ") + erro + QLatin1Char('.'),
                               Dialogs::Icon::Exclamation, Titulo);
                co_return;
            }
        }
        avisaSemRedeCfg();
        co_return;
    }
    // Cancelling the network connections is a right of its own.
    chk->setChecked(true);
    // The click has already cleared the box; it stays ticked while the password is asked and is
    // cleared only when the right is granted.
    const bool ok = co_await m_access.PedeSenha(5);
    if (chk)
        chk->setChecked(!ok);
}

// The user picks the REDE.CFG file itself, which shows that the folder is a network folder, and
// only its folder is kept. Choosing /mnt/srv/Server/Rede.cfg puts /MNT/SRV/SERVER in the field, so
// later access depends on the lookup in NetworkMode::resolve and not on the literal text.
void Rede::procura(QLineEdit *campo)
{
    if (!campo)
        return;
    Dialogs &dialogs = m_principal.dialogs();
    // The dialog opens at the root; the current directory stays as it is.
    const QString escolhido =
        EscolheArquivo(dialogs, QStringLiteral("/"), QStringLiteral("*.Cfg|*.Cfg|*.*|*.*"), QStringLiteral("Cfg"), 0);
    if (escolhido.isEmpty())
        return;
    const QFileInfo fi(escolhido);
    if (fi.fileName().toUpper() != QLatin1String("REDE.CFG")) {
        dialogs.inform(QStringLiteral("Nome inválido!"), Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    campo->setText(QDir::toNativeSeparators(fi.absolutePath()).toUpper());
    avisaSemRedeCfg();
}
