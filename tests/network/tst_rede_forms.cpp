/*
 * Opens the controller registry window on a temporary station and checks how its network fields
 * load from the server database, react to editing and are stored on closing. A test makes a Rig,
 * in most cases fills GERAL through servidor() and has CarregaConfigRede read it, then opens the
 * window with abre(). It works on the child widgets by name, while message, file and password
 * windows are answered from queues filled beforehand. Stored values are read only after fecha(),
 * because closing the window is what writes them.
 */
#include "editors/registryfixture.h"

#include "core/files.h"
#include "core/station.h"
#include "editors/forms/cadastroqdv.h"
#include "editors/forms/editors.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "network/forms/rede.h"
#include "users/access.h"
#include "users/password.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <deque>

namespace {

// Answers password windows without showing any. Each request uses up one entry of typing, and an
// empty entry or an empty queue cancels it.
class PasswordWindows final : public UserAccess::Windows
{
public:
    // One list of keys for each window, in order: {"ana", "x1"} enters a name and then a password,
    // {} cancels.
    std::deque<QStringList> typing;
    // Counted on entry, before any answer is given, so a test can wait for a window that is then
    // cancelled.
    int shown = 0;
    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override
    {
        ++shown;
        // The list is copied because pop_front() below destroys the original.
        const QStringList keys = typing.empty() ? QStringList() : typing.front();
        if (!typing.empty())
            typing.pop_front();
        if (keys.isEmpty()) {
            prompt->Cancela();
            co_return;
        }
        // An entry may close the window, so the rest are sent only while it is open. Awaiting each
        // one lets it finish before the next.
        for (const QString &k : keys)
            if (prompt->aberta())
                co_await prompt->Enter(k);
    }
    QCoro::Task<> mostraCadastro(UserRegistry *) override { co_return; }
};

// Looks for a visible window, since a closed one may still be among the top-level widgets. Gives
// nullptr when there is none.
CadastroQDV *shownRegistry()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<CadastroQDV *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// A station, its parts, and the registry opened on it.
struct Rig
{
    RegistryRig rig;
    Comunicacao com;
    UserAccess access;
    PasswordWindows windows;
    Editors editors;
    Rede rede;
    // The registry's running coroutine, empty until abre(). Being the last member, it is destroyed
    // before the editors it runs on.
    std::optional<QCoro::Task<>> task;

    // Each arg() applies to its own literal before the pieces are joined, so the two %1 marks do
    // not clash. User ana, with password x1, gets all six rights for the test that needs a
    // password accepted.
    explicit Rig(const QString &sql = {})
        : rig(controllers({QStringLiteral("A")}) + sql +
              QStringLiteral("UPDATE \"Geral\" SET \"Cas\" = %1;\n").arg(UserAccess::Cas({})) +
              QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", \"EnviarCmd\", "
                             "\"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") VALUES ('ana', '%1', 1, 1, 1, 1, 1, 1);\n")
                  .arg(PasswordHash::CodificaSenha(QStringLiteral("x1")))),
          com(*rig.principal, std::make_unique<FakeSerialPort>(rig.clock)), access(*rig.principal),
          editors(*rig.principal, com, access), rede(*rig.principal, com, access)
    {
        access.setWindows(&windows);
        rede.ligaEditores(editors);
    }
    QString mdb() const { return QDir(rig.folder).filePath(Files::ServerDb); }
    // Runs after the constructor, so the station has already started without this database; a test
    // that wants its settings in force must call CarregaConfigRede() itself. With no insert, GERAL
    // is left without a record.
    bool servidor(const QString &insert = {})
    {
        QString error;
        if (!Station::createDatabase(mdb(), QStringLiteral("servidor"), &error))
            return false;
        Database db;
        return db.open(mdb()) && (insert.isEmpty() || db.exec(insert));
    }
    // The coroutine starts at once and stays suspended while the window is open, so it is kept in
    // task and not awaited. A second opening replaces the task, so fecha() must have succeeded
    // first.
    CadastroQDV *abre()
    {
        task.emplace(editors.CadastrarControladores());
        if (!QTest::qWaitFor([] { return shownRegistry() != nullptr; }, 5000))
            return nullptr;
        return shownRegistry();
    }
    // Needs an earlier abre(). Waiting for the task, not just for the window to vanish, makes sure
    // the work done after closing is over.
    bool fecha()
    {
        if (CadastroQDV *d = shownRegistry())
            d->close();
        return QTest::qWaitFor([this] { return task->isReady(); }, 5000);
    }
    // Reads through a new connection, so it sees what was really stored. The marker texts make a
    // missing database or record recognisable in a failed text comparison.
    QVariant geral(const QString &field)
    {
        Database db;
        if (!db.open(mdb()))
            return QStringLiteral("<no db>");
        QSqlQuery q(db.connection());
        if (!q.exec(QStringLiteral("SELECT \"%1\" FROM \"GERAL\"").arg(field)) || !q.next())
            return QStringLiteral("<none>");
        return q.value(0);
    }
    // Gives -1 when the count could not be made, to keep that apart from an empty table.
    int registros()
    {
        Database db;
        if (!db.open(mdb()))
            return -1;
        QSqlQuery q(db.connection());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM \"GERAL\"")) && q.next() ? q.value(0).toInt() : -1;
    }
};

// Searches all levels below w by object name and type, and gives nullptr if either does not match.
template <typename T> T *child(QWidget *w, const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }

// Asks for the colour of the disabled state by name, so it tells whether the field was given this
// grey, whatever its present state.
bool cinza(QLineEdit *e) { return e->palette().color(QPalette::Disabled, QPalette::Base) == QColor(0xE0, 0xE0, 0xE0); }

} // namespace

class TstRedeForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noDatabase_data();
    void noDatabase();
    void noRecordAddsOne();
    void semConfigRedeStoresNothing();
    void loadsAndStores();
    void browse_data();
    void browse();
    void tickNeedsWholePaths_data();
    void tickNeedsWholePaths();
    void untickNeedsRightFive();
    void helpLineWarnsOfFolderWithoutRedeCfg();
};

// An empty array means that no file is written at all; the other row puts plain text where the
// database should be.
void TstRedeForms::noDatabase_data()
{
    QTest::addColumn<QByteArray>("arquivo");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not a database") << QByteArray("isto não é um banco");
}

void TstRedeForms::noDatabase()
{
    QFETCH(QByteArray, arquivo);
    Rig r;
    if (!arquivo.isEmpty()) {
        QFile f(r.mdb());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(arquivo);
    }
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    auto *chk = child<QCheckBox>(d, "ChkCliente");
    QVERIFY(chk);
    // With no usable database there is nowhere to keep the setting, so the box is locked in both
    // cases.
    QVERIFY(!chk->isEnabled());
    QCOMPARE(child<QLineEdit>(d, "TxtDirRede")->text(), QString());
    QVERIFY(child<QLabel>(d, "LblServidor"));
    QVERIFY(r.fecha());
    // Closing still rewrites REDE.CFG; the server database is not made.
    QVERIFY(QFileInfo(r.mdb()).exists() == !arquivo.isEmpty());
    const QString cfg = Files::findFile(QDir(r.rig.folder), QStringLiteral("Server/REDE.CFG"));
    QFile f(cfg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("A,0,"));
    QVERIFY(!r.rede.modo().ModoCliente());
}

void TstRedeForms::noRecordAddsOne()
{
    Rig r;
    QVERIFY(r.servidor());
    // Reads the settings again now that the database exists. The table has no record yet, so
    // SemConfigRede is still set.
    r.rede.modo().CarregaConfigRede();
    QVERIFY(r.rig.principal->SemConfigRede);
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    QVERIFY(!child<QCheckBox>(d, "ChkCliente")->isEnabled());
    QVERIFY(r.fecha());
    // Closing added the record with client mode off, and SemConfigRede is cleared as a result.
    QCOMPARE(r.registros(), 1);
    QCOMPARE(r.geral(QStringLiteral("RedeOn")).toInt(), 0);
    QVERIFY(!r.rig.principal->SemConfigRede);
}

// Nothing reads the settings between the insert and the opening, so the window shows the stored
// folder but keeps the fields locked. The insert names no columns and relies on the table's order:
// Dir, local, RedeOn.
void TstRedeForms::semConfigRedeStoresNothing()
{
    Rig r;
    // The database came after start-up read the settings.
    QVERIFY(r.servidor(QStringLiteral("INSERT INTO \"GERAL\" VALUES ('/mnt/srv', '/mnt/eu', 1)")));
    QVERIFY(r.rig.principal->SemConfigRede);
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    auto *chk = child<QCheckBox>(d, "ChkCliente");
    auto *dir = child<QLineEdit>(d, "TxtDirRede");
    QVERIFY(!chk->isEnabled());
    QVERIFY(!dir->isEnabled());
    QVERIFY(cinza(dir));
    QVERIFY(!child<QPushButton>(d, "CmdDirRede")->isEnabled());
    QCOMPARE(dir->text(), QStringLiteral("/mnt/srv"));
    // Code can still change a disabled field, so this proves that closing ignores its text and not
    // merely that the user cannot type.
    dir->setText(QStringLiteral("/outra"));
    QVERIFY(r.fecha());
    QCOMPARE(r.geral(QStringLiteral("Dir")).toString(), QStringLiteral("/mnt/srv"));
    // Read now: the next opening edits them.
    QVERIFY(!r.rig.principal->SemConfigRede);
    // Closing read the record, whose RedeOn is 1, so the station is now a client.
    QVERIFY(r.rede.modo().ModoCliente());
    d = r.abre();
    QVERIFY(child<QLineEdit>(d, "TxtDirRede")->isEnabled());
    QVERIFY(child<QCheckBox>(d, "ChkCliente")->isChecked());
    QVERIFY(r.fecha());
}

void TstRedeForms::loadsAndStores()
{
    Rig r;
    QVERIFY(r.servidor(QStringLiteral("INSERT INTO \"GERAL\" VALUES ('/mnt/srv', NULL, 0)")));
    r.rede.modo().CarregaConfigRede();
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    auto *chk = child<QCheckBox>(d, "ChkCliente");
    auto *local = child<QLineEdit>(d, "TxtLocalRede");
    auto *dir = child<QLineEdit>(d, "TxtDirRede");
    QVERIFY(chk->isEnabled());
    QVERIFY(!chk->isChecked());
    QVERIFY(dir->isEnabled());
    QVERIFY(!cinza(dir));
    // An empty local folder proposes the station's own "Server" folder.
    QCOMPARE(QFileInfo(local->text()).fileName(), QStringLiteral("Server"));
    QCOMPARE(QFileInfo(local->text()).absolutePath(), QFileInfo(r.rig.folder).absoluteFilePath());
    // The folder is filled in before the click because ticking checks both paths at once.
    dir->setText(QStringLiteral("/MNT/SRV2"));
    chk->click();
    QVERIFY(chk->isChecked());
    // Kept now, as the field cannot be counted on once the window is closed.
    const QString proposto = local->text();
    QVERIFY(r.fecha());
    QCOMPARE(r.geral(QStringLiteral("Dir")).toString(), QStringLiteral("/MNT/SRV2"));
    QCOMPARE(r.geral(QStringLiteral("local")).toString(), proposto);
    QCOMPARE(r.geral(QStringLiteral("RedeOn")).toInt(), 1);
    // The new mode and folder take effect on closing, without a restart.
    QVERIFY(r.rede.modo().ModoCliente());
    QCOMPARE(r.rede.modo().PastaServidor, QStringLiteral("/MNT/SRV2"));
    QCOMPARE(r.registros(), 1);
    QVERIFY(r.rig.dialogs.done());
}

// The name is matched whatever its case, but it must be the whole name: an added .BAK is refused.
void TstRedeForms::browse_data()
{
    QTest::addColumn<QString>("escolhido"); // under the test's folder; "" cancels
    QTest::addColumn<bool>("aceito");
    QTest::newRow("rede.cfg in a lower-case path") << QStringLiteral("share/pc/rede.cfg") << true;
    QTest::newRow("REDE.CFG.BAK") << QStringLiteral("share/pc/REDE.CFG.BAK") << false;
    QTest::newRow("cancel") << QString() << false;
}

void TstRedeForms::browse()
{
    QFETCH(QString, escolhido);
    QFETCH(bool, aceito);
    Rig r;
    QVERIFY(r.servidor(QStringLiteral("INSERT INTO \"GERAL\" VALUES ('/mnt/srv', '/mnt/eu', 0)")));
    r.rede.modo().CarregaConfigRede();
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    const QString atual = QDir::currentPath();
    const QString path = escolhido.isEmpty() ? QString() : r.rig.dir.filePath(escolhido);
    // Answers are queued before the click, because the handler asks for them while mouseClick() is
    // still running. An empty path stands for a cancelled choice.
    r.rig.dialogs.expectFile(path);
    // Only a wrong name brings the message; cancelling is silent.
    if (!escolhido.isEmpty() && !aceito)
        r.rig.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Nome inválido!"));
    QTest::mouseClick(child<QPushButton>(d, "CmdDirRede"), Qt::LeftButton);
    const QString dir = child<QLineEdit>(d, "TxtDirRede")->text();
    // The file's folder is stored, not the file, and in upper case: share/pc/rede.cfg gives a path
    // ending in /SHARE/PC.
    if (aceito)
        QCOMPARE(dir, QFileInfo(path).absolutePath().toUpper());
    else
        QCOMPARE(dir, QStringLiteral("/mnt/srv"));
    // Browsing must leave the working directory as it was, or relative paths elsewhere would
    // change meaning.
    QCOMPARE(QDir::currentPath(), atual);
    QVERIFY(r.rig.dialogs.done());
    QVERIFY(r.fecha());
}

// Each row spoils one path and leaves the other good, so campo tells which field the message must
// name. The quote row is a full path and is refused for its quotation mark alone.
void TstRedeForms::tickNeedsWholePaths_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("campo");
    QTest::newRow("empty") << QString() << QStringLiteral("/mnt/eu") << QStringLiteral("Local de Rede no Servidor");
    QTest::newRow("relative") << QStringLiteral("srv/Server") << QStringLiteral("/mnt/eu") << QStringLiteral("Local de Rede no Servidor");
    QTest::newRow("quote") << QStringLiteral("/mnt/srv") << QStringLiteral("/mnt/\"eu") << QStringLiteral("Local de Rede Neste Comp.:");
}

void TstRedeForms::tickNeedsWholePaths()
{
    QFETCH(QString, dir);
    QFETCH(QString, local);
    QFETCH(QString, campo);
    Rig r;
    QVERIFY(r.servidor(QStringLiteral("INSERT INTO \"GERAL\" VALUES ('/mnt/srv', '/mnt/eu', 0)")));
    r.rede.modo().CarregaConfigRede();
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    child<QLineEdit>(d, "TxtDirRede")->setText(dir);
    child<QLineEdit>(d, "TxtLocalRede")->setText(local);
    r.rig.dialogs.expectMessage(Dialogs::Answer::Ok, QLatin1Char('"') + campo + QLatin1Char('"'));
    auto *chk = child<QCheckBox>(d, "ChkCliente");
    // The click ticks the box first; the refusal has to take the tick back, and closing then
    // stores RedeOn as 0.
    chk->click();
    QVERIFY(!chk->isChecked());
    QVERIFY(r.rig.dialogs.done());
    QVERIFY(r.fecha());
    QCOMPARE(r.geral(QStringLiteral("RedeOn")).toInt(), 0);
}

// Only leaving client mode asks for a password: loadsAndStores ticks the box with none queued.
void TstRedeForms::untickNeedsRightFive()
{
    Rig r;
    QVERIFY(r.servidor(QStringLiteral("INSERT INTO \"GERAL\" VALUES ('/mnt/srv', '/mnt/eu', 1)")));
    r.rede.modo().CarregaConfigRede();
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    auto *chk = child<QCheckBox>(d, "ChkCliente");
    QVERIFY(chk->isChecked());
    // Refused: it stays ticked.
    r.windows.typing.push_back({});
    chk->click();
    QVERIFY(QTest::qWaitFor([&] { return r.windows.shown == 1; }, 2000));
    // The window is counted before its answer is handled, so this gives the refusal time to finish
    // before the box is looked at.
    QTest::qWait(50);
    QVERIFY(chk->isChecked());
    // Granted: unticked.
    r.windows.typing.push_back({QStringLiteral("ana"), QStringLiteral("x1")});
    chk->click();
    // Unticking happens after the password is accepted, not within click(), so both conditions are
    // waited for.
    QVERIFY(QTest::qWaitFor([&] { return r.windows.shown == 2 && !chk->isChecked(); }, 5000));
    QVERIFY(r.fecha());
    QCOMPARE(r.geral(QStringLiteral("RedeOn")).toInt(), 0);
    QVERIFY(!r.rede.modo().ModoCliente());
}

void TstRedeForms::helpLineWarnsOfFolderWithoutRedeCfg()
{
    Rig r;
    QVERIFY(r.servidor(QStringLiteral("INSERT INTO \"GERAL\" VALUES (NULL, NULL, 0)")));
    r.rede.modo().CarregaConfigRede();
    CadastroQDV *d = r.abre();
    QVERIFY(d);
    auto *dir = child<QLineEdit>(d, "TxtDirRede");
    auto *local = child<QLineEdit>(d, "TxtLocalRede");
    local->setText(QString());
    const QString semCfg = r.rig.dir.filePath(QStringLiteral("vazia"));
    QVERIFY(QDir().mkpath(semCfg));
    dir->setText(semCfg);
    // Setting the text from code does not emit editingFinished, which otherwise comes when the
    // user leaves the field or presses Enter.
    Q_EMIT dir->editingFinished();
    QVERIFY(d->ajuda().contains(QStringLiteral("não tem REDE.CFG")));
    // A folder with one (any case) gives no warning; stored either way.
    QFile f(QDir(semCfg).filePath(QStringLiteral("rede.cfg")));
    // An empty file will do, since only its presence matters to the warning.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Emptied so that the earlier warning cannot be taken for a new one.
    child<QLabel>(d, "LblAjuda")->clear();
    Q_EMIT dir->editingFinished();
    QVERIFY(!d->ajuda().contains(QStringLiteral("REDE.CFG")));
    QVERIFY(r.fecha());
    QCOMPARE(r.geral(QStringLiteral("Dir")).toString(), semCfg);
}

QTEST_MAIN(TstRedeForms)
#include "tst_rede_forms.moc"
