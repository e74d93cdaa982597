/*
 * Drives RecordBinder with real widgets over a fresh SQLite file, to check what reaches the tables
 * when the record changes, is added, removed or closed. In the usual test a RecordSet is opened on
 * the form's connection, controls are bound and loaded, the widgets are edited as an operator
 * would, and the binder is told to move or save. A second connection then reads the stored values
 * back, and also plays the other program that changes rows or holds a lock. Triggers log each
 * updated row, so the tests can tell an unnecessary write from none. Questions to the operator are
 * answered from a script that must be filled before the call that asks.
 */
#include "core/database.h"
#include "core/forms/boundcontrols.h"
#include "core/recordbinder.h"
#include "support/scripteddialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

namespace {

// NoQDV appears three times in the result, once per table, which is why a test reading the key
// through this join asks for QDV.NoQDV. The ordering puts controller 1 at position 0, as the tests
// expect.
const QString Join = QStringLiteral("SELECT * FROM QDV, VarSettings, Varredura "
                                    "WHERE QDV.NoQDV = VarSettings.NoQDV AND QDV.NoQDV = Varredura.NoQDV "
                                    "ORDER BY QDV.NoQDV");

// A controller's identity and link settings, as a registry editor shows them.
struct Form
{
    // Must stay the first member: the initializers below pass its address as parent, and as their
    // parent it deletes the controls when the form goes.
    QWidget window;
    QLineEdit *local = new QLineEdit(&window);
    QLineEdit *fone = new QLineEdit(&window);
    QComboBox *estacao = new QComboBox(&window);
    QSpinBox *qtdVar = new QSpinBox(&window);
    QRadioButton *com[4];
    QRadioButton *modo[2];
    QButtonGroup *comGroup = nullptr;
    QButtonGroup *modoGroup = nullptr;
    QCheckBox *dom = new QCheckBox(QStringLiteral("Dom"), &window);
    QLabel *dataUL = new QLabel(&window);

    Form()
    {
        auto *layout = new QVBoxLayout(&window);
        // The entries are the letters themselves, so the field holds text: choosing D stores "D",
        // not its position in the list.
        for (char c = 'B'; c <= 'Z'; ++c)
            estacao->addItem(QString(QLatin1Char(c)));
        // The lower limit is negative on purpose. With the default minimum of 0 the box would turn
        // -5 into 0, and the test of a refused value would never reach the table's CHECK.
        qtdVar->setRange(-10, 1000);
        QList<QAbstractButton *> coms, modos;
        // The order of the list gives the number stored for an option, counted from 0: COM1 is 0
        // and COM4 is 3. A stored COM of 1 therefore checks com[1], the button labelled COM2.
        for (int i = 0; i < 4; ++i)
            coms << (com[i] = new QRadioButton(QStringLiteral("COM%1").arg(i + 1), &window));
        modos << (modo[0] = new QRadioButton(QStringLiteral("Local"), &window));
        modos << (modo[1] = new QRadioButton(QStringLiteral("Modem"), &window));
        comGroup = optionGroup(&window, coms);
        modoGroup = optionGroup(&window, modos);
        for (QWidget *w : window.findChildren<QWidget *>())
            layout->addWidget(w);
        window.show();
    }

    // The controls of QDV; with a join, those of VarSettings and Varredura too.
    void bind(RecordBinder &b, bool join)
    {
        // NoQDV is not bound, so the form can never change the key by which the tests find a row.
        bindControl(b, QStringLiteral("Localização"), local);
        bindControl(b, QStringLiteral("Fone"), fone);
        bindControl(b, QStringLiteral("Estação"), estacao);
        bindControl(b, QStringLiteral("QtdVar"), qtdVar);
        bindControl(b, QStringLiteral("DataUL"), dataUL);
        // These fields belong to VarSettings and Varredura. With QDV alone the record set lacks
        // them, and binding them would bring up the missing-field message at saving.
        if (join) {
            bindControl(b, QStringLiteral("COM"), comGroup);
            bindControl(b, QStringLiteral("Modo"), modoGroup);
            bindControl(b, QStringLiteral("Dom"), dom);
        }
    }
};

// Lets a test act while a question is on the screen, then answers it from
// the script.
class ProbingDialogs final : public Dialogs
{
public:
    ScriptedDialogs script;
    // Runs inside message(), so the binder is still in the middle of its save and waiting for the
    // answer. Input and file questions do not run it.
    std::function<void()> whileShown;

    Answer message(const QString &text, Buttons buttons, Icon icon, const QString &title) override
    {
        // Left empty it means no probe; calling an empty std::function would throw.
        if (whileShown)
            whileShown();
        return script.message(text, buttons, icon, title);
    }
    std::optional<QString> input(const QString &p, const QString &t, const QString &v) override
    {
        return script.input(p, t, v);
    }
    QString file(FileMode m, const QString &t, const QString &p, const QString &f, const QString &e) override
    {
        return script.file(m, t, p, f, e);
    }
};

} // namespace

// Each test gets its own database from init(). The tests edit through m_db and check through
// m_other, so a passing check shows that the change was committed and not merely held by the
// form's connection.
class TestRecordBinder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the database files, so that no test or data row meets what an earlier one stored.
    int m_count = 0;
    QString m_path;
    Database m_db;    // the form's connection
    Database m_other; // another program, or the communication cycle

    // Reads one field of one controller through the second connection, which cannot see
    // uncommitted changes of the first. A controller with no row gives a null value, which is how
    // the removal test knows the row is gone.
    QVariant stored(const QString &table, const QString &field, int noQdv)
    {
        RecordSet rs;
        // The text returned on failure is not null and equals no expected text, so a failed read
        // is not taken for an empty field.
        if (!rs.openTable(m_other, table, RecordSet::Mode::Snapshot, QStringLiteral("\"NoQDV\"=?"), {noQdv}))
            return QStringLiteral("<erro>");
        return rs.value(field);
    }
    // Counts the rows the update triggers have logged so far. An UPDATE that stores the same value
    // again is logged too, so an unchanged count means no row was updated, not just that the
    // values look the same.
    int writes()
    {
        RecordSet rs;
        rs.openQuery(m_other, QStringLiteral("SELECT count(*) AS n FROM Escritas"));
        return rs.integer(QStringLiteral("n"));
    }
    // Opens either source on the form's connection. Both are updatable and sorted by NoQDV, so one
    // test body can serve the table and the join.
    bool open(RecordSet &rs, bool join)
    {
        return join ? rs.openQuery(m_db, Join, {}, RecordSet::Mode::Updatable)
                    : rs.openTable(m_db, QStringLiteral("QDV"), RecordSet::Mode::Updatable, {}, {},
                                   QStringLiteral("\"NoQDV\""));
    }

private Q_SLOTS:
    // If this fails Qt Test runs none of the tests, which could not create their files.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Runs before every test and before every data row. Both connections are closed first, as they
    // still hold the previous file.
    void init()
    {
        m_db.close();
        m_other.close();
        m_path = m_dir.filePath(QStringLiteral("vtrg%1.mdb").arg(++m_count));
        QVERIFY(m_db.open(m_path, true));
        // The CHECK on QtdVar supplies a value that the database itself refuses. The triggers fire
        // on UPDATE only, so the INSERTs below leave Escritas empty and writes() starts at 0. The
        // two controllers differ in COM (1 and 0) and Modo (0 and 1), so a form still showing the
        // wrong record is noticed.
        QVERIFY(m_db.execScript(QStringLiteral(
            "CREATE TABLE \"QDV\" (\"NoQDV\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Localização\" TEXT,\n"
            "  \"Estação\" TEXT, \"Fone\" TEXT, \"QtdVar\" INTEGER CHECK (\"QtdVar\" IS NULL OR \"QtdVar\" >= 0),\n"
            "  \"DataUL\" TEXT, \"Bloco1UL\" TEXT);\n"
            "CREATE TABLE \"VarSettings\" (\"NoQDV\" INTEGER, \"COM\" INTEGER, \"Modo\" INTEGER, \"DirRede\" TEXT);\n"
            "CREATE TABLE \"Varredura\" (\"NoQDV\" INTEGER, \"Tipo\" INTEGER, \"Dom\" INTEGER);\n"
            "CREATE TABLE \"Escritas\" (\"Tabela\" TEXT);\n"
            "CREATE TRIGGER \"e1\" AFTER UPDATE ON \"QDV\" BEGIN INSERT INTO \"Escritas\" VALUES ('QDV'); END;\n"
            "CREATE TRIGGER \"e2\" AFTER UPDATE ON \"VarSettings\" BEGIN INSERT INTO \"Escritas\" VALUES ('VarSettings'); END;\n"
            "CREATE TRIGGER \"e3\" AFTER UPDATE ON \"Varredura\" BEGIN INSERT INTO \"Escritas\" VALUES ('Varredura'); END;\n"
            "INSERT INTO \"QDV\" VALUES (1, 'Poço 1', 'B', '', 16, '2026-12-20 07:00:00', '1,2,3');\n"
            "INSERT INTO \"QDV\" VALUES (2, 'Poço 2', 'C', '5551234', 8, NULL, NULL);\n"
            "INSERT INTO \"VarSettings\" VALUES (1, 1, 0, 'rede');\n"
            "INSERT INTO \"VarSettings\" VALUES (2, 0, 1, NULL);\n"
            "INSERT INTO \"Varredura\" VALUES (1, 0, 1);\n"
            "INSERT INTO \"Varredura\" VALUES (2, 0, 1);\n")));
        QVERIFY(m_other.open(m_path));
        // A lock is met at once in these tests, not after the usual wait.
        QVERIFY(m_db.exec(QStringLiteral("PRAGMA busy_timeout = 50")));
        QVERIFY(m_other.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    }

    // Each row runs the whole test again, once with two edited fields in one table and once with
    // four edited fields over three tables.
    void changeOfRecordSavesOnlyChangedFields_data()
    {
        QTest::addColumn<bool>("join");
        QTest::newRow("table") << false;
        QTest::newRow("join of three tables") << true;
    }
    // Checks that a save writes the fields the operator edited and no others, even if the rest of
    // the row has changed since it was shown.
    void changeOfRecordSavesOnlyChangedFields()
    {
        QFETCH(bool, join);
        ScriptedDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, join));
        RecordBinder binder(rs, dialogs, QStringLiteral("Cadastro dos Controladores"));
        Form form;
        form.bind(binder, join);
        binder.load();
        QCOMPARE(form.local->text(), QStringLiteral("Poço 1"));
        QCOMPARE(form.estacao->currentText(), QStringLiteral("B"));
        QCOMPARE(form.qtdVar->value(), 16);
        QCOMPARE(form.dataUL->text(), QStringLiteral("2026-12-20 07:00:00"));
        if (join) {
            QVERIFY(form.com[1]->isChecked());
            QVERIFY(form.modo[0]->isChecked());
            QVERIFY(form.dom->isChecked());
        }

        // Showing a record and moving on writes nothing.
        QVERIFY(!binder.isDirty());
        // moveTo saves the record shown, runs the given step on the record set and then shows
        // where it landed, so these two moves would reveal a save made without need.
        QVERIFY(binder.moveTo([](RecordSet &r) { r.moveNext(); }));
        QCOMPARE(form.local->text(), QStringLiteral("Poço 2"));
        QVERIFY(binder.moveTo([](RecordSet &r) { r.moveFirst(); }));
        QCOMPARE(writes(), 0);

        // While the form shows controller 1 the cycle stores a reading in
        // its row, and another program changes fields the operator leaves.
        QVERIFY(m_other.exec(QStringLiteral("UPDATE QDV SET DataUL = '2026-12-20 08:15:00', Bloco1UL = '4,5,6', "
                                            "Fone = '5550000' WHERE NoQDV = 1")));
        QVERIFY(m_other.exec(QStringLiteral("UPDATE VarSettings SET Modo = 1, DirRede = 'outra' WHERE NoQDV = 1")));
        // Taken after the two updates above, because the triggers logged those as well: the count
        // is 2 here, not 0.
        const int before = writes();

        form.local->setText(QStringLiteral("Poço Norte"));
        form.estacao->setCurrentText(QStringLiteral("D"));
        if (join) {
            form.com[3]->setChecked(true);
            form.dom->setChecked(false);
        }
        // Localização and Estação always count; with the join COM and Dom make it four. Fone and
        // Modo differ in the database by now but not on the form, so they are not changes.
        QCOMPARE(binder.changedFields().size(), join ? 4 : 2);
        QVERIFY(binder.moveTo([](RecordSet &r) { r.moveNext(); }));
        QCOMPARE(form.local->text(), QStringLiteral("Poço 2"));
        QCOMPARE(form.fone->text(), QStringLiteral("5551234"));
        if (join)
            QVERIFY(form.com[0]->isChecked());

        QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço Norte"));
        QCOMPARE(stored("QDV", "Estação", 1).toString(), QStringLiteral("D"));
        QCOMPARE(stored("QDV", "DataUL", 1).toString(), QStringLiteral("2026-12-20 08:15:00"));
        QCOMPARE(stored("QDV", "Bloco1UL", 1).toString(), QStringLiteral("4,5,6"));
        QCOMPARE(stored("QDV", "Fone", 1).toString(), QStringLiteral("5550000"));
        QCOMPARE(stored("QDV", "QtdVar", 1).toInt(), 16);
        // The form showed 0 here; the 1 is the other program's and has survived the save of COM in
        // the same row.
        QCOMPARE(stored("VarSettings", "Modo", 1).toInt(), 1);
        QCOMPARE(stored("VarSettings", "DirRede", 1).toString(), QStringLiteral("outra"));
        QCOMPARE(stored("VarSettings", "COM", 1).toInt(), join ? 3 : 1); // the option's index
        QCOMPARE(stored("Varredura", "Dom", 1).toInt(), join ? 0 : 1);
        QCOMPARE(stored("QDV", "Localização", 2).toString(), QStringLiteral("Poço 2"));
        // One statement per table changed.
        QCOMPARE(writes() - before, join ? 3 : 1);

        // Back on controller 1 the form shows what is stored now.
        QVERIFY(binder.moveTo([](RecordSet &r) { r.moveFirst(); }));
        // Both the operator's changes and the other program's must appear, so going back has to
        // read the row again instead of showing the values first loaded.
        QCOMPARE(form.local->text(), QStringLiteral("Poço Norte"));
        QCOMPARE(form.fone->text(), QStringLiteral("5550000"));
        QCOMPARE(form.dataUL->text(), QStringLiteral("2026-12-20 08:15:00"));
        if (join)
            QVERIFY(form.com[3]->isChecked() && form.modo[1]->isChecked() && !form.dom->isChecked());
        QVERIFY(dialogs.done());
    }

    // Checks how each kind of control turns an empty or unknown value into what it shows, and what
    // it shows back into a stored value.
    void controlsStoreWhatTheyShow()
    {
        QVERIFY(m_db.exec(QStringLiteral("UPDATE QDV SET \"Localização\" = NULL, Fone = NULL WHERE NoQDV = 2")));
        // The options of COM run from 0 to 3, so 7 matches no button; a NULL Modo likewise selects
        // none.
        QVERIFY(m_db.exec(QStringLiteral("UPDATE VarSettings SET COM = 7, Modo = NULL WHERE NoQDV = 2")));
        ScriptedDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, true));
        // The two preparing updates are already in the log, so the later comparison is with this
        // count and not with 0.
        const int before = writes();
        RecordBinder binder(rs, dialogs);
        Form form;
        form.bind(binder, true);
        // Nothing has been loaded yet, so there is nothing to save before this move.
        QVERIFY(binder.moveTo([](RecordSet &r) { r.moveLast(); }));
        // Empty fields and an index that no option has show as nothing, and
        // stay as they are while the operator does not change them.
        QVERIFY(form.local->text().isEmpty());
        QCOMPARE(form.comGroup->checkedId(), -1);
        QCOMPARE(form.modoGroup->checkedId(), -1);
        QVERIFY(binder.close());
        // Had the controls been stored as they look, the NULL text would have become an empty one
        // and COM would have become -1.
        QCOMPARE(writes(), before);
        QVERIFY(stored("QDV", "Localização", 2).isNull());
        QCOMPARE(stored("VarSettings", "COM", 2).toInt(), 7);

        // A closed binder no longer reads the widgets, so a new one can be bound to the same form.
        // The record set still stands on controller 2, which is what load() shows.
        RecordBinder again(rs, dialogs);
        form.bind(again, true);
        again.load();
        form.modo[1]->setChecked(true);
        form.fone->setText(QStringLiteral("5559999"));
        form.dom->setChecked(false);
        QVERIFY(again.save());
        QCOMPARE(stored("VarSettings", "Modo", 2).toInt(), 1);
        // COM still has no option selected. Saving its neighbour Modo in the same row must leave
        // the 7 alone.
        QCOMPARE(stored("VarSettings", "COM", 2).toInt(), 7);
        QCOMPARE(stored("Varredura", "Dom", 2).toInt(), 0);
        // Emptying a text box empties the field.
        form.fone->clear();
        // Closing saves what is pending, here the emptied box, which is stored as NULL and not as
        // an empty text.
        QVERIFY(again.close());
        QVERIFY(stored("QDV", "Fone", 2).isNull());
        QVERIFY(dialogs.done());
    }

    void addRemoveAndCloseSave()
    {
        ScriptedDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, false));
        RecordBinder binder(rs, dialogs);
        Form form;
        form.bind(binder, false);
        binder.load();

        // Adding saves the record shown, then shows the new one.
        form.local->setText(QStringLiteral("Poço Norte"));
        // The function fills the new row before the form shows it. Its key comes from
        // AUTOINCREMENT: after 1 and 2 it is 3.
        QVERIFY(binder.addRecord([](RecordSet &r) {
            r.setValue(QStringLiteral("Localização"), QStringLiteral("Controlador: 3"));
            r.setValue(QStringLiteral("Estação"), QStringLiteral("B"));
        }));
        QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço Norte"));
        QCOMPARE(rs.integer(QStringLiteral("NoQDV")), 3);
        QCOMPARE(form.local->text(), QStringLiteral("Controlador: 3"));
        // The values set by the function count as the stored state of the new record, not as edits
        // by the operator.
        QVERIFY(!binder.isDirty());

        // Removing takes the record's unsaved changes with it, no question.
        form.local->setText(QStringLiteral("Que não fica"));
        QVERIFY(binder.removeRecord());
        QVERIFY(stored("QDV", "NoQDV", 3).isNull());
        QCOMPARE(rs.recordCount(), 2);
        // The removed record was the last one, and the form now stands on controller 1, with the
        // name saved when the record was added.
        QCOMPARE(form.local->text(), QStringLiteral("Poço Norte"));

        // Closing saves; afterwards the widgets are no longer read.
        form.fone->setText(QStringLiteral("5557777"));
        QVERIFY(binder.close());
        QCOMPARE(stored("QDV", "Fone", 1).toString(), QStringLiteral("5557777"));
        form.fone->setText(QStringLiteral("depois"));
        // Succeeds because nothing is bound any more; the text typed after closing stays out of
        // the table.
        QVERIFY(binder.save());
        QCOMPARE(stored("QDV", "Fone", 1).toString(), QStringLiteral("5557777"));
        QVERIFY(dialogs.done());
    }

    // Checks that a failed add still keeps the operator's edits and leaves the form on the same
    // record.
    void addingThroughAJoinIsRefused()
    {
        ScriptedDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, true));
        RecordBinder binder(rs, dialogs);
        Form form;
        form.bind(binder, true);
        binder.load();
        form.local->setText(QStringLiteral("Poço Norte"));
        // The answer has to be scripted before the call, since addRecord asks from within.
        dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi possível adicionar o registro."));
        QVERIFY(!binder.addRecord());
        // The record shown is saved before the add is tried, so its change is stored although the
        // add fails.
        QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço Norte"));
        QCOMPARE(rs.integer(QStringLiteral("QDV.NoQDV")), 1);
        QCOMPARE(rs.recordCount(), 2);
        QVERIFY(dialogs.done());
    }

    // Two causes of failure, each over the table and over the join. The third column is a part of
    // the message that tells the operator which cause it was.
    void refusedSaveIsReportedAndLosesNothing_data()
    {
        QTest::addColumn<bool>("join");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused value, table") << false << false << "Um dos valores não foi aceito";
        QTest::newRow("refused value, join") << true << false << "Um dos valores não foi aceito";
        QTest::newRow("locked database, table") << false << true << "em uso por outro programa";
        QTest::newRow("locked database, join") << true << true << "em uso por outro programa";
    }
    // Checks that a failed save stores nothing at all, keeps the edits on the form, and lets the
    // operator stay, try later or give up.
    void refusedSaveIsReportedAndLosesNothing()
    {
        QFETCH(bool, join);
        QFETCH(bool, lock);
        QFETCH(QString, reason);
        ScriptedDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, join));
        RecordBinder binder(rs, dialogs, QStringLiteral("Cadastro dos Controladores"));
        Form form;
        form.bind(binder, join);
        binder.load();
        form.local->setText(QStringLiteral("Poço Norte"));
        if (join)
            form.com[2]->setChecked(true);
        // The second connection takes the whole database, so the form's save cannot write.
        // Otherwise -5 breaks the CHECK on QtdVar, while the name and COM would be acceptable by
        // themselves.
        if (lock)
            QVERIFY(m_other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        else
            form.qtdVar->setValue(-5);

        // Go on editing: the form stays on the record with the changes.
        dialogs.expectMessage(Dialogs::Answer::Cancel, QStringLiteral("Não foi possível gravar as alterações"),
                              QStringLiteral("Cadastro dos Controladores"));
        QVERIFY(!binder.moveTo([](RecordSet &r) { r.moveNext(); }));
        QVERIFY(dialogs.shown().last().text.contains(reason));
        QCOMPARE(dialogs.shown().last().buttons, Dialogs::Buttons::YesNoCancel);
        QCOMPARE(form.local->text(), QStringLiteral("Poço Norte"));
        // Positions count from 0, so this is still controller 1.
        QCOMPARE(rs.absolutePosition(), 0);
        QVERIFY(binder.isDirty());
        // A transaction left open here could keep other programs out for as long as the operator
        // goes on editing.
        QVERIFY(!m_db.inTransaction());
        // The lock must go before the second attempt below, which is expected to succeed.
        if (lock)
            QVERIFY(m_other.exec(QStringLiteral("ROLLBACK")));
        // The name and COM were valid, yet neither is stored: one refused field holds back the
        // whole save, in the other table too. The log rows of the triggers are undone along with
        // it, hence the count of 0.
        QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço 1"));
        QCOMPARE(stored("VarSettings", "COM", 1).toInt(), 1);
        QCOMPARE(writes(), 0);

        if (lock) {
            // The lock is gone: the next change of record saves everything.
            QVERIFY(binder.moveTo([](RecordSet &r) { r.moveNext(); }));
            QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço Norte"));
            QCOMPARE(stored("VarSettings", "COM", 1).toInt(), join ? 2 : 1);
        } else {
            // Give the changes up: the form shows the stored record again.
            dialogs.expectMessage(Dialogs::Answer::No, reason);
            QVERIFY(binder.moveTo([](RecordSet &r) { r.moveFirst(); }));
            QCOMPARE(form.local->text(), QStringLiteral("Poço 1"));
            QCOMPARE(form.qtdVar->value(), 16);
            QVERIFY(!binder.isDirty());
            QCOMPARE(stored("QDV", "QtdVar", 1).toInt(), 16);
        }
        QVERIFY(dialogs.done());
    }

    void questionHoldsNoTransaction_data()
    {
        QTest::addColumn<bool>("join");
        QTest::newRow("table") << false;
        QTest::newRow("join") << true;
    }
    // Checks that the form's connection is out of its transaction while the operator thinks, so a
    // question left on the screen does not stop other programs from writing.
    void questionHoldsNoTransaction()
    {
        QFETCH(bool, join);
        ProbingDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, join));
        RecordBinder binder(rs, dialogs);
        Form form;
        form.bind(binder, join);
        binder.load();
        form.local->setText(QStringLiteral("Poço Norte"));
        if (join)
            form.modo[1]->setChecked(true);
        // Makes the first attempt fail, which is what brings the question up.
        QVERIFY(m_other.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        bool probed = false;
        // Called from inside save(), between the failed attempt and the retry. A QVERIFY that
        // fails in here leaves only this function, though the test is still marked as failed.
        dialogs.whileShown = [&] {
            probed = true;
            QVERIFY(!m_db.inTransaction());
            // Frees the database both for the writer below and for the retry that follows the
            // answer.
            QVERIFY(m_other.exec(QStringLiteral("ROLLBACK")));
            // A third program (the cycle storing a reading) writes at once,
            // with no wait for a lock, while the question is up.
            Database cycle;
            QVERIFY(cycle.open(m_path));
            QVERIFY(cycle.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
            // Takes the write lock at once, not at the first UPDATE. With no waiting time it would
            // fail right here if the form's connection still held a lock.
            QVERIFY(cycle.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(cycle.exec(QStringLiteral("UPDATE QDV SET DataUL = '2026-12-20 09:00:00' WHERE NoQDV = 1")));
            // COM is on the form in the join case, showing 1, but the operator has not touched it.
            // The retry must leave this 3 in place.
            QVERIFY(cycle.exec(QStringLiteral("UPDATE VarSettings SET COM = 3 WHERE NoQDV = 1")));
            QVERIFY(cycle.exec(QStringLiteral("COMMIT")));
        };
        dialogs.script.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Tentar gravar novamente?"));
        QVERIFY(binder.save());
        // Without this the test could pass with no question ever asked, and none of the checks in
        // the function would have run.
        QVERIFY(probed);
        QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço Norte"));
        QCOMPARE(stored("QDV", "DataUL", 1).toString(), QStringLiteral("2026-12-20 09:00:00"));
        QCOMPARE(stored("VarSettings", "COM", 1).toInt(), 3);
        // Modo is bound and edited only with the join; with the table alone it keeps its first
        // value, 0.
        QCOMPARE(stored("VarSettings", "Modo", 1).toInt(), join ? 1 : 0);
        QVERIFY(!m_db.inTransaction());
        QVERIFY(dialogs.script.done());
    }

    // Checks that a control bound to a field the record set lacks does not hold back the other
    // fields.
    void missingFieldIsReportedAndTheOthersSaved()
    {
        ScriptedDialogs dialogs;
        RecordSet rs;
        QVERIFY(open(rs, false));
        RecordBinder binder(rs, dialogs);
        Form form;
        form.bind(binder, false);
        QLineEdit ghost;
        // Binding and loading bring up no message, as none is scripted until after them; the
        // missing field is reported at saving.
        bindControl(binder, QStringLiteral("Inexistente"), &ghost);
        binder.load();
        ghost.setText(QStringLiteral("perdido"));
        form.local->setText(QStringLiteral("Poço Norte"));
        dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("O campo Inexistente não existe"));
        // Succeeds in spite of the message: the value of the unknown field is lost, but the name
        // is stored.
        QVERIFY(binder.save());
        QCOMPARE(stored("QDV", "Localização", 1).toString(), QStringLiteral("Poço Norte"));
        // No second message is scripted, so the binder has to remember that it has already
        // reported this field.
        QVERIFY(binder.save()); // said once
        QVERIFY(dialogs.done());
    }
};

// Makes the program's main with a QApplication, without which no widget can be created. The
// include after it brings in the moc code that Q_OBJECT needs, as the class is declared in a
// source file and not in a header.
QTEST_MAIN(TestRecordBinder)
#include "tst_recordbinder.moc"
