#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

// Storage forms shared by every database file of the program: booleans 0/1,
// date-times as "yyyy-MM-dd HH:mm:ss" local time, times of day as "HH:mm".
namespace Storage {
QVariant toStored(const QVariant &v);
bool toBool(const QVariant &v);
QDateTime toDateTime(const QVariant &v);
QTime toTime(const QVariant &v);
inline constexpr const char *DateTimeFormat = "yyyy-MM-dd HH:mm:ss";
inline constexpr const char *TimeFormat = "HH:mm";
} // namespace Storage

// One open database file. Opened shared (never exclusive), rollback journal
// with synchronous FULL, so a file is always whole when it is renamed.
//
// A statement that meets a lock another connection or program holds waits
// for it at most the busy timeout, then fails as busy (lastErrorBusy). The
// default is short, so that no statement stalls the user-interface thread:
// callers there try the step again later. Work done on another thread
// (start-up maintenance) may give its connection the long timeout.
class Database
{
public:
    static constexpr int ShortBusyTimeout = 40;  // ms
    static constexpr int LongBusyTimeout = 5000; // ms

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing file; with create, a missing file is created empty.
    // A file that is not a database fails with a message naming it.
    bool open(const QString &path, bool create = false);
    void close();
    bool isOpen() const;
    QString path() const { return m_path; }
    QString lastError() const { return m_error; }
    // The last failure met a lock held elsewhere ("database is locked"): the
    // same statement may succeed later. False after a success.
    bool lastErrorBusy() const { return m_busy; }
    // The busy timeout of this connection, now and for later openings.
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyTimeout; }
    // The connection, for the bound editors (QSqlTableModel).
    QSqlDatabase connection() const;

    // Runs one statement with bound values; false on failure (lastError).
    bool exec(const QString &sql, const QVariantList &binds = {});
    // Runs a script of statements separated by ";" at line ends.
    bool execScript(const QString &script);
    // A table or field name quoted for the driver.
    QString quote(const QString &identifier) const;
    bool hasTable(const QString &table) const;
    // True while a transaction is open on this connection.
    bool inTransaction() const;

    // Copies a database file into a new, compacted file (the target must not
    // exist). False with a message on failure; the source is never touched.
    // It waits the long timeout for a lock on the source.
    static bool compact(const QString &source, const QString &target, QString *error = nullptr);

    // Whether a failure of the engine is a lock held elsewhere.
    static bool isBusy(const QSqlError &error);

private:
    void fail(const QSqlError &error);
    void applyBusyTimeout();

    QString m_name;
    QString m_path;
    QString m_error;
    bool m_busy = false;
    int m_busyTimeout = ShortBusyTimeout;
};

// A record set on a table (snapshot or updatable) or on a SELECT (snapshot).
// A snapshot holds the rows read when it opened and does not see later
// changes until it is reopened. Fields are read by name; in a join a
// qualified name ("QDV.NoQDV") matches a column so named (an alias in the
// statement), else the column of that name that comes from that table, or
// else the first column of the bare name.
class RecordSet
{
public:
    enum class Mode { Snapshot, Updatable };
    using Bookmark = qint64;

    RecordSet() = default;

    // A table, optionally restricted (where with ? placeholders) and ordered.
    bool openTable(Database &db, const QString &table, Mode mode, const QString &where = {},
                   const QVariantList &binds = {}, const QString &orderBy = {});
    // A SELECT statement with bound values; always a snapshot.
    bool openQuery(Database &db, const QString &select, const QVariantList &binds = {});
    // A SELECT statement in the given mode. An updatable query writes each
    // changed field to the table it comes from, in the row the record came
    // from, so a join of several tables ("SELECT * FROM QDV, VarSettings
    // WHERE ...") is edited like one table. A field that comes from an
    // expression, a view, a subquery or a table named twice in the FROM list
    // is read-only. Adding and removing records needs a query on one table.
    // The tables of one record are written all or not at all (a removed row
    // fails the save); a field the set does not have, or a read-only one,
    // fails alone, the others are saved, and lastError() names it.
    bool openQuery(Database &db, const QString &select, const QVariantList &binds, Mode mode);
    // Reads the rows again with the same statement. On a failure the set
    // keeps what it held (rows and current record) and says why.
    bool reopen();
    void close();
    bool isOpen() const { return m_open; }
    bool isUpdatable() const { return m_open && m_mode == Mode::Updatable; }
    QString lastError() const { return m_error; }
    // The last failure met a lock held elsewhere; trying again later may work.
    bool lastErrorBusy() const { return m_busy; }

    // Navigation.
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    bool bof() const;
    bool eof() const;
    int recordCount() const { return int(m_rows.size()); }
    int absolutePosition() const { return m_pos; }
    void setAbsolutePosition(int pos);
    bool hasCurrent() const { return !m_removed && m_pos >= 0 && m_pos < recordCount(); }
    Bookmark bookmark() const;
    bool gotoBookmark(Bookmark b);

    // Fields of the current record; an unknown field or no current record
    // reads as null.
    bool hasField(const QString &name) const;
    QStringList fieldNames() const;
    QVariant value(const QString &name) const;
    bool isNull(const QString &name) const { return value(name).isNull(); }
    QString text(const QString &name) const;
    int integer(const QString &name) const;
    double real(const QString &name) const;
    bool boolean(const QString &name) const;
    QDateTime dateTime(const QString &name) const;

    // Search; the current record is undefined after a failed search.
    using Criteria = std::function<bool(const RecordSet &)>;
    bool findFirst(const Criteria &c);
    bool findNext(const Criteria &c);
    bool findPrevious(const Criteria &c);
    bool findLast(const Criteria &c);
    bool noMatch() const { return m_noMatch; }

    // Changes, on updatable sets. addNew/edit start a change, setValue fills
    // it, update saves it (the auto key is assigned on saving). Moving to
    // another record or removing one drops a change not yet saved.
    // setValue of a field the set does not have fails alone, naming the
    // field in lastError; update still saves the other fields and leaves
    // that message in lastError. update of a record that is no longer in
    // the table (removed through another record set or program) fails.
    bool addNew();
    bool edit();
    bool setValue(const QString &name, const QVariant &v);
    bool update();
    void cancelUpdate();
    // Removes the current record. No record is current until the next
    // move; moveNext then reaches the record that followed the removed one,
    // so a loop that removes as it goes sees every record.
    bool remove();
    Bookmark lastModified() const { return m_lastModified; }

private:
    struct Row
    {
        Bookmark id;
        qint64 rowid;
        QSqlRecord rec;
    };
    enum class Editing { None, Add, Edit };

    bool load();
    void fail(const QString &text, bool busy = false);
    void fail(const QSqlError &error);
    int column(const QString &name) const;
    bool readRow(qint64 rowid, Row &out);
    QString refusedText() const;

    // Updatable queries: the tables written through, and per column the
    // table it comes from (an index in m_sources, or -1) and its name there.
    struct Source
    {
        QString table;
        int rowidColumn = -1; // the column holding the row's rowid in that table
    };
    bool prepareSources(const QString &select);
    bool describeSources();
    bool updateSources();
    bool removeFromSource();
    void readSourceRow(Row &row, int source);
    QString pendingKey(int column, const QString &name) const;
    std::vector<Source> m_sources;
    std::vector<int> m_columnSource;
    QStringList m_origins;

    Database *m_db = nullptr;
    Mode m_mode = Mode::Snapshot;
    bool m_open = false;
    QString m_table;
    QString m_select;
    QVariantList m_binds;
    QString m_error;
    bool m_busy = false;
    QStringList m_refused; // fields of the change being made that the set does not have
    std::vector<Row> m_rows;
    QStringList m_names;
    QStringList m_tables; // the table each column comes from, when known
    int m_pos = -1;
    Bookmark m_nextId = 1;
    Bookmark m_lastModified = 0;
    bool m_noMatch = false;
    bool m_removed = false; // the current record was removed; m_pos is the one after it
    Editing m_editing = Editing::None;
    QVariantMap m_pending;
};
