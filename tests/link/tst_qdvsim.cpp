// End to end: the real serial port on the real clock, over a pseudo-terminal
// to the controller simulator.

#include "linkfixture.h"

#include "link/serialportqt.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

// VTX_BIN_DIR must be defined by the build as a string literal, because it is joined to "/qdvsim"
// by literal concatenation.
const QString Simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");

// The real port, with a record of what was written.
class RecordingPort final : public SerialPort
{
public:
    SerialPortQt real;
    // Grows for the whole life of the port and is not cleared on open or close, so a test that
    // wants one exchange must cut its part out, as setsTheClock does.
    QStringList written;

    RecordingPort()
    {
        // The link is handed this wrapper and not the inner port, so the inner port's signals are
        // passed on here. Without that, a listener on the wrapper would hear neither incoming data
        // nor a lost device.
        connect(&real, &SerialPort::readyRead, this, &SerialPort::readyRead);
        connect(&real, &SerialPort::vanished, this, &SerialPort::vanished);
    }
    int open(const QString &path) override { return real.open(path); }
    void close() override { real.close(); }
    bool isOpen() const override { return real.isOpen(); }
    QString path() const override { return real.path(); }
    bool permissionDenied() const override { return real.permissionDenied(); }
    bool setBaudRate(int b) override { return real.setBaudRate(b); }
    bool setParity(Parity p) override { return real.setParity(p); }
    bool setDataBits(int b) override { return real.setDataBits(b); }
    bool setStopBits(int b) override { return real.setStopBits(b); }
    bool setDtr(bool on) override { return real.setDtr(on); }
    qint64 write(const QByteArray &bytes) override
    {
        // Recorded before the real write, so an attempt that fails is listed too. Latin-1 turns
        // each byte into one character, which lets tests compare against plain strings such as
        // "4,4,4,4\r".
        written << QString::fromLatin1(bytes);
        return real.write(bytes);
    }
    QByteArray readAll() override { return real.readAll(); }
};

// The whole setup for one test. The order of the members matters: link takes references to clock,
// port, dialogs and panels, and protocol takes one to link, so each must be declared after what it
// uses. The process comes after the station folder and is therefore destroyed before the folder
// is.
struct SimFixture
{
    SystemClock clock;
    RecordingPort port;
    ScriptedDialogs dialogs;
    StatusPanels panels;
    RecordingCycle cycle;
    SerialLink link{clock, port, dialogs, panels};
    Protocolo protocol{link};
    QTemporaryDir station;
    QProcess sim;

    SimFixture() { link.setCycle(&cycle); link.setStationFolder(station.path()); }
    // The port is closed first, so the link does not see its far end disappear during teardown.
    // The simulator is then asked to end and killed only if it has not done so within 3 seconds.
    // With no process running, the waits return at once and the other calls have no effect.
    ~SimFixture()
    {
        port.close();
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
        sim.waitForFinished(1000);
    }

    // The name goes with port number 1, which the tests pass through direto(1) or set in
    // config.Porta.
    QString comLink() const { return station.filePath(QStringLiteral("COM1")); }

    // Starts the simulator on the station's COM1; false when it did not come up.
    bool start(const QStringList &extra = {}, const QString &config = {})
    {
        QStringList args{QStringLiteral("--link"), comLink()};
        if (!config.isEmpty()) {
            QFile f(station.filePath(QStringLiteral("sim.ini")));
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(config.toUtf8());
            // Closing flushes the settings to disk before the simulator is started and reads them.
            f.close();
            args << QStringLiteral("--config") << f.fileName();
        }
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(Simulator, args + extra);
        if (!sim.waitForStarted(5000))
            return false;
        // A started process has not necessarily made its link yet, so the link is polled for up to
        // 5 seconds. exists() follows symbolic links, so one that points to nothing does not count
        // as ready.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (QFileInfo(comLink()).exists())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Runs a task to its end from ordinary test code. keep() fills the outcome while qWait() turns
    // the event loop, which the port, the process and the timers all need. When the time runs out
    // the outcome comes back with done() false, so callers check done() or use value_or().
    template <typename T>
    Outcome<T> run(QCoro::Task<T> task, int timeoutMs = 60000)
    {
        Outcome<T> out;
        keep(std::move(task), &clock, &out);
        QElapsedTimer t;
        t.start();
        while (!out.done() && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return out;
    }
    // The same for a task without a result: callers look at done(), which says that it ended and
    // not that it succeeded.
    Outcome<bool> run(QCoro::Task<> task, int timeoutMs = 60000)
    {
        Outcome<bool> out;
        keepVoid(std::move(task), &clock, &out);
        QElapsedTimer t;
        t.start();
        while (!out.done() && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return out;
    }
};

} // namespace

// Each test builds its own SimFixture, with its own simulator, station folder and port, so no
// state passes from one test to the next.
class TestQdvsim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests in the class, so a build without the
        // simulator does not report failures.
        if (!QFileInfo(Simulator).isExecutable())
            QSKIP("qdvsim is not built");
    }

    void readsBothBlocks()
    {
        SimFixture f;
        QVERIFY(f.start());
        QVERIFY(f.run(f.link.AbrePorta(direto(1))).value.value_or(false));
        // Shows that COM1 led to the simulator's pseudo-terminal and not to a serial port of the
        // machine.
        QVERIFY(f.port.real.isPseudoTerminal());
        const auto vars = f.run(f.protocol.LeVariaveis("B", "7391", 16));
        QVERIFY(vars.done());
        const QString block = vars.value.value_or(QString());
        // Every field ends with a comma, the last one too, so 16 values give 16 commas and not 15.
        // The pattern below also requires each field to be numeric.
        QCOMPARE(block.count(QLatin1Char(',')), 16);
        QVERIFY2(block.contains(QRegularExpression(QStringLiteral("^(-?[0-9.]+,){16}$"))), qPrintable(block));
        const auto pars = f.run(f.protocol.LeParametros("B", "7391", 16));
        QCOMPARE(pars.value.value_or(QString()).count(QLatin1Char(',')), 16);
        // Another station letter: nobody answers.
        const auto none = f.run(f.protocol.EnviaComando(0, "Z", "7391", "3,3,3,3", ""), 20000);
        // No answer is a finished task holding an empty string. An empty optional would be a
        // different result and fails the comparison.
        QCOMPARE(none.value, std::optional<QString>(QString()));
        QVERIFY(f.dialogs.done());
    }

    void writeChangesTheParameter()
    {
        SimFixture f;
        QVERIFY(f.start());
        QVERIFY(f.run(f.link.AbrePorta(direto(1))).value.value_or(false));
        const auto w = f.run(f.protocol.ExecutaGravacao("0,0, 1,20,Grava_E2P,1/2/3/55,,,,,,", "B", "7391"));
        QVERIFY(w.done());
        QVERIFY2(f.cycle.only("info2: ").contains(QStringLiteral("OK! Comando executado.")),
                 qPrintable(f.cycle.log.join('\n')));
        // Checked as well as the success message, since a failure could be logged beside it.
        QVERIFY(f.cycle.only("falha: ").isEmpty());
        const auto pars = f.run(f.protocol.LeParametros("B", "7391", 16));
        const QString block = pars.value.value_or(QString());
        // The 55 that ends "1/2/3/55" must come back as field 3 of a fresh read. Comparing as
        // numbers accepts "55" and "55.0" alike.
        QCOMPARE(CampoCsv(block, 3).toDouble(), 55.0);
    }

    void setsTheClock_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("dateMenu");
        QTest::newRow("time and date menus") << "full" << true;
        QTest::newRow("time menu ends with OK") << "short" << false;
    }

    void setsTheClock()
    {
        QFETCH(QString, menu);
        QFETCH(bool, dateMenu);
        SimFixture f;
        // The menu column becomes the clock setting of the simulated controller, so one test body
        // covers both dialogues.
        QVERIFY(f.start({}, QStringLiteral("[controller1]\nstation=B\nid=7391\nclock=%1\n").arg(menu)));
        QVERIFY(f.run(f.link.AbrePorta(direto(1))).value.value_or(false));
        const auto r = f.run(f.protocol.AcertaRelogio("0,0, 1,20,Acerta_Relogio,17/01/2024 09:05:00,,,,,", "B",
                                                      "7391", QStringLiteral("Poço")));
        QVERIFY(r.done());
        QCOMPARE(f.cycle.only("info2: "),
                 (QStringList{"Acertando horário de Poço", "OK! Comando executado.", "EOT"}));
        // The time menu, then the date menu unless the controller said OK.
        const QStringList time{"1\r", " 4\r", "2\r", " 9\r", "3\r", " 5\r", "4\r"};
        // The values come from 17/01/2024 09:05:00: 9 and 5 for the time, then 17, 1 and 24 for
        // the date. Each follows its item number, with a leading space, no zero padding and a
        // two-digit year.
        const QStringList date{"1\r", " 17\r", "2\r", " 1\r", "3\r", " 24\r", "4\r"};
        // Drops everything up to and including the "4,4,4,4" request, leaving only the replies to
        // the menus.
        const QStringList sent = f.port.written.mid(f.port.written.indexOf("4,4,4,4\r") + 1);
        // The lists must match exactly, so in the short case this also proves that no date entry
        // was sent.
        QCOMPARE(sent, dateMenu ? time + date : time);
    }

    void dialsThroughTheModem()
    {
        SimFixture f;
        QVERIFY(f.start({QStringLiteral("--modem")}));
        f.link.IniModem = QStringLiteral("AT");
        ConfigPorta config = modem(QStringLiteral("555 12,34"));
        config.Porta = 1;
        const auto d = f.run(f.link.ConectaModem(config, QStringLiteral("Poço")), 30000);
        QCOMPARE(d.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        QVERIFY(f.link.Portadora);
        QVERIFY(f.link.LabStatusModem.contains(QLatin1String("CONNECT")));
        // The space and the comma of "555 12,34" are gone from the number shown.
        QCOMPARE(f.link.LabFone, QStringLiteral("5551234"));
        const auto vars = f.run(f.protocol.LeVariaveis("B", "7391", 16));
        QCOMPARE(vars.value.value_or(QString()).count(QLatin1Char(',')), 16);
        // In data mode the modem does not answer "at": the call is still up.
        const auto up = f.run(f.link.VerificaModem());
        QCOMPARE(up.value, std::optional<bool>(true));
    }

    void hangUpEndsTheCall()
    {
        SimFixture f;
        QVERIFY(f.start({QStringLiteral("--modem")}));
        f.link.IniModem = QStringLiteral("AT");
        ConfigPorta config = modem(QStringLiteral("5551234"));
        config.Porta = 1;
        const auto d = f.run(f.link.ConectaModem(config, QStringLiteral("Poço")), 30000);
        QCOMPARE(d.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        QVERIFY(f.run(f.link.DesligaLinha()).done());
        QVERIFY(!f.link.Portadora);
        // The modem is back in command mode: it answers "at", so the call is
        // found dropped.
        const auto up = f.run(f.link.VerificaModem());
        // The optional must hold false: a check that never finished would hold nothing and fail
        // here.
        QCOMPARE(up.value, std::optional<bool>(false));
        QVERIFY(!f.link.ModemEmUso);
        QCOMPARE(f.panels.text(QStringLiteral("StatusModem")), QStringLiteral("Caiu a última ligação"));
        // And the same number is dialled again.
        const auto again = f.run(f.link.ConectaModem(config, QStringLiteral("Poço")), 30000);
        QCOMPARE(again.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        const auto vars = f.run(f.protocol.LeVariaveis("B", "7391", 16));
        QCOMPARE(vars.value.value_or(QString()).count(QLatin1Char(',')), 16);
    }

    void simulatorGoneMidExchangeIsNoAnswer()
    {
        SimFixture f;
        QVERIFY(f.start());
        QVERIFY(f.run(f.link.ConectaDireto(direto(1))).done());
        QVERIFY(f.port.isOpen());
        // The far end goes away while the exchange runs.
        QTimer::singleShot(1200, &f.sim, [&] { f.sim.kill(); });
        QElapsedTimer t;
        t.start();
        const auto r = f.run(f.protocol.EnviaComando(0, "B", "7391", "3,3,3,3", ""), 20000);
        QVERIFY(r.done());
        QCOMPARE(r.value, std::optional<QString>(QString()));
        // Well under the 20 seconds given to run(), so the exchange has to end by itself soon
        // after the port is lost.
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!f.port.isOpen());
        QVERIFY(f.link.LabCOM.isEmpty());
        // The killed process must be seen to finish before the same QProcess can be started again.
        f.sim.waitForFinished(3000);

        // Started again: the next request opens the port again and reads.
        QFile::remove(f.comLink());
        QVERIFY(f.start());
        QVERIFY(f.run(f.link.ConectaDireto(direto(1))).done());
        QVERIFY(f.port.isOpen());
        const auto vars = f.run(f.protocol.LeVariaveis("B", "7391", 16));
        QCOMPARE(vars.value.value_or(QString()).count(QLatin1Char(',')), 16);
    }

    // The simulator stopped removes its link: the port is reported, the
    // machine's own /dev/ttyS0 is never opened, and the link made again by a
    // new simulator is followed.
    void portFollowsTheSimulatorsLink()
    {
        SimFixture f;
        QVERIFY(f.start());
        QVERIFY(f.run(f.link.ConectaDireto(direto(1))).done());
        const QString first = f.link.Dispositivo();
        QVERIFY2(first.startsWith(QLatin1String("/dev/pts/")), qPrintable(first));
        f.sim.terminate();
        QVERIFY(f.sim.waitForFinished(5000));
        // exists() is also false for a link that points to nothing, so isSymLink() is needed to
        // show that the link itself is gone.
        QVERIFY(!QFileInfo::exists(f.comLink()) && !QFileInfo(f.comLink()).isSymLink());

        // The message has to be scripted before the attempt that brings it up.
        f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Número da porta inválido"));
        QVERIFY(f.run(f.link.ConectaDireto(direto(1))).done());
        QVERIFY(!f.port.isOpen());
        QVERIFY(f.port.real.path() != QLatin1String("/dev/ttyS0"));
        QVERIFY(f.dialogs.done());

        QVERIFY(f.start());
        QVERIFY(f.run(f.link.ConectaDireto(direto(1))).done());
        QVERIFY(f.port.isOpen());
        // Compared with what the link points to now, not with the first device, because a new
        // simulator may be given another pseudo-terminal.
        QCOMPARE(f.link.Dispositivo(), QFileInfo(f.comLink()).canonicalFilePath());
        const auto vars = f.run(f.protocol.LeVariaveis("B", "7391", 16));
        QCOMPARE(vars.value.value_or(QString()).count(QLatin1Char(',')), 16);
    }
};

// The tests need an event loop but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TestQdvsim)
#include "tst_qdvsim.moc"
