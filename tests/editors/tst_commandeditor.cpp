#include "editors/commandeditor.h"
#include "editors/forms/frmcomando.h"

#include "screen/pagedisplay.h"
#include "screen/screenfixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Page 1 (bound to controller 1) holds a page-move command (40, to page 3),
// a kind-1 command (41) for parameter tag 5 "Setpoint" and a figure (42)
// "Cm0.bmp". Tag 6 "Limite" is a parameter of controller 1 too.
const char *const CommandSql =
    "INSERT INTO \"Tag\" VALUES (5,1,1,'Setpoint','');\n"
    "INSERT INTO \"Tag\" VALUES (6,1,1,'Limite','');\n"
    "INSERT INTO \"Objeto\" VALUES (40,1,2,0,3);\n"
    "INSERT INTO \"Comando\" VALUES (40,0,3,'3','Vai','',100,100);\n"
    "INSERT INTO \"Objeto\" VALUES (41,1,2,5,1);\n"
    "INSERT INTO \"Comando\" VALUES (41,0,1,'1,2,7,0','Ajuste','',200,200);\n"
    "INSERT INTO \"Objeto\" VALUES (42,1,2,0,1);\n"
    "INSERT INTO \"Comando\" VALUES (42,1,0,'1,2,0,0','','Cm0.bmp',300,300);\n";

// s comes before pd so that it is destroyed after it: the display is built on the principal that s
// opened.
struct Station
{
    explicit Station(const QString &dir) : s(dir, QString::fromUtf8(CommandSql))
    {
        ok = s.ok && savePicture(QDir(dir).filePath(QStringLiteral("Cm0.bmp")), QSize(8, 8), Qt::red, "BMP");
        Principal &p = s.open();
        pd = std::make_unique<PageDisplay>(p);
        p.MostraPrimeiraPagina();
    }
    // Sets by hand what a selection on the page would leave for the editor. Abre() works from it,
    // so this call comes first.
    void edita(int no, int kind = PageDisplay::Botao)
    {
        pd->ObjetoAtual.Modo = QStringLiteral("Edit");
        pd->ObjetoAtual.NoObjeto = no;
        pd->ObjetoAtual.Tipo = kind;
        pd->ObjetoAtual.Indice = 0;
    }
    // Joins the two rows of a command as Tipo|TipoComando|Comando|Ocorrencia|Figura|NoRef|NoTag.
    // In SQL, joining with a NULL gives NULL, so the two columns that may be empty go through
    // ifnull; otherwise one missing figure would blank the whole result.
    QString stored(int no)
    {
        return s.value(QStringLiteral("SELECT c.\"Tipo\" || '|' || c.\"TipoComando\" || '|' || c.\"Comando\" || '|' ||"
                                      " ifnull(c.\"Ocorrencia\", '') || '|' || ifnull(c.\"Figura\", '') || '|' ||"
                                      " o.\"NoRef\" || '|' || o.\"NoTag\" FROM \"Comando\" c JOIN \"Objeto\" o"
                                      " ON o.\"NoObjeto\" = c.\"NoObjeto\" WHERE c.\"NoObjeto\" = ?"),
                       {no})
            .toString();
    }
    int objetos() { return s.value(QStringLiteral("SELECT count(*) FROM \"Objeto\"")).toInt(); }
    ScreenStation s;
    std::unique_ptr<PageDisplay> pd;
    bool ok = false;
};

} // namespace

class TestCommandEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kinds_data()
    {
        // campos holds the four fields joined by commas, ativos one digit per field for enabled or
        // not. An inactive field is emptied, yet counts as 0 in the preview: kind 2 has 1,2,, and
        // shows 1,2,0,0.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("campos");
        QTest::addColumn<QString>("ativos");
        QTest::addColumn<QString>("preview");
        QTest::newRow("0") << 0 << QStringLiteral("1,2,0,0") << QStringLiteral("1111") << QStringLiteral("1,2,0,0");
        QTest::newRow("1") << 1 << QStringLiteral("1,2,0,") << QStringLiteral("1110") << QStringLiteral("1,2,0,0");
        QTest::newRow("2") << 2 << QStringLiteral("1,2,,") << QStringLiteral("1100") << QStringLiteral("1,2,0,0");
        QTest::newRow("3") << 3 << QStringLiteral(",,,") << QStringLiteral("0000") << QStringLiteral("0,0,0,0");
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, campos);
        QFETCH(QString, ativos);
        QFETCH(QString, preview);
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        CommandEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmComando f(ed);
        f.findChild<QRadioButton *>(QStringLiteral("OptExec(%1)").arg(kind))->click();
        QCOMPARE(QStringList({ed.Campos[0], ed.Campos[1], ed.Campos[2], ed.Campos[3]}).join(QLatin1Char(',')), campos);
        QString a;
        for (bool b : ed.CampoAtivo)
            a += b ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(a, ativos);
        QCOMPARE(ed.Preview, preview);
        // The grey of a disabled box.
        auto *w = f.findChild<QLineEdit *>(QStringLiteral("TxtCmdW"));
        QCOMPARE(w->palette().color(QPalette::Base), kind == 0 ? QColor(Qt::white) : QColor(224, 224, 224));
        // Kind 3 has no active field to type in. The refused characters have a meaning where the
        // fields end up: a comma separates them in the stored command, and a quote would end the
        // text in a script line. A refusal keeps the old value, so the preview begins -5,2.
        if (kind <= 2) {
            QVERIFY(ed.setCampo(0, QStringLiteral("-5")));
            QVERIFY(!ed.setCampo(1, QStringLiteral("2,9")));
            QVERIFY(!ed.setCampo(1, QStringLiteral("\"")));
            QCOMPARE(ed.Preview.section(QLatin1Char(','), 0, 1), QStringLiteral("-5,") + ed.Campos[1]);
        }
    }

    // The kind already chosen, clicked again, keeps the command typed;
    // another kind resets it.
    void reclickedKindKeepsTheCommand_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("outro"); // -1: the same kind again
        QTest::addColumn<QString>("guardado");
        QTest::newRow("total, again") << 0 << -1 << QStringLiteral("0|0|1,2,5,7");
        QTest::newRow("total, then value") << 0 << 1 << QStringLiteral("0|1|1,2,0,0");
        QTest::newRow("script, again") << 4 << -1 << QStringLiteral("0|4|Bloco_1:\r\nFim Bloco");
    }
    void reclickedKindKeepsTheCommand()
    {
        QFETCH(int, kind);
        QFETCH(int, outro);
        QFETCH(QString, guardado);
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        CommandEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmComando f(ed);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        const auto opcao = [&](int k) {
            auto *r = f.findChild<QRadioButton *>(QStringLiteral("OptExec(%1)").arg(k));
            QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
        };
        opcao(kind);
        QCOMPARE(ed.TipoComando, kind);
        QTabBar *abas = f.findChild<QTabWidget *>(QStringLiteral("SSTab1"))->tabBar();
        QTest::mouseClick(abas, Qt::LeftButton, {}, abas->tabRect(1).center());
        if (kind == 4) {
            auto *script = f.findChild<QPlainTextEdit *>(QStringLiteral("TxtScript"));
            script->setFocus();
            QTest::keyClick(script, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(script, Qt::Key_Delete);
            QTest::keyClicks(script, QStringLiteral("Bloco_1:"));
            QTest::keyClick(script, Qt::Key_Return);
            QTest::keyClicks(script, QStringLiteral("Fim Bloco"));
        } else {
            for (const char *nome : {"TxtCmdT", "TxtCmdW"}) {
                auto *e = f.findChild<QLineEdit *>(QString::fromLatin1(nome));
                e->setFocus();
                QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(e, nome[6] == 'T' ? QStringLiteral("5") : QStringLiteral("7"));
            }
            QCOMPARE(ed.Preview, QStringLiteral("1,2,5,7"));
        }
        QTest::mouseClick(abas, Qt::LeftButton, {}, abas->tabRect(0).center());
        opcao(outro < 0 ? kind : outro);
        auto *ok = f.findChild<QPushButton *>(QStringLiteral("CmdOK"));
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QVERIFY(st.s.dialogs.done());
        const int no = st.s.value(QStringLiteral("SELECT max(\"NoObjeto\") FROM \"Objeto\"")).toInt();
        QCOMPARE(st.stored(no).section(QLatin1Char('|'), 0, 2), guardado);
    }

    void scriptTemplate()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        st.pd->IrPara(2); // unbound: no controller
        CommandEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QCOMPARE(ed.Controlador, 0);
        ed.MudaTipoComando(4);
        // Without a controller the script carries the word CONTROLADOR in its place. Choosing one
        // must put the title in both lines, and this title, Poço, Norte, has a comma of its own
        // that stays inside the quotes.
        QCOMPARE(ed.Script, QStringLiteral("Bloco_1:\r\n  Função: Comandos\r\n    Enviar (\"CONTROLADOR\",\"1,2,0,0\")\r\n"
                                           "    Atualizar (\"CONTROLADOR\")\r\n  Fim Função\r\nFim Bloco\r\n"));
        ed.EscolheControlador(1);
        QVERIFY(ed.Script.contains(QStringLiteral("Enviar (\"Poço, Norte\"")));
        QVERIFY(ed.Script.contains(QStringLiteral("Atualizar (\"Poço, Norte\")")));
        // Kinds 0 to 2 need a controller.
        ed.MudaTipoComando(0);
        // Undoes the choice made above, so that OK() meets a kind that needs a controller and has
        // none; the count of 3 then shows that the refusal stored nothing.
        ed.Controlador = 0;
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("controlador"));
        QVERIFY(!ed.OK());
        QVERIFY(st.s.dialogs.done());
        QCOMPARE(st.objetos(), 3);
    }

    void keptTargetAndTag()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        {
            st.edita(40);
            CommandEditor ed(*st.s.principal, *st.pd);
            QVERIFY(ed.Abre());
            QCOMPARE(ed.TipoComando, 3);
            QCOMPARE(ed.PaginaAlvo, 3);
            QVERIFY(ed.OK());
        }
        QCOMPARE(st.stored(40), QStringLiteral("0|3|3|Vai||3|0"));
        {
            st.edita(41);
            CommandEditor ed(*st.s.principal, *st.pd);
            QVERIFY(ed.Abre());
            QCOMPARE(ed.Parametro, 5);
            QCOMPARE(ed.Parametros.size(), 2);
            QCOMPARE(ed.Campos[2], QStringLiteral("7"));
            ed.Ocorrencia.clear(); // an emptied occurrence clears it
            QVERIFY(ed.OK());
        }
        // replace() turns the four bars into three, because two empty columns need just three
        // separators: the text compared is 0|1|1,2,7,0|||1|5. The 7 and tag 5 have survived the
        // edit.
        QCOMPARE(st.stored(41), QStringLiteral("0|1|1,2,7,0||||1|5").replace(QStringLiteral("||||"), QStringLiteral("|||")));
        // A page move without a target page.
        st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        CommandEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        ed.MudaTipoComando(3);
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok,
                                   QStringLiteral("A página para onde deverá mover o comando\nnão foi especificada corretamente!"));
        QVERIFY(!ed.OK());
        QVERIFY(st.s.dialogs.done());
    }

    void newCommandStoredOnlyByOk()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        {
            st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
            CommandEditor ed(*st.s.principal, *st.pd);
            QVERIFY(ed.Abre());
            QCOMPARE(ed.Controlador, 1);
            ed.Fecha();
        }
        QCOMPARE(st.objetos(), 3);
        st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        CommandEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        ed.Tipo = 1; // a figure without a picture is a push button
        QVERIFY(ed.OK());
        const int no = st.s.value(QStringLiteral("SELECT max(\"NoObjeto\") FROM \"Objeto\"")).toInt();
        QCOMPARE(st.stored(no), QStringLiteral("0|2|1,2,0,0|||1|0"));
        QCOMPARE(st.s.value(QStringLiteral("SELECT \"Left\" || ',' || \"Top\" FROM \"Comando\" WHERE \"NoObjeto\" = ?"), {no}).toString(),
                 QStringLiteral("20.0,20.0"));
    }

    void figure()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        const QDir d(tmp.path());
        // A picture in a folder with a dot in its name.
        QVERIFY(d.mkpath(QStringLiteral("fig.v2")));
        // The extension must come from the last dot: taken from the first one it would be
        // v2/nova.png, and the copy could not be named Cm0.png.
        const QString fonte = d.filePath(QStringLiteral("fig.v2/nova.png"));
        QVERIFY(savePicture(fonte, QSize(10, 10), Qt::green));
        {
            // Closed without OK: the old figure stays, the new copy goes.
            st.edita(42, PageDisplay::Figura);
            CommandEditor ed(*st.s.principal, *st.pd);
            QVERIFY(ed.Abre());
            st.s.dialogs.expectFile(fonte);
            // The copy takes the base name of the figure it replaces and the extension of the new
            // file, so Cm0.png can lie beside Cm0.bmp until the user decides.
            QVERIFY(ed.Procurar());
            QCOMPARE(ed.Figura, QStringLiteral("Cm0.png"));
            QVERIFY(QFile::exists(d.filePath(QStringLiteral("Cm0.png"))));
            QVERIFY(QFile::exists(d.filePath(QStringLiteral("Cm0.bmp"))));
            ed.Fecha();
            QVERIFY(!QFile::exists(d.filePath(QStringLiteral("Cm0.png"))));
        }
        QCOMPARE(st.stored(42), QStringLiteral("1|0|1,2,0,0||Cm0.bmp|1|0"));
        st.edita(42, PageDisplay::Figura);
        CommandEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        // An unreadable picture: a message, nothing replaced.
        QFile bad(d.filePath(QStringLiteral("bad.bmp")));
        // bad.bmp has the extension of the current figure, so a copy made before the picture was
        // read would land on Cm0.bmp and destroy it.
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
        bad.close();
        st.s.dialogs.expectFile(bad.fileName());
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi possível ler a figura"));
        QVERIFY(!ed.Procurar());
        st.s.dialogs.expectFile(fonte);
        QVERIFY(ed.Procurar());
        QVERIFY(ed.OK());
        QVERIFY(st.s.dialogs.done());
        QCOMPARE(st.stored(42), QStringLiteral("1|0|1,2,0,0||Cm0.png|1|0"));
        // With the new name stored by OK(), the old file is gone. Cm0.png now belongs to the
        // command, and Fecha() must no longer treat it as a copy to take back.
        QVERIFY(!QFile::exists(d.filePath(QStringLiteral("Cm0.bmp"))));
        ed.Fecha();
        QVERIFY(QFile::exists(d.filePath(QStringLiteral("Cm0.png"))));
    }
};

QTEST_MAIN(TestCommandEditor)
#include "tst_commandeditor.moc"
