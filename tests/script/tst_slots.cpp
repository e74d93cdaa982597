/*
 * Checks the timer-driven command slots of a station against a virtual clock. open() builds a
 * station whose CmdEsp rows are set by SQL; a test then moves the clock by hand and takes what the
 * slot scripts queued with tira(). DELAY(n) serves as a mark: n tells which script ran, so the
 * queue shows both the slots that ran and their order. The window tests put a CommandSlotsWindow
 * on the same slots and check that its edits reach the database and, after closing, the timer's
 * copy.
 */
#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/recordbinder.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "script/interpreter.h"
#include "script/slots.h"
#include "script/slotswindow.h"
#include "script/windows.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A script that queues DELAY(n) whenever it runs.
QString marca(int n)
{
    return QStringLiteral("BLOCO_1\nFUNÇÃO: COMANDOS\nDELAY(%1)\nFIM FUNÇÃO\nFIM BLOCO").arg(n);
}

// The row must already exist, since this is an UPDATE. The script goes between single quotes as it
// is, so it must hold no quote of its own, and no %2 or %3, which the later arg() calls would
// replace.
QString slot(int index, const QString &script, bool ativo)
{
    return QStringLiteral("UPDATE \"CmdEsp\" SET \"Script\" = '%1', \"ativo\" = %2, \"Descr\" = 'slot %3' WHERE \"Index\" = %3;\n")
        .arg(script)
        .arg(ativo ? 1 : 0)
        .arg(index);
}

// A bound box of the editor, without a widget.
class Box final : public BoundControl
{
public:
    // Tests assign this directly to play the user's typing; the window sees it when it calls
    // read().
    QVariant value;
    QVariant read() const override { return value; }
    void write(const QVariant &v) override { value = v; }
};

// Stands in for a modal window: the task ends after 150 s of virtual time, so a script that waits
// for it stays suspended until the test has advanced the clock that far.
QCoro::Task<> esperaJanela(Clock *clock)
{
    co_await clock->wait(150000);
}

} // namespace

class TestSlots : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // A Monday. Time moves only when a test calls advance() or setNow(), so the limits can be
    // checked to the tick of 100 ms.
    VirtualClock m_clock{QDateTime(QDate(2024, 1, 15), QTime(10, 0, 0))};
    ScriptedDialogs m_dialogs;
    QString m_folder;
    // From here the members are declared in the order they are built, as the later ones are given
    // references to the earlier ones.
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<Comunicacao> m_com;
    // Outlives the single stations, unlike the objects that open() makes, so a window registered
    // by one test has to be taken out again in cleanup().
    ScriptWindows m_janelas;
    std::unique_ptr<ScriptInterpreter> m_interp;
    std::unique_ptr<CommandSlots> m_slots;

    // Builds a station from sql and the objects around it. The timer is started last, when the
    // slots exist to serve it, and its first tick falls 100 ms later.
    void open(const QString &sql)
    {
        close();
        // Static, so each call gets a folder of its own inside the shared temporary directory and
        // no test meets the rows of another.
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        QVERIFY(makeStation(m_folder, sql));
        m_principal = openPrincipal(m_clock, m_dialogs, m_folder);
        m_principal->IniciaEstado();
        m_com = std::make_unique<Comunicacao>(*m_principal, std::make_unique<FakeSerialPort>(m_clock));
        m_interp = std::make_unique<ScriptInterpreter>(*m_principal, m_com->ciclo(), m_janelas);
        m_slots = std::make_unique<CommandSlots>(*m_principal, *m_interp);
        m_principal->TmrCmdEsp->start(100);
    }
    // Takes the objects down in the reverse order of open(), so nothing outlives what it refers
    // to. On empty pointers the resets do nothing, which lets open() and cleanup() both call it.
    void close()
    {
        m_slots.reset();
        m_interp.reset();
        m_com.reset();
        m_principal.reset();
    }
    // This is a reference to the cycle's live queue, so clearing it in tira() empties the real
    // one.
    QStringList &fila() { return m_com->ciclo().List1; }
    // The queue since the last call.
    QStringList tira()
    {
        // A copy, taken before the clear. Emptying the queue makes each check cover just the time
        // since the check before it.
        const QStringList f = fila();
        fila().clear();
        return f;
    }

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row. The window registered under
    // ALARMES captures the test object and is withdrawn here, and done() checks the scripted
    // dialogs once the station is gone.
    void cleanup()
    {
        close();
        m_janelas.retira(QStringLiteral("ALARMES"));
        QVERIFY(m_dialogs.done());
    }

    // The first tick, at 0.1 s, runs slots 1 and 2 in index order, while the inactive slot 4
    // queues nothing. At 60.0 s only 59.9 s have passed since that run, so the queue stays empty;
    // at 60.1 s both run again, and at 120.1 s once more.
    void activeSlotsRunAtStartThenAboutEveryMinute()
    {
        open(slot(1, marca(1), true) + slot(2, marca(2), true) + slot(4, marca(4), false));
        m_clock.advance(100);
        QCOMPARE(tira(), (QStringList{"DELAY(1)", "DELAY(2)"}));
        m_clock.advance(59900); // 59.9 s after the first run
        QCOMPARE(tira(), QStringList());
        m_clock.advance(100);
        QCOMPARE(tira(), (QStringList{"DELAY(1)", "DELAY(2)"}));
        m_clock.advance(59900);
        QCOMPARE(tira(), QStringList());
        m_clock.advance(100);
        QCOMPARE(tira(), (QStringList{"DELAY(1)", "DELAY(2)"}));
        QVERIFY(m_principal->TmrCmdEsp->isRunning());
    }

    // Slot 1 runs at 0.1 s and slot 3 is switched on at 30.1 s. Slot 1 is due again at 60.1 s,
    // slot 3 not before 90.1 s: switching on counts as the start of its minute and leaves the
    // other slot's time alone.
    void aSlotSwitchedOnWaitsAMinute()
    {
        open(slot(1, marca(1), true) + slot(3, marca(3), false));
        m_clock.advance(100);
        QCOMPARE(tira(), QStringList{"DELAY(1)"});
        m_clock.advance(30000);
        m_slots->Alterna(3, true);
        // Read back from the database, since Alterna() has to store the switch as well as change
        // the slots in memory.
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec("SELECT ativo FROM CmdEsp WHERE \"Index\" = 3") && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        m_clock.advance(30000); // slot 1 keeps its own rhythm
        QCOMPARE(tira(), QStringList{"DELAY(1)"});
        m_clock.advance(29900);
        QCOMPARE(tira(), QStringList());
        m_clock.advance(100);
        QCOMPARE(tira(), QStringList{"DELAY(3)"});
    }

    // With no active slot the first tick sets the interval to 0 and stops the timer. Alterna()
    // must therefore start it again by itself, and the minute counts from the switch, not from the
    // 120 s spent idle.
    void noActiveSlotStopsTheTimerAndARibbonRestartsIt()
    {
        open(slot(2, marca(2), false));
        m_clock.advance(100);
        QCOMPARE(m_principal->TmrCmdEsp->interval(), 0);
        QVERIFY(!m_principal->TmrCmdEsp->isRunning());
        m_clock.advance(120000);
        m_slots->Alterna(2, true);
        QVERIFY(m_principal->TmrCmdEsp->isRunning());
        m_clock.advance(59900);
        QCOMPARE(tira(), QStringList());
        m_clock.advance(100);
        QCOMPARE(tira(), QStringList{"DELAY(2)"});
        m_slots->Alterna(2, false);
        // Switching off does not have to stop the timer at once; 200 ms leave room for the tick
        // that finds nothing active.
        m_clock.advance(200);
        QVERIFY(!m_principal->TmrCmdEsp->isRunning());
    }

    // A NULL script queues nothing but still counts as a run, so its time is recorded and the slot
    // is not tried again on every tick.
    void anActiveSlotWithoutScriptKeepsItsRhythm()
    {
        open(QStringLiteral("UPDATE \"CmdEsp\" SET \"Script\" = NULL, \"ativo\" = 1 WHERE \"Index\" = 5;\n"));
        const QDateTime start = m_clock.now();
        m_clock.advance(100);
        // UltimaExecucao is indexed by the slot number itself, not from zero as the window's
        // arrays are.
        QCOMPARE(m_principal->UltimaExecucao[5], start.addMSecs(100));
        QVERIFY(m_principal->TmrCmdEsp->isRunning());
        QCOMPARE(tira(), QStringList());
    }

    // Slot 1 opens its window at 0.1 s and the wait ends at 150.1 s. Until then slot 2, though
    // due, is held back; by 150.3 s it has run. Slot 1 counts its minute from the closing, so it
    // is silent at 210.0 s and runs at 210.1 s.
    void aWindowLeftOpenDelaysTheNextRun()
    {
        m_janelas.registra(QStringLiteral("ALARMES"), [this]() { return esperaJanela(&m_clock); });
        open(slot(1, QStringLiteral("BLOCO_1\nFUNÇÃO: COMANDOS\nDELAY(1)\nMOSTRAR(ALARMES)\nFIM FUNÇÃO\nFIM BLOCO"), true) +
             slot(2, marca(2), true));
        m_clock.advance(100);
        QCOMPARE(tira(), QStringList{"DELAY(1)"});
        // The window stays open for 150 s: no tick runs meanwhile.
        m_clock.advance(149000);
        QCOMPARE(tira(), QStringList());
        m_clock.advance(1200);
        QCOMPARE(tira(), QStringList{"DELAY(2)"});
        // The next run of slot 1 is a minute after its window closed.
        m_clock.advance(59700);
        QCOMPARE(tira(), QStringList());
        m_clock.advance(100);
        // Its window opens again, and slot 2 waits behind it.
        QCOMPARE(tira(), QStringList{"DELAY(1)"});
    }

    // The first two rows differ by a minute and the next two by five, to pin both the minute and
    // the end of the day. 13 January 2024 is a Saturday; 25 December 2024 is a Wednesday, so the
    // weekday cannot be what holds that row back.
    void theDemoStationReadsTheIntakeInWorkingHours_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<bool>("reads");
        QTest::newRow("monday 10:05") << QDateTime(QDate(2024, 1, 15), QTime(10, 5)) << true;
        QTest::newRow("monday 10:06") << QDateTime(QDate(2024, 1, 15), QTime(10, 6)) << false;
        QTest::newRow("monday 18:00") << QDateTime(QDate(2024, 1, 15), QTime(18, 0)) << true;
        QTest::newRow("monday 18:05") << QDateTime(QDate(2024, 1, 15), QTime(18, 5)) << false;
        QTest::newRow("saturday 10:05") << QDateTime(QDate(2024, 1, 13), QTime(10, 5)) << false;
        QTest::newRow("christmas 10:05") << QDateTime(QDate(2024, 12, 25), QTime(10, 5)) << false;
    }
    void theDemoStationReadsTheIntakeInWorkingHours()
    {
        QFETCH(QDateTime, when);
        QFETCH(bool, reads);
        close();
        // The row's name becomes the folder name without blanks and colons: "monday 10:05" gives
        // demo-monday1005.
        m_folder = m_dir.path() + QStringLiteral("/demo-%1").arg(QString::fromLatin1(QTest::currentDataTag()).remove(' ').remove(':'));
        QString error;
        QVERIFY2(Station::create(m_folder, &error, true), qPrintable(error));
        // The first tick comes 100 ms after the start, so the clock is set back by that much: for
        // 10:05 it starts at 10:04:59.900 and the script runs at 10:05:00.000.
        m_clock.setNow(when.addMSecs(-100));
        m_principal = openPrincipal(m_clock, m_dialogs, m_folder);
        m_principal->IniciaEstado();
        m_com = std::make_unique<Comunicacao>(*m_principal, std::make_unique<FakeSerialPort>(m_clock));
        m_interp = std::make_unique<ScriptInterpreter>(*m_principal, m_com->ciclo(), m_janelas);
        m_slots = std::make_unique<CommandSlots>(*m_principal, *m_interp);
        m_principal->TmrCmdEsp->start(100);
        m_clock.advance(100);
        const QStringList expected = {QStringLiteral("0,Fone,3,Tempo,,\"\",,,,,,\"LEITURA PROGRAMADA DA CAPTAÇÃO\",1,,,,,")};
        QCOMPARE(tira(), reads ? expected : QStringList());
        // Holds for the silent rows too: a script that decides not to read is still an active
        // slot.
        QVERIFY(m_principal->TmrCmdEsp->isRunning());
    }

    // Two ways to make the table unfit: a missing row and a missing column.
    void faultsLockTheSlotsOut_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("thirteen slots") << "DELETE FROM \"CmdEsp\" WHERE \"Index\" = 14;\n";
        QTest::newRow("no ativo field") << "ALTER TABLE \"CmdEsp\" DROP COLUMN \"ativo\";\n";
    }
    void faultsLockTheSlotsOut()
    {
        QFETCH(QString, sql);
        // The fault comes after the slot's UPDATE because that statement writes the ativo column,
        // which the second row's SQL drops.
        open(slot(1, marca(1), true) + sql);
        // Attached before the clock moves, since the signal comes with the first tick.
        QSignalSpy spy(m_slots.get(), &CommandSlots::bloqueado);
        m_dialogs.expectMessage(Dialogs::Answer::Ok,
                                QStringLiteral("A versão dos registros do programa atual está desatualizada.\r\n"
                                               "Para maior segurança o comando especial será bloqueado.\r\n"
                                               "Maiores informações contate a Norvalt.\r\n"),
                                QStringLiteral("Erro no Registro"));
        m_clock.advance(100);
        QCOMPARE(spy.count(), 1);
        QVERIFY(m_slots->Bloqueado());
        QVERIFY(!m_principal->TmrCmdEsp->isRunning());
        QCOMPARE(tira(), QStringList());
        // A ribbon does not start it again.
        m_slots->Alterna(2, true);
        // Two minutes, twice the rhythm of a slot, in which a restarted timer would have shown
        // itself.
        m_clock.advance(120000);
        QVERIFY(!m_principal->TmrCmdEsp->isRunning());
        QCOMPARE(spy.count(), 1);
    }

    void theWindowLoadsTheRowsWithoutTouchingTheSlots()
    {
        open(slot(1, marca(1), true) + slot(5, marca(5), true));
        m_clock.advance(100);
        tira();
        // A copy of the run times, to show below that loading the window does not restart any
        // slot's minute.
        const auto before = m_principal->UltimaExecucao;
        CommandSlotsWindow w(*m_principal, *m_slots);
        // The binder takes ownership of the boxes through the unique_ptr; the raw pointers are
        // kept for the checks and are valid as long as the window is.
        auto *descr = new Box, *script = new Box;
        w.binder().bind(QStringLiteral("Descr"), std::unique_ptr<BoundControl>(descr));
        w.binder().bind(QStringLiteral("Script"), std::unique_ptr<BoundControl>(script));
        w.Carrega();
        // Ribbon and TxtDescr count from zero: slot 1 is Ribbon[0] and slot 5 is Ribbon[4].
        QVERIFY(w.Ribbon[0] && w.Ribbon[4] && !w.Ribbon[1]);
        QCOMPARE(w.TxtDescr[4], QStringLiteral("slot 5"));
        QCOMPARE(script->value.toString(), marca(1));
        QVERIFY(w.DataTag.isEmpty());
        QCOMPARE(m_principal->UltimaExecucao, before);
        // The number label "5" switches slot 5 off, and it is stored.
        w.LabelNumero_Click(4);
        QVERIFY(!w.Ribbon[4]);
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec("SELECT ativo FROM CmdEsp WHERE \"Index\" = 5") && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // Both slots ran at 0.1 s and would be due by now; slot 5 is missing because its switch
        // took effect while the window was still open.
        m_clock.advance(60100);
        QCOMPARE(tira(), QStringList{"DELAY(1)"});
        QVERIFY(w.Fecha());
    }

    // Covers the two moments of storing: Combo1_Click() stores slot 1 before it loads slot 2, and
    // Fecha() stores whatever is pending for slot 2.
    void editsAreStoredOnChoosingAnotherSlotAndOnClosing()
    {
        open(slot(1, marca(1), true) + slot(2, marca(2), false));
        m_clock.advance(100);
        tira();
        CommandSlotsWindow w(*m_principal, *m_slots);
        auto *descr = new Box, *script = new Box;
        w.binder().bind(QStringLiteral("Descr"), std::unique_ptr<BoundControl>(descr));
        w.binder().bind(QStringLiteral("Script"), std::unique_ptr<BoundControl>(script));
        w.Carrega();
        script->value = marca(7);
        QVERIFY(w.Combo1_Click(2));
        // Combo1 holds the slot number, counted from one, unlike the index into Ribbon.
        QCOMPARE(w.Combo1, 2);
        QCOMPARE(descr->value.toString(), QStringLiteral("slot 2"));
        descr->value = QStringLiteral("nova");
        QVERIFY(w.Fecha());
        QSqlQuery q(m_principal->banco().connection());
        // The ORDER BY makes the first row slot 1, whose script is column 2, and the second row
        // slot 2, whose description is column 1.
        QVERIFY(q.exec("SELECT \"Index\", Descr, Script FROM CmdEsp WHERE \"Index\" IN (1, 2) ORDER BY \"Index\""));
        QVERIFY(q.next());
        QCOMPARE(q.value(2).toString(), marca(7));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("nova"));
        // Closing retakes the timer's copy: the edited script runs next.
        m_clock.advance(60100);
        QCOMPARE(tira(), QStringList{"DELAY(7)"});
    }

    // While the lock is held neither choosing another slot nor closing may drop the edit: both
    // return false after the Cancel answer. Once it is released the same edit is stored.
    void anEditIsNotLostWhenItCannotBeStored()
    {
        open(slot(1, marca(1), true));
        CommandSlotsWindow w(*m_principal, *m_slots);
        auto *descr = new Box, *script = new Box;
        w.binder().bind(QStringLiteral("Descr"), std::unique_ptr<BoundControl>(descr));
        w.binder().bind(QStringLiteral("Script"), std::unique_ptr<BoundControl>(script));
        w.Carrega();
        script->value = marca(8);
        {
            // The inner block limits the lock's life, so it is gone before the last Fecha().
            HeldLock lock(QDir(m_folder).filePath(Files::ConfigDb));
            QVERIFY(lock.isHeld());
            // Go on editing: the window stays on slot 1 with the edit.
            m_dialogs.expectMessage(Dialogs::Answer::Cancel, QString(), QStringLiteral("Comandos Especiais"));
            QVERIFY(!w.Combo1_Click(3));
            QCOMPARE(w.Combo1, 1);
            QCOMPARE(script->value.toString(), marca(8));
            m_dialogs.expectMessage(Dialogs::Answer::Cancel, QString(), QStringLiteral("Comandos Especiais"));
            QVERIFY(!w.Fecha());
        }
        QVERIFY(w.Fecha());
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec("SELECT Script FROM CmdEsp WHERE \"Index\" = 1") && q.next());
        QCOMPARE(q.value(0).toString(), marca(8));
    }
};

// The window is tested through its class and plain boxes, without widgets, so no GUI application
// is needed.
QTEST_GUILESS_MAIN(TestSlots)
#include "tst_slots.moc"
