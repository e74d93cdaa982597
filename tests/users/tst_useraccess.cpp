/*
 * Tests password entry, sessions, option flags and the user window against a real station folder
 * with its own SQL database, but with scripted windows, scripted message boxes and a virtual
 * clock. A test calls open, queues the typing or actions it needs, then starts a request and waits
 * for its coroutine to end. UserAccess calls back into ScriptedWindows, which feeds the queued
 * text and records which windows came up and which captions they bore. Checks then read that
 * record, the public state of the access and registry objects, or the database itself. Typing and
 * expected messages must be queued before the request that consumes them.
 */
#include "core/database.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"
#include "users/password.h"
#include "users/registry.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <functional>

namespace {

// A marker compared as plain text, so it must never equal a name or password that a test wants
// typed.
const QString Esc = QStringLiteral("<esc>");

// The two windows as the operator uses them: each password window takes
// the next line of typing (Enter after each text; Esc cancels), and the
// user window runs the next scripted action.
class ScriptedWindows final : public UserAccess::Windows
{
public:
    // One list per password window, in opening order. An empty queue gives a window no keys, so
    // mostraSenha returns without an Enter or a cancel.
    std::deque<QStringList> typing;
    // One action per user window. The action receives the registry and can drive it as the
    // operator would; with none queued the window closes at once.
    std::deque<std::function<QCoro::Task<>(UserRegistry *)>> cadastro;
    // Window names in the order they opened, which lets a test prove that a window did not appear
    // as well as that it did.
    QStringList shown;
    QStringList captions; // LabDescr and mask at each Enter

    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override
    {
        shown << QStringLiteral("senha");
        // The list is copied before the pop, since the loop below can suspend in Enter and must
        // not refer to an element already removed from the queue.
        const QStringList keys = typing.empty() ? QStringList() : typing.front();
        if (!typing.empty())
            typing.pop_front();
        for (const QString &k : keys) {
            // An Enter may close the prompt, for example on a refusal. Keys left over are then
            // dropped and don't reach the next window.
            if (!prompt->aberta())
                break;
            // Recorded before the key is handled, so each entry describes the step that the key
            // answers. A masked password step gives "Senha:*", a plain name step "Nome:".
            captions << prompt->LabDescr() + (prompt->mascarado() ? QStringLiteral("*") : QString());
            if (k == Esc) {
                prompt->Cancela();
                break;
            }
            co_await prompt->Enter(k);
        }
    }
    QCoro::Task<> mostraCadastro(UserRegistry *registry) override
    {
        shown << QStringLiteral("cadastro");
        if (cadastro.empty())
            co_return;
        // Copied out before the pop so that the function object, with whatever its lambda
        // captured, stays alive until the coroutine it started has finished.
        auto action = cadastro.front();
        cadastro.pop_front();
        co_await action(registry);
    }
};

// Builds one INSERT for a user. The characters of rights map in order onto the six right columns,
// so "111101" clears the fifth, EditSenhas. A character other than 1 counts as 0, and the string
// needs exactly six to match the column list.
QString insertUser(const QString &name, const QString &password, const QString &rights)
{
    const QString hash = PasswordHash::CodificaSenha(password);
    QStringList flags;
    for (QChar c : rights)
        flags << (c == QLatin1Char('1') ? QStringLiteral("1") : QStringLiteral("0"));
    return QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", \"EnviarCmd\", "
                          "\"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") VALUES ('%1', '%2', %3);\n")
        .arg(name, hash, flags.join(QLatin1Char(',')));
}

QString storedField(Database &db, const QString &sql)
{
    QSqlQuery q(db.connection());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).toString();
}

} // namespace

// Station, access object and dialogs are shared members that open replaces, so tests stay
// independent as long as they call it first. The clock is not replaced: its time runs on from test
// to test, and only differences matter.
class TestUserAccess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    // Owned here through a raw pointer: open and cleanupTestCase delete it. It stays null until
    // the first open.
    ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<UserAccess> m_access;
    ScriptedWindows m_windows;
    // SQL that creates the two standard users, built once in initTestCase so that the password
    // hashes need not be computed again for each test.
    QString m_users;

    // Builds a fresh station from the given SQL; empty SQL leaves it without users. Returns false
    // if the station can't be made or its database isn't open, so callers wrap it in QVERIFY,
    // which leaves the test before the null pointers are used.
    bool open(const QString &sql)
    {
        // Torn down in reverse order of construction: the access object was built on the
        // principal, and the principal on the dialogs.
        m_access.reset();
        m_principal.reset();
        delete m_dialogs;
        m_dialogs = new ScriptedDialogs;
        m_windows = ScriptedWindows();
        // A random subfolder gives each call its own database, so rows written by one test can't
        // be seen by the next. The temporary directory removes them together at the end.
        const QString folder = m_dir.path() + QStringLiteral("/st%1").arg(QRandomGenerator::global()->generate());
        if (!makeStation(folder, sql))
            return false;
        m_principal = openPrincipal(m_clock, *m_dialogs, folder);
        m_access = std::make_unique<UserAccess>(*m_principal);
        m_access->setWindows(&m_windows);
        return m_principal->banco().isOpen();
    }

    // Runs a password request to its end and returns whether the right was granted. It overloads
    // the test slot of the same name; being outside the slots section, it is not run as a test.
    bool pedeSenha(int direito)
    {
        auto task = m_access->PedeSenha(direito);
        return QCoro::waitFor(task);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Ana holds every right; Bia every one but right 5.
        m_users = insertUser(QStringLiteral("Ana"), QStringLiteral("Segredo1"), QStringLiteral("111111"))
                  + insertUser(QStringLiteral("Bia"), QStringLiteral("abc"), QStringLiteral("111101"));
    }

    // QtTest runs this after each test function and each data row. The null check covers a run in
    // which no test has called open yet, such as passwordsAreSaltedHashes on its own.
    void cleanup()
    {
        if (m_dialogs)
            QVERIFY(m_dialogs->done());
    }

    void cleanupTestCase()
    {
        m_access.reset();
        m_principal.reset();
        delete m_dialogs;
    }

    // Rows for pedeSenha. direito counts from 1 in the order of the rights string, so 5 is
    // EditSenhas. nomeUsuario is the name as typed, while sessao is the spelling stored in the
    // table: typing "aNA" gives "aNA" and "Ana".
    void pedeSenha_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<int>("direito");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("nomeUsuario");
        QTest::addColumn<QString>("sessao");

        const QString none = QStringLiteral("(Não definido)");
        QTest::newRow("granted") << QStringList{"Ana", "Segredo1"} << 3 << true << "" << "Ana" << "Ana";
        QTest::newRow("name in another case") << QStringList{"aNA", "Segredo1"} << 5 << true << "" << "aNA" << "Ana";
        QTest::newRow("password in another case")
            << QStringList{"Ana", "segredo1"} << 3 << false << "senha incorreta" << "Ana" << none;
        QTest::newRow("unknown name") << QStringList{"Zé"} << 3 << false << "" << "" << none;
        // Only the name is typed, because a user who lacks the right is refused at that step,
        // before any password is asked for.
        QTest::newRow("no right") << QStringList{"Bia"} << 5 << false << "Acesso Negado!" << "Bia" << none;
        QTest::newRow("right held") << QStringList{"bia", "abc"} << 6 << true << "" << "bia" << "Bia";
        QTest::newRow("Esc at the name") << QStringList{Esc} << 3 << false << "" << "" << none;
        QTest::newRow("Esc at the password") << QStringList{"Ana", Esc} << 3 << false << "" << "Ana" << none;
        QTest::newRow("empty password") << QStringList{"Ana", ""} << 3 << false << "senha incorreta" << "Ana"
                                        << none;
    }

    void pedeSenha()
    {
        QFETCH(QStringList, typed);
        QFETCH(int, direito);
        QFETCH(bool, granted);
        QFETCH(QString, message);
        QFETCH(QString, nomeUsuario);
        QFETCH(QString, sessao);
        QVERIFY(open(m_users));
        m_windows.typing.push_back(typed);
        if (!message.isEmpty())
            m_dialogs->expectMessage(Dialogs::Answer::Ok, message);
        QCOMPARE(pedeSenha(direito), granted);
        QCOMPARE(m_access->NomeUsuario, nomeUsuario);
        QCOMPARE(m_principal->UsuarioSessao, sessao);
        QCOMPARE(m_windows.shown, QStringList{QStringLiteral("senha")});
        // The caption and the mask of each step.
        QCOMPARE(m_windows.captions.value(0), QStringLiteral("Nome:"));
        // A second caption exists only if the name step was passed and another key was queued. The
        // Esc at the password row qualifies too, since its caption is recorded before the cancel.
        if (typed.size() > 1 && !nomeUsuario.isEmpty() && message != QLatin1String("Acesso Negado!"))
            QCOMPARE(m_windows.captions.value(1), QStringLiteral("Senha:*"));
        if (!message.isEmpty())
            QCOMPARE(m_dialogs->shown().last().icon,
                     message == QLatin1String("senha incorreta") ? Dialogs::Icon::None : Dialogs::Icon::Exclamation);
    }

    // With an empty user table, entering any name leads to the user window. No action is queued
    // for it, so it closes without creating a user and the request is still refused.
    void noUserOpensTheUserWindow()
    {
        QVERIFY(open({}));
        m_windows.typing.push_back({QStringLiteral("qualquer")});
        QVERIFY(!pedeSenha(1));
        QCOMPARE(m_windows.shown, (QStringList{QStringLiteral("senha"), QStringLiteral("cadastro")}));
    }

    // Equal passwords must give different strings, so a check can't compare two fresh hashes; it
    // has to go through ConfereSenha, which is case-sensitive.
    void passwordsAreSaltedHashes()
    {
        const QString a = PasswordHash::CodificaSenha(QStringLiteral("mesma"));
        const QString b = PasswordHash::CodificaSenha(QStringLiteral("mesma"));
        QVERIFY(a.startsWith(QLatin1String("$argon2id$")));
        QVERIFY(a != b);
        QVERIFY(!a.contains(QLatin1String("mesma")));
        QVERIFY(PasswordHash::ConfereSenha(QStringLiteral("mesma"), a));
        QVERIFY(!PasswordHash::ConfereSenha(QStringLiteral("Mesma"), a));
        // A text that is not a hash string (a field written elsewhere) matches nothing.
        QVERIFY(!PasswordHash::ConfereSenha(QStringLiteral("mesma"), QStringLiteral("mesma")));
        QVERIFY(!PasswordHash::ConfereSenha(QString(), QString()));
    }

    void sessionLastsOneMinuteAfterTheLastCommand()
    {
        QVERIFY(open(m_users));
        m_windows.typing.push_back({QStringLiteral("Ana"), QStringLiteral("Segredo1")});
        QVERIFY(pedeSenha(3));
        m_access->RenovaSessao();
        m_clock.advance(30000);
        QVERIFY(m_access->SessaoAtiva);
        m_access->RenovaSessao(); // a second command restarts the minute
        // 59 s after the second command but 89 s after the first, so the session would be over by
        // now if the second call had not restarted the minute.
        m_clock.advance(59000);
        QVERIFY(m_access->SessaoAtiva);
        QCOMPARE(m_principal->UsuarioSessao, QStringLiteral("Ana"));
        // A password given while the session is open leaves its user.
        m_windows.typing.push_back({QStringLiteral("Bia"), QStringLiteral("abc")});
        QVERIFY(pedeSenha(3));
        QCOMPARE(m_principal->UsuarioSessao, QStringLiteral("Ana"));
        // Completes 60 s since the last RenovaSessao. The password accepted just before did not
        // extend the session.
        m_clock.advance(1000);
        QVERIFY(!m_access->SessaoAtiva);
        QCOMPARE(m_principal->UsuarioSessao, QStringLiteral("(Não definido)"));
    }

    void cancelaSenhaEndsTheSession()
    {
        QVERIFY(open(m_users));
        m_access->RenovaSessao();
        m_access->CancelaSenha();
        QVERIFY(!m_access->SessaoAtiva);
        QVERIFY(!m_principal->Timer9->isEnabled());
    }

    // flagsSql lists acesso1 to acesso5. writeCas chooses whether they are saved through
    // gravaFlags or written straight to the table. flag counts from 1, so flag 4 is the fourth
    // value. In the last row flag 4 is clear, yet the password is asked for because the check
    // value no longer matches.
    void guard_data()
    {
        QTest::addColumn<QString>("flagsSql");
        QTest::addColumn<bool>("writeCas");
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("asks");

        QTest::newRow("flag clear") << "0,0,0,0,0" << true << 4 << false;
        QTest::newRow("flag set") << "0,0,0,1,0" << true << 4 << true;
        QTest::newRow("another flag set") << "1,0,0,0,0" << true << 4 << false;
        QTest::newRow("flags changed outside") << "0,1,0,0,0" << false << 4 << true;
    }

    void guard()
    {
        QFETCH(QString, flagsSql);
        QFETCH(bool, writeCas);
        QFETCH(int, flag);
        QFETCH(bool, asks);
        QVERIFY(open(m_users));
        // Saves a known all-clear set with its matching check value first, so that the direct
        // UPDATE below leaves a stale one behind.
        QVERIFY(m_access->gravaFlags({false, false, false, false, false}));
        QVERIFY(m_access->ConfereAcessos());
        const QStringList v = flagsSql.split(QLatin1Char(','));
        std::array<bool, 5> f{};
        for (int i = 0; i < 5; ++i)
            f[size_t(i)] = v[i] == QLatin1String("1");
        if (writeCas) {
            QVERIFY(m_access->gravaFlags(f));
        } else {
            // Another program sets a flag and leaves Cas as it was.
            QVERIFY(m_principal->banco().exec(QStringLiteral("UPDATE Geral SET acesso1=?, acesso2=?, acesso3=?, "
                                                             "acesso4=?, acesso5=?"),
                                              {int(f[0]), int(f[1]), int(f[2]), int(f[3]), int(f[4])}));
            QVERIFY(!m_access->ConfereAcessos());
        }
        // If a password is asked for, Esc refuses it and Autoriza gives false; if not, this entry
        // stays unused and Autoriza gives true. The result is therefore the opposite of asks.
        m_windows.typing.push_back({Esc});
        auto task = m_access->Autoriza(4, flag);
        QCOMPARE(QCoro::waitFor(task), !asks);
        QCOMPARE(m_windows.shown.size(), asks ? 1 : 0);
    }

    // A station as it is made holds flags whose check value matches, so
    // nothing asks for a password until the flags say so.
    void aNewStationsFlagsMatchTheirCheckValue()
    {
        QVERIFY(open({}));
        QVERIFY(m_access->ConfereAcessos());
        auto task = m_access->Autoriza(3, 3);
        QVERIFY(QCoro::waitFor(task));
        QCOMPARE(m_windows.shown.size(), 0);
    }

    // Walks the 32 combinations of five flags, one bit per flag; bits 5, for instance, sets flags
    // 0 and 2. The set drops duplicates, so a size of 32 proves that no two combinations share a
    // check value. A shared value would let a direct change between them pass ConfereAcessos.
    void casDiffersForEveryFlagSet()
    {
        QSet<int> seen;
        for (int bits = 0; bits < 32; ++bits) {
            std::array<bool, 5> f{};
            for (int i = 0; i < 5; ++i)
                f[size_t(i)] = bits & (1 << i);
            seen.insert(UserAccess::Cas(f));
        }
        QCOMPARE(seen.size(), 32);
    }

    // Follows one button, CmdNovo, through its steps: start, name, password, confirmation, rights.
    // Its caption shows the current step, and each click hands over the text of the single input
    // field.
    void creatingAUser()
    {
        QVERIFY(open({}));
        UserRegistry r(*m_access);
        r.abre();
        QCOMPARE(r.TxtNome, QString());
        QCOMPARE(r.CmdNovo, QStringLiteral("Cadastrar Novo"));
        const auto click = [&r](const QString &t) {
            auto task = r.CmdNovo_Click(t);
            QCoro::waitFor(task);
        };
        click({});
        QCOMPARE(r.CmdNovo, QStringLiteral("Adicionar Nome"));
        QVERIFY(!r.CmdAnteriorHabilitado);
        QVERIFY(!r.CmdRetirarHabilitado);
        QCOMPARE(r.Direitos, (std::array<bool, 6>{true, true, true, true, true, true}));
        click({}); // an empty name does nothing
        QCOMPARE(r.CmdNovo, QStringLiteral("Adicionar Nome"));
        click(QStringLiteral("Carla"));
        QCOMPARE(r.CmdNovo, QStringLiteral("Adicionar Senha"));
        QCOMPARE(r.Label1, QStringLiteral("Senha:"));
        QVERIFY(r.TxtNomeMascarado);
        click(QStringLiteral("pw1"));
        QCOMPARE(r.CmdNovo, QStringLiteral("Confirmar Senha"));
        QCOMPARE(r.Label1, QStringLiteral("Confirma:"));
        // An empty confirmation is ignored like an empty name; it does not count as a mismatch,
        // which would abandon the new user.
        click({});
        QCOMPARE(r.CmdNovo, QStringLiteral("Confirmar Senha"));
        click(QStringLiteral("pw1"));
        QCOMPARE(r.CmdNovo, QStringLiteral("Concluir"));
        QCOMPARE(r.Label1, QStringLiteral("Selecione os locais permitidos"));
        QVERIFY(!r.TxtNomeHabilitado);
        // Rights start out granted and can be cleared at this last step. Index 4 is right 5,
        // EditSenhas.
        r.setDireito(4, false);
        click({});
        QCOMPARE(r.CmdNovo, QStringLiteral("Cadastrar Novo"));
        QCOMPARE(r.Label1, QStringLiteral("Nome:"));
        QVERIFY(!r.TxtNomeMascarado);
        QVERIFY(r.TxtNomeHabilitado);
        QCOMPARE(r.TxtNome, QStringLiteral("Carla"));
        QCOMPARE(r.usuarios(), 1);

        Database &db = m_principal->banco();
        const QString stored = storedField(db, QStringLiteral("SELECT Senha FROM Senha WHERE Nome='Carla'"));
        QVERIFY(stored != QLatin1String("pw1"));
        QVERIFY(PasswordHash::ConfereSenha(QStringLiteral("pw1"), stored));
        // In SQL the || operator joins text, so "01" means EditSenhas is 0 and EditTela is 1.
        QCOMPARE(storedField(db, QStringLiteral("SELECT EditSenhas || EditTela FROM Senha")), QStringLiteral("01"));

        // The new user is asked for by the password window.
        m_windows.typing.push_back({QStringLiteral("carla"), QStringLiteral("pw1")});
        QVERIFY(pedeSenha(1));
        m_windows.typing.push_back({QStringLiteral("carla")});
        m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acesso Negado!"));
        QVERIFY(!pedeSenha(5));
    }

    // The three clicks start a new user, give the name and give the password; the fourth gives a
    // different confirmation. The registry must drop the entry and return to browsing at the first
    // user, with the table still holding its two rows.
    void mismatchedConfirmationStoresNothing()
    {
        QVERIFY(open(m_users));
        UserRegistry r(*m_access);
        r.abre();
        for (const QString &t : {QString(), QStringLiteral("Davi"), QStringLiteral("um")}) {
            auto task = r.CmdNovo_Click(t);
            QCoro::waitFor(task);
        }
        m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Confirmação incorreta!"));
        auto task = r.CmdNovo_Click(QStringLiteral("dois"));
        QCoro::waitFor(task);
        QCOMPARE(r.passo(), UserRegistry::Passo::Navegando);
        QCOMPARE(r.CmdNovo, QStringLiteral("Cadastrar Novo"));
        QCOMPARE(r.TxtNome, QStringLiteral("Ana"));
        QCOMPARE(storedField(m_principal->banco(), QStringLiteral("SELECT COUNT(*) FROM Senha")), QStringLiteral("2"));
        r.cancelar();
        QCOMPARE(storedField(m_principal->banco(), QStringLiteral("SELECT COUNT(*) FROM Senha WHERE Nome='Davi'")),
                 QStringLiteral("0"));
    }

    void browsingAndRemoving()
    {
        QVERIFY(open(m_users));
        UserRegistry r(*m_access);
        r.abre();
        QCOMPARE(r.TxtNome, QStringLiteral("Ana"));
        // Moving back from the first user stays there, just as moving on from the last one does
        // further down.
        r.anterior();
        QCOMPARE(r.TxtNome, QStringLiteral("Ana"));
        r.proximo();
        QCOMPARE(r.TxtNome, QStringLiteral("Bia"));
        QCOMPARE(r.Direitos[4], false);
        // Rights changed on screen for an existing user are not saved.
        r.setDireito(4, true);
        r.proximo();
        QCOMPARE(r.TxtNome, QStringLiteral("Bia"));
        // Going to the other user and back makes the registry show the stored rights again, which
        // reveals that the change on screen was not kept.
        r.anterior();
        r.proximo();
        QCOMPARE(r.Direitos[4], false);
        // Removing the user on display moves to a remaining one; removing the last leaves an empty
        // name and a count of zero.
        r.retirar();
        QCOMPARE(r.TxtNome, QStringLiteral("Ana"));
        r.retirar();
        QCOMPARE(r.TxtNome, QString());
        QCOMPARE(r.usuarios(), 0);
        // With the last user gone the next prompt opens the user window.
        m_windows.typing.push_back({QStringLiteral("Ana")});
        QVERIFY(!pedeSenha(3));
        QCOMPARE(m_windows.shown.last(), QStringLiteral("cadastro"));
    }

    // Option flags, unlike rights changed on screen, are saved by ok together with a matching
    // check value, and dropped by cancelar. setAcesso counts from 0, so 2 and 4 are the third and
    // fifth flags.
    void okStoresTheFlags()
    {
        QVERIFY(open(m_users));
        {
            UserRegistry r(*m_access);
            r.abre();
            r.setAcesso(2, true);
            r.setAcesso(4, true);
            r.ok();
            QVERIFY(r.fechada());
        }
        QCOMPARE(m_access->flags(), (std::array<bool, 5>{false, false, true, false, true}));
        QVERIFY(m_access->ConfereAcessos());
        {
            // A new registry must load the flags from what was saved, not from the first object,
            // which is already destroyed.
            UserRegistry r(*m_access);
            r.abre();
            QCOMPARE(r.Acessos, (std::array<bool, 5>{false, false, true, false, true}));
            r.setAcesso(2, false);
            r.cancelar();
        }
        QCOMPARE(m_access->flags()[2], true);
    }

    // Bia lacks right 5 and is stopped at her name, so the user window must not appear. Ana holds
    // it and, after her password, gets the window.
    void cadastrarUsuariosAsksRightFive()
    {
        QVERIFY(open(m_users));
        m_windows.typing.push_back({QStringLiteral("Bia")});
        m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acesso Negado!"));
        auto t1 = m_access->CadastrarUsuarios();
        QCoro::waitFor(t1);
        QCOMPARE(m_windows.shown, QStringList{QStringLiteral("senha")});
        m_windows.typing.push_back({QStringLiteral("Ana"), QStringLiteral("Segredo1")});
        auto t2 = m_access->CadastrarUsuarios();
        QCoro::waitFor(t2);
        QCOMPARE(m_windows.shown.last(), QStringLiteral("cadastro"));
    }
};

// Runs on a core application without a window system, which suffices because the windows are
// scripted. The include below is needed because a Q_OBJECT class defined in a .cpp file has its
// moc output compiled in with it.
QTEST_GUILESS_MAIN(TestUserAccess)
#include "tst_useraccess.moc"
