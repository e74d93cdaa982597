#include "linkfixture.h"

#include "core/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>

namespace {

// A controller record joined with its link settings, as the cycle holds it.
struct ControllerRecord
{
    // Members are destroyed in reverse order, so the record set goes first, then the database, and
    // the folder holding c.db is removed last.
    QTemporaryDir dir;
    Database db;
    RecordSet rs;

    // The arguments are the raw codes of the VarSettings columns, in table order, and not the
    // translated values. The telephone is a QVariant so that a row can store NULL as well as text.
    ControllerRecord(int com, int velocidade, int paridade, int bit, int stopBit, int echo, int modo, int pulso,
                     const QVariant &fone)
    {
        QVERIFY(db.open(dir.filePath(QStringLiteral("c.db")), true));
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE QDV (NoQDV INTEGER, \"Localização\" TEXT, Fone TEXT)")));
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE VarSettings (NoQDV INTEGER, COM INTEGER, Velocidade INTEGER, "
                                       "Paridade INTEGER, Bit INTEGER, StopBit INTEGER, Echo INTEGER, Modo INTEGER, "
                                       "Pulso INTEGER)")));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO QDV VALUES (1, ?, ?)"), {QStringLiteral("Poço 3"), fone}));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO VarSettings VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {com, velocidade, paridade, bit, stopBit, echo, modo, pulso}));
        // The join yields the single row in which both tables have NoQDV 1, so settings and
        // telephone can be read from one record.
        QVERIFY(rs.openQuery(db, QStringLiteral("Select *From QDV,VarSettings Where QDV.NoQDV=VarSettings.NoQDV")));
        // Puts the record set on its row before a test hands it to CarregaPorta or AbrePorta.
        rs.moveFirst();
    }
};

} // namespace

class TestSerialLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives eight stored codes and the port settings they must turn into. Taken together
    // the rows cover known codes, codes outside the tables, and the ways a missing telephone is
    // read.
    void carregaPortaTranslatesCodes_data()
    {
        QTest::addColumn<QList<int>>("codes"); // COM, Velocidade, Paridade, Bit, StopBit, Echo, Modo, Pulso
        QTest::addColumn<QVariant>("fone");
        QTest::addColumn<int>("porta");
        QTest::addColumn<QString>("parametros");
        QTest::addColumn<bool>("eco");
        QTest::addColumn<bool>("modem");
        QTest::addColumn<bool>("pulso");
        QTest::addColumn<QString>("foneConfig");

        // A null string, bound as NULL in the insert. The expected telephone is then "Local" for a
        // direct line and empty for a modem.
        const QVariant none(QMetaType(QMetaType::QString));
        // COM counts from 0, so code 1 is port 2. Echo is inverted: code 0 means echo on. Bit 1
        // means 8 data bits and StopBit 0 means 1 stop bit.
        QTest::newRow("new controller defaults")
            << QList<int>{1, 0, 0, 1, 0, 0, 0, 0} << none << 2 << "1200,N,8,1" << true << false << false << "Local";
        // Speed code 3 is 14400, parity 2 is E, Bit 0 is 7 bits and StopBit 1 is 2 stop bits. The
        // stored telephone "0" is kept, since only a missing one becomes "Local".
        QTest::newRow("14400 even 7 bits 2 stop")
            << QList<int>{0, 3, 2, 0, 1, 1, 0, 0} << QVariant("0") << 1 << "14400,E,7,2" << false << false << false
            << "0";
        // Speed code 7 has no entry and falls back to 1200, while the valid parity code 1 beside
        // it still gives O.
        QTest::newRow("unknown speed gives 1200")
            << QList<int>{3, 7, 1, 1, 0, 0, 0, 0} << none << 4 << "1200,O,8,1" << true << false << false << "Local";
        QTest::newRow("unknown parity gives N")
            << QList<int>{0, 4, 9, 1, 0, 0, 0, 0} << none << 1 << "19200,N,8,1" << true << false << false << "Local";
        // A modem without a number must yield an empty telephone and not "Local", because the
        // empty text is what later stops the dial.
        QTest::newRow("modem without telephone")
            << QList<int>{1, 2, 0, 1, 0, 0, 1, 1} << none << 2 << "9600,N,8,1" << true << true << true << "";
        // Spaces and the comma stay in the settings. They are dropped only where the number is
        // shown or compared, not in what is dialled.
        QTest::newRow("modem with telephone kept as stored")
            << QList<int>{1, 2, 0, 1, 0, 1, 1, 0} << QVariant("0 11 3333,4444") << 2 << "9600,N,8,1" << false << true
            << false << "0 11 3333,4444";
    }

    void carregaPortaTranslatesCodes()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QVariant, fone);
        // The order of the list must match the constructor's parameters; they are all integers, so
        // the compiler would not notice a swap.
        ControllerRecord r(codes[0], codes[1], codes[2], codes[3], codes[4], codes[5], codes[6], codes[7], fone);
        const ConfigPorta c = CarregaPorta(r.rs);
        QTEST(c.Porta, "porta");
        QTEST(c.Parametros, "parametros");
        QTEST(c.Eco, "eco");
        QTEST(c.Modem, "modem");
        QTEST(c.Pulso, "pulso");
        QTEST(c.Fone, "foneConfig");
    }

    // Follows one record all the way to the port: codes 0, 3, 2, 0, 1 become port 1 at 14400, even
    // parity, 7 data bits and 2 stop bits.
    void abrePortaAppliesTheStoredSettings()
    {
        LinkFixture f;
        ControllerRecord r(0, 3, 2, 0, 1, 0, 0, 0, QVariant());
        // The value is an optional, so comparing it with optional true rejects an empty result as
        // well as false.
        const auto opened = f.run(f.link.AbrePorta(r.rs));
        QCOMPARE(opened.value, std::optional<bool>(true));
        QVERIFY(f.port.isOpen());
        QCOMPARE(f.port.baudRate(), 14400);
        QCOMPARE(f.port.parity(), SerialPort::Parity::Even);
        QCOMPARE(f.port.dataBits(), 7);
        QCOMPARE(f.port.stopBits(), 2);
        QVERIFY(f.port.dtr());
        QCOMPARE(f.port.openedPath(), QStringLiteral("/dev/ttyS0"));
        QVERIFY(f.port.writes().isEmpty()); // a direct line gets no AT command
        QVERIFY(f.dialogs.done());
    }

    // NomePorta takes the COMn link in the station folder when there is one, and otherwise falls
    // back to the machine's own port, numbered one lower: 4 gives /dev/ttyS3.
    void portNamesPreferTheStationLink()
    {
        QTemporaryDir station;
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), station.filePath(QStringLiteral("COM2"))));
        // The target does not exist, so a plain existence test, which follows links, would miss
        // COM3 and wrongly choose /dev/ttyS2.
        QVERIFY(QFile::link(station.filePath(QStringLiteral("gone")), station.filePath(QStringLiteral("COM3"))));
        QCOMPARE(NomePorta(2, station.path()), station.filePath(QStringLiteral("COM2")));
        // A dangling link still names the port (opening it then fails).
        QCOMPARE(NomePorta(3, station.path()), station.filePath(QStringLiteral("COM3")));
        QCOMPARE(NomePorta(1, station.path()), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(NomePorta(4, station.path()), QStringLiteral("/dev/ttyS3"));
    }

    void modemPortGetsTheEchoCommand_data()
    {
        QTest::addColumn<bool>("eco");
        QTest::addColumn<QString>("sent");
        QTest::newRow("echo on") << true << "ate1<CR>";
        QTest::newRow("echo off") << false << "ate0<CR>";
    }

    // Opening a modem port sends ate1 or ate0 and waits 1000 ms. Terminal mode must be off while
    // the command goes out and come back afterwards.
    void modemPortGetsTheEchoCommand()
    {
        QFETCH(bool, eco);
        LinkFixture f;
        f.link.ModoTerminal = true;
        // Starts as true so that the check below fails if the responder never runs.
        bool terminalDuring = true;
        // The responder is called when the link writes, which makes it the place to look at
        // ModoTerminal in the middle of AbrePorta.
        f.port.setResponder([&](FakeSerialPort &, const QByteArray &) { terminalDuring = f.link.ModoTerminal; });
        const auto opened = f.run(f.link.AbrePorta(modem(QStringLiteral("123"), eco)));
        QVERIFY(opened.value.value_or(false));
        QFETCH(QString, sent);
        // The fixture writes each entry as the time in ms, a space and the text, with a carriage
        // return shown as <CR>.
        QCOMPARE(f.writes(), QStringList{QStringLiteral("0 ") + sent});
        QCOMPARE(opened.endedAt, 1000);
        QVERIFY(!terminalDuring);
        QVERIFY(f.link.ModoTerminal);
    }

    void portFailuresShowTheirMessage_data()
    {
        // An openError of 0 lets the port open, so that the refused setting is what fails. The two
        // columns are used one at a time.
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("refused"); // -1: none, else a FakeSerialPort::Setting
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message");

        QTest::newRow("no such port") << ErroPorta::PortaInvalida << -1 << 8002 << "Número da porta inválido";
        QTest::newRow("held by another program")
            << ErroPorta::Bloqueada << -1 << 8010 << "A porta especificada não esta disponível";
        QTest::newRow("already open") << ErroPorta::PortaAberta << -1 << 8005 << "Porta já esta em uso";
        QTest::newRow("speed refused") << 0 << int(FakeSerialPort::Setting::BaudRate) << 8007 << "Baud rate não existe";
        QTest::newRow("byte size refused")
            << 0 << int(FakeSerialPort::Setting::DataBits) << 8008 << "O tamanho do byte especificado não é válido";
        // Parity and stop bits share error 8015 and its text, unlike speed and byte size, which
        // have numbers of their own.
        QTest::newRow("parity refused")
            << 0 << int(FakeSerialPort::Setting::Parity) << 8015 << "não foi possível acertar o estado da COM";
        QTest::newRow("stop bits refused")
            << 0 << int(FakeSerialPort::Setting::StopBits) << 8015 << "não foi possível acertar o estado da COM";
    }

    // Whether opening fails or a setting is refused afterwards, the result is the same: one
    // message, the number in UltimoErro, a closed port and no echo command.
    void portFailuresShowTheirMessage()
    {
        QFETCH(int, openError);
        QFETCH(int, refused);
        QFETCH(int, number);
        QFETCH(QString, message);
        LinkFixture f;
        f.port.setOpenError(openError);
        if (refused >= 0)
            f.port.refuse(FakeSerialPort::Setting(refused));
        // UltimoErro is a global that outlives the fixture; without the reset a number left by an
        // earlier row could satisfy the check.
        UltimoErro = 0;
        // The expected message has to be queued before the run, since the dialog is answered while
        // AbrePorta is still under way.
        f.dialogs.expectMessage(Dialogs::Answer::Ok, message, QStringLiteral("ERRO na Porta de Comunicação"));
        const auto opened = f.run(f.link.AbrePorta(modem(QStringLiteral("123"))));
        QCOMPARE(opened.value, std::optional<bool>(false));
        QCOMPARE(UltimoErro, number);
        // In the refused rows the port did open first, so this also shows that a failed setting
        // closes it again.
        QVERIFY(!f.port.isOpen());
        QVERIFY(f.port.writes().isEmpty());
        QVERIFY(f.dialogs.done());
    }

    // A stored port number outside COM1 to COM4 names no device: refused
    // with the port error, nothing opened (no device path, no lock file).
    void portNumberOutsideTheRegistrysRangeIsRefused_data()
    {
        QTest::addColumn<int>("porta");
        QTest::newRow("COM 100000") << 100001;
        QTest::newRow("COM 4 (COM5)") << 5;
        QTest::newRow("COM -1") << 0;
        QTest::newRow("COM -100") << -99;
    }
    void portNumberOutsideTheRegistrysRangeIsRefused()
    {
        QFETCH(int, porta);
        LinkFixture f;
        UltimoErro = 0;
        f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Número da porta inválido"),
                                QStringLiteral("ERRO na Porta de Comunicação"));
        const auto opened = f.run(f.link.AbrePorta(direto(porta)));
        QCOMPARE(opened.value, std::optional<bool>(false));
        QCOMPARE(UltimoErro, 8002);
        QCOMPARE(f.port.openCount(), 0);
        QVERIFY(f.dialogs.done());
    }

    // Silence means 500 ms without a character, but AguardaSilencio looks only every 500 ms, so
    // the end is rounded up to the next look.
    void charactersEvery400msKeepRecebendo_data()
    {
        QTest::addColumn<int>("firstAt");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("silentAt");

        QTest::newRow("nothing arrives: at least 500 ms") << 0 << 0 << 0 << 500;
        // Characters at 100, 500, 900, 1300, 1700: quiet from 2200, seen at 2500.
        QTest::newRow("every 400 ms") << 100 << 400 << 5 << 2500;
        // The character at 300 makes the line quiet from 800, which is seen at the look at 1000.
        QTest::newRow("one character") << 300 << 0 << 1 << 1000;
    }

    // A direct port opens without any wait, so the delivery times and silentAt count from the same
    // zero.
    void charactersEvery400msKeepRecebendo()
    {
        QFETCH(int, firstAt);
        QFETCH(int, gap);
        QFETCH(int, chars);
        QFETCH(int, silentAt);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        // With a gap, deliver sends one character at a time, the first at firstAt. The row without
        // characters must queue nothing at all.
        if (chars)
            f.port.deliver(QByteArray("12/34").left(chars), firstAt, gap);
        const auto silence = f.run(f.link.AguardaSilencio());
        QCOMPARE(silence.endedAt, silentAt);
        QVERIFY(!f.link.Recebendo);
        QCOMPARE(f.link.BufferRecepcao, QString::fromLatin1(QByteArray("12/34").left(chars)));
    }

    // Recebendo itself falls exactly 500 ms after the last character, here at 500 + 500 = 1000,
    // without the rounding that AguardaSilencio adds.
    void recebendoFallsHalfASecondAfterTheLastCharacter()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.port.deliver("ab", 100, 400); // at 100 and 500
        // One millisecond short of the limit. The character at 500 must have restarted the count,
        // or the flag would already have fallen at 600.
        f.clock.advance(999);
        QVERIFY(f.link.Recebendo);
        f.clock.advance(1);
        QVERIFY(!f.link.Recebendo);
        QVERIFY(!f.link.Timer1().isEnabled());
    }

    // The terminal signal carries only what has just arrived, while BufferRecepcao goes on
    // collecting the whole text.
    void terminalGetsOnlyTheNewCharacters()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        QStringList shown;
        connect(&f.link, &SerialLink::textoTerminal, this, [&](const QString &t) { shown << t; });
        f.port.deliver("ab");
        // Lets "ab" arrive while terminal mode is still off, so it reaches the buffer but must not
        // appear in the terminal later.
        f.clock.advance(10);
        f.link.ModoTerminal = true;
        f.port.deliver("cd");
        f.port.deliver("e");
        f.clock.advance(10);
        QCOMPARE(shown, (QStringList{"cd", "e"}));
        QCOMPARE(f.link.BufferRecepcao, QStringLiteral("abcde"));
    }

    // The end time gives away an answer's place in the table: the n-th answer is tested n x 500 ms
    // after the command, and a full pass of ten takes 5000 ms.
    void comandoModemTiming_data()
    {
        QTest::addColumn<QStringList>("answers"); // "ms text" pairs
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("endedAt");
        QTest::addColumn<bool>("portadora");

        // One 500 ms wait per answer of the table, in its order.
        QTest::newRow("OK, first of the table") << QStringList{"100 OK\r\n"} << 1 << "OK\r\n" << 500 << false;
        QTest::newRow("BUSY, sixth") << QStringList{"100 BUSY\r\n"} << 60 << "BUSY" << 3000 << false;
        QTest::newRow("CONNECT 9600, ninth")
            << QStringList{"100 CONNECT 9600\r\n"} << 60 << "CONNECT 9600" << 4500 << true;
        // No entry matches 14400, so the plain CONNECT in tenth place catches it at 10 x 500 =
        // 5000, and the result lacks the speed.
        QTest::newRow("CONNECT 14400 is CONNECT")
            << QStringList{"100 CONNECT 14400\r\n"} << 60 << "CONNECT" << 5000 << true;
        // Arriving at 6000, it falls in the second pass and is met at its eighth test: 5000 + 8 x
        // 500 = 9000.
        QTest::newRow("late CONNECT, second pass")
            << QStringList{"6000 CONNECT 2400\r\n"} << 60 << "CONNECT 2400" << 9000 << true;
        // The deadline is tested only between passes of about 5 s.
        QTest::newRow("silent, one second") << QStringList{} << 1 << "" << 5000 << false;
        // At 60000, after twelve passes, the deadline does not yet count as passed, so a
        // thirteenth pass runs and the wait ends at 65000.
        QTest::newRow("silent, sixty seconds") << QStringList{} << 60 << "" << 65000 << false;
        QTest::newRow("OK without CR LF is not OK") << QStringList{"100 OK"} << 1 << "" << 5000 << false;
        // An OK in the buffer wins over a later answer of the same command.
        QTest::newRow("OK wins over CONNECT")
            << QStringList{"100 OK\r\n", "200 CONNECT 9600\r\n"} << 60 << "OK\r\n" << 500 << false;
        // The OK at 2100 comes after the first pass has tested for it at 500, so it is found by
        // the first test of the second pass, at 5000 + 500.
        QTest::newRow("OK left in the buffer wins in the next pass")
            << QStringList{"2000 RING", "2100 OK\r\n"} << 60 << "OK\r\n" << 5500 << false;
    }

    void comandoModemTiming()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, timeout);
        QFETCH(int, endedAt);
        QFETCH(bool, portadora);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        const qint64 t0 = f.clock.steadyMs();
        // Were this not emptied, the silent rows would end at 500 with a result of OK.
        f.link.BufferRecepcao = QStringLiteral("OK\r\n"); // stale: emptied before the command
        // Splits at the first space only: the number before it is the delay in ms, and the rest
        // keeps its own spaces, as in "CONNECT 9600".
        for (const QString &a : answers)
            f.port.deliver(a.section(' ', 1).toLatin1(), a.section(' ', 0, 0).toInt());
        const auto r = f.run(f.link.ComandoModem(QStringLiteral("ATDT123"), timeout));
        QTEST(r.value.value_or(QStringLiteral("?")), "result");
        QCOMPARE(r.endedAt - t0, endedAt);
        QCOMPARE(f.link.Portadora, portadora);
        // An empty result means the modem never answered, and the command then stays marked as
        // pending.
        QCOMPARE(f.link.ComandoModemPendente, r.value.value_or(QString()).isEmpty());
        QCOMPARE(f.writes(), QStringList{QStringLiteral("%1 ATDT123<CR>").arg(t0)});
    }

    // The clock starts 20 s before midnight, so a 60 s deadline falls on the next day. The wait
    // must last the same 65000 ms as on any other silent line; a deadline kept as time of day
    // would go wrong here.
    void comandoModemDeadlineHoldsAcrossMidnight()
    {
        LinkFixture f;
        f.clock.setNow(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 40)));
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        const qint64 t0 = f.clock.steadyMs();
        const auto r = f.run(f.link.ComandoModem(QStringLiteral("at"), 60));
        QCOMPARE(r.value, std::optional<QString>(QString()));
        QCOMPARE(r.endedAt - t0, 65000);
    }

    // A cancelled command returns an empty text, as a timeout does, but first hangs up, so the
    // caller gets the line back without a carrier.
    void comandoModemCancelledHangsUp()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.link.Portadora = true;
        // 1200 lies between two steps, so the cancel is noticed when the running 500 ms wait ends,
        // at 1500.
        f.clock.callAfter(1200, nullptr, [&] { f.cycle.cancelado = true; });
        const auto r = f.run(f.link.ComandoModem(QStringLiteral("ATDT5"), 60));
        QCOMPARE(r.value, std::optional<QString>(QString()));
        // The cancel is seen before the test due at 2000: a lone CR, 500 ms,
        // DTR down for 500 ms, 500 ms more.
        QCOMPARE(f.writes(), (QStringList{"0 ATDT5<CR>", "1500 <CR>"}));
        QCOMPARE(f.port.dtrChanges().size(), 3); // raised at opening, then down and up
        QCOMPARE(f.port.dtrChanges()[1].at, 2000);
        QCOMPARE(f.port.dtrChanges()[1].on, false);
        QCOMPARE(f.port.dtrChanges()[2].at, 2500);
        // 1500 for the lone CR, 2000 for DTR down, 2500 for DTR up, and a last 500 ms.
        QCOMPARE(r.endedAt, 3000);
        QVERIFY(!f.link.Portadora);
    }

    // A modem in a call passes characters on and stays silent, so silence means the call is up,
    // while an OK shows that the modem is back in command mode and the call is gone.
    void verificaModem_data()
    {
        QTest::addColumn<bool>("emUso");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("emUsoAfter");
        QTest::addColumn<QString>("panel");

        QTest::newRow("no call: nothing sent") << false << "" << false << false << "";
        QTest::newRow("silent modem: still on line") << true << "" << true << true << "";
        QTest::newRow("modem answers OK: the call dropped")
            << true << "OK\r\n" << false << false << "Caiu a última ligação";
    }

    void verificaModem()
    {
        QFETCH(bool, emUso);
        QFETCH(QString, answer);
        QFETCH(bool, emUsoAfter);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.link.ModemEmUso = emUso;
        f.link.Portadora = emUso;
        f.link.LabFone = QStringLiteral("123");
        // With no responder installed the fake port stays silent, which is the case of a call
        // still up.
        if (!answer.isEmpty())
            f.port.setResponder([&](FakeSerialPort &p, const QByteArray &w) {
                if (w == "at\r")
                    p.deliver(answer.toLatin1(), 50);
            });
        const auto r = f.run(f.link.VerificaModem());
        QTEST(r.value.value_or(!emUso), "result");
        QCOMPARE(f.link.ModemEmUso, emUsoAfter);
        QTEST(f.panels.text(QStringLiteral("StatusModem")), "panel");
        // One "at" is enough to ask; without a call in use, nothing may be written.
        QCOMPARE(f.port.writes().size(), emUso ? 1 : 0);
        // The number is forgotten only when a call was found dropped. With no call in use, LabFone
        // keeps its "123".
        QCOMPARE(f.link.LabFone.isEmpty(), emUso && !emUsoAfter);
    }

    // DTR goes down at once, comes up after 500 ms, and DesligaLinha returns 500 ms later. Index 0
    // of the list is the rise made when the port was opened.
    void desligaLinhaDropsDtrForHalfASecond()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.link.Portadora = true;
        const qint64 t0 = f.clock.steadyMs();
        const auto r = f.run(f.link.DesligaLinha());
        QCOMPARE(r.endedAt - t0, 1000);
        const auto dtr = f.port.dtrChanges();
        QCOMPARE(dtr.size(), 3);
        QCOMPARE(dtr[1].at - t0, 0);
        QVERIFY(!dtr[1].on);
        QCOMPARE(dtr[2].at - t0, 500);
        QVERIFY(dtr[2].on);
        QVERIFY(!f.link.Portadora);
    }

    void busyThreeTimesFailsTheDial()
    {
        LinkFixture f;
        f.link.IniModem = QStringLiteral("ATX3");
        // Only the dial is answered. The echo command gets no reply, and the dial still follows
        // after its fixed 1000 ms.
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w.startsWith("ATX3DT"))
                p.deliver("BUSY\r\n", 100);
        });
        const auto r = f.run(f.link.ConectaModem(modem(QStringLiteral("0 11 3333,4444")), QStringLiteral("Poço")));
        QCOMPARE(r.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Falhou));
        // ate1 at 0, first dial after its 1000 ms; BUSY is recognised 3000 ms
        // after each dial, the next dial 10 s after that.
        QCOMPARE(f.writes(), (QStringList{"0 ate1<CR>", "1000 ATX3DT0 11 3333,4444<CR>",
                                          "14000 ATX3DT0 11 3333,4444<CR>", "27000 ATX3DT0 11 3333,4444<CR>"}));
        // The 10 s pause follows the third BUSY too: 27000 + 3000 + 10000.
        QCOMPARE(r.endedAt, 40000);
        // A failed dial leaves the modem marked as in use; it is FalhaDiscagem, called afterwards,
        // that reports the failure and releases it.
        QVERIFY(f.link.ModemEmUso);
        QVERIFY(!f.link.Portadora);
        QCOMPARE(f.link.LabStatusModem, QStringLiteral("BUSY"));
        QCOMPARE(f.link.LabCOM, QStringLiteral("2"));
        QVERIFY(f.panels.isVisible(QStringLiteral("FStatusModem")));
        QVERIFY(f.panels.isVisible(QStringLiteral("StatusModem")));
        QVERIFY(!f.panels.isVisible(QStringLiteral("FDesconectar")));
        // ConectaModem reports nothing itself, so that the failure is announced once, by
        // FalhaDiscagem.
        QVERIFY(f.cycle.only(QStringLiteral("falha: ")).isEmpty());

        QVERIFY(f.link.FalhaDiscagem());
        QCOMPARE(f.cycle.only(QStringLiteral("falha: ")),
                 QStringList{QStringLiteral("Não foi possível se conectar com o Modem ")});
        QVERIFY(!f.link.ModemEmUso);
        QVERIFY(f.link.LabFone.isEmpty());
    }

    // Three dials on one link: a first call, the same number again, and another number. What the
    // second and third do depends on the LabFone and Portadora left by the one before.
    void dialPanelsAndTheCallKept()
    {
        LinkFixture f;
        QStringList panelTexts;
        connect(&f.panels, &StatusPanels::changed, this, [&](const QString &key) {
            const QString text = f.panels.text(key);
            // Keeps only real changes of the status text: repeats are dropped, and so is an empty
            // text before the first one.
            if (key == QStringLiteral("StatusModem") && text != (panelTexts.isEmpty() ? QString() : panelTexts.last()))
                panelTexts << text;
        });
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w.startsWith("DP"))
                p.deliver("\r\nCONNECT 9600\r\n", 3000);
        });
        const auto r = f.run(f.link.ConectaModem(modem(QStringLiteral("12 34,5"), false, true), QStringLiteral("X")));
        QCOMPARE(r.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        // The number is sent as stored, with its space and comma, whereas the panel and LabFone
        // show 12345.
        QCOMPARE(f.writes(), (QStringList{"0 ate0<CR>", "1000 DP12 34,5<CR>"}));
        QCOMPARE(panelTexts, (QStringList{"Discando para 12345", "CONNECT 9600"}));
        QVERIFY(f.link.Portadora);
        QCOMPARE(f.link.LabFone, QStringLiteral("12345"));
        QVERIFY(f.panels.isVisible(QStringLiteral("FDesconectar")));
        QCOMPARE(f.cycle.only(QStringLiteral("progresso: ")),
                 QStringList{QStringLiteral("Aguardando inicialização do modem")});
        // CONNECT seen at 1000 + 4500; then 2000 ms and a silence wait.
        QCOMPARE(r.endedAt, 8000);
        QVERIFY(!f.dialogs.shown().size());

        // The same number again (spaces and commas aside): the call is up.
        f.port.clearWrites();
        const auto again = f.run(f.link.ConectaModem(modem(QStringLiteral("1 2 3 4 5"), false, true), QStringLiteral("X")));
        QCOMPARE(again.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        QVERIFY(f.port.writes().isEmpty());
        // The end time is the clock's own, so an equal value shows that reusing the call took no
        // time.
        QCOMPARE(again.endedAt, r.endedAt);

        // Another number: hang up, 2 s, open again, dial.
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w.startsWith("DP"))
                p.deliver("CONNECT\r\n", 100);
        });
        const qint64 t0 = f.clock.steadyMs();
        const auto other = f.run(f.link.ConectaModem(modem(QStringLiteral("999"), false, true), QStringLiteral("Y")));
        QCOMPARE(other.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        QCOMPARE(f.port.dtrChanges().last().at - t0, 500); // DTR back up after the hang-up
        // The hang-up takes 1000 ms and the pause 2000, which puts ate0 at t0 + 3000; its own 1000
        // ms wait puts the dial at t0 + 4000.
        QCOMPARE(f.writes(t0), (QStringList{QStringLiteral("%1 ate0<CR>").arg(t0 + 3000),
                                            QStringLiteral("%1 DP999<CR>").arg(t0 + 4000)}));
        QCOMPARE(f.port.openCount(), 2);
        QCOMPARE(f.link.LabFone, QStringLiteral("999"));
    }

    // A cancel is told apart from a failed dial: the result is Cancelado, no failure is reported
    // and no second attempt is made.
    void cancelDuringDialEndsWithoutFailure()
    {
        LinkFixture f;
        f.clock.callAfter(3200, nullptr, [&] { f.cycle.cancelado = true; });
        const auto r = f.run(f.link.ConectaModem(modem(QStringLiteral("555")), QStringLiteral("Poço")));
        QCOMPARE(r.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Cancelado));
        // Dial at 1000; the cancel is seen before the test due at 3500: a
        // lone CR at 3000 + 500 = 3500, DTR down at 4000 for 500 ms.
        QCOMPARE(f.writes(), (QStringList{"0 ate1<CR>", "1000 DT555<CR>", "3500 <CR>"}));
        const auto dtr = f.port.dtrChanges();
        QCOMPARE(dtr.size(), 3);
        QCOMPARE(dtr[1].at, 4000);
        QVERIFY(!dtr[1].on);
        QCOMPARE(dtr[2].at, 4500);
        QVERIFY(f.cycle.only(QStringLiteral("falha: ")).isEmpty());
        QCOMPARE(f.count("DT555\r"), 1);
        QVERIFY(!f.link.Portadora);
    }

    // A device the user may not open gets the port message every time and,
    // once in the run, the way to the right in the Info panel; a port held by
    // another program gets the message alone.
    void permissionDeniedNamesTheDialoutGroupOnce()
    {
        LinkFixture f;
        // COM1 links to a device (here a plain file standing for /dev/ttyUSB0).
        const QString device = QDir(f.station.path()).filePath(QStringLiteral("ttyUSB0"));
        // Opening for writing creates the file, and the temporary QFile closes it at the end of
        // the statement. The link then has a real target to resolve.
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device, QDir(f.station.path()).filePath(QStringLiteral("COM1"))));
        for (int i = 0; i < 3; ++i) {
            // The second argument marks the refusal as a lack of rights. The first two rounds are
            // such refusals and the third is a port held by another program; the message is the
            // same in all three.
            f.port.setOpenError(ErroPorta::Bloqueada, i < 2);
            f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("bloqueada por outro programa"));
            QCOMPARE(f.run(f.link.AbrePorta(direto())).value, std::optional<bool>(false));
        }
        QVERIFY(f.dialogs.done());
        const QStringList avisos = f.cycle.only(QStringLiteral("aviso: "));
        // Two refusals for lack of rights give one hint between them, and the busy port of the
        // third round adds none.
        QCOMPARE(avisos.size(), 1);
        // The hint must name the device behind COM1 and not the link. The canonical path is used
        // since the temporary folder may itself lie behind a link.
        QVERIFY2(avisos.first().contains(QFileInfo(device).canonicalFilePath() + QLatin1Char(':')) &&
                     avisos.first().contains(QLatin1String("grupo dialout")),
                 qPrintable(avisos.first()));
        // The hint follows the message.
        QCOMPARE(f.cycle.log.indexOf(QStringLiteral("aviso: ") + avisos.first()), f.cycle.log.size() - 1);
    }

    void busyPortGetsNoPermissionHint()
    {
        LinkFixture f;
        f.port.setOpenError(ErroPorta::Bloqueada);
        f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("bloqueada por outro programa"));
        QCOMPARE(f.run(f.link.AbrePorta(direto())).value, std::optional<bool>(false));
        QVERIFY(f.cycle.only(QStringLiteral("aviso: ")).isEmpty());
    }

    // When the port does not open there is nothing to dial on, so the attempts and their 10 s
    // pauses are skipped and the dial ends at time 0.
    void dialWithoutAPortFailsAtOnce()
    {
        LinkFixture f;
        f.port.setOpenError(ErroPorta::Bloqueada);
        f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("bloqueada por outro programa"));
        const auto r = f.run(f.link.ConectaModem(modem(QStringLiteral("555")), QStringLiteral("Poço")));
        QCOMPARE(r.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Falhou));
        QCOMPARE(r.endedAt, 0);
        QVERIFY(f.port.writes().isEmpty());
        QVERIFY(f.link.FalhaDiscagem());
        QCOMPARE(f.cycle.only(QStringLiteral("falha: ")),
                 QStringList{QStringLiteral("Não foi possível se conectar com o Modem ")});
        QVERIFY(f.dialogs.done());
    }

    // The noise comes every 100 ms, well inside the 500 ms that count as silence, so only the
    // cancel can end this wait so early.
    void cancelEndsTheWaitOnALineThatNeverFallsQuiet()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        f.port.deliver(QByteArray(200, '~'), 0, 100); // noise for 20 s
        f.clock.callAfter(3200, nullptr, [&] { f.cycle.cancelado = true; });
        const auto r = f.run(f.link.AguardaSilencio());
        // The cancel at 3200 is seen at the next 500 ms look. Recebendo stays true because the
        // line is still busy.
        QCOMPARE(r.endedAt, 3500);
        QVERIFY(f.link.Recebendo);
    }

    // The telephone is checked before the port is touched. The log also fixes the order: first the
    // failure text, then aposCiclo, then the end of the request.
    void dialWithoutTelephoneEndsTheRequest()
    {
        LinkFixture f;
        f.cycle.pedido = QStringLiteral("1,,4,20,Le_Hist,,,,,,,,,,,,");
        const auto r = f.run(f.link.ConectaModem(modem(QString()), QStringLiteral("Poço 3")));
        QCOMPARE(r.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::SemFone));
        QCOMPARE(f.cycle.log, (QStringList{"falha: Não foi configurado corretamente o Fone de Poço 3", "aposCiclo",
                                           "fimPedido: Le_Hist"}));
        QVERIFY(!f.port.isOpen());
        QVERIFY(!f.link.ModemEmUso);
    }

    // ConectaDireto opens a port only when it has to. An open port with the same number and device
    // is reused, and only another number leads to a new opening here.
    void directSetUpKeepsAnOpenPort()
    {
        LinkFixture f;
        auto r = f.run(f.link.ConectaDireto(direto(1)));
        // Opening a direct port costs no time; the 500 ms are the shortest silence wait.
        QCOMPARE(r.endedAt, 500);
        QCOMPARE(f.port.openCount(), 1);
        QCOMPARE(f.link.LabCOM, QStringLiteral("1"));
        QCOMPARE(f.link.LabStatusModem, QStringLiteral("Local"));

        // The new speed is ignored while the port stays open, so changed settings do not take
        // effect through this call.
        f.run(f.link.ConectaDireto(direto(1, QStringLiteral("1200,N,8,1"))));
        QCOMPARE(f.port.openCount(), 1); // same number: left as it is
        QCOMPARE(f.port.baudRate(), 9600);

        f.run(f.link.ConectaDireto(direto(3)));
        QCOMPARE(f.port.openCount(), 2);
        QCOMPARE(f.port.openedPath(), QStringLiteral("/dev/ttyS2"));
    }

    // LabCOM already reads "1" after the failure, so the number alone cannot decide whether to
    // reuse the port; it must also be open. The fake error applied to the first opening only, and
    // the second succeeds.
    void directSetUpRetriesAPortThatFailedToOpen()
    {
        LinkFixture f;
        f.port.setOpenError(ErroPorta::PortaInvalida);
        f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Número da porta inválido"));
        f.run(f.link.ConectaDireto(direto(1)));
        QVERIFY(!f.port.isOpen());
        QCOMPARE(f.link.LabCOM, QStringLiteral("1"));
        f.run(f.link.ConectaDireto(direto(1)));
        QVERIFY(f.port.isOpen());
        QVERIFY(f.dialogs.done());
    }

    // At the limit the oldest characters give way: 70006 arrive, the size stays at LimiteRecepcao,
    // and the end of the text is intact.
    void receiveBufferKeepsTheNewestCharacters()
    {
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        for (int i = 0; i < 70; ++i)
            f.port.deliver(QByteArray(1000, '~'), 10 * i);
        f.port.deliver("12/34/", 1000);
        f.clock.advance(1100);
        QCOMPARE(f.link.BufferRecepcao.size(), SerialLink::LimiteRecepcao);
        QVERIFY(f.link.BufferRecepcao.endsWith(QStringLiteral("~12/34/")));
    }

    // The limit has to let a slow but genuine answer finish and still end a wait on a line that
    // never falls quiet.
    void silenceWaitIsBounded_data()
    {
        QTest::addColumn<int>("chunk");     // bytes every 100 ms
        QTest::addColumn<int>("seconds");   // for so long
        QTest::addColumn<bool>("silence");  // the wait's result
        QTest::addColumn<int>("endedAt");
        // The whole history memory (about 13 KB) at 1200 bit/s is an answer.
        QTest::newRow("long answer at 1200 bit/s") << 12 << 110 << true << 110500;
        // The input lasts 400 s, longer than the limit, so the wait gives up while characters are
        // still coming and returns false.
        QTest::newRow("never quiet at 960 bytes/s") << 96 << 400 << false << SerialLink::LimiteSilencioMs;
    }

    void silenceWaitIsBounded()
    {
        QFETCH(int, chunk);
        QFETCH(int, seconds);
        LinkFixture f;
        QVERIFY(f.run(f.link.AbrePorta(direto())).value.value_or(false));
        for (int i = 0; i < seconds * 10; ++i)
            f.port.deliver(QByteArray(chunk, '5'), 100 * i);
        // Follows the largest size the buffer reaches on the way, since a look at the end alone
        // would miss a passing excess.
        int longest = 0;
        connect(&f.port, &SerialPort::readyRead, this,
                [&] { longest = std::max(longest, int(f.link.BufferRecepcao.size())); });
        const auto r = f.run(f.link.AguardaSilencio(), 300000);
        QVERIFY(r.done());
        QTEST(r.value.value_or(false), "silence");
        QTEST(int(r.endedAt), "endedAt");
        // SemSilencio tells later code that the wait was given up, so it must be the opposite of
        // the result.
        QCOMPARE(f.link.SemSilencio, !r.value.value_or(true));
        QCOMPARE(longest, std::min(chunk * seconds * 10, SerialLink::LimiteRecepcao));
    }

    // A port that vanishes during a dial is not a silent modem: the wait stops at the next 500 ms
    // step, with no further attempt.
    void portGoneDuringADialEndsItAtOnce()
    {
        LinkFixture f;
        f.cycle.pedido = QStringLiteral("1,555,2,20,,,,,,,,,,,,,,");
        f.port.setReturns(false);
        f.clock.callAfter(3200, nullptr, [&] { f.port.vanish(); });
        const auto r = f.run(f.link.ConectaModem(modem(QStringLiteral("555")), QStringLiteral("Poço")));
        QCOMPARE(r.value, std::optional<SerialLink::Discagem>(SerialLink::Discagem::Falhou));
        // Dialled at 1000; the answer test after the vanishing sees the port
        // gone: no 65 s wait, no second attempt.
        QCOMPARE(r.endedAt, 3500);
        QCOMPARE(f.count("DT555\r"), 1);
        QVERIFY(f.link.ModemEmUso);
        // A timeout leaves the command pending; here there is no port left on which an answer
        // could come, so the mark is cleared.
        QVERIFY(!f.link.ComandoModemPendente);
        QVERIFY(f.link.FalhaDiscagem());
        QCOMPARE(f.cycle.only(QStringLiteral("falha: ")),
                 QStringList{QStringLiteral("Não foi possível se conectar com o Modem ")});
        QVERIFY(!f.link.ModemEmUso);
    }

    // The rows differ only in whether a request is stored when the port goes, which decides who
    // clears ModemEmUso.
    void portGoneDuringACall_data()
    {
        QTest::addColumn<bool>("request");
        QTest::newRow("while a read runs") << true;
        QTest::newRow("between requests") << false;
    }

    // The call went with the port: a read stops at once and VerificaModem
    // finds the call dropped without a command; between requests the call
    // ends at once.
    void portGoneDuringACall()
    {
        QFETCH(bool, request);
        LinkFixture f;
        f.port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w.startsWith("DT"))
                p.deliver("CONNECT 9600\r\n", 100);
        });
        QCOMPARE(f.run(f.link.ConectaModem(modem(QStringLiteral("555")), QStringLiteral("Poço"))).value,
                 std::optional<SerialLink::Discagem>(SerialLink::Discagem::Conectado));
        QVERIFY(f.panels.isVisible(QStringLiteral("FDesconectar")));
        // Set after the call is up, so the dial itself is the same in both rows.
        if (request)
            f.cycle.pedido = QStringLiteral("1,555,2,20,,,,,,,,,,,,,,");
        f.port.vanish();
        QVERIFY(!f.link.Portadora);
        QVERIFY(f.link.LabFone.isEmpty());
        QVERIFY(!f.panels.isVisible(QStringLiteral("FDesconectar")));
        // During a request the flag stays set, so that the request's own VerificaModem can find
        // the call dropped; otherwise it is cleared at once.
        QCOMPARE(f.link.ModemEmUso, request);
        if (request) {
            const qint64 t0 = f.clock.steadyMs();
            const auto read = f.run(f.protocol.LeVariaveis("B", "7391", 2));
            QCOMPARE(read.value, std::optional<QString>(QString()));
            // The read gives up after one 500 ms step with an empty text and does not wait for the
            // controller to answer.
            QCOMPARE(read.endedAt - t0, 500);
            const auto up = f.run(f.link.VerificaModem());
            QCOMPARE(up.value, std::optional<bool>(false));
            // No time passes, which shows that the missing port is enough to tell the call is
            // gone.
            QCOMPARE(up.endedAt, read.endedAt);
        }
        QVERIFY(!f.link.ModemEmUso);
        QCOMPARE(f.panels.text(QStringLiteral("StatusModem")), QStringLiteral("Caiu a última ligação"));
        QVERIFY(f.dialogs.done());
    }

    // The port's path is looked up at every request: a station link made
    // again elsewhere is followed, and a station link that went away is
    // reported, never replaced by the machine's own serial port.
    void portFollowsTheStationLink()
    {
        LinkFixture f;
        QTemporaryDir devices;
        const QString a = devices.filePath(QStringLiteral("ttyA"));
        const QString b = devices.filePath(QStringLiteral("ttyB"));
        // Plain files stand for the two devices, so that the link has targets that can be resolved
        // and told apart.
        QVERIFY(QFile(a).open(QIODevice::WriteOnly));
        QVERIFY(QFile(b).open(QIODevice::WriteOnly));
        const QString com1 = f.station.filePath(QStringLiteral("COM1"));
        QVERIFY(QFile::link(a, com1));
        QSignalSpy status(&f.link, &SerialLink::statusChanged);

        f.run(f.link.ConectaDireto(direto(1)));
        // The port is opened through the link's path, while Dispositivo keeps the resolved target.
        // Comparing that target at the next request is what reveals a changed link.
        QCOMPARE(f.port.openedPath(), com1);
        QCOMPARE(f.link.Dispositivo(), QFileInfo(a).canonicalFilePath());
        f.run(f.link.ConectaDireto(direto(1)));
        QCOMPARE(f.port.openCount(), 1);

        // Made again to another device: opened again there.
        QVERIFY(QFile::remove(com1));
        QVERIFY(QFile::link(b, com1));
        // Same number, and the port is still open, but COM1 now leads to ttyB, so reuse would talk
        // to the wrong device.
        f.run(f.link.ConectaDireto(direto(1)));
        QCOMPARE(f.port.openCount(), 2);
        QCOMPARE(f.link.Dispositivo(), QFileInfo(b).canonicalFilePath());
        QVERIFY(status.count() >= 2);

        // Gone: the port error at every request, /dev/ttyS0 never opened.
        QVERIFY(QFile::remove(com1));
        for (int i = 0; i < 2; ++i) {
            f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Número da porta inválido"));
            f.run(f.link.ConectaDireto(direto(1)));
            QVERIFY(!f.port.isOpen());
            // The count stays at 2: the missing link is found before any opening is tried, so
            // /dev/ttyS0 is not touched.
            QCOMPARE(f.port.openCount(), 2);
            QVERIFY(f.link.Dispositivo().isEmpty());
        }
        QVERIFY(f.dialogs.done());

        // Back: followed again.
        QVERIFY(QFile::link(a, com1));
        f.run(f.link.ConectaDireto(direto(1)));
        QVERIFY(f.port.isOpen());
        QCOMPARE(f.port.openedPath(), com1);
        QCOMPARE(f.link.Dispositivo(), QFileInfo(a).canonicalFilePath());
    }

    // setStationFolder notes the links it finds, so a link removed before its first use still
    // counts as a station port and gives an error, not a fallback.
    void stationLinkPresentAtStartIsThePort()
    {
        QTemporaryDir station;
        const QString com2 = station.filePath(QStringLiteral("COM2"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), com2));
        LinkFixture f;
        // Must come while COM2 still exists, and the removal after it; the other way round, COM2
        // would look like a port that was never linked.
        f.link.setStationFolder(station.path());
        QVERIFY(QFile::remove(com2)); // before the program ever opened it
        f.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Número da porta inválido"));
        QCOMPARE(f.run(f.link.AbrePorta(direto(2))).value, std::optional<bool>(false));
        QCOMPARE(f.port.openCount(), 0);
        QVERIFY(f.dialogs.done());
        // Another port, never linked, is the machine's own.
        QVERIFY(f.run(f.link.AbrePorta(direto(3))).value.value_or(false));
        QCOMPARE(f.port.openedPath(), QStringLiteral("/dev/ttyS2"));
    }

    // Losing the port clears LabCOM along with the call's state, so the next request for the same
    // number opens it again.
    void vanishedPortIsOpenedAgainByTheNextRequest()
    {
        LinkFixture f;
        f.run(f.link.ConectaDireto(direto(1)));
        f.link.Portadora = true;
        f.link.LabFone = QStringLiteral("77");
        f.port.vanish();
        QVERIFY(!f.port.isOpen());
        QVERIFY(f.link.LabCOM.isEmpty());
        QVERIFY(!f.link.Portadora);
        QVERIFY(f.link.LabFone.isEmpty());
        f.link.EnviaSerial(QStringLiteral("x")); // nothing to write to, no harm
        f.run(f.link.ConectaDireto(direto(1)));
        QVERIFY(f.port.isOpen());
        QCOMPARE(f.port.openCount(), 2);
    }
};

// The tests show no windows, so a core application without a display is enough. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_seriallink.moc"
