#include "editors/blockmap.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>

// Placed in Ajuda by TeclaPosicao while a typed position is not yet stored; EnterPosicao clears
// it.
const QString BlockMap::MsgPressioneEnter =
    QStringLiteral("Pressione a tecla ") + EntreAspas(QStringLiteral("Enter")) + QStringLiteral(" para gravar este valor.");

namespace {

const QString Titulo = QStringLiteral("Cadastro dos Controladores");
const QString CrLf = QStringLiteral("\r\n");
const QString NoTag = QStringLiteral("NoTag");
// Longest title, in characters, written to TituloTag. The whole template name still goes to
// TituloOrig, so a name of 26 characters keeps its first 20 in one and all 26 in the other.
constexpr int MaxTitulo = 20;

// A null position becomes an empty text, which keeps it apart from position 0, shown as "0".
QString textoPosicao(const QVariant &v) { return v.isNull() ? QString() : QString::number(v.toLongLong()); }

} // namespace

BlockMap::BlockMap(Database &config, Dialogs &dialogs, const QString &templatePath, QObject *parent)
    : QObject(parent), m_db(config), m_dialogs(dialogs), m_templatePath(templatePath),
      m_binder(std::make_unique<RecordBinder>(m_tag, dialogs, Titulo))
{
}

BlockMap::~BlockMap() = default;

// The description is the field edited through the binder; titles and positions are written by
// adicionaOuAtualiza and EnterPosicao.
void BlockMap::bindDescricao(std::unique_ptr<BoundControl> control)
{
    m_binder->bind(QStringLiteral("DescTag"), std::move(control));
}

// Without a usable template file the lists stay empty and Aviso says why. Items already stored can
// still be chosen, edited and removed, since they live in the other database.
void BlockMap::AbreModelos()
{
    Memorias.clear();
    m_refs.clear();
    Aviso.clear();
    if (!QFileInfo(m_templatePath).isFile() || !m_cfg.open(m_templatePath)) {
        Aviso = QStringLiteral("O arquivo de modelos %1 não foi encontrado; não há modelos de variáveis e parâmetros.")
                    .arg(Files::TemplateDb);
        return;
    }
    QSqlQuery q(m_cfg.connection());
    if (!q.exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY rowid")
                    .arg(m_cfg.quote(QStringLiteral("Descri")), m_cfg.quote(QStringLiteral("RefVar")),
                         m_cfg.quote(QStringLiteral("RefPar")), m_cfg.quote(QStringLiteral("Memoria"))))) {
        Aviso = QStringLiteral("O arquivo de modelos %1 não tem os tipos de memória.").arg(Files::TemplateDb);
        return;
    }
    // Both lists grow in the same pass, so Memorias[i] and m_refs[i] come from the same row.
    // EscolheMemoria depends on this: the third description shown, index 2, uses the references in
    // m_refs[2].
    while (q.next()) {
        Memorias << q.value(0).toString();
        m_refs.append({q.value(1).toInt(), q.value(2).toInt()});
    }
}

// Does not save a pending description; a caller that wants to keep it calls salva first. The block
// choice is kept, but no set is open until abre runs again.
void BlockMap::setControlador(int noQdv)
{
    m_noQdv = noQdv;
    m_noTag = 0;
    m_editado = false;
    // Its items are read by the next block choice.
    m_tag.close();
    m_tipo.close();
    m_itens.clear();
    semItem();
    TxtItem.clear();
    TxtPosicao.clear();
    RemoverHabilitado = false;
    Q_EMIT mudou();
}

// A false result makes the callers of this method keep the current row, so that the pending
// description is not lost.
bool BlockMap::salva() { return m_binder->save(); }

// With m_noQdv at 0, adding, removing and changing positions do nothing until setControlador names
// another controller. The text fields and the item list are left as they are, and mudou is not
// emitted.
void BlockMap::esquece()
{
    // The rows are gone: what the binder held goes with them.
    m_noQdv = 0;
    m_tag.close();
    m_tipo.close();
    m_binder->load();
    m_noTag = 0;
    m_editado = false;
}

void BlockMap::abre()
{
    // Updatable because the title is edited through this set. The sets open with no item chosen,
    // so callers go on with semItem, posicionaPar or both.
    m_tag.openTable(m_db, QStringLiteral("Tag"), RecordSet::Mode::Updatable,
                    QStringLiteral("%1 = ? AND %2 = ?").arg(m_db.quote(QStringLiteral("RefQDV")), m_db.quote(QStringLiteral("TipoRelac"))),
                    {m_noQdv, m_escolha});
    // A snapshot, since TipoQDV is changed by SQL statements only; a change shows here after the
    // set is reopened.
    m_tipo.openTable(m_db, QStringLiteral("TipoQDV"), RecordSet::Mode::Snapshot,
                     QStringLiteral("%1 = ? AND %2 = ?").arg(m_db.quote(QStringLiteral("NoQDV")), m_db.quote(QStringLiteral("Tipo"))),
                     {m_noQdv, m_escolha});
}

// Walks m_tag itself to its end without going through the binder, so pending text must be saved or
// dropped before, and semItem or posicionaPar must follow.
void BlockMap::leItens()
{
    m_itens.clear();
    for (m_tag.moveFirst(); !m_tag.eof(); m_tag.moveNext())
        m_itens.append({m_tag.integer(NoTag), m_tag.text(QStringLiteral("TituloTag"))});
}

// No item current: the description and the template name blank.
void BlockMap::semItem()
{
    // Going to the last row first makes one moveNext enough to stand past the end, where no row is
    // current. Loading the binder there blanks its control without saving, so anything worth
    // keeping must be saved earlier.
    m_tag.moveLast();
    m_tag.moveNext();
    m_binder->load();
    m_noTag = 0;
    TituloOrig.clear();
    UltimoValor.clear();
}

void BlockMap::EscolheBloco(int escolha)
{
    // Must come before abre, which replaces the row that the description belongs to.
    if (!salva())
        return;
    // Any value other than 1 means the variables block.
    m_escolha = escolha == 1 ? 1 : 0;
    m_editado = false;
    // 1.
    TxtItem.clear();
    TxtPosicao.clear();
    // 2. and 3.
    abre();
    leItens();
    semItem();
    // The first title is only displayed. m_noTag stays 0, so EditaItem, Atualizar and Remover have
    // no item to act on until one is chosen.
    if (!m_itens.isEmpty())
        TxtItem = m_itens.first().titulo;
    Q_EMIT mudou();
}

// Makes the pair current in both sets. False means the binder refused the move, and m_noTag and
// the texts then stay as they were. A key that is not found is no failure: the set stands past its
// end and the result is still true, so callers ask hasCurrent before reading fields.
bool BlockMap::posicionaPar(int noTag)
{
    const bool moved = m_binder->moveTo([noTag](RecordSet &rs) {
        if (!rs.findFirst([noTag](const RecordSet &r) { return r.integer(NoTag) == noTag; })) {
            rs.moveLast();
            rs.moveNext();
        }
    });
    if (!moved)
        return false;
    m_noTag = noTag;
    m_editado = false;
    // No control is bound to m_tipo, so it can move directly; past its end, the original title and
    // last value become empty.
    if (!m_tipo.findFirst([noTag](const RecordSet &r) { return r.integer(NoTag) == noTag; })) {
        m_tipo.moveLast();
        m_tipo.moveNext();
    }
    TituloOrig = m_tipo.hasCurrent() ? m_tipo.text(QStringLiteral("TituloOrig")) : QString();
    UltimoValor = m_tipo.hasCurrent() ? m_tipo.text(QStringLiteral("UL")) : QString();
    return true;
}

// The index counts within m_itens, in the order leItens read them. Anything outside, such as -1
// for no selection, changes nothing.
void BlockMap::EscolheItem(int index)
{
    if (index < 0 || index >= m_itens.size())
        return;
    if (!posicionaPar(m_itens[index].noTag))
        return;
    RemoverHabilitado = true;
    TxtItem = m_itens[index].titulo;
    TxtPosicao = m_tipo.hasCurrent() ? textoPosicao(m_tipo.value(QStringLiteral("PBloco"))) : QString();
    avisoPosicao();
    Q_EMIT mudou();
}

// Only warns through Ajuda and blocks nothing. A position shared with another item is reported
// first; the block size is checked only when there is no such clash.
void BlockMap::avisoPosicao()
{
    Ajuda.clear();
    if (m_noTag == 0 || !m_tipo.hasCurrent() || m_tipo.isNull(QStringLiteral("PBloco")))
        return;
    const int pos = m_tipo.integer(QStringLiteral("PBloco"));
    const int noTag = m_noTag;
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = ? AND %4 = ? AND %5 <> ?")
                  .arg(m_db.quote(QStringLiteral("TipoQDV")), m_db.quote(QStringLiteral("NoQDV")), m_db.quote(QStringLiteral("Tipo")),
                       m_db.quote(QStringLiteral("PBloco")), m_db.quote(NoTag)));
    // The values follow the order of the question marks. The last one leaves the item itself out
    // of the count, which would otherwise never be 0 for a stored position.
    for (const QVariant &v : {QVariant(m_noQdv), QVariant(m_escolha), QVariant(pos), QVariant(noTag)})
        q.addBindValue(v);
    if (q.exec() && q.next() && q.value(0).toInt() > 0) {
        Ajuda = QStringLiteral("Atenção: a posição %1 também é de outro item deste bloco.").arg(pos);
        return;
    }
    QSqlQuery t(m_db.connection());
    // The size is kept per controller, in one column for variables and another for parameters.
    t.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                  .arg(m_db.quote(m_escolha == 0 ? QStringLiteral("QtdVar") : QStringLiteral("QtdPar")),
                       m_db.quote(QStringLiteral("QDV")), m_db.quote(QStringLiteral("NoQDV"))));
    t.addBindValue(m_noQdv);
    // Positions count from 0: in a block of 10 elements, 9 is the last that fits and 10 gives the
    // warning. A null size skips the check.
    if (t.exec() && t.next() && !t.value(0).isNull() && pos >= t.value(0).toInt())
        Ajuda = QStringLiteral("Atenção: a posição %1 está além do tamanho do bloco (%2 elementos).")
                    .arg(pos)
                    .arg(t.value(0).toInt());
}

void BlockMap::EditaItem()
{
    if (m_noTag == 0)
        return;
    // From here the next Adicionar or Atualizar stores the edited title and description instead of
    // using a template.
    m_editado = true;
    AdicionarHabilitado = true;
}

void BlockMap::EditaTitulo(const QString &text)
{
    TxtItem = text;
    EditaItem();
}

// Empties both template lists before reading, so an invalid index simply leaves them empty with no
// template chosen.
void BlockMap::EscolheMemoria(int index)
{
    m_variaveis.clear();
    m_parametros.clear();
    m_variavel = m_parametro = -1;
    TxtVariavel.clear();
    TxtParametro.clear();
    m_memoria = index >= 0 && index < m_refs.size() ? index : -1;
    if (m_memoria >= 0 && m_cfg.isOpen()) {
        // Reads one template table into one list. The two tables differ only in their names and in
        // the name and position columns; ref selects the rows of the chosen memory type.
        const auto le = [this](const char *table, const char *nome, const char *pos, int ref, QList<Modelo> &out) {
            QSqlQuery q(m_cfg.connection());
            q.prepare(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = ? ORDER BY rowid")
                          .arg(m_cfg.quote(QString::fromUtf8(nome)), m_cfg.quote(QStringLiteral("Descrição")),
                               m_cfg.quote(QString::fromUtf8(pos)), m_cfg.quote(QString::fromUtf8(table)),
                               m_cfg.quote(QStringLiteral("memória"))));
            q.addBindValue(ref);
            if (q.exec())
                while (q.next())
                    out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
        };
        le("CfgVar", "CfgNomeVar", "CfgPBloco", m_refs[m_memoria].refVar, m_variaveis);
        le("CfgPar", "ParNome", "ParPBloco", m_refs[m_memoria].refPar, m_parametros);
    }
    Q_EMIT mudou();
}

void BlockMap::EscolheVariavel(int index)
{
    if (m_noQdv == 0 || index < 0 || index >= m_variaveis.size())
        return;
    // Variable and parameter exclude each other: adicionaOuAtualiza takes any non-empty
    // TxtVariavel as a variable, so the side not chosen must be empty.
    TxtParametro.clear();
    m_parametro = -1;
    if (m_escolha != 0)
        EscolheBloco(0);
    AdicionarHabilitado = true;
    m_variavel = index;
    TxtVariavel = m_variaveis[index].nome;
    Q_EMIT mudou();
}

void BlockMap::EscolheParametro(int index)
{
    if (m_noQdv == 0 || index < 0 || index >= m_parametros.size())
        return;
    TxtVariavel.clear();
    m_variavel = -1;
    if (m_escolha != 1)
        EscolheBloco(1);
    AdicionarHabilitado = true;
    m_parametro = index;
    // Shown cut to 20 characters, which is why DigitaParametro also accepts the cut form;
    // variables are shown whole.
    TxtParametro = m_parametros[index].nome.left(MaxTitulo);
    Q_EMIT mudou();
}

// Looks for a template with exactly the typed name; of equal names the first wins. Without a match
// the index stays -1 and adicionaOuAtualiza adds nothing. The block is not switched here, unlike
// in EscolheVariavel.
void BlockMap::DigitaVariavel(const QString &text)
{
    TxtVariavel = text;
    TxtParametro.clear();
    m_parametro = -1;
    m_variavel = -1;
    for (int i = 0; i < m_variaveis.size(); ++i)
        if (m_variaveis[i].nome == text) {
            m_variavel = i;
            break;
        }
}

void BlockMap::DigitaParametro(const QString &text)
{
    TxtParametro = text;
    TxtVariavel.clear();
    m_variavel = -1;
    m_parametro = -1;
    // Either form matches: a name of 25 characters is found by its first 20 or by all 25. If two
    // names share the first 20, the cut text selects the earlier one.
    for (int i = 0; i < m_parametros.size(); ++i)
        if (m_parametros[i].nome.left(MaxTitulo) == text || m_parametros[i].nome == text) {
            m_parametro = i;
            break;
        }
}

void BlockMap::Adicionar() { adicionaOuAtualiza(0); }
void BlockMap::Atualizar() { adicionaOuAtualiza(1); }

// operacao 0 inserts a new pair from the template, 1 overwrites the current pair with it. While an
// item is being edited both do the same: they store its title and description and return.
void BlockMap::adicionaOuAtualiza(int operacao)
{
    if (m_noQdv == 0)
        return;
    // 1. The edited item: its title and description.
    if (m_editado) {
        TxtVariavel.clear();
        TxtParametro.clear();
        m_variavel = m_parametro = -1;
        m_editado = false;
        // Kept aside because semItem sets m_noTag to 0 before posicionaPar needs the key.
        const int noTag = m_noTag;
        if (m_tag.hasCurrent() && m_tag.edit()) {
            m_tag.setValue(QStringLiteral("TituloTag"), TxtItem.left(MaxTitulo));
            if (!m_tag.update())
                m_tag.cancelUpdate();
        }
        // The description goes with it (written only when it changed).
        m_binder->save();
        // Reopening brings the new title into the list, but loses the current row, which is then
        // found again by its key.
        abre();
        leItens();
        semItem();
        posicionaPar(noTag);
        TxtItem = m_tag.hasCurrent() ? m_tag.text(QStringLiteral("TituloTag")) : QString();
        Q_EMIT mudou();
        return;
    }
    // 2. A template must be current: an empty field, or a typed name that
    // is no template of the chosen memory type, adds nothing.
    const bool variavel = !TxtVariavel.isEmpty();
    // Typed text may match no template, so a filled field is not enough; the index must also lie
    // within its list. This also guarantees a non-empty list for the modulo below.
    const bool temModelo = variavel ? m_variavel >= 0 && m_variavel < m_variaveis.size()
                                    : !TxtParametro.isEmpty() && m_parametro >= 0 && m_parametro < m_parametros.size();
    if (!temModelo) {
        if (operacao == 0)
            m_dialogs.inform(QStringLiteral("O item a ser adicionado não existe!") + CrLf +
                                 QStringLiteral("Selecione em 'Adicionar' e 'Tipo'") + CrLf +
                                 QStringLiteral("um novo conjunto de itens."),
                             Dialogs::Icon::Exclamation, QStringLiteral("Operação ilegal!"));
        return;
    }
    if (operacao == 1 && m_noTag == 0)
        return;
    const Modelo m = variavel ? m_variaveis[m_variavel] : m_parametros[m_parametro];
    const int tipo = variavel ? 0 : 1;
    // 3. and 4. The pair, in one transaction.
    if (!salva())
        return;
    const QString tag = m_db.quote(QStringLiteral("Tag"));
    const QString tipoQdv = m_db.quote(QStringLiteral("TipoQDV"));
    const auto q = [this](const char *n) { return m_db.quote(QString::fromUtf8(n)); };
    int noTag = m_noTag;
    bool ok = m_db.exec(QStringLiteral("BEGIN"));
    if (ok && operacao == 0) {
        QSqlQuery ins(m_db.connection());
        ins.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?)")
                        .arg(tag, q("RefQDV"), q("TipoRelac"), q("TituloTag"), q("DescTag")));
        for (const QVariant &v : {QVariant(m_noQdv), QVariant(tipo), QVariant(m.nome.left(MaxTitulo)), QVariant(m.descricao)})
            ins.addBindValue(v);
        ok = ins.exec();
        // The key the database gave the Tag row links the two halves, so this insert has to come
        // before the one into TipoQDV.
        noTag = ok ? ins.lastInsertId().toInt() : 0;
        ok = ok && m_db.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
                                 .arg(tipoQdv, q("NoQDV"), q("NoTag"), q("Tipo"), q("PBloco"), q("TituloOrig")),
                             {m_noQdv, noTag, tipo, m.posicao, m.nome});
    } else if (ok) {
        // The type is written too, since a typed template may belong to the other block: replacing
        // a variable with a parameter changes TipoRelac and Tipo from 0 to 1 and moves the item
        // there.
        ok = m_db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ? WHERE %5 = ?")
                           .arg(tag, q("TituloTag"), q("DescTag"), q("TipoRelac"), q("NoTag")),
                       {m.nome.left(MaxTitulo), m.descricao, tipo, noTag}) &&
             m_db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ? WHERE %5 = ? AND %6 = ?")
                           .arg(tipoQdv, q("PBloco"), q("Tipo"), q("TituloOrig"), q("NoTag"), q("NoQDV")),
                       {m.posicao, tipo, m.nome, noTag, m_noQdv});
    }
    ok = ok && m_db.exec(QStringLiteral("COMMIT"));
    if (!ok) {
        // Read before the ROLLBACK, which runs through the same database object and could replace
        // the message.
        const QString erro = m_db.lastError();
        // BEGIN itself may have failed, and then there is nothing to roll back.
        if (m_db.inTransaction())
            m_db.exec(QStringLiteral("ROLLBACK"));
        m_dialogs.inform(QStringLiteral("Não foi possível gravar o item no bloco; nada foi alterado.") + CrLf + erro,
                         Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    // 5. The next template of the list, as if picked.
    if (variavel) {
        // Lets repeated presses of Adicionar walk through the list, wrapping at the end: with 3
        // templates, index 2 is followed by 0.
        m_variavel = (m_variavel + 1) % int(m_variaveis.size());
        TxtVariavel = m_variaveis[m_variavel].nome;
    } else {
        m_parametro = (m_parametro + 1) % int(m_parametros.size());
        TxtParametro = m_parametros[m_parametro].nome.left(MaxTitulo);
    }
    // 6. The item just stored, by its key.
    if (m_escolha != tipo)
        m_escolha = tipo;
    // Opened after m_escolha took the stored type, since the filter uses it; otherwise a pair
    // written to the other block would not be in the sets.
    abre();
    leItens();
    semItem();
    posicionaPar(noTag);
    TxtItem = m_tag.hasCurrent() ? m_tag.text(QStringLiteral("TituloTag")) : QString();
    TxtPosicao = m_tipo.hasCurrent() ? textoPosicao(m_tipo.value(QStringLiteral("PBloco"))) : QString();
    RemoverHabilitado = true;
    avisoPosicao();
    Q_EMIT mudou();
}

void BlockMap::Remover()
{
    if (m_noQdv == 0 || m_noTag == 0)
        return;
    const QString titulo = m_tag.hasCurrent() ? m_tag.text(QStringLiteral("TituloTag")) : QString();
    // 1.
    if (m_dialogs.message(QStringLiteral("Confirma remover ") + ComAspas(titulo) + QStringLiteral("?"),
                          Dialogs::Buttons::YesNo, Dialogs::Icon::Question, QStringLiteral("Remover")) !=
        Dialogs::Answer::Yes)
        return;
    // 2.
    TxtItem.clear();
    TituloOrig.clear();
    // 3. The pair, in one transaction.
    const int noTag = m_noTag;
    bool ok = m_db.exec(QStringLiteral("BEGIN")) &&
              m_db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_db.quote(QStringLiteral("Tag")), m_db.quote(NoTag)),
                        {noTag}) &&
              m_db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                            .arg(m_db.quote(QStringLiteral("TipoQDV")), m_db.quote(NoTag), m_db.quote(QStringLiteral("NoQDV"))),
                        {noTag, m_noQdv}) &&
              m_db.exec(QStringLiteral("COMMIT"));
    if (!ok) {
        const QString erro = m_db.lastError();
        if (m_db.inTransaction())
            m_db.exec(QStringLiteral("ROLLBACK"));
        m_dialogs.inform(QStringLiteral("Não foi possível remover o item; nada foi removido.") + CrLf + erro,
                         Dialogs::Icon::Exclamation, Titulo);
    }
    // 4. The deleted pair's unsaved description goes with it.
    abre();
    m_binder->load();
    leItens();
    semItem();
    TxtItem = m_itens.isEmpty() ? QString() : m_itens.first().titulo;
    TxtPosicao.clear();
    RemoverHabilitado = false;
    Q_EMIT mudou();
}

// Moves through positions and shows the item found there; it writes no position. If several items
// share one, the first in the set is shown.
void BlockMap::SpinPosicao(int delta)
{
    if (m_noQdv == 0)
        return;
    // The fraction is dropped before the step, so 12.7 with a delta of 1 gives 13. The result
    // stays within 1 and 30000: stepping down from 1 gives 1 again.
    const qint64 v = qBound(qint64(1), qint64(std::trunc(ValorNumerico(TxtPosicao))) + delta, qint64(30000));
    TxtPosicao = QString::number(v);
    RemoverHabilitado = true;
    Ajuda.clear();
    // The item at that position, with its tag; none when the position is free.
    if (m_tipo.findFirst([v](const RecordSet &r) { return !r.isNull(QStringLiteral("PBloco")) && r.integer(QStringLiteral("PBloco")) == v; })) {
        const int noTag = m_tipo.integer(NoTag);
        if (posicionaPar(noTag)) {
            TxtItem = m_tag.hasCurrent() ? m_tag.text(QStringLiteral("TituloTag")) : QString();
            avisoPosicao();
            Q_EMIT mudou();
            return;
        }
    }
    // The position is free, or the move was refused. The item is blanked only once its description
    // is saved; the new position stays displayed either way.
    if (salva()) {
        semItem();
        TxtItem.clear();
    }
    Q_EMIT mudou();
}

void BlockMap::TeclaPosicao()
{
    Ajuda = MsgPressioneEnter;
    Q_EMIT mudou();
}

// Stores the typed position of the current item after a check and a confirmation. An invalid
// number or the answer No brings the stored position back.
void BlockMap::EnterPosicao()
{
    Ajuda.clear();
    if (m_noQdv == 0 || m_noTag == 0 || !m_tipo.hasCurrent()) {
        Q_EMIT mudou();
        return;
    }
    const QString stored = textoPosicao(m_tipo.value(QStringLiteral("PBloco")));
    // Digits with an optional decimal part: "12", "12." and "12.9" pass, the last stored as 12,
    // while an empty text, "-1" and "1e3" are refused.
    static const QRegularExpression inteiro(QStringLiteral("^\\d+(\\.\\d*)?$"));
    const QString t = TxtPosicao.trimmed();
    const double v = std::trunc(ValorNumerico(t));
    if (!inteiro.match(t).hasMatch() || v > 30000) {
        m_dialogs.inform(QStringLiteral("O campo \"Posição\" aceita um número inteiro de 0 a 30000."),
                         Dialogs::Icon::Exclamation, Titulo);
        TxtPosicao = stored;
        Q_EMIT mudou();
        return;
    }
    if (m_dialogs.message(QStringLiteral("Confirma alteração da posição no bloco?"), Dialogs::Buttons::YesNo,
                          Dialogs::Icon::Exclamation, QStringLiteral("Gravar")) == Dialogs::Answer::No) {
        TxtPosicao = stored;
        Q_EMIT mudou();
        return;
    }
    const int noTag = m_noTag;
    if (m_db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %4 = ?")
                      .arg(m_db.quote(QStringLiteral("TipoQDV")), m_db.quote(QStringLiteral("PBloco")), m_db.quote(NoTag),
                           m_db.quote(QStringLiteral("NoQDV"))),
                  {int(v), noTag, m_noQdv})) {
        // The snapshot still holds the old position, and reopening it loses the current row, so
        // the item is looked up again. m_tag is not touched, so a description being edited stays
        // pending.
        m_tipo.reopen();
        m_tipo.findFirst([noTag](const RecordSet &r) { return r.integer(NoTag) == noTag; });
    } else {
        m_dialogs.inform(QStringLiteral("Não foi possível gravar a posição.") + CrLf + m_db.lastError(),
                         Dialogs::Icon::Exclamation, Titulo);
    }
    // Shows what the set holds: the new position after a successful write, the old one after a
    // failed write. The warning is worked out afterwards, so a clash is reported once stored, not
    // prevented.
    TxtPosicao = m_tipo.hasCurrent() ? textoPosicao(m_tipo.value(QStringLiteral("PBloco"))) : stored;
    avisoPosicao();
    Q_EMIT mudou();
}
