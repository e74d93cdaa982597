/*
 * Checks the command slots through the real widgets: the main form, its menu entry and the
 * FrmCmdEsp window. open() builds a station and wires the part to the form; a test then triggers
 * the menu or runs a script, finds the window among the application's top-level widgets and works
 * its controls by object name. What was stored is read back with stored(), straight from the
 * database. The window opens asynchronously, so tests wait for it with QTRY_VERIFY before they use
 * it.
 */
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "script/forms/cmdesp.h"
#include "script/forms/frmcmdesp.h"
#include "script/interpreter.h"
#include "script/slots.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Neither the menu entry nor a script hands the window back, so it is searched for. Hidden windows
// are skipped, which lets the same call tell that the window has closed: it then gives null.
FrmCmdEsp *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<FrmCmdEsp *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

class TestSlotsForms : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs m_dialogs;
    // Declared in building order; close() resets them in reverse, as the later ones hold
    // references into the form's principal.
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<Comunicacao> m_com;
    std::unique_ptr<UserAccess> m_access;
    std::unique_ptr<ComandosEspeciais> m_part;

    void open(const QString &sql)
    {
        close();
        static int n = 0;
        const QString folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        QVERIFY(makeStation(folder, sql));
        // Form1 is given no folder, so the station is chosen by making it the current directory
        // before the form is built.
        QDir::setCurrent(folder);
        m_form = std::make_unique<Form1>(m_clock, m_dialogs);
        m_form->CarregaPrincipal();
        m_com = std::make_unique<Comunicacao>(m_form->principal(), std::make_unique<FakeSerialPort>(m_clock));
        m_access = std::make_unique<UserAccess>(m_form->principal());
        m_part = std::make_unique<ComandosEspeciais>(m_form->principal(), *m_com, *m_access);
        m_part->ligaJanela(*m_form);
        // With these two stopped, their work cannot mix with the slots when a test advances the
        // clock.
        m_form->principal().Timer1->stop();
        m_form->principal().Timer2->stop();
    }
    void close()
    {
        m_part.reset();
        m_access.reset();
        m_com.reset();
        m_form.reset();
        // Leaves the station folder, so the process does not stand in a directory that is about to
        // be removed.
        QDir::setCurrent(QDir::tempPath());
    }
    // A failed query or a missing row gives "?", which no check expects, so it cannot pass for an
    // empty field.
    QString stored(int index, const char *field)
    {
        QSqlQuery q(m_form->principal().banco().connection());
        // A column name cannot be a bound value, so it is put into the text; the index is bound.
        q.prepare(QStringLiteral("SELECT \"%1\" FROM CmdEsp WHERE \"Index\" = ?").arg(QString::fromLatin1(field)));
        q.addBindValue(index);
        return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("?");
    }

private Q_SLOTS:
    void cleanup()
    {
        close();
        QVERIFY(m_dialogs.done());
    }

    void theMenuEntryOpensTheWindowAndClosingStoresTheEdits()
    {
        open(QStringLiteral("UPDATE \"CmdEsp\" SET \"Descr\" = 'leitura', \"ativo\" = 1 WHERE \"Index\" = 2;\n"));
        // The entry is looked up by its full text, including the & that marks the shortcut letter.
        QAction *entry = m_form->menuAction(QStringLiteral("E&nviar Comandos Especiais"));
        QVERIFY(entry && entry->isEnabled());
        entry->trigger();
        FrmCmdEsp *w = nullptr;
        // Runs the event loop until the window appears. The inner parentheses keep the assignment
        // as the value that is tested.
        QTRY_VERIFY((w = shownWindow()));
        QCOMPARE(w->windowTitle(), QStringLiteral("Comandos Especiais"));
        QVERIFY(w->isModal());
        auto *tabs = w->findChild<QTabWidget *>(QStringLiteral("SSTab1"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("     Comandos     "));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Configurações"));
        // The number in an object name counts from zero: Ribbon(1) belongs to slot 2, and
        // LabNumero(13) is the label of slot 14.
        auto *ribbon2 = w->findChild<QToolButton *>(QStringLiteral("Ribbon(1)"));
        QVERIFY(ribbon2->isChecked());
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("TxtDescr(1)"))->text(), QStringLiteral("leitura"));
        QVERIFY(w->findChild<QLabel *>(QStringLiteral("LabNumero(13)")));
        // The number label "5" switches slot 5 on.
        auto *ribbon5 = w->findChild<QToolButton *>(QStringLiteral("Ribbon(4)"));
        QVERIFY(!ribbon5->isChecked());
        QTest::mouseClick(w->findChild<QLabel *>(QStringLiteral("LabNumero(4)")), Qt::LeftButton);
        QVERIFY(ribbon5->isChecked());
        // Stored at the click, with the window still open; only the texts wait for a change of
        // slot or for closing.
        QCOMPARE(stored(5, "ativo"), QStringLiteral("1"));
        // A ribbon click stores the switch too.
        QTest::mouseClick(ribbon2, Qt::LeftButton);
        QCOMPARE(stored(2, "ativo"), QStringLiteral("0"));

        auto *script = w->findChild<QPlainTextEdit *>(QStringLiteral("TxtScript"));
        QCOMPARE(script->font().family(), QStringLiteral("Courier New"));
        script->setPlainText(QStringLiteral("BLOCO_1\nFIM BLOCO"));
        auto *combo = w->findChild<QComboBox *>(QStringLiteral("Combo1"));
        QCOMPARE(combo->currentText(), QStringLiteral("1"));
        combo->setCurrentIndex(1);
        // Setting the index in code does not emit activated(), which a user's choice would, so the
        // test emits it.
        Q_EMIT combo->activated(1);
        // The editor works with plain line feeds, but the script is stored with CR LF.
        QCOMPARE(stored(1, "Script"), QStringLiteral("BLOCO_1\r\nFIM BLOCO"));
        QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("TxtDescricao"))->text(), QStringLiteral("leitura"));
        w->findChild<QLineEdit *>(QStringLiteral("TxtDescricao"))->setText(QStringLiteral("outra"));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!shownWindow());
        QCOMPARE(stored(2, "Descr"), QStringLiteral("outra"));
    }

    void aLockOutDisablesTheMenuEntry()
    {
        open(QStringLiteral("UPDATE \"CmdEsp\" SET \"ativo\" = 1 WHERE \"Index\" = 1;\n"
                            "DELETE FROM \"CmdEsp\" WHERE \"Index\" = 14;\n"));
        // The part takes its copy at its making: this one is short.
        m_dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("comando especial será bloqueado"),
                                QStringLiteral("Erro no Registro"));
        // The tick finds thirteen rows instead of fourteen and raises the message announced above.
        m_clock.advance(100);
        QVERIFY(!m_form->menuAction(QStringLiteral("E&nviar Comandos Especiais"))->isEnabled());
        QVERIFY(!m_form->principal().TmrCmdEsp->isRunning());
    }

    void aScriptOpensTheWindowAndEndsWhenItCloses()
    {
        open({});
        bool fim = false;
        // The lambda captures nothing and takes pointers as parameters: those are copied into the
        // coroutine, which lives on after the lambda object is gone. A capture would be left
        // dangling at the first suspension.
        auto task = [](ScriptInterpreter *i, bool *f) -> QCoro::Task<> {
            co_await i->ExecutaScript(QStringLiteral("BLOCO_1\r\nFUNÇÃO: COMANDOS\r\nMOSTRAR(COMANDOS_ESPECIAIS)\r\n"
                                                     "FIM FUNÇÃO\r\nFIM BLOCO"));
            *f = true;
        }(&m_part->interpretador(), &fim);
        FrmCmdEsp *w = nullptr;
        QTRY_VERIFY((w = shownWindow()));
        // The window is open, so the script must still be waiting inside MOSTRAR.
        QVERIFY(!fim);
        w->findChild<QPushButton *>(QStringLiteral("CmdOK"))->click();
        QTRY_VERIFY(fim);
    }

    void servicoShowsTheQueueOnTheMainWindow()
    {
        open({});
        auto *list = m_form->findChild<QListWidget *>(QStringLiteral("List1"));
        QVERIFY(list && !list->isVisible());
        // A child widget counts as visible only when its parents are shown, so the form comes
        // first.
        m_form->show();
        m_com->ciclo().List1 << QStringLiteral("DELAY(9)");
        // The task is not awaited: the command has to take effect before the call returns, as the
        // checks follow at once.
        m_part->interpretador().ExecutaScript(
            QStringLiteral("BLOCO_1\r\nFUNÇÃO: COMANDOS\r\nSERVIÇO(LIST1.VISIBLE=TRUE)\r\nFIM FUNÇÃO\r\nFIM BLOCO"));
        QVERIFY(list->isVisible());
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("DELAY(9)"));
    }
};

// Needs a full QApplication, since the tests create widgets.
QTEST_MAIN(TestSlotsForms)
#include "tst_slots_forms.moc"
