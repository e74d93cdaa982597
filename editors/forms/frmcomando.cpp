#include "editors/forms/frmcomando.h"

#include "editors/commandeditor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Grey is RGB 224, 224, 224.
void cinza(QLineEdit *e, bool ativo)
{
    // Changing only the enabled state would leave the background to the style, so the Base colour
    // is set explicitly: white when active, grey when not.
    QPalette p = e->palette();
    p.setColor(QPalette::Base, ativo ? QColor(Qt::white) : QColor(224, 224, 224));
    e->setPalette(p);
    e->setEnabled(ativo);
}

// Accepts a decimal comma or point: " 12,5 " is trimmed, becomes "12.5" and gives 12.5. Empty
// text, or text such as "1.234,5" that ends up with two points, gives no value, so callers leave
// the editor unchanged.
std::optional<double> numero(const QLineEdit *box)
{
    QString t = box->text().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

FrmComando::FrmComando(CommandEditor &editor, QWidget *parent) : QDialog(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("FrmComando"));
    setWindowTitle(QStringLiteral("Comandos"));
    setWindowFlag(Qt::Tool);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("SSTab1"));
    layout->addWidget(tabs);

    // "   Tipo    ".
    auto *tipo = new QWidget;
    auto *tl = new QVBoxLayout(tipo);
    auto *gLook = new QGroupBox(QStringLiteral("Tipo do comando "), tipo);
    auto *ll = new QVBoxLayout(gLook);
    m_look = new QButtonGroup(this);
    int i = 0;
    for (const char *c : {"Botão", "Figura"}) {
        auto *r = new QRadioButton(QString::fromUtf8(c), gLook);
        r->setObjectName(QStringLiteral("OptTipo(%1)").arg(i));
        m_look->addButton(r, i++);
        ll->addWidget(r);
    }
    tl->addWidget(gLook);
    auto *gKind = new QGroupBox(QStringLiteral("Tipo de Execução "), tipo);
    auto *kl = new QVBoxLayout(gKind);
    m_kind = new QButtonGroup(this);
    i = 0;
    for (const char *c : {"Enviar Comando total", "Solicitar Valor", "Solicitar Valor e Parâmetro",
                          "Mover para outra página", "Comando por Script"}) {
        auto *r = new QRadioButton(QString::fromUtf8(c), gKind);
        r->setObjectName(QStringLiteral("OptExec(%1)").arg(i));
        m_kind->addButton(r, i++);
        kl->addWidget(r);
    }
    tl->addWidget(gKind);
    auto *gLoc = new QGroupBox(QStringLiteral(" Localização "), tipo);
    auto *gl = new QGridLayout(gLoc);
    m_x = new QLineEdit(gLoc);
    m_x->setObjectName(QStringLiteral("TxtX"));
    m_y = new QLineEdit(gLoc);
    m_y->setObjectName(QStringLiteral("TxtY"));
    gl->addWidget(new QLabel(QStringLiteral("X:"), gLoc), 0, 0);
    gl->addWidget(m_x, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("Y:"), gLoc), 1, 0);
    gl->addWidget(m_y, 1, 1);
    const QStyle::StandardPixmap setas[] = {QStyle::SP_ArrowUp, QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight,
                                            QStyle::SP_ArrowDown};
    const QPoint lugar[] = {{0, 3}, {1, 2}, {1, 4}, {2, 3}};
    for (int k = 0; k < 4; ++k) {
        auto *b = new QPushButton(gLoc);
        b->setObjectName(QStringLiteral("CmdSeta(%1)").arg(k));
        b->setIcon(style()->standardIcon(setas[k]));
        b->setAutoDefault(false);
        gl->addWidget(b, lugar[k].x(), lugar[k].y());
        connect(b, &QPushButton::clicked, this, [this, k]() { m_editor.Seta(k); });
    }
    tl->addWidget(gLoc);
    tabs->addTab(tipo, QStringLiteral("   Tipo    "));

    // "Comando".
    auto *cmd = new QWidget;
    auto *cl = new QVBoxLayout(cmd);
    m_grupoComando = new QGroupBox(QStringLiteral("Comando "), cmd);
    auto *gc = new QGridLayout(m_grupoComando);
    const char *nomes[] = {"TxtCmdY", "TxtCmdZ", "TxtCmdT", "TxtCmdW"};
    const char *rotulos[] = {"1 para Gravar [Y]", "2 para Parâmetros [Z]", "N° do Parâmetro [T]", "Novo valor [W]"};
    for (int k = 0; k < 4; ++k) {
        auto *e = new QLineEdit(m_grupoComando);
        e->setObjectName(QString::fromLatin1(nomes[k]));
        e->setMaxLength(6);
        gc->addWidget(new QLabel(QString::fromUtf8(rotulos[k]), m_grupoComando), k, 0);
        gc->addWidget(e, k, 1);
        m_campos[size_t(k)] = e;
        connect(e, &QLineEdit::textEdited, this, [this, k](const QString &t) {
            if (!m_editor.setCampo(k, t))
                mostra(); // refused: the box keeps its value
        });
    }
    gc->addWidget(new QLabel(QStringLiteral("Comando ( Y,Z,T,W ) "), m_grupoComando), 4, 0);
    m_preview = new QLabel(m_grupoComando);
    m_preview->setObjectName(QStringLiteral("LabComando"));
    gc->addWidget(m_preview, 4, 1);
    gc->addWidget(new QLabel(QStringLiteral("Ocorrência"), m_grupoComando), 5, 0);
    m_ocorrencia = new QLineEdit(m_grupoComando);
    m_ocorrencia->setObjectName(QStringLiteral("TxtOcorrencia"));
    m_ocorrencia->setMaxLength(50);
    gc->addWidget(m_ocorrencia, 5, 1);
    cl->addWidget(m_grupoComando);
    m_scriptCaption = new QLabel(QStringLiteral("Comando Script"), cmd);
    cl->addWidget(m_scriptCaption);
    m_script = new QPlainTextEdit(cmd);
    m_script->setObjectName(QStringLiteral("TxtScript"));
    m_script->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({QStringLiteral("Courier New"), mono.family()});
    m_script->setFont(mono);
    cl->addWidget(m_script);
    m_grupoMover = new QGroupBox(QStringLiteral("Mover para página "), cmd);
    auto *ml = new QVBoxLayout(m_grupoMover);
    m_paginas = new QComboBox(m_grupoMover);
    m_paginas->setObjectName(QStringLiteral("CmbPagina"));
    for (const auto &[no, descr] : m_editor.Paginas)
        m_paginas->addItem(descr, no);
    ml->addWidget(m_paginas);
    cl->addWidget(m_grupoMover);
    tabs->addTab(cmd, QStringLiteral("Comando"));

    // "Relação".
    auto *rel = new QWidget;
    auto *rl = new QVBoxLayout(rel);
    m_relacionar = new QGroupBox(QStringLiteral("Relacionar "), rel);
    auto *rg = new QGridLayout(m_relacionar);
    m_controlador = new QComboBox(m_relacionar);
    m_controlador->setObjectName(QStringLiteral("CmbControlador"));
    for (const auto &[no, nome] : m_editor.Controladores)
        m_controlador->addItem(nome, no);
    m_parametro = new QComboBox(m_relacionar);
    m_parametro->setObjectName(QStringLiteral("CmbParametro"));
    m_parametroCaption = new QLabel(QStringLiteral("Parâmetro"), m_relacionar);
    rg->addWidget(new QLabel(QStringLiteral("Controlador"), m_relacionar), 0, 0);
    rg->addWidget(m_controlador, 0, 1);
    rg->addWidget(m_parametroCaption, 1, 0);
    rg->addWidget(m_parametro, 1, 1);
    rl->addWidget(m_relacionar);
    m_figura = new QGroupBox(QStringLiteral(" Figura "), rel);
    auto *fl = new QHBoxLayout(m_figura);
    auto *procurar = new QPushButton(QStringLiteral("Procurar"), m_figura);
    procurar->setObjectName(QStringLiteral("CmdProcurar"));
    procurar->setAutoDefault(false);
    m_figuraPreview = new QLabel(m_figura);
    m_figuraPreview->setObjectName(QStringLiteral("ImgFigura"));
    m_figuraPreview->setFixedSize(64, 64);
    m_figuraPreview->setScaledContents(true);
    fl->addWidget(procurar);
    fl->addWidget(m_figuraPreview);
    rl->addWidget(m_figura);
    tabs->addTab(rel, QStringLiteral("Relação"));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOK"));
    layout->addWidget(ok);

    mostra();
    connect(&m_editor, &CommandEditor::changed, this, &FrmComando::mostra);
    // Only a change of kind resets the command; the kind already chosen
    // clicked again keeps what was typed.
    connect(m_kind, &QButtonGroup::idClicked, this, [this](int k) {
        if (k != m_editor.TipoComando)
            m_editor.MudaTipoComando(k);
    });
    connect(m_look, &QButtonGroup::idClicked, this, [this](int k) {
        m_editor.Tipo = k;
        mostra();
    });
    connect(m_x, &QLineEdit::editingFinished, this, [this]() {
        if (const auto v = numero(m_x))
            m_editor.setPosicao(*v, m_editor.Top);
    });
    connect(m_y, &QLineEdit::editingFinished, this, [this]() {
        if (const auto v = numero(m_y))
            m_editor.setPosicao(m_editor.Left, *v);
    });
    connect(m_ocorrencia, &QLineEdit::textEdited, this, [this](const QString &t) { m_editor.Ocorrencia = t; });
    connect(m_script, &QPlainTextEdit::textChanged, this, [this]() {
        if (!m_mostrando)
            m_editor.Script = m_script->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    });
    connect(m_paginas, &QComboBox::activated, this,
            [this](int k) { m_editor.EscolhePagina(m_paginas->itemData(k).toInt()); });
    connect(m_controlador, &QComboBox::activated, this,
            [this](int k) { m_editor.EscolheControlador(m_controlador->itemData(k).toInt()); });
    connect(m_parametro, &QComboBox::activated, this,
            [this](int k) { m_editor.EscolheParametro(m_parametro->itemData(k).toInt()); });
    connect(procurar, &QPushButton::clicked, &m_editor, &CommandEditor::Procurar);
    connect(ok, &QPushButton::clicked, this, [this]() {
        if (m_editor.OK())
            accept();
    });
}

FrmComando::~FrmComando() = default;

// Copies the editor's state to the widgets in one pass and never writes to the editor. m_mostrando
// stays set throughout, so the script handler ignores the text placed here.
void FrmComando::mostra()
{
    m_mostrando = true;
    const CommandEditor &e = m_editor;
    // button() returns null for an unknown id, so Tipo must be 0 or 1 and TipoComando 0 to 4
    // before this runs.
    m_look->button(e.Tipo)->setChecked(true);
    m_kind->button(e.TipoComando)->setChecked(true);
    m_x->setText(QString::number(qRound(e.Left)));
    m_y->setText(QString::number(qRound(e.Top)));
    for (size_t k = 0; k < 4; ++k) {
        // Written only when different, because setText() moves the cursor to the end, which would
        // disturb someone typing in the middle of the box.
        if (m_campos[k]->text() != e.Campos[k])
            m_campos[k]->setText(e.Campos[k]);
        // A box is usable only when both its own flag and the whole command group are on.
        cinza(m_campos[k], e.CampoAtivo[k] && e.GrupoComando);
    }
    m_preview->setText(e.Preview);
    if (m_ocorrencia->text() != e.Ocorrencia)
        m_ocorrencia->setText(e.Ocorrencia);
    m_grupoComando->setVisible(e.GrupoComandoVisivel);
    m_grupoComando->setEnabled(e.GrupoComando);
    m_script->setVisible(e.ScriptVisivel);
    m_scriptCaption->setVisible(e.ScriptVisivel);
    // Compared in the widget's own "\n" form; otherwise a script of several lines would always
    // look different, and setPlainText() would reset the cursor and the undo history at each
    // refresh.
    QString script = e.Script;
    script.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_script->toPlainText() != script)
        m_script->setPlainText(script);
    m_grupoMover->setEnabled(e.GrupoMover);
    const int pg = m_paginas->findData(e.PaginaAlvo);
    // Target 0 means no page chosen and shows an empty selection; the controller and parameter
    // below treat 0 the same way.
    m_paginas->setCurrentIndex(e.PaginaAlvo ? pg : -1);
    m_relacionar->setEnabled(e.GrupoRelacionar);
    m_controlador->setCurrentIndex(e.Controlador ? m_controlador->findData(e.Controlador) : -1);
    // The list is rebuilt each time from the editor's Parametros. The selection has to come after
    // the filling, since adding to an empty combo box selects its first entry.
    m_parametro->clear();
    for (const auto &[no, titulo] : e.Parametros)
        m_parametro->addItem(titulo, no);
    m_parametro->setCurrentIndex(e.Parametro ? m_parametro->findData(e.Parametro) : -1);
    m_parametro->setVisible(e.ParametroVisivel);
    m_parametroCaption->setVisible(e.ParametroVisivel);
    m_figura->setEnabled(e.Tipo == 1);
    const QString figura = e.caminhoFigura();
    QImageReader reader(figura);
    // Recognises the image by its bytes and not its extension, so a picture with a mismatched
    // suffix can still be shown. An empty path clears the preview.
    reader.setDecideFormatFromContent(true);
    m_figuraPreview->setPixmap(figura.isEmpty() ? QPixmap() : QPixmap::fromImageReader(&reader));
    m_mostrando = false;
}

// accept(), reject() and Escape all end up here, which makes it the one place to close the editor.
// m_fechado limits Fecha() to a single run even if done() is called again, and it runs before
// QDialog::done() announces the result.
void FrmComando::done(int r)
{
    if (!m_fechado) {
        m_fechado = true;
        m_editor.Fecha();
    }
    QDialog::done(r);
}
