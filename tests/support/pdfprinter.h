#pragma once

#include "print/printerservice.h"

#include <QPdfWriter>
#include <QString>

#include <memory>

// A current printer that writes each document to a PDF file (A4, no
// margins unless set), or, when it has no file, is no printer at all.
class PdfPrinter final : public PrinterService
{
public:
    explicit PdfPrinter(const QString &path = {}) : m_path(path) {}

    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }
    // Margins of the next documents, in millimetres.
    void setMargins(double mm) { m_margins = mm; }
    // Documents handed out so far.
    int documents() const { return m_documents; }
    int setups() const { return m_setups; }

    QPagedPaintDevice *impressora(QString *why) override;
    QString recusada() const override { return ImpressoraRecusada(m_path); }
    void configura() override { ++m_setups; }

private:
    QString m_path;
    double m_margins = 0;
    int m_documents = 0;
    int m_setups = 0;
    std::unique_ptr<QPdfWriter> m_writer;
};
