#include "screen/forms/supervisionscreen.h"

#include "screen/forms/readingage.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/form2.h"
#include "screen/forms/frmdescr.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"
#include "core/forms/window.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionButton>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace {


// The occurrence indicator's pictures: 3 the normal state (a green light),
// 1 and 2 the two phases of the alarm's blinking (a red light with its mark,
// and the same light dimmed), so the blinking shows.
QIcon iconeIndicador(int botao)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor cor = botao == 3 ? QColor(40, 170, 60) : botao == 1 ? QColor(230, 30, 30) : QColor(110, 40, 40);
    p.setPen(QPen(cor.darker(160), 1.5));
    p.setBrush(cor);
    p.drawEllipse(QRectF(2, 2, 16, 16));
    if (botao != 3) {
        p.setPen(QPen(botao == 1 ? Qt::white : QColor(170, 120, 120), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 5.5), QPointF(10, 11.5));
        p.drawPoint(QPointF(10, 14.8));
    }
    return QIcon(pm);
}

// Gives names such as "Lab(3)". eventFilter relies on this form: it tells the panel rows and the
// navigation buttons by the prefix up to the bracket.
QString nome(const char *array, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index); }

// The page's menu entries: the first six of "&Arquivo", then "&Terminal"
// and "&Gráficos de Histórico".
const char *const EntradasPagina[] = {
    "&Acertar Relógio do QDV", "&Enviar Comandos ao QDV", "E&nviar Comandos Especiais", "&Gravar em Arquivo Texto",
    "&Imprimir", "&Configurar Impressora", "&Terminal", "&Gráficos de Histórico",
};

// Removes the controls above count from their array, as DescarregaControles
// does: they leave the page (hidden, without their names) and wait in spare
// for the next rebuild, so a rebuild never deletes a control (which would
// paint the page again, and could pull away one whose own event is running).
template <typename W>
void descarrega(std::vector<W *> &v, size_t count, std::vector<W *> &spare)
{
    while (v.size() > count) {
        // Taken from the back, so the highest index is parked first. proximo also takes from the
        // back, so with three controls cut to one, the second is the first to return and each
        // control comes back at the index it had.
        W *w = v.back();
        v.pop_back();
        w->hide();
        w->setObjectName(QString());
        spare.push_back(w);
    }
}

// The next control of an array: a spare one, or a new one.
template <typename W>
W *proximo(std::vector<W *> &spare, QWidget *parent, const QString &name, bool *isNew)
{
    W *w = nullptr;
    *isNew = spare.empty();
    if (*isNew) {
        w = new W(parent);
    } else {
        w = spare.back();
        spare.pop_back();
    }
    // A reused control regains the name descarrega cleared, but it is still hidden and keeps its
    // old geometry, look and signal connections. The caller sets and shows it again, and connects
    // signals only when isNew is true.
    w->setObjectName(name);
    return w;
}

} // namespace

// ------------------------------------------------------------- PageArea

PageArea::PageArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Picture1"));
    // Moves must arrive with no button pressed, since eventFilter uses them to refresh the object
    // information and the edit mode.
    setMouseTracking(true);
    // Qt no longer erases the area before painting, which avoids flicker but obliges paintEvent to
    // cover each exposed pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PageArea::setPicture(const QImage &picture)
{
    // The cache key stands for the image's content: the same key means the same pixels, so a
    // repeated page signal costs neither a conversion nor a repaint. Two null pictures also count
    // as equal.
    if (picture.isNull() ? m_picture.isNull() : picture.cacheKey() == m_fonte)
        return;
    m_fonte = picture.isNull() ? 0 : picture.cacheKey();
    if (picture.isNull()) {
        m_picture = QPixmap();
    } else {
        // The pictures of the last pages shown stay ready to draw.
        auto it = m_prontas.find(m_fonte);
        if (it == m_prontas.end()) {
            // Holds up to eight converted pictures; a ninth different one empties the store first.
            // m_picture has its own shared copy of the pixmap, so the page on screen is not
            // affected.
            if (m_prontas.size() >= 8)
                m_prontas.clear();
            it = m_prontas.insert(m_fonte, QPixmap::fromImage(picture));
        }
        m_picture = *it;
    }
    // The scroll area stretches this widget to its viewport but not below this minimum, so the
    // scroll bars appear once the picture is larger than the window. Without a picture the minimum
    // is zero and the area just fills the viewport.
    setMinimumSize(m_picture.isNull() ? QSize(0, 0) : m_picture.size());
    update();
}

void PageArea::paintEvent(QPaintEvent *event)
{
    ++m_pinturas;
    QPainter p(this);
    // Only what needs it: the picture where it is, the background elsewhere.
    const QRect figura(QPoint(0, 0), m_picture.isNull() ? QSize(0, 0) : m_picture.deviceIndependentSize().toSize());
    // With an 800x600 region and a 640x480 picture, the picture is drawn at its own place and two
    // strips are filled, 160x480 on the right and 800x120 below. No pixel is painted twice, so
    // nothing flashes.
    for (const QRect &r : event->region()) {
        const QRect dentro = r & figura;
        if (!dentro.isEmpty())
            p.drawPixmap(dentro.topLeft(), m_picture, dentro);
        for (const QRect &fora : QRegion(r).subtracted(figura))
            p.fillRect(fora, palette().color(QPalette::Window));
    }
}

// ---------------------------------------------------------- PagePicture

PagePicture::PagePicture(QWidget *parent) : QWidget(parent) { setCursor(Qt::ArrowCursor); }

// Set only where the pixmap covers the whole widget: with it on, Qt leaves the background
// unpainted. mostraAnimacoes meets this by giving the widget the size of its frame.
void PagePicture::setOpaque(bool on) { setAttribute(Qt::WA_OpaquePaintEvent, on); }

void PagePicture::setContorno(bool on)
{
    if (on == m_contorno)
        return;
    m_contorno = on;
    update();
}

namespace {

// The thin outline every object has in the edit mode.
void desenhaContorno(QPainter &p, const QRect &r)
{
    p.setPen(QPen(QColor(0, 0, 128), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height, so
    // it is shrunk by one: for 100x20 the lines fall in columns 0 and 99 and rows 0 and 19.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace

void PagePicture::setPixmap(const QPixmap &pixmap)
{
    if (pixmap.cacheKey() == m_pixmap.cacheKey())
        return;
    m_pixmap = pixmap;
    update();
}

void PagePicture::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull() && !m_contorno)
        return;
    QPainter p(this);
    if (!m_pixmap.isNull())
        p.drawPixmap(0, 0, m_pixmap);
    if (m_contorno)
        desenhaContorno(p, rect());
}

// ---------------------------------------------------------- DottedFrame

DottedFrame::DottedFrame(QWidget *parent) : QWidget(parent)
{
    // The frames are raised above the page's objects; without this they would take the presses and
    // moves meant for what lies beneath them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void DottedFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ----------------------------------------------------------- PageButton

PageButton::PageButton(QWidget *parent) : QPushButton(parent) {}

void PageButton::paintEvent(QPaintEvent *)
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // The face is drawn by the style once for each size, state and pixel ratio and then shared by
    // the buttons that match. The key holds neither caption nor icon, so this works only for
    // buttons without them; a button given a text would need it in the key.
    const QString key = QStringLiteral("vtx-botao-%1x%2-%3-%4")
                            .arg(width())
                            .arg(height())
                            .arg(int(opt.state))
                            .arg(devicePixelRatioF());
    QPixmap px;
    if (!QPixmapCache::find(key, &px)) {
        px = QPixmap(size() * devicePixelRatioF());
        px.setDevicePixelRatio(devicePixelRatioF());
        px.fill(Qt::transparent);
        QPainter p(&px);
        opt.rect = QRect(QPoint(0, 0), size());
        style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
        // The painter must let go of the pixmap before it is copied into the cache and drawn
        // below.
        p.end();
        QPixmapCache::insert(key, px);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, px);
}

// ------------------------------------------------------------ PageLabel

PageLabel::PageLabel(QWidget *parent) : QWidget(parent) { setCursor(Qt::ArrowCursor); }

void PageLabel::setContorno(bool on)
{
    if (on == m_contorno)
        return;
    m_contorno = on;
    update();
}

void PageLabel::aplica(const Etiqueta &e, const QFont &f, int dpiX, int dpiY)
{
    m_text = e.Caption;
    setFont(f);
    m_fundo = CorWindows(e.CorFundo, palette().color(QPalette::Window));
    m_letra = CorWindows(e.CorLetra, palette().color(QPalette::WindowText));
    m_borda = e.Borda;
    m_transparente = e.Transparente;
    m_centrado = e.Centrado;
    // A transparent label must let Qt paint the page under it, so the opaque attribute goes only
    // with a filled background.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_transparente);
    const QPoint pos(TwipsParaPixels(e.Left, dpiX), TwipsParaPixels(e.Top, dpiY));
    QSize size(TwipsParaPixels(e.Width, dpiX), TwipsParaPixels(e.Height, dpiY));
    // AutoSize drops the stored width and height and takes those of the caption on one line. A
    // border adds 4 pixels each way, for the 2-pixel margin on either side that preparaTexto and
    // paintEvent leave: an 80x13 text gives an 84x17 label.
    if (e.AutoSize) {
        const QSize texto = QFontMetrics(f).size(Qt::TextSingleLine, e.Caption);
        size = texto + QSize(m_borda ? 4 : 0, m_borda ? 4 : 0);
    }
    setGeometry(QRect(pos, size));
    // Must follow setFont and setGeometry, because the layout is made from the widget's font and
    // present width.
    preparaTexto();
    update();
}

void PageLabel::preparaTexto()
{
    const int margem = m_borda ? 2 : 0;
    // A bordered label 120 pixels wide leaves 116 for the text. The floor of 1 matters in labels
    // too narrow for their margins, since a negative text width would mean no wrapping limit at
    // all.
    const int largura = std::max(width() - 2 * margem, 1);
    QTextOption opcao((m_centrado ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    opcao.setWrapMode(QTextOption::WordWrap);
    // Laying out text is the costly part, so it is skipped while text, width and alignment are
    // unchanged, as when only the colours or the position differ.
    if (m_static.text() == m_text && m_static.textWidth() == largura && m_static.textOption().alignment() == opcao.alignment())
        return;
    m_static.setText(m_text);
    m_static.setTextFormat(Qt::PlainText);
    m_static.setTextWidth(largura);
    m_static.setTextOption(opcao);
    m_static.prepare(QTransform(), font());
}

void PageLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    if (!m_transparente)
        p.fillRect(r, m_fundo);
    const int margem = m_borda ? 2 : 0;
    if (m_borda) {
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (m_contorno && !m_borda)
        desenhaContorno(p, r);
    p.setPen(m_letra);
    p.setClipRect(r.adjusted(margem, margem, -margem, -margem));
    p.drawStaticText(margem, margem, m_static);
}

// ---------------------------------------------------- SupervisionScreen

SupervisionScreen::SupervisionScreen(Principal &principal, Comunicacao *comunicacao, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao),
      m_pagina(std::make_unique<PageDisplay>(principal, comunicacao ? &comunicacao->ciclo() : nullptr))
{
    if (m_comunicacao)
        m_comunicacao->setPagina(m_pagina.get());
    PageDisplay *pg = m_pagina.get();
    connect(pg, &PageDisplay::paginaChanged, this, &SupervisionScreen::mostraPagina);
    connect(pg, &PageDisplay::etiquetasChanged, this, &SupervisionScreen::mostraEtiquetas);
    connect(pg, &PageDisplay::comandosChanged, this, &SupervisionScreen::mostraComandos);
    connect(pg, &PageDisplay::animacoesChanged, this, &SupervisionScreen::mostraAnimacoes);
    connect(pg, &PageDisplay::quadrosChanged, this, &SupervisionScreen::mostraQuadros);
    connect(pg, &PageDisplay::painelChanged, this, &SupervisionScreen::mostraPainel);
    connect(pg, &PageDisplay::dataChanged, this, &SupervisionScreen::mostraData);
    m_edicao = std::make_unique<PageEditing>(principal, *m_pagina);
    m_edicao->editores.avisoAnimacao = [this]() { mostraAvisoAnimacao(); };
    connect(m_edicao.get(), &PageEditing::modoChanged, this, &SupervisionScreen::mostraModo);
    connect(m_edicao.get(), &PageEditing::retanguloChanged, this, &SupervisionScreen::mostraRetangulo);
    connect(m_edicao.get(), &PageEditing::molduraChanged, this, &SupervisionScreen::mostraMoldura);
    connect(m_edicao.get(), &PageEditing::moverChanged, this, &SupervisionScreen::mostraMover);
}

SupervisionScreen::~SupervisionScreen()
{
    // Comes first, so that the communication object no longer points at the page when the members
    // are destroyed.
    if (m_comunicacao)
        m_comunicacao->setPagina(nullptr);
    delete m_descr.data();
    delete m_irPara.data();
}

void SupervisionScreen::observa(QWidget *w, int kind, int index)
{
    // A control is registered again each time it is reused: the filter goes on once, while its
    // kind and index are written anew. eventFilter and the button's click handler read them from
    // here when the event comes.
    const auto it = m_objetos.find(w);
    if (it == m_objetos.end())
        w->installEventFilter(this);
    m_objetos.insert(w, {kind, index});
}

void SupervisionScreen::ligaJanela(Form1 &window)
{
    m_janela = &window;
    auto *colunaW = window.findChild<QWidget *>(QStringLiteral("ColunaLateral"));
    auto *areaW = window.findChild<QWidget *>(QStringLiteral("AreaPagina"));
    auto *lateral = window.findChild<QFrame *>(QStringLiteral("PainelLateral"));
    auto *coluna = colunaW ? qobject_cast<QBoxLayout *>(colunaW->layout()) : nullptr;
    auto *areaLayout = areaW ? qobject_cast<QBoxLayout *>(areaW->layout()) : nullptr;

    // The page area, scrolled when the page is larger than the window.
    m_rolagem = new QScrollArea(areaW ? areaW : window.centralWidget());
    m_rolagem->setObjectName(QStringLiteral("Picture1Rolagem"));
    m_rolagem->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_area = new PageArea;
    m_rolagem->setWidget(m_area);
    m_rolagem->setWidgetResizable(true);
    if (areaLayout)
        areaLayout->addWidget(m_rolagem, 1);
    m_area->installEventFilter(this);
    m_lab0 = new QLabel(PageDisplay::SemReg(), m_area);
    m_lab0->setObjectName(nome("Lab", 0));
    m_lab0->hide();

    // The station panel: the page title and the navigation buttons.
    auto *estacao = new QFrame(colunaW);
    estacao->setObjectName(QStringLiteral("SSPanel9"));
    estacao->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *el = new QVBoxLayout(estacao);
    el->setContentsMargins(4, 4, 4, 4);
    m_labEstacao = new QLabel(estacao);
    m_labEstacao->setObjectName(QStringLiteral("LabEstacao"));
    m_labEstacao->setAlignment(Qt::AlignCenter);
    m_labEstacao->setWordWrap(true);
    m_labEstacao->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QFont tf = m_labEstacao->font();
    tf.setBold(true);
    m_labEstacao->setFont(tf);
    m_labEstacao->setMinimumHeight(34);
    m_labEstacao->installEventFilter(this);
    el->addWidget(m_labEstacao);
    auto *nav = new QFrame(estacao);
    nav->setObjectName(QStringLiteral("SSPanel10"));
    auto *nl = new QHBoxLayout(nav);
    nl->setContentsMargins(0, 0, 0, 0);
    const QStyle::StandardPixmap icones[] = {QStyle::SP_ArrowForward, QStyle::SP_ArrowBack, QStyle::SP_MediaSkipBackward};
    for (int i : {2, 1, 0}) {
        auto *b = new QPushButton(nav);
        b->setObjectName(nome("CmdMoveTela", i));
        b->setIcon(b->style()->standardIcon(icones[i]));
        b->setAutoDefault(false);
        b->installEventFilter(this);
        nl->addWidget(b);
        m_moveTela[size_t(i)] = b;
        connect(b, &QPushButton::clicked, this, [this, i]() { m_pagina->PassaPagina(i); });
    }
    el->addWidget(nav);
    auto *ind = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto *b = new QPushButton(estacao);
        b->setObjectName(nome("SSCommand1", i));
        b->setAutoDefault(false);
        b->setIcon(i == 0 ? b->style()->standardIcon(QStyle::SP_FileDialogDetailedView) : iconeIndicador(i));
        b->installEventFilter(this);
        ind->addWidget(b);
        m_ssCommand1[size_t(i)] = b;
        connect(b, &QPushButton::clicked, this, &SupervisionScreen::focoNavegacao);
    }
    el->addLayout(ind);
    if (coluna)
        coluna->insertWidget(0, estacao);

    // The side panel's rows and scroll bar.
    for (int i = 0; i < 8; ++i) {
        m_varRef[size_t(i)] = window.findChild<QLabel *>(nome("LabVarRef", i));
        m_varVal[size_t(i)] = window.findChild<QLabel *>(nome("LabVarVal", i));
        for (QLabel *l : {m_varRef[size_t(i)], m_varVal[size_t(i)]})
            if (l)
                l->installEventFilter(this);
    }
    m_vscroll = new QScrollBar(Qt::Vertical, lateral);
    m_vscroll->setObjectName(QStringLiteral("VScroll1"));
    if (lateral)
        if (auto *grid = qobject_cast<QGridLayout *>(lateral->layout()))
            grid->addWidget(m_vscroll, 0, 2, 8, 1);
    connect(m_vscroll, &QScrollBar::valueChanged, this, [this](int v) { m_pagina->setVScroll1(v); });

    // The time of the last reading, and the readings browser's button.
    auto *dataFrame = new QFrame(colunaW);
    dataFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *dl = new QGridLayout(dataFrame);
    dl->setContentsMargins(4, 2, 4, 2);
    dl->addWidget(new QLabel(QStringLiteral("Leitura feita em:"), dataFrame), 0, 0);
    m_labData = new QLabel(dataFrame);
    m_labData->setObjectName(QStringLiteral("LabData"));
    m_labData->installEventFilter(this);
    dl->addWidget(m_labData, 1, 0);
    m_movReg2 = new QPushButton(dataFrame);
    m_movReg2->setObjectName(nome("CmdMovReg", 2));
    m_movReg2->setIcon(m_movReg2->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_movReg2->setAutoDefault(false);
    m_movReg2->setEnabled(false); // the readings browser is not in the program yet
    m_movReg2->installEventFilter(this);
    dl->addWidget(m_movReg2, 0, 1, 2, 1);
    if (coluna)
        coluna->addWidget(dataFrame);

    // The station and telephone of the page's controller, under the date
    // (the bottom bar keeps its width for the message line).
    auto *estacaoFrame = new QFrame(colunaW);
    estacaoFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *sl = new QGridLayout(estacaoFrame);
    sl->setContentsMargins(4, 2, 4, 2);
    const auto campo = [&](int row, const QString &caption, const char *name) {
        sl->addWidget(new QLabel(caption, estacaoFrame), row, 0, Qt::AlignTop);
        auto *l = new QLabel(estacaoFrame);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(true);
        l->installEventFilter(this);
        sl->addWidget(l, row, 1);
        return l;
    };
    m_labTEstacao = campo(0, QStringLiteral("Estação"), "LabT_Estacao");
    m_labTFone = campo(1, QStringLiteral("Fone"), "LabT_Fone");
    sl->setColumnStretch(1, 1);
    if (coluna)
        coluna->addWidget(estacaoFrame);
    if (auto *l4 = window.findChild<QLabel *>(QStringLiteral("Label4")))
        l4->installEventFilter(this);
    if (colunaW)
        colunaW->setFixedWidth(190);
    m_cmdLeQdv = window.findChild<QPushButton *>(QStringLiteral("CmdLeQDV"));

    // The menu entries of the pages.
    if (QAction *a = window.menuAction(QStringLiteral("&Selecionar Tela"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { abreIrPara(); });
    }
    // F12 goes forward and F11 back, as their captions say.
    if (QAction *a = window.menuAction(QStringLiteral("&Avançar uma Página"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { passo(0, 0); });
    }
    if (QAction *a = window.menuAction(QStringLiteral("&Retroceder uma Página"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { passo(1, 1); });
    }
    m_sobreQdv = window.menuAction(QStringLiteral("Sobre o &QDV"));
    if (m_sobreQdv)
        connect(m_sobreQdv, &QAction::triggered, this, [this]() { abreDescricao(); });
    // A page enables or disables only the entries whose functions are in
    // the program: those a part has enabled, now or when it is wired after
    // the page display; the rest stay disabled. "E&nviar Comandos
    // Especiais" keeps the state its part gives it on every page.
    for (int i = 0; i < 8; ++i) {
        QAction *a = window.menuAction(QString::fromUtf8(EntradasPagina[i]));
        if (!a || i == 2)
            continue;
        if (a->isEnabled()) {
            m_acoesPagina.emplace_back(a, i);
            continue;
        }
        connect(a, &QAction::enabledChanged, this, [this, a, i](bool on) {
            if (!on || std::any_of(m_acoesPagina.begin(), m_acoesPagina.end(),
                                   [a](const auto &e) { return e.first == a; }))
                return;
            m_acoesPagina.emplace_back(a, i);
            a->setEnabled(entradaHabilitada(i));
        });
    }

    // The edit mode: its entries, the object menu, the rectangle and frame.
    m_shape2 = new DottedFrame(m_area);
    m_shape2->setObjectName(QStringLiteral("Shape2"));
    m_shape4 = new DottedFrame(m_area);
    m_shape4->setObjectName(QStringLiteral("Shape4"));
    m_menuObjeto = new QMenu(QStringLiteral("Editar Elementos da Figura"), &window);
    m_menuObjeto->setObjectName(QStringLiteral("MnuEditObjeto"));
    for (int i = 0; i < 8; ++i) {
        QAction *a = i == 6 ? m_menuObjeto->addSeparator() : m_menuObjeto->addAction(m_edicao->MnuEditObjeto.Caption[size_t(i)]);
        a->setObjectName(nome("MnuEditObjeto", i));
        m_entradas[size_t(i)] = a;
        if (i != 6)
            connect(a, &QAction::triggered, this, [this, i]() { m_edicao->Escolhe(i); });
    }
    m_editarObjetos = window.menuAction(QStringLiteral("&Editar Objetos da Página"));
    if (m_editarObjetos) {
        m_editarObjetos->setEnabled(true);
        connect(m_editarObjetos, &QAction::triggered, this, [this]() {
            // The code sets the check, once the guard has answered.
            m_editarObjetos->setChecked(m_edicao->modo());
            if (m_alternando && !m_alternando->isReady())
                return;
            m_alternando.emplace(m_edicao->AlternaModo());
        });
    }
    const std::pair<const char *, void (PageEditing::*)()> modo[] = {
        {"Adicionar &Comando", &PageEditing::AdicionarComando},
        {"Adicionar &Animação", &PageEditing::AdicionarAnimacao},
        {"Adicionar &Etiquetas", &PageEditing::AdicionarEtiquetas},
        {"Adicionar &Página", &PageEditing::AdicionarPagina},
        {"&Remover Página", &PageEditing::RemoverPagina},
    };
    for (const auto &[caption, fn] : modo)
        if (QAction *a = window.menuAction(QString::fromUtf8(caption))) {
            a->setEnabled(false);
            connect(a, &QAction::triggered, m_edicao.get(), fn);
            m_acoesModo.push_back(a);
        }
    if (QAction *a = window.menuAction(QStringLiteral("&Restaurar Avisos"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, m_edicao.get(), &PageEditing::RestauraAvisos);
    }
    // Any entry of "&Configurações" ends the move mode.
    if (auto *config = window.findChild<QMenu *>(QStringLiteral("mnuConfiguracoes")))
        connect(config, &QMenu::triggered, m_edicao.get(), &PageEditing::EncerraMoverTodos);

    mostraPagina();
    mostraPainel();
    mostraData();
    mostraEtiquetas();
    mostraComandos();
    mostraAnimacoes();
}

// ------------------------------------------------------------ edit mode

void SupervisionScreen::mostraModo(bool on)
{
    // Setting the mark from code does not emit triggered, so this cannot start another change of
    // mode.
    if (m_editarObjetos)
        m_editarObjetos->setChecked(on);
    for (QAction *a : m_acoesModo)
        a->setEnabled(on);
    mostraContornos();
}

void SupervisionScreen::mostraContornos()
{
    // Also runs after each rebuild, since new or reused controls do not know the present mode.
    // Command buttons have no outline; labels with a border skip theirs when painting.
    const bool on = m_edicao->modo();
    for (PageLabel *l : m_labs)
        l->setContorno(on);
    for (PagePicture *f : m_figuras)
        f->setContorno(on);
    for (PagePicture *a : m_animacoes)
        a->setContorno(on);
}

QPointF SupervisionScreen::twips(const QPoint &p) const
{
    // There are 1440 twips to the inch, so at 96 dpi a pixel is 15 twips and the point (10, 20)
    // becomes (150, 300). The result may be a fraction at other resolutions; callers round it
    // where they need whole twips.
    return QPointF(p.x() * 1440.0 / m_area->logicalDpiX(), p.y() * 1440.0 / m_area->logicalDpiY());
}

void SupervisionScreen::mostraRetangulo()
{
    if (!m_shape2)
        return;
    const PageEditing::Retangulo &r = m_edicao->Shape2;
    const int dx = m_area->logicalDpiX();
    const int dy = m_area->logicalDpiY();
    m_shape2->setGeometry(TwipsParaPixels(r.Left, dx), TwipsParaPixels(r.Top, dy),
                          std::max(TwipsParaPixels(r.Width, dx), 1), std::max(TwipsParaPixels(r.Height, dy), 1));
    m_shape2->setVisible(r.Visible);
    m_shape2->raise();
    if (r.Visible && r.arrastando)
        m_principal.panels().setText(QStringLiteral("Info"), QStringLiteral("%1, %2, %3 x %4")
                                                                 .arg(qRound(r.Left))
                                                                 .arg(qRound(r.Top))
                                                                 .arg(qRound(r.Width))
                                                                 .arg(qRound(r.Height)));
}

void SupervisionScreen::mostraMoldura()
{
    if (!m_shape4)
        return;
    const PageEditing::Moldura &m = m_edicao->Shape4;
    const int dx = m_area->logicalDpiX();
    const int dy = m_area->logicalDpiY();
    m_shape4->setGeometry(TwipsParaPixels(m.area.left(), dx), TwipsParaPixels(m.area.top(), dy),
                          TwipsParaPixels(m.area.width(), dx), TwipsParaPixels(m.area.height(), dy));
    m_shape4->setVisible(m.Visible);
    m_shape4->raise();
}

void SupervisionScreen::mostraMover(int kind)
{
    if (kind < PageDisplay::Botao || kind > PageDisplay::Rotulo)
        return;
    const bool on = m_edicao->Movendo[size_t(kind)];
    // Outside the move mode the hand returns to command buttons alone. Rebuilds call this too, so
    // that a reused control drops the cursor of a move mode that has since ended.
    const QCursor cursor(on ? Qt::SizeAllCursor : kind == PageDisplay::Botao ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const auto aplica = [&](const auto &v) {
        for (QWidget *w : v)
            w->setCursor(cursor);
    };
    switch (kind) {
    case PageDisplay::Botao:
        aplica(m_botoes);
        break;
    case PageDisplay::Animacao:
        aplica(m_animacoes);
        break;
    case PageDisplay::Figura:
        aplica(m_figuras);
        break;
    default:
        aplica(m_labs);
        break;
    }
}

void SupervisionScreen::abreMenu(const QPoint &global)
{
    // The menu is only a copy of the edit mode's state: MenuFundo, MenuObjeto or MenuPainel has to
    // have prepared that state first, which is why eventFilter opens it only on a true answer.
    const PageEditing::Menu &m = m_edicao->MnuEditObjeto;
    for (size_t i = 0; i < 8; ++i) {
        QAction *a = m_entradas[i];
        if (i != 6)
            a->setText(m.Caption[i]);
        a->setVisible(m.Visible[i]);
        a->setEnabled(m.Enabled[i]);
    }
    m_menuObjeto->popup(global);
}

QWidget *SupervisionScreen::objeto(int kind, int index) const
{
    // A plain search, because the map runs from widget to kind and index. The casts hold because
    // observa enters widgets only; an index that was never registered gives null.
    for (auto it = m_objetos.constBegin(); it != m_objetos.constEnd(); ++it)
        if (it->first == kind && it->second == index)
            return static_cast<QWidget *>(const_cast<QObject *>(it.key()));
    return nullptr;
}

bool SupervisionScreen::arrasta(QWidget *w, int kind, int index, QEvent *event)
{
    // Follows one object from press to release or Escape, and returns true to keep an event from
    // the widget. While m_arraste is set, page reloads are held back, so each way out has to
    // release them.
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress && !m_arraste) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        // Saves what a cancel needs: the starting place and focus policy. The grip, the pointer's
        // offset inside the widget, keeps the object from jumping its corner to the pointer.
        m_arraste = Arraste{w, kind, index, w->pos(), me->position().toPoint(), w->focusPolicy()};
        m_pagina->AdiaRecargas(true);
        w->raise();
        // Escape reaches the filter only as a key event of the focused widget, and labels and
        // pictures take no focus by default.
        w->setFocusPolicy(Qt::StrongFocus);
        w->setFocus();
        return true;
    }
    // No drag of this widget is running. Its releases and double clicks are still swallowed, so a
    // click in the move mode runs no command.
    if (!m_arraste || m_arraste->w != w)
        return t == QEvent::MouseButtonDblClick || t == QEvent::MouseButtonRelease;
    if (t == QEvent::MouseMove) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Worked out from the global position because the widget moves under the pointer, which
        // shifts its local coordinates. With the pointer at (105, 53) in the area and a grip of
        // (5, 3) the object goes to (100, 50), shown at 96 dpi as 1500, 750 in twips.
        const QPoint p = m_area->mapFromGlobal(me->globalPosition().toPoint()) - m_arraste->garra;
        w->move(p);
        const QPointF tw = twips(p);
        const QPointF sz = twips(QPoint(w->width(), w->height()));
        m_principal.panels().setText(QStringLiteral("Info"), QStringLiteral("%1, %2, %3 x %4")
                                                                 .arg(qRound(tw.x()))
                                                                 .arg(qRound(tw.y()))
                                                                 .arg(qRound(sz.x()))
                                                                 .arg(qRound(sz.y())));
        return true;
    }
    if (t == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint em = m_area->mapFromGlobal(me->globalPosition().toPoint());
        // Dropped on the page area itself, not on another object.
        bool solta = m_area->rect().contains(em);
        // Only registered objects can refuse the drop, so the dotted frames and the dragged widget
        // do not count; parked controls are hidden and fall out too.
        for (auto it = m_objetos.constBegin(); solta && it != m_objetos.constEnd(); ++it) {
            auto *outro = static_cast<QWidget *>(const_cast<QObject *>(it.key()));
            if (outro != w && outro->isVisible() && outro->parentWidget() == m_area && outro->geometry().contains(em))
                solta = false;
        }
        // A copy, since reset destroys the original. The drag is over before Solta runs, so
        // whatever Solta sets off finds none in progress.
        const Arraste a = *m_arraste;
        const QPoint p = em - a.garra;
        w->move(solta ? p : a.origem);
        w->setFocusPolicy(a.foco);
        m_arraste.reset();
        if (solta) {
            const QPointF tw = twips(p);
            m_edicao->Solta(a.kind, a.index, qRound(tw.x()), qRound(tw.y()));
        }
        // Last, so that reloads held during the drag come after the new position has been handed
        // over.
        m_pagina->AdiaRecargas(false);
        return true;
    }
    if (t == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelaArraste();
        return true;
    }
    return t == QEvent::MouseButtonDblClick;
}

void SupervisionScreen::cancelaArraste()
{
    if (!m_arraste)
        return;
    // Same ending as a refused drop: place and focus policy restored, nothing passed to m_edicao.
    // Reloads are released even if the widget is gone, or they would stay held back.
    const Arraste a = *m_arraste;
    m_arraste.reset();
    if (a.w) {
        a.w->move(a.origem);
        a.w->setFocusPolicy(a.foco);
    }
    m_pagina->AdiaRecargas(false);
}

void SupervisionScreen::mostraAvisoAnimacao()
{
    auto *d = new QDialog(m_janela);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("FrmAviso"));
    d->setWindowTitle(QStringLiteral("Veltrix"));
    d->setModal(true);
    auto *texto = new QLabel(QStringLiteral("Para editar esta animação, utilize um editor de imagem\n"
                                            "Bitmap (PaintBrush, PhotoShop, Corel Photo-Paint, etc)\n"
                                            "e carregue o arquivo AnimEdit.BMP.\n\n"),
                             d);
    texto->setObjectName(QStringLiteral("Label1"));
    auto *check = new QCheckBox(QStringLiteral("&Não mostrar este aviso na próxima vez."), d);
    check->setObjectName(QStringLiteral("Check1"));
    check->setChecked(m_edicao->Aviso1());
    auto *ok = new QPushButton(QStringLiteral("OK"), d);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setDefault(true);
    // The text 200 twips from the left; the window 400 twips wider than the
    // text; the button centred under it.
    const int dx = d->logicalDpiX();
    const int margem = TwipsParaPixels(200, dx);
    const QSize ts = texto->sizeHint();
    texto->setGeometry(margem, margem, ts.width(), ts.height());
    const QSize cs = check->sizeHint();
    check->setGeometry(margem, margem + ts.height(), cs.width(), cs.height());
    const QSize bs = ok->sizeHint();
    ok->setGeometry(ts.width() / 2 - bs.width() / 2 + TwipsParaPixels(100, dx), margem + ts.height() + cs.height() + 8,
                    bs.width(), bs.height());
    d->setFixedSize(ts.width() + TwipsParaPixels(400, dx), ok->geometry().bottom() + margem);
    // Saved at each toggle, so the choice counts even if the window is closed without OK.
    connect(check, &QCheckBox::toggled, m_edicao.get(), &PageEditing::GravaAviso1);
    connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    connect(d, &QDialog::accepted, this, [this]() {
        if (m_edicao->editores.animacao)
            m_edicao->editores.animacao();
    });
    PosicionaJanela(d, 0);
    d->open();
}

// ---------------------------------------------------------------- drawing

bool SupervisionScreen::entradaHabilitada(int entrada) const
{
    const EstadoMenus &m = m_pagina->Menus;
    return entrada < 6 ? m.Arquivo[size_t(entrada)] : entrada == 6 ? m.Terminal : m.Graficos;
}

void SupervisionScreen::mostraPagina()
{
    if (!m_area)
        return;
    const PageDisplay &pg = *m_pagina;
    m_area->setPicture(pg.Picture1);
    m_labEstacao->setText(pg.LabEstacao);
    if (m_labTEstacao)
        m_labTEstacao->setText(pg.LabT_Estacao);
    if (m_labTFone)
        m_labTFone->setText(pg.LabT_Fone);
    const EstadoMenus &m = pg.Menus;
    for (const auto &[a, i] : m_acoesPagina)
        a->setEnabled(entradaHabilitada(i));
    if (m_sobreQdv)
        m_sobreQdv->setEnabled(m.SobreQDV);
    if (m_cmdLeQdv)
        m_cmdLeQdv->setEnabled(m.CmdLeQDV);
    m_ssCommand1[0]->setEnabled(m.SSCommand1_0);
    for (int i = 1; i < 4; ++i) {
        m_ssCommand1[size_t(i)]->setVisible(m_principal.SSCommand1[size_t(i)].visible);
        m_ssCommand1[size_t(i)]->setEnabled(m_principal.SSCommand1[size_t(i)].enabled);
    }
    m_moveTela[0]->parentWidget()->setEnabled(pg.SSPanel10Enabled);
}

void SupervisionScreen::mostraPainel()
{
    if (!m_area)
        return;
    const PageDisplay &pg = *m_pagina;
    for (size_t r = 0; r < 8; ++r) {
        if (m_varRef[r])
            m_varRef[r]->setText(pg.LabVarRef[r]);
        if (m_varVal[r])
            m_varVal[r]->setText(pg.LabVarVal[r]);
    }
    // Without the blocker, the range and value set here would emit valueChanged and go back into
    // setVScroll1 as if the operator had scrolled. The range comes first because setValue clamps
    // to it: with an old maximum of 3, a new value of 7 would end as 3.
    const QSignalBlocker block(m_vscroll);
    m_vscroll->setRange(pg.VScroll1Min, pg.VScroll1Max);
    m_vscroll->setValue(pg.VScroll1Value);
}

void SupervisionScreen::mostraData()
{
    if (m_labData)
        m_labData->setText(m_pagina->LabData);
    if (m_idade)
        m_idade->atualiza();
}

void SupervisionScreen::setEstado(ControllerStatus *status)
{
    // The old object goes first, taking its timer and connections with it; a null status just
    // switches the age display off. Call this after ligaJanela, since the label and the panel are
    // picked up only at this point.
    m_idade.reset();
    if (!status)
        return;
    QWidget *painel = m_janela ? m_janela->findChild<QFrame *>(QStringLiteral("PainelLateral")) : nullptr;
    m_idade = std::make_unique<ReadingAge>(*status, m_principal.clock(), m_labData, painel, [this]() {
        // 0 means that no single controller stands behind the page: LabPag is empty, there is no
        // current record, or Relacionar is set in it.
        const RecordSet &pagina = m_principal.PaginaAtual;
        if (m_principal.LabPag().isEmpty() || !pagina.hasCurrent() || pagina.boolean(QStringLiteral("Relacionar")))
            return 0;
        return pagina.integer(QStringLiteral("NoQDV"));
    });
}

void SupervisionScreen::mostraEtiquetas()
{
    if (!m_area)
        return;
    const std::vector<Etiqueta> &lab = m_pagina->Lab;
    // Entry 0 of Lab is not drawn. With four entries n is 3, and m_labs[0] shows lab[1] under the
    // name Lab(1). An empty list gives 0, not a wrapped-round size.
    const size_t n = lab.empty() ? 0 : lab.size() - 1;
    descarrega(m_labs, n, m_labsLivres);
    const int dx = m_area->logicalDpiX();
    const int dy = m_area->logicalDpiY();
    for (size_t k = 0; k < n; ++k) {
        if (k >= m_labs.size()) {
            bool novo = false;
            PageLabel *l = proximo(m_labsLivres, m_area, nome("Lab", int(k) + 1), &novo);
            observa(l, PageDisplay::Rotulo, int(k) + 1);
            m_labs.push_back(l);
        }
        m_labs[k]->aplica(lab[k + 1], fonte(lab[k + 1]), dx, dy);
        m_labs[k]->show();
        m_labs[k]->raise();
    }
    mostraMover(PageDisplay::Rotulo);
    mostraContornos();
}

void SupervisionScreen::mostraComandos()
{
    if (!m_area)
        return;
    const PageDisplay &pg = *m_pagina;
    const int dx = m_area->logicalDpiX();
    const int dy = m_area->logicalDpiY();
    descarrega(m_botoes, pg.CmdComando.size(), m_botoesLivres);
    for (size_t i = 0; i < pg.CmdComando.size(); ++i) {
        if (i >= m_botoes.size()) {
            bool novo = false;
            PageButton *b = proximo(m_botoesLivres, m_area, nome("CmdComando", int(i)), &novo);
            // A reused button still has its connection, and a second one would run the command
            // twice for one click. The handler looks the index up at the click and does not
            // capture it, because the entry in m_objetos is the one that observa keeps current.
            if (novo) {
                b->setCursor(Qt::PointingHandCursor);
                b->setAutoDefault(false);
                b->setFocusPolicy(Qt::TabFocus);
                connect(b, &QPushButton::clicked, this, [this, b]() {
                    m_pagina->ClicaComando(PageDisplay::Botao, m_objetos.value(b).second);
                    focoNavegacao();
                });
            }
            observa(b, PageDisplay::Botao, int(i));
            m_botoes.push_back(b);
        }
        const ObjetoComando &c = pg.CmdComando[i];
        // A small captionless button: 255 twips square.
        m_botoes[i]->setGeometry(TwipsParaPixels(c.Left, dx), TwipsParaPixels(c.Top, dy), TwipsParaPixels(255, dx),
                                 TwipsParaPixels(255, dy));
        m_botoes[i]->show();
    }
    descarrega(m_figuras, pg.Image1.size(), m_figurasLivres);
    for (size_t i = 0; i < pg.Image1.size(); ++i) {
        if (i >= m_figuras.size()) {
            bool novo = false;
            PagePicture *f = proximo(m_figurasLivres, m_area, nome("Image1", int(i)), &novo);
            observa(f, PageDisplay::Figura, int(i));
            m_figuras.push_back(f);
        }
        const ObjetoComando &c = pg.Image1[i];
        PagePicture *f = m_figuras[i];
        QPixmap px;
        if (!c.Imagem.isNull()) {
            auto it = m_figurasPix.find(c.Imagem.cacheKey());
            if (it == m_figurasPix.end())
                it = m_figurasPix.insert(c.Imagem.cacheKey(), QPixmap::fromImage(c.Imagem));
            px = *it;
        }
        f->setPixmap(px);
        // A figure without its picture keeps a place that still reacts.
        const QSize size = px.isNull() ? QSize(TwipsParaPixels(480, dx), TwipsParaPixels(480, dy)) : px.size();
        f->setGeometry(QRect(QPoint(TwipsParaPixels(c.Left, dx), TwipsParaPixels(c.Top, dy)), size));
        f->show();
    }
    mostraMover(PageDisplay::Botao);
    mostraMover(PageDisplay::Figura);
    mostraContornos();
}

const QFont &SupervisionScreen::fonte(const Etiqueta &e)
{
    // Bold Arial in 10 points gives "Arial|10|1|0". Labels with the same four values share one
    // font object; the returned reference is meant for use at once, as a later insertion may move
    // it.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(e.FontName).arg(e.FontSize).arg(e.Negrito).arg(e.Italico);
    auto it = m_fontes.find(key);
    if (it == m_fontes.end()) {
        QFont f = m_area->font();
        if (!e.FontName.isEmpty())
            f.setFamily(e.FontName);
        if (e.FontSize > 0)
            f.setPointSizeF(e.FontSize);
        f.setBold(e.Negrito);
        f.setItalic(e.Italico);
        it = m_fontes.insert(key, f);
    }
    return *it;
}

const std::array<QPixmap, 4> &SupervisionScreen::quadros(const void *clip)
{
    // Strips are told apart by address, and their four cells are converted on first use. The
    // reference returned lies inside m_pixmaps and a call for a new strip can move it, so callers
    // finish with it before calling again.
    for (const auto &[k, v] : m_pixmaps)
        if (k == clip)
            return v;
    const auto *c = static_cast<const PicClip *>(clip);
    std::array<QPixmap, 4> px;
    for (size_t i = 0; i < 4; ++i)
        px[i] = QPixmap::fromImage(c->quadros[i]);
    m_pixmaps.emplace_back(clip, std::move(px));
    return m_pixmaps.back().second;
}

void SupervisionScreen::mostraAnimacoes()
{
    if (!m_area)
        return;
    const std::vector<ImagemAnimada> &v = m_pagina->ImgAni;
    // ImgAni(0) stays as the template, hidden when there is no animation.
    descarrega(m_animacoes, std::max<size_t>(v.size(), m_animacoes.empty() ? 0 : 1), m_animacoesLivres);
    // Pixmaps of strips no longer shown are let go.
    std::vector<std::pair<const void *, std::array<QPixmap, 4>>> guardar;
    for (auto &entry : m_pixmaps)
        for (const ImagemAnimada &a : v)
            if (a.Clip.get() == entry.first) {
                guardar.push_back(std::move(entry));
                break;
            }
    // Strips that have gone must not linger here: another strip could later be given the same
    // address and would show the old pictures.
    m_pixmaps = std::move(guardar);
    const int dx = m_area->logicalDpiX();
    const int dy = m_area->logicalDpiY();
    // -1 marks a cell not yet drawn; mostraQuadros compares with these numbers to find what has
    // changed.
    m_celulas.assign(v.size(), -1);
    for (size_t i = 0; i < v.size(); ++i) {
        if (i >= m_animacoes.size()) {
            bool novo = false;
            PagePicture *l = proximo(m_animacoesLivres, m_area, nome("ImgAni", int(i)), &novo);
            l->setOpaque(true);
            observa(l, PageDisplay::Animacao, int(i));
            m_animacoes.push_back(l);
        }
        const ImagemAnimada &a = v[i];
        const QPixmap &px = quadros(a.Clip.get())[size_t(a.Celula)];
        PagePicture *l = m_animacoes[i];
        l->setPixmap(px);
        l->setGeometry(QRect(QPoint(TwipsParaPixels(a.X, dx), TwipsParaPixels(a.Y, dy)), px.size()));
        l->show();
        m_celulas[i] = a.Celula;
    }
    // With no animation left, three controls shrink to one: descarrega parks two, and the first,
    // kept in m_animacoes, is hidden here.
    if (v.empty() && !m_animacoes.empty())
        m_animacoes[0]->hide();
    mostraMover(PageDisplay::Animacao);
    mostraContornos();
}

void SupervisionScreen::mostraQuadros()
{
    const std::vector<ImagemAnimada> &v = m_pagina->ImgAni;
    // The lists can differ in length when cells change before mostraAnimacoes has rebuilt the
    // controls, so only indexes present in all three are touched.
    const size_t n = std::min({v.size(), m_animacoes.size(), m_celulas.size()});
    for (size_t i = 0; i < n; ++i)
        if (v[i].Celula != m_celulas[i]) {
            // Of three animations at cells 0, 2, 1 moving to 0, 3, 1, only the second gets a new
            // pixmap; place and size stay as mostraAnimacoes set them.
            m_celulas[i] = v[i].Celula;
            m_animacoes[i]->setPixmap(quadros(v[i].Clip.get())[size_t(v[i].Celula)]);
        }
}

// ------------------------------------------------------------ navigation

void SupervisionScreen::passo(int botao, int foco)
{
    m_pagina->PassaPagina(botao);
    if (m_moveTela[size_t(foco)])
        m_moveTela[size_t(foco)]->setFocus();
}

void SupervisionScreen::focoNavegacao()
{
    // Keeps Page Up and Page Down working after a click on the page, since eventFilter answers
    // those keys only on the CmdMoveTela buttons.
    if (m_moveTela[1])
        m_moveTela[1]->setFocus();
}

Form2 *SupervisionScreen::abreIrPara()
{
    // A refusal stops here. If the window is already open, that same one is returned and no second
    // list is made.
    if (!m_pagina->SelecionaTela())
        return nullptr;
    if (m_irPara)
        return m_irPara;
    auto *f = new Form2(m_pagina->ListaPaginas(), m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    m_irPara = f;
    connect(f, &Form2::escolhida, this, [this](int no) { m_pagina->IrPara(no); });
    f->open();
    return f;
}

FrmDescr *SupervisionScreen::abreDescricao()
{
    QString texto;
    if (!m_pagina->DescricaoControlador(&texto))
        return nullptr;
    // A window already open is replaced, not reused, so the text shown is that of the controller
    // asked for now.
    delete m_descr.data();
    auto *f = new FrmDescr(texto, m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->setModal(false);
    m_descr = f;
    f->show();
    return f;
}

// ------------------------------------------------------- pointer and keys

bool SupervisionScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (watched == m_area) {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (t == QEvent::MouseMove) {
            m_pagina->MostraInfoObjeto(PageDisplay::Pagina, 0);
            m_edicao->SobreFundo();
            m_edicao->MoveFundo(twips(me->position().toPoint()));
        } else if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            m_edicao->PressionaFundo(twips(me->position().toPoint()));
        } else if (t == QEvent::MouseButtonPress && me->button() == Qt::RightButton) {
            if (m_edicao->MenuFundo(twips(me->position().toPoint())))
                abreMenu(me->globalPosition().toPoint());
        } else if (t == QEvent::MouseButtonRelease) {
            m_edicao->SoltaFundo();
            focoNavegacao();
        }
        return false;
    }
    const auto objeto = m_objetos.constFind(watched);
    if (objeto != m_objetos.constEnd()) {
        const auto k = PageDisplay::Kind(objeto->first);
        const int index = objeto->second;
        auto *w = static_cast<QWidget *>(watched);
        // In the move mode a press starts a drag, never the command.
        if ((m_arraste && m_arraste->w == w) ||
            (k >= PageDisplay::Botao && k <= PageDisplay::Rotulo && m_edicao->Movendo[size_t(k)] &&
             (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick ||
              t == QEvent::MouseMove)))
            if (arrasta(w, k, index, event))
                return true;
        if (t == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            m_pagina->MostraInfoObjeto(k, index);
            if (m_edicao->MenuObjeto(k))
                abreMenu(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        }
        if (t == QEvent::Enter && k == PageDisplay::Animacao) {
            const QRect g = w->geometry();
            const QPointF a = twips(g.topLeft());
            const QPointF b = twips(QPoint(g.width(), g.height()));
            m_edicao->SobreAnimacao(index, QRectF(a.x(), a.y(), b.x(), b.y()));
        }
        if (t == QEvent::Enter)
            m_pagina->MostraInfoObjeto(k, index);
        // A figure runs its command on the press of any button but the
        // right one (which was taken above); its release does nothing, and
        // the focus does not go to the navigation (only a push button sends it).
        if (k == PageDisplay::Figura) {
            if (t == QEvent::MouseButtonPress && !m_edicao->Movendo[size_t(k)])
                m_pagina->ClicaComando(k, index);
            return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease;
        }
        if (t == QEvent::MouseButtonRelease && k != PageDisplay::Botao)
            focoNavegacao();
        return false;
    }
    const QString name = watched->objectName();
    if (t == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton &&
        (name.startsWith(QLatin1String("LabVarRef(")) || name.startsWith(QLatin1String("LabVarVal(")))) {
        if (m_edicao->MenuPainel())
            abreMenu(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    if (t == QEvent::Enter) {
        m_pagina->MostraInfoControle(name);
    } else if (t == QEvent::MouseButtonDblClick && watched == m_labEstacao) {
        if (m_moveTela[0] && m_moveTela[0]->parentWidget()->isEnabled())
            abreIrPara();
    } else if (t == QEvent::KeyPress && name.startsWith(QLatin1String("CmdMoveTela("))) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            auto *w = static_cast<QWidget *>(watched);
            m_pagina->PassaPagina(key == Qt::Key_PageUp ? 1 : 0);
            w->setFocus();
            return true;
        }
    }
    return false;
}
