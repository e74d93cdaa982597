#pragma once

#include <QString>

#include <functional>

class Dialogs;
class QPagedPaintDevice;

// The station's one current printer, as the prints of every part see it:
// the set-up dialog changes it, and each print takes it for one document.
// The program's printer is in print/forms (StationPrinter); tests print to
// PDF files.
class PrinterService
{
public:
    virtual ~PrinterService();

    // The current printer, ready for a new document: begin a QPainter on it,
    // draw, newPage() between pages, end. nullptr when there is none that
    // can be used; *why then says so ("Não há impressora instalada").
    virtual QPagedPaintDevice *impressora(QString *why) = 0;
    // What to say when the printer given refused the document (a QPainter
    // could not begin on it): "A impressora "NAME" não pôde ser usada".
    virtual QString recusada() const = 0;
    // Opens the printer set-up dialog over the active window and returns at
    // once; what the operator accepts there is the current printer from then on.
    virtual void configura() = 0;
};

// Prints one document on the current printer. draw paints it and returns
// false when the printer refuses it (its QPainter did not begin). Without a
// printer that can be used, or refused, nothing is printed and the operator
// is told why, then naoImpresso ("as ocorrências não foram impressas"):
// "Não há impressora instalada; as ocorrências não foram impressas.", with
// the exclamation icon and the given title. True when printed.
bool ImprimeDocumento(PrinterService *printers, Dialogs &dialogs, const QString &title, const QString &naoImpresso,
                      const std::function<bool(QPagedPaintDevice &)> &draw);

// The text of a printer that cannot be used, and of one that refused a
// document; the services say these.
QString SemImpressora();
QString ImpressoraRecusada(const QString &name);
