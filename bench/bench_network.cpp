// The network relay over qdvsim at 9600 bit/s: the mean of 20 full reads a
// client relays through the server's folder, against the server's own
// "Le_Var" plus "Le_Par" entries of the same run. Target: at most 1.05 times
// those plus 1.5 s (per exchange about 2 x 250 ms of the server's and the
// client's polling, and the client's 500 ms wait after the variables).
//
// Then the client's longest gap in event processing while its look at the
// server folder hangs (ULBLK.VTT a FIFO that nobody writes), for 10 s.
// Target: under 50 ms.

#include "bench/support/printeddialogs.h"
#include "bench/support/waitfor.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "network/forms/rede.h"
#include "users/access.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// A whole station living in this process. The server and the client are two of these on one thread
// and one event loop, each with its own folder.
struct Estacao
{
    SystemClock &clock;
    PrintedDialogs dialogs{"bench_network"};
    std::unique_ptr<Principal> principal;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<UserAccess> access;
    std::unique_ptr<Rede> rede;

    Estacao(SystemClock &c, const QString &dir, bool portaFalsa) : clock(c)
    {
        principal = std::make_unique<Principal>(clock, dialogs);
        principal->setPasta(dir);
        principal->PreparaPastaServidor();
        principal->IniciaEstado();
        principal->AbreBanco();
        principal->AbreConsultas();
        principal->CarregaGeral();
        principal->ControladorAtual.moveFirst();
        // The client gets a fake serial port, so the simulator's answers can reach it only through
        // the server's folder.
        com = portaFalsa ? std::make_unique<Comunicacao>(*principal, std::make_unique<FakeSerialPort>(clock))
                         : std::make_unique<Comunicacao>(*principal);
        access = std::make_unique<UserAccess>(*principal);
        rede = std::make_unique<Rede>(*principal, *com, *access);
        // The timers start last, once the link, access and network parts exist.
        principal->IniciaTimers();
    }
    // rede was built on references to com and access, so it goes first, then com. The remaining
    // members go in reverse order of declaration, access before principal, which they refer to.
    ~Estacao()
    {
        rede.reset();
        com.reset();
    }
    // An empty List1 is not enough by itself: an entry may be off the queue and still be worked
    // on, so Label7 and emAndamento() must clear as well.
    bool idle()
    {
        Ciclo &c = com->ciclo();
        return c.List1.isEmpty() && c.Label7.isEmpty() && !c.emAndamento();
    }
    // Milliseconds from queueing the entries to the cycle idle again.
    qint64 faz(const QStringList &entradas)
    {
        QElapsedTimer t;
        t.start();
        // All entries are queued before control returns to the event loop, so they are waiting
        // together when the cycle next runs.
        for (const QString &e : entradas)
            com->ciclo().List1 << e;
        // Gives up after five minutes and returns -1 in place of a time.
        if (!waitFor([this] { return idle(); }, 300000))
            return -1;
        return t.elapsed();
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one round, since the sums are divided by rodadas. An argument that is not a number
    // gives 0 from atoi and so one round.
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    QTemporaryDir tmp;
    const QString srv = tmp.filePath(QStringLiteral("servidor"));
    const QString cli = tmp.filePath(QStringLiteral("cliente"));
    QString error;
    if (!Station::create(srv, &error) || !Station::create(cli, &error)) {
        std::fprintf(stderr, "bench_network: %s\n", qPrintable(error));
        return 2;
    }
    {
        // The block ends this connection before the file is copied to the client below.
        Database db;
        db.open(QDir(srv).filePath(Files::ConfigDb));
        db.execScript(QStringLiteral(
            "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
            "VALUES (1, 'Poço 1', 'A', '1', 16, 16);\n"
            "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", \"StopBit\", "
            "\"Modo\") VALUES (1, 0, 2, 0, 1, 0, 0);\n"));
    }
    QFile::remove(QDir(cli).filePath(Files::ConfigDb));
    // QFile::copy does not overwrite, which is why the client's own file is removed first. Both
    // stations then know the same controller.
    QFile::copy(QDir(srv).filePath(Files::ConfigDb), QDir(cli).filePath(Files::ConfigDb));
    QDir(srv).mkdir(Files::ServerFolder);
    QDir(cli).mkdir(Files::ServerFolder);
    const QString mdb = QDir(cli).filePath(Files::ServerDb);
    Station::createDatabase(mdb, QStringLiteral("servidor"), &error);
    {
        Database db;
        db.open(mdb);
        // Only the client gets this row: Dir is the server's shared folder and local the client's
        // own. The ModoCliente() check below confirms that it took effect.
        db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"RedeOn\", \"Dir\", \"local\") VALUES (1, ?, ?)"),
                {QDir(srv).filePath(Files::ServerFolder), QDir(cli).filePath(Files::ServerFolder)});
    }
    const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
    // Station A, identifier 1 and the 16 variables and 16 parameters repeat the QDV row inserted
    // above, so the simulated controller matches the configured one.
    GravaTexto(conf, QStringLiteral("[line]\nspeed=9600\n[controller1]\nstation=A\nid=1\nvars=16\npars=16\n"), 0);
    QProcess sim;
    sim.start(QStringLiteral(VTX_BIN_DIR "/qdvsim"),
              {QStringLiteral("--link"), QDir(srv).filePath(QStringLiteral("COM1")), QStringLiteral("--config"), conf});
    // A started process is not enough: the COM1 link must exist before the server station is
    // built.
    if (!sim.waitForStarted(5000) ||
        !waitFor([&] { return QFileInfo::exists(QDir(srv).filePath(QStringLiteral("COM1"))); }, 5000)) {
        std::fprintf(stderr, "bench_network: qdvsim did not start\n");
        return 2;
    }

    SystemClock clock;
    int rc = 0;
    {
        // The server is declared first, so the client is destroyed before it, and both are gone
        // before the simulator is stopped.
        Estacao servidor(clock, srv, false);
        Estacao cliente(clock, cli, true);
        if (!cliente.rede->modo().ModoCliente()) {
            std::fprintf(stderr, "bench_network: the client station is no client\n");
            return 2;
        }
        const QString leVar = QStringLiteral("0,0,1,20,Le_Var,,,,,,,,,");
        const QString lePar = QStringLiteral("0,0,1,20,Le_Par,,,,,,,,,");
        const QString leitura = QStringLiteral("0,0,1,20,,,,,,,,,,");
        // This first read is printed but stays out of the means.
        const qint64 primeira = servidor.faz({leVar, lePar}); // the port opened once
        std::fprintf(stderr, "bench_network: first read %lld ms\n", static_cast<long long>(primeira));
        double proprio = 0, relayed = 0;
        // Own and relayed reads alternate, so a slow spell of the machine weighs on both means.
        // Each faz waits for its station to be idle before the next one starts.
        for (int i = 0; i < rodadas; ++i) {
            proprio += double(servidor.faz({leVar, lePar}));
            relayed += double(cliente.faz({leitura}));
            std::fprintf(stderr, "bench_network: round %d\n", i + 1);
        }
        proprio /= rodadas;
        relayed /= rodadas;
        // With an own mean of 10000 ms the relayed read may take 1.05 x 10000 + 1500 = 12000 ms.
        const double alvo = 1.05 * proprio + 1500;
        std::printf("relayed full read: %.0f ms mean of %d; server's own Le_Var + Le_Par: %.0f ms; target <= %.0f ms: %s\n",
                    relayed, rodadas, proprio, alvo, relayed <= alvo ? "ok" : "MISSED");
        if (relayed > alvo)
            rc = 1;

        // The client's look at the server folder hangs.
        const QString fifo = QDir(QDir(srv).filePath(Files::ServerFolder)).filePath(QStringLiteral("ULBLK.VTT"));
        // mkfifo fails on a path that exists, so a leftover file goes first. Opening a FIFO for
        // reading then blocks until somebody opens it for writing.
        QFile::remove(fifo);
        ::mkfifo(QFile::encodeName(fifo).constData(), 0666);
        QElapsedTimer e;
        qint64 maior = 0;
        QTimer pulso;
        pulso.setTimerType(Qt::PreciseTimer);
        // restart() returns the time since the previous tick. A free loop gives about 5 ms, while
        // a handler that blocks for 80 ms shows up as a gap of about 80. The server's handlers run
        // on this thread too and count in the figure.
        QObject::connect(&pulso, &QTimer::timeout, [&]() { maior = std::max(maior, e.restart()); });
        e.start();
        pulso.start(5);
        // A pred that never holds makes this a plain 10 s of event processing.
        waitFor([] { return false; }, 10000);
        pulso.stop();
        std::printf("client's longest event gap while the share hangs: %lld ms; target < 50 ms: %s\n",
                    static_cast<long long>(maior), maior < 50 ? "ok" : "MISSED");
        if (maior >= 50)
            rc = 1;
        // The share answers, so the hung step ends.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        // Opening the write end releases a reader blocked in its own open, and closing it gives
        // that reader end of file. With O_NONBLOCK the open fails at once when no reader is there,
        // so a negative fd needs no handling.
        if (fd >= 0)
            ::close(fd);
        // Half a second of events lets the released step finish before the stations are destroyed.
        waitFor([] { return false; }, 500);
    }
    sim.terminate();
    sim.waitForFinished(3000);
    // 0 means both targets met and 1 a missed one; the setup failures above return 2.
    return rc;
}
