/*
 * Runs PageCommands on a temporary station and checks what each stored command leaves in the link
 * queue, the dialogs, the current page and the password session. initTestCase builds one set of
 * objects that the tests share, on a virtual clock and a fake serial port, so time passes only
 * when a test advances it. A test first scripts the operator's typing and dialog answers, then
 * runs an object by its number through executa, and finally compares the results. init empties the
 * queue and ends the session before each test, while cleanup fails a test that leaves scripted
 * answers unused.
 */
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "script/interpreter.h"
#include "script/pagecommands.h"
#include "script/windows.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"
#include "users/password.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

#include <qcoro/qcorotask.h>

namespace {

// A QStringList cannot hold std::nullopt, so this text marks a cancelled input box in the kinds
// table. kinds() converts it, which keeps a cancel distinct from an empty answer ("").
const QString Cancela = QStringLiteral("<cancela>");

// The password window as the operator uses it: each one takes the next
// line of typing (Enter after each text).
class TypedPasswords final : public UserAccess::Windows
{
public:
    std::deque<QStringList> typing;
    // Also counts windows for which no typing was prepared, so an unexpected password request
    // shows up in the tests that compare this number.
    int shown = 0;

    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override
    {
        ++shown;
        // With nothing prepared the window gets no keys and returns, which also avoids calling
        // front() on an empty deque.
        const QStringList keys = typing.empty() ? QStringList() : typing.front();
        if (!typing.empty())
            typing.pop_front();
        for (const QString &k : keys) {
            // The prompt may close before the line of typing is used up; the remaining keys are
            // then dropped.
            if (!prompt->aberta())
                break;
            co_await prompt->Enter(k);
        }
    }
    QCoro::Task<> mostraCadastro(UserRegistry *) override { co_return; }
};

// Builds the SQL for one controller, two pages, one tag, the user Ana with password "abc", and one
// object on page 1 per command to test. TipoComando selects the behaviour: 0 sends as stored, 1
// asks for the value, 2 asks for parameter and value, 3 changes page, 4 runs a script.
QString station()
{
    // The arg() call binds to this literal alone, before the concatenation, so the %1 markers of
    // the rows built below are not touched by the password hash.
    return QStringLiteral(
               "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
               "VALUES (1, 'Estacao Norte', 'B', '7391', 16, 16);\n"
               "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
               "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (1, 'Principal', 1, 1);\n"
               "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (2, 'Detalhe', 1, 1);\n"
               "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\") VALUES (1, 1, 1, 'Setpoint');\n"
               "INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", \"EnviarCmd\", \"ResetAvisos\", "
               "\"EditSenhas\", \"AcessoHist\") VALUES ('Ana', '%1', 0, 0, 1, 0, 0, 0);\n")
               .arg(PasswordHash::CodificaSenha(QStringLiteral("abc"))) +
           [] {
               struct C
               {
                   int no;
                   int kind;
                   const char *cmd;
                   const char *occ;
               };
               // Objects 15 to 18 are the failing cases: an empty script, a script without its
               // function lines, a page number with no record, and page 0.
               const C cs[] = {
                   {10, 0, "1,2,3,4", "Liga bomba"},
                   {11, 1, "1,2,5,0", ""},
                   {12, 2, "1,2,0,0", "Ajuste, noite"},
                   {13, 3, "2", ""},
                   {14, 4, "bloco_1\r\nfunção: comandos\r\ndelay(7)\r\nfim função\r\nfim bloco", ""},
                   {15, 4, "", ""},
                   {16, 4, "BLOCO_1 DELAY(7) FIM BLOCO", ""},
                   {17, 3, "9", ""},
                   {18, 3, "0", ""},
               };
               QString sql;
               for (const C &c : cs) {
                   sql += QStringLiteral("INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") "
                                         "VALUES (%1, 1, 2, 1, 1);\n")
                              .arg(c.no);
                   // The two texts go in through one arg() call, so a percent marker inside the
                   // command could not be replaced by the occurrence text. They are placed between
                   // apostrophes unchanged, so a row must not contain an apostrophe.
                   sql += QStringLiteral("INSERT INTO \"Comando\" (\"NoObjeto\", \"Tipo\", \"TipoComando\", \"Comando\", "
                                         "\"Ocorrencia\") VALUES (%1, 0, %2, '%3', '%4');\n")
                              .arg(c.no)
                              .arg(c.kind)
                              .arg(QString::fromUtf8(c.cmd), QString::fromUtf8(c.occ));
               }
               // An object whose command record is gone.
               sql += QStringLiteral("INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") "
                                     "VALUES (19, 1, 2, 1, 1);\n");
               return sql;
           }();
}

// Expected right after every command sent from a page, which is why the session tests look for a
// queue of exactly two entries.
const QString LeituraPagina = QStringLiteral("0,0,1,20,\"\",,,,,,,,,,,,,,,,,,,,");

// Builds the expected queue entry for a write. Commas separate the entry's fields, so cmd is given
// with slashes, and an occ that contains a comma must bring its own quotes.
QString envio(const QString &cmd, const QString &occ = {})
{
    return QStringLiteral("0,Fone,1,Tempo,Grava_E2P,\"%1\",,,,,,,,%2,,,,,,,,,,,,").arg(cmd, occ);
}

} // namespace

class TestPageCommands : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is destroyed last and the folder outlives the objects that use the
    // database in it.
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs m_dialogs;
    TypedPasswords m_senhas;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<Comunicacao> m_com;
    std::unique_ptr<UserAccess> m_access;
    ScriptWindows m_janelas;
    std::unique_ptr<ScriptInterpreter> m_interp;
    std::unique_ptr<PageCommands> m_cmds;
    // Counts the calls to the LimpaMarcaUltimaPagina hook installed in initTestCase.
    int m_marcasLimpas = 0;

    QStringList &fila() { return m_com->ciclo().List1; }
    // Blocks until the coroutine has finished, prompts included, so the caller can check the
    // results at once. Answers must therefore be scripted before the call.
    void executa(int objeto)
    {
        auto task = m_cmds->ExecutaComando(objeto);
        QCoro::waitFor(task);
    }
    // The third flag is the one that makes sending a command ask for a password. A QVERIFY that
    // fails here leaves only this helper, so the calling test goes on, already marked as failed.
    void flags(bool acesso3) { QVERIFY(m_access->gravaFlags({false, false, acesso3, false, false})); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = m_dir.path() + QStringLiteral("/st");
        QVERIFY(makeStation(folder, station()));
        m_principal = openPrincipal(m_clock, m_dialogs, folder);
        m_principal->ControladorAtual.moveFirst();
        m_com = std::make_unique<Comunicacao>(*m_principal, std::make_unique<FakeSerialPort>(m_clock));
        m_access = std::make_unique<UserAccess>(*m_principal);
        // Replaces the password windows with the scripted ones; m_senhas remains a member of this
        // class and is declared before m_access, so it outlives it.
        m_access->setWindows(&m_senhas);
        m_interp = std::make_unique<ScriptInterpreter>(*m_principal, m_com->ciclo(), m_janelas);
        m_cmds = std::make_unique<PageCommands>(*m_principal, m_com->ciclo(), *m_access, *m_interp);
        m_cmds->LimpaMarcaUltimaPagina = [this]() { ++m_marcasLimpas; };
    }

    void init()
    {
        fila().clear();
        m_access->CancelaSenha();
        m_senhas.typing.clear();
        m_senhas.shown = 0;
        // Writing the flags also undoes the direct UPDATE in flagsChangedOutsideTheProgramAskToo;
        // the test after it expects no password request.
        flags(false);
    }

    // A leftover answer means the command asked fewer questions than the test scripted.
    void cleanup()
    {
        QVERIFY(m_dialogs.done());
        QVERIFY(m_senhas.typing.empty());
    }

    // Goes in reverse order of construction: m_cmds was built from the interpreter, the access
    // object and the link, and those in turn from m_principal.
    void cleanupTestCase()
    {
        m_cmds.reset();
        m_interp.reset();
        m_access.reset();
        m_com.reset();
        m_principal.reset();
    }

    // The last field depends on the kind: object 10 gives its own page, "Principal", while page
    // move 13 with command "2" gives the target page, "Detalhe". Object 19 has no command record
    // and so yields no descriptor.
    void descriptor()
    {
        QCOMPARE(m_cmds->DescritorComando(10).value_or("none"),
                 QStringLiteral("10,1,\"Estacao Norte\",1,\"Setpoint\",0,\"1,2,3,4\",\"Principal\""));
        QCOMPARE(m_cmds->DescritorComando(13).value_or("none"),
                 QStringLiteral("13,1,\"Estacao Norte\",1,\"Setpoint\",3,\"2\",\"Detalhe\""));
        QVERIFY(!m_cmds->DescritorComando(19));
    }

    void kinds_data()
    {
        QTest::addColumn<int>("object");
        QTest::addColumn<QStringList>("answers"); // input boxes, in order
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("queue");
        QTest::newRow("send as stored") << 10 << QStringList() << QStringList()
                                        << QStringList{envio("1/2/3/4", "Liga bomba"), LeituraPagina};
        // The answer takes the place of the fourth number: "1,2,5,0" with 30 becomes 1/2/5/30.
        QTest::newRow("ask a value") << 11 << QStringList{"30"} << QStringList()
                                     << QStringList{envio("1/2/5/30"), LeituraPagina};
        QTest::newRow("ask a value, cancelled") << 11 << QStringList{Cancela} << QStringList() << QStringList();
        QTest::newRow("ask a value, empty") << 11 << QStringList{""} << QStringList() << QStringList();
        // Comma, slash and quote all have a role in the queue entry's format, so a value holding
        // one is refused with a message and nothing is queued.
        QTest::newRow("a value with a comma") << 11 << QStringList{"30,5"}
                                              << QStringList{"O valor não pode conter vírgula, barra ou aspas."}
                                              << QStringList();
        QTest::newRow("a value with a slash") << 11 << QStringList{"30/5"}
                                              << QStringList{"O valor não pode conter vírgula, barra ou aspas."}
                                              << QStringList();
        QTest::newRow("a value with a quote") << 11 << QStringList{"3\"0"}
                                              << QStringList{"O valor não pode conter vírgula, barra ou aspas."}
                                              << QStringList();
        // The first answer fills the third number and the second fills the fourth, so "1,2,0,0"
        // becomes 1/2/7/12. The occurrence text has a comma and is therefore expected in quotes.
        QTest::newRow("ask parameter and value") << 12 << QStringList{"7", "12"} << QStringList()
                                                 << QStringList{envio("1/2/7/12", "\"Ajuste, noite\""), LeituraPagina};
        QTest::newRow("empty parameter asks no value") << 12 << QStringList{""} << QStringList() << QStringList();
        // Only the line between the markers is queued, in upper case, and no page reading follows
        // it.
        QTest::newRow("script with its markers in lower case") << 14 << QStringList() << QStringList()
                                                               << QStringList{"DELAY(7)"};
        QTest::newRow("no script") << 15 << QStringList() << QStringList{"Não existe nenhum script para este comando!"}
                                   << QStringList();
        QTest::newRow("script without its markers")
            << 16 << QStringList()
            << QStringList{"Não existe nenhum script para este comando ou há algum erro de sintaxe!"} << QStringList();
        QTest::newRow("a command whose record is gone")
            << 19 << QStringList()
            << QStringList{"Este comando apresentou um erro imprevisto!\r\nRemova-o e configure-o novamente!"}
            << QStringList();
    }
    void kinds()
    {
        QFETCH(int, object);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, queue);
        // Answers and messages are scripted before the command runs, because executa returns only
        // after the dialogs have been dealt with.
        for (const QString &a : answers)
            m_dialogs.expectInput(a == Cancela ? std::nullopt : std::optional<QString>(a));
        for (const QString &m : messages)
            m_dialogs.expectMessage(Dialogs::Answer::Ok, m);
        executa(object);
        QCOMPARE(fila(), queue);
        QCOMPARE(m_senhas.shown, 0);
        QVERIFY(!m_access->SessaoAtiva);
    }

    void theValuePromptsNameTheirParameter()
    {
        // The list of shown dialogs keeps growing across tests, so the indexes below count from
        // its present size.
        const qsizetype before = m_dialogs.shown().size();
        m_dialogs.expectInput(QStringLiteral("30"));
        executa(11);
        m_dialogs.expectInput(QStringLiteral("7")).expectInput(QStringLiteral("8"));
        executa(12);
        const auto &s = m_dialogs.shown();
        QCOMPARE(s.size(), before + 3);
        QCOMPARE(s.at(before).text, QStringLiteral("Entre com o novo valor para \"Setpoint\" :"));
        // The 5 is the third number of the stored "1,2,5,0". Object 12 asks for that number
        // itself, so its titles carry none.
        QCOMPARE(s.at(before).title, QStringLiteral("Parâmetro 5"));
        QCOMPARE(s.at(before + 1).text, QStringLiteral("Entre com o parâmetro a ser alterado:"));
        QCOMPARE(s.at(before + 1).title, QStringLiteral("Parâmetro"));
        QCOMPARE(s.at(before + 2).text, QStringLiteral("Entre com o novo valor:"));
        QCOMPARE(s.at(before + 2).title, QStringLiteral("Parâmetro"));
    }

    void pageMoves()
    {
        flags(true); // page moves need no password
        m_marcasLimpas = 0;
        executa(13);
        QCOMPARE(m_principal->LabPag(), QStringLiteral("2"));
        QCOMPARE(m_principal->PaginaAtual.integer(QStringLiteral("NoPag")), 2);
        // A page that no longer exists, or page 0: nothing moves.
        executa(17);
        QCOMPARE(m_principal->LabPag(), QStringLiteral("2"));
        QCOMPARE(m_principal->PaginaAtual.integer(QStringLiteral("NoPag")), 2);
        executa(18);
        // The count covers the three runs since it was zeroed: two of them cleared the mark.
        QCOMPARE(m_marcasLimpas, 2);
        QCOMPARE(m_senhas.shown, 0);
        QVERIFY(fila().isEmpty());
        // init does not restore the page, so the shared state is put back on page 1 for the tests
        // that follow.
        m_principal->PaginaAtual.moveFirst();
        m_principal->setLabPag(QStringLiteral("1"));
    }

    void thePasswordSessionLastsAMinuteFromTheLastCommand()
    {
        flags(true);
        // The stored name is "Ana"; typing "ana" is accepted too.
        m_senhas.typing.push_back({QStringLiteral("ana"), QStringLiteral("abc")});
        executa(10);
        QCOMPARE(m_senhas.shown, 1);
        QVERIFY(m_access->SessaoAtiva);
        QCOMPARE(fila().size(), 2);
        fila().clear();
        // Half a minute later the session still holds, so the second command is sent without
        // another window.
        m_clock.advance(30000);
        executa(10);
        QCOMPARE(m_senhas.shown, 1);
        QCOMPARE(fila().size(), 2);
        fila().clear();
        // Now 61 seconds have passed since the second command, more than the minute allowed, and
        // the next one asks again.
        m_clock.advance(61000);
        QVERIFY(!m_access->SessaoAtiva);
        m_senhas.typing.push_back({QStringLiteral("ana"), QStringLiteral("abc")});
        executa(10);
        QCOMPARE(m_senhas.shown, 2);
        QCOMPARE(fila().size(), 2);
    }

    void aRefusedPasswordOrAnEmptyAnswerChangesNothing()
    {
        flags(true);
        m_senhas.typing.push_back({QStringLiteral("ana"), QStringLiteral("errada")});
        m_dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("senha incorreta"));
        executa(10);
        QVERIFY(fila().isEmpty());
        QVERIFY(!m_access->SessaoAtiva);
        // The right password alone does not leave a session open: with an empty value no command
        // is sent and SessaoAtiva stays false.
        m_senhas.typing.push_back({QStringLiteral("ana"), QStringLiteral("abc")});
        m_dialogs.expectInput(QString());
        executa(11);
        QVERIFY(fila().isEmpty());
        QVERIFY(!m_access->SessaoAtiva);
    }

    void flagsChangedOutsideTheProgramAskToo()
    {
        // acesso3 is written as 0, which would normally mean no password. Because the row was
        // changed without gravaFlags, ConfereAcessos fails and the command asks anyway.
        QVERIFY(m_principal->banco().exec(QStringLiteral("UPDATE Geral SET acesso3 = 0, Cas = 1")));
        QVERIFY(!m_access->ConfereAcessos());
        m_senhas.typing.push_back({QStringLiteral("ana"), QStringLiteral("abc")});
        executa(10);
        QCOMPARE(m_senhas.shown, 1);
        QCOMPARE(fila().size(), 2);
    }

    void withoutTheFlagNoPasswordAndNoSession()
    {
        executa(10);
        QCOMPARE(m_senhas.shown, 0);
        QVERIFY(!m_access->SessaoAtiva);
        QVERIFY(!m_principal->Timer9->isRunning());
        QCOMPARE(fila().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPageCommands)
#include "tst_pagecommands.moc"
