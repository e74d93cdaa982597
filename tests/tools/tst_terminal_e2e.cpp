// End to end: the terminal's buttons and composer on the real serial port
// and clock, over a pseudo-terminal to the controller simulator.

#include "core/principal.h"
#include "link/linkfixture.h"
#include "link/serialportqt.h"
#include "support/stationfixture.h"
#include "tools/terminal.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString Simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");

// Waits in real time, at most 90 s, and returns false if the task has not ended by then. qWait
// keeps the event loop running, without which neither the serial port nor the timers would make
// progress.
bool roda(QCoro::Task<> task, SystemClock &clock)
{
    Outcome<bool> out;
    keepVoid(std::move(task), &clock, &out);
    QElapsedTimer t;
    t.start();
    while (!out.done() && t.elapsed() < 90000)
        QTest::qWait(5);
    return out.done();
}

// Turns the result of AbrePorta into an output argument so that roda, which takes tasks without a
// value, can run it. What the pointers refer to has to outlive the task.
QCoro::Task<> abre(SerialLink *link, const RecordSet *controlador, bool *ok)
{
    *ok = co_await link->AbrePorta(*controlador);
}

} // namespace

class TestTerminalEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests of the whole class.
        if (!QFileInfo(Simulator).isExecutable())
            QSKIP("qdvsim is not built");
    }

    // The reading buttons show the controller's answers; "Escrita" 1,2,15,30
    // changes parameter 15, as "LePar" then shows.
    void buttonsAndComposer()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("estacao"));
        QVERIFY(makeStation(dir, QStringLiteral(
                                     "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") "
                                     "VALUES (1, 'Poço', 'B', '7391');\n"
                                     "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") "
                                     "VALUES (1, 0, 2, 0);\n")));
        SystemClock clock;
        ScriptedDialogs dialogs;
        auto principal = openPrincipal(clock, dialogs, dir);
        principal->ControladorAtual.moveFirst();
        SerialPortQt port;
        RecordingCycle cycle;
        SerialLink link(clock, port, dialogs, principal->panels());
        link.setCycle(&cycle);
        link.setStationFolder(dir);
        Protocolo protocolo(link);
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(Simulator, {QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1"))});
        QVERIFY(sim.waitForStarted(5000));
        // The simulator creates "COM1" in the station folder some time after it starts, and
        // opening the port before then would find nothing.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("COM1"))), 5000);
        bool aberta = false;
        QVERIFY(roda(abre(&link, &principal->ControladorAtual, &aberta), clock));
        QVERIFY(aberta);

        Terminal terminal(link, protocolo, *principal);
        QString texto;
        // Holds the latest text only, so it is checked after an action and before the next one
        // replaces it.
        connect(&terminal, &Terminal::textoSubstituido, [&](const QString &t) { texto = t; });
        terminal.Carrega();

        QVERIFY(roda(terminal.Acao(Terminal::Botao::LeVar), clock));
        QCOMPARE(Protocolo::LimpaBloco(texto).count(QLatin1Char(',')), 16);
        QVERIFY(roda(terminal.Acao(Terminal::Botao::Relatorio), clock));
        QVERIFY(!texto.isEmpty());
        QVERIFY(roda(terminal.Acao(Terminal::Botao::LeHist), clock));
        QVERIFY(!texto.isEmpty());

        terminal.escolheTipo(1);
        terminal.escolheBloco(2);
        // Set after escolheBloco, which resets the element to "1".
        terminal.Elemento = QStringLiteral("15");
        terminal.Valor = QStringLiteral("30");
        QVERIFY(roda(terminal.Envia(), clock));
        // The controller's acceptance of the write is recognised by the "!" in its answer.
        QVERIFY2(texto.contains(QLatin1Char('!')), qPrintable(texto));
        QVERIFY(roda(terminal.Acao(Terminal::Botao::LePar), clock));
        const QStringList valores = Protocolo::LimpaBloco(texto).split(QLatin1Char(','));
        QVERIFY2(valores.size() > 15, qPrintable(texto));
        // The list counts from 0, so parameter 15 is at index 14. Comparing as numbers accepts
        // "30" as well as "30.0".
        QCOMPARE(valores.at(14).toDouble(), 30.0);
        QVERIFY(!link.LinhaOcupada);
        terminal.Descarrega();
        QVERIFY(!link.ModoTerminal);

        // The port closes before the simulator at its other end stops. A simulator still running
        // after 3 s is killed, so it does not outlive the test.
        port.close();
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
    }
};

// Only the event loop is needed here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTerminalEndToEnd)
#include "tst_terminal_e2e.moc"
