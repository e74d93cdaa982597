/*
 * Opens the main form on a temporary station with one known page and checks what the supervision
 * screen shows and does: texts, pixels, paint counts, menus, the page list, focus, pointer
 * messages and the side scroll bar. Apart from sideScroll, the tests build a Screen, which makes
 * the station, the form, the link and the screen in that order, and then find the controls by
 * object name. Results are read back from those widgets, the status panels or the form's
 * Principal. The station folder has to be the current directory before the form loads it.
 */
#include "screen/forms/supervisionscreen.h"

#include "core/forms/form1.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/form2.h"
#include "screen/forms/frmdescr.h"
#include "screen/pagedisplay.h"
#include "screenfixture.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Page 1: a label at Top 1440, Left 2880 (red on white... stored as
// 0x00BBGGRR: background 0x0000FF red, text 0xFFFFFF white, border), a
// transparent one, a command button and an animation.
const char *const PageSql =
    "INSERT INTO \"Objeto\" VALUES (5,1,1,1,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (5,'7');\n"
    "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
    "INSERT INTO \"Labels\" VALUES (10,1440,2880,1500,300,'Arial',8,255,16777215,0,0,0,1,0,0);\n"
    "INSERT INTO \"Objeto\" VALUES (11,1,5,1,0);\n"
    "INSERT INTO \"Labels\" VALUES (11,2400,300,1500,300,'Arial',8,255,16777215,0,0,0,0,1,0);\n"
    "INSERT INTO \"Objeto\" VALUES (20,1,2,1,1);\n"
    "INSERT INTO \"Comando\" VALUES (20,0,0,'5,1,0,0','',NULL,3000,3000);\n"
    "INSERT INTO \"Objeto\" VALUES (21,1,2,0,1);\n"
    "INSERT INTO \"Comando\" VALUES (21,1,4,'','','falta.bmp',3000,3600);\n"
    "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
    "INSERT INTO \"Animação\" VALUES (30,150,150,1,0,3,0,0,0,0,0,0,0,0,0,0);\n";

// Owns one running program over a station folder. A test must check ok before anything else,
// because an early return in the constructor leaves form, com and tela null.
struct Screen
{
    explicit Screen(const QString &folder) : station(folder, QString::fromUtf8(PageSql))
    {
        if (!station.ok || !savePicture(QDir(folder).filePath(QStringLiteral("An1.Bmp")), QSize(40, 20), Qt::blue, "BMP"))
            return;
        // CarregaPrincipal takes no path, so the folder is handed over as the current directory
        // and must be set first.
        QDir::setCurrent(folder);
        form = std::make_unique<Form1>(station.clock, station.dialogs);
        form->CarregaPrincipal();
        com = std::make_unique<Comunicacao>(form->principal(), std::make_unique<FakeSerialPort>(station.clock));
        com->ligaJanela(*form);
        // The screen gets a plain pointer to com and works on the form's data, so it must be
        // destroyed before both.
        tela = std::make_unique<SupervisionScreen>(form->principal(), com.get());
        tela->ligaJanela(*form);
        form->show();
        // Paint counts and focus checks need a window that is really on the screen; ok stays false
        // if it is not exposed in time.
        ok = QTest::qWaitForWindowExposed(form.get());
    }
    // Takes the parts down in the reverse of the order they were built, then leaves the station
    // folder. The tests declare their QTemporaryDir before the Screen, so the folder is removed
    // after this, and Windows does not delete a process's current directory.
    ~Screen()
    {
        tela.reset();
        com.reset();
        form.reset();
        QDir::setCurrent(QDir::tempPath());
    }
    // Searches the whole form, at any depth, for an object with this name and of type W. It gives
    // null for an unknown name and also for a known name of another type.
    template <typename W = QWidget>
    W *child(const QString &name) const
    {
        return form->findChild<W *>(name);
    }
    Principal &p() { return form->principal(); }

    // Declared first so that it is destroyed last: the form was given this station's clock and
    // dialogs.
    ScreenStation station;
    std::unique_ptr<Form1> form;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<SupervisionScreen> tela;
    bool ok = false;
};

} // namespace

class TestSupervisionScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsByName()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        QStringList names{"Picture1", "Lab(0)", "Lab(1)", "Lab(2)", "CmdComando(0)", "Image1(0)", "ImgAni(0)",
                          "LabEstacao", "LabT_Estacao", "LabT_Fone", "VScroll1", "LabData", "CmdLeQDV",
                          "CmdMovReg(2)", "Label4", "SSPanel10"};
        for (int i = 0; i < 3; ++i)
            names << QStringLiteral("CmdMoveTela(%1)").arg(i);
        for (int i = 0; i < 4; ++i)
            names << QStringLiteral("SSCommand1(%1)").arg(i);
        for (int i = 0; i < 8; ++i)
            names << QStringLiteral("LabVarRef(%1)").arg(i) << QStringLiteral("LabVarVal(%1)").arg(i);
        for (const QString &n : names)
            QVERIFY2(s.child(n), qPrintable(n));
        // Index 0 stays hidden with a default text. The page's own labels begin at 1, so row 10 of
        // PageSql is Lab(1) and row 11 is Lab(2).
        auto *lab0 = s.child<QLabel>(QStringLiteral("Lab(0)"));
        QVERIFY(lab0->isHidden());
        QCOMPARE(lab0->text(), QStringLiteral("Sem Reg."));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabEstacao"))->text(), QStringLiteral("Página A"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabT_Estacao"))->text(), QStringLiteral("Poço, Norte"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabT_Fone"))->text(), QStringLiteral("Local"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabData"))->text(), QStringLiteral("05/03/2024 as 14:07"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabVarRef(0)"))->text(), QStringLiteral("Nível"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabVarVal(0)"))->text(), QStringLiteral("7"));
        QCOMPARE(s.child<PageLabel>(QStringLiteral("Lab(1)"))->text(), QStringLiteral("7"));
    }

    // Stored twips land on the same pixels at 96 dpi, with the label's
    // colours, border and background style.
    void labelRendering()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        PageArea *area = s.tela->area();
        // At 96 dpi one pixel is 1440 / 96 = 15 twips, and the coordinates below hold only for
        // that scale.
        if (area->logicalDpiX() != 96 || area->logicalDpiY() != 96)
            QSKIP("the screen is not at 96 dpi");
        auto *lab = s.child<PageLabel>(QStringLiteral("Lab(1)"));
        // Left 2880 / 15 = 192, Top 1440 / 15 = 96, width 1500 / 15 = 100 and height 300 / 15 =
        // 20.
        QCOMPARE(lab->geometry(), QRect(192, 96, 100, 20));
        const QImage img = area->grab().toImage();
        const QColor green(10, 200, 30);
        QCOMPARE(img.pixelColor(191, 96), green);    // the picture beside it
        QCOMPARE(img.pixelColor(192, 96), QColor(Qt::black)); // its border
        // The opposite corner: 192 + 100 - 1 = 291 and 96 + 20 - 1 = 115, so the border lies
        // inside the label's rectangle.
        QCOMPARE(img.pixelColor(291, 115), QColor(Qt::black));
        QCOMPARE(img.pixelColor(288, 112), QColor(Qt::red));  // its background (0x000000FF)
        // The text is drawn in white (smoothed at its edges).
        bool white = false;
        // Looks only inside the border. The limit of 220 leaves room for smoothing, and neither
        // the red background nor a black pixel can pass it.
        for (int y = 97; y < 115 && !white; ++y)
            for (int x = 193; x < 290 && !white; ++x) {
                const QColor c = img.pixelColor(x, y);
                white = c.red() > 220 && c.green() > 220 && c.blue() > 220;
            }
        QVERIFY(white);
        // A transparent label lets the picture show through, without a border.
        auto *clear = s.child<PageLabel>(QStringLiteral("Lab(2)"));
        QCOMPARE(clear->geometry(), QRect(20, 160, 100, 20));
        QCOMPARE(img.pixelColor(20, 160), green);
        QCOMPARE(img.pixelColor(118, 178), green);
        // The command button and the animation at their places.
        QCOMPARE(s.child(QStringLiteral("CmdComando(0)"))->pos(), QPoint(200, 200));
        // Row 21 stores 3000,3600 and lands at x 3600 / 15 = 240, y 3000 / 15 = 200, so the top
        // comes before the left in Comando.
        QCOMPARE(s.child(QStringLiteral("Image1(0)"))->pos(), QPoint(240, 200));
        QCOMPARE(s.child(QStringLiteral("ImgAni(0)"))->geometry(), QRect(10, 10, 20, 10));
    }

    // A page change and a refresh after a reading paint the page area once.
    void drawsOnce()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        PageArea *area = s.tela->area();
        // Lets the first paints after showing the window finish, so that they are not counted
        // below.
        QTest::qWait(50);
        int before = area->pinturas();
        PageDisplay &pd = s.tela->pagina();
        // These five calls run without a return to the event loop, so the updates they ask for can
        // merge into one paint event. A call that painted at once would raise the count.
        pd.AtualizaAnimacoes(1);
        pd.AbreItensPagina();
        pd.MostraPainelVarPar();
        pd.MostraDataLeitura(QStringLiteral("06/03/2024 as 10:00"));
        pd.CarregaEtiquetas();
        QTest::qWait(50);
        QCOMPARE(area->pinturas() - before, 1);
        before = area->pinturas();
        // 0 goes forward and 1 goes back, so two page changes in a row end on page 1 and still
        // cost one paint.
        pd.PassaPagina(0);
        pd.PassaPagina(1);
        QTest::qWait(50);
        QCOMPARE(area->pinturas() - before, 1);
        QCOMPARE(s.p().LabPag(), QStringLiteral("1"));
    }

    // Page 1 belongs to a station and page 2 does not; the description menu and the read button
    // follow that.
    void pageMenus()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        QAction *sobre = s.form->menuAction(QStringLiteral("Sobre o &QDV"));
        QAction *terminal = s.form->menuAction(QStringLiteral("&Terminal"));
        auto *ler = s.child<QPushButton>(QStringLiteral("CmdLeQDV"));
        QVERIFY(sobre->isEnabled());
        QVERIFY(ler->isEnabled());
        // The terminal is not in the program: no page enables it.
        QVERIFY(!terminal->isEnabled());
        sobre->trigger();
        auto *descr = s.form->findChild<FrmDescr *>();
        QVERIFY(descr && descr->isVisible() && !descr->isModal());
        QCOMPARE(descr->windowTitle(), QStringLiteral("Descrição do Controlador"));
        QCOMPARE(descr->texto()->toPlainText(), QStringLiteral("Poço profundo"));
        descr->close();
        s.tela->pagina().PassaPagina(0);
        QVERIFY(!sobre->isEnabled());
        QVERIFY(!ler->isEnabled());
        QVERIFY(!s.tela->abreDescricao());
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabT_Estacao"))->text(), QStringLiteral("Página não vinculada a uma estação"));
    }

    void goToList()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        s.tela->pagina().PassaPagina(1); // the first-page marker
        s.form->menuAction(QStringLiteral("&Selecionar Tela"))->trigger();
        auto *f = s.form->findChild<Form2 *>();
        // Modal, yet trigger() has already returned: the dialog does not run a nested loop that
        // would block the test here.
        QVERIFY(f && f->isVisible() && f->isModal());
        QVERIFY(!s.tela->pagina().MarcaInicio);
        QCOMPARE(f->windowTitle(), QStringLiteral("Ir para:"));
        QStringList entries;
        for (int i = 0; i < f->lista()->count(); ++i)
            entries << f->lista()->item(i)->text();
        QCOMPARE(entries, (QStringList{"Página A", "Página B", "Página C"}));
        // OK without a choice only closes.
        f->findChild<QPushButton *>(QStringLiteral("CmdOK"))->click();
        QVERIFY(!f->isVisible());
        QCOMPARE(s.p().LabPag(), QStringLiteral("1"));
        // Lets the event loop finish what the close left queued before findChild looks for a Form2
        // again, as it returns just one match.
        QTest::qWait(10);
        // A double click on LabEstacao opens it again; Enter on an entry chooses it.
        QTest::mouseDClick(s.child(QStringLiteral("LabEstacao")), Qt::LeftButton);
        f = s.form->findChild<Form2 *>();
        QVERIFY(f && f->isVisible());
        f->lista()->setCurrentRow(2);
        f->lista()->setFocus();
        QTest::keyClick(f->lista(), Qt::Key_Return);
        QCOMPARE(s.p().LabPag(), QStringLiteral("3"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("LabEstacao"))->text(), QStringLiteral("Página C"));
    }

    // CmdMoveTela(0) goes forward and CmdMoveTela(1) back. The page keys turn the page without
    // moving the focus, while the menu entries move it to the button of their direction.
    void keysAndFocus()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        auto *back = s.child<QPushButton>(QStringLiteral("CmdMoveTela(1)"));
        auto *next = s.child<QPushButton>(QStringLiteral("CmdMoveTela(0)"));
        back->setFocus();
        QTest::keyClick(back, Qt::Key_PageDown);
        QCOMPARE(s.p().LabPag(), QStringLiteral("2"));
        QTest::keyClick(back, Qt::Key_PageUp);
        QCOMPARE(s.p().LabPag(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), back);
        // F12 "&Avançar uma Página" goes forward, F11 "&Retroceder uma Página" back.
        s.form->menuAction(QStringLiteral("&Avançar uma Página"))->trigger();
        QCOMPARE(s.p().LabPag(), QStringLiteral("2"));
        QCOMPARE(QApplication::focusWidget(), next);
        s.form->menuAction(QStringLiteral("&Retroceder uma Página"))->trigger();
        QCOMPARE(s.p().LabPag(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), back);
        // A command click is reported and the focus goes back to the navigation.
        QSignalSpy clicks(&s.tela->pagina(), &PageDisplay::comandoClicado);
        s.child<QPushButton>(QStringLiteral("CmdComando(0)"))->click();
        QCOMPARE(clicks.count(), 1);
        // back was the last navigation button in use, and the command button must not keep the
        // focus.
        QCOMPARE(QApplication::focusWidget(), back);
        // The picture command reports through the same signal as the button and is told apart by
        // the first argument.
        QTest::mouseClick(s.child(QStringLiteral("Image1(0)")), Qt::LeftButton);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(clicks.at(1).at(0).toInt(), int(PageDisplay::Figura));
    }

    void pointerInfo()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        StatusPanels &panels = s.p().panels();
        // sendEvent delivers at once and does not take ownership, so one event on the stack serves
        // for all the widgets.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(s.child(QStringLiteral("Lab(1)")), &enter);
        QCOMPARE(panels.text(QStringLiteral("Info")), QStringLiteral("Poço, Norte --> Nível"));
        QApplication::sendEvent(s.child(QStringLiteral("CmdComando(0)")), &enter);
        QCOMPARE(panels.text(QStringLiteral("Info")), QStringLiteral("Comando para Poço, Norte -> \"5,1,0,0\""));
        QApplication::sendEvent(s.child(QStringLiteral("LabVarVal(4)")), &enter);
        QCOMPARE(panels.text(QStringLiteral("Info")), QStringLiteral(" Valores registrados do QDV"));
        // A message that holds the panel keeps it over labels and commands.
        s.com->ciclo().MostraAviso(QStringLiteral("Aguarde"));
        QApplication::sendEvent(s.child(QStringLiteral("Lab(1)")), &enter);
        QCOMPARE(panels.text(QStringLiteral("Info")), QStringLiteral("Aguarde"));
    }

    // Uses a station of its own with nine variables, one more than the eight rows of the side
    // panel, and does not show the form: the controls answer without a visible window.
    void sideScroll()
    {
        QTemporaryDir tmp;
        QString sql;
        for (int i = 1; i <= 9; ++i)
            sql += QStringLiteral("INSERT INTO \"Tag\" VALUES (%1,1,0,'T%2','');\n"
                                  "INSERT INTO \"TipoQDV\" VALUES (1,%1,0,%2,'',NULL);\n"
                                  "INSERT INTO \"Objeto\" VALUES (%3,1,1,%1,0);\n"
                                  "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (%3,'v%2');\n")
                       .arg(100 + i)
                       .arg(i)
                       .arg(200 + i);
        {
            // Only writes the folder; it is gone before the form below opens the same station.
            ScreenStation pre(tmp.path(), sql);
            QVERIFY(pre.ok);
        }
        QDir::setCurrent(tmp.path());
        ScriptedDialogs dialogs;
        VirtualClock clock;
        Form1 form(clock, dialogs);
        form.CarregaPrincipal();
        SupervisionScreen tela(form.principal(), nullptr);
        tela.ligaJanela(form);
        auto *bar = form.findChild<QScrollBar *>(QStringLiteral("VScroll1"));
        QCOMPARE(bar->minimum(), 1);
        // Nine variables in eight rows leave two positions: 9 - 8 + 1 = 2.
        QCOMPARE(bar->maximum(), 2);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabVarRef(0)"))->text(), QStringLiteral("T1"));
        // At position 2 the first row holds variable 2, so the last one, index 7, holds 2 + 7 = 9.
        bar->setValue(2);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabVarRef(0)"))->text(), QStringLiteral("T2"));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabVarVal(7)"))->text(), QStringLiteral("v9"));
        QDir::setCurrent(QDir::tempPath());
    }
};

QTEST_MAIN(TestSupervisionScreen)
#include "tst_supervisionscreen.moc"
