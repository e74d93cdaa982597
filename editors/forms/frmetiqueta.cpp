/*
 * Builds a modal three-tab window over a LabelEditor, whose label changes while the user types or
 * ticks. Handlers pass each input to the editor, and the three mostra functions carry values back:
 * mostra() for position, font and style, mostraTamanho() for the size and mostraItens() for the
 * item list. No change signal of the editor is connected, so a handler that alters other displayed
 * values calls the matching function itself. m_mostrando marks programmatic updates for signals
 * that do not tell them from user input. The editor is held by reference and must outlive the
 * window.
 */
#include "editors/forms/frmetiqueta.h"

#include "editors/labeleditor.h"
#include "screen/pagedisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shows a measure as a whole number, so 119.6 appears as "120"; the stored value keeps its
// fraction.
QString twips(double v) { return QString::number(qRound(v)); }

// The parent owns the box. The limit of 8 characters applies to text set by code as well as to
// typed text.
QLineEdit *caixa(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(8);
    return e;
}

} // namespace

// The comma is turned into a point before parsing, so "7,5" gives 7.5. An empty or half-typed box
// such as "-" gives no value, and the live handlers then keep the last good one.
std::optional<double> FrmEtiqueta::numero(const QLineEdit *box)
{
    QString t = box->text().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

FrmEtiqueta::FrmEtiqueta(LabelEditor &editor, QWidget *parent) : QDialog(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("FrmEtiqueta"));
    setWindowTitle(QStringLiteral("Etiquetas"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    layout->addWidget(tabs);

    // " Fonte ": position and type.
    auto *fonte = new QWidget;
    auto *fl = new QVBoxLayout(fonte);
    auto *loc = new QGroupBox(QStringLiteral(" Localização "), fonte);
    auto *ll = new QGridLayout(loc);
    m_left = caixa("TxtLeft", loc);
    m_top = caixa("TxtTop", loc);
    ll->addWidget(new QLabel(QStringLiteral("X:"), loc), 0, 0);
    ll->addWidget(m_left, 0, 1);
    ll->addWidget(new QLabel(QStringLiteral("Y:"), loc), 1, 0);
    ll->addWidget(m_top, 1, 1);
    const QStyle::StandardPixmap setas[] = {QStyle::SP_ArrowUp, QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight,
                                            QStyle::SP_ArrowDown};
    // Row and column, in that order, despite the QPoint type: the left arrow at {1, 2} sits in row
    // 1, column 2.
    const QPoint lugar[] = {{0, 3}, {1, 2}, {1, 4}, {2, 3}};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QPushButton(loc);
        b->setObjectName(QStringLiteral("CmdSeta(%1)").arg(i));
        b->setIcon(style()->standardIcon(setas[i]));
        b->setAutoDefault(false);
        ll->addWidget(b, lugar[i].x(), lugar[i].y());
        connect(b, &QPushButton::clicked, this, [this, i]() {
            // The move happens in the editor, so the X and Y boxes must be refreshed afterwards by
            // hand.
            m_editor.Seta(i);
            mostra();
        });
    }
    fl->addWidget(loc);
    auto *tipo = new QGroupBox(QStringLiteral(" Tipo de Letras "), fonte);
    auto *tl = new QGridLayout(tipo);
    m_fonte = new QComboBox(tipo);
    m_fonte->setObjectName(QStringLiteral("CmbFontName"));
    m_fonte->addItems(QFontDatabase::families());
    m_tamanho = caixa("TxtFontSize", tipo);
    m_altura = caixa("TxtAltura", tipo);
    m_largura = caixa("TxtLargura", tipo);
    tl->addWidget(m_fonte, 0, 0, 1, 2);
    tl->addWidget(new QLabel(QStringLiteral("Tamanho"), tipo), 1, 0);
    tl->addWidget(m_tamanho, 1, 1);
    tl->addWidget(new QLabel(QStringLiteral("Largura"), tipo), 2, 0);
    // The box under "Largura" is m_altura and the one under "Altura" is m_largura. The handlers
    // and mostraTamanho() follow the same crossing, so all of these places have to change
    // together.
    tl->addWidget(m_altura, 2, 1);
    tl->addWidget(new QLabel(QStringLiteral("Altura"), tipo), 3, 0);
    tl->addWidget(m_largura, 3, 1);
    fl->addWidget(tipo);
    tabs->addTab(fonte, QStringLiteral(" Fonte "));

    // "  Estilo  ".
    auto *estilo = new QWidget;
    auto *el = new QVBoxLayout(estilo);
    // Each call appends a box to the tab's layout, so the order of the calls is the order on
    // screen.
    const auto check = [&](const QString &caption, const char *name) {
        auto *c = new QCheckBox(caption, estilo);
        c->setObjectName(QString::fromLatin1(name));
        el->addWidget(c);
        return c;
    };
    m_negrito = check(QStringLiteral("Negrito"), "ChkNegrito");
    m_italico = check(QStringLiteral("Itálico"), "ChkItalico");
    m_borda = check(QStringLiteral("Borda"), "ChkBorda");
    m_transparente = check(QStringLiteral("Transparente"), "ChkTransparente");
    m_autoSize = check(QStringLiteral("Tamanho Variável"), "ChkAutoSize");
    m_centrado = check(QStringLiteral("Centrado"), "ChkCentrado");
    auto *corFundo = new QPushButton(QStringLiteral("Cor do Fundo"), estilo);
    corFundo->setObjectName(QStringLiteral("CmdCorFundo"));
    corFundo->setAutoDefault(false);
    auto *corLetra = new QPushButton(QStringLiteral("Cor da Letra"), estilo);
    corLetra->setObjectName(QStringLiteral("CmdCorLetra"));
    corLetra->setAutoDefault(false);
    el->addWidget(corFundo);
    el->addWidget(corLetra);
    tabs->addTab(estilo, QStringLiteral("  Estilo  "));

    // "Relação".
    auto *relacao = new QWidget;
    auto *rl = new QVBoxLayout(relacao);
    auto *rel = new QGroupBox(QStringLiteral("Relacionar "), relacao);
    auto *gl = new QGridLayout(rel);
    m_controlador = new QComboBox(rel);
    m_controlador->setObjectName(QStringLiteral("CmbControlador"));
    m_item = new QComboBox(rel);
    m_item->setObjectName(QStringLiteral("CmbItem"));
    m_item->setEditable(true);
    // The text may be typed freely, but Enter must not add it to the list, whose rows mirror the
    // editor's Itens.
    m_item->setInsertPolicy(QComboBox::NoInsert);
    gl->addWidget(new QLabel(QStringLiteral("Controlador"), rel), 0, 0);
    gl->addWidget(m_controlador, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("Variável / Parâmetro"), rel), 1, 0);
    gl->addWidget(m_item, 1, 1);
    rl->addWidget(rel);
    tabs->addTab(relacao, QStringLiteral("Relação"));

    auto *botoes = new QDialogButtonBox(this);
    auto *ok = botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("CmdOK"));
    auto *cancelar = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancelar->setObjectName(QStringLiteral("CmdCancelar"));
    layout->addWidget(botoes);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The combo box needs its entries before findData() below can locate the current controller.
    for (const auto &[c, name] : m_editor.Controladores)
        m_controlador->addItem(name, c);

    mostra();
    // mostra() clears the flag at its end, so it is raised again here for the controller and item
    // selection.
    m_mostrando = true;
    m_controlador->setCurrentIndex(m_controlador->findData(m_editor.Controlador));
    mostraItens();
    m_mostrando = false;
    // From here on the width and height handlers accept input.
    m_preenchido = true;

    // Live changes.
    connect(m_left, &QLineEdit::textEdited, this, [this]() {
        if (const auto v = numero(m_left))
            m_editor.setLeft(*v);
    });
    connect(m_top, &QLineEdit::textEdited, this, [this]() {
        if (const auto v = numero(m_top))
            m_editor.setTop(*v);
    });
    connect(m_fonte, &QComboBox::textActivated, this, [this](const QString &f) {
        m_editor.setFontName(f);
        // Another font can alter the size of an auto-sized label, so the size boxes are read
        // again.
        mostraTamanho();
    });
    // Unlike position, width and height, the font size is applied only on Enter, so a half-typed
    // "1" on the way to "12" is not used. The size boxes are refreshed only if the editor accepts
    // the value.
    connect(m_tamanho, &QLineEdit::returnPressed, this, [this]() {
        const auto v = numero(m_tamanho);
        if (v && m_editor.setFontSize(*v))
            mostraTamanho();
    });
    connect(m_altura, &QLineEdit::textEdited, this, [this]() {
        if (const auto v = numero(m_altura); v && m_preenchido)
            m_editor.setWidth(*v);
    });
    connect(m_largura, &QLineEdit::textEdited, this, [this]() {
        if (const auto v = numero(m_largura); v && m_preenchido)
            m_editor.setHeight(*v);
    });
    // toggled fires for setChecked() as well as for clicks. Without the m_mostrando test, loading
    // the boxes in mostra() would send each changed state back to the editor.
    connect(m_negrito, &QCheckBox::toggled, this, [this](bool on) { if (!m_mostrando) m_editor.setNegrito(on); });
    connect(m_italico, &QCheckBox::toggled, this, [this](bool on) { if (!m_mostrando) m_editor.setItalico(on); });
    connect(m_borda, &QCheckBox::toggled, this, [this](bool on) { if (!m_mostrando) m_editor.setBorda(on); });
    connect(m_transparente, &QCheckBox::toggled, this, [this](bool on) { if (!m_mostrando) m_editor.setTransparente(on); });
    connect(m_centrado, &QCheckBox::toggled, this, [this](bool on) { if (!m_mostrando) m_editor.setCentrado(on); });
    connect(m_autoSize, &QCheckBox::toggled, this, [this](bool on) {
        if (m_mostrando)
            return;
        m_editor.setAutoSize(on);
        // Auto-size decides whether the live widget or the stored size is shown.
        mostraTamanho();
    });
    connect(corFundo, &QPushButton::clicked, &m_editor, &LabelEditor::CorDoFundo);
    connect(corLetra, &QPushButton::clicked, &m_editor, &LabelEditor::CorDaLetra);
    connect(m_controlador, &QComboBox::activated, this, [this](int i) {
        // The list of items belongs to the controller, so it is rebuilt after each choice.
        m_editor.EscolheControlador(m_controlador->itemData(i).toInt());
        mostraItens();
    });
    // Covers both picking a row and typing, but also fires while mostraItens() clears and refills
    // the list; the flag keeps those passing texts from reaching EscolheItem().
    connect(m_item, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (!m_mostrando)
            m_editor.EscolheItem(t);
    });
    // The window closes only if the editor accepts; otherwise it stays open for correction.
    connect(ok, &QPushButton::clicked, this, [this]() {
        if (m_editor.OK())
            accept();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
}

FrmEtiqueta::~FrmEtiqueta() = default;

// Covers position, font and style, then hands over to mostraTamanho(). The controller and item
// lists are left alone.
void FrmEtiqueta::mostra()
{
    m_mostrando = true;
    const Etiqueta &e = m_editor.label();
    m_left->setText(twips(e.Left));
    m_top->setText(twips(e.Top));
    // MatchFixedString ignores case, so a stored "ARIAL" finds "Arial". A font that is not
    // installed gives -1, an empty selection.
    m_fonte->setCurrentIndex(m_fonte->findText(e.FontName, Qt::MatchFixedString));
    m_tamanho->setText(QString::number(e.FontSize));
    m_negrito->setChecked(e.Negrito);
    m_italico->setChecked(e.Italico);
    m_autoSize->setChecked(e.AutoSize);
    m_borda->setChecked(e.Borda);
    m_transparente->setChecked(e.Transparente);
    m_centrado->setChecked(e.Centrado);
    m_mostrando = false;
    mostraTamanho();
}

void FrmEtiqueta::mostraTamanho()
{
    // The live label's size: an auto-sized label takes its text's.
    const Etiqueta &e = m_editor.label();
    double w = e.Width;
    double h = e.Height;
    // The live label is looked up by object name below the parent window, such as "Lab(3)" for
    // index 3. Without a parent, a matching widget or auto-size, the stored size is used.
    if (QWidget *live = parentWidget() ? parentWidget()->findChild<QWidget *>(
                                             QStringLiteral("Lab(%1)").arg(m_editor.indice()))
                                       : nullptr;
        live && e.AutoSize) {
        // Pixels become twips, 1440 to the inch: 120 pixels at 96 dpi give 120 * 1440 / 96 = 1800.
        // The result is also written to the label, so the stored size agrees with what is shown.
        w = live->width() * 1440.0 / live->logicalDpiX();
        h = live->height() * 1440.0 / live->logicalDpiY();
        m_editor.label().Width = w;
        m_editor.label().Height = h;
    }
    m_altura->setText(twips(w));
    m_largura->setText(twips(h));
}

void FrmEtiqueta::mostraItens()
{
    // Saves the flag instead of just clearing it at the end, because the constructor calls this
    // with the flag already set and expects it to stay set.
    const bool antes = m_mostrando;
    m_mostrando = true;
    m_item->clear();
    for (const auto &[tag, titulo] : m_editor.Itens)
        m_item->addItem(titulo, tag);
    m_item->setCurrentIndex(m_editor.Item);
    // A negative Item means no row is selected; the editable text is blanked as well so that no
    // title remains.
    if (m_editor.Item < 0)
        m_item->setEditText(QString());
    m_mostrando = antes;
}

// Every way of closing passes through here. m_fechado lets Fecha() run once only, before
// QDialog::done() reports the result.
void FrmEtiqueta::done(int r)
{
    if (!m_fechado) {
        m_fechado = true;
        m_editor.Fecha();
    }
    QDialog::done(r);
}
