/*
 * Maps a port number to a path, and a path to the device behind it; no state is kept, so a link
 * changed between calls is seen by the next one.
 */
#include "link/serialport.h"

#include <QDir>
#include <QFileInfo>

SerialPort::SerialPort(QObject *parent) : QObject(parent) {}
SerialPort::~SerialPort() = default;

namespace {

QFileInfo ligacao(int n, const QString &stationFolder)
{
    const QDir dir(stationFolder.isEmpty() ? QDir::currentPath() : stationFolder);
    return QFileInfo(dir.filePath(QStringLiteral("COM") + QString::number(n)));
}

} // namespace

bool PortaNaEstacao(int n, const QString &stationFolder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(n);
    Q_UNUSED(stationFolder);
    return false;
#else
    // A dangling link is still the port the station names: opening it then
    // fails as a missing port.
    const QFileInfo link = ligacao(n, stationFolder);
    // exists() follows the link and is false for a dangling one, which only isSymLink() catches.
    return link.exists() || link.isSymLink();
#endif
}

QString NomePorta(int n, const QString &stationFolder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(stationFolder);
    return QStringLiteral("COM") + QString::number(n);
#else
    if (PortaNaEstacao(n, stationFolder))
        return ligacao(n, stationFolder).absoluteFilePath();
    // These devices count from 0, so port 1 gives /dev/ttyS0.
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
#endif
}

QString DispositivoPorta(const QString &path)
{
    // canonicalFilePath() is empty when the target does not exist.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}
