#include "editors/itemeditor.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "screen/pagedisplay.h"

#include <algorithm>

namespace {

const QString Titulo = QStringLiteral("Veltrix");

// Steps in one transaction; false after a rollback.
template <typename F>
bool transacao(Database &db, F f)
{
    // SQLite refuses BEGIN inside an open transaction. Then own is false, the steps of f join the
    // outer transaction, and its owner decides on commit or rollback.
    const bool own = db.exec(QStringLiteral("BEGIN"));
    bool ok = f();
    if (own) {
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"));
        // Also reached when COMMIT itself failed, which can leave the transaction open; the
        // rollback ends it.
        if (!ok)
            db.exec(QStringLiteral("ROLLBACK"));
    }
    return ok;
}

} // namespace

ItemEditor::ItemEditor(Principal &principal, PageDisplay &pagina, QObject *parent)
    : QObject(parent), m_principal(principal), m_pagina(pagina)
{
}

ItemEditor::~ItemEditor() = default;

std::optional<double> ItemEditor::Numero(const QString &texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The tests run from top to bottom and the first match wins. PBloco 41 gives TipoCond 2 with "
// %UR", 60 gives TipoCond 3 with set 10. Numbers in none of the ranges, such as 12, 37, 46 or 53,
// reach the last line and get TipoCond 2 without unit or set.
ItemEditor::Padrao_ ItemEditor::PadraoDe(std::optional<int> tipo, std::optional<int> pbloco)
{
    // A Tipo other than 0 settles the case before PBloco is looked at; a missing Tipo is treated
    // like 0.
    if (tipo && *tipo != 0)
        return {0, QString(), 0};
    if (!pbloco)
        return {2, QString(), 0};
    const int p = *pbloco;
    if (p == 38 || p == 39 || p == 44 || p == 45)
        return {2, QStringLiteral(" °C"), 0};
    if (p >= 40 && p <= 43)
        return {2, QStringLiteral(" %UR"), 0};
    if (p >= 47 && p <= 52)
        return {1, QStringLiteral("%"), 0};
    // Sets 10 and 9, given here and below, are the ones Embutido names, so a new item with such a
    // default starts with rows the user cannot change.
    if ((p >= 1 && p <= 11) || (p >= 54 && p <= 120))
        return {3, QString(), 10};
    if (p >= 13 && p <= 36)
        return {3, QString(), 9};
    return {2, QString(), 0};
}

bool ItemEditor::Abre()
{
    const RecordSet &pg = m_principal.PaginaAtual;
    // Without a page shown or a current page record there is no controller to edit; the editor's
    // state is left untouched.
    if (m_principal.LabPag().isEmpty() || !pg.hasCurrent())
        return false;
    m_qdv = pg.isNull(QStringLiteral("NoQDV")) ? 0 : pg.integer(QStringLiteral("NoQDV"));
    Database &db = m_principal.banco();
    RecordSet q;
    if (q.openQuery(db, QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), {m_qdv}) && q.hasCurrent())
        Localizacao = q.text(QStringLiteral("Localização"));
    Tags.clear();
    RecordSet t;
    if (t.openQuery(db, QStringLiteral("SELECT \"NoTag\", \"TituloTag\" FROM \"Tag\" WHERE \"RefQDV\" = ? ORDER BY \"NoTag\""),
                    {m_qdv}))
        for (t.moveFirst(); !t.eof(); t.moveNext())
            Tags.append({t.integer(QStringLiteral("NoTag")), t.text(QStringLiteral("TituloTag"))});
    carregaConjuntos();
    carregaItens();
    // Adicionar stores the current value of Converter with a new item, so opening starts with the
    // conversion off.
    Converter = false;
    Q_EMIT changed();
    return true;
}

// The inner joins leave out objects whose tag has no Tag record or no TipoQDV record for this
// controller. GROUP BY lists an object once even if it has several matching records. Atual is an
// index into this list and is not adjusted here; callers that add or remove items set it again.
void ItemEditor::carregaItens()
{
    Itens.clear();
    RecordSet rs;
    // Every page's items of the controller, by object number.
    if (rs.openQuery(m_principal.banco(),
                     QStringLiteral("SELECT v.\"NoObjeto\" AS \"NoObjeto\", t.\"TituloTag\" AS \"TituloTag\""
                                    " FROM \"VarPar\" v JOIN \"Objeto\" o ON o.\"NoObjeto\" = v.\"NoObjeto\""
                                    " JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\""
                                    " JOIN \"TipoQDV\" q ON q.\"NoTag\" = o.\"NoTag\" AND q.\"NoQDV\" = ?"
                                    " GROUP BY v.\"NoObjeto\" ORDER BY v.\"NoObjeto\""),
                     {m_qdv}))
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            Itens.append({rs.integer(QStringLiteral("NoObjeto")), rs.text(QStringLiteral("TituloTag"))});
}

void ItemEditor::carregaConjuntos()
{
    Conjuntos.clear();
    RecordSet rs;
    if (rs.openQuery(m_principal.banco(), QStringLiteral("SELECT \"NoCond\", \"Título\" FROM \"CondSel\" ORDER BY \"NoCond\"")))
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            Conjuntos.append({rs.integer(QStringLiteral("NoCond")), rs.text(QStringLiteral("Título"))});
}

// Loads the rows of set NoCond; 0 means no set and leaves the list empty. The rowid is kept with
// each row because GravaLinha and RemoveLinha address the stored row by it, and sorting by it puts
// a newly inserted row at the end.
void ItemEditor::carregaLinhas()
{
    Linhas.clear();
    RecordSet rs;
    if (NoCond && rs.openQuery(m_principal.banco(),
                               QStringLiteral("SELECT rowid AS \"Linha\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\""
                                              " FROM \"Condição\" WHERE \"NoCond\" = ? ORDER BY rowid"),
                               {NoCond}))
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            Linhas.append({rs.value(QStringLiteral("Linha")).toLongLong(), rs.integer(QStringLiteral("Cond")),
                           rs.real(QStringLiteral("Comparar")), rs.text(QStringLiteral("Mostrar")),
                           rs.boolean(QStringLiteral("alarme"))});
    // Keeps the rule that LinhaAtual is -1 exactly when there are no rows. Position and edit flags
    // are reset on every load, so a caller that needs the old ones has to copy them first.
    LinhaAtual = Linhas.isEmpty() ? -1 : 0;
    Atualizando = false;
    NovaLinha = false;
}

// Makes the entry at index the selected item. The list is reloaded before the check, so index is
// tested against what the database holds now, in ascending order of NoObjeto.
bool ItemEditor::Seleciona(int index)
{
    carregaItens();
    if (index < 0 || index >= Itens.size()) {
        m_principal.dialogs().inform(QStringLiteral("Item não existente!"), Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    Atual = index;
    m_noObjeto = Itens[index].first;
    RecordSet rs;
    if (rs.openQuery(m_principal.banco(), QStringLiteral("SELECT * FROM \"VarPar\" WHERE \"NoObjeto\" = ?"), {m_noObjeto}) &&
        rs.hasCurrent()) {
        Converter = rs.integer(QStringLiteral("Converter")) == 1;
        // A limit stored as NULL is shown as the end of the neutral range 0 to 100.
        XMin = rs.isNull(QStringLiteral("XMin")) ? 0 : rs.real(QStringLiteral("XMin"));
        XMax = rs.isNull(QStringLiteral("XMax")) ? 100 : rs.real(QStringLiteral("XMax"));
        YMin = rs.isNull(QStringLiteral("YMin")) ? 0 : rs.real(QStringLiteral("YMin"));
        YMax = rs.isNull(QStringLiteral("YMax")) ? 100 : rs.real(QStringLiteral("YMax"));
        TipoCond = rs.integer(QStringLiteral("TipoCond"));
        Unidade = rs.text(QStringLiteral("Unidade"));
        NoCond = rs.integer(QStringLiteral("NoCond"));
    }
    // Has to follow the reading of the record, since it loads the rows for the NoCond just set.
    carregaLinhas();
    Q_EMIT changed();
    return true;
}

// Creates an object on the page shown together with its VarPar record, then selects it. Conversion
// and limits come from the editor's current fields; presentation, unit and condition set come from
// PadraoDe for the tag's Tipo and PBloco.
bool ItemEditor::Adicionar(const QString &titulo)
{
    // Zero stands for "no such title". If two tags share a title, the one with the lower NoTag is
    // taken, because Tags is sorted by it.
    int noTag = 0;
    for (const auto &[no, t] : Tags)
        if (t == titulo) {
            noTag = no;
            break;
        }
    Dialogs &dialogs = m_principal.dialogs();
    if (!noTag) {
        dialogs.inform(QStringLiteral("Selecione um item válido para ser adicionado!"), Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    Database &db = m_principal.banco();
    std::optional<int> tipo, pbloco;
    RecordSet q;
    if (q.openQuery(db, QStringLiteral("SELECT \"Tipo\", \"PBloco\" FROM \"TipoQDV\" WHERE \"NoTag\" = ? AND \"NoQDV\" = ?"),
                    {noTag, m_qdv}) &&
        q.hasCurrent()) {
        if (!q.isNull(QStringLiteral("Tipo")))
            tipo = q.integer(QStringLiteral("Tipo"));
        if (!q.isNull(QStringLiteral("PBloco")))
            pbloco = q.integer(QStringLiteral("PBloco"));
    }
    const Padrao_ p = PadraoDe(tipo, pbloco);
    int no = 0;
    const bool ok = transacao(db, [&]() {
        // The object goes in first because VarPar refers to its number. That number has to be read
        // before the second INSERT, which would change last_insert_rowid().
        if (!db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") VALUES (?, 1, ?, 0)"),
                     {m_principal.LabPag().toInt(), noTag}))
            return false;
        RecordSet id;
        if (!id.openQuery(db, QStringLiteral("SELECT last_insert_rowid() AS \"No\"")) || !id.hasCurrent())
            return false;
        no = id.integer(QStringLiteral("No"));
        return db.exec(QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\", \"Converter\", \"XMin\", \"XMax\", \"YMin\","
                                      " \"YMax\", \"TipoCond\", \"Unidade\", \"NoCond\") VALUES (?,?,?,?,?,?,?,?,?)"),
                       {no, Converter ? 1 : 0, XMin, XMax, YMin, YMax, p.TipoCond, p.Unidade, p.NoCond});
    });
    if (!ok) {
        dialogs.inform(QStringLiteral("Não foi possível acrescentar o item: ") + db.lastError(), Dialogs::Icon::Exclamation,
                       Titulo);
        return false;
    }
    // The new item is looked up by its object number, as several items can carry the same title.
    carregaItens();
    for (int i = 0; i < Itens.size(); ++i)
        if (Itens[i].first == no)
            Seleciona(i);
    painel();
    return true;
}

// Deletes the selected item and its object in one transaction, then selects the first item left.
// With nothing selected, the first item of the list is the one removed.
void ItemEditor::Remover()
{
    if (Itens.isEmpty())
        return;
    if (Atual < 0)
        Seleciona(0);
    Database &db = m_principal.banco();
    // Copied because m_noObjeto is reset below and given a new value by Seleciona.
    const int no = m_noObjeto;
    transacao(db, [&]() {
        return db.exec(QStringLiteral("DELETE FROM \"VarPar\" WHERE \"NoObjeto\" = ?"), {no}) &&
               db.exec(QStringLiteral("DELETE FROM \"Objeto\" WHERE \"NoObjeto\" = ?"), {no});
    });
    carregaItens();
    // The old index no longer fits the reloaded list, so the selection is dropped before a new one
    // is made.
    Atual = -1;
    m_noObjeto = 0;
    // Seleciona(0) on an empty list would only show its "not existing" message, so the set and its
    // rows are cleared by hand here.
    if (Itens.isEmpty()) {
        NoCond = 0;
        Linhas.clear();
        LinhaAtual = -1;
        Q_EMIT changed();
    } else {
        Seleciona(0);
    }
    painel();
}

void ItemEditor::RemoverPerguntando()
{
    if (Itens.isEmpty())
        return;
    if (m_principal.dialogs().message(QStringLiteral("Remover este item?"), Dialogs::Buttons::YesNo,
                                      Dialogs::Icon::Exclamation, Titulo) == Dialogs::Answer::Yes)
        Remover();
}

// Run after an item is added or removed and on closing. Aplicar and the setters do not call it, so
// what they store reaches the side panel at the next of these calls.
void ItemEditor::painel()
{
    m_pagina.AbreItensPagina();
    m_pagina.MostraPainelVarPar();
}

// Stores TipoCond at once for the selected item. Presentation 3 goes without unit and conversion:
// both are cleared in the fields here, and Aplicar writes them to the record.
void ItemEditor::setApresentacao(int k)
{
    if (Atual < 0)
        return;
    TipoCond = k;
    m_principal.banco().exec(QStringLiteral("UPDATE \"VarPar\" SET \"TipoCond\" = ? WHERE \"NoObjeto\" = ?"), {k, m_noObjeto});
    if (k == 3) {
        Unidade.clear();
        Converter = false;
    }
    Q_EMIT changed();
}

void ItemEditor::GravaUnidade(const QString &texto)
{
    if (Atual < 0)
        return;
    Unidade = texto;
    m_principal.banco().exec(QStringLiteral("UPDATE \"VarPar\" SET \"Unidade\" = ? WHERE \"NoObjeto\" = ?"),
                             {texto, m_noObjeto});
}

// Changes only the fields; Aplicar or Adicionar stores them.
void ItemEditor::setConverter(bool on)
{
    Converter = on;
    if (on) {
        // The counterpart of the rule in setApresentacao: conversion and presentation 3 exclude
        // each other, so switching the conversion on moves the selected item to presentation 0.
        if (TipoCond == 3)
            setApresentacao(0);
    } else {
        // With the conversion off both ranges go back to 0 to 100, so the X and Y limits coincide.
        XMin = 0;
        XMax = 100;
        YMin = 0;
        YMax = 100;
    }
    Q_EMIT changed();
}

// Fills in the Y limits and does nothing while the conversion is off. Case 0 crosses the X limits:
// 0 to 100 gives YMin 100 and YMax 0. The other two are the scale values at 0 and 100 °C, 32 and
// 212 or 0 and 80; XMin and XMax stay as they are.
void ItemEditor::Padrao(int k)
{
    if (!Converter)
        return;
    switch (k) {
    case 0: YMin = XMax; YMax = XMin; break;
    case 1: YMin = 32; YMax = 212; break;
    case 2: YMin = 0; YMax = 80; break;
    default: return;
    }
    Q_EMIT changed();
}

// Writes the item's fields in one transaction. NoCond is not among them, because EscolheConjunto
// stores it when the set is chosen.
bool ItemEditor::Aplicar()
{
    if (Atual < 0)
        return false;
    Database &db = m_principal.banco();
    const int no = m_noObjeto;
    const bool ok = transacao(db, [&]() {
        // Itens lists the controller's items from every page, so applying one that belongs to
        // another page moves it to the page shown.
        return db.exec(QStringLiteral("UPDATE \"Objeto\" SET \"Tipo\" = 1, \"NoPagina\" = ? WHERE \"NoObjeto\" = ?"),
                       {m_principal.LabPag().toInt(), no}) &&
               db.exec(QStringLiteral("UPDATE \"VarPar\" SET \"Converter\" = ?, \"XMin\" = ?, \"XMax\" = ?, \"YMin\" = ?,"
                                      " \"YMax\" = ?, \"TipoCond\" = ?, \"Unidade\" = ? WHERE \"NoObjeto\" = ?"),
                       {Converter ? 1 : 0, XMin, XMax, YMin, YMax, TipoCond, Unidade, no});
    });
    if (!ok)
        m_principal.dialogs().inform(QStringLiteral("Não foi possível gravar o item: ") + db.lastError(),
                                     Dialogs::Icon::Exclamation, Titulo);
    return ok;
}

// True means the current set is one of the built-in ones and the user has been told; the caller
// then has to stop without changing anything.
bool ItemEditor::embutidoRecusado()
{
    if (!Embutido(NoCond))
        return false;
    m_principal.dialogs().inform(QStringLiteral("Este item não é disponível ao usuário. Para criar um,\r\nutilize o botão") +
                                     EntreAspas(QStringLiteral("Acrescenta Condição Padrão.")) + QLatin1Char('.'),
                                 Dialogs::Icon::Exclamation, Titulo);
    return true;
}

void ItemEditor::PreparaLinha()
{
    if (embutidoRecusado() || !ConjuntoExiste())
        return;
    Atualizando = true;
    NovaLinha = true;
    Q_EMIT changed();
}

void ItemEditor::EditaLinha()
{
    // The test of Atualizando matters while a new row is being typed: going on would clear
    // NovaLinha, and GravaLinha would overwrite the row shown instead of inserting one.
    if (Linhas.isEmpty() || Atualizando)
        return;
    Atualizando = true;
    NovaLinha = false;
}

bool ItemEditor::ConjuntoExiste() const
{
    return std::any_of(Conjuntos.begin(), Conjuntos.end(), [this](const auto &c) { return c.first == NoCond; });
}

bool ItemEditor::GravaLinha(int cond, const QString &comparar, const QString &mostrar, bool alarme)
{
    if (embutidoRecusado() || !NoCond || !ConjuntoExiste())
        return false;
    const std::optional<double> v = Numero(comparar);
    if (!v) {
        m_principal.dialogs().inform(QStringLiteral("O valor de ") + EntreAspas(QStringLiteral("Comparar com o valor:")) +
                                         QStringLiteral(" não é um número."),
                                     Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    Database &db = m_principal.banco();
    const QString texto = mostrar.left(15);
    const bool nova = NovaLinha;
    bool ok;
    if (nova || LinhaAtual < 0)
        ok = db.exec(QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\")"
                                    " VALUES (?,?,?,?,?)"),
                     {NoCond, cond, *v, texto, alarme ? 1 : 0});
    else
        ok = db.exec(QStringLiteral("UPDATE \"Condição\" SET \"Cond\" = ?, \"Comparar\" = ?, \"Mostrar\" = ?, \"alarme\" = ?"
                                    " WHERE rowid = ?"),
                     {cond, *v, texto, alarme ? 1 : 0, Linhas[LinhaAtual].rowid});
    const int antes = LinhaAtual;
    carregaLinhas();
    LinhaAtual = nova || antes < 0 ? int(Linhas.size()) - 1 : antes;
    Q_EMIT changed();
    return ok;
}

void ItemEditor::RemoveLinha()
{
    if (embutidoRecusado() || LinhaAtual < 0)
        return;
    Database &db = m_principal.banco();
    db.exec(QStringLiteral("DELETE FROM \"Condição\" WHERE rowid = ?"), {Linhas[LinhaAtual].rowid});
    carregaLinhas();
    if (Linhas.isEmpty()) {
        // A set without rows is no set: it is gone, and no item names it
        // any more, so no row can be written into it.
        const int vazio = NoCond;
        transacao(db, [&]() {
            return db.exec(QStringLiteral("DELETE FROM \"CondSel\" WHERE \"NoCond\" = ?"), {vazio}) &&
                   db.exec(QStringLiteral("UPDATE \"VarPar\" SET \"NoCond\" = 0 WHERE \"NoCond\" = ?"), {vazio});
        });
        NoCond = 0;
        carregaConjuntos();
    }
    Q_EMIT changed();
}

void ItemEditor::Anterior()
{
    if (LinhaAtual > 0)
        --LinhaAtual;
    // Moving ends the edit state without storing what was typed, even when the first row is
    // already shown.
    Atualizando = false;
    Q_EMIT changed();
}

void ItemEditor::Proximo()
{
    // Stops at the last row. In an empty list LinhaAtual is -1, and 0 < 0 is false, so it stays
    // -1.
    if (LinhaAtual + 1 < Linhas.size())
        ++LinhaAtual;
    Atualizando = false;
    Q_EMIT changed();
}

// Makes the set with exactly this title current and loads its rows. With an item selected the
// choice is also stored in its VarPar record; without one only the editor's fields change. An
// unknown title changes nothing and gives false.
bool ItemEditor::EscolheConjunto(const QString &titulo)
{
    for (const auto &[no, t] : Conjuntos)
        if (t == titulo) {
            NoCond = no;
            if (Atual >= 0)
                m_principal.banco().exec(QStringLiteral("UPDATE \"VarPar\" SET \"NoCond\" = ? WHERE \"NoObjeto\" = ?"),
                                         {no, m_noObjeto});
            carregaLinhas();
            Q_EMIT changed();
            return true;
        }
    return false;
}

// Creates a condition set with one starting row and makes it current. The title must be new,
// because sets are chosen by their title and a second one of the same name could not be reached.
bool ItemEditor::AcrescentaPadrao(const QString &titulo, bool alarme)
{
    Dialogs &dialogs = m_principal.dialogs();
    for (const auto &[no, t] : Conjuntos)
        if (t == titulo) {
            dialogs.inform(QStringLiteral("Esta condição padrão já existe!\r\nDigite um outro nome para adicionar uma nova condição."),
                           Dialogs::Icon::Exclamation, QStringLiteral("Condicional"));
            return false;
        }
    if (titulo.trimmed().isEmpty())
        return false;
    Database &db = m_principal.banco();
    const bool ok = transacao(db, [&]() {
        if (!db.exec(QStringLiteral("INSERT INTO \"CondSel\" (\"Título\") VALUES (?)"), {titulo}))
            return false;
        // In VALUES, last_insert_rowid() still gives the CondSel record just inserted, as the new
        // row is not in yet. The starting row keeps the set from being empty, a state in which
        // RemoveLinha deletes a set.
        return db.exec(QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\")"
                                      " VALUES (last_insert_rowid(), 1, 0, ?, ?)"),
                       {QStringLiteral("Não Def."), alarme ? 1 : 0});
    });
    if (!ok) {
        dialogs.inform(QStringLiteral("Não foi possível criar a condição: ") + db.lastError(), Dialogs::Icon::Exclamation,
                       Titulo);
        return false;
    }
    // EscolheConjunto searches Conjuntos, so the new set has to be loaded before it can be chosen.
    carregaConjuntos();
    return EscolheConjunto(titulo);
}

void ItemEditor::Fecha() { painel(); }
