#include "editors/forms/cadastroqdv.h"

#include "core/clock.h"
#include "core/forms/boundcontrols.h"
#include "core/forms/window.h"
#include "core/principal.h"
#include "editors/blockmap.h"
#include "editors/controllerregistry.h"
#include "link/serialport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Stands in for the normal background of a field that does not apply at the moment; see
// mostraModo() and mostraTipo().
const QColor Cinza(0xC0, 0xC0, 0xC0);

// The eight link option groups: field, frame caption, options, help text.
struct Grupo
{
    // Does double duty: it is the field name bound in VarSettings and the tail of the object
    // names, so COM gives FrameCOM, GrpCOM and OptCOM(0). criaComunicacao() also recognises Modo,
    // Pulso and Echo by it.
    const char *campo;
    const char *titulo;
    QList<const char *> opcoes;
    // Null for a group without help; its buttons then get no "ajuda" property and eventFilter()
    // leaves the help line as it was.
    const char *ajuda;
};
// The order of the groups is part of the contract: criaComunicacao() takes index 0 for the serial
// ports, and OpcaoInicial is read with the same index. A group inserted or moved here needs the
// same change there.
const QList<Grupo> &grupos()
{
    static const QList<Grupo> g = {
        {"COM", "Serial", {"COM1 (3F8-3FF)", "COM2 (2F8-2FF)", "COM3 (3E8-3EF)", "COM4 (2E8-2EF)"},
         "Selecione a COM por onde o controlador irá se comunicar"},
        {"Velocidade", "Velocidade", {"1200", "2400", "9600", "14400", "19200"},
         "Selecione a velocidade para comunicação (Ver manual do controlador)"},
        {"Paridade", "Paridade", {"None", "Odd", "Even"}, "Seleciona a paridade (normal é None)"},
        {"Bit", "Bits", {"7", "8"}, "Seleciona o Bit (normal é 8)"},
        {"StopBit", "Stop Bit", {"1", "2"}, "Seleciona a Stop Bit (normal é 1)"},
        {"Echo", "Echo", {"On", "Off"}, nullptr},
        {"Modo", "Modo de Conexão", {"Local", "Modem"}, "Selicione o tipo de comunicação para o controlador"},
        {"Pulso", "Discagem", {"Tom", "Pulso"}, nullptr},
    };
    return g;
}
// The options the form selects before a record is shown.
const int OpcaoInicial[] = {1, 0, 0, 1, 0, 1, 0, 0};

// Changes the Base role in a copy of the widget's palette, so its other colours stay. Setting a
// role without naming a colour group covers the disabled state too, which is why the grey shows on
// a disabled field.
void setFundo(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

// With auto-repeat a button held down goes on emitting clicked(), so the slot behind it runs once
// per step. The button has no parent here; it gets one when the caller's layout is installed on a
// widget.
QToolButton *seta(Qt::ArrowType arrow, const QString &name)
{
    auto *b = new QToolButton;
    b->setArrowType(arrow);
    b->setObjectName(name);
    b->setAutoRepeat(true);
    return b;
}

} // namespace

CadastroQDV::CadastroQDV(ControllerRegistry &registry, QWidget *parent) : QDialog(parent), m_reg(registry)
{
    setObjectName(QStringLiteral("CadastroQDV"));
    setWindowTitle(ControllerRegistry::Titulo);
    setModal(true);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->addTab(criaIdentificacao(), QStringLiteral("Identificação"));
    m_tabs->addTab(criaDescricao(), QStringLiteral("Descrição"));
    m_tabs->addTab(criaComunicacao(), QStringLiteral("Comunicação"));
    m_tabs->addTab(criaBloco(), QStringLiteral("Bloco"));
    m_tabs->addTab(criaLeitura(), QStringLiteral("Leitura"));
    m_tabs->addTab(criaConfig(), QStringLiteral("Config."));
    m_tabs->installEventFilter(this);
    m_tabs->tabBar()->installEventFilter(this);

    m_ajuda = new QLabel;
    m_ajuda->setObjectName(QStringLiteral("LblAjuda"));
    m_ok = new QPushButton(QStringLiteral("OK"));
    m_ok->setObjectName(QStringLiteral("CmdOK"));
    m_ok->setAutoDefault(false);
    auto *baixo = new QHBoxLayout;
    baixo->addWidget(m_ajuda, 1);
    baixo->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(baixo);
    installEventFilter(this);
    for (QWidget *w : std::initializer_list<QWidget *>{this, m_tabs, m_tabs->tabBar(), m_identidade})
        w->setMouseTracking(true);
    for (QGroupBox *f : std::as_const(m_frames))
        f->setMouseTracking(true);
    // The tab pages are the tab strip's background.
    for (int i = 0; i < m_tabs->count(); ++i) {
        m_tabs->widget(i)->setMouseTracking(true);
        m_tabs->widget(i)->installEventFilter(this);
    }

    liga();
    m_mostrando = true;
    m_reg.Abre();
    m_mostrando = false;
    mostraLista();
    mostraRegistro();
    setEditavel(m_reg.editavel());
    m_iniModem->setText(m_reg.TxtIniModem);
    m_tempoanim->setText(m_reg.TxtTempoanim);
    m_atualiza->setChecked(m_reg.ChkAtualiza);
    m_addLeitura->setChecked(m_reg.ChkAddLeitura);
    m_memoria->addItems(m_reg.bloco().Memorias);
    m_memoria->setCurrentIndex(-1);
    if (!m_reg.bloco().Aviso.isEmpty())
        setAjuda(m_reg.bloco().Aviso);
    adjustSize();
    PosicionaJanela(this, 5);

    // "Próxima leitura" moves on with the clock, at every minute.
    m_relogio = m_reg.principal().clock().createTimer(this);
    connect(m_relogio.get(), &Timer::timeout, this, [this]() {
        mostraProxima();
        armaRelogio();
    });
    armaRelogio();
}

void CadastroQDV::armaRelogio()
{
    const QTime t = m_reg.principal().clock().now().time();
    m_relogio->start(60000 - (t.second() * 1000 + t.msec()));
}

CadastroQDV::~CadastroQDV() = default;

QString CadastroQDV::ajuda() const { return m_ajuda->text(); }

QWidget *CadastroQDV::criaIdentificacao()
{
    auto *page = new QWidget;
    page->installEventFilter(this);
    m_lista = new QListWidget;
    m_lista->setObjectName(QStringLiteral("LstControladores"));
    m_identidade = new QGroupBox;
    m_identidade->setObjectName(QStringLiteral("FrameIdentificacao"));
    m_local = new QLineEdit;
    m_local->setObjectName(QStringLiteral("TxtLocalizacao"));
    new LimitadorTexto(m_local, 30);
    m_estacao = new QComboBox;
    m_estacao->setObjectName(QStringLiteral("CmbEstacao"));
    m_estacao->setEditable(true);
    m_estacao->setInsertPolicy(QComboBox::NoInsert);
    // 2. The station letters "B" to "Z".
    for (char c = 'B'; c <= 'Z'; ++c)
        m_estacao->addItem(QString(QLatin1Char(c)));
    new LimitadorTexto(m_estacao->lineEdit(), 1);
    m_ident = new QLineEdit;
    m_ident->setObjectName(QStringLiteral("TxtIdentificador"));
    new LimitadorTexto(m_ident, 8);
    m_fone = new QLineEdit;
    m_fone->setObjectName(QStringLiteral("TxtFone"));
    m_fone->setAutoFillBackground(true);
    new LimitadorTexto(m_fone, 30);
    m_lblEstacao = new QLabel(QStringLiteral("Estação"));
    m_lblEstacao->setObjectName(QStringLiteral("LblEstacao"));
    auto *g = new QGridLayout(m_identidade);
    g->addWidget(new QLabel(QStringLiteral("Localização")), 0, 0);
    g->addWidget(m_local, 0, 1);
    g->addWidget(m_lblEstacao, 1, 0);
    g->addWidget(m_estacao, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Identificador")), 2, 0);
    g->addWidget(m_ident, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Fone")), 3, 0);
    g->addWidget(m_fone, 3, 1);
    m_adicionar = new QPushButton(QStringLiteral("Adicionar novo"));
    m_adicionar->setObjectName(QStringLiteral("CmdAdicionar"));
    m_remover = new QPushButton(QStringLiteral("Remover"));
    m_remover->setObjectName(QStringLiteral("CmdRemover"));
    for (QPushButton *b : {m_adicionar, m_remover})
        b->setAutoDefault(false);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(m_adicionar);
    botoes->addWidget(m_remover);
    auto *v = new QVBoxLayout(page);
    v->addWidget(m_lista, 1);
    v->addWidget(m_identidade);
    v->addLayout(botoes);
    for (QWidget *w : std::initializer_list<QWidget *>{m_lista, m_local, m_lblEstacao, m_ident, m_fone, m_adicionar,
                                                       m_remover, m_identidade, m_estacao, m_estacao->lineEdit()})
        w->installEventFilter(this);
    return page;
}

// The description belongs to the QDV record and is bound in liga() with the identity fields,
// although it has a tab of its own.
QWidget *CadastroQDV::criaDescricao()
{
    auto *page = new QWidget;
    m_descricao = new QPlainTextEdit;
    m_descricao->setObjectName(QStringLiteral("TxtDescricao"));
    m_descricao->installEventFilter(this);
    auto *v = new QVBoxLayout(page);
    v->addWidget(m_descricao);
    return page;
}

// Makes one frame per entry of grupos(), with a radio button per option, and binds the button
// group to the VarSettings field named by the entry. Three groups are remembered by name, because
// mostraModo() reads Modo and switches the frames of Pulso and Echo.
QWidget *CadastroQDV::criaComunicacao()
{
    m_comunicacao = new QWidget;
    auto *g = new QGridLayout(m_comunicacao);
    const QString pasta = m_reg.principal().pasta();
    int i = 0;
    for (const Grupo &gr : grupos()) {
        auto *frame = new QGroupBox(QString::fromUtf8(gr.titulo));
        frame->setObjectName(QStringLiteral("Frame") + QString::fromUtf8(gr.campo));
        frame->installEventFilter(this);
        auto *v = new QVBoxLayout(frame);
        QList<QAbstractButton *> botoes;
        for (int k = 0; k < gr.opcoes.size(); ++k) {
            auto *b = new QRadioButton(QString::fromUtf8(gr.opcoes[k]));
            b->setObjectName(QStringLiteral("Opt%1(%2)").arg(QString::fromUtf8(gr.campo)).arg(k));
            // Carried as a dynamic property, so eventFilter() can show the text for whichever
            // button the pointer enters without knowing the button.
            if (gr.ajuda)
                b->setProperty("ajuda", QString::fromUtf8(gr.ajuda));
            b->installEventFilter(this);
            botoes << b;
            // Only the port group gets a second label. Port numbers start at 1 and k at 0, so the
            // first button asks for NomePorta(1, pasta). Presence is tested once, while the page
            // is built; a device plugged in later does not change the label.
            if (i == 0) {
                // Beside each port, the device it reaches and whether it is there.
                const QString caminho = NomePorta(k + 1, pasta);
                const QString disp = DispositivoPorta(caminho);
                auto *info = new QLabel(QStringLiteral("%1 (%2)").arg(
                    disp, QFileInfo::exists(disp) ? QStringLiteral("presente") : QStringLiteral("ausente")));
                info->setObjectName(QStringLiteral("LblPorta(%1)").arg(k));
                m_portas << info;
                auto *h = new QHBoxLayout;
                h->addWidget(b);
                h->addWidget(info, 1);
                v->addLayout(h);
                // The button already sits in the row with its label and must not be added to the
                // frame's column a second time.
                continue;
            }
            v->addWidget(b);
        }
        QButtonGroup *grupo = optionGroup(frame, botoes);
        grupo->setObjectName(QStringLiteral("Grp") + QString::fromUtf8(gr.campo));
        // OpcaoInicial is read in step with grupos(): index 0 holds 1, which checks COM2, and
        // index 3 holds 1, which checks 8 bits. A value without a matching button would make
        // button() return null and crash here.
        grupo->button(OpcaoInicial[i])->setChecked(true);
        m_reg.bind(ControllerRegistry::Tabela::VarSettings, QString::fromUtf8(gr.campo),
                   std::make_unique<OptionGroupControl>(grupo));
        if (QString::fromUtf8(gr.campo) == QStringLiteral("Modo")) {
            m_modo = grupo;
            // idClicked answers the operator's clicks, not a check set by the program. A freshly
            // loaded record therefore reaches mostraModo() through mostraRegistro() instead.
            connect(grupo, &QButtonGroup::idClicked, this, [this]() { mostraModo(); });
        }
        if (QString::fromUtf8(gr.campo) == QStringLiteral("Pulso"))
            m_discagem = frame;
        if (QString::fromUtf8(gr.campo) == QStringLiteral("Echo"))
            m_echo = frame;
        m_frames << frame;
        // Four frames to a row: Echo has index 5 and lands in row 1, column 1.
        g->addWidget(frame, i / 4, i % 4);
        ++i;
    }
    return m_comunicacao;
}

// Lays out the block tab without connecting it; the slots are set up in liga(). What the controls
// show comes from the registry's BlockMap by way of mostraBloco().
QWidget *CadastroQDV::criaBloco()
{
    auto *page = new QWidget;
    m_frameBloco = new QGroupBox(QStringLiteral("Editar posição no Bloco"));
    m_frameBloco->setObjectName(QStringLiteral("FrameBloco"));
    auto *optVar = new QRadioButton(QStringLiteral("Variáveis"));
    optVar->setObjectName(QStringLiteral("OptBloco(0)"));
    auto *optPar = new QRadioButton(QStringLiteral("Parâmetros"));
    optPar->setObjectName(QStringLiteral("OptBloco(1)"));
    // The order gives the numbers handed to EscolheBloco(): the restart in liga() uses 0 for
    // Variáveis.
    m_escolha = optionGroup(m_frameBloco, {optVar, optPar});
    optVar->setChecked(true);
    m_posicao = new QLineEdit;
    m_posicao->setObjectName(QStringLiteral("TxtPosicao"));
    m_posicao->installEventFilter(this);
    m_posCima = seta(Qt::UpArrow, QStringLiteral("SpinPosicaoCima"));
    m_posBaixo = seta(Qt::DownArrow, QStringLiteral("SpinPosicaoBaixo"));
    m_tituloOrig = new QLabel;
    m_tituloOrig->setObjectName(QStringLiteral("LblTituloOrig"));
    m_ul = new QLabel;
    m_ul->setObjectName(QStringLiteral("LblUltimoValor"));
    m_descTag = new QPlainTextEdit;
    m_descTag->setObjectName(QStringLiteral("TxtDescTag"));
    m_itens = new QComboBox;
    m_itens->setObjectName(QStringLiteral("CmbItens"));
    m_itens->setEditable(true);
    m_itens->setInsertPolicy(QComboBox::NoInsert);
    new LimitadorTexto(m_itens->lineEdit(), 20);
    m_addItem = new QPushButton(QStringLiteral("Adicionar"));
    m_addItem->setObjectName(QStringLiteral("CmdBloco(0)"));
    m_atuItem = new QPushButton(QStringLiteral("Atualizar"));
    m_atuItem->setObjectName(QStringLiteral("CmdBloco(1)"));
    m_remItem = new QPushButton(QStringLiteral("Remover"));
    m_remItem->setObjectName(QStringLiteral("CmdBloco(2)"));
    for (QPushButton *b : {m_addItem, m_atuItem, m_remItem}) {
        b->setAutoDefault(false);
        // They start disabled and afterwards follow the block map's AdicionarHabilitado and
        // RemoverHabilitado.
        b->setEnabled(false);
    }
    auto *frameAdd = new QGroupBox(QStringLiteral("Adicionar"));
    m_memoria = new QComboBox;
    m_memoria->setObjectName(QStringLiteral("CmbMemoria"));
    m_variavel = new QComboBox;
    m_variavel->setObjectName(QStringLiteral("CmbVariavel"));
    m_parametro = new QComboBox;
    m_parametro->setObjectName(QStringLiteral("CmbParametro"));
    for (QComboBox *c : {m_variavel, m_parametro}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        new LimitadorTexto(c->lineEdit(), 20);
        // The filter sits on the inner line edit, since that is the widget that receives the keys;
        // Enter there adds the variable or parameter.
        c->lineEdit()->installEventFilter(this);
    }
    auto *fa = new QGridLayout(frameAdd);
    fa->addWidget(new QLabel(QStringLiteral("Tipo de Bloco (Memória)")), 0, 0);
    fa->addWidget(m_memoria, 0, 1);
    fa->addWidget(new QLabel(QStringLiteral("Variável")), 1, 0);
    fa->addWidget(m_variavel, 1, 1);
    fa->addWidget(new QLabel(QStringLiteral("Parâmetro")), 2, 0);
    fa->addWidget(m_parametro, 2, 1);

    auto *g = new QGridLayout(m_frameBloco);
    auto *opts = new QHBoxLayout;
    opts->addWidget(optVar);
    opts->addWidget(optPar);
    g->addLayout(opts, 0, 0, 1, 2);
    auto *pos = new QHBoxLayout;
    pos->addWidget(m_posicao);
    pos->addWidget(m_posCima);
    pos->addWidget(m_posBaixo);
    pos->addWidget(m_ul, 1);
    g->addWidget(new QLabel(QStringLiteral("Posição")), 1, 0);
    g->addLayout(pos, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Título Original:")), 2, 0);
    g->addWidget(m_tituloOrig, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Descrição")), 3, 0);
    g->addWidget(m_descTag, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Ítens Selecionadas")), 4, 0);
    g->addWidget(m_itens, 4, 1);
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(m_addItem);
    botoes->addWidget(m_atuItem);
    botoes->addWidget(m_remItem);
    g->addLayout(botoes, 5, 0, 1, 2);
    g->addWidget(frameAdd, 6, 0, 1, 2);
    // Goes to the block map and not to one of the registry's three records, because this text
    // describes the chosen tag rather than the controller. mostraBloco() accordingly does not
    // write it.
    m_reg.bloco().bindDescricao(std::make_unique<PlainTextControl>(m_descTag));
    auto *v = new QVBoxLayout(page);
    v->addWidget(m_frameBloco);
    return page;
}

// Builds the schedule tab. Weekdays, type and period are bound to the Varredura record, whereas
// the defined hours are kept by the registry and change through Incluir and Remove.
QWidget *CadastroQDV::criaLeitura()
{
    m_leitura = new QWidget;
    auto *v = new QVBoxLayout(m_leitura);
    auto *dias = new QHBoxLayout;
    // The caption is also the name of the bound field, so translating or respelling it would break
    // the binding. The Sunday to Saturday order is the one ProximaLeitura() expects in its array.
    for (const char *d : {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"}) {
        auto *c = new QCheckBox(QString::fromLatin1(d));
        c->setObjectName(QStringLiteral("Chk") + QString::fromLatin1(d));
        m_reg.bind(ControllerRegistry::Tabela::Varredura, QString::fromLatin1(d), std::make_unique<CheckBoxControl>(c));
        // clicked() is sent for the operator's clicks, not for setChecked(). With toggled(),
        // loading a record could run clicaDia() while the boxes are half filled and switch the
        // schedule off.
        connect(c, &QCheckBox::clicked, this, &CadastroQDV::clicaDia);
        m_dias << c;
        dias->addWidget(c);
    }
    v->addLayout(dias);
    auto *frames = new QHBoxLayout;
    m_frameTipo = new QGroupBox(QStringLiteral("Tipo de Varredura"));
    auto *ft = new QVBoxLayout(m_frameTipo);
    QList<QAbstractButton *> tipos;
    int k = 0;
    for (const char *t : {"Desabilita", "Periódico", "Definido pelo Usuário"}) {
        auto *b = new QRadioButton(QString::fromUtf8(t));
        b->setObjectName(QStringLiteral("OptTipo(%1)").arg(k++));
        tipos << b;
        ft->addWidget(b);
    }
    m_tipo = optionGroup(m_frameTipo, tipos);
    m_reg.bind(ControllerRegistry::Tabela::Varredura, QStringLiteral("Tipo"), std::make_unique<OptionGroupControl>(m_tipo));
    connect(m_tipo, &QButtonGroup::idClicked, this, [this]() { mostraTipo(); });
    m_frameTipo->setObjectName(QStringLiteral("FrameTipo"));
    m_periodico = new QGroupBox(QStringLiteral("Periódico"));
    m_periodico->setObjectName(QStringLiteral("FramePeriodico"));
    auto *fp = new QVBoxLayout(m_periodico);
    QList<QAbstractButton *> periodos;
    k = 0;
    // The position is the period code given to ProximaLeitura(): "1 min." is 0 and "1 hora" is 5.
    // Reordering the captions would change the meaning of stored values.
    for (const char *t : {"1 min.", "5 min.", "10 min.", "15 min.", "30 min.", "1 hora"}) {
        auto *b = new QRadioButton(QString::fromUtf8(t));
        b->setObjectName(QStringLiteral("OptPeriodo(%1)").arg(k++));
        periodos << b;
        fp->addWidget(b);
    }
    m_periodo = optionGroup(m_periodico, periodos);
    m_reg.bind(ControllerRegistry::Tabela::Varredura, QStringLiteral("Periodo"), std::make_unique<OptionGroupControl>(m_periodo));
    connect(m_periodo, &QButtonGroup::idClicked, this, [this]() { mostraProxima(); });
    m_definido = new QGroupBox(QStringLiteral("Definido"));
    m_definido->setObjectName(QStringLiteral("FrameDefinido"));
    m_hora = new QLineEdit(QStringLiteral("00"));
    m_hora->setObjectName(QStringLiteral("TxtHora"));
    m_minuto = new QLineEdit(QStringLiteral("00"));
    m_minuto->setObjectName(QStringLiteral("TxtMinuto"));
    for (QLineEdit *e : {m_hora, m_minuto}) {
        e->setMaxLength(2);
        e->setAutoFillBackground(true);
        e->installEventFilter(this);
    }
    m_spinCima = seta(Qt::UpArrow, QStringLiteral("SpinHoraCima"));
    m_spinBaixo = seta(Qt::DownArrow, QStringLiteral("SpinHoraBaixo"));
    m_horas = new QListWidget;
    m_horas->setObjectName(QStringLiteral("LstHoras"));
    auto *incluir = new QPushButton(QStringLiteral("Incluir"));
    incluir->setObjectName(QStringLiteral("CmdIncluir"));
    auto *remove = new QPushButton(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("CmdRemoveHora"));
    for (QPushButton *b : {incluir, remove})
        b->setAutoDefault(false);
    auto *fd = new QGridLayout(m_definido);
    fd->addWidget(new QLabel(QStringLiteral("Hora:minutos")), 0, 0, 1, 4);
    fd->addWidget(m_hora, 1, 0);
    fd->addWidget(m_minuto, 1, 1);
    fd->addWidget(m_spinCima, 1, 2);
    fd->addWidget(m_spinBaixo, 1, 3);
    fd->addWidget(m_horas, 2, 0, 1, 4);
    fd->addWidget(incluir, 3, 0, 1, 2);
    fd->addWidget(remove, 3, 2, 1, 2);
    frames->addWidget(m_frameTipo);
    frames->addWidget(m_periodico);
    frames->addWidget(m_definido);
    v->addLayout(frames);
    m_proxima = new QLabel;
    m_proxima->setObjectName(QStringLiteral("LblProxima"));
    v->addWidget(m_proxima);

    connect(incluir, &QPushButton::clicked, this, &CadastroQDV::incluiHora);
    connect(remove, &QPushButton::clicked, this, [this]() {
        // The row serves directly as index into Horas(), because mostraHoras() fills the list in
        // that order. With nothing selected currentRow() is -1, which RemoveHora() takes as no
        // choice.
        m_reg.RemoveHora(m_horas->currentRow());
        mostraHoras();
    });
    // The registry applies its rule to the typed text and may hold something else afterwards. The
    // field is rewritten only when the two differ, since setText() moves the cursor to the end.
    // textEdited is not sent for setText(), so the slot does not call itself.
    connect(m_hora, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_reg.MudaHora(t);
        if (m_hora->text() != m_reg.TxtHora)
            m_hora->setText(m_reg.TxtHora);
    });
    connect(m_minuto, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_reg.MudaMinuto(t);
        if (m_minuto->text() != m_reg.TxtMinuto)
            m_minuto->setText(m_reg.TxtMinuto);
    });
    // Typed digits have already reached the registry through MudaHora() and MudaMinuto(), so
    // nothing is copied in beforehand. Both fields are shown again, and the focus goes to the one
    // Spin() reports as its target. The slots below keep copies of this lambda, which is a local.
    const auto spin = [this](int delta) {
        const ControllerRegistry::Campo c = m_reg.Spin(delta);
        m_hora->setText(m_reg.TxtHora);
        m_minuto->setText(m_reg.TxtMinuto);
        (c == ControllerRegistry::Campo::Hora ? m_hora : m_minuto)->setFocus();
    };
    connect(m_spinCima, &QToolButton::clicked, this, [spin]() { spin(1); });
    connect(m_spinBaixo, &QToolButton::clicked, this, [spin]() { spin(-1); });
    return m_leitura;
}

// Nothing on this page is bound to a record: the texts stay in the widgets until an Atualizar
// button hands them over, and leaving the tab stores nothing by itself.
QWidget *CadastroQDV::criaConfig()
{
    auto *page = new QWidget;
    auto *bloco = new QGroupBox(QStringLiteral("Bloco"));
    m_qtdVar = new QLineEdit;
    m_qtdVar->setObjectName(QStringLiteral("TxtQtdVar"));
    m_qtdPar = new QLineEdit;
    m_qtdPar->setObjectName(QStringLiteral("TxtQtdPar"));
    m_qtdHist = new QLineEdit;
    m_qtdHist->setObjectName(QStringLiteral("TxtQtdHist"));
    auto *atuBloco = new QPushButton(QStringLiteral("Atualizar"));
    atuBloco->setObjectName(QStringLiteral("CmdAtualizarBloco"));
    auto *gb = new QGridLayout(bloco);
    gb->addWidget(new QLabel(QStringLiteral("Número de Elementos do bloco de variáveis")), 0, 0);
    gb->addWidget(m_qtdVar, 0, 1);
    gb->addWidget(new QLabel(QStringLiteral("Número de Elementos do bloco de parâmetro")), 1, 0);
    gb->addWidget(m_qtdPar, 1, 1);
    gb->addWidget(new QLabel(QStringLiteral("Número de Elementos do bloco de histórico")), 2, 0);
    gb->addWidget(m_qtdHist, 2, 1);
    gb->addWidget(atuBloco, 3, 1);
    auto *geral = new QGroupBox(QStringLiteral("Geral"));
    geral->setObjectName(QStringLiteral("FrameGeral"));
    m_iniModem = new QLineEdit;
    m_iniModem->setObjectName(QStringLiteral("TxtIniModem"));
    m_tempoanim = new QLineEdit;
    m_tempoanim->setObjectName(QStringLiteral("TxtTempoanim"));
    m_atualiza = new QCheckBox(QStringLiteral("Atualizar ao mudar de página"));
    m_atualiza->setObjectName(QStringLiteral("ChkAtualiza"));
    m_addLeitura = new QCheckBox(QStringLiteral("Gravar leituras como histórico"));
    m_addLeitura->setObjectName(QStringLiteral("ChkAddLeitura"));
    auto *atuGeral = new QPushButton(QStringLiteral("Atualizar"));
    atuGeral->setObjectName(QStringLiteral("CmdAtualizarGeral"));
    for (QPushButton *b : {atuBloco, atuGeral})
        b->setAutoDefault(false);
    auto *gg = new QGridLayout(geral);
    gg->addWidget(new QLabel(QStringLiteral("Inicialização do Modem:")), 0, 0);
    gg->addWidget(m_iniModem, 0, 1);
    gg->addWidget(new QLabel(QStringLiteral("Velocidade da Animação (em milisegundos):")), 1, 0);
    gg->addWidget(m_tempoanim, 1, 1);
    gg->addWidget(m_atualiza, 2, 0, 1, 2);
    gg->addWidget(m_addLeitura, 3, 0, 1, 2);
    gg->addWidget(atuGeral, 4, 1);
    auto *v = new QVBoxLayout(page);
    v->addWidget(bloco);
    v->addWidget(geral);
    v->addStretch(1);

    // The values travel both ways. After AtualizaBloco() the fields show what the registry holds,
    // whether it took the texts or changed them, so the outcome needs no check here.
    connect(atuBloco, &QPushButton::clicked, this, [this]() {
        m_reg.TxtQtdVar = m_qtdVar->text();
        m_reg.TxtQtdPar = m_qtdPar->text();
        m_reg.TxtQtdHist = m_qtdHist->text();
        m_reg.AtualizaBloco();
        m_qtdVar->setText(m_reg.TxtQtdVar);
        m_qtdPar->setText(m_reg.TxtQtdPar);
        m_qtdHist->setText(m_reg.TxtQtdHist);
    });
    connect(atuGeral, &QPushButton::clicked, this, [this]() {
        m_reg.TxtIniModem = m_iniModem->text();
        m_reg.TxtTempoanim = m_tempoanim->text();
        m_reg.ChkAtualiza = m_atualiza->isChecked();
        m_reg.ChkAddLeitura = m_addLeitura->isChecked();
        m_reg.AtualizaGeral();
        m_iniModem->setText(m_reg.TxtIniModem);
        m_tempoanim->setText(m_reg.TxtTempoanim);
        m_atualiza->setChecked(m_reg.ChkAtualiza);
        m_addLeitura->setChecked(m_reg.ChkAddLeitura);
    });
    return page;
}

void CadastroQDV::liga()
{
    using T = ControllerRegistry::Tabela;
    // Each box shows at most its field's width (a longer stored text is
    // kept as it is unless edited); the description at most 64 Ki characters.
    m_reg.bind(T::QDV, QStringLiteral("Localização"), std::make_unique<LineEditControl>(m_local, 30));
    m_reg.bind(T::QDV, QStringLiteral("Estação"), std::make_unique<ComboBoxControl>(m_estacao, ComboBoxControl::Stores::Text));
    m_reg.bind(T::QDV, QStringLiteral("Identificador"), std::make_unique<LineEditControl>(m_ident, 8));
    m_reg.bind(T::QDV, QStringLiteral("Fone"), std::make_unique<LineEditControl>(m_fone, 30));
    m_reg.bind(T::QDV, QStringLiteral("Descrição"), std::make_unique<PlainTextControl>(m_descricao, 65536));

    connect(&m_reg, &ControllerRegistry::editavelMudou, this, &CadastroQDV::setEditavel);
    connect(m_lista, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (m_mostrando || !item)
            return;
        m_mostrando = true;
        m_reg.Seleciona(item->data(Qt::UserRole).toInt());
        m_mostrando = false;
        mostraLista();
        mostraRegistro();
    });
    connect(m_adicionar, &QPushButton::clicked, this, [this]() {
        m_mostrando = true;
        m_reg.AdicionaNovo();
        m_mostrando = false;
        mostraLista();
        mostraRegistro();
    });
    connect(m_remover, &QPushButton::clicked, this, [this]() {
        if (!m_remocao || m_remocao->isReady())
            m_remocao.emplace(remove());
    });
    connect(m_local, &QLineEdit::editingFinished, this, [this]() {
        if (m_mostrando)
            return;
        m_reg.SaiLocalizacao();
        mostraLista();
    });
    connect(m_tabs, &QTabWidget::tabBarClicked, this, &CadastroQDV::clicaAba);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 3 && m_reg.ReiniciaBloco) {
            m_reg.ReiniciaBloco = false;
            m_mostrando = true;
            m_escolha->button(0)->setChecked(true);
            m_reg.bloco().EscolheBloco(0);
            m_mostrando = false;
            mostraBloco();
        }
    });
    connect(m_ok, &QPushButton::clicked, this, &CadastroQDV::fecha);

    // Tab "Bloco".
    BlockMap &b = m_reg.bloco();
    const auto roda = [this](const std::function<void()> &fn) {
        m_mostrando = true;
        fn();
        m_mostrando = false;
        mostraBloco();
    };
    connect(m_escolha, &QButtonGroup::idClicked, this, [&b, roda](int id) { roda([&b, id]() { b.EscolheBloco(id); }); });
    connect(m_itens, &QComboBox::activated, this, [&b, roda](int i) { roda([&b, i]() { b.EscolheItem(i); }); });
    connect(m_itens->lineEdit(), &QLineEdit::textEdited, this, [this, &b](const QString &t) {
        b.EditaTitulo(t);
        m_atuItem->setEnabled(b.AdicionarHabilitado);
        m_addItem->setEnabled(b.AdicionarHabilitado);
    });
    connect(m_descTag, &QPlainTextEdit::textChanged, this, [this, &b]() {
        if (m_mostrando)
            return;
        b.EditaItem();
        m_atuItem->setEnabled(b.AdicionarHabilitado);
        m_addItem->setEnabled(b.AdicionarHabilitado);
    });
    connect(m_memoria, &QComboBox::activated, this, [this, roda](int i) {
        roda([this, i]() { m_reg.EscolheMemoria(i); });
        m_qtdVar->setText(m_reg.TxtQtdVar);
        m_qtdPar->setText(m_reg.TxtQtdPar);
        m_qtdHist->setText(m_reg.TxtQtdHist);
    });
    connect(m_variavel, &QComboBox::activated, this, [&b, roda](int i) { roda([&b, i]() { b.EscolheVariavel(i); }); });
    connect(m_parametro, &QComboBox::activated, this, [&b, roda](int i) { roda([&b, i]() { b.EscolheParametro(i); }); });
    connect(m_variavel->lineEdit(), &QLineEdit::textEdited, this, [this, &b](const QString &t) {
        b.DigitaVariavel(t);
        m_parametro->setEditText(QString());
    });
    connect(m_parametro->lineEdit(), &QLineEdit::textEdited, this, [this, &b](const QString &t) {
        b.DigitaParametro(t);
        m_variavel->setEditText(QString());
    });
    connect(m_addItem, &QPushButton::clicked, this, [&b, roda]() { roda([&b]() { b.Adicionar(); }); });
    connect(m_atuItem, &QPushButton::clicked, this, [&b, roda]() { roda([&b]() { b.Atualizar(); }); });
    connect(m_remItem, &QPushButton::clicked, this, [&b, roda]() { roda([&b]() { b.Remover(); }); });
    connect(m_posCima, &QToolButton::clicked, this, [this, &b, roda]() {
        b.TxtPosicao = m_posicao->text();
        roda([&b]() { b.SpinPosicao(1); });
    });
    connect(m_posBaixo, &QToolButton::clicked, this, [this, &b, roda]() {
        b.TxtPosicao = m_posicao->text();
        roda([&b]() { b.SpinPosicao(-1); });
    });
}

// Runs as a coroutine: Remove() works up to its first suspension before the repaint, and the rest
// continues from the event loop. The dialog is disabled meanwhile and m_mostrando stays set across
// the wait. The object must still exist when the coroutine resumes, which fecha() ensures by
// refusing to close until the task is ready.
QCoro::Task<> CadastroQDV::remove()
{
    setEnabled(false);
    m_mostrando = true;
    auto task = m_reg.Remove();
    // The window is drawn again while the readings go, in chunks.
    mostraLista();
    mostraRegistro();
    // The returned bool is not examined; the repaint below shows the list as the registry has it,
    // after success and failure alike.
    co_await std::move(task);
    m_mostrando = false;
    setEnabled(true);
    mostraLista();
    mostraRegistro();
}

void CadastroQDV::mostraLista()
{
    const bool antes = m_mostrando;
    m_mostrando = true;
    m_lista->clear();
    for (const ControllerRegistry::Entry &e : m_reg.Lista()) {
        auto *item = new QListWidgetItem(e.titulo.left(30), m_lista);
        item->setData(Qt::UserRole, e.noQdv);
    }
    m_lista->setCurrentRow(m_reg.indiceAtual());
    m_mostrando = antes;
}

// Covers what the record binders do not: the block sizes, the enabled state that depends on loaded
// options, the hours and the block tab. Call it after the registry has changed controller, since
// mostraModo() and mostraTipo() read the bound buttons.
void CadastroQDV::mostraRegistro()
{
    m_qtdVar->setText(m_reg.TxtQtdVar);
    m_qtdPar->setText(m_reg.TxtQtdPar);
    m_qtdHist->setText(m_reg.TxtQtdHist);
    mostraModo();
    mostraTipo();
    mostraHoras();
    mostraBloco();
}

// Button 1 of Modo is Modem. With Local the phone field turns grey and is disabled together with
// the dialling and echo frames; the contents stay, so switching back to Modem brings them back
// unchanged.
void CadastroQDV::mostraModo()
{
    const bool modem = m_modo && m_modo->checkedId() == 1;
    m_fone->setEnabled(modem);
    setFundo(m_fone, modem ? QColor(Qt::white) : Cinza);
    m_discagem->setEnabled(modem);
    m_echo->setEnabled(modem);
}

// Type 0 disables the weekdays and both schedule frames, 1 opens the periodic frame and 2 the
// defined hours; the weekdays count for 1 and 2. With no button checked the id is -1, which
// behaves like 0.
void CadastroQDV::mostraTipo()
{
    const int tipo = m_tipo->checkedId();
    for (QCheckBox *c : std::as_const(m_dias))
        c->setEnabled(tipo == 1 || tipo == 2);
    m_periodico->setEnabled(tipo == 1);
    m_definido->setEnabled(tipo == 2);
    const QColor fundo = tipo == 2 ? palette().color(QPalette::Base) : Cinza;
    setFundo(m_hora, fundo);
    setFundo(m_minuto, fundo);
    setFundo(m_horas, fundo);
    mostraProxima();
}

// Works from what the controls show and not from the stored record, so the line follows a click
// before anything is saved. Without a controller the date stays null and the text says that no
// reading is scheduled.
void CadastroQDV::mostraProxima()
{
    std::array<bool, 7> dias{};
    for (int i = 0; i < 7 && i < m_dias.size(); ++i)
        dias[size_t(i)] = m_dias[i]->isChecked();
    const QDateTime p = m_reg.atual() == 0 ? QDateTime()
                                           : m_reg.ProximaLeitura(m_tipo->checkedId(), m_periodo->checkedId(), dias);
    m_proxima->setText(p.isValid() ? QStringLiteral("Próxima leitura: ") + p.toString(QStringLiteral("dd/MM/yyyy hh:mm"))
                                   : QStringLiteral("Sem leitura automática programada"));
}

// Keeps a schedule from standing without a weekday. If Qua is the one day ticked and gets
// unticked, the loop finds none, type 0 is checked and mostraTipo() disables the day boxes; it is
// called by hand because checking from code sends no idClicked.
void CadastroQDV::clicaDia()
{
    mostraProxima();
    for (QCheckBox *c : std::as_const(m_dias))
        if (c->isChecked())
            return;
    // The last weekday unticked: no automatic reading.
    m_tipo->button(0)->setChecked(true);
    mostraTipo();
}

// Keeps the rows in the order of Horas(), on which the Remove button relies. The next reading is
// worked out again because it depends on these hours.
void CadastroQDV::mostraHoras()
{
    m_horas->clear();
    for (const ControllerRegistry::Hora &h : m_reg.Horas())
        m_horas->addItem(h.texto);
    mostraProxima();
}

// Copies the texts first, so the hour added is the one visible in the fields.
void CadastroQDV::incluiHora()
{
    m_reg.TxtHora = m_hora->text();
    m_reg.TxtMinuto = m_minuto->text();
    m_reg.IncluiHora();
    mostraHoras();
}

void CadastroQDV::mostraBloco()
{
    const bool antes = m_mostrando;
    m_mostrando = true;
    BlockMap &b = m_reg.bloco();
    m_escolha->button(b.escolha())->setChecked(true);
    m_itens->clear();
    for (const BlockMap::Item &i : b.Itens())
        m_itens->addItem(i.titulo, i.noTag);
    m_itens->setCurrentIndex(-1);
    m_itens->setEditText(b.TxtItem);
    m_posicao->setText(b.TxtPosicao);
    m_tituloOrig->setText(b.TituloOrig);
    // Without a current item there is no record for the description.
    m_descTag->setReadOnly(b.itemAtual() == 0);
    m_ul->setText(b.UltimoValor.isEmpty() ? QString() : QStringLiteral("Último valor: ") + b.UltimoValor);
    m_variavel->clear();
    for (const BlockMap::Modelo &m : b.Variaveis())
        m_variavel->addItem(m.nome);
    m_variavel->setCurrentIndex(b.variavelAtual());
    m_variavel->setEditText(b.TxtVariavel);
    m_parametro->clear();
    for (const BlockMap::Modelo &m : b.Parametros())
        m_parametro->addItem(m.nome);
    m_parametro->setCurrentIndex(b.parametroAtual());
    m_parametro->setEditText(b.TxtParametro);
    if (m_memoria->currentIndex() != b.memoria())
        m_memoria->setCurrentIndex(b.memoria());
    m_addItem->setEnabled(b.AdicionarHabilitado);
    m_atuItem->setEnabled(b.AdicionarHabilitado);
    m_remItem->setEnabled(b.RemoverHabilitado);
    if (!b.Ajuda.isEmpty() || m_ajudaDoBloco) {
        setAjuda(b.Ajuda);
        m_ajudaDoBloco = !b.Ajuda.isEmpty();
    }
    m_mostrando = antes;
}

// Disables whole pages where it can. Qt keeps a child that was disabled on its own disabled when
// its parent is enabled again, so the choices made by mostraTipo() survive. The phone field is
// left to mostraModo(), as it depends on the connection mode.
void CadastroQDV::setEditavel(bool on)
{
    m_local->setEnabled(on);
    m_ident->setEnabled(on);
    m_estacao->setEnabled(on);
    m_descricao->setEnabled(on);
    m_comunicacao->setEnabled(on);
    m_leitura->setEnabled(on);
    m_frameBloco->setEnabled(on);
    mostraModo();
}

void CadastroQDV::setAjuda(const QString &text) { m_ajuda->setText(text); }

// tabBarClicked is sent for a click on the tab already open too, where currentChanged stays
// silent. Adding and updating are switched off until the operator edits an item again.
void CadastroQDV::clicaAba(int index)
{
    m_reg.bloco().ClicaAba();
    m_addItem->setEnabled(false);
    m_atuItem->setEnabled(false);
    if (m_reg.Lista().isEmpty())
        setEditavel(false);
}

bool CadastroQDV::fundo(const QObject *w) const
{
    if (w == this || w == m_tabs || w == m_tabs->tabBar() || w == m_identidade || m_frames.contains(w))
        return true;
    for (int i = 0; i < m_tabs->count(); ++i)
        if (w == m_tabs->widget(i) || w == m_tabs->widget(i)->parentWidget())
            return true;
    return false;
}

bool CadastroQDV::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer over the background, the tab strip, a tab page or a
    // frame empties the help line; over one of their controls (a move the
    // control passes on to them) it keeps what the control showed.
    if (event->type() == QEvent::MouseMove && fundo(watched)) {
        auto *w = static_cast<QWidget *>(watched);
        const QWidget *sob = w->childAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (!sob || fundo(sob)) {
            setAjuda(QString());
            m_ajudaDoBloco = false;
        }
        return false;
    }
    if (event->type() == QEvent::Enter) {
        QString texto;
        if (watched == m_lista)
            texto = QStringLiteral("Selecione uma estação para editá-la");
        else if (watched == m_local)
            texto = QStringLiteral("Digite um título de localização para o controlador");
        else if (watched == m_lblEstacao)
            texto = QStringLiteral("Identifique a estação do controlador selecionado");
        else if (watched == m_ident)
            texto = QStringLiteral("Digite um identificador para estação");
        else if (watched == m_fone) {
            if (m_fone->isEnabled())
                texto = QStringLiteral("Identifique o telefone para o contato com o controlador");
            else
                return false;
        } else if (watched == m_descricao)
            texto = QStringLiteral("Edite uma etiqueta de identificação para o controlador selecionado");
        else if (watched == m_adicionar)
            texto = QStringLiteral("Clique para adicionar uma nova estação de controlador");
        else if (watched == m_remover)
            texto = QStringLiteral("Clique para Remover a estação selecionada");
        else if (watched->property("ajuda").isValid())
            texto = watched->property("ajuda").toString();
        else if (fundo(watched))
            texto = QString();
        else
            return false;
        setAjuda(texto);
        m_ajudaDoBloco = false;
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_hora)
            m_reg.EntraCampo(ControllerRegistry::Campo::Hora);
        else if (watched == m_minuto)
            m_reg.EntraCampo(ControllerRegistry::Campo::Minuto);
    }
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        if ((watched == m_hora || watched == m_minuto) && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            const auto campo = watched == m_hora ? ControllerRegistry::Campo::Hora : ControllerRegistry::Campo::Minuto;
            m_reg.TxtHora = m_hora->text();
            m_reg.TxtMinuto = m_minuto->text();
            m_reg.TeclaCampo(campo, k->key() == Qt::Key_Up ? 1 : -1);
            m_hora->setText(m_reg.TxtHora);
            m_minuto->setText(m_reg.TxtMinuto);
            return true;
        }
        if (watched == m_posicao) {
            BlockMap &b = m_reg.bloco();
            if (enter) {
                b.TxtPosicao = m_posicao->text();
                // The help line is emptied before the question shows.
                setAjuda(QString());
                m_ajudaDoBloco = false;
                m_mostrando = true;
                b.EnterPosicao();
                m_mostrando = false;
                mostraBloco();
                return true;
            }
            b.TeclaPosicao();
            setAjuda(b.Ajuda);
            m_ajudaDoBloco = true;
            return false;
        }
        if (enter && (watched == m_variavel->lineEdit() || watched == m_parametro->lineEdit())) {
            m_mostrando = true;
            m_reg.bloco().Adicionar();
            m_mostrando = false;
            mostraBloco();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The one way out of the dialog. It gives up if a close is already under way, which matters when
// Fecha() is still busy, or if a removal has not finished. After a refused save the flag is reset,
// so the operator can go on editing and try again.
void CadastroQDV::fecha()
{
    if (m_fechando)
        return;
    if (m_remocao && !m_remocao->isReady())
        return;
    m_fechando = true;
    // A field being edited writes what it holds before the records go.
    if (m_local->hasFocus())
        m_reg.SaiLocalizacao();
    if (!m_reg.Fecha()) {
        m_fechando = false;
        return;
    }
    // Reached only after Fecha() returned true, so fechado() holds and closeEvent() lets the
    // window go.
    done(QDialog::Accepted);
}

// Escape arrives here. QDialog's own reject() would hide the dialog without running the registry's
// closing steps.
void CadastroQDV::reject() { fecha(); }

// Holds back a close request and sends it through fecha(), which ends the dialog itself if the
// registry agrees. Once the registry is closed the event is accepted at once, so the closing steps
// are not started again.
void CadastroQDV::closeEvent(QCloseEvent *event)
{
    if (m_reg.fechado()) {
        event->accept();
        return;
    }
    event->ignore();
    fecha();
}
