// The modem call log "Chamadas.log": its lines for each outcome of a call,
// over the simulator's modem on a pseudo-terminal (real port, real clock),
// and its bound of 999 lines.

#include "link/calllog.h"

#include "linkfixture.h"

#include "link/serialportqt.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

// VTX_BIN_DIR must be a string literal, as it is joined to the file name at compile time.
const QString Simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");

// The counterpart of LinkFixture on a real port and the system clock, so its waits take real time.
// The link refers to the members above it, and the log, declared last, is destroyed first.
struct SimModem
{
    SystemClock clock;
    SerialPortQt port;
    ScriptedDialogs dialogs;
    StatusPanels panels;
    RecordingCycle cycle;
    SerialLink link{clock, port, dialogs, panels};
    QTemporaryDir station;
    QProcess sim;
    std::unique_ptr<CallLog> log;

    SimModem()
    {
        link.setCycle(&cycle);
        link.setStationFolder(station.path());
        link.IniModem = QStringLiteral("AT");
        log = std::make_unique<CallLog>(clock, station.path());
        // Ties the log to the link, so the tests only dial and hang up and the lines follow from
        // that.
        log->liga(link);
    }
    ~SimModem()
    {
        // Closes the port before its other end goes away. The simulator then has three seconds to
        // end by itself before it is killed.
        port.close();
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
        sim.waitForFinished(1000);
    }
    // The simulator's modem on the station's COM2 (port 2 of modem()).
    bool start()
    {
        const QString com = station.filePath(QStringLiteral("COM2"));
        QFile f(station.filePath(QStringLiteral("sim.ini")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // The numbers the tests dial get their meaning here: 5550001 is busy and 5550002 gives no
        // carrier, while others, such as 5551234, connect.
        f.write("[modem]\nenabled=true\ndial_delay=300\nbusy=5550001\nno_carrier=5550002\n");
        f.close();
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(Simulator, {QStringLiteral("--link"), com, QStringLiteral("--config"), f.fileName()});
        if (!sim.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        // A started process has not necessarily made its terminal yet, so the link name is polled
        // for up to five seconds before the port may be opened.
        while (t.elapsed() < 5000) {
            if (QFileInfo(com).exists())
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // Starts the task, then turns the event loop in 5 ms steps until it ends or the time is up.
    // After a timeout value is empty, so done() is to be checked before value is read.
    template <typename T>
    Outcome<T> run(QCoro::Task<T> task, int timeoutMs = 90000)
    {
        Outcome<T> out;
        keep(std::move(task), &clock, &out);
        QElapsedTimer t;
        t.start();
        while (!out.done() && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return out;
    }
    Outcome<bool> run(QCoro::Task<> task, int timeoutMs = 90000)
    {
        Outcome<bool> out;
        // A task without a result stores true, so both overloads are checked in the same way.
        keepVoid(std::move(task), &clock, &out);
        QElapsedTimer t;
        t.start();
        while (!out.done() && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return out;
    }
    // Gives an empty text when the file is missing or cannot be read.
    QString arquivo() const
    {
        QFile f(station.filePath(CallLog::Arquivo));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The real clock makes the stamp unpredictable, so only its form is checked, as in "05/03/2024 as
// 10:00:00 - ".
const QString Hora = QStringLiteral("^\\d\\d/\\d\\d/\\d{4} as \\d\\d:\\d\\d:\\d\\d - ");

} // namespace

class TestCallLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, including the tests that use only the
        // virtual clock.
        if (!QFileInfo(Simulator).isExecutable())
            QSKIP("qdvsim is not built");
    }

    void linePerOutcome_data()
    {
        QTest::addColumn<QString>("fone");
        QTest::addColumn<QString>("acao"); // "" nothing, "cancela" during the dial, "desliga" after connecting
        QTest::addColumn<int>("discagem");
        QTest::addColumn<QString>("linha");
        // The number is dialled with a space and logged without it. The seconds count connected
        // time, so a call that never connected shows 0 s.
        QTest::newRow("busy") << "555 0001" << "" << int(SerialLink::Discagem::Falhou) << "Poço - 5550001 - ocupado - 0 s";
        QTest::newRow("connected, then hung up") << "5551234" << "desliga" << int(SerialLink::Discagem::Conectado)
                                                 << "Poço - 5551234 - conectada - 1 s";
        QTest::newRow("cancelled") << "5550001" << "cancela" << int(SerialLink::Discagem::Cancelado)
                                   << "Poço - 5550001 - cancelada - 0 s";
    }

    void linePerOutcome()
    {
        QFETCH(QString, fone);
        QFETCH(QString, acao);
        QFETCH(int, discagem);
        QFETCH(QString, linha);
        SimModem f;
        QVERIFY(f.start());
        QStringList registradas;
        connect(f.log.get(), &CallLog::chamadaRegistrada, this,
                [&](const QString &loc, const QString &l) { registradas << loc + QStringLiteral(" | ") + l; });
        // Cancels while the dial still waits for its answer. 5550001 is a busy number, yet the
        // line must say "cancelada".
        if (acao == QLatin1String("cancela"))
            QTimer::singleShot(200, this, [&f]() { f.cycle.cancelado = true; });
        const auto d = f.run(f.link.ConectaModem(modem(fone), QStringLiteral("Poço")));
        QVERIFY(d.done());
        QCOMPARE(int(*d.value), discagem);
        if (acao == QLatin1String("desliga")) {
            // Connected: nothing is written until the call ends.
            QVERIFY(f.log->emLigacao());
            QVERIFY(f.log->linhas().isEmpty());
            // The line shows whole seconds, so 1200 ms become 1 s, with room for a slow machine
            // before it would read 2 s.
            QTest::qWait(1200);
            QVERIFY(f.run(f.link.DesligaLinha()).done());
        }
        QCOMPARE(f.log->linhas().size(), 1);
        const QString l = f.log->linhas().first();
        // The expected text is escaped to match literally, and the anchors at both ends allow
        // nothing before the stamp or after the seconds.
        QVERIFY2(QRegularExpression(Hora + QRegularExpression::escape(linha) + QLatin1Char('$')).match(l).hasMatch(),
                 qPrintable(l));
        // The file ends the line with CR LF, while linhas() and the signal carry it without.
        QCOMPARE(f.arquivo(), l + QStringLiteral("\r\n"));
        QCOMPARE(registradas, QStringList{QStringLiteral("Poço | ") + l});
    }

    // A dial to the number already connected is no new call; a dial to
    // another number ends the first call (its line first), then logs its own.
    void redialLogsTheEndedCallFirst()
    {
        SimModem f;
        QVERIFY(f.start());
        QCOMPARE(*f.run(f.link.ConectaModem(modem(QStringLiteral("5551234")), QStringLiteral("Poço"))).value,
                 SerialLink::Discagem::Conectado);
        QCOMPARE(*f.run(f.link.ConectaModem(modem(QStringLiteral("5551234")), QStringLiteral("Poço"))).value,
                 SerialLink::Discagem::Conectado);
        // Still empty after two dials: the second found the line already connected to that number,
        // so the first call goes on.
        QVERIFY(f.log->linhas().isEmpty());
        // The delay leaves time to hang up the first call and begin the new dial, so the cancel
        // falls on the call to Torre.
        QTimer::singleShot(2500, this, [&f]() { f.cycle.cancelado = true; });
        QCOMPARE(*f.run(f.link.ConectaModem(modem(QStringLiteral("5550002")), QStringLiteral("Torre"))).value,
                 SerialLink::Discagem::Cancelado);
        QCOMPARE(f.log->linhas().size(), 2);
        // linhas() gives the newest first, so the call to Poço, logged earlier, stands at index 1.
        // Its seconds are left out of the check because they depend on real time.
        QVERIFY2(f.log->linhas().at(0).contains(QStringLiteral(" - Torre - 5550002 - cancelada - 0 s")),
                 qPrintable(f.log->linhas().at(0)));
        QVERIFY2(f.log->linhas().at(1).contains(QStringLiteral(" - Poço - 5551234 - conectada - ")),
                 qPrintable(f.log->linhas().at(1)));
    }

    // The outcome of a dial that did not connect, by the modem's last answer.
    void failedDialOutcome_data()
    {
        QTest::addColumn<int>("discagem");
        QTest::addColumn<QString>("resposta");
        QTest::addColumn<QString>("resultado");
        // Only BUSY has a result of its own; another answer, or none, is logged as "sem resposta".
        // In the last row the cancelling outweighs the BUSY of an earlier attempt.
        QTest::newRow("busy") << int(SerialLink::Discagem::Falhou) << "BUSY" << "ocupado";
        QTest::newRow("no carrier") << int(SerialLink::Discagem::Falhou) << "NO CARRIER" << "sem resposta";
        QTest::newRow("no dial tone") << int(SerialLink::Discagem::Falhou) << "NO DIALTONE" << "sem resposta";
        QTest::newRow("silence") << int(SerialLink::Discagem::Falhou) << "" << "sem resposta";
        QTest::newRow("cancelled after a busy attempt") << int(SerialLink::Discagem::Cancelado) << "BUSY" << "cancelada";
    }
    void failedDialOutcome()
    {
        QFETCH(int, discagem);
        QFETCH(QString, resposta);
        QFETCH(QString, resultado);
        QTemporaryDir dir;
        VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))};
        CallLog log(clock, dir.path());
        // The line break in the name must come out as a space, or one call would take two lines of
        // the file.
        log.iniciada(QStringLiteral("Poço\nNorte"), QStringLiteral("555"));
        // Thirty seconds of dialling still give 0 s, and the stamp stays at 10:00:00, the start of
        // the call.
        clock.advance(30000);
        log.concluida(SerialLink::Discagem(discagem), resposta);
        QCOMPARE(log.linhas(), QStringList{QStringLiteral("05/03/2024 as 10:00:00 - Poço Norte - 555 - ") + resultado +
                                           QStringLiteral(" - 0 s")});
    }

    // 1000 calls: the newest 999 lines stay, in the file too, and a new
    // start reads them back.
    void keepsTheNewest999()
    {
        QTemporaryDir dir;
        VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))};
        {
            // The block destroys this log before the second one is made, so the lines found later
            // can only come from the file.
            CallLog log(clock, dir.path());
            // Of C1 to C1000 only C1 is dropped (1000 - 999 = 1), which leaves C1000 first and C2
            // last.
            for (int i = 1; i <= 1000; ++i) {
                log.iniciada(QStringLiteral("C%1").arg(i), QStringLiteral("1"));
                log.concluida(SerialLink::Discagem::Falhou, QStringLiteral("BUSY"));
                clock.advance(1000);
            }
            QCOMPARE(log.linhas().size(), 999);
            QVERIFY(log.linhas().first().contains(QStringLiteral(" - C1000 - ")));
            QVERIFY(log.linhas().last().contains(QStringLiteral(" - C2 - ")));
        }
        CallLog again(clock, dir.path());
        QCOMPARE(again.linhas().size(), 999);
        QVERIFY(again.linhas().first().contains(QStringLiteral(" - C1000 - ")));
        // Cutting the log down must leave no second file, such as a temporary copy, in the folder.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files) == QStringList{CallLog::Arquivo});
    }
};

// No widget is used here, so a QCoreApplication is enough to run the event loop.
QTEST_GUILESS_MAIN(TestCallLog)
#include "tst_calllog.moc"
