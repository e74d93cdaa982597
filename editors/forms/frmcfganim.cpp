#include "editors/forms/frmcfganim.h"

#include "editors/animationeditor.h"
#include "editors/itemeditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Auto-default is off so that Return in a text box does not press one of these buttons. The X and
// Y boxes use Return themselves to send the position.
QPushButton *botao(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

FrmCfgAnim::FrmCfgAnim(AnimationEditor &editor, QWidget *parent) : QDialog(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("FrmCfgAnim"));
    setWindowTitle(QStringLiteral("Animação"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    layout->addWidget(tabs);

    auto *tipo = new QWidget;
    auto *tl = new QGridLayout(tipo);
    m_tipo = new QButtonGroup(this);
    int i = 0;
    for (const char *c : {"Animado", "Estático"}) {
        auto *r = new QRadioButton(QString::fromUtf8(c), tipo);
        r->setObjectName(QStringLiteral("OptTipo(%1)").arg(i));
        m_tipo->addButton(r, i);
        tl->addWidget(r, i++, 0);
    }
    m_preview = new QLabel(tipo);
    m_preview->setObjectName(QStringLiteral("ImgPreview"));
    m_preview->setMinimumSize(64, 64);
    tl->addWidget(m_preview, 0, 1, 3, 1);
    auto *carregar = botao(QStringLiteral("Carregar"), "CmdCarregar", tipo);
    auto *gravar = botao(QStringLiteral("Gravar"), "CmdGravar", tipo);
    tl->addWidget(carregar, 3, 0);
    tl->addWidget(gravar, 3, 1);
    m_x = new QLineEdit(tipo);
    m_x->setObjectName(QStringLiteral("TxtX"));
    m_y = new QLineEdit(tipo);
    m_y->setObjectName(QStringLiteral("TxtY"));
    tl->addWidget(new QLabel(QStringLiteral("X"), tipo), 4, 0);
    tl->addWidget(m_x, 4, 1);
    tl->addWidget(new QLabel(QStringLiteral("Y"), tipo), 5, 0);
    tl->addWidget(m_y, 5, 1);
    auto *setas = new QHBoxLayout;
    const QStyle::StandardPixmap icones[] = {QStyle::SP_ArrowUp, QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight,
                                             QStyle::SP_ArrowDown};
    for (int k = 0; k < 4; ++k) {
        auto *b = botao(QString(), "", tipo);
        b->setObjectName(QStringLiteral("CmdSeta(%1)").arg(k));
        b->setIcon(style()->standardIcon(icones[k]));
        setas->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, k]() { m_editor.Seta(k); });
    }
    tl->addLayout(setas, 6, 0, 1, 2);
    tabs->addTab(tipo, QStringLiteral("   Tipo   "));

    auto *relacao = new QWidget;
    auto *rl = new QGridLayout(relacao);
    rl->addWidget(new QLabel(QStringLiteral("Controlador:"), relacao), 0, 0);
    m_controlador = new QComboBox(relacao);
    m_controlador->setObjectName(QStringLiteral("CmbControlador"));
    for (const auto &[no, nome] : m_editor.Controladores)
        m_controlador->addItem(nome, no);
    rl->addWidget(m_controlador, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("Relacionar com:"), relacao), 1, 0);
    m_tag = new QComboBox(relacao);
    m_tag->setObjectName(QStringLiteral("CmbTag"));
    rl->addWidget(m_tag, 1, 1);
    m_naoRelacionar = new QCheckBox(QStringLiteral("Não relacionar"), relacao);
    m_naoRelacionar->setObjectName(QStringLiteral("ChkNaoRelacionar"));
    rl->addWidget(m_naoRelacionar, 2, 0, 1, 2);
    tabs->addTab(relacao, QStringLiteral("   Relação   "));

    auto *condicoes = new QWidget;
    auto *cl = new QVBoxLayout(condicoes);
    m_frame = new QGroupBox(QStringLiteral(" Condição para ativar animação "), condicoes);
    m_frame->setObjectName(QStringLiteral("FraCondicao"));
    auto *fl = new QGridLayout(m_frame);
    m_cond = new QButtonGroup(this);
    i = 0;
    for (const char *c : {"=<", "=", ">=", "Manter Sempre ativado"}) {
        auto *r = new QRadioButton(QString::fromLatin1(c), m_frame);
        r->setObjectName(QStringLiteral("OptCond(%1)").arg(i));
        m_cond->addButton(r, i);
        fl->addWidget(r, i / 2, i % 2);
        if (i == 3)
            m_quarta = r;
        ++i;
    }
    m_compararCaption = new QLabel(QStringLiteral("Comparar com o valor:"), m_frame);
    fl->addWidget(m_compararCaption, 2, 0);
    m_comparar = new QLineEdit(m_frame);
    m_comparar->setObjectName(QStringLiteral("TxtComparar"));
    fl->addWidget(m_comparar, 2, 1);
    m_aplicar = botao(QStringLiteral("Aplicar"), "CmdAplicar", m_frame);
    fl->addWidget(m_aplicar, 3, 1);
    m_nota = new QLabel(QStringLiteral("Se as condições das outras figuras não forem satisfeitas, esta será assumida."), m_frame);
    m_nota->setObjectName(QStringLiteral("LabNota"));
    m_nota->setWordWrap(true);
    fl->addWidget(m_nota, 4, 0, 1, 2);
    cl->addWidget(m_frame);
    auto *figs = new QHBoxLayout;
    for (int k = 0; k < 4; ++k) {
        m_figuras[size_t(k)] = botao(QStringLiteral("F%1").arg(k + 1), "", condicoes);
        m_figuras[size_t(k)]->setObjectName(QStringLiteral("CmdFigura(%1)").arg(k + 1));
        figs->addWidget(m_figuras[size_t(k)]);
        connect(m_figuras[size_t(k)], &QPushButton::clicked, this, [this, k]() { m_editor.EscolheFigura(k + 1); });
    }
    auto *ajuda = botao(QStringLiteral("Ajuda"), "CmdAjuda", condicoes);
    figs->addWidget(ajuda);
    cl->addLayout(figs);
    tabs->addTab(condicoes, QStringLiteral("   Condições   "));

    auto *bl = new QHBoxLayout;
    auto *remover = botao(QStringLiteral("Remover"), "CmdRemover", this);
    auto *editar = botao(QStringLiteral("Editar"), "CmdEditar", this);
    auto *ok = botao(QStringLiteral("OK"), "CmdOK", this);
    auto *cancelar = botao(QStringLiteral("Cancelar"), "CmdCancelar", this);
    for (QPushButton *b : {remover, editar, ok, cancelar})
        bl->addWidget(b);
    layout->addLayout(bl);

    mostra();
    mostraQuadro();
    connect(&m_editor, &AnimationEditor::changed, this, &FrmCfgAnim::mostra);
    connect(&m_editor, &AnimationEditor::quadroChanged, this, &FrmCfgAnim::mostraQuadro);
    connect(m_tipo, &QButtonGroup::idClicked, &m_editor, &AnimationEditor::setTipo);
    connect(m_cond, &QButtonGroup::idClicked, &m_editor, &AnimationEditor::EscolheCond);
    connect(m_comparar, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (const auto v = ItemEditor::Numero(t))
            m_editor.Atual.VComp = *v;
    });
    connect(m_aplicar, &QPushButton::clicked, this, [this]() {
        if (const auto v = ItemEditor::Numero(m_comparar->text()))
            m_editor.Aplicar(*v);
        else
            m_comparar->setFocus();
    });
    const auto posicao = [this]() {
        const auto x = ItemEditor::Numero(m_x->text());
        const auto y = ItemEditor::Numero(m_y->text());
        if (x && y)
            m_editor.setPosicao(*x, *y);
    };
    connect(m_x, &QLineEdit::returnPressed, this, posicao);
    connect(m_y, &QLineEdit::returnPressed, this, posicao);
    // A typed place counts without Enter: the arrows move on from it and
    // "OK" stores it; the picture on the page moves after Enter or an arrow.
    connect(m_x, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (const auto v = ItemEditor::Numero(t))
            m_editor.X = *v;
    });
    connect(m_y, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (const auto v = ItemEditor::Numero(t))
            m_editor.Y = *v;
    });
    connect(m_controlador, &QComboBox::activated, this, [this](int k) {
        m_editor.NaoRelacionar = false;
        m_editor.EscolheControlador(m_controlador->itemData(k).toInt());
    });
    connect(m_tag, &QComboBox::activated, this, [this](int k) { m_editor.Tag = m_tag->itemData(k).toInt(); });
    connect(m_naoRelacionar, &QCheckBox::clicked, &m_editor, &AnimationEditor::setNaoRelacionar);
    connect(carregar, &QPushButton::clicked, &m_editor, &AnimationEditor::Carregar);
    connect(gravar, &QPushButton::clicked, &m_editor, &AnimationEditor::Gravar);
    connect(ajuda, &QPushButton::clicked, &m_editor, &AnimationEditor::Ajuda);
    connect(editar, &QPushButton::clicked, &m_editor, &AnimationEditor::Editar);
    connect(remover, &QPushButton::clicked, this, [this]() {
        if (m_editor.Remover())
            accept();
    });
    connect(ok, &QPushButton::clicked, this, [this]() {
        if (m_editor.OK())
            accept();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
}

FrmCfgAnim::~FrmCfgAnim() = default;

void FrmCfgAnim::mostra()
{
    m_mostrando = true;
    const AnimationEditor &e = m_editor;
    // Tipo must be 0 or 1 here, because button() returns null for an id that is not in the group.
    m_tipo->button(e.Tipo)->setChecked(true);
    // The position is shown rounded to whole numbers: an X of 12.6 appears as 13, and Return in
    // one of the boxes would then send 13.
    m_x->setText(QString::number(qRound(e.X)));
    m_y->setText(QString::number(qRound(e.Y)));
    const bool estatico = e.Tipo == 1;
    // Figure 1 of a static animation is the fallback and takes no condition. With Tipo 1 and
    // FiguraAtual 1 the choices and the value box are hidden, "Aplicar" is disabled and the note
    // appears; with FiguraAtual 2 it is the reverse, save that the value box also depends on Cond.
    const bool figura1 = estatico && e.FiguraAtual == 1;
    m_frame->setTitle(estatico ? QStringLiteral(" Condição para Figura %1 ").arg(e.FiguraAtual)
                               : QStringLiteral(" Condição para ativar animação "));
    m_quarta->setText(estatico ? QStringLiteral("Não Utilizado") : QStringLiteral("Manter Sempre ativado"));
    for (QAbstractButton *b : m_cond->buttons())
        b->setVisible(!figura1);
    // A Cond without a button leaves the present choice as it is.
    if (auto *b = m_cond->button(e.Atual.Cond))
        b->setChecked(true);
    // Condition 3 compares with nothing, so it hides the value box for every figure.
    const bool comValor = !figura1 && e.Atual.Cond != 3;
    m_comparar->setVisible(comValor);
    m_compararCaption->setVisible(comValor);
    m_comparar->setText(QString::number(e.Atual.VComp));
    m_aplicar->setEnabled(!figura1);
    m_nota->setVisible(figura1);
    for (QPushButton *b : m_figuras)
        b->setEnabled(estatico);
    // Number 0 stands for no controller and clears the selection with index -1. A number that is
    // not in the list also gives -1, from findData().
    m_controlador->setCurrentIndex(e.Controlador ? m_controlador->findData(e.Controlador) : -1);
    // The list is rebuilt on each repaint because the editor's Tags may have changed. Adding the
    // first entry can select it, so the index is set explicitly afterwards.
    m_tag->clear();
    for (const auto &[no, t] : e.Tags)
        m_tag->addItem(t, no);
    m_tag->setCurrentIndex(e.Tag ? m_tag->findData(e.Tag) : -1);
    m_naoRelacionar->setChecked(e.NaoRelacionar);
    m_mostrando = false;
}

void FrmCfgAnim::mostraQuadro()
{
    // The index is clamped to the four frames: -1 shows frame 0 and 5 shows frame 3.
    const QImage &q = m_editor.Quadros[size_t(std::clamp(m_editor.QuadroMostrado, 0, 3))];
    m_preview->setPixmap(QPixmap::fromImage(q));
}

void FrmCfgAnim::done(int r)
{
    // The flag is set before Fecha() runs, so a second call of done(), even from within Fecha(),
    // does not close the editor twice. It is not set back, so one window object serves one
    // closing.
    if (!m_fechado) {
        m_fechado = true;
        m_editor.Fecha();
    }
    QDialog::done(r);
}
