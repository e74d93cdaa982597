/*
 * Tests editing through the result of a SELECT: joined tables, changes made meanwhile by another
 * connection, refused values, and queries that cannot be edited. Two connections open the same
 * database file; one holds the record set under test, the other plays a second program and reads
 * back what was really stored. Before each test, and before each data row, init builds a new file
 * with two rows in QDV and two in VarSettings, so the tests can change data freely. The usual path
 * is openQuery in Updatable mode, edit, setValue and update, followed by a check through the other
 * connection.
 */
#include "core/database.h"

#include <QTemporaryDir>
#include <QTest>

// Record sets on a SELECT opened for editing: each field goes to the row of
// the table it came from.
class TestUpdatableQuery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the database files, so each run of init gets a name not used before: q1.mdb, then
    // q2.mdb and so on.
    int m_count = 0;
    // The connection the record sets under test are opened on.
    Database m_db;
    // The second connection to the same file. It sees committed data only, so a write still
    // pending on the first one does not count as stored.
    Database m_other;

    // Returns the first field of the first row, read through the second connection. A query that
    // fails gives its error as text, which then appears in the message of a failed text
    // comparison.
    QVariant stored(const QString &sql)
    {
        RecordSet rs;
        if (!rs.openQuery(m_other, sql))
            return QStringLiteral("<erro: %1>").arg(rs.lastError());
        return rs.fieldNames().isEmpty() ? QVariant() : rs.value(rs.fieldNames().first());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        // The connections still point at the previous test's file and are closed before being
        // opened on the new one.
        m_db.close();
        m_other.close();
        const QString path = m_dir.filePath(QStringLiteral("q%1.mdb").arg(++m_count));
        QVERIFY(m_db.open(path, true));
        // VarSettings has no primary key, so its rows can be told apart only by SQLite's own
        // rowid. Modo is NOT NULL to give the tests a value the table refuses, and the view gives
        // them a source that is not a table.
        QVERIFY(m_db.execScript(QStringLiteral(
            "CREATE TABLE \"QDV\" (\"NoQDV\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Localização\" TEXT, \"DataUL\" TEXT);\n"
            "CREATE TABLE \"VarSettings\" (\"NoQDV\" INTEGER, \"COM\" INTEGER, \"Modo\" INTEGER NOT NULL);\n"
            "CREATE VIEW \"Locais\" AS SELECT \"NoQDV\", \"Localização\" FROM \"QDV\";\n"
            "INSERT INTO \"QDV\" VALUES (1, 'Poço 1', NULL);\n"
            "INSERT INTO \"QDV\" VALUES (2, 'Poço 2', NULL);\n"
            "INSERT INTO \"VarSettings\" VALUES (1, 0, 0);\n"
            "INSERT INTO \"VarSettings\" VALUES (2, 1, 1);\n")));
        // Opened after the script has run, so the second connection finds the tables in place.
        QVERIFY(m_other.open(path));
    }

    void eachFieldGoesToItsTable_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("com");
        // Three ways of naming the same two fields. Here the plain column names are enough,
        // because Localização and COM each occur in one table only.
        QTest::newRow("where join") << "SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV = VarSettings.NoQDV "
                                       "ORDER BY QDV.NoQDV"
                                    << "Localização" << "COM";
        // The fields are known by their aliases, so the record set has to trace Titulo back to
        // Localização in QDV and Porta back to COM in VarSettings.
        QTest::newRow("aliases and JOIN") << "SELECT q.\"Localização\" AS Titulo, v.COM AS Porta, q.NoQDV "
                                             "FROM QDV AS q INNER JOIN \"VarSettings\" v ON q.NoQDV = v.NoQDV "
                                             "ORDER BY q.NoQDV"
                                          << "Titulo" << "Porta";
        // With the table name in front, a field can be addressed even where both tables have a
        // column of that name.
        QTest::newRow("qualified names") << "SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV = VarSettings.NoQDV "
                                            "ORDER BY QDV.NoQDV"
                                         << "QDV.Localização" << "VarSettings.COM";
    }
    void eachFieldGoesToItsTable()
    {
        QFETCH(QString, select);
        QFETCH(QString, location);
        QFETCH(QString, com);
        RecordSet rs;
        QVERIFY2(rs.openQuery(m_db, select, {}, RecordSet::Mode::Updatable), qPrintable(rs.lastError()));
        QVERIFY(rs.isUpdatable());
        // Whatever is used to find the rows again must not show up as a field the caller never
        // selected.
        QVERIFY(!rs.fieldNames().join(',').contains("rowid"));
        // Moves to the second record, so that a write that always hits the first row would be
        // noticed.
        rs.moveNext();
        QCOMPARE(rs.text(location), QStringLiteral("Poço 2"));
        // Another program stores a reading in the same row meanwhile.
        QVERIFY(m_other.exec(QStringLiteral("UPDATE QDV SET DataUL = 'agora' WHERE NoQDV = 2")));
        // The edit begins after the other program's change, while the record set still holds the
        // old DataUL. The update may write only the fields that were set, or it would put the old
        // null back over agora.
        QVERIFY(rs.edit());
        rs.setValue(location, QStringLiteral("Poço Sul"));
        rs.setValue(com, 3);
        // A value that was set can be read back before update has stored it.
        QCOMPARE(rs.text(location), QStringLiteral("Poço Sul"));
        QVERIFY2(rs.update(), qPrintable(rs.lastError()));
        QCOMPARE(rs.integer(com), 3);
        QCOMPARE(stored("SELECT \"Localização\" FROM QDV WHERE NoQDV = 2").toString(), QStringLiteral("Poço Sul"));
        QCOMPARE(stored("SELECT COM FROM VarSettings WHERE NoQDV = 2").toInt(), 3);
        QCOMPARE(stored("SELECT DataUL FROM QDV WHERE NoQDV = 2").toString(), QStringLiteral("agora"));
        // The neighbouring row must be untouched in both tables, which shows that each write was
        // limited to a single row.
        QCOMPARE(stored("SELECT COM FROM VarSettings WHERE NoQDV = 1").toInt(), 0);
        QCOMPARE(stored("SELECT \"Localização\" FROM QDV WHERE NoQDV = 1").toString(), QStringLiteral("Poço 1"));
        // Running the query again must keep it editable and must show the stored values, not just
        // those held in memory.
        QVERIFY(rs.reopen());
        QVERIFY(rs.isUpdatable());
        rs.moveLast();
        QCOMPARE(rs.text(location), QStringLiteral("Poço Sul"));
        // A transaction left open would keep the file locked against the other connection.
        QVERIFY(!m_db.inTransaction());
    }

    void sameNameInTwoTables()
    {
        RecordSet rs;
        QVERIFY(rs.openQuery(m_db, QStringLiteral("SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV = VarSettings.NoQDV"),
                             {}, RecordSet::Mode::Updatable));
        QVERIFY(rs.edit());
        // Changes the very column that joins the tables, from 1 to 9. Only the VarSettings side
        // may change, so the row must be found by something other than the new value.
        rs.setValue(QStringLiteral("VarSettings.NoQDV"), 9);
        QCOMPARE(rs.integer(QStringLiteral("VarSettings.NoQDV")), 9);
        QCOMPARE(rs.integer(QStringLiteral("QDV.NoQDV")), 1);
        QVERIFY2(rs.update(), qPrintable(rs.lastError()));
        QCOMPARE(stored("SELECT count(*) FROM VarSettings WHERE NoQDV = 9").toInt(), 1);
        QCOMPARE(stored("SELECT count(*) FROM QDV WHERE NoQDV = 1").toInt(), 1);
    }

    void oneRecordIsWrittenWhole()
    {
        RecordSet rs;
        QVERIFY(rs.openQuery(m_db, QStringLiteral("SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV = VarSettings.NoQDV"),
                             {}, RecordSet::Mode::Updatable));
        // A value the second table refuses: the first keeps its old value too.
        QVERIFY(rs.edit());
        rs.setValue(QStringLiteral("Localização"), QStringLiteral("Poço Norte"));
        // A null QVariant is stored as NULL, which Modo refuses. The new Localização belongs to a
        // table that would have accepted it, so this shows whether both writes share one
        // transaction.
        rs.setValue(QStringLiteral("Modo"), QVariant());
        QVERIFY(!rs.update());
        QVERIFY(rs.lastError().contains("NOT NULL"));
        QCOMPARE(stored("SELECT \"Localização\" FROM QDV WHERE NoQDV = 1").toString(), QStringLiteral("Poço 1"));
        QVERIFY(!m_db.inTransaction());
        // A failed update leaves the edit pending, so it is dropped here before the next edit
        // begins.
        rs.cancelUpdate();

        // A row that another program removed meanwhile: nothing is written.
        QVERIFY(m_other.exec(QStringLiteral("DELETE FROM VarSettings WHERE NoQDV = 1")));
        // Beginning the edit still works, because the record is in memory; the missing row is
        // noticed only by update. The QDV row does exist, yet its new value must not be kept once
        // the VarSettings part finds no row.
        QVERIFY(rs.edit());
        rs.setValue(QStringLiteral("Localização"), QStringLiteral("Poço Norte"));
        rs.setValue(QStringLiteral("COM"), 2);
        QVERIFY(!rs.update());
        QCOMPARE(stored("SELECT \"Localização\" FROM QDV WHERE NoQDV = 1").toString(), QStringLiteral("Poço 1"));
        QVERIFY(!m_db.inTransaction());
    }

    // Unlike a value refused by the database, a field that cannot be written does not undo the
    // rest. Maius is computed by upper and has no column behind it, so update returns false and
    // names it, yet Localização is stored.
    void readOnlyFieldFailsAlone()
    {
        RecordSet rs;
        QVERIFY(rs.openQuery(m_db, QStringLiteral("SELECT *, upper(\"Localização\") AS Maius FROM QDV ORDER BY NoQDV"),
                             {}, RecordSet::Mode::Updatable));
        QVERIFY(rs.edit());
        rs.setValue(QStringLiteral("Maius"), QStringLiteral("X"));
        rs.setValue(QStringLiteral("Localização"), QStringLiteral("Poço Norte"));
        QVERIFY(!rs.update());
        QVERIFY(rs.lastError().contains("Maius"));
        QCOMPARE(stored("SELECT \"Localização\" FROM QDV WHERE NoQDV = 1").toString(), QStringLiteral("Poço Norte"));
        QCOMPARE(rs.text(QStringLiteral("Localização")), QStringLiteral("Poço Norte"));
    }

    void addAndRemoveOnOneTable()
    {
        RecordSet rs;
        // The value 1 is bound to the placeholder and matches one of the two rows, the one with
        // NoQDV 2.
        QVERIFY(rs.openQuery(m_db, QStringLiteral("SELECT * FROM VarSettings WHERE Modo = ?"), {1},
                             RecordSet::Mode::Updatable));
        QCOMPARE(rs.recordCount(), 1);
        QVERIFY(rs.addNew());
        rs.setValue(QStringLiteral("NoQDV"), 3);
        // Modo has to be given because it is NOT NULL, and 1 also keeps the new record within the
        // query's condition. COM is left out and gets its value in the edit below.
        rs.setValue(QStringLiteral("Modo"), 1);
        QVERIFY2(rs.update(), qPrintable(rs.lastError()));
        // After adding, the caller goes to the new record through its bookmark. The edit and the
        // removal that follow act on the current record and would otherwise risk hitting another
        // one.
        QVERIFY(rs.gotoBookmark(rs.lastModified()));
        QCOMPARE(rs.integer(QStringLiteral("NoQDV")), 3);
        QVERIFY(rs.edit());
        rs.setValue(QStringLiteral("COM"), 2);
        QVERIFY(rs.update());
        QCOMPARE(stored("SELECT COM FROM VarSettings WHERE NoQDV = 3").toInt(), 2);
        QVERIFY(rs.remove());
        QCOMPARE(stored("SELECT count(*) FROM VarSettings WHERE NoQDV = 3").toInt(), 0);
        // Back to the two rows made by init, so the removal took the added row and nothing else.
        QCOMPARE(stored("SELECT count(*) FROM VarSettings").toInt(), 2);

        RecordSet join;
        QVERIFY(join.openQuery(m_db, QStringLiteral("SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV = VarSettings.NoQDV"),
                               {}, RecordSet::Mode::Updatable));
        // On a join, a new or removed record would concern two tables at once, so both calls are
        // refused and QDV keeps its two rows.
        QVERIFY(!join.addNew());
        QVERIFY(!join.remove());
        QCOMPARE(stored("SELECT count(*) FROM QDV").toInt(), 2);
    }

    void notUpdatable_data()
    {
        QTest::addColumn<QString>("select");
        // In the first three queries a result row can stand for several table rows, or for rows of
        // different tables, so there is no single row to write to.
        QTest::newRow("distinct") << "SELECT DISTINCT Modo FROM VarSettings";
        QTest::newRow("grouped") << "SELECT Modo, count(*) FROM VarSettings GROUP BY Modo";
        QTest::newRow("compound") << "SELECT NoQDV FROM QDV UNION SELECT NoQDV FROM VarSettings";
        // The view reads from one table, but it has no rows of its own that could be updated.
        QTest::newRow("view") << "SELECT * FROM Locais";
        // Either copy of QDV could be meant, and no other table is left to write to. Compare
        // selfJoinLeavesTheOtherTableWritable, where a third table makes the query editable.
        QTest::newRow("table named twice") << "SELECT * FROM QDV a, QDV b WHERE a.NoQDV = b.NoQDV";
        QTest::newRow("no table") << "SELECT 1 AS Um";
    }
    void notUpdatable()
    {
        QFETCH(QString, select);
        RecordSet rs;
        QVERIFY(!rs.openQuery(m_db, select, {}, RecordSet::Mode::Updatable));
        QVERIFY(!rs.lastError().isEmpty());
        // A refused open leaves the record set closed with its error set, and the same object can
        // then be opened again as a snapshot.
        QVERIFY(!rs.isOpen());
        // As a snapshot it still reads.
        QVERIFY2(rs.openQuery(m_db, select, {}, RecordSet::Mode::Snapshot), qPrintable(rs.lastError()));
        QVERIFY(!rs.isUpdatable());
    }

    void selfJoinLeavesTheOtherTableWritable()
    {
        RecordSet rs;
        // QDV appears twice and is read-only here, but VarSettings appears once, and that is
        // enough for the query to open for editing.
        QVERIFY(rs.openQuery(m_db, QStringLiteral("SELECT * FROM QDV a, QDV b, VarSettings v "
                                                  "WHERE a.NoQDV = b.NoQDV AND a.NoQDV = v.NoQDV ORDER BY a.NoQDV"),
                             {}, RecordSet::Mode::Updatable));
        QVERIFY(rs.edit());
        rs.setValue(QStringLiteral("COM"), 3);
        // Localização comes from the doubled table, so it is refused and named in the error, while
        // COM, set in the same edit, is still stored.
        rs.setValue(QStringLiteral("Localização"), QStringLiteral("ambíguo"));
        QVERIFY(!rs.update());
        QVERIFY(rs.lastError().contains("Localização"));
        QCOMPARE(stored("SELECT COM FROM VarSettings WHERE NoQDV = 1").toInt(), 3);
        QCOMPARE(stored("SELECT \"Localização\" FROM QDV WHERE NoQDV = 1").toString(), QStringLiteral("Poço 1"));
    }
};

// Only database classes are used, so no display is needed.
QTEST_GUILESS_MAIN(TestUpdatableQuery)
#include "tst_updatablequery.moc"
