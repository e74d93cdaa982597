// The history download from F4 and "Leitura de Registros" over a
// pseudo-terminal to the simulator's history memory, on the real clock:
// these tests take real seconds.

#include "history/forms/historico.h"
#include "history/forms/qdvgraf.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "history/graphs.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/historydownload.h"
#include "support/scripteddialogs.h"
#include "support/simulatoroutput.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QLineSeries>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Registers every 500 ms; channel 1 counts them (0 to 99 and again).
const char *const SimConfig = "[controller1]\nstation=A\nid=1\nvars=4\npars=2\nperiod=10\nstep_ms=500\nhistory=0\n"
                              "ch1=ramp 0 100 50\nch2=fixed 42\n";

struct SimStation
{
    QTemporaryDir tmp;
    QString dir;
    QProcess sim;
    SystemClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<Historico> hist;
    std::optional<QCoro::Task<>> mostrar;

    ~SimStation()
    {
        // Taken down in the reverse of the order make() builds them, since Historico was handed
        // both the form's Principal and the Comunicacao. This body runs before the members are
        // destroyed, so the simulator is still there while the program closes.
        hist.reset();
        com.reset();
        form.reset();
        // make() entered the station folder, so the process has to leave it before tmp removes it.
        QDir::setCurrent(QDir::tempPath());
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(3000))
                sim.kill();
        }
    }

    bool make()
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        if (!makeStation(dir, QStringLiteral(
                                  "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", "
                                  "\"QtdVar\", \"QtdPar\", \"QtdHist\") VALUES (1, 'Poço 1', 'A', '1', 4, 2, 959);\n"
                                  "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", "
                                  "\"StopBit\", \"Modo\") VALUES (1, 0, 2, 0, 1, 0, 0);\n"
                                  "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 0, 1);\n")))
            return false;
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        GravaTexto(conf, QString::fromLatin1(SimConfig), 0);
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        sim.setArguments({QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1")), QStringLiteral("--config"),
                          conf, QStringLiteral("--control"), QStringLiteral("-")});
        sim.start();
        if (!sim.waitForStarted(5000) || !waitOutput(QStringLiteral("pronto em"), 5000))
            return false;
        QDir::setCurrent(dir);
        form = std::make_unique<Form1>(clock, dialogs);
        form->CarregaPrincipal();
        form->show();
        Principal &p = form->principal();
        p.ControladorAtual.moveFirst();
        com = std::make_unique<Comunicacao>(p);
        hist = std::make_unique<Historico>(p, *com);
        hist->ligaJanela(*form);
        p.Timer1->start(500);
        p.Timer4->start(300);
        return true;
    }
    bool waitOutput(const QString &text, int ms) { return waitSimulatorOutput(sim, text, ms); }
    bool control(const QString &line) { return sendSimulatorControl(sim, line); }
    bool abre()
    {
        form->menuAction(QStringLiteral("&Gráficos de Histórico"))->trigger();
        return QTest::qWaitFor([this] { return hist->janela() && hist->janela()->isVisible(); }, 3000);
    }
    // "Leitura de Registros", until the window is open again in place.
    bool leitura(int ms = 90000)
    {
        hist->janela()->findChild<QPushButton *>(QStringLiteral("CmdLeitura"))->click();
        return hist->graficos().Ocupado && QTest::qWaitFor([this] { return !hist->graficos().Ocupado; }, ms);
    }
    QStringList registros()
    {
        Database db;
        QStringList out;
        if (!db.open(QDir(dir).filePath(Files::HistoryDb)))
            return out;
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT \"Registro\" FROM \"HISTORICO\" WHERE \"NoQDV\"=1 ORDER BY \"NoHistorico\""));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    int ponteiro()
    {
        Database db;
        db.open(QDir(dir).filePath(Files::HistoryDb));
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT \"Registro\" FROM \"DATAHIST\" WHERE \"NoQDV\"=1"));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

// A register is text with two digits for each channel: "0742" followed by more gives 7 here, and
// 42 is channel 2.
int canal1(const QString &registro) { return registro.left(2).toInt(); }

} // namespace

class TestGraphsEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeMemoryThenExactlyWhatWasWrittenSince()
    {
        SimStation s;
        QVERIFY(s.make());
        QVERIFY(s.abre());
        // Never downloaded: the whole memory.
        QVERIFY(s.leitura());
        QStringList r = s.registros();
        QCOMPARE(r.size(), 959);
        const int p1 = s.ponteiro();
        QVERIFY(p1 > 66);
        QVERIFY(s.form->principal().ListOcorrencias.isEmpty());
        // The registers written so far close the memory, in order: the one at
        // address a is the (a - 65)th written, and channel 1 counts them.
        const auto escrito = [](int endereco) { return (endereco - 65) % 100; };
        // With p1 = 70, five registers were written: row 958 must hold 5 on channel 1, row 957
        // must hold 4, and so on down to 1 in row 954. The older rows are not compared.
        const int escritos = p1 - 65;
        for (int i = 0; i < escritos; ++i)
            QCOMPARE(canal1(r.at(958 - i)), escrito(p1 - i));
        // At one register every 500 ms, this leaves about six new ones.
        QTest::qWait(3000);
        QVERIFY(s.leitura());
        r = s.registros();
        const int p2 = s.ponteiro();
        QVERIFY(p2 > p1);
        // The registers since, the newest last, appended after the others.
        // (The simulator samples every 500 ms, so the pointer moves on between
        // the status and the download: those come with the download.)
        const int novos = r.size() - 959;
        // The real clock does not fix the number of new rows, so it is only bounded; their values
        // are exact. With p2 = 80 the last row must hold 15 and the row five before it 10.
        QVERIFY(novos > 0 && novos <= p2 - p1);
        for (int i = 0; i < novos; ++i)
            QCOMPARE(canal1(r.at(r.size() - 1 - i)), escrito(p2 - i));
        QCOMPARE(r.last().mid(2, 2), QStringLiteral("42"));
        // They chart.
        s.hist->janela()->findChild<QPushButton *>(QStringLiteral("CmdAtualizaGraficos"))->click();
        QVERIFY(s.hist->janela()->serie()->count() > 0);
        QTest::keyClick(s.hist->janela(), Qt::Key_Escape);
        QVERIFY(s.dialogs.done());
    }

    void faultsOfTheController()
    {
        SimStation s;
        QVERIFY(s.make());
        QVERIFY(s.abre());
        QVERIFY(s.leitura());
        QCOMPARE(s.registros().size(), 959);

        // A silent controller: the failure line, nothing asked.
        QVERIFY(s.control(QStringLiteral("fault silence on")));
        // leitura() is true here as well; the panel text and the unchanged 959 rows are what show
        // the failure.
        QVERIFY(s.leitura());
        QCOMPARE(s.form->principal().panels().text(QStringLiteral("Ocorrência")), HistoryDownload::FalhaSemResposta);
        QCOMPARE(s.registros().size(), 959);
        QVERIFY(s.control(QStringLiteral("fault silence off")));

        // One that does not know the command: the message.
        QVERIFY(s.control(QStringLiteral("fault incorrect on")));
        // The answer is queued before the click because the message comes up while leitura() is
        // still waiting.
        s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Este controlador não possui esta função!"),
                                QStringLiteral("Histórico"));
        QVERIFY(s.leitura());
        QVERIFY(s.dialogs.done());
        QVERIFY(s.control(QStringLiteral("fault incorrect off")));

        // A register short: the question; No stores nothing.
        const int p = s.ponteiro();
        // About four registers are written meanwhile, so there is something to refuse.
        QTest::qWait(2000);
        QVERIFY(s.control(QStringLiteral("fault count -1")));
        s.dialogs.expectMessage(Dialogs::Answer::No, QStringLiteral("Aceitar leitura?"));
        QVERIFY(s.leitura());
        QVERIFY(s.dialogs.done());
        QCOMPARE(s.registros().size(), 959);
        // The pointer has to stay with the rows: moved on alone, it would make the next download
        // pass over the refused registers.
        QCOMPARE(s.ponteiro(), p);
        QTest::keyClick(s.hist->janela(), Qt::Key_Escape);
    }
};

QTEST_MAIN(TestGraphsEndToEnd)
#include "tst_graphs_e2e.moc"
