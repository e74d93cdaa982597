#include "tools/forms/frmterminal.h"

#include "core/principal.h"
#include "tools/terminal.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>


FrmTerminal::FrmTerminal(Terminal &terminal, QWidget *parent) : QDialog(parent), m_terminal(terminal)
{
    setObjectName(QStringLiteral("FrmTerminal"));
    setWindowTitle(QStringLiteral("Terminal"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(9510 / TwipsPorPixel, 6810 / TwipsPorPixel);
    if (parent) {
        const QRect g = parent->window()->geometry();
        move(g.left() + 160 / TwipsPorPixel, g.top() + 656 / TwipsPorPixel);
    }

    m_barra = new QToolBar(this);
    m_barra->setObjectName(QStringLiteral("Toolbar1"));
    for (int i = 0; i < Terminal::ChavesBotoes.size(); ++i) {
        QAction *a = m_barra->addAction(Terminal::ChavesBotoes.at(i));
        a->setObjectName(Terminal::ChavesBotoes.at(i));
        a->setToolTip(Terminal::DicasBotoes.at(i));
        connect(a, &QAction::triggered, this, [this, i]() { inicia(i); });
    }
    m_tipo = new QComboBox(this);
    m_tipo->setObjectName(QStringLiteral("CboTipo"));
    m_tipo->addItems(Terminal::Tipos);
    m_bloco = new QComboBox(this);
    m_bloco->setObjectName(QStringLiteral("CboBloco"));
    m_bloco->addItems(Terminal::Blocos);
    m_elemento = new QComboBox(this);
    m_elemento->setObjectName(QStringLiteral("CboElemento"));
    m_valor = new QLineEdit(this);
    m_valor->setObjectName(QStringLiteral("TxtValor"));
    m_enviar = new QPushButton(QStringLiteral("Enviar"), this);
    m_enviar->setObjectName(QStringLiteral("CmdEnviar"));
    m_enviar->setAutoDefault(false);
    m_texto = new QPlainTextEdit(this);
    m_texto->setObjectName(QStringLiteral("TxtTerminal"));
    m_texto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fonte(QStringLiteral("Courier"));
    fonte.setStyleHint(QFont::TypeWriter);
    fonte.setPointSizeF(9.75);
    m_texto->setFont(fonte);

    // The toolbar has a row of its own, so every button shows at the
    // window's size; the composer's boxes share the row below.
    m_barra->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *topo = new QHBoxLayout;
    topo->addWidget(m_tipo);
    topo->addWidget(m_bloco);
    topo->addWidget(m_elemento);
    topo->addWidget(m_valor);
    topo->addWidget(m_enviar);
    auto *v = new QVBoxLayout(this);
    v->addWidget(m_barra);
    v->addLayout(topo);
    v->addWidget(m_texto, 1);

    m_texto->installEventFilter(this);
    m_valor->installEventFilter(this);

    connect(m_tipo, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        m_terminal.escolheTipo(i);
        mostraComposicao();
        if (m_terminal.Tipo == 5)
            m_valor->setFocus();
    });
    connect(m_bloco, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        m_terminal.escolheBloco(i);
        mostraComposicao();
    });
    connect(m_elemento, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (!m_atualizando)
            m_terminal.Elemento = t;
    });
    connect(m_valor, &QLineEdit::textChanged, this, [this](const QString &t) { m_terminal.Valor = t; });
    connect(m_enviar, &QPushButton::clicked, this, &FrmTerminal::envia);

    connect(&m_terminal, &Terminal::textoSubstituido, this, [this](const QString &t) {
        m_texto->setPlainText(t);
        m_texto->moveCursor(QTextCursor::End);
    });
    connect(&m_terminal, &Terminal::textoRecebido, this, [this](const QString &t) {
        m_texto->textCursor().insertText(t);
        m_texto->ensureCursorVisible();
    });
    connect(&m_terminal, &Terminal::ocupadoMudou, this, &FrmTerminal::ocupado);
    m_terminal.Texto = [this]() { return m_texto->toPlainText(); };
}

FrmTerminal::~FrmTerminal()
{
    // A window closed has let its terminal go already (done), and the
    // terminal may be gone by now.
    if (m_carregado) {
        m_terminal.Texto = nullptr;
        m_terminal.Descarrega();
    }
}

// Loads on the first show and again after a close, but not on a repeated show event in between.
// setCurrentIndex does not emit activated, so the handlers for choosing type and block stay out of
// it and mostraComposicao is called directly.
void FrmTerminal::showEvent(QShowEvent *event)
{
    if (!m_carregado) {
        m_carregado = true;
        m_terminal.Carrega();
        m_tipo->setCurrentIndex(m_terminal.Tipo);
        m_bloco->setCurrentIndex(m_terminal.Bloco);
        mostraComposicao();
        m_texto->setFocus();
    }
    QDialog::showEvent(event);
}

void FrmTerminal::mostraComposicao()
{
    m_atualizando = true;
    m_bloco->setVisible(m_terminal.blocoVisivel());
    m_elemento->setVisible(m_terminal.elementoVisivel());
    m_valor->setVisible(m_terminal.valorVisivel());
    const QStringList itens = m_terminal.elementos();
    if (m_elemento->count() != itens.size()) {
        m_elemento->clear();
        m_elemento->addItems(itens);
    }
    m_elemento->setCurrentText(m_terminal.Elemento);
    m_atualizando = false;
}

// Drops the tasks that have finished, then keeps the new one if it is still waiting.
void FrmTerminal::guarda(QCoro::Task<> task)
{
    m_tarefas.remove_if([](const QCoro::Task<> &t) { return t.isReady(); });
    if (!task.isReady())
        m_tarefas.push_back(std::move(task));
}

// The busy test must come before Acao is called, because the coroutine starts running with the
// call itself and not when its task is stored.
void FrmTerminal::inicia(int botao)
{
    if (!m_terminal.ocupado())
        guarda(m_terminal.Acao(static_cast<Terminal::Botao>(botao)));
}

// The focus returns to the text area even when the Terminal is busy and nothing is sent.
void FrmTerminal::envia()
{
    if (!m_terminal.ocupado())
        guarda(m_terminal.Envia());
    m_texto->setFocus();
}

void FrmTerminal::ocupado(bool busy)
{
    m_barra->setEnabled(!busy);
    m_enviar->setEnabled(!busy);
    if (!busy) {
        // The flag is cleared before closing. QDialog::reject leads to done, which asks the
        // Terminal again whether it is busy, so the Terminal must already answer false when it
        // sends this signal.
        if (m_fechaPendente) {
            m_fechaPendente = false;
            QDialog::reject();
            return;
        }
        m_texto->setFocus();
    }
}

// Esc and the close box arrive here. While the Terminal is busy the window stays open and just
// notes the wish to close.
void FrmTerminal::reject()
{
    if (m_terminal.ocupado()) {
        m_fechaPendente = true;
        return;
    }
    QDialog::reject();
}

void FrmTerminal::done(int result)
{
    if (m_terminal.ocupado()) {
        m_fechaPendente = true;
        return;
    }
    if (m_carregado) {
        m_carregado = false;
        m_terminal.Texto = nullptr;
        m_terminal.Descarrega();
    }
    QDialog::done(result);
}

bool FrmTerminal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *k = static_cast<QKeyEvent *>(event);
    // The key is not consumed, so the text area handles it as well. Return and Enter go out as a
    // carriage return, and keys without text, such as the arrows, send nothing.
    if (watched == m_texto) {
        // Every character a key produces goes out once, as it is typed;
        // Esc closes the window and is not sent.
        if (k->key() != Qt::Key_Escape && !k->text().isEmpty())
            m_terminal.Digita(k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ? QStringLiteral("\r")
                                                                                          : k->text());
    } else if (watched == m_valor) {
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            envia();
            return true;
        }
        // Goes back to the type box and one type up, for example from index 3 to 2; at index 0
        // just the focus moves. escolheTipo is called by hand because setCurrentIndex does not
        // emit activated. The focus moves first, as the new type may hide the value box.
        if (k->key() == Qt::Key_Up) {
            m_tipo->setFocus();
            if (m_tipo->currentIndex() > 0) {
                m_tipo->setCurrentIndex(m_tipo->currentIndex() - 1);
                m_terminal.escolheTipo(m_tipo->currentIndex());
                mostraComposicao();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
