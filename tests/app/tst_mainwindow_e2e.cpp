// The main window of the assembled program on the demo station, as the
// operator meets it: its size with long status texts, the page rule of the
// menu entries and buttons, and the terminal's refusal while the line is busy.

#include "app/station/programa.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/statuspanels.h"
#include "history/forms/historico.h"
#include "script/forms/cmdesp.h"
#include "script/windows.h"
#include "support/scripteddialogs.h"
#include "support/wholeprogram.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

namespace {

const char *const EntradasDaPagina[] = {"&Acertar Relógio do QDV", "&Enviar Comandos ao QDV",
                                        "&Gravar em Arquivo Texto", "&Imprimir", "&Configurar Impressora",
                                        "&Terminal", "&Gráficos de Histórico"};

} // namespace

class TestMainWindowE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Long texts in the panels and the progress line are cut at the panel's
    // edge; the window keeps its normal size and the buttons of the bottom
    // bar stay inside it.
    void longTextsKeepTheWindowSize()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        QVERIFY(p.start());
        Form1 &w = p.window();
        w.resize(804, 547);
        QTRY_COMPARE(w.width(), 804);
        const QString longo = QStringLiteral("Lendo bloco de variáveis de \"Estação de Tratamento de Água do Bairro "
                                             "Industrial\" - tentativa 3 de 3, aguardando a resposta do controlador");
        StatusPanels &panels = w.statusPanels();
        for (const char *key : {"Tmp_Próximo", "StatusModem", "StatusQDV", "Ocorrência", "Info", "Info2"}) {
            panels.setVisible(QString::fromUtf8(key), true);
            panels.setText(QString::fromUtf8(key), longo);
        }
        w.principal().setLabel4(longo);
        QApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(w.width(), 804);
        QVERIFY2(w.minimumSizeHint().width() <= 804, qPrintable(QString::number(w.minimumSizeHint().width())));
        for (const char *name : {"CmdLeQDV", "CmdCancel"}) {
            auto *b = w.findChild<QAbstractButton *>(QString::fromLatin1(name));
            QVERIFY2(b, name);
            const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
            QVERIFY2(w.rect().contains(r), name);
        }
        // A text that is cut shows whole as the panel's tooltip.
        auto *info = w.statusBar()->findChild<QLabel *>(QStringLiteral("Info"));
        QVERIFY(info);
        QCOMPARE(info->toolTip(), longo);
        panels.setText(QStringLiteral("Info"), QString());
        QCOMPARE(info->toolTip(), QStringLiteral("Posicione o cursor em um objeto para informações"));
    }

    // A page bound to a controller enables the controller's entries and the
    // command list's button; an unbound page disables them, whichever part
    // wired them, and leaves the special commands and the settings entries
    // of other parts alone.
    void pageRuleOfTheEntries()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        QVERIFY(p.start());
        Form1 &w = p.window();
        QAction *extra = w.addSettingsEntry(QStringLiteral("Configurar &Teste"), QStringLiteral("mnuTeste"));
        auto *lista = w.findChild<QAbstractButton *>(QStringLiteral("SSCommand1(0)"));
        QVERIFY(lista);
        const auto estado = [&w](const char *caption) {
            QAction *a = w.menuAction(QString::fromUtf8(caption));
            return a && a->isEnabled();
        };
        for (const char *page : {"1", "3", "2"}) {
            w.principal().setLabPag(QString::fromLatin1(page));
            QApplication::processEvents();
            const bool vinculada = QByteArray(page) != "3";
            for (const char *e : EntradasDaPagina)
                QVERIFY2(estado(e) == vinculada, qPrintable(QStringLiteral("%1 on page %2").arg(QString::fromUtf8(e), page)));
            QCOMPARE(lista->isEnabled(), vinculada);
            QVERIFY(estado("E&nviar Comandos Especiais"));
            QVERIFY(extra->isEnabled());
        }
    }

    // MOSTRAR "GRAFICO" on a page bound to no controller says so and
    // charts nothing.
    void graphsOnAnUnboundPage()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        QVERIFY(p.start());
        p.window().principal().setLabPag(QStringLiteral("3"));
        p.dialogs().expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador"));
        QCoro::Task<> t = p.programa().especiais().janelas().abre(QStringLiteral("GRAFICO"));
        QTRY_VERIFY(t.isReady());
        QVERIFY(!p.programa().historico().janela());
        QVERIFY(p.dialogs().done());
    }
};

QTEST_MAIN(TestMainWindowE2e)
#include "tst_mainwindow_e2e.moc"
