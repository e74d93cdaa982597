/*
 * Converts values between Qt types and the forms kept in SQLite, runs statements on a named
 * QSqlDatabase connection, and holds query results in memory as rows that can be walked, searched
 * and edited. A Database registers its connection name on opening and gives it back on closing; a
 * RecordSet only points to a Database, which must therefore outlive its use by the set. Loading
 * copies the rows of the statement, and moves and searches then work on that copy. A change
 * gathers in m_pending until update() writes it by rowid and reads the row back. Failures come
 * back as false, with the text and the busy flag stored beside each other.
 */
#include "core/database.h"

#include "core/sqlitehandle.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include <sqlite3.h>

namespace Storage {

// Used on the values bound by exec, load and update, so that what is written and what is compared
// have the same form. Types without a case of their own are bound as they come.
QVariant toStored(const QVariant &v)
{
    if (v.isNull())
        return v;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QString::fromLatin1(DateTimeFormat));
    case QMetaType::QDate:
        // A plain date gets midnight: 5 March 2024 becomes "2024-03-05 00:00:00", which sorts and
        // compares as text with full date-times.
        return QDateTime(v.toDate(), QTime(0, 0)).toString(QString::fromLatin1(DateTimeFormat));
    case QMetaType::QTime:
        // Seconds are dropped: 08:15:42 is stored as "08:15".
        return v.toTime().toString(QString::fromLatin1(TimeFormat));
    default:
        return v;
    }
}

// Null is false. Text is true when it is "true" in any case or a number other than zero, so " 1 "
// and "-1" are true while "0", "" and "yes" are false. Other types go by their numeric value.
bool toBool(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    return v.toDouble() != 0;
}

QDateTime toDateTime(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString s = v.toString().trimmed();
    // A text must match one whole format. "2024-03-05 14:30" fails the first and is taken by the
    // second; a date alone reads as midnight. Text that fits none gives an invalid QDateTime, not
    // an error.
    for (const char *f : {DateTimeFormat, "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(s, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

QTime toTime(const QVariant &v)
{
    if (v.isNull())
        return {};
    const QString s = v.toString().trimmed();
    // "H:mm" is there for hours of a single digit, such as "8:05".
    for (const char *f : {TimeFormat, "HH:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(s, QString::fromLatin1(f));
        if (t.isValid())
            return t;
    }
    // A text that holds a full date-time still yields its time of day, and a date alone yields
    // 00:00.
    const QDateTime d = toDateTime(v);
    return d.isValid() ? d.time() : QTime();
}

} // namespace Storage

namespace {
// Connection names are shared by the whole process, so each Database takes a number of its own.
// The counter is atomic to keep the names distinct when objects are made on several threads; no
// other data depends on it, so relaxed order is enough.
QAtomicInt connectionCounter;
} // namespace

bool Database::isBusy(const QSqlError &error)
{
    if (error.type() == QSqlError::NoError)
        return false;
    bool ok = false;
    // The low byte of an extended SQLite code is its primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY. An error without a numeric code leaves ok false and is not
    // counted as busy.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // primary code of an extended one
    return ok && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

// Sets both members together, so that lastErrorBusy() speaks of the same failure as lastError().
void Database::fail(const QSqlError &error)
{
    m_error = describeError(error);
    m_busy = isBusy(error);
}

void Database::setBusyTimeout(int ms)
{
    // A negative value becomes 0, at which SQLite does not wait at all and a statement that meets
    // a lock fails at once. The value is kept even with no connection open, and open() applies it.
    m_busyTimeout = qMax(0, ms);
    applyBusyTimeout();
}

void Database::applyBusyTimeout()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    // The false argument looks the connection up without opening it, here and wherever the name is
    // looked up below.
    if (sqlite3 *handle = sqliteHandle(QSqlDatabase::database(m_name, false)))
        sqlite3_busy_timeout(handle, m_busyTimeout);
}

// Only the name is made here; the connection exists from open() on, and the same name serves each
// later opening.
Database::Database() : m_name(QStringLiteral("vtx-db-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {}

Database::~Database() { close(); }

bool Database::open(const QString &path, bool create)
{
    // Frees the connection name before it is registered again. m_error must also start empty,
    // since further down a text in it is what marks the opening as failed.
    close();
    m_error.clear();
    m_busy = false;
    const QFileInfo fi(path);
    // SQLite creates a missing file by itself when it opens one, so the absence has to be caught
    // before that.
    if (!create && !fi.exists()) {
        m_error = QStringLiteral("O arquivo %1 não foi encontrado.").arg(path);
        return false;
    }
    {
        // The inner block destroys db and the query before removeDatabase() runs below: Qt needs
        // every copy of a connection and every query on it gone by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Connect options take effect only when the connection opens, so they are set before
        // db.open().
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeout));
        if (!db.open()) {
            // The message is ours alone; the engine's own text goes to the
            // log output for whoever looks into it.
            qWarning("%s: %s", qPrintable(path), qPrintable(describeError(db.lastError())));
            m_error = QStringLiteral("Não foi possível abrir o arquivo %1.").arg(path);
            m_busy = isBusy(db.lastError());
        } else {
            // A double-quoted name that matches no column must be an error,
            // never read as a text literal (SQLite's default): a missing
            // field then fails its statement instead of reading its name.
            if (sqlite3 *handle = sqliteHandle(db)) {
                sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
                sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
                sqlite3_busy_timeout(handle, m_busyTimeout);
            }
            // The first read tells whether the file is a database at all.
            QSqlQuery q(db);
            // SQLite reads nothing from the file while opening it, so db.open() succeeds even on a
            // plain text file; this is the statement that fails there.
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
                qWarning("%s: %s", qPrintable(path), qPrintable(describeError(q.lastError())));
                // A lock of another program is no fault of the file.
                m_busy = isBusy(q.lastError());
                if (m_busy)
                    m_error = QStringLiteral("O arquivo %1 está bloqueado por outro programa.").arg(path);
                else
                    m_error = QStringLiteral("O arquivo %1 não é um banco de dados válido.").arg(path);
            } else {
                // A file left in WAL mode keeps that mode between openings, so the rollback
                // journal is asked for each time. The synchronous level belongs to the connection
                // and has to be set on every opening too.
                q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
                q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            }
        }
    }
    if (!m_error.isEmpty()) {
        // The name is registered even when opening failed. Removing it makes isOpen() false and
        // leaves the name free for another try.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
        return false;
    }
    m_path = path;
    return true;
}

// Does nothing when no connection is registered, so it may be called repeatedly. Queries and
// copies obtained through connection() must be gone first, as they stop working once the
// connection is removed. m_error stays readable.
void Database::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
    m_path.clear();
}

bool Database::isOpen() const { return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen(); }

QSqlDatabase Database::connection() const { return QSqlDatabase::database(m_name, false); }

// Values are bound by position, the first to the first "?". The SQLite driver takes one statement
// at a time, which is why execScript() splits its text before coming here.
bool Database::exec(const QString &sql, const QVariantList &binds)
{
    if (!isOpen()) {
        m_error = QStringLiteral("banco de dados fechado");
        m_busy = false;
        return false;
    }
    QSqlQuery q(connection());
    if (!q.prepare(sql)) {
        fail(q.lastError());
        return false;
    }
    for (const QVariant &b : binds)
        q.addBindValue(Storage::toStored(b));
    if (!q.exec()) {
        fail(q.lastError());
        return false;
    }
    m_error.clear();
    m_busy = false;
    return true;
}

bool Database::execScript(const QString &script)
{
    // Statements end with ";" at the end of a line; "--" starts a comment line.
    // The whole script is one transaction: all of it or nothing.
    QString current;
    QStringList statements;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        // Lines gather until one ends in ";", so a three-line CREATE TABLE becomes a single
        // statement. The ";" must be the last thing on its line: two statements written on one
        // line would stay joined and fail.
        current += line + QLatin1Char('\n');
        if (line.endsWith(QLatin1Char(';'))) {
            statements << current.trimmed();
            current.clear();
        }
    }
    // The last statement of the script may lack its ";".
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    // SQLite does not nest BEGIN, so this fails when a transaction is already open on the
    // connection. The script must not contain transaction statements of its own either.
    if (!exec(QStringLiteral("BEGIN")))
        return false;
    for (const QString &st : statements)
        if (!exec(st)) {
            // The ROLLBACK goes through exec(), which overwrites the error state, so the cause of
            // the failure is set aside and put back afterwards.
            const QString error = m_error;
            const bool busy = m_busy;
            exec(QStringLiteral("ROLLBACK"));
            m_error = error;
            m_busy = busy;
            return false;
        }
    return exec(QStringLiteral("COMMIT"));
}

QString Database::quote(const QString &identifier) const
{
    QSqlDatabase db = connection();
    if (db.isValid() && db.driver())
        return db.driver()->escapeIdentifier(identifier, QSqlDriver::TableName);
    // Without a usable driver the name is quoted in the standard SQL way, inner quotes doubled:
    // a"b becomes "a""b".
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

bool Database::hasTable(const QString &table) const
{
    if (!isOpen())
        return false;
    QSqlQuery q(connection());
    // Only real tables count, not views, and the name matches without regard to ASCII case, as
    // SQLite itself treats table names.
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"));
    q.addBindValue(table);
    return q.exec() && q.next();
}


bool Database::inTransaction() const
{
    // The state is asked of the engine, not tracked here, so a BEGIN issued through connection()
    // is seen as well. SQLite turns autocommit off for as long as a transaction is open.
    sqlite3 *h = isOpen() ? sqliteHandle(connection()) : nullptr;
    return h && sqlite3_get_autocommit(h) == 0;
}

bool Database::compact(const QString &source, const QString &target, QString *error)
{
    if (QFileInfo::exists(target)) {
        if (error)
            *error = QStringLiteral("o arquivo %1 já existe").arg(target);
        return false;
    }
    Database db;
    // Set before opening, so that the long wait already covers the first read that open() makes.
    db.setBusyTimeout(LongBusyTimeout);
    if (!db.open(source)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // VACUUM INTO takes its file name as an expression, so the path can be bound and needs no
    // escaping. It cannot run inside a transaction, and this fresh connection has none.
    const bool ok = db.exec(QStringLiteral("VACUUM INTO ?"), {target});
    if (!ok && error)
        *error = db.lastError();
    return ok;
}

// ---------------------------------------------------------------- RecordSet

bool RecordSet::openTable(Database &db, const QString &table, Mode mode, const QString &where,
                          const QVariantList &binds, const QString &orderBy)
{
    close();
    m_db = &db;
    m_mode = mode;
    m_table = table;
    // The rowid is read along under a name of its own; update() and remove() find the table row by
    // it, and fieldNames() leaves it out. The where and orderBy texts go into the statement as
    // they are, so values belong in binds.
    m_select = QStringLiteral("SELECT rowid AS \"__rowid__\", * FROM %1").arg(db.quote(table));
    if (!where.isEmpty())
        m_select += QStringLiteral(" WHERE ") + where;
    if (!orderBy.isEmpty())
        m_select += QStringLiteral(" ORDER BY ") + orderBy;
    m_binds = binds;
    return load();
}

bool RecordSet::openQuery(Database &db, const QString &select, const QVariantList &binds)
{
    close();
    m_db = &db;
    m_mode = Mode::Snapshot;
    m_table.clear();
    m_select = select;
    m_binds = binds;
    return load();
}

bool RecordSet::reopen()
{
    if (!m_db || m_select.isEmpty())
        return false;
    return load();
}

// Drops the rows and any change being made but keeps the database, statement and binds, so
// reopen() works after it. The bookmark counter also runs on.
void RecordSet::close()
{
    m_sources.clear();
    m_columnSource.clear();
    m_origins.clear();
    m_open = false;
    m_rows.clear();
    m_names.clear();
    m_tables.clear();
    m_pos = -1;
    m_removed = false;
    m_editing = Editing::None;
    m_pending.clear();
    m_refused.clear();
}

void RecordSet::fail(const QString &text, bool busy)
{
    m_error = text;
    m_busy = busy;
}

void RecordSet::fail(const QSqlError &error) { fail(describeError(error), Database::isBusy(error)); }

// Reads the rows of the statement. Only a complete reading replaces what
// the set holds: on a failure it keeps its rows, its current record and
// any change being made.
bool RecordSet::load()
{
    if (!m_db || !m_db->isOpen()) {
        fail(QStringLiteral("banco de dados fechado"));
        return false;
    }
    QSqlQuery q(m_db->connection());
    // The rows are copied out in one pass, so the driver need not cache them for moving back.
    q.setForwardOnly(true);
    if (!q.prepare(m_select)) {
        fail(q.lastError());
        return false;
    }
    for (const QVariant &b : m_binds)
        q.addBindValue(Storage::toStored(b));
    if (!q.exec()) {
        fail(q.lastError());
        return false;
    }
    QStringList names;
    QStringList tables;
    const QSqlRecord shape = q.record();
    for (int i = 0; i < shape.count(); ++i) {
        names << shape.fieldName(i);
        tables << shape.field(i).tableName();
    }
    // Statements without this column give -1 here, and their rows carry rowid 0.
    const int rowidCol = names.indexOf(QStringLiteral("__rowid__"));
    std::vector<Row> rows;
    while (q.next()) {
        QSqlRecord r = q.record();
        const qint64 rowid = rowidCol >= 0 ? r.value(rowidCol).toLongLong() : 0;
        rows.push_back({0, rowid, r});
    }
    // next() returns false both at the end and on an error, and only lastError() tells them apart.
    // Without this test a partial reading would pass for a complete one.
    if (q.lastError().type() != QSqlError::NoError) {
        fail(q.lastError()); // a lock met part way through the rows
        return false;
    }
    // Numbers are not used twice in the life of the set. If three rows had bookmarks 1 to 3, a
    // reopen gives 4 to 6, so an old bookmark is not found instead of landing on another record.
    for (Row &r : rows)
        r.id = m_nextId++;
    m_rows = std::move(rows);
    m_names = names;
    m_tables = tables;
    m_error.clear();
    m_busy = false;
    m_open = true;
    m_pos = m_rows.empty() ? -1 : 0;
    m_removed = false;
    m_editing = Editing::None;
    m_pending.clear();
    m_refused.clear();
    return true;
}

void RecordSet::moveFirst()
{
    cancelUpdate();
    m_removed = false;
    m_pos = m_rows.empty() ? -1 : 0;
}

void RecordSet::moveLast()
{
    cancelUpdate();
    m_removed = false;
    m_pos = m_rows.empty() ? -1 : recordCount() - 1;
}

void RecordSet::moveNext()
{
    cancelUpdate();
    if (m_removed) {
        m_removed = false; // already on the record after the removed one
        return;
    }
    // Stops at recordCount(), one past the last row, which is where eof() turns true.
    if (m_pos < recordCount())
        ++m_pos;
}

void RecordSet::movePrevious()
{
    cancelUpdate();
    m_removed = false;
    // Also right after a removal: m_pos is then the record that followed the removed one, so one
    // less is the record before it.
    if (m_pos >= 0)
        --m_pos;
}

// An empty set is at both ends at once, so a loop on either test ends immediately.
bool RecordSet::bof() const { return m_rows.empty() || m_pos < 0; }
bool RecordSet::eof() const { return m_rows.empty() || m_pos >= recordCount(); }

void RecordSet::setAbsolutePosition(int pos)
{
    cancelUpdate();
    m_removed = false;
    // Both end positions are allowed: with 3 rows, 10 becomes 3 (eof) and -5 becomes -1 (bof).
    m_pos = std::clamp(pos, -1, recordCount());
}

// Ids start at 1, so 0 means no record and gotoBookmark(0) finds nothing.
RecordSet::Bookmark RecordSet::bookmark() const { return hasCurrent() ? m_rows[size_t(m_pos)].id : 0; }

bool RecordSet::gotoBookmark(Bookmark b)
{
    cancelUpdate();
    m_removed = false;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == b) {
            m_pos = int(i);
            return true;
        }
    // The position stays as it was, but a change not yet saved has already been dropped.
    return false;
}

int RecordSet::column(const QString &name) const
{
    // The whole name is tried first, exactly and then in any case, so an alias that contains a dot
    // wins over reading it as table and field. Among columns of equal name the first is taken.
    int i = m_names.indexOf(name);
    if (i < 0) {
        for (int k = 0; k < m_names.size(); ++k)
            if (m_names[k].compare(name, Qt::CaseInsensitive) == 0)
                return k;
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            // "Animação.Tipo" in a join of Objeto and Animação is the Tipo
            // of Animação, not the first Tipo of the row.
            const QString table = name.left(dot);
            const QString field = name.mid(dot + 1);
            for (int k = 0; k < m_names.size(); ++k)
                if (m_tables.value(k).compare(table, Qt::CaseInsensitive) == 0 &&
                    m_names[k].compare(field, Qt::CaseInsensitive) == 0)
                    return k;
            // No column is known to come from that table, so the bare field name decides. The name
            // gets shorter with each call, so this ends.
            return column(field);
        }
    }
    return i;
}

bool RecordSet::hasField(const QString &name) const { return column(name) >= 0; }

QStringList RecordSet::fieldNames() const
{
    QStringList out = m_names;
    out.removeIf([](const QString &n) { return n.startsWith(QLatin1String("__rowid__")); });
    return out;
}

QVariant RecordSet::value(const QString &name) const
{
    const int c = column(name);
    if (m_editing != Editing::None) {
        // Unsaved values come first, so a caller reads back what it has just set. While editing, a
        // field not yet touched falls through to the stored row.
        const auto it = m_pending.constFind(pendingKey(c, name));
        if (it != m_pending.constEnd())
            return *it;
        // A record being added holds only what was set in it.
        if (m_editing == Editing::Add)
            return {};
    }
    if (!hasCurrent())
        return {};
    return c < 0 ? QVariant() : m_rows[size_t(m_pos)].rec.value(c);
}

QString RecordSet::text(const QString &name) const { return value(name).toString(); }
int RecordSet::integer(const QString &name) const { return value(name).toInt(); }
double RecordSet::real(const QString &name) const { return value(name).toDouble(); }
bool RecordSet::boolean(const QString &name) const { return Storage::toBool(value(name)); }
QDateTime RecordSet::dateTime(const QString &name) const { return Storage::toDateTime(value(name)); }

bool RecordSet::findFirst(const Criteria &c)
{
    cancelUpdate();
    m_removed = false;
    // m_pos itself is the loop variable because the criteria read the current record through this
    // set. The assignment inside the return clears m_noMatch and yields true. A search that fails
    // runs off the end, leaving the set at eof, or at bof for the backward ones.
    for (m_pos = 0; m_pos < recordCount(); ++m_pos)
        if (c(*this))
            return !(m_noMatch = false);
    m_noMatch = true;
    return false;
}

bool RecordSet::findNext(const Criteria &c)
{
    cancelUpdate();
    // After a removal m_pos is already the next record; adding one would skip it.
    const int from = m_removed ? m_pos : m_pos + 1;
    m_removed = false;
    for (m_pos = std::max(from, 0); m_pos < recordCount(); ++m_pos)
        if (c(*this))
            return !(m_noMatch = false);
    m_noMatch = true;
    return false;
}

bool RecordSet::findPrevious(const Criteria &c)
{
    cancelUpdate();
    m_removed = false;
    // From eof with 3 rows m_pos is 3, so the search begins at row 2, the last.
    for (m_pos = std::min(m_pos - 1, recordCount() - 1); m_pos >= 0; --m_pos)
        if (c(*this))
            return !(m_noMatch = false);
    m_noMatch = true;
    return false;
}

bool RecordSet::findLast(const Criteria &c)
{
    cancelUpdate();
    m_removed = false;
    for (m_pos = recordCount() - 1; m_pos >= 0; --m_pos)
        if (c(*this))
            return !(m_noMatch = false);
    m_noMatch = true;
    return false;
}

bool RecordSet::addNew()
{
    if (!isUpdatable()) {
        fail(QStringLiteral("o conjunto de registros não é atualizável"));
        return false;
    }
    if (m_sources.size() > 1) {
        fail(QStringLiteral("não é possível adicionar registros por uma consulta de várias tabelas"));
        return false;
    }
    // m_pos is not touched, so cancelUpdate() brings the former current record back into view.
    m_editing = Editing::Add;
    m_pending.clear();
    m_refused.clear();
    return true;
}

bool RecordSet::edit()
{
    if (!isUpdatable() || !hasCurrent()) {
        fail(QStringLiteral("nenhum registro atual para editar"));
        return false;
    }
    m_editing = Editing::Edit;
    m_pending.clear();
    m_refused.clear();
    return true;
}

// Expects at least one refused field; update() checks for that before calling.
QString RecordSet::refusedText() const
{
    if (m_refused.size() == 1)
        return QStringLiteral("o campo \"%1\" não existe na tabela \"%2\"").arg(m_refused.first(), m_table);
    return QStringLiteral("os campos \"%1\" não existem na tabela \"%2\"")
        .arg(m_refused.join(QStringLiteral("\", \"")), m_table);
}

bool RecordSet::setValue(const QString &name, const QVariant &v)
{
    if (m_editing == Editing::None) {
        fail(QStringLiteral("o registro não está em edição"));
        return false;
    }
    const int c = column(name);
    // On a table set only this assignment fails: the change keeps its other
    // fields. An updatable query reports such fields when it saves.
    if (m_sources.empty() && (c < 0 || m_names[c] == QLatin1String("__rowid__"))) {
        // A field assigned several times is named once in the message.
        if (!m_refused.contains(name))
            m_refused << name;
        fail(refusedText());
        return false;
    }
    // The value is kept as given and converted by toStored() only when saved. A second assignment
    // to the same key replaces the first.
    m_pending.insert(pendingKey(c, name), v);
    return true;
}

void RecordSet::cancelUpdate()
{
    m_editing = Editing::None;
    m_pending.clear();
    m_refused.clear();
}

bool RecordSet::readRow(qint64 rowid, Row &out)
{
    QSqlQuery q(m_db->connection());
    // The same column list as in openTable(), so the positions in m_names stay valid for the row
    // read back. Reading it again brings in defaults, the automatic key and the effects of
    // triggers. On failure out is left unchanged.
    q.prepare(QStringLiteral("SELECT rowid AS \"__rowid__\", * FROM %1 WHERE rowid=?").arg(m_db->quote(m_table)));
    q.addBindValue(rowid);
    if (!q.exec() || !q.next()) {
        fail(q.lastError());
        return false;
    }
    out.rowid = rowid;
    out.rec = q.record();
    return true;
}

bool RecordSet::update()
{
    if (!m_sources.empty())
        return updateSources();
    if (m_editing == Editing::None || !m_db) {
        fail(QStringLiteral("o registro não está em edição"));
        return false;
    }
    // What this change could not take stays reported after it is saved.
    const QString refused = m_refused.isEmpty() ? QString() : refusedText();
    QStringList cols;
    QVariantList binds;
    // Names and values are gathered in the same pass, which keeps each "?" in line with its
    // column.
    for (auto it = m_pending.constBegin(); it != m_pending.constEnd(); ++it) {
        cols << m_db->quote(it.key());
        binds << Storage::toStored(it.value());
    }
    QSqlQuery q(m_db->connection());
    const QString table = m_db->quote(m_table);
    qint64 rowid = 0;
    if (m_editing == Editing::Add) {
        QString sql;
        if (cols.isEmpty()) {
            // SQL has no INSERT with an empty column list; this form adds a row made of defaults.
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(QLatin1Char(',')),
                                                                        marks.join(QLatin1Char(',')));
        }
        q.prepare(sql);
    } else {
        // Nothing to write counts as saved, though the message about refused fields is still left.
        if (cols.isEmpty()) {
            cancelUpdate();
            fail(refused);
            return true;
        }
        if (!hasCurrent()) {
            fail(QStringLiteral("nenhum registro atual para gravar"));
            return false;
        }
        QStringList sets;
        for (const QString &c : cols)
            sets << c + QStringLiteral("=?");
        rowid = m_rows[size_t(m_pos)].rowid;
        q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?").arg(table, sets.join(QLatin1Char(','))));
        // Goes last, since the rowid placeholder follows those of the SET list.
        binds << rowid;
    }
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        fail(q.lastError());
        return false; // the change stays pending: the caller may cancel it
    }
    // SQLite counts the rows matched even when the values are the same as before, so zero means
    // that the row is gone. The change stays pending.
    if (m_editing == Editing::Edit && q.numRowsAffected() == 0) {
        fail(QStringLiteral("o registro foi removido da tabela \"%1\"").arg(m_table));
        return false;
    }
    if (m_editing == Editing::Add) {
        // For SQLite the last insert id is the rowid of the new row.
        rowid = q.lastInsertId().toLongLong();
        Row r{m_nextId++, 0, {}};
        if (readRow(rowid, r)) {
            // The new record goes to the end whatever the order of the statement, and the current
            // record does not move; gotoBookmark(lastModified()) leads to it.
            m_rows.push_back(r);
            m_lastModified = r.id;
        }
    } else {
        Row &r = m_rows[size_t(m_pos)];
        readRow(rowid, r);
        m_lastModified = r.id;
    }
    m_editing = Editing::None;
    m_pending.clear();
    m_refused.clear();
    // With an empty text this clears the error state; otherwise the message stays although the
    // save succeeded. The return value, not lastError(), tells whether the record was saved.
    fail(refused);
    return true;
}

bool RecordSet::remove()
{
    if (!m_sources.empty())
        return removeFromSource();
    cancelUpdate();
    if (!isUpdatable() || !hasCurrent()) {
        fail(QStringLiteral("nenhum registro atual para remover"));
        return false;
    }
    QSqlQuery q(m_db->connection());
    q.prepare(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(m_db->quote(m_table)));
    q.addBindValue(m_rows[size_t(m_pos)].rowid);
    if (!q.exec()) {
        fail(q.lastError());
        return false;
    }
    // With rows A, B, C and B removed at position 1, C moves into position 1. m_removed keeps it
    // from being current until a move, and moveNext() then stays at 1, so C is not skipped.
    m_rows.erase(m_rows.begin() + m_pos);
    m_removed = true;
    fail(QString());
    return true;
}
