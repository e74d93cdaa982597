#include "core/files.h"
#include "core/station.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTextStream>

namespace {

int usage(QTextStream &err)
{
    err << "uso: veltrix [PASTA]        abre a estação guardada em PASTA\n"
           "     veltrix --init PASTA   cria uma estação nova em PASTA\n";
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QTextStream err(stderr);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (!args.isEmpty() && args.first() == QLatin1String("--init")) {
        if (args.size() < 2)
            return usage(err);
        QCoreApplication app(argc, argv);
        QString error;
        if (!Station::create(args.at(1), &error, args.contains(QStringLiteral("--demo")))) {
            err << error << "\n";
            return 2;
        }
        return 0;
    }
    if (args.size() > 1 || (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))))
        return usage(err);

    QApplication app(argc, argv);
    const QString folder = args.isEmpty() ? Station::defaultFolder() : args.first();
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Veltrix - TALEN-5"));
    w.show();
    return app.exec();
}
