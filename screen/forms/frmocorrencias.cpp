#include "screen/forms/frmocorrencias.h"

#include "core/forms/window.h"
#include "screen/occurrencewindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

FrmOcorrencias::FrmOcorrencias(OccurrenceWindow &window, QWidget *parent) : QDialog(parent), m_window(window)
{
    setObjectName(QStringLiteral("FrmOcorrencias"));
    setWindowTitle(QStringLiteral("Histórico de Ocorrências"));

    auto *menus = new QMenuBar(this);
    QMenu *arquivo = menus->addMenu(QStringLiteral("&Arquivo"));
    QMenu *imprimir = arquivo->addMenu(QStringLiteral("&Imprimir"));
    // Using the dialog as the context object ends each connection when the dialog is destroyed.
    const auto entry = [this](QMenu *m, const QString &caption, auto fn) {
        QAction *a = m->addAction(caption);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    entry(imprimir, QStringLiteral("Imprimir &Ocorrências desta lista"), [this]() { Q_EMIT imprimirLista(); });
    entry(imprimir, QStringLiteral("Imprimir &Arquivo de Ocorrências (.LOG)"), [this]() { Q_EMIT imprimirArquivo(); });
    entry(imprimir, QStringLiteral("&Configurar Impressora"), [this]() { Q_EMIT configurarImpressora(); });
    entry(arquivo, QStringLiteral("Reconhecer &Todas Ocorrências"), [this]() { run(m_window.ReconhecerTodas()); });
    entry(arquivo, QStringLiteral("Reconhecer Ocorrências &Selecionada"),
          [this]() { run(m_window.ReconhecerSelecionadas()); });
    entry(arquivo, QStringLiteral("&Limpar Ocorrências"), [this]() { run(m_window.LimparOcorrencias()); });
    entry(arquivo, QStringLiteral("&Sair"), [this]() { m_window.fecha(); });
    QMenu *editar = menus->addMenu(QStringLiteral("&Editar"));
    entry(editar, QStringLiteral("&Carregar Arquivo de Ocorrências"), [this]() { Q_EMIT carregarArquivo(); });

    auto *grid = new QGridLayout;
    grid->setSpacing(1);
    for (int i = 0; i < OccurrenceWindow::Linhas; ++i) {
        auto *b = new QPushButton;
        b->setObjectName(QStringLiteral("CmdComando(%1)").arg(i));
        b->setFixedWidth(40);
        // mostra enables the button when its row says so.
        b->setEnabled(false);
        b->setAutoDefault(false);
        auto *l = new QLabel;
        l->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        l->setAutoFillBackground(true);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A long occurrence is cut at the line's end, as the window keeps its size.
        l->setFixedWidth(600);
        // A QLabel has no clicked signal, so eventFilter catches the press and selects the row
        // just as its number button does.
        l->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, i]() { m_window.seleciona(i); });
        grid->addWidget(b, i, 0);
        grid->addWidget(l, i, 1);
        // Both arrays have a fixed size of 12 in the header, so OccurrenceWindow::Linhas must not
        // grow beyond that without them.
        m_numeros[size_t(i)] = b;
        m_linhas[size_t(i)] = l;
    }
    m_scroll = new QScrollBar(Qt::Vertical);
    m_scroll->setObjectName(QStringLiteral("VScroll1"));
    grid->addWidget(m_scroll, 0, 2, OccurrenceWindow::Linhas, 1);
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_mostrando)
            m_window.setVScroll1(v);
    });

    auto *selecionadas = new QPushButton(QStringLiteral("Reconhecer Ocorrências &Selecionadas"));
    selecionadas->setObjectName(QStringLiteral("CmdReconhecerSelecionadas"));
    auto *todas = new QPushButton(QStringLiteral("Reconhecer &Todas Ocorrências"));
    todas->setObjectName(QStringLiteral("CmdReconhecerTodas"));
    auto *sair = new QPushButton(QStringLiteral("Sair"));
    sair->setObjectName(QStringLiteral("CmdSair"));
    // Otherwise Enter could press one of these buttons and start an acknowledgement nobody asked
    // for.
    for (QPushButton *b : {selecionadas, todas, sair})
        b->setAutoDefault(false);
    connect(selecionadas, &QPushButton::clicked, this, [this]() { run(m_window.ReconhecerSelecionadas()); });
    connect(todas, &QPushButton::clicked, this, [this]() { run(m_window.ReconhecerTodas()); });
    connect(sair, &QPushButton::clicked, this, [this]() { m_window.fecha(); });
    auto *botoes = new QHBoxLayout;
    botoes->addWidget(selecionadas);
    botoes->addWidget(todas);
    botoes->addStretch();
    botoes->addWidget(sair);

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menus);
    layout->addLayout(grid);
    layout->addLayout(botoes);

    connect(&m_window, &OccurrenceWindow::mudou, this, &FrmOcorrencias::mostra);
    // Calls QDialog::done directly, because reject() is overridden to call fecha() and would start
    // the closing steps again.
    connect(&m_window, &OccurrenceWindow::fechar, this, [this]() {
        // Closed from the event loop, once the window's step has ended.
        QMetaObject::invokeMethod(this, [this]() { QDialog::done(Accepted); }, Qt::QueuedConnection);
    });
    // The rows are filled before the size is fixed and the dialog is placed, since no mudou need
    // have arrived yet.
    mostra();
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Placed by its final size.
    adjustSize();
    PosicionaJanela(this, 0);
}

FrmOcorrencias::~FrmOcorrencias() = default;

void FrmOcorrencias::run(QCoro::Task<> task)
{
    if (m_acao && !m_acao->isReady())
        return;
    // The member keeps the task alive after this call returns. emplace() destroys the task held
    // before, which has ended by now.
    m_acao.emplace(std::move(task));
}

void FrmOcorrencias::mostra()
{
    m_mostrando = true;
    m_scroll->setRange(m_window.VScroll1Min, m_window.VScroll1Max);
    m_scroll->setValue(m_window.VScroll1);
    for (int i = 0; i < OccurrenceWindow::Linhas; ++i) {
        const OccurrenceWindow::Linha &l = m_window.linhas[size_t(i)];
        QLabel *label = m_linhas[size_t(i)];
        label->setText(l.Label1);
        // A long line is cut at the window's edge: whole as the tooltip.
        label->setToolTip(l.Label1);
        QPalette pal = label->palette();
        if (l.Label1.isEmpty()) {
            pal = QPalette();
        } else if (l.fundo && l.texto) {
            pal.setColor(QPalette::Window, *l.fundo);
            pal.setColor(QPalette::WindowText, *l.texto);
        }
        label->setPalette(pal);
        m_numeros[size_t(i)]->setText(l.CmdComando);
        m_numeros[size_t(i)]->setEnabled(l.habilitado);
    }
    m_mostrando = false;
}

bool FrmOcorrencias::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < OccurrenceWindow::Linhas; ++i)
            if (watched == m_linhas[size_t(i)]) {
                // Any mouse button selects the row, and returning true ends the handling of the
                // press here.
                m_window.seleciona(i);
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmOcorrencias::reject()
{
    // Esc and the close box run the closing steps; the window closes when they say so.
    m_window.fecha();
}
