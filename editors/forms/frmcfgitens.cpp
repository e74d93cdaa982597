#include "editors/forms/frmcfgitens.h"

#include "editors/itemeditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Enables or disables a text box and sets its background to match: white when it can be edited,
// light grey when not. The colour is written into the palette on each call, so one box can switch
// back and forth.
void fundo(QLineEdit *e, bool ativo)
{
    QPalette p = e->palette();
    p.setColor(QPalette::Base, ativo ? QColor(Qt::white) : QColor(224, 224, 224));
    e->setPalette(p);
    e->setEnabled(ativo);
}

// With auto-default off on every button of this dialog, "OK" included, Return in a text box does
// not click anything and so does not close the window halfway through an entry.
QPushButton *botao(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

FrmCfgItens::FrmCfgItens(ItemEditor &editor, QWidget *parent) : QDialog(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("FrmCfgItens"));
    setWindowTitle(QStringLiteral("Configuração"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    layout->addWidget(tabs);

    // "Seleção".
    auto *selecao = new QWidget;
    auto *sl = new QVBoxLayout(selecao);
    auto *titulo = new QLabel(m_editor.Localizacao, selecao);
    titulo->setObjectName(QStringLiteral("LabLocalizacao"));
    titulo->setAlignment(Qt::AlignCenter);
    sl->addWidget(titulo);
    auto *gAdd = new QGroupBox(QStringLiteral("Item a ser adicionado"), selecao);
    auto *al = new QVBoxLayout(gAdd);
    m_tag = new QComboBox(gAdd);
    m_tag->setObjectName(QStringLiteral("CmbTag"));
    m_tag->setEditable(true);
    m_tag->setInsertPolicy(QComboBox::NoInsert);
    for (const auto &[no, t] : m_editor.Tags)
        m_tag->addItem(t, no);
    m_tag->installEventFilter(this);
    al->addWidget(m_tag);
    sl->addWidget(gAdd);
    auto *gSel = new QGroupBox(QStringLiteral("Itens Selecionados"), selecao);
    auto *il = new QVBoxLayout(gSel);
    m_lista = new QListWidget(gSel);
    m_lista->setObjectName(QStringLiteral("LstItens"));
    m_lista->installEventFilter(this);
    il->addWidget(m_lista);
    auto *bl = new QHBoxLayout;
    auto *adicionar = botao(QStringLiteral("Adicionar"), "CmdAdicionar", gSel);
    auto *remover = botao(QStringLiteral("Remover"), "CmdRemover", gSel);
    bl->addWidget(adicionar);
    bl->addWidget(remover);
    il->addLayout(bl);
    sl->addWidget(gSel);
    tabs->addTab(selecao, QStringLiteral("   Seleção   "));

    // "Conversão".
    auto *conversao = new QWidget;
    auto *cl = new QGridLayout(conversao);
    m_converter = new QCheckBox(QStringLiteral("Converter em outra unidade"), conversao);
    m_converter->setObjectName(QStringLiteral("ChkConverter"));
    cl->addWidget(m_converter, 0, 0, 1, 4);
    const char *nomes[] = {"TxtXMin", "TxtXMax", "TxtYMin", "TxtYMax"};
    for (int i = 0; i < 4; ++i) {
        m_faixa[size_t(i)] = new QLineEdit(conversao);
        m_faixa[size_t(i)]->setObjectName(QString::fromLatin1(nomes[i]));
    }
    cl->addWidget(new QLabel(QStringLiteral("Converter de (Sinal do controlador) :"), conversao), 1, 0, 1, 4);
    cl->addWidget(m_faixa[0], 2, 0);
    cl->addWidget(new QLabel(QStringLiteral("a"), conversao), 2, 1);
    cl->addWidget(m_faixa[1], 2, 2);
    cl->addWidget(new QLabel(QStringLiteral("Para"), conversao), 3, 0, 1, 4);
    cl->addWidget(m_faixa[2], 4, 0);
    cl->addWidget(new QLabel(QStringLiteral("a"), conversao), 4, 1);
    cl->addWidget(m_faixa[3], 4, 2);
    auto *aplicar = botao(QStringLiteral("Aplicar"), "CmdAplicar", conversao);
    cl->addWidget(aplicar, 4, 3);
    auto *gPadrao = new QGroupBox(QStringLiteral("Tipos de conversão padrão"), conversao);
    auto *pl = new QVBoxLayout(gPadrao);
    m_padrao = new QComboBox(gPadrao);
    m_padrao->setObjectName(QStringLiteral("CmbPadrao"));
    m_padrao->addItems({QStringLiteral("Inverter Sinal do Controlador"), QStringLiteral("Celsius (°C) para Fahrenheit (°F)"),
                        QStringLiteral("Celsius (°C) para Réaumur (°R)")});
    m_padrao->setCurrentIndex(-1);
    pl->addWidget(m_padrao);
    auto *obs = new QLabel(QStringLiteral("Obs.: Deve ser verificado o tipo de sinal enviado pelo controlador para que a "
                                          "conversão seja feita corretamente."),
                           gPadrao);
    obs->setWordWrap(true);
    pl->addWidget(obs);
    cl->addWidget(gPadrao, 5, 0, 1, 4);
    tabs->addTab(conversao, QStringLiteral("   Conversão   "));

    // "Condições".
    auto *condicoes = new QWidget;
    auto *kl = new QVBoxLayout(condicoes);
    auto *gForma = new QGroupBox(QStringLiteral("Forma de Apresentação"), condicoes);
    gForma->setObjectName(QStringLiteral("FraApresentacao"));
    auto *fl = new QVBoxLayout(gForma);
    m_apresentacao = new QButtonGroup(this);
    int i = 0;
    for (const char *c : {"Literal", "Formatado Inteiro (#)", "Formatado Decimal (#,#)", "Condicional"}) {
        auto *r = new QRadioButton(QString::fromUtf8(c), gForma);
        r->setObjectName(QStringLiteral("OptApresentacao(%1)").arg(i));
        m_apresentacao->addButton(r, i++);
        fl->addWidget(r);
    }
    kl->addWidget(gForma);
    auto *gUnidade = new QGroupBox(QStringLiteral("Unidade"), condicoes);
    auto *ul = new QVBoxLayout(gUnidade);
    m_unidade = new QLineEdit(gUnidade);
    m_unidade->setObjectName(QStringLiteral("TxtUnidade"));
    ul->addWidget(m_unidade);
    kl->addWidget(gUnidade);
    m_condicoes = new QGroupBox(QStringLiteral("Condições"), condicoes);
    m_condicoes->setObjectName(QStringLiteral("FraCondicoes"));
    auto *gl = new QGridLayout(m_condicoes);
    m_cond = new QButtonGroup(this);
    i = 0;
    for (const char *c : {"=<", "=", ">="}) {
        auto *r = new QRadioButton(QString::fromLatin1(c), m_condicoes);
        r->setObjectName(QStringLiteral("OptCond(%1)").arg(i));
        m_cond->addButton(r, i);
        gl->addWidget(r, 0, i++);
    }
    m_alarme = new QCheckBox(QStringLiteral("Usar como ocorrência de alarme"), m_condicoes);
    m_alarme->setObjectName(QStringLiteral("ChkAlarme"));
    gl->addWidget(m_alarme, 1, 0, 1, 4);
    gl->addWidget(new QLabel(QStringLiteral("Comparar com o valor:"), m_condicoes), 2, 0, 1, 2);
    m_comparar = new QLineEdit(m_condicoes);
    m_comparar->setObjectName(QStringLiteral("TxtComparar"));
    gl->addWidget(m_comparar, 2, 2, 1, 2);
    gl->addWidget(new QLabel(QStringLiteral("Mostrar:"), m_condicoes), 3, 0, 1, 2);
    m_mostrar = new QLineEdit(m_condicoes);
    m_mostrar->setObjectName(QStringLiteral("TxtMostrar"));
    m_mostrar->setMaxLength(15);
    gl->addWidget(m_mostrar, 3, 2, 1, 2);
    m_adicionarLinha = botao(QStringLiteral("Adicionar"), "CmdAdicionarLinha", m_condicoes);
    m_removerLinha = botao(QStringLiteral("Remover"), "CmdRemoverLinha", m_condicoes);
    auto *anterior = botao(QStringLiteral("<"), "CmdAnterior", m_condicoes);
    auto *proximo = botao(QStringLiteral(">"), "CmdProximo", m_condicoes);
    gl->addWidget(m_adicionarLinha, 4, 0);
    gl->addWidget(m_removerLinha, 4, 1);
    gl->addWidget(anterior, 4, 2);
    gl->addWidget(proximo, 4, 3);
    m_conjunto = new QComboBox(m_condicoes);
    m_conjunto->setObjectName(QStringLiteral("CmbConjunto"));
    m_conjunto->setEditable(true);
    m_conjunto->setInsertPolicy(QComboBox::NoInsert);
    gl->addWidget(m_conjunto, 5, 0, 1, 3);
    m_acrescenta = botao(QStringLiteral("Acrescenta Condição Padrão"), "CmdAcrescenta", m_condicoes);
    gl->addWidget(m_acrescenta, 5, 3);
    kl->addWidget(m_condicoes);
    tabs->addTab(condicoes, QStringLiteral("   Condições   "));

    auto *ok = botao(QStringLiteral("OK"), "CmdOK", this);
    layout->addWidget(ok);

    mostra();
    connect(&m_editor, &ItemEditor::changed, this, &FrmCfgItens::mostra);
    connect(adicionar, &QPushButton::clicked, this, [this]() { m_editor.Adicionar(m_tag->currentText()); });
    connect(remover, &QPushButton::clicked, &m_editor, &ItemEditor::Remover);
    connect(m_lista, &QListWidget::currentRowChanged, this, [this](int r) {
        if (!m_mostrando && r >= 0)
            m_editor.Seleciona(r);
    });
    // The range boxes are the values: what is typed is what a standard
    // conversion, "Aplicar" and "Adicionar" use.
    double *faixa[] = {&m_editor.XMin, &m_editor.XMax, &m_editor.YMin, &m_editor.YMax};
    for (size_t k = 0; k < 4; ++k)
        connect(m_faixa[k], &QLineEdit::textEdited, this, [campo = faixa[k]](const QString &t) {
            if (const auto v = ItemEditor::Numero(t))
                *campo = *v;
        });
    connect(m_lista, &QListWidget::itemDoubleClicked, &m_editor, &ItemEditor::RemoverPerguntando);
    connect(m_converter, &QCheckBox::clicked, &m_editor, &ItemEditor::setConverter);
    connect(m_padrao, &QComboBox::activated, this, [this](int k) {
        m_editor.Padrao(k);
    });
    connect(tabs, &QTabWidget::currentChanged, this, [this]() { m_padrao->setCurrentIndex(-1); });
    connect(aplicar, &QPushButton::clicked, this, [this]() {
        // The ranges as typed; a box that holds no number is named.
        double *campos[] = {&m_editor.XMin, &m_editor.XMax, &m_editor.YMin, &m_editor.YMax};
        for (size_t k = 0; k < 4; ++k) {
            const auto v = ItemEditor::Numero(m_faixa[k]->text());
            if (!v && m_editor.Converter) {
                m_faixa[k]->setFocus();
                return;
            }
            if (v)
                *campos[k] = *v;
        }
        m_editor.Unidade = m_unidade->text();
        m_editor.Aplicar();
    });
    connect(m_apresentacao, &QButtonGroup::idClicked, &m_editor, &ItemEditor::setApresentacao);
    connect(m_unidade, &QLineEdit::editingFinished, this, [this]() { m_editor.GravaUnidade(m_unidade->text()); });
    const auto edita = [this]() {
        if (!m_mostrando)
            m_editor.EditaLinha();
        m_adicionarLinha->setText(m_editor.Atualizando ? QStringLiteral("Atualizar") : QStringLiteral("Adicionar"));
    };
    connect(m_cond, &QButtonGroup::idClicked, this, edita);
    connect(m_alarme, &QCheckBox::clicked, this, edita);
    connect(m_comparar, &QLineEdit::textEdited, this, edita);
    connect(m_mostrar, &QLineEdit::textEdited, this, edita);
    connect(m_adicionarLinha, &QPushButton::clicked, this, [this]() {
        if (m_editor.Atualizando)
            gravaLinha();
        else
            m_editor.PreparaLinha();
    });
    connect(m_removerLinha, &QPushButton::clicked, &m_editor, &ItemEditor::RemoveLinha);
    connect(anterior, &QPushButton::clicked, &m_editor, &ItemEditor::Anterior);
    connect(proximo, &QPushButton::clicked, &m_editor, &ItemEditor::Proximo);
    connect(m_conjunto, &QComboBox::textActivated, &m_editor, &ItemEditor::EscolheConjunto);
    connect(m_conjunto, &QComboBox::editTextChanged, this, [this]() {
        if (!m_mostrando)
            m_acrescenta->setEnabled(true);
    });
    connect(m_acrescenta, &QPushButton::clicked, this,
            [this]() { m_editor.AcrescentaPadrao(m_conjunto->currentText(), m_alarme->isChecked()); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

FrmCfgItens::~FrmCfgItens() = default;

bool FrmCfgItens::gravaLinha()
{
    // checkedId() is -1 when no comparison is chosen, and max() turns that into 0, which is "=<".
    // The two texts are passed as typed.
    return m_editor.GravaLinha(std::max(m_cond->checkedId(), 0), m_comparar->text(), m_mostrar->text(),
                               m_alarme->isChecked());
}

void FrmCfgItens::mostra()
{
    m_mostrando = true;
    const ItemEditor &e = m_editor;
    // The list is rebuilt only when it changed: a rebuilt list loses the
    // click that selected an item, and with it a double click.
    QStringList titulos;
    for (const auto &[no, t] : e.Itens)
        titulos << t;
    QStringList mostrados;
    for (int i = 0; i < m_lista->count(); ++i)
        mostrados << m_lista->item(i)->text();
    if (titulos != mostrados) {
        m_lista->clear();
        m_lista->addItems(titulos);
    }
    m_lista->setCurrentRow(e.Atual);
    const bool item = e.Atual >= 0;
    m_converter->setEnabled(item);
    m_converter->setChecked(e.Converter);
    const double valores[] = {e.XMin, e.XMax, e.YMin, e.YMax};
    for (size_t k = 0; k < 4; ++k) {
        m_faixa[k]->setText(QString::number(valores[k]));
        fundo(m_faixa[k], e.Converter);
    }
    if (auto *b = m_apresentacao->button(e.TipoCond))
        b->setChecked(true);
    const bool condicional = item && e.TipoCond == 3;
    m_unidade->setText(e.Unidade);
    fundo(m_unidade, item && !condicional);
    m_condicoes->setEnabled(condicional);
    const bool temLinha = e.LinhaAtual >= 0 && e.LinhaAtual < e.Linhas.size();
    if (e.Atualizando && e.NovaLinha) {
        m_alarme->setChecked(false);
        m_comparar->clear();
        m_mostrar->clear();
    } else if (temLinha) {
        const ItemEditor::Linha &l = e.Linhas[e.LinhaAtual];
        if (auto *b = m_cond->button(l.Cond))
            b->setChecked(true);
        m_comparar->setText(QString::number(l.Comparar));
        m_mostrar->setText(l.Mostrar);
        m_alarme->setChecked(l.alarme);
    } else {
        m_comparar->clear();
        m_mostrar->clear();
    }
    fundo(m_comparar, condicional && (temLinha || e.Atualizando));
    fundo(m_mostrar, condicional && (temLinha || e.Atualizando));
    const bool embutido = ItemEditor::Embutido(e.NoCond);
    m_adicionarLinha->setText(e.Atualizando ? QStringLiteral("Atualizar") : QStringLiteral("Adicionar"));
    m_adicionarLinha->setEnabled(condicional && !embutido && e.NoCond && e.ConjuntoExiste());
    m_removerLinha->setEnabled(condicional && !embutido && temLinha);
    m_conjunto->clear();
    for (const auto &[no, t] : e.Conjuntos)
        m_conjunto->addItem(t, no);
    m_conjunto->setCurrentIndex(m_conjunto->findData(e.NoCond));
    if (!e.NoCond)
        m_conjunto->setEditText(QString());
    m_acrescenta->setEnabled(false);
    m_mostrando = false;
}

bool FrmCfgItens::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested before the cast, since the filter receives every kind of event. Returning
    // true ends the handling of the key, so neither the widget nor the dialog acts on it as well;
    // other keys pass on unchanged.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == m_tag && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Insert)) {
            m_editor.Adicionar(m_tag->currentText());
            return true;
        }
        if (watched == m_lista && key == Qt::Key_Delete) {
            m_editor.Remover();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmCfgItens::done(int r)
{
    // The closing steps run once, even if done() is called again. The unit is stored only if an
    // item is selected, its box is enabled and the text differs, and this comes before Fecha().
    if (!m_fechado) {
        m_fechado = true;
        // A unit typed and not yet left is kept.
        if (m_editor.Atual >= 0 && m_unidade->isEnabled() && m_unidade->text() != m_editor.Unidade)
            m_editor.GravaUnidade(m_unidade->text());
        // The side panel shows what is stored.
        m_editor.Fecha();
    }
    QDialog::done(r);
}
