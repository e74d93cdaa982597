// The shown values of one block reading: AtualizaItens over a block of 64
// values feeding 200 display items, all by condition sets (three rows each,
// two of them alarms), as a reading brings them in. Values move a little from
// one reading to the next; two of them now and then cross a condition,
// raising or ending alarms (those readings write their items and
// occurrences, synced to disk). Target: at most 2 ms per reading (the median of 500
// readings; the slowest is printed too).

#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/principal.h"
#include "core/station.h"
#include "screen/displayitems.h"
#include "screen/occurrences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("estacao"));
    QString error;
    if (!Station::create(folder, &error, false)) {
        std::fprintf(stderr, "bench_values: %s\n", qPrintable(error));
        return 1;
    }
    {
        Database db;
        db.open(QDir(folder).filePath(QStringLiteral("VTRG.MDB")));
        db.exec(QStringLiteral("BEGIN"));
        db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", "
                               "\"QtdVar\", \"QtdPar\") VALUES (1, 'Reservatório', 'B', '7391', 64, 16)"));
        for (int c = 1; c <= 4; ++c) {
            db.exec(QStringLiteral("INSERT INTO \"CondSel\" (\"NoCond\", \"Título\") VALUES (?, 'Faixa')"), {c});
            db.exec(QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") "
                                   "VALUES (?, 0, 20, 'BAIXO', 1)"), {c});
            db.exec(QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") "
                                   "VALUES (?, 2, 19.99, 'NORMAL', 0)"), {c});
            db.exec(QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") "
                                   "VALUES (?, 2, 80, 'ALTO', 1)"), {c});
        }
        for (int t = 1; t <= 64; ++t) {
            db.exec(QStringLiteral("INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (?, 1, ?)"),
                    {t, QStringLiteral("V%1").arg(t, 2, 10, QLatin1Char('0'))});
            db.exec(QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, ?, 0, ?)"),
                    {t, t - 1});
        }
        for (int i = 1; i <= 200; ++i) {
            db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (?, 1, 1, ?)"),
                    {i, (i - 1) % 64 + 1});
            db.exec(QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"NoCond\", "
                                   "\"UltimoAl\") VALUES (?, 3, 0, ?, 0)"),
                    {i, (i - 1) % 4 + 1});
        }
        db.exec(QStringLiteral("COMMIT"));
    }

    SystemClock clock;
    PrintedDialogs dialogs{"bench_values", Dialogs::Answer::Ok};
    Principal principal(clock, dialogs);
    principal.setPasta(folder);
    principal.AbreBanco();
    principal.AbreConsultas();
    principal.CarregaGeral();
    OccurrenceLog log(principal);
    DisplayItems items(principal, log);

    const int readings = 500;
    std::vector<double> ms;
    ms.reserve(readings);
    for (int r = 0; r < readings; ++r) {
        QStringList values;
        for (int v = 0; v < 64; ++v) {
            // Each value wanders around 50 within its band; two of the 64
            // swing slowly into the alarm bands and back.
            const double wide = (v % 32 == 0) ? 45.0 : 10.0;
            values << QString::number(50.0 + wide * std::sin((r + v * 7) / 15.0), 'f', 2);
        }
        const QString block = values.join(QLatin1Char(','));
        QElapsedTimer t;
        t.start();
        items.AtualizaItens(1, 0, block);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    std::printf("bench_values: AtualizaItens, 64 values, 200 conditional items: median %.3f ms, "
                "slowest %.3f ms over %d readings (target: median at most 2 ms) %s\n",
                median, sorted.back(), readings, median <= 2.0 ? "OK" : "MISSED");
    return 0;
}
