/*
 * Connects the main window's print and export entries to the report and to the station's printer.
 * ligaJanela has to come first: until it has stored a window, the screen print, the preview and
 * the menu update return without doing anything. The report, the screen print, the preview and the
 * set-up all work on one StationPrinter, so a printer chosen in the set-up serves the prints after
 * it. The menu state follows the controller of the current page through labPagChanged.
 */
#include "print/forms/printing.h"

#include "core/dialogs.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "print/forms/stationprinter.h"
#include "print/printerservice.h"
#include "print/valuesreport.h"

#include <QAction>
#include <QMenu>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QPrinter>

Printing::Printing(Principal &principal, QObject *parent)
    : QObject(parent), m_principal(principal), m_impressora(std::make_unique<StationPrinter>()),
      m_relatorio(std::make_unique<ValuesReport>(principal))
{
}

// Defined here because the unique_ptr members need the complete StationPrinter and ValuesReport,
// which the header only forward-declares.
Printing::~Printing() = default;

void Printing::ligaJanela(Form1 &window)
{
    m_janela = &window;
    const auto liga = [&window](const QString &caption, auto &&slot) {
        if (QAction *a = window.menuAction(caption))
            connect(a, &QAction::triggered, &window, slot);
    };
    liga(QStringLiteral("&Gravar em Arquivo Texto"), [this]() { m_relatorio->GravaArquivo(); });
    liga(QStringLiteral("Imprime &Variáveis e Parâmetros"),
         [this]() { m_relatorio->ImprimeRelatorio(m_impressora.get()); });
    liga(QStringLiteral("Imprime a &Tela"), [this]() { ImprimeTela(); });
    liga(QStringLiteral("&Configurar Impressora"), [this]() { m_impressora->configura(); });
    // The screen print works on any page; the submenu's state is the page's.
    if (QAction *a = window.menuAction(QStringLiteral("Imprime a &Tela")))
        a->setEnabled(true);
    if (QAction *a = window.menuAction(QStringLiteral("Imprime &Variáveis e Parâmetros")))
        a->setEnabled(true);
    // The preview entry is created here, not looked up, so a second call for the same window would
    // add it again and connect the other entries twice.
    if (QAction *sub = window.menuAction(QStringLiteral("&Imprimir"))) {
        if (QMenu *menu = sub->menu()) {
            QAction *preview = menu->addAction(QStringLiteral("&Visualizar Impressão"));
            preview->setObjectName(QStringLiteral("mnuVisualizarImpressao"));
            connect(preview, &QAction::triggered, &window, [this]() { VisualizaRelatorio(); });
        }
    }
    // A page bound to a controller has the report's entries and the
    // printer set-up; an unbound one has neither.
    connect(&m_principal, &Principal::labPagChanged, this, &Printing::mostraEstado);
    // The signal reports later changes only; this call sets the entries for the page already
    // shown.
    mostraEstado();
}

void Printing::mostraEstado()
{
    if (!m_janela)
        return;
    const bool vinculada = m_relatorio->controlador().has_value();
    for (const char *caption : {"&Gravar em Arquivo Texto", "&Imprimir", "&Configurar Impressora"})
        if (QAction *a = m_janela->menuAction(QString::fromUtf8(caption)))
            a->setEnabled(vinculada);
}

void Printing::VisualizaRelatorio()
{
    if (!m_janela)
        return;
    // The dialog deletes itself on closing, which clears this QPointer and lets the next call
    // build a new preview.
    if (m_preview) {
        m_preview->raise();
        return;
    }
    const std::optional<QList<ValuesReport::Linha>> rows = m_relatorio->linhas();
    if (!rows || rows->isEmpty())
        return;
    const ValuesReport::Cabecalho c = m_relatorio->cabecalho();
    const QDateTime agora = m_principal.clock().now();
    auto *dlg = new QPrintPreviewDialog(&m_impressora->printer(), m_janela);
    dlg->setObjectName(QStringLiteral("VisualizarImpressao"));
    dlg->setWindowTitle(QStringLiteral("Visualizar Impressão"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog asks for painting again whenever its page settings change, long after this method
    // has returned. Header, rows and time are therefore captured by value, and each repaint shows
    // the same readings.
    connect(dlg, &QPrintPreviewDialog::paintRequested, dlg, [c, rows, agora](QPrinter *printer) {
        ValuesReport::Imprime(*printer, c, *rows, agora);
    });
    m_preview = dlg;
    dlg->open();
}

void Printing::ImprimeTela()
{
    if (!m_janela)
        return;
    ImprimeDocumento(m_impressora.get(), m_principal.dialogs(), QStringLiteral("Veltrix"),
                     QStringLiteral("a tela não foi impressa"),
                     [this](QPagedPaintDevice &device) { return ImprimeJanela(device, *m_janela); });
}

bool Printing::ImprimeJanela(QPagedPaintDevice &device, QWidget &window)
{
    const QPixmap image = window.grab();
    QPainter p;
    if (!p.begin(&device))
        return false;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF where = AjustaNaPagina(QSizeF(image.size()), QSizeF(device.width(), device.height()));
    // An empty target leaves the page blank, yet the result still comes from end().
    if (!where.isEmpty())
        p.drawPixmap(where, image, QRectF(image.rect()));
    return p.end();
}
