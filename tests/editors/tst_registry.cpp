#include "editors/registryfixture.h"

#include "core/files.h"
#include "core/maintenance.h"
#include "core/helpers.h"
#include "link/store.h"
#include "schedule/scheduler.h"
#include "core/statuspanels.h"

#include <QFileInfo>

namespace {

// The cycle as the scheduler sees it: it records what was queued, when.
class QueueLog final : public ScanLink
{
public:
    // Keeps a reference, so the clock has to outlive the log, and a later advance of that clock
    // shows in the stamps of new entries.
    explicit QueueLog(Clock &clock) : m_clock(clock) {}
    // The three answers are fixed: empty queue, no cycle running, line free. What ends up in the
    // log therefore depends on the scheduler's timing and not on the state of a link.
    int queueCount() const override { return 0; }
    bool cycleBusy() const override { return false; }
    bool linhaOcupada() const override { return false; }
    // Stamps the text with the clock's hour and minute, dropping seconds: a request "x" queued at
    // 07:05:30 is logged as "07:05 x". The second argument is ignored.
    void EnfileiraPedido(const QString &text, int) override { log << m_clock.now().toString(QStringLiteral("HH:mm ")) + text; }
    void MostraInfo(const QString &) override {}
    QStringList log;

private:
    Clock &m_clock;
};

// Keeps the order of Lista(), which lets the tests take last() as the controller just added.
QStringList listed(const ControllerRegistry &r)
{
    QStringList out;
    for (const ControllerRegistry::Entry &e : r.Lista())
        out << e.titulo;
    return out;
}

// Runs an event loop until the coroutine finishes, so a plain test slot can use its result. Timers
// and other events are handled meanwhile.
bool done(QCoro::Task<bool> task) { return QCoro::waitFor(task); }

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << QStringList() << QStringLiteral("Controlador: 1");
        QTest::newRow("three") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
                               << QStringLiteral("Controlador: 4");
        // The count would repeat a title left by a removal.
        QTest::newRow("2 and 3 left") << QStringList{QStringLiteral("Controlador: 2"), QStringLiteral("Controlador: 3")}
                                      << QStringLiteral("Controlador: 4");
    }
    void defaults()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, title);
        RegistryRig rig(controllers(existing));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.AdicionaNovo());
        QCOMPARE(listed(r).size(), existing.size() + 1);
        QCOMPARE(listed(r).last(), title);
        const int novo = r.Lista().last().noQdv;
        // The new controller is the one shown, its fields editable.
        QCOMPARE(r.atual(), novo);
        QVERIFY(r.editavel());
        QCOMPARE(rig[QStringLiteral("Localização")].toString(), title);
        const QVariantList n{novo};
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Estação\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), n).toString(), QStringLiteral("B"));
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Identificador\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), n).toString(), QStringLiteral("7391"));
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Descrição\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), n).toString(),
                 QStringLiteral("Localização:\r\nTipo:\r\nDescrição:\r\nObs.:\r\n"));
        QVERIFY(rig.stored(QStringLiteral("SELECT \"QtdVar\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), n).isNull());
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"COM\" || \"Velocidade\" || \"Paridade\" || \"Bit\" || \"StopBit\" || "
                                           "\"Echo\" || \"Modo\" || \"Pulso\" FROM \"VarSettings\" WHERE \"NoQDV\" = ?"), n)
                     .toString(),
                 QStringLiteral("10010000"));
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Tipo\" || ',' || \"Periodo\" || ',' || (\"Dom\" + \"Seg\" + \"Ter\" + "
                                           "\"Qua\" + \"Qui\" + \"Sex\" + \"Sab\") FROM \"Varredura\" WHERE \"NoQDV\" = ?"), n)
                     .toString(),
                 QStringLiteral("0,5,7"));
        QCOMPARE(rig.count(QStringLiteral("VarSettings"), QStringLiteral("\"NoQDV\" = %1").arg(novo)), 1);
        QCOMPARE(rig.count(QStringLiteral("Varredura"), QStringLiteral("\"NoQDV\" = %1").arg(novo)), 1);
        QVERIFY(rig.dialogs.done());
    }

    // Apostrophe and double quotes are characters that end a literal or a name in SQL, so they
    // show whether the title is bound as a value. "shared" repeats the title of the controller
    // already there, which is allowed.
    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("apostrophe") << QStringLiteral("Nível d'água");
        QTest::newRow("default") << QStringLiteral("Controlador: 2");
        QTest::newRow("quotes") << QStringLiteral("a \"b\"");
        QTest::newRow("comma") << QStringLiteral("a,b");
        QTest::newRow("shared") << QStringLiteral("Poço");
    }
    // Follows a title from the control to the list, the QDV row and finally the names of the
    // reading files.
    void titles()
    {
        QFETCH(QString, title);
        RegistryRig rig(controllers({QStringLiteral("Poço")}));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.AdicionaNovo());
        const int n = r.Lista().last().noQdv;
        QVERIFY(r.Seleciona(n));
        // Setting the control changes only the control. SaiLocalizacao() then has to bring the
        // title into both the list and the row, with the dialog still open.
        rig[QStringLiteral("Localização")] = title;
        r.SaiLocalizacao();
        QCOMPARE(listed(r).last(), title);
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), {n}).toString(), title);
        // Renaming must not move the selection, even when the new title equals that of the other
        // controller.
        QCOMPARE(r.atual(), n);
        QVERIFY(r.Fecha());
        // The readings go to the ".rel" files of that title.
        rig.principal->AddLeitura = true;
        // Needed before GravaLeitura(), since the files are looked for in the rig's folder
        // afterwards. The current directory belongs to the whole process and stays set after this
        // test.
        QDir::setCurrent(rig.folder);
        ReadingsStore store(*rig.principal);
        // One reading with "1,2" as variables and "3" as parameters has to produce both files.
        store.GravaLeitura(n, QStringLiteral("1,2"), QStringLiteral("3"));
        QVERIFY(ReadingsStore::NomeRelValido(title));
        QVERIFY(QFileInfo::exists(QDir(rig.folder).filePath(ReadingsStore::ArquivoVariaveis(title))));
        QVERIFY(QFileInfo::exists(QDir(rig.folder).filePath(ReadingsStore::ArquivoParametros(title))));
        QVERIFY(rig.dialogs.done());
    }

    // "C" is what the first controller holds before the edit, so it is the expected value wherever
    // the typed one is refused. "A" is a letter but lies outside B to Z; "d" is accepted and
    // stored as "D".
    void estacao_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("letter") << QStringLiteral("D") << QStringLiteral("D") << false;
        QTest::newRow("lower case") << QStringLiteral("d") << QStringLiteral("D") << false;
        QTest::newRow("A") << QStringLiteral("A") << QStringLiteral("C") << true;
        QTest::newRow("digit") << QStringLiteral("1") << QStringLiteral("C") << true;
        QTest::newRow("empty") << QString() << QStringLiteral("C") << true;
    }
    // Leaves two edits pending on controller 1, one of them possibly invalid, and selects
    // controller 2, which makes the registry write them.
    void estacao()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, refused);
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.Seleciona(1));
        // The empty case goes in as a null variant and not as an empty string, and has to be
        // refused just like a wrong letter.
        rig[QStringLiteral("Estação")] = typed.isEmpty() ? QVariant() : QVariant(typed);
        rig[QStringLiteral("Identificador")] = QStringLiteral("999");
        // Announced before Seleciona(2), because the message comes up inside that call.
        if (refused)
            rig.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("\"Estação\" aceita uma letra de B a Z"));
        // Succeeds in the refused cases too: a bad station letter is reported and dropped, but
        // does not hold the operator on controller 1.
        QVERIFY(r.Seleciona(2));
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Estação\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(), stored);
        // The other fields are written all the same.
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Identificador\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(), QStringLiteral("999"));
        QVERIFY(rig.dialogs.done());
    }

    void remover()
    {
        QString sql = controllers({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        // VarSettings in another order than QDV.
        sql += QStringLiteral("DELETE FROM \"VarSettings\" WHERE \"NoQDV\" = 2;\n"
                              "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (2, 3, 1);\n");
        for (int n : {1, 2, 3})
            sql += QStringLiteral("INSERT INTO \"Tag\" (\"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (%1, 0, 'T%1');\n"
                                  "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (%1, %1, 0, 0);\n"
                                  "INSERT INTO \"VarrDef\" (\"NoQDV\", \"Hora\") VALUES (%1, '08:00');\n")
                       .arg(n);
        RegistryRig rig(sql);
        {
            Database h;
            QVERIFY(h.open(QDir(rig.folder).filePath(Files::HistoryDb)));
            for (int n : {1, 1, 2})
                QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\", \"Bloco1\") VALUES (?, 0, '1')"), {n}));
        }
        ControllerRegistry &r = rig.abre();
        QCOMPARE(r.atual(), 1);
        QVERIFY(r.Seleciona(1));
        rig[QStringLiteral("Localização")] = QStringLiteral("editado e removido");
        rig.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("A"), 2),
                                  ControllerRegistry::Titulo);
        QVERIFY(done(r.Remove()));
        QCOMPARE(rig.dialogs.shown().first().buttons, Dialogs::Buttons::YesNoDefaultNo);
        for (const char *t : {"QDV", "VarSettings", "Varredura", "VarrDef", "TipoQDV"})
            QCOMPARE(rig.count(QString::fromLatin1(t), QStringLiteral("\"NoQDV\" = 1")), 0);
        QCOMPARE(rig.count(QStringLiteral("Tag"), QStringLiteral("\"RefQDV\" = 1")), 0);
        QCOMPARE(countReadings(rig.folder), 1);
        for (const char *t : {"QDV", "VarSettings", "Varredura", "VarrDef", "TipoQDV", "Tag"})
            QCOMPARE(rig.count(QString::fromLatin1(t)), 2);
        // The first remaining controller in all three records.
        QCOMPARE(listed(r), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
        QCOMPARE(r.atual(), 2);
        QCOMPARE(rig[QStringLiteral("Localização")].toString(), QStringLiteral("B"));
        QCOMPARE(rig[QStringLiteral("COM")].toInt(), 3);
        QCOMPARE(rig[QStringLiteral("Modo")].toInt(), 1);
        QCOMPARE(rig[QStringLiteral("Tipo")].toInt(), 1);
        QVERIFY(r.editavel());
        // A new controller takes a new key.
        QVERIFY(r.AdicionaNovo());
        QCOMPARE(r.Lista().last().noQdv, 4);
        QVERIFY(r.Fecha());
        QVERIFY(rig.dialogs.done());
    }

    void removerFails()
    {
        QString sql = controllers({QStringLiteral("A"), QStringLiteral("B")});
        sql += QStringLiteral("INSERT INTO \"Tag\" (\"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (1, 0, 'T');\n"
                              "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 0);\n"
                              "INSERT INTO \"VarrDef\" (\"NoQDV\", \"Hora\") VALUES (1, '08:00');\n"
                              "CREATE TRIGGER nao BEFORE DELETE ON \"Varredura\" BEGIN SELECT RAISE(ABORT, 'recusado'); END;\n");
        RegistryRig rig(sql);
        {
            Database h;
            QVERIFY(h.open(QDir(rig.folder).filePath(Files::HistoryDb)));
            QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\") VALUES (1, 0)")));
        }
        ControllerRegistry &r = rig.abre();
        rig.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("A"), 1))
            .expectMessage(Dialogs::Answer::Ok, QStringLiteral("nada foi removido"));
        QVERIFY(!done(r.Remove()));
        QCOMPARE(r.atual(), 1);
        QCOMPARE(listed(r).size(), 2);
        for (const char *t : {"QDV", "VarSettings", "Varredura", "VarrDef", "TipoQDV"})
            QCOMPARE(rig.count(QString::fromLatin1(t), QStringLiteral("\"NoQDV\" = 1")), 1);
        QCOMPARE(rig.count(QStringLiteral("Tag"), QStringLiteral("\"RefQDV\" = 1")), 1);
        QCOMPARE(countReadings(rig.folder), 1);
        QVERIFY(!rig.principal->banco().inTransaction());
        QVERIFY(rig.dialogs.done());
    }

    // The history refuses: the controller is gone, its readings stay whole, and the operator is told.
    void removerReadingsRefused()
    {
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        {
            Database h;
            QVERIFY(h.open(QDir(rig.folder).filePath(Files::HistoryDb)));
            for (int i = 0; i < 3; ++i)
                QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\") VALUES (1, 0)")));
            QVERIFY(h.exec(QStringLiteral("CREATE TRIGGER nao BEFORE DELETE ON \"Leitura\" WHEN old.rowid = 2 "
                                          "BEGIN SELECT RAISE(ABORT, 'recusado'); END")));
        }
        ControllerRegistry &r = rig.abre();
        rig.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("A"), 3))
            .expectMessage(Dialogs::Answer::Ok, QStringLiteral("as suas leituras não puderam ser apagadas"));
        QVERIFY(!done(r.Remove()));
        QCOMPARE(rig.count(QStringLiteral("QDV"), QStringLiteral("\"NoQDV\" = 1")), 0);
        QCOMPARE(countReadings(rig.folder), 3);
        QCOMPARE(r.atual(), 2);
        QVERIFY(rig.dialogs.done());
        // What was left is finished at the next start, once the history takes it.
        QCOMPARE(Maintenance::finishRemovals(rig.folder), 0);
        QCOMPARE(countReadings(rig.folder), 3);
        {
            Database h;
            QVERIFY(h.open(QDir(rig.folder).filePath(Files::HistoryDb)));
            QVERIFY(h.exec(QStringLiteral("DROP TRIGGER nao")));
            QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\") VALUES (2, 0)")));
        }
        QCOMPARE(Maintenance::finishRemovals(rig.folder), 1);
        QCOMPARE(countReadings(rig.folder), 1);
        QCOMPARE(rig.count(Maintenance::PendingRemovals), 0);
    }

    // A removal cut short between the configuration's commit and the
    // readings' delete (the program killed there) leaves the record of what
    // is left; the start finishes it, and leaves alone a controller that is
    // still there.
    void removalCutShortIsFinishedAtStart()
    {
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}) +
                        QStringLiteral("DELETE FROM \"QDV\" WHERE \"NoQDV\" = 1;\n"
                                       "CREATE TABLE \"RemocaoPendente\" (\"NoQDV\" INTEGER);\n"
                                       "INSERT INTO \"RemocaoPendente\" VALUES (1);\n"
                                       "INSERT INTO \"RemocaoPendente\" VALUES (2);\n"));
        {
            Database h;
            QVERIFY(h.open(QDir(rig.folder).filePath(Files::HistoryDb)));
            for (int n : {1, 1, 2, 3})
                QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\") VALUES (?, 0)"), {n}));
        }
        QCOMPARE(Maintenance::finishRemovals(rig.folder), 1);
        QCOMPARE(countReadings(rig.folder), 2);
        QCOMPARE(rig.count(Maintenance::PendingRemovals), 0);
    }

    // While an archive is in view, the readings go from the current history
    // put aside; the archive's copy is left alone.
    void removerWithAnArchiveInView()
    {
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        const QDir d(rig.folder);
        const auto insere = [](const QString &path, const QList<int> &nos) {
            Database h;
            if (!h.open(path))
                return false;
            for (int n : nos)
                if (!h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\") VALUES (?, 0)"), {n}))
                    return false;
            return true;
        };
        QVERIFY(insere(d.filePath(Files::HistoryDb), {1, 1, 1, 2}));
        QVERIFY(QFile::rename(d.filePath(Files::HistoryDb), d.filePath(Files::HistoryArchiveMark)));
        QVERIFY(QFile::copy(d.filePath(Files::HistoryEmpty), d.filePath(Files::HistoryDb)));
        QVERIFY(insere(d.filePath(Files::HistoryDb), {1, 1}));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.Seleciona(1));
        rig.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("A"), 3));
        QVERIFY(done(r.Remove()));
        QVERIFY(rig.dialogs.done());
        const auto conta = [](const QString &path) {
            Database h;
            if (!h.open(path))
                return -1;
            QSqlQuery c(h.connection());
            return c.exec(QStringLiteral("SELECT COUNT(*) FROM \"Leitura\" WHERE \"NoQDV\" = 1")) && c.next()
                       ? c.value(0).toInt()
                       : -1;
        };
        QCOMPARE(conta(d.filePath(Files::HistoryArchiveMark)), 0);
        QCOMPARE(conta(d.filePath(Files::HistoryDb)), 2);
    }

    void removerLast()
    {
        RegistryRig rig(controllers({QStringLiteral("A")}));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.Seleciona(1));
        rig.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("A"), 0));
        QVERIFY(done(r.Remove()));
        QVERIFY(r.Lista().isEmpty());
        QCOMPARE(r.atual(), 0);
        QVERIFY(!r.editavel());
        // Nothing left: "Remover" and "Incluir" do nothing.
        QVERIFY(!done(r.Remove()));
        QVERIFY(!r.IncluiHora());
        // Closing puts the main window's view on nothing.
        QVERIFY(r.Fecha());
        QVERIFY(!rig.principal->ControladorAtual.hasCurrent());
        QVERIFY(rig.dialogs.done());
    }

    void closingAfterRemoval()
    {
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QVERIFY(rig.principal->ControladorAtual.findFirst(
            [](const RecordSet &rs) { return rs.integer(QStringLiteral("QDV.NoQDV")) == 2; }));
        ControllerRegistry &r = rig.abre();
        QCOMPARE(r.atual(), 2);
        rig.dialogs.expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(QStringLiteral("B"), 0));
        QVERIFY(done(r.Remove()));
        QVERIFY(r.Fecha());
        QCOMPARE(rig.principal->ControladorAtual.integer(QStringLiteral("QDV.NoQDV")), 1);
        QVERIFY(rig.dialogs.done());
    }

    // A controller without link settings gets them, with the defaults.
    void missingVarSettings()
    {
        // The station's SQL gives controller 2 its settings, so both rows are deleted again to
        // create the gap.
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}) +
                        QStringLiteral("DELETE FROM \"VarSettings\" WHERE \"NoQDV\" = 2;\n"
                                       "DELETE FROM \"Varredura\" WHERE \"NoQDV\" = 2;\n"));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.Seleciona(2));
        // COM 1 and Periodo 5 are the same defaults a newly added controller gets.
        QCOMPARE(rig[QStringLiteral("COM")].toInt(), 1);
        QCOMPARE(rig[QStringLiteral("Periodo")].toInt(), 5);
        // Counted in the database, because defaults shown only in the controls would satisfy the
        // two checks above.
        QCOMPARE(rig.count(QStringLiteral("VarSettings"), QStringLiteral("\"NoQDV\" = 2")), 1);
        QCOMPARE(rig.count(QStringLiteral("Varredura"), QStringLiteral("\"NoQDV\" = 2")), 1);
        // An edit made on top of the created row has to reach the table on closing, which shows
        // that the controls are tied to that row.
        rig[QStringLiteral("Modo")] = 1;
        QVERIFY(r.Fecha());
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Modo\" FROM \"VarSettings\" WHERE \"NoQDV\" = 2")).toInt(), 1);
        QVERIFY(rig.dialogs.done());
    }

    // The communication cycle stores a reading while the dialog is open.
    void readingSurvives()
    {
        // PBloco counts from zero, so this item with PBloco 1 stands for the second value of the
        // block.
        RegistryRig rig(controllers({QStringLiteral("A")}) +
                        QStringLiteral("INSERT INTO \"Tag\" (\"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (1, 0, 'T');\n"
                                       "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 1);\n"));
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.Seleciona(1));
        // Edits are left pending before the reading arrives. Closing later writes to the same QDV
        // row the reading has changed in between.
        rig[QStringLiteral("Fone")] = QStringLiteral("5551234");
        rig[QStringLiteral("Modo")] = 1;
        ReadingsStore store(*rig.principal);
        const QDateTime when(QDate(2024, 1, 10), QTime(10, 1));
        // The block "10,20,30" goes to the controller's row and its second value, 20, to the item
        // with PBloco 1.
        store.GuardaUltimaLeitura(1, 0, QStringLiteral("10,20,30"), when);
        // Writes the block size into that same row after the reading. Writing back whole records
        // read on opening would put the old block and date over the new ones.
        r.TxtQtdVar = QStringLiteral("3");
        QVERIFY(r.AtualizaBloco());
        QVERIFY(r.Fecha());
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), QStringLiteral("10,20,30"));
        // The date is passed through toStored() so that both sides have the database's own form.
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"DataUL\" FROM \"QDV\"")).toString(), Storage::toStored(when).toString());
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\"")).toDouble(), 20.0);
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Fone\" FROM \"QDV\"")).toString(), QStringLiteral("5551234"));
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"QtdVar\" FROM \"QDV\"")).toInt(), 3);
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Modo\" FROM \"VarSettings\"")).toInt(), 1);
        QVERIFY(rig.dialogs.done());
    }

    // A number at the start of the text counts and the rest is dropped: "12abc" and "12.7" give
    // 12, "abc" gives 0. The accepted range includes 30000; -3 and 30001 are refused and the
    // stored 16 stays.
    void numbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("12abc") << QStringLiteral("12abc") << 12 << false;
        QTest::newRow("abc") << QStringLiteral("abc") << 0 << false;
        QTest::newRow("12.7") << QStringLiteral("12.7") << 12 << false;
        QTest::newRow("30000") << QStringLiteral("30000") << 30000 << false;
        QTest::newRow("-3") << QStringLiteral("-3") << 16 << true;
        QTest::newRow("30001") << QStringLiteral("30001") << 16 << true;
    }
    void numbers()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(bool, refused);
        RegistryRig rig(controllers({QStringLiteral("A")}));
        ControllerRegistry &r = rig.abre();
        QCOMPARE(r.TxtQtdVar, QStringLiteral("16"));
        r.TxtQtdVar = typed;
        // The second field is always valid. It has to be written even when the first one is
        // refused.
        r.TxtQtdPar = QStringLiteral("8");
        if (refused)
            rig.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("\"Número de Elementos do bloco de variáveis\" aceita um número inteiro de 0 a 30000"));
        // The result is not compared here, as the rows include accepted and refused input; the
        // stored values decide.
        r.AtualizaBloco();
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"QtdVar\" FROM \"QDV\"")).toInt(), stored);
        // The text box is set to what was stored, so "12abc" turns into "12" and a refused "30001"
        // goes back to "16".
        QCOMPARE(r.TxtQtdVar, QString::number(stored));
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"QtdPar\" FROM \"QDV\"")).toInt(), 8);
        QVERIFY(rig.dialogs.done());
    }

    // General settings, unlike the controls of a controller, are saved only by AtualizaGeral();
    // closing alone drops them.
    void geral()
    {
        RegistryRig rig(controllers({QStringLiteral("A")}));
        ControllerRegistry &r = rig.abre();
        QCOMPARE(r.TxtTempoanim, QStringLiteral("500"));
        // Without "Atualizar", closing keeps the old values.
        r.TxtTempoanim = QStringLiteral("250");
        r.TxtIniModem = QStringLiteral("ATZ");
        QVERIFY(r.Fecha());
        QCOMPARE(rig.stored(QStringLiteral("SELECT \"Tempoanim\" FROM \"Geral\"")).toDouble(), 500.0);
        // The main window keeps 500 as well, so the discarded text reached neither the database
        // nor the running program.
        QCOMPARE(rig.principal->Tempoanim(), 500);

        // The second half needs a fresh station, because the first registry has been closed.
        RegistryRig again(controllers({QStringLiteral("A")}));
        ControllerRegistry &g = again.abre();
        // 60001 is one above the limit. Together with two valid changes it shows that fields are
        // judged one by one.
        g.TxtTempoanim = QStringLiteral("60001");
        g.TxtIniModem = QStringLiteral("ATZ");
        g.ChkAddLeitura = true;
        again.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("aceita um número inteiro de 0 a 60000"));
        // Returns false because of the one refused field, although the modem string is stored by
        // the same call.
        QVERIFY(!g.AtualizaGeral());
        QCOMPARE(g.TxtTempoanim, QStringLiteral("500"));
        QCOMPARE(again.stored(QStringLiteral("SELECT \"IniModem\" FROM \"Geral\"")).toString(), QStringLiteral("ATZ"));
        // Zero is the lower end of the range and has to be accepted as a value, not taken for an
        // empty field.
        g.TxtTempoanim = QStringLiteral("0");
        QVERIFY(g.AtualizaGeral());
        QVERIFY(g.Fecha());
        // Read after Fecha(), by which time the main window has to have taken over the saved
        // settings.
        QCOMPARE(again.principal->Tempoanim(), 0);
        QCOMPARE(again.principal->IniModem, QStringLiteral("ATZ"));
        QVERIFY(again.principal->AddLeitura);
        QVERIFY(again.dialogs.done());
    }

    // Closing: pending edits, the scheduler, the general settings, the main
    // window's controllers, the network settings; once.
    void closing()
    {
        // Checks the order in which closing does its work by letting each step leave an entry in
        // one log.
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}));
        ControllerRegistry &r = rig.abre();
        QCOMPARE(rig.log, QStringList{QStringLiteral("CarregaConfigRede")});
        // Cleared so that the comparison further down sees only what closing adds.
        rig.log.clear();
        // Reads the title from the database at the moment the signal arrives. "CarregaGeral novo"
        // in the log therefore proves that the pending edit was written before the settings were
        // reloaded; otherwise the entry would end in "A".
        QObject::connect(rig.principal.get(), &Principal::geralCarregado, [&rig]() {
            rig.log << QStringLiteral("CarregaGeral ") +
                           rig.stored(QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString();
        });
        QVERIFY(r.Seleciona(1));
        rig[QStringLiteral("Localização")] = QStringLiteral("novo");
        QVERIFY(r.Fecha());
        // A second close reports success but adds nothing to the log.
        QVERIFY(r.Fecha());
        QCOMPARE(rig.log, (QStringList{QStringLiteral("AtualizaVarredura"), QStringLiteral("CarregaGeral novo"),
                                       QStringLiteral("GravaConfigRede")}));
        // The main window's view sees the edit, on the controller it showed.
        QCOMPARE(rig.principal->ControladorAtual.text(QStringLiteral("Localização")), QStringLiteral("novo"));
        QVERIFY(rig.dialogs.done());
    }

    // Opening on a page not related to a controller: editing disabled until picked.
    void openingOnPage_data()
    {
        // Relacionar 0 allows editing at once and 1 does not. An empty text stands for a station
        // without any page, which also opens with editing disabled.
        QTest::addColumn<QString>("relacionar");
        QTest::addColumn<bool>("editavel");
        QTest::newRow("related") << QStringLiteral("0") << true;
        QTest::newRow("not related") << QStringLiteral("1") << false;
        QTest::newRow("no page") << QString() << false;
    }
    void openingOnPage()
    {
        QFETCH(QString, relacionar);
        QFETCH(bool, editavel);
        QString sql = controllers({QStringLiteral("A"), QStringLiteral("B")});
        // The row is left out for the empty case. The page names controller 2, which is also where
        // the main window is placed.
        if (!relacionar.isEmpty())
            sql += QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('P', %1, 2);\n").arg(relacionar);
        RegistryRig rig(sql);
        // Moves to controller 2, so showing "B" cannot be confused with simply opening on the
        // first record.
        rig.principal->ControladorAtual.moveLast();
        ControllerRegistry &r = rig.abre();
        QCOMPARE(r.atual(), 2);
        QCOMPARE(rig[QStringLiteral("Localização")].toString(), QStringLiteral("B"));
        QCOMPARE(r.editavel(), editavel);
        // Picking the controller already shown still counts as a choice and enables editing.
        QVERIFY(r.Seleciona(2));
        QVERIFY(r.editavel());
    }

    // The page shown is the one the main window names, wherever the page list stands.
    void openingOnShownPage()
    {
        // The two pages give opposite answers: page 1 would leave editing disabled, page 2 enables
        // it.
        RegistryRig rig(controllers({QStringLiteral("A")}) +
                        QStringLiteral("INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\") VALUES (1, 'P1', 1), (2, 'P2', 0);\n"));
        // The list stands on page 1 while the label names page 2. Being editable afterwards means
        // that the label decided.
        rig.principal->PaginaAtual.moveFirst();
        rig.principal->setLabPag(QStringLiteral("2"));
        QVERIFY(rig.abre().editavel());
    }

    // Values too high are cut to 23 and 59 and a negative one to 0. Text in range stays as typed,
    // leading zero included, and so does a lone minus sign.
    void hourFields_data()
    {
        QTest::addColumn<QString>("hora");
        QTest::addColumn<QString>("minuto");
        QTest::addColumn<QString>("horaShown");
        QTest::addColumn<QString>("minutoShown");
        QTest::newRow("30 and 75") << QStringLiteral("30") << QStringLiteral("75") << QStringLiteral("23") << QStringLiteral("59");
        QTest::newRow("in range") << QStringLiteral("7") << QStringLiteral("05") << QStringLiteral("7") << QStringLiteral("05");
        QTest::newRow("negative") << QStringLiteral("-") << QStringLiteral("-2") << QStringLiteral("-") << QStringLiteral("0");
    }
    void hourFields()
    {
        QFETCH(QString, hora);
        QFETCH(QString, minuto);
        RegistryRig rig(controllers({QStringLiteral("A")}));
        ControllerRegistry &r = rig.abre();
        r.MudaHora(hora);
        r.MudaMinuto(minuto);
        // QTEST compares with the named column of the current row, so the expected texts need no
        // QFETCH.
        QTEST(r.TxtHora, "horaShown");
        QTEST(r.TxtMinuto, "minutoShown");
    }

    // Follows the hour and minute fields through the spin button and the step keys.
    void spinTarget()
    {
        RegistryRig rig(controllers({QStringLiteral("A")}));
        ControllerRegistry &r = rig.abre();
        // Until the hour field is entered, the spin changes the minutes.
        QCOMPARE(r.Spin(1), ControllerRegistry::Campo::Minuto);
        // One step up gives "1" without padding, while the untouched hour keeps its "00".
        QCOMPARE(r.TxtMinuto, QStringLiteral("1"));
        QCOMPARE(r.TxtHora, QStringLiteral("00"));
        r.EntraCampo(ControllerRegistry::Campo::Hora);
        // A step down from 0 stays at 0 instead of going round to 23; the text is rewritten as
        // "0".
        QCOMPARE(r.Spin(-1), ControllerRegistry::Campo::Hora);
        QCOMPARE(r.TxtHora, QStringLiteral("0"));
        // TeclaCampo() acts on the field it is given, whichever one the spin changes. The hour
        // goes from 0 to 1; the minute would be 1 + 60 = 61 and is held at 59.
        r.TeclaCampo(ControllerRegistry::Campo::Hora, 1);
        r.TeclaCampo(ControllerRegistry::Campo::Minuto, 60);
        QCOMPARE(r.TxtHora, QStringLiteral("1"));
        QCOMPARE(r.TxtMinuto, QStringLiteral("59"));
    }

    // 7:05 is stored once as the scheduler compares it, and read at 07:05.
    void definedHour()
    {
        // The clock starts at 07:00:30, so advancing it five minutes lands at 07:05:30, inside the
        // minute of the defined hour.
        RegistryRig rig(controllers({QStringLiteral("A"), QStringLiteral("B")}),
                        QDateTime(QDate(2024, 1, 10), QTime(7, 0, 30)));
        StatusPanels panels;
        QueueLog queue(rig.clock);
        // Shares the rig's clock, database and Timer2 with the registry, so it reads the very rows
        // the dialog writes.
        ScanScheduler scheduler(rig.clock, rig.principal->banco(), panels, queue, *rig.principal->Timer2);
        rig.principal->Timer2->start(1000);
        ControllerRegistry &r = rig.abre();
        QVERIFY(r.Seleciona(2));
        // Tipo 2 selects reading at defined hours. It is a pending edit and reaches the table with
        // Fecha().
        rig[QStringLiteral("Tipo")] = 2;
        r.MudaHora(QStringLiteral("7"));
        r.MudaMinuto(QStringLiteral("5"));
        QVERIFY(r.IncluiHora());
        // The same time again is refused, so the hour exists once for this controller.
        QVERIFY(!r.IncluiHora());
        // Only the hour changes; the minute is still 5, which gives 06:05. It is added second but
        // has to be listed first, as the hours are sorted by time.
        r.MudaHora(QStringLiteral("6"));
        QVERIFY(r.IncluiHora());
        QCOMPARE(r.Horas().size(), 2);
        QCOMPARE(r.Horas().first().texto, QStringLiteral("06:05"));
        QCOMPARE(r.Horas().last().texto, QStringLiteral("07:05"));
        QCOMPARE(rig.count(QStringLiteral("VarrDef"), QStringLiteral("\"NoQDV\" = 2 AND \"Hora\" = '07:05'")), 1);
        // "Remove" with none selected does nothing; with one, that row alone.
        QVERIFY(!r.RemoveHora(-1));
        // Index 0 is 06:05 in the sorted list, which leaves 07:05 for the scheduler.
        QVERIFY(r.RemoveHora(0));
        QCOMPARE(r.Horas().size(), 1);
        // Controller 1 stays periodic every minute: only 2 is defined.
        QVERIFY(rig.exec(QStringLiteral("UPDATE \"Varredura\" SET \"Tipo\" = 0 WHERE \"NoQDV\" = 1")));
        // Closing tells the scheduler.
        rig.log.clear();
        QVERIFY(r.Fecha());
        // The registry's notice on closing does not reach this local scheduler, so the test passes
        // it on by hand before moving the clock.
        scheduler.AtualizaVarredura();
        rig.clock.advance(5 * 60 * 1000);
        // One entry is expected: controller 2, the third field of the request, at 07:05.
        QCOMPARE(queue.log, QStringList{QStringLiteral("07:05 2,0,2") + QString(14, QLatin1Char(','))});
        QVERIFY(rig.dialogs.done());
    }

    // "Leitura" shows the controller's next reading (now Wednesday 10:07).
    void nextReading_data()
    {
        // Periodic readings fall on the clock's own marks: from 10:07, five minutes gives 10:10
        // and one hour 11:00. A later day starts at 00:00, so Thursday gives the 11th at midnight.
        // For defined hours 08:00 has passed today, leaving 18:00, while next Tuesday begins with
        // 08:00. No reading type or no day gives no date.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("periodo");
        QTest::addColumn<QString>("dias"); // Sunday to Saturday
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << 0 << 1 << QStringLiteral("1111111") << QString();
        QTest::newRow("5 min") << 1 << 1 << QStringLiteral("1111111") << QStringLiteral("10/01/2024 10:10");
        QTest::newRow("1 hour") << 1 << 5 << QStringLiteral("1111111") << QStringLiteral("10/01/2024 11:00");
        QTest::newRow("Thursday only") << 1 << 1 << QStringLiteral("0000100") << QStringLiteral("11/01/2024 00:00");
        QTest::newRow("no day") << 1 << 1 << QStringLiteral("0000000") << QString();
        QTest::newRow("defined today") << 2 << 0 << QStringLiteral("1111111") << QStringLiteral("10/01/2024 18:00");
        QTest::newRow("defined Tuesday") << 2 << 0 << QStringLiteral("0010000") << QStringLiteral("16/01/2024 08:00");
    }
    // The hours are inserted with 18:00 first, so the expected 08:00 on Tuesday also shows that
    // they are taken in order of time.
    void nextReading()
    {
        QFETCH(int, tipo);
        QFETCH(int, periodo);
        QFETCH(QString, dias);
        QFETCH(QString, next);
        RegistryRig rig(controllers({QStringLiteral("A")}) +
                        QStringLiteral("INSERT INTO \"VarrDef\" (\"NoQDV\", \"Hora\") VALUES (1, '18:00'), (1, '08:00');\n"),
                        QDateTime(QDate(2024, 1, 10), QTime(10, 7)));
        ControllerRegistry &r = rig.abre();
        std::array<bool, 7> d{};
        for (int i = 0; i < 7; ++i)
            d[size_t(i)] = dias[i] == QLatin1Char('1');
        // Type, period and days are passed as arguments, so the stored settings of the controller
        // play no part in the result.
        const QDateTime p = r.ProximaLeitura(tipo, periodo, d);
        // An invalid date stands for "no next reading" and is turned into an empty text to match
        // the table.
        QCOMPARE(p.isValid() ? p.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString(), next);
    }

    // The number at the start of the text counts: a leading blank is skipped, sign and decimals
    // are kept, so " -3.5x" gives -3.5. Text without a number gives 0.
    void valorNumerico_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("12abc") << QStringLiteral("12abc") << 12.0;
        QTest::newRow("abc") << QStringLiteral("abc") << 0.0;
        QTest::newRow(" -3.5x") << QStringLiteral(" -3.5x") << -3.5;
        QTest::newRow("empty") << QString() << 0.0;
    }
    void valorNumerico()
    {
        QFETCH(QString, text);
        QTEST(ValorNumerico(text), "value");
    }
};

// Runs with a core application only: the tests need an event loop for the coroutines but no
// display.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
