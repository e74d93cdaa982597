// Page commands on the assembled program (the demo station, the simulator on
// its COM1): which mouse buttons run a command object, a command whose tag
// title and controller hold quotes and commas reaching the controller, and
// the page keys and page moves while the readings browser holds the
// navigation.

#include "app/station/programa.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "support/scripteddialogs.h"
#include "support/wholeprogram.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace {

// Changes the demo station's configuration before the program opens it.
bool alteraEstacao(const QString &station, const QStringList &statements)
{
    Database db;
    if (!db.open(QDir(station).filePath(Files::ConfigDb)))
        return false;
    for (const QString &s : statements)
        if (!db.exec(s))
            return false;
    return true;
}

// The write requests ("Grava_E2P") waiting in the queue, by their command.
QStringList escritas(Programa &p)
{
    QStringList out;
    const Ciclo &ciclo = p.comunicacao().ciclo();
    for (const QString &pedido : ciclo.List1 + QStringList{ciclo.Label7})
        if (CampoCsv(pedido, 5) == QLatin1String("Grava_E2P"))
            out << CampoCsv(pedido, 6);
    return out;
}

// The control of the first command object of the page whose kind is tipo.
QWidget *comandoDoTipo(WholeProgram &p, PageDisplay::Kind kind, int tipo)
{
    const PageDisplay &pg = p.programa().tela().pagina();
    const auto &lista = kind == PageDisplay::Figura ? pg.Image1 : pg.CmdComando;
    for (size_t i = 0; i < lista.size(); ++i)
        if (CampoCsv(lista[i].Tag, 6).toInt() == tipo)
            return p.window().findChild<QWidget *>(
                QStringLiteral("%1(%2)").arg(kind == PageDisplay::Figura ? "Image1" : "CmdComando").arg(i));
    return nullptr;
}

QVariant valor(const QString &station, const QString &sql)
{
    Database db;
    if (!db.open(QDir(station).filePath(Files::ConfigDb)))
        return {};
    RecordSet rs;
    if (!rs.openQuery(db, sql) || !rs.hasCurrent())
        return {};
    return rs.value(rs.fieldNames().value(0));
}

} // namespace

class TestWholeProgramCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mouseButtonsOnFiguresAndPushButtons()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        // The first page's figure writes 77 into parameter 3 of its controller.
        QVERIFY(alteraEstacao(p.station(),
                              {QStringLiteral("UPDATE \"Objeto\" SET \"NoRef\" = 1 WHERE \"NoObjeto\" IN "
                                              "(SELECT \"NoObjeto\" FROM \"Comando\" WHERE \"Tipo\" = 1)"),
                               QStringLiteral("UPDATE \"Comando\" SET \"TipoComando\" = 0, \"Comando\" = '1,2,3,77' "
                                              "WHERE \"Tipo\" = 1")}));
        QVERIFY(p.startSimulator());
        QVERIFY(p.start());
        QCOMPARE(p.window().principal().LabPag(), QStringLiteral("1"));
        QWidget *figura = comandoDoTipo(p, PageDisplay::Figura, 0);
        QWidget *botao = comandoDoTipo(p, PageDisplay::Botao, 0);
        QVERIFY(figura && botao);
        auto *outro = p.window().findChild<QPushButton *>(QStringLiteral("CmdMoveTela(0)"));
        auto *navegacao = p.window().findChild<QPushButton *>(QStringLiteral("CmdMoveTela(1)"));
        QVERIFY(outro && navegacao);

        // The right button outside the editing mode does nothing, on press or release.
        QTest::mouseClick(figura, Qt::RightButton, {}, QPoint(4, 4));
        QTest::mouseClick(botao, Qt::RightButton, {}, QPoint(4, 4));
        QCOMPARE(escritas(p.programa()), QStringList());

        // Any other button runs a figure on its press; the focus does not go
        // to the navigation.
        outro->setFocus();
        QTest::mousePress(figura, Qt::MiddleButton, {}, QPoint(4, 4));
        QCOMPARE(escritas(p.programa()), QStringList{QStringLiteral("1/2/3/77")});
        QTest::mouseRelease(figura, Qt::MiddleButton, {}, QPoint(4, 4));
        QCOMPARE(escritas(p.programa()), QStringList{QStringLiteral("1/2/3/77")});
        QVERIFY(QApplication::focusWidget() != navegacao);

        // A push button runs on its click, and the focus goes to the navigation.
        QTest::mouseClick(botao, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(escritas(p.programa()), (QStringList{QStringLiteral("1/2/3/77"), QStringLiteral("5/1/0/0")}));
        QCOMPARE(QApplication::focusWidget(), navegacao);
        QVERIFY(p.dialogs().done());
    }

    void quotedTitleThroughAPageCommand()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        const QString local = QStringLiteral("Elevatória \"Norte\", leste");
        const QString titulo = QStringLiteral("Poço \"A\", norte");
        // The first page's command button asks a new value for parameter 2
        // ("Nível mínimo", tag 6) of controller 1, both renamed.
        QVERIFY(alteraEstacao(
            p.station(),
            {QStringLiteral("UPDATE \"QDV\" SET \"Localização\" = 'Elevatória \"Norte\", leste' WHERE \"NoQDV\" = 1"),
             QStringLiteral("UPDATE \"Tag\" SET \"TituloTag\" = 'Poço \"A\", norte' WHERE \"NoTag\" = 6"),
             QStringLiteral("UPDATE \"Objeto\" SET \"NoTag\" = 6 WHERE \"NoObjeto\" IN "
                            "(SELECT \"NoObjeto\" FROM \"Comando\" WHERE \"TipoComando\" = 0)"),
             QStringLiteral("UPDATE \"Comando\" SET \"TipoComando\" = 1, \"Comando\" = '1,2,2,0' "
                            "WHERE \"TipoComando\" = 0")}));
        QVERIFY(p.startSimulator());
        QVERIFY(p.start());
        QWidget *botao = comandoDoTipo(p, PageDisplay::Botao, 1);
        QVERIFY(botao);

        // The info text names the controller and the title whole.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(botao, &enter);
        QCOMPARE(p.window().principal().panels().text(QStringLiteral("Info")),
                 QStringLiteral("Comando para ") + local + QStringLiteral(" --> ") + titulo);

        p.dialogs().expectInput(QStringLiteral("37"), QStringLiteral("Entre com o novo valor para \"") + titulo +
                                                          QStringLiteral("\" :"));
        QTest::mouseClick(botao, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(escritas(p.programa()), QStringList{QStringLiteral("1/2/2/37")});
        QVERIFY(p.dialogs().done());
        QCOMPARE(p.dialogs().shown().last().title, QStringLiteral("Parâmetro 2"));

        // The controller took it: the reading after the command brings it back.
        QTRY_COMPARE_WITH_TIMEOUT(
            valor(p.station(), QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" WHERE \"NoTag\" = 6")).toDouble(), 37.0,
            40000);
        // Its occurrence names the controller whole.
        QTRY_VERIFY_WITH_TIMEOUT(valor(p.station(), QStringLiteral("SELECT count(*) FROM \"Alerta\" WHERE \"Ocorrência\" "
                                                                   "LIKE '%[Elevatória \"Norte\", leste] Ocorrência: "
                                                                   "Partida manual da bomba.%'"))
                                         .toInt() == 1,
                                 5000);
    }

    void pageKeysWhileTheReadingsBrowserIsOpen()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        QVERIFY(p.startSimulator());
        QVERIFY(p.start());
        Principal &principal = p.window().principal();
        QCOMPARE(principal.LabPag(), QStringLiteral("1"));
        auto *selecionar = p.window().findChild<QPushButton *>(QStringLiteral("CmdMovReg(2)"));
        QVERIFY(selecionar && selecionar->isEnabled());
        QTest::mouseClick(selecionar, Qt::LeftButton);
        QWidget *browser = nullptr;
        QTRY_VERIFY((browser = p.window().findChild<QWidget *>(QStringLiteral("FrmHist"))) && browser->isVisible());
        auto *painel = p.window().findChild<QWidget *>(QStringLiteral("SSPanel10"));
        QVERIFY(painel && !painel->isEnabled());

        // Back on the main window, F12 and F11 leave the page as it is.
        p.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.window()));
        QTest::keyClick(&p.window(), Qt::Key_F12);
        QTest::keyClick(&p.window(), Qt::Key_F11);
        p.window().menuAction(QStringLiteral("&Avançar uma Página"))->trigger();
        QCOMPARE(principal.LabPag(), QStringLiteral("1"));
        // So does the page's own command that moves to page 2.
        QWidget *mover = comandoDoTipo(p, PageDisplay::Botao, 3);
        QVERIFY(mover);
        QTest::mouseClick(mover, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(principal.LabPag(), QStringLiteral("1"));

        // Closed, the browser gives the keys back.
        auto *ok = browser->findChild<QPushButton *>(QStringLiteral("CmdOK"));
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(painel->isEnabled());
        p.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&p.window()));
        QTest::keyClick(&p.window(), Qt::Key_F12);
        QCOMPARE(principal.LabPag(), QStringLiteral("2"));
        mover = comandoDoTipo(p, PageDisplay::Botao, 3);
        QVERIFY(mover);
        QTest::mouseClick(mover, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(principal.LabPag(), QStringLiteral("1"));
        QVERIFY(p.dialogs().done());
    }
};

QTEST_MAIN(TestWholeProgramCommands)
#include "tst_wholeprogram_commands.moc"
