/*
 * Drives the command window's state on a real station database, with doubles for the serial port,
 * the clock, the dialogs and the password window. Rig writes the station by SQL, opens the engine
 * on it and joins link, protocol, cycle, access and list. A test then presses rows or edits
 * entries and reads the outcome from the cycle's List1, the list's fields or a second list opened
 * on the same records. Prompts and passwords must be queued before the call that asks for them,
 * and presses and tab changes are tasks that need the event loop to finish.
 */
#include "tools/commandlist.h"

#include "core/helpers.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"
#include "users/password.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

namespace {

// The password window: each showing takes the next typing (name, then
// password); with none left it is closed without an answer.
class Senhas final : public UserAccess::Windows
{
public:
    std::deque<QStringList> typing;
    // Counts the showings closed without an answer too.
    int shown = 0;
    QList<int> rights;

    QCoro::Task<> mostraSenha(PasswordPrompt *prompt) override
    {
        ++shown;
        // Copied, not referenced, because the entry is removed from the queue before its keys are
        // used.
        const QStringList keys = typing.empty() ? QStringList() : typing.front();
        if (!typing.empty())
            typing.pop_front();
        for (const QString &k : keys) {
            // An earlier key may have closed the window; the rest of the typing then has nowhere
            // to go.
            if (!prompt->aberta())
                break;
            // Awaited one by one, so the name is fully handled before the password is entered.
            co_await prompt->Enter(k);
        }
    }
    QCoro::Task<> mostraCadastro(UserRegistry *) override { co_return; }
};

// Controller 1 on the page shown, with the commands given as
// (description, command, occurrence) rows.
struct Rig
{
    // Members are destroyed in reverse order, so the list goes before the cycle, link and engine
    // it was built on, and the temporary folder is removed last.
    QTemporaryDir tmp;
    QString dir;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    FakeSerialPort port{clock};
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<Protocolo> protocolo;
    std::unique_ptr<ReadingsStore> store;
    std::unique_ptr<Ciclo> ciclo;
    std::unique_ptr<UserAccess> acessos;
    Senhas senhas;
    std::unique_ptr<CommandList> lista;

    // False when the station cannot be built or the list cannot be opened, so tests wrap the call
    // in QVERIFY.
    bool make(const QList<QStringList> &commands, const QString &extraSql = {})
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        // Controller 2 and its command "de outro" are there to be left out: the lists compared in
        // the tests hold only the commands of controller 1.
        QString sql = QStringLiteral(
            "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") VALUES (1, 'Poço 1', 'A', '1');\n"
            "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") VALUES (2, 'Outro', 'B', '1');\n"
            "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (1, 0, 2, 0);\n"
            "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (2, 0, 2, 0);\n"
            "INSERT INTO \"Pagina\" (\"descr\", \"NoQDV\") VALUES ('P', 1);\n"
            "INSERT INTO \"CmdGeral\" (\"NoQDV\", \"Descrição\", \"Comando\") VALUES (2, 'de outro', '1,1,1,1');\n");
        for (const QStringList &c : commands) {
            // Makes an SQL literal: a null text becomes NULL, an empty one stays '', and
            // apostrophes are doubled. Null and empty thus stay different in the database.
            const auto q = [](const QString &t) {
                return t.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + QString(t).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            };
            // arg() with three texts replaces them in one pass, so a percent sign in a command is
            // not taken for a place marker. A row without a third item stores a NULL occurrence.
            sql += QStringLiteral("INSERT INTO \"CmdGeral\" (\"NoQDV\", \"Descrição\", \"Comando\", \"Ocorrencia\") "
                                  "VALUES (1, %1, %2, %3);\n")
                       .arg(q(c.value(0)), q(c.value(1)), q(c.size() > 2 ? c.at(2) : QString()));
        }
        // The one user the tests log in with. The password is stored in its coded form, and of the
        // rights only EditTela and EnviarCmd are set, enough for the guarded tab and for sending.
        sql += QStringLiteral("INSERT INTO \"Senha\" (\"Nome\", \"Senha\", \"EditTela\", \"EditHist\", \"EnviarCmd\", "
                              "\"ResetAvisos\", \"EditSenhas\", \"AcessoHist\") VALUES ('Ana', '%1', 1, 0, 1, 0, 0, 0);\n")
                   .arg(PasswordHash::CodificaSenha(QStringLiteral("Segredo1")));
        // Comes last, so that a trigger given here does not act on the rows inserted above;
        // failedStoreSaysSo() depends on it.
        sql += extraSql;
        if (!makeStation(dir, sql))
            return false;
        principal = openPrincipal(clock, dialogs, dir);
        // The shared record set is put on controller 1 before the list is built and opened.
        principal->ControladorAtual.findFirst([](const RecordSet &r) { return r.integer(QStringLiteral("QDV.NoQDV")) == 1; });
        link = std::make_unique<SerialLink>(clock, port, dialogs, principal->panels());
        protocolo = std::make_unique<Protocolo>(*link);
        store = std::make_unique<ReadingsStore>(*principal);
        ciclo = std::make_unique<Ciclo>(*principal, *link, *protocolo, *store);
        acessos = std::make_unique<UserAccess>(*principal);
        acessos->setWindows(&senhas);
        // Starts with all guards off. The flags are written through acessos because a change made
        // directly in the database makes a press ask for the password, as guards() shows.
        acessos->gravaFlags({false, false, false, false, false});
        lista = std::make_unique<CommandList>(*principal, *ciclo, *acessos);
        return lista->Abre();
    }
    // Runs the event loop until the task ends (the password check runs on
    // a worker thread).
    static bool espera(QCoro::Task<> t)
    {
        // After 20 seconds the wait gives up and returns false, so a task that never ends fails
        // its test and does not hang it.
        QDeadlineTimer limite(20000);
        while (!t.isReady() && !limite.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return t.isReady();
    }
    // Presses row r and waits for the press to end.
    bool pressiona(int row)
    {
        return espera(lista->Pressiona(row));
    }
    bool mostraAba(int tab)
    {
        return espera(lista->MostraAba(tab));
    }
    static QString pedido(const QString &comando, const QString &oco = {})
    {
        // The request expected for a press. The command is quoted, as it holds commas, and is the
        // sixth field; the eight commas after it make oco the fourteenth. oco is not quoted here,
        // so it must be given without commas.
        return QStringLiteral("0,Fone,1,Tempo,Grava_E2P,\"") + comando + QStringLiteral("\",,,,,,,,") + oco +
               QString(12, QLatin1Char(','));
    }
};

// The title expected on each input box a press opens.
const QString Titulo = QStringLiteral("Comando Y,Z,T,W");

} // namespace

// Each test makes its own Rig, so no record, queued request or session carries over to the next.
class TestCommandList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingShowsTheControllersCommands()
    {
        Rig r;
        QVERIFY(r.make({{"Liga bomba", "1,2,3,4"}, {QString(), "1,2,3,5"}, {"Desliga", "1,2,3,6"}}));
        QCOMPARE(r.lista->Lista, QStringList({"Liga bomba", "", "Desliga"}));
        // The upper limit is the number of commands less the 12 rows, plus 1, and never below 1:
        // three commands give 1, fifteen give 4.
        QCOMPARE(r.lista->ScrollMin, 1);
        QCOMPARE(r.lista->ScrollMax, 1);
        QCOMPARE(r.lista->Linhas[0].descricao, QStringLiteral("Liga bomba"));
        QCOMPARE(r.lista->Linhas[0].numero, QStringLiteral("1"));
        // A command with a NULL description still takes its row, enabled and numbered but with an
        // empty text.
        QVERIFY(r.lista->Linhas[1].habilitada);
        QVERIFY(r.lista->Linhas[1].descricao.isEmpty());
        QCOMPARE(r.lista->Linhas[2].numero, QStringLiteral("3"));
        // Rows past the last command are disabled and cleared.
        for (int i = 3; i < 12; ++i) {
            QVERIFY(!r.lista->Linhas[size_t(i)].habilitada);
            QVERIFY(r.lista->Linhas[size_t(i)].numero.isEmpty());
            QVERIFY(r.lista->Linhas[size_t(i)].descricao.isEmpty());
        }
        // The hint is the bare command here; when there is an occurrence it follows after " - ",
        // as in addUpdateRemove().
        QCOMPARE(r.lista->Linhas[0].dica, QStringLiteral("1,2,3,4"));
        QCOMPARE(r.lista->Botao, QStringLiteral("Adicionar"));
    }

    void pressing_data()
    {
        QTest::addColumn<QString>("comando");
        QTest::addColumn<QStringList>("answers"); // "<cancel>" cancels; "!" before a prompt: "Valor inválido!" follows
        QTest::addColumn<QStringList>("prompts");
        QTest::addColumn<QString>("sent"); // empty: nothing queued
        QTest::addColumn<bool>("invalid");
        // T and W are asked for in turn and replaced by the answers: 15 and 30 turn 1,2,T,W into
        // 1,2,15,30.
        QTest::newRow("1,2,T,W") << "1,2,T,W" << QStringList{"15", "30"}
                                 << QStringList{"Entre com o valor de T (Parâmetro de 1 a n)",
                                                "Entre com um novo valor de W (Bomba)"}
                                 << "1,2,15,30" << false;
        // Four fields are required; with three the command is refused before anything is asked.
        QTest::newRow("1,2,3") << "1,2,3" << QStringList{} << QStringList{} << "" << true;
        // Cancelling any prompt drops the whole command, including the 15 already given for T.
        QTest::newRow("cancel at W") << "1,2,T,W" << QStringList{"15", "<cancel>"}
                                     << QStringList{"Entre com o valor de T", "Entre com um novo valor de W"} << ""
                                     << false;
        // A blank answer counts as cancelling: no error message and no second prompt.
        QTest::newRow("empty at W") << "1,2,T,W" << QStringList{"15", "  "}
                                    << QStringList{"Entre com o valor de T", "Entre com um novo valor de W"} << ""
                                    << false;
        // Letters are taken in either case. The double looks for the expected text within the
        // prompt, so other rows can give just its beginning.
        QTest::newRow("y,z,5,6") << "y,z,5,6" << QStringList{"1", "2"}
                                 << QStringList{"Entre com o Valor de Y (1 para escrever)",
                                                "Entre com o Valor de Z (2 para escrever ou ler nos parâmetros)"}
                                 << "1,2,5,6" << false;
        QTest::newRow("1,2,X,4") << "1,2,X,4" << QStringList{} << QStringList{} << "" << true;
        // A letter is valid only in its own place: W stands for the fourth field, not the third.
        QTest::newRow("W in T's place") << "1,2,W,4" << QStringList{} << QStringList{} << "" << true;
        // A number followed by letters is refused whole; its leading 12 is not used.
        QTest::newRow("12abc") << "1,2,12abc,4" << QStringList{} << QStringList{} << "" << true;
        QTest::newRow("empty fields are 0") << "1,2,, " << QStringList{} << QStringList{} << "1,2,0,0" << false;
        // Fields are trimmed and rewritten as plain numbers, so 015 is sent as 15 and 4.50 as 4.5.
        QTest::newRow("blanks and numbers") << " 1 , 2 ,015,4.50" << QStringList{} << QStringList{} << "1,2,15,4.5"
                                            << false;
        // A bad answer brings the message and then the same prompt again. A decimal comma is
        // accepted but sent as a point, because a comma would split the command into five fields.
        QTest::newRow("bad answer") << "1,2,15,W" << QStringList{"!abc", "12,5"}
                                    << QStringList{"Entre com um novo valor de W", "Entre com um novo valor de W"}
                                    << "1,2,15,12.5" << false;
        QTest::newRow("answer with a comma only") << "1,2,15,W" << QStringList{"!,", "<cancel>"}
                                                  << QStringList{"Entre com um novo valor de W",
                                                                 "Entre com um novo valor de W"}
                                                  << "" << false;
    }
    void pressing()
    {
        QFETCH(QString, comando);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, prompts);
        QFETCH(QString, sent);
        QFETCH(bool, invalid);
        Rig r;
        QVERIFY(r.make({{"Bomba", comando}}));
        // Refused commands show this one message and ask for nothing, which is why their rows have
        // no answers.
        if (invalid)
            r.dialogs.expectMessage(Dialogs::Answer::Ok,
                                    QStringLiteral("Comando inválido!\r\nVerifique o Manual do Usuário\r\n"
                                                   "do QDV para maiores detalhes.\r\n"));
        // The answers are queued in the order they will be asked for, each "!" answer followed at
        // once by its error message, since the double serves them strictly in turn.
        for (int i = 0; i < answers.size(); ++i) {
            QString a = answers.at(i);
            if (a == QLatin1String("<cancel>")) {
                r.dialogs.expectInput(std::nullopt, prompts.at(i));
                continue;
            }
            const bool bad = a.startsWith(QLatin1Char('!'));
            r.dialogs.expectInput(bad ? a.mid(1) : a, prompts.at(i));
            if (bad)
                r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Valor inválido!"));
        }
        QVERIFY(r.pressiona(0));
        // An answer left over would mean that a prompt was not shown.
        QVERIFY(r.dialogs.done());
        // expectInput() takes no title, so the titles are checked afterwards from what was shown.
        for (const auto &s : r.dialogs.shown())
            if (s.kind == QLatin1String("input"))
                QCOMPARE(s.title, Titulo);
        QCOMPARE(r.ciclo->List1, sent.isEmpty() ? QStringList() : QStringList{Rig::pedido(sent)});
    }

    void fifteenCommandsScroll()
    {
        QList<QStringList> cmds;
        // The third number repeats the command's position, so a request tells which command was
        // sent.
        for (int i = 1; i <= 15; ++i)
            cmds << QStringList{QStringLiteral("C%1").arg(i), QStringLiteral("1,2,%1,1").arg(i)};
        Rig r;
        QVERIFY(r.make(cmds));
        QCOMPARE(r.lista->ScrollMax, 4);
        // With the scroll at 4 the first row shows command 4 and the twelfth shows command 15.
        r.lista->setScroll(4);
        for (int row = 0; row < 12; ++row) {
            QCOMPARE(r.lista->Linhas[size_t(row)].numero, QString::number(row + 4));
            QCOMPARE(r.lista->Linhas[size_t(row)].descricao, QStringLiteral("C%1").arg(row + 4));
        }
        // The row pressed counts from the scroll position: row 0 now sends command 4, not command
        // 1.
        QVERIFY(r.pressiona(0));
        QCOMPARE(r.ciclo->List1, QStringList{Rig::pedido(QStringLiteral("1,2,4,1"))});
        // The scroll value stays within the range when commands go.
        r.lista->Clica(14);
        r.lista->Remover();
        r.lista->Clica(13);
        r.lista->Remover();
        // Thirteen commands are left, so the limit is 13 - 12 + 1 = 2. The scroll is pulled back
        // from 4 to 2, and row 11 shows command 13.
        QCOMPARE(r.lista->ScrollMax, 2);
        QCOMPARE(r.lista->Scroll, 2);
        QCOMPARE(r.lista->Linhas[11].descricao, QStringLiteral("C13"));
    }

    // A button sends its own row's command, even when another row has the
    // same description.
    void sameDescriptions()
    {
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}, {"Bomba", "1,2,3,9"}}));
        // The two rows differ only in the command, so looking the record up by its description
        // would send 1,2,3,4.
        QVERIFY(r.pressiona(1));
        QCOMPARE(r.ciclo->List1, QStringList{Rig::pedido(QStringLiteral("1,2,3,9"))});
    }

    void queuedBehindTheNext()
    {
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}}));
        // With entries waiting, the request goes in at index 1: "a" keeps the head, while "b" and
        // "c" move back. The clock setting's request goes to the end instead.
        r.ciclo->List1 << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral("c");
        QVERIFY(r.pressiona(0));
        QCOMPARE(r.ciclo->List1.size(), 4);
        QCOMPARE(r.ciclo->List1.at(1), Rig::pedido(QStringLiteral("1,2,3,4")));
    }

    void occurrenceField_data()
    {
        // A comma in the occurrence must not split the field, and double quotes inside it become
        // apostrophes, as they would end the quoted field. NULL gives an empty field.
        QTest::addColumn<QString>("oco");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Bomba ligada" << "Bomba ligada";
        QTest::newRow("comma") << "Bomba 1, ligada" << "Bomba 1, ligada";
        QTest::newRow("quotes and comma") << "Bomba \"A\", ligada" << "Bomba 'A', ligada";
        QTest::newRow("null") << QString() << "";
    }
    void occurrenceField()
    {
        QFETCH(QString, oco);
        QFETCH(QString, field);
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4", oco}}));
        QVERIFY(r.pressiona(0));
        QCOMPARE(r.ciclo->List1.size(), 1);
        const QString p = r.ciclo->List1.first();
        // Fields are counted from 1. The command in field 6 must come back whole despite its own
        // commas.
        QCOMPARE(CampoCsv(p, 14), field);
        QCOMPARE(CampoCsv(p, 6), QStringLiteral("1,2,3,4"));
        QCOMPARE(CampoCsv(p, 5), QStringLiteral("Grava_E2P"));
        QCOMPARE(CampoCsv(p, 3), QStringLiteral("1"));
    }

    void guards_data()
    {
        QTest::addColumn<bool>("acesso3");
        QTest::addColumn<bool>("casOk");
        QTest::addColumn<bool>("sessao");
        QTest::addColumn<QStringList>("typing"); // empty: refused
        // asked is how many times the password window must appear during the press.
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("sessionAfter");
        QTest::newRow("no flag") << false << true << false << QStringList{} << 0 << true << false;
        QTest::newRow("flag, refused") << true << true << false << QStringList{} << 1 << false << false;
        QTest::newRow("flag, granted") << true << true << false << QStringList{"Ana", "Segredo1"} << 1 << true << true;
        // A session already open answers for the password, so nothing is asked.
        QTest::newRow("flag, session open") << true << true << true << QStringList{} << 0 << true << true;
        QTest::newRow("flags changed outside, refused") << false << false << false << QStringList{} << 1 << false
                                                        << false;
        // After a change made outside, the right password lets the command go but opens no
        // session, unlike the ordinary grant above.
        QTest::newRow("flags changed outside, granted") << false << false << false << QStringList{"Ana", "Segredo1"}
                                                        << 1 << true << false;
    }
    void guards()
    {
        QFETCH(bool, acesso3);
        QFETCH(bool, casOk);
        QFETCH(bool, sessao);
        QFETCH(QStringList, typing);
        QFETCH(int, asked);
        QFETCH(bool, sent);
        QFETCH(bool, sessionAfter);
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}}));
        // The third flag is the one that guards sending.
        r.acessos->gravaFlags({false, false, acesso3, false, false});
        // Written by SQL and so behind the back of acessos. The column is not the one that guards
        // sending, yet the press must still ask.
        if (!casOk)
            QVERIFY(r.principal->banco().exec(QStringLiteral("UPDATE Geral SET acesso2=1")));
        if (sessao)
            r.acessos->RenovaSessao();
        // Stopped so that the check at the end sees only what the press did: Timer9 must run again
        // exactly when a session is active, also when that session was open before.
        r.principal->Timer9->stop();
        // Without typing but with a showing expected, an empty entry is queued: the window opens
        // and closes with no answer, which is a refusal.
        if (!typing.isEmpty())
            r.senhas.typing.push_back(typing);
        else if (asked)
            r.senhas.typing.push_back({});
        QVERIFY(r.pressiona(0));
        QCOMPARE(r.senhas.shown, asked);
        QCOMPARE(r.ciclo->List1.size(), sent ? 1 : 0);
        QCOMPARE(r.acessos->SessaoAtiva, sessionAfter);
        QCOMPARE(r.principal->Timer9->isRunning(), sessionAfter);
    }

    // ---- Configuration tab ----

    void configurationNeedsItsGuard_data()
    {
        QTest::addColumn<bool>("acesso1");
        QTest::addColumn<QStringList>("typing");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no flag") << false << QStringList{} << true;
        QTest::newRow("flag, refused") << true << QStringList{} << false;
        QTest::newRow("flag, granted") << true << QStringList{"Ana", "Segredo1"} << true;
    }
    void configurationNeedsItsGuard()
    {
        QFETCH(bool, acesso1);
        QFETCH(QStringList, typing);
        QFETCH(bool, enabled);
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}}));
        r.acessos->gravaFlags({acesso1, false, false, false, false});
        // Queued even when the flag is off; it then stays unused, and the count at the end shows
        // that the window never appeared.
        r.senhas.typing.push_back(typing);
        QVERIFY(r.mostraAba(1));
        QCOMPARE(r.lista->ConfigHabilitada, enabled);
        // Leaving the tab withdraws the permission, so it has to be gained anew on return.
        QVERIFY(r.mostraAba(0));
        QVERIFY(!r.lista->ConfigHabilitada);
        // Asked again each time the tab is shown.
        r.senhas.typing.push_back(typing);
        QVERIFY(r.mostraAba(1));
        // Two showings are expected even after a right password: the first grant does not carry
        // over to the second visit.
        QCOMPARE(r.senhas.shown, acesso1 ? 2 : 0);
    }

    void addUpdateRemove()
    {
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}}));
        CommandList &l = *r.lista;
        // The same button has two roles: it first opens an empty entry without storing anything,
        // then stores it under the caption "Atualizar".
        l.BotaoClick(); // "Adicionar"
        QCOMPARE(l.Botao, QStringLiteral("Atualizar"));
        QVERIFY(l.Adicionando);
        QCOMPARE(l.Selecionado, -1);
        l.DigitaDescricao(QStringLiteral("Nova"));
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Tipo de comando ou descrição inválido!"));
        // Refused because the command is empty. The entry stays open, so the typing below
        // continues it.
        l.BotaoClick(); // "Atualizar" with an empty "Comando"
        QVERIFY(r.dialogs.done());
        QCOMPARE(l.comandos().recordCount(), 1);
        l.DigitaComando(QStringLiteral("1,2,T,W"));
        l.DigitaOcorrencia(QStringLiteral("Nova ligada"));
        l.BotaoClick();
        QCOMPARE(l.Botao, QStringLiteral("Adicionar"));
        QCOMPARE(l.Lista, QStringList({"Bomba", "Nova"}));
        // A stored entry becomes the selected one, here index 1 behind "Bomba".
        QCOMPARE(l.Selecionado, 1);
        QCOMPARE(l.Linhas[1].descricao, QStringLiteral("Nova"));
        QCOMPARE(l.Linhas[1].dica, QStringLiteral("1,2,T,W - Nova ligada"));

        // The new row sends its own command.
        r.dialogs.expectInput(QStringLiteral("5"), QStringLiteral("valor de T"));
        // The prompt for W carries the command's description. With 5 for T and 6 for W, 1,2,T,W is
        // sent as 1,2,5,6.
        r.dialogs.expectInput(QStringLiteral("6"), QStringLiteral("W (Nova)"));
        QVERIFY(r.pressiona(1));
        QCOMPARE(r.ciclo->List1, QStringList{Rig::pedido(QStringLiteral("1,2,5,6"), QStringLiteral("Nova ligada"))});

        // A change of the first entry.
        l.Clica(0);
        QCOMPARE(l.Descricao, QStringLiteral("Bomba"));
        QCOMPARE(l.Comando, QStringLiteral("1,2,3,4"));
        QVERIFY(l.Ocorrencia.isEmpty());
        l.DigitaDescricao(QStringLiteral("Bomba 1"));
        // The list text follows the typing at once, before anything is stored; only the button
        // press writes the record and renews the row on the first tab.
        QCOMPARE(l.Lista.first(), QStringLiteral("Bomba 1"));
        QCOMPARE(l.Botao, QStringLiteral("Atualizar"));
        l.BotaoClick();
        QCOMPARE(l.Linhas[0].descricao, QStringLiteral("Bomba 1"));

        // Stored: a new opening sees both.
        CommandList outra(*r.principal, *r.ciclo, *r.acessos);
        // The second list reads the records for itself, so it shows what was stored and not what
        // the first one holds in memory.
        QVERIFY(outra.Abre());
        QCOMPARE(outra.Lista, QStringList({"Bomba 1", "Nova"}));

        // Removal deletes the selected entry's record.
        l.Clica(1);
        l.Remover();
        QCOMPARE(l.Lista, QStringList{"Bomba 1"});
        // A removal leaves no entry selected and the boxes empty.
        QVERIFY(l.Descricao.isEmpty());
        QVERIFY(l.Comando.isEmpty());
        QVERIFY(outra.Abre());
        QCOMPARE(outra.Lista, QStringList{"Bomba 1"});
        l.Clica(0);
        l.Remover();
        QVERIFY(l.Lista.isEmpty());
        // With the last command gone, each row must be cleared, including those that had shown
        // one.
        for (const auto &row : l.Linhas) {
            QVERIFY(!row.habilitada);
            QVERIFY(row.descricao.isEmpty());
            QVERIFY(row.numero.isEmpty());
        }
        QCOMPARE(l.ScrollMax, 1);
    }

    // Moving to another entry drops a pending change: its list text comes
    // back, nothing is stored.
    void movingDropsAPendingChange()
    {
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}, {"Valvula", "1,2,4,4"}}));
        CommandList &l = *r.lista;
        l.Clica(0);
        l.DigitaDescricao(QStringLiteral("Outra coisa"));
        // No "Atualizar" was pressed, so this click has to restore "Bomba" in the list before
        // showing the other entry.
        l.Clica(1);
        QCOMPARE(l.Lista, QStringList({"Bomba", "Valvula"}));
        QCOMPARE(l.Descricao, QStringLiteral("Valvula"));
        QCOMPARE(l.Botao, QStringLiteral("Adicionar"));
        // Read anew from the database, to see that the dropped text was not stored.
        CommandList outra(*r.principal, *r.ciclo, *r.acessos);
        QVERIFY(outra.Abre());
        QCOMPARE(outra.Lista, QStringList({"Bomba", "Valvula"}));
    }

    // With no entry selected (after a removal), typing does not make a
    // pending change of some other record: "Atualizar" never overwrites a
    // record the operator did not choose.
    void nothingSelectedOverwritesNothing()
    {
        Rig r;
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}, {"Valvula", "1,2,4,4"}}));
        CommandList &l = *r.lista;
        l.Clica(1);
        l.Remover();
        l.DigitaDescricao(QStringLiteral("Nova"));
        l.DigitaComando(QStringLiteral("1,1,1,1"));
        // The caption shows that no change is pending: a click would open a new entry and not
        // write over "Bomba".
        QCOMPARE(l.Botao, QStringLiteral("Adicionar"));
        CommandList outra(*r.principal, *r.ciclo, *r.acessos);
        QVERIFY(outra.Abre());
        QCOMPARE(outra.Lista, QStringList{"Bomba"});
    }

    // A store that fails says so; the boxes and the caption stay.
    void failedStoreSaysSo()
    {
        Rig r;
        // The trigger aborts later inserts into CmdGeral; make() has stored "Bomba" before it
        // exists.
        QVERIFY(r.make({{"Bomba", "1,2,3,4"}},
                       QStringLiteral("CREATE TRIGGER nao BEFORE INSERT ON \"CmdGeral\" BEGIN SELECT RAISE(ABORT, 'nao'); END;\n")));
        CommandList &l = *r.lista;
        l.Adicionar();
        l.DigitaDescricao(QStringLiteral("Nova"));
        l.DigitaComando(QStringLiteral("1,2,3,5"));
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi possível gravar o comando!"));
        l.BotaoClick();
        QVERIFY(r.dialogs.done());
        // The entry stays open with its text, so the operator can press "Atualizar" again without
        // retyping.
        QCOMPARE(l.Botao, QStringLiteral("Atualizar"));
        QCOMPARE(l.Descricao, QStringLiteral("Nova"));
        QCOMPARE(l.Comando, QStringLiteral("1,2,3,5"));
        QCOMPARE(l.Lista, QStringList{"Bomba"});
        // The failed insert must not leave a half-made record in the set.
        QCOMPARE(l.comandos().recordCount(), 1);
    }

    // "Sair" leaves the editing mode and reads the page's controller.
    void leaving()
    {
        Rig r;
        // No commands at all: leaving must work with an empty list too.
        QVERIFY(r.make({}));
        int saiu = 0;
        r.lista->SaiModoEdicao = [&]() { ++saiu; };
        r.lista->Sair();
        QCOMPARE(saiu, 1);
        QCOMPARE(r.ciclo->List1.size(), 1);
        // The request queued on leaving names controller 1 in its third field.
        QCOMPARE(CampoCsv(r.ciclo->List1.first(), 4), QStringLiteral("20"));
        QCOMPARE(CampoCsv(r.ciclo->List1.first(), 3), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestCommandList)
#include "tst_commandlist.moc"
