/*
 * Opens the page object editors the way a user does, from the main window's menus and the side
 * panel's context menu, and checks that each dialog appears. A helper builds the whole window over
 * a temporary station with a fake serial port and triggers the page editing menu entry. Dialogs
 * are looked up by object name below the main window and dismissed with reject.
 */
#include "editors/forms/pageobjecteditors.h"

#include "core/forms/form1.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"
#include "screen/screenfixture.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One display item for the side panel and one label, which with the entry at index 0 makes Lab
// start at size 2.
const char *const ObjetosSql =
    "INSERT INTO \"Objeto\" VALUES (5,1,1,1,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (5,'7');\n"
    "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
    "INSERT INTO \"Labels\" VALUES (10,1440,2880,1500,300,'Arial',8,255,16777215,0,0,0,1,0,0);\n";

// The main window with communication, supervision screen and editors attached. Each part uses the
// ones declared before it, so construction follows that order and destruction reverses it.
struct Window
{
    explicit Window(const QString &folder) : station(folder, QString::fromUtf8(ObjetosSql))
    {
        // CarregaPrincipal is given no folder, so the station's folder is made the current one
        // first.
        QDir::setCurrent(folder);
        form = std::make_unique<Form1>(station.clock, station.dialogs);
        // This must come before the parts below, since each of them is built on form->principal().
        form->CarregaPrincipal();
        com = std::make_unique<Comunicacao>(form->principal(), std::make_unique<FakeSerialPort>(station.clock));
        com->ligaJanela(*form);
        tela = std::make_unique<SupervisionScreen>(form->principal(), com.get());
        tela->ligaJanela(*form);
        editores = std::make_unique<PageObjectEditors>(form->principal(), *tela);
        editores->ligaJanela(*form);
        form->show();
        // If the window is not exposed in time, ok stays false and the test stops at its first
        // check.
        ok = station.ok && QTest::qWaitForWindowExposed(form.get());
        form->menuAction(QStringLiteral("&Editar Objetos da Página"))->trigger();
    }
    ~Window()
    {
        // The parts go in reverse order, the form last. The current directory then leaves the
        // station folder, which the test's QTemporaryDir deletes after this object is gone.
        editores.reset();
        tela.reset();
        com.reset();
        form.reset();
        QDir::setCurrent(QDir::tempPath());
    }
    // Gives null when no such dialog exists, so callers test the pointer before using it.
    QDialog *dialogo(const char *name) { return form->findChild<QDialog *>(QString::fromLatin1(name)); }

    ScreenStation station;
    std::unique_ptr<Form1> form;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<SupervisionScreen> tela;
    std::unique_ptr<PageObjectEditors> editores;
    bool ok = false;
};

} // namespace

class TestPageObjectEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One window serves all the steps, so each dialog is rejected before the next one is opened.
    // Rejecting the label dialog must also take its live label off the page, from 3 entries back
    // to 2.
    void menusOpenTheEditors()
    {
        QTemporaryDir tmp;
        Window w(tmp.path());
        QVERIFY(w.ok);
        w.form->menuAction(QStringLiteral("Adicionar &Etiquetas"))->trigger();
        QDialog *etiqueta = w.dialogo("FrmEtiqueta");
        QVERIFY(etiqueta && etiqueta->isVisible());
        QCOMPARE(etiqueta->windowTitle(), QStringLiteral("Etiquetas"));
        QCOMPARE(w.tela->pagina().Lab.size(), size_t(3)); // the new live label
        etiqueta->reject();
        QCOMPARE(w.tela->pagina().Lab.size(), size_t(2));

        w.form->menuAction(QStringLiteral("Adicionar &Comando"))->trigger();
        QDialog *comando = w.dialogo("FrmComando");
        QVERIFY(comando && comando->isVisible());
        comando->reject();

        // The side panel's "Propriedades": the display item editor.
        auto *painel = w.form->findChild<QLabel *>(QStringLiteral("LabVarRef(0)"));
        QTest::mousePress(painel, Qt::RightButton, {}, QPoint(2, 2));
        // The menu may open only after events have been processed, so its visibility is polled.
        QTRY_VERIFY(w.tela->menuObjeto()->isVisible());
        // The entry is found by position, so adding or moving entries before it breaks this step.
        // Triggering an action from code does not close the menu, hence the hide that follows.
        w.tela->menuObjeto()->actions().at(7)->trigger();
        w.tela->menuObjeto()->hide();
        QDialog *itens = w.dialogo("FrmCfgItens");
        QVERIFY(itens && itens->isVisible());
        itens->reject();

        // "Adicionar &Página": the new page and its settings.
        w.form->menuAction(QStringLiteral("Adicionar &Página"))->trigger();
        QDialog *pagina = w.dialogo("FrmCfgPg");
        QVERIFY(pagina && pagina->isVisible());
        // The station already has pages 1 to 3, so the new page is number 4 and shows that name
        // while it has no controller.
        QCOMPARE(w.tela->pagina().LabEstacao, QStringLiteral("Pagina 4"));
        pagina->reject();
    }
};

QTEST_MAIN(TestPageObjectEditors)
#include "tst_pageobjecteditors.moc"
