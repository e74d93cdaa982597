#pragma once

#include <QString>

// The selects that load a page, in object order; each takes one bound value.
namespace PageQueries {

// The labels of a page (its number bound), with their tags, controllers and
// the text of the first display item of each tag.
inline const QString Etiquetas = QStringLiteral(
    "SELECT o.\"NoObjeto\" AS \"NoObjeto\", o.\"NoTag\" AS \"NoTag\", l.\"Top\" AS \"Top\", l.\"Left\" AS \"Left\","
    " l.\"Altura\" AS \"Altura\", l.\"Largura\" AS \"Largura\", l.\"FontName\" AS \"FontName\","
    " l.\"FontSize\" AS \"FontSize\", l.\"CorFundo\" AS \"CorFundo\", l.\"CorLetra\" AS \"CorLetra\","
    " l.\"Negrito\" AS \"Negrito\", l.\"Itálico\" AS \"Itálico\", l.\"AutoSize\" AS \"AutoSize\","
    " l.\"Borda\" AS \"Borda\", l.\"Transparente\" AS \"Transparente\", l.\"Centrado\" AS \"Centrado\","
    " t.\"TituloTag\" AS \"TituloTag\", q.\"NoQDV\" AS \"NoQDV\", q.\"Localização\" AS \"Localização\","
    " (SELECT v.\"UltimoReg\" FROM \"Objeto\" o2 JOIN \"VarPar\" v ON v.\"NoObjeto\" = o2.\"NoObjeto\""
    "  WHERE o2.\"NoTag\" = o.\"NoTag\" ORDER BY v.\"NoObjeto\", v.rowid LIMIT 1) AS \"UltimoReg\""
    " FROM \"Objeto\" o JOIN \"Labels\" l ON l.\"NoObjeto\" = o.\"NoObjeto\""
    " JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\" JOIN \"QDV\" q ON q.\"NoQDV\" = t.\"RefQDV\""
    " WHERE o.\"NoPagina\" = ? ORDER BY o.\"NoObjeto\", l.rowid");

// The command objects of a page, with their controllers and tags.
inline const QString Comandos = QStringLiteral(
    "SELECT o.\"NoObjeto\" AS \"NoObjeto\", c.\"Tipo\" AS \"Tipo\", c.\"TipoComando\" AS \"TipoComando\","
    " c.\"Comando\" AS \"Comando\", c.\"Figura\" AS \"Figura\", c.\"Top\" AS \"Top\", c.\"Left\" AS \"Left\","
    " q.\"NoQDV\" AS \"NoQDV\", q.\"Localização\" AS \"Localização\", t.\"NoTag\" AS \"NoTag\","
    " t.\"TituloTag\" AS \"TituloTag\""
    " FROM \"Objeto\" o JOIN \"Comando\" c ON c.\"NoObjeto\" = o.\"NoObjeto\""
    " LEFT JOIN \"QDV\" q ON q.\"NoQDV\" = o.\"NoRef\" LEFT JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\""
    " WHERE o.\"NoPagina\" = ? ORDER BY o.\"NoObjeto\", c.rowid");

// The animations of a page, with their tags and controllers.
inline const QString Animacoes = QStringLiteral(
    "SELECT o.\"NoObjeto\" AS \"NoObjeto\", o.\"NoTag\" AS \"NoTag\", a.\"X\" AS \"X\", a.\"Y\" AS \"Y\","
    " a.\"bmp\" AS \"bmp\", a.\"Cond\" AS \"Cond\", a.\"ativo\" AS \"ativo\", a.\"NoCond\" AS \"NoCond\","
    " a.\"NaoRelac\" AS \"NaoRelac\", t.\"TituloTag\" AS \"TituloTag\", q.\"NoQDV\" AS \"RefQDV\","
    " q.\"Localização\" AS \"Localização\""
    " FROM \"Objeto\" o JOIN \"Animação\" a ON a.\"NoObjeto\" = o.\"NoObjeto\""
    " LEFT JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\" LEFT JOIN \"QDV\" q ON q.\"NoQDV\" = t.\"RefQDV\""
    " WHERE o.\"NoPagina\" = ? ORDER BY o.\"NoObjeto\", a.rowid");

// The side panel: the display items of a controller (its number bound).
inline const QString Itens = QStringLiteral(
    "SELECT v.\"NoObjeto\" AS \"NoObjeto\", t.\"TituloTag\" AS \"TituloTag\", v.\"UltimoReg\" AS \"UltimoReg\""
    " FROM \"VarPar\" v JOIN \"Objeto\" o ON o.\"NoObjeto\" = v.\"NoObjeto\""
    " JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\""
    " JOIN \"TipoQDV\" q ON q.\"NoTag\" = o.\"NoTag\" AND q.\"NoQDV\" = ?"
    " ORDER BY v.\"NoObjeto\"");

} // namespace PageQueries
