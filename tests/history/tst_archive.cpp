#include "core/database.h"
#include "core/files.h"
#include "core/maintenance.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "history/archive.h"
#include "link/store.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <unistd.h>

namespace {

using FileSet = std::map<QString, QByteArray>;

// Every file of the folder with its bytes.
FileSet snapshot(const QString &folder)
{
    FileSet out;
    const QDir d(folder);
    // Hidden files count too, so a leftover whose name starts with a dot also makes two snapshots
    // differ. As the map is keyed by name, == catches files added, removed or changed.
    for (const QString &name : d.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(d.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out[name] = f.readAll();
    }
    return out;
}

QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives -1 when the database can't be opened or the table can't be read, so a failure is not taken
// for an empty table, which gives 0.
int count(const QString &path, const QString &table)
{
    Database db;
    if (!db.open(path))
        return -1;
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Adds n downloaded registers of controller 1 to the history database at path.
void addHistory(const QString &path, int n)
{
    Database db;
    // QVERIFY returns only from this helper: the test is marked as failed, but the caller carries
    // on with its next line.
    QVERIFY(db.open(path));
    QVERIFY(db.exec(QStringLiteral("BEGIN")));
    // Registro is the index padded to twelve digits, so i = 4 is stored as 000000000004. Calling
    // this twice on one database repeats the same values from zero.
    for (int i = 0; i < n; ++i)
        QVERIFY(db.exec(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (1, ?)"),
                        {QStringLiteral("%1").arg(i, 12, 10, QLatin1Char('0'))}));
    QVERIFY(db.exec(QStringLiteral("COMMIT")));
}

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // This instant is what gives the archives their name, VTRHst(030204_140509).HST. It doesn't
    // advance by itself, so two archives made in one test fall in the same second.
    VirtualClock m_clock{QDateTime(QDate(2004, 2, 3), QTime(14, 5, 9))};
    QString m_folder;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // Works with the clock and the dialogs held above, so cleanup() drops it before the dialogs.
    std::unique_ptr<HistoryArchive> m_archive;

    QString path(const QString &name) const { return QDir(m_folder).filePath(name); }
    // mdb() is the history in use, bki() the second name that keeps the current history while an
    // archive shows, and ini() the empty history that a fresh start is copied from.
    QString mdb() const { return path(::Files::HistoryDb); }
    QString bki() const { return path(::Files::HistoryArchiveMark); }
    QString ini() const { return path(::Files::HistoryEmpty); }

private Q_SLOTS:
    void init()
    {
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        QVERIFY(makeStation(m_folder, QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\") VALUES (1, 'A');\n")));
        addHistory(mdb(), 5);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_archive = std::make_unique<HistoryArchive>(m_clock, *m_dialogs, m_folder);
    }

    void cleanup()
    {
        // An expected dialog that never appeared fails the test here, so a test needn't check that
        // itself. The pointer is null if init() stopped before making the dialogs.
        if (m_dialogs)
            QVERIFY(m_dialogs->done());
        m_archive.reset();
        m_dialogs.reset();
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("archive") << "VTRHst(030204_140509).HST" << true;
        QTest::newRow("lower case") << "vtrhst(030204_140509).hst" << true;
        QTest::newRow("in a folder") << "/mnt/x/VTRHst(1).HST" << true;
        // Only the last part of the path counts: a folder with an archive's name doesn't make the
        // file inside it valid.
        QTest::newRow("folder named like one") << "/tmp/VTRHst(1).HST/dados.mdb" << false;
        QTest::newRow("dados.mdb") << "dados.mdb" << false;
        QTest::newRow("no parenthesis") << "VTRHst.HST" << false;
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(HistoryArchive::NomeValido(name), valid);
    }

    void archiveName()
    {
        const QDateTime t(QDate(2004, 2, 3), QTime(14, 5, 9));
        // The date is day, month, year: 3 February 2004 gives 030204. A number passed as second
        // argument goes inside the parentheses, after the time.
        QCOMPARE(HistoryArchive::NomeArquivo(t), QStringLiteral("VTRHst(030204_140509).HST"));
        QCOMPARE(HistoryArchive::NomeArquivo(t, 2), QStringLiteral("VTRHst(030204_140509_2).HST"));
    }

    // Twice in the same second: the first archive stays whole, the second
    // goes beside it, and the history in use is the empty one each time.
    void eliminateTwiceInOneSecond()
    {
        const QByteArray before = bytes(mdb());
        m_dialogs->expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma limpar registros?"))
            .expectMessage(Dialogs::Answer::Ok, QStringLiteral("O arquivo possui o seginte formato"));
        QCOMPARE(m_archive->EliminarDadosHistoricos(), HistoryArchive::Result::Done);
        QCOMPARE(bytes(path(QStringLiteral("VTRHst(030204_140509).HST"))), before);
        // The fresh history is equal to the empty one byte for byte, not merely a database without
        // records.
        QCOMPARE(bytes(mdb()), bytes(ini()));

        // Two records instead of five make the second history differ from the first, so the
        // comparisons below would show an archive overwritten or the two swapped.
        addHistory(mdb(), 2);
        const QByteArray second = bytes(mdb());
        m_dialogs->expectMessage(Dialogs::Answer::Yes).expectMessage(Dialogs::Answer::Ok);
        QCOMPARE(m_archive->EliminarDadosHistoricos(), HistoryArchive::Result::Done);
        QCOMPARE(bytes(path(QStringLiteral("VTRHst(030204_140509).HST"))), before);
        QCOMPARE(bytes(path(QStringLiteral("VTRHst(030204_140509_2).HST"))), second);
        QCOMPARE(bytes(mdb()), bytes(ini()));
        QCOMPARE(count(path(QStringLiteral("VTRHst(030204_140509).HST")), QStringLiteral("HISTORICO")), 5);
        // The mark means that an archive is being viewed, so eliminating must not leave it behind.
        QVERIFY(!QFileInfo::exists(bki()));
    }

    void eliminateNo()
    {
        const FileSet before = snapshot(m_folder);
        m_dialogs->expectMessage(Dialogs::Answer::No, QStringLiteral("Todos os registros serão excluidos"));
        QCOMPARE(m_archive->EliminarDadosHistoricos(), HistoryArchive::Result::Nothing);
        QVERIFY(snapshot(m_folder) == before);
    }

    // The content column also chooses how the file is made: "damaged" builds a history and spoils
    // it, an empty value builds a database with another table, and anything else is written as it
    // stands. The row dados.mdb has a name that NomeValido() refuses.
    void invalidChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("dados.mdb") << "dados.mdb" << QByteArray("db");
        QTest::newRow("a .HST that is no database") << "VTRHst(010101_000000).HST" << QByteArray("texto qualquer\r\n");
        QTest::newRow("a database without HISTORICO") << "VTRHst(010101_000001).HST" << QByteArray();
        QTest::newRow("a damaged history") << "VTRHst(010101_000002).HST" << QByteArray("damaged");
    }

    void invalidChoice()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // The file lies beside the station folders, not inside one, so it takes no part in the
        // snapshots.
        const QString chosen = m_dir.path() + QLatin1Char('/') + name;
        if (content == "damaged") {
            // A history whose pages past the schema are overwritten.
            QVERIFY(QFile::copy(ini(), chosen));
            // The records make the file large enough for its middle to lie well past the schema at
            // the start. With 48000 bytes, for example, the damage would cover bytes 24000 to
            // 32191.
            addHistory(chosen, 3000);
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 40000);
            f.seek(f.size() / 2);
            f.write(QByteArray(8192, '\x5a'));
            // Closing writes out what is still buffered; the check below opens the file by its
            // path and must find the damage there.
            f.close();
            // The schema still reads; only the whole check finds the damage.
            QCOMPARE(Maintenance::checkDatabase(chosen), Maintenance::Health::Damaged);
            QVERIFY(!Maintenance::hasNoTable(chosen));
        } else if (content.isEmpty()) {
            Database other;
            QVERIFY(other.open(chosen, true));
            QVERIFY(other.exec(QStringLiteral("CREATE TABLE \"Outra\" (x INTEGER)")));
        } else {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const FileSet before = snapshot(m_folder);
        m_dialogs->expectFile(chosen).expectMessage(Dialogs::Answer::Ok, HistoryArchive::TextoInvalido());
        QCOMPARE(m_archive->VisualizarDadosEliminados(), HistoryArchive::Result::Invalid);
        QVERIFY(snapshot(m_folder) == before);
        QFile::remove(chosen);
    }

    void cancelledChoice()
    {
        const FileSet before = snapshot(m_folder);
        // An empty path is how the file dialog reports that the user cancelled; no message may
        // follow.
        m_dialogs->expectFile(QString());
        QCOMPARE(m_archive->VisualizarDadosEliminados(), HistoryArchive::Result::Nothing);
        QVERIFY(snapshot(m_folder) == before);
    }

    // Nothing may change names while something has the history open or is
    // writing it, nor without the empty history to start again from.
    void refused_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("INI missing") << "ini";
        QTest::newRow("browser open") << "busy";
        QTest::newRow("journal beside") << "journal";
        QTest::newRow("write-ahead log beside") << "wal";
        QTest::newRow("held by another program") << "lock";
        // Open, idle: no lock and no journal tell it, only the write lease.
        QTest::newRow("open in another program") << "open";
    }

    void refused()
    {
        QFETCH(QString, cause);
        if (cause == QLatin1String("ini"))
            QVERIFY(QFile::remove(ini()));
        if (cause == QLatin1String("busy"))
            m_archive->emUso = []() { return true; };
        if (cause == QLatin1String("journal") || cause == QLatin1String("wal")) {
            QFile j(mdb() + (cause == QLatin1String("wal") ? QStringLiteral("-wal") : QStringLiteral("-journal")));
            QVERIFY(j.open(QIODevice::WriteOnly));
        }
        std::unique_ptr<HeldLock> lock;
        if (cause == QLatin1String("lock")) {
            lock = std::make_unique<HeldLock>(mdb());
            QVERIFY(lock->isHeld());
        }
        QFile aberto(mdb());
        if (cause == QLatin1String("open"))
            QVERIFY(aberto.open(QIODevice::ReadWrite));
        const FileSet before = snapshot(m_folder);
        m_dialogs->expectMessage(Dialogs::Answer::Yes)
            .expectMessage(Dialogs::Answer::Ok, HistoryArchive::TextoNaoPermitido());
        QCOMPARE(m_archive->EliminarDadosHistoricos(), HistoryArchive::Result::Refused);
        QVERIFY(snapshot(m_folder) == before);

        // Viewing an archive is refused the same way (the INI plays no part).
        if (cause == QLatin1String("ini"))
            return;
        const QString chosen = m_dir.path() + QStringLiteral("/VTRHst(020202_020202).HST");
        QFile::remove(chosen);
        QVERIFY(QFile::copy(ini(), chosen));
        m_dialogs->expectFile(chosen).expectMessage(Dialogs::Answer::Ok, HistoryArchive::TextoNaoPermitido());
        QCOMPARE(m_archive->VisualizarDadosEliminados(), HistoryArchive::Result::Refused);
        QVERIFY(snapshot(m_folder) == before);
    }

    // Viewing one archive, then another, keeps the current history aside
    // once; a reading taken meanwhile goes into it and is there on return.
    void viewTwiceAndReturn()
    {
        const QByteArray current = bytes(mdb());
        const QString a1 = m_dir.path() + QStringLiteral("/VTRHst(010104_101010).HST");
        const QString a2 = m_dir.path() + QStringLiteral("/VTRHst(010204_101010).HST");
        for (const QString &a : {a1, a2}) {
            QFile::remove(a);
            QVERIFY(QFile::copy(ini(), a));
        }
        // One record, two records and the five of the current history: the count alone tells which
        // database is in use at each step.
        addHistory(a1, 1);
        addHistory(a2, 2);

        m_dialogs->expectFile(a1);
        QCOMPARE(m_archive->VisualizarDadosEliminados(), HistoryArchive::Result::Done);
        QVERIFY(m_archive->EmVisualizacao());
        QCOMPARE(bytes(bki()), current);
        QCOMPARE(count(mdb(), QStringLiteral("HISTORICO")), 1);

        m_dialogs->expectFile(a2);
        QCOMPARE(m_archive->VisualizarDadosEliminados(), HistoryArchive::Result::Done);
        // The second viewing must not take the first archive, now in use, for the current history.
        // If it did, the five records would be lost behind a1.
        QCOMPARE(bytes(bki()), current);
        QCOMPARE(count(mdb(), QStringLiteral("HISTORICO")), 2);
        // Viewing leaves the chosen file in its place, with its records.
        QCOMPARE(count(a1, QStringLiteral("HISTORICO")), 1);

        // A reading while the archive shows goes to the current history.
        ScriptedDialogs quiet;
        std::unique_ptr<Principal> principal = openPrincipal(m_clock, quiet, m_folder);
        principal->AddLeitura = true;
        {
            // pendentes() at zero shows that the reading was written at once and is not waiting
            // for the history to return. The inner scope ends the store before the tables are
            // counted.
            ReadingsStore store(*principal);
            store.GravaLeitura(1, QStringLiteral("1,2,3"), QString());
            QCOMPARE(store.pendentes(), 0);
        }
        QCOMPARE(count(mdb(), QStringLiteral("Leitura")), 0);
        QCOMPARE(count(bki(), QStringLiteral("Leitura")), 1);

        // Eliminating while an archive shows only offers the way back.
        m_dialogs->expectMessage(Dialogs::Answer::No, QStringLiteral("visualização e não pode ser limpo!"));
        QCOMPARE(m_archive->EliminarDadosHistoricos(), HistoryArchive::Result::Nothing);
        QVERIFY(m_archive->EmVisualizacao());

        // The Principal opened above is still alive, so the return has to succeed with the station
        // open. The five old records and the reading taken meanwhile must both be there
        // afterwards.
        QCOMPARE(m_archive->VoltarHistoricoAtual(), HistoryArchive::Result::Done);
        QVERIFY(!m_archive->EmVisualizacao());
        QCOMPARE(count(mdb(), QStringLiteral("HISTORICO")), 5);
        QCOMPARE(count(mdb(), QStringLiteral("Leitura")), 1);
        QVERIFY(!QFileInfo::exists(mdb() + QStringLiteral(".tmp")));
    }

    // While an archive shows, the command to eliminate turns into an offer to return. Yes gives
    // Done, yet the current history comes back unchanged and nothing is archived.
    void eliminateWhileViewingReturns()
    {
        const QByteArray current = bytes(mdb());
        const QString a = m_dir.path() + QStringLiteral("/VTRHst(050505_050505).HST");
        QFile::remove(a);
        QVERIFY(QFile::copy(ini(), a));
        m_dialogs->expectFile(a);
        QCOMPARE(m_archive->VisualizarDadosEliminados(), HistoryArchive::Result::Done);
        m_dialogs->expectMessage(Dialogs::Answer::Yes, QStringLiteral("Voltar ao histórico atual?"));
        QCOMPARE(m_archive->EliminarDadosHistoricos(), HistoryArchive::Result::Done);
        QCOMPARE(bytes(mdb()), current);
        QVERIFY(!QFileInfo::exists(bki()));
        // No archive was made.
        QCOMPARE(QDir(m_folder).entryList({QStringLiteral("*.HST")}).size(), 0);
    }

    // A viewing cut short after the current history got its second name:
    // the way back takes the second name away.
    void returnAfterAViewingCutShort()
    {
        const QByteArray current = bytes(mdb());
        // A hard link gives one file both names, which is the state between the first step of a
        // viewing and the replacement of the history. The second name alone makes EmVisualizacao()
        // true, although the history in use is still the current one.
        QCOMPARE(::link(QFile::encodeName(mdb()).constData(), QFile::encodeName(bki()).constData()), 0);
        QVERIFY(m_archive->EmVisualizacao());
        QCOMPARE(m_archive->VoltarHistoricoAtual(), HistoryArchive::Result::Done);
        QVERIFY(!m_archive->EmVisualizacao());
        QCOMPARE(bytes(mdb()), current);
    }

    void returnWithoutArchive()
    {
        const FileSet before = snapshot(m_folder);
        // With no second name there is nothing to return to: the call asks nothing and changes no
        // file.
        QCOMPARE(m_archive->VoltarHistoricoAtual(), HistoryArchive::Result::Nothing);
        QVERIFY(snapshot(m_folder) == before);
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
