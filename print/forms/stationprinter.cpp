#include "print/forms/stationprinter.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <utility>

StationPrinter::StationPrinter(QObject *parent)
    : QObject(parent), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
}

StationPrinter::~StationPrinter()
{
    if (m_dialogo) {
        // The dialog works on the printer that goes now.
        disconnect(m_dialogo, nullptr, this, nullptr);
        delete m_dialogo.data();
    }
}

QPagedPaintDevice *StationPrinter::impressora(QString *why)
{
    QPrinter &p = *m_printer;
    if (p.outputFormat() == QPrinter::PdfFormat) {
        // Qt falls back to PDF when the system has no printer; that is no
        // printer until a file is chosen for it.
        if (!p.outputFileName().isEmpty())
            return &p;
    } else if (!p.printerName().isEmpty() && !QPrinterInfo::availablePrinters().isEmpty()) {
        if (!QPrinterInfo::printerInfo(p.printerName()).isNull())
            return &p;
        if (why)
            *why = recusada();
        return nullptr;
    }
    if (why)
        *why = SemImpressora();
    return nullptr;
}

QString StationPrinter::recusada() const
{
    const QPrinter &p = *m_printer;
    return ImpressoraRecusada(p.outputFormat() == QPrinter::PdfFormat ? p.outputFileName() : p.printerName());
}

void StationPrinter::configura()
{
    if (m_configuracao && !m_configuracao->isReady()) {
        if (m_dialogo)
            m_dialogo->raise();
        return;
    }
    m_configuracao.emplace(ConfiguraImpressora());
}

QCoro::Task<bool> StationPrinter::ConfiguraImpressora(QWidget *parent)
{
    if (m_dialogo) {
        m_dialogo->raise();
        co_return false;
    }
    if (!parent)
        parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    auto *dlg = new QPrintDialog(m_printer.get(), parent);
    dlg->setObjectName(QStringLiteral("ConfiguraImpressora"));
    dlg->setWindowTitle(QStringLiteral("Configurar Impressora"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The set-up form: the printer and its page, no range or copies.
    dlg->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    m_dialogo = dlg;
    // A dialog that goes with its window, unanswered, ends the wait too.
    auto fim = std::make_shared<bool>(false);
    connect(dlg, &QDialog::finished, this, [this, fim](int result) {
        if (!std::exchange(*fim, true))
            Q_EMIT configurado(result == QDialog::Accepted);
    });
    connect(dlg, &QObject::destroyed, this, [this, fim]() {
        if (!std::exchange(*fim, true))
            Q_EMIT configurado(false);
    });
    dlg->open();
    const bool accepted = co_await qCoro(this, &StationPrinter::configurado);
    co_return accepted;
}
