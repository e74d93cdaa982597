// The communication cycle's full read (variables, then parameters) from the
// queue to the stored reading, over a pseudo-terminal to the controller
// simulator at 9600 bit/s, against the least time it can take: the two
// exchanges' protocol minimum (their waits plus the answers' transfer time)
// and the cycle's own waits (the next 500 ms tick, 500 ms of the direct line
// set-up, 500 ms after "atq1", 500 ms after the variable block). Target: at most 1.03 times that, in one
// run.
//
// With VTX_BENCH_AVISOS=1 the notifications follow the cycle meanwhile (a
// recipient on call, an SMTP server that refuses the connection, so every
// reading and failure goes through them and every message is retried): the
// ratio is to stay as it is without.
//
// Then the program idle, no request, for 60 s (or the seconds given as the
// first argument): its CPU time from /proc, target at most 1% of one core.

#include "bench/support/printeddialogs.h"
#include "bench/support/waitfor.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "notify/notifier.h"
#include "core/stationsettings.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace {

const int Speed = 9600;


QCoro::Task<> rawAnswers(Protocolo *p, int *vars, int *pars, bool *done)
{
    const QString v = co_await p->EnviaComando(0, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("3,3,3,3"),
                                               QString());
    const QString w = co_await p->EnviaComando(1, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("7,7,7,7"),
                                               QStringLiteral("0"));
    *vars = int(v.toLatin1().size());
    *pars = int(w.toLatin1().size());
    *done = true;
}

double cpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // Fields after the command name in parentheses: utime is the 14th, stime the 15th.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("estacao"));
    QString error;
    if (!Station::create(dir, &error)) {
        std::fprintf(stderr, "bench_cycle: %s\n", qPrintable(error));
        return 2;
    }
    {
        Database db;
        db.open(QDir(dir).filePath(Files::ConfigDb));
        db.execScript(QStringLiteral(
            "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
            "VALUES (1, 'Poço 1', 'A', '1', 16, 16);\n"
            "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", \"StopBit\", "
            "\"Modo\") VALUES (1, 0, 2, 0, 1, 0, 0);\n"
            "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 1, 1);\n"));
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 16; ++i)
                db.exec(QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, ?, ?)"), {k, i});
    }
    const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
    GravaTexto(conf, QStringLiteral("[line]\nspeed=%1\n[controller1]\nstation=A\nid=1\nvars=16\npars=16\n").arg(Speed), 0);
    const QString simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");
    if (!QFile::exists(simulator)) {
        std::fprintf(stderr, "bench_cycle: %s is not built\n", qPrintable(simulator));
        return 2;
    }
    QProcess sim;
    sim.start(simulator, {QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1")), QStringLiteral("--config"), conf});
    if (!sim.waitForStarted(5000) || !waitFor([&] { return QFileInfo::exists(QDir(dir).filePath(QStringLiteral("COM1"))); }, 5000)) {
        std::fprintf(stderr, "bench_cycle: qdvsim did not start\n");
        return 2;
    }

    QDir::setCurrent(dir);
    SystemClock clock;
    PrintedDialogs dialogs{"bench_cycle"};
    auto window = std::make_unique<Form1>(clock, dialogs);
    window->CarregaPrincipal();
    Principal &principal = window->principal();
    Comunicacao com(principal);
    com.ligaJanela(*window);
    window->show();
    principal.ControladorAtual.moveFirst();
    Ciclo &ciclo = com.ciclo();
    std::unique_ptr<Notifier> avisos;
    if (qEnvironmentVariableIntValue("VTX_BENCH_AVISOS") == 1) {
        StationSettings ini(dir);
        ini.replaceSection(QStringLiteral("Email"), {{QStringLiteral("Servidor"), QStringLiteral("127.0.0.1")},
                                                     {QStringLiteral("Porta"), 9},
                                                     {QStringLiteral("Seguranca"), QStringLiteral("nenhuma")},
                                                     {QStringLiteral("Remetente"), QStringLiteral("estacao@example.org")}});
        ini.replaceSection(QStringLiteral("Destinatario1"), {{QStringLiteral("Nome"), QStringLiteral("Plantão")},
                                                             {QStringLiteral("Email"), QStringLiteral("plantao@example.org")},
                                                             {QStringLiteral("Eventos"), QStringLiteral("alarme,fim,comunicacao")}});
        avisos = std::make_unique<Notifier>(clock, dir);
        QObject::connect(&ciclo, &Ciclo::leituraGuardada, avisos.get(), &Notifier::readingStored);
        QObject::connect(&ciclo, &Ciclo::falhaRegistrada, avisos.get(), &Notifier::failureReported);
        // A message already waiting for its retries.
        Notice n;
        n.assunto = QStringLiteral("ALARME: Poço 1 - Nível: ALTO (4,21 m)");
        n.quando = clock.now();
        avisos->dispatch(n);
        std::printf("bench_cycle: with the notifications following the cycle\n");
    }

    // A first read opens the port; then the answers' sizes.
    ciclo.EnfileiraPedido(QStringLiteral("0,0,1,20,Le_Var,,,,,,,,,,,,,,,"), -1);
    if (!waitFor([&] { return ciclo.List1.isEmpty() && !ciclo.emAndamento(); }, 60000) ||
        !principal.ListOcorrencias.isEmpty()) {
        std::fprintf(stderr, "bench_cycle: the controller did not answer\n");
        return 2;
    }
    int varBytes = 0, parBytes = 0;
    bool rawDone = false;
    principal.Timer1->stop();
    auto raw = rawAnswers(&com.protocolo(), &varBytes, &parBytes, &rawDone);
    waitFor([&] { return rawDone; }, 60000);
    principal.Timer1->start(500);

    const auto transfer = [](int bytes) { return bytes * 10.0 * 1000.0 / Speed; };
    const auto afterAnswer = [&](int bytes) { return 500.0 * std::ceil((transfer(bytes) + 500.0) / 500.0); };
    // Variables: the read's silence; the exchange's silence, ENQ + 500,
    // station + silence, identifier + silence + 200, command + the silence
    // after the answer, a last silence; the read's silence after it.
    const double varMin = 500 + 500 + 500 + 500 + 500 + 200 + afterAnswer(varBytes) + 500 + 500;
    // Parameters: the same, with "7,7,7,7" + silence + 200 before the second
    // line "0", which the answer follows.
    const double parMin = 500 + 500 + 500 + 500 + 500 + 200 + 500 + 200 + afterAnswer(parBytes) + 500 + 500;
    // The cycle: the next tick, the direct line set-up's 500 ms, 500 ms after
    // "atq1", 500 ms after the variable block.
    const double cycleWaits = 500 + 500 + 500 + 500;
    const double minimum = varMin + parMin + cycleWaits;

    // The measured read: queued right after a tick of the cycle timer.
    QElapsedTimer t;
    // The instant the reading is stored: the last step of GravaLeitura.
    double storedAt = -1;
    com.ganchos().GravaUltimaLeitura = [&](const QDateTime &, const QString &, const QString &, const QString &) {
        storedAt = t.nsecsElapsed() / 1e6;
    };
    bool queued = false;
    QMetaObject::Connection c = QObject::connect(principal.Timer1.get(), &Timer::timeout, [&]() {
        if (queued)
            return;
        queued = true;
        t.start();
        ciclo.EnfileiraPedido(QStringLiteral("0,0,1,20,,,,,,,,,,,,,,,,"), -1);
    });
    const bool read = waitFor([&] { return storedAt >= 0; }, 120000);
    QObject::disconnect(c);
    waitFor([&] { return ciclo.List1.isEmpty() && !ciclo.emAndamento(); }, 10000);
    const bool stored = read && principal.ListOcorrencias.isEmpty();
    const double ratio = storedAt / minimum;

    std::printf("bench_cycle: full read from the queue to the stored reading, over a pseudo-terminal to qdvsim at %d bit/s\n",
                Speed);
    std::printf("  answers: variables %d bytes (%.1f ms), parameters %d bytes (%.1f ms)\n", varBytes, transfer(varBytes),
                parBytes, transfer(parBytes));
    std::printf("  minimum: %.0f ms (variable exchange %.0f, parameter exchange %.0f, cycle waits %.0f)\n", minimum,
                varMin, parMin, cycleWaits);
    std::printf("  measured: %.1f ms, ratio %.4f (target <= 1.03)%s\n", storedAt, ratio, stored ? "" : " (not stored)");

    // Idle: the program with its timers running and nothing to do.
    waitFor([] { return false; }, 2000);
    const double cpu0 = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    {
        QEventLoop loop;
        QTimer::singleShot(idleSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpu = cpuSeconds() - cpu0;
    const double share = 100.0 * cpu / (idle.elapsed() / 1000.0);
    std::printf("  idle: %.3f s of CPU in %.1f s, %.3f%% of one core (target <= 1%%)\n", cpu, idle.elapsed() / 1000.0, share);

    const bool ok = stored && ratio <= 1.03 && share <= 1.0;
    std::printf("  %s\n", ok ? "targets met" : "TARGETS MISSED");
    com.ganchos().GravaUltimaLeitura = nullptr;
    sim.terminate();
    sim.waitForFinished(3000);
    return ok ? 0 : 1;
}
