#include "core/forms/form1.h"

#include "core/dialogs.h"
#include "core/forms/window.h"
#include "core/principal.h"
#include "core/statuspanels.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Names the dynamic property that ties a status bar label to its panel key. criaBarraStatus() sets
// it and eventFilter() reads it back.
const char *const PanelKeyProperty = "vtxPanelKey";

// A panel of the status bar. A text longer than the panel is cut at its
// edge (with an ellipsis) instead of widening the window, and then shows
// whole as the panel's tooltip; otherwise the tooltip is the panel's own.
class PanelLabel final : public QLabel
{
public:
    PanelLabel(bool wide, QWidget *parent) : QLabel(parent), m_wide(wide) {}

    void mostra(const QString &text, const QString &tooltip)
    {
        m_dica = tooltip;
        if (pixmap().isNull())
            setText(text);
        atualizaDica();
    }
    bool cortado() const
    {
        return pixmap().isNull() && !text().isEmpty() &&
               fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
    }

    QSize sizeHint() const override { return limita(QLabel::sizeHint(), m_wide ? 40 : 220); }
    QSize minimumSizeHint() const override { return limita(QLabel::minimumSizeHint(), m_wide ? 20 : 60); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        atualizaDica();
    }
    void paintEvent(QPaintEvent *event) override
    {
        if (!cortado()) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        drawFrame(&p);
        const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }

private:
    QSize limita(QSize s, int width) const
    {
        if (pixmap().isNull())
            s.setWidth(qMin(s.width(), width));
        return s;
    }
    void atualizaDica() { setToolTip(cortado() ? text() : m_dica); }

    bool m_wide;
    QString m_dica;
};

} // namespace

// The engine is made in the initialiser list because criaBarraStatus() reads its panels. The
// connection to m_label4 comes last, since that pointer stays null until criaArea() has run.
Form1::Form1(Clock &clock, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent), m_principal(std::make_unique<Principal>(clock, dialogs)), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("Form1"));
    // The window opens maximised unless the load step finds room for its
    // normal size.
    resize(LarguraNormalTwips / TwipsPorPixel, AlturaNormalTwips / TwipsPorPixel);
    setWindowState(Qt::WindowMaximized);
    criaMenus();
    criaArea();
    criaBarraStatus();
    connect(m_principal.get(), &Principal::label4Changed, m_label4, &QLabel::setText);
}

// Defined here, where Principal is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Form1::~Form1() = default;

StatusPanels &Form1::statusPanels() { return m_principal->panels(); }

// ------------------------------------------------------------------ menus

void Form1::criaMenus()
{
    auto entry = [this](QMenu *menu, const QString &caption, const char *name,
                            const QKeySequence &key = {}) -> QAction * {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        // Entries whose function is not in the program yet stay disabled.
        a->setEnabled(false);
        m_acoes << a;
        return a;
    };
    auto submenu = [this](QMenu *menu, const QString &caption, const char *name) -> QMenu * {
        QMenu *sub = menu->addMenu(caption);
        sub->setObjectName(QString::fromLatin1(name));
        sub->menuAction()->setObjectName(QString::fromLatin1(name));
        sub->menuAction()->setEnabled(false);
        m_acoes << sub->menuAction();
        return sub;
    };
    auto top = [this](const QString &caption, const char *name) -> QMenu * {
        QMenu *m = menuBar()->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        m_acoes << m->menuAction();
        return m;
    };

    QMenu *arquivo = top(QStringLiteral("&Arquivo"), "mnuArquivo");
    entry(arquivo, QStringLiteral("&Acertar Relógio do QDV"), "mnuAcertarRelogio");
    entry(arquivo, QStringLiteral("&Enviar Comandos ao QDV"), "mnuEnviarComandos");
    entry(arquivo, QStringLiteral("E&nviar Comandos Especiais"), "mnuComandosEspeciais");
    entry(arquivo, QStringLiteral("&Gravar em Arquivo Texto"), "mnuGravarTexto");
    QMenu *imprimir = submenu(arquivo, QStringLiteral("&Imprimir"), "mnuImprimir");
    entry(imprimir, QStringLiteral("Imprime &Variáveis e Parâmetros"), "mnuImprimeVariaveis");
    entry(imprimir, QStringLiteral("Imprime a &Tela"), "mnuImprimeTela");
    entry(arquivo, QStringLiteral("&Configurar Impressora"), "mnuConfigurarImpressora");
    arquivo->addSeparator();
    QAction *sair = entry(arquivo, QStringLiteral("&Sair"), "mnuSair");
    sair->setEnabled(true);
    connect(sair, &QAction::triggered, this, &QWidget::close);

    QMenu *editar = top(QStringLiteral("&Editar"), "mnuEditar");
    entry(editar, QStringLiteral("&Selecionar Tela"), "mnuSelecionarTela", QKeySequence(Qt::Key_F5));
    entry(editar, QStringLiteral("&Avançar uma Página"), "mnuAvancarPagina", QKeySequence(Qt::Key_F12));
    entry(editar, QStringLiteral("&Retroceder uma Página"), "mnuRetrocederPagina", QKeySequence(Qt::Key_F11));
    editar->addSeparator();
    entry(editar, QStringLiteral("&Editar Históricos de Leitura"), "mnuEditarHistoricos")->setCheckable(true);
    entry(editar, QStringLiteral("&Atualizar Tempos de Varredura"), "mnuAtualizarVarredura");

    QMenu *exibir = top(QStringLiteral("E&xibir"), "mnuExibir");
    entry(exibir, QStringLiteral("&Terminal"), "mnuTerminal", QKeySequence(Qt::Key_F3));
    entry(exibir, QStringLiteral("&Gráficos de Histórico"), "mnuGraficos", QKeySequence(Qt::Key_F4));
    entry(exibir, QStringLiteral("&Ocorrência de Falhas"), "mnuOcorrenciaFalhas");
    entry(exibir, QStringLiteral("&Restaurar Avisos"), "mnuRestaurarAvisos");
    entry(exibir, QStringLiteral("&Cancelar Senha"), "mnuCancelarSenha", QKeySequence(Qt::Key_F7));
    QMenu *dados = submenu(exibir, QStringLiteral("&Dados de Histórico"), "mnuDadosHistorico");
    entry(dados, QStringLiteral("&Eliminar Dados Históricos"), "mnuEliminarHistorico");
    entry(dados, QStringLiteral("&Visualizar Dados Eliminados"), "mnuVisualizarEliminados");
    entry(dados, QStringLiteral("&Voltar ao Histórico Atual"), "mnuVoltarHistorico");
    entry(exibir, QStringLiteral("Desconectar &Modem"), "mnuDesconectarModem", QKeySequence(Qt::Key_F6));

    QMenu *config = top(QStringLiteral("&Configurações"), "mnuConfiguracoes");
    m_config = config;
    entry(config, QStringLiteral("&Cadastrar Usuários"), "mnuCadastrarUsuarios");
    entry(config, QStringLiteral("C&adastrar Controladores"), "mnuCadastrarControladores");
    entry(config, QStringLiteral("&Editar Objetos da Página"), "mnuEditarObjetos")->setCheckable(true);
    config->addSeparator();
    entry(config, QStringLiteral("Adicionar &Comando"), "mnuAdicionarComando", QKeySequence(Qt::CTRL | Qt::Key_N));
    entry(config, QStringLiteral("Adicionar &Animação"), "mnuAdicionarAnimacao", QKeySequence(Qt::CTRL | Qt::Key_A));
    entry(config, QStringLiteral("Adicionar &Etiquetas"), "mnuAdicionarEtiquetas", QKeySequence(Qt::CTRL | Qt::Key_E));
    entry(config, QStringLiteral("Adicionar &Página"), "mnuAdicionarPagina", QKeySequence(Qt::CTRL | Qt::Key_W));
    entry(config, QStringLiteral("&Remover Página"), "mnuRemoverPagina");

    QMenu *info = top(QStringLiteral("&Informações"), "mnuInformacoes");
    QAction *sobre = entry(info, QStringLiteral("Sobre o &Programa"), "mnuSobrePrograma");
    sobre->setEnabled(true);
    connect(sobre, &QAction::triggered, this, [this]() {
        m_dialogs.inform(QStringLiteral("Veltrix - TALEN-5\r\nVersão 1.25\r\nAgosto 2003"), Dialogs::Icon::Information,
                         QStringLiteral("Sobre o Programa"));
    });
    entry(info, QStringLiteral("Sobre o &QDV"), "mnuSobreQDV", QKeySequence(Qt::Key_F2));
}

QAction *Form1::menuAction(const QString &caption) const
{
    // The match is exact and the first one in creation order wins: "&Sair" finds the entry, "Sair"
    // gives nullptr.
    for (QAction *a : m_acoes)
        if (a->text() == caption)
            return a;
    return nullptr;
}

QAction *Form1::addSettingsEntry(const QString &caption, const QString &objectName)
{
    if (!m_configSeparator)
        m_configSeparator = m_config->addSeparator();
    QAction *a = m_config->addAction(caption);
    a->setObjectName(objectName);
    // The captions stay menu by menu: the entry goes before the next menu's.
    qsizetype at = m_acoes.size();
    for (qsizetype i = 0; i < m_acoes.size(); ++i)
        if (m_acoes[i]->objectName() == u"mnuInformacoes")
            at = i;
    m_acoes.insert(at, a);
    return a;
}

QStringList Form1::menuCaptions() const
{
    QStringList out;
    for (QAction *a : m_acoes)
        out << a->text();
    return out;
}

// ------------------------------------------------------- window contents

void Form1::criaArea()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Area"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);

    // The left column holds the side panel; the page display adds its
    // station panel around it and its page area to AreaPagina.
    auto *middle = new QHBoxLayout;
    // The column is added without a stretch factor and AreaPagina with 1, so extra width goes to
    // the page area.
    auto *coluna = new QWidget(central);
    coluna->setObjectName(QStringLiteral("ColunaLateral"));
    auto *colunaLayout = new QVBoxLayout(coluna);
    colunaLayout->setContentsMargins(0, 0, 0, 0);
    auto *lateral = new QFrame(coluna);
    lateral->setObjectName(QStringLiteral("PainelLateral"));
    lateral->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *grid = new QGridLayout(lateral);
    for (int i = 0; i < 8; ++i) {
        m_labVarRef[i] = new QLabel(lateral);
        m_labVarRef[i]->setObjectName(QStringLiteral("LabVarRef(%1)").arg(i));
        m_labVarVal[i] = new QLabel(lateral);
        m_labVarVal[i]->setObjectName(QStringLiteral("LabVarVal(%1)").arg(i));
        grid->addWidget(m_labVarRef[i], i, 0);
        grid->addWidget(m_labVarVal[i], i, 1);
    }
    // The labels fill rows 0 to 7. The empty row 8 takes the spare height and keeps them packed at
    // the top.
    grid->setRowStretch(8, 1);
    colunaLayout->addWidget(lateral, 1);
    middle->addWidget(coluna);
    auto *areaPagina = new QWidget(central);
    areaPagina->setObjectName(QStringLiteral("AreaPagina"));
    auto *areaLayout = new QVBoxLayout(areaPagina);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(areaPagina, 1);
    outer->addLayout(middle, 1);

    auto *bottom = new QFrame(central);
    bottom->setObjectName(QStringLiteral("BarraInferior"));
    auto *bl = new QHBoxLayout(bottom);
    m_label4 = new QLabel(bottom);
    m_label4->setObjectName(QStringLiteral("Label4"));
    // A long message is cut at the window's edge instead of widening it.
    m_label4->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bl->addWidget(m_label4, 1);
    outer->addWidget(bottom);

    setCentralWidget(central);
}

void Form1::criaBarraStatus()
{
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    setStatusBar(bar);
    StatusPanels &panels = m_principal->panels();
    const struct
    {
        const char *key;
        QStyle::StandardPixmap pixmap;
    } pictures[] = {
        {"FStatusModem", QStyle::SP_DriveNetIcon},
        {"FDesconectar", QStyle::SP_DialogCloseButton},
        {"FOcorrência", QStyle::SP_MessageBoxWarning},
        {"FInfo", QStyle::SP_MessageBoxInformation},
    };
    for (const StatusPanels::Panel &p : panels.panels()) {
        const bool wide = p.key == QLatin1String("Info") || p.key == QLatin1String("Info2") ||
                          p.key == QStringLiteral("Ocorrência");
        auto *label = new PanelLabel(wide, bar);
        label->setObjectName(p.key);
        label->setProperty(PanelKeyProperty, p.key);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        for (const auto &pic : pictures)
            if (p.key == QString::fromUtf8(pic.key))
                label->setPixmap(style()->standardIcon(pic.pixmap).pixmap(16, 16));
        label->installEventFilter(this);
        bar->addWidget(label, wide ? 1 : 0);
        m_paineis << label;
        mostraPainel(p.key);
    }
    connect(&panels, &StatusPanels::changed, this, &Form1::mostraPainel);
}

void Form1::mostraPainel(const QString &key)
{
    const StatusPanels &panels = m_principal->panels();
    const int i = panels.indexOf(key);
    if (i < 0 || i >= m_paineis.size())
        return;
    const StatusPanels::Panel &p = panels.panels().at(i);
    auto *label = static_cast<PanelLabel *>(m_paineis.at(i));
    label->mostra(p.text, p.tooltip);
    label->setVisible(p.visible);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    // A press of any mouse button counts, not only the left one. The event is not consumed: it
    // goes on to the base class after the signal.
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant key = watched->property(PanelKeyProperty);
        // Objects without the property yield an invalid QVariant and are passed over.
        if (key.isValid())
            Q_EMIT m_principal->panels().clicked(key.toString());
    }
    return QMainWindow::eventFilter(watched, event);
}

// -------------------------------------------------------------- load step

void Form1::aplicaTamanho()
{
    // The window opens on the screen it was given (the primary one unless
    // told otherwise).
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s && JanelaNormal(s->availableGeometry().size())) {
        // Only the maximised bit is changed, so other state flags survive. With no screen at all
        // the other branch applies and the window is maximised.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        resize(LarguraNormalTwips / TwipsPorPixel, AlturaNormalTwips / TwipsPorPixel);
    } else {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void Form1::posiciona()
{
    // A maximised window ignores the placement.
    if (windowState() & Qt::WindowMaximized)
        return;
    PosicionaJanela(this, 0);
}

void Form1::CarregaPrincipal()
{
    // The order matters for the window as well as the engine: aplicaTamanho() settles the
    // maximised flag that posiciona() tests near the end, so the two must not be swapped.
    Principal &p = *m_principal;
    p.PreparaPastaServidor();
    p.IniciaEstado();
    aplicaTamanho();
    const QFont arial(QStringLiteral("Arial"), 7);
    for (int i = 0; i < 8; ++i) {
        m_labVarRef[i]->setFont(arial);
        m_labVarVal[i]->setFont(arial);
    }
    p.AbreBanco();
    p.AbreConsultas();
    p.MostraPrimeiraPagina();
    p.CarregaFalhas();
    p.CarregaGeral();
    setWindowTitle(QStringLiteral("Veltrix - TALEN-5"));
    p.RestauraAlarme();
    p.AbreComandosEspeciais();
    posiciona();
    p.CarregaConfigRede();
    p.IniciaTimers();
}

// ------------------------------------------------------------ unload step

void Form1::closeEvent(QCloseEvent *event)
{
    // This is the pass that lets the window go, reached when fecha() calls close() after a
    // shutdown that had to wait.
    if (m_fechado) {
        event->accept();
        fechaOutrasJanelas();
        return;
    }
    // The window stays until the unload step is complete.
    event->ignore();
    // Further close requests during the shutdown stay refused and do not start a second one.
    if (m_fechando)
        return;
    m_fechando = true;
    // The task starts at once and runs until its first real wait. If it finishes within emplace(),
    // the flag stops fecha() from calling close() inside this handler, and the check of m_fechado
    // below accepts the current event. If it has to wait, the flag is false again by the time it
    // resumes, and fecha() calls close() itself.
    m_dentroDoFechar = true;
    m_fechamento.emplace(fecha());
    m_dentroDoFechar = false;
    if (m_fechado) {
        event->accept();
        fechaOutrasJanelas();
    }
}

QCoro::Task<> Form1::fecha()
{
    // The window may be destroyed while the shutdown is awaited. The guarded pointer is a local of
    // the coroutine, so it can be tested before any member is touched.
    const QPointer<Form1> self(this);
    co_await m_principal->Encerra();
    if (!self)
        co_return;
    m_fechado = true;
    // Listeners are told before the window closes, and isEncerrado() is already true when they
    // run.
    Q_EMIT fechado();
    if (!m_dentroDoFechar)
        close();
}

void Form1::fechaOutrasJanelas()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    // Skipping this window avoids a nested close() from within its own closeEvent(). Hidden
    // windows are left alone, and the result of close() is not looked at, so another window may
    // still refuse.
    for (QWidget *w : windows)
        if (w != this && w->isVisible())
            w->close();
}
