#pragma once

#include "print/printerservice.h"

#include <QObject>
#include <QPointer>
#include <QPrintDialog>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QPrinter;
class QWidget;

// The station's one current printer: every print of the program takes it,
// and the set-up dialog ("&Configurar Impressora", and the occurrence
// window's) changes it. It starts on the system's default printer.
class StationPrinter final : public QObject, public PrinterService
{
    Q_OBJECT

public:
    explicit StationPrinter(QObject *parent = nullptr);
    ~StationPrinter() override;

    // A printer of the system that is there, or a file for the PDF output
    // chosen in the set-up dialog.
    QPagedPaintDevice *impressora(QString *why) override;
    QString recusada() const override;
    void configura() override;

    // The set-up dialog, window-modal over parent (the active window when
    // none); true when the operator accepted a printer. While it is open, a
    // second call raises it.
    QCoro::Task<bool> ConfiguraImpressora(QWidget *parent = nullptr);
    // The open set-up dialog, if any.
    QPrintDialog *dialogo() const { return m_dialogo; }

    QPrinter &printer() { return *m_printer; }

Q_SIGNALS:
    // The set-up dialog has closed (accepted: a printer was chosen), or went
    // with its window.
    void configurado(bool accepted);

private:
    std::unique_ptr<QPrinter> m_printer;
    QPointer<QPrintDialog> m_dialogo;
    std::optional<QCoro::Task<bool>> m_configuracao;
};
