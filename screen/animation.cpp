/*
 * Decides how an animated picture behaves: a record's comparisons and the tag's last value give a
 * state, the state is written as one text field, and at a timer tick that field selects one of the
 * four cells cut from a strip. The functions keep nothing between calls.
 */
#include "screen/animation.h"

#include "link/store.h"

namespace Animacao {

bool Condicao(int cond, double u, double vcomp)
{
    switch (cond) {
    case 0:
        return u <= vcomp;
    case 1:
        return u == vcomp;
    case 2:
        return u >= vcomp;
    default:
        return false;
    }
}

Estado Avalia(const Regra &r, std::optional<double> u)
{
    Estado e;
    // Testing u first keeps *u from being read when the tag has no value.
    const auto holds = [&u](int cond, double v) { return u && Condicao(cond, *u, v); };
    if (r.Tipo == 0) {
        e.ativo = holds(r.Cond, r.VComp);
        return e;
    }
    e.NoCond = 1;
    // The tests run on without leaving early, so the highest matching frame wins: when frames 2
    // and 4 both hold, NoCond ends as 4.
    if (holds(r.CondF2, r.VCompF2))
        e.NoCond = 2;
    if (holds(r.CondF3, r.VCompF3))
        e.NoCond = 3;
    if (holds(r.CondF4, r.VCompF4))
        e.NoCond = 4;
    return e;
}

QString CampoEstado(int cond, bool ativo, int noCond)
{
    if (noCond != 0)
        return QString::number(noCond);
    return (cond == 3 || ativo) ? QStringLiteral("T") : QStringLiteral("F");
}

std::array<QImage, 4> Quadros(const QImage &strip)
{
    std::array<QImage, 4> out;
    if (strip.isNull())
        return out;
    // A strip 5 pixels wide gives w0 = 2 and w1 = 3.
    const int w0 = strip.width() / 2;
    const int h0 = strip.height() / 2;
    const int w1 = strip.width() - w0;
    const int h1 = strip.height() - h0;
    out[0] = strip.copy(0, 0, w0, h0);
    out[1] = strip.copy(w0, 0, w1, h0);
    out[2] = strip.copy(0, h0, w0, h1);
    out[3] = strip.copy(w0, h0, w1, h1);
    return out;
}

std::optional<int> CelulaDoTique(const QString &estado, int f)
{
    if (estado == QLatin1String("T"))
        return f;
    const double n = ReadingsStore::ValorNumerico(estado);
    if (n > 0 && n <= 4)
        return int(n) - 1;
    return std::nullopt;
}

} // namespace Animacao
