// A full variable read over a pseudo-terminal to the controller simulator,
// against the least time the protocol allows for it: the waits of the
// exchange plus the answer's transfer time at the port speed. Also the
// longest gap in event processing while the exchanges run (the lateness of
// a 10 ms timer).

#include "bench/support/gapprobe.h"
#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/statuspanels.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/serialportqt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

const int Speed = 9600;
const int Reads = 3;

struct Bench
{
    SystemClock *clock;
    SerialLink *link;
    Protocolo *protocol;
    int result = 1;
    bool done = false;
};

QCoro::Task<> run(Bench *b)
{
    ConfigPorta config;
    config.Porta = 1;
    config.Parametros = QStringLiteral("%1,N,8,1").arg(Speed);
    config.Fone = QStringLiteral("Local");
    const bool aberta = co_await b->link->AbrePorta(config);
    if (!aberta) {
        b->done = true;
        co_return;
    }

    // One raw exchange first, to learn the answer's size.
    const QString raw = co_await b->protocol->EnviaComando(0, QStringLiteral("B"), QStringLiteral("7391"),
                                                           QStringLiteral("3,3,3,3"), QString());
    if (raw.isEmpty()) {
        std::fprintf(stderr, "bench_link: qdvsim did not answer\n");
        b->done = true;
        co_return;
    }
    const int bytes = int(raw.toLatin1().size());
    const double transfer = bytes * 10.0 * 1000.0 / Speed; // start, 8 data bits, stop
    // LeVariaveis: silence (500); the exchange: silence (500), ENQ + 500,
    // station + silence (500), identifier + silence (500) + 200, command +
    // silence after the answer's last character, on the wait's 500 ms
    // steps; a last silence (500); LeVariaveis' silence after it (500).
    const double fixed = 500 + 500 + 500 + 500 + 500 + 200 + 500 + 500;
    const double afterAnswer = 500.0 * std::ceil((transfer + 500.0) / 500.0);
    const double minimum = fixed + afterAnswer;

    std::printf("bench_link: variable read over a pseudo-terminal to qdvsim at %d bit/s\n", Speed);
    std::printf("  answer: %d bytes, %.1f ms on the line\n", bytes, transfer);
    std::printf("  protocol minimum: %.0f ms (waits %.0f ms, silence after the answer %.0f ms)\n", minimum, fixed,
                afterAnswer);

    GapProbe probe;
    double worstRatio = 0;
    bool allRead = true;
    for (int i = 1; i <= Reads; ++i) {
        QElapsedTimer t;
        probe.start();
        t.start();
        const QString block = co_await b->protocol->LeVariaveis(QStringLiteral("B"), QStringLiteral("7391"), 16);
        const double ms = t.nsecsElapsed() / 1e6;
        probe.stop();
        const double ratio = ms / minimum;
        worstRatio = std::max(worstRatio, ratio);
        allRead = allRead && block.count(QLatin1Char(',')) == 16;
        std::printf("  read %d: %.1f ms, ratio %.4f%s\n", i, ms, ratio,
                    block.count(QLatin1Char(',')) == 16 ? "" : " (block not read)");
    }
    const bool ok = allRead && worstRatio <= 1.03 && probe.worst() <= 20.0;
    std::printf("  worst ratio: %.4f (target <= 1.03)\n", worstRatio);
    std::printf("  longest gap in event processing: %.2f ms (target <= 20)\n", probe.worst());
    std::printf("  %s\n", ok ? "targets met" : "TARGETS MISSED");
    b->result = ok ? 0 : 1;
    b->done = true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");
    if (!QFileInfo(simulator).isExecutable()) {
        std::fprintf(stderr, "bench_link: %s is not built\n", qPrintable(simulator));
        return 2;
    }
    QTemporaryDir station;
    const QString com1 = station.filePath(QStringLiteral("COM1"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(simulator, {QStringLiteral("--link"), com1, QStringLiteral("--speed"), QString::number(Speed)});
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo(com1).exists() && wait.elapsed() < 5000)
        QThread::msleep(20);
    if (!QFileInfo(com1).exists()) {
        std::fprintf(stderr, "bench_link: qdvsim did not make %s\n", qPrintable(com1));
        return 2;
    }

    SystemClock clock;
    SerialPortQt port;
    PrintedDialogs dialogs{"bench_link"};
    StatusPanels panels;
    SerialLink link(clock, port, dialogs, panels);
    link.setStationFolder(station.path());
    Protocolo protocol(link);

    Bench b{&clock, &link, &protocol};
    QTimer::singleShot(0, &app, [&b]() { run(&b); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&]() {
        if (b.done)
            app.quit();
    });
    poll.start(50);
    app.exec();

    port.close();
    sim.terminate();
    if (!sim.waitForFinished(3000))
        sim.kill();
    return b.result;
}
