// Start-up benchmark: the backups and the compaction of a station whose
// history database holds about 500 MB of readings.
//
// (a) the plain work: copy both database files, then VACUUM INTO each with
//     the sqlite3 library directly;
// (b) the program's maintenance as the start window runs it (window shown
//     offscreen), timed from the start of the maintenance to its end, while
//     a 10 ms timer measures how late the window's event loop gets.
//
// Targets: (b) / (a) <= 1.15; worst lateness <= 50 ms.
// The station is generated once under build/bench-data and reused.

#include "core/clock.h"
#include "core/files.h"
#include "core/forms/introducao.h"
#include "core/forms/qtdialogs.h"
#include "core/station.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <sqlite3.h>

namespace {

// Builds a station with a large history database unless a finished one is already there, then
// times the same copy and compaction work by two routes in each round. One route copies the files
// and runs VACUUM INTO directly. The other starts the real start window and takes its times from
// the maintenance signals, while a ticker on the same event loop records delays. Both work on the
// same station folder, and each round's pair of times gives one ratio. The median ratio and the
// worst delay are printed against their targets, but a missed target does not change the exit
// code.
constexpr qint64 TargetBytes = 500LL * 1000 * 1000;

// The caller owns values and passes the same array each time, so every block continues from the
// previous one as a random walk. For example, 3.2 and -1.5 come out as " 3.2,-1.5".
QByteArray block(QRandomGenerator &rng, double *values, int n)
{
    // A reading block as the controllers send it: comma-separated values,
    // non-negative ones with a leading blank.
    QByteArray out;
    // Eight bytes per value is only an estimate covering comma, blank or sign and digits; a longer
    // block still fits because the array grows.
    out.reserve(n * 8);
    for (int i = 0; i < n; ++i) {
        // bounded(200) gives 0 to 199, so a step lies between -2.00 and +1.98. The full value is
        // kept here and only the text is rounded to one decimal.
        values[i] += (rng.bounded(200) - 100) / 50.0;
        if (i)
            out += ',';
        const double v = values[i];
        if (v >= 0)
            out += ' ';
        out += QByteArray::number(v, 'f', 1);
    }
    return out;
}

// Starts from an empty folder, so whatever an interrupted run left behind is thrown away. Returns
// false when the station cannot be created or its history database cannot be opened.
bool generate(const QString &folder)
{
    QDir(folder).removeRecursively();
    QString error;
    if (!Station::create(folder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(Files::HistoryDb));
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    // Durability is given up for speed, and all rows go into one transaction. A run cut short here
    // may leave an unusable database, but it also leaves no "pronto" file, so the next run
    // generates again.
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\",\"Bloco2\") "
                       "VALUES (?,0,?,?,?)",
                       -1, &st, nullptr);
    // The fixed seed makes every generation draw the same sequence of values.
    QRandomGenerator rng(20031);
    constexpr int Controllers = 24;
    // Last value of each variable per controller, carried from one reading to the next. Only the
    // first 24 columns of pars are used.
    double vars[Controllers][32] = {};
    double pars[Controllers][32] = {};
    QDateTime when(QDate(2021, 1, 1), QTime(0, 0));
    qint64 rows = 0;
    std::printf("generating the history database (about 500 MB) ...\n");
    std::fflush(stdout);
    for (;;) {
        for (int c = 0; c < Controllers; ++c) {
            const QByteArray b1 = block(rng, vars[c], 32);
            const QByteArray b2 = block(rng, pars[c], 24);
            // Controllers are spaced 7 s apart: the last one is at 23 * 7 = 161 s, still inside
            // the 300 s step, so the passes do not overlap in time.
            const QByteArray d = when.addSecs(c * 7).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
            sqlite3_bind_int(st, 1, c + 1);
            sqlite3_bind_text(st, 2, d.constData(), int(d.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, b1.constData(), int(b1.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, b2.constData(), int(b2.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            // The statement has to be reset before new values can be bound to it for the next row.
            sqlite3_reset(st);
            ++rows;
        }
        when = when.addSecs(300);
        // Rows come 24 at a time, so this is true once in 2000 passes, which keeps the file size
        // query rare. The file already grows before COMMIT because SQLite writes out pages when
        // its cache is full. The final size can exceed the target by about one such batch.
        if (rows % 48000 == 0 && QFileInfo(QString::fromLocal8Bit(path)).size() >= TargetBytes)
            break;
    }
    // Finalized before the close, since sqlite3_close refuses to close a connection that still has
    // a statement.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Written last, after the database is closed: main takes the existence of this file as proof
    // of a complete station. The row count inside is not read back here.
    QFile mark(QDir(folder).filePath(QStringLiteral("pronto")));
    mark.open(QIODevice::WriteOnly);
    mark.write(QByteArray::number(rows));
    std::printf("  %lld readings\n", rows);
    return true;
}

// Compacts source into a new file at target and tells whether the statement ran to its end. Source
// is opened without the create flag, so a missing file is an error and not a new empty database.
bool vacuumInto(const QString &source, const QString &target)
{
    // VACUUM INTO refuses a target that already exists and is not empty.
    QFile::remove(target);
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(source).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_stmt *st = nullptr;
        ok = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &st, nullptr) == SQLITE_OK;
        const QByteArray t = QFile::encodeName(target);
        if (ok) {
            // Binding the path as a parameter avoids having to quote it inside the SQL text.
            sqlite3_bind_text(st, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        // Also reached when the prepare failed; finalizing a null statement does nothing.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ok;
}

struct Plain
{
    double copyMs = 0;
    double vacuumMs = 0;
    double total() const { return copyMs + vacuumMs; }
};

// Does both copies first and both compactions after, so that each phase gets a single time. A
// failure is reported on standard error but does not stop the round, so its times are then not
// comparable.
Plain plainWork(const QString &folder, const QString &scratch)
{
    const QDir d(folder), s(scratch);
    Plain r;
    QElapsedTimer t;
    t.start();
    for (const QString &name : {Files::ConfigDb, Files::HistoryDb}) {
        std::error_code ec;
        // The overload with an error code reports failure through ec and does not throw.
        std::filesystem::copy_file(QFile::encodeName(d.filePath(name)).toStdString(),
                                   QFile::encodeName(s.filePath(name + ".copia")).toStdString(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            std::fprintf(stderr, "copy failed: %s\n", ec.message().c_str());
    }
    r.copyMs = t.nsecsElapsed() / 1e6;
    t.restart();
    for (const QString &name : {Files::ConfigDb, Files::HistoryDb})
        if (!vacuumInto(d.filePath(name), s.filePath(name + ".compacto")))
            std::fprintf(stderr, "VACUUM INTO failed for %s\n", qPrintable(name));
    r.vacuumMs = t.nsecsElapsed() / 1e6;
    // The copies stay, so that the next round copies over an older copy,
    // as the program replaces its older backups.
    for (const QString &name : {Files::ConfigDb, Files::HistoryDb})
        QFile::remove(s.filePath(name + ".compacto"));
    return r;
}

// The defaults describe a maintenance that never reported its end: 0 ms and Failed.
struct Program
{
    double ms = 0;
    double worstLateMs = 0;
    Maintenance::Result result = Maintenance::Result::Failed;
};

// Builds a fresh window for each round and returns when it emits concluido. The clock and the
// dialogs are declared before the window, so they are destroyed after it.
Program programWork(const QString &folder)
{
    SystemClock clock;
    QtDialogs dialogs;
    Introducao window(clock, dialogs, folder);
    dialogs.setParent(&window);

    Program r;
    QElapsedTimer work, gap;
    bool measuring = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        // Lateness is the time since the previous tick less the 10 ms interval: a tick 25 ms after
        // the last one counts as 15 ms late.
        if (measuring)
            r.worstLateMs = std::max(r.worstLateMs, gap.nsecsElapsed() / 1e6 - 10.0);
        gap.restart();
    });
    QObject::connect(&window.startup(), &Startup::maintenanceStarted, [&]() {
        work.start();
        // The first tick is measured from the start of the maintenance, so a stall right at the
        // beginning is counted too.
        gap.start();
        measuring = true;
        ticker.start();
    });
    QObject::connect(&window.startup(), &Startup::maintenanceFinished, [&](Maintenance::Result result) {
        r.ms = work.nsecsElapsed() / 1e6;
        r.result = result;
        measuring = false;
        ticker.stop();
    });
    QEventLoop loop;
    // The signals are connected before inicia() so that none of them is missed; the loop then
    // delivers the ticks and the window's events.
    QObject::connect(&window, &Introducao::concluido, &loop, &QEventLoop::quit);
    window.inicia();
    loop.exec();
    return r;
}

// Failed leaves the switch to share the final return, which also serves a value outside the
// enumeration.
const char *describe(Maintenance::Result r)
{
    switch (r) {
    case Maintenance::Result::Compacted: return "backups and compaction done";
    case Maintenance::Result::LowSpace: return "LOW SPACE: no compaction";
    case Maintenance::Result::NetworkPath: return "NETWORK FOLDER: no compaction";
    case Maintenance::Result::Skipped: return "SKIPPED";
    case Maintenance::Result::Failed: break;
    }
    return "FAILED";
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is constructed, because that is when the platform plugin
    // is chosen. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString base = QDir(QStringLiteral(VTX_BIN_DIR "/../bench-data/startup")).absolutePath();
    const QString station = QDir(base).filePath(QStringLiteral("estacao"));
    const QString scratch = QDir(base).filePath(QStringLiteral("rascunho"));
    QDir().mkpath(scratch);
    // generate() runs only when the mark is missing; deleting that file forces a new station.
    if (!QFile::exists(QDir(station).filePath(QStringLiteral("pronto"))) && !generate(station))
        return 1;
    const qint64 historyBytes = QFileInfo(QDir(station).filePath(Files::HistoryDb)).size();
    std::printf("station: %s\nhistory database: %.1f MB\n\n", qPrintable(station), historyBytes / 1e6);

    // A first, untimed round warms the file cache and leaves the older
    // copies that the timed rounds replace.
    plainWork(station, scratch);
    // Each round compares its own two figures; the median of the rounds
    // decides, so that one noisy round does not.
    constexpr int Rounds = 7;
    std::vector<double> ratios, plains, programs;
    double worstLate = 0;
    for (int i = 0; i < Rounds; ++i) {
        const Plain p = plainWork(station, scratch);
        std::printf("round %d  plain work:   %8.0f ms  (copies %.0f ms, VACUUM INTO %.0f ms)\n", i + 1, p.total(),
                    p.copyMs, p.vacuumMs);
        const Program g = programWork(station);
        std::printf("round %d  program:      %8.0f ms  (%s), worst event-loop lateness %.1f ms, ratio %.3f\n", i + 1,
                    g.ms, describe(g.result), g.worstLateMs, g.ms / p.total());
        std::fflush(stdout);
        ratios.push_back(g.ms / p.total());
        plains.push_back(p.total());
        programs.push_back(g.ms);
        // Unlike the ratio, the lateness keeps its maximum over the rounds, so a single stall is
        // enough to miss the target.
        worstLate = std::max(worstLate, g.worstLateMs);
    }
    // Takes a copy, so sorting does not disturb the caller's round order. The vector must not be
    // empty. Seven rounds give the element at index 3; an even count would average the middle two.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    const double ratio = median(ratios);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("\nmedians of %d rounds: plain work %.0f ms, program %.0f ms\n", Rounds, median(plains),
                median(programs));
    std::printf("program time / plain work time, median: %.3f  (spread %.3f to %.3f)  (target <= 1.15) %s\n", ratio,
                *low, *high, ratio <= 1.15 ? "ok" : "OVER TARGET");
    std::printf("start window's longest gap without events: %.1f ms  (target <= 50 ms) %s\n", worstLate,
                worstLate <= 50 ? "ok" : "OVER TARGET");
    return 0;
}
