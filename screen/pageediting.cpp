#include "screen/pageediting.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "screen/pagedisplay.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

const QString Titulo = QStringLiteral("Veltrix");

// Decodes UTF-8 explicitly, so that a table name with accents compares equal to the one passed to
// RemoveObjeto.
QString campo(const char *name) { return QString::fromUtf8(name); }

// A stored file name that may be deleted: a plain name, no folder in it.
bool nomeSimples(const QString &nome)
{
    // The colon is refused too because a drive prefix such as "C:x.bmp" holds no slash. The dot
    // names are compared whole, so "a..b.bmp" passes while "..\a.bmp" fails on its backslash.
    return !nome.isEmpty() && !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) &&
           !nome.contains(QLatin1Char(':')) && nome != QLatin1String(".") && nome != QLatin1String("..");
}

// Name of an animation's strip file: bmp 12 gives "An12.Bmp". The deletion code lowers the case
// before comparing, so the capitals here do not matter to it.
QString faixa(qint64 bmp) { return QStringLiteral("An") + QString::number(bmp) + QStringLiteral(".Bmp"); }

} // namespace

// The display is held by reference and must outlive this object.
PageEditing::PageEditing(Principal &principal, PageDisplay &pagina, QObject *parent)
    : QObject(parent), m_principal(principal), m_pagina(pagina)
{
    // Every exit from the mode runs the whole way off.
    connect(&m_pagina, &PageDisplay::modoEdicaoSaiu, this, &PageEditing::saiu);
    // A page change ends the move mode; a page load hides the rectangle.
    connect(&m_pagina, &PageDisplay::paginaMudando, this, &PageEditing::EncerraMoverTodos);
    // A rectangle left from the former page would still satisfy RetanguloValido and could give its
    // area to an animation on the new page.
    connect(&m_pagina, &PageDisplay::paginaChanged, this, &PageEditing::EscondeRetangulo);
}

PageEditing::~PageEditing() = default;

bool PageEditing::modo() const { return m_pagina.ModoEdicao(); }

QCoro::Task<> PageEditing::AlternaModo()
{
    EncerraMoverTodos();
    if (modo()) {
        Desliga();
        co_return;
    }
    if (autoriza) {
        // The guard's task is kept, and its answer taken, outside any
        // condition: awaited inside one, GCC 12 may resume a frame that is
        // gone once the password window closes.
        QCoro::Task<bool> guarda = autoriza();
        const bool concedido = co_await guarda;
        if (!concedido) {
            Q_EMIT modoChanged(false);
            co_return;
        }
    }
    m_pagina.EntraModoEdicao();
    m_principal.panels().setVisible(QStringLiteral("ModoCfg"), true);
    Q_EMIT modoChanged(true);
}

void PageEditing::Desliga()
{
    // With the mode already off there is no exit for the display to announce, so the cleanup is
    // called directly. Either way listeners get modoChanged(false).
    if (modo())
        m_pagina.SaiModoEdicao(); // saiu() follows
    else
        saiu();
}

// Common cleanup for every way out of the mode. It can run again without harm: the helpers return
// early when there is nothing to end, and a repeat just hides the panel and signals "off" once
// more.
void PageEditing::saiu()
{
    m_principal.panels().setVisible(QStringLiteral("ModoCfg"), false);
    EscondeRetangulo();
    for (int k : {PageDisplay::Botao, PageDisplay::Animacao, PageDisplay::Rotulo, PageDisplay::Figura})
        EncerraMover(k);
    if (Shape4.Visible) {
        Shape4 = Moldura();
        Q_EMIT molduraChanged();
    }
    Q_EMIT modoChanged(false);
}

// ------------------------------------------------------------ rectangle

void PageEditing::PressionaFundo(QPointF p)
{
    if (!modo())
        return;
    // Starts at 1 by 1, far below the minimum of RetanguloValido, so a plain click leaves no
    // usable area. The press point is kept in inicio as the fixed corner of the drag.
    Shape2.Left = p.x();
    Shape2.Top = p.y();
    Shape2.Width = 1;
    Shape2.Height = 1;
    Shape2.Visible = true;
    Shape2.arrastando = true;
    Shape2.inicio = p;
    Q_EMIT retanguloChanged();
}

void PageEditing::MoveFundo(QPointF p)
{
    // Keeps width and height positive whichever way the pointer goes. From (500, 300) to (200,
    // 700), dx is -300 and dy is 400, giving Left 200, Width 300, Top 300 and Height 400. When a
    // difference is exactly 0, neither branch for that axis runs and it keeps its last position
    // and size.
    if (!Shape2.arrastando)
        return;
    const double dx = p.x() - Shape2.inicio.x();
    const double dy = p.y() - Shape2.inicio.y();
    if (dy > 0) {
        Shape2.Top = Shape2.inicio.y();
        Shape2.Height = dy;
    }
    if (dx > 0) {
        Shape2.Left = Shape2.inicio.x();
        Shape2.Width = dx;
    }
    if (dx < 0) {
        Shape2.Left = p.x();
        Shape2.Width = -dx;
    }
    if (dy < 0) {
        Shape2.Top = p.y();
        Shape2.Height = -dy;
    }
    Shape2.Visible = true;
    Q_EMIT retanguloChanged();
}

void PageEditing::SoltaFundo()
{
    if (!Shape2.arrastando)
        return;
    // Only the drag ends; the rectangle stays visible because the menu and AdicionarAnimacao use
    // it afterwards.
    Shape2.arrastando = false;
    Q_EMIT retanguloChanged();
}

void PageEditing::EscondeRetangulo()
{
    // Callers may hide the rectangle at any time; listeners are told just when something was
    // showing or being dragged.
    if (!Shape2.Visible && !Shape2.arrastando)
        return;
    Shape2.Visible = false;
    Shape2.arrastando = false;
    Q_EMIT retanguloChanged();
}

// Sizes are in twips, so the minimum of 100 is a little under 7 pixels at 96 dpi (100 / 15).
// Exactly 100 is accepted, and a hidden rectangle fails whatever its size.
bool PageEditing::RetanguloValido() const { return Shape2.Visible && Shape2.Width >= 100 && Shape2.Height >= 100; }

// ---------------------------------------------------------------- frame

void PageEditing::SobreAnimacao(int index, const QRectF &twips)
{
    if (!modo() || index < 0 || index >= int(m_pagina.ImgAni.size()))
        return;
    const QString &tag = m_pagina.ImgAni[size_t(index)].Tag;
    // The animation is recognised by its descriptor, not its index. Further pointer moves over the
    // framed one emit nothing, and its stored area stays as first given.
    if (Shape4.Visible && tag == Shape4.descritor)
        return;
    Shape4.descritor = tag;
    Shape4.area = twips;
    Shape4.Visible = true;
    Q_EMIT molduraChanged();
}

void PageEditing::SobreFundo()
{
    // Pointer moves over the background reach this point repeatedly; without the test each of them
    // would cause a redraw.
    if (!Shape4.Visible && Shape4.descritor.isEmpty())
        return;
    Shape4 = Moldura();
    Q_EMIT molduraChanged();
}

// ------------------------------------------------------------ move mode

void PageEditing::IniciaMover(int kind)
{
    // The kind doubles as the index into Movendo, so the range test (2 to 5) must come before the
    // lookup. A kind already moving gives no second signal.
    if (kind < PageDisplay::Botao || kind > PageDisplay::Rotulo || Movendo[size_t(kind)])
        return;
    Movendo[size_t(kind)] = true;
    Q_EMIT moverChanged(kind);
}

void PageEditing::EncerraMover(int kind)
{
    if (kind < PageDisplay::Botao || kind > PageDisplay::Rotulo || !Movendo[size_t(kind)])
        return;
    Movendo[size_t(kind)] = false;
    Q_EMIT moverChanged(kind);
}

void PageEditing::EncerraMoverTodos()
{
    // Relies on the kinds from Botao to Rotulo being consecutive; a movable kind added outside
    // that range would be missed here and refused by IniciaMover.
    for (int k = PageDisplay::Botao; k <= PageDisplay::Rotulo; ++k)
        EncerraMover(k);
}

// ---------------------------------------------------------------- menus

void PageEditing::AplicaMascaraMenu(const QString &mascara, const QString &propriedade)
{
    // Character i of the mask rules entry i: '0' turns it off, another character turns it on, and
    // entries past the end of the mask are turned off. So "001" leaves entry 2 alone on. A
    // property other than "Visible" is taken as Enabled.
    const bool visivel = propriedade == QLatin1String("Visible");
    for (int i = 0; i < 8; ++i) {
        const bool on = i < mascara.size() && mascara.at(i) != QLatin1Char('0');
        (visivel ? MnuEditObjeto.Visible : MnuEditObjeto.Enabled)[size_t(i)] = on;
    }
}

void PageEditing::PreparaMenuObjeto()
{
    // Common starting point of the popup menus. It sets captions and visibility but not Enabled,
    // so each caller must apply its own mask afterwards. Entry 5 is hidden by the mask, and the
    // caption of entry 6 is left as it was.
    auto &c = MnuEditObjeto.Caption;
    c[0] = QStringLiteral("Mover");
    c[1] = QStringLiteral("Remover");
    c[2] = QStringLiteral("Adicionar Novo");
    c[3] = QStringLiteral("Editar");
    c[4] = QStringLiteral("Atualizar");
    c[5] = QString();
    c[7] = QStringLiteral("Propriedades");
    AplicaMascaraMenu(QStringLiteral("11111011"), QStringLiteral("Visible"));
}

bool PageEditing::MenuFundo(QPointF p)
{
    if (!modo())
        return false;
    PreparaMenuObjeto();
    // These replace the object captions, so they must come after PreparaMenuObjeto, which writes
    // the same entries.
    auto &c = MnuEditObjeto.Caption;
    c[0] = QStringLiteral("Configurar Controlador");
    c[1] = QStringLiteral("Adicionar Página");
    c[2] = QStringLiteral("Adicionar Animação");
    c[3] = QStringLiteral("Adicionar Etiqueta");
    c[4] = QStringLiteral("Adicionar Comando");
    const bool dentro = RetanguloValido() && p.x() >= Shape2.Left && p.x() <= Shape2.Left + Shape2.Width &&
                        p.y() >= Shape2.Top && p.y() <= Shape2.Top + Shape2.Height;
    if (dentro) {
        // Choosing the animation kind sends Escolhe to its object branch, where entry 2 runs
        // AdicionarAnimacao. The mask enables that entry alone.
        m_pagina.ObjetoAtual.Tipo = PageDisplay::Animacao;
        AplicaMascaraMenu(QStringLiteral("00100000"), QStringLiteral("Enabled"));
    } else {
        m_pagina.ObjetoAtual.Tipo = PageDisplay::Pagina;
        // Enables entries 0, 1, 3, 4 and 7. Entry 2 stays off because an animation needs a click
        // inside a valid rectangle.
        AplicaMascaraMenu(QStringLiteral("11011001"), QStringLiteral("Enabled"));
    }
    return true;
}

bool PageEditing::MenuObjeto(int kind)
{
    // Returns true when a menu is ready to open. ObjetoAtual.NoObjeto is not set here, so the
    // caller must already have pointed it at the clicked object: removal reads it.
    switch (kind) {
    case PageDisplay::Botao:
    case PageDisplay::Figura:
        // For buttons and figures the move ends and the command editor is closed even outside the
        // edit mode; the test after the switch then refuses the menu.
        EncerraMover(kind);
        PreparaMenuObjeto();
        if (editores.fechaComando)
            editores.fechaComando();
        break;
    case PageDisplay::Rotulo:
        if (!modo())
            return false;
        EncerraMover(kind);
        PreparaMenuObjeto();
        if (editores.fechaComando)
            editores.fechaComando();
        break;
    case PageDisplay::Animacao:
        if (!modo())
            return false;
        PreparaMenuObjeto();
        EncerraMover(kind);
        break;
    default:
        return false;
    }
    if (!modo())
        return false;
    m_pagina.ObjetoAtual.Tipo = kind;
    // Animations keep their previous Modo here, since PropriedadesAnimacao and AdicionarAnimacao
    // write their own value.
    if (kind != PageDisplay::Animacao)
        m_pagina.ObjetoAtual.Modo = QStringLiteral("Edit");
    // Enables move, remove, add and properties (entries 0, 1, 2 and 7). Entries 3 and 4 remain
    // visible but disabled.
    AplicaMascaraMenu(QStringLiteral("11100001"), QStringLiteral("Enabled"));
    return true;
}

bool PageEditing::MenuPainel()
{
    if (!modo() || !temPagina())
        return false;
    m_pagina.ObjetoAtual.Tipo = PageDisplay::Item;
    PreparaMenuObjeto();
    AplicaMascaraMenu(QStringLiteral("00000000"), QStringLiteral("Enabled"));
    // Properties of the panel's items are offered just for a page bound to a controller, which is
    // what a false Relacionar means.
    MnuEditObjeto.Enabled[7] = !m_principal.PaginaAtual.boolean(QStringLiteral("Relacionar"));
    return true;
}

void PageEditing::Escolhe(int entrada)
{
    // Runs before the entry is checked, so even a choice that is then refused ends a move in
    // progress.
    EncerraMoverTodos();
    if (entrada < 0 || entrada > 7 || !MnuEditObjeto.Enabled[size_t(entrada)] ||
        !MnuEditObjeto.Visible[size_t(entrada)])
        return;
    // The same entry number means different things by kind: entry 1 adds a page from the
    // background menu but removes the object from an object menu. The kind must therefore be the
    // one set when the menu was prepared.
    const int kind = m_pagina.ObjetoAtual.Tipo;
    if (kind == PageDisplay::Pagina) {
        switch (entrada) {
        case 0:
            if (editores.controlador)
                editores.controlador();
            return;
        case 1:
            AdicionarPagina();
            return;
        case 3:
            AdicionarEtiquetas();
            return;
        case 4:
            AdicionarComando();
            return;
        case 7:
            if (!temPagina()) {
                AvisoSemPagina();
                return;
            }
            m_pagina.ObjetoAtual.Modo = QStringLiteral("Edit");
            if (editores.pagina)
                editores.pagina();
            return;
        default:
            return;
        }
    }
    if (kind == PageDisplay::Item) {
        if (entrada == 7 && editores.itens)
            editores.itens();
        return;
    }
    switch (entrada) {
    case 0:
        // The earlier moves were ended above, so a move begun from the menu leaves this kind as
        // the one being moved.
        IniciaMover(kind);
        return;
    case 1:
        if (kind == PageDisplay::Botao || kind == PageDisplay::Figura)
            RemoveObjeto(QStringLiteral("Comando"));
        else if (kind == PageDisplay::Animacao)
            RemoveObjeto(QStringLiteral("Animação"));
        else if (kind == PageDisplay::Rotulo)
            RemoveObjeto(QStringLiteral("Labels"));
        // The detail row and its Objeto row share the same NoObjeto, so a second call on the
        // unchanged current object deletes the Objeto row. The reload that follows rebuilds the
        // display's list for that kind.
        RemoveObjeto(QStringLiteral("Objeto"));
        if (kind == PageDisplay::Botao || kind == PageDisplay::Figura)
            m_pagina.CarregaComandos();
        else if (kind == PageDisplay::Animacao)
            m_pagina.CarregaAnimacoes();
        else if (kind == PageDisplay::Rotulo)
            m_pagina.CarregaEtiquetas();
        return;
    case 2:
        if (kind == PageDisplay::Botao || kind == PageDisplay::Figura)
            AdicionarComando();
        else if (kind == PageDisplay::Animacao)
            AdicionarAnimacao();
        else if (kind == PageDisplay::Rotulo)
            AdicionarEtiquetas();
        return;
    case 7:
        if (kind == PageDisplay::Botao || kind == PageDisplay::Figura) {
            m_pagina.ObjetoAtual.Modo = QStringLiteral("Edit");
            if (editores.comando)
                editores.comando();
        } else if (kind == PageDisplay::Animacao) {
            PropriedadesAnimacao();
        } else if (kind == PageDisplay::Rotulo) {
            m_pagina.ObjetoAtual.Modo = QStringLiteral("Edit");
            if (editores.etiqueta)
                editores.etiqueta();
        }
        return;
    default:
        return;
    }
}

// ------------------------------------------------------------- notices

bool PageEditing::Aviso1() const
{
    // Reads the setting from the database on each call. A failed query or an empty table counts as
    // false, which means the animation notice is still to be shown.
    RecordSet rs;
    if (!rs.openQuery(m_principal.banco(), QStringLiteral("SELECT \"Aviso1\" FROM \"Geral\" LIMIT 1")) ||
        !rs.hasCurrent())
        return false;
    return rs.boolean(QStringLiteral("Aviso1"));
}

void PageEditing::GravaAviso1(bool on)
{
    m_principal.banco().exec(QStringLiteral("UPDATE \"Geral\" SET \"Aviso1\" = ?"), {on ? 1 : 0});
    // The open record set was read before the update and has to be reopened to show the new value.
    if (m_principal.GeralAtual.isOpen())
        m_principal.GeralAtual.reopen();
}

void PageEditing::RestauraAvisos() { GravaAviso1(false); }

void PageEditing::PropriedadesAnimacao()
{
    m_pagina.ObjetoAtual.Modo = QStringLiteral("Propriedades");
    // True in Aviso1 means the notice is skipped and the editor opens directly, as it also does
    // when no notice callback is set. Otherwise this method stops after the notice and does not
    // open the editor itself.
    if (Aviso1() || !editores.avisoAnimacao) {
        if (editores.animacao)
            editores.animacao();
        return;
    }
    editores.avisoAnimacao();
}

void PageEditing::AvisoSemPagina()
{
    m_principal.dialogs().inform(QStringLiteral("Acrescente uma página relacionada a um controlador\n"
                                                "cadastrado antes de executar este comando."),
                                 Dialogs::Icon::Exclamation, Titulo);
}

// --------------------------------------------------------------- adding

bool PageEditing::temPagina() const
{
    // Both are needed: the label holds the page number, while the record set supplies the page's
    // fields to the callers.
    return !m_principal.LabPag().isEmpty() && m_principal.PaginaAtual.hasCurrent();
}

int PageEditing::paginaAtual() const { return m_principal.LabPag().toInt(); }

void PageEditing::AdicionarComando()
{
    EncerraMoverTodos();
    if (!temPagina()) {
        AvisoSemPagina();
        return;
    }
    // A new command starts as Botao even when the menu was opened on a figure.
    m_pagina.ObjetoAtual.Tipo = PageDisplay::Botao;
    m_pagina.ObjetoAtual.Modo = QStringLiteral("AddNew");
    if (editores.comando)
        editores.comando();
}

void PageEditing::AdicionarAnimacao()
{
    EncerraMoverTodos();
    if (!temPagina()) {
        AvisoSemPagina();
        return;
    }
    if (!RetanguloValido()) {
        m_principal.dialogs().inform(QStringLiteral("Selecione uma área antes\nde criar uma animação!"),
                                     Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    m_pagina.ObjetoAtual.Tipo = PageDisplay::Animacao;
    m_pagina.ObjetoAtual.Modo = QStringLiteral("AddNew");
    // Handed to the display before the rectangle is hidden, so the editor can read the area from
    // there.
    m_pagina.AreaNovaAnimacao = QRectF(Shape2.Left, Shape2.Top, Shape2.Width, Shape2.Height);
    EscondeRetangulo();
    if (editores.animacao)
        editores.animacao();
}

void PageEditing::AdicionarEtiquetas()
{
    EncerraMoverTodos();
    if (!temPagina()) {
        AvisoSemPagina();
        return;
    }
    m_pagina.ObjetoAtual.Tipo = PageDisplay::Rotulo;
    m_pagina.ObjetoAtual.Modo = QStringLiteral("AddNew");
    if (editores.etiqueta)
        editores.etiqueta();
}

void PageEditing::AdicionarPagina()
{
    EncerraMoverTodos();
    Database &db = m_principal.banco();
    // The row is inserted first because the database assigns the page number. Relacionar 1 makes
    // the new page start unbound.
    if (!db.exec(QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"Figura\") VALUES ('', 1, '')"))) {
        m_principal.dialogs().inform(QStringLiteral("Não foi possível acrescentar a página."),
                                     Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    RecordSet id;
    // SQLite keeps this value per connection, so it must be read on the same connection and before
    // another insert.
    if (!id.openQuery(db, QStringLiteral("SELECT last_insert_rowid() AS \"NoPag\"")) || !id.hasCurrent())
        return;
    const int no = id.integer(QStringLiteral("NoPag"));
    // The default description needs the assigned number, hence a second statement: page 7 becomes
    // "Pagina 7".
    db.exec(QStringLiteral("UPDATE \"Pagina\" SET \"descr\" = ? WHERE \"NoPag\" = ?"),
            {QStringLiteral("Pagina ") + QString::number(no), no});
    RecordSet &pg = m_principal.PaginaAtual;
    // The record set must be reopened to contain the new row and then moved to it, so that it
    // agrees with the page number put in LabPag next.
    pg.reopen();
    pg.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == no; });
    m_principal.setLabPag(QString::number(no));
    m_pagina.ObjetoAtual.Tipo = PageDisplay::Pagina;
    m_pagina.ObjetoAtual.Modo = QStringLiteral("Edit");
    if (editores.pagina)
        editores.pagina();
}

// ------------------------------------------------------------- removing

bool PageEditing::ApagaArquivo(const QString &nome, int objetoExcluido, int paginaExcluida)
{
    return ApagaArquivoSemUso(m_principal, nome, objetoExcluido, paginaExcluida);
}

namespace {

// A stored file name as the lookup reads it (blanks around it dropped, "\"
// for "/", letter case folded): names with different keys never reach the
// same file; names with the same key are resolved to tell.
QString chaveArquivo(const QString &nome)
{
    QString k = nome.trimmed();
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(k).toCaseFolded();
}

// The names the records use that may reach one of the files named, by key,
// read once; false when they cannot be read (then nothing may be deleted).
bool nomesEmUso(Database &db, int objetoExcluido, int paginaExcluida, QHash<QString, QStringList> *uso)
{
    RecordSet rs;
    if (!rs.openQuery(db, QStringLiteral("SELECT \"Figura\" AS \"N\" FROM \"Pagina\" WHERE \"NoPag\" <> ?"
                                         " AND \"Figura\" <> ''"
                                         " UNION ALL SELECT \"Figura\" FROM \"Comando\" WHERE \"Tipo\" = 1"
                                         " AND \"NoObjeto\" <> ? AND \"Figura\" <> ''"
                                         " UNION ALL SELECT 'An' || CAST(\"bmp\" AS INTEGER) || '.Bmp' FROM \"Animação\""
                                         " WHERE \"bmp\" IS NOT NULL AND \"NoObjeto\" <> ?"),
                      {paginaExcluida, objetoExcluido, objetoExcluido}))
        return false;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const QString n = rs.text(QStringLiteral("N"));
        (*uso)[chaveArquivo(n)] << n;
    }
    return true;
}

// Whether a record still names the file at path, as the lookup finds it.
bool emUso(const QDir &pasta, const QHash<QString, QStringList> &uso, const QString &nome, const QString &path)
{
    for (const QString &outro : uso.value(chaveArquivo(nome)))
        if (Files::findInside(pasta, outro) == path)
            return true;
    return false;
}

} // namespace

bool ApagaArquivoSemUso(Principal &principal, const QString &nome, int objetoExcluido, int paginaExcluida)
{
    if (!nomeSimples(nome))
        return false;
    const QDir pasta(principal.pasta());
    const QString path = Files::findInside(pasta, nome);
    if (path.isEmpty())
        return false;
    // Another record naming the same file keeps it, however its name is
    // written (blanks, letter case): the lookup's own rule decides.
    QHash<QString, QStringList> uso;
    if (!nomesEmUso(principal.banco(), objetoExcluido, paginaExcluida, &uso) || emUso(pasta, uso, nome, path))
        return false;
    return QFile::remove(path);
}

void PageEditing::apagaSemUso(const QStringList &nomes)
{
    // The names the remaining records use, read once.
    QHash<QString, QStringList> uso;
    if (!nomesEmUso(m_principal.banco(), 0, 0, &uso))
        return; // unknown: nothing is deleted
    const QDir pasta(m_principal.pasta());
    for (const QString &nome : nomes) {
        if (!nomeSimples(nome))
            continue;
        const QString path = Files::findInside(pasta, nome);
        if (!path.isEmpty() && !emUso(pasta, uso, nome, path))
            QFile::remove(path);
    }
}

bool PageEditing::RemoveObjeto(const QString &tabela)
{
    const int no = m_pagina.ObjetoAtual.NoObjeto;
    Database &db = m_principal.banco();
    RecordSet rs;
    // A table name cannot be bound as a parameter, so it is quoted into the text while the number
    // is bound.
    if (!rs.openQuery(db, QStringLiteral("SELECT * FROM %1 WHERE \"NoObjeto\" = ?").arg(db.quote(tabela)), {no}) ||
        !rs.hasCurrent())
        return false;
    QString arquivo;
    // The file name has to be read now, since it goes away with the row. Commands of Tipo 1 are
    // the ones that own a figure file.
    if (tabela == QLatin1String("Comando") && rs.integer(QStringLiteral("Tipo")) == 1)
        arquivo = rs.text(QStringLiteral("Figura"));
    else if (tabela == campo("Animação") && !rs.isNull(QStringLiteral("bmp")))
        arquivo = faixa(rs.value(QStringLiteral("bmp")).toLongLong());
    if (!db.exec(QStringLiteral("DELETE FROM %1 WHERE \"NoObjeto\" = ?").arg(db.quote(tabela)), {no}))
        return false;
    // The file goes after its row. The result returned concerns the row alone, so a file kept for
    // another record still counts as success.
    if (!arquivo.isEmpty())
        ApagaArquivo(arquivo, no, 0);
    return true;
}

void PageEditing::RemoverPagina()
{
    EncerraMoverTodos();
    Dialogs &dialogs = m_principal.dialogs();
    if (!temPagina()) {
        dialogs.inform(QStringLiteral("Esta página já foi removida!"), Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    if (dialogs.message(QStringLiteral("Confirma remover esta página?   "), Dialogs::Buttons::YesNo,
                        Dialogs::Icon::Exclamation, Titulo) != Dialogs::Answer::Yes)
        return;
    // Taken now because the record set is reopened after the removal and will then stand on
    // another page.
    const int pagina = m_principal.PaginaAtual.integer(QStringLiteral("NoPag"));
    Database &db = m_principal.banco();

    // The files the page's records name, deleted once the records are gone.
    QStringList arquivos;
    // These joins go through Objeto, so the names must be collected before the deletes below.
    RecordSet figs;
    if (figs.openQuery(db, QStringLiteral("SELECT c.\"Figura\" AS \"Figura\" FROM \"Objeto\" o JOIN \"Comando\" c"
                                          " ON c.\"NoObjeto\" = o.\"NoObjeto\" WHERE o.\"NoPagina\" = ? AND c.\"Tipo\" = 1"),
                       {pagina}))
        for (figs.moveFirst(); !figs.eof(); figs.moveNext())
            arquivos << figs.text(QStringLiteral("Figura"));
    RecordSet strips;
    if (strips.openQuery(db, QStringLiteral("SELECT a.\"bmp\" AS \"bmp\" FROM \"Objeto\" o JOIN \"Animação\" a"
                                            " ON a.\"NoObjeto\" = o.\"NoObjeto\" WHERE o.\"NoPagina\" = ?"
                                            " AND a.\"bmp\" IS NOT NULL"),
                         {pagina}))
        for (strips.moveFirst(); !strips.eof(); strips.moveNext())
            arquivos << faixa(strips.value(QStringLiteral("bmp")).toLongLong());
    // This may be empty when the page has no picture; apagaSemUso skips empty names.
    arquivos << m_principal.PaginaAtual.text(QStringLiteral("Figura"));

    // The display items belong to their controller, not to the page: those
    // whose controller another page binds move to the first such page.
    const bool own = db.exec(QStringLiteral("BEGIN"));
    // For an item of page 3 whose controller is also bound by pages 5 and 8, min() gives page 5.
    // The EXISTS test leaves items without such a page untouched, and the deletes below remove
    // them with the page.
    bool ok = db.exec(
        QStringLiteral("UPDATE \"Objeto\" SET \"NoPagina\" = (SELECT min(p.\"NoPag\") FROM \"Pagina\" p"
                       " JOIN \"TipoQDV\" q ON q.\"NoQDV\" = p.\"NoQDV\" WHERE q.\"NoTag\" = \"Objeto\".\"NoTag\""
                       " AND p.\"NoPag\" <> ? AND (p.\"Relacionar\" = 0 OR p.\"Relacionar\" IS NULL))"
                       " WHERE \"NoPagina\" = ? AND \"Tipo\" = 1 AND EXISTS (SELECT 1 FROM \"Pagina\" p"
                       " JOIN \"TipoQDV\" q ON q.\"NoQDV\" = p.\"NoQDV\" WHERE q.\"NoTag\" = \"Objeto\".\"NoTag\""
                       " AND p.\"NoPag\" <> ? AND (p.\"Relacionar\" = 0 OR p.\"Relacionar\" IS NULL))"),
        {pagina, pagina, pagina});
    // Finds detail rows through Objeto, with %1 replaced by the object kind. Items moved above no
    // longer carry this page's number, so their VarPar rows are kept.
    const QString dosObjetos = QStringLiteral(" WHERE \"NoObjeto\" IN (SELECT \"NoObjeto\" FROM \"Objeto\""
                                              " WHERE \"NoPagina\" = ? AND \"Tipo\" = %1)");
    // Each step runs only if the ones before it succeeded.
    ok = ok && db.exec(QStringLiteral("DELETE FROM \"VarPar\"") + dosObjetos.arg(1), {pagina});
    ok = ok && db.exec(QStringLiteral("DELETE FROM \"Comando\"") + dosObjetos.arg(2), {pagina});
    ok = ok && db.exec(QStringLiteral("DELETE FROM \"Animação\"") + dosObjetos.arg(3), {pagina});
    ok = ok && db.exec(QStringLiteral("DELETE FROM \"Labels\"") + dosObjetos.arg(5), {pagina});
    // Has to follow the detail deletes, which look up their rows in this table.
    ok = ok && db.exec(QStringLiteral("DELETE FROM \"Objeto\" WHERE \"NoPagina\" = ?"), {pagina});
    ok = ok && db.exec(QStringLiteral("DELETE FROM \"Pagina\" WHERE \"NoPag\" = ?"), {pagina});
    // BEGIN fails in SQLite when a transaction is already open. In that case the outer one is left
    // to be ended by whoever began it. A COMMIT that fails also leads to the ROLLBACK.
    if (own) {
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"));
        if (!ok)
            db.exec(QStringLiteral("ROLLBACK"));
    }
    if (!ok) {
        dialogs.inform(QStringLiteral("Não foi possível remover a página: ") + db.lastError(),
                       Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    // File removal cannot be rolled back, so it waits until the database work has succeeded.
    apagaSemUso(arquivos);

    RecordSet &pg = m_principal.PaginaAtual;
    pg.reopen();
    // The first remaining page becomes the current one. With none left the label is emptied, which
    // makes temPagina false and the adding commands show their notice.
    if (pg.recordCount() > 0) {
        pg.moveFirst();
        m_principal.setLabPag(pg.text(QStringLiteral("NoPag")));
    } else {
        m_principal.setLabPag(QString());
    }
}

// ------------------------------------------------------------- dropping

bool PageEditing::GravaPosicao(double left, double top)
{
    const int no = m_pagina.ObjetoAtual.NoObjeto;
    Database &db = m_principal.banco();
    // Buttons and figures share the Comando table; animations keep their position in X and Y
    // instead of Left and Top. Other kinds have no position to store and return false.
    switch (m_pagina.ObjetoAtual.Tipo) {
    case PageDisplay::Botao:
    case PageDisplay::Figura:
        return db.exec(QStringLiteral("UPDATE \"Comando\" SET \"Left\" = ?, \"Top\" = ? WHERE \"NoObjeto\" = ?"),
                       {left, top, no});
    case PageDisplay::Animacao:
        return db.exec(QStringLiteral("UPDATE \"Animação\" SET \"X\" = ?, \"Y\" = ? WHERE \"NoObjeto\" = ?"),
                       {left, top, no});
    case PageDisplay::Rotulo:
        return db.exec(QStringLiteral("UPDATE \"Labels\" SET \"Left\" = ?, \"Top\" = ? WHERE \"NoObjeto\" = ?"),
                       {left, top, no});
    default:
        return false;
    }
}

// Ends a drag: the display's copy is updated first, so it holds the new place without a reload,
// and then the database. An index outside the kind's list changes nothing beyond hiding the
// rectangle.
void PageEditing::Solta(int kind, int index, double left, double top)
{
    EscondeRetangulo();
    PageDisplay &p = m_pagina;
    QString tag;
    int campoNo = 1;
    switch (kind) {
    case PageDisplay::Botao:
        if (index < 0 || index >= int(p.CmdComando.size()))
            return;
        p.CmdComando[size_t(index)].Left = left;
        p.CmdComando[size_t(index)].Top = top;
        tag = p.CmdComando[size_t(index)].Tag;
        break;
    case PageDisplay::Figura:
        if (index < 0 || index >= int(p.Image1.size()))
            return;
        p.Image1[size_t(index)].Left = left;
        p.Image1[size_t(index)].Top = top;
        tag = p.Image1[size_t(index)].Tag;
        break;
    case PageDisplay::Animacao:
        if (index < 0 || index >= int(p.ImgAni.size()))
            return;
        p.ImgAni[size_t(index)].X = left;
        p.ImgAni[size_t(index)].Y = top;
        tag = p.ImgAni[size_t(index)].Tag;
        // Field 1 of an animation's descriptor is its state, so the object number is read from
        // field 2; the other kinds have it in field 1.
        campoNo = 2;
        break;
    case PageDisplay::Rotulo:
        // Starts at 1 because element 0 of Lab is the hidden template.
        if (index < 1 || index >= int(p.Lab.size()))
            return;
        p.Lab[size_t(index)].Left = left;
        p.Lab[size_t(index)].Top = top;
        tag = p.Lab[size_t(index)].Tag;
        break;
    default:
        return;
    }
    // GravaPosicao takes the kind and the object number from ObjetoAtual, so these must be set
    // before it is called.
    p.ObjetoAtual.Tipo = kind;
    p.ObjetoAtual.Indice = index;
    p.ObjetoAtual.NoObjeto = CampoCsv(tag, campoNo).trimmed().toInt();
    GravaPosicao(left, top);
}
