// Controller registry benchmark.
//
// (1) "Remover" of a controller holding 1,000,000 readings in a history
//     database of about 500 MB, against a plain DELETE of those rows on a
//     copy of the same file, in the same run; a 10 ms timer measures how
//     late the event loop gets while the registry removes.
//     Targets: registry / plain <= 1.2; worst lateness <= 50 ms.
// (2) Selecting a controller of 2,000 mapped items and showing "Bloco",
//     against the statements that this issues, run alone.
//     Target: registry / queries <= 2.
//
// The station is generated once under build/bench-data/registry and copied
// for every run. VTX_BENCH_READINGS sets another number of readings.

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "editors/blockmap.h"
#include "editors/controllerregistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <sqlite3.h>

#include <qcoro/qcorotask.h>

namespace {

// No prompt is expected but the question of "Remover", answered yes: any
// other is reported and answered OK.
class NoDialogs final : public Dialogs
{
public:
    Answer message(const QString &text, Buttons, Icon, const QString &) override
    {
        if (text.startsWith(QLatin1String("Remover o controlador")))
            return Answer::Yes;
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return std::nullopt; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return {}; }
};

// An unset variable, text that is not a number, zero and negative values all fall back to
// 1,000,000. For example "50000" gives 50,000, while "0" and "abc" give the default.
qint64 readingsWanted()
{
    bool ok = false;
    const qint64 n = qEnvironmentVariable("VTX_BENCH_READINGS").toLongLong(&ok);
    return ok && n > 0 ? n : 1000000;
}

// Wipes the folder and builds the station again: first the configuration, then the history, then
// the ".master" copies that restore() reads, and last the mark that main() looks for. On false no
// mark exists, so the next run generates again.
bool generate(const QString &folder, qint64 readings)
{
    QDir(folder).removeRecursively();
    QString error;
    if (!Station::create(folder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    {
        // The inner block destroys this object before the files are copied to their masters
        // further down.
        Database cfg;
        cfg.open(QDir(folder).filePath(Files::ConfigDb));
        QString sql;
        // Controller 1 is the one removed, 2 carries the mapped items for selection(), and 3 owns
        // the other readings and has no items.
        for (int n = 1; n <= 3; ++n)
            sql += QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"QtdVar\", \"QtdPar\") "
                                  "VALUES (%1, 'Controlador %1', 'B', 2000, 32);\n"
                                  "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (%1, 1, 0);\n"
                                  "INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\") VALUES (%1, 1, 1);\n")
                       .arg(n);
        // Tags count from 1 and block positions from 0: i = 0 gives tag 1 at position 0, i = 1999
        // gives tag 2000 at position 1999. All of them belong to controller 2.
        for (int i = 0; i < 2000; ++i)
            sql += QStringLiteral("INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\", \"DescTag\") "
                                  "VALUES (%1, 2, 0, 'Item %1', 'Descrição do item %1');\n"
                                  "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\", \"TituloOrig\", \"UL\") "
                                  "VALUES (2, %1, 0, %2, 'V%1', 0);\n")
                       .arg(i + 1)
                       .arg(i);
        if (!cfg.execScript(sql))
            return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(Files::HistoryDb));
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"Leitura\" (\"NoQDV\",\"Tipo\",\"Data\",\"Bloco1\",\"Bloco2\") VALUES (?,0,?,?,?)", -1,
                       &st, nullptr);
    // The fixed seed gives the same values in every generation, so figures from different runs can
    // be compared.
    QRandomGenerator rng(7391);
    QDateTime when(QDate(2020, 1, 1), QTime(0, 0));
    std::printf("generating the history database (%lld readings) ...\n", readings);
    std::fflush(stdout);
    // The removed controller's readings, and a tenth as many of another one.
    const qint64 others = readings / 10;
    for (qint64 i = 0; i < readings + others; ++i) {
        // Each reading gets 32 values in the first block and 24 in the second, comma separated
        // with one decimal, from 0.0 to 9999.9.
        QByteArray b1, b2;
        for (int k = 0; k < 32; ++k)
            b1 += (k ? "," : "") + QByteArray::number(rng.bounded(100000) / 10.0, 'f', 1);
        for (int k = 0; k < 24; ++k)
            b2 += (k ? "," : "") + QByteArray::number(rng.bounded(100000) / 10.0, 'f', 1);
        // Readings are one minute apart; the default 1,100,000 rows span about 764 days.
        const QByteArray d = when.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        // Every eleventh row goes to controller 3, so its rows are spread among those to be
        // deleted. With 1,000,000 readings the loop makes 1,100,000 rows: 100,000 for controller 3
        // and exactly 1,000,000 for controller 1. The split stays exact for counts that are not
        // multiples of 10: 19 readings make 20 rows, of which only i = 10 goes to controller 3.
        sqlite3_bind_int(st, 1, i % 11 == 10 ? 3 : 1);
        // SQLITE_TRANSIENT makes SQLite copy the text, because bindings survive the reset below
        // while these byte arrays die with each pass.
        sqlite3_bind_text(st, 2, d.constData(), int(d.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, b1.constData(), int(b1.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, b2.constData(), int(b2.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // A statement that has been stepped must be reset before it accepts new bindings.
        sqlite3_reset(st);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The masters are taken once both databases are finished. QFile::copy does not overwrite,
    // which is enough here because the folder was emptied at the start.
    for (const QString &name : {Files::ConfigDb, Files::HistoryDb})
        QFile::copy(QDir(folder).filePath(name), QDir(folder).filePath(name + QStringLiteral(".master")));
    // Written last, so its presence means that generation reached the end. It holds the number of
    // readings, which lets main() notice a request for another size.
    QFile mark(QDir(folder).filePath(QStringLiteral("pronto")));
    mark.open(QIODevice::WriteOnly);
    mark.write(QByteArray::number(readings));
    return true;
}

// Puts a fresh copy of a master in place. The target may be the live name, which undoes what an
// earlier run changed, or another name beside it. The standard library copy is used because it can
// overwrite an existing file.
void restore(const QString &folder, const QString &name, const QString &target)
{
    std::error_code ec;
    std::filesystem::copy_file(QFile::encodeName(QDir(folder).filePath(name + QStringLiteral(".master"))).toStdString(),
                               QFile::encodeName(QDir(folder).filePath(target)).toStdString(),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "copy failed: %s\n", ec.message().c_str());
}

// The baseline for registryRemove(): the same rows, deleted by one statement. Copying and opening
// the file stay outside the measured time.
double plainDelete(const QString &folder)
{
    restore(folder, Files::HistoryDb, QStringLiteral("plain.MDB"));
    Database h;
    h.open(QDir(folder).filePath(QStringLiteral("plain.MDB")));
    QElapsedTimer t;
    t.start();
    if (!h.exec(QStringLiteral("DELETE FROM \"Leitura\" WHERE \"NoQDV\" = ?"), {1}))
        std::fprintf(stderr, "plain delete failed: %s\n", qPrintable(h.lastError()));
    const double ms = t.nsecsElapsed() / 1e6;
    // Closed before the removal, since Windows does not delete a file that is open.
    h.close();
    QFile::remove(QDir(folder).filePath(QStringLiteral("plain.MDB")));
    return ms;
}

struct Removal
{
    double ms = 0;
    // Longest gap between two ticks beyond the 10 ms interval. It starts at 0, so ticks that come
    // early never make it negative.
    double worstLateMs = 0;
    bool ok = false;
};

// Both databases are restored first, because a removal in an earlier run has already changed the
// live files.
Removal registryRemove(const QString &folder)
{
    restore(folder, Files::ConfigDb, Files::ConfigDb);
    restore(folder, Files::HistoryDb, Files::HistoryDb);
    SystemClock clock;
    NoDialogs dialogs;
    Principal principal(clock, dialogs);
    principal.setPasta(folder);
    principal.AbreBanco();
    principal.AbreConsultas();
    principal.ControladorAtual.moveFirst();
    ControllerRegistry registry(principal);
    registry.Abre();
    registry.Seleciona(1);

    Removal r;
    QElapsedTimer gap, t;
    QTimer ticker;
    // A coarse timer may drift by some percent, and that drift would be counted as lateness of the
    // registry.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        // A tick that comes 35 ms after the previous one counts as 25 ms late.
        r.worstLateMs = std::max(r.worstLateMs, gap.nsecsElapsed() / 1e6 - 10.0);
        gap.restart();
    });
    gap.start();
    ticker.start();
    t.start();
    auto task = registry.Remove();
    // waitFor runs an event loop until the task ends, which is what lets the ticker fire between
    // the steps of the removal.
    r.ok = QCoro::waitFor(task);
    r.ms = t.nsecsElapsed() / 1e6;
    // The first chunk runs before the first tick can: it counts as lateness.
    ticker.stop();
    registry.Fecha();
    return r;
}

// Takes its own copy to sort. For the 15 rounds of selection() it returns the eighth value; an
// even count would give the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void selection(const QString &folder)
{
    restore(folder, Files::ConfigDb, Files::ConfigDb);
    SystemClock clock;
    NoDialogs dialogs;
    Principal principal(clock, dialogs);
    principal.setPasta(folder);
    principal.AbreBanco();
    principal.AbreConsultas();
    principal.ControladorAtual.moveFirst();
    ControllerRegistry registry(principal);
    registry.Abre();
    Database &db = principal.banco();

    std::vector<double> program, queries;
    for (int round = 0; round < 15; ++round) {
        // Untimed: each measured pass then starts from another controller, one without items, and
        // has to change to controller 2.
        registry.Seleciona(3);
        registry.bloco().EscolheBloco(0);
        QElapsedTimer t;
        t.start();
        registry.Seleciona(2);
        registry.bloco().EscolheBloco(0);
        program.push_back(t.nsecsElapsed() / 1e6);
        // Checked after the time is taken. A short list would make the figure meaningless.
        if (registry.bloco().Itens().size() != 2000)
            std::fprintf(stderr, "the block shows %lld items\n", qint64(registry.bloco().Itens().size()));

        t.restart();
        qint64 fields = 0;
        for (const char *sql : {"SELECT rowid, * FROM \"Tag\" WHERE \"RefQDV\" = 2 AND \"TipoRelac\" = 0",
                                "SELECT rowid, * FROM \"TipoQDV\" WHERE \"NoQDV\" = 2 AND \"Tipo\" = 0",
                                "SELECT rowid, \"Hora\" FROM \"VarrDef\" WHERE \"NoQDV\" = 2 ORDER BY \"Hora\""}) {
            QSqlQuery q(db.connection());
            q.setForwardOnly(true);
            q.exec(QString::fromUtf8(sql));
            while (q.next()) {
                // Building the record takes the values of every column, so the baseline pays for
                // fetching the rows as well as for running the statements.
                const QSqlRecord rec = q.record();
                fields += rec.count();
            }
        }
        queries.push_back(t.nsecsElapsed() / 1e6);
        (void)fields;
    }
    const double p = median(program), q = median(queries);
    std::printf("selecting a controller of 2,000 items and showing \"Bloco\": %.1f ms; its queries alone: %.1f ms; "
                "ratio %.2f (target <= 2)\n",
                p, q, p / q);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 readings = readingsWanted();
    const QString folder = QStringLiteral(VTX_BIN_DIR "/../bench-data/registry");
    QFile mark(QDir(folder).filePath(QStringLiteral("pronto")));
    // Generation is skipped only if the mark holds the same count: a station made with 1,000,000
    // readings is rebuilt when 50,000 are asked for.
    if (!mark.open(QIODevice::ReadOnly) || mark.readAll().toLongLong() != readings) {
        // Closed first because generate() deletes the folder that holds it.
        mark.close();
        if (!generate(folder, readings))
            return 1;
    }
    std::printf("history database: %.0f MB\n",
                QFileInfo(QDir(folder).filePath(Files::HistoryDb + QStringLiteral(".master"))).size() / 1e6);

    const double plain = plainDelete(folder);
    const Removal r = registryRemove(folder);
    std::printf("\"Remover\" of a controller with %lld readings: %.0f ms; plain DELETE on a copy: %.0f ms; "
                "ratio %.2f (target <= 1.2); worst event-loop lateness %.1f ms (target <= 50)%s\n",
                readings, r.ms, plain, r.ms / plain, r.worstLateMs, r.ok ? "" : " [FAILED]");
    // The targets are only printed: missing one does not change the exit code, which is 1 only
    // when generation fails.
    selection(folder);
    return 0;
}
