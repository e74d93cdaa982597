/*
 * Checks the Principal object without a window: its start steps, the record sets and settings it
 * shares, its timers and its closing. Each test builds a station folder in a temporary directory
 * and changes the configuration database or files there. It then points a Principal at the folder
 * with setPasta and calls the start steps itself, AbreBanco before those that read the database.
 * Time moves only when a test advances the VirtualClock, so retries, blinking and hang-up delays
 * are exact and cost no real waiting. Dialogs are answered by a script, which the tests check at
 * the end.
 */
#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened gives the marker text instead of an empty array, so a missing file
// never compares equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so a relative name such as Server/Rede.Cfg works in an empty
// station folder. Truncate drops earlier content.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // On failure QVERIFY normally returns from this helper only: the test is marked failed, but
    // its function goes on after the call. The same holds for newStation and execConfig.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A serial link as closing sees it: records what it is asked, and takes
// 500 ms to hang up, as dropping DTR does.
class FakeLinha final : public LinhaEncerramento
{
public:
    explicit FakeLinha(Clock &clock) : m_clock(clock) {}
    bool pendente = false;
    bool portadora = false;
    QStringList log;

    bool ComandoModemPendente() const override { return pendente; }
    void EnviaRetorno() override { log << QStringLiteral("CR"); }
    bool Portadora() const override { return portadora; }
    // The carrier drops only after the wait, between the two log entries. A closing that does not
    // await this task would go on while portadora is still true and "DTR on" is not yet logged.
    QCoro::Task<> DesligaLinha() override
    {
        log << QStringLiteral("DTR off");
        // Resumes only when the test advances the virtual clock by 500 ms in total.
        co_await m_clock.wait(500);
        portadora = false;
        log << QStringLiteral("DTR on");
    }

private:
    Clock &m_clock;
};

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data supplies the rows for
// the test of the same name, which then runs once per row.
class TestPrincipal : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &n) const { return m_dir->filePath(n); }

    // Lays down a complete station in the temporary folder. Tests that need the configuration
    // database call it before execConfig, except the one that builds unusable files by hand.
    void newStation()
    {
        QString error;
        QVERIFY2(Station::create(m_dir->path(), &error), qPrintable(error));
    }

    // Runs one statement over a connection of its own, apart from the one Principal holds, so a
    // change made here reaches Principal as a change by another program would. The binds fill the
    // ? marks in order.
    void execConfig(const QString &sql, const QVariantList &binds = {})
    {
        Database db;
        QVERIFY(db.open(path(Files::ConfigDb)));
        QVERIFY2(db.exec(sql, binds), qPrintable(db.lastError()));
    }

private Q_SLOTS:
    // Runs before every test and every data row, so no row sees files left by the one before.
    // Assigning the new directory destroys the previous QTemporaryDir, which removes its folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Moves the process out of the station folder, as some platforms refuse to remove a directory
    // that is the current one.
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void serverFolderAndNetworkFile_data()
    {
        QTest::addColumn<QString>("existing");     // file present before, "" for none
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("missing") << QString() << QByteArray() << "Server/Rede.Cfg" << QByteArray("Veltrix\r\n");
        QTest::newRow("kept") << "Server/Rede.Cfg" << QByteArray("Servidor\r\n\\\\pc\\rede\r\n") << "Server/Rede.Cfg"
                              << QByteArray("Servidor\r\n\\\\pc\\rede\r\n");
        // On a file system that tells case apart, looking only for the exact names would create a
        // second folder beside SERVER. The existing pair must be found and left as it is.
        QTest::newRow("other case kept") << "SERVER/REDE.CFG" << QByteArray("Cliente\r\n") << "SERVER/REDE.CFG"
                                         << QByteArray("Cliente\r\n");
    }

    void serverFolderAndNetworkFile()
    {
        QFETCH(QString, existing);
        QFETCH(QByteArray, before);
        QFETCH(QString, expectedFile);
        QFETCH(QByteArray, expected);
        if (!existing.isEmpty())
            writeFile(path(existing), before);
        // The clock and dialogs are declared before Principal in each test, so they are destroyed
        // after it; Principal is handed both when it is built.
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.PreparaPastaServidor();
        QCOMPARE(readAll(path(expectedFile)), expected);
        // One network folder, one network file.
        const QStringList entries = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Exactly one folder in the station and one file in it: with "SERVER/REDE.CFG" present, an
        // added "Server" would make this 2.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(QDir(path(entries.first())).entryList(QDir::Files).size(), 1);
        QVERIFY(dialogs.done());
    }

    void startStateBeforeTheFirstRun()
    {
        // Thirty seconds past midnight on 1 March of a leap year: one minute earlier is 23:59:30
        // on 29 February, so the date has to change along with the time.
        VirtualClock clock(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 30)));
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        // Both fields start with values other than the expected ones, so the checks pass only if
        // IniciaEstado really sets them.
        p.UsuarioSessao = QStringLiteral("Maria");
        p.SemConfigRede = false;
        p.IniciaEstado();
        QCOMPARE(p.UsuarioSessao, QStringLiteral("(Não definido)"));
        QVERIFY(p.SemConfigRede);
        // Every slot is due at once, across midnight too.
        for (const QDateTime &t : p.UltimaExecucao)
            QCOMPARE(t, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 30)));
    }

    void sharedRecordSets()
    {
        newStation();
        // Three controllers, of which number 2 gets no VarSettings row. Number 1 has a schedule of
        // Tipo 0 and number 3 one of Tipo 2, with one and two hours defined.
        execConfig("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\") VALUES (1, 'Poço 1'), (2, 'Sem porta'), (3, 'Poço 3')");
        execConfig("INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\") VALUES (1, 1), (3, 2)");
        execConfig("INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\") VALUES (1, 0), (3, 2)");
        execConfig("INSERT INTO \"VarrDef\" (\"NoQDV\", \"Hora\") VALUES (1, '08:00'), (3, '09:00'), (3, '17:30')");
        // Inserted out of order on purpose. By number the pages run 3, 7, 12; sorted as text, 12
        // would come first, and in insertion order 7 would.
        execConfig("INSERT INTO \"Pagina\" (\"NoPag\", \"descr\") VALUES (7, 'Sete'), (3, 'Três'), (12, 'Doze')");
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        // The spy is attached before the steps run, so it also catches a change signalled too
        // early or more than once.
        QSignalSpy pages(&p, &Principal::labPagChanged);
        p.AbreBanco();
        p.AbreConsultas();
        p.MostraPrimeiraPagina();

        // Controllers without link settings are not listed.
        QCOMPARE(p.ControladorAtual.recordCount(), 2);
        QVERIFY(!p.ControladorAtual.isUpdatable());
        QCOMPARE(p.ControladorAtual.text("Localização"), QStringLiteral("Poço 1"));
        QCOMPARE(p.ControladorAtual.integer("COM"), 1);
        // Only schedules of a reading kind, one row per defined hour.
        QCOMPARE(p.ProgramadasAtual.recordCount(), 2);
        QCOMPARE(p.ProgramadasAtual.integer("NoQDV"), 3);
        // This set holds the Varredura rows themselves, both kinds included, and unlike the
        // controller list it can be written to.
        QCOMPARE(p.VarreduraAtual.recordCount(), 2);
        QVERIFY(p.VarreduraAtual.isUpdatable());
        // Pages in key order; the first one is shown.
        QCOMPARE(p.PaginaAtual.recordCount(), 3);
        QCOMPARE(p.LabPag(), QStringLiteral("3"));
        QCOMPARE(pages.count(), 1);
        QCOMPARE(pages.at(0).at(0).toString(), QStringLiteral("3"));

        // A snapshot does not see later changes until it is reopened.
        execConfig("INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\") VALUES (2, 1)");
        QCOMPARE(p.ControladorAtual.recordCount(), 2);
        p.AbreConsultas();
        QCOMPARE(p.ControladorAtual.recordCount(), 3);
        QVERIFY(dialogs.done());
    }

    // Another program holds the configuration database while the shared
    // record sets are opened: they are opened once the lock has ended, and
    // the first page, the general settings and the alarm come with them.
    void sharedSetsLockedAtStartOpenLater()
    {
        newStation();
        execConfig("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\") VALUES (1, 'Poço 1')");
        execConfig("INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\") VALUES (1, 0)");
        execConfig("INSERT INTO \"Pagina\" (\"NoPag\", \"descr\") VALUES (7, 'Sete'), (3, 'Três')");
        // Values a fresh record set cannot supply by chance: they show later that the settings
        // were read after the lock ended.
        execConfig("UPDATE \"Geral\" SET \"IniModem\" = ?, \"alarme\" = ?", {QStringLiteral("ATZ9"), true});
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.AbreBanco();
        {
            // The lock lasts for this block only; leaving it releases the database. AbreBanco ran
            // before it, so the connection is already open and only the reads are held up.
            HeldLock lock(path(Files::ConfigDb));
            QVERIFY(lock.isHeld());
            // Each step is called once, while locked, and not again after. Everything checked
            // below the block must therefore come from retries that Principal makes by itself as
            // the clock moves.
            p.AbreConsultas();
            p.MostraPrimeiraPagina();
            p.CarregaGeral();
            p.RestauraAlarme();
            p.AbreComandosEspeciais();
            clock.advance(3000); // still held: tried again, and again
            QVERIFY(!p.ControladorAtual.isOpen());
            QVERIFY(!p.PaginaAtual.isOpen());
            QVERIFY(p.LabPag().isEmpty());
            QVERIFY(!p.GeralAtual.isOpen());
            QVERIFY(!p.SomAlarme);
        }
        // One second of virtual time after the release has to be enough for the pending work:
        // record sets, first page, settings and alarm.
        clock.advance(1000);
        QCOMPARE(p.ControladorAtual.recordCount(), 1);
        QCOMPARE(p.PaginaAtual.recordCount(), 2);
        QCOMPARE(p.LabPag(), QStringLiteral("3"));
        QVERIFY(p.VarreduraAtual.isUpdatable());
        QVERIFY(p.CmdEspAtual.isOpen());
        QVERIFY(p.GeralAtual.isUpdatable());
        QCOMPARE(p.IniModem, QStringLiteral("ATZ9"));
        QVERIFY(p.SomAlarme);
        QVERIFY(dialogs.done());
    }

    // Read again while another program holds the database, the general
    // settings keep the record read before.
    void generalSettingsKeptWhileLocked()
    {
        newStation();
        execConfig("UPDATE \"Geral\" SET \"AddLeitura\" = ?", {true});
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.AbreBanco();
        // The first load, with the database free, gives the record that the second load must not
        // lose.
        p.CarregaGeral();
        {
            HeldLock lock(path(Files::ConfigDb));
            p.CarregaGeral();
            // A reload that closed the old record set before the new one could be opened would
            // fail here.
            QVERIFY(p.GeralAtual.isUpdatable());
            QVERIFY(p.GeralAtual.boolean(QStringLiteral("AddLeitura")));
        }
        QVERIFY(dialogs.done());
    }

    void failureListLoadedInOrder()
    {
        newStation();
        // The lines run from newest to oldest and end in CR LF. The list must keep the file's
        // order, without the line ends, and the accented letters must survive the reading.
        writeFile(path(Files::FailureLog), QByteArray("02/01/2024 as 10:00:05 - Poço 1: Falha B\r\n"
                                                      "01/01/2024 as 09:00:00 - Poço 1: Falha A\r\n"
                                                      "31/12/2023 as 23:59:59 - Poço ção: Falha\r\n"));
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.CarregaFalhas();
        QCOMPARE(p.ListOcorrencias, QStringList({QStringLiteral("02/01/2024 as 10:00:05 - Poço 1: Falha B"),
                                                 QStringLiteral("01/01/2024 as 09:00:00 - Poço 1: Falha A"),
                                                 QStringLiteral("31/12/2023 as 23:59:59 - Poço ção: Falha")}));
        // No log yet: an empty list, nothing shown.
        QFile::remove(path(Files::FailureLog));
        // A second Principal starts with no list of its own, so an empty result cannot be confused
        // with entries kept from the first.
        Principal q(clock, dialogs);
        q.setPasta(m_dir->path());
        q.CarregaFalhas();
        QVERIFY(q.ListOcorrencias.isEmpty());
        QVERIFY(dialogs.done());
    }

    void failureLogInAnotherCaseIsLoaded()
    {
        newStation();
        writeFile(path(QStringLiteral("FALHAS.LOG")), QByteArray("01/01/2024 as 09:00:00 - Poço 1: Falha A\r\n"));
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.CarregaFalhas();
        // The list is what a later failure writes back into that file.
        QCOMPARE(p.ListOcorrencias, QStringList{QStringLiteral("01/01/2024 as 09:00:00 - Poço 1: Falha A")});
        // The lookup ignores case and returns the name as it stands on disk.
        QCOMPARE(Files::findFile(QDir(m_dir->path()), Files::FailureLog), path(QStringLiteral("FALHAS.LOG")));
    }

    void generalSettingsCached()
    {
        newStation();
        execConfig("UPDATE \"Geral\" SET \"IniModem\" = ?, \"AddLeitura\" = ?, \"Tempoanim\" = ?",
                   {QStringLiteral("ATZ&F"), false, 250.0});
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        // Set to true so that the false in the database shows up as a change.
        p.AddLeitura = true;
        int frames = 0;
        // Counts the animation ticks. IniciaTimers is not called in this test, so loading the
        // settings is what gets Timer5 going.
        connect(p.Timer5.get(), &Timer::timeout, this, [&frames]() { ++frames; });
        p.AbreBanco();
        p.CarregaGeral();
        QCOMPARE(p.IniModem, QStringLiteral("ATZ&F"));
        QCOMPARE(p.AddLeitura, false);
        QCOMPARE(p.Tempoanim(), 250);
        QVERIFY(p.GeralAtual.isUpdatable());
        clock.advance(1000);
        // At 250 ms a tick, 1000 ms give 4 ticks.
        QCOMPARE(frames, 4);

        // A later change is taken when the settings are loaded again.
        execConfig("UPDATE \"Geral\" SET \"Tempoanim\" = 0");
        p.CarregaGeral();
        clock.advance(1000);
        // With Tempoanim at 0 the timer gives no more ticks, so the count stays at 4 over another
        // full second.
        QCOMPARE(frames, 4);
        QVERIFY(dialogs.done());
    }

    // Each cached value on its own: what cannot be read keeps the value
    // cached before, the others are still taken.
    void generalSettingUnreadableKeepsCachedValue_data()
    {
        QTest::addColumn<QString>("table"); // the Geral table as it stands in the file ("" none)
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("iniModem");
        QTest::addColumn<bool>("addLeitura");
        QTest::addColumn<int>("tempoanim");
        // The column order matters, as the rows are inserted without column names: 'ATX', 0, 120
        // fill IniModem, AddLeitura and Tempoanim.
        const QString all = QStringLiteral("\"IniModem\" TEXT, \"AddLeitura\" INTEGER, \"Tempoanim\" REAL");
        QTest::newRow("all read") << all << "'ATX', 0, 120" << "ATX" << false << 120;
        QTest::newRow("no IniModem") << "\"AddLeitura\" INTEGER, \"Tempoanim\" REAL" << "0, 120" << "AT" << false << 120;
        QTest::newRow("no AddLeitura") << "\"IniModem\" TEXT, \"Tempoanim\" REAL" << "'ATX', 120" << "ATX" << true << 120;
        // Cached values are AT, true and 700; the usual stored ones are ATX, false and 120. Here
        // only the interval column is absent, so 700 stays while the other two are replaced.
        QTest::newRow("no Tempoanim") << "\"IniModem\" TEXT, \"AddLeitura\" INTEGER" << "'ATX', 0" << "ATX" << false << 700;
        QTest::newRow("null values") << all << "NULL, NULL, NULL" << "AT" << true << 700;
        // A negative interval counts as unreadable, as does text in the numeric column of the next
        // row. Only Tempoanim falls back: IniModem still changes to ATX.
        QTest::newRow("negative Tempoanim") << all << "'ATX', 1, -5" << "ATX" << true << 700;
        QTest::newRow("text Tempoanim") << all << "'ATX', 1, 'rápido'" << "ATX" << true << 700;
        QTest::newRow("no record") << all << "" << "AT" << true << 700;
        QTest::newRow("no table") << "" << "" << "AT" << true << 700;
    }

    void generalSettingUnreadableKeepsCachedValue()
    {
        QFETCH(QString, table);
        QFETCH(QString, row);
        QFETCH(QString, iniModem);
        QFETCH(bool, addLeitura);
        QFETCH(int, tempoanim);
        newStation();
        // The table made by newStation is replaced by the shape under test, or stays dropped when
        // the row names no columns.
        execConfig("DROP TABLE \"Geral\"");
        if (!table.isEmpty())
            execConfig(QStringLiteral("CREATE TABLE \"Geral\" (%1)").arg(table));
        if (!row.isEmpty())
            execConfig(QStringLiteral("INSERT INTO \"Geral\" VALUES (%1)").arg(row));
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        // These stand for values cached by an earlier load. They must be set before CarregaGeral,
        // which overwrites just those it can read.
        p.IniModem = QStringLiteral("AT");
        p.AddLeitura = true;
        // Tempoanim() reports the interval of Timer5, so the cached 700 is set on the timer
        // itself.
        p.Timer5->setInterval(700);
        p.AbreBanco();
        p.CarregaGeral();
        QCOMPARE(p.IniModem, iniModem);
        QCOMPARE(p.AddLeitura, addLeitura);
        QCOMPARE(p.Tempoanim(), tempoanim);
        QVERIFY(dialogs.done());
    }

    void alarmIndicationRestored_data()
    {
        QTest::addColumn<QVariant>("alarme");
        QTest::addColumn<bool>("restored");
        QTest::newRow("pending") << QVariant(1) << true;
        QTest::newRow("none") << QVariant(0) << false;
        // A null alarme counts as no alarm pending.
        QTest::newRow("null") << QVariant() << false;
    }

    void alarmIndicationRestored()
    {
        QFETCH(QVariant, alarme);
        QFETCH(bool, restored);
        newStation();
        execConfig("UPDATE \"Geral\" SET \"alarme\" = ?", {alarme});
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        // The normal state first: the quiet button shown, the blinking pair hidden.
        QVERIFY(!p.SSCommand1[1].visible && !p.SSCommand1[2].visible && p.SSCommand1[3].visible);
        p.AbreBanco();
        p.CarregaGeral();
        p.RestauraAlarme();
        // A restored alarm begins with button 1 shown and button 2 hidden, since the pair blinks
        // in turn; the quiet button 3 is shown only when no alarm is pending.
        QCOMPARE(p.SSCommand1[1].visible, restored);
        QCOMPARE(p.SSCommand1[2].visible, false);
        QCOMPARE(p.SSCommand1[3].visible, !restored);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(p.SSCommand1[i].enabled);
        QCOMPARE(p.SomAlarme, restored);
    }

    void specialCommandSnapshot()
    {
        newStation();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.AbreBanco();
        p.AbreComandosEspeciais();
        // The test inserts nothing: the 14 commands come with a newly created station.
        QCOMPARE(p.CmdEspAtual.recordCount(), 14);
        QVERIFY(!p.CmdEspAtual.isUpdatable());
        QCOMPARE(p.CmdEspAtual.integer("Index"), 1);
    }

    void timersWithTheirDesignedIntervals_data()
    {
        QTest::addColumn<QString>("timer");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("running");
        // In these rows an interval of 0 goes with a timer that must not run after IniciaTimers,
        // and any other interval with one that must.
        QTest::newRow("Timer1") << "Timer1" << 500 << true;
        QTest::newRow("Timer2") << "Timer2" << 1000 << true;
        QTest::newRow("Timer3") << "Timer3" << 0 << false;
        QTest::newRow("Timer4") << "Timer4" << 300 << true;
        QTest::newRow("Timer5") << "Timer5" << 500 << true;
        QTest::newRow("Timer6") << "Timer6" << 0 << false;
        QTest::newRow("Timer8") << "Timer8" << 3000 << true;
        QTest::newRow("Timer9") << "Timer9" << 0 << false;
        QTest::newRow("Timer10") << "Timer10" << 0 << false;
        QTest::newRow("Timer11") << "Timer11" << 0 << false;
        QTest::newRow("TmrCmdEsp") << "TmrCmdEsp" << 100 << true;
    }

    void timersWithTheirDesignedIntervals()
    {
        QFETCH(QString, timer);
        QFETCH(int, interval);
        QFETCH(bool, running);
        newStation();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        // The names must stand in the same order as Principal::timers() returns its timers, for
        // the position found here picks the timer. There is no Timer7, so Timer8 is at index 6.
        const QStringList names = {"Timer1", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6",
                                   "Timer8", "Timer9", "Timer10", "Timer11", "TmrCmdEsp"};
        Timer *t = p.timers().at(names.indexOf(timer));
        // Nothing runs before the load step.
        QVERIFY(!t->isRunning());
        // The settings are loaded before the timers are started, in the order of a normal start.
        p.AbreBanco();
        p.CarregaGeral();
        p.IniciaTimers();
        QCOMPARE(t->interval(), interval);
        QCOMPARE(t->isRunning(), running);
        QCOMPARE(p.Timer9->isSingleShot(), true);
    }

    // A file that is not a database, or one without tables, still lets the
    // program start: the record sets stay empty and the cached values keep
    // their defaults.
    void unusableConfigurationDatabase_data()
    {
        // The message is ours alone, in Portuguese: the engine's English
        // text is not shown.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("message");
        QTest::addColumn<QString>("shown");
        // SQLite takes a file of zero length for a database without tables, so opening it succeeds
        // and no message is due.
        QTest::newRow("empty file") << "empty" << false << "";
        QTest::newRow("no tables") << "no tables" << false << "";
        QTest::newRow("foreign file") << "foreign" << true << "O arquivo %1 não é um banco de dados válido.";
        QTest::newRow("missing file") << "missing" << true << "O arquivo %1 não foi encontrado.";
        QTest::newRow("locked by another program")
            << "locked" << true << "O arquivo %1 está bloqueado por outro programa.";
    }

    void unusableConfigurationDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(bool, message);
        QFETCH(QString, shown);
        const QString file = path(Files::ConfigDb);
        // Declared outside the branches so that the exclusive transaction lasts until the test
        // ends. Closed earlier, it would free the file before AbreBanco tries it.
        Database holder;
        if (kind == "locked") {
            // Another connection holds the whole file.
            QVERIFY(holder.open(file, true));
            QVERIFY(holder.exec("CREATE TABLE \"Outra\" (\"x\" INTEGER)"));
            QVERIFY(holder.exec("BEGIN EXCLUSIVE"));
        } else if (kind == "empty") {
            writeFile(file, QByteArray());
        } else if (kind == "no tables") {
            Database db;
            QVERIFY(db.open(file, true));
            QVERIFY(db.exec("CREATE TABLE \"Outra\" (\"x\" INTEGER)"));
        } else if (kind == "foreign") {
            // The length is given because the text holds zero bytes, at which a plain C string
            // would end: 4 + 15 + 4 = 23 bytes, then 4000 of filler.
            writeFile(file, QByteArray("\0\1\0\0Standard Jet DB\0\0\0\0", 23) + QByteArray(4000, 'x'));
        }
        // A locked file is not read: on POSIX systems, closing a second handle to it in this
        // process would drop the locks SQLite holds. For the "missing" kind this stores the marker
        // from readAll, so the last check also proves that no file was created.
        const QByteArray before = kind == "locked" ? QByteArray() : readAll(file);
        VirtualClock clock;
        ScriptedDialogs dialogs;
        // The answer has to be scripted before AbreBanco, as the message comes up during the start
        // steps.
        if (message)
            dialogs.expectMessage(Dialogs::Answer::Ok, file);
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.AbreBanco();
        // The remaining steps run even though the database may not have opened; each must cope
        // with that and leave its record set empty.
        p.AbreConsultas();
        p.MostraPrimeiraPagina();
        p.CarregaGeral();
        p.RestauraAlarme();
        p.AbreComandosEspeciais();
        for (RecordSet *rs : {&p.ControladorAtual, &p.ProgramadasAtual, &p.PaginaAtual, &p.VarreduraAtual,
                              &p.GeralAtual, &p.CmdEspAtual})
            QCOMPARE(rs->recordCount(), 0);
        QVERIFY(p.LabPag().isEmpty());
        QCOMPARE(p.Tempoanim(), 0);
        QVERIFY(!p.SomAlarme);
        QVERIFY(dialogs.done());
        if (message) {
            QCOMPARE(dialogs.shown().first().icon, Dialogs::Icon::Exclamation);
            QCOMPARE(dialogs.shown().first().text,
                     shown.arg(file) + QStringLiteral("\r\nO programa continua sem a configuração da estação."));
            // The file is left as it was.
            if (kind != "locked")
                QCOMPARE(readAll(file), before);
        }
    }

    void closingReleasesTheLineFirst_data()
    {
        QTest::addColumn<bool>("pendente");
        QTest::addColumn<bool>("portadora");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("waits");
        QTest::newRow("idle") << false << false << QStringList() << false;
        // A pending modem command is ended with a single CR and needs no wait. Only a carrier
        // leads to the DTR drop and its delay, so waits follows portadora. With both, the CR goes
        // first.
        QTest::newRow("dialling") << true << false << QStringList{"CR"} << false;
        QTest::newRow("call up") << false << true << QStringList{"DTR off", "DTR on"} << true;
        QTest::newRow("both") << true << true << QStringList{"CR", "DTR off", "DTR on"} << true;
    }

    void closingReleasesTheLineFirst()
    {
        QFETCH(bool, pendente);
        QFETCH(bool, portadora);
        QFETCH(QStringList, log);
        QFETCH(bool, waits);
        newStation();
        VirtualClock clock;
        ScriptedDialogs dialogs;
        // Declared before Principal, which keeps using the pointer given to setLinha until closing
        // is over.
        FakeLinha linha(clock);
        linha.pendente = pendente;
        linha.portadora = portadora;
        Principal p(clock, dialogs);
        p.setPasta(m_dir->path());
        p.setLinha(&linha);
        p.AbreBanco();
        p.AbreConsultas();
        p.CarregaGeral();
        p.AbreComandosEspeciais();
        p.IniciaTimers();
        QVERIFY(p.banco().isOpen());
        // Attached before Encerra, because without a carrier the closing is complete, signal
        // included, by the time the call returns.
        QSignalSpy done(&p, &Principal::encerramentoConcluido);

        // The coroutine runs at once up to its first real wait. With a call up it is held in
        // DesligaLinha; otherwise it runs to the end.
        QCoro::Task<> t = p.Encerra();
        // No timer runs from the moment closing starts.
        for (Timer *timer : p.timers())
            QVERIFY(!timer->isRunning());
        if (waits) {
            // The database stays open until the line is down.
            QVERIFY(p.banco().isOpen());
            QVERIFY(!p.encerrado());
            // 499 ms is one short of the 500 ms hang-up, so closing must still be open; the next
            // millisecond completes it.
            clock.advance(499);
            QVERIFY(!p.encerrado());
            clock.advance(1);
        }
        QVERIFY(p.encerrado());
        QCOMPARE(done.count(), 1);
        QCOMPARE(linha.log, log);
        QVERIFY(!p.banco().isOpen());
        for (RecordSet *rs : {&p.ControladorAtual, &p.ProgramadasAtual, &p.PaginaAtual, &p.VarreduraAtual,
                              &p.GeralAtual, &p.CmdEspAtual})
            QVERIFY(!rs->isOpen());
        // A second request to close changes nothing.
        QCoro::Task<> again = p.Encerra();
        QCOMPARE(done.count(), 1);
        QCOMPARE(linha.log, log);
    }

    void windowSizeRule_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("normal");
        QTest::newRow("1024x768") << QSize(1024, 768) << true;
        QTest::newRow("800x600") << QSize(800, 600) << false;
        // Both sides must exceed 800 and 600, and equality is not enough: 801x601 is normal, while
        // 801x600 and 800x601 each fail on one side.
        QTest::newRow("801x601") << QSize(801, 601) << true;
        QTest::newRow("801x600") << QSize(801, 600) << false;
        QTest::newRow("800x601") << QSize(800, 601) << false;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << true;
    }

    void windowSizeRule()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, normal);
        QCOMPARE(JanelaNormal(screen), normal);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestPrincipal)
#include "tst_principal.moc"
