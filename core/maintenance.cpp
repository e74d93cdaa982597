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
#include <QSqlQuery>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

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
        return false;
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

bool syncFile(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes a rename in the folder durable. Some file systems refuse to sync a
// folder; the rename itself is done by then, so this never fails the step.
void syncFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(encoded(from).toStdString()),
                            std::filesystem::path(encoded(to).toStdString()), ec);
    if (ec)
        return false;
    syncFolder(to);
    return true;
}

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

bool Maintenance::replaceByCopy(const QString &source, const QString &target, Progress *progress)
{
    if (!QFileInfo(source).isFile())
        return false;
    const QString temp = target + QStringLiteral(".tmp");
    removeFile(temp); // a copy cut short by an earlier crash
    settleJournal(source);
    if (!copyData(source, temp, progress)) {
        removeFile(temp);
        return false;
    }
    if (!renameOver(temp, target)) {
        removeFile(temp);
        return false;
    }
    return true;
}

bool Maintenance::makeBackups(const QString &folder, Progress *progress)
{
    const QDir d(folder);
    return replaceByCopy(d.filePath(Files::ConfigDb), d.filePath(Files::ConfigBackup), progress) &&
           replaceByCopy(d.filePath(Files::HistoryDb), d.filePath(Files::HistoryBackup), progress);
}

bool Maintenance::compactOne(const QString &database, const QString &temp, Progress *progress)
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
    // From here on temp is this run's own file: it goes away on any failure,
    // and the database stays as it was until the rename.
    bool synced = false;
    bool verified = false;
    if (made) {
        std::thread sync([&synced, &temp]() { synced = syncFile(temp); });
        verified = verifyDatabase(temp);
        sync.join();
    }
    if (!made || !verified || !synced) {
        removeFile(temp);
        return false;
    }
    copyPermissions(database, temp);
    if (!renameOver(temp, database)) {
        removeFile(temp);
        return false;
    }
    if (progress)
        progress->done += qMax<qint64>(size, 0);
    return true;
}

bool Maintenance::compactDatabases(const QString &folder, Progress *progress)
{
    const QDir d(folder);
    const QString temp = d.filePath(Files::CompactTemp);
    return compactOne(d.filePath(Files::ConfigDb), temp, progress) &&
           compactOne(d.filePath(Files::HistoryDb), temp, progress);
}

Maintenance::Query Maintenance::backupsAndQuery(QString folder, std::function<qint64(const QString &)> freeSpace,
                                                std::function<QString(const QString &)> fileSystemType,
                                                std::shared_ptr<Progress> progress)
{
    const QDir d(folder);
    const qint64 config = qMax<qint64>(fileSize(d.filePath(Files::ConfigDb)), 0);
    const qint64 history = qMax<qint64>(fileSize(d.filePath(Files::HistoryDb)), 0);
    progress->total = 2 * (config + history);
    Query q;
    if (!makeBackups(folder, progress.get()))
        return q;
    q.ok = true;
    q.network = fileSystemType && isNetworkFileSystem(fileSystemType(folder));
    if (!q.network)
        q.freeBytes = freeSpace ? freeSpace(folder) : -1;
    return q;
}

bool Maintenance::compactShared(QString folder, std::shared_ptr<Progress> progress)
{
    return compactDatabases(folder, progress.get());
}

void Maintenance::setStationLock(StationLock *lock)
{
    m_lock = lock;
    m_allowed = lock && lock->isHeld();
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

    Result result = Result::Failed;
    if (!q.ok) {
        result = Result::Failed;
    } else if (q.network) {
        result = Result::NetworkPath;
    } else if (q.freeBytes < MinimumFreeBytes) {
        m_dialogs.message(lowSpaceText(q.freeBytes), Dialogs::Buttons::Ok, Dialogs::Icon::Exclamation,
                          QStringLiteral("Atenção!"));
        if (!self)
            co_return Result::LowSpace;
        result = Result::LowSpace;
    } else {
        QFuture<bool> compacted = QtConcurrent::run(&m_pool, &Maintenance::compactShared, m_folder, m_progress);
        const bool ok = co_await compacted;
        if (!self)
            co_return Result::Failed;
        result = ok ? Result::Compacted : Result::Failed;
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

QCoro::Task<> Startup::CarregaInicio()
{
    QPointer<Startup> self(this);
    m_finished = false;
    m_finalWait = false;
    const qint64 t0 = m_clock.steadyMs();
    Q_EMIT showWindow();
    co_await m_clock.wait(ShowWaitMs, this);

    QDir::setCurrent(m_folder);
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
