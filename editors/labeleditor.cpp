/*
 * Edits one label directly in the page's own list, so that changes are seen while they are made,
 * and writes it to the database on request. Abre finds or appends the label, holds back the page's
 * reloads and works out which controller and display item it is related to. The setters then
 * change the live label and announce it through mudou, and OK stores label and relation together.
 * Fecha ends the hold and reloads the labels, which discards whatever was not stored. The setters
 * and OK reach the label through m_indice, so they need a successful Abre before them.
 */
#include "editors/labeleditor.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/principal.h"
#include "screen/pagedisplay.h"

namespace {

const QString Titulo = QStringLiteral("Veltrix");

// Stored colours are 0x00BBGGRR.
qint64 corWindows(const QColor &c) { return qint64(c.red()) | (qint64(c.green()) << 8) | (qint64(c.blue()) << 16); }

QColor corQt(qint64 v) { return CorWindows(v, Qt::black); }

} // namespace

LabelEditor::LabelEditor(Principal &principal, PageDisplay &pagina, QObject *parent)
    : QObject(parent), m_principal(principal), m_pagina(pagina)
{
}

// An editor destroyed while still open closes first, so the page does not stay with its reloads
// held back.
LabelEditor::~LabelEditor()
{
    if (m_aberto)
        Fecha();
}

// Looked up by index on each call instead of keeping a reference, which would not survive a
// rebuild of the list. Valid only between a successful Abre and Fecha.
Etiqueta &LabelEditor::label() { return m_pagina.Lab[size_t(m_indice)]; }

bool LabelEditor::Abre()
{
    PageDisplay::Objeto &obj = m_pagina.ObjetoAtual;
    m_novo = obj.Modo == QLatin1String("AddNew");
    Database &db = m_principal.banco();
    // The relation starts from the object's tag; a new label takes that of
    // the object last pointed at.
    int noTag = 0;
    RecordSet o;
    if (obj.NoObjeto && o.openQuery(db, QStringLiteral("SELECT \"NoTag\" FROM \"Objeto\" WHERE \"NoObjeto\" = ?"),
                                    {obj.NoObjeto}) &&
        o.hasCurrent())
        noTag = o.integer(QStringLiteral("NoTag"));
    // A new label is appended to the page's list at once, with starting values in twips: 1215 by
    // 255 is 81 by 17 pixels. It has no database record yet, so m_noObjeto is 0, and closing
    // without OK makes it disappear.
    if (m_novo) {
        Etiqueta e;
        e.Caption = PageDisplay::SemReg();
        e.Left = 20;
        e.Top = 20;
        e.Width = 1215;
        e.Height = 255;
        e.FontName = QStringLiteral("MS Sans Serif");
        e.FontSize = 8.25;
        e.Negrito = true;
        e.CorLetra = 0x404040;
        e.CorFundo = 0xFFFFFF;
        e.Borda = true;
        m_pagina.Lab.push_back(e);
        m_indice = int(m_pagina.Lab.size()) - 1;
        // The page's current object now names the new label, as it would an existing one.
        obj.Indice = m_indice;
        m_noObjeto = 0;
    } else {
        m_indice = obj.Indice;
        m_noObjeto = obj.NoObjeto;
        // Entry 0 is not accepted as a label; with 5 entries the valid indices are 1 to 4. The
        // return comes before the reloads are held back, so a failed opening leaves nothing to
        // undo.
        if (m_indice < 1 || m_indice >= int(m_pagina.Lab.size()))
            return false;
    }
    // Readings rebuild the labels only once the editor has closed.
    m_pagina.AdiaRecargas(true);
    // Set together with the hold on reloads, so that Fecha releases it once and only if it was
    // taken.
    m_aberto = true;

    Controladores.clear();
    RecordSet q;
    if (q.openQuery(db, QStringLiteral("SELECT \"NoQDV\", \"Localização\" FROM \"QDV\" ORDER BY \"NoQDV\"")))
        for (q.moveFirst(); !q.eof(); q.moveNext())
            Controladores.append({q.integer(QStringLiteral("NoQDV")), q.text(QStringLiteral("Localização"))});
    Controlador = 0;
    Itens.clear();
    Item = -1;
    RecordSet rel;
    // The tag's controller is preselected only if some object with that tag has a VarPar record,
    // that is, if a display item exists to relate to. Otherwise the controller stays 0 and the
    // item -1.
    if (noTag &&
        rel.openQuery(db, QStringLiteral("SELECT q.\"NoQDV\" AS \"NoQDV\", t.\"TituloTag\" AS \"TituloTag\""
                                         " FROM \"Tag\" t JOIN \"QDV\" q ON q.\"NoQDV\" = t.\"RefQDV\""
                                         " WHERE t.\"NoTag\" = ? AND EXISTS (SELECT 1 FROM \"Objeto\" o"
                                         " JOIN \"VarPar\" v ON v.\"NoObjeto\" = o.\"NoObjeto\" WHERE o.\"NoTag\" = t.\"NoTag\")"),
                      {noTag}) &&
        rel.hasCurrent()) {
        // Fills Itens and resets Item, so the search for the tag has to come after it.
        EscolheControlador(rel.integer(QStringLiteral("NoQDV")));
        for (int i = 0; i < Itens.size(); ++i)
            if (Itens[i].first == noTag) {
                Item = i;
                break;
            }
    }
    mudou();
    return true;
}

// Two listeners are served: the page redraws its labels on its own signal, and the editor's window
// follows labelChanged.
void LabelEditor::mudou()
{
    Q_EMIT m_pagina.etiquetasChanged();
    Q_EMIT labelChanged();
}

void LabelEditor::setLeft(double v)
{
    label().Left = v;
    mudou();
}

void LabelEditor::setTop(double v)
{
    label().Top = v;
    mudou();
}

void LabelEditor::Seta(int direcao)
{
    Etiqueta &e = label();
    switch (direcao) {
    case 0: e.Top -= 15; break;
    case 1: e.Left -= 15; break;
    case 2: e.Left += 15; break;
    case 3: e.Top += 15; break;
    // An unknown direction returns before mudou, so no change is announced.
    default: return;
    }
    mudou();
}

void LabelEditor::setFontName(const QString &name)
{
    label().FontName = name;
    mudou();
}

bool LabelEditor::setFontSize(double v)
{
    // Written as a negated comparison so that NaN is refused as well; v < 1 would let it pass.
    if (!(v >= 1))
        return false;
    label().FontSize = v;
    mudou();
    return true;
}

void LabelEditor::setWidth(double v)
{
    label().Width = v;
    mudou();
}

void LabelEditor::setHeight(double v)
{
    label().Height = v;
    mudou();
}

void LabelEditor::setNegrito(bool on) { label().Negrito = on; mudou(); }
void LabelEditor::setItalico(bool on) { label().Italico = on; mudou(); }
void LabelEditor::setBorda(bool on) { label().Borda = on; mudou(); }
void LabelEditor::setTransparente(bool on) { label().Transparente = on; mudou(); }
void LabelEditor::setAutoSize(bool on) { label().AutoSize = on; mudou(); }
// Stored, and applied when the label is next loaded.
void LabelEditor::setCentrado(bool on) { label().Centrado = on; }

void LabelEditor::CorDoFundo()
{
    // The dialog starts from the label's present colour. A cancelled dialog gives no value, which
    // is different from choosing black.
    const std::optional<QColor> c = m_principal.dialogs().color(corQt(label().CorFundo), QStringLiteral("Cor do Fundo"));
    if (!c)
        return;
    // Converted back to the stored byte order, with red in the lowest byte: pure red becomes
    // 0x0000FF, pure blue 0xFF0000.
    label().CorFundo = corWindows(*c);
    mudou();
}

void LabelEditor::CorDaLetra()
{
    const std::optional<QColor> c = m_principal.dialogs().color(corQt(label().CorLetra), QStringLiteral("Cor da Letra"));
    if (!c)
        return;
    label().CorLetra = corWindows(*c);
    mudou();
}

// Lists the display items whose tag has a TipoQDV record for this controller, from all pages and
// by object number. The tag number is kept, not the object's, because the relation is stored as a
// tag.
void LabelEditor::carregaItens(int noQdv)
{
    Itens.clear();
    RecordSet rs;
    if (rs.openQuery(m_principal.banco(),
                     QStringLiteral("SELECT o.\"NoTag\" AS \"NoTag\", t.\"TituloTag\" AS \"TituloTag\""
                                    " FROM \"Objeto\" o JOIN \"VarPar\" v ON v.\"NoObjeto\" = o.\"NoObjeto\""
                                    " JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\""
                                    " JOIN \"TipoQDV\" q ON q.\"NoTag\" = o.\"NoTag\" AND q.\"NoQDV\" = ?"
                                    " ORDER BY v.\"NoObjeto\""),
                     {noQdv}))
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            Itens.append({rs.integer(QStringLiteral("NoTag")), rs.text(QStringLiteral("TituloTag"))});
}

// Item is an index into the old list, so a change of controller drops it and a new item must be
// chosen before OK.
void LabelEditor::EscolheControlador(int noQdv)
{
    Controlador = noQdv;
    carregaItens(noQdv);
    Item = -1;
}

int LabelEditor::EscolheItem(const QString &titulo)
{
    // Cleared first, so a title that is not found leaves no relation and OK refuses to store.
    Item = -1;
    for (int i = 0; i < Itens.size(); ++i)
        if (Itens[i].second == titulo) {
            Item = i;
            break;
        }
    return Item;
}

// Without a chosen item nothing is written. A new label gets an Objeto record and a Labels record;
// for an existing one the tag of its object is replaced. The same UPDATE then writes the look in
// both cases.
bool LabelEditor::OK()
{
    Dialogs &dialogs = m_principal.dialogs();
    if (Item < 0 || Item >= Itens.size()) {
        dialogs.inform(QStringLiteral("Não foi criada uma relação correta para este objeto"), Dialogs::Icon::Exclamation,
                       Titulo);
        return false;
    }
    const int noTag = Itens[Item].first;
    const Etiqueta &e = label();
    Database &db = m_principal.banco();
    // Fails if a transaction is already open; the statements then belong to that one, and neither
    // COMMIT nor ROLLBACK is issued here.
    const bool own = db.exec(QStringLiteral("BEGIN"));
    int no = m_noObjeto;
    bool ok = true;
    if (m_novo) {
        ok = db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") VALUES (?, 5, ?, 0)"),
                     {m_principal.LabPag().toInt(), noTag});
        // The object's number has to be read before the INSERT into Labels, which would change
        // last_insert_rowid().
        RecordSet id;
        ok = ok && id.openQuery(db, QStringLiteral("SELECT last_insert_rowid() AS \"No\"")) && id.hasCurrent();
        if (ok)
            no = id.integer(QStringLiteral("No"));
        // Inserts just the key; the UPDATE below needs this record to exist and fills in the other
        // columns.
        ok = ok && db.exec(QStringLiteral("INSERT INTO \"Labels\" (\"NoObjeto\") VALUES (?)"), {no});
    } else {
        ok = db.exec(QStringLiteral("UPDATE \"Objeto\" SET \"NoTag\" = ? WHERE \"NoObjeto\" = ?"), {noTag, no});
    }
    // The stored format: Altura holds the width, Largura the height.
    ok = ok && db.exec(QStringLiteral("UPDATE \"Labels\" SET \"Top\" = ?, \"Left\" = ?, \"Altura\" = ?, \"Largura\" = ?,"
                                      " \"FontName\" = ?, \"FontSize\" = ?, \"CorFundo\" = ?, \"CorLetra\" = ?,"
                                      " \"Negrito\" = ?, \"Itálico\" = ?, \"Borda\" = ?, \"Transparente\" = ?,"
                                      " \"AutoSize\" = ?, \"Centrado\" = ? WHERE \"NoObjeto\" = ?"),
                       {e.Top, e.Left, e.Width, e.Height, e.FontName, e.FontSize, e.CorFundo, e.CorLetra,
                        int(e.Negrito), int(e.Italico), int(e.Borda), int(e.Transparente), int(e.AutoSize),
                        int(e.Centrado), no});
    if (own) {
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"));
        if (!ok)
            db.exec(QStringLiteral("ROLLBACK"));
    }
    if (!ok) {
        dialogs.inform(QStringLiteral("Não foi possível gravar a etiqueta: ") + db.lastError(),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // Taken over only after the store succeeded. After a failure m_novo is still set, so another
    // OK inserts again; after a success it updates the same record instead of adding a second
    // label.
    m_noObjeto = no;
    m_novo = false;
    m_pagina.ObjetoAtual.NoObjeto = no;
    return true;
}

void LabelEditor::Fecha()
{
    if (!m_aberto)
        return;
    // Cleared first, so a second call, such as the one from the destructor, finds the editor
    // closed and does nothing.
    m_aberto = false;
    // The hold from Abre is released before the labels are rebuilt from the database.
    m_pagina.AdiaRecargas(false);
    m_pagina.CarregaEtiquetas();
}
