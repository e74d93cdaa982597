#include "link/store.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cyclesink.h"
#include "link/networkclient.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// Turns the display and publishing calls of the store into text lines in one list. Comparing the
// whole list checks the arguments, the order of the calls and that no other hook was called.
struct Hooks final : ReadingsHooks
{
    void AtualizaItens(int n, int kind, const QString &block) override
    {
        log << QStringLiteral("itens %1 %2 %3").arg(n).arg(kind).arg(block);
    }
    void AtualizaAnimacoes(int n) override { log << QStringLiteral("animacoes %1").arg(n); }
    void AbreItensPagina() override { log << QStringLiteral("painel"); }
    void MostraPainelVarPar() override { log << QStringLiteral("varpar"); }
    void MostraDataLeitura(const QString &text) override { log << QStringLiteral("data [%1]").arg(text); }
    void GravaUltimaLeitura(const QDateTime &when, const QString &estacao, const QString &b1, const QString &b2) override
    {
        log << QStringLiteral("rede %1 %2 [%3] [%4]").arg(when.toString(Qt::ISODate), estacao, b1, b2);
    }
    QStringList log;
};

// Stands for a network link in client mode, the state in which the store must not publish a
// reading.
struct Client final : NetworkClient
{
    bool ModoCliente() const override { return true; }
};

// Keeps each failure text the store reports, so a test can count the reports as well as read them.
struct Falhas final : CycleSink
{
    void RegistraFalha(const QString &text) override { log << text; }
    QStringList log;
};

// While it lives, no file of this process may grow past limit bytes: a
// write that would is cut short there, as on a full disk.
struct FileSizeLimit
{
    // The limit holds for the whole process, so the object should live only around the write under
    // test.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of SIGXFSZ ends the process. Once it is ignored, a write at the limit
        // fails with an error the store can see.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        rlimit l = saved;
        l.rlim_cur = limit;
        // A constructor cannot use QVERIFY to any effect in the test, so the result is kept for
        // the caller to check.
        ok = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    bool ok = false;
};

// The rows of the Leitura table, in order, as "NoQDV|Data|Bloco1|Bloco2".
QStringList historyRows(const QString &path)
{
    // A failure comes back as a row of its own, so a comparison with the expected rows shows what
    // went wrong instead of an empty list.
    QStringList out;
    Database hist;
    if (!hist.open(path))
        return {QStringLiteral("cannot open")};
    RecordSet rs;
    if (!rs.openQuery(hist, QStringLiteral("SELECT * FROM \"Leitura\" ORDER BY rowid")))
        return {QStringLiteral("cannot read")};
    // The number is put in first, then the three texts in one arg() call. That call replaces its
    // markers in a single pass, so a percent sign inside a block is not taken for a marker.
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(rs.integer(QStringLiteral("NoQDV")))
                   .arg(rs.dateTime(QStringLiteral("Data")).toString(QStringLiteral("HH:mm:ss")),
                        rs.text(QStringLiteral("Bloco1")), rs.text(QStringLiteral("Bloco2")));
    return out;
}

// Controllers 1 "Poço 1" (station A) and 2 "Reservatório" (station B); the
// page shown is controller 1's. Tags of controller 1: variables at the
// given positions, one parameter at position 0.
struct Fixture
{
    // Only builds the folder. The databases are opened by open(), which must be called after ok
    // has been checked.
    explicit Fixture(const QString &folder) : clock(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)))
    {
        dir = folder;
        ok = make(folder);
    }
    static bool make(const QString &folder);

    // The snapshot is placed on its first record, controller 1, before the store is made, to agree
    // with the page. The store works on this principal and reports to the hooks of this fixture.
    bool open()
    {
        principal = openPrincipal(clock, dialogs, dir);
        principal->ControladorAtual.moveFirst();
        store = std::make_unique<ReadingsStore>(*principal, nullptr, &hooks);
        return principal->banco().isOpen();
    }
    Database &db() { return principal->banco(); }
    // Gives the first column of the first row. A failed query or an empty result gives an invalid
    // QVariant, and isNull() is true for that too, just as for a stored NULL.
    QVariant value(const QString &sql, const QVariantList &binds = {})
    {
        RecordSet rs;
        if (!rs.openQuery(db(), sql, binds) || !rs.hasCurrent())
            return {};
        return rs.value(rs.fieldNames().value(0));
    }

    QString dir;
    bool ok = false;
    // The order of the members from here on matters: they are destroyed from the last to the
    // first, so the store goes before the principal and hooks it was given, and the principal
    // before its clock and dialogs.
    VirtualClock clock;
    ScriptedDialogs dialogs;
    Hooks hooks;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<ReadingsStore> store;
};

// The parameter tag starts with the value 99, which the test blocks do not contain, so a tag that
// was left alone can be told from one that was written. There are no variable tags: a test that
// needs them adds its own.
bool Fixture::make(const QString &folder)
{
    return makeStation(folder, QStringLiteral(
        "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
        "VALUES (1, 'Poço 1', 'A', '1', 4, 1);\n"
        "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
        "VALUES (2, 'Reservatório', 'B', '1', 4, 1);\n"
        "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
        "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (2, 0, 0);\n"
        "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 1, 1);\n"
        "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\", \"UL\") VALUES (1, 1, 0, 99);\n"));
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // Declared after m_tmp so that it is destroyed first, while the folder of its files still
    // exists.
    std::unique_ptr<Fixture> m_st;

    QString file(const QString &name) const { return QDir(m_st->dir).filePath(name); }
    QStringList readLines(const QString &name) const
    {
        QStringList l;
        CarregaLista(file(name), l);
        return l;
    }
    // Values of controller 1's tags of one kind, 0 for variables and 1 for parameters. Sorting by
    // rowid gives them in the order of insertion, so they line up with the positions a test
    // inserted.
    QList<double> uls(int kind)
    {
        QList<double> out;
        RecordSet rs;
        rs.openQuery(m_st->db(), QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" WHERE \"NoQDV\" = 1 AND \"Tipo\" = ? ORDER BY rowid"),
                     {kind});
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            out << rs.real(QStringLiteral("UL"));
        return out;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files, the clock or the log of another. A check that fails here keeps the test from
    // running.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_st = std::make_unique<Fixture>(m_tmp->filePath(QStringLiteral("estacao")));
        QVERIFY(m_st->ok);
        QVERIFY(m_st->open());
    }
    void cleanup()
    {
        // The store and the database connections go first, then the folder they have files in.
        m_st.reset();
        m_tmp.reset();
    }

    void tagValuesFromTheBlock_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QList<qint64>>("positions");
        QTest::addColumn<QList<double>>("values");
        // The comma at the end adds no value: positions 0 to 2 give 12, -3 and 4.5, and position 7
        // has no field.
        QTest::newRow("beyond the block gets 0") << "12,-3,4.5," << QList<qint64>{0, 1, 2, 7} << QList<double>{12, -3, 4.5, 0};
        QTest::newRow("empty fields get 0") << ",,5" << QList<qint64>{0, 1, 2} << QList<double>{0, 0, 5};
        QTest::newRow("empty block") << "" << QList<qint64>{0, 3} << QList<double>{0, 0};
        // The longest number at the start of a field counts: "7.5.1" stops at the second point and
        // gives 7.5, "-.5" gives -0.5, and "--2" starts with no number and gives 0.
        QTest::newRow("number at the start of a field") << "7.5.1,-.5,--2" << QList<qint64>{0, 1, 2}
                                                        << QList<double>{7.5, -0.5, 0};
        // Positions that field 1 must never answer for.
        QTest::newRow("largest int position") << "12,-3" << QList<qint64>{2147483647, 1} << QList<double>{0, -3};
        // 4294967296 is 2 to the power 32. Cut to 32 bits it would become 0 and pick 12, and
        // 2147483648 would become negative. Position 1 shows that a good tag beside them still
        // gets -3.
        QTest::newRow("past the int range") << "12,-3" << QList<qint64>{4294967296LL, 2147483648LL, 1}
                                            << QList<double>{0, 0, -3};
        // Adding 1 to this position, as when counting fields from 1, would overflow even in 64
        // bits.
        QTest::newRow("largest 64-bit position") << "12" << QList<qint64>{9223372036854775807LL} << QList<double>{0};
        QTest::newRow("negative position") << "12,-3" << QList<qint64>{-1, -2147483648LL, 1} << QList<double>{0, 0, -3};
    }
    void tagValuesFromTheBlock()
    {
        QFETCH(QString, block);
        QFETCH(QList<qint64>, positions);
        QFETCH(QList<double>, values);
        // The tags start at 99, so an expected 0 proves that the store wrote it.
        for (qint64 p : positions)
            QVERIFY(m_st->db().exec(
                QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\", \"UL\") VALUES (1, 0, ?, 99)"), {p}));
        // Earlier than the fixture's clock, so the check of DataUL shows that the time passed in
        // is saved and not the current one.
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 29, 58));
        m_st->store->GuardaUltimaLeitura(1, 0, block, t);
        QCOMPARE(uls(0), values);
        QCOMPARE(uls(1), QList<double>{99}); // the parameter tag is left alone
        QCOMPARE(m_st->value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(), block);
        QCOMPARE(Storage::toDateTime(m_st->value(QStringLiteral("SELECT \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = 1"))), t);
        // A variable block, kind 0, goes to Bloco1UL only. The parameter block keeps its NULL.
        QVERIFY(m_st->value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).isNull());
    }

    // Another connection reading the file when the tags are saved: their
    // values may be lost, but the store leaves no transaction open, so what
    // follows is saved as usual.
    void busyDatabaseLeavesNothingOpen()
    {
        // Shortens the wait for a lock to 50 ms, so the blocked save below gives up quickly.
        QVERIFY(m_st->db().exec(QStringLiteral("PRAGMA busy_timeout = 50")));
        QVERIFY(m_st->db().exec(QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 0, 0)")));
        const QString path = file(Files::ConfigDb);
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 29, 58));
        {
            Database reader;
            QVERIFY(reader.open(path));
            // A plain BEGIN takes no lock in SQLite. The SELECT after it takes the read lock,
            // which is then held until the ROLLBACK.
            QVERIFY(reader.exec(QStringLiteral("BEGIN")));
            QVERIFY(reader.exec(QStringLiteral("SELECT count(*) FROM \"QDV\"")));
            m_st->store->GuardaUltimaLeitura(1, 0, QStringLiteral("5"), t);
            reader.exec(QStringLiteral("ROLLBACK"));
        }
        m_st->store->GuardaUltimaLeitura(1, 0, QStringLiteral("6"), t.addSecs(60));
        // Read through a new connection, since the store's own connection would also see values it
        // had not committed.
        Database other;
        QVERIFY(other.open(path));
        RecordSet rs;
        QVERIFY(rs.openQuery(other, QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" WHERE \"NoQDV\" = 1 AND \"Tipo\" = 0")));
        QCOMPARE(rs.real(QStringLiteral("UL")), 6.0);
        // SQLite refuses a BEGIN inside an open transaction, so its success shows that none was
        // left over.
        QVERIFY(m_st->db().exec(QStringLiteral("BEGIN")));
        QVERIFY(m_st->db().exec(QStringLiteral("ROLLBACK")));
    }

    // A file held locked by another program costs the reading one short
    // wait, not one per tag; the display still gets the block.
    void heldConfigurationWaitsOnce()
    {
        // One transaction for the hundred inserts means one commit instead of a hundred.
        QVERIFY(m_st->db().exec(QStringLiteral("BEGIN")));
        for (int i = 0; i < 100; ++i)
            QVERIFY(m_st->db().exec(QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 0, ?)"), {i}));
        QVERIFY(m_st->db().exec(QStringLiteral("COMMIT")));
        HeldLock lock(file(Files::ConfigDb), HeldLock::Kind::Write);
        QVERIFY(lock.isHeld());
        QElapsedTimer t;
        t.start();
        m_st->store->GuardaUltimaLeitura(1, 0, QStringLiteral("5"), QDateTime(QDate(2024, 3, 5), QTime(14, 29, 58)));
        // 100 tags each waiting out the lock took four seconds.
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        lock.release();
        // The block held 5 at position 0, so 0 shows that this value was not saved while the lock
        // was held. The next reading, after the release, does save it.
        QCOMPARE(uls(0).value(0), 0.0);
        m_st->store->GuardaUltimaLeitura(1, 0, QStringLiteral("5"), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 58)));
        QCOMPARE(uls(0).value(0), 5.0);
    }

    // The two kinds of block have a column each but share DataUL: the parameter reading of 14:05
    // replaces the time of the variable reading of 14:00 and leaves its block "1,2,3,4" in place.
    void parameterBlockKeepsTheVariables()
    {
        const QDateTime t1(QDate(2024, 3, 5), QTime(14, 0, 0));
        const QDateTime t2(QDate(2024, 3, 5), QTime(14, 5, 0));
        m_st->store->GuardaUltimaLeitura(1, 0, QStringLiteral("1,2,3,4"), t1);
        m_st->store->GuardaUltimaLeitura(1, 1, QStringLiteral("42"), t2);
        QCOMPARE(m_st->value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("1,2,3,4"));
        QCOMPARE(m_st->value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("42"));
        QCOMPARE(Storage::toDateTime(m_st->value(QStringLiteral("SELECT \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = 1"))), t2);
        QCOMPARE(uls(1), QList<double>{42});
        // The other controller is untouched.
        QVERIFY(m_st->value(QStringLiteral("SELECT \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = 2")).isNull());
    }

    // The page's controller: its display is refreshed, and the shared
    // snapshot is reopened on it. Another controller: only its own values.
    void pageDisplayAndSharedSnapshot()
    {
        Hooks &h = m_st->hooks;
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 29, 58));
        m_st->store->GuardaUltimaLeitura(1, 1, QStringLiteral("5"), t);
        // No date when the snapshot was loaded: the label is emptied.
        QCOMPARE(h.log, (QStringList{"itens 1 1 5", "animacoes 1", "painel", "varpar", "data []"}));
        RecordSet &atual = m_st->principal->ControladorAtual;
        // The block just saved can be read from the shared snapshot without the test reopening it,
        // and the snapshot is on the page's controller.
        QCOMPARE(atual.integer(QStringLiteral("NoQDV")), 1);
        QCOMPARE(atual.text(QStringLiteral("Bloco2UL")), QStringLiteral("5"));

        h.log.clear();
        // With no tags of this kind the item and animation calls are left out, but the panels are
        // still refreshed. The snapshot now has a date, so the label shows one, 14:30 and not the
        // 14:29 of the reading before.
        m_st->store->GuardaUltimaLeitura(1, 0, QStringLiteral("1,2"), t.addSecs(60)); // no variable tags
        QCOMPARE(h.log, (QStringList{"painel", "varpar", "data [05/03/2024 as 14:30]"}));

        h.log.clear();
        // Position 1 of the block "8,9" is 9, the value checked at the end. The page shows
        // controller 1, so the panel and label calls must be missing from the log.
        QVERIFY(m_st->db().exec(QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (2, 0, 1)")));
        m_st->store->GuardaUltimaLeitura(2, 0, QStringLiteral("8,9"), t);
        QCOMPARE(h.log, (QStringList{"itens 2 0 8,9", "animacoes 2"}));
        QCOMPARE(atual.integer(QStringLiteral("NoQDV")), 1); // still on the page's controller
        QCOMPARE(m_st->value(QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" WHERE \"NoQDV\" = 2")).toDouble(), 9.0);
    }

    // The page shows the second controller: after any reading the shared
    // snapshot is back on it, not on the first record it reopens at.
    void snapshotBackOnThePageController()
    {
        QVERIFY(m_st->db().exec(QStringLiteral("UPDATE \"Pagina\" SET \"NoQDV\" = 2")));
        // The page was changed directly in the table, so the queries are opened again for the
        // shared snapshots to see it. Both are then placed by hand, the page on its record and the
        // controller on number 2.
        m_st->principal->AbreConsultas();
        RecordSet &pagina = m_st->principal->PaginaAtual;
        RecordSet &atual = m_st->principal->ControladorAtual;
        pagina.moveFirst();
        QVERIFY(atual.findFirst([](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == 2; }));
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 29, 58));
        m_st->store->GuardaUltimaLeitura(1, 1, QStringLiteral("5"), t);
        QCOMPARE(atual.integer(QStringLiteral("NoQDV")), 2);
        m_st->store->GuardaUltimaLeitura(2, 1, QStringLiteral("6"), t);
        QCOMPARE(atual.integer(QStringLiteral("NoQDV")), 2);
        QCOMPARE(atual.text(QStringLiteral("Bloco2UL")), QStringLiteral("6"));
        // Controller 1 has a parameter tag but is not on the page, so it gives the first two
        // calls. Controller 2 is on the page but has no tags, so it gives the last three.
        QCOMPARE(m_st->hooks.log, (QStringList{"itens 1 1 5", "animacoes 1", "painel", "varpar", "data []"}));
    }

    // Two settings are crossed here. The AddLeitura field of the GeralAtual record, read at the
    // time of the reading, decides the ".rel" files, and the principal's AddLeitura member decides
    // the history rows.
    void readingRecorded_data()
    {
        QTest::addColumn<bool>("geralNow");
        QTest::addColumn<bool>("cached");
        QTest::newRow("both set") << true << true;
        QTest::newRow("both clear") << false << false;
        QTest::newRow("set now, clear at start-up") << true << false;
        QTest::newRow("clear now, set at start-up") << false << true;
    }
    void readingRecorded()
    {
        QFETCH(bool, geralNow);
        QFETCH(bool, cached);
        RecordSet &geral = m_st->principal->GeralAtual;
        geral.moveFirst();
        QVERIFY(geral.edit());
        geral.setValue(QStringLiteral("AddLeitura"), geralNow);
        QVERIFY(geral.update());
        m_st->principal->AddLeitura = cached;

        m_st->store->GravaLeitura(1, QStringLiteral("1,2,3,4"), QStringLiteral("7"));
        // The clock counts in milliseconds, so the second reading is stamped 14:30:17.
        m_st->clock.advance(2000);
        m_st->store->GravaLeitura(1, QString(), QStringLiteral("8"));

        const QString vars = ReadingsStore::ArquivoVariaveis(QStringLiteral("Poço 1"));
        const QString pars = ReadingsStore::ArquivoParametros(QStringLiteral("Poço 1"));
        QCOMPARE(vars, QStringLiteral("Poço 1 - Variáveis.rel"));
        QCOMPARE(pars, QStringLiteral("Poço 1 - Parâmetros.rel"));
        if (geralNow) {
            // No separator stands between the time and the block: "14:30:15" followed by "1,2,3,4"
            // gives "14:30:151,2,3,4". An empty block still gets its line with the stamp alone,
            // which keeps both files at one line per reading.
            QCOMPARE(readLines(vars), (QStringList{"05/03/2024,14:30:151,2,3,4", "05/03/2024,14:30:17"}));
            QCOMPARE(readLines(pars), (QStringList{"05/03/2024,14:30:157", "05/03/2024,14:30:178"}));
        } else {
            QVERIFY(!QFileInfo::exists(file(vars)));
            QVERIFY(!QFileInfo::exists(file(pars)));
        }

        Database hist;
        QVERIFY(hist.open(file(Files::HistoryDb)));
        RecordSet rs;
        QVERIFY(rs.openQuery(hist, QStringLiteral("SELECT * FROM \"Leitura\" ORDER BY rowid")));
        QCOMPARE(rs.recordCount(), cached ? 2 : 0);
        if (cached) {
            // The query opens on its first row, so the first reading is checked before moveNext().
            QCOMPARE(rs.integer(QStringLiteral("NoQDV")), 1);
            QCOMPARE(rs.integer(QStringLiteral("Tipo")), 0);
            QCOMPARE(rs.dateTime(QStringLiteral("Data")), QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)));
            QCOMPARE(rs.text(QStringLiteral("Bloco1")), QStringLiteral("1,2,3,4"));
            QCOMPARE(rs.text(QStringLiteral("Bloco2")), QStringLiteral("7"));
            rs.moveNext();
            QCOMPARE(rs.text(QStringLiteral("Bloco1")), QString());
            QCOMPARE(rs.text(QStringLiteral("Bloco2")), QStringLiteral("8"));
        }
    }

    // A name no file may have, or one that would leave the station folder:
    // the ".rel" files are skipped and the rest of the reading is kept.
    void unwritableNamesAreSkipped_data()
    {
        QTest::addColumn<QString>("localizacao");
        QTest::newRow("parent folder") << "../fora";
        QTest::newRow("slash") << "Poço/1";
        QTest::newRow("backslash") << "..\\fora";
        QTest::newRow("tab") << "Poço\t1";
        QTest::newRow("line feed") << "Poço\n1";
        // The literal is split because a hex escape takes all the hex digits that follow, and the
        // 1 would become part of it.
        QTest::newRow("delete") << "Poço\x7f" "1";
    }
    void unwritableNamesAreSkipped()
    {
        QFETCH(QString, localizacao);
        QVERIFY(m_st->db().exec(QStringLiteral("UPDATE \"QDV\" SET \"Localização\" = ? WHERE \"NoQDV\" = 1"), {localizacao}));
        m_st->principal->AddLeitura = true;
        // Both folders are listed before the reading, because a name such as "../fora" would put
        // its file beside the station folder and not in it.
        const QStringList before = QDir(m_st->dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList parentBefore = QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        m_st->store->GravaLeitura(1, QStringLiteral("1,2,3,4"), QStringLiteral("7"));

        QCOMPARE(UltimoErro, 52);
        QCOMPARE(QDir(m_st->dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), parentBefore);
        // "Poço/1" must not be taken as a file inside a new folder "Poço".
        QVERIFY(!QDir(m_st->dir).exists(QStringLiteral("Poço")));
        Database hist;
        QVERIFY(hist.open(file(Files::HistoryDb)));
        RecordSet rs;
        QVERIFY(rs.openQuery(hist, QStringLiteral("SELECT * FROM \"Leitura\"")));
        // The history row does not depend on the file name, so the reading is still recorded
        // there.
        QCOMPARE(rs.recordCount(), 1);
    }

    // Characters that other systems refuse but that a file name here may
    // hold: the controller gets its reading history like any other.
    void namesWithPunctuationGetTheirFiles_data()
    {
        QTest::addColumn<QString>("localizacao");
        QTest::newRow("colon") << "Poço: 1";
        QTest::newRow("asterisk and question mark") << "Poço*?";
        QTest::newRow("quotes") << "Poço \"1\"";
        QTest::newRow("angle brackets and bar") << "<Poço|1>";
        // Two dots inside a name, with no slash, do not lead to the parent folder and must be
        // accepted.
        QTest::newRow("dots") << "Poço..1";
    }
    void namesWithPunctuationGetTheirFiles()
    {
        QFETCH(QString, localizacao);
        QVERIFY(m_st->db().exec(QStringLiteral("UPDATE \"QDV\" SET \"Localização\" = ? WHERE \"NoQDV\" = 1"), {localizacao}));
        // The test changes the name in the table only and reopens nothing, and the files must
        // still get the new name.
        m_st->store->GravaLeitura(1, QStringLiteral("1,2"), QStringLiteral("7"));
        QCOMPARE(UltimoErro, 0);
        QCOMPARE(readLines(ReadingsStore::ArquivoVariaveis(localizacao)), QStringList{"05/03/2024,14:30:151,2"});
        QCOMPARE(readLines(ReadingsStore::ArquivoParametros(localizacao)), QStringList{"05/03/2024,14:30:157"});
    }

    // A write cut short (a full disk) leaves neither a piece of a line nor
    // one file a line ahead of the other: the next reading starts a line of
    // its own in both files.
    void shortWriteLeavesBothFilesInStep_data()
    {
        QTest::addColumn<QString>("bloco1");
        QTest::addColumn<QString>("bloco2");
        // In the first row the variable line is the one cut. In the second the variable line fits
        // and the parameter line is cut, so a line already written must be taken back.
        QTest::newRow("variable line cut") << "1,2,3,4,5,6,7,8,9,10,11" << "7";
        QTest::newRow("parameter line cut") << "1" << "7,8,9,10,11,12,13,14,15";
    }
    void shortWriteLeavesBothFilesInStep()
    {
        QFETCH(QString, bloco1);
        QFETCH(QString, bloco2);
        // Keeps the history database out of the test, since the size limit would hold for its file
        // too.
        m_st->principal->AddLeitura = false;
        const QString vars = file(ReadingsStore::ArquivoVariaveis(QStringLiteral("Poço 1")));
        const QString pars = file(ReadingsStore::ArquivoParametros(QStringLiteral("Poço 1")));
        m_st->store->GravaLeitura(1, bloco1, bloco2);
        QCOMPARE(UltimoErro, 0);
        const qint64 vSize = QFileInfo(vars).size();
        const qint64 pSize = QFileInfo(pars).size();
        // Room for the shorter line of the two, not for the longer one.
        const qint64 room = std::min(vSize, pSize) + 5;
        m_st->clock.advance(1000);
        {
            // Leaving out line ends, the stamp has 19 characters, so the long line has 19 + 23 =
            // 42 and the short one 20. The limit is then 42 + 25 = 67: a second long line needs 84
            // and is cut, a second short one needs 40 and fits.
            FileSizeLimit limit(rlim_t(std::max(vSize, pSize) + room));
            QVERIFY(limit.ok);
            m_st->store->GravaLeitura(1, bloco1, bloco2);
        }
        QVERIFY(UltimoErro != 0);
        // Both files are back at the size they had before the failed reading, including the one
        // whose line had fitted.
        QCOMPARE(QFileInfo(vars).size(), vSize);
        QCOMPARE(QFileInfo(pars).size(), pSize);
        m_st->clock.advance(1000);
        m_st->store->GravaLeitura(1, bloco1, bloco2);
        QCOMPARE(UltimoErro, 0);
        // The failed reading of 14:30:16 is missing from both files, and the one of 14:30:17
        // starts on a line of its own.
        QCOMPARE(readLines(ReadingsStore::ArquivoVariaveis(QStringLiteral("Poço 1"))),
                 (QStringList{"05/03/2024,14:30:15" + bloco1, "05/03/2024,14:30:17" + bloco1}));
        QCOMPARE(readLines(ReadingsStore::ArquivoParametros(QStringLiteral("Poço 1"))),
                 (QStringList{"05/03/2024,14:30:15" + bloco2, "05/03/2024,14:30:17" + bloco2}));
    }

    // Another program holds the history file: the reading waits and goes
    // in, in its place, with the first reading after the file is free, so
    // the history matches the ".rel" lines.
    void heldHistoryKeepsTheReadings_data()
    {
        QTest::addColumn<QString>("lock");
        // In SQLite's rollback journal mode an exclusive lock keeps readers out too, while an
        // immediate transaction stops only other writers. The store may therefore fail at
        // different steps in the two rows.
        QTest::newRow("exclusive lock") << "BEGIN EXCLUSIVE";
        QTest::newRow("write transaction") << "BEGIN IMMEDIATE";
    }
    void heldHistoryKeepsTheReadings()
    {
        QFETCH(QString, lock);
        m_st->principal->AddLeitura = true;
        const QString path = file(Files::HistoryDb);
        m_st->store->GravaLeitura(1, QStringLiteral("1"), QStringLiteral("7"));
        m_st->clock.advance(1000);
        {
            Database holder;
            QVERIFY(holder.open(path));
            QVERIFY(holder.exec(lock));
            m_st->store->GravaLeitura(1, QStringLiteral("2"), QStringLiteral("8"));
            // The reading was not lost but queued. It keeps its own time, 14:30:16, and goes in
            // ahead of the third one.
            QCOMPARE(m_st->store->pendentes(), 1);
            holder.exec(QStringLiteral("ROLLBACK"));
        }
        m_st->clock.advance(1000);
        m_st->store->GravaLeitura(1, QStringLiteral("3"), QString());
        QCOMPARE(m_st->store->pendentes(), 0);
        QCOMPARE(historyRows(path), (QStringList{"1|14:30:15|1|7", "1|14:30:16|2|8", "1|14:30:17|3|"}));
        QCOMPARE(readLines(ReadingsStore::ArquivoVariaveis(QStringLiteral("Poço 1"))).size(), 3);
    }

    // A reading that waits for the history while its controller is removed
    // goes with the controller; the others' still go in.
    void waitingReadingOfARemovedController()
    {
        m_st->principal->AddLeitura = true;
        const QString path = file(Files::HistoryDb);
        {
            Database holder;
            QVERIFY(holder.open(path));
            QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            m_st->store->GravaLeitura(1, QStringLiteral("1"), QString());
            m_st->store->GravaLeitura(2, QStringLiteral("2"), QString());
            QCOMPARE(m_st->store->pendentes(), 2);
            holder.exec(QStringLiteral("ROLLBACK"));
        }
        QVERIFY(m_st->db().exec(QStringLiteral("DELETE FROM \"QDV\" WHERE \"NoQDV\" = 1")));
        QVERIFY(m_st->store->GravaPendentes());
        QCOMPARE(m_st->store->pendentes(), 0);
        const QStringList rows = historyRows(path);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first().startsWith(QLatin1String("2|")));
    }

    // A history that refuses every record for a long time: the waiting
    // readings stay bounded, the oldest go first, the failure is reported
    // once, and the rest go in when the history takes records again.
    void waitingReadingsAreBounded()
    {
        Falhas falhas;
        m_st->store->setCycle(&falhas);
        m_st->principal->AddLeitura = true;
        RecordSet &geral = m_st->principal->GeralAtual;
        geral.moveFirst();
        QVERIFY(geral.edit());
        // Turns the ".rel" files off through the record, so the many readings below concern the
        // history alone.
        geral.setValue(QStringLiteral("AddLeitura"), false);
        QVERIFY(geral.update());
        RecordSet servido;
        QVERIFY(servido.openQuery(m_st->db(), QStringLiteral("SELECT * FROM \"QDV\" WHERE \"NoQDV\" = 1")));
        m_st->store->setControladorServido(&servido);

        const QString path = file(Files::HistoryDb);
        // The real history is set aside and a text file takes its place. Opening that fails at
        // once, where a lock would cost a wait for each reading.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".good")));
        GravaTexto(path, QStringLiteral("not a database, but long enough for SQLite to read a header from it, "
                                        "so that every open is refused at once"), 0);
        // Three readings more than the queue holds: 1, 2 and 3 are dropped and 4 to n keep
        // waiting.
        const int n = ReadingsStore::MaxPendentes + 3;
        for (int i = 1; i <= n; ++i)
            m_st->store->GravaLeitura(1, QString::number(i), QString());
        QCOMPARE(m_st->store->pendentes(), ReadingsStore::MaxPendentes);
        QCOMPARE(falhas.log.size(), 1);
        QVERIFY(falhas.log.first().contains(QStringLiteral("VTRHst.MDB")));

        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(path + QStringLiteral(".good"), path));
        m_st->store->GravaLeitura(1, QString::number(n + 1), QString());
        QCOMPARE(m_st->store->pendentes(), 0);
        const QStringList rows = historyRows(path);
        // The waiting readings 4 to n, MaxPendentes of them, plus the new one, n + 1. The clock
        // was never advanced, so all have the time 14:30:15 and the number in the block tells them
        // apart.
        QCOMPARE(rows.size(), ReadingsStore::MaxPendentes + 1);
        QCOMPARE(rows.first(), QStringLiteral("1|14:30:15|4|"));
        QCOMPARE(rows.last(), QStringLiteral("1|14:30:15|%1|").arg(n + 1));
        QCOMPARE(falhas.log.size(), 1);
        // The store lives on until cleanup(), longer than the local falhas, so it must let go of
        // the pointer here.
        m_st->store->setCycle(nullptr);
    }

    // What still waits when the store goes (the program ends) gets a last try.
    void waitingReadingsTriedAtTheEnd()
    {
        m_st->principal->AddLeitura = true;
        const QString path = file(Files::HistoryDb);
        {
            Database holder;
            QVERIFY(holder.open(path));
            QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
            m_st->store->GravaLeitura(1, QStringLiteral("1"), QStringLiteral("7"));
            holder.exec(QStringLiteral("ROLLBACK"));
        }
        QCOMPARE(m_st->store->pendentes(), 1);
        // Destroying the store is the step under test. The lock is already gone and the principal
        // still exists, so the waiting reading can be written.
        m_st->store.reset();
        QCOMPARE(historyRows(path), QStringList{"1|14:30:15|1|7"});
    }

    // The shared snapshot is on controller 1, while the served record is controller 2. The file
    // name and the published station, B, must come from the served one.
    void servedControllerNamesTheFiles()
    {
        RecordSet servido;
        QVERIFY(servido.openQuery(m_st->db(), QStringLiteral("SELECT * FROM \"QDV\" WHERE \"NoQDV\" = 2")));
        m_st->store->setControladorServido(&servido);
        m_st->store->GravaLeitura(2, QStringLiteral("3"), QStringLiteral("4"));
        QCOMPARE(readLines(QStringLiteral("Reservatório - Variáveis.rel")), QStringList{"05/03/2024,14:30:153"});
        QCOMPARE(m_st->hooks.log.last(), QStringLiteral("rede 2024-03-05T14:30:15 B [3] [4]"));
    }

    // With no network set the reading is published, and an empty block is sent as empty text. With
    // a link in client mode the same call must reach no hook.
    void publishedUnlessNetworkClient()
    {
        m_st->store->GravaLeitura(1, QStringLiteral("1"), QString());
        QCOMPARE(m_st->hooks.log, QStringList{"rede 2024-03-05T14:30:15 A [1] []"});
        Client client;
        m_st->store->setNetwork(&client);
        m_st->hooks.log.clear();
        m_st->store->GravaLeitura(1, QStringLiteral("1"), QString());
        QVERIFY(m_st->hooks.log.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
