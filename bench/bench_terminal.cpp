// The terminal over a pseudo-terminal to the controller simulator at
// 9600 bit/s: "LeVar" against the least time the protocol allows for it
// (its "atq" framing and waits included), and "LeHist" receiving the whole
// history memory into the text area against the memory's transfer time,
// with the longest gap in event processing (the lateness of a 10 ms timer).

#include "bench/support/gapprobe.h"
#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/serialportqt.h"
#include "tools/forms/frmterminal.h"
#include "tools/terminal.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

// Runs the real terminal, protocol and serial link against a simulator process, and compares the
// measured times with what the line speed and the protocol's waits make unavoidable. main builds a
// one-controller station, starts the simulator and creates the objects, then hands pointers to
// them to a coroutine that measures while the event loop runs. The coroutine reports back through
// a result and a done flag that main polls. The exit code is 0 when the targets are met, 1 when
// they are missed or the exchange fails, and 2 when the setup fails.
const int Speed = 9600;
const int Reads = 3;

// Holds plain pointers to objects living in main, which must outlast the coroutine. result starts
// at 1, so every early return counts as a failure.
struct Bench
{
    Principal *principal;
    SerialLink *link;
    Protocolo *protocol;
    Terminal *terminal;
    FrmTerminal *window;
    int result = 1;
    bool done = false;
};

QCoro::Task<> run(Bench *b)
{
    const bool aberta = co_await b->link->AbrePorta(b->principal->ControladorAtual);
    if (!aberta) {
        b->done = true;
        co_return;
    }
    // One raw exchange first, to learn the answer's size.
    const QString raw = co_await b->protocol->EnviaComando(0, QStringLiteral("B"), QStringLiteral("7391"),
                                                           QStringLiteral("3,3,3,3"), QString());
    if (raw.isEmpty()) {
        std::fprintf(stderr, "bench_terminal: qdvsim did not answer\n");
        b->done = true;
        co_return;
    }
    const int bytes = int(raw.toLatin1().size());
    const double transfer = bytes * 10.0 * 1000.0 / Speed;
    // "atq1" + 500; the exchange: silence (500), ENQ + 500, station +
    // silence (500), identifier + silence (500) + 200, command + silence
    // after the answer's last character on the wait's 500 ms steps, a last
    // silence (500); the terminal's silence (500) before "atq0".
    const double fixed = 500 + 500 + 500 + 500 + 500 + 200 + 500 + 500;
    const double afterAnswer = 500.0 * std::ceil((transfer + 500.0) / 500.0);
    const double minimum = fixed + afterAnswer;

    b->window->show();
    std::printf("bench_terminal: the terminal over a pseudo-terminal to qdvsim at %d bit/s\n", Speed);
    std::printf("  LeVar: answer %d bytes, %.1f ms on the line; protocol minimum %.0f ms\n", bytes, transfer, minimum);
    bool ok = true;
    double worstRatio = 0;
    for (int i = 1; i <= Reads; ++i) {
        QElapsedTimer t;
        t.start();
        co_await b->terminal->Acao(Terminal::Botao::LeVar);
        const double ms = t.nsecsElapsed() / 1e6;
        const double ratio = ms / minimum;
        worstRatio = std::max(worstRatio, ratio);
        const bool read = Protocolo::LimpaBloco(b->window->texto()->toPlainText()).count(QLatin1Char(',')) == 16;
        ok = ok && read;
        std::printf("  LeVar %d: %.1f ms, ratio %.4f%s\n", i, ms, ratio, read ? "" : " (block not shown)");
    }
    std::printf("  LeVar worst ratio: %.4f (target <= 1.03)\n", worstRatio);
    ok = ok && worstRatio <= 1.03;

    // The whole history memory, shown as it arrives.
    qint64 recebidos = 0;
    qint64 primeiro = -1;
    qint64 ultimo = -1;
    QElapsedTimer relogio;
    relogio.start();
    const auto c1 = QObject::connect(b->link, &SerialLink::textoTerminal, b->window,
                                     [&](const QString &t) { recebidos += t.toLatin1().size(); });
    // Connected after the window's own insertion: runs once the text is in.
    const auto c2 = QObject::connect(b->terminal, &Terminal::textoRecebido, b->window, [&](const QString &) {
        const qint64 now = relogio.nsecsElapsed();
        if (primeiro < 0)
            primeiro = now;
        ultimo = now;
    });
    GapProbe probe;
    probe.start();
    co_await b->terminal->Acao(Terminal::Botao::LeHist);
    probe.stop();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    const double histTransfer = recebidos * 10.0 * 1000.0 / Speed;
    // From the first character shown (which took one character time to
    // arrive) to the last one shown.
    const double shown = primeiro < 0 ? 0 : (ultimo - primeiro) / 1e6 + 10.0 * 1000.0 / Speed;
    const double histRatio = histTransfer > 0 ? shown / histTransfer : 0;
    std::printf("  LeHist: %lld bytes received, %.1f ms on the line; shown in %.1f ms, ratio %.4f (target <= 1.02)\n",
                static_cast<long long>(recebidos), histTransfer, shown, histRatio);
    std::printf("  longest gap in event processing during LeHist: %.2f ms (target <= 20)\n", probe.worst());
    ok = ok && recebidos > 10000 && histRatio <= 1.02 && probe.worst() <= 20.0;
    std::printf("  %s\n", ok ? "targets met" : "TARGETS MISSED");
    b->result = ok ? 0 : 1;
    b->window->hide();
    b->done = true;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is chosen only when there is no display and no platform was requested, so on a
    // desktop the window really appears.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");
    if (!QFileInfo(simulator).isExecutable()) {
        std::fprintf(stderr, "bench_terminal: %s is not built\n", qPrintable(simulator));
        return 2;
    }
    QTemporaryDir tmp;
    const QString station = tmp.filePath(QStringLiteral("estacao"));
    QString error;
    if (!Station::create(station, &error)) {
        std::fprintf(stderr, "bench_terminal: %s\n", qPrintable(error));
        return 2;
    }
    {
        // The block ends this connection's lifetime before Principal opens the same station.
        Database db;
        if (!db.open(QDir(station).filePath(Files::ConfigDb)) ||
            !db.execScript(QStringLiteral(
                "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") "
                "VALUES (1, 'Poço', 'B', '7391');\n"
                "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (1, 0, 2, 0);\n"))) {
            std::fprintf(stderr, "bench_terminal: the station could not be made\n");
            return 2;
        }
    }
    // The simulator is told to create its end of the line under this name in the station folder,
    // the same folder that is given to the link below.
    const QString com1 = QDir(station).filePath(QStringLiteral("COM1"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(simulator, {QStringLiteral("--link"), com1, QStringLiteral("--speed"), QString::number(Speed)});
    QElapsedTimer wait;
    wait.start();
    // The appearance of the file shows that the simulator is ready. Sleeping is harmless here
    // because no event loop is running yet; after 5 s the wait is given up.
    while (!QFileInfo(com1).exists() && wait.elapsed() < 5000)
        QThread::msleep(20);
    if (!QFileInfo(com1).exists()) {
        std::fprintf(stderr, "bench_terminal: qdvsim did not make %s\n", qPrintable(com1));
        return 2;
    }

    // The order of these declarations matters: later objects are built on earlier ones, and
    // destruction runs in reverse.
    SystemClock clock;
    PrintedDialogs dialogs{"bench_terminal"};
    Principal principal(clock, dialogs);
    principal.setPasta(station);
    principal.AbreBanco();
    principal.AbreConsultas();
    // Moves to the only controller inserted above; run() opens the port for the current one.
    principal.ControladorAtual.moveFirst();
    SerialPortQt port;
    SerialLink link(clock, port, dialogs, principal.panels());
    link.setStationFolder(station);
    Protocolo protocol(link);
    Terminal terminal(link, protocol, principal);
    FrmTerminal window(terminal);

    Bench b{&principal, &link, &protocol, &terminal, &window};
    // Delayed to the first turn of the event loop, which the coroutine's waits depend on. The
    // returned task is not kept; completion is seen through b.done.
    QTimer::singleShot(0, &app, [&b]() { run(&b); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&]() {
        if (b.done)
            app.quit();
    });
    // Up to 50 ms may pass before the end is noticed, but the measured times were taken inside
    // run() and do not include it.
    poll.start(50);
    app.exec();

    port.close();
    sim.terminate();
    // A simulator that has not ended 3 s after the request is killed.
    if (!sim.waitForFinished(3000))
        sim.kill();
    return b.result;
}
