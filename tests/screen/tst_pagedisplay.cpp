#include "screen/pagedisplay.h"

#include "core/files.h"
#include "core/helpers.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/store.h"
#include "screen/displayitems.h"
#include "screen/occurrences.h"
#include "screenfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestPageDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundPage()
    {
        // The folder is declared first so that it is destroyed last, after the display and the
        // station that use files in it. The other tests keep the same order.
        QTemporaryDir tmp;
        ScreenStation s(tmp.path());
        QVERIFY(s.ok);
        Principal &p = s.open();
        // The display fills itself when Principal shows a page, with no call on the display, so it
        // has to exist before MostraPrimeiraPagina runs.
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        QCOMPARE(pd.LabEstacao, QStringLiteral("Página A"));
        QCOMPARE(pd.LabT_Estacao, QStringLiteral("Poço, Norte"));
        QCOMPARE(pd.LabT_Fone, QStringLiteral("Local"));
        QCOMPARE(pd.LabData, QStringLiteral("05/03/2024 as 14:07"));
        QVERIFY(!pd.Picture1.isNull());
        QCOMPARE(pd.Picture1.size(), QSize(320, 240));
        // A page bound to a controller enables all six File entries; unboundPage() checks which of
        // them go off again.
        QCOMPARE(pd.Menus.Arquivo, (std::array<bool, 6>{true, true, true, true, true, true}));
        QVERIFY(pd.Menus.SobreQDV && pd.Menus.CmdLeQDV && pd.Menus.Terminal && pd.Menus.Graficos);
        QString descr;
        QVERIFY(pd.DescricaoControlador(&descr));
        QCOMPARE(descr, QStringLiteral("Poço profundo"));
    }

    void unboundPage()
    {
        QTemporaryDir tmp;
        ScreenStation s(tmp.path());
        QVERIFY(s.ok);
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        // The argument 0 moves forward, here from page 1 to page 2. Starting from a bound page
        // matters: its telephone, date, picture and menus must be cleared, not merely never set.
        pd.PassaPagina(0);
        QCOMPARE(p.LabPag(), QStringLiteral("2"));
        QCOMPARE(pd.LabEstacao, QStringLiteral("Página B"));
        QCOMPARE(pd.LabT_Estacao, QStringLiteral("Página não vinculada a uma estação"));
        QCOMPARE(pd.LabT_Fone, QString());
        QCOMPARE(pd.LabData, QString());
        QVERIFY(pd.Picture1.isNull());
        // "E&nviar Comandos Especiais" keeps its state.
        QCOMPARE(pd.Menus.Arquivo, (std::array<bool, 6>{false, false, true, false, false, false}));
        QVERIFY(!pd.Menus.SobreQDV && !pd.Menus.CmdLeQDV && !pd.Menus.CmdMovReg2 && !pd.Menus.SSCommand1_0);
        QVERIFY(!p.SSCommand1[0].enabled);
        // Without a controller the answer is false, and a null pointer is accepted for the
        // description.
        QVERIFY(!pd.DescricaoControlador(nullptr));
    }

    void pageWithoutReadingOrObjects()
    {
        QTemporaryDir tmp;
        ScreenStation s(tmp.path());
        QVERIFY(s.ok);
        Principal &p = s.open();
        PageDisplay pd(p);
        // IrPara takes the page number itself, so page 3 is shown without passing through pages 1
        // and 2.
        pd.IrPara(3);
        QCOMPARE(p.LabPag(), QStringLiteral("3"));
        QCOMPARE(pd.LabT_Estacao, QStringLiteral("Reservatório"));
        // No DataUL: no date; a modem controller without a telephone: none shown.
        QCOMPARE(pd.LabData, QString());
        QCOMPARE(pd.LabT_Fone, QString());
        // Slot 0 of Lab exists even on a page without label objects, so the size is 1 and the
        // highest index is 0. The other lists are really empty and report -1.
        QCOMPARE(pd.Lab.size(), size_t(1));
        QVERIFY(pd.CmdComando.empty() && pd.Image1.empty() && pd.ImgAni.empty());
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Rotulo], 0);
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Botao], -1);
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Figura], -1);
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Animacao], -1);
        QCOMPARE(pd.LabVarRef[0], QString());
        // The scroll range never shrinks below one position, even with nothing to list.
        QCOMPARE(pd.VScroll1Max, 1);
    }

    // The panel has eight rows and its scroll position counts from 1. Up to eight items leave a
    // maximum of 1; nine give 9 - 8 + 1 = 2, and position 2 shows items 2 to 9.
    void sidePanel_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("none") << 0 << 1 << 1 << QStringList();
        QTest::newRow("one") << 1 << 1 << 1 << QStringList{"T1=v1"};
        QTest::newRow("eight") << 8 << 1 << 1
                               << QStringList{"T1=v1", "T2=Sem Reg.", "T3=v3", "T4=Sem Reg.", "T5=v5", "T6=Sem Reg.",
                                              "T7=v7", "T8=Sem Reg."};
        QTest::newRow("nine at 1") << 9 << 1 << 2
                                   << QStringList{"T1=v1", "T2=Sem Reg.", "T3=v3", "T4=Sem Reg.", "T5=v5",
                                                  "T6=Sem Reg.", "T7=v7", "T8=Sem Reg."};
        QTest::newRow("nine at 2") << 9 << 2 << 2
                                   << QStringList{"T2=Sem Reg.", "T3=v3", "T4=Sem Reg.", "T5=v5", "T6=Sem Reg.",
                                                  "T7=v7", "T8=Sem Reg.", "T9=v9"};
    }
    void sidePanel()
    {
        QFETCH(int, items);
        QFETCH(int, scroll);
        QFETCH(int, maximum);
        QFETCH(QStringList, rows);
        // Items of controller 1 with tags 11.., every second one never computed;
        // an item of controller 2 that the page does not list.
        QString sql;
        // Item i gets tag 10 + i and object 100 + i, so item 3 is tag 13 and object 103, titled
        // T3. The offsets keep these rows apart from the tags and objects used elsewhere in the
        // test.
        for (int i = 1; i <= items; ++i) {
            sql += QStringLiteral("INSERT INTO \"Tag\" VALUES (%1,1,0,'T%2','');\n").arg(10 + i).arg(i);
            sql += QStringLiteral("INSERT INTO \"TipoQDV\" VALUES (1,%1,0,%2,'',NULL);\n").arg(10 + i).arg(i + 1);
            // The second value is the page, so these objects sit on page 2 although page 1 is
            // shown. They are listed all the same, because the panel goes by the controller of the
            // tag and not by the page of the object.
            sql += QStringLiteral("INSERT INTO \"Objeto\" VALUES (%1,2,1,%2,0);\n").arg(100 + i).arg(10 + i);
            // Odd items get a text such as 'v3'. Items 2 and 6 get an empty string, and 4 and 8
            // get NULL, so both forms of a missing value must come out as "Sem Reg.".
            sql += QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (%1,%2);\n")
                       .arg(100 + i)
                       .arg(i % 2 ? QStringLiteral("'v%1'").arg(i) : (i % 4 ? QStringLiteral("''") : QStringLiteral("NULL")));
        }
        // Object 99 is on page 1, but its tag belongs to the other controller. If the panel chose
        // by page, 'outro' would turn up in the rows.
        sql += QStringLiteral("INSERT INTO \"Objeto\" VALUES (99,1,1,3,0);\n"
                              "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (99,'outro');\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        QCOMPARE(pd.VScroll1Min, 1);
        QCOMPARE(pd.VScroll1Max, maximum);
        pd.setVScroll1(scroll);
        QStringList shown;
        // Rows beyond the last item have an empty title and are skipped, so the case without items
        // compares two empty lists.
        for (int r = 0; r < 8; ++r)
            if (!pd.LabVarRef[size_t(r)].isEmpty())
                shown << pd.LabVarRef[size_t(r)] + QLatin1Char('=') + pd.LabVarVal[size_t(r)];
        QCOMPARE(shown, rows);
    }

    // Labels take their text from a display item with the same tag, and that item may be on
    // another page, as object 5 on page 3 shows. Label 14 is on page 2 and must not be loaded.
    void labels()
    {
        // Label 10: tag 1, two display items of it (the first one's text is
        // shown, trimmed); label 11: tag 2 with no display item; label 12: a
        // tag whose controller is not registered (not shown); label 13: a
        // tag whose item was never computed.
        const QString sql = QStringLiteral(
            "INSERT INTO \"Objeto\" VALUES (5,3,1,1,0);\n"
            "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (5,'  12,5 m  ');\n"
            "INSERT INTO \"Objeto\" VALUES (6,1,1,1,0);\n"
            "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (6,'outro');\n"
            "INSERT INTO \"Objeto\" VALUES (7,1,1,3,0);\n"
            "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (7,NULL);\n"
            "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
            "INSERT INTO \"Labels\" VALUES (10,1440,2880,1500,300,'Arial',9,255,16777215,1,0,0,1,0,1);\n"
            "INSERT INTO \"Objeto\" VALUES (11,1,5,2,0);\n"
            "INSERT INTO \"Labels\" VALUES (11,0,0,900,240,'Arial',8,0,0,0,0,0,0,1,0);\n"
            "INSERT INTO \"Objeto\" VALUES (12,1,5,4,0);\n"
            "INSERT INTO \"Labels\" VALUES (12,0,0,900,240,'Arial',8,0,0,0,0,0,0,1,0);\n"
            "INSERT INTO \"Objeto\" VALUES (13,1,5,3,0);\n"
            "INSERT INTO \"Labels\" VALUES (13,0,0,900,240,'Arial',8,0,0,0,0,0,0,1,0);\n"
            "INSERT INTO \"Objeto\" VALUES (14,2,5,1,0);\n"
            "INSERT INTO \"Labels\" VALUES (14,0,0,900,240,'Arial',8,0,0,0,0,0,0,1,0);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        // Four entries are slot 0 plus labels 10, 11 and 13. Label 12 is dropped, so label 13
        // moves up to index 3: an index in Lab does not follow the object number.
        QCOMPARE(pd.Lab.size(), size_t(4));
        QCOMPARE(pd.Lab[0].Caption, QStringLiteral("Sem Reg."));
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Rotulo], 3);
        const Etiqueta &a = pd.Lab[1];
        // The tag text carries what later steps need: object, tag, station, controller and tag
        // name. Texts are quoted because they may contain commas.
        QCOMPARE(a.Tag, QStringLiteral("10,1,\"Poço, Norte\",1,\"Nível\",,,"));
        // The station's comma stays inside field 3.
        QCOMPARE(CampoCsv(a.Tag, 3), QStringLiteral("Poço, Norte"));
        // Fields count from 1 and quoted commas do not split. A plain split would cut the station
        // in two and push "Nível" to field 6.
        QCOMPARE(CampoCsv(a.Tag, 5), QStringLiteral("Nível"));
        QCOMPARE(a.Caption, QStringLiteral("12,5 m"));
        QCOMPARE(a.Top, 1440.0);
        QCOMPARE(a.Left, 2880.0);
        QCOMPARE(a.Width, 1500.0);
        QCOMPARE(a.Height, 300.0);
        QVERIFY(a.Negrito && a.Borda && a.Centrado && !a.Transparente && !a.Italico);
        QCOMPARE(pd.Lab[2].Caption, QStringLiteral("Sem Reg."));
        QCOMPARE(CampoCsv(pd.Lab[2].Tag, 1), QStringLiteral("11"));
        QCOMPARE(pd.Lab[3].Caption, QStringLiteral("Sem Reg."));
        // A page can carry a label for a station other than its own; here page 1 belongs to "Poço,
        // Norte".
        QCOMPARE(CampoCsv(pd.Lab[3].Tag, 3), QStringLiteral("Reservatório"));

        // The index is the position in Lab, and the object number is taken from that entry: index
        // 1 gives object 10. The call both writes the Info panel and records the current object.
        pd.MostraInfoObjeto(PageDisplay::Rotulo, 1);
        QCOMPARE(p.panels().text(QStringLiteral("Info")), QStringLiteral("Poço, Norte --> Nível"));
        QCOMPARE(pd.ObjetoAtual.NoObjeto, 10);
        QCOMPARE(pd.ObjetoAtual.Indice, 1);
        QCOMPARE(pd.ObjetoAtual.Tipo, int(PageDisplay::Rotulo));
    }

    // The second value of a Comando row decides the list: 0 makes a button, 1 makes a figure. Each
    // list has its own indexes, so objects 23 and 24 are figures 0 and 1, not 3 and 4.
    void commands()
    {
        // 20: a button for controller 1 and tag 1 (send); 21: a button whose
        // controller is not registered (ask a value); 22: a page move to page
        // 3; 23: a figure whose file is missing (script); 24: a figure on file.
        const QString sql = QStringLiteral(
            "INSERT INTO \"Objeto\" VALUES (20,1,2,1,1);\n"
            "INSERT INTO \"Comando\" VALUES (20,0,0,'5,1,0,0','',NULL,300,450);\n"
            "INSERT INTO \"Objeto\" VALUES (21,1,2,1,9);\n"
            "INSERT INTO \"Comando\" VALUES (21,0,1,'7,A,0,0','',NULL,600,450);\n"
            "INSERT INTO \"Objeto\" VALUES (22,1,2,0,3);\n"
            "INSERT INTO \"Comando\" VALUES (22,0,3,'3','',NULL,900,450);\n"
            "INSERT INTO \"Objeto\" VALUES (23,1,2,0,1);\n"
            "INSERT INTO \"Comando\" VALUES (23,1,4,'MSG \"a, b\"','','falta.bmp',1200,450);\n"
            "INSERT INTO \"Objeto\" VALUES (24,1,2,2,1);\n"
            "INSERT INTO \"Comando\" VALUES (24,1,2,'8,B,1,0','','FIGURA.PNG',1500,450);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        // The file is saved in lower case while the row says FIGURA.PNG, so the name has to be
        // matched without regard to case.
        QVERIFY(savePicture(QDir(tmp.path()).filePath(QStringLiteral("figura.png")), QSize(20, 10), Qt::red));
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        QCOMPARE(pd.CmdComando.size(), size_t(3));
        QCOMPARE(pd.Image1.size(), size_t(2));
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Botao], 2);
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Figura], 1);
        // The last field is the page title. For a page move it is the title of the target instead,
        // so object 22 ends with "Página C".
        QCOMPARE(pd.CmdComando[0].Tag, QStringLiteral("20,1,\"Poço, Norte\",1,\"Nível\",0,\"5,1,0,0\",\"Página A\""));
        // Controller 9 is not registered, so the controller and tag numbers become 0 and their
        // names stay empty. The button itself is still loaded, unlike a label in the same
        // situation.
        QCOMPARE(pd.CmdComando[1].Tag, QStringLiteral("21,0,,0,,1,\"7,A,0,0\",\"Página A\""));
        QCOMPARE(pd.CmdComando[2].Tag, QStringLiteral("22,0,,0,,3,\"3\",\"Página C\""));
        QCOMPARE(pd.CmdComando[0].Top, 300.0);
        QCOMPARE(pd.CmdComando[0].Left, 450.0);
        // A missing figure stays on the page without a picture.
        QCOMPARE(pd.Image1[0].Figura, QString());
        QVERIFY(pd.Image1[0].Imagem.isNull());
        QCOMPARE(pd.Image1[1].Imagem.size(), QSize(20, 10));

        // The text depends on the kind of command. A send names the station and the quoted
        // command; a command that asks for a value names station and tag, which are both empty for
        // object 21.
        QCOMPARE(pd.InfoComando(PageDisplay::Botao, 0), QStringLiteral("Comando para Poço, Norte -> \"5,1,0,0\""));
        QCOMPARE(pd.InfoComando(PageDisplay::Botao, 1), QStringLiteral("Comando para  --> "));
        QCOMPARE(pd.InfoComando(PageDisplay::Botao, 2), QStringLiteral("Move página para Página C"));
        QCOMPARE(pd.InfoComando(PageDisplay::Figura, 0), QStringLiteral("Comando por Script"));
        QCOMPARE(pd.InfoComando(PageDisplay::Figura, 1), QStringLiteral("Comando para Poço, Norte -> \"8,B,1,0\""));

        QSignalSpy clicks(&pd, &PageDisplay::comandoClicado);
        pd.ClicaComando(PageDisplay::Figura, 0);
        // There are only three buttons, so index 7 is out of range and must emit nothing. The
        // count of 1 comes from the figure click alone.
        pd.ClicaComando(PageDisplay::Botao, 7);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), int(PageDisplay::Figura));
    }

    void quotedNamesInDescriptors()
    {
        // Controller 1 and tag 1 renamed with quotes and commas; a "Solicitar
        // Valor" button, a label and an animation of that tag.
        const QString sql = QStringLiteral(
            "UPDATE \"QDV\" SET \"Localização\" = 'Poço \"A\", norte' WHERE \"NoQDV\" = 1;\n"
            "UPDATE \"Tag\" SET \"TituloTag\" = 'Nível \"B\", alto' WHERE \"NoTag\" = 1;\n"
            "INSERT INTO \"Objeto\" VALUES (20,1,2,1,1);\n"
            "INSERT INTO \"Comando\" VALUES (20,0,1,'1,2,3,0','',NULL,300,450);\n"
            "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
            "INSERT INTO \"Labels\" VALUES (10,0,0,900,240,'Arial',8,0,0,0,0,0,0,1,0);\n"
            "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (30,150,300,1,0,0,50,0,0,0,0,0,0,1,0,0);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        QVERIFY(savePicture(QDir(tmp.path()).filePath(QStringLiteral("AN1.BMP")), QSize(40, 20), Qt::blue, "BMP"));
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        const QString local = QStringLiteral("Poço \"A\", norte");
        const QString titulo = QStringLiteral("Nível \"B\", alto");
        QCOMPARE(pd.CmdComando.size(), size_t(1));
        const QString &cmd = pd.CmdComando[0].Tag;
        QCOMPARE(CampoCsv(cmd, 3), local);
        QCOMPARE(CampoCsv(cmd, 5), titulo);
        QCOMPARE(CampoCsv(cmd, 6), QStringLiteral("1"));
        QCOMPARE(CampoCsv(cmd, 7), QStringLiteral("1,2,3,0"));
        QCOMPARE(CampoCsv(cmd, 8), QStringLiteral("Página A"));
        QCOMPARE(pd.InfoComando(PageDisplay::Botao, 0), QStringLiteral("Comando para ") + local + QStringLiteral(" --> ") + titulo);
        pd.MostraInfoObjeto(PageDisplay::Rotulo, 1);
        QCOMPARE(p.panels().text(QStringLiteral("Info")), local + QStringLiteral(" --> ") + titulo);
        QCOMPARE(pd.ObjetoAtual.NoObjeto, 10);
        QCOMPARE(pd.ImgAni.size(), size_t(1));
        pd.MostraInfoObjeto(PageDisplay::Animacao, 0);
        QCOMPARE(p.panels().text(QStringLiteral("Info")), local + QStringLiteral(" --> ") + titulo);
        QCOMPARE(pd.ObjetoAtual.NoObjeto, 30);
    }

    // The first field of an animation's tag text is T or F for running or still, or the frame
    // number for a static one. Object, station, tag name, controller and tag number follow.
    void animationDescriptors()
    {
        // 30: running (ativo); 31: still; 32: static at frame 3, not related;
        // 33: its tag's controller is not registered; 34: its strip is missing;
        // 35: "Manter Sempre ativado".
        const QString sql = QStringLiteral(
            "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (30,150,300,1,0,0,50,0,0,0,0,0,0,1,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (31,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (31,0,0,1,0,0,50,0,0,0,0,0,0,0,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (32,1,3,2,0);\n"
            "INSERT INTO \"Animação\" VALUES (32,0,0,1,1,0,0,0,0,0,0,0,0,0,3,1);\n"
            "INSERT INTO \"Objeto\" VALUES (33,1,3,4,0);\n"
            "INSERT INTO \"Animação\" VALUES (33,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (34,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (34,0,0,7,0,0,0,0,0,0,0,0,0,1,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (35,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (35,0,0,1,0,3,0,0,0,0,0,0,0,0,0,0);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        // Strip number 1 in the rows is looked up as AN1.BMP. No file exists for number 7, so
        // object 34 cannot be drawn.
        QVERIFY(savePicture(QDir(tmp.path()).filePath(QStringLiteral("AN1.BMP")), QSize(40, 20), Qt::blue, "BMP"));
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        // Six objects give five entries, because 34 is left out, and object 35 therefore ends up
        // at index 4.
        QCOMPARE(pd.ImgAni.size(), size_t(5));
        QCOMPARE(pd.ObjetoAtual.MaiorIndice[PageDisplay::Animacao], 4);
        QCOMPARE(pd.ImgAni[0].Tag, QStringLiteral("T,30,\"Poço, Norte\",\"Nível\",1,1,"));
        QCOMPARE(pd.ImgAni[1].Tag, QStringLiteral("F,31,\"Poço, Norte\",\"Nível\",1,1,"));
        // "False" in place of the station marks an animation that is not related to a controller;
        // the Info text checked further down depends on it.
        QCOMPARE(pd.ImgAni[2].Tag, QStringLiteral("3,32,\"False\",\"Vazão\",1,2,"));
        // An unregistered controller leaves the station and controller fields empty, but the
        // animation is kept and stays still.
        QCOMPARE(pd.ImgAni[3].Tag, QStringLiteral("F,33,,\"Órfão\",,4,"));
        // The row of object 35 has its active column at 0, yet it starts as T, since its condition
        // keeps it running.
        QCOMPARE(pd.ImgAni[4].Tag, QStringLiteral("T,35,\"Poço, Norte\",\"Nível\",1,1,"));
        QCOMPARE(pd.ImgAni[0].X, 150.0);
        QCOMPARE(pd.ImgAni[0].Y, 300.0);
        QCOMPARE(pd.ImgAni[0].Celula, 0);
        // A static animation is placed at its frame, not flashed to cell 0.
        QCOMPARE(pd.ImgAni[1].Celula, 0);
        // Frames count from 1 in the table and cells from 0 here, so frame 3 is cell 2.
        QCOMPARE(pd.ImgAni[2].Celula, 2);
        // The strip is 40 by 20 and a frame is half of it in each direction, 20 by 10.
        QCOMPARE(pd.ImgAni[0].Clip->quadros[0].size(), QSize(20, 10));
        // Every animation of one strip file shares its frames.
        QCOMPARE(pd.ImgAni[0].Clip.get(), pd.ImgAni[1].Clip.get());

        pd.MostraInfoObjeto(PageDisplay::Animacao, 2);
        QCOMPARE(p.panels().text(QStringLiteral("Info")), QStringLiteral("Animação não relacionada a um controlador"));
        QCOMPARE(pd.ObjetoAtual.NoObjeto, 32);
        pd.MostraInfoObjeto(PageDisplay::Animacao, 0);
        QCOMPARE(p.panels().text(QStringLiteral("Info")), QStringLiteral("Poço, Norte --> Nível"));
    }

    // The markers tell that the user has reached an end of the page list. PassaPagina takes 0 for
    // forward, 1 for back and 2 for the first page.
    void markers()
    {
        QTemporaryDir tmp;
        ScreenStation s(tmp.path());
        QVERIFY(s.ok);
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        // The spy is created after the first page is shown, so that load is not counted and the
        // expected number is 0.
        QSignalSpy loads(&pd, &PageDisplay::paginaChanged);
        // Back on the first page: the marker is set and nothing reloads.
        pd.PassaPagina(1);
        QVERIFY(pd.MarcaInicio);
        QCOMPARE(p.LabPag(), QStringLiteral("1"));
        pd.PassaPagina(1);
        QCOMPARE(loads.count(), 0);
        pd.PassaPagina(0);
        QVERIFY(!pd.MarcaInicio);
        QCOMPARE(p.LabPag(), QStringLiteral("2"));
        pd.PassaPagina(0);
        QCOMPARE(p.LabPag(), QStringLiteral("3"));
        // Reaching page 3 does not set the end marker by itself. It takes one more step forward,
        // which finds no further page and leaves page 3 in place.
        QVERIFY(!pd.MarcaFim);
        pd.PassaPagina(0);
        QVERIFY(pd.MarcaFim);
        QCOMPARE(p.LabPag(), QStringLiteral("3"));
        // The count is taken after the marker is set, so this checks only that a further step
        // forward does not reload the page.
        const int before = int(loads.count());
        pd.PassaPagina(0);
        QCOMPARE(loads.count(), before);
        pd.PassaPagina(1);
        QVERIFY(!pd.MarcaFim);
        QCOMPARE(p.LabPag(), QStringLiteral("2"));
        // Going straight to the first page sets the start marker at once, unlike arriving there
        // with a step back, which needs another try.
        pd.PassaPagina(2);
        QCOMPARE(p.LabPag(), QStringLiteral("1"));
        QVERIFY(pd.MarcaInicio && !pd.MarcaFim);
        // The go-to list clears both markers, unless navigation is off.
        QVERIFY(pd.SelecionaTela());
        QVERIFY(!pd.MarcaInicio && !pd.MarcaFim);
        pd.SSPanel10Enabled = false;
        QVERIFY(!pd.SelecionaTela());
        QCOMPARE(pd.ListaPaginas(),
                 (QList<QPair<int, QString>>{{1, QStringLiteral("Página A")}, {2, QStringLiteral("Página B")},
                                             {3, QStringLiteral("Página C")}}));
    }

    // A picture is shown only when its name leads to a file inside the station folder. Letter case
    // and backslashes may differ from the disk; paths that leave the folder or are absolute are
    // refused.
    void pictureNames_data()
    {
        QTest::addColumn<QString>("figura");
        QTest::addColumn<bool>("shown");
        QTest::newRow("other case") << "FUNDO.PNG" << true;
        QTest::newRow("backslash folder") << "Figuras\\Tela.png" << true;
        QTest::newRow("leaves the folder") << "../fora.png" << false;
        QTest::newRow("leaves through a folder") << "Figuras/../../fora.png" << false;
        QTest::newRow("absolute") << "ABS" << false;
        QTest::newRow("drive") << "C:\\fora.png" << false;
        QTest::newRow("missing") << "nada.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pictureNames()
    {
        QFETCH(QString, figura);
        QFETCH(bool, shown);
        QTemporaryDir tmp;
        // The station is a subfolder, so that fora.png can be a real file just outside it. The
        // "../fora.png" rows then fail because of where the file is, not because it is absent.
        const QString station = QDir(tmp.path()).filePath(QStringLiteral("estacao"));
        QDir().mkpath(QDir(station).filePath(QStringLiteral("figuras")));
        ScreenStation s(station);
        QVERIFY(s.ok);
        const QString outside = QDir(tmp.path()).filePath(QStringLiteral("fora.png"));
        QVERIFY(savePicture(outside, QSize(8, 8), Qt::red));
        QVERIFY(savePicture(QDir(station).filePath(QStringLiteral("figuras/tela.png")), QSize(8, 8), Qt::red));
        // The full path is known only at run time, so the data row holds a marker that is replaced
        // here.
        if (figura == QLatin1String("ABS"))
            figura = outside;
        Principal &p = s.open();
        QVERIFY(s.exec(QStringLiteral("UPDATE \"Pagina\" SET \"Figura\" = ? WHERE \"NoPag\" = 1"), {figura}));
        // The name was changed after the station was opened, so the page records are reopened to
        // pick it up before the page is shown.
        p.PaginaAtual.reopen();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        QCOMPARE(!pd.Picture1.isNull(), shown);
        QCOMPARE(!pd.FiguraPagina.isEmpty(), shown);
        // Both paths are made canonical, because the temporary folder may itself be reached
        // through a symbolic link and a comparison of the raw texts could then fail.
        if (shown)
            QVERIFY(QFileInfo(pd.FiguraPagina).canonicalFilePath().startsWith(QFileInfo(station).canonicalFilePath()));
    }

    // A picture that Qt cannot read must not stop the page from loading. The Info panel names the
    // file as it is spelled on disk, Planta.wmf, not as the table has it.
    void metafileNamedInInfo()
    {
        QTemporaryDir tmp;
        ScreenStation s(tmp.path());
        QVERIFY(s.ok);
        // The start of a placeable metafile: Qt has no reader for it.
        QFile wmf(QDir(tmp.path()).filePath(QStringLiteral("Planta.wmf")));
        QVERIFY(wmf.open(QIODevice::WriteOnly));
        wmf.write(QByteArray::fromHex("d7cdc69a000000000000e803e80301000000"));
        wmf.close();
        Principal &p = s.open();
        QVERIFY(s.exec(QStringLiteral("UPDATE \"Pagina\" SET \"Figura\" = 'planta.WMF' WHERE \"NoPag\" = 1")));
        p.PaginaAtual.reopen();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        QVERIFY(pd.Picture1.isNull());
        QVERIFY(p.panels().text(QStringLiteral("Info")).contains(QStringLiteral("Planta.wmf")));
        // The rest of the page loads.
        QCOMPARE(pd.LabEstacao, QStringLiteral("Página A"));
    }

    // The lookup goes by control name, with the index in brackets where there is one. The leading
    // blank is part of each text, and a name without a text gives an empty string.
    void fixedInfoTexts_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("LabVarVal") << "LabVarVal(3)" << " Valores registrados do QDV";
        QTest::newRow("LabVarRef") << "LabVarRef(0)" << " Título da variáveis ou parâmetros";
        QTest::newRow("LabEstacao") << "LabEstacao"
                                    << " De um duplo clique ou pressione a tecla F5 para acessar a listagem das "
                                       "estações/páginas";
        QTest::newRow("SSCommand1(2)") << "SSCommand1(2)" << " Ocorrência de eventos";
        QTest::newRow("CmdMoveTela(2)") << "CmdMoveTela(2)" << " Volta para a página inicial";
        QTest::newRow("unknown") << "Picture1" << "";
    }
    void fixedInfoTexts()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QCOMPARE(PageDisplay::InfoFixa(control), text);
    }

    // A finished reading of the page's controller refreshes the side panel,
    // the date, the animations and, at the end of the reading, the labels.
    void refreshAfterReading()
    {
        const QString sql = QStringLiteral(
            "INSERT INTO \"Objeto\" VALUES (5,1,1,1,0);\n"
            "INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"Unidade\") VALUES (5,0,' m');\n"
            "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
            "INSERT INTO \"Labels\" VALUES (10,0,0,900,240,'Arial',8,0,0,0,0,0,0,1,0);\n"
            "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (30,0,0,1,0,2,10,0,0,0,0,0,0,0,0,0);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        // The case differs from the AN1.BMP used in animationDescriptors(), and the strip must be
        // found all the same.
        QVERIFY(savePicture(QDir(tmp.path()).filePath(QStringLiteral("An1.Bmp")), QSize(40, 20), Qt::blue, "BMP"));
        Principal &p = s.open();
        Comunicacao com(p, std::make_unique<FakeSerialPort>(s.clock));
        PageDisplay pd(p, &com.ciclo());
        // The link runs both ways: the display gets the cycle, and the communication gets the
        // display to tell it about stored readings. The calculator of the values is set before the
        // page is shown.
        com.setPagina(&pd);
        OccurrenceLog log(p);
        DisplayItems itens(p, log);
        pd.setValores(&itens);
        p.MostraPrimeiraPagina();
        // The item has no stored text yet and the animation is still, which gives the starting
        // point for the changes checked below.
        QCOMPARE(pd.LabVarVal[0], QStringLiteral("Sem Reg."));
        QCOMPARE(CampoCsv(pd.ImgAni[0].Tag, 1), QStringLiteral("F"));
        QSignalSpy labels(&pd, &PageDisplay::etiquetasChanged);
        const QDateTime when(QDate(2024, 3, 6), QTime(9, 41, 30));
        // Storing the reading is the only trigger. The item of tag 1 takes 12.5 from it and adds
        // its unit ' m', giving "12.5 m"; the seconds of 09:41:30 are dropped from the date.
        com.store().GuardaUltimaLeitura(1, 0, QStringLiteral("12.5,3"), when);
        QCOMPARE(pd.LabVarVal[0], QStringLiteral("12.5 m"));
        QCOMPARE(pd.LabData, QStringLiteral("06/03/2024 as 09:41"));
        QCOMPARE(CampoCsv(pd.ImgAni[0].Tag, 1), QStringLiteral("T"));
        // The new state is also written to the table, not just to the tag text in memory.
        QCOMPARE(s.value(QStringLiteral("SELECT \"ativo\" FROM \"Animação\"")).toInt(), 1);
        // The labels wait for the end of the whole reading.
        QCOMPARE(labels.count(), 0);
        // The test reloads the labels itself, since storing one reading does not do it. Index 1 is
        // object 10, as slot 0 is not a label object.
        pd.CarregaEtiquetas();
        QCOMPARE(pd.Lab[1].Caption, QStringLiteral("12.5 m"));
        // A reading of another controller leaves the panel and the date alone.
        com.store().GuardaUltimaLeitura(2, 0, QStringLiteral("99"), when.addSecs(3600));
        QCOMPARE(pd.LabData, QStringLiteral("06/03/2024 as 09:41"));
        // The display is declared after the communication and so is destroyed before it. Unhooking
        // it here keeps the communication from holding a pointer to a dead object.
        com.setPagina(nullptr);
    }

    // Showing a bound page starts the refresh countdown when the general
    // settings ask for it; every page change stops it first.
    void refreshCountdown()
    {
        QTemporaryDir tmp;
        ScreenStation s(tmp.path());
        QVERIFY(s.ok);
        Principal &p = s.open();
        QVERIFY(s.exec(QStringLiteral("UPDATE \"Geral\" SET \"atualiza\" = 1")));
        // The general settings were read when the station was opened, so they are loaded again for
        // the change to count.
        p.CarregaGeral();
        Comunicacao com(p, std::make_unique<FakeSerialPort>(s.clock));
        PageDisplay pd(p, &com.ciclo());
        // A text is set first so that the empty Label4 checked below proves that showing the page
        // clears it.
        p.setLabel4(QStringLiteral("mensagem"));
        p.MostraPrimeiraPagina();
        QVERIFY(p.Timer6->isRunning());
        QCOMPARE(com.ciclo().Timer6Tag, QStringLiteral("10"));
        QCOMPARE(p.Label4(), QString());
        // Page 2 has no controller, so the countdown is stopped by the page change and not started
        // again.
        pd.PassaPagina(0);
        QVERIFY(!p.Timer6->isRunning());
    }
};

// No widgets are used here, so the tests run on a plain QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestPageDisplay)
#include "tst_pagedisplay.moc"
