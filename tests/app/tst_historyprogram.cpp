// The assembled program on the demo station: removing a controller while
// its reading runs and while an archive is in view, and a start with an
// archive in view.

#include "app/station/programa.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/maintenance.h"
#include "editors/controllerregistry.h"
#include "editors/forms/cadastroqdv.h"
#include "editors/forms/editors.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/store.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"
#include "support/wholeprogram.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <optional>

#include <qcoro/qcorotask.h>

namespace {

QVariant value(const QString &database, const QString &sql, const QVariantList &binds = {})
{
    Database db;
    if (!db.open(database))
        return {};
    QSqlQuery q(db.connection());
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

int readingsOf(const QString &database, int noQdv)
{
    const QVariant v = value(database, QStringLiteral("SELECT COUNT(*) FROM \"Leitura\" WHERE \"NoQDV\" = ?"), {noQdv});
    return v.isValid() ? v.toInt() : -1;
}

bool addReadings(const QString &database, int noQdv, int n)
{
    Database db;
    if (!db.open(database))
        return false;
    for (int i = 0; i < n; ++i)
        if (!db.exec(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\", \"Data\", \"Bloco1\") "
                                    "VALUES (?, 0, '2024-01-10 10:00:00', '1,2')"),
                     {noQdv}))
            return false;
    return true;
}

QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestHistoryProgram : public QObject
{
    Q_OBJECT

    // The registry opened from its menu entry, as the operator does.
    static CadastroQDV *openRegistry(WholeProgram &p, std::optional<QCoro::Task<>> &task)
    {
        task.emplace(p.programa().editors().CadastrarControladores());
        if (!QTest::qWaitFor([&] { return p.programa().editors().cadastro() != nullptr; }, 5000))
            return nullptr;
        return p.programa().editors().cadastro();
    }

    // Picks the controller in the list and clicks "Remover", the question
    // answered yes (and the message that the readings could not go, when
    // they are refused); waits for the removal to end.
    static bool removeController(WholeProgram &p, CadastroQDV *d, int noQdv, qint64 readings, bool readingsRefused = false)
    {
        auto *lista = d->findChild<QListWidget *>(QStringLiteral("LstControladores"));
        const QString titulo = value(QDir(p.station()).filePath(Files::ConfigDb),
                                     QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = ?"), {noQdv})
                                   .toString();
        for (int i = 0; lista && i < lista->count(); ++i)
            if (lista->item(i)->text() == titulo)
                QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, lista->visualItemRect(lista->item(i)).center());
        p.dialogs().expectMessage(Dialogs::Answer::Yes, ControllerRegistry::PerguntaRemover(titulo, readings),
                                  ControllerRegistry::Titulo);
        if (readingsRefused)
            p.dialogs().expectMessage(Dialogs::Answer::Ok, QStringLiteral("serão apagadas no próximo início"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("CmdRemover")), Qt::LeftButton);
        return QTest::qWaitFor([&] { return d->isEnabled() && p.dialogs().done(); }, 20000);
    }

    // Views an archive through its menu entry: a copy of the empty history
    // holding n readings of controller 1.
    static bool viewArchive(WholeProgram &p, int n)
    {
        const QDir s(p.station());
        const QString archive = s.filePath(QStringLiteral("VTRHst(100124_100000).HST"));
        if (!QFile::copy(s.filePath(Files::HistoryEmpty), archive) || !addReadings(archive, 1, n))
            return false;
        p.dialogs().expectFile(archive);
        QAction *a = p.window().menuAction(QStringLiteral("&Visualizar Dados Eliminados"));
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return p.dialogs().done() && QFile::exists(s.filePath(Files::HistoryArchiveMark));
    }

private Q_SLOTS:
    // A controller removed while its reading runs: what the reading brings
    // back afterwards is dropped, no record and no ".rel" line of it.
    void removeDuringAReading()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        QVERIFY(p.startSimulator());
        QVERIFY(p.start());
        const QDir s(p.station());
        const QString history = s.filePath(Files::HistoryDb);
        const QString titulo =
            value(s.filePath(Files::ConfigDb), QStringLiteral("SELECT \"Localização\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString();
        QVERIFY(!titulo.isEmpty());
        Ciclo &ciclo = p.programa().comunicacao().ciclo();
        ciclo.EnfileiraPedido(QStringLiteral("2,0,1") + QString(15, QLatin1Char(',')), -1);
        QVERIFY(QTest::qWaitFor([&] { return ciclo.emAndamento() && CampoCsv(ciclo.Label7, 3) == QLatin1String("1"); },
                                30000));
        const qint64 relAntes = QFileInfo(s.filePath(ReadingsStore::ArquivoVariaveis(titulo))).size();
        const int antes = readingsOf(history, 1);

        std::optional<QCoro::Task<>> registro;
        CadastroQDV *d = openRegistry(p, registro);
        QVERIFY(d);
        QVERIFY(ciclo.emAndamento()); // the reading still runs
        QVERIFY(removeController(p, d, 1, antes));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return registro->isReady(); }, 5000));

        // The reading of controller 1 ends; nothing of it is stored.
        QVERIFY(QTest::qWaitFor([&] { return CampoCsv(ciclo.Label7, 3) != QLatin1String("1"); }, 60000));
        QTest::qWait(500);
        QCOMPARE(readingsOf(history, 1), 0);
        QCOMPARE(QFileInfo(s.filePath(ReadingsStore::ArquivoVariaveis(titulo))).size(), relAntes);
        QCOMPARE(value(s.filePath(Files::ConfigDb), QStringLiteral("SELECT COUNT(*) FROM \"QDV\" WHERE \"NoQDV\" = 1")).toInt(), 0);
        QVERIFY(p.dialogs().done());
        p.stop();
    }

    // While an archive is in view, "Remover" takes the readings from the
    // current history put aside and leaves the archive's copy alone; they
    // are gone when the current history comes back.
    void removeWhileAnArchiveIsInView()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        const QDir s(p.station());
        QVERIFY(addReadings(s.filePath(Files::HistoryDb), 1, 4));
        QVERIFY(addReadings(s.filePath(Files::HistoryDb), 2, 3));
        QVERIFY(p.start());
        QVERIFY(viewArchive(p, 6));
        const QString bki = s.filePath(Files::HistoryArchiveMark);

        std::optional<QCoro::Task<>> registro;
        CadastroQDV *d = openRegistry(p, registro);
        QVERIFY(d);
        QVERIFY(removeController(p, d, 1, 4));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return registro->isReady(); }, 5000));
        QCOMPARE(readingsOf(bki, 1), 0);
        QCOMPARE(readingsOf(bki, 2), 3);
        QCOMPARE(readingsOf(s.filePath(Files::HistoryDb), 1), 6);

        p.window().menuAction(QStringLiteral("&Voltar ao Histórico Atual"))->trigger();
        QVERIFY(!QFile::exists(bki));
        QCOMPARE(readingsOf(s.filePath(Files::HistoryDb), 1), 0);
        QCOMPARE(readingsOf(s.filePath(Files::HistoryDb), 2), 3);
        QVERIFY(p.dialogs().done());
        p.stop();
    }

    // A start while an archive is in view: the current history put aside is
    // backed up (never the archive's copy over it) and a removal whose
    // readings could not go (the history held by another program) is
    // finished on it; the archive's copy is left as it was.
    void startWithAnArchiveInView()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        const QDir st(p.station());
        const QString mdb = st.filePath(Files::HistoryDb);
        const QString bki = st.filePath(Files::HistoryArchiveMark);
        QVERIFY(addReadings(mdb, 1, 4));
        QVERIFY(addReadings(mdb, 2, 3));
        QVERIFY(p.start());
        QVERIFY(viewArchive(p, 6));
        {
            // Another program writes to the current history: the readings
            // cannot go now.
            HeldLock lock(bki, HeldLock::Kind::Write);
            QVERIFY(lock.isHeld());
            std::optional<QCoro::Task<>> registro;
            CadastroQDV *d = openRegistry(p, registro);
            QVERIFY(d);
            QVERIFY(removeController(p, d, 2, 3, true));
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("CmdOK")), Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] { return registro->isReady(); }, 5000));
        }
        QCOMPARE(readingsOf(bki, 2), 3);
        p.stop();
        const QByteArray archive = bytes(mdb);

        // The start window's maintenance, then the program.
        Maintenance m(p.clock(), p.dialogs(), p.station());
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        QCOMPARE(QCoro::waitFor(m.run()), Maintenance::Result::Compacted);
        QVERIFY(p.start());
        QCOMPARE(bytes(mdb), archive);
        QCOMPARE(readingsOf(bki, 1), 4);
        QCOMPARE(readingsOf(bki, 2), 0);
        QCOMPARE(readingsOf(st.filePath(Files::HistoryBackup), 1), 4);
        QCOMPARE(readingsOf(st.filePath(Files::HistoryBackup), 2), 3); // backed up before the removal ended
        QCOMPARE(readingsOf(mdb, 1), 6);
        QVERIFY(p.dialogs().done());
        p.stop();
    }
};

QTEST_MAIN(TestHistoryProgram)
#include "tst_historyprogram.moc"
