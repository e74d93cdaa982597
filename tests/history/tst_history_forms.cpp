#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "history/archive.h"
#include "history/browser.h"
#include "history/forms/frmhist.h"
#include "history/forms/leituras.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/store.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/ocorrencias.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "screen/occurrences.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reports failure with the reason "teste", so the alarms run without an audio device. The reason
// is written without a check, so the caller must pass a string to fill.
class NoSound final : public AlarmSound
{
public:
    bool play(const QString &, QString *why) override
    {
        *why = QStringLiteral("teste");
        return false;
    }
};

// The password windows, closed at once: every request is refused.
class RefusingWindows final : public UserAccess::Windows
{
public:
    // Counts both kinds of window. open() sets it back to 0 after its own set-up, so a test sees
    // only the requests it caused.
    int shown = 0;
    // Cancels before returning, so whoever awaits the window resumes with the prompt already
    // cancelled.
    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override
    {
        ++shown;
        prompt->Cancela();
        co_return;
    }
    QCoro::Task<> mostraCadastro(UserRegistry *) override
    {
        ++shown;
        co_return;
    }
};

// Returns the first visible browser, or null. Hidden ones are passed over, because a closed window
// can still exist as a widget.
FrmHist *shownBrowser()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<FrmHist *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// The current reading is 10/02/2004 08:00 with Bloco1UL '10'. browserWindow() expects exactly
// these values back once the browser closes.
const char *const Station =
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\", "
    "\"DataUL\", \"Bloco1UL\", \"Bloco2UL\") VALUES (1, 'Poço 1', 'A', '1', 1, 1, '2004-02-10 08:00:00', '10', '7');\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
    "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 0, 1);\n";

} // namespace

class TestHistoryForms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock{QDateTime(QDate(2004, 2, 17), QTime(9, 30))};
    ScriptedDialogs m_dialogs;
    QString m_folder;
    // m_access keeps a pointer to this object, so it is declared before it and outlives it.
    RefusingWindows m_windows;
    // From here on the members stand in the order open() makes them, since later ones are built on
    // references or pointers to earlier ones.
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<Comunicacao> m_com;
    std::unique_ptr<SupervisionScreen> m_tela;
    std::unique_ptr<UserAccess> m_access;
    std::unique_ptr<Ocorrencias> m_ocorrencias;
    std::unique_ptr<Leituras> m_part;

    void open()
    {
        close();
        // Gives each call its own folder, st1, st2 and so on, so a reading removed by one test is
        // still there for the next.
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        QVERIFY(makeStation(m_folder, QString::fromUtf8(Station)));
        {
            // The block ends this connection before the form loads the same station.
            Database h;
            QVERIFY(h.open(QDir(m_folder).filePath(Files::HistoryDb)));
            // A past reading whose Bloco1 is '3', not '10', so bloco1() tells which of the two
            // readings is on screen.
            QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\", \"Data\", \"Bloco1\", "
                                          "\"Bloco2\") VALUES (1, 0, '2000-05-05 05:05:05', '3', '8')")));
        }
        // CarregaPrincipal() is given no folder, so the station is made the current directory
        // before it runs.
        QDir::setCurrent(m_folder);
        m_form = std::make_unique<Form1>(m_clock, m_dialogs);
        m_form->CarregaPrincipal();
        Principal &p = m_form->principal();
        m_com = std::make_unique<Comunicacao>(p, std::make_unique<FakeSerialPort>(m_clock));
        m_com->ligaJanela(*m_form);
        m_tela = std::make_unique<SupervisionScreen>(p, m_com.get());
        m_tela->ligaJanela(*m_form);
        m_access = std::make_unique<UserAccess>(p);
        m_access->setWindows(&m_windows);
        // No flag set: nothing asks for a password.
        QVERIFY(m_access->gravaFlags({false, false, false, false, false}));
        m_windows.shown = 0;
        m_ocorrencias = std::make_unique<Ocorrencias>(p, *m_com, *m_access, std::make_unique<NoSound>());
        m_tela->pagina().setValores(&m_ocorrencias->itens());
        m_part = std::make_unique<Leituras>(p, *m_com, *m_access, &m_ocorrencias->itens());
        m_part->setPagina(&m_tela->pagina());
        m_part->ligaJanela(*m_form);
    }

    // Resets in the reverse order of open(), so nothing is destroyed while a later object still
    // refers to it. Resetting an empty pointer does nothing, which lets open() call this before
    // the first station exists.
    void close()
    {
        m_part.reset();
        m_ocorrencias.reset();
        m_access.reset();
        m_tela.reset();
        m_com.reset();
        m_form.reset();
        // Moves the process out of the station folder, as Windows does not remove a directory that
        // is some process's current one.
        QDir::setCurrent(QDir::tempPath());
    }

    // Reads the stored value through the form's own connection. A failed query or an empty table
    // gives an empty string, which matches none of the expected values.
    QString bloco1()
    {
        QSqlQuery q(m_form->principal().banco().connection());
        return q.exec(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")) && q.next() ? q.value(0).toString() : QString();
    }

private Q_SLOTS:
    void cleanup()
    {
        // Closes first, because a failing QVERIFY returns at once and would leave the station open
        // for the next test.
        close();
        QVERIFY(m_dialogs.done());
    }

    void menuEntries()
    {
        open();
        for (const char *caption : {"&Dados de Histórico", "&Eliminar Dados Históricos", "&Visualizar Dados Eliminados",
                                    "&Voltar ao Histórico Atual", "&Editar Históricos de Leitura"}) {
            QAction *a = m_form->menuAction(QString::fromUtf8(caption));
            QVERIFY2(a && a->isEnabled(), caption);
        }
        // The answer is queued before the trigger that asks for it. With No nothing is archived,
        // so the mark file must be absent at the end, even after the entry that goes back to the
        // current history.
        m_dialogs.expectMessage(Dialogs::Answer::No, HistoryArchive::TextoConfirmaLimpar());
        m_form->menuAction(QStringLiteral("&Eliminar Dados Históricos"))->trigger();
        m_form->menuAction(QStringLiteral("&Voltar ao Histórico Atual"))->trigger();
        QVERIFY(!QFileInfo::exists(QDir(m_folder).filePath(Files::HistoryArchiveMark)));
    }

    void browserWindow()
    {
        open();
        auto *selecionar = m_form->findChild<QAbstractButton *>(QStringLiteral("CmdMovReg(2)"));
        auto *navegacao = m_form->findChild<QWidget *>(QStringLiteral("SSPanel10"));
        QVERIFY(selecionar && navegacao);
        QVERIFY(navegacao->isEnabled());
        selecionar->click();
        FrmHist *w = nullptr;
        QTRY_VERIFY((w = shownBrowser()));
        QVERIFY(!navegacao->isEnabled());
        // The block shows in three places: the panel widget, the page's own flag and
        // SelecionaTela(), which refuses while the browser is open.
        QVERIFY(!m_tela->pagina().SSPanel10Enabled);
        QVERIFY(!m_tela->pagina().SelecionaTela());
        QCOMPARE(w->windowTitle(), QStringLiteral("Histórico de Leituras"));
        // The divisions give a window of 213 by 321.
        QCOMPARE(w->size(), QSize(3195 / 15, 4815 / 15));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        // Opened by the button, the browser is not modal; MostraHistorico() gives a modal one, as
        // editingTheHistoriesEnablesRemoving() checks.
        QVERIFY(!w->isModal());
        QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("CmdRemoverItem"))->isEnabled());
        QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("CmdRemoverSelecao"))->isEnabled());
        auto *list = w->findChild<QListWidget *>(QStringLiteral("List1"));
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("05/05/2000 05:05:05"));

        // While the browser is open the history keeps its names.
        QVERIFY(m_part->historicoAberto());
        // The confirmation is answered Yes, so Refused can only come from the open browser and not
        // from the answer.
        m_dialogs.expectMessage(Dialogs::Answer::Yes, HistoryArchive::TextoConfirmaLimpar())
            .expectMessage(Dialogs::Answer::Ok, HistoryArchive::TextoNaoPermitido());
        QCOMPARE(m_part->arquivo().EliminarDadosHistoricos(), HistoryArchive::Result::Refused);

        auto *labData = m_form->findChild<QLabel *>(QStringLiteral("LabData"));
        QVERIFY(labData);
        QVERIFY(labData->toolTip().isEmpty());
        // An item view takes its mouse events on the viewport, and visualItemRect() is in viewport
        // coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // The click puts the past reading into the controller's row: Bloco1UL goes from '10' to
        // '3', and back to '10' after CmdOK. The label's tooltip is set only in between.
        QCOMPARE(bloco1(), QStringLiteral("3"));
        QCOMPARE(labData->text(), QStringLiteral("05/05/2000 as 05:05"));
        QVERIFY(!labData->toolTip().isEmpty());
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
        QTRY_VERIFY(!shownBrowser());
        QCOMPARE(bloco1(), QStringLiteral("10"));
        QVERIFY(!m_part->historicoAberto());
        QVERIFY(navegacao->isEnabled());
        QVERIFY(m_tela->pagina().SSPanel10Enabled);
        QCOMPARE(labData->text(), QStringLiteral("10/02/2004 as 08:00"));
        QVERIFY(labData->toolTip().isEmpty());
    }

    // Each opening starts on the year 2000, whatever the last one showed.
    void reopenedOnTheYear2000()
    {
        open();
        m_part->Selecionar();
        FrmHist *w = nullptr;
        QTRY_VERIFY((w = shownBrowser()));
        auto *ano = w->findChild<QLineEdit *>(QStringLiteral("TxtAno"));
        ano->setFocus();
        QTest::keyClick(ano, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(ano, QStringLiteral("2001"));
        QCOMPARE(w->findChild<QListWidget *>(QStringLiteral("List1"))->count(), 0);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!shownBrowser());
        // "Selecionar" again, once the closed window has gone.
        QTRY_VERIFY([&] {
            m_part->Selecionar();
            return (w = shownBrowser()) != nullptr;
        }());
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("TxtAno"))->text(), QStringLiteral("2000"));
        QCOMPARE(w->findChild<QListWidget *>(QStringLiteral("List1"))->count(), 1);
        // The remove buttons show their whole captions.
        for (const char *name : {"CmdRemoverItem", "CmdRemoverSelecao"}) {
            auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
            QVERIFY2(b->width() >= b->sizeHint().width(), name);
        }
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!shownBrowser());
    }

    // The mark of a shown reading goes once a new reading has replaced it
    // on the page.
    void liveReadingEndsTheShownMark()
    {
        open();
        m_part->Selecionar();
        FrmHist *w = nullptr;
        QTRY_VERIFY((w = shownBrowser()));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("List1"));
        auto *labData = m_form->findChild<QLabel *>(QStringLiteral("LabData"));
        const QString estilo = labData->styleSheet();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QVERIFY(!labData->toolTip().isEmpty());
        QVERIFY(labData->styleSheet() != estilo);
        const QDateTime agora = m_clock.now();
        m_com->store().GuardaUltimaLeitura(1, 0, QStringLiteral("12"), agora);
        QVERIFY(!labData->toolTip().isEmpty()); // the parameters still are the old reading's
        m_com->store().GuardaUltimaLeitura(1, 1, QStringLiteral("9"), agora);
        QVERIFY(labData->toolTip().isEmpty());
        QCOMPARE(labData->styleSheet(), estilo);
        // Closing keeps the new reading.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!shownBrowser());
        QCOMPARE(bloco1(), QStringLiteral("12"));
    }

    // The arrows in the year box step the year; Delete in the list removes
    // only with removing enabled and the page in editing mode.
    void keys()
    {
        open();
        m_form->menuAction(QStringLiteral("&Editar Históricos de Leitura"))->trigger();
        bool editing = false;
        // Ties the page's editing mode to a local flag, so the test can switch it while the
        // browser stays open.
        m_part->navegador().page().ModoEdicao = [&editing]() { return editing; };
        m_part->Selecionar();
        FrmHist *w = nullptr;
        QTRY_VERIFY((w = shownBrowser()));
        auto *ano = w->findChild<QLineEdit *>(QStringLiteral("TxtAno"));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("List1"));
        // The box starts at 2000, the year of the only reading. Up gives 2001 and an empty list;
        // Down returns to 2000 and its one reading.
        QTest::keyClick(ano, Qt::Key_Up);
        QCOMPARE(ano->text(), QStringLiteral("2001"));
        QCOMPARE(list->count(), 0);
        QTest::keyClick(ano, Qt::Key_Down);
        QCOMPARE(list->count(), 1);
        // Makes the reading current, so that the first Delete fails for want of editing mode and
        // not for want of a row.
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(countReadings(m_folder), 1);
        editing = true;
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(countReadings(m_folder), 0);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!shownBrowser());
    }

    void refusedRightOpensNothing()
    {
        open();
        // The last flag guards the opening of the browser; the password window is then shown once
        // and cancels itself.
        QVERIFY(m_access->gravaFlags({false, false, false, false, true}));
        m_part->Selecionar();
        QTRY_COMPARE(m_windows.shown, 1);
        // Lets the event loop run on after the refusal, so a browser opened late would still be
        // caught by the checks below.
        QTest::qWait(10);
        QVERIFY(!shownBrowser());
        QVERIFY(!m_part->historicoAberto());
    }

    void editingTheHistoriesEnablesRemoving()
    {
        open();
        QAction *editar = m_form->menuAction(QStringLiteral("&Editar Históricos de Leitura"));
        QVERIFY(editar->isCheckable());
        // With acesso2 set and the right refused, the entry stays off.
        QVERIFY(m_access->gravaFlags({false, true, false, false, false}));
        editar->trigger();
        QTRY_COMPARE(m_windows.shown, 1);
        QVERIFY(!editar->isChecked());
        // With the flags cleared the same trigger needs no password, and the entry goes on.
        QVERIFY(m_access->gravaFlags({false, false, false, false, false}));
        editar->trigger();
        QTRY_VERIFY(editar->isChecked());

        // The task is kept because it ends only with the window: still unfinished after the
        // removal, ready after Escape.
        auto task = m_part->MostraHistorico();
        FrmHist *w = nullptr;
        QTRY_VERIFY((w = shownBrowser()));
        QVERIFY(w->isModal());
        QVERIFY(w->findChild<QPushButton *>(QStringLiteral("CmdRemoverItem"))->isEnabled());
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("CmdRemoverItem")), Qt::LeftButton);
        QCOMPARE(countReadings(m_folder), 0);
        QVERIFY(!task.isReady());
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!shownBrowser());
        QTRY_VERIFY(task.isReady());
        // Switching it off asks nothing.
        editar->trigger();
        // Checked without polling, since switching off has no window to wait for.
        QVERIFY(!editar->isChecked());
    }
};

QTEST_MAIN(TestHistoryForms)
#include "tst_history_forms.moc"
