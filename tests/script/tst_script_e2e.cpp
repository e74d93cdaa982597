// Scripts and page commands over a pseudo-terminal to the simulator, on the
// real clock: these tests take real seconds.

#include "core/database.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "script/interpreter.h"
#include "script/pagecommands.h"
#include "script/slots.h"
#include "script/windows.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Parameters start at 20 and 30, so a first reading stores "20,30,". The waits below look for
// values that differ from these, which proves a write reached the simulator and was read back.
const char *const SimConfig = "[controller1]\nstation=A\nid=1\nvars=4\npars=2\ndecimals=1\n"
                              "var1=fixed 12\nvar2=fixed -3\nvar3=fixed 4.5\nvar4=fixed 7\n"
                              "par1=fixed 20\npar2=fixed 30\n";

// Gives the SQL for one object on page 1 and its command. Both %1 markers of a number are replaced
// together, and cmd goes in last, so percent signs in it are left alone; it must not contain an
// apostrophe.
QString comando(int no, int kind, const QString &cmd)
{
    return QStringLiteral("INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") "
                          "VALUES (%1, 1, 2, 1, 1);\n"
                          "INSERT INTO \"Comando\" (\"NoObjeto\", \"Tipo\", \"TipoComando\", \"Comando\", \"Ocorrencia\") "
                          "VALUES (%1, 0, %2, '%3', '');\n")
        .arg(no)
        .arg(kind)
        .arg(cmd);
}

// Owns a complete station: the simulator process, the program objects and a timed log of what they
// report. make() must succeed before the other methods are used.
struct SimStation
{
    QTemporaryDir tmp;
    QString dir;
    QProcess sim;
    SystemClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<UserAccess> access;
    ScriptWindows janelas;
    std::unique_ptr<ScriptInterpreter> interp;
    std::unique_ptr<CommandSlots> slots;
    std::unique_ptr<PageCommands> comandos;
    QElapsedTimer desde;
    QStringList eventos; // "ms text" of the progress line and the Info2 panel

    // The objects go before those they were built from, and the link goes before the simulator at
    // its other end is stopped. principal is destroyed afterwards with the members, ahead of the
    // clock and dialogs declared before it.
    ~SimStation()
    {
        slots.reset();
        comandos.reset();
        interp.reset();
        access.reset();
        com.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(3000))
                sim.kill();
        }
    }

    // Creates the station with the extra sql, starts the simulator and then builds the program
    // objects around it. Returns false as soon as the station or the simulator fails, leaving
    // principal and the rest null.
    bool make(const QString &sql)
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        if (!makeStation(dir, QStringLiteral(
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                    "\"QtdPar\") VALUES (1, 'Poço 1', 'A', '1', 4, 2);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", "
                    "\"StopBit\", \"Modo\") VALUES (1, 0, 2, 0, 1, 0, 0);\n"
                    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (1, 'Poço', 1, 1);\n"
                    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (2, 'Outra', 1, 1);\n"
                    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (1, 1, 1, 'Nível');\n") +
                                     sql))
            return false;
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        GravaTexto(conf, QString::fromLatin1(SimConfig), 0);
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        sim.setArguments({QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1")), QStringLiteral("--config"), conf});
        sim.start();
        // A started process is not yet a ready one, so the line "pronto em" is awaited before
        // anything opens the link.
        if (!sim.waitForStarted(5000) || !waitOutput(QStringLiteral("pronto em"), 5000))
            return false;
        principal = openPrincipal(clock, dialogs, dir);
        principal->ControladorAtual.moveFirst();
        principal->IniciaEstado();
        // Started before the handlers are connected, since they stamp each event with its elapsed
        // time.
        desde.start();
        QObject::connect(principal.get(), &Principal::label4Changed, [this](const QString &t) {
            if (!t.isEmpty())
                eventos << QStringLiteral("%1 %2").arg(desde.elapsed()).arg(t);
        });
        // No port is passed in, unlike in the tests with the fake one, so the link goes through
        // the station's own port settings.
        com = std::make_unique<Comunicacao>(*principal);
        QObject::connect(&principal->panels(), &StatusPanels::changed, [this](const QString &key) {
            const QString t = principal->panels().text(key);
            // Info2 is logged only for successful results, while Info is logged for any text that
            // is not empty.
            if ((key == QLatin1String("Info2") && t.startsWith(QLatin1String("OK!"))) ||
                (key == QLatin1String("Info") && !t.isEmpty()))
                eventos << QStringLiteral("%1 %2").arg(desde.elapsed()).arg(t);
        });
        access = std::make_unique<UserAccess>(*principal);
        interp = std::make_unique<ScriptInterpreter>(*principal, com->ciclo(), janelas);
        slots = std::make_unique<CommandSlots>(*principal, *interp);
        comandos = std::make_unique<PageCommands>(*principal, com->ciclo(), *access, *interp);
        // Comes last, so that the slots, the page commands and the event log are in place before
        // the timers start work.
        principal->IniciaTimers();
        return true;
    }

    // Consumes lines up to and including the one that contains text; later lines stay buffered for
    // another call. Waiting in steps of 50 ms lets the loop check the limit of ms between reads.
    bool waitOutput(const QString &text, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (sim.canReadLine())
                if (QString::fromUtf8(sim.readLine()).contains(text))
                    return true;
            sim.waitForReadyRead(50);
        }
        return false;
    }
    Ciclo &ciclo() { return com->ciclo(); }
    // An empty queue is not enough, as an entry taken from it may still be in progress; the label
    // and the cycle must be at rest too.
    bool idle() { return ciclo().List1.isEmpty() && ciclo().Label7.isEmpty() && !ciclo().emAndamento(); }
    // Queries the database anew at each call, so a polling wait sees what the latest reading
    // stored. Each value is followed by a comma, as in "55,30,".
    QString parametros()
    {
        RecordSet rs;
        rs.openQuery(principal->banco(), QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\""));
        return rs.text(QStringLiteral("Bloco2UL"));
    }
    // The instant of the first event that starts with text after from ms; -1 if none.
    qint64 quando(const QString &text, qint64 from = 0) const
    {
        for (const QString &e : eventos) {
            // The first space ends the time: "5321 OK! Comando" gives 5321 and a text that starts
            // with "OK!".
            const qsizetype sp = e.indexOf(QLatin1Char(' '));
            const qint64 at = e.left(sp).toLongLong();
            if (at >= from && e.mid(sp + 1).startsWith(text))
                return at;
        }
        return -1;
    }
};

} // namespace

class TestScriptEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The script is only stored as active in slot 1; no call here runs it, so the slot has to
    // start it once the timers are going.
    void aSlotReadsPausesAndWritesInOrder()
    {
        SimStation s;
        QVERIFY(s.make(QStringLiteral(
            "UPDATE \"CmdEsp\" SET \"ativo\" = 1, \"Script\" = 'BLOCO_1\nFUNÇÃO: COMANDOS\nATUALIZAR(Poço 1)\nDELAY(3)\n"
            "ENVIAR(POÇO 1,\"1,2,1,55\")\nATUALIZAR(POÇO 1) MSG(\"DEPOIS\",,1)\nFIM FUNÇÃO\nFIM BLOCO' WHERE \"Index\" = 1;\n")));
        // The write "1,2,1,55" sets parameter 1 to 55 and leaves parameter 2 at 30. The wait keeps
        // the event loop running, which the timers and the link depend on.
        QVERIFY(QTest::qWaitFor([&] { return s.parametros() == QLatin1String("55,30,") && s.idle(); }, 60000));
        const qint64 leitura = s.quando(QStringLiteral("Lendo bloco de parâmetros de \"Poço 1\""));
        const qint64 pausa = s.quando(QStringLiteral("Aguardando próximo comando: 3 seg."));
        const qint64 escrita = s.quando(QStringLiteral("OK! Comando executado."));
        // Searching from the write onwards skips the readings made before it.
        const qint64 depois = s.quando(QStringLiteral("Lendo bloco de variáveis de \"Poço 1\""), escrita);
        // DELAY(3) must hold the write back for at least 3000 ms after the pause was announced.
        QVERIFY2(leitura >= 0 && pausa > leitura && escrita >= pausa + 3000 && depois > escrita,
                 qPrintable(s.eventos.join(QStringLiteral(" | "))));
        // The last reading's message, in the Info panel as it is performed.
        QVERIFY2(s.quando(QStringLiteral("DEPOIS"), escrita) >= 0, qPrintable(s.eventos.join(QStringLiteral(" | "))));
    }

    void pageCommandsOfEveryKindReachTheController()
    {
        SimStation s;
        // One command of each kind on a single station, so every expected parameter text below
        // also carries the earlier writes.
        QVERIFY(s.make(comando(10, 0, QStringLiteral("1,2,2,77")) + comando(11, 1, QStringLiteral("1,2,1,0")) +
                       comando(12, 2, QStringLiteral("1,2,0,0")) + comando(13, 3, QStringLiteral("2")) +
                       comando(14, 4, QStringLiteral("bloco_1\nfunção: comandos\nenviar(poço 1,\"1,2,1,11\")\n"
                                                     "fim função\nfim bloco"))));
        const auto executa = [&s](int objeto) {
            auto task = s.comandos->ExecutaComando(objeto);
            QCoro::waitFor(task);
        };
        executa(10);
        // "1,2,2,77" writes 77 to parameter 2, giving "20,77,".
        const bool ok = QTest::qWaitFor([&] { return s.parametros() == QLatin1String("20,77,") && s.idle(); }, 60000);
        QVERIFY2(ok, qPrintable(s.parametros() + " / " + s.ciclo().List1.join(" ; ") + " / " + s.eventos.join(QStringLiteral(" | ")) + " / " + s.principal->ListOcorrencias.join(" ; ")));
        // The second argument is a piece of the prompt's text, here the title of the tag tied to
        // the object.
        s.dialogs.expectInput(QStringLiteral("66"), QStringLiteral("\"Nível\""));
        executa(11);
        QVERIFY(QTest::qWaitFor([&] { return s.parametros() == QLatin1String("66,77,") && s.idle(); }, 60000));
        // Parameter 2 is chosen first and then given 44, so 77 is replaced and the text becomes
        // "66,44,".
        s.dialogs.expectInput(QStringLiteral("2")).expectInput(QStringLiteral("44"));
        executa(12);
        QVERIFY(QTest::qWaitFor([&] { return s.parametros() == QLatin1String("66,44,") && s.idle(); }, 60000));
        executa(13);
        QCOMPARE(s.principal->LabPag(), QStringLiteral("2"));
        executa(14);
        // This script sends without asking for a reading, so the stored text cannot show the 11
        // yet; the wait is only for the link to come to rest.
        QVERIFY(QTest::qWaitFor([&] { return s.idle(); }, 60000));
        // Requests the reading that brings the script's write into the database, as "11,44,".
        s.ciclo().CmdLeQDV_Click();
        QVERIFY(QTest::qWaitFor([&] { return s.parametros() == QLatin1String("11,44,") && s.idle(); }, 60000));
        QVERIFY(s.dialogs.done());
    }
};

QTEST_MAIN(TestScriptEndToEnd)
#include "tst_script_e2e.moc"
