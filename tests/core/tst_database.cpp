/*
 * Checks Database and RecordSet against real SQLite files in a temporary folder shared by the
 * whole run. Most tests build a small file with makeDb, change it through one record set or
 * statement, and then read it back through a second RecordSet, so that what is compared is the
 * stored data and not the first set's own memory. Others hold a lock from another connection to
 * see how statements, reopening and compaction behave. Since the folder is shared, tests and data
 * rows generally use file names of their own.
 */
#include "core/database.h"
#include "support/heldlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

class TestDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &n) const { return m_dir.filePath(n); }

    // Leaves three QDV records, numbered 1 to 3 by the auto key, and link settings for 1 and 2
    // alone, so a join of the two tables gives two rows. A failed QVERIFY in here returns from
    // this helper and not from the calling test, which then carries on with an incomplete file.
    void makeDb(Database &db, const QString &name)
    {
        QVERIFY(db.open(path(name), true));
        QVERIFY(db.execScript(QStringLiteral(
            "CREATE TABLE \"QDV\" (\"NoQDV\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Localização\" TEXT, \"DataUL\" TEXT);\n"
            "CREATE TABLE \"VarSettings\" (\"NoQDV\" INTEGER, \"COM\" INTEGER, \"Modo\" INTEGER);\n"
            "INSERT INTO \"QDV\" (\"Localização\") VALUES ('Poço 1');\n"
            "INSERT INTO \"QDV\" (\"Localização\") VALUES ('Poço 2');\n"
            "INSERT INTO \"QDV\" (\"Localização\") VALUES ('Sem porta');\n"
            "INSERT INTO \"VarSettings\" VALUES (1, 0, 0);\n"
            "INSERT INTO \"VarSettings\" VALUES (2, 1, 1);\n")));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void snapshotDoesNotSeeLaterChanges()
    {
        Database db;
        makeDb(db, "snap.db");
        RecordSet rs;
        QVERIFY(rs.openQuery(db, QStringLiteral("SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV=VarSettings.NoQDV")));
        QCOMPARE(rs.recordCount(), 2); // a controller without link settings is not listed
        // The record set stands on record 1 after opening, and that same record is changed behind
        // its back. The old text must stay readable until reopen() runs the query again.
        QVERIFY(db.exec(QStringLiteral("UPDATE \"QDV\" SET \"Localização\"=? WHERE \"NoQDV\"=?"), {"Novo", 1}));
        QCOMPARE(rs.text("Localização"), QStringLiteral("Poço 1"));
        QCOMPARE(rs.integer("VarSettings.COM"), 0);
        QVERIFY(rs.reopen());
        QCOMPARE(rs.text("Localização"), QStringLiteral("Novo"));
    }

    void navigationAndBookmarks()
    {
        Database db;
        makeDb(db, "nav.db");
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Snapshot, {}, {}, QStringLiteral("\"NoQDV\"")));
        QVERIFY(!rs.bof() && !rs.eof());
        rs.moveNext();
        // The mark is taken on record 2. It has to survive moving past the end, where there is no
        // current record and values read as null.
        const auto mark = rs.bookmark();
        rs.moveLast();
        QCOMPARE(rs.text("Localização"), QStringLiteral("Sem porta"));
        rs.moveNext();
        QVERIFY(rs.eof());
        QVERIFY(rs.value("Localização").isNull());
        QVERIFY(rs.gotoBookmark(mark));
        QCOMPARE(rs.integer("NoQDV"), 2);
        rs.moveFirst();
        rs.movePrevious();
        QVERIFY(rs.bof());
        QVERIFY(rs.findFirst([](const RecordSet &r) { return r.integer("NoQDV") == 3; }));
        QVERIFY(!rs.noMatch());
        // findNext starts after the current record. The search before it stopped on 3, which is
        // the last one, so the same condition now finds nothing.
        QVERIFY(!rs.findNext([](const RecordSet &r) { return r.integer("NoQDV") == 3; }));
        QVERIFY(rs.noMatch());
    }

    void updatableSetWritesThrough()
    {
        Database db;
        makeDb(db, "upd.db");
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Updatable));
        // NoQDV is left unset so that SQLite assigns it: makeDb used 1 to 3, hence 4. The bookmark
        // from lastModified() is what leads back to the new record after update().
        QVERIFY(rs.addNew());
        rs.setValue("Localização", QStringLiteral("Estação, com vírgula"));
        rs.setValue("DataUL", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
        QVERIFY(rs.update());
        QVERIFY(rs.gotoBookmark(rs.lastModified()));
        QCOMPARE(rs.integer("NoQDV"), 4); // the auto key, assigned on saving
        QCOMPARE(rs.dateTime("DataUL"), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));

        rs.moveFirst();
        QVERIFY(rs.edit());
        rs.setValue("Localização", QStringLiteral("Editado"));
        QVERIFY(rs.update());
        // Removes record 1, which was edited just above. With the added record the table holds 3 +
        // 1 - 1 = 3 rows, and the lowest key left is 2.
        QVERIFY(rs.remove());

        RecordSet check;
        QVERIFY(check.openQuery(db, QStringLiteral("SELECT \"NoQDV\", \"Localização\", \"DataUL\" FROM \"QDV\" ORDER BY 1")));
        QCOMPARE(check.recordCount(), 3);
        QCOMPARE(check.integer("NoQDV"), 2);
        check.moveLast();
        // Read as text, the date shows its stored form, year first and with seconds, while
        // dateTime() above turned the same field back into a QDateTime.
        QCOMPARE(check.text("DataUL"), QStringLiteral("2024-05-06 07:08:09"));
        QCOMPARE(check.text("Localização"), QStringLiteral("Estação, com vírgula"));
    }

    // The joined row has a Tipo column from each of three tables, holding 3, 0 and 1, so the value
    // read tells which column a name was resolved to. A prefix that matches no table of the join
    // falls back to the bare name, which gives the first column, 3.
    void qualifiedNameInAJoin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::newRow("first table") << "Objeto.Tipo" << 3;
        QTest::newRow("second table") << "Animação.Tipo" << 0;
        QTest::newRow("third table") << "TipoQDV.Tipo" << 1;
        QTest::newRow("any case") << "animação.tipo" << 0;
        QTest::newRow("bare name is the first") << "Tipo" << 3;
        QTest::newRow("alias in the statement") << "Anim.Tipo" << 0;
        QTest::newRow("table not in the join") << "Labels.Tipo" << 3;
    }
    void qualifiedNameInAJoin()
    {
        QFETCH(QString, name);
        QFETCH(int, value);
        Database db;
        QVERIFY(db.open(path("join.db"), true));
        // The data rows share join.db, so the tables left by the row before must be dropped first;
        // otherwise CREATE TABLE would fail from the second row on.
        QVERIFY(db.execScript(QStringLiteral(
            "DROP TABLE IF EXISTS \"Objeto\";\n"
            "DROP TABLE IF EXISTS \"Animação\";\n"
            "DROP TABLE IF EXISTS \"TipoQDV\";\n"
            "CREATE TABLE \"Objeto\" (\"NoObjeto\" INTEGER, \"Tipo\" INTEGER, \"NoTag\" INTEGER);\n"
            "CREATE TABLE \"Animação\" (\"NoObjeto\" INTEGER, \"Tipo\" INTEGER);\n"
            "CREATE TABLE \"TipoQDV\" (\"NoTag\" INTEGER, \"Tipo\" INTEGER);\n"
            "INSERT INTO \"Objeto\" VALUES (7, 3, 5);\n"
            "INSERT INTO \"Animação\" VALUES (7, 0);\n"
            "INSERT INTO \"TipoQDV\" VALUES (5, 1);\n")));
        RecordSet rs;
        // The alias is itself a name with a dot in it. It must be found as written in the result,
        // although no table in the join is called Anim.
        QVERIFY(rs.openQuery(db, QStringLiteral("SELECT *, \"Animação\".\"Tipo\" AS \"Anim.Tipo\" FROM \"Objeto\", "
                                                "\"Animação\", \"TipoQDV\" WHERE \"Objeto\".\"NoObjeto\" = "
                                                "\"Animação\".\"NoObjeto\" AND \"TipoQDV\".\"NoTag\" = "
                                                "\"Objeto\".\"NoTag\"")));
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.integer(name), value);
    }

    void movingOffAChangeDropsIt_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("past the end") << "end";
        QTest::newRow("to another record") << "next";
        QTest::newRow("by a search") << "find";
        QTest::newRow("by removing") << "remove";
    }
    // Starts a change on record 1, leaves it in one of four ways without calling update(), and
    // then checks that the change reached neither record 1 nor the record moved to.
    void movingOffAChangeDropsIt()
    {
        QFETCH(QString, move);
        Database db;
        makeDb(db, QStringLiteral("move-%1.db").arg(move));
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        QVERIFY(rs.edit());
        QVERIFY(rs.setValue("Localização", QStringLiteral("Mudado")));
        // A pending value is readable at once from the set that holds it, before anything is
        // saved.
        QCOMPARE(rs.text("Localização"), QStringLiteral("Mudado"));
        if (move == QLatin1String("end")) {
            rs.moveLast();
            rs.moveNext();
        } else if (move == QLatin1String("next")) {
            rs.moveNext();
        } else if (move == QLatin1String("find")) {
            QVERIFY(rs.findFirst([](const RecordSet &r) { return r.integer("NoQDV") == 3; }));
        } else {
            // Here a change is dropped twice: moving on abandons the one on record 1, and removing
            // record 2 must discard the one just begun on it.
            rs.moveNext();
            QVERIFY(rs.edit());
            QVERIFY(rs.setValue("Localização", QStringLiteral("Mudado")));
            QVERIFY(rs.remove());
        }
        QVERIFY(!rs.update()); // nothing left to save, and no other record takes it
        RecordSet check;
        QVERIFY(check.openQuery(db, QStringLiteral("SELECT \"Localização\" FROM \"QDV\" ORDER BY \"NoQDV\"")));
        QStringList names;
        for (check.moveFirst(); !check.eof(); check.moveNext())
            names << check.text("Localização");
        QVERIFY2(!names.contains(QStringLiteral("Mudado")), qPrintable(names.join(',')));
        // Record 1 is not removed in any of the rows, so it must still be first and carry its
        // original text.
        QCOMPARE(names.first(), QStringLiteral("Poço 1"));
    }

    void removingAsTheLoopGoes_data()
    {
        QTest::addColumn<QList<int>>("removed"); // NoQDV removed while walking forward
        QTest::addColumn<QList<int>>("seen");    // NoQDV the walk came across
        QTest::newRow("two in a row") << QList<int>{1, 2} << QList<int>{1, 2, 3};
        QTest::newRow("every one") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
        QTest::newRow("the last one") << QList<int>{3} << QList<int>{1, 2, 3};
        QTest::newRow("none") << QList<int>{} << QList<int>{1, 2, 3};
    }
    // Walks the set with the usual loop while removing some records. A removal leaves a gap, and
    // the next moveNext() must land on the record that followed. If it stepped one further,
    // removing 1 would make the walk skip 2.
    void removingAsTheLoopGoes()
    {
        QFETCH(QList<int>, removed);
        QFETCH(QList<int>, seen);
        Database db;
        // Gives each data row its own file: {1, 2} makes 2 * 10 + 1 = 21, all three make 31, {3}
        // makes 13 and the empty list 0. The empty case is tested first because first() needs an
        // element.
        makeDb(db, QStringLiteral("loop-%1.db").arg(removed.size() * 10 + (removed.isEmpty() ? 0 : removed.first())));
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        QList<int> walked;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            const int n = rs.integer("NoQDV");
            walked << n;
            if (removed.contains(n)) {
                QVERIFY(rs.remove());
                QVERIFY(!rs.hasCurrent()); // nothing current until the next move
                QVERIFY(rs.value("NoQDV").isNull());
                QVERIFY(!rs.edit());
            }
        }
        QCOMPARE(walked, seen);
        // The set's own count must drop with each removal, without a reopen; the second record set
        // then confirms the same number in the file.
        QCOMPARE(rs.recordCount(), 3 - int(removed.size()));
        RecordSet check;
        QVERIFY(check.openTable(db, "QDV", RecordSet::Mode::Snapshot));
        QCOMPARE(check.recordCount(), 3 - int(removed.size()));
        for (check.moveFirst(); !check.eof(); check.moveNext())
            QVERIFY(!removed.contains(check.integer("NoQDV")));
    }

    // Leaves the gap of a removed record in the other ways. From the gap at 2, movePrevious() must
    // reach 1. After 1 is gone too, findNext() must include record 3, which directly follows the
    // gap, instead of skipping it.
    void previousAndSearchAfterARemoval()
    {
        Database db;
        makeDb(db, "back.db");
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        rs.moveNext();
        QVERIFY(rs.remove()); // NoQDV 2
        rs.movePrevious();
        QCOMPARE(rs.integer("NoQDV"), 1);
        QVERIFY(rs.remove()); // NoQDV 1
        QVERIFY(rs.findNext([](const RecordSet &r) { return r.integer("NoQDV") == 3; }));
        QCOMPARE(rs.integer("NoQDV"), 3);
    }

    void valuesOfARecordBeingAdded_data()
    {
        QTest::addColumn<bool>("emptySet");
        QTest::newRow("on a record") << false;
        QTest::newRow("empty set") << true;
    }
    // Runs addNew() both with a current record and in an empty set, where there is no record to
    // take values from. In both cases a field that was not set must read as null until the save.
    void valuesOfARecordBeingAdded()
    {
        QFETCH(bool, emptySet);
        Database db;
        makeDb(db, emptySet ? "add-empty.db" : "add-on.db");
        if (emptySet)
            QVERIFY(db.exec(QStringLiteral("DELETE FROM \"QDV\"")));
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Updatable));
        QVERIFY(rs.addNew());
        // The field is set in lower case and read back below with its capital, so the match must
        // also hold for a name with accented letters.
        QVERIFY(rs.setValue("localização", QStringLiteral("Nova")));
        // What was set, under any case of its name; nothing of the record
        // that was current before.
        QCOMPARE(rs.text("Localização"), QStringLiteral("Nova"));
        QVERIFY(rs.value("NoQDV").isNull());
        QVERIFY(rs.update());
        QVERIFY(rs.gotoBookmark(rs.lastModified()));
        QCOMPARE(rs.text("Localização"), QStringLiteral("Nova"));
        // The key was null while the record was being added; once it is saved and found again, it
        // holds the number that SQLite assigned.
        QVERIFY(!rs.value("NoQDV").isNull());
    }

    // The snapshot stands on a real record here, so the refusals come from its mode and not from
    // having nothing to edit or remove.
    void snapshotRefusesChanges()
    {
        Database db;
        makeDb(db, "ro.db");
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Snapshot));
        QVERIFY(!rs.addNew());
        QVERIFY(!rs.edit());
        QVERIFY(!rs.remove());
    }

    void missingTableOrFieldFailsOnlyThatStatement()
    {
        Database db;
        makeDb(db, "miss.db");
        RecordSet a;
        QVERIFY(!a.openTable(db, "Pagina", RecordSet::Mode::Snapshot));
        QVERIFY(!a.isOpen());
        // A set that failed to open reports both ends at once, so a loop that tests eof() ends
        // before its first pass.
        QVERIFY(a.eof() && a.bof());
        QVERIFY(!a.lastError().isEmpty());
        QVERIFY(!a.lastErrorBusy());
        // SQLite can be set to read an unknown double-quoted name as a string literal, and this
        // SELECT would then succeed. It must fail as an unknown column, and not count as busy,
        // since trying again would not help.
        QVERIFY(!db.exec(QStringLiteral("SELECT \"Nada\" FROM \"QDV\"")));
        QVERIFY(!db.lastErrorBusy());
    }

    // Only the assignment of the missing field fails: the record is saved
    // with the fields it has, and the message names the missing one.
    void missingFieldFailsOnlyItsAssignment_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("edit") << false;
        QTest::newRow("new record") << true;
    }
    // Places the failing assignment between two good ones, to show that it neither ends the edit
    // nor keeps later fields from being set.
    void missingFieldFailsOnlyItsAssignment()
    {
        QFETCH(bool, adding);
        Database db;
        makeDb(db, adding ? "miss-add.db" : "miss-edit.db");
        RecordSet b;
        QVERIFY(b.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        QVERIFY(b.value("Nada").isNull());
        QVERIFY(adding ? b.addNew() : b.edit());
        QVERIFY(b.setValue("Localização", QStringLiteral("ok")));
        QVERIFY(!b.setValue("Nada", 1));
        QVERIFY2(b.lastError().contains(QStringLiteral("\"Nada\"")), qPrintable(b.lastError()));
        QVERIFY(b.setValue("DataUL", QStringLiteral("2024-01-02 03:04:05")));
        QVERIFY(b.update());
        // A successful update() must not wipe the message, so a caller that looks at lastError()
        // only after saving still learns about the field.
        QVERIFY2(b.lastError().contains(QStringLiteral("\"Nada\"")), qPrintable(b.lastError()));
        RecordSet check;
        QVERIFY(check.openQuery(db, QStringLiteral("SELECT * FROM \"QDV\" WHERE \"Localização\" = 'ok'")));
        QCOMPARE(check.recordCount(), 1);
        // The edit was made on the first record, NoQDV 1, while the added one gets the next auto
        // key, 4.
        QCOMPARE(check.integer("NoQDV"), adding ? 4 : 1);
        QCOMPARE(check.text("DataUL"), QStringLiteral("2024-01-02 03:04:05"));
        // The next change without a missing field reports nothing.
        QVERIFY(b.gotoBookmark(b.lastModified()));
        QVERIFY(b.edit());
        QVERIFY(b.setValue("Localização", QStringLiteral("outra")));
        QVERIFY(b.update());
        QVERIFY(b.lastError().isEmpty());
    }

    // Another record set (or program) removed the record meanwhile: the
    // save writes nothing and says so.
    void saveOfARecordRemovedElsewhereFails()
    {
        Database db;
        makeDb(db, "gone.db");
        RecordSet mine, other;
        QVERIFY(mine.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        QVERIFY(other.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        // Both sets stand on their first record after opening, so this takes away the very record
        // that mine edits next.
        QVERIFY(other.remove()); // NoQDV 1
        QVERIFY(mine.edit());
        QVERIFY(mine.setValue("Localização", QStringLiteral("Perdido")));
        QVERIFY(!mine.update());
        QVERIFY(!mine.lastError().isEmpty());
        QVERIFY(!mine.lastErrorBusy());
        RecordSet check;
        QVERIFY(check.openQuery(db, QStringLiteral("SELECT * FROM \"QDV\"")));
        // Two rows left show that the save did not put the lost record back as a new one.
        QCOMPARE(check.recordCount(), 2);
        QVERIFY(!check.findFirst([](const RecordSet &r) { return r.text("Localização") == QLatin1String("Perdido"); }));
    }

    // A lock that another connection holds makes a statement fail at once
    // as busy, far sooner than the old five-second wait; once the lock
    // ends the same statement works.
    void aLockHeldElsewhereFailsAsBusy_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("read, exclusive lock") << "read" << true;
        QTest::newRow("open a set, exclusive lock") << "open" << true;
        QTest::newRow("write, write transaction") << "write" << false;
        QTest::newRow("save a change, write transaction") << "save" << false;
        QTest::newRow("remove a record, write transaction") << "remove" << false;
        QTest::newRow("script, write transaction") << "script" << false;
    }
    // Runs one kind of statement twice, first under a lock and then after it. Reads need an
    // exclusive lock to be stopped, because a write transaction alone still lets other connections
    // read; the writing rows need no more than that transaction.
    void aLockHeldElsewhereFailsAsBusy()
    {
        QFETCH(QString, what);
        QFETCH(bool, exclusive);
        Database db;
        const QString name = QStringLiteral("busy-%1.db").arg(what);
        makeDb(db, name);
        QCOMPARE(db.busyTimeout(), int(Database::ShortBusyTimeout));
        RecordSet rs;
        // Opened before the lock is taken, so the save and remove rows already have a current
        // record and meet the lock when they write.
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Updatable, {}, {}, QStringLiteral("\"NoQDV\"")));
        bool busy = false;
        // Returns whether the statement worked and sets busy from the object that ran it, since a
        // record set and the database each report their own last error.
        const auto run = [&]() {
            bool ok = false;
            if (what == QLatin1String("read")) {
                ok = db.exec(QStringLiteral("SELECT count(*) FROM \"QDV\""));
                busy = db.lastErrorBusy();
            } else if (what == QLatin1String("open")) {
                RecordSet other;
                ok = other.openTable(db, "VarSettings", RecordSet::Mode::Snapshot);
                busy = other.lastErrorBusy();
            } else if (what == QLatin1String("write")) {
                ok = db.exec(QStringLiteral("UPDATE \"QDV\" SET \"DataUL\" = ?"), {QStringLiteral("x")});
                busy = db.lastErrorBusy();
            } else if (what == QLatin1String("save")) {
                ok = rs.edit() && rs.setValue("DataUL", QStringLiteral("y")) && rs.update();
                busy = rs.lastErrorBusy();
            } else if (what == QLatin1String("remove")) {
                ok = rs.remove();
                busy = rs.lastErrorBusy();
            } else {
                ok = db.execScript(QStringLiteral("UPDATE \"QDV\" SET \"DataUL\" = 'z';\n"));
                busy = db.lastErrorBusy();
            }
            return ok;
        };
        {
            // The lock lasts as long as this block, and its end is what lets the second run()
            // below succeed.
            HeldLock lock(path(name), exclusive ? HeldLock::Kind::Exclusive : HeldLock::Kind::Write);
            QVERIFY(lock.isHeld());
            QElapsedTimer t;
            t.start();
            QVERIFY(!run());
            QVERIFY2(busy, qPrintable(what));
            // Half of five seconds: well above a short timeout even on a slow machine, yet low
            // enough to catch a return to the long wait.
            QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
        }
        QVERIFY(run());
        QVERIFY(!busy);
    }

    // A snapshot that cannot be read again keeps what it held.
    void failedReopenKeepsTheSnapshot()
    {
        Database db;
        makeDb(db, "keep.db");
        RecordSet rs;
        QVERIFY(rs.openTable(db, "QDV", RecordSet::Mode::Snapshot, {}, {}, QStringLiteral("\"NoQDV\"")));
        rs.moveNext();
        // Makes the file differ from the snapshot, so the counts tell them apart: 3 while
        // reopening fails, 2 once it works.
        QVERIFY(db.exec(QStringLiteral("DELETE FROM \"QDV\" WHERE \"NoQDV\" = 3")));
        {
            HeldLock lock(path("keep.db"));
            QVERIFY(!rs.reopen());
            QVERIFY(rs.lastErrorBusy());
            QVERIFY(rs.isOpen());
            QCOMPARE(rs.recordCount(), 3);
            // The position is kept as well as the records: the set still stands where moveNext()
            // left it.
            QCOMPARE(rs.integer("NoQDV"), 2);
        }
        QVERIFY(rs.reopen());
        QCOMPARE(rs.recordCount(), 2);
        QVERIFY(rs.lastError().isEmpty());
    }

    // Work off the user-interface thread (compaction) waits for a lock
    // that ends, as it always did.
    void compactionWaitsForALockThatEnds()
    {
        {
            Database db;
            makeDb(db, "wait.db");
        }
        // Tells this thread that the lock is in place. Without it, compaction could start before
        // the holder and pass without ever meeting a lock.
        std::atomic<bool> held{false};
        std::thread holder([&held, p = path("wait.db")]() {
            HeldLock lock(p);
            held = lock.isHeld();
            if (held)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        // Gives up after about ten seconds, so a lock that is never obtained fails the test
        // instead of hanging it.
        for (int i = 0; i < 10000 && !held; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QString error;
        const bool ok = held && Database::compact(path("wait.db"), path("wait.new"), &error);
        // Must come before the check: a failed QVERIFY2 returns at once, and destroying a thread
        // that is still joinable ends the whole program.
        holder.join();
        QVERIFY2(ok, qPrintable(error));
    }

    void foreignFileGetsAClearMessage()
    {
        const QString p = path("not-a-db.MDB");
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Filled with a plain letter, the file lacks the header that SQLite expects, so it cannot
        // be taken for a database.
        f.write(QByteArray(4096, 'x'));
        f.close();
        Database db;
        QVERIFY(!db.open(p));
        QVERIFY2(db.lastError().contains(p), qPrintable(db.lastError()));
        QVERIFY(!db.isOpen());
        QVERIFY(!db.open(path("absent.MDB")));
        QVERIFY(!QFile::exists(path("absent.MDB"))); // opening never creates a file
    }

    void compactionMakesAWholeCopy()
    {
        {
            Database db;
            makeDb(db, "big.db");
            // Adds NoQDV 4 to 203, of which the deletion below leaves those up to 10. SQLite
            // normally keeps the freed pages inside the file, so the original stays large and the
            // copy has something to save.
            for (int i = 0; i < 200; ++i)
                QVERIFY(db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"Localização\") VALUES (?)"), {QString(200, 'x')}));
            QVERIFY(db.exec(QStringLiteral("DELETE FROM \"QDV\" WHERE \"NoQDV\" > 10")));
        }
        QString error;
        QVERIFY2(Database::compact(path("big.db"), path("big.new"), &error), qPrintable(error));
        QVERIFY(QFileInfo(path("big.new")).size() < QFileInfo(path("big.db")).size());
        Database copy;
        QVERIFY(copy.open(path("big.new")));
        RecordSet rs;
        QVERIFY(rs.openTable(copy, "QDV", RecordSet::Mode::Snapshot));
        QCOMPARE(rs.recordCount(), 10);
        QVERIFY(!Database::compact(path("big.db"), path("big.new"), &error)); // never over an existing file
    }

    void storageForms_data()
    {
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("true") << QVariant(true) << QVariant(1);
        QTest::newRow("false") << QVariant(false) << QVariant(0);
        QTest::newRow("datetime") << QVariant(QDateTime(QDate(2003, 8, 1), QTime(13, 5, 7))) << QVariant("2003-08-01 13:05:07");
        QTest::newRow("time") << QVariant(QTime(9, 30)) << QVariant("09:30");
        QTest::newRow("text") << QVariant("Ação") << QVariant("Ação");
    }
    void storageForms()
    {
        QFETCH(QVariant, in);
        QFETCH(QVariant, stored);
        // Both sides are compared as text, so this checks the written form and not the type of the
        // variant. It still tells a stored 1 from a boolean, whose text would be "true".
        QCOMPARE(Storage::toStored(in).toString(), stored.toString());
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
