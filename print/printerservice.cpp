/*
 * Takes a caller's drawing function through one print: a device is asked of the service, drawn on,
 * and a missing or refusing printer becomes one message and a false result.
 */
#include "print/printerservice.h"

#include "core/dialogs.h"

PrinterService::~PrinterService() = default;

QString SemImpressora() { return QStringLiteral("Não há impressora instalada"); }

QString ImpressoraRecusada(const QString &name)
{
    return QStringLiteral("A impressora \"%1\" não pôde ser usada").arg(name);
}

bool ImprimeDocumento(PrinterService *printers, Dialogs &dialogs, const QString &title, const QString &naoImpresso,
                      const std::function<bool(QPagedPaintDevice &)> &draw)
{
    const auto conta = [&](const QString &why) {
        dialogs.inform(why + QStringLiteral("; ") + naoImpresso + QLatin1Char('.'), Dialogs::Icon::Exclamation, title);
    };
    QString why;
    QPagedPaintDevice *device = printers ? printers->impressora(&why) : nullptr;
    if (!device) {
        // A null service leaves why empty too, so it gets the same general text as a device
        // refused without a reason.
        conta(why.isEmpty() ? SemImpressora() : why);
        return false;
    }
    if (!draw(*device)) {
        conta(printers->recusada());
        return false;
    }
    return true;
}
