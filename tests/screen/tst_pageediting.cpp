#include "screen/pageediting.h"

#include "core/statuspanels.h"
#include "screen/pagedisplay.h"
#include "screenfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Page 1 ("Página A", controller 1) holds one object of every kind and files:
// 10 a display item of "Nível", 11 a figure "Cm0.bmp", 12 an animation with
// strip 7, 13 a label, 14 a figure named "../x.bmp", 15 a figure "shared.bmp"
// that a figure of page 3 also uses, 16 a push button. Page 4 is bound to
// controller 1 too; page 3's picture is page 1's "fundo.png".
const char *const ObjetosSql =
    "UPDATE \"Pagina\" SET \"Figura\" = 'fundo.png' WHERE \"NoPag\" = 3;\n"
    "INSERT INTO \"Pagina\" VALUES (4,'Página D',0,1,'');\n"
    "INSERT INTO \"Objeto\" VALUES (10,1,1,1,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"UltimoReg\") VALUES (10,0,'12');\n"
    "INSERT INTO \"Objeto\" VALUES (11,1,2,0,1);\n"
    "INSERT INTO \"Comando\" VALUES (11,1,0,'1,2,0,0','','Cm0.bmp',100,100);\n"
    "INSERT INTO \"Objeto\" VALUES (12,1,3,1,0);\n"
    "INSERT INTO \"Animação\" (\"NoObjeto\",\"X\",\"Y\",\"bmp\",\"Tipo\",\"Cond\",\"VComp\",\"ativo\",\"NoCond\",\"NaoRelac\")"
    " VALUES (12,300,300,7,0,3,0,0,0,0);\n"
    "INSERT INTO \"Objeto\" VALUES (13,1,5,1,0);\n"
    "INSERT INTO \"Labels\" (\"NoObjeto\",\"Top\",\"Left\",\"Altura\",\"Largura\") VALUES (13,30,30,900,300);\n"
    "INSERT INTO \"Objeto\" VALUES (14,1,2,0,1);\n"
    "INSERT INTO \"Comando\" VALUES (14,1,0,'1,2,0,0','','../x.bmp',200,200);\n"
    "INSERT INTO \"Objeto\" VALUES (15,1,2,0,1);\n"
    "INSERT INTO \"Comando\" VALUES (15,1,0,'1,2,0,0','','shared.bmp',400,400);\n"
    "INSERT INTO \"Objeto\" VALUES (16,1,2,0,1);\n"
    "INSERT INTO \"Comando\" VALUES (16,0,0,'1,2,0,0','','',500,500);\n"
    "INSERT INTO \"Objeto\" VALUES (20,3,2,0,2);\n"
    "INSERT INTO \"Comando\" VALUES (20,1,0,'1,2,0,0','','shared.bmp',10,10);\n";

// A station with the objects above, its page display and its editing, already showing the first
// page. The editing mode starts off; tests that need it call liga() first.
struct Editing
{
    // The pictures are written before the station opens, and the first page is shown only once
    // both the display and the editing exist, so that neither misses it. A failed step leaves ok
    // false but the rest of the constructor still runs, which is why tests check ok themselves.
    // The picture x.bmp goes to the parent of the station's folder, where the name "../x.bmp" of
    // figure 14 leads.
    explicit Editing(const QString &dir) : s(dir, QString::fromUtf8(ObjetosSql))
    {
        const QDir d(dir);
        ok = s.ok && savePicture(d.filePath(QStringLiteral("Cm0.bmp")), QSize(8, 8), Qt::red, "BMP") &&
             savePicture(d.filePath(QStringLiteral("An7.Bmp")), QSize(40, 40), Qt::blue, "BMP") &&
             savePicture(d.filePath(QStringLiteral("shared.bmp")), QSize(8, 8), Qt::green, "BMP") &&
             d.mkpath(QStringLiteral("inner")) &&
             savePicture(QDir(dir + QStringLiteral("/..")).filePath(QStringLiteral("x.bmp")), QSize(8, 8), Qt::gray,
                         "BMP");
        Principal &p = s.open();
        pd = std::make_unique<PageDisplay>(p);
        ed = std::make_unique<PageEditing>(p, *pd);
        p.MostraPrimeiraPagina();
    }
    // Returns the mode as it stands right after the call, not the outcome of a wait. This holds
    // only while the toggle runs to its end inside the call, as it does with no autoriza set or
    // with recusa(), which never suspends. An autoriza that waits for the user would need the task
    // to be awaited instead.
    bool liga()
    {
        auto t = ed->AlternaModo();
        return ed->modo();
    }
    // toInt() turns a null or a text that is no number into 0, so an expected 0 is best asked
    // through count(*), which gives a row even when nothing matches.
    int count(const QString &sql, const QVariantList &b = {}) { return s.value(sql, b).toInt(); }

    // The order matters: members are destroyed from the last to the first, so the editing goes
    // before the display it refers to, and both go before the station that owns their Principal.
    ScreenStation s;
    bool ok = false;
    std::unique_ptr<PageDisplay> pd;
    std::unique_ptr<PageEditing> ed;
};

// An authorisation that says no at once, without suspending, so the caller has its answer before
// AlternaModo() returns.
QCoro::Task<bool> recusa() { co_return false; }

} // namespace

class TestPageEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows the mode through a refusal, a free entry, a page change and an exit started from the
    // display. A refusal still emits modoChanged(false) once, although the mode was never on, so a
    // listener that had already shown it as on can go back.
    void modeGuardAndExits()
    {
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        QSignalSpy spy(e.ed.get(), &PageEditing::modoChanged);
        e.ed->autoriza = []() { return recusa(); };
        QVERIFY(!e.liga());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.last().at(0).toBool(), false);
        // With no function set there is nobody to ask, and the mode goes on directly.
        e.ed->autoriza = nullptr;
        QVERIFY(e.liga());
        QVERIFY(e.s.principal->panels().isVisible(QStringLiteral("ModoCfg")));
        // A page change keeps the mode and ends the move mode.
        e.ed->IniciaMover(PageDisplay::Rotulo);
        e.pd->IrPara(2);
        QVERIFY(e.ed->modo());
        QVERIFY(!e.ed->Movendo[PageDisplay::Rotulo]);
        // The read button's exit (the cycle's hook) is the whole way off.
        e.ed->IniciaMover(PageDisplay::Rotulo);
        // Leaves a rectangle on the page, so that the exit has something to hide besides the move
        // mode.
        e.ed->PressionaFundo({10, 10});
        // Called on the display and not on the editing: the editing has to follow by itself,
        // ending the move mode, hiding Shape2 and clearing the panel.
        e.pd->SaiModoEdicao();
        QVERIFY(!e.ed->modo());
        QVERIFY(!e.ed->Movendo[PageDisplay::Rotulo]);
        QVERIFY(!e.ed->Shape2.Visible);
        QVERIFY(!e.s.principal->panels().isVisible(QStringLiteral("ModoCfg")));
        QCOMPARE(spy.last().at(0).toBool(), false);
    }

    // The pointer is always measured against the press point, not against the last position, and a
    // side whose distance is zero keeps the size it had from the move before.
    void rectangle_data()
    {
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<QRectF>("expected");
        // Start at (1000, 1000), first dragged to (1200, 1300).
        QTest::newRow("down right") << QPointF(1500, 1600) << QRectF(1000, 1000, 500, 600);
        // The corner follows the pointer when it goes back past the start: left is 800 and width
        // 1000 - 800 = 200, top is 700 and height 1000 - 700 = 300.
        QTest::newRow("up left") << QPointF(800, 700) << QRectF(800, 700, 200, 300);
        // After the first drag the size is 200 x 300. Here dx = 0 leaves the width at 200, while
        // dy = 100 sets the height to 100.
        QTest::newRow("dx zero keeps width") << QPointF(1000, 1100) << QRectF(1000, 1000, 200, 100);
        // dx = -100 moves the left edge to 900 with width 100; dy = 0 leaves the height at the 300
        // of the first drag.
        QTest::newRow("dy zero keeps height") << QPointF(900, 1000) << QRectF(900, 1000, 100, 300);
    }
    void rectangle()
    {
        QFETCH(QPointF, to);
        QFETCH(QRectF, expected);
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.liga());
        // The press alone already gives a rectangle of 1 x 1 at the point, before any move.
        e.ed->PressionaFundo({1000, 1000});
        QCOMPARE(QRectF(e.ed->Shape2.Left, e.ed->Shape2.Top, e.ed->Shape2.Width, e.ed->Shape2.Height),
                 QRectF(1000, 1000, 1, 1));
        // Gives both sides a size other than 1, which the two zero rows need in order to show that
        // the old size is kept.
        e.ed->MoveFundo({1200, 1300});
        e.ed->MoveFundo(to);
        // A reference, not a copy: the last comparison below reads the rectangle as it is after
        // the extra move.
        const auto &r = e.ed->Shape2;
        QCOMPARE(QRectF(r.Left, r.Top, r.Width, r.Height), expected);
        // The release ends the drag but leaves the rectangle on the page, since the background
        // menu needs it afterwards.
        e.ed->SoltaFundo();
        QVERIFY(e.ed->Shape2.Visible);
        e.ed->MoveFundo({5000, 5000}); // the mark is cleared: nothing follows
        QCOMPARE(QRectF(r.Left, r.Top, r.Width, r.Height), expected);
    }

    // Digit i of the mask is Enabled[i], read from the left. "11011001" has entries 0, 1, 3, 4 and
    // 7 on; "00100000" has only entry 2, "Adicionar Animação". That second set needs a rectangle
    // of at least 100 on both sides and a click inside it, and ObjetoAtual.Tipo is then 3 instead
    // of 0.
    void backgroundMenu_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("click");
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("enabled");
        // A default QSizeF is -1 x -1 and counts as empty, so the test draws no rectangle for this
        // row.
        QTest::newRow("no rectangle") << QSizeF() << QPointF(50, 50) << 0 << QStringLiteral("11011001");
        // The click is inside and the height is ample, but one side of 99 is enough to refuse the
        // area.
        QTest::newRow("99 x 200") << QSizeF(99, 200) << QPointF(1050, 1050) << 0 << QStringLiteral("11011001");
        QTest::newRow("100 x 100 inside") << QSizeF(100, 100) << QPointF(1050, 1050) << 3 << QStringLiteral("00100000");
        // The rectangle spans 1000 to 1100 both ways, so this is its upper right corner, and the
        // border counts as inside. In the next row x = 1101 is one unit beyond it.
        QTest::newRow("on the edge") << QSizeF(100, 100) << QPointF(1100, 1000) << 3 << QStringLiteral("00100000");
        QTest::newRow("outside") << QSizeF(100, 100) << QPointF(1101, 1050) << 0 << QStringLiteral("11011001");
    }
    void backgroundMenu()
    {
        QFETCH(QSizeF, size);
        QFETCH(QPointF, click);
        QFETCH(int, tipo);
        QFETCH(QString, enabled);
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.liga());
        if (!size.isEmpty()) {
            e.ed->PressionaFundo({1000, 1000});
            // The press was at 1000, 1000, so the offset of the pointer is the size itself: 99 x
            // 200 ends at 1099, 1200.
            e.ed->MoveFundo(QPointF(1000 + size.width(), 1000 + size.height()));
            e.ed->SoltaFundo();
        }
        QVERIFY(e.ed->MenuFundo(click));
        QCOMPARE(e.pd->ObjetoAtual.Tipo, tipo);
        QString mask;
        for (bool b : e.ed->MnuEditObjeto.Enabled)
            mask += b ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(mask, enabled);
        QCOMPARE(e.ed->MnuEditObjeto.Caption[0], QStringLiteral("Configurar Controlador"));
        QCOMPARE(e.ed->MnuEditObjeto.Caption[2], QStringLiteral("Adicionar Animação"));
        QVERIFY(!e.ed->MnuEditObjeto.Visible[5]);
        QVERIFY(e.ed->MnuEditObjeto.Visible[6]);
        if (!size.isEmpty() && size.width() < 100) {
            // "Adicionar &Animação" on a rectangle too small, or none.
            e.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Selecione uma área antes\nde criar uma animação!"));
            e.ed->AdicionarAnimacao();
            QVERIFY(e.s.dialogs.done());
        }
    }

    // The menu entries are shared slots: entry 2 reads "Adicionar Animação" on the background and
    // "Adicionar Novo" on an object, and entry 0 is "Configurar Controlador" there but "Mover"
    // here. What Escolhe() does therefore depends on the menu that was prepared last.
    void panelAndObjectMenus()
    {
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        // Out of the mode: a button ends its move mode and shows nothing; a
        // label does nothing.
        e.ed->Movendo[PageDisplay::Botao] = true;
        QVERIFY(!e.ed->MenuObjeto(PageDisplay::Botao));
        QVERIFY(!e.ed->Movendo[PageDisplay::Botao]);
        e.ed->Movendo[PageDisplay::Rotulo] = true;
        QVERIFY(!e.ed->MenuObjeto(PageDisplay::Rotulo));
        QVERIFY(e.ed->Movendo[PageDisplay::Rotulo]);
        QVERIFY(!e.ed->MenuPainel());
        QVERIFY(e.liga());
        // The side panel: bound page offers "Propriedades".
        QVERIFY(e.ed->MenuPainel());
        QCOMPARE(e.pd->ObjetoAtual.Tipo, 1);
        QVERIFY(e.ed->MnuEditObjeto.Enabled[7]);
        QVERIFY(!e.ed->MnuEditObjeto.Enabled[0]);
        // The same panel on a page without a controller: only the page changes, and entry 7 goes
        // off with it.
        e.pd->IrPara(2); // unbound
        QVERIFY(e.ed->MenuPainel());
        QVERIFY(!e.ed->MnuEditObjeto.Enabled[7]);
        e.pd->IrPara(1);
        QVERIFY(e.ed->MenuObjeto(PageDisplay::Rotulo));
        QCOMPARE(e.pd->ObjetoAtual.Modo, QStringLiteral("Edit"));
        QCOMPARE(e.ed->MnuEditObjeto.Caption[2], QStringLiteral("Adicionar Novo"));
        // Comparing whole arrays pins the disabled entries 3 to 6 as well as the enabled ones.
        QCOMPARE(e.ed->MnuEditObjeto.Enabled, (std::array<bool, 8>{true, true, true, false, false, false, false, true}));
        // "Mover" starts the kind's move mode.
        e.ed->Escolhe(0);
        QVERIFY(e.ed->Movendo[PageDisplay::Rotulo]);
    }

    // The menu tells figures (4) from buttons (2), but the rows inserted above give both the type
    // 2 in "Objeto" and keep both in "Comando", where the second value is 1 for a figure and 0 for
    // a button. An empty arquivo means that no file has to disappear, either because the object
    // has none or because another record still uses it.
    void removeEachKindByMenu_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("objeto");
        QTest::addColumn<QString>("tabela");
        QTest::addColumn<QString>("arquivo");
        QTest::newRow("figure") << 4 << 11 << QStringLiteral("Comando") << QStringLiteral("Cm0.bmp");
        QTest::newRow("animation") << 3 << 12 << QStringLiteral("Animação") << QStringLiteral("An7.Bmp");
        QTest::newRow("label") << 5 << 13 << QStringLiteral("Labels") << QString();
        QTest::newRow("button") << 2 << 16 << QStringLiteral("Comando") << QString();
        QTest::newRow("shared figure") << 4 << 15 << QStringLiteral("Comando") << QString();
    }
    void removeEachKindByMenu()
    {
        QFETCH(int, kind);
        QFETCH(int, objeto);
        QFETCH(QString, tabela);
        QFETCH(QString, arquivo);
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        QVERIFY(e.liga());
        QVERIFY(e.ed->MenuObjeto(kind));
        // MenuObjeto() is told only the kind, so the object itself is put in by hand before the
        // choice acts on it.
        e.pd->ObjetoAtual.NoObjeto = objeto;
        e.ed->Escolhe(1); // "Remover": no question asked
        QVERIFY(e.s.dialogs.done());
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Objeto\" WHERE \"NoObjeto\" = ?"), {objeto}), 0);
        // A table name cannot be a bound parameter, so it goes into the text, while the object's
        // number stays bound.
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"NoObjeto\" = ?").arg(tabela), {objeto}), 0);
        if (!arquivo.isEmpty())
            QVERIFY(!QFile::exists(QDir(tmp.path()).filePath(arquivo)));
        // The figure another record names stays.
        QVERIFY(QFile::exists(QDir(tmp.path()).filePath(QStringLiteral("shared.bmp"))));
        // There were eight objects, 10 to 16 and 20, so seven left means that exactly one went.
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Objeto\"")), 7);
    }

    // Removing a page takes its objects, their detail rows and their pictures, with two
    // exceptions: the display item moves to another page of the same controller, and a picture
    // stays if another record names it or if it lies outside the station's folder.
    void removePage()
    {
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        QVERIFY(e.liga());
        const QDir d(tmp.path());
        // Answering no must leave the page; the same call is then repeated with yes.
        e.s.dialogs.expectMessage(Dialogs::Answer::No, QStringLiteral("Confirma remover esta página?   "));
        e.ed->RemoverPagina();
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Pagina\" WHERE \"NoPag\" = 1")), 1);
        e.s.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma remover esta página?   "));
        e.ed->RemoverPagina();
        QVERIFY(e.s.dialogs.done());
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Pagina\" WHERE \"NoPag\" = 1")), 0);
        // Zero here does not mean that all seven were deleted: object 10 has left page 1 by
        // changing its page number.
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Objeto\" WHERE \"NoPagina\" = 1")), 0);
        // Object 20 belongs to page 3 and must survive, hence the bound of 20.
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Comando\" WHERE \"NoObjeto\" < 20")), 0);
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Animação\"")), 0);
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"Labels\"")), 0);
        // The display item belongs to controller 1, which page 4 binds.
        QCOMPARE(e.count(QStringLiteral("SELECT \"NoPagina\" FROM \"Objeto\" WHERE \"NoObjeto\" = 10")), 4);
        // The parameters of the moved item go along with it, being tied to the object's number and
        // not to the page.
        QCOMPARE(e.count(QStringLiteral("SELECT count(*) FROM \"VarPar\" WHERE \"NoObjeto\" = 10")), 1);
        QVERIFY(!QFile::exists(d.filePath(QStringLiteral("Cm0.bmp"))));
        QVERIFY(!QFile::exists(d.filePath(QStringLiteral("An7.Bmp"))));
        // Named by other records, or outside the folder: kept.
        QVERIFY(QFile::exists(d.filePath(QStringLiteral("fundo.png"))));
        QVERIFY(QFile::exists(d.filePath(QStringLiteral("shared.bmp"))));
        QVERIFY(QFile::exists(QDir(tmp.path() + QStringLiteral("/..")).filePath(QStringLiteral("x.bmp"))));
        // The display goes on to page 2 and the editing mode stays on.
        QCOMPARE(e.s.principal->LabPag(), QStringLiteral("2"));
        QVERIFY(e.ed->modo());
    }

    // A picture another page shows is kept, however that page writes its
    // name: the name is found as the page display finds it.
    void removePageKeepsAPictureAnotherNameStillReaches_data()
    {
        QTest::addColumn<QString>("outra"); // the other page's stored name
        QTest::addColumn<bool>("fica");
        QTest::newRow("a trailing blank") << "fundo.png " << true;
        QTest::newRow("blanks around") << "  fundo.png\t" << true;
        QTest::newRow("letter case") << "FUNDO.PNG" << true;
        QTest::newRow("a dot folder") << "./Fundo.png" << true;
        QTest::newRow("another picture") << "fundo2.png" << false;
    }
    void removePageKeepsAPictureAnotherNameStillReaches()
    {
        QFETCH(QString, outra);
        QFETCH(bool, fica);
        QTemporaryDir tmp;
        QString nome = outra;
        nome.replace(QLatin1Char('\''), QStringLiteral("''"));
        ScreenStation s(tmp.path(), QStringLiteral("DELETE FROM \"Pagina\" WHERE \"NoPag\" > 1;\n"
                                                   "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"Figura\") "
                                                   "VALUES (2, 'Outra', 1, '%1');\n")
                                        .arg(nome));
        QVERIFY(s.ok);
        Principal &p = s.open();
        const QString fundo = QDir(tmp.path()).filePath(QStringLiteral("fundo.png"));
        QVERIFY(QFile::exists(fundo));
        // An object's removal asks the same question.
        if (fica) {
            QVERIFY(!ApagaArquivoSemUso(p, QStringLiteral("fundo.png"), 0, 1));
            QVERIFY(QFile::exists(fundo));
        }
        PageDisplay pd(p);
        PageEditing ed(p, pd);
        p.MostraPrimeiraPagina();
        auto t = ed.AlternaModo();
        s.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma remover"));
        ed.RemoverPagina();
        QVERIFY(s.dialogs.done());
        QCOMPARE(s.value(QStringLiteral("SELECT count(*) FROM \"Pagina\" WHERE \"NoPag\" = 1")).toInt(), 0);
        QCOMPARE(QFile::exists(fundo), fica);
    }

    // Goes through the state with no page at all: LabPag is empty, actions that need a page answer
    // with a message, and adding a page leads out of it.
    void removeLastPageThenAdd()
    {
        QTemporaryDir tmp;
        // Only page 1 is left, so nothing else names its picture, and fundo.png is deleted below,
        // unlike in removePage().
        ScreenStation s(tmp.path(), QStringLiteral("DELETE FROM \"Pagina\" WHERE \"NoPag\" > 1;\n"));
        QVERIFY(s.ok);
        Principal &p = s.open();
        PageDisplay pd(p);
        PageEditing ed(p, pd);
        p.MostraPrimeiraPagina();
        auto t = ed.AlternaModo();
        s.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma remover"));
        ed.RemoverPagina();
        QCOMPARE(p.LabPag(), QString());
        QVERIFY(!QFile::exists(QDir(tmp.path()).filePath(QStringLiteral("fundo.png"))));
        s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Esta página já foi removida!"));
        ed.RemoverPagina();
        s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador\ncadastrado"));
        ed.AdicionarEtiquetas();
        int aberta = 0;
        // Stands in for the page editor and counts how often it is opened.
        ed.editores.pagina = [&]() { ++aberta; };
        ed.AdicionarPagina();
        QVERIFY(s.dialogs.done());
        QCOMPARE(aberta, 1);
        QVERIFY(!p.LabPag().isEmpty());
        QCOMPARE(pd.LabEstacao, QStringLiteral("Pagina ") + p.LabPag());
        // The new page's number is read back from LabPag rather than assumed.
        QCOMPARE(s.value(QStringLiteral("SELECT \"Relacionar\" FROM \"Pagina\" WHERE \"NoPag\" = ?"), {p.LabPag()}).toInt(), 1);
    }

    // The query joins both coordinates into one text, horizontal first, so a single comparison
    // covers the pair and would show them swapped. The columns hold real numbers, hence the ".0"
    // in the expected text.
    void dropStoresPosition_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sql");
        QTest::newRow("label") << 5 << QStringLiteral("SELECT \"Left\" || ',' || \"Top\" FROM \"Labels\" WHERE \"NoObjeto\" = 13");
        QTest::newRow("animation") << 3 << QStringLiteral("SELECT \"X\" || ',' || \"Y\" FROM \"Animação\" WHERE \"NoObjeto\" = 12");
        QTest::newRow("button") << 2 << QStringLiteral("SELECT \"Left\" || ',' || \"Top\" FROM \"Comando\" WHERE \"NoObjeto\" = 16");
    }
    void dropStoresPosition()
    {
        QFETCH(int, kind);
        QFETCH(QString, sql);
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        QVERIFY(e.liga());
        // A rectangle is drawn first so that the drop can be seen to hide it.
        e.ed->PressionaFundo({10, 10});
        // The second argument is the index of the control on the page: the label is at 1, the
        // button and the animation at 0. The position is stored exactly as given.
        e.ed->Solta(kind, kind == 5 ? 1 : 0, 1515, 2025);
        QVERIFY(!e.ed->Shape2.Visible);
        QCOMPARE(e.s.value(sql).toString(), QStringLiteral("1515.0,2025.0"));
    }

    // While reloads are held back, a request to reload leaves the labels and the edit in progress
    // alone. It is not lost: lifting the hold runs it, with a single signal.
    void readingWaitsForTheEditor()
    {
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        // Created after the page was first shown, so that loading is not counted.
        QSignalSpy spy(e.pd.get(), &PageDisplay::etiquetasChanged);
        e.pd->AdiaRecargas(true);
        e.pd->Lab[1].Left = 999; // a live edit
        e.pd->CarregaEtiquetas();
        QCOMPARE(spy.size(), 0);
        QCOMPARE(e.pd->Lab[1].Left, 999.0);
        // The reload that was asked for runs here and replaces the unsaved 999 with the 30 stored
        // in "Labels".
        e.pd->AdiaRecargas(false);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(e.pd->Lab[1].Left, 30.0);
    }

    // The notice comes in place of the animation editor until the flag is set; then the editor
    // opens directly. RestauraAvisos() clears the flag, so that the notice is shown again.
    void noticeFlag()
    {
        QTemporaryDir tmp;
        Editing e(tmp.path());
        QVERIFY(e.ok);
        int aviso = 0, editor = 0;
        e.ed->editores.avisoAnimacao = [&]() { ++aviso; };
        e.ed->editores.animacao = [&]() { ++editor; };
        e.ed->PropriedadesAnimacao();
        QCOMPARE(aviso, 1);
        QCOMPARE(e.pd->ObjetoAtual.Modo, QStringLiteral("Propriedades"));
        e.ed->GravaAviso1(true);
        e.ed->PropriedadesAnimacao();
        QCOMPARE(editor, 1);
        e.ed->RestauraAvisos();
        QVERIFY(!e.ed->Aviso1());
    }
};

// The class with Q_OBJECT is defined in this source, so its moc output has to be included below
// it; without that its meta-object would be undefined at link time.
QTEST_MAIN(TestPageEditing)
#include "tst_pageediting.moc"
