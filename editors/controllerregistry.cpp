#include "editors/controllerregistry.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/maintenance.h"
#include "core/principal.h"
#include "editors/blockmap.h"
#include "schedule/scheduler.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

const QString ControllerRegistry::Titulo = QStringLiteral("Cadastro dos Controladores");

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString NoQDV = QStringLiteral("NoQDV");
// The weekday columns of Varredura, Sunday first; garanteRegistro ticks all seven in a new
// schedule.
const char *const Dias[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};

// The text of a number field for a stored value (empty for none).
QString textoNumero(const QVariant &v)
{
    if (v.isNull())
        return {};
    bool ok = false;
    // Fifteen significant digits hide the tail of binary fractions: 5.0 shows as "5" and 0.1 + 0.2
    // as "0.3". A value that is no number is shown as its own text.
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'g', 15) : v.toString();
}

// Rule 1 of the hour and minute fields.
QString limitaCampo(const QString &text, int max)
{
    // Text within range comes back exactly as typed, so "07" is not rewritten to "7" under the
    // operator's hands. With a maximum of 23, "24" becomes "23" and "-3" becomes "0".
    const double v = std::trunc(ValorNumerico(text));
    if (v > max)
        return QString::number(max);
    if (v < 0)
        return QStringLiteral("0");
    return text;
}

} // namespace

// The record sets stand before the binders because members are built in the order of declaration
// and the binders' constructors take the sets; on destruction the binders go first. The set geral
// has no binder, since leGeral and AtualizaGeral read and write it directly.
struct ControllerRegistry::Records
{
    explicit Records(Dialogs &dialogs)
        : bq(qdv, dialogs, Titulo), bv(vs, dialogs, Titulo), br(varr, dialogs, Titulo)
    {
    }
    RecordSet qdv;
    RecordSet vs;
    RecordSet varr;
    RecordSet geral;
    RecordBinder bq;
    RecordBinder bv;
    RecordBinder br;

    RecordSet &set(Tabela t) { return t == Tabela::QDV ? qdv : t == Tabela::VarSettings ? vs : varr; }
    RecordBinder &binder(Tabela t) { return t == Tabela::QDV ? bq : t == Tabela::VarSettings ? bv : br; }
};

ControllerRegistry::ControllerRegistry(Principal &principal, Hooks hooks, QObject *parent)
    : QObject(parent), m_principal(principal), m_hooks(std::move(hooks)),
      m_rs(std::make_unique<Records>(principal.dialogs())),
      m_bloco(std::make_unique<BlockMap>(principal.banco(), principal.dialogs(),
                                         Files::findFile(QDir(principal.pasta()), Files::TemplateDb)))
{
}

// Defined here because Records is only declared in the class, and its unique_ptr needs the
// complete type to delete it.
ControllerRegistry::~ControllerRegistry() = default;

void ControllerRegistry::bind(Tabela table, const QString &field, std::unique_ptr<BoundControl> control)
{
    // The binder takes over the control, so this plain pointer is taken before the move. It owns
    // nothing and serves validaEstacao, which must read and correct the field before a save.
    if (table == Tabela::QDV && field == QStringLiteral("Estação"))
        m_estacao = control.get();
    m_rs->binder(table).bind(field, std::move(control));
}

int ControllerRegistry::atual() const
{
    // 0 stands for "no controller" throughout this class, so no real NoQDV may be 0.
    return m_rs->qdv.hasCurrent() ? m_rs->qdv.integer(NoQDV) : 0;
}

int ControllerRegistry::indiceAtual() const
{
    const int n = atual();
    for (int i = 0; i < m_lista.size(); ++i)
        if (m_lista[i].noQdv == n)
            return i;
    return -1;
}

void ControllerRegistry::Abre()
{
    Database &db = m_principal.banco();
    // 3. The block tab's memory types.
    m_bloco->AbreModelos();
    // 4. The three record sources, on the main window's current controller.
    m_rs->qdv.openTable(db, QStringLiteral("QDV"), RecordSet::Mode::Updatable);
    m_rs->vs.openTable(db, QStringLiteral("VarSettings"), RecordSet::Mode::Updatable);
    m_rs->varr.openTable(db, QStringLiteral("Varredura"), RecordSet::Mode::Updatable);
    leLista();
    const RecordSet &ca = m_principal.ControladorAtual;
    int n = ca.hasCurrent() ? ca.integer(QStringLiteral("QDV.NoQDV")) : 0;
    bool existe = false;
    for (const Entry &e : std::as_const(m_lista))
        existe = existe || e.noQdv == n;
    // The main window may have no current controller, or one that is not in the list. The first
    // listed takes its place, and 0 remains for an empty table.
    if (!existe)
        n = m_lista.isEmpty() ? 0 : m_lista.first().noQdv;
    posiciona(n);
    // 5. and 6.
    mostraQtd();
    leHoras();
    // 7. A page related to a controller: the fields are editable at once.
    setEditavel(n != 0 && paginaRelacionada());
    // 8. The general settings.
    leGeral();
    // 9. The block tab starts with "Variáveis".
    ReiniciaBloco = true;
    m_bloco->setControlador(n);
    // 10.
    if (m_hooks.CarregaConfigRede)
        m_hooks.CarregaConfigRede();
    Q_EMIT mostrou();
}

bool ControllerRegistry::paginaRelacionada() const
{
    // The page shown is the one LabPag names; before any is shown, the
    // current record of the page list.
    QVariant rel;
    bool ok = false;
    const int noPag = m_principal.LabPag().toInt(&ok);
    if (ok) {
        Database &db = m_principal.banco();
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                      .arg(db.quote(QStringLiteral("Relacionar")), db.quote(QStringLiteral("Pagina")), db.quote(QStringLiteral("NoPag"))));
        q.addBindValue(noPag);
        // A page number without a row leaves rel null, and the page then counts as not related.
        if (q.exec() && q.next())
            rel = q.value(0);
    } else if (m_principal.PaginaAtual.hasCurrent()) {
        rel = m_principal.PaginaAtual.value(QStringLiteral("Relacionar"));
    }
    // "Não relacionar" not ticked: the page is related to a controller.
    return !rel.isNull() && !Storage::toBool(rel);
}

bool ControllerRegistry::validaEstacao()
{
    if (!m_estacao || !m_rs->qdv.hasCurrent())
        return true;
    const QVariant shown = m_estacao->read();
    const QVariant stored = m_rs->qdv.value(QStringLiteral("Estação"));
    // An unchanged value passes whatever it is, so a stored value outside B to Z does not block
    // the other fields from being edited.
    if (shown.toString() == stored.toString())
        return true;
    // Blanks and case are forgiven: " c" is accepted and written back to the field as "C", so that
    // the binder saves the corrected letter.
    const QString t = shown.toString().trimmed().toUpper();
    if (t.size() == 1 && t[0] >= QLatin1Char('B') && t[0] <= QLatin1Char('Z')) {
        if (t != shown.toString())
            m_estacao->write(t);
        return true;
    }
    m_principal.dialogs().inform(QStringLiteral("O campo \"Estação\" aceita uma letra de B a Z."),
                                 Dialogs::Icon::Exclamation, Titulo);
    // Putting the stored value back removes the refused one from what the next save would write.
    m_estacao->write(stored);
    return false;
}

bool ControllerRegistry::salvaTudo()
{
    // The result can be ignored: after a refusal the field shows the stored value again, and the
    // rest is still worth saving.
    validaEstacao();
    // Stops at the first failure. Sets saved before it stay saved, the later ones keep their
    // pending edits, and false tells the caller not to move to another controller.
    return m_rs->bv.save() && m_rs->bq.save() && m_rs->br.save() && m_bloco->salva();
}

void ControllerRegistry::leLista()
{
    Database &db = m_principal.banco();
    RecordSet rs;
    m_lista.clear();
    if (rs.openQuery(db, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY rowid")
                             .arg(db.quote(NoQDV), db.quote(QStringLiteral("Localização")), db.quote(QStringLiteral("QDV"))))) {
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            m_lista.append({rs.integer(NoQDV), rs.text(QStringLiteral("Localização"))});
    }
    Q_EMIT listaMudou();
}

bool ControllerRegistry::garanteRegistro(Tabela table, int noQdv)
{
    // Looks only at the current record, not at the whole table. The caller must know that the
    // controller has no record elsewhere: posiciona has searched for it, and AdicionaNovo has only
    // just created the number.
    RecordSet &rs = m_rs->set(table);
    if (rs.hasCurrent() && rs.integer(NoQDV) == noQdv)
        return true;
    // A controller without its link settings or schedule gets them with the
    // defaults of a new controller.
    return m_rs->binder(table).addRecord([table, noQdv](RecordSet &r) {
        r.setValue(NoQDV, noQdv);
        if (table == Tabela::VarSettings) {
            // The two arrays go together by index: COM and Bit start at 1, the other six at 0. A
            // new column needs an entry in both and a higher loop bound.
            const int valores[] = {1, 0, 0, 1, 0, 0, 0, 0};
            const char *const campos[] = {"COM", "Velocidade", "Paridade", "Bit", "StopBit", "Echo", "Modo", "Pulso"};
            for (int i = 0; i < 8; ++i)
                r.setValue(QString::fromLatin1(campos[i]), valores[i]);
        } else {
            // This branch takes every table other than VarSettings and writes columns of
            // Varredura, so the method must not be called for QDV.
            r.setValue(QStringLiteral("Tipo"), 0);
            r.setValue(QStringLiteral("Periodo"), 5);
            for (const char *d : Dias)
                r.setValue(QString::fromLatin1(d), true);
        }
    });
}

// Makes the controller's records current in VarSettings, QDV and Varredura,
// in this order, without saving (the caller saved); 0: the first records.
bool ControllerRegistry::posiciona(int noQdv)
{
    for (Tabela t : {Tabela::VarSettings, Tabela::QDV, Tabela::Varredura}) {
        RecordSet &rs = m_rs->set(t);
        if (noQdv == 0)
            rs.moveFirst();
        else if (!rs.findFirst([noQdv](const RecordSet &r) { return r.integer(NoQDV) == noQdv; })) {
            // Stepping past the last record leaves none current. The binder then loads an empty
            // state instead of the controller shown before, whose fields could otherwise be edited
            // under the wrong number.
            rs.moveLast();
            rs.moveNext();
        }
        m_rs->binder(t).load();
        // Missing link settings and schedules are created on the way, but not a QDV record, which
        // is the controller itself. With an empty QDV table nothing is created.
        if (noQdv != 0 && t != Tabela::QDV && m_rs->qdv.recordCount() > 0)
            garanteRegistro(t, noQdv);
    }
    // Says only that a number was asked for, not that its records were found.
    return noQdv != 0;
}

void ControllerRegistry::mostraQtd()
{
    const RecordSet &q = m_rs->qdv;
    // These three texts have no binder. Reading them again throws away what was typed but not yet
    // stored by AtualizaBloco.
    TxtQtdVar = textoNumero(q.value(QStringLiteral("QtdVar")));
    TxtQtdPar = textoNumero(q.value(QStringLiteral("QtdPar")));
    TxtQtdHist = textoNumero(q.value(QStringLiteral("QtdHist")));
}

void ControllerRegistry::setEditavel(bool on)
{
    if (m_editavel == on)
        return;
    m_editavel = on;
    Q_EMIT editavelMudou(on);
}

bool ControllerRegistry::Seleciona(int noQdv)
{
    // 1. and 2.
    TxtQtdVar.clear();
    TxtQtdPar.clear();
    TxtQtdHist.clear();
    if (m_lista.isEmpty()) {
        Q_EMIT mostrou();
        return false;
    }
    // 3.
    setEditavel(true);
    // 4. Pending edits of the controller shown go first.
    if (!salvaTudo()) {
        // The save was refused, so the same controller stays on show and the counts cleared above
        // are filled in again.
        mostraQtd();
        Q_EMIT mostrou();
        return false;
    }
    posiciona(noQdv);
    // 5. to 7.
    leHoras();
    ReiniciaBloco = true;
    // Asks for the number actually reached: if noQdv was not found, the block map gets 0 rather
    // than a controller without a record.
    m_bloco->setControlador(atual());
    mostraQtd();
    Q_EMIT mostrou();
    return true;
}

QString ControllerRegistry::TituloNovo(const QList<Entry> &lista)
{
    // Starts after the number of entries and goes up past titles in use: with three controllers,
    // one of them titled "Controlador: 4", the result is "Controlador: 5".
    for (qsizetype n = lista.size() + 1;; ++n) {
        const QString t = QStringLiteral("Controlador: %1").arg(n);
        bool usado = false;
        for (const Entry &e : lista)
            usado = usado || e.titulo == t;
        if (!usado)
            return t;
    }
}

bool ControllerRegistry::AdicionaNovo()
{
    const bool vazio = m_lista.isEmpty();
    const int antes = atual();
    if (!salvaTudo())
        return false;
    const QString titulo = TituloNovo(m_lista);
    if (!m_rs->bq.addRecord([&titulo](RecordSet &r) {
            r.setValue(QStringLiteral("Localização"), titulo);
            r.setValue(QStringLiteral("Estação"), QStringLiteral("B"));
            r.setValue(QStringLiteral("Identificador"), QStringLiteral("7391"));
            r.setValue(QStringLiteral("Descrição"),
                       QStringLiteral("Localização:") + CrLf + QStringLiteral("Tipo:") + CrLf +
                           QStringLiteral("Descrição:") + CrLf + QStringLiteral("Obs.:") + CrLf);
        })) {
        posiciona(antes);
        return false;
    }
    const int novo = atual();
    garanteRegistro(Tabela::VarSettings, novo);
    garanteRegistro(Tabela::Varredura, novo);
    leLista();
    // The new controller is the one shown, so what the operator types next
    // goes to it.
    Seleciona(novo);
    ReiniciaBloco = true;
    return true;
}

void ControllerRegistry::EscolheMemoria(int index)
{
    m_bloco->EscolheMemoria(index);
    // A controller without element counts takes them from the memory type's
    // block map, so its readings match at once; counts the operator stored
    // stay, and those taken from another memory type in this dialog follow
    // the new one.
    RecordSet &q = m_rs->qdv;
    const int n = atual();
    if (n == 0 || !q.hasCurrent())
        return;
    const auto semContagem = [&q](const char *campo) {
        const QVariant v = q.value(QString::fromLatin1(campo));
        return v.isNull() || v.toInt() == 0;
    };
    if (!m_qtdDoModelo.contains(n) && !(semContagem("QtdVar") && semContagem("QtdPar")))
        return;
    const auto elementos = [](const QList<BlockMap::Modelo> &modelos) {
        int n = 0;
        for (const BlockMap::Modelo &m : modelos)
            n = std::max(n, m.posicao + 1);
        return n;
    };
    const int var = elementos(m_bloco->Variaveis());
    const int par = elementos(m_bloco->Parametros());
    if (var == 0 && par == 0)
        return;
    bool ok = q.edit();
    if (ok) {
        q.setValue(QStringLiteral("QtdVar"), var);
        q.setValue(QStringLiteral("QtdPar"), par);
        ok = q.update();
        if (!ok)
            q.cancelUpdate();
    }
    if (ok)
        m_qtdDoModelo.insert(n);
    mostraQtd();
    Q_EMIT mostrou();
}

QCoro::Task<bool> ControllerRegistry::Remove()
{
    const int n = atual();
    if (n == 0 || m_removendo)
        co_return false;
    m_removendo = true;
    QPointer<ControllerRegistry> self(this);
    // Nothing of this can be undone: the operator says yes first, knowing
    // how many readings go with the controller.
    QString titulo;
    for (const Entry &e : std::as_const(m_lista))
        if (e.noQdv == n)
            titulo = e.titulo;
    QFuture<qint64> contagem = QtConcurrent::run(contaLeituras, historicoGravacao(), n);
    const qint64 quantas = co_await contagem;
    if (!self)
        co_return false;
    if (m_principal.dialogs().message(PerguntaRemover(titulo, quantas), Dialogs::Buttons::YesNoDefaultNo,
                                      Dialogs::Icon::Exclamation, Titulo) != Dialogs::Answer::Yes ||
        !self || atual() != n) {
        if (self)
            m_removendo = false;
        co_return false;
    }
    Database &db = m_principal.banco();
    // The configuration records in one transaction: a failure leaves the
    // controller whole.
    const struct
    {
        const char *table;
        const char *field;
    } passos[] = {{"Tag", "RefQDV"}, {"TipoQDV", "NoQDV"}, {"VarrDef", "NoQDV"},
                  {"QDV", "NoQDV"},  {"VarSettings", "NoQDV"}, {"Varredura", "NoQDV"}};
    bool ok = db.exec(QStringLiteral("BEGIN"));
    QString erro = ok ? QString() : db.lastError();
    bool ocupado = !ok && db.lastErrorBusy();
    for (const auto &p : passos) {
        if (!ok)
            break;
        ok = db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                         .arg(db.quote(QString::fromUtf8(p.table)), db.quote(QString::fromUtf8(p.field))),
                     {n});
        if (!ok) {
            erro = db.lastError();
            ocupado = db.lastErrorBusy();
        }
    }
    // The readings go in a second step, on the history database: what is
    // left of them is recorded with the configuration's delete, so a removal
    // cut short there is finished at the next start.
    if (ok) {
        ok = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 INTEGER)")
                         .arg(db.quote(Maintenance::PendingRemovals), db.quote(NoQDV))) &&
             db.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(db.quote(Maintenance::PendingRemovals), db.quote(NoQDV)),
                     {n});
        if (!ok) {
            erro = db.lastError();
            ocupado = db.lastErrorBusy();
        }
    }
    if (ok) {
        ok = db.exec(QStringLiteral("COMMIT"));
        if (!ok) {
            erro = db.lastError();
            ocupado = db.lastErrorBusy();
        }
    }
    if (!ok) {
        if (db.inTransaction())
            db.exec(QStringLiteral("ROLLBACK"));
        qWarning().noquote() << "remoção do controlador recusada:" << erro;
        m_principal.dialogs().inform(
            QStringLiteral("Não foi possível remover o controlador; nada foi removido.") + CrLf +
                (ocupado ? QStringLiteral("O banco de dados está em uso por outro programa.") : erro),
            Dialogs::Icon::Exclamation, Titulo);
        m_removendo = false;
        co_return false;
    }
    m_removidos.insert(n);

    // The dialog's views: the removed controller's unsaved edits go with it,
    // and the first remaining controller is shown in all three.
    m_bloco->esquece();
    for (Tabela t : {Tabela::VarSettings, Tabela::QDV, Tabela::Varredura}) {
        m_rs->set(t).reopen();
        m_rs->set(t).moveFirst();
        m_rs->binder(t).load();
    }
    leLista();
    m_rs->qdv.moveFirst();
    const int primeiro = m_rs->qdv.hasCurrent() ? m_rs->qdv.integer(NoQDV) : 0;
    if (primeiro != 0) {
        // The selecting steps, on it.
        setEditavel(true);
        posiciona(primeiro);
        leHoras();
        m_bloco->setControlador(primeiro);
        mostraQtd();
    } else {
        setEditavel(false);
        posiciona(0);
        m_horas.clear();
        Q_EMIT horasMudaram();
        m_bloco->setControlador(0);
        TxtQtdVar.clear();
        TxtQtdPar.clear();
        TxtQtdHist.clear();
    }
    ReiniciaBloco = true;
    Q_EMIT mostrou();

    // Then its readings.
    const bool leituras = co_await removeLeituras(n);
    m_removendo = false;
    co_return leituras;
}

QString ControllerRegistry::PerguntaRemover(const QString &localizacao, qint64 leituras)
{
    return QStringLiteral("Remover o controlador \"%1\" e suas %2 leituras? Esta operação não pode ser desfeita.")
        .arg(localizacao, QString::number(leituras));
}

QString ControllerRegistry::historicoGravacao() const
{
    // While an archive is in view the readings are in the current history
    // put aside, never in the archive's copy.
    return Files::historyDatabases(QDir(m_principal.pasta())).write;
}

qint64 ControllerRegistry::contaLeituras(const QString &path, int noQdv)
{
    if (!QFileInfo(path).isFile())
        return 0;
    Database h;
    if (!h.open(path))
        return 0;
    h.setBusyTimeout(Database::LongBusyTimeout);
    QSqlQuery q(h.connection());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(h.quote(QStringLiteral("Leitura")), h.quote(NoQDV)));
    q.addBindValue(noQdv);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

QCoro::Task<bool> ControllerRegistry::removeLeituras(int noQdv)
{
    // One statement, on a worker thread: all of the readings go or none, and
    // the window keeps answering meanwhile. The readings store keeps the new
    // readings it meets the lock with waiting in memory, as for any lock of
    // the history database.
    QPointer<ControllerRegistry> self(this);
    QFuture<QString> f = QtConcurrent::run(&Maintenance::deleteReadings, historicoGravacao(), noQdv);
    const QString erro = co_await f;
    if (!self)
        co_return erro.isEmpty();
    if (erro.isEmpty()) {
        Database &db = m_principal.banco();
        db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(db.quote(Maintenance::PendingRemovals), db.quote(NoQDV)), {noQdv});
    } else {
        qWarning().noquote() << "leituras do controlador removido não apagadas:" << erro;
        m_principal.dialogs().inform(QStringLiteral("O controlador foi removido, mas as suas leituras não puderam "
                                                    "ser apagadas do histórico (%1); elas serão apagadas no "
                                                    "próximo início do programa.")
                                         .arg(Files::HistoryDb),
                                     Dialogs::Icon::Exclamation, Titulo);
    }
    co_return erro.isEmpty();
}

void ControllerRegistry::SaiLocalizacao()
{
    if (!m_rs->bq.changedFields().contains(QStringLiteral("Localização")))
        return;
    // The save below writes every pending field of QDV, not just the title, so the station letter
    // has to be checked first.
    validaEstacao();
    m_rs->bq.save();
    // The list holds its own copy of the titles and would go on showing the old one.
    leLista();
}

std::optional<int> ControllerRegistry::NumeroInteiro(const QString &text, int min, int max)
{
    // Decimals are cut before the range check: 12.7 gives 12, and -0.5 gives 0 and passes a
    // minimum of 0. Checking the range while the value is still a double keeps huge numbers from
    // overflowing the int.
    const double v = std::trunc(ValorNumerico(text));
    if (v < min || v > max)
        return std::nullopt;
    return int(v);
}

bool ControllerRegistry::AtualizaBloco()
{
    RecordSet &q = m_rs->qdv;
    if (!q.hasCurrent())
        return false;
    struct Campo
    {
        QString *texto;
        const char *campo;
        const char *rotulo;
    } campos[] = {{&TxtQtdVar, "QtdVar", "Número de Elementos do bloco de variáveis"},
                  {&TxtQtdPar, "QtdPar", "Número de Elementos do bloco de parâmetro"},
                  {&TxtQtdHist, "QtdHist", "Número de Elementos do bloco de histórico"}};
    // Accepted values are gathered first and stored together in one edit. One bad field does not
    // hold back the others: with 100, -5 and 200 the first and third are stored, and the second is
    // reported and shown with its stored value again.
    QVariantMap valores;
    for (const Campo &c : campos) {
        const QString campo = QString::fromLatin1(c.campo);
        const std::optional<int> v = NumeroInteiro(*c.texto, 0, 30000);
        if (v) {
            valores.insert(campo, *v);
            continue;
        }
        m_principal.dialogs().inform(QStringLiteral("O campo \"%1\" aceita um número inteiro de 0 a 30000.")
                                         .arg(QString::fromUtf8(c.rotulo)),
                                     Dialogs::Icon::Exclamation, Titulo);
        *c.texto = textoNumero(q.value(campo));
    }
    // When all three were refused there is nothing to write, and the messages already shown are
    // enough.
    bool ok = !valores.isEmpty() && q.edit();
    if (ok) {
        for (auto it = valores.constBegin(); it != valores.constEnd(); ++it)
            q.setValue(it.key(), it.value());
        ok = q.update();
        // Ends the edit that failed, so that the record set is not left in the middle of it.
        if (!ok)
            q.cancelUpdate();
    }
    if (!ok && !valores.isEmpty())
        m_principal.dialogs().inform(QStringLiteral("Não foi possível gravar o número de elementos dos blocos."),
                                     Dialogs::Icon::Exclamation, Titulo);
    // Shows what the record now holds, whether the write succeeded or not.
    mostraQtd();
    Q_EMIT mostrou();
    // True means that the accepted values were stored; one refused field among them does not make
    // it false, unlike in AtualizaGeral.
    return ok;
}

void ControllerRegistry::leGeral()
{
    RecordSet &g = m_rs->geral;
    g.openTable(m_principal.banco(), QStringLiteral("Geral"), RecordSet::Mode::Updatable);
    // Only the first record of Geral is used, here and in AtualizaGeral.
    g.moveFirst();
    TxtIniModem = g.text(QStringLiteral("IniModem"));
    TxtTempoanim = textoNumero(g.value(QStringLiteral("Tempoanim")));
    ChkAtualiza = g.boolean(QStringLiteral("atualiza"));
    ChkAddLeitura = g.boolean(QStringLiteral("AddLeitura"));
}

bool ControllerRegistry::AtualizaGeral()
{
    RecordSet &g = m_rs->geral;
    const std::optional<int> tempo = NumeroInteiro(TxtTempoanim, 0, 60000);
    if (!tempo) {
        m_principal.dialogs().inform(
            QStringLiteral("O campo \"Velocidade da Animação (em milisegundos)\" aceita um número inteiro de 0 a 60000."),
            Dialogs::Icon::Exclamation, Titulo);
        TxtTempoanim = textoNumero(g.value(QStringLiteral("Tempoanim")));
    }
    // An empty Geral table gets its record on the first store.
    bool ok = g.hasCurrent() ? g.edit() : g.addNew();
    if (ok) {
        g.setValue(QStringLiteral("IniModem"), TxtIniModem);
        // A refused speed leaves the column out of the edit, so the stored value stays while the
        // other settings are still written.
        if (tempo)
            g.setValue(QStringLiteral("Tempoanim"), *tempo);
        g.setValue(QStringLiteral("AddLeitura"), ChkAddLeitura);
        g.setValue(QStringLiteral("atualiza"), ChkAtualiza);
        ok = g.update();
        if (!ok)
            g.cancelUpdate();
        else if (!g.hasCurrent())
            g.gotoBookmark(g.lastModified());
    }
    if (!ok)
        m_principal.dialogs().inform(QStringLiteral("Não foi possível gravar as configurações gerais."),
                                     Dialogs::Icon::Exclamation, Titulo);
    leGeral();
    // False can also mean that only the speed was refused and the rest was stored.
    return ok && tempo.has_value();
}

void ControllerRegistry::leHoras()
{
    m_horas.clear();
    const int n = atual();
    if (n != 0) {
        Database &db = m_principal.banco();
        QSqlQuery q(db.connection());
        // The rowid goes along with each hour so that RemoveHora can delete exactly the row shown,
        // whatever its text looks like.
        q.prepare(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3 = ? ORDER BY %1")
                      .arg(db.quote(QStringLiteral("Hora")), db.quote(QStringLiteral("VarrDef")), db.quote(NoQDV)));
        q.addBindValue(n);
        if (q.exec())
            while (q.next()) {
                // A stored value that does not read as a time is listed as it is, so the operator
                // can still see and remove it.
                const QTime t = Storage::toTime(q.value(1));
                m_horas.append({t.isValid() ? t.toString(QStringLiteral("hh:mm")) : q.value(1).toString(),
                                q.value(0).toLongLong()});
            }
    }
    Q_EMIT horasMudaram();
}

void ControllerRegistry::MudaHora(const QString &text) { TxtHora = limitaCampo(text, 23); }
void ControllerRegistry::MudaMinuto(const QString &text) { TxtMinuto = limitaCampo(text, 59); }

void ControllerRegistry::TeclaCampo(Campo campo, int delta)
{
    QString &t = campo == Campo::Hora ? TxtHora : TxtMinuto;
    // The sum goes through the same limits as typing, so the fields stop at their ends and do not
    // wrap: 23 plus 1 stays 23, and minute 59 plus 1 stays 59 without advancing the hour.
    const QString novo = QString::number(qint64(std::trunc(ValorNumerico(t))) + delta);
    if (campo == Campo::Hora)
        MudaHora(novo);
    else
        MudaMinuto(novo);
}

ControllerRegistry::Campo ControllerRegistry::Spin(int delta)
{
    TeclaCampo(alvoSpin, delta);
    return alvoSpin;
}

bool ControllerRegistry::IncluiHora()
{
    const int n = atual();
    if (n == 0)
        return false;
    // Going through total minutes gives one fixed form: hour 7 and minute 5 make 425, written as
    // "07:05". The search for duplicates below compares texts and relies on this form.
    const qint64 m = qint64(std::trunc(ValorNumerico(TxtHora))) * 60 + qint64(std::trunc(ValorNumerico(TxtMinuto)));
    const QString hora = QStringLiteral("%1:%2")
                             .arg(m / 60, 2, 10, QLatin1Char('0'))
                             .arg(m % 60, 2, 10, QLatin1Char('0'));
    Database &db = m_principal.banco();
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = ?")
                  .arg(db.quote(QStringLiteral("VarrDef")), db.quote(NoQDV), db.quote(QStringLiteral("Hora"))));
    q.addBindValue(n);
    q.addBindValue(hora);
    // An hour already listed for this controller and a failed query both end here, with the list
    // unchanged.
    if (!q.exec() || !q.next() || q.value(0).toInt() > 0)
        return false;
    const bool ok = db.exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                                .arg(db.quote(QStringLiteral("VarrDef")), db.quote(NoQDV), db.quote(QStringLiteral("Hora"))),
                            {n, hora});
    leHoras();
    return ok;
}

bool ControllerRegistry::RemoveHora(int index)
{
    // Refuses the -1 of an empty selection as well as an index beyond the list. After a removal
    // leHoras rebuilds the list, so indexes held by the caller are no longer valid.
    if (atual() == 0 || index < 0 || index >= m_horas.size())
        return false;
    Database &db = m_principal.banco();
    const bool ok = db.exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(db.quote(QStringLiteral("VarrDef"))),
                            {m_horas[index].rowid});
    leHoras();
    return ok;
}

// Works out the time from its arguments and the clock, and for type 2 also from the hours loaded
// by leHoras; it stores nothing. An invalid QDateTime means that there is no next reading: no day
// ticked, no usable hour or period, or another type.
QDateTime ControllerRegistry::ProximaLeitura(int tipo, int periodo, const std::array<bool, 7> &dias) const
{
    const QDateTime agora = m_principal.clock().now();
    const QDate hoje = agora.date();
    // Qt numbers the days from Monday 1 to Sunday 7; the remainder turns Sunday into index 0 and
    // leaves the others as they are.
    const auto marcado = [&dias](const QDate &d) { return dias[size_t(d.dayOfWeek() % 7)]; };
    if (tipo == 1) {
        const int p = ScanScheduler::MinutosPeriodo(periodo);
        if (p <= 0)
            return {};
        // Eight days, not seven: when only today's weekday is ticked and today has no time left, k
        // = 7 finds the same weekday next week.
        for (int k = 0; k <= 7; ++k) {
            const QDate d = hoje.addDays(k);
            if (!marcado(d))
                continue;
            // On a later day the periodic readings start at midnight.
            if (k > 0)
                return QDateTime(d, QTime(0, 0));
            // Today's times are counted from the start of the current hour: at 10:20 with a period
            // of 15 minutes, 10:15 has passed and 10:30 is returned. At 23:50 with 30 minutes the
            // next step falls on tomorrow, so the loop ends and the next ticked day decides.
            const QDateTime hora(hoje, QTime(agora.time().hour(), 0));
            for (int i = 1; i * p <= 24 * 60; ++i) {
                const QDateTime c = hora.addSecs(qint64(i) * p * 60);
                if (c.date() != hoje)
                    break;
                if (c > agora)
                    return c;
            }
        }
        return {};
    }
    if (tipo == 2) {
        QList<QTime> horas;
        for (const Hora &h : m_horas) {
            const QTime t = QTime::fromString(h.texto, QStringLiteral("hh:mm"));
            if (t.isValid())
                horas << t;
        }
        // Taking the first hour later than now is right only in ascending order. At 14:00 on a
        // Monday, with 08:00 and 13:00 listed and only Monday ticked, today gives nothing and k =
        // 7 returns 08:00 of next Monday.
        std::sort(horas.begin(), horas.end());
        for (int k = 0; k <= 7; ++k) {
            const QDate d = hoje.addDays(k);
            if (!marcado(d))
                continue;
            for (const QTime &t : std::as_const(horas))
                if (QDateTime(d, t) > agora)
                    return QDateTime(d, t);
        }
    }
    return {};
}

bool ControllerRegistry::Fecha()
{
    // Closing twice is harmless: the second call repeats neither the hooks nor the refresh.
    if (m_fechado)
        return true;
    // 1. Pending edits.
    if (!salvaTudo())
        return false;
    // Set only after the save succeeded, so a refused closing can be tried again.
    m_fechado = true;
    m_rs->bq.close();
    m_rs->bv.close();
    m_rs->br.close();
    // 2.
    if (m_hooks.AtualizaVarredura)
        m_hooks.AtualizaVarredura();
    // 3.
    m_principal.CarregaGeral();
    // 4. The main window's view of the controllers, on the one it showed.
    RecordSet &ca = m_principal.ControladorAtual;
    // Read before reopen, which may lose the current record.
    const int antes = ca.hasCurrent() ? ca.integer(QStringLiteral("QDV.NoQDV")) : 0;
    if (ca.isOpen())
        ca.reopen();
    // A number removed in this session is not looked for, even if the table holds it again; the
    // first controller is taken then, as it is when the old one cannot be found.
    if (antes == 0 || m_removidos.contains(antes) ||
        !ca.findFirst([antes](const RecordSet &r) { return r.integer(QStringLiteral("QDV.NoQDV")) == antes; }))
        ca.moveFirst();
    // 5.
    if (m_hooks.GravaConfigRede)
        m_hooks.GravaConfigRede();
    return true;
}
