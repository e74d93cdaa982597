#include "link/forms/frmfalhas.h"

#include "core/files.h"
#include "core/helpers.h"

#include <QDir>
#include <QFont>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>

FrmFalhas::FrmFalhas(const QString &stationFolder, QWidget *parent) : QMainWindow(parent), m_folder(stationFolder)
{
    setObjectName(QStringLiteral("FrmFalhas"));
    setWindowTitle(QStringLiteral("Ocorrências"));
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("Area"));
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

    resize(600, 400);
    Carrega();
}

void FrmFalhas::Carrega()
{
    m_text->setPlainText(LeTexto(Files::findFile(QDir(m_folder), Files::FailureLog)));
}

void FrmFalhas::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    const QSize area = centralWidget() ? centralWidget()->size() : event->size();
    const int w = std::max(0, event->size().width() - MargemLargura / TwipsPorPixel);
    const int h = std::max(0, event->size().height() - MargemAltura / TwipsPorPixel);
    m_text->resize(w, h);
    m_sair->move(std::max(0, area.width() - m_sair->width() - 4), std::min(h + 4, std::max(0, area.height() - m_sair->height())));
}

void FrmFalhas::Imprimir(QPrinter *printer)
{
    if (m_tag == QLatin1String("Alarmes")) {
        if (m_alarmes)
            m_alarmes();
        m_tag.clear();
        return;
    }
    if (printer) {
        imprimeEm(*printer);
        return;
    }
    QPrinter current;
    imprimeEm(current);
}

void FrmFalhas::imprimeEm(QPrinter &printer)
{
    QPainter p;
    if (!p.begin(&printer))
        return;
    // Millimetres: the page's resolution gives the pixels of one.
    const double mm = printer.resolution() / 25.4;
    QPen pen = p.pen();
    pen.setWidthF(2);
    p.setPen(pen);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(7);
    p.setFont(font);
    const QFontMetricsF fm(font, &printer);
    const double lineHeight = fm.lineSpacing();
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double left = 0;
    double y = fm.ascent();
    const auto line = [&](const QString &text) {
        if (y > page.height() - mm) {
            printer.newPage();
            y = fm.ascent();
        }
        p.drawText(QPointF(left, y), text);
        y += lineHeight;
    };
    line(QStringLiteral("Histórico das Ocorrências de Falhas na comunicação"));
    line(QString());
    const QStringList lines = m_text->toPlainText().split(QLatin1Char('\n'));
    for (const QString &l : lines)
        line(l);
    p.end();
}
