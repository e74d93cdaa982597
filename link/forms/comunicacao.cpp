#include "link/forms/comunicacao.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/cycle.h"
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
#include <QLayout>
#include <QPushButton>

// The window's own hooks: the beep and the failure viewer; everything else
// goes to the other parts' hooks when they are given.
struct Comunicacao::Ganchos final : CycleHooks
{
    explicit Ganchos(Comunicacao &c) : com(c) {}
    Comunicacao &com;
    CycleHooks *outros = nullptr;

    void CarregaEtiquetas() override
    {
        if (outros)
            outros->CarregaEtiquetas();
    }
    void RegistraEvento(const QString &text, const QString &loc) override
    {
        if (outros)
            outros->RegistraEvento(text, loc);
    }
    bool ModoEdicao() const override { return outros && outros->ModoEdicao(); }
    void SaiModoEdicao() override
    {
        if (outros)
            outros->SaiModoEdicao();
    }
    QCoro::Task<QString> LeHistorico(QString estacao, QString ident, int qtd) override
    {
        if (!outros)
            co_return QString();
        co_return co_await outros->LeHistorico(estacao, ident, qtd);
    }
    void GravaHistorico(int no, const QString &h) override
    {
        if (outros)
            outros->GravaHistorico(no, h);
    }
    void RecebePedidosRede() override
    {
        if (outros)
            outros->RecebePedidosRede();
    }
    QString PastaLocal() const override { return outros ? outros->PastaLocal() : QString(); }
    void Beep() override
    {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
    }
    void AbreFalhas() override { com.abreFalhas(); }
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
    bool cycleBusy() const override { return ciclo.Timer2Tag == QLatin1String("OCUPADO"); }
    bool linhaOcupada() const override { return link.LinhaOcupada; }
    void EnfileiraPedido(const QString &text, int position) override { ciclo.EnfileiraPedido(text, position); }
};

Comunicacao::Comunicacao(Principal &principal, std::unique_ptr<SerialPort> port, QObject *parent)
    : QObject(parent), m_principal(principal), m_port(port ? std::move(port) : std::make_unique<SerialPortQt>())
{
    m_link = std::make_unique<SerialLink>(principal.clock(), *m_port, principal.dialogs(), principal.panels());
    m_link->setStationFolder(principal.pasta());
    m_link->IniModem = principal.IniModem;
    m_protocolo = std::make_unique<Protocolo>(*m_link);
    m_store = std::make_unique<ReadingsStore>(principal);
    m_ganchos = std::make_unique<Ganchos>(*this);
    m_ciclo = std::make_unique<Ciclo>(principal, *m_link, *m_protocolo, *m_store, nullptr, m_ganchos.get());
    m_fila = std::make_unique<Fila>(*m_ciclo, *m_link);
    m_varredura = std::make_unique<ScanScheduler>(principal.clock(), principal.banco(), principal.panels(), *m_fila,
                                                  *principal.Timer2);
    m_ligacao = std::make_unique<Ligacao>(*m_link);
    principal.setLinha(m_ligacao.get());
}

Comunicacao::~Comunicacao()
{
    if (m_principal.linha() == m_ligacao.get())
        m_principal.setLinha(nullptr);
    delete m_falhas.data();
}

void Comunicacao::setGanchos(CycleHooks *hooks) { m_ganchos->outros = hooks; }

FrmFalhas *Comunicacao::abreFalhas()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    if (!m_falhas) {
        m_falhas = new FrmFalhas(m_principal.pasta(), m_janela);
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
    if (QAction *a = window.menuAction(QStringLiteral("&Atualizar Tempos de Varredura"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { m_varredura->AtualizaVarredura(); });
    }
    if (QAction *a = window.menuAction(QStringLiteral("&Ocorrência de Falhas"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { abreFalhas(); });
    }
    if (QAction *a = window.menuAction(QStringLiteral("Desconectar &Modem"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { m_ciclo->DesconectaManual(); });
    }

    auto *bottom = window.findChild<QFrame *>(QStringLiteral("BarraInferior"));
    if (!bottom || !bottom->layout())
        return;
    auto *layout = qobject_cast<QBoxLayout *>(bottom->layout());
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
        led->resize(std::min(c.AniLEDWidth, c.Shape1Width) / TwipsPorPixel, led->height());
        fila->setVisible(c.AniListaCheiaVisible);
        fila->resize(c.AniListaCheiaWidth / TwipsPorPixel, fila->height());
    });
}

bool Comunicacao::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        if (watched->objectName() == QLatin1String("CmdLeQDV"))
            m_ciclo->CmdLeQDV_MouseMove();
        else if (watched->objectName() == QLatin1String("CmdCancel"))
            m_ciclo->CmdCancel_MouseMove();
    }
    return QObject::eventFilter(watched, event);
}
