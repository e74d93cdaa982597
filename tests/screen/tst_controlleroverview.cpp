// The station at a glance on the main window: the menu entry of the status
// window, and the age of the page's reading on LabData and the side panel.

#include "link/forms/controlleroverview.h"

#include "core/forms/form1.h"
#include "link/controllerstatus.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/forms/frmestado.h"
#include "screen/forms/readingage.h"
#include "screen/forms/supervisionscreen.h"
#include "screenfixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

// Each test builds its own Janela over its own temporary folder, so a moved clock or a recorded
// failure in one test cannot reach the next.
class TestControllerOverview : public QObject
{
    Q_OBJECT

    struct Janela
    {
        // Builds the parts in the order they depend on one another: CarregaPrincipal() comes
        // before the first use of form->principal(), and com before the two objects that take it.
        // ok turns true only at the very end; if the station failed, the pointers stay null, so a
        // test must check ok before it touches them.
        explicit Janela(const QString &folder) : station(folder)
        {
            if (!station.ok)
                return;
            QDir::setCurrent(folder);
            form = std::make_unique<Form1>(station.clock, station.dialogs);
            form->CarregaPrincipal();
            com = std::make_unique<Comunicacao>(form->principal(), std::make_unique<FakeSerialPort>(station.clock));
            com->ligaJanela(*form);
            tela = std::make_unique<SupervisionScreen>(form->principal(), com.get());
            tela->ligaJanela(*form);
            visao = std::make_unique<ControllerOverview>(form->principal(), *com);
            visao->ligaJanela(*form);
            tela->setEstado(&visao->status());
            ok = true;
        }
        // The order is deliberate. tela was given the address of the status reached through visao,
        // so it goes before visao; both were given com, and all three were given the form's
        // principal. Left to the members' own reverse order, visao would die before tela.
        ~Janela()
        {
            tela.reset();
            visao.reset();
            com.reset();
            form.reset();
            // The working directory belongs to the whole process. Leaving the folder lets the
            // QTemporaryDir, which is declared before the Janela and so dies after it, remove it
            // even on platforms that refuse to delete the current directory.
            QDir::setCurrent(QDir::tempPath());
        }
        ScreenStation station;
        std::unique_ptr<Form1> form;
        std::unique_ptr<Comunicacao> com;
        std::unique_ptr<SupervisionScreen> tela;
        std::unique_ptr<ControllerOverview> visao;
        bool ok = false;
    };

private Q_SLOTS:
    void menuEntryOpensTheWindowNotModal()
    {
        QTemporaryDir tmp;
        Janela j(tmp.path());
        QVERIFY(j.ok);
        auto *exibir = j.form->findChild<QMenu *>(QStringLiteral("mnuExibir"));
        QVERIFY(exibir);
        QStringList textos;
        for (QAction *a : exibir->actions())
            textos << a->text();
        // indexOf() gives -1 when the entry is missing; unchecked, falhas + 1 would then be 0 and
        // point at the first entry of the menu.
        const int falhas = int(textos.indexOf(QStringLiteral("&Ocorrência de Falhas")));
        QVERIFY(falhas >= 0);
        QVERIFY2(textos.value(falhas + 1) == QStringLiteral("Estado dos &Controladores"), qPrintable(textos.join(" / ")));
        QAction *acao = exibir->actions().at(falhas + 1);
        QVERIFY(acao->isEnabled());
        acao->trigger();
        FrmEstado *w = j.form->findChild<FrmEstado *>();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        QCOMPARE(w->windowModality(), Qt::NonModal);
        QCOMPARE(w->ordem()->rowCount(), 2);
        // Chosen again, the same window comes up.
        acao->trigger();
        QCOMPARE(j.form->findChildren<FrmEstado *>().size(), 1);
    }

    // Controller 1 of page 1 was last read at 14:07 and has no schedule;
    // the clock says 14:30.
    void labDataShowsTheAgeOfThePage()
    {
        QTemporaryDir tmp;
        Janela j(tmp.path());
        QVERIFY(j.ok);
        auto *lab = j.form->findChild<QLabel *>(QStringLiteral("LabData"));
        auto *painel = j.form->findChild<QWidget *>(QStringLiteral("PainelLateral"));
        QVERIFY(lab && painel);
        QCOMPARE(lab->text(), QStringLiteral("05/03/2024 as 14:07"));
        QCOMPARE(lab->toolTip(), QStringLiteral("Última leitura há 23 min"));
        QCOMPARE(painel->toolTip(), lab->toolTip());
        QVERIFY(lab->styleSheet().isEmpty());
        // An hour after the reading the look follows on the next tick.
        j.station.clock.advance(38 * 60 * 1000);
        // 14:30 plus 38 min is 15:08, which is 61 min after the reading of 14:07.
        QCOMPARE(lab->styleSheet(), ReadingAge::EstiloAntiga());
        j.visao->status().registraFalha(1, QStringLiteral("Não foi possível ler as variáveis."), j.station.clock.now());
        // A failure outranks age: the reading is still 61 min old, yet the label takes the look of
        // a failure.
        QCOMPARE(lab->styleSheet(), ReadingAge::EstiloFalhou());
        // A failure of another controller changes nothing here.
        j.visao->status().registraLeitura(1, j.station.clock.now());
        // A new reading clears the failure and the age together.
        QVERIFY(lab->styleSheet().isEmpty());
        j.visao->status().registraFalha(2, QStringLiteral("x"), j.station.clock.now());
        QVERIFY(lab->styleSheet().isEmpty());
        QCOMPARE(lab->toolTip(), QStringLiteral("Última leitura há 0 s"));
    }
};

QTEST_MAIN(TestControllerOverview)
#include "tst_controlleroverview.moc"
