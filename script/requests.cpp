/*
 * Builds comma-separated request texts: single fields are quoted first where needed, then
 * TextoPedido cuts or pads the list to its fixed length and joins it.
 */
#include "script/requests.h"

#include "core/helpers.h"

QString TextoPedido(const QStringList &campos, int total)
{
    QStringList f = campos.mid(0, total);
    while (f.size() < total)
        f << QString();
    return f.join(QLatin1Char(','));
}

QString CampoEntreAspas(const QString &t)
{
    QString s = t;
    s.remove(QLatin1Char('"'));
    return EntreAspas(s);
}

QString CampoTexto(const QString &t)
{
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')))
        return CampoEntreAspas(t);
    return t;
}
