// The script interpreter on a 14-block script in which every block loads
// holidays (numbered, "XX" and full dates) and tests every kind of
// condition, all of them holding, and then queues a reading, a write with
// its message and occurrence, and a pause. Target: at most 1 ms per run
// (the median of 2000 runs; the slowest run is shown too).

#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "script/interpreter.h"
#include "script/windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds the text of the 14 blocks, joined with CR LF. Each block names its own controller: block
// 3 has ATUALIZAR(ESTACAO 3), DELAY(3) and ENVIAR(ESTACAO 3,"1,2,3,30"). The conditions are
// written to hold at the time that main() sets on the clock, so changing one side means checking
// the other.
QString script()
{
    QStringList l;
    for (int n = 1; n <= 14; ++n) {
        l << QStringLiteral("BLOCO_%1").arg(n) << QStringLiteral("FUNÇÃO: CARREGAR_FERIADOS")
          << QStringLiteral("FERIADO(0)") << QStringLiteral("FERIADO(11)") << QStringLiteral("FERIADO(18)")
          << QStringLiteral("FERIADO(35)") << QStringLiteral("25/12/XX") << QStringLiteral("07/09/2024")
          << QStringLiteral("FIM FUNÇÃO") << QStringLiteral("FUNÇÃO: EXECUTAR_BLOCO_SE")
          << QStringLiteral("DIASEM = \"SEG,TER,QUA,QUI,SEX\"") << QStringLiteral("MES = \"JAN,FEV,MAR\"")
          << QStringLiteral("<> FERIADO")
          << QStringLiteral("INTERVALO = \"08:00,18:00\" MSG(\"\",\"FORA DE HORARIO\",2)")
          << QStringLiteral("PERIODO = 15 MIN") << QStringLiteral("PERÍODO = \"10:00,12:00\" ' na hora cheia")
          << QStringLiteral("FIM FUNÇÃO") << QStringLiteral("FUNÇÃO: COMANDOS")
          << QStringLiteral("ATUALIZAR(ESTACAO %1) MSG(\"LENDO\",,1)").arg(n)
          << QStringLiteral("DELAY(%1)").arg(n)
          << QStringLiteral("ENVIAR(ESTACAO %1,\"1,2,%1,30\") MSG(\"GRAVANDO\",,2) OCORRENCIA(AJUSTE %1)").arg(n)
          << QStringLiteral("FIM FUNÇÃO") << QStringLiteral("FIM BLOCO");
    }
    return l.join(QStringLiteral("\r\n"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString error;
    if (!Station::create(dir.path(), &error)) {
        std::fprintf(stderr, "bench_script: %s\n", qPrintable(error));
        return 1;
    }
    {
        Database db;
        db.open(QDir(dir.path()).filePath(Files::ConfigDb));
        // One controller for each block. The names match the script's ESTACAO 1 to ESTACAO 14
        // except for case.
        for (int n = 1; n <= 14; ++n) {
            db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") "
                                   "VALUES (?, ?, 'B', '7391')"),
                    {n, QStringLiteral("Estacao %1").arg(n)});
            db.exec(QStringLiteral("INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (?, 0, 0)"), {n});
        }
    }
    // A Monday in January at 10:00, and neither 25/12 nor 07/09/2024. This fits the SEG and JAN
    // lists, the 08:00 to 18:00 interval and the period that begins at 10:00. With the real clock
    // the result would depend on when the benchmark is run.
    VirtualClock clock(QDateTime(QDate(2024, 1, 15), QTime(10, 0, 0)));
    PrintedDialogs dialogs{"bench_script", Dialogs::Answer::Ok};
    Principal principal(clock, dialogs);
    principal.setPasta(dir.path());
    principal.AbreBanco();
    principal.AbreConsultas();
    principal.CarregaGeral();
    // The fake port stands in for a serial line, so no hardware is needed.
    Comunicacao com(principal, std::make_unique<FakeSerialPort>(clock));
    ScriptWindows janelas;
    ScriptInterpreter interpreter(principal, com.ciclo(), janelas);

    const QString text = script();
    const int runs = 2000;
    std::vector<double> ms;
    ms.reserve(runs);
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        // Emptied before the timer starts. Otherwise the queue would grow from run to run, and the
        // check after the loop would count more than the last run.
        com.ciclo().List1.clear();
        t.start();
        interpreter.ExecutaScript(text);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Each block should queue three entries, its ATUALIZAR, DELAY and ENVIAR, which makes 42.
    // Another number means that the blocks did not all run as intended, for example because a
    // condition failed, and the times would then describe less work. Only the last run is counted.
    if (com.ciclo().List1.size() != 14 * 3) {
        std::fprintf(stderr, "bench_script: the run queued %lld entries, not %d\n",
                     static_cast<long long>(com.ciclo().List1.size()), 14 * 3);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    // With 2000 sorted times this is index 1000, the upper of the two middle values; the last
    // element is the slowest run.
    const double median = ms[ms.size() / 2];
    std::printf("bench_script: ExecutaScript of %d blocks (%lld characters): median %.3f ms, slowest %.3f ms "
                "(target at most 1 ms): %s\n",
                14, static_cast<long long>(text.size()), median, ms.back(), median <= 1.0 ? "ok" : "TOO SLOW");
    // The exit code follows the median alone, so a single slow run does not fail the benchmark.
    return median <= 1.0 ? 0 : 1;
}
