/*
 * Drives a readings browser against a station database made on disk for the test, and checks both
 * what the browser lists and what it writes back into the "QDV", "VarPar" and "Alerta" tables. A
 * test calls open() to build the station and its objects, then addReadings() to put rows in the
 * history file, and then Abre(), which lists a range. Clica() replays a listed reading into the
 * station tables as if it were the last one, and Fecha() puts the real last reading back. The page
 * callbacks installed by open() log into m_page, so their order can be checked too. close() runs
 * after each test and before each rebuild.
 */
#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "history/browser.h"
#include "link/store.h"
#include "screen/displayitems.h"
#include "screen/occurrences.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Controller 1 "Poço 1", read last on 10/02/2004 08:00 (variables "10",
// parameters "7"), on the first page; one conditional display item on
// position 0 of the variable block: BAIXO (alarm) below 10, NORMAL at 10,
// ALTO (alarm) above.
QString station(const QString &dataUL, int ultimoAl)
{
    // An empty dataUL gives NULL in the three last-reading columns, a controller never read. The
    // quotes travel inside the arguments for that reason: quoted in the template, NULL would
    // become the text 'NULL'. The first arg() call fills %1 to %3 in one pass and leaves %4 for
    // the second.
    return QStringLiteral(
               "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
               "\"QtdPar\", \"DataUL\", \"Bloco1UL\", \"Bloco2UL\") VALUES (1, 'Poço 1', 'A', '1', 1, 1, %1, %2, %3);\n"
               "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
               "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 1, 1);\n"
               "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (1, 1, 'Nível');\n"
               "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 0);\n"
               "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (1, 1, 1, 1);\n"
               "INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"NoCond\", \"UltimoAl\") "
               "VALUES (1, 3, 0, 1, %4);\n"
               "INSERT INTO \"CondSel\" (\"NoCond\", \"Título\") VALUES (1, 'Nível');\n"
               "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 0, 10, 'BAIXO', 1);\n"
               "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 1, 10, 'NORMAL', 0);\n"
               "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 2, 10, 'ALTO', 1);\n")
        .arg(dataUL.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + dataUL + QLatin1Char('\''),
             dataUL.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'10'"),
             dataUL.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("'7'"))
        .arg(ultimoAl);
}

QVariant one(Database &db, const QString &sql)
{
    // Runs on the station's own connection, so it sees what the browser and the store have just
    // written.
    QSqlQuery q(db.connection());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0);
}

// The store's display-item hook, as the program fills it.
class ItemHooks final : public ReadingsHooks
{
public:
    // Not owned. open() points it at the new DisplayItems before it builds the store that calls
    // this hook.
    DisplayItems *items = nullptr;
    void AtualizaItens(int noQdv, int kind, const QString &block) override
    {
        // With no items set, a reading is stored without any display item being worked out.
        if (items)
            items->AtualizaItens(noQdv, kind, block);
    }
};

} // namespace

// The fixture keeps one set of station objects at a time. The pointers are declared in the order
// they are built, since the later objects are constructed from references to the earlier ones.
class TestBrowser : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run; open() takes a new subfolder of it for each station.
    QTemporaryDir m_dir;
    // A week after the station's last reading. open() doesn't set it back, so time advanced in one
    // test stays advanced for those that follow, and storedReadingsAreListed() counts on finding
    // 09:30:00.
    VirtualClock m_clock{QDateTime(QDate(2004, 2, 17), QTime(9, 30))};
    QString m_folder;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<OccurrenceLog> m_log;
    std::unique_ptr<DisplayItems> m_items;
    ItemHooks m_hooks;
    std::unique_ptr<ReadingsStore> m_store;
    std::unique_ptr<ReadingsBrowser> m_browser;
    // Handed out by the ModoEdicao callback when it is called, so a test can change it after
    // open().
    bool m_editing = false;
    // What the browser told the page, in call order: navigation switched, date label set, labels
    // loaded.
    QStringList m_page;

    // The defaults give a controller last read a week before the clock's time and not in alarm.
    // ultimoAl is the alarm state stored for the display item.
    void open(const QString &dataUL = QStringLiteral("2004-02-10 08:00:00"), int ultimoAl = 0)
    {
        // The old objects must go first, in close()'s order. Assigning the new ones over them
        // would destroy the old dialogs while the old Principal, built on a reference to them, was
        // still there.
        close();
        // Static, so the number goes on from test to test and data row to data row: st1, st2 and
        // so on, with no station seeing the files of an earlier one.
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        QVERIFY(makeStation(m_folder, station(dataUL, ultimoAl)));
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_principal = openPrincipal(m_clock, *m_dialogs, m_folder);
        m_log = std::make_unique<OccurrenceLog>(*m_principal);
        m_items = std::make_unique<DisplayItems>(*m_principal, *m_log);
        // Set before the store is built, so that no call from it finds the pointer of the previous
        // station.
        m_hooks.items = m_items.get();
        m_store = std::make_unique<ReadingsStore>(*m_principal, nullptr, &m_hooks);
        m_browser = std::make_unique<ReadingsBrowser>(*m_principal, *m_store, m_items.get());
        // Emptied before the callbacks are installed: the log starts with what Abre() reports.
        m_page.clear();
        ReadingsBrowser::Page &p = m_browser->page();
        p.NavegacaoPaginas = [this](bool on) { m_page << (on ? QStringLiteral("nav on") : QStringLiteral("nav off")); };
        p.MostraDataLeitura = [this](const QString &t) { m_page << QStringLiteral("LabData ") + t; };
        p.CarregaEtiquetas = [this]() { m_page << QStringLiteral("labels"); };
        p.ModoEdicao = [this]() { return m_editing; };
        m_editing = false;
    }

    // Can be called twice in a row, or before any open(): the resets do nothing on empty pointers
    // and the dialogs are tested for null.
    void close()
    {
        // Reverse of the building order, so nothing outlives an object it was given a reference
        // to.
        m_browser.reset();
        m_store.reset();
        m_items.reset();
        m_log.reset();
        m_principal.reset();
        // Moved into a local first: if the check below fails and returns, m_dialogs is already
        // empty and the next close() won't repeat the failure. The check comes last, when no
        // station object is left to open a dialog.
        const std::unique_ptr<ScriptedDialogs> dialogs = std::move(m_dialogs);
        if (dialogs)
            QVERIFY(dialogs->done());
    }

    // Needs an open station: m_principal is null before open() and after close().
    Database &db() { return m_principal->banco(); }

    // Adds variable readings of controller 1 to the history file; dates are in the stored form
    // yyyy-MM-dd HH:mm:ss. The default blocks "3" and "8" differ from the station's "10" and "7",
    // so a test can tell a replayed reading from the last one.
    void addReadings(const QStringList &dates, const QString &b1 = QStringLiteral("3"),
                     const QString &b2 = QStringLiteral("8"))
    {
        // A connection of its own, straight to the history file, so the rows don't pass through
        // the store. Needs open() first, which sets m_folder.
        Database h;
        QVERIFY(h.open(QDir(m_folder).filePath(Files::HistoryDb)));
        // One transaction for the batch. Without it every insert would be a commit to disk, and
        // limitAndRemoveSelection() adds 32761 of them.
        QVERIFY(h.exec(QStringLiteral("BEGIN")));
        for (const QString &d : dates)
            QVERIFY(h.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\", \"Data\", \"Bloco1\", "
                                          "\"Bloco2\") VALUES (1, 0, ?, ?, ?)"),
                           {d, b1, b2}));
        QVERIFY(h.exec(QStringLiteral("COMMIT")));
    }

    int alerts() { return one(db(), QStringLiteral("SELECT count(*) FROM \"Alerta\"")).toInt(); }

private Q_SLOTS:
    // The test framework calls this after each test and data row, failed ones too, so the scripted
    // dialogs are checked even where a test never closes the station itself.
    void cleanup() { close(); }

    void opensOnTheYear2000()
    {
        open();
        // Two readings inside 2000 and two just outside it: the last second of 1999 and the first
        // of 2001.
        addReadings({QStringLiteral("2000-03-01 10:00:00"), QStringLiteral("2000-12-31 23:59:59"),
                     QStringLiteral("2001-01-01 00:00:00"), QStringLiteral("1999-12-31 23:59:59")});
        m_browser->Abre(false);
        QCOMPARE(m_browser->Ano, QStringLiteral("2000"));
        // Newest first, whatever the order of insertion, and in day/month/year form.
        QCOMPARE(m_browser->Leituras,
                 (QStringList{QStringLiteral("31/12/2000 23:59:59"), QStringLiteral("01/03/2000 10:00:00")}));
        QCOMPARE(m_browser->TotalRegistros, QStringLiteral(" Total de Registros: 2"));
        // With no month chosen the day box offers 31 days.
        QCOMPARE(m_browser->Dias.size(), 31);
        QVERIFY(m_browser->Mes.isEmpty());
        QVERIFY(!m_browser->RemoverHabilitado);
        // Exactly one call: opening sets no date label, since no reading has been replayed yet.
        QCOMPARE(m_page, QStringList{QStringLiteral("nav off")});
        m_browser->Fecha();
        QCOMPARE(m_page.last(), QStringLiteral("nav on"));
    }

    // The range runs from 00:00:00 of its first day to, not including,
    // 00:00:00 of the day after its last.
    void rangeBounds_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("listed");
        QTest::newRow("00:00:00 of the first day") << "2004-02-03 00:00:00" << true;
        QTest::newRow("last second of the day") << "2004-02-03 23:59:59" << true;
        QTest::newRow("00:00:00 of the next day") << "2004-02-04 00:00:00" << false;
        QTest::newRow("the day before") << "2004-02-02 23:59:59" << false;
    }

    void rangeBounds()
    {
        QFETCH(QString, stored);
        QFETCH(bool, listed);
        open();
        addReadings({stored});
        m_browser->Abre(false);
        m_browser->AnoAlterado(QStringLiteral("2004"));
        // Lower case here and capitalised further down: both spellings must be taken.
        m_browser->MesEscolhido(QStringLiteral("fevereiro"));
        m_browser->DiaEscolhido(QStringLiteral("3"));
        QCOMPARE(m_browser->Leituras.size(), listed ? 1 : 0);
        // The month holds each of them.
        m_browser->MesEscolhido(QStringLiteral("Fevereiro"));
        // Choosing the month again drops the day from the range, so the readings of the 2nd and
        // the 4th are listed as well.
        QCOMPARE(m_browser->Leituras.size(), 1);
    }

    void years()
    {
        open();
        // A leap day, which exists in 2004 and not in 2005, so a change of year moves both the
        // number of days and the list.
        addReadings({QStringLiteral("2004-02-29 12:00:00")});
        m_browser->Abre(false);
        m_browser->AnoAlterado(QStringLiteral("2004"));
        m_browser->MesEscolhido(QStringLiteral("Fevereiro"));
        QVERIFY(m_browser->Fevereiro);
        QCOMPARE(m_browser->Dias.size(), 29);
        QCOMPARE(m_browser->Leituras.size(), 1);
        // Out of range years change nothing.
        m_browser->AnoAlterado(QStringLiteral("1997"));
        m_browser->AnoAlterado(QStringLiteral("2037"));
        QCOMPARE(m_browser->Leituras.size(), 1);
        QCOMPARE(m_browser->Dias.size(), 29);
        m_browser->AnoAlterado(QStringLiteral("2005"));
        // The month stays chosen when the year changes: February 2005 has 28 days and holds no
        // reading.
        QCOMPARE(m_browser->Dias.size(), 28);
        QCOMPARE(m_browser->Leituras.size(), 0);
        // Stepping back lists again, with no separate call to refresh.
        m_browser->AnoMenos();
        QCOMPARE(m_browser->Ano, QStringLiteral("2004"));
        QCOMPARE(m_browser->Leituras.size(), 1);
        // A day past the month's end becomes the 1st.
        m_browser->DiaEscolhido(QStringLiteral("31"));
        QCOMPARE(m_browser->Dia, QStringLiteral("1"));
        // No month: the year, and the day box emptied.
        m_browser->MesEscolhido(QStringLiteral("Março"));
        // Emptied directly, as if the user cleared the box; the browser takes notice at the next
        // AnoAlterado(). With March still in force the February reading would not be listed and
        // the count below would be 0.
        m_browser->Mes.clear();
        m_browser->AnoAlterado(QStringLiteral("2004"));
        QVERIFY(m_browser->Dia.isEmpty());
        QCOMPARE(m_browser->Leituras.size(), 1);
    }

    void limitAndRemoveSelection()
    {
        open();
        QStringList dates;
        // One reading a minute from 01/01/2000 00:00. The last, number 32760 from zero, falls on
        // 23/01/2000 18:00, so the whole batch lies in the year the browser opens on.
        const QDateTime start(QDate(2000, 1, 1), QTime(0, 0, 0));
        for (int i = 0; i < ReadingsBrowser::LimiteLista; ++i)
            dates << start.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        addReadings(dates);
        // Scripted before Abre(), because the message is shown from inside that call.
        m_dialogs->expectMessage(Dialogs::Answer::Ok, ReadingsBrowser::TextoLimite(), QStringLiteral("Atenção!"));
        m_browser->Abre(true);
        // A count that just reaches the limit already leaves the list empty, while the total still
        // tells how many readings the range has.
        QVERIFY(m_browser->Leituras.isEmpty());
        QCOMPARE(m_browser->TotalRegistros, QStringLiteral(" Total de Registros: 32761"));
        m_dialogs->expectMessage(Dialogs::Answer::Yes, QStringLiteral("32761"));
        // Removal goes by the range and not by the list, which is empty here; otherwise nothing
        // would be deleted.
        m_browser->RemoverSelecao();
        QCOMPARE(countReadings(m_folder), 0);
        QCOMPARE(m_browser->TotalRegistros, QStringLiteral(" Total de Registros: 0"));
    }

    void removeSelectionAsksFirst()
    {
        open();
        addReadings({QStringLiteral("2000-05-05 05:05:05"), QStringLiteral("2000-06-06 06:06:06")});
        m_browser->Abre(true);
        // The question carries the number of readings about to go, here 2.
        m_dialogs->expectMessage(Dialogs::Answer::No, ReadingsBrowser::TextoRemoverSelecao(2));
        m_browser->RemoverSelecao();
        QCOMPARE(countReadings(m_folder), 2);
    }

    // Removing needs the tick at opening; the double click also needs the
    // page editing mode.
    void removeRights_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("left");
        // Editing is on in this row, so it is the missing tick that must stop the removal.
        QTest::newRow("no tick") << false << true << 3;
        QTest::newRow("tick, not editing") << true << false << 3;
        QTest::newRow("tick and editing") << true << true << 2;
    }

    void removeRights()
    {
        QFETCH(bool, tick);
        QFETCH(bool, editing);
        QFETCH(int, left);
        open();
        addReadings({QStringLiteral("2000-01-01 01:00:00"), QStringLiteral("2000-01-02 01:00:00"),
                     QStringLiteral("2000-01-03 01:00:00")});
        m_browser->Abre(tick);
        QCOMPARE(m_browser->RemoverHabilitado, tick);
        // Set after Abre(): the browser has to ask for the mode at the double click, not remember
        // it from the opening.
        m_editing = editing;
        m_browser->DuploClique(1);
        QCOMPARE(countReadings(m_folder), left);
        // Without the tick the other two ways of removing must do nothing either. No answer is
        // scripted for them.
        if (!tick) {
            m_browser->RemoverItem();
            m_browser->RemoverSelecao();
            QCOMPARE(countReadings(m_folder), 3);
        }
    }

    void removeItem()
    {
        open();
        addReadings({QStringLiteral("2000-01-01 01:00:00"), QStringLiteral("2000-01-02 01:00:00"),
                     QStringLiteral("2000-01-03 01:00:00")});
        m_browser->Abre(true);
        // Nothing clicked: the newest goes.
        m_browser->RemoverItem();
        // Of the 3rd, 2nd and 1st the list loses its top entry, the 3rd.
        QCOMPARE(m_browser->Leituras,
                 (QStringList{QStringLiteral("02/01/2000 01:00:00"), QStringLiteral("01/01/2000 01:00:00")}));
        // Positions count from the top of the shortened list: 0 is the 2nd, 1 is the 1st.
        m_browser->Clica(1);
        m_browser->RemoverItem();
        QCOMPARE(m_browser->Leituras, QStringList{QStringLiteral("02/01/2000 01:00:00")});
        m_browser->Fecha();
    }

    // A shown reading that meets an alarm row (or the end of one) records
    // nothing and leaves the item's alarm state; closing puts back the last
    // reading of the opening.
    void shownReadingIsReplayed_data()
    {
        QTest::addColumn<int>("ultimoAl");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("shown");
        // 3 is below 10, an alarm row, and the item is not in alarm: a real reading would raise
        // one.
        QTest::newRow("alarm row") << 0 << "3" << "BAIXO";
        // 10 meets the NORMAL row while the item is in alarm: a real reading would end it.
        QTest::newRow("end of the alarm") << 1 << "10" << "NORMAL";
    }

    void shownReadingIsReplayed()
    {
        QFETCH(int, ultimoAl);
        QFETCH(QString, block);
        QFETCH(QString, shown);
        open(QStringLiteral("2004-02-10 08:00:00"), ultimoAl);
        addReadings({QStringLiteral("2004-02-03 14:05:09")}, block, QStringLiteral("8"));
        m_browser->Abre(false);
        m_browser->AnoAlterado(QStringLiteral("2004"));
        QCOMPARE(m_browser->Leituras.size(), 1);
        // The replay writes the old reading over the last one in "QDV" and works the display item
        // out again, which the next checks read back from the tables.
        m_browser->Clica(0);
        QVERIFY(m_browser->LeituraMostrada);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"UltimoReg\" FROM \"VarPar\"")).toString(), shown);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), block);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"DataUL\" FROM \"QDV\"")).toString(),
                 QStringLiteral("2004-02-03 14:05:09"));
        // The label drops the seconds: 14:05:09 shows as 14:05.
        QVERIFY(m_page.contains(QStringLiteral("LabData 03/02/2004 as 14:05")));
        QCOMPARE(alerts(), 0);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"UltimoAl\" FROM \"VarPar\"")).toInt(), ultimoAl);

        m_browser->Fecha();
        QVERIFY(!m_browser->LeituraMostrada);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), QStringLiteral("10"));
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).toString(), QStringLiteral("7"));
        QCOMPARE(one(db(), QStringLiteral("SELECT \"DataUL\" FROM \"QDV\"")).toString(),
                 QStringLiteral("2004-02-10 08:00:00"));
        // The restored block "10" is run through the conditions again and gives NORMAL. In the
        // first row this is a step from an alarm text to a normal one, and still no alert may be
        // recorded.
        QCOMPARE(one(db(), QStringLiteral("SELECT \"UltimoReg\" FROM \"VarPar\"")).toString(), QStringLiteral("NORMAL"));
        QCOMPARE(alerts(), 0);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"UltimoAl\" FROM \"VarPar\"")).toInt(), ultimoAl);
        QVERIFY(m_page.contains(QStringLiteral("nav on")));
    }

    // An empty block was not read with that reading: the kind stays.
    void emptyBlockLeavesItsKind()
    {
        open();
        addReadings({QStringLiteral("2000-04-04 04:04:04")}, QStringLiteral("12"), QString());
        m_browser->Abre(false);
        m_browser->Clica(0);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), QStringLiteral("12"));
        // Still the station's own "7", not emptied: the reading replaces the variable block alone.
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).toString(), QStringLiteral("7"));
        m_browser->Fecha();
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), QStringLiteral("10"));
    }

    // A controller never read gets no made-up date back.
    void neverReadControllerKeepsNoDate()
    {
        open(QString());
        addReadings({QStringLiteral("2000-04-04 04:04:04")});
        m_browser->Abre(false);
        QVERIFY(!m_browser->UltimaLeitura.DataUL.isValid());
        m_browser->Clica(0);
        m_browser->Fecha();
        // NULL must come back as NULL. A date here would make the controller look as if it had
        // been read.
        QVERIFY(one(db(), QStringLiteral("SELECT \"DataUL\" FROM \"QDV\"")).isNull());
        QVERIFY(one(db(), QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString().isEmpty());
        // The last label call carries an empty text, so the date of the replayed reading doesn't
        // stay on the page.
        QCOMPARE(m_page.filter(QStringLiteral("LabData")).last(), QStringLiteral("LabData "));
    }

    // A reading the cycle accepts while an old one shows is the last one
    // from then on: closing keeps it.
    void readingWhileOpenIsKept()
    {
        open();
        addReadings({QStringLiteral("2000-04-04 04:04:04")}, QStringLiteral("3"), QStringLiteral("8"));
        m_browser->Abre(false);
        m_browser->Clica(0);
        const QDateTime now = m_clock.now();
        // Comes in through the store, as a newly accepted reading, for kind 0, the variable block;
        // the parameters aren't part of it. 11 is above 10 and meets ALTO.
        m_store->GuardaUltimaLeitura(1, 0, QStringLiteral("11"), now);
        QCOMPARE(alerts(), 1); // a real reading raises its alarm (ALTO)
        m_browser->Fecha();
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(), QStringLiteral("11"));
        // The parameter block shown goes back to the last one read.
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).toString(), QStringLiteral("7"));
        // The date kept is the new reading's, not the one remembered when the browser opened.
        QCOMPARE(one(db(), QStringLiteral("SELECT \"DataUL\" FROM \"QDV\"")).toString(),
                 now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(one(db(), QStringLiteral("SELECT \"UltimoReg\" FROM \"VarPar\"")).toString(), QStringLiteral("ALTO"));
    }

    // What the readings store records is what the browser lists.
    void storedReadingsAreListed()
    {
        open();
        m_principal->AddLeitura = true;
        m_store->GravaLeitura(1, QStringLiteral("4"), QStringLiteral("9"));
        // 61 seconds, so the second reading gets another minute and another second: 09:31:01 after
        // 09:30:00.
        m_clock.advance(61000);
        m_store->GravaLeitura(1, QStringLiteral("5"), QString());
        m_browser->Abre(false);
        // The browser opens on 2000 and the readings are of 2004.
        QVERIFY(m_browser->Leituras.isEmpty());
        m_browser->AnoAlterado(QStringLiteral("2004"));
        QCOMPARE(m_browser->Leituras,
                 (QStringList{QStringLiteral("17/02/2004 09:31:01"), QStringLiteral("17/02/2004 09:30:00")}));
        // The older of the two, the one stored with a parameter block.
        m_browser->Clica(1);
        QCOMPARE(one(db(), QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).toString(), QStringLiteral("9"));
        m_browser->Fecha();
    }

    // The views read the archive in view; the list holds its readings.
    void listsTheHistoryInView()
    {
        open();
        addReadings({QStringLiteral("2000-04-04 04:04:04")});
        const QDir d(m_folder);
        // The rename has to come first, as QFile::copy() doesn't overwrite an existing file. Both
        // are done after open() and before Abre(), so the browser must look the file up when it
        // opens.
        QVERIFY(QFile::rename(d.filePath(Files::HistoryDb), d.filePath(Files::HistoryArchiveMark)));
        QVERIFY(QFile::copy(d.filePath(Files::HistoryEmpty), d.filePath(Files::HistoryDb)));
        m_browser->Abre(false);
        // The reading of 2000 is now in the renamed file, and the empty history has taken its
        // place.
        QVERIFY(m_browser->Leituras.isEmpty());
    }
};

// No widget is created, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestBrowser)
#include "tst_browser.moc"
