// The QSerialPort implementation on a pseudo-terminal made here.

#include "link/serialportqt.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The master side of a new pseudo-terminal, with a link to its slave.
struct Pty
{
    int master = -1;
    QString slave;

    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = QString::fromLocal8Bit(ptsname(master));
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    QByteArray read()
    {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
};

} // namespace

class TestSerialPortQt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingDeviceIsNoSuchPort()
    {
        SerialPortQt port;
        QCOMPARE(port.open(QStringLiteral("/nonexistent/COM1")), ErroPorta::PortaInvalida);
        QVERIFY(!port.isOpen());
        QTemporaryDir dir;
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("COM1"))));
        QCOMPARE(port.open(dir.filePath(QStringLiteral("COM1"))), ErroPorta::PortaInvalida);
    }

    // A device the user has no right to: Qt's permission error, told apart
    // from a port held elsewhere by the device's modes. Root may open
    // anything, so this runs only for another user.
    void deviceWithoutPermissionIsDenied()
    {
        if (::geteuid() == 0)
            QSKIP("root opens every device");
        Pty pty;
        QVERIFY(!pty.slave.isEmpty());
        QVERIFY(QFile::setPermissions(pty.slave, QFileDevice::Permissions()));
        SerialPortQt port;
        QCOMPARE(port.open(pty.slave), ErroPorta::Bloqueada);
        QVERIFY(port.permissionDenied());
        QVERIFY(QFile::setPermissions(pty.slave, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(port.open(pty.slave), 0);
        QVERIFY(!port.permissionDenied());
    }

    void pseudoTerminalTakesEveryLinkSetting()
    {
        Pty pty;
        QVERIFY(!pty.slave.isEmpty());
        QTemporaryDir dir;
        const QString com = dir.filePath(QStringLiteral("COM1"));
        QVERIFY(QFile::link(pty.slave, com));
        SerialPortQt port;
        QCOMPARE(port.open(com), 0);
        QVERIFY(port.isPseudoTerminal());
        QCOMPARE(port.open(com), ErroPorta::PortaAberta);
        QVERIFY(port.setBaudRate(14400));
        QVERIFY(port.setDataBits(7));
        QVERIFY(port.setParity(SerialPort::Parity::Even));
        QVERIFY(port.setStopBits(2));
        QVERIFY(port.setDtr(false));
        QVERIFY(port.setDtr(true));
        QVERIFY(!port.setDataBits(9));
        QVERIFY(port.isOpen());
    }

    void bytesBothWays()
    {
        Pty pty;
        SerialPortQt port;
        QCOMPARE(port.open(pty.slave), 0);
        QVERIFY(port.setBaudRate(9600));
        QCOMPARE(port.write(QByteArray("\x05" "B")), 2);
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += pty.read()) == QByteArray("\x05" "B"), 2000);
        QSignalSpy ready(&port, &SerialPort::readyRead);
        QCOMPARE(::write(pty.master, "12/34/\r\n", 8), 8);
        QByteArray in;
        QTRY_VERIFY_WITH_TIMEOUT((in += port.readAll()) == QByteArray("12/34/\r\n"), 2000);
        QVERIFY(ready.count() >= 1);
    }

    void bytesWrittenJustBeforeClosingAreSent_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed at the end of the program") << true;
    }

    // The lone CR at shutdown is written and the port closed at once, with no
    // event loop in between.
    void bytesWrittenJustBeforeClosingAreSent()
    {
        QFETCH(bool, destroyed);
        Pty pty;
        QVERIFY(!pty.slave.isEmpty());
        // Another opening of the slave keeps the line up once the port is
        // closed, so what reached it can still be read.
        const int other = ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(other >= 0);
        auto port = std::make_unique<SerialPortQt>();
        QCOMPARE(port->open(pty.slave), 0);
        QCOMPARE(port->write(QByteArray("\r")), 1);
        if (destroyed)
            port.reset();
        else
            port->close();
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += pty.read()) == QByteArray("\r"), 2000);
        ::close(other);
    }

    void farEndClosedIsAVanishedPort()
    {
        Pty pty;
        SerialPortQt port;
        QCOMPARE(port.open(pty.slave), 0);
        QSignalSpy vanished(&port, &SerialPort::vanished);
        pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), 3000);
        QCOMPARE(vanished.count(), 1);
        QCOMPARE(port.write("x"), -1);
        QVERIFY(port.readAll().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSerialPortQt)
#include "tst_serialportqt.moc"
