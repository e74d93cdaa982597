// The whole road of a reading over a pseudo-terminal to the simulator, on
// the real clock: these tests take real seconds.

#include "link/forms/comunicacao.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/seriallink.h"
#include "schedule/scheduler.h"
#include "support/scripteddialogs.h"
#include "support/simulatoroutput.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The fixed values are the ones checkStored() expects back: four variables give "12,-3,4.5,7," and
// two parameters give "20,30,". The id and the two counts must also match the Identificador,
// QtdVar and QtdPar that make() inserts for the controller.
const char *const SimConfig = "[controller1]\nstation=A\nid=1\nvars=4\npars=2\ndecimals=1\n"
                              "var1=fixed 12\nvar2=fixed -3\nvar3=fixed 4.5\nvar4=fixed 7\n"
                              "par1=fixed 20\npar2=fixed 30\n";

// A station whose controller 1 "Poço 1" is on COM1, a link to the simulator.
struct SimStation
{
    // Members are destroyed in reverse order, so the directory goes last, after the simulator and
    // the principal. For the same reason clock and dialogs stand before principal, which is opened
    // on them.
    QTemporaryDir tmp;
    QString dir;
    QProcess sim;
    SystemClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<Comunicacao> com;
    QStringList progresso;

    // The communication is dropped first, while the simulator still runs. The simulator then gets
    // three seconds to end by itself before it is killed.
    ~SimStation()
    {
        com.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(3000))
                sim.kill();
        }
    }

    // The order matters: station, configuration, simulator, and only then the principal and its
    // communication. The schedule text is extra SQL appended to the station's inserts, so it can
    // refer to controller 1. A false return leaves principal and com null, so callers have to
    // check it.
    bool make(const QString &schedule = QString())
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        // PBloco counts from zero within a block. The three TipoQDV rows thus pick the first
        // variable (12), the third variable (4.5) and the second parameter (30), which is the list
        // checkStored() compares with uls(). COM 0 is the port whose link is called COM1.
        if (!makeStation(dir, QStringLiteral(
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                    "\"QtdPar\") VALUES (1, 'Poço 1', 'A', '1', 4, 2);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", "
                    "\"StopBit\", \"Modo\") VALUES (1, 0, 2, 0, 1, 0, 0);\n"
                    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 0, 0);\n"
                    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 0, 2);\n"
                    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 1, 1);\n"
                    "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 1, 1);\n") +
                                     schedule))
            return false;
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        GravaTexto(conf, QString::fromLatin1(SimConfig), 0);
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        sim.setArguments({QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1")), QStringLiteral("--config"),
                          conf, QStringLiteral("--control"), QStringLiteral("-")});
        sim.start();
        // A started process is not enough: the station is opened only after the simulator has
        // printed that it is ready.
        if (!sim.waitForStarted(5000) || !waitOutput(QStringLiteral("pronto em"), 5000))
            return false;

        principal = openPrincipal(clock, dialogs, dir);
        principal->ControladorAtual.moveFirst();
        // Connected before the communication exists and the timers start, so that no progress text
        // is missed. The label shows one text at a time; the list keeps them all for later checks.
        QObject::connect(principal.get(), &Principal::label4Changed, [this](const QString &t) { progresso << t; });
        com = std::make_unique<Comunicacao>(*principal);
        principal->IniciaTimers();
        return true;
    }

    bool waitOutput(const QString &text, int ms) { return waitSimulatorOutput(sim, text, ms); }
    bool control(const QString &line) { return sendSimulatorControl(sim, line); }

    Ciclo &ciclo() { return com->ciclo(); }
    // This also holds before a read has begun. A test must first make sure that one is queued, or
    // wait for a stored reading as well, otherwise the wait ends at once.
    bool idle() { return ciclo().List1.isEmpty() && ciclo().Label7.isEmpty() && !ciclo().emAndamento(); }
    // Gives the first column of the first row. A failed query and an empty result both come back
    // as an invalid QVariant.
    QVariant value(const QString &sql)
    {
        RecordSet rs;
        if (!rs.openQuery(principal->banco(), sql) || !rs.hasCurrent())
            return {};
        return rs.value(rs.fieldNames().value(0));
    }
    // The rowid order is the order of the inserts in make(), so the list lines up with the three
    // TipoQDV rows there.
    QList<double> uls()
    {
        QList<double> out;
        RecordSet rs;
        rs.openQuery(principal->banco(), QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" ORDER BY rowid"));
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            out << rs.real(QStringLiteral("UL"));
        return out;
    }
    int leituras() { return countReadings(dir); }
    QStringList rel(const QString &name)
    {
        QStringList l;
        CarregaLista(QDir(dir).filePath(name), l);
        return l;
    }
    // The reading of the simulator's controller has landed everywhere.
    void checkStored(int readings)
    {
        // A failed comparison returns from this helper only; the calling test goes on to its next
        // statement. Stored blocks end in a comma, after the last value too.
        QCOMPARE(value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), QStringLiteral("12,-3,4.5,7,"));
        QCOMPARE(value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).toString(), QStringLiteral("20,30,"));
        QCOMPARE(uls(), (QList<double>{12, 4.5, 30}));
        QCOMPARE(leituras(), readings);
        const QStringList v = rel(QStringLiteral("Poço 1 - Variáveis.rel"));
        const QStringList p = rel(QStringLiteral("Poço 1 - Parâmetros.rel"));
        // Each reading adds one line to each report, so both have as many lines as there are
        // readings.
        QCOMPARE(v.size(), readings);
        QCOMPARE(p.size(), readings);
        // The time runs straight into the first value, with no comma between them: a read at
        // 14:30:01 gives "05/03/2024,14:30:0112,-3,4.5,7,".
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4},\\d\\d:\\d\\d:\\d\\d12,-3,4.5,7,$"))
                     .match(v.last()).hasMatch(), qPrintable(v.last()));
        QVERIFY(p.last().endsWith(QLatin1String("20,30,")));
        QVERIFY(progresso.contains(QStringLiteral("Lendo bloco de variáveis de \"Poço 1\"")));
        QVERIFY(progresso.contains(QStringLiteral("Lendo bloco de parâmetros de \"Poço 1\"")));
        QVERIFY(principal->ListOcorrencias.isEmpty());
    }
};

} // namespace

// Every test builds its own SimStation, so no directory, simulator process or injected fault
// carries over to the next.
class TestCycleEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readButtonReadsThroughTheWholeChain()
    {
        SimStation s;
        QVERIFY(s.make());
        s.ciclo().CmdLeQDV_Click();
        // The click queues the controller before it returns. Checking this first keeps the wait
        // below from passing on a station that never started reading.
        QCOMPARE(s.ciclo().List1.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return s.idle(); }, 60000));
        s.checkStored(1);
        QVERIFY(s.principal->panels().isVisible(QStringLiteral("Info")));
    }

    void refreshCountdownReadsThePage()
    {
        SimStation s;
        QVERIFY(s.make());
        // Two ticks of one second take the countdown to zero, well within the five seconds allowed
        // for the read to start.
        s.ciclo().Timer6Tag = QStringLiteral("2");
        s.principal->Timer6->start(1000);
        // Waits for the start of the read, since idle() is already true during the countdown.
        QVERIFY(QTest::qWaitFor([&] { return !s.ciclo().List1.isEmpty() || !s.ciclo().Label7.isEmpty(); }, 5000));
        QVERIFY(s.progresso.contains(QStringLiteral("Esta página será atualizada em 0 Seg. Cancelar -->")));
        QVERIFY(QTest::qWaitFor([&] { return s.idle(); }, 60000));
        s.checkStored(1);
    }

    void periodicScheduleReadsByItself()
    {
        SimStation s;
        // All seven weekday columns are 1, so the test works on whatever day it runs.
        QVERIFY(s.make(QStringLiteral(
            "INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\", \"Dom\", \"Seg\", \"Ter\", \"Qua\", \"Qui\", "
            "\"Sex\", \"Sab\") VALUES (1, 1, 0, 1, 1, 1, 1, 1, 1, 1);\n")));
        // The first scan step queues the controllers due at the start minute.
        QVERIFY(QTest::qWaitFor([&] { return s.leituras() == 1 && s.idle(); }, 60000));
        s.checkStored(1);
        QVERIFY(!s.principal->panels().text(QStringLiteral("Tmp_Próximo")).isEmpty());
    }

    void silentControllerIsReportedAfterItsAttempts()
    {
        SimStation s;
        QVERIFY(s.make());
        QVERIFY(s.control(QStringLiteral("fault silence on")));
        s.ciclo().CmdLeQDV_Click();
        // The limit is twice that of the other reads, because a silent controller uses up real
        // waiting time before the read gives up.
        QVERIFY(QTest::qWaitFor([&] { return s.idle(); }, 120000));
        const QString text = QStringLiteral("Não foi possível ler as variáveis. O QDV não está respondendo aos comandos.");
        QCOMPARE(s.principal->panels().text(QStringLiteral("Ocorrência")), text);
        // However many attempts were made, the read leaves a single entry, and the log file holds
        // that very line.
        QCOMPARE(s.principal->ListOcorrencias.size(), 1);
        const QString line = s.principal->ListOcorrencias.first();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} as \\d\\d:\\d\\d:\\d\\d - Poço 1: ") +
                                    QRegularExpression::escape(text) + QLatin1Char('$'))
                     .match(line).hasMatch(), qPrintable(line));
        QCOMPARE(s.rel(Files::FailureLog), QStringList{line});
        QVERIFY(s.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).isNull());
        QCOMPARE(s.leituras(), 0);
    }

    void cancelStopsAReadAtItsNextWait()
    {
        SimStation s;
        QVERIFY(s.make());
        QVERIFY(s.control(QStringLiteral("fault silence on")));
        s.ciclo().CmdLeQDV_Click();
        QVERIFY(QTest::qWaitFor([&] { return s.ciclo().emAndamento(); }, 5000));
        // Lets the read get well into waiting for an answer that will not come, so that the cancel
        // meets it there.
        QTest::qWait(4000);
        // The answer has to be scripted before the click that asks the question.
        s.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma cancelar?"));
        QElapsedTimer t;
        t.start();
        s.ciclo().CmdCancel_Click();
        QVERIFY(QTest::qWaitFor([&] { return s.idle(); }, 15000));
        // This is the real limit; the longer wait above only leaves room to measure it.
        QVERIFY(t.elapsed() < 10000);
        QVERIFY(s.dialogs.done());
        // A cancelled read is not a failure and leaves no entry.
        QVERIFY(s.principal->ListOcorrencias.isEmpty());
        // The controller answers again: the next read goes through.
        QVERIFY(s.control(QStringLiteral("fault silence off")));
        QTest::qWait(5000); // the hang-up of the cancel finishes
        s.ciclo().CmdLeQDV_Click();
        // A count of exactly one also shows that the cancelled read stored nothing.
        QVERIFY(QTest::qWaitFor([&] { return s.idle() && s.leituras() == 1; }, 60000));
        s.checkStored(1);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TestCycleEndToEnd)
#include "tst_cycle_e2e.moc"
