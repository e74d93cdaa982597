#pragma once

// Small text rules shared by the operator tools: numbers as the controller
// commands carry them, the page the tools work on, and received text made
// visible.

#include <QString>

class Principal;

// A plain decimal number: an optional sign, digits and at most one decimal
// point (no exponent, no blanks inside).
bool EhNumero(const QString &text);
// Only the digits 0 to 9, at least one.
bool SoDigitos(const QString &text);
// The leading decimal number of a text (after blanks; a decimal comma read
// as a point), 0 when it starts with none.
double NumeroInicial(const QString &text);
// A number written with "." and without exponent or trailing zeros.
QString TextoNumero(double value);

// The page the operator tools work on.
enum class SituacaoPagina {
    SemPagina,    // the page list is empty
    NaoVinculada, // the page shown is bound to no controller (or to one that is gone)
    Vinculada,    // ControladorAtual is on the page's controller
};
SituacaoPagina PaginaDasFerramentas(const Principal &principal);

// The message of AvisoSemPagina.
extern const QString TextoSemPagina;
// The title of the program's message boxes.
extern const QString TituloMensagem;
