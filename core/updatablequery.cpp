/*
 * Lets the rows of a SELECT be edited and written back to the tables they came from. openQuery()
 * has prepareSources() add the rowid columns and describeSources() map each result column to an
 * entry of m_sources, or to -1 when it is read-only. Edits wait in m_pending; updateSources()
 * groups them by source, writes them by rowid in one transaction or savepoint, and rereads the
 * written rows. removeFromSource() deletes by rowid, but for a single source. The steps share
 * m_sources, m_columnSource and m_origins, whose indexes must stay in step.
 */
#include "core/database.h"

#include "core/sqlitehandle.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <sqlite3.h>

#include <map>

// Record sets on a SELECT opened for editing: the FROM list is read to add
// each table's rowid to the statement, and the engine tells which table and
// column every field of the result comes from.

namespace {

// A token of a SELECT statement, enough to find its FROM list.
struct Token
{
    // Quoted is a name in "", `` or []; Text is a string literal in single quotes, which
    // readFromList() does not accept as a table or alias.
    enum Kind { Word, Quoted, Text, Punct } kind;
    QString text; // a quoted identifier without its quotes
    qsizetype begin;
    qsizetype end;
};

// Splits the statement in one pass, dropping spaces and comments. Positions are offsets into the
// original text, so the caller can cut the statement at a token without rebuilding it.
QList<Token> tokenize(const QString &sql)
{
    QList<Token> out;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype e = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment runs to the end of the statement instead of looping or
            // reading past it.
            i = e < 0 ? n : e + 2;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            const qsizetype b = i++;
            QString text;
            while (i < n) {
                if (sql[i] == close) {
                    // A doubled closing quote stands for one quote inside the text: 'a''b' gives
                    // a'b as one token. Square brackets have no such escape, so the first ] ends
                    // the name.
                    if (close != u']' && i + 1 < n && sql[i + 1] == close) {
                        text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += sql[i++];
            }
            out.push_back({c == u'\'' ? Token::Text : Token::Quoted, text, b, i});
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$') {
            const qsizetype b = i;
            // isLetterOrNumber() accepts accented letters, so an unquoted name such as Animação
            // stays one word.
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'$'))
                ++i;
            out.push_back({Token::Word, sql.mid(b, i - b), b, i});
        } else {
            out.push_back({Token::Punct, QString(c), i, i + 1});
            ++i;
        }
    }
    return out;
}

// Quoted names fail this test, so a column written "From" or "Order" is not taken for the keyword.
bool isWord(const Token &t, const char *w) { return t.kind == Token::Word && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }

bool isAnyWord(const Token &t, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (isWord(t, w))
            return true;
    return false;
}

// These words end a table item and also cannot be its alias: without them, in "A LEFT JOIN B",
// LEFT would be read as the alias of A.
const std::initializer_list<const char *> joinWords = {"JOIN", "NATURAL", "LEFT", "RIGHT", "FULL", "INNER", "OUTER", "CROSS"};
const std::initializer_list<const char *> endWords = {"WHERE", "ORDER", "LIMIT"};
const std::initializer_list<const char *> refusedWords = {"GROUP", "HAVING", "WINDOW", "UNION", "INTERSECT", "EXCEPT", "VALUES"};

struct FromList
{
    qsizetype selectEnd = -1; // where the rowid columns go
    QList<std::pair<QString, QString>> tables; // (table, name to use for it in the statement)
    QStringList subqueries;                   // aliases of subqueries: never written
};

// Reads the FROM list of a plain SELECT; false (with why) for a statement
// whose rows cannot be traced back to table rows.
bool readFromList(const QString &sql, FromList &out, QString &why)
{
    const QList<Token> t = tokenize(sql);
    qsizetype i = 0;
    if (t.isEmpty() || !isWord(t[0], "SELECT")) {
        why = QStringLiteral("a consulta não é um SELECT");
        return false;
    }
    i = 1;
    if (i < t.size() && isWord(t[i], "DISTINCT")) {
        why = QStringLiteral("uma consulta DISTINCT não é atualizável");
        return false;
    }
    // ALL has to stay directly after SELECT, so the insertion point moves behind it: for "SELECT
    // ALL x" selectEnd is 10, for "SELECT x" it is 6.
    if (i < t.size() && isWord(t[i], "ALL"))
        ++i;
    out.selectEnd = t[i - 1].end;
    // Counting parentheses skips the FROM of a subquery among the columns: in "SELECT (SELECT
    // max(x) FROM A), y FROM B" the list found is the one with B.
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (t[i].kind == Token::Punct && t[i].text == u"(")
            ++depth;
        else if (t[i].kind == Token::Punct && t[i].text == u")")
            --depth;
        else if (depth == 0 && isWord(t[i], "FROM"))
            break;
    }
    if (i >= t.size()) {
        why = QStringLiteral("a consulta não lê nenhuma tabela");
        return false;
    }
    ++i;
    auto name = [&](qsizetype k) { return t[k].kind == Token::Word || t[k].kind == Token::Quoted; };
    while (i < t.size()) {
        // One item of the list: a table (schema.table) or a subquery, and its alias.
        QString table;
        bool subquery = false;
        if (t[i].kind == Token::Punct && t[i].text == u"(") {
            subquery = true;
            // Runs to the parenthesis that closes the subquery, so nested ones and function calls
            // inside it do not end it early.
            int d = 0;
            for (; i < t.size(); ++i) {
                if (t[i].kind == Token::Punct && t[i].text == u"(")
                    ++d;
                else if (t[i].kind == Token::Punct && t[i].text == u")" && --d == 0)
                    break;
            }
            ++i;
        } else if (name(i)) {
            table = t[i].text;
            ++i;
            // For "main.QDV" the schema is dropped and QDV is kept as the table name.
            if (i + 1 < t.size() && t[i].kind == Token::Punct && t[i].text == u"." && name(i + 1)) {
                table = t[i + 1].text;
                i += 2;
            }
        } else {
            why = QStringLiteral("lista de tabelas não reconhecida");
            return false;
        }
        QString alias;
        if (i < t.size() && isWord(t[i], "AS") && i + 1 < t.size() && name(i + 1)) {
            alias = t[i + 1].text;
            // Takes an alias with AS or without it. "Animação a JOIN Objeto o ON ..." gives the
            // pairs (Animação, a) and (Objeto, o). Words that may follow a table name with another
            // meaning, such as ON or USING, are left for the scan below.
            i += 2;
        } else if (i < t.size() && (t[i].kind == Token::Quoted ||
                                    (t[i].kind == Token::Word && !isAnyWord(t[i], joinWords) &&
                                     !isAnyWord(t[i], endWords) && !isAnyWord(t[i], refusedWords) &&
                                     !isAnyWord(t[i], {"ON", "USING", "INDEXED", "NOT"})))) {
            alias = t[i].text;
            ++i;
        }
        if (subquery)
            out.subqueries << alias;
        else
            out.tables.push_back({table, alias.isEmpty() ? table : alias});
        // Up to the next item: skip a join condition.
        int d = 0;
        // Tells a list that goes on from one that simply ended with the statement.
        bool next = false;
        for (; i < t.size(); ++i) {
            if (t[i].kind == Token::Punct && t[i].text == u"(")
                ++d;
            else if (t[i].kind == Token::Punct && t[i].text == u")")
                --d;
            // Inside parentheses nothing ends the item, so the comma in USING (a, b) or in a
            // function call of an ON condition does not start a new table.
            if (d != 0)
                continue;
            if (isAnyWord(t[i], refusedWords)) {
                why = QStringLiteral("uma consulta agrupada ou composta não é atualizável");
                return false;
            }
            if (isAnyWord(t[i], endWords))
                return true;
            if (t[i].kind == Token::Punct && t[i].text == u",") {
                ++i;
                next = true;
                break;
            }
            if (isAnyWord(t[i], joinWords)) {
                // A join may have several words, as in LEFT OUTER JOIN; they are passed together
                // so that the next item starts at the table name.
                while (i < t.size() && isAnyWord(t[i], joinWords))
                    ++i;
                next = true;
                break;
            }
        }
        if (!next)
            return true;
    }
    return true;
}


} // namespace

// Snapshot mode is handed to the plain overload. In the other modes prepareSources() must run
// first, because it sets the m_select and m_sources that describeSources() reads.
bool RecordSet::openQuery(Database &db, const QString &select, const QVariantList &binds, Mode mode)
{
    if (mode == Mode::Snapshot)
        return openQuery(db, select, binds);
    close();
    m_db = &db;
    m_mode = mode;
    m_table.clear();
    m_binds = binds;
    if (!db.isOpen()) {
        m_error = QStringLiteral("banco de dados fechado");
        return false;
    }
    if (!prepareSources(select) || !load() || !describeSources()) {
        // The message is saved and put back so that the caller gets the reason of the failure
        // whatever close() does to m_error.
        const QString error = m_error;
        close();
        m_error = error;
        return false;
    }
    return true;
}

// Finds the tables of the FROM list and adds, for each, a column with the
// rowid of the row it gave: "SELECT QDV.rowid AS "__rowid__0", ... *".
bool RecordSet::prepareSources(const QString &select)
{
    FromList from;
    QString why;
    if (!readFromList(select, from, why)) {
        m_error = why;
        return false;
    }
    QStringList extra;
    for (const auto &[table, ref] : std::as_const(from.tables)) {
        int uses = 0;
        for (const auto &other : std::as_const(from.tables))
            uses += other.first.compare(table, Qt::CaseInsensitive) == 0 ? 1 : 0;
        // In a self-join a column's table name cannot tell which of the two uses it came from, so
        // neither use becomes a source.
        if (uses != 1 || !m_db->hasTable(table))
            continue; // a view or a table named twice: its fields stay read-only
        // The number in the name is the index the source is about to get in m_sources, not its
        // place in the FROM list. With a view first and a table second, the table still gets
        // __rowid__0. describeSources() relies on this.
        extra << QStringLiteral("%1.rowid AS \"__rowid__%2\"").arg(m_db->quote(ref)).arg(m_sources.size());
        m_sources.push_back({table, -1});
    }
    // With no source there would be no row to write to, so opening fails here with a message
    // rather than at the first edit.
    if (m_sources.empty()) {
        m_error = QStringLiteral("a consulta não lê nenhuma tabela atualizável");
        return false;
    }
    // "SELECT * FROM QDV" becomes "SELECT QDV.rowid AS "__rowid__0", * FROM QDV", quoting of the
    // table name aside. The added columns have no parameter marks, so the caller's bound values
    // keep their positions.
    m_select = select.left(from.selectEnd) + QLatin1Char(' ') + extra.join(QStringLiteral(", ")) +
               QLatin1Char(',') + select.mid(from.selectEnd);
    return true;
}

// Which table and which of its columns each column of the statement reads.
bool RecordSet::describeSources()
{
    // The statement is compiled here just to ask the engine about its columns; it is not stepped,
    // so no rows are read and no parameters need values.
    sqlite3 *h = sqliteHandle(m_db->connection());
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = m_select.toUtf8();
    if (!h || sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        m_error = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QStringLiteral("banco de dados fechado");
        // Finalizing a null statement does nothing, so this also serves when the handle is missing
        // or the SQL did not compile.
        sqlite3_finalize(stmt);
        return false;
    }
    const int count = sqlite3_column_count(stmt);
    // Columns start as read-only (-1) and become writable when a source is found for them.
    m_columnSource.assign(size_t(count), -1);
    m_origins.clear();
    for (int c = 0; c < count; ++c) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        const char *table = sqlite3_column_table_name(stmt, c);
        const char *origin = sqlite3_column_origin_name(stmt, c);
        // Added for each column, before the continue statements below, so that m_origins[c] stays
        // aligned with column c. The origin is the real column name, even where the statement
        // renames it with AS.
        m_origins << (origin ? QString::fromUtf8(origin) : QString());
        if (name.startsWith(QLatin1String("__rowid__"))) {
            // The prefix has 9 characters, so "__rowid__1" gives source 1. The column keeps -1 in
            // m_columnSource: it locates a row and is not a field to edit.
            const int k = name.mid(9).toInt();
            if (k >= 0 && k < int(m_sources.size()))
                m_sources[size_t(k)].rowidColumn = c;
            continue;
        }
        if (!table || !origin)
            continue; // an expression
        for (size_t k = 0; k < m_sources.size(); ++k)
            if (m_sources[k].table.compare(QString::fromUtf8(table), Qt::CaseInsensitive) == 0)
                m_columnSource[size_t(c)] = int(k);
    }
    sqlite3_finalize(stmt);
    return true;
}

// The key made here is what updateSources() later resolves with column(). An unknown field keeps
// the name given, so that the failure message can show it.
QString RecordSet::pendingKey(int column, const QString &name) const
{
    if (column < 0)
        return name;
    // In a join two tables may give fields of one name ("NoQDV"): a change
    // is kept under its table's name so each reaches its own table.
    if (!m_sources.empty() && !m_tables.value(column).isEmpty())
        return m_tables[column] + QLatin1Char('.') + m_names[column];
    return m_names[column];
}

// Copies a table's stored values back into the cached row, so defaults, triggers and type
// conversions of the database show up. Fields from other sources are left alone, and if the row
// cannot be read the old values stay.
void RecordSet::readSourceRow(Row &row, int source)
{
    const Source &s = m_sources[size_t(source)];
    QSqlQuery q(m_db->connection());
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE rowid=?").arg(m_db->quote(s.table)));
    q.addBindValue(row.rec.value(s.rowidColumn));
    if (!q.exec() || !q.next())
        return;
    const QSqlRecord fresh = q.record();
    for (int c = 0; c < int(m_columnSource.size()); ++c)
        if (m_columnSource[size_t(c)] == source) {
            // The fresh record comes from SELECT *, so fields are found by their real column name,
            // not by the name or position they have in the result.
            const int f = fresh.indexOf(m_origins[c]);
            if (f >= 0)
                row.rec.setValue(c, fresh.value(f));
        }
}

// Writes the pending fields of the record being added or edited. A field that is unknown or
// read-only does not stop the others: the writable ones are stored, and the call then returns
// false with the refused fields listed in m_error.
bool RecordSet::updateSources()
{
    if (m_editing == Editing::None || !m_db) {
        m_error = QStringLiteral("o registro não está em edição");
        return false;
    }
    if (m_editing == Editing::Edit && !hasCurrent()) {
        m_error = QStringLiteral("nenhum registro atual para gravar");
        return false;
    }
    // The changed fields, grouped by the table they go to.
    struct Change
    {
        // The three lists run in parallel: columns and values feed the statement in the same
        // order, and keys are the m_pending entries to drop once the write has succeeded.
        QStringList columns;
        QVariantList values;
        QStringList keys;
    };
    std::map<int, Change> changes;
    QStringList failures;
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        const int c = column(it.key());
        const int source = c >= 0 ? m_columnSource[size_t(c)] : -1;
        if (c < 0) {
            failures << QStringLiteral("o campo %1 não existe").arg(it.key());
        } else if (source < 0) {
            failures << QStringLiteral("o campo %1 não pode ser alterado").arg(it.key());
        } else {
            Change &ch = changes[source];
            ch.columns << m_db->quote(m_origins[c]);
            ch.values << Storage::toStored(it.value());
            ch.keys << it.key();
        }
    }
    // An edit without changes ends successfully with no transaction. This holds for Edit but not
    // for Add, where a record with no fields set is still inserted.
    if (m_editing == Editing::Edit && changes.empty() && failures.isEmpty()) {
        cancelUpdate();
        return true;
    }
    // The tables of one record are written all or not at all: the write
    // lock is taken first, and the transaction never outlives this call
    // (inside a caller's transaction, a savepoint).
    const bool own = !m_db->inTransaction();
    if (!m_db->exec(own ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT \"__record__\""))) {
        m_error = m_db->lastError();
        return false;
    }
    auto finish = [&]() {
        if (m_db->exec(own ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE \"__record__\"")))
            return true;
        m_error = m_db->lastError();
        m_db->exec(own ? QStringLiteral("ROLLBACK") : QStringLiteral("ROLLBACK TO \"__record__\""));
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then removes it, so
        // the caller's transaction is left as it was before this call.
        if (!own)
            m_db->exec(QStringLiteral("RELEASE \"__record__\""));
        return false;
    };
    // For a failure before the commit. It undoes what was written, returns false, and leaves
    // m_pending and m_editing as they are, so the caller can correct the values and try again.
    auto abandon = [&](const QString &error) {
        m_db->exec(own ? QStringLiteral("ROLLBACK") : QStringLiteral("ROLLBACK TO \"__record__\""));
        if (!own)
            m_db->exec(QStringLiteral("RELEASE \"__record__\""));
        m_error = error;
        return false;
    };
    QSqlQuery q(m_db->connection());
    if (m_editing == Editing::Add) {
        const Source &s = m_sources.front();
        const Change ch = changes.empty() ? Change{} : changes.begin()->second;
        QString sql;
        // SQL has no INSERT with an empty column list, so a record without values needs the
        // DEFAULT VALUES form.
        if (ch.columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_db->quote(s.table));
        } else {
            QStringList marks;
            for (qsizetype i = 0; i < ch.columns.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_db->quote(s.table), ch.columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        bool ok = q.prepare(sql);
        for (const QVariant &v : ch.values)
            q.addBindValue(v);
        ok = ok && q.exec();
        // The error and the new rowid are read before finish(), which resets the statement. The
        // reset itself must come before the transaction is closed, so that no statement is still
        // active then.
        const QString error = describeError(q.lastError());
        const QVariant rowid = q.lastInsertId();
        q.finish();
        if (!ok)
            return abandon(error);
        if (!finish())
            return false;
        QSqlRecord shape;
        for (const QString &n : std::as_const(m_names))
            shape.append(QSqlField(n));
        Row r{m_nextId++, 0, shape};
        // The rowid goes in first because readSourceRow() uses it to find the new row; fields of
        // other sources remain null.
        r.rec.setValue(s.rowidColumn, rowid);
        readSourceRow(r, 0);
        m_rows.push_back(r);
        m_lastModified = r.id;
        m_editing = Editing::None;
        m_pending.clear();
        // The row is already committed, so editing ends even when some fields were refused. False
        // here reports those fields, not a missing record: repeating the call would not be a
        // retry.
        m_error = failures.join(QStringLiteral("; "));
        return failures.isEmpty();
    }
    Row &row = m_rows[size_t(m_pos)];
    std::vector<int> written;
    for (const auto &[source, ch] : changes) {
        const Source &s = m_sources[size_t(source)];
        const QVariant rowid = row.rec.value(s.rowidColumn);
        // In a LEFT JOIN without a match the rowid is null: there is no row to update in that
        // table, and the changes to the record's other tables are undone too.
        if (rowid.isNull())
            return abandon(QStringLiteral("o registro de %1 não existe").arg(s.table));
        QStringList sets;
        for (const QString &c : ch.columns)
            sets << c + QStringLiteral("=?");
        q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?").arg(m_db->quote(s.table), sets.join(QLatin1Char(','))));
        for (const QVariant &v : ch.values)
            q.addBindValue(v);
        q.addBindValue(rowid);
        const bool ok = q.exec();
        const QString error = describeError(q.lastError());
        const int rows = ok ? q.numRowsAffected() : 0;
        q.finish();
        if (!ok)
            return abandon(error); // every change stays pending
        // The UPDATE ran but matched nothing, so the row was deleted after it was loaded. This
        // counts as a failure, otherwise the edit would be lost silently.
        if (rows == 0)
            return abandon(QStringLiteral("o registro de %1 foi removido").arg(s.table));
        written.push_back(source);
    }
    if (!finish())
        return false;
    // The cached row and the pending fields are touched after the commit has succeeded, so a
    // failed commit leaves both as they were. Dropping the written keys means a second call sends
    // just the refused fields.
    for (int source : written) {
        readSourceRow(row, source);
        for (const QString &k : changes[source].keys)
            m_pending.remove(k);
    }
    if (!written.empty())
        m_lastModified = row.id;
    if (!failures.isEmpty()) {
        m_error = failures.join(QStringLiteral("; "));
        return false; // what could not be written stays pending
    }
    m_editing = Editing::None;
    m_pending.clear();
    m_error.clear();
    return true;
}

bool RecordSet::removeFromSource()
{
    // An edit in progress is dropped first, since the record it belongs to is about to go.
    cancelUpdate();
    if (!isUpdatable() || !hasCurrent()) {
        m_error = QStringLiteral("nenhum registro atual para remover");
        return false;
    }
    // With several sources it would be unclear which table should lose its row, so the call is
    // refused.
    if (m_sources.size() != 1) {
        m_error = QStringLiteral("não é possível remover registros por uma consulta de várias tabelas");
        return false;
    }
    const Source &s = m_sources.front();
    QSqlQuery q(m_db->connection());
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(m_db->quote(s.table)));
    q.addBindValue(m_rows[size_t(m_pos)].rec.value(s.rowidColumn));
    if (!q.exec()) {
        m_error = describeError(q.lastError());
        return false;
    }
    // m_pos is not moved, so it now gives the place of the following row; m_removed records that
    // the current record is gone. A row that someone else already deleted ends up here too,
    // because a DELETE matching nothing is no error.
    m_rows.erase(m_rows.begin() + m_pos);
    m_removed = true;
    return true;
}
