/*
 * Lets the operator compose a date and time in a ClockSetting, with the widgets acting as its
 * view. Each change made by typing, choosing or stepping goes into m_estado first, and mostra then
 * writes the resulting state back, preview included. Until something has been altered, a timer
 * keeps replacing the proposal with the current time. OK hands the state the dialogs, the cycle
 * and the controller number, and the window closes if that call succeeds.
 */
#include "tools/forms/frmrelogio.h"

#include "core/clock.h"
#include "core/forms/window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// m_estado starts from the clock's time at construction. The clock, dialogs and cycle are held by
// reference, the clock inside the timer's handler, so all three must outlive the window.
FrmRelogio::FrmRelogio(Clock &clock, Dialogs &dialogs, Ciclo &ciclo, const QString &noQdv, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs), m_ciclo(ciclo), m_noQdv(noQdv), m_estado(clock.now())
{
    setObjectName(QStringLiteral("FrmRelógio"));
    setWindowTitle(QStringLiteral("Acertar Relógio"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto *data = new QGroupBox(this);
    data->setObjectName(QStringLiteral("FrameData"));
    auto *g = new QGridLayout(data);
    g->addWidget(new QLabel(QStringLiteral("Dia"), data), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Mês"), data), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Ano"), data), 0, 2);
    m_dia = new QComboBox(data);
    m_dia->setObjectName(QStringLiteral("CboDia"));
    m_dia->setEditable(true);
    // An editable combo box would otherwise add typed text to its list on Enter, and the entries
    // would no longer match the positions and counts that mostra relies on.
    m_dia->setInsertPolicy(QComboBox::NoInsert);
    m_mes = new QComboBox(data);
    m_mes->setObjectName(QStringLiteral("CboMes"));
    m_mes->setEditable(true);
    m_mes->setInsertPolicy(QComboBox::NoInsert);
    m_mes->addItems(ClockSetting::Meses);
    m_ano = new QLineEdit(data);
    m_ano->setObjectName(QStringLiteral("TxtAno"));
    g->addWidget(m_dia, 1, 0);
    g->addWidget(m_mes, 1, 1);
    auto *ano = new QHBoxLayout;
    ano->setSpacing(0);
    ano->addWidget(m_ano);
    auto *anoSetas = new QVBoxLayout;
    anoSetas->setSpacing(0);
    // seta creates the arrows as children of the dialog; adding their layout to the group's layout
    // moves them into the group box.
    QToolButton *anoMais = seta(QStringLiteral("UpDownAnoUp"), Qt::UpArrow);
    QToolButton *anoMenos = seta(QStringLiteral("UpDownAnoDown"), Qt::DownArrow);
    anoSetas->addWidget(anoMais);
    anoSetas->addWidget(anoMenos);
    ano->addLayout(anoSetas);
    g->addLayout(ano, 1, 2);

    auto *hora = new QGroupBox(this);
    hora->setObjectName(QStringLiteral("FrameHora"));
    auto *h = new QHBoxLayout(hora);
    m_horas = new QLineEdit(hora);
    m_horas->setObjectName(QStringLiteral("TxtHoras"));
    m_minutos = new QLineEdit(hora);
    m_minutos->setObjectName(QStringLiteral("TxtMinutos"));
    QToolButton *horasMais = seta(QStringLiteral("UpDownHorasUp"), Qt::UpArrow);
    QToolButton *horasMenos = seta(QStringLiteral("UpDownHorasDown"), Qt::DownArrow);
    QToolButton *minMais = seta(QStringLiteral("UpDownMinutosUp"), Qt::UpArrow);
    QToolButton *minMenos = seta(QStringLiteral("UpDownMinutosDown"), Qt::DownArrow);
    // Puts a label, its field and a stacked pair of arrows side by side, in the order of the
    // calls: hours first, then minutes.
    const auto caixa = [&](const QString &label, QLineEdit *edit, QToolButton *up, QToolButton *down) {
        h->addWidget(new QLabel(label, hora));
        h->addWidget(edit);
        auto *s = new QVBoxLayout;
        s->setSpacing(0);
        s->addWidget(up);
        s->addWidget(down);
        h->addLayout(s);
    };
    caixa(QStringLiteral("Horas"), m_horas, horasMais, horasMenos);
    caixa(QStringLiteral("Minutos"), m_minutos, minMais, minMenos);

    m_previa = new QLabel(this);
    m_previa->setObjectName(QStringLiteral("LabData"));
    m_previa->setAlignment(Qt::AlignCenter);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setDefault(true);
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar->setObjectName(QStringLiteral("CmdCancelar"));
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(ok);
    botoes->addWidget(cancelar);
    auto *v = new QVBoxLayout(this);
    v->addWidget(data);
    v->addWidget(hora);
    v->addWidget(m_previa);
    v->addLayout(botoes);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // These three fields get Up and Down as steps through eventFilter. The combo boxes are left
    // out and keep their own handling of the arrow keys.
    for (QLineEdit *e : {m_ano, m_horas, m_minutos})
        e->installEventFilter(this);

    // activated and textEdited come from the operator's actions, not from setCurrentIndex or
    // setText, so the updates made in mostra do not return here as input.
    connect(m_dia, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        m_estado.escolheDia(m_dia->itemText(i));
        mostra();
    });
    connect(m_dia->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) {
        m_estado.digitaDia(t);
        mostra();
    });
    connect(m_mes, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        m_estado.escolheMes(i);
        mostra();
    });
    // The typed month text is not passed on; the state is just told that typing took place.
    // Whether mostra then rewrites the box depends on MesEscolhido.
    connect(m_mes->lineEdit(), &QLineEdit::textEdited, this, [this]() {
        m_estado.digitaMes();
        mostra();
    });
    connect(m_ano, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_estado.mudaAno(t);
        mostra();
    });
    connect(m_horas, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_estado.mudaHoras(t);
        mostra();
    });
    connect(m_minutos, &QLineEdit::textEdited, this, [this](const QString &t) {
        m_estado.mudaMinutos(t);
        mostra();
    });
    // Binds an arrow button to one of the ClockSetting step methods with a fixed step of 1 or -1.
    // fn and step are copied into the handler because they are gone when the constructor returns.
    const auto passo = [this](QToolButton *b, void (ClockSetting::*fn)(int), int step) {
        connect(b, &QToolButton::clicked, this, [this, fn, step]() {
            (m_estado.*fn)(step);
            mostra();
        });
    };
    passo(anoMais, &ClockSetting::passoAno, 1);
    passo(anoMenos, &ClockSetting::passoAno, -1);
    passo(horasMais, &ClockSetting::passoHoras, 1);
    passo(horasMenos, &ClockSetting::passoHoras, -1);
    passo(minMais, &ClockSetting::passoMinutos, 1);
    passo(minMenos, &ClockSetting::passoMinutos, -1);
    // When OK returns false the window stays open with the entries as they are.
    connect(ok, &QPushButton::clicked, this, [this]() {
        if (m_estado.OK(m_dialogs, m_ciclo, m_noQdv))
            accept();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);

    // Until the operator changes a box, the proposal follows the clock, so
    // a window left open does not propose a time already past.
    m_acompanha = clock.createTimer(this);
    // The alteration is checked before the clock is read, so a tick that comes after a change
    // stops the timer and leaves the operator's values untouched.
    connect(m_acompanha.get(), &Timer::timeout, this, [this, &clock]() {
        if (m_estado.alterado()) {
            m_acompanha->stop();
            return;
        }
        m_estado.Acompanha(clock.now());
        mostra();
    });
    m_acompanha->start(1000);
    mostra();
}

// Defined here because the header just declares Timer, and the unique_ptr needs the complete type
// to delete it.
FrmRelogio::~FrmRelogio() = default;

// Without focus, a click on an arrow leaves the cursor in the field being edited.
QToolButton *FrmRelogio::seta(const QString &name, Qt::ArrowType arrow)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setFixedSize(16, 11);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Fields are written just where they differ from the state, which keeps the cursor in place while
// the operator types.
void FrmRelogio::mostra()
{
    if (m_mostrando)
        return;
    m_mostrando = true;
    // Refilled when the length differs, for example from 31 entries to 30. Clearing and filling an
    // editable combo box also changes its edit text, so the day is written after this step.
    if (m_dia->count() != m_estado.Dias.size()) {
        m_dia->clear();
        m_dia->addItems(m_estado.Dias);
    }
    const auto texto = [](QLineEdit *e, const QString &t) {
        if (e->text() != t)
            e->setText(t);
    };
    texto(m_dia->lineEdit(), m_estado.Dia);
    // While no month is chosen, the box keeps what was typed. Otherwise both index and text are
    // restored, since typing can change the text and leave the index as it was: with index 2 still
    // current, the edit text may be half a word.
    if (m_estado.MesEscolhido) {
        if (m_mes->currentIndex() != m_estado.Mes)
            m_mes->setCurrentIndex(m_estado.Mes);
        texto(m_mes->lineEdit(), ClockSetting::Meses.at(m_estado.Mes));
    }
    texto(m_ano, m_estado.Ano);
    texto(m_horas, m_estado.Horas);
    texto(m_minutos, m_estado.Minutos);
    m_previa->setText(m_estado.Previa());
    m_mostrando = false;
}

// Up adds 1 and Down subtracts 1 in the watched field. The key is then consumed; other keys go on
// to the field as usual.
bool FrmRelogio::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            const int step = k->key() == Qt::Key_Up ? 1 : -1;
            if (watched == m_ano)
                m_estado.passoAno(step);
            else if (watched == m_horas)
                m_estado.passoHoras(step);
            else if (watched == m_minutos)
                m_estado.passoMinutos(step);
            else
                return QDialog::eventFilter(watched, event);
            mostra();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The position is set after the base class has handled the event, and again each time the window
// is shown.
void FrmRelogio::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PosicionaJanela(this, 0);
}
