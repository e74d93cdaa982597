#include "networkfixture.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <optional>

#include <sys/stat.h>

namespace {

// Receives the end of a coroutine nobody awaits. Completion is read from em, not from the value,
// because an empty answer is a valid result.
template <typename T>
struct Fim
{
    // Empty until the task ends, so tests dereference it only after seeing em >= 0.
    std::optional<T> valor;
    // Steady-clock milliseconds at the end of the task; -1 while it still runs.
    qint64 em = -1;
};

// The callers drop the returned task: a QCoro task starts at once and runs on without its handle.
// The coroutine keeps the raw pointers, so clock and out must outlive it.
QCoro::Task<> guarda(QCoro::Task<QString> t, Clock *clock, Fim<QString> *out)
{
    // The value is stored before the time, so em >= 0 implies that valor is filled.
    out->valor = co_await std::move(t);
    out->em = clock->steadyMs();
}

// Same as guarda for a task without a result. The flag must outlive the task and be false
// beforehand, or a wait on it ends at once.
QCoro::Task<> guardaVazio(QCoro::Task<> t, bool *feito)
{
    co_await std::move(t);
    *feito = true;
}

// Replaces whatever the file held. A failed QVERIFY marks the test as failed but returns only from
// this helper, so the caller carries on.
void escreve(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a ULBLK.VTT line of 13 fields: the four given ones, then nine commas that open nine empty
// fields. The line end is part of it, since a line without one counts as cut.
QString ulblk(const QString &carimbo, const QString &estacao, const QString &b1, const QString &b2)
{
    return carimbo + QLatin1Char(',') + estacao + QLatin1Char(',') + EntreAspas(b1) + QLatin1Char(',') + EntreAspas(b2)
           + QStringLiteral(",,,,,,,,,\r\n");
}

// Ticks of the server's intake until the renamed LSTPR.VTT has been read on
// its worker and its requests queued.
bool recebe(NetworkMode &m, const QString &pasta)
{
    QElapsedTimer t;
    t.start();
    do {
        m.RecebePedidosRede();
        if (!m.recebendo() && !QFileInfo::exists(QDir(pasta).filePath(QStringLiteral("LSTPR.RECEBIDO"))))
            return true;
        QThread::usleep(500);
    } while (t.elapsed() < 10000);
    return false;
}

// Writes LSTPR.VTT with its last write at the clock's time.
void escreveLstpr(Estacao &e, Clock &clock, const QByteArray &bytes)
{
    const QString path = e.arquivo(QStringLiteral("LSTPR.VTT"));
    escreve(path, bytes);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(clock.now(), QFileDevice::FileModificationTime));
}

} // namespace

class TstNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void esperaMaxima_data();
    void esperaMaxima();
    void relayTimesOutOnSteadyClock();
    void cancelEndsWait();
    void relayTakesAnswerAndDeletesLeftover();
    void relayWithoutServerFolderFailsAtOnce();
    void fullReadIsTwoRelays();
    void serverAnswersEveryRelayedKind_data();
    void serverAnswersEveryRelayedKind();
    void serverOrigin_data();
    void serverOrigin();
    void serverFieldEight();
    void serverWritesOnlyToFolderWithRedeCfg();
    void supersededAndStaleNotAnswered();
    void relayedEntryLivesAsLongAsItsClientWaits_data();
    void relayedEntryLivesAsLongAsItsClientWaits();
    void hostileIntakeIsBoundedAndNoted_data();
    void hostileIntakeIsBoundedAndNoted();
    void clientHistoryIsNotRelayed();
    void intake();
    void intakeKeepsAppendDuringIntake();
    void clientTakesNoRequests();
    void mirror();
    void mirrorIgnores_data();
    void mirrorIgnores();
    void mirrorRefusesWhatItWouldNotRead_data();
    void mirrorRefusesWhatItWouldNotRead();
    void mirrorWaitsForLine();
    void mirrorUsesReadingsController();
    void hungShareKeepsTimersTicking();
    void unreachableServerFolderIsNamed();
    void readerNeverSeesHalfFile();
    void linhaRedeCfg_data();
    void linhaRedeCfg();
    void redeCfgFile();
    void clientChecksServersControllers();
    void carregaConfigRede();
};

// The wait ends two minutes after the start of the current minute, which makes it longer than
// 60000 ms and at most 120000 ms.
void TstNetwork::esperaMaxima_data()
{
    QTest::addColumn<QTime>("inicio");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("10:00:59 ends 10:02:00") << QTime(10, 0, 59) << qint64(61000);
    // Milliseconds count too: 120000 less the 500 already gone.
    QTest::newRow("10:00:00.5 ends 10:02:00") << QTime(10, 0, 0, 500) << qint64(119500);
    // Crossing midnight: 30 s to the end of the day and 60 s more, which is why the method needs a
    // date as well as a time.
    QTest::newRow("23:59:30 ends 00:01:00") << QTime(23, 59, 30) << qint64(90000);
    QTest::newRow("on the boundary: two minutes") << QTime(10, 0, 0) << qint64(120000);
}

void TstNetwork::esperaMaxima()
{
    QFETCH(QTime, inicio);
    QFETCH(qint64, ms);
    QCOMPARE(NetworkMode::EsperaMaxima(QDateTime(QDate(2024, 1, 1), inicio)), ms);
}

// The limit is worked out from the station's clock but measured on the steady one, so setting the
// clock must not stretch or cut a running wait.
void TstNetwork::relayTimesOutOnSteadyClock()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    // One second before the full minute gives the known limit of 61000 ms, as in
    // esperaMaxima_data.
    s.clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 59)));
    Fim<QString> fim;
    const qint64 inicio = s.clock.steadyMs();
    guarda(s.cliente.modo->PedidoRede(pedidoTexto(1, QStringLiteral("Le_Var"))), &s.clock, &fim);
    // The request is in the server's LSTPR.VTT, as one line.
    QVERIFY(s.corre([&] { return leArquivoTeste(s.servidor.arquivo(QStringLiteral("LSTPR.VTT"))).endsWith("\n"); }, 2000));
    QCOMPARE(leArquivoTeste(s.servidor.arquivo(QStringLiteral("LSTPR.VTT"))),
             (pedidoTexto(1, QStringLiteral("Le_Var")) + QStringLiteral("\r\n")).toUtf8());
    // The station's clock is set back an hour: the wait keeps its end.
    s.clock.setNow(s.clock.now().addSecs(-3600));
    // 70 s leaves room past the expected 61 s, while a wait stretched by the hour would still fail
    // here.
    QVERIFY(s.corre([&] { return fim.em >= 0; }, 70000));
    // A time-out shows as an empty answer, the same as a cancelled or impossible relay.
    QCOMPARE(*fim.valor, QString());
    // corre moves the clock in steps of 50 ms, so the end is noticed slightly late; 100 ms covers
    // that.
    QVERIFY2(fim.em - inicio >= 61000 && fim.em - inicio <= 61100, qPrintable(QString::number(fim.em - inicio)));
    // After a time-out the line stays marked busy; the cycle clears it.
    QVERIFY(s.cliente.link->LinhaOcupada);
}

void TstNetwork::cancelEndsWait()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    Fim<QString> fim;
    guarda(s.cliente.modo->PedidoRede(pedidoTexto(1, QStringLiteral("Le_Var"))), &s.clock, &fim);
    // Cancelling only makes sense once the request is written and the line is marked busy;
    // otherwise the test would hit the sending step instead of the wait.
    QVERIFY(s.corre([&] { return s.cliente.link->LinhaOcupada && QFile::exists(s.servidor.arquivo(QStringLiteral("LSTPR.VTT"))); }, 2000));
    // A condition that never holds makes corre run the full time, here 3 s of waiting for an
    // answer nobody writes.
    s.corre([] { return false; }, 3000);
    const qint64 cancelado = s.clock.steadyMs();
    s.cliente.ciclo->setCancelado(true);
    QVERIFY(s.corre([&] { return fim.em >= 0; }, 2000));
    QVERIFY(fim.em - cancelado <= 500);
    QCOMPARE(*fim.valor, QString());
    // Unlike a time-out, a cancelled relay releases the line itself.
    QVERIFY(!s.cliente.link->LinhaOcupada);
}

// The answer file has a fixed name, so a late answer to an earlier request could pass for the new
// one unless it is removed first.
void TstNetwork::relayTakesAnswerAndDeletesLeftover()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    // An answer left over from an earlier request is not taken.
    escreve(s.cliente.arquivo(QStringLiteral("RSPT.VTT")), "velha\r\n");
    Fim<QString> fim;
    const qint64 inicio = s.clock.steadyMs();
    guarda(s.cliente.modo->PedidoRede(pedidoTexto(1, QStringLiteral("Le_Var"))), &s.clock, &fim);
    // Two seconds are enough for the old file to have been picked up, had it not been deleted.
    QVERIFY(s.corre([&] { return s.clock.steadyMs() - inicio >= 2000; }, 3000));
    QVERIFY(fim.em < 0);
    QVERIFY(s.cliente.link->LinhaOcupada);
    escreve(s.cliente.arquivo(QStringLiteral("RSPT.VTT")), "\r\n1/2/3/4/\r\n");
    QVERIFY(s.corre([&] { return fim.em >= 0; }, 1000));
    // Only the final line end is cut off; the leading one belongs to the controller's answer and
    // stays.
    QCOMPARE(*fim.valor, QStringLiteral("\r\n1/2/3/4/"));
    QVERIFY(!QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))));
    QVERIFY(!s.cliente.link->LinhaOcupada);
    // Nothing went to the client's own port.
    QCOMPARE(s.cliente.port->openCount(), 0);
}

// Without an absolute server folder there is nowhere to send the request, so the relay must fail
// without using up the wait.
void TstNetwork::relayWithoutServerFolderFailsAtOnce()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    for (const QString &dir : {QString(), QStringLiteral("relativa/Server")}) {
        // Servidor.MDB changes but CarregaConfigRede is not called here, so PedidoRede has to
        // notice the new path by itself.
        QVERIFY(s.cliente.servidorMdb(true, dir, s.cliente.servidorPasta()));
        Fim<QString> fim;
        guarda(s.cliente.modo->PedidoRede(pedidoTexto(1, QStringLiteral("Le_Var"))), &s.clock, &fim);
        // No corre comes before this check: the coroutine must have finished inside the call
        // above.
        QVERIFY(fim.em >= 0);
        QCOMPARE(*fim.valor, QString());
        // A relative folder would resolve against the current directory and an empty one against
        // the root, so both places are checked for stray files.
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("relativa/Server/LSTPR.VTT"))));
        QVERIFY(!QFile::exists(QStringLiteral("/LSTPR.VTT")));
    }
}

// An empty operation field asks for a full read. The client's cycle splits it, and each half
// travels through the server and back.
void TstNetwork::fullReadIsTwoRelays()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    s.iniciaTimers();
    s.cliente.ciclo->List1 << pedidoTexto(1);
    QStringList vistos;
    QVERIFY(s.corre(
        [&] {
            // Label7 shows the request in progress and is emptied afterwards. It is sampled at
            // every step and stored only when it changes, so a long request counts once.
            const QString l7 = s.servidor.ciclo->Label7;
            if (!l7.isEmpty() && (vistos.isEmpty() || vistos.last() != l7))
                vistos << l7;
            // Being idle does not prove success, as a failed read also ends idle; a filled DataUL
            // shows the reading was stored.
            return DuasEstacoes::ocioso(s.cliente) && s.cliente.ul(1, "DataUL") != QString();
        },
        60000));
    // Two relays: "Le_Var" then "Le_Par", each with the client's folder.
    QCOMPARE(vistos.size(), 2);
    // CampoCsv counts from 1. In "0,0,1,20,Le_Var," field 3 is the controller, field 5 the
    // operation, and field 7 the folder for the answer.
    QCOMPARE(CampoCsv(vistos[0], 5), QStringLiteral("Le_Var"));
    QCOMPARE(CampoCsv(vistos[1], 5), QStringLiteral("Le_Par"));
    QCOMPARE(CampoCsv(vistos[0], 7), s.cliente.servidorPasta().toUpper());
    // The values are the client's own last values.
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QStringLiteral("1,2,3,4,"));
    // The port delivered "5/6/"; a reading made by the cycle is stored with commas. A mirrored one
    // keeps its slashes, as the mirror test shows.
    QCOMPARE(s.cliente.ul(1, "Bloco2UL"), QStringLiteral("5,6,"));
    // The client opened no port and wrote nothing to one ("atq1", "atq0").
    QCOMPARE(s.cliente.port->openCount(), 0);
    // The responder notes every write to the port, so an empty list rules out even modem strings.
    QVERIFY(s.cliente.escritos.isEmpty());
    QVERIFY(!s.cliente.port->isOpen());
    // The client's own readings do not go to ULBLK.VTT of its folder.
    QVERIFY(!QFile::exists(s.cliente.arquivo(QStringLiteral("ULBLK.VTT"))));
}

// The argument goes into field 6 of the request. The last column says whether an RSPT.VTT is
// expected at all.
void TstNetwork::serverAnswersEveryRelayedKind_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("argumento");
    QTest::addColumn<bool>("respondido");
    QTest::newRow("Le_Var") << QStringLiteral("Le_Var") << QString() << true;
    QTest::newRow("Le_Par") << QStringLiteral("Le_Par") << QString() << true;
    QTest::newRow("Grava_E2P") << QStringLiteral("Grava_E2P") << QStringLiteral("1/2/3/4") << true;
    QTest::newRow("Acerta_Relogio") << QStringLiteral("Acerta_Relogio") << QStringLiteral("05/03/2024 14:31:00") << true;
    // History is not served over the network, so here the missing answer is the correct result.
    QTest::newRow("Le_Hist") << QStringLiteral("Le_Hist") << QString() << false;
}

// The request is written straight into the server's LSTPR.VTT, as a client would leave it, so only
// the server side is under test.
void TstNetwork::serverAnswersEveryRelayedKind()
{
    QFETCH(QString, op);
    QFETCH(QString, argumento);
    QFETCH(bool, respondido);
    DuasEstacoes s;
    QVERIFY(s.make());
    // Replaces the fixture's responder, which knows only the two reads. Here the listed command
    // strings get "OK", and other strings longer than two bytes get a bare line end, except those
    // starting with "atq".
    s.servidor.port->setResponder([&](FakeSerialPort &p, const QByteArray &w) {
        if (w == "3,3,3,3\r")
            p.deliver("\r\n1/2/3/4/\r\n", 100);
        else if (w == "0\r")
            p.deliver("\r\n5/6/\r\n", 100);
        else if (w == "1,2,3,4\r" || w == "4,4,4,4\r" || w == "4\r")
            p.deliver("\r\nOK\r\n", 100);
        else if (w.endsWith("\r") && !w.startsWith("atq") && w.size() > 2)
            p.deliver("\r\n", 100);
    });
    s.servidor.principal->IniciaTimers();
    QString linha = SubstituiCampo(pedidoTexto(1, op), argumento, 6);
    linha = SubstituiCampo(linha, EntreAspas(s.cliente.servidorPasta().toUpper()), 7);
    escreve(s.servidor.arquivo(QStringLiteral("LSTPR.VTT")), (linha + QStringLiteral("\r\n")).toUtf8());
    const QString rspt = s.cliente.arquivo(QStringLiteral("RSPT.VTT"));
    // The result is ignored on purpose, because for Le_Hist the time has to run out. That row
    // takes at least 12 s of real time, a tenth of the 120 s.
    s.corre([&] { return QFile::exists(rspt); }, 120000);
    QVERIFY2(QFile::exists(rspt) == respondido, qPrintable(s.servidor.escritos.join(QLatin1Char('|')) + s.servidor.principal->ListOcorrencias.join(QLatin1Char('|'))));
    if (op == QLatin1String("Le_Var"))
        QVERIFY(leArquivoTeste(rspt).contains("1/2/3/4/"));
    // The two reads return values; the other answered kinds return the controller's
    // acknowledgement.
    if (respondido && op != QLatin1String("Le_Var") && op != QLatin1String("Le_Par"))
        QVERIFY(leArquivoTeste(rspt).contains("OK"));
}

// From a Windows share path only the computer name is shown; another path is shown whole.
void TstNetwork::serverOrigin_data()
{
    QTest::addColumn<QString>("origem");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("Windows share") << QStringLiteral("\\\\PC\\SERVER") << QStringLiteral("Origem: PC");
    QTest::newRow("mounted share") << QStringLiteral("/MNT/PC/SERVER") << QStringLiteral("Origem: /MNT/PC/SERVER");
}

void TstNetwork::serverOrigin()
{
    QFETCH(QString, origem);
    QFETCH(QString, mostrado);
    DuasEstacoes s;
    QVERIFY(s.make());
    QStringList info2;
    // The panel can change again before the test looks at it, so every text it shows is collected.
    QObject::connect(&s.servidor.principal->panels(), &StatusPanels::changed, [&](const QString &key) {
        if (key == QLatin1String("Info2"))
            info2 << s.servidor.principal->panels().text(QStringLiteral("Info2"));
    });
    s.servidor.principal->IniciaTimers();
    // Goes straight into the queue, skipping LSTPR.VTT, because only the handling of field 7
    // matters here.
    s.servidor.ciclo->List1 << SubstituiCampo(pedidoTexto(1, QStringLiteral("Le_Var")), EntreAspas(origem), 7);
    s.corre([&] { return DuasEstacoes::ocioso(s.servidor); }, 30000);
    QVERIFY2(info2.contains(mostrado), qPrintable(info2.join(QLatin1Char('|'))));
    // Neither is a folder holding a REDE.CFG: a failure of ours names it.
    QVERIFY(s.corre([&] { return s.servidor.principal->ListOcorrencias.join(QString()).contains(origem); }, 2000));
}

// Field 8 can name the controller by its station letter, and then takes precedence over the number
// in field 3.
void TstNetwork::serverFieldEight()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    s.servidor.principal->IniciaTimers();
    // Known letter: controller 2 ("C") is read although field 3 says 1.
    QString linha = SubstituiCampo(pedidoTexto(1, QStringLiteral("Le_Var")), QStringLiteral("C"), 8);
    s.servidor.ciclo->List1 << SubstituiCampo(linha, EntreAspas(s.cliente.servidorPasta().toUpper()), 7);
    QString visto;
    // Label7 is empty again once the request is done, so the last text seen is kept.
    s.corre([&] {
        if (!s.servidor.ciclo->Label7.isEmpty())
            visto = s.servidor.ciclo->Label7;
        return QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT")));
    }, 30000);
    // The server puts the number it found into field 3 with a leading blank, so the expected text
    // is " 2" and not "2".
    QCOMPARE(CampoCsv(visto, 3), QStringLiteral(" 2"));
    // Removed so that a file found later can only be the answer to the second request.
    QFile::remove(s.cliente.arquivo(QStringLiteral("RSPT.VTT")));
    // Unknown letter: dropped, no answer, nothing sent.
    s.corre([&] { return DuasEstacoes::ocioso(s.servidor); }, 10000);
    // Cleared so that the last check sees only what the second request sent.
    s.servidor.escritos.clear();
    s.servidor.ciclo->List1 << SubstituiCampo(SubstituiCampo(linha, QStringLiteral("Z"), 8),
                                              EntreAspas(s.cliente.servidorPasta().toUpper()), 7);
    s.corre([&] { return DuasEstacoes::ocioso(s.servidor); }, 10000);
    // An idle cycle does not prove the folder worker is idle too; this leaves time for an unwanted
    // answer to appear.
    s.corre([] { return false; }, 1000);
    QVERIFY(!QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))));
    QVERIFY(!s.servidor.escritos.contains(QStringLiteral("3,3,3,3\r")));
}

void TstNetwork::serverWritesOnlyToFolderWithRedeCfg()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    QFile::remove(s.cliente.arquivo(QStringLiteral("Rede.Cfg")));
    s.servidor.modo->aceitaPedido(QString());
    const QString linha = SubstituiCampo(pedidoTexto(1, QStringLiteral("Le_Var")),
                                         EntreAspas(s.cliente.servidorPasta().toUpper()), 7);
    s.servidor.modo->RespondePedidoRede(linha, QStringLiteral("1/2/"));
    QVERIFY(s.corre([&] { return !s.servidor.principal->ListOcorrencias.isEmpty(); }, 2000));
    // The message carries the path as the request gave it, upper-cased, not the folder's real
    // spelling.
    QVERIFY(s.servidor.principal->ListOcorrencias.first().contains(s.cliente.servidorPasta().toUpper()));
    QVERIFY(!QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))));
    // With its REDE.CFG (any case) the folder gets its answer.
    escreve(QDir(s.cliente.servidorPasta()).filePath(QStringLiteral("rede.cfg")), "Veltrix\r\n");
    s.servidor.modo->RespondePedidoRede(linha, QStringLiteral("1/2/"));
    QVERIFY(s.corre([&] { return QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))); }, 2000));
    // The writer adds the line end that the client's relay later cuts off.
    QCOMPARE(leArquivoTeste(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))), QByteArray("1/2/\r\n"));
}

void TstNetwork::supersededAndStaleNotAnswered()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    NetworkMode &m = *s.servidor.modo;
    const QString origem = EntreAspas(s.cliente.servidorPasta().toUpper());
    const QString a = SubstituiCampo(pedidoTexto(1, QStringLiteral("Le_Var")), origem, 7);
    const QString b = SubstituiCampo(pedidoTexto(2, QStringLiteral("Le_Var")), origem, 7);
    const QString semOrigem = pedidoTexto(1);
    const auto entrega = [&](const QString &texto) {
        escreveLstpr(s.servidor, s.clock, texto.toUtf8());
        m.RecebePedidosRede();
        QVERIFY(recebe(m, s.servidor.servidorPasta()));
    };
    // Older entries of the same origin leave the queue; others stay.
    entrega(semOrigem + QStringLiteral("\r\n") + a + QStringLiteral("\r\n"));
    entrega(b + QStringLiteral("\r\n"));
    QCOMPARE(s.servidor.ciclo->List1, (QStringList{semOrigem, b}));
    // Superseded while it ran: no answer.
    QVERIFY(m.aceitaPedido(b));
    entrega(a + QStringLiteral("\r\n"));
    m.RespondePedidoRede(b, QStringLiteral("x"));
    s.corre([] { return false; }, 500);
    QVERIFY(!QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))));
    // Past the time its client waits: neither started nor answered.
    s.clock.advance(NetworkMode::EsperaMaxima(s.clock.now()) + 1000);
    QVERIFY(!m.aceitaPedido(a));
    m.RespondePedidoRede(a, QStringLiteral("x"));
    s.corre([] { return false; }, 500);
    QVERIFY(!QFile::exists(s.cliente.arquivo(QStringLiteral("RSPT.VTT"))));
}

// The server keeps a relayed entry for as long as its client waits for the
// answer: up to the second minute boundary after it was written.
void TstNetwork::relayedEntryLivesAsLongAsItsClientWaits_data()
{
    QTest::addColumn<QTime>("escrito");
    QTest::addColumn<qint64>("espera");
    QTest::newRow("on a boundary: 120 s") << QTime(14, 31, 0) << qint64(120000);
    QTest::newRow("at second 5: 115 s") << QTime(14, 31, 5) << qint64(115000);
    QTest::newRow("at second 58: 62 s") << QTime(14, 31, 58) << qint64(62000);
}

void TstNetwork::relayedEntryLivesAsLongAsItsClientWaits()
{
    QFETCH(QTime, escrito);
    QFETCH(qint64, espera);
    DuasEstacoes s;
    QVERIFY(s.make());
    NetworkMode &m = *s.servidor.modo;
    s.clock.setNow(QDateTime(QDate(2024, 3, 5), escrito));
    const QString a = SubstituiCampo(pedidoTexto(1, QStringLiteral("Le_Var")),
                                     EntreAspas(s.cliente.servidorPasta().toUpper()), 7);
    escreveLstpr(s.servidor, s.clock, (a + QStringLiteral("\r\n")).toUtf8());
    m.RecebePedidosRede();
    QVERIFY(recebe(m, s.servidor.servidorPasta()));
    QCOMPARE(s.servidor.ciclo->List1, QStringList{a});
    s.clock.advance(espera - 1000);
    QVERIFY(m.aceitaPedido(a));
    s.clock.advance(2000);
    QVERIFY(!m.aceitaPedido(a));
}

// A hostile LSTPR.VTT: what one intake queues is bounded, whatever the file
// holds, and what it dropped is noted in the failure log.
void TstNetwork::hostileIntakeIsBoundedAndNoted_data()
{
    QTest::addColumn<QByteArray>("arquivo");
    QTest::addColumn<int>("enfileirados");
    QTest::addColumn<QString>("nota");
    const QByteArray valida = (pedidoTexto(1) + QStringLiteral("\r\n")).toUtf8();
    const auto de = [](const QString &origem, int noQdv) {
        return (SubstituiCampo(pedidoTexto(noQdv, QStringLiteral("Le_Var")), EntreAspas(origem), 7) + QStringLiteral("\r\n"))
            .toUtf8();
    };
    QByteArray muitas;
    for (int i = 0; i < 5000; ++i)
        muitas += de(QStringLiteral("/mnt/c%1/SERVER").arg(i), 1);
    QTest::newRow("5000 clients") << muitas << NetworkMode::MaxPedidos << "4900 além dos 100 pedidos mais novos";
    QByteArray mesma;
    for (int i = 0; i < 300; ++i)
        mesma += de(QStringLiteral("/mnt/pc/SERVER"), 1 + i % 2);
    QTest::newRow("one client's 300 requests: its newest") << mesma << 1 << "";
    QTest::newRow("3 MB without a line end")
        << QByteArray(3 * 1024 * 1024, 'x') + "\r\n" + valida << 1 << "1 longa(s) demais (mais de 8192 caracteres)";
    QTest::newRow("a line of 10000 characters")
        << valida + QByteArray(10000, ',') + "\r\n" << 1 << "1 longa(s) demais";
    QTest::newRow("a pause") << QByteArray("delay(3600)\r\n") + valida << 1 << "1 de pausa (DELAY)";
}

void TstNetwork::hostileIntakeIsBoundedAndNoted()
{
    QFETCH(QByteArray, arquivo);
    QFETCH(int, enfileirados);
    QFETCH(QString, nota);
    DuasEstacoes s;
    QVERIFY(s.make());
    NetworkMode &m = *s.servidor.modo;
    const QStringList antes = s.servidor.principal->ListOcorrencias;
    escreveLstpr(s.servidor, s.clock, arquivo);
    m.RecebePedidosRede();
    QVERIFY(recebe(m, s.servidor.servidorPasta()));
    const QStringList &fila = s.servidor.ciclo->List1;
    QCOMPARE(fila.size(), enfileirados);
    for (const QString &e : fila) {
        QVERIFY(!Ciclo::EhPausa(e));
        QVERIFY(e.size() <= NetworkMode::MaxLinha);
    }
    if (enfileirados == NetworkMode::MaxPedidos)
        QCOMPARE(CampoCsv(fila.last(), 7), QStringLiteral("/mnt/c4999/SERVER"));
    const QStringList &log = s.servidor.principal->ListOcorrencias;
    if (nota.isEmpty()) {
        QCOMPARE(log, antes);
    } else {
        QCOMPARE(log.size(), antes.size() + 1);
        QVERIFY2(log.first().contains(nota), qPrintable(log.first()));
        QVERIFY(leArquivoTeste(QDir(s.servidor.dir).filePath(QStringLiteral("Falhas.log"))).contains(nota.toUtf8()));
    }
}

// The client refuses history reads itself: nothing reaches the server, no port is opened, and the
// user gets a message.
void TstNetwork::clientHistoryIsNotRelayed()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    s.cliente.principal->IniciaTimers();
    s.cliente.ciclo->List1 << pedidoTexto(1, QStringLiteral("Le_Hist"));
    s.corre([&] { return DuasEstacoes::ocioso(s.cliente); }, 20000);
    QVERIFY(!QFile::exists(s.servidor.arquivo(QStringLiteral("LSTPR.VTT"))));
    QCOMPARE(s.cliente.port->openCount(), 0);
    QVERIFY(!s.cliente.principal->ListOcorrencias.isEmpty());
    QVERIFY(s.cliente.principal->ListOcorrencias.first().contains(QStringLiteral("cliente")));
}

void TstNetwork::intake()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    NetworkMode &m = *s.servidor.modo;
    const QString l = pedidoTexto(1);
    // Equal lines without origin are both queued; blank lines are skipped;
    // a last line without its line end is a cut write, dropped.
    escreve(s.servidor.arquivo(QStringLiteral("lstpr.vtt")),
            (l + QStringLiteral("\r\n\r\n") + l + QStringLiteral("\r\n0,0,2,20")).toUtf8());
    m.RecebePedidosRede();
    QVERIFY(s.servidor.ciclo->List1.isEmpty());
    QVERIFY(recebe(m, s.servidor.servidorPasta()));
    QCOMPARE(s.servidor.ciclo->List1, (QStringList{l, l}));
    QVERIFY(QDir(s.servidor.servidorPasta()).entryList({QStringLiteral("LSTPR*")}, QDir::Files).isEmpty());
    // A file left by an earlier run is taken at start.
    s.servidor.ciclo->List1.clear();
    escreve(s.servidor.arquivo(QStringLiteral("LSTPR.RECEBIDO")), (l + QStringLiteral("\r\n")).toUtf8());
    QVERIFY(recebe(m, s.servidor.servidorPasta()));
    QCOMPARE(s.servidor.ciclo->List1, QStringList{l});
}

void TstNetwork::intakeKeepsAppendDuringIntake()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    NetworkMode &m = *s.servidor.modo;
    const QString path = s.servidor.arquivo(QStringLiteral("LSTPR.VTT"));
    // A client has the file open for its append when the server takes it.
    QFile cliente(path);
    QVERIFY(cliente.open(QIODevice::WriteOnly | QIODevice::Append));
    cliente.write("0,0,1,20,,,,,,,,,,\r\n");
    cliente.flush();
    m.RecebePedidosRede();
    cliente.write("0,0,2,20,,,,,,,,,,\r\n");
    cliente.close();
    QVERIFY(recebe(m, s.servidor.servidorPasta()));
    QCOMPARE(s.servidor.ciclo->List1.size(), 2);
    QCOMPARE(CampoCsv(s.servidor.ciclo->List1[1], 3), QStringLiteral("2"));
}

// A station in client mode must leave requests in its own folder untouched, not queue them and not
// delete them.
void TstNetwork::clientTakesNoRequests()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    escreve(s.cliente.arquivo(QStringLiteral("LSTPR.VTT")), (pedidoTexto(1) + QStringLiteral("\r\n")).toUtf8());
    s.cliente.principal->IniciaTimers();
    s.corre([] { return false; }, 2000);
    QVERIFY(s.cliente.ciclo->List1.isEmpty());
    QVERIFY(QFile::exists(s.cliente.arquivo(QStringLiteral("LSTPR.VTT"))));
}

// The server publishes its last reading, and the client copies it into its own database once per
// time stamp.
void TstNetwork::mirror()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    bool feito = false;
    const QDateTime t1(QDate(2024, 3, 5), QTime(14, 29, 10));
    s.servidor.modo->GravaUltimaLeitura(t1, QStringLiteral("A"), QStringLiteral("1/2/3/4/"), QStringLiteral("5/6/"));
    QCOMPARE(leArquivoTeste(s.servidor.arquivo(QStringLiteral("ULBLK.VTT"))),
             QByteArray("05/03/2024 14:29:10,A,\"1/2/3/4/\",\"5/6/\",,,,,,,,,\r\n"));
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QStringLiteral("1/2/3/4/"));
    QCOMPARE(s.cliente.ul(1, "Bloco2UL"), QStringLiteral("5/6/"));
    QCOMPARE(countReadings(s.cliente.dir), 1);
    // The labels are refreshed once for a new reading.
    QCOMPARE(s.cliente.ganchos.etiquetas, 1);
    QVERIFY(!s.cliente.ciclo->AniLEDVisible);
    // The same line again: nothing.
    feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    // The unchanged stamp marks the line as already taken, so no second record is written.
    QCOMPARE(countReadings(s.cliente.dir), 1);
    // A later one is taken.
    s.servidor.modo->GravaUltimaLeitura(t1.addSecs(60), QStringLiteral("A"), QStringLiteral("9/9/9/9/"),
                                        QStringLiteral("5/6/"));
    feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QStringLiteral("9/9/9/9/"));
    QCOMPARE(countReadings(s.cliente.dir), 2);
}

// Each row breaks one rule of the line and keeps the rest valid, so a failing row points to its
// check.
void TstNetwork::mirrorIgnores_data()
{
    QTest::addColumn<QByteArray>("linha");
    const QString c = QStringLiteral("05/03/2024 14:29:10");
    QTest::newRow("empty field 2") << ulblk(c, QString(), QStringLiteral("1/"), QStringLiteral("2/")).toUtf8();
    QTest::newRow("empty field 3") << ulblk(c, QStringLiteral("A"), QString(), QStringLiteral("2/")).toUtf8();
    QTest::newRow("empty field 4") << ulblk(c, QStringLiteral("A"), QStringLiteral("1/"), QString()).toUtf8();
    // The fixture has only the letters A and C.
    QTest::newRow("unknown letter") << ulblk(c, QStringLiteral("Q"), QStringLiteral("1/"), QStringLiteral("2/")).toUtf8();
    QTest::newRow("cut line") << QByteArray("05/03/2024 14:29:10,A,\"1/2/3");
    // Complete and with a line end, but only 7 fields: four with a value and three empty.
    QTest::newRow("under 13 fields") << QByteArray("05/03/2024 14:29:10,A,\"1/\",\"2/\",,,\r\n");
    QTest::newRow("stamp not a date") << ulblk(QStringLiteral("ontem"), QStringLiteral("A"), QStringLiteral("1/"),
                                               QStringLiteral("2/")).toUtf8();
}

void TstNetwork::mirrorIgnores()
{
    QFETCH(QByteArray, linha);
    DuasEstacoes s;
    QVERIFY(s.make());
    int mostrou = 0;
    // Adds 1 for each change signalled while the bar is visible, so a bar shown and hidden again
    // still leaves a trace.
    QObject::connect(s.cliente.ciclo.get(), &Ciclo::atividadeChanged, [&]() { mostrou += s.cliente.ciclo->AniLEDVisible; });
    escreve(s.servidor.arquivo(QStringLiteral("ULBLK.VTT")), linha);
    bool feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QString());
    QCOMPARE(countReadings(s.cliente.dir), 0);
    // The bar is hidden on every way out.
    QVERIFY(!s.cliente.ciclo->AniLEDVisible);
    // Only the unknown letter gets past the checks on the line itself, so only there is the bar
    // shown before the reading is dropped.
    QCOMPARE(mostrou, QTest::currentDataTag() == QLatin1String("unknown letter") ? 1 : 0);
}

// A mirrored reading gets the tests of one the client reads itself: blocks
// of the controller's element counts (4 and 2) of numbers, a time within a
// day. One that fails is stored nowhere and noted once.
void TstNetwork::mirrorRefusesWhatItWouldNotRead_data()
{
    QTest::addColumn<QByteArray>("linha");
    QTest::addColumn<QString>("nota");
    const QString c = QStringLiteral("05/03/2024 14:29:10");
    const QString a = QStringLiteral("A");
    QTest::newRow("text block") << ulblk(c, a, QStringLiteral("um,dois,tres,quatro,"), QStringLiteral("5,6,")).toUtf8()
                                << "o bloco de variáveis não tem 4 números";
    QTest::newRow("5 MB block") << ulblk(c, a, QString(5 * 1024 * 1024, QLatin1Char('1')) + QStringLiteral(",2,3,4,"),
                                         QStringLiteral("5,6,")).toUtf8()
                                << "o bloco de variáveis não tem 4 números";
    QTest::newRow("a value short") << ulblk(c, a, QStringLiteral("1,2,3,4,"), QStringLiteral("5,")).toUtf8()
                                   << "o bloco de parâmetros não tem 2 números";
    QTest::newRow("a blank inside") << ulblk(c, a, QStringLiteral("1, 2,3,4,"), QStringLiteral("5,6,")).toUtf8()
                                       << "o bloco de variáveis não tem 4 números";
    QTest::newRow("dated 31/12/9999") << ulblk(QStringLiteral("31/12/9999 23:59:59"), a, QStringLiteral("1,2,3,4,"),
                                               QStringLiteral("5,6,")).toUtf8()
                                      << "a data 31/12/9999 23:59:59 está a mais de um dia";
    QTest::newRow("a day and a minute behind") << ulblk(QStringLiteral("04/03/2024 14:28:59"), a,
                                                        QStringLiteral("1,2,3,4,"), QStringLiteral("5,6,")).toUtf8()
                                               << "está a mais de um dia";
}

void TstNetwork::mirrorRefusesWhatItWouldNotRead()
{
    QFETCH(QByteArray, linha);
    QFETCH(QString, nota);
    DuasEstacoes s;
    QVERIFY(s.make());
    const int antes = int(s.cliente.principal->ListOcorrencias.size());
    escreve(s.servidor.arquivo(QStringLiteral("ULBLK.VTT")), linha);
    for (int vez = 0; vez < 2; ++vez) {
        bool feito = false;
        guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
        QVERIFY(s.corre([&] { return feito; }, 5000));
    }
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QString());
    QCOMPARE(s.cliente.ul(1, "Bloco2UL"), QString());
    QCOMPARE(countReadings(s.cliente.dir), 0);
    QVERIFY(!s.cliente.ciclo->AniLEDVisible);
    const QStringList &log = s.cliente.principal->ListOcorrencias;
    QCOMPARE(log.size(), antes + 1);
    QVERIFY2(log.first().contains(QStringLiteral("Poço 1: Leitura do servidor ignorada: ")) && log.first().contains(nota),
             qPrintable(log.first()));
}

// While the line is busy the mirror step ends without taking the reading, rather than holding on
// until the line is free.
void TstNetwork::mirrorWaitsForLine()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    s.servidor.modo->GravaUltimaLeitura(QDateTime(QDate(2024, 3, 5), QTime(14, 0)), QStringLiteral("A"),
                                        QStringLiteral("1/2/3/4/"), QStringLiteral("5/6/"));
    s.cliente.link->LinhaOcupada = true;
    bool feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QString());
    // Not remembered: taken once the line is free.
    s.cliente.link->LinhaOcupada = false;
    feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    // The same stamp is accepted now, so the skipped attempt did not mark it as seen.
    QCOMPARE(s.cliente.ul(1, "Bloco1UL"), QStringLiteral("1/2/3/4/"));
}

// The file name must come from the controller named in the mirrored line, not from the one the
// cycle served last.
void TstNetwork::mirrorUsesReadingsController()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    // The cycle last served controller 1; the mirrored reading is of "C".
    RecordSet servido;
    QVERIFY(servido.openTable(s.cliente.principal->banco(), QStringLiteral("QDV"), RecordSet::Mode::Snapshot));
    s.cliente.store->setControladorServido(&servido);
    const QDateTime t(QDate(2024, 3, 5), QTime(13, 5, 7));
    s.servidor.modo->GravaUltimaLeitura(t, QStringLiteral("C"), QStringLiteral("1/2/3/4/"), QStringLiteral("5/6/"));
    bool feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    QVERIFY(s.corre([&] { return feito; }, 2000));
    const QByteArray torre = leArquivoTeste(QDir(s.cliente.dir).filePath(ReadingsStore::ArquivoVariaveis(QStringLiteral("Torre"))));
    // Date and time are parted by a comma, but the values follow the time with nothing between:
    // "13:05:07" then "1/2/3/4/".
    QCOMPARE(torre, QByteArray("05/03/2024,13:05:071/2/3/4/\r\n"));
    QVERIFY(!QFile::exists(QDir(s.cliente.dir).filePath(ReadingsStore::ArquivoVariaveis(QStringLiteral("Poço 1")))));
}

// File access to the server's folder runs on a worker thread, so a share that does not respond
// must not stop the station's timers.
void TstNetwork::hungShareKeepsTimersTicking()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    const QString fifo = s.servidor.arquivo(QStringLiteral("ULBLK.VTT"));
    // Opening a FIFO for reading blocks until somebody opens it for writing, which stands in for a
    // hung network share.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    int ticks = 0;
    QObject::connect(s.cliente.principal->Timer1.get(), &Timer::timeout, [&]() { ++ticks; });
    s.cliente.principal->IniciaTimers();
    bool feito = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
    s.corre([] { return false; }, 5000);
    QVERIFY(!feito);
    // The ticks run on the main thread; a blocked open there would have stopped them altogether.
    QVERIFY(ticks >= 9);
    // A second look at the hung folder is not started meanwhile.
    bool segundo = false;
    guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &segundo);
    // Checked without moving time: the second call must return at once instead of tying up another
    // thread.
    QVERIFY(segundo);
    // The share answers: the step ends.
    {
        // Opening the write end releases the blocked reader. Closing it at the end of the block
        // gives the reader its end of file, without which its read would go on.
        QFile w(fifo);
        QVERIFY(w.open(QIODevice::WriteOnly));
        w.write("x\r\n");
    }
    QVERIFY(s.corre([&] { return feito; }, 3000));
}

// A single failure is not reported; the folder has to stay out of reach for 30 s, and one success
// clears the state.
void TstNetwork::unreachableServerFolderIsNamed()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    const QString pasta = s.servidor.servidorPasta();
    const QString fora = pasta + QStringLiteral("Fora");
    QVERIFY(QDir().rename(pasta, fora));
    QStringList info;
    QObject::connect(&s.cliente.principal->panels(), &StatusPanels::changed, [&](const QString &key) {
        if (key == QLatin1String("Info"))
            info << s.cliente.principal->panels().text(QStringLiteral("Info"));
    });
    // One round is a mirror attempt and a pause of 3 s, so failures come a little over 3 s apart.
    const auto espelha = [&]() {
        bool feito = false;
        guardaVazio(s.cliente.modo->EspelhaUltimaLeitura(), &feito);
        s.corre([&] { return feito; }, 2000);
        s.corre([] { return false; }, 3000);
    };
    // The ninth failure comes roughly 24 s after the first, still under the limit of 30 s.
    for (int i = 0; i < 9; ++i)
        espelha();
    QVERIFY(!s.cliente.modo->servidorInacessivel());
    // The twelfth comes roughly 33 s after the first, so the limit is passed.
    for (int i = 0; i < 3; ++i)
        espelha();
    QVERIFY(s.cliente.modo->servidorInacessivel());
    QVERIFY(info.join(QLatin1Char('|')).contains(QStringLiteral("inacessível há 30 segundos")));
    QVERIFY(QDir().rename(fora, pasta));
    espelha();
    QVERIFY(!s.cliente.modo->servidorInacessivel());
    QVERIFY(info.last().contains(QStringLiteral("acessível novamente")));
}

// ULBLK.VTT is replaced while others read it, so each read must give a complete old or a complete
// new file.
void TstNetwork::readerNeverSeesHalfFile()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    const QString path = s.servidor.arquivo(QStringLiteral("ULBLK.VTT"));
    // 3600 characters per block make the file large enough for a partial write to be noticed.
    const QString b1 = QString(QStringLiteral("123/")).repeated(900);
    s.servidor.modo->GravaUltimaLeitura(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QStringLiteral("A"), b1, b1);
    // Only the time stamp varies between the writes and its length is fixed, so each complete
    // version has this same size.
    const qint64 tamanho = QFileInfo(path).size();
    std::atomic<bool> para{false};
    std::atomic<int> meias{0};
    QFuture<void> leitor = QtConcurrent::run([&]() {
        while (!para) {
            QFile f(path);
            // A failed open is not counted; only content of the wrong size is.
            if (f.open(QIODevice::ReadOnly) && f.readAll().size() != tamanho)
                ++meias;
        }
    });
    for (int i = 0; i < 300; ++i)
        s.servidor.modo->GravaUltimaLeitura(QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i), QStringLiteral("A"),
                                            b1, b1);
    // The reader loops until this is set, so it must come before the wait.
    para = true;
    leitor.waitForFinished();
    QCOMPARE(meias.load(), 0);
}

// The values stand in the order COM, Velocidade, Paridade, Bit, StopBit, and are stored as list
// positions counted from 0.
void TstNetwork::linhaRedeCfg_data()
{
    QTest::addColumn<QString>("valores");
    QTest::addColumn<QString>("linha");
    // Position 1 becomes port 2, speed position 2 becomes 9600, parity 0 becomes N, bit 1 becomes
    // 8 and stop bit 0 becomes 1.
    QTest::newRow("COM2 9600,N,8,1") << QStringLiteral("1, 2, 0, 1, 0") << QStringLiteral("Poço 1,0,,1,A,1,2,\"9600,N,8,1\"");
    // Speed 5 and parity 3 have no entry and leave their places empty; the valid 0 and 1 after
    // them still give 7 and 2.
    QTest::newRow("out of range") << QStringLiteral("0, 5, 3, 0, 1") << QStringLiteral("Poço 1,0,,1,A,1,1,\",,7,2\"");
    // NULL is not taken as position 0: the port and all four settings stay empty, but their commas
    // remain.
    QTest::newRow("empty fields") << QStringLiteral("NULL, NULL, NULL, NULL, NULL") << QStringLiteral("Poço 1,0,,1,A,1,,\",,,\"");
}

void TstNetwork::linhaRedeCfg()
{
    QFETCH(QString, valores);
    QFETCH(QString, linha);
    DuasEstacoes s;
    QVERIFY(s.make());
    Database &db = s.servidor.principal->banco();
    // The values are joined into the SQL text, so a row can also give NULL.
    QVERIFY(db.exec(QStringLiteral("UPDATE \"VarSettings\" SET (\"COM\", \"Velocidade\", \"Paridade\", \"Bit\", \"StopBit\") = (")
                    + valores + QStringLiteral(") WHERE \"NoQDV\" = 1")));
    RecordSet r;
    // LinhaRedeCfg needs fields of both tables, so the record has to come from a join.
    QVERIFY(r.openQuery(db, QStringLiteral("SELECT * FROM \"QDV\", \"VarSettings\" WHERE \"QDV\".\"NoQDV\" = "
                                           "\"VarSettings\".\"NoQDV\" AND \"QDV\".\"NoQDV\" = 1")));
    QVERIFY(r.hasCurrent());
    QCOMPARE(NetworkMode::LinhaRedeCfg(r), linha);
}

void TstNetwork::redeCfgFile()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    // A fresh station's file.
    QCOMPARE(leArquivoTeste(Files::findFile(QDir(s.servidor.servidorPasta()), QStringLiteral("REDE.CFG"))),
             QByteArray("Veltrix\r\n"));
    s.servidor.modo->GravaRedeCfg();
    const QByteArray t = leArquivoTeste(Files::findFile(QDir(s.servidor.servidorPasta()), QStringLiteral("REDE.CFG")));
    QVERIFY(t.startsWith("Poço 1,0,,1,A,1,2,\"9600,N,8,1\"\r\nTorre,"));
    // The last controller's line is followed by an empty line that ends the list.
    QVERIFY(t.endsWith("\"\r\n\r\n"));
    // Two controllers and the closing empty line.
    QCOMPARE(t.count("\r\n"), 3);
    // Still one file, whatever the case it had.
    QCOMPARE(QDir(s.servidor.servidorPasta()).entryList({QStringLiteral("*.cfg")}, QDir::Files).size(), 1);
}

void TstNetwork::clientChecksServersControllers()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    s.servidor.modo->GravaRedeCfg();
    const auto confere = [&]() {
        std::optional<QStringList> avisos;
        [](QCoro::Task<QStringList> t, std::optional<QStringList> *out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        }(s.cliente.modo->ConfereRedeCfg(), &avisos);
        s.corre([&] { return avisos.has_value(); }, 2000);
        return avisos.value_or(QStringList{QStringLiteral("(no end)")});
    };
    QCOMPARE(confere(), QStringList());
    // The client knows controller 2 by another letter.
    QVERIFY(s.cliente.principal->banco().exec(QStringLiteral("UPDATE \"QDV\" SET \"Estação\" = 'D' WHERE \"NoQDV\" = 2")));
    const QStringList avisos = confere();
    QCOMPARE(avisos.size(), 1);
    QVERIFY(avisos.first().contains(QStringLiteral("Torre")));
    QVERIFY(s.cliente.principal->ListOcorrencias.first().contains(QStringLiteral("Torre")));

    // A REDE.CFG of 20000 disagreeing lines: one line in a full failure
    // log, which keeps the rest of what it held.
    QStringList &log = s.cliente.principal->ListOcorrencias;
    log.clear();
    for (int i = 0; i < 999; ++i)
        log << QStringLiteral("antiga %1").arg(i);
    QVERIFY(s.cliente.ciclo->GravaArquivoFalhas());
    QByteArray rede;
    for (int i = 0; i < 20000; ++i)
        rede += QStringLiteral("X%1,0,,%2,Z,1,1,\"9600,N,8,1\"\r\n").arg(i).arg(1000 + i).toUtf8();
    escreve(s.servidor.arquivo(QStringLiteral("REDE.CFG")), rede);
    QCOMPARE(confere().size(), 20000);
    QCOMPARE(log.size(), 999);
    QVERIFY2(log.first().contains(QStringLiteral("20000 controladores do REDE.CFG do servidor não correspondem")),
             qPrintable(log.first()));
    QCOMPARE(log.at(1), QStringLiteral("antiga 0"));
    QCOMPARE(log.last(), QStringLiteral("antiga 997"));
    const QByteArray falhas = leArquivoTeste(QDir(s.cliente.dir).filePath(QStringLiteral("Falhas.log")));
    QCOMPARE(falhas.count("\r\n"), 999);
    QVERIFY(falhas.contains("antiga 997\r\n"));
}

void TstNetwork::carregaConfigRede()
{
    DuasEstacoes s;
    QVERIFY(s.make());
    Estacao &c = s.cliente;
    QVERIFY(!c.principal->SemConfigRede);
    QCOMPARE(c.modo->PastaServidor, s.servidor.servidorPasta());
    // A cleared path clears its copy; RedeOn null keeps the mode false.
    QVERIFY(c.servidorMdb(QVariant(), QVariant(), QVariant()));
    Database db;
    QVERIFY(db.open(QDir(c.dir).filePath(Files::ServerDb)));
    // Inserted by hand because servidorMdb was called without a value and so left GERAL without a
    // record.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"RedeOn\", \"Dir\", \"local\") VALUES (1, '', '')")));
    db.close();
    c.modo->CarregaConfigRede();
    QCOMPARE(c.modo->PastaServidor, QString());
    QCOMPARE(c.modo->PastaLocal, QString());
    // Empty paths do not switch the mode; that depends on RedeOn, which is 1 here.
    QVERIFY(c.modo->ModoCliente());
    // No record: a server; state otherwise kept.
    QVERIFY(c.servidorMdb(QVariant(), QVariant(), QVariant()));
    c.modo->CarregaConfigRede();
    QVERIFY(!c.modo->ModoCliente());
    // A file that is no database: as missing, the state unchanged.
    c.modo->setModoCliente(true);
    QFile::remove(QDir(c.dir).filePath(Files::ServerDb));
    escreve(QDir(c.dir).filePath(Files::ServerDb), "isto não é um banco");
    c.modo->CarregaConfigRede();
    QVERIFY(c.modo->ModoCliente());
    QCOMPARE(c.modo->estadoServidor(), NetworkMode::Servidor::Invalido);
}

// Runs on a QCoreApplication, so no display is needed; timers and corre's processEvents work
// without one.
QTEST_GUILESS_MAIN(TstNetwork)
#include "tst_network.moc"
