#include "history/forms/frmhist.h"

#include "core/forms/window.h"
#include "core/principal.h"
#include "history/browser.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

FrmHist::FrmHist(ReadingsBrowser &browser, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_browser(browser)
{
    setObjectName(QStringLiteral("FrmHist"));
    setWindowTitle(QStringLiteral("Histórico de Leituras"));
    setFixedSize(LarguraTwips / TwipsPorPixel, AlturaTwips / TwipsPorPixel);

    auto *frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto *g1 = new QGridLayout(frame1);
    g1->setContentsMargins(4, 4, 4, 4);
    g1->setHorizontalSpacing(3);
    g1->addWidget(new QLabel(QStringLiteral("Mês"), frame1), 0, 0);
    g1->addWidget(new QLabel(QStringLiteral("Dia"), frame1), 0, 1);
    g1->addWidget(new QLabel(QStringLiteral("Ano"), frame1), 0, 2);
    m_mes = new QComboBox(frame1);
    m_mes->setObjectName(QStringLiteral("CmbMes"));
    m_mes->addItems(ReadingsBrowser::Meses);
    m_dia = new QComboBox(frame1);
    m_dia->setObjectName(QStringLiteral("CmbDia"));
    m_ano = new QLineEdit(frame1);
    m_ano->setObjectName(QStringLiteral("TxtAno"));
    m_ano->setMaxLength(4);
    m_ano->setFixedWidth(38);
    m_ano->installEventFilter(this);
    auto *spin = new QVBoxLayout;
    spin->setSpacing(0);
    m_anoMais = new QToolButton(frame1);
    m_anoMais->setObjectName(QStringLiteral("SpinAnoMais"));
    m_anoMais->setArrowType(Qt::UpArrow);
    m_anoMais->setFixedSize(14, 11);
    m_anoMenos = new QToolButton(frame1);
    m_anoMenos->setObjectName(QStringLiteral("SpinAnoMenos"));
    m_anoMenos->setArrowType(Qt::DownArrow);
    m_anoMenos->setFixedSize(14, 11);
    spin->addWidget(m_anoMais);
    spin->addWidget(m_anoMenos);
    auto *ano = new QHBoxLayout;
    ano->setSpacing(0);
    ano->addWidget(m_ano);
    ano->addLayout(spin);
    g1->addWidget(m_mes, 1, 0);
    g1->addWidget(m_dia, 1, 1);
    g1->addLayout(ano, 1, 2);
    g1->setColumnStretch(0, 1);

    auto *frame2 = new QGroupBox(this);
    frame2->setObjectName(QStringLiteral("Frame2"));
    auto *v2 = new QVBoxLayout(frame2);
    v2->setContentsMargins(4, 4, 4, 4);
    m_lista = new QListWidget(frame2);
    m_lista->setObjectName(QStringLiteral("List1"));
    m_lista->installEventFilter(this);
    m_total = new QLabel(frame2);
    m_total->setObjectName(QStringLiteral("LabTotal"));
    m_removerItem = new QPushButton(QStringLiteral("Remover Ítem"), frame2);
    m_removerItem->setObjectName(QStringLiteral("CmdRemoverItem"));
    m_removerSelecao = new QPushButton(QStringLiteral("Remover Seleção"), frame2);
    m_removerSelecao->setObjectName(QStringLiteral("CmdRemoverSelecao"));
    for (QPushButton *b : {m_removerItem, m_removerSelecao})
        b->setAutoDefault(false);
    v2->addWidget(m_lista, 1);
    v2->addWidget(m_total);
    // One above the other: side by side the window is too narrow for
    // their captions.
    v2->addWidget(m_removerItem);
    v2->addWidget(m_removerSelecao);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setAutoDefault(false);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(6, 6, 6, 6);
    v->addWidget(frame1);
    v->addWidget(frame2, 1);
    v->addWidget(ok, 0, Qt::AlignHCenter);

    connect(m_mes, &QComboBox::activated, this, [this](int i) { m_browser.MesEscolhido(m_mes->itemText(i)); });
    connect(m_dia, &QComboBox::activated, this, [this](int i) { m_browser.DiaEscolhido(m_dia->itemText(i)); });
    connect(m_ano, &QLineEdit::textEdited, this, [this](const QString &t) { m_browser.AnoAlterado(t); });
    connect(m_anoMais, &QToolButton::clicked, this, [this]() { m_browser.AnoMais(); });
    connect(m_anoMenos, &QToolButton::clicked, this, [this]() { m_browser.AnoMenos(); });
    connect(m_lista, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { m_browser.Clica(m_lista->row(item)); });
    connect(m_lista, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { m_browser.DuploClique(m_lista->row(item)); });
    connect(m_removerItem, &QPushButton::clicked, this, [this]() { m_browser.RemoverItem(); });
    connect(m_removerSelecao, &QPushButton::clicked, this, [this]() { m_browser.RemoverSelecao(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_browser, &ReadingsBrowser::changed, this, &FrmHist::mostra);
    mostra();
}

FrmHist::~FrmHist()
{
    // Gone without closing (its owner went first): the closing steps all the same.
    if (!m_fechado) {
        m_fechado = true;
        m_browser.Fecha();
    }
}

// Rewrites the controls from the browser's fields. The list is emptied and filled anew, so item
// pointers and the current row do not survive a call.
void FrmHist::mostra()
{
    m_mostrando = true;
    // indexOf gives -1 for a month that is not in Meses, and index -1 leaves the box with nothing
    // chosen. The day works the same way: with Dia "31" and entries ending at "30", the day box
    // shows no choice.
    const int mes = ReadingsBrowser::Meses.indexOf(m_browser.Mes);
    m_mes->setCurrentIndex(mes);
    m_dia->clear();
    m_dia->addItems(m_browser.Dias);
    m_dia->setCurrentIndex(m_browser.Dias.indexOf(m_browser.Dia));
    // setText would move the cursor to the end, so text that already equals Ano is left alone
    // while the operator types.
    if (m_ano->text() != m_browser.Ano)
        m_ano->setText(m_browser.Ano);
    m_lista->clear();
    m_lista->addItems(m_browser.Leituras);
    m_total->setText(m_browser.TotalRegistros);
    m_removerItem->setEnabled(m_browser.RemoverHabilitado);
    m_removerSelecao->setEnabled(m_browser.RemoverHabilitado);
    m_mostrando = false;
}

bool FrmHist::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (watched == m_ano && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down)) {
            k->key() == Qt::Key_Up ? m_browser.AnoMais() : m_browser.AnoMenos();
            // Returning true keeps the key from the line edit; other keys fall through to the
            // normal handling.
            return true;
        }
        // Delete takes the same path as a double click, and so meets the same conditions for
        // removing. currentRow is -1 when no row is current, and that value is passed on as it is.
        if (watched == m_lista && k->key() == Qt::Key_Delete) {
            m_browser.DuploClique(m_lista->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The browser is closed before QDialog::done hides the window and emits finished, so a handler of
// finished runs after the closing steps.
void FrmHist::done(int result)
{
    if (!m_fechado) {
        // Raised before the call, so nothing that Fecha sets off can start the closing steps a
        // second time.
        m_fechado = true;
        m_browser.Fecha();
    }
    QDialog::done(result);
}
