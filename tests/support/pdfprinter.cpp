/*
 * Gives each document a fresh A4 portrait PDF writer, or null and a reason when no path is set.
 */
#include "support/pdfprinter.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>

QPagedPaintDevice *PdfPrinter::impressora(QString *why)
{
    if (m_path.isEmpty()) {
        if (why)
            *why = SemImpressora();
        return nullptr;
    }
    // Destroying the old writer ends its document before another opens the path; pointers returned
    // earlier dangle.
    m_writer.reset();
    m_writer = std::make_unique<QPdfWriter>(m_path);
    m_writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(m_margins, m_margins, m_margins, m_margins),
                                        QPageLayout::Millimeter));
    ++m_documents;
    return m_writer.get();
}
