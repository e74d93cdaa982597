// Editing a page on a station whose controller "B" answers from the
// simulator over a pseudo-terminal: real seconds on the real clock.

#include "core/helpers.h"
#include "core/principal.h"
#include "editors/animationeditor.h"
#include "editors/commandeditor.h"
#include "editors/itemeditor.h"
#include "editors/labeleditor.h"
#include "editors/pagesettings.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/displayitems.h"
#include "screen/occurrences.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"
#include "screen/screenfixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Variable 1 (position 0) drives the animation, variable 41 (position 40)
// is a humidity.
const char *const SimConfig = "[controller1]\nstation=B\nid=1\nvars=41\npars=2\ndecimals=1\n"
                              "var1=fixed 1\nvar41=fixed 55.5\npar1=fixed 20\npar2=fixed 30\n";

// Controller 1 "Estação B" on COM1, with page 1 bound to it.
const char *const StationSql =
    "INSERT INTO \"QDV\" (\"NoQDV\",\"Localização\",\"Estação\",\"Identificador\",\"QtdVar\",\"QtdPar\")"
    " VALUES (1,'Estação B','B','1',41,2);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\",\"COM\",\"Velocidade\",\"Paridade\",\"Bit\",\"StopBit\",\"Modo\")"
    " VALUES (1,0,2,0,1,0,0);\n"
    "INSERT INTO \"Pagina\" VALUES (1,'Primeira',0,1,'');\n"
    "INSERT INTO \"Tag\" VALUES (1,1,0,'Bomba','');\n"
    "INSERT INTO \"Tag\" VALUES (2,1,0,'Umidade','');\n"
    "INSERT INTO \"Tag\" VALUES (3,1,1,'Limite','');\n"
    "INSERT INTO \"TipoQDV\" VALUES (1,1,0,0,'V01',NULL);\n"
    "INSERT INTO \"TipoQDV\" VALUES (1,2,0,40,'V41',NULL);\n"
    "INSERT INTO \"TipoQDV\" VALUES (1,3,1,1,'P02',NULL);\n";

} // namespace

// Runs two sessions on one station folder. The first builds a page through the editors and reads
// the simulated controller; the second opens the folder afresh, so what it finds there must have
// been stored.
class TestPageEditingEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The steps depend on each other: the label, the command and the animation are added to the
    // page created first, and the reading needs the items. It needs the qdvsim program in
    // VTX_BIN_DIR.
    void buildAPageAndReadIt()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("estacao"));
        QVERIFY(makeStation(dir, QString::fromUtf8(StationSql)));
        QVERIFY(savePicture(QDir(dir).filePath(QStringLiteral("origem.png")), QSize(300, 200), Qt::darkCyan));
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        {
            // The block closes the file, so the whole configuration is on disk before the
            // simulator starts.
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(SimConfig);
        }
        QProcess sim;
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        // The simulator puts its link in the station folder under the port name COM1, the port of
        // the controller in StationSql.
        sim.setArguments({QStringLiteral("--link"), QDir(dir).filePath(QStringLiteral("COM1")), QStringLiteral("--config"), conf});
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start();
        QVERIFY(sim.waitForStarted(5000));
        // A started process may not have made its link yet, so the test waits for the link itself
        // before opening the station.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(QDir(dir).filePath(QStringLiteral("COM1"))); }, 5000));

        // The clock and the scripted dialogs are shared by both sessions and must outlive them.
        // The number of the new page is also carried over, to find it again in the second session.
        SystemClock clock;
        ScriptedDialogs dialogs;
        int pagina = 0;
        {
            // Everything below is built on this Principal and destroyed before it, in reverse
            // order. The display and its value source are connected before the first page is
            // shown, and the timers start last.
            std::unique_ptr<Principal> principal = openPrincipal(clock, dialogs, dir);
            Principal &p = *principal;
            Comunicacao com(p);
            OccurrenceLog log(p);
            DisplayItems itens(p, log);
            PageDisplay pd(p, &com.ciclo());
            pd.setValores(&itens);
            com.setPagina(&pd);
            PageEditing ed(p, pd);
            p.MostraPrimeiraPagina();
            p.IniciaTimers();
            {
                // The returned value lasts only for this block; the check after it shows that the
                // editing mode stays on once it is gone.
                auto t = ed.AlternaModo();
            }
            QVERIFY(ed.modo());

            // A new page bound to "B", with a picture.
            ed.AdicionarPagina();
            // StationSql has only page 1, so a higher number shows that a page was added and is
            // now current.
            pagina = p.LabPag().toInt();
            QVERIFY(pagina > 1);
            {
                PageSettings ps(p, pd);
                QVERIFY(ps.Abre());
                ps.EscolheControlador(1);
                // The file answer must be queued before EscolheFigura asks for it.
                dialogs.expectFile(QDir(dir).filePath(QStringLiteral("origem.png")));
                QVERIFY(ps.EscolheFigura());
                QVERIFY(ps.OK());
            }
            QCOMPARE(pd.LabEstacao, QStringLiteral("Estação B"));
            // Two items: position 40 gives " %UR".
            {
                ItemEditor ie(p, pd);
                QVERIFY(ie.Abre());
                QVERIFY(ie.Adicionar(QStringLiteral("Umidade")));
                QCOMPARE(ie.Unidade, QStringLiteral(" %UR"));
                QVERIFY(ie.Adicionar(QStringLiteral("Limite")));
                ie.Fecha();
            }
            // A label of "Umidade".
            {
                // With no current object the new label inherits no relation, so its controller and
                // item are chosen by hand below.
                pd.ObjetoAtual.NoObjeto = 0;
                pd.ObjetoAtual.Modo = QStringLiteral("AddNew");
                LabelEditor le(p, pd);
                QVERIFY(le.Abre());
                le.EscolheControlador(1);
                QVERIFY(le.EscolheItem(QStringLiteral("Umidade")) >= 0);
                QVERIFY(le.OK());
                le.Fecha();
            }
            // A kind-1 command of parameter "Limite".
            {
                pd.ObjetoAtual.Modo = QStringLiteral("AddNew");
                CommandEditor ce(p, pd);
                QVERIFY(ce.Abre());
                ce.MudaTipoComando(1);
                ce.EscolheControlador(1);
                // 3 is the tag number of "Limite" in StationSql, not its position in a list.
                ce.EscolheParametro(3);
                QVERIFY(ce.OK());
                ce.Fecha();
            }
            // An animation of "Bomba" over a selected area.
            ed.PressionaFundo({150, 150});
            ed.MoveFundo({1650, 1050});
            ed.SoltaFundo();
            // The editor is supplied as a callback, which must be set before AdicionarAnimacao
            // runs it. It captures local objects by reference, so it may only be called within
            // this block.
            ed.editores.animacao = [&]() {
                AnimationEditor ae(p, pd, &ed);
                QVERIFY(ae.Abre());
                ae.setNaoRelacionar(false);
                ae.EscolheControlador(1);
                // Tag 1 is "Bomba", read from position 0, which the simulator holds at 1. That
                // value is what makes the animation run after the reading.
                ae.Tag = 1;
                ae.EscolheCond(1);
                ae.Aplicar(1);
                QVERIFY(ae.OK());
            };
            ed.AdicionarAnimacao();
            // The first animation is ImgAni[0], while Lab has an entry at index 0 before the first
            // label. One new label therefore makes its size 2 and is found at Lab[1].
            QCOMPARE(pd.ImgAni.size(), size_t(1));
            QCOMPARE(pd.Lab.size(), size_t(2));
            QCOMPARE(pd.CmdComando.size(), size_t(1));

            // A reading: the side panel, the label and the animation follow.
            // It comes while the label editor is open: its live edits stay.
            pd.ObjetoAtual.Modo = QStringLiteral("Edit");
            pd.MostraInfoObjeto(PageDisplay::Rotulo, 1);
            LabelEditor le(p, pd);
            QVERIFY(le.Abre());
            // A live edit that is not confirmed. It must still be 3000 after Desliga and a whole
            // reading, while the label's caption does follow the new value.
            le.setLeft(3000);
            ed.Desliga();
            Ciclo &ciclo = com.ciclo();
            ciclo.CmdLeQDV_Click();
            // The wait keeps the event loop running, which the timers and the port need. The
            // reading is over only when the list and the message are empty and nothing is in
            // progress; the limit is a minute because the clock is real.
            QVERIFY(QTest::qWaitFor([&] { return ciclo.List1.isEmpty() && ciclo.Label7.isEmpty() && !ciclo.emAndamento(); },
                                    60000));
            // Any occurrence logged during the reading fails the test, and the joined list is
            // printed to show which one.
            QVERIFY2(p.ListOcorrencias.isEmpty(), qPrintable(p.ListOcorrencias.join(QLatin1Char('|'))));
            QCOMPARE(pd.Lab[1].Left, 3000.0);
            le.Fecha();
            // "Umidade" was added first, so it heads the side panel. The label is tied to the same
            // tag and must show the same text, unit included.
            QCOMPARE(pd.LabVarRef[0], QStringLiteral("Umidade"));
            QVERIFY2(pd.LabVarVal[0].contains(QStringLiteral("%UR")), qPrintable(pd.LabVarVal[0]));
            QCOMPARE(pd.Lab[1].Caption, pd.LabVarVal[0]);
            // Variable 1 is 1: the animation runs.
            QCOMPARE(CampoCsv(pd.ImgAni[0].Tag, 1), QStringLiteral("T"));
            // A dragged label keeps its place.
            ed.Solta(PageDisplay::Rotulo, 1, 4500, 1500);
        }
        {
            // A new Principal on the same folder, without communication, so nothing live is left
            // from the first session.
            std::unique_ptr<Principal> principal = openPrincipal(clock, dialogs, dir);
            Principal &p = *principal;
            PageDisplay pd(p);
            PageEditing ed(p, pd);
            pd.IrPara(pagina);
            QCOMPARE(pd.Lab.size(), size_t(2));
            QCOMPARE(pd.Lab[1].Left, 4500.0);
            // Removing the page leaves the first page of "B" whole.
            dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma remover esta página?"));
            // The removal asks for confirmation and then returns to page 1. That page is bound to
            // the same controller, so its side panel must still list both items added while the
            // removed page was shown.
            ed.RemoverPagina();
            QCOMPARE(p.LabPag(), QStringLiteral("1"));
            QCOMPARE(pd.LabVarRef[0], QStringLiteral("Umidade"));
            QCOMPARE(pd.LabVarRef[1], QStringLiteral("Limite"));
            QVERIFY(dialogs.done());
        }
        // The simulator is asked to end and killed if it has not done so after three seconds. A
        // check that fails earlier returns before this point, and the QProcess destructor then
        // kills it.
        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
    }
};

QTEST_MAIN(TestPageEditingEndToEnd)
#include "tst_pageediting_e2e.moc"
