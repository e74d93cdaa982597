/*
 * Builds the two tabs over a CommandList and keeps the widgets equal to it. Clicks, keys and typed
 * text are handed to that object, which changes its public fields and reports through mudou;
 * mostra then copies the fields back into the widgets. Copying can itself set off widget signals,
 * so m_mostrando is true while it runs and the scroll bar and row handlers ignore what arrives
 * meanwhile. Presses and tab changes are coroutines, whose tasks inicia holds until they finish.
 * The CommandList is kept by reference and must outlive the window.
 */
#include "tools/forms/frmcomandos.h"

#include "core/forms/window.h"
#include "tools/commandlist.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

namespace {
// A Windows colour value has red in its lowest byte, then green, then blue. CorLinha, 0x00C0E0FF,
// therefore gives red 255, green 224 and blue 192, a light orange; read as RRGGBB it would turn
// light blue.
QColor corWindows(unsigned bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
} // namespace

// The widgets are created without data, and the mostra call at the end fills them from the list's
// present state, so rows loaded beforehand appear without waiting for a mudou.
FrmComandos::FrmComandos(CommandList &lista, QWidget *parent) : QDialog(parent), m_lista(lista)
{
    setObjectName(QStringLiteral("FrmComandos"));
    setWindowTitle(QStringLiteral("Comandos"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);

    m_abas = new QTabWidget(this);
    m_abas->setObjectName(QStringLiteral("SSTab1"));

    auto *aba1 = new QWidget;
    auto *g = new QGridLayout(aba1);
    g->setVerticalSpacing(2);
    // m_botoes and m_rotulos are declared with a literal 12, so a change to NumeroLinhas has to be
    // made there too.
    for (int r = 0; r < CommandList::NumeroLinhas; ++r) {
        auto *b = new QPushButton(aba1);
        b->setObjectName(QStringLiteral("Command1(%1)").arg(r));
        b->setFixedWidth(36);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text
        // field would then press one of them.
        b->setAutoDefault(false);
        auto *l = new QLabel(aba1);
        l->setObjectName(QStringLiteral("Label1(%1)").arg(r));
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setAutoFillBackground(true);
        l->setMinimumWidth(320);
        g->addWidget(b, r, 0);
        g->addWidget(l, r, 1);
        m_botoes[size_t(r)] = b;
        m_rotulos[size_t(r)] = l;
        // r is the row on screen, 0 to 11, not a position in the records. It is captured by value,
        // so each button keeps its own row after the loop ends.
        connect(b, &QPushButton::clicked, this, [this, r]() { inicia(m_lista.Pressiona(r)); });
    }
    m_scroll = new QScrollBar(Qt::Vertical, aba1);
    m_scroll->setObjectName(QStringLiteral("VScroll1"));
    g->addWidget(m_scroll, 0, 2, CommandList::NumeroLinhas, 1);
    // Changing the range or value in mostra also emits valueChanged; without the guard that would
    // go back to the list as if the operator had scrolled.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_mostrando)
            m_lista.setScroll(v);
    });
    m_abas->addTab(aba1, QStringLiteral("  Comandos  "));

    m_config = new QWidget;
    auto *c = new QHBoxLayout(m_config);
    m_list = new QListWidget(m_config);
    m_list->setObjectName(QStringLiteral("LstComandos"));
    c->addWidget(m_list);
    auto *frame = new QGroupBox(m_config);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto *f = new QGridLayout(frame);
    m_descricao = new QLineEdit(frame);
    m_descricao->setObjectName(QStringLiteral("TxtDescricao"));
    m_comando = new QLineEdit(frame);
    m_comando->setObjectName(QStringLiteral("TxtComando"));
    m_ocorrencia = new QLineEdit(frame);
    m_ocorrencia->setObjectName(QStringLiteral("TxtOcorrencia"));
    new LimitadorTexto(m_descricao, 50);
    new LimitadorTexto(m_comando, 20);
    new LimitadorTexto(m_ocorrencia, 50);
    f->addWidget(new QLabel(QStringLiteral("Descrição"), frame), 0, 0);
    f->addWidget(m_descricao, 0, 1);
    f->addWidget(new QLabel(QStringLiteral("Comando"), frame), 1, 0);
    f->addWidget(m_comando, 1, 1);
    f->addWidget(new QLabel(QStringLiteral("Ocorrência"), frame), 2, 0);
    f->addWidget(m_ocorrencia, 2, 1);
    m_adicionar = new QPushButton(frame);
    m_adicionar->setObjectName(QStringLiteral("CmdAdicionar"));
    m_adicionar->setAutoDefault(false);
    m_remover = new QPushButton(QStringLiteral("Remover"), frame);
    m_remover->setObjectName(QStringLiteral("CmdRemover"));
    m_remover->setAutoDefault(false);
    auto *bs = new QHBoxLayout;
    bs->addWidget(m_adicionar);
    bs->addWidget(m_remover);
    f->addLayout(bs, 3, 0, 1, 2);
    c->addWidget(frame);
    auto *aba2 = new QWidget;
    auto *a2 = new QVBoxLayout(aba2);
    a2->addWidget(m_config);
    m_abas->addTab(aba2, QStringLiteral("Configurações"));
    // The inner widget is disabled rather than the tab page, so the tab can still be opened while
    // its fields are locked. mostra later sets this from ConfigHabilitada.
    m_config->setEnabled(false);

    auto *sair = new QPushButton(QStringLiteral("Sair"), this);
    sair->setObjectName(QStringLiteral("CmdSair"));
    sair->setAutoDefault(false);
    auto *v = new QVBoxLayout(this);
    v->addWidget(m_abas);
    auto *rodape = new QHBoxLayout;
    rodape->addStretch();
    rodape->addWidget(sair);
    v->addLayout(rodape);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(sair, &QPushButton::clicked, this, &FrmComandos::reject);
    // Connected after both addTab calls, because adding the first tab makes it current and emits
    // currentChanged, which would start MostraAba during construction.
    connect(m_abas, &QTabWidget::currentChanged, this,
            [this](int tab) { inicia(m_lista.MostraAba(tab)); });
    // A click on the row that is already current changes no row, so itemClicked is needed beside
    // currentRowChanged, which covers moves made with the keyboard.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { m_lista.Clica(m_list->row(item)); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_mostrando && row >= 0)
            m_lista.Clica(row);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this]() { m_lista.Remover(); });
    m_list->installEventFilter(this);
    // textEdited is emitted for the operator's changes and not for setText, so mostra can fill the
    // fields without these handlers running.
    connect(m_descricao, &QLineEdit::textEdited, this, [this](const QString &t) { m_lista.DigitaDescricao(t); });
    connect(m_comando, &QLineEdit::textEdited, this, [this](const QString &t) { m_lista.DigitaComando(t); });
    connect(m_ocorrencia, &QLineEdit::textEdited, this, [this](const QString &t) { m_lista.DigitaOcorrencia(t); });
    connect(m_adicionar, &QPushButton::clicked, this, [this]() { m_lista.BotaoClick(); });
    connect(m_remover, &QPushButton::clicked, this, [this]() { m_lista.Remover(); });
    connect(&m_lista, &CommandList::mudou, this, &FrmComandos::mostra);
    connect(&m_lista, &CommandList::focoDescricao, m_descricao, [this]() { m_descricao->setFocus(); });
    mostra();
}

FrmComandos::~FrmComandos() = default;

// The coroutine has already run up to its first wait when its task arrives here. One that finished
// at once is not stored; the others stay in m_tarefas and are swept out by a later call, once
// ready.
void FrmComandos::inicia(QCoro::Task<> task)
{
    m_tarefas.remove_if([](const QCoro::Task<> &t) { return t.isReady(); });
    if (!task.isReady())
        m_tarefas.push_back(std::move(task));
}

// Copies the whole state into the widgets. A mudou that arrives while this runs returns at once,
// which prevents recursion.
void FrmComandos::mostra()
{
    if (m_mostrando)
        return;
    m_mostrando = true;
    const QColor cor = corWindows(CommandList::CorLinha);
    for (int r = 0; r < CommandList::NumeroLinhas; ++r) {
        const CommandList::Linha &l = m_lista.Linhas[size_t(r)];
        m_botoes[size_t(r)]->setText(l.numero);
        m_botoes[size_t(r)]->setEnabled(l.habilitada);
        m_rotulos[size_t(r)]->setText(l.descricao);
        m_rotulos[size_t(r)]->setToolTip(l.dica);
        m_botoes[size_t(r)]->setToolTip(l.dica);
        QPalette p = m_rotulos[size_t(r)]->palette();
        p.setColor(QPalette::Window, l.habilitada ? cor : palette().color(QPalette::Button));
        m_rotulos[size_t(r)]->setPalette(p);
    }
    // The range has to come before the value, since setValue clamps to the current range: moving
    // to 5 while the bar still had 1 to 1 would leave it at 1.
    m_scroll->setRange(m_lista.ScrollMin, m_lista.ScrollMax);
    m_scroll->setValue(m_lista.Scroll);

    m_config->setEnabled(m_lista.ConfigHabilitada);
    // The list is rebuilt when the number of entries differs. With an equal number just the
    // changed texts are rewritten, so the items, and with them the current row, stay in place.
    if (m_list->count() != m_lista.Lista.size()) {
        m_list->clear();
        m_list->addItems(m_lista.Lista);
    } else {
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->text() != m_lista.Lista.at(i))
                m_list->item(i)->setText(m_lista.Lista.at(i));
    }
    if (m_lista.Selecionado < 0)
        m_list->setCurrentRow(-1);
    else if (m_list->currentRow() != m_lista.Selecionado)
        m_list->setCurrentRow(m_lista.Selecionado);
    // setText moves the cursor to the end, so a field that already holds the text is left alone;
    // otherwise typing in the middle of a word would throw the cursor to its end.
    const auto texto = [](QLineEdit *e, const QString &t) {
        if (e->text() != t)
            e->setText(t);
    };
    texto(m_descricao, m_lista.Descricao);
    texto(m_comando, m_lista.Comando);
    texto(m_ocorrencia, m_lista.Ocorrencia);
    m_adicionar->setText(m_lista.Botao);
    m_mostrando = false;
}

// Insert calls Adicionar directly, whatever the button's caption is at that time. Both keys are
// consumed by returning true, so the list widget does not handle them as well.
bool FrmComandos::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Insert) {
            m_lista.Adicionar();
            return true;
        }
        if (key == Qt::Key_Delete) {
            m_lista.Remover();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
