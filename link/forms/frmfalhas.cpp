/*
 * Shows the failure log in a read-only box, follows it on disk and prints what the box holds.
 * Carrega fills the box and notes the file's size, its change time and the resulting text;
 * acompanhaLog compares against these notes to decide whether a reload is due. Watcher signals
 * reach it through a short timer. Printing takes one of two paths by the tag: the alarm callback,
 * or the box's text drawn line by line by imprimeEm.
 */
#include "link/forms/frmfalhas.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "print/printerservice.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFont>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

namespace {
const QString Titulo = QStringLiteral("Ocorrências");
}

FrmFalhas::FrmFalhas(const QString &stationFolder, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent), m_folder(stationFolder), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("FrmFalhas"));
    setWindowTitle(Titulo);
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("Area"));
    // The area has no layout: resizeEvent places the box and the button by hand.
    setCentralWidget(area);

    m_text = new QPlainTextEdit(area);
    m_text->setObjectName(QStringLiteral("Text1"));
    m_text->setReadOnly(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->move(0, 0);

    m_sair = new QPushButton(QStringLiteral("Sair"), area);
    m_sair->setObjectName(QStringLiteral("CmdSair"));
    connect(m_sair, &QPushButton::clicked, this, &QWidget::close);

    QMenu *arquivo = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    arquivo->menuAction()->setObjectName(QStringLiteral("mnuArquivo"));
    QAction *imprimir = arquivo->addAction(QStringLiteral("Imprimir"));
    imprimir->setObjectName(QStringLiteral("mnuImprimir"));
    connect(imprimir, &QAction::triggered, this, [this]() { Imprimir(); });
    QAction *sair = arquivo->addAction(QStringLiteral("Sair"));
    sair->setObjectName(QStringLiteral("mnuSair"));
    connect(sair, &QAction::triggered, this, &QWidget::close);

    // Comes after the box and the button are made, since resizeEvent uses both pointers.
    resize(600, 400);
    Carrega();

    // The log is rewritten whole (a new file renamed over the old one) at
    // every failure: the folder is watched for the rename, the file for
    // writes in place. Changes come in bursts; one reload serves them.
    m_watcher = new QFileSystemWatcher(this);
    auto *adiado = new QTimer(this);
    adiado->setSingleShot(true);
    // Each signal starts the 50 ms again, so changes at 0, 20 and 40 ms give one check at about 90
    // ms.
    adiado->setInterval(50);
    connect(adiado, &QTimer::timeout, this, &FrmFalhas::acompanhaLog);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, adiado, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, adiado, qOverload<>(&QTimer::start));
    if (QFileInfo(m_folder).isDir())
        m_watcher->addPath(m_folder);
    // The log may not exist yet. The folder's watch then reports its creation, and acompanhaLog
    // adds the file.
    if (QFileInfo::exists(caminhoLog()))
        m_watcher->addPath(caminhoLog());
}

QString FrmFalhas::caminhoLog() const { return Files::findFile(QDir(m_folder), Files::FailureLog); }

void FrmFalhas::Carrega()
{
    const QString path = caminhoLog();
    const QFileInfo info(path);
    // Size and time are noted before the text is read: a write in between leaves them outdated, so
    // the next check reloads instead of missing it. A size of -1 means no file, as distinct from
    // an empty one with 0.
    m_logSize = info.exists() ? info.size() : -1;
    m_logTime = info.exists() ? info.metadataChangeTime() : QDateTime();
    m_text->setPlainText(LeTexto(path));
    // Read back from the box, not kept from the file, because the box normalises line ends;
    // comparing it later with the raw text could show a difference nobody made.
    m_carregado = m_text->toPlainText();
}

void FrmFalhas::acompanhaLog()
{
    // A box filled otherwise (the alarm log) is left as it is.
    if (m_tag == QLatin1String("Alarmes") || m_text->toPlainText() != m_carregado)
        return;
    const QString path = caminhoLog();
    const QFileInfo info(path);
    // A file replaced by a rename is no longer watched: watch the new one.
    if (info.exists() && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
    // Uses the same values for an absent file as Carrega, so a log that is still absent counts as
    // unchanged.
    const qint64 size = info.exists() ? info.size() : -1;
    const QDateTime time = info.exists() ? info.metadataChangeTime() : QDateTime();
    if (size == m_logSize && time == m_logTime)
        return; // another file of the folder changed
    // The operator's place in the text is kept.
    QScrollBar *bar = m_text->verticalScrollBar();
    // Filling the box scrolls it to the top, so the place is taken first. If the new text is
    // shorter, setValue stops at its end.
    const int place = bar->value();
    Carrega();
    bar->setValue(place);
}

void FrmFalhas::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const QSize area = centralWidget() ? centralWidget()->size() : event->size();
    // The divisions are whole: 100 / 15 gives 6 pixels and 800 / 15 gives 53, so a 600 by 400
    // window has a box of 594 by 347. The limit of 0 keeps a tiny window from giving negative
    // sizes.
    const int w = std::max(0, event->size().width() - MargemLargura / TwipsPorPixel);
    const int h = std::max(0, event->size().height() - MargemAltura / TwipsPorPixel);
    m_text->resize(w, h);
    // For that window the button would sit at y = 351, but it is pulled up when the area, which
    // the menu bar makes lower than the window, has no room for it there.
    m_sair->move(std::max(0, area.width() - m_sair->width() - 4), std::min(h + 4, std::max(0, area.height() - m_sair->height())));
}

void FrmFalhas::Imprimir()
{
    if (m_tag == QLatin1String("Alarmes")) {
        if (m_alarmes)
            m_alarmes();
        // Cleared even when no alarm print was set, so the tag serves one print and the next takes
        // the path below.
        m_tag.clear();
        return;
    }
    ImprimeDocumento(m_impressora, m_dialogs, Titulo, QStringLiteral("as ocorrências não foram impressas"),
                     [this](QPagedPaintDevice &device) { return imprimeEm(device); });
}

bool FrmFalhas::imprimeEm(QPagedPaintDevice &printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return false;
    // Millimetres: the page's resolution gives the pixels of one.
    const double mm = printer.logicalDpiY() / 25.4;
    QPen pen = p.pen();
    pen.setWidthF(2);
    p.setPen(pen);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(7);
    p.setFont(font);
    // Measured for the printer, since its resolution differs from the screen's and the line step
    // must be in its pixels.
    const QFontMetricsF fm(font, &printer);
    const double lineHeight = fm.lineSpacing();
    const QRectF page(0, 0, printer.width(), printer.height());
    const double left = 0;
    // drawText places text by its baseline, so the first line starts one ascent down to be fully
    // on the page.
    double y = fm.ascent();
    const auto line = [&](const QString &text) {
        // The break comes before drawing, once the baseline would fall within the last millimetre.
        // At 254 dpi that is 10 pixels, so on a page 2000 high a line at 1991 goes to the next
        // one.
        if (y > page.height() - mm) {
            printer.newPage();
            y = fm.ascent();
        }
        p.drawText(QPointF(left, y), text);
        y += lineHeight;
    };
    line(QStringLiteral("Histórico das Ocorrências de Falhas na comunicação"));
    // An empty line draws nothing but still moves y down.
    line(QString());
    // Taken from the box, so the print matches what is shown even if the file has changed since.
    const QStringList lines = m_text->toPlainText().split(QLatin1Char('\n'));
    for (const QString &l : lines)
        line(l);
    return p.end();
}
