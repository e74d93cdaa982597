#include "history/forms/qdvgraf.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "history/graphs.h"
#include "link/cyclesink.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Integer division drops the remainder, so adding twips before the call, as yBarra does, can
// differ by a pixel from adding two converted values.
constexpr int px(int twips) { return twips / TwipsPorPixel; }

// Engine keys for the spans, in the same order as the items of m_intervalo; the combo index picks
// directly from this list, so both must change together.
const QStringList Intervalos = {QStringLiteral("MES"), QStringLiteral("15DIAS"), QStringLiteral("10DIAS"),
                                QStringLiteral("7DIAS"), QStringLiteral("3DIAS")};

const QString Instrucoes = QStringLiteral("         INSTRUÇÕES\n"
                                          "\n"
                                          "- Selecione o canal.\n"
                                          "- Clique \"Atualiza Gráficos\" \n"
                                          "  para visualizar.\n"
                                          "- Se necessário altere: \n"
                                          "  Intervalo, Mês, Dia, Ano.\n"
                                          "- Para ler novos dados do \n"
                                          "  registrador clique em \n"
                                          "  \"Leitura de Registros\".");

// The label belongs to its parent; it is returned so that a caller can still resize it, as caixa
// does for titles that need two lines.
QLabel *rotulo(const QString &text, QWidget *parent, int x, int y, int w)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 16);
    return l;
}

} // namespace

// The graph, the dialogs and the cycle sink are held by reference and not owned, so they must
// outlive the window.
QDVGraf::QDVGraf(HistoryGraph &graph, Dialogs &dialogs, CycleSink &cycle, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_graph(graph), m_dialogs(dialogs), m_cycle(cycle)
{
    setObjectName(QStringLiteral("QDVGraf"));
    setModal(true);
    montaTela();
}

QDVGraf::~QDVGraf() = default;

void QDVGraf::montaTela()
{
    setFixedSize(px(Largura), px(Altura));
    auto *borda = new QFrame(this);
    borda->setFrameStyle(QFrame::Box | QFrame::Plain);
    borda->setGeometry(0, 0, px(Largura), px(Altura));

    // The chart.
    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_serie = new QLineSeries;
    m_serie->setUseOpenGL(false);
    m_serie->setPen(QPen(QColor(0, 0, 160), 1));
    m_chart->addSeries(m_serie);
    // The time axis: ticks and labels where the graph puts them, each label
    // on its tick.
    m_eixoX = new QCategoryAxis;
    m_eixoX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_eixoX->setTruncateLabels(false);
    m_eixoY = new QValueAxis;
    m_eixoY->setRange(HistoryGraph::Minimo, HistoryGraph::Maximo);
    m_eixoY->setTickCount(6);
    m_eixoY->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(m_eixoX, Qt::AlignBottom);
    m_chart->addAxis(m_eixoY, Qt::AlignLeft);
    m_serie->attachAxis(m_eixoX);
    m_serie->attachAxis(m_eixoY);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("MSChart1"));
    m_view->setRubberBand(QChartView::NoRubberBand);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setGeometry(px(60), px(60), px(9390), px(4140));
    m_view->viewport()->setMouseTracking(true);
    m_view->viewport()->installEventFilter(this);

    // The marker, hidden until the chart is clicked.
    m_marca = new QFrame(m_view->viewport());
    m_marca->setObjectName(QStringLiteral("Line1"));
    m_marca->setAutoFillBackground(true);
    QPalette pal = m_marca->palette();
    pal.setColor(QPalette::Window, Qt::red);
    m_marca->setPalette(pal);
    m_marca->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marca->hide();

    // The status bar under the chart, the channel box and "Atualizar".
    const int yBarra = px(60 + 4140) + 2;
    auto *barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("StatusBar1"));
    barra->setGeometry(px(60), yBarra, px(6600), 22);
    m_dia = new QLabel(barra);
    m_dia->setObjectName(QStringLiteral("Dia"));
    m_dia->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_dia->setToolTip(QStringLiteral("Dia"));
    m_dia->setGeometry(0, 0, px(4200), 22);
    m_valor = new QLabel(barra);
    m_valor->setObjectName(QStringLiteral("Valor"));
    m_valor->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_valor->setToolTip(QStringLiteral("Valor"));
    m_valor->setGeometry(px(4260), 0, px(2340), 22);
    m_canal = new QComboBox(this);
    m_canal->setObjectName(QStringLiteral("Combo1"));
    for (int c = 1; c <= HistoryGraph::Canais; ++c)
        m_canal->addItem(QString::number(c));
    m_canal->setGeometry(px(6780), yBarra, px(900), 22);
    auto *atualizar = new QPushButton(QStringLiteral("Atualizar"), this);
    atualizar->setObjectName(QStringLiteral("CmdAtualizar"));
    atualizar->setGeometry(px(7800), yBarra, px(1650), 24);

    // The choices, in the panel on the right.
    auto *painel = new QFrame(this);
    painel->setObjectName(QStringLiteral("Frame1"));
    painel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    painel->setGeometry(px(9570), px(60), px(2205), px(4500));
    const int w = px(2205) - 12;
    int y = 6;
    const auto caixa = [&](const QString &titulo, const char *name) {
        QLabel *l = rotulo(titulo, painel, 6, y, w);
        // A title wider than the panel takes two lines.
        const int h = l->fontMetrics().horizontalAdvance(titulo) > w ? 32 : 16;
        l->setWordWrap(true);
        l->resize(w, h);
        auto *c = new QComboBox(painel);
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(6, y + h + 1, w, 22);
        y += h + 30;
        return c;
    };
    m_intervalo = caixa(QStringLiteral("Intervalo de Amostragem"), "CmbIntervalo");
    m_intervalo->addItems({QStringLiteral("Mensal"), QStringLiteral("15 Dias"), QStringLiteral("10 Dias"),
                           QStringLiteral("7 Dias"), QStringLiteral("3 Dias")});
    m_mes = caixa(QStringLiteral("Mês"), "CmbMes");
    m_mes->addItems({QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
                     QStringLiteral("Abril"), QStringLiteral("Maio"), QStringLiteral("Junho"), QStringLiteral("Julho"),
                     QStringLiteral("Agosto"), QStringLiteral("Setembro"), QStringLiteral("Outubro"),
                     QStringLiteral("Novembro"), QStringLiteral("Dezembro")});
    m_diaBox = caixa(QStringLiteral("Dia"), "CmbDia");
    for (int d = 1; d <= 31; ++d)
        m_diaBox->addItem(QString::number(d));
    m_ano = caixa(QStringLiteral("Ano"), "CmbAno");
    rotulo(QStringLiteral("Período"), painel, 6, y, w);
    m_periodo = new QLineEdit(painel);
    m_periodo->setObjectName(QStringLiteral("TxtPeriodo"));
    m_periodo->setGeometry(6, y + 17, w, 22);
    y += 50;
    auto *atualiza = new QPushButton(QStringLiteral("Atualiza Gráficos"), painel);
    atualiza->setObjectName(QStringLiteral("CmdAtualizaGraficos"));
    atualiza->setGeometry(6, y, w, 26);

    // The instructions and the buttons below.
    m_instrucoes = new QPlainTextEdit(Instrucoes, this);
    m_instrucoes->setObjectName(QStringLiteral("TxtInstrucoes"));
    m_instrucoes->setReadOnly(true);
    m_instrucoes->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_instrucoes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_instrucoes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont letra = m_instrucoes->font();
    letra.setPointSizeF(std::min(letra.pointSizeF(), 8.0));
    m_instrucoes->setFont(letra);
    m_instrucoes->setGeometry(px(60), px(4620), px(4500), px(2460));
    auto *leitura = new QPushButton(QStringLiteral("Leitura de Registros"), this);
    leitura->setObjectName(QStringLiteral("CmdLeitura"));
    auto *imprimir = new QPushButton(QStringLiteral("Imprimir"), this);
    imprimir->setObjectName(QStringLiteral("CmdImprimir"));
    auto *voltar = new QPushButton(QStringLiteral("Voltar"), this);
    voltar->setObjectName(QStringLiteral("CmdVoltar"));
    m_exportar = new QPushButton(QStringLiteral("Exportar"), this);
    m_exportar->setObjectName(QStringLiteral("CmdExportar"));
    m_exportar->setGeometry(px(9300), px(5700), px(1800), px(480));
    m_exportar->setAutoDefault(false);
    m_exportar->setEnabled(false);
    connect(m_exportar, &QPushButton::clicked, this, &QDVGraf::Exportar);
    leitura->setGeometry(px(4800), px(6300), px(2400), px(480));
    imprimir->setGeometry(px(7350), px(6300), px(1800), px(480));
    voltar->setGeometry(px(9300), px(6300), px(1800), px(480));
    for (QPushButton *b : {leitura, imprimir, voltar, atualiza, atualizar})
        b->setAutoDefault(false);

    connect(atualizar, &QPushButton::clicked, this, &QDVGraf::AtualizaGraficos);
    connect(atualiza, &QPushButton::clicked, this, &QDVGraf::AtualizaGraficos);
    connect(leitura, &QPushButton::clicked, this, [this]() {
        if (!m_graph.Ocupado)
            Q_EMIT leituraPedida();
    });
    connect(imprimir, &QPushButton::clicked, this, &QDVGraf::Imprimir);
    connect(voltar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_canal, &QComboBox::activated, this, &QDVGraf::EscolheCanal);
    connect(m_mes, &QComboBox::activated, this, [this](int i) { EscolheMes(i + 1); });
    connect(m_ano, &QComboBox::activated, this, [this](int i) { EscolheAno(m_ano->itemText(i).toInt()); });
    connect(m_diaBox, &QComboBox::activated, this, [this](int i) { EscolheDia(i + 1); });
    connect(m_intervalo, &QComboBox::activated, this, &QDVGraf::EscolheIntervalo);
    // "Período" always shows the controller's period.
    connect(m_periodo, &QLineEdit::textEdited, this, [this]() { mostraPeriodo(); });
}

void QDVGraf::Carrega()
{
    // While this is set, the choices of month, year, day and span return at once and leave the
    // engine's state alone.
    m_carregando = true;
    const int atual = m_graph.clock().now().date().year();
    m_ano->clear();
    // Offers ten years ending with the current one: in 2024, from 2015 to 2024. A graph year
    // outside that range is inserted at the top, so the search that selects it always finds an
    // entry.
    for (int a = atual - 9; a <= atual; ++a)
        m_ano->addItem(QString::number(a));
    if (m_ano->findText(QString::number(m_graph.Ano)) < 0)
        m_ano->insertItem(0, QString::number(m_graph.Ano));
    m_ano->setCurrentIndex(m_ano->findText(QString::number(m_graph.Ano)));
    m_mes->setCurrentIndex(m_graph.Mes - 1);
    m_intervalo->setCurrentIndex(0);
    m_diaBox->setCurrentIndex(0);
    m_canal->setCurrentIndex(m_graph.Canal);
    mostraPeriodo();
    m_carregando = false;
    m_marca->hide();
    m_dia->clear();
    m_valor->clear();
    ZoomInicial();
}

void QDVGraf::mostraPeriodo() { m_periodo->setText(QString::number(m_graph.Periodo)); }

// Reloads the month from its source and redraws it over the whole span. Ocupado is held from start
// to end, so a repeated request or a click on "Leitura de Registros" in between is ignored; a
// return added in the middle would have to clear it.
void QDVGraf::AtualizaGraficos()
{
    if (m_graph.Ocupado)
        return;
    m_graph.Ocupado = true;
    m_cycle.MostraInfo2(QStringLiteral("Atualizando Gráfico. Aguarde!"));
    if (m_canal->currentIndex() < 0)
        m_canal->setCurrentIndex(0);
    // The result is not checked here, unlike in EscolheCanal: the month is loaded and drawn even
    // when the engine reports false. The channel is set before CarregaMes and Desenha run.
    m_graph.EscolheCanal(m_canal->currentIndex());
    m_graph.CarregaMes();
    m_graph.Desenha();
    ZoomInicial();
    m_cycle.MostraInfo2(QString(QChar(4)));
    m_graph.Ocupado = false;
}

// When the engine returns false nothing is redrawn. Otherwise redesenha is called and not
// ZoomInicial, so the operator keeps the same stretch of time in view while switching channels.
void QDVGraf::EscolheCanal(int index)
{
    if (!m_graph.EscolheCanal(index))
        return;
    if (m_canal->currentIndex() != index)
        m_canal->setCurrentIndex(index);
    redesenha();
}

void QDVGraf::EscolheMes(int month)
{
    if (m_carregando || month < 1 || month > 12)
        return;
    m_mes->setCurrentIndex(month - 1);
    m_graph.EscolheMes(month, m_graph.Ano);
    m_intervalo->setCurrentIndex(0);
    // A new month starts on its first day: the day box says so, as a
    // shorter span chosen next starts there.
    m_diaBox->setCurrentIndex(0);
    ZoomInicial();
}

void QDVGraf::EscolheAno(int year)
{
    if (m_carregando || year <= 0)
        return;
    m_graph.EscolheMes(m_graph.Mes, year);
    m_intervalo->setCurrentIndex(0);
    m_diaBox->setCurrentIndex(0);
    ZoomInicial();
}

void QDVGraf::EscolheDia(int day)
{
    if (m_carregando)
        return;
    m_graph.EscolheDia(day);
    ZoomInicial();
}

// The bounds check protects the lookup in Intervalos; the combo is set as well, so a call from
// code leaves the control showing the same span.
void QDVGraf::EscolheIntervalo(int index)
{
    if (m_carregando || index < 0 || index >= Intervalos.size())
        return;
    m_intervalo->setCurrentIndex(index);
    m_graph.EscolheIntervalo(Intervalos.at(index));
    ZoomInicial();
}

// Width of the plotting area in pixels, given to the engine's Serie as its column count. Until the
// chart has been laid out that area can be almost empty, so 10 pixels or less falls back to the
// view's width.
int QDVGraf::colunas() const
{
    const int w = int(m_chart->plotArea().width());
    return w > 10 ? w : m_view->width();
}

void QDVGraf::ZoomInicial()
{
    m_x0 = m_graph.XInicio();
    m_x1 = m_graph.XFim();
    redesenha();
}

// Changes the visible width while x stays at the same relative place, so the day under the pointer
// does not move. With 1 to 31 in view, factor 0.8 and x = 16, f is 0.5, the width goes from 30 to
// 24 and the view becomes 4 to 28.
void QDVGraf::Zoom(double factor, double x)
{
    const double inicio = m_graph.XInicio(), fim = m_graph.XFim();
    // At least a few samples stay in view.
    const double minimo = 8.0 * std::max(1, m_graph.Periodo) / 1440.0;
    double largura = std::clamp((m_x1 - m_x0) * factor, minimo, fim - inicio);
    const double f = m_x1 > m_x0 ? (x - m_x0) / (m_x1 - m_x0) : 0.5;
    double x0 = x - f * largura;
    // Near an end the view slides back inside the span, and x then shifts on screen. In a span of
    // 1 to 31, a width of 12.5 starting at 20 would end at 32.5, so the start moves to 18.5.
    x0 = std::clamp(x0, inicio, fim - largura);
    m_x0 = x0;
    m_x1 = x0 + largura;
    redesenha();
}

void QDVGraf::atualizaCena()
{
    // The chart lays itself out on a posted request; printing and painting
    // must see the title and points just set.
    QCoreApplication::sendPostedEvents(m_chart, QEvent::LayoutRequest);
}

void QDVGraf::redesenha()
{
    // Only a loaded month with records has something to export.
    m_exportar->setEnabled(m_graph.Carregado && m_graph.ComDados);
    m_chart->setTitle(m_graph.Titulo());
    m_serie->replace(m_graph.Serie(m_x0, m_x1, colunas()));
    m_eixoX->setRange(m_x0, m_x1);
    for (const QString &c : m_eixoX->categoriesLabels())
        m_eixoX->remove(c);
    // Each tick ends a category whose label stands on it; the first
    // category starts before the view, so that its start shows no tick.
    // The axis wants distinct labels: each gets its own empty comment (the
    // labels are rich text), which also makes a tick without a label.
    const QList<HistoryGraph::Marca> marcas = m_graph.Marcas(m_x0, m_x1);
    m_eixoX->setStartValue(marcas.isEmpty() ? m_x0 : std::min(m_x0, marcas.first().x) - 1);
    for (int i = 0; i < marcas.size(); ++i)
        m_eixoX->append(marcas[i].texto.toHtmlEscaped() + QStringLiteral("<!--%1-->").arg(i), marcas[i].x);
    m_eixoX->setTitleText(m_graph.DatasVisiveis(m_x0, m_x1));
    atualizaCena();
}

// Maps the point from viewport to scene to chart and then to axis values, whose x gives the record
// index. Outside the plotting area the readout and m_ultimoPonto stay as they were.
bool QDVGraf::MoveSobreGrafico(const QPointF &pos)
{
    const QPointF naCena = m_view->mapToScene(pos.toPoint());
    const QPointF noGrafico = m_chart->mapFromScene(naCena);
    const bool dentro = m_chart->plotArea().contains(noGrafico);
    m_view->viewport()->setCursor(dentro ? Qt::CrossCursor : Qt::ArrowCursor);
    if (!dentro)
        return false;
    m_ultimoPonto = pos;
    const QPointF v = m_chart->mapToValue(noGrafico, m_serie);
    const int indice = m_graph.IndiceDeX(v.x());
    // An index without a value leaves the previous reading on display; the result is still true,
    // as it only tells whether the point is inside.
    if (const std::optional<float> valor = m_graph.Valor(indice)) {
        m_valor->setText(QString::number(double(*valor)));
        m_dia->setText(m_graph.DataDoIndice(indice).toString(QStringLiteral("dd/MM/yyyy hh:mm")));
    }
    return true;
}

// Uses the last point accepted by MoveSobreGrafico, not the pointer's present place, so that
// method has to run first. Only x counts: the marker covers the full height of the plotting area.
void QDVGraf::CliqueGrafico()
{
    const QRectF area = m_chart->plotArea();
    const QPointF noGrafico = m_chart->mapFromScene(m_view->mapToScene(m_ultimoPonto.toPoint()));
    if (noGrafico.x() < area.left() || noGrafico.x() > area.right())
        return;
    const QPoint topo = m_view->mapFromScene(m_chart->mapToScene(QPointF(noGrafico.x(), area.top())));
    m_marca->setGeometry(topo.x(), topo.y(), 2, int(area.height()));
    m_marca->show();
    m_marca->raise();
}

// Cancelling or entering nothing keeps the present title. A title that is too long and one that
// could not be stored give the same message; after a success redesenha fetches the new title from
// the engine.
void QDVGraf::TituloGrafico()
{
    const std::optional<QString> texto =
        m_dialogs.input(QStringLiteral("Entre com um novo título:"), QStringLiteral("Veltrix"), QString());
    if (!texto || texto->isEmpty())
        return;
    switch (m_graph.GravaTitulo(*texto)) {
    case HistoryGraph::Resultado::Gravado:
        redesenha();
        break;
    case HistoryGraph::Resultado::Longo:
    case HistoryGraph::Resultado::Falhou:
        m_dialogs.inform(QStringLiteral("Texto muito longo"), Dialogs::Icon::Exclamation, QStringLiteral("Veltrix"));
        break;
    case HistoryGraph::Resultado::Nada:
        break;
    }
}

void QDVGraf::Imprimir()
{
    // Owns a printer made for this one job; it stays empty when setPrinter supplied one, which is
    // not owned here.
    std::unique_ptr<QPrinter> proprio;
    QPrinter *printer = m_printer;
    if (!printer) {
        proprio = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = proprio.get();
    }
    const auto recusa = [this]() {
        m_dialogs.inform(QStringLiteral("Este formulário não pode ser impresso."), Dialogs::Icon::Exclamation,
                         QStringLiteral("Veltrix"));
    };
    // A printer with an output file name writes to that file and needs no installed printer.
    if (printer->outputFileName().isEmpty() && QPrinterInfo::availablePrinters().isEmpty()) {
        recusa();
        return;
    }
    // The window is wider than high: it prints across the page, and the
    // printer (the station's, shared by every print) keeps its orientation.
    const QPageLayout::Orientation antes = printer->pageLayout().orientation();
    // The orientation has to be set before the painter begins, or the first page would not use it.
    printer->setPageOrientation(QPageLayout::Landscape);
    // Restores the orientation on each way out from here, including a failed begin. Locals are
    // destroyed in reverse order, so the painter is gone before this runs, and a printer owned by
    // proprio still exists.
    struct Restaura
    {
        QPrinter *printer;
        QPageLayout::Orientation orientacao;
        ~Restaura() { printer->setPageOrientation(orientacao); }
    } restaura{printer, antes};
    QPainter p;
    if (!p.begin(printer)) {
        recusa();
        return;
    }
    // The window as it is, scaled to the page. It is recorded as drawing
    // commands first: rendered straight onto a printer, a widget becomes one
    // picture, and its texts would be lost to the printed page.
    atualizaCena();
    QPicture janela;
    // Only the children are drawn, without the window's own background.
    render(&janela, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRectF pagina = printer->pageLayout().paintRectPixels(printer->resolution());
    // The smaller ratio makes both sides fit. A page area of 3000 by 2000 and a window of 1000 by
    // 500 give 3 and 4, so 3 is used and the print takes 3000 by 1500.
    const double escala = std::min(pagina.width() / width(), pagina.height() / height());
    p.scale(escala, escala);
    p.drawPicture(0, 0, janela);
    if (!p.end())
        recusa();
}

void QDVGraf::Exportar()
{
    // What the chart shows: the span, as far as it is zoomed.
    const QString texto = m_graph.TextoExportado(m_x0, m_x1);
    if (texto.isEmpty())
        return;
    const int primeiro = std::clamp(int(std::floor(m_x0)), 1, m_graph.DiasMes);
    const QString nome = QStringLiteral("Canal %1 - %2.csv")
                             .arg(m_graph.Canal + 1)
                             .arg(QDate(m_graph.Ano, m_graph.Mes, primeiro).toString(QStringLiteral("yyyy-MM-dd")));
    const QString arquivo =
        EscolheArquivo(m_dialogs, nome, QStringLiteral("CSV (*.csv)|*.csv|Todos (*.*)|*.*"), QStringLiteral("csv"), 1);
    if (arquivo.isEmpty())
        return;
    GravaTexto(arquivo, texto, 0);
    if (UltimoErro != 0)
        TrataErro(m_dialogs);
}

// Returning true keeps an event from the chart view; false lets the view handle it too.
bool QDVGraf::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view->viewport())
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_arrastando) {
            // Days per pixel: 30 days over 600 pixels make 0.05, so dragging 40 pixels to the
            // right shows a view two days earlier. The lower limit of one pixel avoids a division
            // by zero.
            const double porPixel = (m_x1 - m_x0) / std::max(1.0, m_chart->plotArea().width());
            const double dx = (e->position().x() - m_arrasto.x()) * porPixel;
            // The start point moves along with each event, so dx is the step since the last one
            // and not since the press.
            m_arrasto = e->position();
            const double largura = m_x1 - m_x0;
            // Clamping the start alone keeps the visible width unchanged at both ends of the span.
            const double x0 = std::clamp(m_x0 - dx, m_graph.XInicio(), m_graph.XFim() - largura);
            m_x0 = x0;
            m_x1 = x0 + largura;
            redesenha();
        }
        // Comes after the redraw, so the readout matches the range now on screen.
        MoveSobreGrafico(e->position());
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Shift with the left button starts a pan; a plain left click, handled below, places the
        // marker.
        if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier)) {
            m_arrastando = true;
            m_arrasto = e->position();
            return true;
        }
        if (e->button() == Qt::LeftButton) {
            MoveSobreGrafico(e->position());
            CliqueGrafico();
            return true;
        }
        // A right press is taken here without effect, since the title is asked for on release.
        return e->button() == Qt::RightButton;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The pan ends with the left button, even if Shift was let go earlier.
        if (m_arrastando && e->button() == Qt::LeftButton) {
            m_arrastando = false;
            return true;
        }
        if (e->button() == Qt::RightButton) {
            TituloGrafico();
            return true;
        }
        return false;
    }
    // The first press of a double click has already placed the marker by the time this reloads the
    // graph.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            AtualizaGraficos();
            return true;
        }
        return false;
    case QEvent::Wheel: {
        auto *e = static_cast<QWheelEvent *>(event);
        const QPointF noGrafico = m_chart->mapFromScene(m_view->mapToScene(e->position().toPoint()));
        const double x = m_chart->mapToValue(noGrafico, m_serie).x();
        // The factors are inverses, 0.8 times 1.25 being 1, so one notch in and one out restore
        // the width unless a limit was reached. A purely horizontal scroll changes nothing but is
        // still consumed.
        if (e->angleDelta().y() != 0)
            Zoom(e->angleDelta().y() > 0 ? 0.8 : 1.25, x);
        return true;
    }
    default:
        return false;
    }
}

// Home gets here only when the focused control has no use for it. Other keys go on to QDialog,
// where Escape closes the window.
void QDVGraf::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Home) {
        ZoomInicial();
        return;
    }
    QDialog::keyPressEvent(event);
}
