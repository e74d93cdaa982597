// A controller set up in the registry and read by the program over a
// pseudo-terminal to the simulator, on the real clock: these tests take
// real seconds (the scheduled reading waits for its minute).

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/recordbinder.h"
#include "core/statuspanels.h"
#include "editors/blockmap.h"
#include "editors/controllerregistry.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/seriallink.h"
#include "schedule/scheduler.h"
#include "support/scripteddialogs.h"
#include "support/simulatoroutput.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for a dialog field. The registry fills it through write() and collects it through
// read(); a test assigns value directly, which calls nothing, so the edit is picked up only when
// the registry next reads the control.
class ValueControl final : public BoundControl
{
public:
    QVariant read() const override { return value; }
    void write(const QVariant &v) override { value = v; }
    QVariant value;
};

// The simulator's controller "B" / "7391": the defaults of a new
// controller, 16 variables and 16 parameters with fixed values.
QString simConfig(const QString &id, const QString &phone)
{
    QString c;
    // The modem section is written only when a telephone is given; the direct-line tests run
    // without it.
    if (!phone.isEmpty())
        c = QStringLiteral("[modem]\nenabled=true\ndial_delay=500\n");
    c += QStringLiteral("[controller1]\nstation=B\nid=%1\nphone=%2\nvars=16\npars=16\ndecimals=1\n").arg(id, phone);
    // Each value tells its own position: variable 1 is 10 and variable 16 is 160, parameter 1 is
    // 101 and parameter 16 is 116. A shifted or swapped block would be noticed at once.
    for (int i = 1; i <= 16; ++i)
        c += QStringLiteral("var%1=fixed %2\npar%1=fixed %3\n").arg(i).arg(i * 10).arg(i + 100);
    // A second controller on the same line, answering slowly.
    c += QStringLiteral("[controller2]\nstation=C\nid=7391\nvars=16\npars=16\ndecimals=1\ngap=40\n");
    return c;
}

// One station with its simulator process. The member order matters: members are destroyed from
// last to first, so the principal goes before the dialogs and the clock it was opened with, and
// the temporary folder goes last.
struct Station
{
    QTemporaryDir tmp;
    QString dir;
    QProcess sim;
    SystemClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<Comunicacao> com;
    // The pointers are not owned: the registry that bound a control owns it. They are valid while
    // that registry lives, and a new call of registry() replaces them.
    QMap<QString, ValueControl *> controls;

    // Ends the communication before the simulator at the other end of the line disappears. The
    // process gets three seconds to leave by itself and is then killed. It also works when make()
    // failed early and com is still empty.
    ~Station()
    {
        com.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(3000))
                sim.kill();
        }
    }

    // Builds the station folder, then the simulator, then the program, and stops with false at the
    // first failure.
    bool make(const QString &id, const QString &phone = {})
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        // AddLeitura has to be on, because the tests follow the readings by the lines added to the
        // ".rel" files.
        if (!makeStation(dir, QStringLiteral("UPDATE \"Geral\" SET \"AddLeitura\" = 1;\n")))
            return false;
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        GravaTexto(conf, simConfig(id, phone), 0);
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        sim.setArguments({QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM2")), QStringLiteral("--config"), conf,
                          QStringLiteral("--control"), QStringLiteral("-")});
        sim.start();
        // Waits for the simulator's own ready message and not only for the process, so the line is
        // there before the program opens it.
        if (!sim.waitForStarted(5000) || !waitOutput(QStringLiteral("pronto em"), 5000))
            return false;
        principal = openPrincipal(clock, dialogs, dir);
        principal->ControladorAtual.moveFirst();
        com = std::make_unique<Comunicacao>(*principal);
        principal->IniciaTimers();
        return true;
    }
    bool waitOutput(const QString &text, int ms) { return waitSimulatorOutput(sim, text, ms); }

    // The registry as the operator uses it: a new controller, its block
    // sizes, V01 to V16 of "QDV-16 Registrador", read every minute.
    std::unique_ptr<ControllerRegistry> registry()
    {
        // On closing, the registry tells the real scheduler that the settings changed. The hook
        // captures this station, so a registry must not outlive it.
        ControllerRegistry::Hooks hooks;
        hooks.AtualizaVarredura = [this]() { com->varredura().AtualizaVarredura(); };
        auto r = std::make_unique<ControllerRegistry>(*principal, std::move(hooks));
        for (const char *f : {"Tipo", "Periodo"}) {
            auto c = std::make_unique<ValueControl>();
            // The plain pointer is kept before ownership moves to the registry in the next
            // statement; afterwards c is empty.
            controls[QString::fromLatin1(f)] = c.get();
            r->bind(ControllerRegistry::Tabela::Varredura, QString::fromLatin1(f), std::move(c));
        }
        for (const char *f : {"Modo"}) {
            auto c = std::make_unique<ValueControl>();
            controls[QString::fromLatin1(f)] = c.get();
            r->bind(ControllerRegistry::Tabela::VarSettings, QString::fromLatin1(f), std::move(c));
        }
        // "Estação" has characters outside ASCII, so these names are read as UTF-8; Latin-1 would
        // give a different field name.
        for (const char *f : {"Fone", "Estação"}) {
            auto c = std::make_unique<ValueControl>();
            controls[QString::fromUtf8(f)] = c.get();
            r->bind(ControllerRegistry::Tabela::QDV, QString::fromUtf8(f), std::move(c));
        }
        // Opened only after all controls are bound, so that they are filled with the record shown.
        r->Abre();
        return r;
    }
    // Expects a station without controllers, as the new one has to get key 1. A failed QVERIFY in
    // here leaves only this helper; the calling test goes on.
    void setUp(ControllerRegistry &r)
    {
        QVERIFY(r.AdicionaNovo());
        QCOMPARE(r.atual(), 1);
        r.TxtQtdVar = QStringLiteral("16");
        r.TxtQtdPar = QStringLiteral("16");
        QVERIFY(r.AtualizaBloco());
        BlockMap &b = r.bloco();
        b.EscolheBloco(0);
        // The memory is looked up by name, so its place in the list may change.
        b.EscolheMemoria(b.Memorias.indexOf(QStringLiteral("QDV-16 Registrador")));
        // The variable is chosen once. Each Adicionar() then moves on to the next, so sixteen
        // calls give V01 to V16.
        b.EscolheVariavel(0);
        for (int i = 0; i < 16; ++i)
            b.Adicionar();
        QCOMPARE(b.Itens().size(), 16);
        // Periodic reading every minute. Both values wait in the controls until the caller closes
        // the registry.
        controls[QStringLiteral("Tipo")]->value = 1;
        controls[QStringLiteral("Periodo")]->value = 0;
    }

    // Gives the first column of the first row, or an invalid variant when the query fails or finds
    // nothing.
    QVariant value(const QString &sql)
    {
        RecordSet rs;
        if (!rs.openQuery(principal->banco(), sql) || !rs.hasCurrent())
            return {};
        return rs.value(rs.fieldNames().value(0));
    }
    // Reads the file anew on each call, so a waiting test can poll its number of lines.
    QStringList rel(const QString &name)
    {
        QStringList l;
        CarregaLista(QDir(dir).filePath(name), l);
        return l;
    }
    // All three have to hold: a request already taken from the queue is no longer in List1 but may
    // still be on the line.
    bool idle() { return com->ciclo().List1.isEmpty() && com->ciclo().Label7.isEmpty() && !com->ciclo().emAndamento(); }
};

} // namespace

class TestRegistryEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newControllerIsReadOnSchedule()
    {
        Station s;
        QVERIFY(s.make(QStringLiteral("7391")));
        auto r = s.registry();
        s.setUp(*r);
        QVERIFY(r->Fecha());
        // The minute of the closing is due at once; then every minute.
        const QString arquivo = QStringLiteral("Controlador: 1 - Variáveis.rel");
        // Waits for idle as well as for the line in the file, so that the checks below do not run
        // in the middle of a cycle.
        QVERIFY(QTest::qWaitFor([&] { return s.rel(arquivo).size() >= 1 && s.idle(); }, 60000));
        const QString proxima = s.principal->panels().text(QStringLiteral("Tmp_Próximo"));
        const QDateTime now = s.clock.now();
        // Two answers are right because the clock is real. If 10:05 was announced at 10:04:59 and
        // the check runs at 10:05:00, the text equals the current minute and not the next one.
        QVERIFY2(proxima == now.addSecs(60).toString(QStringLiteral("HH:mm")) || proxima == now.toString(QStringLiteral("HH:mm")),
                 qPrintable(proxima));
        // The values land in UL at their positions.
        RecordSet rs;
        rs.openQuery(s.principal->banco(), QStringLiteral("SELECT \"PBloco\", \"UL\", \"TituloOrig\" FROM \"TipoQDV\" ORDER BY \"PBloco\""));
        int n = 0;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext(), ++n) {
            QCOMPARE(rs.integer(QStringLiteral("PBloco")), n);
            // Position 0 has to hold 10 and position 15 has to hold 160, following the simulator's
            // fixed values.
            QCOMPARE(rs.real(QStringLiteral("UL")), (n + 1) * 10.0);
            QCOMPARE(rs.text(QStringLiteral("TituloOrig")), QStringLiteral("V%1").arg(n + 1, 2, 10, QLatin1Char('0')));
        }
        // Without this count an empty result would pass, since the loop would check nothing.
        QCOMPARE(n, 16);
        QVERIFY(s.value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).toString().startsWith(QLatin1String("101,102,")));
        // The next minute's reading adds a line.
        QVERIFY(QTest::qWaitFor([&] { return s.rel(arquivo).size() >= 2; }, 75000));
        QCOMPARE(s.rel(QStringLiteral("Controlador: 1 - Parâmetros.rel")).size() >= 2, true);
        QVERIFY(s.principal->ListOcorrencias.isEmpty());
    }

    // A controller set to the modem with its telephone: the reading dials it.
    void modemControllerIsDialled()
    {
        Station s;
        QVERIFY(s.make(QStringLiteral("7391"), QStringLiteral("5551234")));
        auto r = s.registry();
        s.setUp(*r);
        s.controls[QStringLiteral("Modo")]->value = 1;
        // The number is typed with a blank while the simulator has it without one, so the blank
        // must not matter for dialling.
        s.controls[QStringLiteral("Fone")]->value = QStringLiteral("555 1234");
        QVERIFY(r->Fecha());
        QVERIFY(QTest::qWaitFor([&] { return s.rel(QStringLiteral("Controlador: 1 - Variáveis.rel")).size() >= 1; }, 60000));
        QVERIFY(s.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString().startsWith(QLatin1String("10,20,")));
        QVERIFY(s.principal->ListOcorrencias.isEmpty());
    }

    // While the registry shows a modem controller, a direct read goes through.
    void directReadWhileModemShown()
    {
        Station s;
        QVERIFY(s.make(QStringLiteral("7391")));
        {
            // The block destroys this first registry before another one is opened on the same
            // station.
            auto r = s.registry();
            s.setUp(*r);
            // Tipo 0 takes controller 1 off the schedule, so the reading waited for below can only
            // be the one queued by hand.
            s.controls[QStringLiteral("Tipo")]->value = 0;
            QVERIFY(r->AdicionaNovo());
            QVERIFY(r->Fecha());
        }
        QVERIFY(s.principal->banco().exec(QStringLiteral("UPDATE \"VarSettings\" SET \"Modo\" = 1 WHERE \"NoQDV\" = 2")));
        auto r = s.registry();
        QVERIFY(r->Seleciona(2));
        QCOMPARE(s.controls[QStringLiteral("Modo")]->value.toInt(), 1);
        // The third field of the request names the controller: 1 is read directly while the dialog
        // shows 2.
        s.com->ciclo().EnfileiraPedido(QStringLiteral("2,0,1") + QString(15, QLatin1Char(',')), -1);
        QVERIFY(QTest::qWaitFor([&] { return s.rel(QStringLiteral("Controlador: 1 - Variáveis.rel")).size() >= 1 && s.idle(); }, 60000));
        QVERIFY(s.principal->ListOcorrencias.isEmpty());
        // Checked once the cycle is idle: showing a modem controller must not leave the link
        // marked as using the modem.
        QVERIFY(!s.com->link().ModemEmUso);
        QVERIFY(r->Fecha());
    }

    // A controller removed while its reading waits in the queue: nothing of
    // it is written afterwards.
    void removedWithReadQueued()
    {
        Station s;
        QVERIFY(s.make(QStringLiteral("7391")));
        auto r = s.registry();
        s.setUp(*r);
        s.controls[QStringLiteral("Tipo")]->value = 0;
        QVERIFY(r->AdicionaNovo());
        QVERIFY(r->Seleciona(2));
        s.controls[QString::fromUtf8("Estação")]->value = QStringLiteral("C");
        r->TxtQtdVar = QStringLiteral("16");
        r->TxtQtdPar = QStringLiteral("16");
        QVERIFY(r->AtualizaBloco());
        QVERIFY(r->Fecha());
        r = s.registry();
        QVERIFY(r->Seleciona(1));
        // The slow controller first, then the one to be removed.
        s.com->ciclo().EnfileiraPedido(QStringLiteral("2,0,2") + QString(15, QLatin1Char(',')), -1);
        s.com->ciclo().EnfileiraPedido(QStringLiteral("2,0,1") + QString(15, QLatin1Char(',')), -1);
        QVERIFY(QTest::qWaitFor([&] { return s.com->ciclo().emAndamento(); }, 5000));
        QCOMPARE(s.com->ciclo().List1.size(), 1);
        s.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("Controlador: 1"), 0));
        QVERIFY(QCoro::waitFor(r->Remove()));
        QVERIFY(r->Fecha());
        QVERIFY(QTest::qWaitFor([&] { return s.idle(); }, 90000));
        QTest::qWait(1500);
        QCOMPARE(s.rel(QStringLiteral("Controlador: 2 - Variáveis.rel")).size(), 1);
        QVERIFY(s.rel(QStringLiteral("Controlador: 1 - Variáveis.rel")).isEmpty());
        QCOMPARE(countReadings(s.dir), 1);
        QCOMPARE(s.value(QStringLiteral("SELECT COUNT(*) FROM \"QDV\" WHERE \"NoQDV\" = 1")).toInt(), 0);
        QCOMPARE(s.value(QStringLiteral("SELECT COUNT(*) FROM \"TipoQDV\" WHERE \"NoQDV\" = 1")).toInt(), 0);
    }

    // The simulator answers as 1111 while a new controller asks for 7391, so the reading cannot
    // succeed.
    void wrongIdentifierFails()
    {
        Station s;
        QVERIFY(s.make(QStringLiteral("1111")));
        auto r = s.registry();
        s.setUp(*r);
        QVERIFY(r->Fecha());
        // The limit is twice the one for a successful first reading, as the failure is reported
        // only after the program has given up.
        QVERIFY(QTest::qWaitFor([&] { return !s.principal->ListOcorrencias.isEmpty(); }, 120000));
        QVERIFY2(s.principal->ListOcorrencias.first().contains(QStringLiteral("Controlador: 1")),
                 qPrintable(s.principal->ListOcorrencias.first()));
        // The failed reading must leave the last block null, not empty or zero.
        QVERIFY(s.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).isNull());
    }
};

// Unlike the guiless variant, this main creates a GUI application when Qt Gui or Widgets is
// enabled for the test.
QTEST_MAIN(TestRegistryEndToEnd)
#include "tst_registry_e2e.moc"
