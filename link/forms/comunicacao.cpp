#include "link/forms/comunicacao.h"

#include "core/clock.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/pagehooks.h"
#include "link/forms/frmfalhas.h"
#include "link/protocol.h"
#include "link/serialportqt.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "schedule/scheduler.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

// The hooks of the cycle and of the store, handed on to the parts' own:
// the page calls to the page display, the others to the parts' functions,
// with the window's beep and failure viewer.
struct Comunicacao::Repasse final : CycleHooks, ReadingsHooks
{
    // Both members are references, and the page and functions are looked up on each call, so one
    // that is set or replaced after construction takes effect at once.
    explicit Repasse(Comunicacao &c) : com(c), g(c.m_ganchosPartes) {}
    Comunicacao &com;
    Ganchos &g;

    void CarregaEtiquetas() override
    {
        if (com.m_pagina)
            com.m_pagina->CarregaEtiquetas();
    }
    void RegistraEvento(const QString &text, const QString &loc) override
    {
        if (g.RegistraEvento)
            g.RegistraEvento(text, loc);
    }
    bool ModoEdicao() const override { return com.m_pagina && com.m_pagina->ModoEdicao(); }
    void SaiModoEdicao() override
    {
        if (com.m_pagina)
            com.m_pagina->SaiModoEdicao();
    }
    QCoro::Task<QString> LeHistorico(QString estacao, QString ident, int qtd) override
    {
        if (!g.LeHistorico)
            co_return QString();
        co_return co_await g.LeHistorico(estacao, ident, qtd);
    }
    QCoro::Task<> GravaHistorico(int no, QString h) override
    {
        if (!g.GravaHistorico)
            co_return;
        co_await g.GravaHistorico(no, h);
    }
    void RecebePedidosRede() override
    {
        if (g.RecebePedidosRede)
            g.RecebePedidosRede();
    }
    QString PastaLocal() const override { return g.PastaLocal ? g.PastaLocal() : QString(); }
    void Beep() override
    {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
    }
    void AbreFalhas() override { com.abreFalhas(); }

    void AtualizaItens(int no, int kind, const QString &block) override
    {
        if (com.m_pagina)
            com.m_pagina->AtualizaItens(no, kind, block);
    }
    void AtualizaAnimacoes(int no) override
    {
        if (com.m_pagina)
            com.m_pagina->AtualizaAnimacoes(no);
    }
    void AbreItensPagina() override
    {
        if (com.m_pagina)
            com.m_pagina->AbreItensPagina();
    }
    void MostraPainelVarPar() override
    {
        if (com.m_pagina)
            com.m_pagina->MostraPainelVarPar();
    }
    void MostraDataLeitura(const QString &text) override
    {
        if (com.m_pagina)
            com.m_pagina->MostraDataLeitura(text);
    }
    void GravaUltimaLeitura(const QDateTime &when, const QString &estacao, const QString &b1,
                            const QString &b2) override
    {
        if (g.GravaUltimaLeitura)
            g.GravaUltimaLeitura(when, estacao, b1, b2);
    }
};

// What closing the program asks of the line.
struct Comunicacao::Ligacao final : LinhaEncerramento
{
    explicit Ligacao(SerialLink &l) : link(l) {}
    SerialLink &link;
    bool ComandoModemPendente() const override { return link.ComandoModemPendente; }
    void EnviaRetorno() override { link.EnviaSerial(QStringLiteral("\r")); }
    bool Portadora() const override { return link.Portadora; }
    QCoro::Task<> DesligaLinha() override { return link.DesligaLinha(); }
};

// What the scheduler sees of the cycle.
struct Comunicacao::Fila final : ScanLink
{
    Fila(Ciclo &c, SerialLink &l) : ciclo(c), link(l) {}
    Ciclo &ciclo;
    SerialLink &link;
    int queueCount() const override { return int(ciclo.List1.size()); }
    // Reads the scan timer's mark, which the cycle sets together with Timer1's, so the scheduler
    // sees a request in progress without access to the cycle itself.
    bool cycleBusy() const override { return ciclo.Timer2Tag == QLatin1String("OCUPADO"); }
    bool linhaOcupada() const override { return link.LinhaOcupada; }
    void EnfileiraPedido(const QString &text, int position) override { ciclo.EnfileiraPedido(text, position); }
    void MostraInfo(const QString &text) override { ciclo.MostraInfo(text); }
};

// A caller may pass its own port, such as a simulated one; a null pointer selects the Qt serial
// port.
Comunicacao::Comunicacao(Principal &principal, std::unique_ptr<SerialPort> port, QObject *parent)
    : QObject(parent), m_principal(principal), m_port(port ? std::move(port) : std::make_unique<SerialPortQt>())
{
    m_link = std::make_unique<SerialLink>(principal.clock(), *m_port, principal.dialogs(), principal.panels());
    m_link->setStationFolder(principal.pasta());
    m_link->IniModem = principal.IniModem;
    // The dial prefix follows every new reading of the general settings.
    connect(&principal, &Principal::geralCarregado, this, [this]() { m_link->IniModem = m_principal.IniModem; });
    m_protocolo = std::make_unique<Protocolo>(*m_link);
    // Must exist before the store and the cycle, which both receive its plain pointer; ownership
    // stays here.
    m_repasse = std::make_unique<Repasse>(*this);
    m_store = std::make_unique<ReadingsStore>(principal, nullptr, m_repasse.get());
    m_ciclo = std::make_unique<Ciclo>(principal, *m_link, *m_protocolo, *m_store, nullptr, m_repasse.get());
    m_fila = std::make_unique<Fila>(*m_ciclo, *m_link);
    m_varredura = std::make_unique<ScanScheduler>(principal.clock(), principal.banco(), principal.panels(), *m_fila,
                                                  *principal.Timer2);
    m_ligacao = std::make_unique<Ligacao>(*m_link);
    // The principal gets a plain pointer to an object owned here, so the destructor has to
    // withdraw it.
    principal.setLinha(m_ligacao.get());
}

Comunicacao::~Comunicacao()
{
    // Withdrawn only while it is still ours, so that a line registered later by another object
    // stays in place.
    if (m_principal.linha() == m_ligacao.get())
        m_principal.setLinha(nullptr);
    // Deleting null does nothing, so this also holds when no viewer is open.
    delete m_falhas.data();
}

void Comunicacao::setPagina(PageHooks *pagina) { m_pagina = pagina; }

void Comunicacao::setRede(NetworkClient *network)
{
    // Protocol, store and cycle each keep their own pointer to the client, so all three must
    // change together.
    m_protocolo->setNetwork(network);
    m_store->setNetwork(network);
    m_ciclo->setNetwork(network);
}

void Comunicacao::setImpressora(PrinterService *printers)
{
    // Kept for viewers opened later, while one already open is updated directly.
    m_impressora = printers;
    if (m_falhas)
        m_falhas->setImpressora(printers);
}

FrmFalhas *Comunicacao::abreFalhas()
{
    // Widgets need a QApplication; without one no viewer is made and the caller gets null.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // One viewer is used at a time: if it is still open its list is loaded again, otherwise a new
    // one is built.
    if (!m_falhas) {
        m_falhas = new FrmFalhas(m_principal.pasta(), m_principal.dialogs(), m_janela);
        m_falhas->setImpressora(m_impressora);
        // The viewer has the main window as parent, and without this flag it would be drawn inside
        // that window instead of as a window of its own.
        m_falhas->setWindowFlag(Qt::Window);
        m_falhas->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_falhas->Carrega();
    }
    m_falhas->show();
    m_falhas->raise();
    return m_falhas;
}

void Comunicacao::ligaJanela(Form1 &window)
{
    m_janela = &window;
    // The status bar's clock.
    m_relogio = m_principal.clock().createTimer(this);
    const auto hora = [this]() {
        m_principal.panels().setText(QStringLiteral("Tmp_Ref"), m_principal.clock().now().toString(QStringLiteral("HH:mm")));
    };
    connect(m_relogio.get(), &Timer::timeout, this, hora);
    // Called once directly, so the time shows immediately and not only after the first second.
    hora();
    m_relogio->start(1000);
    if (QAction *a = window.menuAction(QStringLiteral("&Atualizar Tempos de Varredura"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { m_varredura->AtualizaVarredura(); });
    }
    if (QAction *a = window.menuAction(QStringLiteral("&Ocorrência de Falhas"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { abreFalhas(); });
    }
    // The failure text beside the failure picture opens the viewer too, as
    // a click on the picture does.
    connect(&m_principal.panels(), &StatusPanels::clicked, this, [this](const QString &key) {
        if (key == QStringLiteral("Ocorrência"))
            m_ciclo->PanelClick(QStringLiteral("FOcorrência"));
    });
    if (QAction *a = window.menuAction(QStringLiteral("Desconectar &Modem"))) {
        a->setEnabled(true);
        // QCoro starts the coroutine at the call and lets it run on although the returned task is
        // dropped, so the slot does not wait for the disconnection.
        connect(a, &QAction::triggered, this, [this]() { m_ciclo->DesconectaManual(); });
    }

    // The progress line's tooltip names the device the port is open on, so
    // the operator can see which line the program uses.
    if (auto *progresso = window.findChild<QLabel *>(QStringLiteral("Label4"))) {
        const auto dispositivo = [this, progresso]() {
            const QString d = m_link->Dispositivo();
            progresso->setToolTip(d.isEmpty() ? QString()
                                              : QStringLiteral("Porta COM%1: %2").arg(m_link->Config.Porta).arg(d));
        };
        // The label is the context object, so the connection ends with it and the captured pointer
        // is not used after its destruction.
        connect(m_link.get(), &SerialLink::statusChanged, progresso, dispositivo);
        dispositivo();
    }

    auto *bottom = window.findChild<QFrame *>(QStringLiteral("BarraInferior"));
    // Everything below needs the bottom bar; the clock, menu and tooltip connections stand above
    // so that they work without it.
    if (!bottom || !bottom->layout())
        return;
    auto *layout = qobject_cast<QBoxLayout *>(bottom->layout());
    // Makes a frame with a fill inside it and returns the fill; the frame is reached through
    // parentWidget(). The border takes one pixel on each side, hence the 2 added to the width and
    // a fill 6 high in a frame of 8.
    const auto bar = [bottom](const char *frame, const char *fill, int widthTwips) {
        auto *f = new QFrame(bottom);
        f->setObjectName(QString::fromLatin1(frame));
        f->setFrameStyle(QFrame::Box | QFrame::Plain);
        f->setFixedSize(widthTwips / TwipsPorPixel + 2, 8);
        auto *b = new QFrame(f);
        b->setObjectName(QString::fromLatin1(fill));
        b->setAutoFillBackground(true);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Window, QColor(0, 160, 0));
        b->setPalette(pal);
        b->setGeometry(1, 1, 0, 6);
        b->hide();
        return b;
    };
    QFrame *led = bar("Shape1", "AniLED", m_ciclo->Shape1Width);
    QFrame *fila = bar("Shape3", "AniListaCheia", m_ciclo->Shape3Width);
    auto *ler = new QPushButton(QStringLiteral("Atualizar"), bottom);
    ler->setObjectName(QStringLiteral("CmdLeQDV"));
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), bottom);
    cancelar->setObjectName(QStringLiteral("CmdCancel"));
    // The filter tells the buttons apart by object name, so the names set above must match those
    // in eventFilter().
    ler->installEventFilter(this);
    cancelar->installEventFilter(this);
    if (layout) {
        layout->addWidget(led->parentWidget());
        layout->addWidget(fila->parentWidget());
        layout->addWidget(ler);
        layout->addWidget(cancelar);
    }
    connect(ler, &QPushButton::clicked, this, [this]() { m_ciclo->CmdLeQDV_Click(); });
    connect(cancelar, &QPushButton::clicked, this, [this]() { m_ciclo->CmdCancel_Click(); });
    connect(m_ciclo.get(), &Ciclo::atividadeChanged, bottom, [this, led, fila]() {
        const Ciclo &c = *m_ciclo;
        led->setVisible(c.AniLEDVisible);
        // Widths are kept in twips and divided down to pixels. The activity width is capped at its
        // frame: 1600 against a Shape1Width of 1500 is drawn as 1500.
        led->resize(std::min(c.AniLEDWidth, c.Shape1Width) / TwipsPorPixel, led->height());
        fila->setVisible(c.AniListaCheiaVisible);
        fila->resize(c.AniListaCheiaWidth / TwipsPorPixel, fila->height());
    });
}

bool Comunicacao::eventFilter(QObject *watched, QEvent *event)
{
    // Enter comes once each time the pointer moves onto a button, so the MouseMove handlers run
    // once per visit and not for every movement.
    if (event->type() == QEvent::Enter) {
        if (watched->objectName() == QLatin1String("CmdLeQDV"))
            m_ciclo->CmdLeQDV_MouseMove();
        else if (watched->objectName() == QLatin1String("CmdCancel"))
            m_ciclo->CmdCancel_MouseMove();
    }
    // The base filter returns false, so the button still receives the event and keeps its normal
    // hover behaviour.
    return QObject::eventFilter(watched, event);
}
