#include "link/serialport.h"

#include <QDir>
#include <QFileInfo>

SerialPort::SerialPort(QObject *parent) : QObject(parent) {}
SerialPort::~SerialPort() = default;

QString NomePorta(int n, const QString &stationFolder)
{
    const QString com = QStringLiteral("COM") + QString::number(n);
#ifdef Q_OS_WIN
    Q_UNUSED(stationFolder);
    return com;
#else
    const QDir dir(stationFolder.isEmpty() ? QDir::currentPath() : stationFolder);
    const QFileInfo link(dir.filePath(com));
    // A dangling link is still the port the station names: opening it then
    // fails as a missing port.
    if (link.exists() || link.isSymLink())
        return link.absoluteFilePath();
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
#endif
}
