#include "linkfixture.h"

#include <algorithm>

namespace {

// Together with "!" this byte confirms a write; either of them alone leads to another attempt.
const QByteArray EOT("\x04");

// A controller that answers every read of a block with a fixed text.
void answerReads(FakeSerialPort &port, QByteArray variables, QByteArray parameters)
{
    // Parameters are answered after "0\r", because "7,7,7,7" is followed by that second line. An
    // empty text means silence. Both texts are captured by value, since the responder runs after
    // this function has returned.
    port.setResponder([variables, parameters](FakeSerialPort &p, const QByteArray &w) {
        if (w == "3,3,3,3\r" && !variables.isEmpty())
            p.deliver(variables, 100);
        if (w == "0\r" && !parameters.isEmpty())
            p.deliver(parameters, 100);
    });
}

// A station working as a network client.
class FakeNetwork : public NetworkClient
{
public:
    // Given as it stands to each request; empty, it plays a network that brings no answer.
    QString resposta;
    QStringList pedidos;
    QStringList respondidos;
    bool ModoCliente() const override { return true; }
    QCoro::Task<QString> PedidoRede(QString pedido) override
    {
        // Nothing is awaited here, so a relayed request takes no time on the clock and only the
        // pauses of the protocol itself show in endedAt.
        pedidos << pedido;
        co_return resposta;
    }
    // Request and answer are joined by "|", so one comparison shows that the raw answer went back
    // with the right request.
    void RespondePedidoRede(const QString &pedido, const QString &r) override { respondidos << pedido + "|" + r; }
};

// arg() fills the lowest marker left in the pattern, so one marker has to be left, whatever its
// number; it receives 1 to n.
QStringList repeated(const QString &pattern, int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << pattern.arg(i);
    return out;
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exchangeBytesAndTiming_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("endedAt");

        // Silence first (500), wake-up, 500 ms, station letter, silence,
        // identifier, silence + 200 ms, command, silence, a last silence.
        QTest::newRow("variable read")
            << 0 << "7391" << "3,3,3,3" << ""
            << QStringList{"500 <ENQ>", "1000 B", "1500 7391<CR>", "2200 3,3,3,3<CR>"} << 3200;
        // The second line waits like the command before it: 2200 + 500 + 200 = 2900. Two silence
        // waits then end the exchange at 3900.
        QTest::newRow("parameter read sends its second line")
            << 1 << "7391" << "7,7,7,7" << "0"
            << QStringList{"500 <ENQ>", "1000 B", "1500 7391<CR>", "2200 7,7,7,7<CR>", "2900 0<CR>"} << 3900;
        // The second text is given but must not go out, so the timing is that of a plain variable
        // read.
        QTest::newRow("second line only after 7,7,7,7")
            << 0 << "7391" << "6,0,0,6" << "0"
            << QStringList{"500 <ENQ>", "1000 B", "1500 7391<CR>", "2200 6,0,0,6<CR>"} << 3200;
        QTest::newRow("terminal mode wakes with &")
            << 2 << "12" << "1,1,1,1" << ""
            << QStringList{"500 &", "1000 B", "1500 12<CR>", "2200 1,1,1,1<CR>"} << 3200;
        // The identifier itself is sent, and the pause before a command is kept although none
        // follows: 1500 + 500 + 200, then the last silence wait, gives 2700.
        QTest::newRow("identifier -1 sends no command")
            << 0 << "-1" << "7,7,7,7" << "0" << QStringList{"500 <ENQ>", "1000 B", "1500 -1<CR>"} << 2700;
    }

    void exchangeBytesAndTiming()
    {
        QFETCH(int, mode);
        QFETCH(QString, identifier);
        QFETCH(QString, command);
        QFETCH(QString, second);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        bool busyDuring = false;
        // Runs at each write, so the flag keeps the state seen at the last line sent. The line has
        // to be held until then and be free once the exchange is over.
        f.port.setResponder([&](FakeSerialPort &, const QByteArray &) { busyDuring = f.link.LinhaOcupada; });
        const auto r = f.run(f.protocol.EnviaComando(mode, QStringLiteral("B"), identifier, command, second));
        QTEST(f.writes(), "writes");
        QTEST(int(r.endedAt), "endedAt");
        // An unanswered exchange ends with an empty text; no value at all would mean that the task
        // did not end.
        QCOMPARE(r.value, std::optional<QString>(QString()));
        QVERIFY(busyDuring);
        QVERIFY(!f.link.LinhaOcupada);
    }

    void exchangeKeepsEverythingThatArrives()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w == "B")
                p.deliver("B", 10); // an echo of the station letter
            // The command goes at 2700, so the chunks arrive at 2800 and 3250. The 450 ms between
            // them are shorter than the 500 of quiet that end an answer, so both belong to the
            // same one.
            if (w == "3,3,3,3\r") {
                p.deliver("\r\n12/-3/", 100); // the answer in chunks, the last 450 ms later
                p.deliver("4.5/\r\n", 550);
            }
        });
        const auto r = f.run(f.protocol.EnviaComando(0, "B", "7391", "3,3,3,3", ""));
        QCOMPARE(r.value.value_or(QString()), QStringLiteral("B\r\n12/-3/4.5/\r\n"));
        // The echo at 1010 holds the station letter's silence wait to 2000, so
        // the command goes at 2700; last chunk at 3250, quiet from 3750, seen
        // at 4200; a last silence wait.
        QCOMPARE(r.endedAt, 4700);
        // The answer has to be taken out of the buffer, or it would stand in front of the next
        // one.
        QVERIFY(f.link.BufferRecepcao.isEmpty());
    }

    void limpaBloco_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("block");
        // Each "/" becomes a comma, so a block ends with a comma and its commas give the number of
        // elements, three here.
        QTest::newRow("values") << "12/-3/4.5/" << "12,-3,4.5,";
        // The literal is split after \x05 because the hex escape would also swallow the B and the
        // digits behind it. Digits and commas of an echo stay in the block: "7391" and "3,3,3,3"
        // stand here before the values 1 and 2.
        QTest::newRow("line ends, letters and echo go")
            << QString::fromLatin1("\x05" "B7391\r3,3,3,3\r\n1A/2 b/\r\n") << "73913,3,3,31,2,";
        // These codes are comma, minus, point, slash and the digits. Plus and star lie below the
        // range, colon and semicolon above it, and the slash that stays is turned into a comma.
        QTest::newRow("only 44 to 57 stay") << "+*,-./09:;" << ",-.,09";
        QTest::newRow("empty") << "" << "";
    }

    void limpaBloco()
    {
        QFETCH(QString, answer);
        QTEST(Protocolo::LimpaBloco(answer), "block");
    }

    void blockReads_data()
    {
        QTest::addColumn<bool>("parametros");
        QTest::addColumn<int>("configured");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<QStringList>("info2");
        // An attempt: a silence wait, the exchange (3200 ms unanswered, 3700
        // answered 100 ms after the command; 3900 and 4400 with the second
        // line), a silence wait, and 500 ms more when it failed.
        QTest::addColumn<int>("endedAt");

        const QString longForm = QStringLiteral(
            "N° de elementos no bloco de dados ( %1 ) não confere com o configurado ( %2 ). Verificados: %3");
        QTest::newRow("variables") << false << 3 << QByteArray("\r\n12/-3/4.5/\r\n") << "12,-3,4.5," << 1
                                   << QStringList{"EOT"} << 500 + 3700 + 500;
        QTest::newRow("variables, count mismatch")
            << false << 3 << QByteArray("1/2/\r\n") << "1" << 10
            << repeated(longForm.arg(2).arg(3).replace(QStringLiteral("Verificados: 3"),
                                                        QStringLiteral("Verificados: %1")),
                        10)
                   + QStringList{"EOT"} << 10 * (500 + 3700 + 500 + 500);
        QTest::newRow("variables, no answer")
            << false << 3 << QByteArray() << "" << 10 << repeated("Verificados: %1", 10) + QStringList{"EOT"}
            << 10 * (500 + 3200 + 500 + 500);
        QTest::newRow("answer without separators: a count mismatch, short message")
            << false << 2 << QByteArray("ERRO\r\n") << "1" << 10 << repeated("Verificados: %1", 10) + QStringList{"EOT"}
            << 10 * (500 + 3700 + 500 + 500);
        QTest::newRow("parameters") << true << 2 << QByteArray("5/6/") << "5,6," << 1 << QStringList{"EOT"}
                                    << 500 + 4400 + 500;
        // Right count, but cleaning would shift the values (a comma inside
        // a field) or join them (a NUL inside a number): retried, never
        // taken.
        QTest::newRow("variables, a comma inside a field")
            << false << 3 << QByteArray("\r\n1,5/2/3/\r\n") << "1" << 10
            << repeated("Bloco de dados com elementos que não são números. Verificados: %1", 10) + QStringList{"EOT"}
            << 10 * (500 + 3700 + 500 + 500);
        QTest::newRow("parameters, a NUL inside a number")
            << true << 2 << QByteArray("12\0" "34/5/", 8) << "1" << 10
            << repeated("Bloco de dados com elementos que não são números. Verificados: %1", 10) + QStringList{"EOT"}
            << 10 * (500 + 4400 + 500 + 500);
        QTest::newRow("parameters, count 0 never succeeds early")
            << true << 0 << QByteArray() << "" << 10
            << repeated(QStringLiteral("N° de elementos no bloco de dados ( 0 ) não confere com o configurado ( 0 ). "
                                       "Verificados: %1"),
                        10)
                   + QStringList{"EOT"}
            << 10 * (500 + 3900 + 500 + 500);
    }

    void blocoValido_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("valid");
        QTest::newRow("values") << "\r\n12/-3/4.5/\r\n" << true;
        QTest::newRow("line breaks between values") << "1/2/\r\n3/4/\r\n" << true;
        QTest::newRow("no values") << "\r\n" << true;
        QTest::newRow("a comma inside a field") << "1,5/2/" << false;
        QTest::newRow("a NUL inside a number") << QString::fromLatin1("12\0" "34/", 5) << false;
        QTest::newRow("a letter") << "1A/2/" << false;
        QTest::newRow("an empty field") << "1//2/" << false;
        QTest::newRow("two signs") << "--1/" << false;
        QTest::newRow("a digit after the last value") << "1/2/\r\n3" << false;
        QTest::newRow("a field too long") << QString(40, QLatin1Char('1')) + QLatin1Char('/') << false;
    }
    void blocoValido()
    {
        QFETCH(QString, answer);
        QTEST(Protocolo::BlocoValido(answer), "valid");
    }

    void blockReads()
    {
        QFETCH(bool, parametros);
        QFETCH(int, configured);
        QFETCH(QByteArray, answer);
        QFETCH(int, exchanges);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        // The other kind of read gets an empty text, so sending the wrong command would meet
        // silence and fail the test.
        answerReads(f.port, parametros ? QByteArray() : answer, parametros ? answer : QByteArray());
        // endedAt is a time on the clock and not a duration, so the start is subtracted below.
        const qint64 t0 = f.clock.steadyMs();
        const auto r = f.run(parametros ? f.protocol.LeParametros("B", "7391", configured)
                                        : f.protocol.LeVariaveis("B", "7391", configured));
        QTEST(r.value.value_or(QStringLiteral("?")), "result");
        QCOMPARE(f.count(parametros ? "7,7,7,7\r" : "3,3,3,3\r"), exchanges);
        QCOMPARE(f.count("0\r"), parametros ? exchanges : 0);
        QTEST(f.cycle.only(QStringLiteral("info2: ")), "info2");
        // One restart for each failed attempt, so ten or none: the rows either succeed at once or
        // use up the attempts.
        QCOMPARE(f.cycle.only(QStringLiteral("atividade: reinicia")).size(), exchanges == 1 ? 0 : 10);
        QTEST(int(r.endedAt - t0), "endedAt");
    }

    void readStopsAtOnce_data()
    {
        QTest::addColumn<bool>("modemSemPortadora");
        QTest::addColumn<bool>("cancelado");
        QTest::newRow("modem call without carrier") << true << false;
        QTest::newRow("cancelled") << false << true;
    }

    void readStopsAtOnce()
    {
        QFETCH(bool, modemSemPortadora);
        QFETCH(bool, cancelado);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.link.ModemEmUso = modemSemPortadora;
        f.cycle.cancelado = cancelado;
        const auto r = f.run(f.protocol.LeVariaveis("B", "7391", 3));
        QCOMPARE(r.value, std::optional<QString>(QString()));
        // The 500 ms are the silence wait ahead of the first attempt. Neither an exchange nor the
        // pause of a failed attempt follows.
        QCOMPARE(r.endedAt, 500);
        QVERIFY(f.port.writes().isEmpty());
    }

    void cancelDuringReadKeepsTheLastAnswer()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        answerReads(f.port, "1/", {});
        // One element against three would be tried ten times. The cancel comes while the first
        // answer is on its way: that exchange still ends and its "1" is kept, but no second one
        // starts.
        f.port.setResponder([&](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r") {
                p.deliver("1/", 100);
                f.cycle.cancelado = true;
            }
        });
        const auto r = f.run(f.protocol.LeVariaveis("B", "7391", 3));
        QCOMPARE(r.value, std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(f.count("3,3,3,3\r"), 1);
    }

    void networkClientRelaysOnce_data()
    {
        QTest::addColumn<bool>("parametros");
        QTest::addColumn<QString>("resposta");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("relayed");
        // The name of the operation goes into the fifth field, which the request of the cycle
        // leaves empty; the other fields pass unchanged.
        QTest::newRow("variables") << false << "1/2/3/" << "1,2,3," << "0,0, 4,20,Le_Var,,C:\\CLI,,";
        // On the serial line a wrong count leads to ten attempts, but a relayed read ends after
        // the first.
        QTest::newRow("parameters, count mismatch tried once")
            << true << "1/2/" << "1" << "0,0, 4,20,Le_Par,,C:\\CLI,,";
    }

    void networkClientRelaysOnce()
    {
        QFETCH(bool, parametros);
        QFETCH(QString, resposta);
        QFETCH(QString, relayed);
        LinkFixture f;
        FakeNetwork net;
        net.resposta = resposta;
        f.protocol.setNetwork(&net);
        f.cycle.pedido = QStringLiteral("0,0, 4,20,,,C:\\CLI,,");
        const auto r = f.run(parametros ? f.protocol.LeParametros("B", "7391", 3)
                                        : f.protocol.LeVariaveis("B", "7391", 3));
        QTEST(r.value.value_or(QStringLiteral("?")), "result");
        QCOMPARE(net.pedidos, QStringList{relayed});
        // The answer goes back under the request as the cycle holds it, without the name filled
        // in, and keeps its slashes.
        QCOMPARE(net.respondidos, QStringList{f.cycle.pedido + "|" + resposta});
        QVERIFY(f.port.writes().isEmpty());
    }

    void networkClientRelaysWriteAndClockOnce_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("resposta");
        QTest::addColumn<QStringList>("info2");
        QTest::addColumn<QStringList>("failures");

        // The comma separates the fields of a request, so the command carries slashes in their
        // place; the messages show it as 1,2,3,4.
        const QString write = QStringLiteral("0,0, 5,20,Grava_E2P,1/2/3/4,C:\\CLI,,,,,,");
        const QString clock = QStringLiteral("0,0, 5,20,Acerta_Relogio,17/01/2024 09:05:00,C:\\CLI,,,,,");
        QTest::newRow("write, unanswered") << write << "" << QStringList{"Não foi possível enviar o comando 1,2,3,4", "EOT"}
                                           << QStringList{"O controlador não respondeu ao comando \"1,2,3,4\". "
                                                          "Operação cancelada."};
        QTest::newRow("write, confirmed") << write << "\r\n!\x04" << QStringList{"OK! Comando executado.", "EOT"}
                                          << QStringList{};
        // An unanswered write is also logged as a failure, whereas an unanswered clock setting
        // only leaves its info2 line.
        QTest::newRow("clock, unanswered")
            << clock << "" << QStringList{"Acertando horário de Poço", "Não foi possível enviar o comando.", "EOT"}
            << QStringList{};
        QTest::newRow("clock, confirmed")
            << clock << "OK!\x04" << QStringList{"Acertando horário de Poço", "OK! Comando executado.", "EOT"}
            << QStringList{};
    }

    // One relayed attempt, passed on unchanged, then the outcome; nothing on
    // the serial line.
    void networkClientRelaysWriteAndClockOnce()
    {
        QFETCH(QString, request);
        QFETCH(QString, resposta);
        LinkFixture f;
        FakeNetwork net;
        net.resposta = resposta;
        f.protocol.setNetwork(&net);
        const bool write = request.contains(QLatin1String("Grava_E2P"));
        const auto r = f.run(write ? f.protocol.ExecutaGravacao(request, "C", "99")
                                   : f.protocol.AcertaRelogio(request, "C", "99", QStringLiteral("Poço")));
        QVERIFY(r.done());
        // The relay answers at once, so what remains is the 3000 ms pause that ends both
        // operations, confirmed or not.
        QCOMPARE(r.endedAt, 3000);
        QCOMPARE(net.pedidos, QStringList{request});
        QCOMPARE(net.respondidos, QStringList{request + "|" + resposta});
        QTEST(f.cycle.only(QStringLiteral("info2: ")), "info2");
        QTEST(f.cycle.only(QStringLiteral("falha: ")), "failures");
        QVERIFY(f.port.writes().isEmpty());
    }

    void lineThatNeverFallsQuiet_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QStringList>("info2");
        // The noise starts with the wake-up (at 1000 for a read, after its
        // own silence wait; at 500 otherwise); the station letter's silence
        // wait, 500 ms later, gives up LimiteSilencioMs after it starts.
        QTest::addColumn<int>("endedAt");

        // A read returns at the bound. A write and a clock setting still keep their closing pause
        // of 3000 ms.
        const int l = SerialLink::LimiteSilencioMs;
        QTest::newRow("read") << "read" << QStringList{} << QStringList{"EOT"} << 1500 + l;
        QTest::newRow("write") << "write"
                               << QStringList{"O controlador não respondeu ao comando \"1,2,3,4\". Operação cancelada."}
                               << QStringList{"Não foi possível enviar o comando 1,2,3,4", "EOT"} << 1000 + l + 3000;
        QTest::newRow("clock") << "clock" << QStringList{}
                               << QStringList{"Acertando horário de Poço", "Não foi possível enviar o comando.", "EOT"}
                               << 1000 + l + 3000;
    }

    // A far end that never stops sending: the exchange ends unanswered at the
    // silence bound and nothing more is tried; the buffer stays bounded.
    void lineThatNeverFallsQuiet()
    {
        QFETCH(QString, operation);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        // 4000 blocks, one each 100 ms, make 400 seconds of noise. That is more than the 300000 ms
        // given to the runs below, so the line cannot fall quiet first.
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w == "\x05")
                for (int i = 0; i < 4000; ++i)
                    p.deliver(QByteArray(96, '/'), 100 * i); // 960 bytes/s, and "/" counts as elements
        });
        int longest = 0;
        // The size is taken at each arrival, because the buffer at the end of the operation would
        // not show how far it had grown.
        connect(&f.port, &SerialPort::readyRead, this,
                [&] { longest = std::max(longest, int(f.link.BufferRecepcao.size())); });
        qint64 endedAt = -1;
        if (operation == "read") {
            const auto r = f.run(f.protocol.LeVariaveis("B", "7391", 3), 300000);
            QCOMPARE(r.value, std::optional<QString>(QString()));
            endedAt = r.endedAt;
        } else {
            endedAt = f.run(operation == "write"
                                ? f.protocol.ExecutaGravacao("0,0, 5,20,Grava_E2P,1/2/3/4,,,,,,", "B", "7391")
                                : f.protocol.AcertaRelogio("0,0, 2,20,Acerta_Relogio,17/01/2024 09:05:00,,,,,", "B",
                                                           "7391", QStringLiteral("Poço")),
                            300000)
                          .endedAt;
        }
        QTEST(int(endedAt), "endedAt");
        QStringList sent;
        for (const auto &w : f.port.writes())
            sent << LinkFixture::visible(w.bytes);
        // The identifier would follow a silence that does not come. The single wake-up also shows
        // that no retry is made, unlike after an ordinary missing answer.
        QCOMPARE(sent, (QStringList{"<ENQ>", "B"}));
        QTEST(f.cycle.only(QStringLiteral("falha: ")), "failures");
        QTEST(f.cycle.only(QStringLiteral("info2: ")), "info2");
        QVERIFY(!f.link.LinhaOcupada);
        // Equality, not just an upper bound: the noise has to reach the limit, or the test would
        // not show that the buffer stops there.
        QCOMPARE(longest, SerialLink::LimiteRecepcao);
    }

    void writes_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QList<QByteArray>>("answers"); // per attempt, the last one repeats
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<QStringList>("info2");
        QTest::addColumn<QStringList>("failures");
        // An exchange answered 100 ms after the command ends at 3700, the
        // silence wait after it at 4200; a failed attempt then waits 1000 ms;
        // the end 3000 ms.
        QTest::addColumn<int>("endedAt");

        const QString request = QStringLiteral("0,0, 5,20,Grava_E2P,1/2/3/4,,,,,,,,,,,,,,");
        const QStringList failure{QStringLiteral("O controlador não respondeu ao comando \"1,2,3,4\". Operação cancelada.")};
        // A write has no silence wait of its own ahead of the exchange, as a read has: 3700 + 500
        // + 3000 = 7200.
        QTest::newRow("confirmed") << request << QList<QByteArray>{"\r\n!" + EOT} << 1
                                   << QStringList{"OK! Comando executado.", "EOT"} << QStringList{} << 7200;
        // Inside quotes the commas belong to the command and do not split the field. The bytes
        // sent are the same as for the form with slashes.
        QTest::newRow("quoted command") << QStringLiteral("0,0, 5,20,Grava_E2P,\"1,2,3,4\",,,,,,")
                                        << QList<QByteArray>{"!" + EOT} << 1
                                        << QStringList{"OK! Comando executado.", "EOT"} << QStringList{} << 7200;
        // Each failed attempt takes 3700 + 500 + 1000 = 5200. The tenth also logs its retry line
        // and keeps its pause before the operation gives up.
        QTest::newRow("! without EOT is retried")
            << request << QList<QByteArray>{"!\r\n"} << 10
            << repeated("Tentando enviar novamente o comando: %1", 10)
                   + QStringList{"Não foi possível enviar o comando 1,2,3,4", "EOT"}
            << failure << 10 * 5200 + 3000;
        QTest::newRow("EOT without !") << request << QList<QByteArray>{EOT} << 10
                                       << repeated("Tentando enviar novamente o comando: %1", 10)
                                              + QStringList{"Não foi possível enviar o comando 1,2,3,4", "EOT"}
                                       << failure << 10 * 5200 + 3000;
        // The first attempt takes 5200 ms and the second 4200, since the pause of 1000 ms follows
        // failures only.
        QTest::newRow("confirmed at the second attempt")
            << request << QList<QByteArray>{"!", "!" + EOT} << 2
            << QStringList{"Tentando enviar novamente o comando: 1", "OK! Comando executado.", "EOT"} << QStringList{}
            << 5200 + 4200 + 3000;
    }

    void writes()
    {
        QFETCH(QString, request);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, exchanges);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        int attempt = 0;
        f.port.setResponder([&](FakeSerialPort &p, const QByteArray &w) {
            // attempt counts the commands seen. Past the end of the list the index stays on the
            // last answer, so a single entry serves all ten attempts.
            if (w == "1,2,3,4\r")
                p.deliver(answers[qMin(attempt++, int(answers.size()) - 1)], 100);
        });
        const qint64 t0 = f.clock.steadyMs();
        const auto r = f.run(f.protocol.ExecutaGravacao(request, "C", "99"));
        QVERIFY(r.done());
        QTEST(int(r.endedAt - t0), "endedAt");
        QCOMPARE(f.count("1,2,3,4\r"), exchanges);
        QTEST(f.cycle.only(QStringLiteral("info2: ")), "info2");
        QTEST(f.cycle.only(QStringLiteral("falha: ")), "failures");
        const QStringList activity = f.cycle.only(QStringLiteral("atividade: "));
        // One step and one completion however many attempts were needed, and also when the write
        // failed.
        QCOMPARE(activity, (QStringList{"passo 100", "completa"}));
    }

    void cancelledWriteEndsAtOnce()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.cycle.cancelado = true;
        const auto r = f.run(f.protocol.ExecutaGravacao("0,0, 5,20,Grava_E2P,1/2/3/4,,,", "C", "99"));
        // The operation ends before the first silence wait and without the closing pause. Its step
        // is already logged by then, but neither "completa" nor "EOT" follows.
        QCOMPARE(r.endedAt, 0);
        QVERIFY(f.port.writes().isEmpty());
        QCOMPARE(f.cycle.log, QStringList{"atividade: passo 100"});
    }

    void clockMenus_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QByteArray>("afterTime");  // answer to the time menu's "4"
        QTest::addColumn<QByteArray>("afterDate");  // answer to the date menu's "4"
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QString>("info2");
        // The menu's exchange ends at 3700; every menu line then waits for
        // silence (500 ms, 1000 after an answer); the end 3000 ms.
        QTest::addColumn<int>("endedAt");

        // 17/01/2024 is a Wednesday, 4 when Sunday is 1. Qt numbers it 3 and Sunday 7, so the
        // value sent equals dayOfWeek() % 7 + 1. Values go out with a blank in front, menu choices
        // without.
        const QStringList time{"1<CR>", " 4<CR>", "2<CR>", " 9<CR>", "3<CR>", " 5<CR>", "4<CR>"};
        // The same choices now take the day, the month and the last two digits of the year.
        const QStringList date{"1<CR>", " 17<CR>", "2<CR>", " 1<CR>", "3<CR>", " 24<CR>", "4<CR>"};
        QTest::newRow("OK after the time menu: no date menu")
            << "17/01/2024 09:05:00" << QByteArray("OK!\x04") << QByteArray() << time << "OK! Comando executado."
            << 3700 + 6 * 500 + 1000 + 3000;
        // The "!" comes after the time menu and EOT after the date menu. Together they confirm, so
        // both answers have to be gathered before the outcome is decided.
        QTest::newRow("no OK: the date menu follows")
            << "17/01/2024 09:05:00" << QByteArray("!") << QByteArray("\x04") << time + date
            << "OK! Comando executado." << 3700 + 12 * 500 + 2 * 1000 + 3000;
        QTest::newRow("Sunday is 1, no answer")
            << "14/01/2024 23:59:00" << QByteArray() << QByteArray()
            << QStringList{"1<CR>", " 1<CR>", "2<CR>", " 23<CR>", "3<CR>", " 59<CR>", "4<CR>",
                           "1<CR>", " 14<CR>", "2<CR>", " 1<CR>", "3<CR>", " 24<CR>", "4<CR>"}
            << "Não foi possível enviar o comando." << 3700 + 14 * 500 + 3000;
        // "OK" is enough to leave out the date menu but not to confirm the setting: "!" and EOT
        // did not come, so the outcome is the failure message.
        QTest::newRow("Saturday is 7, year 2000 is 0")
            << "1/1/2000 00:00:00" << QByteArray("OK") << QByteArray()
            << QStringList{"1<CR>", " 7<CR>", "2<CR>", " 0<CR>", "3<CR>", " 0<CR>", "4<CR>"}
            << "Não foi possível enviar o comando." << 3700 + 6 * 500 + 1000 + 3000;
        // Any year the clock window takes, 100 to 9999, is sent as its last
        // two digits.
        QTest::newRow("year 100 (a Thursday)")
            << "5/8/100 9:7:00" << QByteArray("!") << QByteArray("\x04")
            << QStringList{"1<CR>", " 5<CR>", "2<CR>", " 9<CR>", "3<CR>", " 7<CR>", "4<CR>",
                           "1<CR>", " 5<CR>", "2<CR>", " 8<CR>", "3<CR>", " 0<CR>", "4<CR>"}
            << "OK! Comando executado." << 3700 + 12 * 500 + 2 * 1000 + 3000;
        // Day, month, hour and minute are also accepted as single digits, and year 999 leaves 99.
        QTest::newRow("year 999")
            << "1/3/999 0:0:00" << QByteArray("!") << QByteArray("\x04")
            << QStringList{"1<CR>", " 6<CR>", "2<CR>", " 0<CR>", "3<CR>", " 0<CR>", "4<CR>",
                           "1<CR>", " 1<CR>", "2<CR>", " 3<CR>", "3<CR>", " 99<CR>", "4<CR>"}
            << "OK! Comando executado." << 3700 + 12 * 500 + 2 * 1000 + 3000;
        QTest::newRow("year 9999")
            << "31/12/9999 23:59:00" << QByteArray("!") << QByteArray("\x04")
            << QStringList{"1<CR>", " 6<CR>", "2<CR>", " 23<CR>", "3<CR>", " 59<CR>", "4<CR>",
                           "1<CR>", " 31<CR>", "2<CR>", " 12<CR>", "3<CR>", " 99<CR>", "4<CR>"}
            << "OK! Comando executado." << 3700 + 12 * 500 + 2 * 1000 + 3000;
        // The date is refused before any exchange, so only the closing pause of 3000 ms passes and
        // the answer given here is not used.
        QTest::newRow("year 99 is not a date the window takes")
            << "1/1/99 10:00:00" << QByteArray("OK!\x04") << QByteArray() << QStringList{}
            << "Não foi possível enviar o comando." << 3000;
        QTest::newRow("not a date: nothing sent")
            << "32/13/2024 25:00:00" << QByteArray("OK!\x04") << QByteArray() << QStringList{}
            << "Não foi possível enviar o comando." << 3000;
    }

    void clockMenus()
    {
        QFETCH(QString, when);
        QFETCH(QByteArray, afterTime);
        QFETCH(QByteArray, afterDate);
        QFETCH(QStringList, menu);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        int fours = 0;
        f.port.setResponder([&](FakeSerialPort &p, const QByteArray &w) {
            if (w == "4,4,4,4\r")
                p.deliver("MENU\r\n1-DIA 2-HORA 3-MIN 4-FIM OK\r\n", 100); // an OK before the menu does not count
            // A Wednesday is sent as " 4\r", with its blank, so this comparison meets only the
            // line that closes a menu. The first such line belongs to the time menu, the second to
            // the date menu.
            if (w == "4\r") {
                const QByteArray a = fours++ == 0 ? afterTime : afterDate;
                if (!a.isEmpty())
                    p.deliver(a, 100);
            }
        });
        const qint64 t0 = f.clock.steadyMs();
        const auto r = f.run(f.protocol.AcertaRelogio(QStringLiteral("0,0, 2,20,Acerta_Relogio,") + when + ",,,,,",
                                                      "B", "7391", QStringLiteral("Poço")));
        QVERIFY(r.done());
        QTEST(int(r.endedAt - t0), "endedAt");
        QStringList sent;
        bool after = false;
        // Wake-up, letter and identifier come before the flag is set. It is set after the check,
        // so the menu command itself stays out of the list too.
        for (const auto &w : f.port.writes()) {
            if (after)
                sent << LinkFixture::visible(w.bytes);
            after = after || w.bytes == "4,4,4,4\r";
        }
        QCOMPARE(sent, menu);
        QCOMPARE(f.count("4,4,4,4\r"), menu.isEmpty() ? 0 : 1);
        QFETCH(QString, info2);
        QCOMPARE(f.cycle.only(QStringLiteral("info2: ")),
                 (QStringList{QStringLiteral("Acertando horário de Poço"), info2, QStringLiteral("EOT")}));
        // The requested time is shown as it was given, even when it is no valid date, and cleared
        // at the end.
        QCOMPARE(f.cycle.only(QStringLiteral("progresso: ")), (QStringList{when, QString()}));
        QCOMPARE(f.protocol.TerminadorRelogio, QStringLiteral("\r"));
        QVERIFY(!f.link.LinhaOcupada);
    }

    void portVanishingMidExchangeIsNoAnswer()
    {
        LinkFixture f;
        f.run(f.link.ConectaDireto(direto(1)));
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r") {
                p.deliver("1/2/", 100); // never arrives: the adapter is gone
                p.vanish();
            }
        });
        const auto r = f.run(f.protocol.LeVariaveis("B", "7391", 2));
        QCOMPARE(r.value, std::optional<QString>(QString()));
        // Plain silence would lead to ten attempts; with the port gone, the read ends after the
        // one under way.
        QCOMPARE(f.count("3,3,3,3\r"), 1);
        QVERIFY(!f.link.LinhaOcupada);

        // The next request opens the port again and reads.
        answerReads(f.port, "1/2/", {});
        // The responder has been replaced first, because the old one would make the port vanish
        // again at the next read command.
        f.run(f.link.ConectaDireto(direto(1)));
        QCOMPARE(f.port.openCount(), 2);
        const auto again = f.run(f.protocol.LeVariaveis("B", "7391", 2));
        QCOMPARE(again.value, std::optional<QString>(QStringLiteral("1,2,")));
    }
};

// Runs the tests without a GUI application. The class with Q_OBJECT is defined in a .cpp, so its
// moc output has to be included after it.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
