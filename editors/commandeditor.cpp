#include "editors/commandeditor.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace {

const QString Titulo = QStringLiteral("Veltrix");

} // namespace

CommandEditor::CommandEditor(Principal &principal, PageDisplay &pagina, QObject *parent)
    : QObject(parent), m_principal(principal), m_pagina(pagina)
{
}

CommandEditor::~CommandEditor()
{
    // An editor destroyed while open still gives up its unstored picture copy. Fecha uses the page
    // and the main object, so both must outlive this one.
    if (m_aberto)
        Fecha();
}

QString CommandEditor::ModeloScript(const QString &estacao)
{
    // An empty name leaves the word CONTROLADOR in the script as a placeholder, which
    // EscolheControlador looks for later.
    const QString e = estacao.isEmpty() ? QStringLiteral("CONTROLADOR") : estacao;
    return QStringLiteral("Bloco_1:\r\n  Função: Comandos\r\n    Enviar (") + EntreAspas(e) + QLatin1Char(',') +
           EntreAspas(QStringLiteral("1,2,0,0")) + QStringLiteral(")\r\n    Atualizar (") + EntreAspas(e) +
           QStringLiteral(")\r\n  Fim Função\r\nFim Bloco\r\n");
}

bool CommandEditor::Abre()
{
    Database &db = m_principal.banco();
    PageDisplay::Objeto &obj = m_pagina.ObjetoAtual;
    // Any Modo other than "AddNew" takes the path that loads the stored record by its NoObjeto.
    m_novo = obj.Modo == QLatin1String("AddNew");
    Paginas.clear();
    RecordSet pg;
    if (pg.openQuery(db, QStringLiteral("SELECT \"NoPag\", \"descr\" FROM \"Pagina\" ORDER BY \"NoPag\"")))
        for (pg.moveFirst(); !pg.eof(); pg.moveNext())
            Paginas.append({pg.integer(QStringLiteral("NoPag")), pg.text(QStringLiteral("descr"))});
    Controladores.clear();
    RecordSet q;
    if (q.openQuery(db, QStringLiteral("SELECT \"NoQDV\", \"Localização\" FROM \"QDV\" ORDER BY \"NoQDV\"")))
        for (q.moveFirst(); !q.eof(); q.moveNext())
            Controladores.append({q.integer(QStringLiteral("NoQDV")), q.text(QStringLiteral("Localização"))});

    // The starting values of a new object; a stored one overwrites all four below.
    int tipoComando = 2;
    int tipo = 0;
    int noRef = 0;
    QString comando = QStringLiteral("1,2,0,0");
    if (m_novo) {
        // The page's controller; none on an unbound page.
        const RecordSet &p = m_principal.PaginaAtual;
        if (p.hasCurrent() && !p.boolean(QStringLiteral("Relacionar")) && !p.isNull(QStringLiteral("NoQDV")))
            noRef = p.integer(QStringLiteral("NoQDV"));
        Left = Top = 20;
        m_noObjeto = 0;
        m_indice = -1;
    } else {
        RecordSet rs;
        // The controller and tag numbers live in Objeto, everything else in Comando, hence the
        // join. When no row comes back, m_aberto has not been set by this call.
        if (!rs.openQuery(db, QStringLiteral("SELECT c.*, o.\"NoRef\" AS \"NoRef\", o.\"NoTag\" AS \"NoTagObj\""
                                             " FROM \"Comando\" c JOIN \"Objeto\" o ON o.\"NoObjeto\" = c.\"NoObjeto\""
                                             " WHERE c.\"NoObjeto\" = ?"),
                          {obj.NoObjeto}) ||
            !rs.hasCurrent())
            return false;
        m_noObjeto = obj.NoObjeto;
        m_indice = obj.Indice;
        m_kindPagina = obj.Tipo;
        tipoComando = rs.integer(QStringLiteral("TipoComando"));
        tipo = rs.integer(QStringLiteral("Tipo"));
        noRef = rs.integer(QStringLiteral("NoRef"));
        // Kept even for kinds that do not show a parameter, so that OK writes the same NoTag back
        // instead of clearing it.
        m_noTag = rs.integer(QStringLiteral("NoTagObj"));
        comando = rs.text(QStringLiteral("Comando"));
        Left = rs.real(QStringLiteral("Left"));
        Top = rs.real(QStringLiteral("Top"));
        Ocorrencia = rs.text(QStringLiteral("Ocorrencia"));
        m_figuraGravada = rs.text(QStringLiteral("Figura"));
        // Figura is filled only for the figure look. For a button the stored name waits in
        // m_figuraGravada, and OK writes it back when Figura is empty.
        if (tipo == 1)
            Figura = m_figuraGravada;
    }
    m_aberto = true;
    // The kind change clears the chosen numbers, then the record sets them.
    MudaTipoComando(std::clamp(tipoComando, 0, 4));
    Tipo = tipo == 1 ? 1 : 0;
    if (TipoComando <= 2) {
        // The stored text replaces the defaults that the kind change composed. Boxes the kind does
        // not use are then emptied, while Preview keeps the full text: for kind 2 and "1,2,0,0",
        // two boxes are filled and Preview still has four parts.
        Preview = comando;
        for (int i = 0; i < 4; ++i)
            Campos[size_t(i)] = CampoCsv(comando, i + 1);
        for (int i = 0; i < 4; ++i)
            if (!CampoAtivo[size_t(i)])
                Campos[size_t(i)].clear();
    }
    // A stored object without script text keeps the template that MudaTipoComando has just put
    // there.
    if (TipoComando == 4 && !comando.isEmpty())
        Script = comando;
    if (TipoComando == 3) {
        // For kind 3 the command text is the number of the target page. Text that is no number
        // gives 0, which OK refuses.
        PaginaAlvo = comando.trimmed().toInt();
    } else {
        Controlador = noRef;
        // MudaTipoComando loaded the parameters for the controller chosen at that moment, before
        // noRef was assigned, so the list is read again here. The choice itself comes from the
        // object's NoTag.
        if (TipoComando == 1) {
            carregaParametros(noRef);
            Parametro = m_noTag;
        }
    }
    Q_EMIT changed();
    return true;
}

QString CommandEditor::caminhoFigura() const
{
    return Figura.isEmpty() ? QString() : Files::findInside(QDir(m_principal.pasta()), Figura);
}

QString CommandEditor::nomeControlador() const
{
    // A number that is not in the list gives an empty name, which ModeloScript turns into its
    // placeholder.
    for (const auto &[no, nome] : Controladores)
        if (no == Controlador)
            return nome;
    return {};
}

void CommandEditor::compoe()
{
    Preview = Campos[0] + QLatin1Char(',') + Campos[1] + QLatin1Char(',') + Campos[2] + QLatin1Char(',') + Campos[3];
}

// Sets the layout of kind 0 first, then the switch takes away or adds what the chosen kind needs.
// Target page, parameter and boxes start again even when the same kind is picked twice; the
// controller survives except for kind 3. Anything read from a record must therefore be assigned
// after this call, as Abre does.
void CommandEditor::MudaTipoComando(int k)
{
    PaginaAlvo = 0;
    Parametro = 0;
    Parametros.clear();
    ScriptVisivel = false;
    TipoComando = k;
    GrupoComando = GrupoComandoVisivel = true;
    Campos = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")};
    CampoAtivo = {true, true, true, true};
    GrupoMover = false;
    GrupoRelacionar = true;
    ParametroVisivel = false;
    // Leaving kind 4 drops the script, and entering it writes the template anew, so typed text
    // does not survive a change of kind.
    if (k != 4)
        Script.clear();
    switch (k) {
    case 0:
        compoe();
        break;
    case 1:
        ParametroVisivel = true;
        // The fourth box is empty and disabled, yet the command still needs four parts, so the
        // preview ends in a fixed 0: "1,2,0,0" at the start.
        Campos[3].clear();
        CampoAtivo[3] = false;
        Preview = Campos[0] + QLatin1Char(',') + Campos[1] + QLatin1Char(',') + Campos[2] + QStringLiteral(",0");
        carregaParametros(Controlador);
        break;
    case 2:
        Campos[2].clear();
        Campos[3].clear();
        CampoAtivo[2] = CampoAtivo[3] = false;
        Preview = Campos[0] + QLatin1Char(',') + Campos[1] + QStringLiteral(",0,0");
        break;
    case 3:
        // Kind 3 points at a page, not at a controller. The choice is dropped here, so going back
        // to kinds 0 to 2 requires picking a controller again before OK accepts it.
        Controlador = 0;
        GrupoComando = false;
        Campos = {};
        CampoAtivo = {false, false, false, false};
        GrupoMover = true;
        GrupoRelacionar = false;
        Preview = QStringLiteral("0,0,0,0");
        break;
    case 4:
        // The controller stays chosen on entering this kind, so the template can carry its name at
        // once.
        Script = ModeloScript(nomeControlador());
        GrupoComandoVisivel = false;
        ScriptVisivel = true;
        break;
    default:
        break;
    }
    Q_EMIT changed();
}

bool CommandEditor::setCampo(int i, const QString &text)
{
    // Empty text and a lone minus pass, since both occur while a number is being typed. "1,5" is
    // refused: its comma would shift the parts of the composed command.
    static const QRegularExpression numero(QStringLiteral("^-?[0-9]*$"));
    if (i < 0 || i > 3 || !numero.match(text).hasMatch())
        return false;
    Campos[size_t(i)] = text;
    compoe();
    Q_EMIT changed();
    return true;
}

void CommandEditor::EscolhePagina(int noPag)
{
    PaginaAlvo = noPag;
    Q_EMIT changed();
}

void CommandEditor::carregaParametros(int noQdv)
{
    Parametros.clear();
    RecordSet rs;
    // Controller 0 means none and leaves the list empty without a query.
    if (noQdv && rs.openQuery(m_principal.banco(),
                              QStringLiteral("SELECT \"NoTag\", \"TituloTag\" FROM \"Tag\" WHERE \"TipoRelac\" = 1"
                                             " AND \"RefQDV\" = ? ORDER BY \"NoTag\""),
                              {noQdv}))
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            Parametros.append({rs.integer(QStringLiteral("NoTag")), rs.text(QStringLiteral("TituloTag"))});
}

void CommandEditor::EscolheControlador(int noQdv)
{
    Controlador = noQdv;
    const QString nome = nomeControlador();
    // Fills the placeholder that ModeloScript left. A controller without a name leaves it in place
    // for a later choice.
    if (Script.contains(QLatin1String("CONTROLADOR")) && !nome.isEmpty())
        Script.replace(QLatin1String("CONTROLADOR"), nome);
    carregaParametros(noQdv);
    // The parameter chosen before belonged to the previous controller's list.
    Parametro = 0;
    Q_EMIT changed();
}

void CommandEditor::EscolheParametro(int noTag)
{
    Parametro = noTag;
    Q_EMIT changed();
}

void CommandEditor::setPosicao(double left, double top)
{
    Left = left;
    Top = top;
    // The live control of an existing object follows at once.
    if (!m_novo && m_indice >= 0) {
        // m_indice counts within one of two lists, so it is valid only with the kind read at
        // opening, not with the look now chosen in Tipo. The bound check covers a list that has
        // become shorter since.
        std::vector<ObjetoComando> &v = m_kindPagina == PageDisplay::Figura ? m_pagina.Image1 : m_pagina.CmdComando;
        if (m_indice < int(v.size())) {
            v[size_t(m_indice)].Left = left;
            v[size_t(m_indice)].Top = top;
            Q_EMIT m_pagina.comandosChanged();
        }
    }
    Q_EMIT changed();
}

// One step is 15 twips: at 1440 twips per inch that is one pixel at 96 dpi. Direction 2 takes Left
// from 20 to 35.
void CommandEditor::Seta(int direcao)
{
    switch (direcao) {
    case 0: setPosicao(Left, Top - 15); break;
    case 1: setPosicao(Left - 15, Top); break;
    case 2: setPosicao(Left + 15, Top); break;
    case 3: setPosicao(Left, Top + 15); break;
    default: break;
    }
}

bool CommandEditor::Procurar()
{
    Dialogs &dialogs = m_principal.dialogs();
    const QString escolhido = EscolheArquivo(dialogs, QString(),
                                             QStringLiteral("*.Bmp|*.Bmp|*.Ico|*.Ico|*.WMF|*.WMF|*.*|*.*"),
                                             QStringLiteral("Bmp"), 0);
    if (escolhido.isEmpty())
        return false;
    const QFileInfo fi(escolhido);
    if (!fi.isFile()) {
        dialogs.inform(QStringLiteral("O arquivo ") + ComAspas(fi.fileName()) + QStringLiteral(" não existe."),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    QImageReader reader(escolhido);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        dialogs.inform(QStringLiteral("Não foi possível ler a figura ") + ComAspas(fi.fileName()) + QLatin1Char('.'),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // The extension is the file's own, whatever dots its folders carry.
    const QString ext = fi.suffix();
    const QDir pasta(m_principal.pasta());
    QString nome;
    for (int k = 0;; ++k) {
        nome = QStringLiteral("Cm") + QString::number(k) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        if (!pasta.exists(nome))
            break;
    }
    if (!QFile::copy(escolhido, pasta.filePath(nome))) {
        dialogs.inform(QStringLiteral("Não foi possível copiar a figura ") + ComAspas(fi.fileName()) +
                           QStringLiteral(" para a pasta da estação."),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // A copy made earlier in this opening is given up.
    if (!FiguraNova.isEmpty())
        QFile::remove(pasta.filePath(FiguraNova));
    FiguraNova = nome;
    Figura = nome;
    Q_EMIT changed();
    return true;
}

bool CommandEditor::OK()
{
    Dialogs &dialogs = m_principal.dialogs();
    // The figure look needs a file, so without one the object is stored as a button.
    if (Figura.isEmpty())
        Tipo = 0;
    if (TipoComando == 3 && PaginaAlvo == 0) {
        dialogs.inform(QStringLiteral("A página para onde deverá mover o comando\nnão foi especificada corretamente!"),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // Only kinds 0 to 2 insist on a controller; a script of kind 4 may be stored with controller
    // 0.
    if (TipoComando <= 2 && Controlador == 0) {
        dialogs.inform(QStringLiteral("Escolha o controlador deste comando em ") + EntreAspas(QStringLiteral("Relação")) +
                           QLatin1Char('.'),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // NoRef has two meanings: the target page for kind 3, the controller for the others. The page
    // also goes into the command text, which is where Abre reads it from.
    QString comando = TipoComando == 4 ? Script : Preview;
    int noRef = Controlador;
    int noTag = m_noTag;
    if (TipoComando == 3) {
        comando = QString::number(PaginaAlvo);
        noRef = PaginaAlvo;
    }
    if (TipoComando == 1)
        noTag = Parametro;
    const QString figura = Figura.isEmpty() ? m_figuraGravada : Figura;

    Database &db = m_principal.banco();
    // SQLite refuses BEGIN inside an open transaction. In that case own is false and neither
    // COMMIT nor ROLLBACK is issued here, leaving the outcome to whoever opened it.
    const bool own = db.exec(QStringLiteral("BEGIN"));
    int no = m_noObjeto;
    bool ok = true;
    if (m_novo) {
        ok = db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") VALUES (?, 2, ?, ?)"),
                     {m_principal.LabPag().toInt(), noTag, noRef});
        // The new key has to be read before the next INSERT, which would change last_insert_rowid.
        RecordSet id;
        ok = ok && id.openQuery(db, QStringLiteral("SELECT last_insert_rowid() AS \"No\"")) && id.hasCurrent();
        if (ok)
            no = id.integer(QStringLiteral("No"));
        // An almost empty row is enough: the UPDATE below then fills new and existing objects
        // alike.
        ok = ok && db.exec(QStringLiteral("INSERT INTO \"Comando\" (\"NoObjeto\") VALUES (?)"), {no});
    } else {
        ok = db.exec(QStringLiteral("UPDATE \"Objeto\" SET \"NoTag\" = ?, \"NoRef\" = ? WHERE \"NoObjeto\" = ?"),
                     {noTag, noRef, no});
    }
    ok = ok && db.exec(QStringLiteral("UPDATE \"Comando\" SET \"Left\" = ?, \"Top\" = ?, \"TipoComando\" = ?, \"Tipo\" = ?,"
                                      " \"Ocorrencia\" = ?, \"Comando\" = ?, \"Figura\" = ? WHERE \"NoObjeto\" = ?"),
                       {Left, Top, TipoComando, Tipo, Ocorrencia.left(50), comando, figura, no});
    if (own) {
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"));
        if (!ok)
            db.exec(QStringLiteral("ROLLBACK"));
    }
    if (!ok) {
        dialogs.inform(QStringLiteral("Não foi possível gravar o comando: ") + db.lastError(), Dialogs::Icon::Exclamation,
                       Titulo);
        return false;
    }
    // The figure replaced goes now, unless another record names it.
    if (!FiguraNova.isEmpty() && !m_figuraGravada.isEmpty() &&
        m_figuraGravada.compare(FiguraNova, Qt::CaseInsensitive) != 0)
        ApagaArquivoSemUso(m_principal, m_figuraGravada, 0, 0);
    // From here the object counts as stored: Fecha keeps the copied picture, and another OK would
    // update this row instead of inserting a second one.
    m_gravado = true;
    m_noObjeto = no;
    m_novo = false;
    return true;
}

void CommandEditor::Fecha()
{
    if (!m_aberto)
        return;
    m_aberto = false;
    // m_gravado is still false when the editor is left without a successful OK, and then the copy
    // has no record naming it.
    if (!m_gravado && !FiguraNova.isEmpty())
        QFile::remove(QDir(m_principal.pasta()).filePath(FiguraNova));
    m_pagina.CarregaComandos();
}
