#include "core/database.h"
#include "core/files.h"
#include "core/maintenance.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "support/scripteddialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sched.h>
#include <sys/mount.h>

#include <qcoro/qcorotask.h>

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does, so a test that
// must tell them apart asks QFile::exists() as well.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper and not from its caller: after a failure the test
// is marked as failed but goes on.
void write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// A station whose history holds rows readings, half of them deleted again,
// so that a compaction gives back their room.
void makeStation(const QString &dir, int rows)
{
    QString error;
    QVERIFY2(Station::create(dir, &error), qPrintable(error));
    Database h;
    QVERIFY(h.open(QDir(dir).filePath(Files::HistoryDb)));
    // The recursive query counts x from 1 to rows. NoQDV cycles through 0 to 6, and hex() doubles
    // the random bytes, so the blocks hold 240 and 120 characters a row, enough for the file size
    // to show a compaction.
    QVERIFY(h.exec(QStringLiteral(
                       "INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\",\"Bloco2\") "
                       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                       "SELECT x % 7, 0, '2024-01-10 10:00:00', hex(randomblob(120)), hex(randomblob(60)) FROM n"),
                   {rows}));
    // Of 3000 rows 1500 stay, of 400 rows 200. SQLite keeps the freed room inside the file, where
    // a compaction can win it back.
    QVERIFY(h.exec(QStringLiteral("DELETE FROM \"Leitura\" WHERE rowid % 2 = 0")));
}

// The rows of a table in a database that opens and passes the full check;
// -1 when it does not.
int wholeRows(const QString &path, const QString &table)
{
    Database db;
    if (!db.open(path))
        return -1;
    // Stays at -1 when the count fails, so a whole database without the table also gives -1.
    int rows = -1;
    {
        QSqlQuery q(db.connection());
        // SQLite answers with the single row "ok" when all is well and with rows describing the
        // problems otherwise, so the first row decides.
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next() || q.value(0).toString() != "ok")
            return -1;
        if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(db.quote(table))) && q.next())
            rows = q.value(0).toInt();
    }
    return rows;
}

qint64 fileSize(const QString &path) { return QFileInfo(path).size(); }

} // namespace

class TestMaintenance : public QObject
{
    Q_OBJECT

    QString station(QTemporaryDir &dir, int rows = 400)
    {
        // The default of 400 rows is for tests that don't look at the gain. Those that need a
        // history worth compacting ask for 3000 or more.
        const QString s = dir.filePath(QStringLiteral("estacao"));
        makeStation(s, rows);
        return s;
    }

    // Another copy of this test program that takes the station's lock and
    // keeps it until it is killed; true once it says it holds it.
    static bool startHolder(QProcess &child, const QString &folder)
    {
        // The child prints "1" when it holds the lock and its maintenance is marked as going on,
        // and "0" otherwise. Both "0" and ten seconds of silence give false.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--segura-trava"), folder});
        return child.waitForReadyRead(10000) && child.readAll().trimmed() == QByteArray("1");
    }

    // Whether this test runs in a mount namespace of its own, where it may
    // mount small file systems.
    bool m_ownMounts = false;

private Q_SLOTS:
    void initTestCase()
    {
        // unshare() needs a privilege. When it fails, the mount call is not reached and the flag
        // stays false, so the mounting test skips itself. Making the whole tree private keeps
        // later mounts from spreading to the rest of the system.
        m_ownMounts = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    // The start leaves the process inside a station folder that is already deleted by the time
    // this runs.
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void backupsReplaceOlderCopies()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        // The old copies are plain text, so a backup that was not replaced cannot be mistaken for
        // a new one.
        write(s.filePath(Files::ConfigBackup), "copia antiga");
        write(s.filePath(Files::HistoryBackup), "copia antiga");
        // A copy cut short earlier must not stop the next one, and its file must be gone
        // afterwards.
        write(s.filePath(Files::ConfigBackup + ".tmp"), "copia interrompida");
        QVERIFY(Maintenance::makeBackups(s.path()));
        QCOMPARE(contents(s.filePath(Files::ConfigBackup)), contents(s.filePath(Files::ConfigDb)));
        QCOMPARE(contents(s.filePath(Files::HistoryBackup)), contents(s.filePath(Files::HistoryDb)));
        QVERIFY(!QFile::exists(s.filePath(Files::ConfigBackup + ".tmp")));
        QVERIFY(!QFile::exists(s.filePath(Files::HistoryBackup + ".tmp")));
    }

    void backupOfADatabaseLeftMidWay_data()
    {
        // A change cut short leaves its journal: the backup holds the
        // database as it was before that change. A change left in a
        // write-ahead log is committed: the backup holds it.
        QTest::addColumn<QString>("childMode");
        QTest::addColumn<QString>("leftBeside");
        QTest::addColumn<int>("addedRows");
        // The test appends the second column to the database path, following SQLite's names for
        // the files it keeps beside a database. The uncommitted change adds no rows. The log adds
        // those with Index 5000 to 5499, which makes 500.
        QTest::newRow("rollback journal") << "--muda-sem-concluir" << "-journal" << 0;
        QTest::newRow("write-ahead log") << "--grava-em-wal" << "-wal" << 500;
    }
    void backupOfADatabaseLeftMidWay()
    {
        QFETCH(QString, childMode);
        QFETCH(QString, leftBeside);
        QFETCH(int, addedRows);
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        const QString config = s.filePath(Files::ConfigDb);
        const QString journal = config + leftBeside;
        {
            // The inner block closes this connection before the child opens the same file.
            Database db;
            QVERIFY(db.open(config));
            // Index runs from 100 to 3099, which is 3000 rows, and with the 14 of a new station
            // that makes 3014. At 400 characters a row the table is also far larger than the tiny
            // cache the child allows itself.
            QVERIFY(db.exec(QStringLiteral(
                "INSERT INTO \"CmdEsp\" (\"Index\",\"Script\") WITH RECURSIVE n(x) AS "
                "(SELECT 100 UNION ALL SELECT x + 1 FROM n WHERE x < 3099) SELECT x, hex(randomblob(200)) FROM n")));
        }
        const int before = wholeRows(config, "CmdEsp");
        QCOMPARE(before, 3014);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {childMode, config});
        QVERIFY(child.waitForFinished(10000));
        // The child returns 3 when one of its statements fails, so 0 means that it got as far as
        // its sudden end.
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(QFile::exists(journal), "the child left nothing beside the database");
        // The backup must come before the first wholeRows() on this file. Reading the database
        // through SQLite could itself roll the journal back and hide a backup that ignored it.
        QVERIFY(Maintenance::makeBackups(s.path()));
        QCOMPARE(wholeRows(s.filePath(Files::ConfigBackup), "CmdEsp"), before + addedRows);
        QCOMPARE(wholeRows(config, "CmdEsp"), before + addedRows);
    }

    void databaseHeldByAnotherProgramIsNotReplaced()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        const QString history = s.filePath(Files::HistoryDb);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--le-em-wal", history});
        QVERIFY(child.waitForReadyRead(10000));
        // By the time the child prints "1", its ten rows are committed to the log and its read is
        // under way.
        QCOMPARE(child.readAll().trimmed(), QByteArray("1"));
        // With the log still there, rows exist that the database file alone does not hold. Putting
        // a compacted file in its place could lose them.
        QVERIFY(QFile::exists(history + "-wal"));
        const QByteArray before = contents(history);

        QVERIFY(!Maintenance::compactOne(history, s.filePath(Files::CompactTemp)));
        QCOMPARE(contents(history), before);
        QVERIFY(!QFile::exists(s.filePath(Files::CompactTemp)));

        // Any line will do. The child then ends its read, adds five more rows and exits, so the
        // count becomes 1500 left by makeStation(), 10 from the log and 5 late ones: 1515.
        child.write("fim\n");
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        // Once that program is gone the database is whole, with every row
        // it wrote, before the compaction and after it.
        QCOMPARE(wholeRows(history, "Leitura"), 1500 + 10 + 5);
    }

    void freeSpaceDecidesTheCompaction_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("shownFigure");
        // The limit is 5,000,000 bytes and counts as enough: 4,999,999 warns and 5,000,000 does
        // not.
        QTest::newRow("one byte short") << qint64(4999999) << true << "4.999.999";
        QTest::newRow("exactly enough") << qint64(5000000) << false << "";
        QTest::newRow("plenty") << qint64(123456789012) << false << "";
        // A failed query counts as too little space, and its -1 is shown as it is.
        QTest::newRow("query failed") << qint64(-1) << true << "-1";
        // Zero is shown as no figure at all, so the message reads "Espaço disponível: Byte" with
        // nothing between the colon and the unit but the space.
        QTest::newRow("disk full") << qint64(0) << true << "";
        QTest::newRow("under a thousand") << qint64(999) << true << "999";
    }
    void freeSpaceDecidesTheCompaction()
    {
        QFETCH(qint64, freeBytes);
        QFETCH(bool, warned);
        QFETCH(QString, shownFigure);
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        // Read before the run, so the backup is compared with the database as it was before any
        // compaction.
        const QByteArray config = contents(s.filePath(Files::ConfigDb));
        const qint64 historySize = fileSize(s.filePath(Files::HistoryDb));
        const int rows = wholeRows(s.filePath(Files::HistoryDb), "Leitura");

        VirtualClock clock;
        ScriptedDialogs dialogs;
        if (warned)
            dialogs.expectMessage(Dialogs::Answer::Ok, {}, QStringLiteral("Atenção!"));
        Maintenance m(clock, dialogs, s.path());
        QString askedFor;
        // Called while the maintenance works, off the test's thread. askedFor is read after the
        // task has ended, so the two threads do not meet on it.
        m.freeSpace = [&](const QString &folder) {
            askedFor = folder;
            return freeBytes;
        };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        // waitFor() turns the event loop until the coroutine ends and hands back its result. The
        // clock need not move, as no station lock is set and so there is no other copy to wait
        // for.
        const Maintenance::Result r = QCoro::waitFor(m.run());
        QVERIFY(dialogs.done());
        QCOMPARE(askedFor, s.absolutePath());

        // The backups are made either way.
        QCOMPARE(contents(s.filePath(Files::ConfigBackup)), config);
        QCOMPARE(fileSize(s.filePath(Files::HistoryBackup)), historySize);
        if (warned) {
            QCOMPARE(r, Maintenance::Result::LowSpace);
            const auto &shown = dialogs.shown().at(0);
            QCOMPARE(shown.text, QStringLiteral("O espaço disponível em disco está\r\nabaixo das recomendações "
                                                "exigidas!\r\n\r\nEspaço para trabalho: 5.000.000 Byte\r\n"
                                                "Espaço disponível:%1 Byte\r\n")
                                     .arg(shownFigure));
            QCOMPARE(shown.icon, Dialogs::Icon::Exclamation);
            QCOMPARE(shown.buttons, Dialogs::Buttons::Ok);
            // Too little space stops the compaction alone, so the history keeps its size.
            QCOMPARE(fileSize(s.filePath(Files::HistoryDb)), historySize);
        } else {
            QCOMPARE(r, Maintenance::Result::Compacted);
            // Half of the rows were deleted, so the file must lose more than a quarter: one of
            // 800,000 bytes must end below 600,000.
            QVERIFY(fileSize(s.filePath(Files::HistoryDb)) < historySize * 3 / 4);
        }
        // A smaller file proves nothing by itself, so the rows are counted again under the full
        // check.
        QCOMPARE(wholeRows(s.filePath(Files::HistoryDb), "Leitura"), rows);
        QCOMPARE(wholeRows(s.filePath(Files::ConfigDb), "CmdEsp"), 14);
        QVERIFY(!QFile::exists(s.filePath(Files::CompactTemp)));
    }

    // A start while an archive is in view: the current history put aside
    // (VTRHst.BKI) is the one backed up, checked and compacted; the
    // archive's copy in VTRHst.MDB is left as it is, and never reaches the
    // backup. A damaged current history keeps the older backup.
    void startWithAnArchiveInView_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("sound") << false;
        QTest::newRow("current history damaged") << true;
    }
    void startWithAnArchiveInView()
    {
        QFETCH(bool, damaged);
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        const QString bki = s.filePath(Files::HistoryArchiveMark);
        QVERIFY(QFile::rename(s.filePath(Files::HistoryDb), bki));
        QVERIFY(QFile::copy(s.filePath(Files::HistoryEmpty), s.filePath(Files::HistoryDb)));
        write(s.filePath(Files::HistoryBackup), "copia antiga");
        if (damaged) {
            QByteArray bytes = contents(bki);
            bytes.replace(0, 16, QByteArray(16, 'x'));
            write(bki, bytes);
        }
        const QByteArray archive = contents(s.filePath(Files::HistoryDb));
        const qint64 currentSize = fileSize(bki);
        const int rows = damaged ? -1 : wholeRows(bki, "Leitura");

        VirtualClock clock;
        ScriptedDialogs dialogs;
        if (damaged)
            dialogs.expectMessage(Dialogs::Answer::Ok,
                                  Maintenance::refusedBackupText(Files::HistoryArchiveMark, true));
        Maintenance m(clock, dialogs, s.path());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        const Maintenance::Result r = QCoro::waitFor(m.run());
        QVERIFY(dialogs.done());
        QCOMPARE(contents(s.filePath(Files::HistoryDb)), archive);
        if (damaged) {
            QCOMPARE(r, Maintenance::Result::Failed);
            QCOMPARE(contents(s.filePath(Files::HistoryBackup)), QByteArray("copia antiga"));
            QCOMPARE(fileSize(bki), currentSize);
        } else {
            QCOMPARE(r, Maintenance::Result::Compacted);
            QCOMPARE(wholeRows(s.filePath(Files::HistoryBackup), "Leitura"), rows);
            QCOMPARE(wholeRows(bki, "Leitura"), rows);
            QVERIFY(fileSize(bki) < currentSize * 3 / 4);
        }
    }

    void networkFileSystems_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("network");
        QTest::newRow("cifs") << "cifs" << true;
        QTest::newRow("smb3") << "smb3" << true;
        QTest::newRow("nfs") << "nfs" << true;
        QTest::newRow("nfs4") << "nfs4" << true;
        QTest::newRow("sshfs") << "fuse.sshfs" << true;
        QTest::newRow("ext4") << "ext4" << false;
        QTest::newRow("tmpfs") << "tmpfs" << false;
        QTest::newRow("overlay") << "overlay" << false;
        // A type that cannot be told counts as local, so such a folder is still compacted.
        QTest::newRow("unknown") << "" << false;
    }
    void networkFileSystems()
    {
        QFETCH(QString, type);
        QFETCH(bool, network);
        QCOMPARE(Maintenance::isNetworkFileSystem(type), network);
    }

    void networkFolderGetsBackupsOnly()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        const QByteArray history = contents(s.filePath(Files::HistoryDb));
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Maintenance m(clock, dialogs, s.path());
        bool asked = false;
        // The answer of 0 would bring up the low-space message if the query were made, so an
        // unwanted call shows up twice.
        m.freeSpace = [&](const QString &) {
            asked = true;
            return qint64(0);
        };
        m.fileSystemType = [](const QString &) { return QStringLiteral("cifs"); };
        QCOMPARE(QCoro::waitFor(m.run()), Maintenance::Result::NetworkPath);
        QVERIFY(dialogs.done());
        QVERIFY2(!asked, "no free-space check on a network folder");
        QCOMPARE(contents(s.filePath(Files::HistoryBackup)), history);
        // The backup was made, yet the history is the same byte for byte, so it was not compacted.
        QCOMPARE(contents(s.filePath(Files::HistoryDb)), history);
    }

    void leftoverTemporaryFileStaysAndDatabasesAreUntouched()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        write(s.filePath(Files::CompactTemp), "resto de uma partida interrompida");
        const QByteArray config = contents(s.filePath(Files::ConfigDb));
        const QByteArray history = contents(s.filePath(Files::HistoryDb));
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Maintenance m(clock, dialogs, s.path());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        // Space and file system are both fine here, so the leftover file is the one thing that
        // stops the compaction. The backups come before it and are still made.
        QCOMPARE(QCoro::waitFor(m.run()), Maintenance::Result::Failed);
        QVERIFY(dialogs.done()); // silently
        QCOMPARE(contents(s.filePath(Files::CompactTemp)), QByteArray("resto de uma partida interrompida"));
        QCOMPARE(contents(s.filePath(Files::ConfigDb)), config);
        QCOMPARE(contents(s.filePath(Files::HistoryDb)), history);
        QCOMPARE(contents(s.filePath(Files::HistoryBackup)), history);
    }

    void damagedDatabaseKeepsTheOlderBackup_data()
    {
        // What is done to the database, whether a backup was made before,
        // the message, and whether the database is backed up all the same.
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("olderBackup");
        QTest::addColumn<QString>("message");
        // %1 takes the name of the database and %2 that of its backup. The two texts differ in
        // whether an older copy was there to be kept.
        const QString kept = QStringLiteral("O banco de dados %1 está vazio ou danificado.\r\n"
                                            "A cópia de segurança %2 anterior foi mantida.");
        const QString notMade = QStringLiteral("O banco de dados %1 está vazio ou danificado.\r\n"
                                               "A cópia de segurança %2 não foi feita.");
        QTest::newRow("configuration, first pages zeroed")
            << Files::ConfigDb << "first pages" << true << kept.arg(Files::ConfigDb, Files::ConfigBackup);
        QTest::newRow("history, first pages zeroed")
            << Files::HistoryDb << "first pages" << true << kept.arg(Files::HistoryDb, Files::HistoryBackup);
        QTest::newRow("history, a page in the middle zeroed")
            << Files::HistoryDb << "middle page" << true << kept.arg(Files::HistoryDb, Files::HistoryBackup);
        QTest::newRow("configuration emptied to zero bytes")
            << Files::ConfigDb << "zero bytes" << true << kept.arg(Files::ConfigDb, Files::ConfigBackup);
        QTest::newRow("foreign file, no older backup")
            << Files::ConfigDb << "foreign" << false << notMade.arg(Files::ConfigDb, Files::ConfigBackup);
        // With no backup to lose, an empty database is copied as it is.
        QTest::newRow("empty configuration, no older backup") << Files::ConfigDb << "zero bytes" << false << "";
    }
    void damagedDatabaseKeepsTheOlderBackup()
    {
        QFETCH(QString, database);
        QFETCH(QString, damage);
        QFETCH(bool, olderBackup);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        const QString db = s.filePath(database);
        const QString backup = s.filePath(database == Files::ConfigDb ? Files::ConfigBackup : Files::HistoryBackup);
        if (olderBackup)
            QVERIFY(Maintenance::makeBackups(s.path()));
        // Read after the backup and before the damage. The backup must still equal this at the
        // end.
        const QByteArray good = contents(db);
        if (damage == "first pages") {
            // Two pages of 4096 bytes are zeroed, and SQLite's file header is lost with the first.
            // The size stays the same.
            write(db, QByteArray(8192, '\0') + good.mid(8192));
        } else if (damage == "middle page") {
            // The division rounds down to the start of a page: a file of 1,003,520 bytes has 245
            // pages, 245 / 2 gives 122, and 122 * 4096 is 499,712. The header stays good, so this
            // damage does not show at the start of the file.
            const qint64 page = good.size() / 4096 / 2 * 4096;
            write(db, good.left(page) + QByteArray(4096, '\0') + good.mid(page + 4096));
        } else if (damage == "zero bytes") {
            write(db, QByteArray());
        } else if (damage == "foreign") {
            write(db, QByteArray("Isto não é um banco de dados.\r\n").repeated(300));
        }
        const QByteArray damaged = contents(db);
        // The database that is not damaged in this row, kept to show that the trouble of one does
        // not spread to the other.
        const QByteArray otherDb = contents(s.filePath(database == Files::ConfigDb ? Files::HistoryDb : Files::ConfigDb));

        VirtualClock clock;
        ScriptedDialogs dialogs;
        if (!message.isEmpty())
            dialogs.expectMessage(Dialogs::Answer::Ok, database, QStringLiteral("Atenção!"));
        Maintenance m(clock, dialogs, s.path());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        const Maintenance::Result r = QCoro::waitFor(m.run());
        QVERIFY(dialogs.done());
        QVERIFY(!QFile::exists(s.filePath(Files::CompactTemp)));
        QVERIFY(!QFile::exists(backup + ".tmp"));
        // This row expects no message: with nothing good to lose, the empty file itself is what
        // the backup must hold.
        if (message.isEmpty()) {
            QCOMPARE(contents(backup), damaged);
            return;
        }
        // Said once; the database is left as it is, the good copy stays, and
        // nothing is compacted.
        QCOMPARE(dialogs.shown().size(), 1);
        // The whole text is compared here, so both file names and the choice between kept and not
        // made are covered.
        QCOMPARE(dialogs.shown().at(0).text, message);
        QCOMPARE(dialogs.shown().at(0).icon, Dialogs::Icon::Exclamation);
        QCOMPARE(r, Maintenance::Result::Failed);
        QCOMPARE(contents(db), damaged);
        if (olderBackup)
            QCOMPARE(contents(backup), good);
        else
            QVERIFY(!QFile::exists(backup));
        // The other database is whole; the configuration may have been
        // compacted while the history's check went on.
        if (database == Files::ConfigDb)
            QCOMPARE(contents(s.filePath(Files::HistoryDb)), otherDb);
        else
            QCOMPARE(wholeRows(s.filePath(Files::ConfigDb), "CmdEsp"), 14);
    }

    void emptyHistoryGetsItsTables_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("zero bytes") << "zero bytes";
        QTest::newRow("a database without tables") << "no tables";
    }
    void emptyHistoryGetsItsTables()
    {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        const QString history = s.filePath(Files::HistoryDb);
        // Made while the history is still good. This is the copy that an empty database must not
        // push out.
        QVERIFY(Maintenance::makeBackups(s.path()));
        const QByteArray goodBackup = contents(s.filePath(Files::HistoryBackup));
        if (kind == "zero bytes") {
            write(history, QByteArray());
        } else {
            QFile::remove(history);
            Database db;
            QVERIFY(db.open(history, true));
            // Setting the version makes SQLite write its first page, so the file is a valid
            // database without tables and not one of zero bytes.
            QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 7")));
        }
        const QString log = s.filePath(Files::FailureLog);
        write(log, "01/02/2024 as 10:00:00 - Poço 1: Falha antiga\r\n");

        VirtualClock clock;
        // The failure log takes its time from the clock, so this moment must come back in it as
        // 05/03/2024 as 08:09:10, day first.
        clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
        ScriptedDialogs dialogs; // no message: the failure log says it
        Maintenance m(clock, dialogs, s.path());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        QCoro::waitFor(m.run());
        QVERIFY(dialogs.done());

        Database db;
        QVERIFY(db.open(history));
        for (const char *table : {"Leitura", "HISTORICO", "DATAHIST", "GERAL"})
            QVERIFY2(db.hasTable(QLatin1String(table)), table);
        // A table that merely exists could lack columns, so a full reading is written to show that
        // the new one can be used.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\",\"Bloco2\") "
                                       "VALUES (1, 0, '2024-03-05 08:10:00', ' 1', '')")));
        // The good history backup is not lost to the empty database.
        QCOMPARE(contents(s.filePath(Files::HistoryBackup)), goodBackup);
        // The new entry goes above the older one, which is kept, and each ends in a carriage
        // return and a line feed.
        QCOMPARE(QString::fromUtf8(contents(log)),
                 QStringLiteral("05/03/2024 as 08:09:10 - VTRHst.MDB: O banco de dados do histórico estava vazio ou "
                                "danificado; suas tabelas foram criadas de novo, vazias.\r\n"
                                "01/02/2024 as 10:00:00 - Poço 1: Falha antiga\r\n"));
    }

    void historyThatHoldsRowsIsNeverRemade()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        const QString history = s.filePath(Files::HistoryDb);
        // A history with rows is not remade, and false says that nothing was done.
        QVERIFY(!Maintenance::repairHistory(s.path()));
        // Damaged, so whether it holds rows cannot be told: left alone.
        const QByteArray good = contents(history);
        write(history, QByteArray(4096, '\0') + good.mid(4096));
        QVERIFY(!Maintenance::repairHistory(s.path()));
        QCOMPARE(contents(history), QByteArray(4096, '\0') + good.mid(4096));
    }

    void killedMidMaintenanceLeavesWholeDatabases_data()
    {
        QTest::addColumn<int>("afterMs");
        // Uneven delays in real milliseconds let the kill fall at different points of the backup
        // and compaction rounds. Where exactly it lands varies from run to run, so the checks must
        // hold at whatever moment that is.
        for (int ms : {0, 7, 20, 45, 80, 130, 210, 330, 500, 760})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }
    void killedMidMaintenanceLeavesWholeDatabases()
    {
        QFETCH(int, afterMs);
        QTemporaryDir tmp;
        // 20,000 of the 40,000 rows remain. The larger file makes each round longer, so a kill is
        // more likely to land in the middle of one.
        const QDir s(station(tmp, 40000));
        const int rows = wholeRows(s.filePath(Files::HistoryDb), "Leitura");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--mantem-sem-parar", s.path()});
        QVERIFY(child.waitForStarted());
        // The child prints just before its loop, so the delay counts from the work and not from
        // the start of the process.
        QVERIFY(child.waitForReadyRead(10000)); // working
        QThread::msleep(afterMs);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        // kill() gives the child no chance to tidy up, and CrashExit confirms that it was still
        // running when hit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Whether the old file or the compacted one is in place, it must pass the full check with
        // all its rows. A half-written one must not be found under the database's name.
        QCOMPARE(wholeRows(s.filePath(Files::ConfigDb), "CmdEsp"), 14);
        QCOMPARE(wholeRows(s.filePath(Files::HistoryDb), "Leitura"), rows);
        // A backup, when there is one, is whole too.
        if (QFile::exists(s.filePath(Files::HistoryBackup)))
            QCOMPARE(wholeRows(s.filePath(Files::HistoryBackup), "Leitura"), rows);
        if (QFile::exists(s.filePath(Files::ConfigBackup)))
            QCOMPARE(wholeRows(s.filePath(Files::ConfigBackup), "CmdEsp"), 14);
    }

    void secondCopySkipsTheMaintenance()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        // first lives to the end of the test. A second lock is refused even inside one process,
        // which is how the test can stand for two copies without starting a child.
        StationLock first(s.path());
        QVERIFY(first.isHeld());
        StationLock second(s.path());
        QVERIFY(!second.isHeld());

        VirtualClock clock;
        ScriptedDialogs dialogs;
        Maintenance m(clock, dialogs, s.path());
        // This passes false. The run then ends as Skipped, before even the backups.
        m.setAllowed(second.isHeld());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        QCOMPARE(QCoro::waitFor(m.run()), Maintenance::Result::Skipped);
        QVERIFY(!QFile::exists(s.filePath(Files::ConfigBackup)));
        QVERIFY(!QFile::exists(s.filePath(Files::HistoryBackup)));
    }

    void lockIsHeldAcrossProcessesAndTakenOverFromTheDead()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        QProcess child;
        QVERIFY(startHolder(child, s.path()));
        StationLock other(s.path());
        QVERIFY2(!other.isHeld(), "a running copy holds the station");
        QVERIFY(!other.retry());
        // The child dies without a chance to release anything, so retry() can succeed only if a
        // dead holder's lock no longer counts.
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QVERIFY2(other.retry(), "the lock of a copy that died is taken over");
        // Taking over the station later does not reopen the maintenance, which belongs to the
        // start of a copy.
        QVERIFY(!other.isMaintaining()); // its start is long past
    }

    void secondCopyWaitsForTheHoldersMaintenance()
    {
        QTemporaryDir tmp;
        const QDir s(station(tmp));
        QProcess child;
        QVERIFY(startHolder(child, s.path()));

        StationLock second(s.path());
        QVERIFY(!second.isHeld());
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Maintenance m(clock, dialogs, s.path());
        // The lock also decides whether m may work: second does not hold the station, so
        // isAllowed() turns false without a call to setAllowed().
        m.setStationLock(&second);
        QVERIFY(!m.isAllowed());
        // A QCoro task begins at once and runs to its first wait. It is kept here so that its
        // result can be fetched below.
        QCoro::Task<Maintenance::Result> task = m.run();
        clock.advance(5000);
        QVERIFY2(m.isRunning(), "the holder's compaction may still replace the databases");

        // The line makes the child end its maintenance and answer "2". It still holds the lock, so
        // what lets the second copy go on is the end of the maintenance and not a free station.
        child.write("fim\n");
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readAll().trimmed(), QByteArray("2"));
        // Each try first advances the clock by one poll interval and then looks. Without the
        // advance the wait would not end, since nothing else moves this clock. The extra
        // parentheses keep the comma inside a single macro argument.
        QTRY_VERIFY((clock.advance(Maintenance::OtherMaintenancePollMs), !m.isRunning()));
        QCOMPARE(QCoro::waitFor(task), Maintenance::Result::Skipped);
        // The child only pretends to do the upkeep, so a backup here could only come from the copy
        // that had to skip it.
        QVERIFY(!QFile::exists(s.filePath(Files::ConfigBackup)));
        QVERIFY(dialogs.done());
        // The child sleeps in an endless loop after its answer and has to be killed.
        child.kill();
        child.waitForFinished(10000);
    }

    void lockThatCannotBeMadeIsNoOtherCopys()
    {
        // No lock file can be made in a folder that is not there: nobody
        // holds the station, and the start goes on without waiting.
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("nao-existe"));
        StationLock lock(folder);
        QVERIFY(!lock.isHeld());
        // Not held has two meanings: another copy has the station, or no lock could be made at
        // all. This tells them apart, and the second case leaves nobody to wait for.
        QVERIFY(lock.isUnavailable());
        QVERIFY(lock.otherMaintenanceOver());
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Maintenance m(clock, dialogs, folder);
        m.setStationLock(&lock);
        QVERIFY(m.isAllowed());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        QCoro::Task<Maintenance::Result> task = m.run();
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(Maintenance::OtherMaintenancePollMs), !m.isRunning()), 10000);
        // Failed and not Skipped: the maintenance was allowed and tried, but the folder holds no
        // databases.
        QCOMPARE(QCoro::waitFor(task), Maintenance::Result::Failed);
        QVERIFY(dialogs.done());
    }

    // A station folder on a file system that cannot be written, or that is
    // full: the start goes on to its end, with the low-space warning on the
    // full one only, and the configuration opens. Real file systems, in a
    // mount namespace of this test's own; skipped where mounting is not
    // allowed.
    void stationThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("warned");
        QTest::newRow("read-only file system") << "read-only" << false;
        QTest::newRow("full file system") << "full" << true;
    }
    void stationThatCannotBeWritten()
    {
        QFETCH(QString, kind);
        QFETCH(bool, warned);
        if (!m_ownMounts)
            QSKIP("mounting a file system is not allowed here");
        QTemporaryDir tmp;
        const QString point = tmp.filePath(QStringLiteral("fs"));
        QVERIFY(QDir().mkpath(point));
        // One mebibyte is room enough for a new station and is quickly filled.
        QVERIFY(::mount("tmpfs", QFile::encodeName(point).constData(), "tmpfs", 0, "size=1m") == 0);
        // Unmounts on each way out of the test, including the early return of a failed check. It
        // is declared after tmp and so destroyed before it, which lets QTemporaryDir delete a
        // plain folder. MNT_DETACH detaches the mount even if a file on it is still open.
        struct Unmount
        {
            QByteArray point;
            ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(point)};
        const QString s = QDir(point).filePath(QStringLiteral("estacao"));
        QString error;
        // The station must be made now, while the file system can still be written.
        QVERIFY2(Station::create(s, &error), qPrintable(error));
        const QByteArray config = contents(QDir(s).filePath(Files::ConfigDb));
        if (kind == "full") {
            QFile filler(QDir(point).filePath(QStringLiteral("enchimento")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray chunk(4096, 'x');
            // write() may only fill QFile's buffer, so flush() is what meets the full disk. The
            // first failure of either ends the loop, which needs no body.
            while (filler.write(chunk) == chunk.size() && filler.flush()) {
            }
        } else {
            // A remount changes the flags of the mounted file system and keeps its files, so the
            // station is still there to be read.
            QVERIFY(::mount(nullptr, QFile::encodeName(point).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                            nullptr) == 0);
        }

        // Taken after the folder has become unwritable, so the lock meets the same trouble as the
        // databases.
        StationLock lock(s);
        VirtualClock clock;
        ScriptedDialogs dialogs;
        if (warned)
            dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("abaixo das recomendações"),
                                  QStringLiteral("Atenção!"));
        // The disk queries are not replaced here, so the real ones answer. The read-only system is
        // also smaller than 5,000,000 bytes, being 1,048,576 in all, and still must not bring up
        // the low-space message.
        Startup startup(clock, dialogs, s);
        startup.maintenance().setStationLock(&lock);
        QCoro::Task<> task = startup.CarregaInicio();
        // The clock moves by one poll interval at each try, which carries the start through its
        // waits. The limit of 20 seconds is real time.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(Maintenance::OtherMaintenancePollMs), startup.isFinished()), 20000);
        QVERIFY(dialogs.done());
        // Neither file system allowed a compaction, so the configuration must be the same byte for
        // byte, with no temporary file left beside it.
        QCOMPARE(contents(QDir(s).filePath(Files::ConfigDb)), config);
        QVERIFY(!QFile::exists(QDir(s).filePath(Files::CompactTemp)));
        Database db;
        QVERIFY2(db.open(QDir(s).filePath(Files::ConfigDb)), qPrintable(db.lastError()));
        QVERIFY(db.hasTable(QStringLiteral("Geral")));
    }

    void databaseOpenIdleElsewhereIsNotReplaced_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("another program") << true;
        QTest::newRow("another connection of this program") << false;
    }
    void databaseOpenIdleElsewhereIsNotReplaced()
    {
        QFETCH(bool, otherProcess);
        QTemporaryDir tmp;
        const QDir s(station(tmp, 3000));
        const QString history = s.filePath(Files::HistoryDb);
        QProcess child;
        Database here;
        if (otherProcess) {
            child.start(QCoreApplication::applicationFilePath(), {"--abre-ocioso", history});
            QVERIFY(child.waitForReadyRead(10000));
            QCOMPARE(child.readAll().trimmed(), QByteArray("1"));
        } else {
            QVERIFY(here.open(history));
            // SQLite may put off opening the file until it is first used, so a query is run to
            // make this connection truly hold it.
            QVERIFY(here.exec(QStringLiteral("SELECT count(*) FROM \"Leitura\"")));
        }
        // Idle: no journal, no lock.
        QVERIFY(!QFile::exists(history + "-journal"));
        QVERIFY(!QFile::exists(history + "-wal"));
        const QByteArray before = contents(history);
        // The refusal must come although no lock or log gives the other connection away. If the
        // file were replaced, that connection would go on writing to the old one and its rows
        // would be lost.
        QVERIFY(!Maintenance::compactOne(history, s.filePath(Files::CompactTemp)));
        QCOMPARE(contents(history), before);
        QVERIFY(!QFile::exists(s.filePath(Files::CompactTemp)));

        // Its later writes reach the station's database.
        if (otherProcess) {
            child.write("fim\n");
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitCode(), 0);
        } else {
            QVERIFY(here.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\") "
                                             "VALUES (99, 0, '2024-01-11 10:05:00', 'depois')")));
            // Must be closed before the last compaction below, which would be refused again
            // otherwise.
            here.close();
        }
        // The child adds five rows and the connection in this process adds one, so the count is
        // 1505 or 1501.
        QCOMPARE(wholeRows(history, "Leitura"), 1500 + (otherProcess ? 5 : 1));
        // Once nobody holds it, it is compacted.
        QVERIFY(Maintenance::compactOne(history, s.filePath(Files::CompactTemp)));
        QCOMPARE(wholeRows(history, "Leitura"), 1500 + (otherProcess ? 5 : 1));
    }

    void startWindowStaysUpTwoSeconds_data()
    {
        QTest::addColumn<int>("workMs");
        QTest::addColumn<bool>("finalWait");
        // workMs is virtual time spent in the maintenance. The ShowWaitMs before it counts towards
        // the two seconds as well, so 1500 ms of work already fill them and 1499 do not.
        QTest::newRow("quick start") << 0 << true;
        QTest::newRow("just under two seconds") << 1499 << true;
        QTest::newRow("two seconds") << 1500 << false;
        QTest::newRow("slow start") << 4000 << false;
    }
    void startWindowStaysUpTwoSeconds()
    {
        QFETCH(int, workMs);
        QFETCH(bool, finalWait);
        QTemporaryDir tmp;
        const QString s = station(tmp);
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Startup startup(clock, dialogs, s);
        Maintenance &m = startup.maintenance();
        // The disk query holds the worker until the test has let the
        // virtual time of the work pass.
        QSemaphore entered, release;
        // Releasing entered tells the test that the work has begun. The worker then stays in the
        // query until the test releases it.
        m.freeSpace = [&](const QString &) {
            entered.release();
            release.acquire();
            return qint64(1) << 40;
        };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        bool shown = false, maintained = false;
        connect(&startup, &Startup::showWindow, this, [&]() { shown = true; });
        connect(&startup, &Startup::maintenanceFinished, this, [&]() { maintained = true; });

        // The coroutine runs up to its first wait within this call, so showWindow has been emitted
        // by the time it returns.
        QCoro::Task<> task = startup.CarregaInicio();
        QVERIFY(shown);
        // One millisecond short of the wait nothing may have begun. The next single millisecond
        // must start the maintenance.
        clock.advance(Startup::ShowWaitMs - 1);
        QVERIFY(!m.isRunning());
        clock.advance(1);
        QVERIFY(m.isRunning());
        // The station folder has become the current directory by now, which is why cleanup() has
        // to leave it.
        QCOMPARE(QDir::current().absolutePath(), QDir(s).absolutePath());
        QVERIFY(entered.tryAcquire(1, 10000));
        // The time of the work must pass while the worker is held. After the release the
        // maintenance could end before the clock moved, and the start would look quick.
        clock.advance(workMs);
        release.release();
        QTRY_VERIFY(maintained);
        // A final wait has its full length: the start is unfinished one millisecond before the end
        // and finished at it. Without one, no further advance is needed.
        if (finalWait) {
            QVERIFY(!startup.isFinished());
            clock.advance(Startup::FinalWaitMs - 1);
            QVERIFY(!startup.isFinished());
            clock.advance(1);
        }
        QVERIFY(startup.isFinished());
        QCOMPARE(startup.addedFinalWait(), finalWait);
        QVERIFY(dialogs.done());
    }

    void stationFolderOfTheCommandLine()
    {
        QTemporaryDir tmp;
        ScriptedDialogs dialogs;
        // Begins as -1 so that a code set by PreparaEstacao() can be told from one left alone.
        int code = -1;

        // A folder without a station: the operator declines; nothing is made.
        const QString bare = tmp.filePath("vazia");
        dialogs.expectMessage(Dialogs::Answer::No, "Deseja criar uma estação nova nesta pasta?", "Veltrix");
        // An empty folder name means that there is no station to open. Declining is the operator's
        // choice and not an error, so the code is 0.
        QCOMPARE(PreparaEstacao(bare, dialogs, &code), QString());
        QCOMPARE(code, 0);
        QVERIFY(!QFile::exists(QDir(bare).filePath(Files::ConfigDb)));

        // Accepted: the station is made there.
        dialogs.expectMessage(Dialogs::Answer::Yes, "Deseja criar uma estação nova nesta pasta?");
        QCOMPARE(PreparaEstacao(bare, dialogs, &code), QDir(bare).absolutePath());
        QVERIFY(Station::exists(bare));

        // An existing station is opened without a question.
        QCOMPARE(PreparaEstacao(bare, dialogs, &code), QDir(bare).absolutePath());

        // The default folder is made without asking.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // The default folder lies under this variable, so it is pointed into tmp to keep the test
        // out of the user's own data.
        qputenv("XDG_DATA_HOME", tmp.filePath("dados").toLocal8Bit());
        const QString folder = PreparaEstacao(QString(), dialogs, &code);
        // A variable that was not set before must be removed again, since qputenv() would leave it
        // set but empty.
        saved.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(folder, QDir(tmp.filePath("dados/veltrix")).absolutePath());
        QVERIFY(Station::exists(folder));

        // A station that cannot be made is reported.
        write(tmp.filePath("arquivo"), "não é uma pasta");
        // A plain file has the name the folder would need, so the station cannot be made even
        // after a yes. A second message reports it, and code 2 sets this apart from a refusal.
        dialogs.expectMessage(Dialogs::Answer::Yes, "Deseja criar");
        dialogs.expectMessage(Dialogs::Answer::Ok, {}, "Veltrix");
        QCOMPARE(PreparaEstacao(tmp.filePath("arquivo"), dialogs, &code), QString());
        QCOMPARE(code, 2);
        QVERIFY(dialogs.done());
    }
};

// The test program run again as a child, for what needs a second process.
static int child(const QString &what, const QString &path)
{
    // The parent waits on a pipe for these lines, so each is written with Qt::endl, which flushes.
    // Without the flush the text could stay in the buffer and the parent would run into its time
    // limit.
    QTextStream out(stdout);
    if (what == QLatin1String("--mantem-sem-parar")) {
        // Backups and compaction over and over until killed.
        out << "1" << Qt::endl;
        // The results are ignored and there is no pause, so the kill nearly always finds work
        // going on.
        for (;;) {
            Maintenance::makeBackups(path);
            Maintenance::compactDatabases(path);
        }
    }
    if (what == QLatin1String("--segura-trava")) {
        // Holds the station; a line on its input ends its maintenance.
        StationLock lock(path);
        out << (lock.isHeld() && lock.isMaintaining() ? "1" : "0") << Qt::endl;
        QTextStream in(stdin);
        // Blocks until the parent writes a line, so the test decides when the maintenance counts
        // as over.
        in.readLine();
        lock.endMaintenance();
        out << "2" << Qt::endl;
        // lock stays in scope, so the station is held until the process is killed, long after its
        // maintenance has ended.
        for (;;)
            QThread::sleep(1);
    }
    if (what == QLatin1String("--le-em-wal")) {
        // Another program that keeps the database open in write-ahead mode,
        // with rows in its log and a read under way, until a line comes in.
        Database db;
        // With automatic checkpoints off, the ten rows stay in the log and are not moved into the
        // database file.
        if (!db.open(path) || !db.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !db.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) ||
            !db.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\") WITH RECURSIVE "
                                    "n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10) "
                                    "SELECT 99, 0, '2024-01-11 10:00:00', 'novo' FROM n")))
            return 3;
        {
            QSqlQuery q(db.connection());
            // BEGIN alone takes no lock in SQLite. The SELECT starts the read, and its open result
            // keeps it under way while the child waits for its line.
            if (!q.exec(QStringLiteral("BEGIN")) || !q.exec(QStringLiteral("SELECT count(*) FROM \"Leitura\"")) ||
                !q.next())
                return 3;
            out << "1" << Qt::endl;
            QTextStream in(stdin);
            in.readLine();
            // The result has to be let go before COMMIT can end the read transaction.
            q.finish();
            q.exec(QStringLiteral("COMMIT"));
        }
        // Its later writes must reach the station's database.
        if (!db.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\") WITH RECURSIVE "
                                    "n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
                                    "SELECT 99, 0, '2024-01-11 10:05:00', 'depois' FROM n")))
            return 3;
        return 0;
    }
    if (what == QLatin1String("--abre-ocioso")) {
        // Another program that keeps the database open with an idle
        // connection, then writes to it when a line comes in.
        Database db;
        // The query makes SQLite really open the file. Nothing is left running after it, so the
        // connection is open but holds no lock.
        if (!db.open(path) || !db.exec(QStringLiteral("SELECT count(*) FROM \"Leitura\"")))
            return 3;
        out << "1" << Qt::endl;
        QTextStream in(stdin);
        in.readLine();
        if (!db.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\") WITH RECURSIVE "
                                    "n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
                                    "SELECT 99, 0, '2024-01-11 10:05:00', 'depois' FROM n")))
            return 3;
        return 0;
    }
    if (what == QLatin1String("--grava-em-wal")) {
        // Commits rows into a write-ahead log and dies before they reach
        // the database file.
        Database db;
        // _exit() below skips the destructors, so the connection is not closed in order and the
        // log is not merged. The 500 committed rows stay in the file beside the database.
        if (!db.open(path) || !db.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !db.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) ||
            !db.exec(QStringLiteral("INSERT INTO \"CmdEsp\" (\"Index\",\"Script\") WITH RECURSIVE n(x) AS "
                                    "(SELECT 5000 UNION ALL SELECT x + 1 FROM n WHERE x < 5499) SELECT x, 'novo' FROM n")))
            return 3;
        ::_exit(0);
    }
    if (what == QLatin1String("--muda-sem-concluir")) {
        // Rewrites every row and dies before the change is committed, with
        // part of it already in the file.
        Database db;
        // With a cache of one page SQLite must write changed pages to the database before the
        // commit, after saving the old ones in the journal. The sudden exit then leaves both
        // behind, and the journal is needed to undo the change.
        if (!db.open(path) || !db.exec(QStringLiteral("PRAGMA cache_size = 1")) ||
            !db.exec(QStringLiteral("BEGIN")) ||
            !db.exec(QStringLiteral("UPDATE \"CmdEsp\" SET \"Script\" = hex(randomblob(300))")))
            return 3;
        ::_exit(0);
    }
    // An unknown mode ends with the same code as a failed statement, so a parent that expects 0
    // notices a mistyped mode.
    return 3;
}

int main(int argc, char *argv[])
{
    // A child is called with one mode and one path. Qt Test's own options begin with a single
    // dash, so an ordinary test run does not end up here.
    if (argc == 3 && QByteArray(argv[1]).startsWith("--")) {
        QCoreApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    }
    // QTRY_VERIFY and QCoro::waitFor() need the event loop this object brings. No test here shows
    // a window, so the core application is enough.
    QCoreApplication app(argc, argv);
    TestMaintenance tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_maintenance.moc"
