// End to end: a clock setting made in the clock window's state, performed
// by the protocol over a pseudo-terminal to the controller simulator.

#include "link/linkfixture.h"
#include "link/serialportqt.h"
#include "tools/clocksetting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

// The build supplies VTX_BIN_DIR as a string literal, joined with the program name at compile
// time.
const QString Simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");

// Forwards each call to a real port and keeps a copy of what is written, so the test can compare
// the bytes sent as well as the outcome.
class RecordingPort final : public SerialPort
{
public:
    SerialPortQt real;
    QStringList written;

    RecordingPort()
    {
        // The inner port's signals are passed on as this port's own; whoever holds this object
        // would otherwise not hear of received bytes.
        connect(&real, &SerialPort::readyRead, this, &SerialPort::readyRead);
        connect(&real, &SerialPort::vanished, this, &SerialPort::vanished);
    }
    int open(const QString &path) override { return real.open(path); }
    void close() override { real.close(); }
    bool isOpen() const override { return real.isOpen(); }
    QString path() const override { return real.path(); }
    bool setBaudRate(int b) override { return real.setBaudRate(b); }
    bool setParity(Parity p) override { return real.setParity(p); }
    bool setDataBits(int b) override { return real.setDataBits(b); }
    bool setStopBits(int b) override { return real.setStopBits(b); }
    bool setDtr(bool on) override { return real.setDtr(on); }
    qint64 write(const QByteArray &bytes) override
    {
        // Latin-1 maps each byte to one character, so nothing is altered. There is one entry per
        // write call, kept even when the real write fails.
        written << QString::fromLatin1(bytes);
        return real.write(bytes);
    }
    QByteArray readAll() override { return real.readAll(); }
};

} // namespace

class TestClockEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the whole class.
        if (!QFileInfo(Simulator).isExecutable())
            QSKIP("qdvsim is not built");
    }

    // 5/8/2003 9:7 (a Tuesday, weekday 3 counting Sunday as 1) reaches the
    // controller's menus as 3, 9, 7 and then 5, 8, 3.
    void settingReachesTheController()
    {
        SystemClock clock;
        RecordingPort port;
        ScriptedDialogs dialogs;
        StatusPanels panels;
        RecordingCycle cycle;
        SerialLink link{clock, port, dialogs, panels};
        Protocolo protocol{link};
        QTemporaryDir station;
        link.setCycle(&cycle);
        link.setStationFolder(station.path());
        QFile ini(station.filePath(QStringLiteral("sim.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[controller1]\nstation=B\nid=7391\nclock=full\n");
        // Closed before the simulator starts, so that the settings are on disk when it reads them.
        ini.close();
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(Simulator, {QStringLiteral("--link"), station.filePath(QStringLiteral("COM1")),
                              QStringLiteral("--config"), ini.fileName()});
        QVERIFY(sim.waitForStarted(5000));
        // The path appears once the simulator has set up its side; opening the port must wait for
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(station.filePath(QStringLiteral("COM1"))), 5000);

        // Runs the event loop until the task ends or a minute has passed. True means only that it
        // ended, not that it succeeded.
        const auto run = [&](QCoro::Task<> task) {
            Outcome<bool> out;
            keepVoid(std::move(task), &clock, &out);
            QElapsedTimer t;
            t.start();
            while (!out.done() && t.elapsed() < 60000)
                QTest::qWait(5);
            return out.done();
        };
        bool aberta = false;
        // The pointers are parameters and not captures: a coroutine copies its parameters into its
        // frame, while captures would die with the temporary lambda.
        QVERIFY(run([](SerialLink *l, bool *ok) -> QCoro::Task<> { *ok = co_await l->AbrePorta(direto(1)); }(&link, &aberta)));
        QVERIFY(aberta);

        ClockSetting s(QDateTime(QDate(2003, 8, 5), QTime(9, 7)));
        const QString pedido = s.Pedido(QStringLiteral("1"));
        QVERIFY(run(protocol.AcertaRelogio(pedido, QStringLiteral("B"), QStringLiteral("7391"), QStringLiteral("Poço"))));
        QCOMPARE(cycle.only(QStringLiteral("info2: ")).value(1), QStringLiteral("OK! Comando executado."));
        // A menu choice alternates with its value, which has a leading space; the closing 4 takes
        // no value.
        const QStringList time{"1\r", " 3\r", "2\r", " 9\r", "3\r", " 7\r", "4\r"};
        const QStringList date{"1\r", " 5\r", "2\r", " 8\r", "3\r", " 3\r", "4\r"};
        // Keeps what follows the first "4,4,4,4". If that was not sent, indexOf gives -1 and the
        // whole list is compared.
        const QStringList sent = port.written.mid(port.written.indexOf(QStringLiteral("4,4,4,4\r")) + 1);
        QCOMPARE(sent, time + date);

        port.close();
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
    }
};

QTEST_GUILESS_MAIN(TestClockEndToEnd)
#include "tst_clock_e2e.moc"
