// A controller read from the simulator over a pseudo-terminal, then its
// report printed and exported: real seconds on the real clock.

#include "core/principal.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "print/valuesreport.h"
#include "screen/displayitems.h"
#include "screen/pagedisplay.h"
#include "screen/occurrences.h"
#include "support/pdfprinter.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Constant values make the report predictable. Station, id and the numbers of variables and
// parameters match the QDV row below. PBloco counts from 0: tag 2 has Tipo 0 and PBloco 2, so it
// shows var3 = 4.5, and tag 3 has Tipo 1 and PBloco 1, so it shows par2 = 30.
const char *const SimConfig = "[controller1]\nstation=A\nid=1\nvars=4\npars=2\ndecimals=1\n"
                              "var1=fixed 12\nvar2=fixed -3\nvar3=fixed 4.5\nvar4=fixed 7\n"
                              "par1=fixed 20\npar2=fixed 30\n";

// Controller 1 "Poço 1" on COM1 with three display items on its page:
// variables 1 and 3, parameter 2.
const char *const Station =
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
    "VALUES (1, 'Poço 1', 'A', '1', 4, 2);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", \"StopBit\", \"Modo\") "
    "VALUES (1, 0, 2, 0, 1, 0, 0);\n"
    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (1, 'Poço', 0, 1);\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (1, 1, 'Nível');\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (2, 1, 'Temperatura');\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (3, 1, 'Limite');\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 0);\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 2, 0, 2);\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 3, 1, 1);\n"
    "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (1, 1, 1, 1);\n"
    "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (2, 1, 1, 2);\n"
    "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (3, 1, 1, 3);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"Unidade\", \"UltimoAl\") "
    "VALUES (1, 0, 0, ' %', 0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"Unidade\", \"UltimoAl\") "
    "VALUES (2, 2, 0, ' °C', 0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"Unidade\", \"UltimoAl\") "
    "VALUES (3, 1, 0, '', 0);\n";

} // namespace

// One long test, since each stage feeds the next: the simulator answers the cycle, the cycle fills
// the display items, and the report reads what they stored.
class TestReportEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    // A read controller's report prints and exports the values it sent.
    void readControllerReportsItsValues()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("estacao"));
        QVERIFY(makeStation(dir, QString::fromUtf8(Station)));
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        {
            // The block closes the file, and so flushes it, before the simulator is started to
            // read it.
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(SimConfig);
        }
        QProcess sim;
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        // The link takes the port's name inside the station's folder; COM is 0 in VarSettings,
        // which is COM1.
        sim.setArguments({QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1")),
                          QStringLiteral("--config"), conf});
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start();
        QVERIFY(sim.waitForStarted(5000));
        // A started process has not necessarily made its link yet, so the test waits for the link
        // itself before the port is used.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(QDir(dir).filePath(QStringLiteral("COM1"))); }, 5000));

        SystemClock clock;
        ScriptedDialogs dialogs;
        {
            // The clock and the dialogs are declared outside this block and outlive the principal,
            // and the whole block ends before the simulator is stopped.
            std::unique_ptr<Principal> principal = openPrincipal(clock, dialogs, dir);
            principal->ControladorAtual.moveFirst();
            Comunicacao com(*principal);
            OccurrenceLog log(*principal);
            DisplayItems itens(*principal, log);
            // The page needs the cycle and the communication needs the page, so one link is made
            // in the constructor and the other by setPagina() below. Both have to be in place
            // before the timers start.
            PageDisplay pagina(*principal, &com.ciclo());
            pagina.setValores(&itens);
            com.setPagina(&pagina);
            principal->IniciaTimers();
            Ciclo &ciclo = com.ciclo();
            // Only starts the reading; the rest happens in the event loop that qWaitFor runs.
            ciclo.CmdLeQDV_Click();
            // The three conditions have to hold at the same moment: nothing left in List1, no text
            // in Label7 and no exchange under way. The limit of 60 s is generous because the
            // exchange takes real time.
            QVERIFY(QTest::qWaitFor(
                [&] { return ciclo.List1.isEmpty() && ciclo.Label7.isEmpty() && !ciclo.emAndamento(); }, 60000));
            // On failure the occurrences are printed joined by "|", which tells a communication
            // problem from a wrong value.
            QVERIFY2(principal->ListOcorrencias.isEmpty(), qPrintable(principal->ListOcorrencias.join(QLatin1Char('|'))));

            ValuesReport report(*principal);
            const auto rows = report.linhas();
            QVERIFY(rows);
            QCOMPARE(rows->size(), 3);
            // The simulator's 12 plus the unit ' %', which carries its own blank. The next value
            // gets a decimal comma from the Brazilian locale, and the third has an empty unit, so
            // it is the bare number.
            QCOMPARE(rows->at(0).valor, QStringLiteral("12 %"));
            QCOMPARE(rows->at(1).valor, QStringLiteral("4,5 °C"));
            QCOMPARE(rows->at(2).valor, QStringLiteral("30"));

            const QString txt = QDir(dir).filePath(QStringLiteral("Poço 1.Txt"));
            dialogs.expectFile(txt, Dialogs::FileMode::Save);
            report.GravaArquivo();
            QFile f(txt);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            // "Nível" has 5 characters; with a blank and 34 dots it fills the 40-character title
            // column, and two blanks separate it from the value.
            QVERIFY2(text.contains(QStringLiteral("Nível ") + QString(34, QLatin1Char('.')) + QStringLiteral("  12 %\r\n")),
                     qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("  4,5 °C\r\n")));

            const QString pdf = QDir(dir).filePath(QStringLiteral("relatorio.pdf"));
            PdfPrinter printer(pdf);
            report.ImprimeRelatorio(&printer);
            QVERIFY(QFileInfo::exists(pdf));
            QVERIFY(dialogs.done());
            const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
            // Without the tool the test still passes, because the file's existence has already
            // been checked; only the reading of its text is left out.
            if (!pdftotext.isEmpty()) {
                QProcess p;
                p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
                QVERIFY(p.waitForFinished(30000));
                const QString printed = QString::fromUtf8(p.readAllStandardOutput());
                for (const char *t : {"Nível", "12 %", "Temperatura", "4,5 °C", "Limite", "30", "Poço 1"})
                    QVERIFY2(printed.contains(QString::fromUtf8(t)), t);
            }
        }
        // Asks the simulator to end and gives it 3 s before it is killed, so that no process stays
        // behind.
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
    }
};

QTEST_MAIN(TestReportEndToEnd)
#include "tst_report_e2e.moc"
