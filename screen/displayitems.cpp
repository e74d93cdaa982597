#include "screen/displayitems.h"

#include "core/database.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "screen/occurrences.h"

#include <QHash>
#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The number at the start of a field ("." as separator); 0 when none.
float valorCampo(const QString &field)
{
    // Finds the longest numeric prefix by hand, because toFloat() rejects a text with anything
    // after the number: "12.5 bar" gives 12.5, while "abc" or a lone "." gives 0.
    const QString t = field.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    bool digits = false;
    while (end < t.size() && t[end].isDigit()) {
        ++end;
        digits = true;
    }
    if (end < t.size() && t[end] == QLatin1Char('.')) {
        ++end;
        while (end < t.size() && t[end].isDigit()) {
            ++end;
            digits = true;
        }
    }
    if (!digits)
        return 0.0f;
    // The exponent counts when at least one digit follows it, so "3e" and "3e+" both read as 3.
    if (end < t.size() && (t[end] == QLatin1Char('e') || t[end] == QLatin1Char('E'))) {
        int e = end + 1;
        if (e < t.size() && (t[e] == QLatin1Char('-') || t[e] == QLatin1Char('+')))
            ++e;
        if (e < t.size() && t[e].isDigit()) {
            while (e < t.size() && t[e].isDigit())
                ++e;
            end = e;
        }
    }
    return t.left(end).toFloat();
}

QLocale local()
{
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}

} // namespace

DisplayItems::DisplayItems(Principal &principal, OccurrenceLog &occurrences)
    : m_principal(principal), m_occurrences(occurrences)
{
}

DisplayItems::~DisplayItems() = default;

QSqlQuery &DisplayItems::preparada(std::unique_ptr<QSqlQuery> &query, const QString &sql)
{
    // Prepared once for the connection, run at every reading.
    const QSqlDatabase db = m_principal.banco().connection();
    if (!query || m_conexao != db.connectionName() || !db.isOpen()) {
        m_consultaItens.reset();
        m_consultaCondicoes.reset();
        m_conexao = db.connectionName();
        query = std::make_unique<QSqlQuery>(db);
        // The callers step through the rows once with next(), so the driver need not keep the rows
        // already passed.
        query->setForwardOnly(true);
        query->prepare(sql);
    }
    return *query;
}

float DisplayItems::InterpolaSimples(float x, float x1, float x2, float y1, float y2)
{
    // Maps x on a straight line from x1..x2 to y1..y2: with 4..20 to 0..100, 12 gives 50. Nothing
    // is clamped, so 24 gives 125. An input range of zero width returns x unconverted, which
    // avoids the division by zero.
    if (x2 - x1 == 0.0f)
        return x;
    return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

QString DisplayItems::FormatoGeral(float v)
{
    // Up to seven significant digits, no trailing zeros; beyond that range
    // the exponent form.
    QString t = local().toString(double(v), 'g', 7);
    // A field "-0" parses to negative zero, which can keep its sign when formatted.
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    return t;
}

QString DisplayItems::FormatoInteiro(float v)
{
    // Rounds down, not towards zero: -2.5 gives -3. The seven digits still apply, so 12345678
    // appears in exponent form.
    return FormatoGeral(std::floor(v));
}

QString DisplayItems::FormatoDecimal(float v)
{
    // The pattern "#.0": one decimal, no digit before the separator for
    // values below one.
    const double r = std::round(double(v) * 10.0) / 10.0;
    const QLocale l = local();
    QString t = l.toString(std::fabs(r), 'f', 1);
    const QString zero = l.zeroDigit() + l.decimalPoint();
    if (t.startsWith(zero))
        t.remove(0, l.zeroDigit().size());
    // The sign comes from the rounded value, so -0.04 shows as ".0" without a minus, while -0.25
    // rounds to -0.3 and shows as "-.3" (with a point as separator).
    if (r < 0)
        t.prepend(l.negativeSign());
    return t;
}

QString DisplayItems::localizacao(int noQdv) const
{
    // The served record answers without a query when it is the controller asked for. Otherwise QDV
    // is read, and a controller not found there gives an empty text.
    if (m_servido && m_servido->hasCurrent() && m_servido->integer(QStringLiteral("NoQDV")) == noQdv)
        return m_servido->text(QStringLiteral("Localização"));
    QSqlQuery q(m_principal.banco().connection());
    q.prepare(QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = ?"));
    q.addBindValue(noQdv);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return {};
}

void DisplayItems::AtualizaItens(int noQdv, int bloco, const QString &texto)
{
    Database &db = m_principal.banco();
    QSqlQuery &q = preparada(m_consultaItens, QStringLiteral(
        "SELECT v.\"NoObjeto\", v.\"TipoCond\", v.\"Converter\", v.\"XMin\", v.\"XMax\", v.\"YMin\", v.\"YMax\", "
        "v.\"Unidade\", v.\"NoCond\", v.\"UltimoAl\", t.\"PBloco\", g.\"TituloTag\", v.\"UltimoReg\", o.\"NoTag\" "
        "FROM \"Objeto\" o JOIN \"VarPar\" v ON v.\"NoObjeto\" = o.\"NoObjeto\" "
        "JOIN \"TipoQDV\" t ON t.\"NoTag\" = o.\"NoTag\" AND t.\"NoQDV\" = ? AND t.\"Tipo\" = ? "
        "JOIN \"Tag\" g ON g.\"NoTag\" = o.\"NoTag\""));
    q.addBindValue(noQdv);
    q.addBindValue(bloco);
    if (!q.exec())
        return;
    struct Linha
    {
        Item item;
        int tipoCond, converter, noCond;
        float xMin, xMax, yMin, yMax;
        QString unidade;
        qint64 pBloco;
        QVariant ultimoReg;
    };
    QList<Linha> linhas;
    while (q.next()) {
        Linha l;
        l.item.noObjeto = q.value(0).toInt();
        l.tipoCond = q.value(1).isNull() ? -1 : q.value(1).toInt();
        l.converter = q.value(2).toInt();
        l.xMin = q.value(3).toFloat();
        l.xMax = q.value(4).toFloat();
        l.yMin = q.value(5).toFloat();
        l.yMax = q.value(6).toFloat();
        l.unidade = q.value(7).toString();
        l.noCond = q.value(8).toInt();
        l.item.ultimoAl = Storage::toBool(q.value(9));
        l.pBloco = q.value(10).toLongLong();
        l.item.tituloTag = q.value(11).toString();
        l.ultimoReg = q.value(12);
        l.item.noQdv = noQdv;
        l.item.noTag = q.value(13).toInt();
        l.item.unidade = l.unidade;
        linhas << l;
    }
    q.finish();
    if (linhas.isEmpty())
        return;
    const QString estacao = localizacao(noQdv);
    // The condition sets are read once a reading, and one stamp serves it.
    std::optional<std::optional<QMultiHash<int, Condicao>>> sets;
    QHash<int, float> campos;
    QString stamp;
    // The changed items and their occurrences are written in one
    // transaction, begun at the first change.
    m_transacao = false;
    m_escrevendo = true;
    const auto grava = [&](const QString &sql, const QVariantList &binds) {
        iniciaTransacao();
        db.exec(sql, binds);
    };
    for (Linha &l : linhas) {
        // A position beyond the block reads as a missing field (0).
        const qint64 campo = std::max<qint64>(l.pBloco, 0) + 1;
        float v = 0.0f;
        if (campo <= std::numeric_limits<int>::max()) {
            // Items often share a tag: each field is read once a reading.
            auto it = campos.constFind(int(campo));
            if (it == campos.constEnd())
                it = campos.insert(int(campo), valorCampo(CampoCsv(texto, int(campo))));
            v = *it;
        }
        if (l.converter == 1 && l.tipoCond != 3)
            v = InterpolaSimples(v, l.xMin, l.xMax, l.yMin, l.yMax);
        QString text;
        switch (l.tipoCond) {
        case 0:
            text = FormatoGeral(v) + l.unidade;
            break;
        case 1:
            text = FormatoInteiro(v) + l.unidade;
            break;
        case 2:
            text = FormatoDecimal(v) + l.unidade;
            break;
        case 3: {
            const bool antes = l.item.ultimoAl;
            if (!sets) {
                sets = condicoes();
                stamp = m_occurrences.CarimboOcorrencia();
            }
            // Without any condition row the item keeps its text.
            if (!*sets || (*sets)->isEmpty())
                continue;
            text = avalia((*sets)->values(l.noCond), v, l.item, estacao, stamp);
            if (antes != l.item.ultimoAl)
                grava(QStringLiteral("UPDATE \"VarPar\" SET \"UltimoAl\" = ? WHERE \"NoObjeto\" = ?"),
                      {l.item.ultimoAl ? 1 : 0, l.item.noObjeto});
            break;
        }
        default:
            continue;
        }
        // A value that matched no row is stored as an empty text, not as no value.
        if (text.isNull())
            text = QLatin1String("");
        if (!l.ultimoReg.isNull() && l.ultimoReg.toString() == text)
            continue;
        // A failure on one item leaves it and goes on with the next.
        grava(QStringLiteral("UPDATE \"VarPar\" SET \"UltimoReg\" = ? WHERE \"NoObjeto\" = ?"),
              {text, l.item.noObjeto});
    }
    m_escrevendo = false;
    if (m_transacao && !db.exec(QStringLiteral("COMMIT")))
        db.exec(QStringLiteral("ROLLBACK"));
    m_transacao = false;
}

void DisplayItems::iniciaTransacao()
{
    Database &db = m_principal.banco();
    // May be called before every write: it does nothing once the transaction is open. If BEGIN
    // fails, m_transacao stays false, the write goes on without a transaction and the next one
    // tries again.
    if (m_escrevendo && !m_transacao && !db.inTransaction())
        m_transacao = db.exec(QStringLiteral("BEGIN"));
}

std::optional<QMultiHash<int, DisplayItems::Condicao>> DisplayItems::condicoes()
{
    QSqlQuery &q = preparada(m_consultaCondicoes,
                             QStringLiteral("SELECT \"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\" "
                                            "FROM \"Condição\" ORDER BY rowid DESC"));
    if (!q.exec())
        return std::nullopt;
    // Read last to first: QMultiHash::values() gives the last inserted first.
    QMultiHash<int, Condicao> all;
    // A NULL Cond becomes -1, which no comparison in avalia accepts; as 0 it would mean "below".
    while (q.next())
        all.insert(q.value(0).toInt(), Condicao{q.value(1).isNull() ? -1 : q.value(1).toInt(), q.value(2).toFloat(),
                                                q.value(3).toString(), Storage::toBool(q.value(4))});
    q.finish();
    return all;
}

// Evaluates a single value, reading the condition sets anew. A changed alarm flag is left in item
// and is not stored in VarPar here.
std::optional<QString> DisplayItems::AvaliaCondicao(int noCond, float valor, Item &item, const QString &localizacao)
{
    const std::optional<QMultiHash<int, Condicao>> all = condicoes();
    if (!all || all->isEmpty())
        return std::nullopt;
    return avalia(all->values(noCond), valor, item, localizacao, m_occurrences.CarimboOcorrencia());
}

QString DisplayItems::avalia(const QList<Condicao> &rows, float valor, Item &item, const QString &localizacao,
                             const QString &stamp)
{
    const auto casa = [valor](const Condicao &r) {
        return (r.cond == 0 && valor < r.comparar) || (r.cond == 1 && valor == r.comparar)
               || (r.cond == 2 && valor > r.comparar);
    };
    // A value that matches an alarm row keeps its item in alarm, even when a
    // wider row without alarm matches it too: otherwise an item held above
    // a high limit would end and raise its alarm at every other reading.
    const bool emAlarme = std::any_of(rows.begin(), rows.end(), [&](const Condicao &r) { return r.alarme && casa(r); });
    QString result;
    bool raised = false;
    bool normalised = false;
    for (const Condicao &r : rows) {
        if (!casa(r))
            continue;
        result = r.mostrar;
        if (m_replay > 0)
            continue; // a replayed reading only shows
        const auto text = [&]() {
            return stamp + QStringLiteral(" [") + localizacao + QStringLiteral("] Ocorrência: \"") + item.tituloTag
                   + QStringLiteral("\" -> ") + r.mostrar;
        };
        const auto evento = [&](OccurrenceEvent::Kind kind, int cor) {
            OccurrenceEvent e;
            e.kind = kind;
            e.linha = text();
            e.cor = cor;
            e.noQdv = item.noQdv;
            e.noTag = item.noTag;
            e.noObjeto = item.noObjeto;
            e.localizacao = localizacao;
            e.tituloTag = item.tituloTag;
            e.condicao = r.mostrar;
            e.valor = valor;
            e.unidade = item.unidade;
            e.valorTexto = FormatoGeral(valor) + item.unidade;
            return e;
        };
        if (r.alarme && !item.ultimoAl && !normalised) {
            item.ultimoAl = true;
            iniciaTransacao();
            m_occurrences.GravaOcorrencia(evento(OccurrenceEvent::Kind::Alarme, 1));
            m_occurrences.AtivaAlarme();
            raised = true;
        } else if (!r.alarme && item.ultimoAl && !raised && !normalised && !emAlarme) {
            item.ultimoAl = false;
            iniciaTransacao();
            m_occurrences.GravaOcorrencia(evento(OccurrenceEvent::Kind::FimAlarme, 2));
            normalised = true;
        }
    }
    return result;
}
