// Occurrence window benchmark: "Reconhecer &Todas Ocorrências" on a table
// of 2000 unacknowledged rows (alarms and events), with both logs already
// holding a few thousand lines, on the station's own disk: the rows saved,
// the acknowledged lines appended to both logs and one announcement a row,
// from the password's answer to the rows shown again. Target: 100 ms. Each
// figure is the median of repeated runs, each on a fresh copy of the table.

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "screen/occurrences.h"
#include "screen/occurrencewindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rows = 2000;
constexpr int Runs = 7;

// Every box answered with OK.
class Answers final : public Dialogs
{
public:
    Answer message(const QString &, Buttons, Icon, const QString &) override { return Answer::Ok; }
    std::optional<QString> input(const QString &, const QString &, const QString &p) override { return p; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return {}; }
};

QCoro::Task<bool> granted(int) { co_return true; }

bool fill(Database &db)
{
    if (!db.exec(QStringLiteral("DELETE FROM \"Alerta\"")) || !db.exec(QStringLiteral("BEGIN")))
        return false;
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("INSERT INTO \"Alerta\" (\"Ocorrência\", \"Cor\") VALUES (?, ?)"));
    for (int i = 0; i < Rows; ++i) {
        q.addBindValue(QStringLiteral("19/12/03 as 14:%1 [Estação %2] Ocorrência: \"Nível\" -> ALTO")
                           .arg(i % 60, 2, 10, QLatin1Char('0'))
                           .arg(i % 7));
        q.addBindValue(i % 3 == 0 ? 2 : 1);
        if (!q.exec())
            return false;
    }
    return db.exec(QStringLiteral("COMMIT"));
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp(QStringLiteral(VTX_BIN_DIR "/../bench-occurrences-XXXXXX"));
    const QString station = tmp.filePath(QStringLiteral("station"));
    QString error;
    if (!tmp.isValid() || !Station::create(station, &error)) {
        std::fprintf(stderr, "the station could not be made: %s\n", qPrintable(error));
        return 2;
    }
    // Logs of some age: appends go to the end of files already there.
    for (const QString &name : {OccurrenceLog::ArquivoLog, OccurrenceLog::ArquivoCopia}) {
        QFile f(QDir(station).filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        for (int i = 0; i < 5000; ++i)
            f.write("18/12/03 as 10:00 [Estação 1] Ocorrência: \"Nível\" -> NORMAL\r\n");
    }

    SystemClock clock;
    Answers dialogs;
    Principal principal(clock, dialogs);
    principal.setPasta(station);
    principal.AbreBanco();
    principal.AbreConsultas();
    principal.CarregaGeral();
    OccurrenceLog log(principal);
    int announced = 0;
    QObject::connect(&log, &OccurrenceLog::ocorrencia, [&announced](const OccurrenceEvent &) { ++announced; });

    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        if (!fill(principal.banco())) {
            std::fprintf(stderr, "the table could not be filled: %s\n", qPrintable(principal.banco().lastError()));
            return 2;
        }
        OccurrenceWindow window(principal, log, granted, []() { return QStringLiteral("Operador"); });
        window.abre();
        announced = 0;
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(window.ReconhecerTodas());
        times.push_back(ms(t));
        QSqlQuery left(principal.banco().connection());
        if (announced != Rows || !left.exec(QStringLiteral("SELECT count(*) FROM \"Alerta\" WHERE \"Cor\" <> 5")) ||
            !left.next() || left.value(0).toInt() != 0) {
            std::fprintf(stderr, "run %d did not acknowledge every row (%d announced)\n", run, announced);
            return 2;
        }
        window.fecha();
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double limit = 100.0;
    const bool ok = median <= limit;
    std::printf("%-62s %10.2f ms (at most %.2f) %s\n", "acknowledging all of 2000 occurrences", median, limit,
                ok ? "ok" : "OVER");
    std::printf("  runs: fastest %.2f ms, slowest %.2f ms\n", times.front(), times.back());
    return ok ? 0 : 1;
}
