#include "app/station/programa.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/forms/introducao.h"
#include "core/forms/qtdialogs.h"
#include "core/forms/translations.h"
#include "core/helpers.h"
#include "core/maintenance.h"
#include "core/station.h"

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

const char *const Uso =
    "uso: veltrix [PASTA]                 abre a estação guardada em PASTA\n"
    "     veltrix --init PASTA [--demo]   cria uma estação nova em PASTA (--demo: a estação\n"
    "                                     de demonstração, com o arquivo do simulador)\n"
    "     veltrix --help | -h             mostra este uso\n"
    "     veltrix --version               mostra a versão\n"
    "Sem PASTA, abre a estação de $XDG_DATA_HOME/veltrix (~/.local/share/veltrix).\n";

// A wrong command line: the usage on stderr, exit code 2.
int usage(QTextStream &err)
{
    err << Uso;
    return 2;
}

// What --init made, for the operator.
void reportStation(QTextStream &out, const QString &folder, bool demo)
{
    const QString dir = QDir::toNativeSeparators(QDir(folder).absolutePath());
    const auto file = [](const QString &name) { return QStringLiteral("  ") + name.leftJustified(12); };
    out << "Estação criada em " << dir << ":\n"
        << file(Files::ConfigDb) << "configuração"
        << (demo ? " (as páginas e os controladores de demonstração na COM1)" : "") << "\n"
        << file(Files::HistoryDb) << "histórico das leituras (" << Files::HistoryEmpty << ": o histórico vazio)\n"
        << file(Files::TemplateDb) << "modelos de memória dos controladores\n";
    if (demo) {
        out << file(QStringLiteral("qdvsim.conf"))
            << "os controladores do simulador (qdvsim --config qdvsim.conf --link COM1)\n";
        // The pictures of the demo's pages and animations.
        const QStringList figuras = QDir(folder).entryList({QStringLiteral("*.svg"), QStringLiteral("*.bmp"),
                                                            QStringLiteral("*.wav")},
                                                           QDir::Files, QDir::Name | QDir::IgnoreCase);
        if (!figuras.isEmpty())
            out << "  figuras e sons das páginas: " << figuras.join(QStringLiteral(", ")) << "\n";
    }
    out << "Para abri-la: veltrix " << dir << "\n";
}

// The widgets need a display; without one Qt would abort in its plugin loader.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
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

    if (args.size() == 1 && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
        QTextStream(stdout) << Uso;
        return 0;
    }
    if (args.size() == 1 && args.first() == QLatin1String("--version")) {
        QTextStream(stdout) << "veltrix " << VELTRIX_VERSION << "\n";
        return 0;
    }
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
        QTextStream out(stdout);
        reportStation(out, folders.first(), demo);
        return 0;
    }
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))))
        return usage(err);

    if (!hasDisplay()) {
        err << "veltrix: o programa precisa de uma tela gráfica (DISPLAY ou WAYLAND_DISPLAY), e não há nenhuma.\n"
               "Sem tela, rode-o num servidor X virtual: xvfb-run veltrix [PASTA] (ou xvfb-run ./run demo).\n";
        return 1;
    }
    QApplication app(argc, argv);
    // Standard buttons and Qt's own texts in Portuguese; in English when the
    // translations are not installed.
    if (!installQtTranslations())
        err << "veltrix: as traduções do Qt (qtbase_pt_BR) não foram encontradas; "
               "os botões padrão ficam em inglês\n";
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
    // The program's parts; declared after the window, so they go before it.
    std::unique_ptr<Programa> programa;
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
        programa = std::make_unique<Programa>(*mainWindow, dialogs);
        dialogs.setParent(mainWindow.get());
        QObject::connect(mainWindow.get(), &Form1::fechado, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        intro.close();
    });
    intro.inicia();
    return app.exec();
}
