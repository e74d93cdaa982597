#include "link/cycle.h"

#include "linkfixture.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "link/fakeserialport.h"
#include "link/networkclient.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Character 4 as a text: given to MostraInfo2 it is no message but the sign that hides Info2 and
// brings Info back.
const QString EOT = QString(QChar(4));

// Builds a queue entry: field 3 is the controller, field 5 the operation, and extra starts at
// field 6. Commas inside extra move on to later fields, so ",,,,,,,,Ocorre" puts its word in field
// 14 (6 + 8). An empty op asks for the full read. The 17 closing commas leave the later fields
// present but empty.
QString pedido(int noQdv, const QString &op = QString(), const QString &extra = QString())
{
    return QStringLiteral("0,0,%1,20,%2,%3").arg(noQdv).arg(op, extra) + QString(17, QLatin1Char(','));
}

// The hooks of the other parts; one of them may fail, as a fault inside a
// step of the request would.
struct Hooks final : CycleHooks, ReadingsHooks
{
    QString falha; // "etiquetas", "evento", "historico", "itens", "beep"
    QStringList log;
    void falhaSe(const char *where)
    {
        if (falha == QLatin1String(where))
            throw std::runtime_error(where);
    }
    void CarregaEtiquetas() override
    {
        log << QStringLiteral("etiquetas");
        falhaSe("etiquetas");
    }
    void RegistraEvento(const QString &text, const QString &loc) override
    {
        log << QStringLiteral("evento ") + loc + QStringLiteral(": ") + text;
        falhaSe("evento");
    }
    QCoro::Task<QString> LeHistorico(QString estacao, QString ident, int qtd) override
    {
        log << QStringLiteral("historico %1 %2 %3").arg(estacao, ident).arg(qtd);
        falhaSe("historico");
        co_return QStringLiteral("h1/h2/");
    }
    QCoro::Task<> GravaHistorico(int no, QString h) override
    {
        log << QStringLiteral("grava historico %1 %2").arg(no).arg(h);
        co_return;
    }
    void AtualizaItens(int no, int kind, const QString &) override
    {
        log << QStringLiteral("itens %1 %2").arg(no).arg(kind);
        falhaSe("itens");
    }
    void Beep() override
    {
        log << QStringLiteral("beep");
        falhaSe("beep");
    }
    void AbreFalhas() override { log << QStringLiteral("abre falhas"); }
    void SaiModoEdicao() override { log << QStringLiteral("sai edicao"); }
    QString pasta;
    QString PastaLocal() const override { return pasta; }
};

// A network client station: its reads go to the server, which answers with
// the variable block.
struct Cliente final : NetworkClient
{
    // Each request relayed to the server, in order, so a test can look at the exact text sent.
    QStringList pedidos;
    bool ModoCliente() const override { return true; }
    // Gives the same block as the Rig's serial controller, four values, so the count agrees with
    // the QtdVar of controller 1 and the read succeeds without the line being used.
    QCoro::Task<QString> PedidoRede(QString p) override
    {
        pedidos << p;
        co_return QStringLiteral("\r\n1/2/3/4/\r\n");
    }
};

// A station with three controllers: 1 "Poço 1" direct on COM1 (4 variables,
// 2 parameters), 2 "Reservatório" and 3 "Torre" behind modems on COM2. The
// page shown is controller 1's. The far end answers as a controller does,
// unless told to stay silent or to give a wrong count.
struct Rig
{
    // Members are destroyed in reverse order, so the folder goes last, after the objects that work
    // on the databases inside it. The clock also has to stay above the port, which is built from
    // it.
    QTemporaryDir tmp;
    QString dir;
    VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0))};
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    FakeSerialPort port{clock};
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<Protocolo> protocolo;
    std::unique_ptr<ReadingsStore> store;
    std::unique_ptr<Ciclo> ciclo;
    Hooks hooks;
    QStringList progresso;
    // The two blocks the far end sends: four values and two, as QtdVar and QtdPar say. A test
    // clears one to make the controller silent for that block, or shortens it to give a wrong
    // count.
    QByteArray variaveis = "\r\n1/2/3/4/\r\n";
    QByteArray parametros = "\r\n5/6/\r\n";

    // Prepares the whole station and returns false at the first step that fails, so callers wrap
    // it in QVERIFY. The page is the number of the controller it shows; 0 leaves the station
    // without any page, which the refusal test needs.
    bool make(int page = 1)
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        QString error;
        if (!Station::create(dir, &error))
            return false;
        {
            // The rows are written through a connection of their own, in a block that ends before
            // openPrincipal opens the same station. COM counts from 0 here: the 0 of controller 1
            // is COM1, and the 1 of the other two is COM2.
            Database db;
            if (!db.open(QDir(dir).filePath(Files::ConfigDb)) ||
                !db.execScript(QStringLiteral(
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                    "\"QtdPar\", \"QtdHist\") VALUES (1, 'Poço 1', 'A', '1', 4, 2, 6);\n"
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"Fone\", "
                    "\"QtdVar\", \"QtdPar\") VALUES (2, 'Reservatório', 'B', '1', '3333 4444', 4, 2);\n"
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"Fone\", "
                    "\"QtdVar\", \"QtdPar\") VALUES (3, 'Torre', 'C', '1', '5555', 4, 2);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (1, 0, 2, 0);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (2, 1, 2, 1);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (3, 1, 2, 1);\n"
                    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 0, 1);\n"
                    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0);\n")))
                return false;
            if (page && !db.exec(QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"NoQDV\") VALUES ('P', ?)"), {page}))
                return false;
        }
        // The order follows the dependencies: the link needs the panels, the protocol needs the
        // link, the store needs the principal, and the cycle takes all of them by reference.
        principal = openPrincipal(clock, dialogs, dir);
        mostraControlador(page);
        link = std::make_unique<SerialLink>(clock, port, dialogs, principal->panels());
        link->setStationFolder(dir);
        protocolo = std::make_unique<Protocolo>(*link);
        store = std::make_unique<ReadingsStore>(*principal, nullptr, &hooks);
        ciclo = std::make_unique<Ciclo>(*principal, *link, *protocolo, *store, nullptr, &hooks);
        QObject::connect(principal.get(), &Principal::label4Changed, [this](const QString &t) {
            progresso << t;
            evento(QStringLiteral("progresso ") + t);
        });
        // Turns the panels' change signals into one state, "info" or "info2" with its text, and
        // records it when it differs from the last. The state is kept up to date even while
        // recording is off, so switching registra on later does not bring in an old change.
        QObject::connect(&principal->panels(), &StatusPanels::changed, [this](const QString &key) {
            if (key != QLatin1String("Info2") && key != QLatin1String("Info"))
                return;
            const StatusPanels &p = principal->panels();
            const QString shown = p.isVisible(QStringLiteral("Info2"))
                                      ? QStringLiteral("info2 ") + p.text(QStringLiteral("Info2"))
                                      : QStringLiteral("info");
            if (shown != info)
                evento(shown);
            info = shown;
        });
        // Every write is recorded before it is answered, so the event list shows the command ahead
        // of its effects. A test's own responde replaces the standard answers completely: with it
        // set, neither block is sent unless that function sends it.
        port.setResponder([this](FakeSerialPort &p, const QByteArray &w) {
            evento(QStringLiteral("w ") + LinkFixture::visible(w));
            if (responde) {
                responde(p, w);
                return;
            }
            if (w == "3,3,3,3\r" && !variaveis.isEmpty())
                p.deliver(variaveis, 100);
            // The parameter block follows the "0" line, not the "7,7,7,7" command that the tests
            // count as the parameter read.
            if (w == "0\r" && !parametros.isEmpty())
                p.deliver(parametros, 100);
        });
        // The timers start last, when the cycle, the responder and the recorders are in place;
        // from here on, moving the clock lets the cycle take requests.
        principal->IniciaTimers();
        return principal->banco().isOpen();
    }
    // The events of a request in order, each with its time: bytes written
    // ("w"), the progress line, the Info2 panel ("info" when Info is back).
    bool registra = false;
    QStringList eventos;
    // The panel state last seen, which starts as "info" because Info is the one shown at rest.
    QString info = QStringLiteral("info");
    void evento(const QString &what)
    {
        if (!registra)
            return;
        const QString e = QStringLiteral("%1 %2").arg(clock.steadyMs()).arg(what);
        // A panel shown and then given its text at the same instant is one event.
        const QString antes = eventos.isEmpty() ? QString() : eventos.last();
        // Two panel events with the same time stamp become one, and the later text wins. For
        // example, Info2 made visible at 5200 and given its text at 5200 leaves one "5200 info2
        // ..." entry. The comparison takes word 0 for the time and word 1 for the panel, so writes
        // and progress lines are not merged.
        if (what.startsWith(QLatin1String("info")) && antes.section(QLatin1Char(' '), 0, 0) == e.section(QLatin1Char(' '), 0, 0) &&
            antes.section(QLatin1Char(' '), 1, 1).startsWith(QLatin1String("info")))
            eventos.last() = e;
        else
            eventos << e;
    }
    // A far end of the test's own, instead of the reading controller.
    std::function<void(FakeSerialPort &, const QByteArray &)> responde;
    // The operator cancels and confirms.
    void cancela()
    {
        dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma cancelar?"));
        ciclo->CmdCancel_Click();
    }
    // An exchange outside any request, as the terminal makes: the whole
    // answer, which comes slowly (a character every 300 ms).
    QString trocaAvulsa()
    {
        // The slow answer is the point: its twelve characters, 300 ms apart, take over three
        // seconds, so an exchange that is cut short by a cancel flag still set would return a
        // partial text. This replaces responde for the rest of the test.
        responde = [](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r")
                p.deliver("\r\n1/2/3/4/\r\n", 100, 300);
        };
        Outcome<QString> out;
        keep(protocolo->EnviaComando(0, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("3,3,3,3"), QString()),
             &clock, &out);
        // Limited to a minute of virtual time; an exchange that has not ended by then gives "(no
        // end)", which no expected answer equals.
        clock.advanceUntil([&] { return out.done(); }, 60000);
        return out.value.value_or(QStringLiteral("(no end)"));
    }
    // Moves the current record to the given controller; MontaPedido takes the controller, its
    // telephone and its connection from there.
    void mostraControlador(int no)
    {
        principal->ControladorAtual.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == no; });
    }
    // All three parts are needed: an entry taken from List1 lives on in Label7 while it is
    // performed, so an empty queue alone does not mean that the work is over.
    bool ocioso() const { return ciclo->List1.isEmpty() && !ciclo->emAndamento() && ciclo->Label7.isEmpty(); }
    // Runs the queue until the cycle is idle again.
    bool runIdle(qint64 limitMs = 300000)
    {
        // Returns false if the limit passes first. It can return at once when nothing is queued or
        // running, so tests of a hang-up move the clock further themselves.
        return clock.advanceUntil([this] { return ocioso(); }, limitMs);
    }
    // Checks the busy marks and leaves the queue out, unlike ocioso: requests held back by a
    // locked database leave the cycle free in this sense while List1 is still full. A mark left
    // behind by a request would show here.
    bool livre() const
    {
        return ciclo->Timer1Tag.isEmpty() && ciclo->Timer2Tag.isEmpty() && ciclo->AniPanelTag.isEmpty() &&
               ciclo->Label7.isEmpty() && !link->LinhaOcupada;
    }
    // Compares whole writes, carriage return included, so "at\r" does not count "atq1\r" and a
    // lone "\r" is counted apart from the commands.
    int count(const QByteArray &bytes) const
    {
        int n = 0;
        for (const auto &w : port.writes())
            n += w.bytes == bytes;
        return n;
    }
    // The first column of the first row. A failed query or an empty result gives an invalid
    // QVariant, for which isNull() holds just as for a stored NULL, and toString() gives an empty
    // text.
    QVariant value(const QString &sql)
    {
        RecordSet rs;
        if (!rs.openQuery(principal->banco(), sql) || !rs.hasCurrent())
            return {};
        return rs.value(rs.fieldNames().value(0));
    }
    int leituras() { return countReadings(dir); }
    QStringList arquivoFalhas() const
    {
        QStringList l;
        CarregaLista(QDir(dir).filePath(Files::FailureLog), l);
        return l;
    }
};

} // namespace

class TestCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The plain case that the others vary: an empty operation reads variables and then parameters,
    // and both blocks are stored. The slashes of the line become commas in the database,
    // "1/2/3/4/" turning into "1,2,3,4,".
    void fullReadFromQueueToStore()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.livre());
        QCOMPARE(r.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("1,2,3,4,"));
        QCOMPARE(r.value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("5,6,"));
        // PBloco picks the value by position, counted from 0: with PBloco 1 the variable of type 0
        // takes the second of 1, 2, 3, 4, hence 2.
        QCOMPARE(r.value(QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" WHERE \"NoQDV\" = 1 AND \"Tipo\" = 0")).toDouble(), 2.0);
        QCOMPARE(r.leituras(), 1);
        QStringList rel;
        CarregaLista(QDir(r.dir).filePath(QStringLiteral("Poço 1 - Variáveis.rel")), rel);
        QCOMPARE(rel.size(), 1);
        // The time and the first value stand together with no comma between them. The minutes and
        // seconds are left open because they depend on how long the exchange takes, but the read
        // must end before 14:40.
        QVERIFY2(QRegularExpression(QStringLiteral("^05/03/2024,14:3\\d:\\d\\d1,2,3,4,$")).match(rel.first()).hasMatch(),
                 qPrintable(rel.first()));
        QCOMPARE(r.progresso, (QStringList{"Lendo bloco de variáveis de \"Poço 1\"", "Lendo bloco de parâmetros de \"Poço 1\"", ""}));
        // The order matters: the shown values of both blocks, kind 0 and then kind 1, are updated
        // before the page's labels are loaded again, and the labels just once for the whole read.
        QCOMPARE(r.hooks.log, (QStringList{"itens 1 0", "itens 1 1", "etiquetas"}));
        // The line ends around the reads on a direct line.
        const auto w = r.port.writes();
        QCOMPARE(w.first().bytes, QByteArray("atq1\r"));
        QCOMPARE(w.last().bytes, QByteArray("atq0\r"));
        QCOMPARE(r.count("3,3,3,3\r"), 1);
        QCOMPARE(r.count("7,7,7,7\r"), 1);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QVERIFY(r.dialogs.done());
    }

    // Each row gives an operation with the reads it may put on the line, the blocks it may store
    // and the exact hook calls in order, so an extra step fails as surely as a lacking one.
    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("varReads");
        QTest::addColumn<int>("parReads");
        QTest::addColumn<bool>("bloco1");
        QTest::addColumn<bool>("bloco2");
        QTest::addColumn<QStringList>("hooks");
        QTest::newRow("Le_Var stores nothing") << "Le_Var" << 1 << 0 << false << false << QStringList{};
        QTest::newRow("Le_Par stores the parameters") << "Le_Par" << 0 << 1 << false << true
                                                      << QStringList{"itens 1 1", "etiquetas"};
        // The history goes through the hook and neither block command is sent. The hook's
        // arguments come from the controller's row: station A, identifier 1 and QtdHist 6; its
        // answer is then handed on for storing.
        QTest::newRow("Le_Hist") << "Le_Hist" << 0 << 0 << false << false
                                 << QStringList{"historico A 1 6", "grava historico 1 h1/h2/"};
        // A word the cycle has no reading for still sets up the link and reloads the labels, which
        // makes it handy for tests that need a request without an exchange of data.
        QTest::newRow("other text: link only") << "Liga" << 0 << 0 << false << false << QStringList{"etiquetas"};
    }
    void operations()
    {
        QFETCH(QString, op);
        QFETCH(int, varReads);
        QFETCH(int, parReads);
        QFETCH(bool, bloco1);
        QFETCH(bool, bloco2);
        QFETCH(QStringList, hooks);
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(pedido(1, op), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.livre());
        QCOMPARE(r.count("3,3,3,3\r"), varReads);
        QCOMPARE(r.count("7,7,7,7\r"), parReads);
        QCOMPARE(!r.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).isNull(), bloco1);
        QCOMPARE(!r.value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).isNull(), bloco2);
        // In these rows a reading is recorded together with the stored parameter block: Le_Par
        // gives one, while Le_Var reads its block and leaves no trace.
        QCOMPARE(r.leituras(), bloco2 ? 1 : 0);
        QCOMPARE(r.hooks.log, hooks);
    }

    // A write through the cycle: no line ends around it, the Info2 texts of
    // its attempts, the labels reloaded after it, its marks released.
    void writeThroughTheCycle_data()
    {
        QTest::addColumn<QByteArray>("first");  // the answer to the first attempt
        QTest::addColumn<QByteArray>("later");  // to every later one
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("failures");
        // The port opens at the tick of 500 and the link waits 500 ms; each
        // attempt takes 5200 ms (its command at 1700, silence till 3700),
        // a failed one 1000 ms more; the end waits 3000 ms.
        const auto tentativa = [](qint64 t) {
            // One attempt beginning at t: the ENQ, the station letter, the identifier and the
            // command. With t = 1500 the command leaves at 3200, the verdict comes at 5200 (t +
            // 3700) and a second attempt begins at 6700 (t + 5200), with its own verdict at 10400.
            return QStringList{QStringLiteral("%1 w <ENQ>").arg(t), QStringLiteral("%1 w A").arg(t + 500),
                               QStringLiteral("%1 w 1<CR>").arg(t + 1000), QStringLiteral("%1 w 1,2,3<CR>").arg(t + 1700)};
        };
        QTest::newRow("confirmed at once")
            << QByteArray("\r\n!\x04") << QByteArray()
            << tentativa(1500) + QStringList{"5200 info2 OK! Comando executado.", "8200 info"} << QStringList{};
        // The first answer has the "!" but ends in CR LF instead of character 4, and that is not
        // taken as a confirmation, so the command is sent again.
        QTest::newRow("confirmed at the second attempt")
            << QByteArray("\r\n!\r\n") << QByteArray("\r\n!\x04")
            << tentativa(1500) + QStringList{"5200 info2 Tentando enviar novamente o comando: 1"} + tentativa(6700) +
                   QStringList{"10400 info2 OK! Comando executado.", "13400 info"}
            << QStringList{};
        QStringList nunca;
        // Ten attempts, i from 0 to 9. The last begins at 48300 and its verdict at 52000 still
        // shows the retry text, number 10; the final text follows 1000 ms later at 53000, and Info
        // returns 3000 ms after that, at 56000.
        for (int i = 0; i < 10; ++i)
            nunca << tentativa(1500 + i * 5200)
                  << QStringLiteral("%1 info2 Tentando enviar novamente o comando: %2").arg(5200 + i * 5200).arg(i + 1);
        nunca << QStringLiteral("53000 info2 Não foi possível enviar o comando 1,2,3") << QStringLiteral("56000 info");
        QTest::newRow("never confirmed")
            << QByteArray("!") << QByteArray("!") << nunca
            << QStringList{"O controlador não respondeu ao comando \"1,2,3\". Operação cancelada."};
    }
    void writeThroughTheCycle()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, later);
        QFETCH(QStringList, failures);
        Rig r;
        QVERIFY(r.make());
        int tentativas = 0;
        // Answers the command line alone; the ENQ and the address get no reply. The counter tells
        // the first attempt from the later ones, and an empty answer is never reached in the row
        // that needs none.
        r.responde = [&tentativas, first, later](FakeSerialPort &p, const QByteArray &w) {
            if (w == "1,2,3\r")
                p.deliver(tentativas++ == 0 ? first : later, 100);
        };
        r.registra = true;
        // The command is queued as 1/2/3 because commas separate the fields of a request; on the
        // line it goes out as 1,2,3.
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Grava_E2P"), QStringLiteral("1/2/3")), -1);
        int passo = 0;
        // The predicate runs as the clock moves, which makes it the place to catch PassoAtividade
        // at its highest while the request is under way: 100 during the write, and 25 again once
        // it is over.
        QVERIFY(r.clock.advanceUntil([&] {
            if (r.ciclo->emAndamento())
                passo = qMax(passo, r.ciclo->PassoAtividade);
            return r.ocioso();
        }, 120000));
        QTEST(r.eventos, "events");
        // The request ends at the very instant Info comes back; a wait added after the last event
        // would break this equality.
        QCOMPARE(r.clock.steadyMs(), r.eventos.last().section(QLatin1Char(' '), 0, 0).toLongLong());
        QVERIFY(r.livre());
        QCOMPARE(passo, 100);
        QCOMPARE(r.ciclo->PassoAtividade, 25);
        QCOMPARE(r.hooks.log.filter(QStringLiteral("etiquetas")), QStringList{"etiquetas"});
        QCOMPARE(r.progresso.filter(QRegularExpression(QStringLiteral("."))), QStringList{});
        QStringList logged;
        // Cuts the date and the controller's name off each line, leaving the text that the
        // Ocorrência panel must show as well. With no failure, value(0) gives an empty text, which
        // fits an empty panel.
        for (const QString &l : r.principal->ListOcorrencias)
            logged << l.section(QStringLiteral(" - Poço 1: "), 1);
        QCOMPARE(logged, failures);
        QCOMPARE(r.principal->panels().text(QStringLiteral("Ocorrência")), failures.value(0));
    }

    // The clock setting through the cycle: its texts, its menus, and its own
    // end (no labels reloaded, no line ends, the marks released).
    void clockSettingThroughTheCycle_data()
    {
        QTest::addColumn<QByteArray>("afterTime"); // the answer to the time menu's "4"
        QTest::addColumn<QStringList>("events");
        // The values go out with a space in front and without leading zeros: 09 hours as " 9" and
        // 05 minutes as " 5". Each menu choice and its value are 500 ms apart, and a plain "4"
        // closes the menu.
        const QStringList inicio{"1000 progresso 17/01/2024 09:05:00", "1000 info2 Acertando horário de Poço 1",
                                 "1500 w <ENQ>", "2000 w A", "2500 w 1<CR>", "3200 w 4,4,4,4<CR>",
                                 "4200 w 1<CR>", "4700 w  4<CR>", "5200 w 2<CR>", "5700 w  9<CR>",
                                 "6200 w 3<CR>", "6700 w  5<CR>", "7200 w 4<CR>"};
        QTest::newRow("OK after the time menu")
            << QByteArray("\r\nOK!\x04")
            << inicio + QStringList{"8200 info2 OK! Comando executado.", "8200 progresso ", "11200 info"};
        // The time menu closes at 7200 without an answer, so 500 ms later the date menu begins:
        // 17, 1 and 24 for 17/01/2024. Even then the failure is shown in Info2 alone; nothing goes
        // to the failure log.
        QTest::newRow("no answer: the date menu too")
            << QByteArray()
            << inicio + QStringList{"7700 w 1<CR>", "8200 w  17<CR>", "8700 w 2<CR>", "9200 w  1<CR>",
                                    "9700 w 3<CR>", "10200 w  24<CR>", "10700 w 4<CR>",
                                    "11200 info2 Não foi possível enviar o comando.", "11200 progresso ", "14200 info"};
    }
    void clockSettingThroughTheCycle()
    {
        QFETCH(QByteArray, afterTime);
        Rig r;
        QVERIFY(r.make());
        r.responde = [afterTime](FakeSerialPort &p, const QByteArray &w) {
            // The comparison is exact on purpose: the value " 4" sent at 4700 has a space in front
            // and must not set off the answer that belongs to the closing "4" at 7200.
            if (w == "4\r" && !afterTime.isEmpty())
                p.deliver(afterTime, 100);
        };
        r.registra = true;
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Acerta_Relogio"), QStringLiteral("17/01/2024 09:05:00")), -1);
        QVERIFY(r.runIdle(60000));
        QTEST(r.eventos, "events");
        QVERIFY(r.livre());
        QCOMPARE(r.hooks.log, QStringList{});
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        // Timer3 is the idle prompt for a modem call; after a clock setting on a direct line it
        // must not be waiting.
        QVERIFY(!r.principal->Timer3->isEnabled());
        // The next request is taken at the next tick.
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        // 500 ms is one tick of Timer1, so the request has to be taken by the first tick after it
        // is queued, with no pause left over from the clock setting.
        QVERIFY(r.clock.advanceUntil([&] { return r.ciclo->emAndamento(); }, 500));
    }

    // A request whose controller cannot be found is dropped without a failure line, since there is
    // no controller to report it for. The port must not even be opened, and the queue has to go
    // on.
    void unknownControllerEndsWithoutExchange()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(pedido(99), -1);
        // Here field 3, the number, is empty and field 8 gives the station letter instead; no
        // controller has the letter Z.
        r.ciclo->EnfileiraPedido(QStringLiteral("0,0,,,Le_Var,,,Z,,,,,,"), -1); // unknown station letter
        QVERIFY(r.runIdle());
        QVERIFY(r.livre());
        QCOMPARE(r.port.openCount(), 0);
        QCOMPARE(r.count(QByteArray(1, '\x05')), 0);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        // The cycle goes on with the next request.
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.runIdle());
        QCOMPARE(r.count("3,3,3,3\r"), 1);
    }

    // Another program holds the configuration database: the requests wait
    // in the queue, in order, nothing reaches the line and no failure is
    // logged; the Info panel says so once. The tick after the lock ends
    // performs them.
    void requestsWaitWhileTheDatabaseIsLocked()
    {
        Rig r;
        QVERIFY(r.make());
        StatusPanels &panels = r.principal->panels();
        // A set of the panel's tags, not a counter: the panel may signal several changes for one
        // notice, and those share a tag. One element after six ticks means that the notice was
        // given once.
        QSet<QString> avisos; // the times the Info panel was given the notice
        QObject::connect(&panels, &StatusPanels::changed, [&](const QString &key) {
            if (key == QLatin1String("Info") && panels.text(key) == Ciclo::AvisoBancoOcupado)
                avisos.insert(panels.tag(key));
        });
        const QStringList fila{pedido(1), pedido(1, QStringLiteral("Le_Var"))};
        for (const QString &p : fila)
            r.ciclo->EnfileiraPedido(p, -1);
        {
            // The lock lasts until this block closes; the checks inside run while it is held, and
            // the run after the block finds the database free.
            HeldLock lock(QDir(r.dir).filePath(Files::ConfigDb));
            QVERIFY(lock.isHeld());
            r.clock.advance(3000); // six ticks
            QCOMPARE(r.ciclo->List1, fila);
            QVERIFY(r.livre());
            QVERIFY(!r.ciclo->emAndamento());
            QCOMPARE(r.port.openCount(), 0);
            QVERIFY(r.port.writes().isEmpty());
            QVERIFY(r.principal->ListOcorrencias.isEmpty());
            QCOMPARE(avisos.size(), 1);
        }
        QVERIFY(r.runIdle());
        // Two variable reads, one from the full request and one from Le_Var, but one parameter
        // read and one stored reading, because Le_Var stores nothing. The requests were delayed
        // and not repeated.
        QCOMPARE(r.count("3,3,3,3\r"), 2);
        QCOMPARE(r.count("7,7,7,7\r"), 1);
        QCOMPARE(r.leituras(), 1);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QCOMPARE(avisos.size(), 1);
    }

    void stationLetterLocatesTheController()
    {
        Rig r;
        QVERIFY(r.make());
        // No number in field 3, the letter A in field 8: the cycle looks the controller up by its
        // station letter.
        r.ciclo->EnfileiraPedido(QStringLiteral("0,0,,20,Liga,,,A,,,,,,"), -1);
        QString shown;
        QVERIFY(r.clock.advanceUntil([&] {
            if (r.ciclo->Label7.contains(QLatin1String("Liga")))
                shown = r.ciclo->Label7;
            return r.ocioso();
        }, 60000));
        // The text in Label7 is rewritten once the controller is found; its number is put into
        // field 3 with a space in front, hence " 1".
        QCOMPARE(CampoCsv(shown, 3), QStringLiteral(" 1"));
        QCOMPARE(r.port.openCount(), 1);
    }

    void enfileiraPedido_data()
    {
        // The position is an index into the queue: 0 puts the entry first, 2 puts it before "c",
        // and -1 or anything from the queue's size upwards appends. An entry equal to one queued
        // or to the one in Label7 is dropped, and the one already there keeps its place.
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("after");
        const QStringList abc{"a", "b", "c"};
        QTest::newRow("append") << abc << "d" << -1 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("next") << abc << "d" << 0 << QStringList{"d", "a", "b", "c"};
        QTest::newRow("after the next") << abc << "d" << 1 << QStringList{"a", "d", "b", "c"};
        QTest::newRow("at the last") << abc << "d" << 2 << QStringList{"a", "b", "d", "c"};
        QTest::newRow("beyond the last") << abc << "d" << 3 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("far beyond") << abc << "d" << 99 << QStringList{"a", "b", "c", "d"};
        QTest::newRow("already queued") << abc << "b" << 0 << abc;
        QTest::newRow("being performed") << abc << "doing" << -1 << abc;
        QTest::newRow("empty queue, position") << QStringList{} << "d" << 1 << QStringList{"d"};
    }
    void enfileiraPedido()
    {
        QFETCH(QStringList, queue);
        QFETCH(QString, text);
        QFETCH(int, position);
        Rig r;
        QVERIFY(r.make());
        // With Timer1 running, the cycle could take "a" before the comparison is made.
        r.principal->Timer1->stop();
        r.ciclo->List1 = queue;
        r.ciclo->Label7 = QStringLiteral("doing");
        r.ciclo->EnfileiraPedido(text, position);
        QTEST(r.ciclo->List1, "after");
    }

    // The same entry is refused at both stages of its life: first while it waits in List1, then,
    // once taken, while Label7 holds it. The single variable read at the end shows that neither
    // copy got through.
    void duplicateWhilePerformedIsDropped()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        QCOMPARE(r.ciclo->List1.size(), 1);
        QVERIFY(r.clock.advanceUntil([&] { return !r.ciclo->Label7.isEmpty(); }, 2000));
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        QVERIFY(r.ciclo->List1.isEmpty());
        QVERIFY(r.runIdle());
        QCOMPARE(r.count("3,3,3,3\r"), 1);
    }

    void montaPedido_data()
    {
        QTest::addColumn<int>("controller");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("request");
        // The operation is quoted even when empty, so the entry differs in text from the ones
        // pedido() builds. Fields 1 and 2 say how to connect: 0,0 for a direct line, 1 and the
        // telephone for a modem.
        QTest::newRow("direct read") << 1 << "" << "" << QStringLiteral("0,0,1,20,\"\",") + QString(19, ',');
        QTest::newRow("modem history") << 2 << "Le_Hist" << ""
                                       << QStringLiteral("1,33334444,2,20,\"Le_Hist\",") + QString(19, ',');
        // The commas of the argument become slashes so that it stays one field; the write test
        // shows them turned back on the line.
        QTest::newRow("argument commas") << 1 << "Grava_E2P" << "1,2,3"
                                         << QStringLiteral("0,0,1,20,\"Grava_E2P\",1/2/3") + QString(19, ',');
    }
    void montaPedido()
    {
        QFETCH(int, controller);
        QFETCH(QString, op);
        QFETCH(QString, arg);
        QFETCH(QString, request);
        Rig r;
        QVERIFY(r.make(controller));
        r.principal->Timer1->stop();
        // A page refresh is made to be counting down, with 4 left. A request by hand makes it
        // needless, so MontaPedido must stop Timer6 and set the count back to 15.
        r.ciclo->Timer6Tag = QStringLiteral("4");
        r.principal->Timer6->start(1000);
        r.ciclo->MontaPedido(QStringLiteral("20"), op, arg);
        QCOMPARE(r.ciclo->List1, QStringList{request});
        QCOMPARE(r.ciclo->PedidoModem, controller != 1);
        QCOMPARE(r.ciclo->Timer6Tag, QStringLiteral("15"));
        QVERIFY(!r.principal->Timer6->isEnabled());
        QCOMPARE(CampoCsv(request, 5), op);
    }

    // Both refusals give a message and leave the queue empty. The first comes from the page, which
    // has no controller; the second from a modem controller that has no telephone.
    void montaPedidoRefusals()
    {
        Rig r;
        QVERIFY(r.make(0)); // no page
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador\r\n"
                                                                     "cadastrado antes de executar este comando."));
        r.ciclo->CmdLeQDV_Click();
        QVERIFY(r.ciclo->List1.isEmpty());
        QVERIFY(r.dialogs.done());

        Rig m;
        QVERIFY(m.make(3));
        QVERIFY(m.principal->banco().exec(QStringLiteral("UPDATE \"QDV\" SET \"Fone\" = NULL WHERE \"NoQDV\" = 3")));
        // The record set was filled before the UPDATE, so it is reopened to see the NULL
        // telephone, and then placed on controller 3 again.
        m.principal->ControladorAtual.reopen();
        m.mostraControlador(3);
        m.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Esta estação está configurada para comunicação\r\n"
                                                                     "via modem, porém está com o fone incorreto!"));
        m.ciclo->MontaPedido(QStringLiteral("20"), QString(), QString());
        QVERIFY(m.ciclo->List1.isEmpty());
        // The mark for a modem request is set before the telephone is checked, and it stays set
        // after the refusal.
        QVERIFY(m.ciclo->PedidoModem);
        QVERIFY(m.dialogs.done());
    }

    // A modem request for B while a call to A is up and the queue holds A, A, C.
    void modemRequestFollowsTheRunOfItsTelephone_data()
    {
        QTest::addColumn<QString>("labFone");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("after");
        const QString b = QStringLiteral("1,33334444,2,20,\"\",") + QString(19, ',');
        const QString a1 = QStringLiteral("1,1111,9,20,\"\",,,");
        const QString a2 = QStringLiteral("1,1111,9,20,\"Le_Hist\",,,");
        const QString c = QStringLiteral("1,5555,3,20,\"\",,,");
        // The entries for the telephone in use are finished before the call is given up: B goes
        // after the unbroken run of 1111 at the head of the queue, at index 2, ahead of C, which
        // would need a new call as well.
        QTest::newRow("after the run of A") << "1111" << QStringList{a1, a2, c} << QStringList{a1, a2, b, c};
        QTest::newRow("run of A to the end") << "1111" << QStringList{a1, a2} << QStringList{a1, a2, b};
        QTest::newRow("call to B itself: appended") << "33334444" << QStringList{a1, a2, c} << QStringList{a1, a2, c, b};
        QTest::newRow("no call: appended") << "" << QStringList{a1, a2, c} << QStringList{a1, a2, c, b};
        // Unlike a plain duplicate, which keeps its place, an entry already waiting is moved: B
        // leaves index 2 and goes to index 1, right behind the run, and is there once.
        QTest::newRow("already queued: moved, once") << "1111" << QStringList{a1, c, b} << QStringList{a1, b, c};
    }
    void modemRequestFollowsTheRunOfItsTelephone()
    {
        QFETCH(QString, labFone);
        QFETCH(QStringList, queue);
        Rig r;
        QVERIFY(r.make(2));
        r.principal->Timer1->stop();
        r.link->ModemEmUso = !labFone.isEmpty();
        r.link->LabFone = labFone;
        r.ciclo->List1 = queue;
        r.ciclo->MontaPedido(QStringLiteral("20"), QString(), QString());
        QTEST(r.ciclo->List1, "after");
    }

    void delayPauses_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("DELAY(0)") << "DELAY(0)" << 0;
        QTest::newRow("DELAY(4000)") << "DELAY(4000)" << 0;
        QTest::newRow("delay(5)") << "delay(5)" << 5000;
        QTest::newRow("Delay(3600)") << "Delay(3600)" << 3600000;
        QTest::newRow("blanks around") << " DELAY (2) " << 2000;
    }
    void delayPauses()
    {
        QFETCH(QString, entry);
        QFETCH(int, pauseMs);
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(entry, -1);
        qint64 started = -1;
        qint64 ended = -1;
        QVERIFY(r.clock.advanceUntil([&] {
            if (started < 0 && r.ciclo->AguardandoDelay)
                started = r.clock.steadyMs();
            if (started < 0 && !r.ciclo->List1.isEmpty())
                return false;
            if (started < 0)
                started = r.clock.steadyMs(); // taken and done in one step
            if (ended < 0 && !r.ciclo->AguardandoDelay)
                ended = r.clock.steadyMs();
            return r.ocioso();
        }, 4000000));
        QVERIFY(ended - started >= pauseMs);
        QVERIFY(ended - started < pauseMs + 200);
        QVERIFY(r.livre());
        QVERIFY(r.ciclo->TextoDelay.isEmpty());
        QVERIFY(!r.principal->Timer11->isEnabled());
    }

    // Only a whole DELAY(n) entry pauses: a request holding the word in
    // any field is performed.
    void requestHoldingTheWordDelayIsPerformed_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("message") << 12 << "Delay da bomba";
        QTest::newRow("occurrence") << 14 << "delay(30)";
        QTest::newRow("origin folder") << 7 << "\"/mnt/Delay/Server\"";
    }
    void requestHoldingTheWordDelayIsPerformed()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(SubstituiCampo(pedido(1, QStringLiteral("Le_Var")), text, field), -1);
        bool pausou = false;
        QVERIFY(r.clock.advanceUntil([&] {
            pausou = pausou || r.ciclo->AguardandoDelay;
            return r.ciclo->List1.isEmpty() && r.ocioso();
        }, 60000));
        QVERIFY(!pausou);
        QCOMPARE(r.count("3,3,3,3\r"), 1);
    }

    void delayCountdownDisplay()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(QStringLiteral("DELAY(3)"), -1);
        QVERIFY(r.runIdle(10000));
        // Three seconds give four texts, as the count is shown from 3 down to 0, and then an empty
        // line to clear the display.
        QCOMPARE(r.progresso, (QStringList{"Aguardando próximo comando: 3 seg. Cancelar ->",
                                           "Aguardando próximo comando: 2 seg. Cancelar ->",
                                           "Aguardando próximo comando: 1 seg. Cancelar ->",
                                           "Aguardando próximo comando: 0 seg. Cancelar ->", ""}));
    }

    void cancelEndsAPauseAtOnce()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(QStringLiteral("DELAY(60)"), -1);
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.clock.advanceUntil([&] { return r.ciclo->AguardandoDelay; }, 2000));
        r.clock.advance(2000);
        // The pause ends; the question about the other commands is declined.
        r.dialogs.expectMessage(Dialogs::Answer::No, QStringLiteral("Confirma cancelar?"));
        // One click does two things: the pause ends whatever the answer, and the question covers
        // the rest of the queue. The No given here therefore has to leave the queued Le_Var in
        // place.
        r.ciclo->CmdCancel_Click();
        QVERIFY(r.dialogs.done());
        QVERIFY(r.progresso.contains(QStringLiteral("Tempo cancelado")));
        const qint64 at = r.clock.steadyMs();
        QVERIFY(r.clock.advanceUntil([&] { return r.ciclo->Label7 != QLatin1String("DELAY(60)"); }, 1000));
        // The pause had 58 of its 60 seconds left; leaving it within 100 ms shows that the cancel
        // is noticed while it waits.
        QVERIFY(r.clock.steadyMs() - at <= 100);
        QVERIFY(r.runIdle());
        QCOMPARE(r.count("3,3,3,3\r"), 1); // the next request ran
    }

    void cancelWithConfirmationEmptiesTheQueue()
    {
        Rig r;
        QVERIFY(r.make());
        r.variaveis.clear(); // a silent controller: the read would take long
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Par")), -1);
        // Waits for the second attempt, so that the cancel falls in the middle of the retries and
        // not before the exchange has begun.
        QVERIFY(r.clock.advanceUntil([&] { return r.count("3,3,3,3\r") == 2; }, 60000));
        r.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Todos os comandos para o controlador\r\n"
                                                                      "estão sendo cancelados!\r\n\r\nConfirma cancelar?\r\n"));
        r.ciclo->CmdCancel_Click();
        QVERIFY(r.dialogs.done());
        QVERIFY(r.runIdle(60000));
        QVERIFY(r.livre());
        QVERIFY(r.ciclo->List1.isEmpty());
        // A silent controller is normally tried ten times, so fewer than ten shows that the
        // retries were cut short.
        QVERIFY(r.count("3,3,3,3\r") < 10);
        QCOMPARE(r.count("7,7,7,7\r"), 0);
        // A cancelled request reports nothing.
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir(r.dir).filePath(Files::FailureLog)));
        QVERIFY(r.progresso.contains(QStringLiteral("Cancelado")));
    }

    // Confirmed at any wait of a full read, the cancel ends the request
    // quietly: nothing stored, nothing reported, the cycle free.
    void cancelAtEveryWait_data()
    {
        QTest::addColumn<int>("at");
        // The times count from the queueing at 0: the tick at 500 opens the port and the link
        // waits until 1000, so 700 falls inside that wait. The later rows move the cancel through
        // the variable and the parameter exchange.
        QTest::newRow("link set-up") << 700;
        QTest::newRow("after atq1") << 1200;
        QTest::newRow("variable exchange") << 3000;
        QTest::newRow("after the variable block") << 6400;
        QTest::newRow("parameter exchange") << 8000;
        QTest::newRow("parameter answer") << 10500;
    }
    void cancelAtEveryWait()
    {
        QFETCH(int, at);
        Rig r;
        QVERIFY(r.make());
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        r.clock.advance(at);
        QVERIFY(r.ciclo->emAndamento());
        r.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma cancelar?"));
        r.ciclo->CmdCancel_Click();
        QVERIFY(r.runIdle(20000));
        QVERIFY(r.dialogs.done());
        QVERIFY(r.livre());
        // This holds for the late rows too, where the variable block has already arrived: the
        // blocks are stored after the whole read, so a cancel during the parameters loses the
        // variables as well.
        QVERIFY(r.value(QStringLiteral("SELECT \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).isNull());
        QCOMPARE(r.leituras(), 0);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QVERIFY(r.count("3,3,3,3\r") <= 1);
        QVERIFY(r.count("7,7,7,7\r") <= 1);
    }

    // A write for a modem controller, cancelled while its number is being
    // dialled: the request ends there, quietly, with no call left.
    void cancelDuringADial_data()
    {
        QTest::addColumn<QByteArray>("modem"); // the modem's answer to the dial
        QTest::addColumn<int>("after");        // ms after the dial, or after the answer shows
        QTest::addColumn<int>("lone");         // lone CRs: the dial given up while waiting for its answer
        QTest::newRow("waiting for the modem's answer") << QByteArray() << 1000 << 1;
        QTest::newRow("in the wait after a busy attempt") << QByteArray("BUSY\r\n") << 2000 << 0;
        QTest::newRow("late in the wait after a busy attempt") << QByteArray("BUSY\r\n") << 9600 << 0;
    }
    void cancelDuringADial()
    {
        QFETCH(QByteArray, modem);
        QFETCH(int, after);
        Rig r;
        QVERIFY(r.make(2));
        r.responde = [modem](FakeSerialPort &p, const QByteArray &w) {
            if (w.contains("DT") && !modem.isEmpty())
                p.deliver(modem, 500);
        };
        // Counts the dials by the "DT" in the write, whatever stands in front of it.
        const auto discagens = [&r] {
            int n = 0;
            for (const auto &w : r.port.writes())
                n += w.bytes.contains("DT");
            return n;
        };
        r.ciclo->MontaPedido(QStringLiteral("20"), QStringLiteral("Grava_E2P"), QStringLiteral("1,2,3"));
        StatusPanels &p = r.principal->panels();
        // The two starting points differ: with a silent modem the count begins at the dial itself,
        // otherwise at the moment BUSY shows in the panel, which is when the wait before the next
        // dial begins.
        if (modem.isEmpty())
            QVERIFY(r.clock.advanceUntil([&] { return discagens() == 1; }, 20000));
        else
            QVERIFY(r.clock.advanceUntil([&] { return p.text(QStringLiteral("StatusModem")) == QLatin1String("BUSY"); }, 20000));
        r.clock.advance(after);
        const qint64 at = r.clock.steadyMs();
        r.progresso.clear();
        r.cancela();
        QVERIFY(r.runIdle(60000));
        // Longer than the 20 s of the idle prompt, so a Timer3 left running would ask its question
        // here, and the unexpected dialog would be noticed.
        r.clock.advance(30000); // no idle prompt follows
        QVERIFY(r.dialogs.done());
        QVERIFY(r.livre());
        QVERIFY(!r.ciclo->Cancelado());
        QCOMPARE(discagens(), 1);
        QTEST(r.count("\r"), "lone");
        // Nothing of a read or of the write went out after the cancel.
        for (const auto &w : r.port.writes())
            QVERIFY2(w.at < at || w.bytes == "\r", qPrintable(LinkFixture::visible(w.bytes)));
        // The first DTR change raises the line for the dial, and the second has to lower it: the
        // modem is let go even though no call was ever made.
        QVERIFY(r.port.dtrChanges().size() > 1 && !r.port.dtrChanges().at(1).on);
        QCOMPARE(r.progresso.filter(QStringLiteral("Lendo")), QStringList{});
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QCOMPARE(p.text(QStringLiteral("Ocorrência")), QString());
        QVERIFY(!r.link->ModemEmUso && !r.link->Portadora && r.link->LabFone.isEmpty());
        QVERIFY(!r.principal->Timer3->isEnabled());
    }

    // A read of controller 1, with a write and a modem read queued behind it.
    static QStringList filaPerto()
    {
        // The three entries are chosen for what must not follow a cancel: a write to the same
        // controller and a request that would have to dial.
        return {pedido(1, QStringLiteral("Le_Var")), pedido(1, QStringLiteral("Grava_E2P"), QStringLiteral("1/2/3")),
                pedido(2, QStringLiteral("Le_Var"))};
    }
    // When that read ends (or, for a silent controller, reports its
    // failure), measured on a rig of its own: the virtual clock makes every
    // rig keep the same time.
    static qint64 instanteDoFim(bool silent)
    {
        Rig ref;
        if (!ref.make())
            return -1;
        if (silent)
            ref.variaveis.clear();
        const QStringList fila = filaPerto();
        for (const QString &e : fila)
            ref.ciclo->EnfileiraPedido(e, -1);
        if (silent) {
            if (!ref.clock.advanceUntil([&] { return !ref.principal->ListOcorrencias.isEmpty(); }, 600000))
                return -1;
        } else {
            // Two waits are needed: before the first tick no request is under way either, so
            // waiting for emAndamento to be false would end at once. The first wait makes sure
            // that the read has really been taken.
            if (!ref.clock.advanceUntil([&] { return ref.ciclo->Label7 == fila.first(); }, 10000) ||
                !ref.clock.advanceUntil([&] { return !ref.ciclo->emAndamento(); }, 600000))
                return -1;
        }
        return ref.clock.steadyMs();
    }

    // A cancel confirmed near the end of a request sends nothing more: the
    // queued write never reaches the controller, the queued modem request
    // never dials, and a failure due meanwhile is not reported.
    void cancelNearTheEndOfARequest_data()
    {
        QTest::addColumn<bool>("silent"); // the first request fails: the moment is its failure report
        QTest::addColumn<int>("offset");  // ms from that moment
        QTest::newRow("1.5 s before the end") << false << -1500;
        QTest::newRow("0.6 s before the end") << false << -600;
        QTest::newRow("0.1 s before the end") << false << -100;
        QTest::newRow("at the end") << false << 0;
        QTest::newRow("0.3 s after the end") << false << 300;
        QTest::newRow("0.9 s before a failure") << true << -900;
        QTest::newRow("0.4 s before a failure") << true << -400;
        QTest::newRow("0.1 s before a failure") << true << -100;
    }
    void cancelNearTheEndOfARequest()
    {
        QFETCH(bool, silent);
        QFETCH(int, offset);
        const qint64 fim = instanteDoFim(silent);
        QVERIFY(fim > 0);
        Rig r;
        QVERIFY(r.make());
        if (silent)
            r.variaveis.clear();
        for (const QString &e : filaPerto())
            r.ciclo->EnfileiraPedido(e, -1);
        // The measured moment holds for this Rig too, because both start at the same time with the
        // same queue; the offset then puts the cancel before, at or after it.
        r.clock.advance(fim + offset);
        const qint64 at = r.clock.steadyMs();
        // The write has not begun its exchange; the modem read still waits.
        QCOMPARE(r.count(QByteArray(1, '\x05')), silent ? 10 : 1);
        QVERIFY(r.ciclo->List1.contains(pedido(2, QStringLiteral("Le_Var"))));
        r.cancela();
        QVERIFY(r.runIdle(120000));
        r.clock.advance(30000);
        QVERIFY(r.dialogs.done());
        QVERIFY(r.livre());
        QVERIFY(r.ciclo->List1.isEmpty());
        QVERIFY(!r.ciclo->Cancelado());
        QCOMPARE(r.count("1,2,3\r"), 0);
        for (const auto &w : r.port.writes()) {
            QVERIFY2(!w.bytes.contains("DT") && !w.bytes.startsWith("ate"), qPrintable(LinkFixture::visible(w.bytes)));
            // An ENQ sent before the cancel is allowed, a later one is not; the time of each write
            // decides.
            QVERIFY2(w.at < at || w.bytes != QByteArray(1, '\x05'), "an exchange began after the cancel");
        }
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QCOMPARE(r.principal->panels().text(QStringLiteral("Ocorrência")), QString());
        QVERIFY(r.progresso.contains(QStringLiteral("Cancelado")));
    }

    // However a request ends, the cancel flag goes with it: an exchange
    // outside any request afterwards (the terminal's) gets its whole answer.
    void cancelDoesNotOutliveTheRequest_data()
    {
        // Three ways for the flag to be set: a cancel within the clock setting, which has its own
        // end; a cancel so late that the request may finish without looking at it; and a hang-up
        // with no request there to clear it.
        QTest::addColumn<QString>("how");
        QTest::newRow("clock setting cancelled") << "relogio";
        QTest::newRow("read cancelled in its last wait") << "leitura";
        QTest::newRow("manual hang-up with no request") << "desliga";
    }
    void cancelDoesNotOutliveTheRequest()
    {
        QFETCH(QString, how);
        Rig r;
        QVERIFY(r.make());
        if (how == QLatin1String("relogio")) {
            r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Acerta_Relogio"), QStringLiteral("05/03/2024 14:31:00")), -1);
            // The first "1" with CR is the controller's identifier, sent right after the station
            // letter, so the cancel comes before any menu has been opened.
            QVERIFY(r.clock.advanceUntil([&] { return r.count("1\r") == 1; }, 20000));
            r.cancela();
        } else if (how == QLatin1String("leitura")) {
            const qint64 fim = instanteDoFim(false);
            QVERIFY(fim > 0);
            for (const QString &e : filaPerto())
                r.ciclo->EnfileiraPedido(e, -1);
            // The last 300 ms of the read: its exchange is over, but emAndamento still holds, as
            // the next line makes sure.
            r.clock.advance(fim - 300);
            QVERIFY(r.ciclo->emAndamento());
            r.cancela();
        } else {
            r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
            QVERIFY(r.runIdle());
            r.principal->panels().clicked(QStringLiteral("FDesconectar"));
        }
        QVERIFY(r.runIdle(120000));
        // The hang-up goes on with waits of its own after the cycle looks idle, and the line has
        // to be at rest before the exchange that follows.
        r.clock.advance(10000); // the hang-up's waits
        QVERIFY(r.dialogs.done());
        QVERIFY(r.livre());
        QVERIFY(!r.ciclo->Cancelado());
        QCOMPARE(r.trocaAvulsa(), QStringLiteral("\r\n1/2/3/4/\r\n"));
    }

    void pageRefreshCountdown()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->Timer6Tag = QStringLiteral("10");
        r.principal->Timer6->start(1000);
        // Eleven ticks of 1000 ms: the texts count from 10 down to 0, and the last tick also
        // clears the line, which makes the twelve entries compared below.
        r.clock.advance(11000);
        QStringList expected;
        for (int a = 10; a >= 0; --a)
            expected << QStringLiteral("Esta página será atualizada em %1 Seg. Cancelar -->").arg(a);
        expected << QString();
        QCOMPARE(r.progresso.mid(0, 12), expected);
        QVERIFY(!r.principal->Timer6->isEnabled());
        QCOMPARE(r.ciclo->Timer6Tag, QStringLiteral("15"));
        // At this instant the new request may still be waiting or may have been taken by the
        // cycle's own tick, so both places are accepted.
        QVERIFY(r.ciclo->List1.contains(QStringLiteral("0,0,1,20,\"\",") + QString(19, ',')) ||
                r.ciclo->Label7 == QStringLiteral("0,0,1,20,\"\",") + QString(19, ','));
        QVERIFY(r.hooks.log.contains(QStringLiteral("sai edicao")));
        QVERIFY(r.runIdle());
        QCOMPARE(r.count("7,7,7,7\r"), 1);
    }

    void cancelDuringTheCountdownDoesNotAsk()
    {
        Rig r;
        QVERIFY(r.make());
        r.ciclo->Timer6Tag = QStringLiteral("10");
        r.principal->Timer6->start(1000);
        r.clock.advance(3500);
        r.ciclo->CmdCancel_Click(); // no question scripted
        // The cancel is acted on by the countdown's next tick, up to a second later; 1500 ms leave
        // room for it.
        r.clock.advance(1500);
        QVERIFY(!r.principal->Timer6->isEnabled());
        // A countdown that runs out sets the tag to 15, whereas a cancelled one leaves it at 10.
        QCOMPARE(r.ciclo->Timer6Tag, QStringLiteral("10"));
        QCOMPARE(r.progresso.mid(r.progresso.size() - 2), (QStringList{"Cancelado", ""}));
        r.clock.advance(20000);
        QVERIFY(r.ciclo->List1.isEmpty());
        QCOMPARE(r.port.writes().size(), 0);
        QVERIFY(r.dialogs.done());
    }

    void readFailures_data()
    {
        QTest::addColumn<QByteArray>("variaveis");
        QTest::addColumn<QByteArray>("parametros");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("parReads");
        QTest::newRow("variables silent") << QByteArray() << QByteArray("5/6/")
                                          << "Não foi possível ler as variáveis. O QDV não está respondendo aos comandos." << 0;
        QTest::newRow("variable count") << QByteArray("1/2/") << QByteArray("5/6/")
                                        << "Número de elementos no bloco de dados não confere com o configurado. "
                                           "Confira \"Config.\" de \"Poço 1\" no cadastro dos controladores."
                                        << 0;
        QTest::newRow("parameters silent") << QByteArray("1/2/3/4/") << QByteArray()
                                           << "Não foi possível ler os parâmetros. O QDV parou de responder aos comandos."
                                           << 10;
        QTest::newRow("parameter count")
            << QByteArray("1/2/3/4/") << QByteArray("5/")
            << "Bloco de parâmetros recebido provavelmente com ruído ou o controlador foi mal configurado" << 10;
    }
    // A failed block stores nothing, not even the variables read before it.
    void readFailures()
    {
        QFETCH(QByteArray, variaveis);
        QFETCH(QByteArray, parametros);
        QFETCH(QString, text);
        QFETCH(int, parReads);
        Rig r;
        QVERIFY(r.make());
        r.variaveis = variaveis;
        r.parametros = parametros;
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        QVERIFY(r.runIdle(600000));
        QVERIFY(r.livre());
        QCOMPARE(r.count("7,7,7,7\r"), parReads);
        QCOMPARE(r.principal->panels().text(QStringLiteral("Ocorrência")), text);
        QVERIFY(r.principal->panels().isVisible(QStringLiteral("FOcorrência")));
        QCOMPARE(r.principal->ListOcorrencias.size(), 1);
        QCOMPARE(r.principal->ListOcorrencias.first().left(14), QStringLiteral("05/03/2024 as "));
        QCOMPARE(r.principal->ListOcorrencias.first().mid(22), QStringLiteral(" - Poço 1: ") + text);
        QCOMPARE(r.arquivoFalhas(), r.principal->ListOcorrencias);
        QVERIFY(r.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).isNull());
        QVERIFY(r.value(QStringLiteral("SELECT \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).isNull());
        QCOMPARE(r.leituras(), 0);
        QVERIFY(!QFileInfo::exists(QDir(r.dir).filePath(QStringLiteral("Poço 1 - Variáveis.rel"))));
        QVERIFY(r.hooks.log.contains(QStringLiteral("beep")));
    }

    // Line breaks and tabs of a stored name: one failure is still one line
    // of the log, in memory and in the file.
    void failureLineOfANameWithControlCharacters()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.principal->banco().exec(QStringLiteral("UPDATE \"QDV\" SET \"Localização\" = ? WHERE \"NoQDV\" = 1"),
                                          {QStringLiteral("Poço\r\n1\t(norte)")}));
        r.variaveis.clear();
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        QVERIFY(r.runIdle(600000));
        QCOMPARE(r.principal->ListOcorrencias.size(), 1);
        // Each control character becomes one space, so CR LF gives the two spaces before the 1,
        // and the tab gives one. A line break kept in the name would split the entry when the file
        // is read back.
        QCOMPARE(r.principal->ListOcorrencias.first().mid(22),
                 QStringLiteral(" - Poço  1 (norte): Não foi possível ler as variáveis. O QDV não está respondendo aos comandos."));
        QCOMPARE(r.arquivoFalhas(), r.principal->ListOcorrencias);
    }

    // A full read of a modem controller whose call is up when the request
    // starts; a block that does not come makes the cycle ask the modem.
    void readOverAModemCall_data()
    {
        QTest::addColumn<bool>("variaveisVem");
        QTest::addColumn<bool>("caiu"); // the modem answers "at": the call has dropped
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("parReads");
        QTest::addColumn<bool>("bloco1");
        // When a block does not come, the modem is sent "at". An "OK" means that it takes commands
        // again, so the call is gone; silence means that the call is still up and the controller
        // itself is not answering.
        QTest::newRow("call dropped at the variables: nothing stored")
            << false << true << "Caiu a ligação ao tentar ler as variáveis" << 0 << false;
        // The one failure that keeps data: the variables arrived complete before the call dropped,
        // so they are stored and count as a reading. The text is the same whichever block was
        // lost.
        QTest::newRow("call dropped at the parameters: the variables are stored")
            << true << true << "Caiu a ligação ao tentar ler as variáveis" << 10 << true;
        QTest::newRow("call up, parameters silent: nothing stored")
            << true << false << "Não foi possível ler os parâmetros. O QDV parou de responder aos comandos." << 10 << false;
    }
    void readOverAModemCall()
    {
        QFETCH(bool, variaveisVem);
        QFETCH(bool, caiu);
        QFETCH(QString, text);
        QFETCH(int, parReads);
        QFETCH(bool, bloco1);
        Rig r;
        QVERIFY(r.make());
        // The state of a call already up is set by hand. The number is the telephone of controller
        // 2 without its space, so the request recognises the call as its own and does not dial.
        r.link->ModemEmUso = true;
        r.link->Portadora = true;
        r.link->LabFone = QStringLiteral("33334444");
        r.link->LabCOM = QStringLiteral("2");
        QCOMPARE(r.port.open(QStringLiteral("COM2")), 0);
        r.port.setDtr(true);
        const QByteArray variaveis = variaveisVem ? r.variaveis : QByteArray();
        r.port.setResponder([variaveis, caiu](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r" && !variaveis.isEmpty())
                p.deliver(variaveis, 100);
            if (w == "at\r" && caiu)
                p.deliver("OK\r\n", 100);
        });
        r.ciclo->EnfileiraPedido(pedido(2), -1);
        QVERIFY(r.runIdle(1000000));
        QVERIFY(r.livre());
        QCOMPARE(r.count("atq1\r"), 0); // no line ends through a modem call
        QCOMPARE(r.count("7,7,7,7\r"), parReads);
        QCOMPARE(r.principal->ListOcorrencias.size(), 1);
        QCOMPARE(r.principal->ListOcorrencias.first().mid(22), QStringLiteral(" - Reservatório: ") + text);
        // A dropped call has to be marked as over, or the next modem request would try to use it;
        // a silent controller leaves the call as it was.
        QCOMPARE(r.link->ModemEmUso, !caiu);
        QCOMPARE(r.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 2")).toString(),
                 bloco1 ? QStringLiteral("1,2,3,4,") : QString());
        QVERIFY(r.value(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\" WHERE \"NoQDV\" = 2")).isNull());
        QCOMPARE(r.leituras(), bloco1 ? 1 : 0);
    }

    // A client's request carries its own folder to the server, and its read
    // goes through the network, not the line.
    void clientRelaysItsReadWithItsFolder()
    {
        Rig r;
        QVERIFY(r.make());
        Cliente cliente;
        r.protocolo->setNetwork(&cliente);
        // The protocol, the store and the cycle each hold the network separately, so all three
        // have to be told that this station is a client.
        r.store->setNetwork(&cliente);
        r.ciclo->setNetwork(&cliente);
        r.hooks.pasta = QStringLiteral("\\\\pc1\\veltrix");
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.livre());
        QCOMPARE(cliente.pedidos.size(), 1);
        // The folder travels in field 7 and in capitals, which is also the form the origin test
        // uses.
        QCOMPARE(CampoCsv(cliente.pedidos.first(), 7), QStringLiteral("\\\\PC1\\VELTRIX"));
        QCOMPARE(CampoCsv(cliente.pedidos.first(), 5), QStringLiteral("Le_Var"));
        QCOMPARE(r.count("atq1\r"), 0);
        QCOMPARE(r.count(QByteArray(1, '\x05')), 0);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
    }

    // A server shows the computer a relayed request came from while it is
    // performed.
    void relayedRequestShowsItsOrigin()
    {
        Rig r;
        QVERIFY(r.make());
        // Field 7 holds the folder of the client that sent the request; what is shown is the
        // computer's name alone, PC2 out of \\PC2\VELTRIX.
        r.ciclo->EnfileiraPedido(QStringLiteral("0,0,1,20,Liga,,\"\\\\PC2\\VELTRIX\",,,,,,,"), -1);
        QString shown;
        QVERIFY(r.clock.advanceUntil([&] {
            if (r.principal->panels().isVisible(QStringLiteral("Info2")))
                shown = r.principal->panels().text(QStringLiteral("Info2"));
            return r.ocioso();
        }, 60000));
        QCOMPARE(shown, QStringLiteral("Origem: PC2"));
        QVERIFY(r.principal->panels().isVisible(QStringLiteral("Info")));
        QVERIFY(!r.principal->panels().isVisible(QStringLiteral("Info2")));
    }

    void failureLogKeepsTheNewest999()
    {
        Rig r;
        QVERIFY(r.make());
        r.principal->Timer1->stop();
        // A log from before, longer than the list may be.
        for (int i = 0; i < 1200; ++i)
            r.principal->ListOcorrencias << QStringLiteral("antiga %1").arg(i);
        // New lines go to the front and the list is cut at 999. After 1000 failures over the 1200
        // old lines, what is left runs from 1000 down to 2: every old line and the first new one
        // have fallen off the end.
        for (int i = 1; i <= 1000; ++i)
            r.ciclo->RegistraFalha(QStringLiteral("falha %1").arg(i));
        const QStringList &l = r.principal->ListOcorrencias;
        QCOMPARE(l.size(), 999);
        QVERIFY(l.first().endsWith(QLatin1String(": falha 1000")));
        QVERIFY(l.last().endsWith(QLatin1String(": falha 2")));
        const QStringList file = r.arquivoFalhas();
        QCOMPARE(file, l);
        // Each line ends with CR LF, and nothing is left beside the log.
        QFile f(QDir(r.dir).filePath(Files::FailureLog));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.count("\r\n"), 999);
        QVERIFY(bytes.endsWith("falha 2\r\n"));
        // The pattern would also find a temporary or backup copy with the same beginning; the log
        // has to be the only file.
        QCOMPARE(QDir(r.dir).entryList({QStringLiteral("Falhas*")}, QDir::Files), QStringList{Files::FailureLog});
    }

    // Whatever step fails, the request ends and the cycle is free again.
    void aFaultInAStepStillFreesTheCycle_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("entry");
        // Each row makes one hook throw and queues a request that reaches it: the occurrence needs
        // a text in field 14, the history needs Le_Hist, and the beep needs a failed read, for
        // which the variables are cleared below.
        QTest::newRow("page labels") << "etiquetas" << pedido(1);
        QTest::newRow("shown values") << "itens" << pedido(1);
        QTest::newRow("occurrence of the request") << "evento" << pedido(1, QStringLiteral("Le_Var"), QStringLiteral(",,,,,,,,Ocorre"));
        QTest::newRow("history download") << "historico" << pedido(1, QStringLiteral("Le_Hist"));
        QTest::newRow("failure beep") << "beep" << QStringLiteral("0,0,1,20,Le_Var,,,,,,,,,,,");
    }
    void aFaultInAStepStillFreesTheCycle()
    {
        QFETCH(QString, where);
        QFETCH(QString, entry);
        Rig r;
        QVERIFY(r.make());
        r.hooks.falha = where;
        if (where == QLatin1String("beep"))
            r.variaveis.clear();
        r.ciclo->EnfileiraPedido(entry, -1);
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Par")), -1);
        // Has to come before the request runs. QTest also fails the test if the warning does not
        // appear, so this line proves that the fault really happened.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Pedido interrompido")));
        // The queue is empty once the second request has been taken, which means that the first
        // has ended. Only then is the fault switched off, so that it cannot disappear before it
        // has been met.
        QVERIFY(r.clock.advanceUntil([&] { return r.ciclo->List1.isEmpty(); }, 600000));
        r.hooks.falha.clear();
        QVERIFY(r.runIdle(600000));
        QVERIFY(r.livre());
        QVERIFY(r.count("7,7,7,7\r") >= 1); // the next request was performed
        QVERIFY(!r.ciclo->Cancelado());
    }

    void directRequestWhileACallIsUp_data()
    {
        QTest::addColumn<bool>("stay");
        QTest::newRow("hang up") << false;
        QTest::newRow("stay connected") << true;
    }
    // The idle prompt comes first, then the port is opened for the direct line.
    void directRequestWhileACallIsUp()
    {
        QFETCH(bool, stay);
        Rig r;
        QVERIFY(r.make());
        r.link->ModemEmUso = true;
        r.link->Portadora = true;
        r.link->LabFone = QStringLiteral("33334444");
        r.link->LabCOM = QStringLiteral("2");
        r.ciclo->PedidoModem = true;
        QCOMPARE(r.port.open(QStringLiteral("COM2")), 0); // the modem's port, DTR up
        r.port.setDtr(true);
        // This question has a space after the question mark, while the one asked by the idle timer
        // has none; the two texts tell which of them came up.
        r.dialogs.expectMessage(stay ? Dialogs::Answer::Yes : Dialogs::Answer::No, QStringLiteral("Permanecer conectado? "),
                                QStringLiteral("ATENÇÃO"));
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.dialogs.done());
        // One opening by the test for COM2 and one by the request for COM1. Either answer leads to
        // this, since the direct controller is on another port and the call cannot be kept through
        // it.
        QCOMPARE(r.port.openCount(), 2);
        QCOMPARE(r.link->LabCOM, QStringLiteral("1"));
        QCOMPARE(r.link->LabStatusModem, QStringLiteral("Local"));
        QVERIFY(!r.link->ModemEmUso);
        QCOMPARE(r.ciclo->PermaneceConectado, stay);
        // Hanging up drops DTR before the port is opened again.
        QCOMPARE(r.port.dtrChanges().size() > 1 && !r.port.dtrChanges().at(1).on, !stay);
        QCOMPARE(r.count("3,3,3,3\r"), 1);
    }

    void idlePromptAfterAModemRequest_data()
    {
        QTest::addColumn<bool>("pedidoModem");
        QTest::addColumn<int>("answer"); // -1: not asked
        QTest::addColumn<bool>("hungUp");
        QTest::newRow("asked, stays") << true << int(Dialogs::Answer::Yes) << false;
        QTest::newRow("asked, hangs up") << true << int(Dialogs::Answer::No) << true;
        // When the call was not made for a page request there is nobody to ask, so it is hung up
        // without a question once the time is over.
        QTest::newRow("not a page request: hangs up") << false << -1 << true;
    }
    void idlePromptAfterAModemRequest()
    {
        QFETCH(bool, pedidoModem);
        QFETCH(int, answer);
        QFETCH(bool, hungUp);
        Rig r;
        QVERIFY(r.make());
        r.link->ModemEmUso = true;
        r.link->Portadora = true;
        r.ciclo->PedidoModem = pedidoModem;
        r.principal->Timer1->stop();
        // Called directly, as at the end of a request, to arm Timer3 without performing one.
        r.ciclo->AposCiclo();
        QVERIFY(r.principal->Timer3->isRunning());
        QCOMPARE(r.principal->Timer3->interval(), 20000);
        if (answer >= 0)
            r.dialogs.expectMessage(Dialogs::Answer(answer), QStringLiteral("Permanecer conectado?"), QStringLiteral("ATENÇÃO"));
        // One millisecond short of the 20 s: nothing may have been asked yet. The 5 s after it
        // cover the prompt and the waits of the hang-up.
        r.clock.advance(19999);
        QCOMPARE(r.dialogs.shown().size(), 0);
        r.clock.advance(5000);
        QVERIFY(r.dialogs.done());
        QVERIFY(!r.principal->Timer3->isEnabled());
        QCOMPARE(!r.link->ModemEmUso, hungUp);
        QCOMPARE(r.principal->panels().isVisible(QStringLiteral("FDesconectar")), false);
    }

    void callGoneWithThePort_data()
    {
        QTest::addColumn<bool>("duringRead");
        QTest::newRow("during a read") << true;
        QTest::newRow("between requests") << false;
    }
    // An adapter unplugged with a call up: the failure is the dropped call,
    // and neither the idle prompt nor a direct request asks about a call
    // that is gone.
    void callGoneWithThePort()
    {
        QFETCH(bool, duringRead);
        Rig r;
        QVERIFY(r.make());
        // Shared with the responder by reference, so the port can be made to disappear in the
        // first read and to answer normally in the second.
        bool vanishOnRead = false;
        r.port.setResponder([&](FakeSerialPort &p, const QByteArray &w) {
            if (w.startsWith("DT"))
                p.deliver("CONNECT 9600\r\n", 100);
            if (w == "3,3,3,3\r" && vanishOnRead)
                p.vanish();
            else if (w == "3,3,3,3\r")
                p.deliver(r.variaveis, 100);
            if (w == "0\r")
                p.deliver(r.parametros, 100);
        });
        r.ciclo->PedidoModem = true;
        vanishOnRead = duringRead;
        r.ciclo->EnfileiraPedido(pedido(2), -1);
        QVERIFY(r.runIdle());
        if (duringRead) {
            QVERIFY2(r.principal->ListOcorrencias.value(0).endsWith(
                         QStringLiteral("Reservatório: Caiu a ligação ao tentar ler as variáveis")),
                     qPrintable(r.principal->ListOcorrencias.value(0)));
        } else {
            QVERIFY(r.principal->ListOcorrencias.isEmpty());
            QVERIFY(r.principal->Timer3->isRunning());
            r.port.vanish();
            // Past the 20 s of the idle prompt that was armed by the finished request: the prompt
            // has to find that the call is gone and stay silent.
            r.clock.advance(25000);
        }
        QVERIFY(!r.link->ModemEmUso);
        QVERIFY(r.dialogs.shown().isEmpty());

        // The port answers again. A direct read now has to open COM1 and store its block without a
        // question about the earlier call.
        vanishOnRead = false;
        r.ciclo->EnfileiraPedido(pedido(1), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.dialogs.shown().isEmpty());
        QCOMPARE(r.link->LabCOM, QStringLiteral("1"));
        QCOMPARE(r.value(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\" WHERE \"NoQDV\" = 1")).toString(),
                 QStringLiteral("1,2,3,4,"));
        QVERIFY(r.dialogs.done());
    }

    void manualHangUpFreesEverything()
    {
        Rig r;
        QVERIFY(r.make());
        r.principal->Timer1->stop();
        r.link->ModemEmUso = true;
        r.link->Portadora = true;
        r.link->LabFone = QStringLiteral("33334444");
        r.ciclo->PedidoModem = true;
        // Both marks are set as if a request had been interrupted; the hang-up has to clear them,
        // as Timer1 is stopped here and no cycle would do it.
        r.ciclo->Timer1Tag = r.ciclo->Timer2Tag = QStringLiteral("OCUPADO");
        QCOMPARE(r.port.open(QStringLiteral("COM2")), 0);
        r.port.setDtr(true);
        r.principal->panels().setVisible(QStringLiteral("FDesconectar"), true);
        r.principal->panels().clicked(QStringLiteral("FDesconectar"));
        r.clock.advance(5000);
        QVERIFY(r.livre());
        QVERIFY(!r.ciclo->Cancelado()); // no request was being performed: nothing left to cancel
        QVERIFY(!r.link->ModemEmUso && !r.link->Portadora && r.link->LabFone.isEmpty());
        QVERIFY(!r.ciclo->PedidoModem && !r.ciclo->PermaneceConectado);
        QVERIFY(!r.principal->panels().isVisible(QStringLiteral("FDesconectar")));
        QVERIFY(r.port.dtrChanges().size() > 1 && !r.port.dtrChanges().at(1).on);
        QVERIFY(r.dialogs.done()); // no question: the operator asked for it
    }

    // The hang-up during a read over the call ends the request quietly.
    void manualHangUpDuringARead()
    {
        Rig r;
        QVERIFY(r.make());
        r.link->ModemEmUso = true;
        r.link->Portadora = true;
        r.link->LabFone = QStringLiteral("33334444");
        r.link->LabCOM = QStringLiteral("2");
        QCOMPARE(r.port.open(QStringLiteral("COM2")), 0);
        r.port.setDtr(true);
        r.variaveis.clear();
        r.ciclo->EnfileiraPedido(pedido(2), -1);
        QVERIFY(r.clock.advanceUntil([&] { return r.count("3,3,3,3\r") == 2; }, 60000));
        r.principal->panels().clicked(QStringLiteral("FDesconectar"));
        QVERIFY(r.runIdle(60000));
        r.clock.advance(10000);
        QVERIFY(r.livre());
        QVERIFY(!r.ciclo->Cancelado());
        // Two attempts had gone out at the click; a couple more are tolerated, but not the usual
        // ten.
        QVERIFY(r.count("3,3,3,3\r") <= 4);
        QCOMPARE(r.count("7,7,7,7\r"), 0);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QVERIFY(!r.link->ModemEmUso && !r.link->Portadora && r.link->LabFone.isEmpty());
        QVERIFY(r.dialogs.done());
    }

    // A direct controller on the port of the modem call in use: the idle
    // prompt first, then the port is kept as it is (same number). Hung up,
    // the read goes out on the direct line with its line ends; kept, the
    // call stays up and the read goes through it.
    void directRequestOnThePortOfTheCall_data()
    {
        QTest::addColumn<bool>("stay");
        QTest::newRow("hang up") << false;
        QTest::newRow("stay connected") << true;
    }
    void directRequestOnThePortOfTheCall()
    {
        QFETCH(bool, stay);
        Rig r;
        QVERIFY(r.make());
        r.ciclo->PedidoModem = true;
        // The call's port, opened by the link as a dial opens it.
        ConfigPorta config;
        // Port 1 is the one controller 1 uses, its COM being 0 in the table, so the call and the
        // direct line share a port.
        config.Porta = 1;
        config.Parametros = QStringLiteral("9600,N,8,1");
        // The task is kept in a variable while the clock moves, because opening the port takes a
        // wait in virtual time and is finished when isReady holds.
        auto opening = r.link->AbrePorta(config);
        QVERIFY(r.clock.advanceUntil([&] { return opening.isReady(); }, 5000));
        r.link->ModemEmUso = true;
        r.link->Portadora = true;
        r.link->LabFone = QStringLiteral("33334444");
        r.link->LabCOM = QStringLiteral("1");
        r.port.setDtr(true);
        r.dialogs.expectMessage(stay ? Dialogs::Answer::Yes : Dialogs::Answer::No, QStringLiteral("Permanecer conectado? "),
                                QStringLiteral("ATENÇÃO"));
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.dialogs.done());
        QVERIFY(r.livre());
        QCOMPARE(r.port.openCount(), 1); // never reopened
        QCOMPARE(r.link->LabCOM, QStringLiteral("1"));
        QCOMPARE(r.count("3,3,3,3\r"), 1);
        QVERIFY(r.principal->ListOcorrencias.isEmpty());
        QCOMPARE(r.link->ModemEmUso, stay);
        QCOMPARE(r.link->Portadora, stay);
        QCOMPARE(r.link->LabFone, stay ? QStringLiteral("33334444") : QString());
        // The line ends belong to a direct line. If the call is kept, the same read goes through
        // the modem, and these commands must not be sent into the call.
        QCOMPARE(r.count("atq1\r"), stay ? 0 : 1);
        QCOMPARE(r.count("atq0\r"), stay ? 0 : 1);
        // Hung up: DTR dropped before the read's exchange.
        const auto dtr = r.port.dtrChanges();
        QCOMPARE(dtr.size() > 1 && !dtr.at(1).on, !stay);
        if (!stay) {
            // Finds the time of the first ENQ. If none was sent, the value stays at -1 and the
            // comparison below fails, so a lacking exchange cannot pass.
            qint64 enq = -1;
            for (const auto &w : r.port.writes())
                if (enq < 0 && w.bytes == QByteArray(1, '\x05'))
                    enq = w.at;
            QVERIFY(dtr.at(1).at < enq);
        }
        // A call kept up arms the idle prompt again.
        QCOMPARE(r.principal->Timer3->isRunning(), stay);
    }

    void failedDialEndsTheRequest()
    {
        Rig r;
        QVERIFY(r.make());
        // Every dial is refused after a second. The long limit below leaves room for the repeated
        // dials and the waits between them.
        r.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w.startsWith("ATDT") || w.startsWith("ATD") || w.contains("DT"))
                p.deliver("NO CARRIER\r\n", 1000);
        });
        r.ciclo->EnfileiraPedido(pedido(2, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.runIdle(1000000));
        QVERIFY(r.livre());
        QVERIFY(!r.link->ModemEmUso);
        // The number must be cleared after the last dial; kept, it would make a later request
        // believe that this telephone is already connected.
        QVERIFY(r.link->LabFone.isEmpty());
        QCOMPARE(r.principal->panels().text(QStringLiteral("Ocorrência")),
                 QStringLiteral("Não foi possível se conectar com o Modem "));
        QCOMPARE(r.principal->ListOcorrencias.first().mid(22),
                 QStringLiteral(" - Reservatório: Não foi possível se conectar com o Modem "));
        QCOMPARE(r.count("3,3,3,3\r"), 0);
    }

    void modemControllerWithoutTelephone()
    {
        Rig r;
        QVERIFY(r.make());
        // An empty text here, where the refusal test uses NULL. The request is queued directly, so
        // the check is the cycle's own and ends in a failure line instead of a message box.
        QVERIFY(r.principal->banco().exec(QStringLiteral("UPDATE \"QDV\" SET \"Fone\" = '' WHERE \"NoQDV\" = 3")));
        r.ciclo->EnfileiraPedido(pedido(3), -1);
        r.ciclo->EnfileiraPedido(pedido(1, QStringLiteral("Le_Var")), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.livre());
        QCOMPARE(r.principal->ListOcorrencias.size(), 1);
        QCOMPARE(r.principal->ListOcorrencias.first().mid(22),
                 QStringLiteral(" - Torre: Não foi configurado corretamente o Fone de Torre"));
        QCOMPARE(r.count("3,3,3,3\r"), 1); // only the next request's
    }

    void infoPanels()
    {
        Rig r;
        QVERIFY(r.make());
        r.principal->Timer1->stop();
        StatusPanels &p = r.principal->panels();
        r.ciclo->CmdLeQDV_MouseMove();
        QCOMPARE(p.text(QStringLiteral("Info")), QStringLiteral(" Atualiza os dados da estação atual"));
        r.ciclo->MostraInfo2(QStringLiteral("Origem: PC2"));
        QVERIFY(!p.isVisible(QStringLiteral("Info")));
        QCOMPARE(p.text(QStringLiteral("Info2")), QStringLiteral("Origem: PC2"));
        // While Info2 has the place, moving the mouse over a button must not change the text of
        // the hidden Info, which is why the earlier hint is expected again.
        r.ciclo->CmdCancel_MouseMove(); // Info hidden: nothing shown
        QCOMPARE(p.text(QStringLiteral("Info")), QStringLiteral(" Atualiza os dados da estação atual"));
        // Character 4 ends the Info2 display and swaps the two panels back.
        r.ciclo->MostraInfo2(EOT);
        QVERIFY(p.isVisible(QStringLiteral("Info")));
        QVERIFY(!p.isVisible(QStringLiteral("Info2")));

        // A held message: the progress line and the panel are cleared after 5 s.
        r.ciclo->MostraAviso(QStringLiteral("Aviso"));
        r.principal->setLabel4(QStringLiteral("mensagem"));
        // The held notice is released by the cycle's ticks, so Timer1 has to run again. The notice
        // is still there at 5000 ms and gone by 6500.
        r.principal->Timer1->start(500);
        r.clock.advance(5000);
        QCOMPARE(p.text(QStringLiteral("Info")), QStringLiteral("Aviso"));
        r.clock.advance(1500);
        QVERIFY(!r.ciclo->SeguraAviso);
        QCOMPARE(r.principal->Label4(), QString());
        QCOMPARE(p.text(QStringLiteral("Info")), QString());
    }

    void messageFieldsOfTheRequest()
    {
        Rig r;
        QVERIFY(r.make());
        // Field 12 is the message and field 13 says where it goes: 2 for the progress line, 1 for
        // the Info panel. Field 14, used in the second request, is the occurrence, registered
        // under the controller's name.
        r.ciclo->EnfileiraPedido(QStringLiteral("0,0,1,Tempo,Liga,,,,,,,Bomba ligada,2,,,,"), -1);
        r.ciclo->EnfileiraPedido(QStringLiteral("0,0,1,Tempo,Liga2,,,,,,,Aviso da bomba,1,Bomba 1,,,"), -1);
        QVERIFY(r.runIdle());
        QVERIFY(r.progresso.contains(QStringLiteral("Bomba ligada")));
        QCOMPARE(r.principal->panels().text(QStringLiteral("Info")), QStringLiteral("Aviso da bomba"));
        QVERIFY(r.hooks.log.contains(QStringLiteral("evento Poço 1: Bomba 1")));
    }

    void failurePanelClickOpensTheViewer()
    {
        Rig r;
        QVERIFY(r.make());
        r.principal->Timer1->stop();
        r.ciclo->RegistraFalha(QStringLiteral("x"));
        StatusPanels &p = r.principal->panels();
        QCOMPARE(p.text(QStringLiteral("Ocorrência")), QStringLiteral("x"));
        // A click on the panel counts as having seen the failure: both parts are hidden and the
        // text is cleared before the viewer is opened.
        p.clicked(QStringLiteral("FOcorrência"));
        QVERIFY(!p.isVisible(QStringLiteral("FOcorrência")));
        QVERIFY(!p.isVisible(QStringLiteral("Ocorrência")));
        QCOMPARE(p.text(QStringLiteral("Ocorrência")), QString());
        QCOMPARE(r.hooks.log.last(), QStringLiteral("abre falhas"));
    }

    void activityAndQueueBars()
    {
        Rig r;
        QVERIFY(r.make());
        r.principal->Timer1->stop();
        // Round widths make the results easy to follow: the activity bar is measured against 100
        // and the queue bar against 1000.
        r.ciclo->Shape1Width = 100;
        r.ciclo->Shape3Width = 1000;
        r.ciclo->List1 = QStringList{"a", "b", "c"};
        r.link->LinhaOcupada = true;
        r.clock.advance(300);
        // The mark is the longest queue seen plus one, 3 + 1, counting the request being
        // performed. The bar is 1000 * 4 / 4 = 1000 now, and 1000 * 3 / 4 = 750 after one entry is
        // taken away.
        QCOMPARE(r.ciclo->MarcaFila, 4);
        QCOMPARE(r.ciclo->AniListaCheiaWidth, 1000);
        QCOMPARE(r.ciclo->AniLEDWidth, 25);
        r.ciclo->List1.removeFirst();
        r.clock.advance(300);
        QCOMPARE(r.ciclo->AniListaCheiaWidth, 750);
        // The activity bar grows by 25 at each 300 ms tick while the line is busy. It may reach
        // 125, past the 100 of its frame, for one tick before it starts over.
        r.clock.advance(900); // 75, 100, 125
        QCOMPARE(r.ciclo->AniLEDWidth, 125);
        r.clock.advance(300); // past the frame: from 0 again
        QCOMPARE(r.ciclo->AniLEDWidth, 25);
        // Nothing queued, nothing performed: stale marks cleared, bars hidden.
        r.ciclo->List1.clear();
        // A busy mark with nothing queued and nothing being performed can only be a leftover; one
        // tick clears it, so a lost mark cannot block the cycle for good.
        r.ciclo->Timer1Tag = QStringLiteral("OCUPADO");
        r.clock.advance(300);
        QVERIFY(!r.link->LinhaOcupada);
        QVERIFY(r.ciclo->Timer1Tag.isEmpty());
        QVERIFY(!r.ciclo->AniLEDVisible && !r.ciclo->AniListaCheiaVisible);
        QCOMPARE(r.ciclo->MarcaFila, 0);
    }
};

// No window is created, so a core application is enough and the test also runs without a display.
QTEST_GUILESS_MAIN(TestCycle)
#include "tst_cycle.moc"
