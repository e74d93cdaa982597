/*
 * Lets the user edit a page's description, picture, related controller and bitmap editor in a
 * dialog backed by a settings object. Text goes into that object as it is typed, the buttons call
 * its methods, and its changed signal makes mostra() write everything back to the widgets.
 * m_mostrando is set during that repaint so that the slots reacting to any change of text or state
 * do not treat it as input. OK closes the window only if the settings object agrees.
 */
#include "editors/forms/frmcfgpg.h"

#include "core/forms/window.h"
#include "editors/pagesettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

FrmCfgPg::FrmCfgPg(PageSettings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("FrmCfgPg"));
    setWindowTitle(QStringLiteral("Configuração da Página"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    layout->addWidget(m_tabs);

    auto *pagina = new QWidget;
    auto *pl = new QVBoxLayout(pagina);
    pl->addWidget(new QLabel(QStringLiteral("Descrição da página:"), pagina));
    m_descricao = new QComboBox(pagina);
    m_descricao->setObjectName(QStringLiteral("CmbDescr"));
    m_descricao->setEditable(true);
    m_descricao->setInsertPolicy(QComboBox::NoInsert);
    m_descricao->addItems(m_settings.Descricoes);
    pl->addWidget(m_descricao);
    m_figura = new QLabel(pagina);
    m_figura->setObjectName(QStringLiteral("ImgFigura"));
    m_figura->setFixedSize(240, 160);
    m_figura->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The picture is stretched to fill the fixed 240 by 160 area, without keeping its proportions.
    m_figura->setScaledContents(true);
    pl->addWidget(m_figura);
    auto *bl = new QHBoxLayout;
    // Each call also appends the button to the row, so the order of the calls is the order on
    // screen. Auto-default is off here and for "Procurar", which leaves "OK" and "Cancelar" as the
    // buttons that Return can trigger.
    const auto botao = [&](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption, pagina);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        bl->addWidget(b);
        return b;
    };
    auto *figura = botao(QStringLiteral("Figura"), "CmdFigura");
    m_editar = botao(QStringLiteral("Editar"), "CmdEditar");
    auto *atualizar = botao(QStringLiteral("Atualizar"), "CmdAtualizar");
    pl->addLayout(bl);
    m_tabs->addTab(pagina, QStringLiteral("   Página   "));

    auto *relacao = new QWidget;
    auto *rl = new QVBoxLayout(relacao);
    rl->addWidget(new QLabel(QStringLiteral("Relacionar com:"), relacao));
    m_controlador = new QComboBox(relacao);
    m_controlador->setObjectName(QStringLiteral("CmbControlador"));
    m_controlador->setEditable(true);
    m_controlador->setInsertPolicy(QComboBox::NoInsert);
    for (const auto &[no, nome] : m_settings.Controladores)
        m_controlador->addItem(nome, no);
    rl->addWidget(m_controlador);
    m_naoRelacionar = new QCheckBox(QStringLiteral("Não relacionar"), relacao);
    m_naoRelacionar->setObjectName(QStringLiteral("ChkNaoRelacionar"));
    rl->addWidget(m_naoRelacionar);
    rl->addStretch();
    m_tabs->addTab(relacao, QStringLiteral("   Relação   "));

    auto *geral = new QWidget;
    auto *gl = new QGridLayout(geral);
    gl->addWidget(new QLabel(QStringLiteral("Editor Bmp:"), geral), 0, 0);
    m_editor = new QLineEdit(geral);
    m_editor->setObjectName(QStringLiteral("TxtEditorBmp"));
    gl->addWidget(m_editor, 0, 1);
    auto *procurar = new QPushButton(QStringLiteral("Procurar"), geral);
    procurar->setObjectName(QStringLiteral("CmdProcurar"));
    procurar->setAutoDefault(false);
    gl->addWidget(procurar, 1, 1, Qt::AlignRight);
    gl->setRowStretch(2, 1);
    m_tabs->addTab(geral, QStringLiteral("   Geral   "));

    auto *botoes = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOK"));
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar->setObjectName(QStringLiteral("CmdCancelar"));
    botoes->addStretch();
    botoes->addWidget(ok);
    botoes->addWidget(cancelar);
    layout->addLayout(botoes);

    mostra();
    connect(&m_settings, &PageSettings::changed, this, &FrmCfgPg::mostra);
    // Index 2 is the "Geral" tab, the third one added, where the editor path is typed. It has to
    // follow any change in the order of the tabs.
    connect(&m_settings, &PageSettings::editorIncorreto, this, [this]() {
        m_tabs->setCurrentIndex(2);
        m_editor->setFocus();
    });
    connect(m_descricao, &QComboBox::editTextChanged, this, [this](const QString &t) {
        if (!m_mostrando)
            m_settings.Descricao = t;
    });
    // A pick from the list passes the controller's number, taken from the item data. If it alters
    // the text, the editTextChanged slot runs too.
    connect(m_controlador, &QComboBox::activated, this,
            [this](int i) { m_settings.EscolheControlador(m_controlador->itemData(i).toInt()); });
    connect(m_controlador, &QComboBox::editTextChanged, this, [this](const QString &t) {
        if (m_mostrando)
            return;
        m_settings.DigitaControlador(t);
        // A typed controller cancels "Não relacionar". The signals are blocked because unticking
        // would emit toggled, and m_mostrando is false at this point, so setNaoRelacionar() would
        // be called on top of DigitaControlador().
        const QSignalBlocker b(m_naoRelacionar);
        m_naoRelacionar->setChecked(false);
    });
    // Unlike clicked, toggled also fires when mostra() sets the box, so the guard is needed.
    connect(m_naoRelacionar, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_mostrando)
            m_settings.setNaoRelacionar(on);
    });
    connect(m_editor, &QLineEdit::textEdited, this, [this](const QString &t) { m_settings.EditorBmp = t; });
    connect(figura, &QPushButton::clicked, &m_settings, &PageSettings::EscolheFigura);
    connect(m_editar, &QPushButton::clicked, &m_settings, &PageSettings::Editar);
    connect(atualizar, &QPushButton::clicked, &m_settings, &PageSettings::Atualizar);
    connect(procurar, &QPushButton::clicked, &m_settings, &PageSettings::Procurar);
    connect(ok, &QPushButton::clicked, this, [this]() {
        if (m_settings.OK())
            accept();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    PosicionaJanela(this, 0);
}

FrmCfgPg::~FrmCfgPg() = default;

void FrmCfgPg::mostra()
{
    m_mostrando = true;
    const PageSettings &s = m_settings;
    m_descricao->setEditText(s.Descricao);
    m_controlador->setEditText(s.ControladorTexto);
    m_naoRelacionar->setChecked(s.NaoRelacionar);
    // The text is replaced only if it differs, because setText() moves the cursor to the end and
    // would disturb someone typing in the middle of the path.
    if (m_editor->text() != s.EditorBmp)
        m_editor->setText(s.EditorBmp);
    m_editar->setEnabled(s.EditarHabilitado);
    const QString path = s.caminhoFigura();
    QImageReader reader(path);
    // The format is found from the file's content and not its extension, so a picture with a
    // misleading suffix can still be shown.
    reader.setDecideFormatFromContent(true);
    // An empty path or a file that cannot be read gives an empty pixmap, so the previous picture
    // does not stay on screen.
    m_figura->setPixmap(path.isEmpty() ? QPixmap() : QPixmap::fromImageReader(&reader));
    m_mostrando = false;
}
