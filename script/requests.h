#pragma once

// Building the request texts that scripts and page commands queue.

#include <QString>
#include <QStringList>

// The request text of fields 1 to total (the fields given first, the rest empty).
QString TextoPedido(const QStringList &campos, int total);
// A text as a quoted field: its double quotes dropped (a quoted field ends at
// the next one), then wrapped in double quotes.
QString CampoEntreAspas(const QString &t);
// A text as an unquoted field, as written, unless it holds a comma or a
// double quote: then quoted as above, so it stays one field.
QString CampoTexto(const QString &t);
