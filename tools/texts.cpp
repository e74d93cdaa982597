/*
 * Reads and writes the numbers the operator tools handle as text, and tells whether the shown page
 * has a controller to work on. NumeroInicial takes what number it can from the start of a text and
 * TextoNumero writes one plainly, while the two tests accept or reject a whole text.
 */
#include "tools/texts.h"

#include "core/principal.h"

#include <QRegularExpression>

#include <cmath>

const QString TextoSemPagina = QStringLiteral("Acrescente uma página relacionada a um controlador\r\n"
                                              "cadastrado antes de executar este comando.");
const QString TituloMensagem = QStringLiteral("Veltrix");

bool EhNumero(const QString &text)
{
    static const QRegularExpression numero(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    return numero.match(text).hasMatch();
}

bool SoDigitos(const QString &text)
{
    static const QRegularExpression digitos(QStringLiteral("^[0-9]+$"));
    return digitos.match(text).hasMatch();
}

double NumeroInicial(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Not anchored at the end, unlike EhNumero: " 12,5abc" gives 12.5 and "1e5" gives 1.
    static const QRegularExpression inicio(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)"));
    const QRegularExpressionMatch m = inicio.match(t);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const double v = m.captured(0).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

QString TextoNumero(double value)
{
    if (!std::isfinite(value) || value == 0)
        return QStringLiteral("0");
    // 2.5 becomes "2.5000000000" and is cut to "2.5"; 100 also loses its point. A value such as
    // -1e-12 shrinks to "-0", which is put right below.
    QString t = QString::number(value, 'f', 10);
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    return t;
}

SituacaoPagina PaginaDasFerramentas(const Principal &principal)
{
    const RecordSet &paginas = principal.PaginaAtual;
    if (!paginas.isOpen() || paginas.recordCount() == 0)
        return SituacaoPagina::SemPagina;
    if (!paginas.hasCurrent() || paginas.boolean(QStringLiteral("Relacionar")) ||
        paginas.isNull(QStringLiteral("NoQDV")))
        return SituacaoPagina::NaoVinculada;
    const RecordSet &controlador = principal.ControladorAtual;
    // ControladorAtual can stand on another controller than the page's, so the numbers are
    // compared.
    if (!controlador.hasCurrent() ||
        controlador.integer(QStringLiteral("QDV.NoQDV")) != paginas.integer(QStringLiteral("NoQDV")))
        return SituacaoPagina::NaoVinculada;
    return SituacaoPagina::Vinculada;
}
