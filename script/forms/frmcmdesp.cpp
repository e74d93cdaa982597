/*
 * Builds the slots dialog in code and ties its controls to an engine object that keeps the data
 * and takes the decisions. Clicks on the ribbons, the number labels and the combo go to the
 * engine; its changes come back through ribbonMudou and descricaoMudou, and the rows are redrawn
 * from its arrays. The constructor binds the description and script edits before it calls Carrega,
 * then copies the loaded state into the rows. OK, accept, reject and the close button meet in
 * fecha, where the engine may refuse the closing.
 */
#include "script/forms/frmcmdesp.h"

#include "core/forms/boundcontrols.h"
#include "script/slotswindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

FrmCmdEsp::FrmCmdEsp(CommandSlotsWindow &engine, QWidget *parent) : QDialog(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("FrmCmdEsp"));
    setWindowTitle(QStringLiteral("Comandos Especiais"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));

    auto *comandos = new QWidget;
    auto *grade = new QGridLayout(comandos);
    grade->setVerticalSpacing(2);
    // Rows count from 0 here and in the engine's arrays, while the label shows r + 1. The engine's
    // Combo1 holds the number shown, hence the - 1 and + 1 around the combo's index.
    for (int r = 0; r < 14; ++r) {
        auto *numero = new QLabel(QString::number(r + 1));
        numero->setObjectName(QStringLiteral("LabNumero(%1)").arg(r));
        numero->setAlignment(Qt::AlignCenter);
        numero->setAutoFillBackground(true);
        QPalette pal = numero->palette();
        pal.setColor(QPalette::Window, QColor(128, 128, 128));
        pal.setColor(QPalette::WindowText, QColor(255, 255, 0));
        numero->setPalette(pal);
        numero->setMinimumWidth(24);
        // A QLabel has no clicked signal, so its mouse presses are caught in eventFilter.
        numero->installEventFilter(this);
        m_numeros[size_t(r)] = numero;

        auto *ribbon = new QToolButton;
        ribbon->setObjectName(QStringLiteral("Ribbon(%1)").arg(r));
        ribbon->setCheckable(true);
        ribbon->setMinimumWidth(80);
        m_ribbons[size_t(r)] = ribbon;
        connect(ribbon, &QToolButton::clicked, this, [this, r](bool on) { m_engine.Ribbon_Click(r, on); });

        auto *descr = new QLineEdit;
        descr->setObjectName(QStringLiteral("TxtDescr(%1)").arg(r));
        descr->setMinimumWidth(320);
        m_descricoes[size_t(r)] = descr;

        grade->addWidget(numero, r, 0);
        grade->addWidget(ribbon, r, 1);
        grade->addWidget(descr, r, 2);
        mostraRibbon(r);
    }
    tabs->addTab(comandos, QStringLiteral("     Comandos     "));

    auto *config = new QWidget;
    auto *v = new QVBoxLayout(config);
    auto *linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Cofigurar comando de número:")));
    m_combo = new QComboBox;
    m_combo->setObjectName(QStringLiteral("Combo1"));
    for (int i = 1; i <= 14; ++i)
        m_combo->addItem(QString::number(i));
    m_combo->setCurrentIndex(m_engine.Combo1 - 1);
    linha->addWidget(m_combo);
    linha->addStretch();
    v->addLayout(linha);
    auto *descricao = new QLineEdit;
    descricao->setObjectName(QStringLiteral("TxtDescricao"));
    v->addWidget(descricao);
    v->addWidget(new QLabel(QStringLiteral("Script:")));
    auto *script = new QPlainTextEdit;
    script->setObjectName(QStringLiteral("TxtScript"));
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSizeF(8.25);
    courier.setStyleHint(QFont::Monospace);
    script->setFont(courier);
    script->setLineWrapMode(QPlainTextEdit::NoWrap);
    script->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    script->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    script->setMinimumHeight(300);
    v->addWidget(script);
    tabs->addTab(config, QStringLiteral("Configurações"));

    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setDefault(false);
    // Push buttons in a dialog are auto-default: without this, Enter in the description edit would
    // press OK.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &FrmCmdEsp::fecha);

    auto *principal = new QVBoxLayout(this);
    principal->addWidget(tabs);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(ok);
    principal->addLayout(botoes);
    principal->setSizeConstraint(QLayout::SetFixedSize);

    m_engine.binder().bind(QStringLiteral("Descr"), std::make_unique<LineEditControl>(descricao));
    m_engine.binder().bind(QStringLiteral("Script"), std::make_unique<PlainTextControl>(script));
    connect(&m_engine, &CommandSlotsWindow::ribbonMudou, this, &FrmCmdEsp::mostraRibbon);
    connect(&m_engine, &CommandSlotsWindow::descricaoMudou, this,
            [this](int r) { m_descricoes[size_t(r)]->setText(m_engine.TxtDescr[size_t(r)]); });
    m_engine.Carrega();
    for (int r = 0; r < 14; ++r) {
        mostraRibbon(r);
        m_descricoes[size_t(r)]->setText(m_engine.TxtDescr[size_t(r)]);
    }
    // activated comes from a choice by the user, not from setCurrentIndex, so putting the combo
    // back does not call Combo1_Click again. If 5 is refused while Combo1 is still 3, index 2 is
    // set and the combo shows 3.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (!m_engine.Combo1_Click(index + 1))
            m_combo->setCurrentIndex(m_engine.Combo1 - 1);
    });
}

FrmCmdEsp::~FrmCmdEsp() = default;

void FrmCmdEsp::mostraRibbon(int r)
{
    QToolButton *b = m_ribbons[size_t(r)];
    if (!b)
        return;
    const bool on = m_engine.Ribbon[size_t(r)];
    // setChecked emits toggled but not clicked, so redrawing never reaches Ribbon_Click; the
    // blocker keeps toggled quiet as well.
    const QSignalBlocker block(b);
    b->setChecked(on);
    b->setText(on ? QStringLiteral("Ligado") : QStringLiteral("Desligado"));
}

bool FrmCmdEsp::eventFilter(QObject *watched, QEvent *event)
{
    // A press of any mouse button counts, and returning true ends the event here. The second press
    // of a double click has another event type and goes on to QDialog.
    if (event->type() == QEvent::MouseButtonPress) {
        for (int r = 0; r < 14; ++r)
            if (watched == m_numeros[size_t(r)]) {
                m_engine.LabelNumero_Click(r);
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmCmdEsp::fecha()
{
    if (m_fechada)
        return;
    if (!m_engine.Fecha())
        return;
    // Set before done, so that a close event or another call from here on does not ask the engine
    // again. The result is Accepted whichever way the window was closed.
    m_fechada = true;
    QDialog::done(QDialog::Accepted);
}

// QDialog calls reject on Escape; without this override the window would go without asking the
// engine.
void FrmCmdEsp::reject() { fecha(); }

void FrmCmdEsp::accept() { fecha(); }

void FrmCmdEsp::closeEvent(QCloseEvent *event)
{
    if (!m_fechada) {
        // Ignored first because fecha hides the window itself through done; when the engine
        // refuses, the ignored event leaves the window open.
        event->ignore();
        fecha();
        return;
    }
    QDialog::closeEvent(event);
}
