#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Dialogs;
class QLockFile;

// The station lock: a lock file in the station folder, held for the whole
// run. A second copy of the program on the same station finds it held and
// leaves the databases alone (no backups, no compaction). A lock left by a
// copy that died is taken over (its process is gone).
//
// The holder also holds a second lock file while its start-up maintenance
// runs, taken together with the station lock: a second copy waits for it
// before it opens the databases, since the compaction replaces them.
//
// A lock that cannot be made at all (a folder that cannot be written, a full
// disk) is not another copy's: the station then counts as unlocked
// (isUnavailable) and this copy goes on as the only one.
class StationLock
{
public:
    explicit StationLock(const QString &folder);
    ~StationLock();
    StationLock(const StationLock &) = delete;
    StationLock &operator=(const StationLock &) = delete;

    bool isHeld() const { return m_held; }
    // No lock file could be made here: nobody holds the station.
    bool isUnavailable() const { return m_unavailable; }
    // This copy holds the station and its maintenance is not over.
    bool isMaintaining() const { return m_maintaining; }
    // This copy's maintenance is over (releases the maintenance lock).
    void endMaintenance();
    // For a copy that does not hold the station: whether no maintenance is
    // running on it now.
    bool otherMaintenanceOver() const;
    // Tries again to take the station, once its holder has ended; the
    // maintenance is not run again.
    bool retry();

private:
    QString m_maintenancePath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLockFile> m_maintenance;
    bool m_held = false;
    bool m_maintaining = false;
    bool m_unavailable = false;
};

// The start-up maintenance of the station's databases: backups of both
// databases, the free-space check and the compaction of both databases.
// The file work runs on a worker thread of its own (each step opens its own
// database connections there); the caller awaits it, so the start window
// keeps painting meanwhile.
//
// Every replacement of a file is atomic: a new copy is written under a
// temporary name, made durable and then renamed over the old file, so a
// crash at any moment leaves either the old or the new file, both whole.
// A compacted copy replaces its database only once it is complete and
// passes the database's own consistency check.
class Maintenance : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Skipped,     // another copy holds the station
        Failed,      // a step failed; the steps after it were not run
        NetworkPath, // a network folder: backups only
        LowSpace,    // the warning was shown; no compaction
        Compacted,   // backups and compaction done
    };
    static constexpr qint64 MinimumFreeBytes = 5000000;
    // How often a second copy looks whether the holder's maintenance is over.
    static constexpr int OtherMaintenancePollMs = 250;

    // The progress of the file work, shared with the worker thread.
    struct Progress
    {
        std::atomic<qint64> total{0};
        std::atomic<qint64> done{0};
        // While a compaction writes its copy, the copy's size counts on top
        // of done.
        std::atomic<bool> compacting{false};
    };

    Maintenance(Clock &clock, Dialogs &dialogs, const QString &folder, QObject *parent = nullptr);
    // Waits for file work in progress: a database is never left mid-way.
    ~Maintenance() override;

    // Whether the maintenance may run (false: another copy holds the station).
    void setAllowed(bool allowed) { m_allowed = allowed; }
    // The station lock of this copy: the maintenance runs when it holds the
    // station and releases its maintenance lock at the end; otherwise it
    // waits until the holder's maintenance is over.
    void setStationLock(StationLock *lock);
    bool isAllowed() const { return m_allowed; }

    // What a look at a database file finds.
    enum class Health {
        Sound,   // whole, with tables
        Empty,   // whole, without a single table (a zero-byte file too)
        Damaged, // not a database, or it fails the quick check
        Busy,    // another program's lock kept it from being read
        Missing,
    };
    static Health checkDatabase(const QString &path);
    // Whether the database opens and its schema holds nothing at all (a
    // zero-byte file too); it reads no page beyond the schema's.
    static bool hasNoTable(const QString &path);
    // Whether another program's lock keeps the database from being read now.
    static bool isLocked(const QString &path);
    // Whether some other descriptor, of this process or another, has the
    // file open now, even idle and without a lock or journal (the test of
    // the write lease that the compaction takes before it replaces a
    // database). False when the file system cannot tell.
    static bool isOpenElsewhere(const QString &path);
    // The history database that new readings go to: VTRHst.MDB, or the
    // current history put aside while an archive is in view (VTRHst.BKI).
    // It is the one backed up, checked, repaired and compacted; an
    // archive's copy in view is never backed up over it.
    static QString currentHistory(const QString &folder);
    // Gives the current history database, when it has no tables, its empty tables; false when
    // it is not such a one or it cannot be written.
    static bool repairHistory(const QString &folder);
    // The table of the configuration database that holds the controllers
    // whose removal has not deleted their readings yet (NoQDV).
    static const QString PendingRemovals;
    // Deletes a controller's readings from the history database at path, on
    // a connection of its own that waits out a short lock; the error text,
    // empty on success (and when there is no history file).
    static QString deleteReadings(const QString &path, int noQdv);
    // The removals cut short before their readings went: the readings of
    // every recorded controller that the configuration no longer holds are
    // deleted from the history that new readings go to. Returns how many
    // controllers were finished.
    static int finishRemovals(const QString &folder);
    // The message about a backup not made over the older one.
    static QString refusedBackupText(const QString &database, bool backupKept);
    // The failure log line about a history database given its tables again.
    static QString historyRepairedText();

    // The free bytes of the station folder's file system (EspacoLivre by
    // default) and the type of that file system (QStorageInfo by default).
    // Both are called on the worker thread.
    std::function<qint64(const QString &folder)> freeSpace;
    std::function<QString(const QString &folder)> fileSystemType;

    // Backups, free-space check and compaction; reports nothing on failure.
    QCoro::Task<Result> run();
    bool isRunning() const { return m_running; }
    // 0 to 100.
    int percent() const;

    // "#,###,###" with the thousands grouped by "." (zero shows nothing).
    static QString formatBytes(qint64 bytes);
    // The low-space warning for the given free bytes.
    static QString lowSpaceText(qint64 freeBytes);
    // Whether a file system type is one of a network share.
    static bool isNetworkFileSystem(const QString &type);

    // The file work itself, for any thread. Paths are built from folder.
    // Copies the configuration and history databases to their backups,
    // each only when it passes the quick check (an empty one only when it
    // has no backup yet); stops at the first that is not copied, naming it
    // in refused when the check refused it.
    static bool makeBackups(const QString &folder, Progress *progress = nullptr, QString *refused = nullptr,
                            Health *health = nullptr);
    // Compacts both databases in turn through the temporary file; stops at
    // the first failure. A temporary file already there makes it fail and is
    // left as it is.
    static bool compactDatabases(const QString &folder, Progress *progress = nullptr);
    // Compacts one database through temp and replaces it. beforeReplace,
    // when given, runs once the compacted copy is written; false leaves the
    // database as it is.
    static bool compactOne(const QString &database, const QString &temp, Progress *progress = nullptr,
                           const std::function<bool()> &beforeReplace = {});
    // Copies source to target through a temporary name and an atomic rename.
    // With health, source is checked meanwhile and replaces target only
    // when it is sound.
    static bool replaceByCopy(const QString &source, const QString &target, Progress *progress = nullptr,
                              Health *health = nullptr);

Q_SIGNALS:
    void percentChanged(int percent);

private:
    struct PendingBackup;
    struct Query
    {
        bool ok = false;
        bool network = false;
        bool readOnly = false;
        qint64 freeBytes = -1;
        QString refused;        // the database whose backup the check refused
        bool backupKept = false; // it had an older backup
        bool historyRepaired = false;
        std::shared_ptr<PendingBackup> history; // the history's backup, its check still under way
    };
    static Query backupsAndQuery(QString folder, std::function<qint64(const QString &)> freeSpace,
                                 std::function<QString(const QString &)> fileSystemType,
                                 std::shared_ptr<Progress> progress);
    static std::shared_ptr<PendingBackup> startBackup(const QString &source, const QString &target,
                                                      Progress *progress);
    static bool finishBackup(PendingBackup &pending);
    // The compaction (when compact) and the end of the history's backup.
    static bool finishWork(QString folder, std::shared_ptr<Progress> progress, std::shared_ptr<PendingBackup> pending,
                           bool compact);
    void tick();
    // A line in the failure log, in the communication cycle's form.
    void registraFalha(const QString &text);

    Clock &m_clock;
    Dialogs &m_dialogs;
    QString m_folder;
    bool m_allowed = true;
    StationLock *m_lock = nullptr;
    bool m_running = false;
    int m_lastPercent = -1;
    std::shared_ptr<Progress> m_progress;
    std::unique_ptr<Timer> m_progressTimer;
    QThreadPool m_pool;
};

// The start window's load step, without the window: note the start, let the
// window show itself, wait, run the maintenance and keep the window up for
// at least two seconds in all.
class Startup : public QObject
{
    Q_OBJECT

public:
    Startup(Clock &clock, Dialogs &dialogs, const QString &folder, QObject *parent = nullptr);

    Maintenance &maintenance() { return m_maintenance; }

    QCoro::Task<> CarregaInicio();
    bool isFinished() const { return m_finished; }
    // Whether the last run added the final one-second wait.
    bool addedFinalWait() const { return m_finalWait; }

    static constexpr int ShowWaitMs = 500;
    static constexpr int MinimumShownMs = 2000;
    static constexpr int FinalWaitMs = 1000;
    // How often a locked configuration database is looked at again.
    static constexpr int LockPollMs = 500;

    // Waiting for another program's lock on the configuration database.
    bool isWaitingForDatabase() const { return m_waiting; }
    static QString waitingText();

Q_SIGNALS:
    // The window sets its edition label, places itself and shows.
    void showWindow();
    // The configuration database is locked by another program (true) and
    // the start waits; false once the lock is over.
    void waitingForDatabase(bool waiting);
    // The maintenance has begun / is over (with its outcome).
    void maintenanceStarted();
    void maintenanceFinished(Maintenance::Result result);
    // Time to show the main window and close the start window.
    void finished();

private:
    Clock &m_clock;
    QString m_folder;
    Maintenance m_maintenance;
    bool m_finished = false;
    bool m_finalWait = false;
    bool m_waiting = false;
};

// What `veltrix [DIR]` does before the start window: the station folder to
// run, creating the default one without asking and asking before creating a
// station in a folder that holds none. Returns the absolute folder, or an
// empty text with exitCode set (0: the operator said no; 2: the station could
// not be made, with its message shown).
QString PreparaEstacao(const QString &argument, Dialogs &dialogs, int *exitCode);
