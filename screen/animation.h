#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <optional>

// The rules of an animation's state and of its picture strip.
namespace Animacao {

// The comparisons of the animation editor: 0 "=<", 1 "=", 2 ">=", each
// including equality; 3 "Manter Sempre ativado" and any other value hold
// for no value.
bool Condicao(int cond, double u, double vcomp);

// The comparisons of one animation record (table Animação).
struct Regra
{
    int Tipo = 0; // 0 "Animado", 1 "Estático"
    int Cond = 0;
    double VComp = 0;
    int CondF2 = 0;
    double VCompF2 = 0;
    int CondF3 = 0;
    double VCompF3 = 0;
    int CondF4 = 0;
    double VCompF4 = 0;
};

struct Estado
{
    bool ativo = false;
    int NoCond = 0; // the frame 1 to 4 of a static animation, 0 for an animated one
};

// The state for the tag's last value u; a tag never read (no value) meets
// no comparison.
Estado Avalia(const Regra &regra, std::optional<double> u);

// Field 1 of an animation's descriptor: the frame number of a static
// animation, else "T" (running: ativo, or Cond 3) or "F" (still).
QString CampoEstado(int cond, bool ativo, int noCond);

// The four frames of a strip: a grid of 2 x 2 cells, cell k - 1 is frame k
// (top left, top right, bottom left, bottom right). With an odd width or
// height the extra pixel goes to the right column or the bottom row.
std::array<QImage, 4> Quadros(const QImage &strip);

// The cell a timer tick shows for a descriptor state: the shared frame f for
// "T", n - 1 for a frame number n above 0, nothing otherwise.
std::optional<int> CelulaDoTique(const QString &estado, int f);

} // namespace Animacao
