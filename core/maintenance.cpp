#include "core/maintenance.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ------------------------------------------------------------ StationLock

StationLock::StationLock(const QString &folder)
    : m_maintenancePath(QDir(folder).filePath(Files::LockFile + QStringLiteral(".manutencao"))),
      m_lock(std::make_unique<QLockFile>(QDir(folder).filePath(Files::LockFile))),
      m_maintenance(std::make_unique<QLockFile>(m_maintenancePath))
{
    // Held for the whole run: never stale while its holder lives; the lock
    // of a holder that died is recognised by its process id and taken over.
    m_lock->setStaleLockTime(0);
    m_maintenance->setStaleLockTime(0);
    // The maintenance lock first: a copy that finds the station held then
    // always finds the holder's maintenance lock taken too. Another copy
    // only ever holds it for a moment, to look (otherMaintenanceOver).
    const bool maintenance = m_maintenance->tryLock(200);
    m_held = m_lock->tryLock(0);
    m_maintaining = m_held && maintenance;
    // Only a lock file that is there means another copy; one that could
    // not be written means no copy can hold the station here.
    m_unavailable = !m_held && m_lock->error() != QLockFile::LockFailedError;
    if (maintenance && !m_maintaining)
        m_maintenance->unlock();
}

StationLock::~StationLock()
{
    endMaintenance();
    if (m_held)
        m_lock->unlock();
}

void StationLock::endMaintenance()
{
    if (m_maintaining)
        m_maintenance->unlock();
    m_maintaining = false;
}

bool StationLock::otherMaintenanceOver() const
{
    if (m_maintaining)
        return false;
    QLockFile probe(m_maintenancePath);
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0))
        return probe.error() != QLockFile::LockFailedError;
    probe.unlock();
    return true;
}

bool StationLock::retry()
{
    if (!m_held)
        m_held = m_lock->tryLock(0);
    return m_held;
}

// ---------------------------------------------------------- file helpers

namespace {

constexpr qint64 CopyChunk = 32 * 1024 * 1024;

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

qint64 fileSize(const QString &path)
{
    struct stat st;
    if (::stat(encoded(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0;
}

void removeFile(const QString &path) { ::unlink(encoded(path).constData()); }

void copyPermissions(const QString &from, const QString &to)
{
    struct stat st;
    if (::stat(encoded(from).constData(), &st) == 0)
        ::chmod(encoded(to).constData(), st.st_mode & 07777);
}

bool writeAll(int fd, const char *data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}

// Copies the bytes of source into a new file target (which must not exist)
// and makes them durable. The kernel copies while it can; a plain read and
// write loop takes over where it cannot.
bool copyData(const QString &source, const QString &target, Maintenance::Progress *progress)
{
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(encoded(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    bool kernelCopy = true;
    qint64 copied = 0;
    QByteArray buffer;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(CopyChunk), 0);
            if (n < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
                                         errno == EINVAL || errno == EPERM)) {
                kernelCopy = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
        } else {
            if (buffer.isEmpty())
                buffer.resize(1024 * 1024);
            n = ::read(in, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0 && !writeAll(out, buffer.constData(), n))
                n = -1;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        copied += n;
        if (progress)
            progress->done += n;
    }
    ok = ok && copied == qint64(st.st_size) && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (ok)
        copyPermissions(source, target);
    return ok;
}

// A database whose last change was cut short keeps its journal beside it
// until the next opening rolls the change back, and one left in
// write-ahead mode keeps its last changes in its log: a copy of the file
// alone would hold a half-made change or miss the last ones. Opening it
// first (the opening rolls back, and folds the log in as it goes back to
// the rollback journal) leaves the file whole by itself.
void settleJournal(const QString &database)
{
    if (!exists(database + QStringLiteral("-journal")) && !exists(database + QStringLiteral("-wal")))
        return;
    Database db;
    db.setBusyTimeout(Database::LongBusyTimeout); // off the user-interface thread
    db.open(database);
}

// The compacted copy must open as a database whose pages fill the file
// exactly. The engine writes the copy whole or reports a failure, so this
// catches a copy cut short by the disk, without reading every page again.
bool verifyDatabase(const QString &path)
{
    Database db;
    if (!db.open(path))
        return false;
    bool ok = false;
    {
        QSqlQuery q(db.connection());
        qint64 pages = -1, pageSize = -1;
        if (q.exec(QStringLiteral("PRAGMA page_count")) && q.next())
            pages = q.value(0).toLongLong();
        if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
            pageSize = q.value(0).toLongLong();
        ok = pages > 0 && pageSize > 0 && pages * pageSize == QFileInfo(path).size() &&
             q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && q.next();
    }
    db.close();
    return ok;
}

// Whether nobody else has the file open, held until release(): a write
// lease is only granted on a file that no other descriptor holds, in this
// process or another, and while it is held an opening of the file by
// anyone waits for its release. A program that keeps the database open
// with an idle connection (no journal, no lock) is found this way.
class SoleOpening
{
public:
    explicit SoleOpening(const QString &path)
    {
        m_fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
        // An opening by someone else while the lease is held is told by a
        // signal: SIGURG, which is ignored, instead of SIGIO, which would
        // end the program. The lease then shows it (isSole).
        if (m_fd >= 0 && ::fcntl(m_fd, F_SETSIG, SIGURG) == 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0)
            m_held = true;
    }
    ~SoleOpening() { release(); }
    SoleOpening(const SoleOpening &) = delete;
    SoleOpening &operator=(const SoleOpening &) = delete;

    bool isHeld() const { return m_held; }
    // Still nobody else: no opening has broken the lease since.
    bool isSole() const { return m_held && ::fcntl(m_fd, F_GETLEASE) == F_WRLCK; }
    void release()
    {
        if (m_held)
            ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        m_held = false;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

const QStringList &networkTypes()
{
    static const QStringList types = {
        QStringLiteral("cifs"),      QStringLiteral("smb"),          QStringLiteral("smb2"),
        QStringLiteral("smb3"),      QStringLiteral("smbfs"),        QStringLiteral("nfs"),
        QStringLiteral("nfs4"),      QStringLiteral("ncpfs"),        QStringLiteral("afs"),
        QStringLiteral("sshfs"),     QStringLiteral("fuse.sshfs"),   QStringLiteral("fuse.smbnetfs"),
        QStringLiteral("davfs"),     QStringLiteral("fuse.davfs2"),  QStringLiteral("fuse.rclone"),
        QStringLiteral("ceph"),      QStringLiteral("glusterfs"),    QStringLiteral("fuse.glusterfs"),
    };
    return types;
}

} // namespace

// ------------------------------------------------------------ Maintenance

Maintenance::Maintenance(Clock &clock, Dialogs &dialogs, const QString &folder, QObject *parent)
    : QObject(parent), m_clock(clock), m_dialogs(dialogs), m_folder(QDir(folder).absolutePath()),
      m_progress(std::make_shared<Progress>()), m_progressTimer(clock.createTimer(this))
{
    freeSpace = [](const QString &f) { return EspacoLivre(f); };
    fileSystemType = [](const QString &f) { return QString::fromLatin1(QStorageInfo(f).fileSystemType()); };
    m_pool.setMaxThreadCount(1);
    connect(m_progressTimer.get(), &Timer::timeout, this, &Maintenance::tick);
}

Maintenance::~Maintenance() { m_pool.waitForDone(); }

int Maintenance::percent() const
{
    const qint64 total = m_progress->total;
    if (total <= 0)
        return m_running ? 0 : 100;
    qint64 done = m_progress->done;
    if (m_progress->compacting) {
        const qint64 partial = fileSize(QDir(m_folder).filePath(Files::CompactTemp));
        if (partial > 0)
            done += partial;
    }
    return int(std::clamp<qint64>(done * 100 / total, 0, 100));
}

void Maintenance::tick()
{
    const int p = percent();
    if (p != m_lastPercent) {
        m_lastPercent = p;
        Q_EMIT percentChanged(p);
    }
}

QString Maintenance::formatBytes(qint64 bytes)
{
    // The "#" places show no digit for zero.
    if (bytes == 0)
        return {};
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(bytes);
}

QString Maintenance::lowSpaceText(qint64 freeBytes)
{
    return QStringLiteral("O espaço disponível em disco está\r\n"
                          "abaixo das recomendações exigidas!\r\n"
                          "\r\n"
                          "Espaço para trabalho: 5.000.000 Byte\r\n"
                          "Espaço disponível:") +
           formatBytes(freeBytes) + QStringLiteral(" Byte\r\n");
}

bool Maintenance::isNetworkFileSystem(const QString &type)
{
    return networkTypes().contains(type.trimmed().toLower());
}

Maintenance::Health Maintenance::checkDatabase(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return Health::Missing;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return Health::Damaged;
    }
    sqlite3_busy_timeout(db, 2000);
    Health health = Health::Damaged;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        health = Health::Busy;
    } else if (rc == SQLITE_ROW && sqlite3_column_count(st) == 1 &&
               qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0 &&
               sqlite3_step(st) == SQLITE_DONE) {
        sqlite3_finalize(st);
        st = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            health = sqlite3_column_int64(st, 0) > 0 ? Health::Sound : Health::Empty;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return health;
}

bool Maintenance::isLocked(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    sqlite3 *db = nullptr;
    bool locked = false;
    if (sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st);
        locked = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return locked;
}

bool Maintenance::isOpenElsewhere(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The lease is refused with EAGAIN while anyone else holds the file;
    // another refusal is a file system without leases.
    bool elsewhere = false;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            elsewhere = errno == EAGAIN || errno == EBUSY;
    }
    ::close(fd);
    return elsewhere;
}

bool Maintenance::replaceByCopy(const QString &source, const QString &target, Progress *progress, Health *health)
{
    if (!QFileInfo(source).isFile())
        return false;
    const QString temp = target + QStringLiteral(".tmp");
    removeFile(temp); // a copy cut short by an earlier crash
    settleJournal(source);
    // The check reads the database while the copy is written: the copy
    // only replaces the older one when the database passed it.
    Health checked = Health::Sound;
    std::thread check;
    if (health)
        check = std::thread([&checked, &source]() { checked = checkDatabase(source); });
    const bool copied = copyData(source, temp, progress);
    if (check.joinable())
        check.join();
    if (health)
        *health = checked;
    // An empty database (no table at all) is no backup of one that had
    // tables: the older copy stays. With no older copy it is kept.
    const bool usable = checked == Health::Sound || (checked == Health::Empty && !exists(target));
    if (!copied || !usable) {
        removeFile(temp);
        return false;
    }
    if (!Files::renameOver(temp, target)) {
        removeFile(temp);
        return false;
    }
    return true;
}

bool Maintenance::makeBackups(const QString &folder, Progress *progress, QString *refused, Health *health)
{
    const QDir d(folder);
    const struct
    {
        QString database; // its name
        QString path;
        QString backup;
    } pairs[] = {{Files::ConfigDb, d.filePath(Files::ConfigDb), Files::ConfigBackup},
                 {Files::HistoryDb, currentHistory(folder), Files::HistoryBackup}};
    for (const auto &[database, path, backup] : pairs) {
        Health h = Health::Sound;
        if (!replaceByCopy(path, d.filePath(backup), progress, &h)) {
            if (refused && (h == Health::Damaged || h == Health::Empty)) {
                *refused = database;
                if (health)
                    *health = h;
            }
            return false;
        }
    }
    return true;
}

bool Maintenance::hasNoTable(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    sqlite3 *db = nullptr;
    bool none = false;
    if (sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            none = sqlite3_column_int64(st, 0) == 0;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return none;
}

QString Maintenance::currentHistory(const QString &folder)
{
    return Files::historyDatabases(QDir(folder)).write;
}

bool Maintenance::repairHistory(const QString &folder)
{
    const QString history = currentHistory(folder);
    // Only a database that opens and has nothing at all in its schema: one
    // that may hold rows (or cannot be read) is never touched.
    if (!hasNoTable(history))
        return false;
    Database db;
    return db.open(history) && db.execScript(Station::schema(QStringLiteral("vtrhst")));
}

const QString Maintenance::PendingRemovals = QStringLiteral("RemocaoPendente");

QString Maintenance::deleteReadings(const QString &path, int noQdv)
{
    if (!QFileInfo(path).isFile())
        return {}; // no history: no readings to delete
    Database h;
    if (!h.open(path))
        return h.lastError();
    // A lock of the readings store is short: wait it out.
    h.setBusyTimeout(Database::LongBusyTimeout);
    const bool ok = h.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                               .arg(h.quote(QStringLiteral("Leitura")), h.quote(QStringLiteral("NoQDV"))),
                           {noQdv});
    return ok ? QString() : h.lastError();
}

int Maintenance::finishRemovals(const QString &folder)
{
    const QString config = QDir(folder).filePath(Files::ConfigDb);
    Database db;
    db.setBusyTimeout(Database::LongBusyTimeout);
    if (!QFileInfo(config).isFile() || !db.open(config) || !db.hasTable(PendingRemovals) ||
        !db.hasTable(QStringLiteral("QDV")))
        return 0;
    const QString table = db.quote(PendingRemovals);
    const QString no = db.quote(QStringLiteral("NoQDV"));
    QList<int> gone;
    {
        // Only controllers that are really gone: one recorded but still in
        // QDV (its removal was refused) keeps its readings.
        QSqlQuery q(db.connection());
        if (!q.exec(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 NOT IN (SELECT %1 FROM %3 WHERE %1 IS NOT NULL)")
                        .arg(no, table, db.quote(QStringLiteral("QDV")))))
            return 0;
        while (q.next())
            gone << q.value(0).toInt();
    }
    const QString history = Files::historyDatabases(QDir(folder)).write;
    int finished = 0;
    for (int n : std::as_const(gone)) {
        if (!deleteReadings(history, n).isEmpty())
            continue; // tried again at the next start
        db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, no), {n});
        ++finished;
    }
    db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT %2 FROM %3)").arg(table, no, db.quote(QStringLiteral("QDV"))));
    return finished;
}

QString Maintenance::refusedBackupText(const QString &database, bool backupKept)
{
    const QString backup = database == Files::ConfigDb ? Files::ConfigBackup : Files::HistoryBackup;
    return QStringLiteral("O banco de dados %1 está vazio ou danificado.\r\n").arg(database) +
           (backupKept ? QStringLiteral("A cópia de segurança %1 anterior foi mantida.").arg(backup)
                       : QStringLiteral("A cópia de segurança %1 não foi feita.").arg(backup));
}

QString Maintenance::historyRepairedText()
{
    return QStringLiteral("O banco de dados do histórico estava vazio ou danificado; suas tabelas foram criadas "
                          "de novo, vazias.");
}

bool Maintenance::compactOne(const QString &database, const QString &temp, Progress *progress,
                             const std::function<bool()> &beforeReplace)
{
    // A temporary file left by an interrupted start stays where it is.
    if (exists(temp) || !QFileInfo(database).isFile())
        return false;
    const qint64 size = fileSize(database);
    if (progress)
        progress->compacting = true;
    bool made = false;
    {
        // The copy is written without syncing page by page: it is synced
        // once, below, while it is checked.
        Database source;
        source.setBusyTimeout(Database::LongBusyTimeout); // off the user-interface thread
        made = source.open(database) && source.exec(QStringLiteral("PRAGMA synchronous=OFF")) &&
               source.exec(QStringLiteral("VACUUM INTO ?"), {temp});
    }
    if (progress)
        progress->compacting = false;
    // A journal or write-ahead log still beside the database belongs to a
    // connection of another program: the engine would play it into the new
    // file put under that name. The database stays as it is.
    if (exists(database + QStringLiteral("-journal")) || exists(database + QStringLiteral("-wal")))
        made = false;
    if (made && beforeReplace && !beforeReplace())
        made = false;
    // From here on temp is this run's own file: it goes away on any failure,
    // and the database stays as it was until the rename.
    bool synced = false;
    bool verified = false;
    if (made) {
        std::thread sync([&synced, &temp]() { synced = Files::syncFile(temp); });
        verified = verifyDatabase(temp);
        sync.join();
    }
    if (!made || !verified || !synced) {
        removeFile(temp);
        return false;
    }
    copyPermissions(database, temp);
    // Another program that keeps the database open, even idle, would go on
    // writing to the replaced file: the database is then left as it is.
    // Held across the rename, so nobody opens the old file meanwhile.
    SoleOpening sole(database);
    if (!sole.isSole() || !Files::renameOver(temp, database)) {
        sole.release();
        removeFile(temp);
        return false;
    }
    sole.release();
    if (progress)
        progress->done += qMax<qint64>(size, 0);
    return true;
}

// The history's backup: its copy is written while the check reads the
// database, and the check may go on while the compaction reads it too. The
// copy replaces the older backup once the check is over and passed, and
// always before the compacted database replaces the database.
struct Maintenance::PendingBackup
{
    QString database; // its file name
    QString temp;
    QString target;
    bool hadBackup = false;
    bool copied = false;
    std::future<Health> check;
    std::mutex mutex;
    bool finished = false;
    bool ok = false;
    Health health = Health::Sound;
    bool quiet = false; // its refusal is told another way
};

std::shared_ptr<Maintenance::PendingBackup> Maintenance::startBackup(const QString &source, const QString &target,
                                                                     Progress *progress)
{
    auto p = std::make_shared<PendingBackup>();
    p->database = QFileInfo(source).fileName();
    p->temp = target + QStringLiteral(".tmp");
    p->target = target;
    p->hadBackup = exists(target);
    if (!QFileInfo(source).isFile()) {
        p->finished = true;
        return p;
    }
    removeFile(p->temp); // a copy cut short by an earlier crash
    settleJournal(source);
    p->check = std::async(std::launch::async, &Maintenance::checkDatabase, source);
    p->copied = copyData(source, p->temp, progress);
    if (!p->copied)
        finishBackup(*p);
    return p;
}

bool Maintenance::finishBackup(PendingBackup &p)
{
    std::lock_guard<std::mutex> guard(p.mutex);
    if (p.finished)
        return p.ok;
    p.finished = true;
    if (p.check.valid())
        p.health = p.check.get();
    // An empty database (no table at all) is no backup of one that had
    // tables: the older copy stays. With no older copy it is kept.
    const bool usable = p.health == Health::Sound || (p.health == Health::Empty && !p.hadBackup);
    p.ok = p.copied && usable && Files::renameOver(p.temp, p.target);
    if (!p.ok)
        removeFile(p.temp);
    return p.ok;
}

bool Maintenance::finishWork(QString folder, std::shared_ptr<Progress> progress,
                             std::shared_ptr<PendingBackup> pending, bool compact)
{
    const QDir d(folder);
    const QString temp = d.filePath(Files::CompactTemp);
    // Removals cut short go first: the compaction then gives their space back.
    finishRemovals(folder);
    bool ok = true;
    if (compact)
        ok = compactOne(d.filePath(Files::ConfigDb), temp, progress.get()) &&
             compactOne(currentHistory(folder), temp, progress.get(),
                        [pending]() { return !pending || finishBackup(*pending); });
    if (pending)
        ok = finishBackup(*pending) && ok;
    return ok;
}

bool Maintenance::compactDatabases(const QString &folder, Progress *progress)
{
    const QDir d(folder);
    const QString temp = d.filePath(Files::CompactTemp);
    return compactOne(d.filePath(Files::ConfigDb), temp, progress) &&
           compactOne(currentHistory(folder), temp, progress);
}

Maintenance::Query Maintenance::backupsAndQuery(QString folder, std::function<qint64(const QString &)> freeSpace,
                                                std::function<QString(const QString &)> fileSystemType,
                                                std::shared_ptr<Progress> progress)
{
    const QDir d(folder);
    const qint64 config = qMax<qint64>(fileSize(d.filePath(Files::ConfigDb)), 0);
    const QString current = currentHistory(folder);
    const qint64 history = qMax<qint64>(fileSize(current), 0);
    progress->total = 2 * (config + history);
    Query q;
    const bool hadConfigBackup = exists(d.filePath(Files::ConfigBackup));
    Health configHealth = Health::Sound;
    if (!replaceByCopy(d.filePath(Files::ConfigDb), d.filePath(Files::ConfigBackup), progress.get(), &configHealth)) {
        if (configHealth == Health::Damaged || configHealth == Health::Empty) {
            q.refused = Files::ConfigDb;
            q.backupKept = hadConfigBackup;
        }
    } else {
        q.history = startBackup(current, d.filePath(Files::HistoryBackup), progress.get());
        q.ok = q.history->copied;
    }
    // An empty history database gets its tables back (and a line in the
    // failure log instead of a message), once its backup is settled.
    if (hasNoTable(current)) {
        if (q.history)
            finishBackup(*q.history);
        q.historyRepaired = repairHistory(folder);
        if (q.historyRepaired && q.history && q.history->health == Health::Empty)
            q.history->quiet = true;
    }
    q.network = fileSystemType && isNetworkFileSystem(fileSystemType(folder));
    if (!q.network) {
        q.freeBytes = freeSpace ? freeSpace(folder) : -1;
        q.readOnly = QStorageInfo(folder).isReadOnly();
    }
    return q;
}

void Maintenance::registraFalha(const QString &text)
{
    // The failure log's own form: newest line first, at most 999 lines.
    const QString path = Files::findFile(QDir(m_folder), Files::FailureLog);
    QStringList lines;
    CarregaLista(path, lines);
    const QDateTime now = m_clock.now();
    lines.prepend(now.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" as ") +
                  now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + Files::HistoryDb +
                  QStringLiteral(": ") + text);
    while (lines.size() > 999)
        lines.removeLast();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray bytes;
    for (const QString &l : std::as_const(lines))
        bytes += (l + QStringLiteral("\r\n")).toUtf8();
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return;
    }
    f.commit();
}

void Maintenance::setStationLock(StationLock *lock)
{
    m_lock = lock;
    m_allowed = lock && (lock->isHeld() || lock->isUnavailable());
}

QCoro::Task<Maintenance::Result> Maintenance::run()
{
    if (m_running)
        co_return Result::Skipped;
    QPointer<Maintenance> self(this);
    if (!m_allowed) {
        // Another copy holds the station: its compaction may still replace
        // the databases, so this copy opens them only once that is over.
        m_running = true;
        while (m_lock && !m_lock->otherMaintenanceOver())
            co_await m_clock.wait(OtherMaintenancePollMs, this);
        m_running = false;
        co_return Result::Skipped;
    }
    // Whatever way this ends, the maintenance lock goes with it.
    struct EndOfMaintenance
    {
        StationLock *lock;
        ~EndOfMaintenance()
        {
            if (lock)
                lock->endMaintenance();
        }
    } end{m_lock};
    m_running = true;
    m_progress = std::make_shared<Progress>();
    m_lastPercent = -1;
    tick();
    m_progressTimer->start(100);

    // The futures are kept in locals before they are awaited: temporaries
    // inside a co_await expression are not safe with every compiler.
    QFuture<Query> queried =
        QtConcurrent::run(&m_pool, &Maintenance::backupsAndQuery, m_folder, freeSpace, fileSystemType, m_progress);
    const Query q = co_await queried;
    if (!self)
        co_return Result::Failed;

    // Low space is said even when it made a backup fail; a folder that
    // cannot be written at all gets no warning about its space.
    const bool lowSpace = !q.network && q.freeBytes < MinimumFreeBytes && !(q.readOnly && !q.ok);
    const bool compact = q.ok && !q.network && !lowSpace;
    QFuture<bool> finished = QtConcurrent::run(&m_pool, &Maintenance::finishWork, m_folder, m_progress, q.history, compact);
    const bool workOk = co_await finished;
    if (!self)
        co_return Result::Failed;
    const bool backupsOk = q.ok && (!q.history || q.history->ok);

    // Said once: the database whose backup was not made over the older one.
    QString refused = q.refused;
    bool backupKept = q.backupKept;
    if (refused.isEmpty() && q.history && !q.history->ok && !q.history->quiet &&
        (q.history->health == Health::Damaged || q.history->health == Health::Empty)) {
        refused = q.history->database;
        backupKept = q.history->hadBackup;
    }
    if (!refused.isEmpty()) {
        m_dialogs.message(refusedBackupText(refused, backupKept), Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation,
                          QStringLiteral("Atenção!"));
        if (!self)
            co_return Result::Failed;
    }
    if (q.historyRepaired)
        registraFalha(historyRepairedText());

    Result result = Result::Failed;
    if (!backupsOk && !lowSpace) {
        result = Result::Failed;
    } else if (q.network) {
        result = Result::NetworkPath;
    } else if (lowSpace) {
        m_dialogs.message(lowSpaceText(q.freeBytes), Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation,
                          QStringLiteral("Atenção!"));
        if (!self)
            co_return Result::LowSpace;
        result = Result::LowSpace;
    } else {
        result = workOk ? Result::Compacted : Result::Failed;
    }
    m_progressTimer->stop();
    m_running = false;
    m_progress->total = 0;
    tick();
    co_return result;
}

// ---------------------------------------------------------------- Startup

Startup::Startup(Clock &clock, Dialogs &dialogs, const QString &folder, QObject *parent)
    : QObject(parent), m_clock(clock), m_folder(QDir(folder).absolutePath()), m_maintenance(clock, dialogs, folder, this)
{
}

QString Startup::waitingText()
{
    return QStringLiteral("O banco de dados %1 está bloqueado por outro programa.\nAguardando o fim do bloqueio...")
        .arg(Files::ConfigDb);
}

QCoro::Task<> Startup::CarregaInicio()
{
    QPointer<Startup> self(this);
    m_finished = false;
    m_finalWait = false;
    const qint64 t0 = m_clock.steadyMs();
    Q_EMIT showWindow();
    co_await m_clock.wait(ShowWaitMs, this);

    QDir::setCurrent(m_folder);
    // A configuration database that another program holds locked is not a
    // bad one: the start waits for the lock to end, saying so. Nothing can
    // be copied or compacted under that lock either.
    const QString config = QDir(m_folder).filePath(Files::ConfigDb);
    if (Maintenance::isLocked(config)) {
        m_waiting = true;
        Q_EMIT waitingForDatabase(true);
        do {
            co_await m_clock.wait(LockPollMs, this);
            if (!self)
                co_return;
        } while (Maintenance::isLocked(config));
        m_waiting = false;
        Q_EMIT waitingForDatabase(false);
    }
    Q_EMIT maintenanceStarted();
    const Maintenance::Result result = co_await m_maintenance.run();
    if (!self)
        co_return;
    Q_EMIT maintenanceFinished(result);

    if (m_clock.steadyMs() - t0 < MinimumShownMs) {
        m_finalWait = true;
        co_await m_clock.wait(FinalWaitMs, this);
    }
    m_finished = true;
    Q_EMIT finished();
}

// ---------------------------------------------------------- PreparaEstacao

QString PreparaEstacao(const QString &argument, Dialogs &dialogs, int *exitCode)
{
    const QString title = QStringLiteral("Veltrix");
    const bool byDefault = argument.isEmpty();
    const QString folder = QDir(byDefault ? Station::defaultFolder() : argument).absolutePath();
    if (Station::exists(folder))
        return folder;
    if (!byDefault) {
        const QString question = QStringLiteral("A pasta %1 não contém uma estação (%2 não foi encontrado).\r\n"
                                                "Deseja criar uma estação nova nesta pasta?")
                                     .arg(QDir::toNativeSeparators(folder), Files::ConfigDb);
        if (dialogs.message(question, Dialogs::Buttons::YesNo, Dialogs::Icon::Question, title) !=
            Dialogs::Answer::Yes) {
            if (exitCode)
                *exitCode = 0;
            return {};
        }
    }
    QString error;
    if (!Station::create(folder, &error)) {
        dialogs.inform(error, Dialogs::Icon::Exclamation, title);
        if (exitCode)
            *exitCode = 2;
        return {};
    }
    return folder;
}
