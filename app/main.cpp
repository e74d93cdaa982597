#include "core/clock.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/forms/introducao.h"
#include "core/forms/qtdialogs.h"
#include "core/maintenance.h"
#include "core/station.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/supervisionscreen.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextStream>

#include <memory>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int usage(QTextStream &err)
{
    err << "uso: veltrix [PASTA]        abre a estação guardada em PASTA\n"
           "     veltrix --init PASTA   cria uma estação nova em PASTA\n";
    return 2;
}

// SIGTERM and SIGINT end the program as "&Sair" does. The handler only
// writes a byte to a socket; the event loop reads it and closes the main
// window, which runs its unload step.
int signalFds[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char c = 1;
    const ssize_t n = ::write(signalFds[1], &c, 1);
    (void)n;
}

bool installTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0)
        return false;
    ::fcntl(signalFds[1], F_SETFL, ::fcntl(signalFds[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(signalFds[0], F_SETFL, ::fcntl(signalFds[0], F_GETFL) | O_NONBLOCK);
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

void drainSignals()
{
    char buf[16];
    while (::read(signalFds[0], buf, sizeof buf) > 0) {
    }
}

// The main window, loaded and shown.
std::unique_ptr<Form1> openMainWindow(Clock &clock, Dialogs &dialogs)
{
    auto w = std::make_unique<Form1>(clock, dialogs);
    w->CarregaPrincipal();
    w->show();
    return w;
}

} // namespace

int main(int argc, char *argv[])
{
    QTextStream err(stderr);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (!args.isEmpty() && args.first() == QLatin1String("--init")) {
        // One folder, and "--demo" before or after it; an option is never
        // taken for the folder.
        QStringList folders;
        bool demo = false;
        for (const QString &a : args.mid(1)) {
            if (a == QLatin1String("--demo"))
                demo = true;
            else if (a.startsWith(QLatin1String("--")))
                return usage(err);
            else
                folders << a;
        }
        if (folders.size() != 1)
            return usage(err);
        QCoreApplication app(argc, argv);
        QString error;
        if (!Station::create(folders.first(), &error, demo)) {
            err << error << "\n";
            return 2;
        }
        return 0;
    }
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))))
        return usage(err);

    QApplication app(argc, argv);
    QtDialogs dialogs;
    int exitCode = 0;
    const QString folder = PreparaEstacao(args.value(0), dialogs, &exitCode);
    if (folder.isEmpty())
        return exitCode;
    QDir::setCurrent(folder);

    // A second copy on the same station runs without touching the databases,
    // and takes the station over once the copy that holds it has ended.
    StationLock lock(folder);
    SystemClock clock;
    std::unique_ptr<Timer> lockRetry = clock.createTimer();
    QObject::connect(lockRetry.get(), &Timer::timeout, [&]() {
        if (lock.retry())
            lockRetry->stop();
    });
    if (!lock.isHeld())
        lockRetry->start(2000);
    std::unique_ptr<Form1> mainWindow;
    // The serial line and the communication cycle; declared after the window,
    // so they go before it.
    std::unique_ptr<Comunicacao> comunicacao;
    // The page display; it goes first, while the cycle it serves is there.
    std::unique_ptr<SupervisionScreen> tela;
    Introducao intro(clock, dialogs, folder);
    intro.startup().maintenance().setStationLock(&lock);
    dialogs.setParent(&intro);

    if (!installTerminationSignals())
        err << "veltrix: os sinais de término não puderam ser tratados\n";
    QSocketNotifier notifier(signalFds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&]() {
        drainSignals();
        if (mainWindow)
            mainWindow->close();
        else
            QCoreApplication::exit(0); // still starting: the maintenance finishes as the program ends
    });

    QObject::connect(&intro, &Introducao::concluido, [&]() {
        mainWindow = openMainWindow(clock, dialogs);
        comunicacao = std::make_unique<Comunicacao>(mainWindow->principal());
        comunicacao->ligaJanela(*mainWindow);
        tela = std::make_unique<SupervisionScreen>(mainWindow->principal(), comunicacao.get());
        tela->ligaJanela(*mainWindow);
        dialogs.setParent(mainWindow.get());
        QObject::connect(mainWindow.get(), &Form1::fechado, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        intro.close();
    });
    intro.inicia();
    return app.exec();
}
