#include "screen/forms/supervisionscreen.h"

#include "core/forms/form1.h"
#include "core/statuspanels.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"
#include "screenfixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Page 1: a label at Left 2880, Top 1440 (1500 x 300 twips), a push button at
// 3000, 3000 and an animation at 150, 150.
const char *const PageSql =
    "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
    "INSERT INTO \"Labels\" VALUES (10,1440,2880,1500,300,'Arial',8,255,16777215,0,0,0,1,0,0);\n"
    "INSERT INTO \"Objeto\" VALUES (20,1,2,1,1);\n"
    "INSERT INTO \"Comando\" VALUES (20,0,0,'5,1,0,0','',NULL,3000,3000);\n"
    "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
    "INSERT INTO \"Animação\" VALUES (30,150,150,1,0,3,0,0,0,0,0,0,0,0,0,0);\n";

// The whole window over a station of its own. Tests must check ok before anything else, since the
// pointers may still be null when it is false.
struct Screen
{
    // An early return leaves form, com and tela null and ok false. Neither Form1 nor
    // CarregaPrincipal() is handed the folder, so the current directory is set to it before they
    // run. The last step waits until the window is exposed, and a timeout there also gives ok =
    // false.
    explicit Screen(const QString &folder) : station(folder, QString::fromUtf8(PageSql))
    {
        if (!station.ok || !savePicture(QDir(folder).filePath(QStringLiteral("An1.Bmp")), QSize(40, 20), Qt::blue, "BMP"))
            return;
        QDir::setCurrent(folder);
        form = std::make_unique<Form1>(station.clock, station.dialogs);
        form->CarregaPrincipal();
        com = std::make_unique<Comunicacao>(form->principal(), std::make_unique<FakeSerialPort>(station.clock));
        com->ligaJanela(*form);
        tela = std::make_unique<SupervisionScreen>(form->principal(), com.get());
        tela->ligaJanela(*form);
        form->resize(900, 700);
        form->show();
        ok = QTest::qWaitForWindowExposed(form.get());
    }
    // Taken down against the order of building: tela holds a plain pointer to com, and both refer
    // to the form's Principal. Resetting here, rather than leaving it to the members, makes sure
    // all three are gone before the current directory changes.
    ~Screen()
    {
        tela.reset();
        com.reset();
        form.reset();
        // Steps out of the temporary folder, which is removed after this object; some systems
        // refuse to delete a current directory.
        QDir::setCurrent(QDir::tempPath());
    }
    // Searches by object name at any depth and gives null if there is no such widget or it has
    // another type. Controls of an array carry their index in the name, as in "Lab(1)".
    template <typename W = QWidget>
    W *child(const QString &name) const
    {
        return form->findChild<W *>(name);
    }
    QAction *action(const char *caption) const { return form->menuAction(QString::fromUtf8(caption)); }
    PageEditing &ed() { return tela->edicao(); }
    // Gives the first column of the first row, read through the form's own database. A failed
    // query and an empty result both give an invalid value, which reads as 0 or as an empty text.
    QVariant value(const QString &sql)
    {
        RecordSet rs;
        if (!rs.openQuery(form->principal().banco(), sql) || !rs.hasCurrent())
            return {};
        return rs.value(rs.fieldNames().value(0));
    }

    // Comes first so that it is destroyed last: the form keeps using the station's clock and
    // dialogs.
    ScreenStation station;
    std::unique_ptr<Form1> form;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<SupervisionScreen> tela;
    bool ok = false;
};

// The entries that are enabled only while the editing mode is on. The "&" marks belong to the
// captions by which they are looked up.
const char *const EntradasModo[] = {"Adicionar &Comando", "Adicionar &Animação", "Adicionar &Etiquetas",
                                    "Adicionar &Página", "&Remover Página"};

QCoro::Task<bool> recusa() { co_return false; }

} // namespace

class TestPageEditingForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuEntries()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        QAction *editar = s.action("&Editar Objetos da Página");
        QVERIFY(editar && editar->isEnabled() && !editar->isChecked());
        for (const char *c : EntradasModo)
            QVERIFY2(!s.action(c)->isEnabled(), c);
        QCOMPARE(s.action("Adicionar &Comando")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        // A refusal leaves the entry unchecked.
        s.ed().autoriza = []() { return recusa(); };
        editar->trigger();
        QVERIFY(!editar->isChecked());
        QVERIFY(!s.action("&Remover Página")->isEnabled());
        s.ed().autoriza = nullptr;
        editar->trigger();
        QVERIFY(editar->isChecked());
        for (const char *c : EntradasModo)
            QVERIFY2(s.action(c)->isEnabled(), c);
        QVERIFY(s.form->principal().panels().isVisible(QStringLiteral("ModoCfg")));
        // The panel shows what it stands for, whole.
        auto *modo = s.form->statusBar()->findChild<QLabel *>(QStringLiteral("ModoCfg"));
        QVERIFY(modo);
        QTRY_VERIFY(modo->isVisible());
        QCOMPARE(modo->text(), QStringLiteral("Programa em modo de edição"));
        QVERIFY(modo->contentsRect().width() >= modo->fontMetrics().horizontalAdvance(modo->text()));
        editar->trigger();
        QVERIFY(!editar->isChecked());
        for (const char *c : EntradasModo)
            QVERIFY2(!s.action(c)->isEnabled(), c);
        QVERIFY(!s.form->principal().panels().isVisible(QStringLiteral("ModoCfg")));
    }

    // Draws an area with the left button, opens its menu with the right one and picks "Adicionar
    // Animação".
    void rectangleAndItsMenu()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        s.action("&Editar Objetos da Página")->trigger();
        auto *area = s.child(QStringLiteral("Picture1"));
        // 10 px = 150 twips per side.
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(200, 200));
        QTest::mouseMove(area, QPoint(210, 220));
        // In twips: 200 x 15 = 3000 for both coordinates, 10 x 15 = 150 wide and 20 x 15 = 300
        // high.
        QCOMPARE(s.form->principal().panels().text(QStringLiteral("Info")), QStringLiteral("3000, 3000, 150 x 300"));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(210, 220));
        auto *shape2 = s.child(QStringLiteral("Shape2"));
        QVERIFY(shape2->isVisible());
        QCOMPARE(shape2->geometry(), QRect(200, 200, 10, 20));
        // The point is inside the area, and both sides exceed 100 twips, so entry 2 is the one
        // offered.
        QTest::mousePress(area, Qt::RightButton, {}, QPoint(205, 205));
        QMenu *menu = s.tela->menuObjeto();
        // The menu may appear only once events are processed, so this retries instead of checking
        // once.
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(s.child<QAction>(QStringLiteral("MnuEditObjeto(2)"))->isEnabled());
        QVERIFY(!s.child<QAction>(QStringLiteral("MnuEditObjeto(1)"))->isEnabled());
        QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Adicionar Animação"));
        int aberto = 0;
        s.ed().editores.animacao = [&]() { ++aberto; };
        menu->actions().at(2)->trigger();
        // Triggering an action from code does not close its menu as a click would.
        menu->hide();
        QCOMPARE(aberto, 1);
        QVERIFY(!shape2->isVisible());
        // The rectangle has gone from the page, but its area is kept, in twips, for the new
        // animation.
        QCOMPARE(s.tela->pagina().AreaNovaAnimacao, QRectF(3000, 3000, 150, 300));
    }

    void dragLabel()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        s.action("&Editar Objetos da Página")->trigger();
        auto *lab = s.child(QStringLiteral("Lab(1)"));
        auto *area = s.child(QStringLiteral("Picture1"));
        QVERIFY(lab);
        // Left 2880 / 15 = 192 and Top 1440 / 15 = 96.
        QCOMPARE(lab->pos(), QPoint(192, 96));
        // Makes label 1 the current object before its menu is prepared.
        s.tela->pagina().MostraInfoObjeto(PageDisplay::Rotulo, 1);
        QVERIFY(s.ed().MenuObjeto(PageDisplay::Rotulo));
        s.ed().Escolhe(0);
        QCOMPARE(lab->cursor().shape(), Qt::SizeAllCursor);
        QTest::mousePress(lab, Qt::LeftButton, {}, QPoint(5, 5));
        // Mouse positions are relative to the label, which itself moves, so each target is given
        // on the page and converted at the time of the event. The label was gripped at 5, 5, so
        // the pointer at 305, 405 puts its corner at 300, 400.
        QTest::mouseMove(lab, lab->mapFromGlobal(area->mapToGlobal(QPoint(305, 405))));
        QCOMPARE(lab->pos(), QPoint(300, 400));
        // A reading meanwhile does not pull the label back.
        s.tela->pagina().CarregaEtiquetas();
        QCOMPARE(lab->pos(), QPoint(300, 400));
        QTest::mouseRelease(lab, Qt::LeftButton, {}, lab->mapFromGlobal(area->mapToGlobal(QPoint(305, 405))));
        // Stored in twips again: 300 x 15 = 4500 and 400 x 15 = 6000.
        QCOMPARE(s.value(QStringLiteral("SELECT \"Left\" || ',' || \"Top\" FROM \"Labels\"")).toString(),
                 QStringLiteral("4500.0,6000.0"));
        // Looked up anew by name and not through lab, as is done again before the next drag, so
        // the test does not depend on the same widget surviving the drop.
        QCOMPARE(s.child(QStringLiteral("Lab(1)"))->pos(), QPoint(300, 400));
        QVERIFY(s.ed().Movendo[PageDisplay::Rotulo]); // the mode stays for the next one
        // Escape puts it back.
        lab = s.child(QStringLiteral("Lab(1)"));
        QTest::mousePress(lab, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(lab, lab->mapFromGlobal(area->mapToGlobal(QPoint(505, 505))));
        // The move went to 500, 500; the key cancels it before any release, and the label returns
        // to where the drag began.
        QTest::keyClick(lab, Qt::Key_Escape);
        QCOMPARE(lab->pos(), QPoint(300, 400));
        // Dropped on another object: stays where it was.
        auto *botao = s.child(QStringLiteral("CmdComando(0)"));
        QTest::mousePress(lab, Qt::LeftButton, {}, QPoint(5, 5));
        // The button's geometry is relative to its parent, and is used here as a position on
        // Picture1.
        const QPoint sobre = botao->geometry().center();
        QTest::mouseMove(lab, lab->mapFromGlobal(area->mapToGlobal(sobre)));
        QTest::mouseRelease(lab, Qt::LeftButton, {}, lab->mapFromGlobal(area->mapToGlobal(sobre)));
        QCOMPARE(lab->pos(), QPoint(300, 400));
        // The refused drop must not reach the database either.
        QCOMPARE(s.value(QStringLiteral("SELECT \"Left\" FROM \"Labels\"")).toDouble(), 4500.0);
        // Leaving the mode fixes the labels again.
        s.action("&Editar Objetos da Página")->trigger();
        QCOMPARE(lab->cursor().shape(), Qt::ArrowCursor);
    }

    // In move mode a press on a button belongs to dragging, so no comandoClicado may come out.
    // Once the move mode ends the same click passes again, even though the editing mode is still
    // on.
    void pressOnButtonInMoveModeDoesNotRunIt()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        s.action("&Editar Objetos da Página")->trigger();
        QSignalSpy clicks(&s.tela->pagina(), &PageDisplay::comandoClicado);
        auto *botao = qobject_cast<QPushButton *>(s.child(QStringLiteral("CmdComando(0)")));
        s.ed().IniciaMover(PageDisplay::Botao);
        QTest::mouseClick(botao, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(clicks.size(), 0);
        s.ed().EncerraMover(PageDisplay::Botao);
        QTest::mouseClick(botao, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(clicks.size(), 1);
    }

    void animationNotice()
    {
        QTemporaryDir tmp;
        Screen s(tmp.path());
        QVERIFY(s.ok);
        int aberto = 0;
        s.ed().editores.animacao = [&]() { ++aberto; };
        s.ed().PropriedadesAnimacao();
        // The dialog is looked up once, so it must exist as soon as PropriedadesAnimacao()
        // returns; only its becoming visible is waited for.
        QDialog *aviso = s.form->findChild<QDialog *>(QStringLiteral("FrmAviso"));
        QTRY_VERIFY(aviso && aviso->isVisible());
        QCOMPARE(aviso->windowTitle(), QStringLiteral("Veltrix"));
        auto *texto = aviso->findChild<QWidget *>(QStringLiteral("Label1"));
        QCOMPARE(texto->x(), 13); // 200 twips
        QCOMPARE(aviso->width(), texto->width() + 27);
        // The tick is stored at once: the flag is read below while the notice is still open.
        aviso->findChild<QAbstractButton *>(QStringLiteral("Check1"))->click();
        QCOMPARE(s.value(QStringLiteral("SELECT \"Aviso1\" FROM \"Geral\"")).toInt(), 1);
        // Leaving the notice by its button goes on to the animation editor.
        aviso->findChild<QAbstractButton *>(QStringLiteral("Command1"))->click();
        QCOMPARE(aberto, 1);
    }
};

QTEST_MAIN(TestPageEditingForms)
#include "tst_pageediting_forms.moc"
