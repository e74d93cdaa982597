// qdvsim driven from outside: the program is started on a temporary link,
// its pseudo-terminal opened with plain POSIX calls, and the raw bytes of
// its answers checked against the controller protocol and the modem dialogue.

#include "core/database.h"
#include "core/station.h"

#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The wake-up character that opens an exchange, ASCII ENQ.
constexpr char Enq = 5;
// Ends a successful write and a completed clock setting, after the exclamation mark.
constexpr char Eot = 4;

struct Chunk {
    qint64 at; // ms since the read started
    QByteArray data;
};

// One running simulator and the client side of its line.
class Sim
{
public:
    // Runs before the members are destroyed, so the simulator has ended before m_dir removes the
    // directory that holds its link.
    ~Sim() { stop(); }

    // Starts the program and opens the client side of its line. config is text that is written to
    // a file first, configFile names a file that exists already; with neither, the simulator runs
    // on its defaults. Returns false as soon as a step fails.
    bool start(const QString &config = {}, const QStringList &extra = {}, const QString &configFile = {})
    {
        if (!m_dir.isValid())
            return false;
        link = m_dir.filePath(QStringLiteral("COM1"));
        // The dash makes the program take its control commands from standard input, where
        // control() writes them.
        QStringList args {QStringLiteral("--link"), link, QStringLiteral("--control"), QStringLiteral("-")};
        if (!configFile.isEmpty())
            args << QStringLiteral("--config") << configFile;
        if (!config.isEmpty()) {
            const QString path = m_dir.filePath(QStringLiteral("qdvsim.conf"));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(config.toUtf8());
            // Closed before the start, so the whole text is on disk when the program reads it.
            f.close();
            args << QStringLiteral("--config") << path;
        }
        args << extra;
        // VTX_BIN_DIR is a string literal given by the build and joined to the name at compile
        // time.
        m_proc.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        m_proc.setArguments(args);
        // Keeps messages on standard error out of the lines that waitOutput() searches.
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        // The link can be opened only once the program has reported itself ready.
        if (!waitOutput(QStringLiteral("pronto em"), 5000))
            return false;
        return openPort();
    }

    bool openPort()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal;
        // O_NONBLOCK lets readChunks() do its waiting in poll() instead of in read().
        m_fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        // Raw mode turns off echo and the translation of CR and LF; without it the byte-for-byte
        // comparisons would not hold.
        termios t {};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
        return true;
    }

    void closePort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the port as closed, so a second call, such as the one from stop(), does nothing.
        m_fd = -1;
    }

    // Asks with SIGTERM first, so the program can clean up after itself, and kills it only if it
    // has not ended within 3 s.
    void stop()
    {
        closePort();
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(3000))
                m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    // Waits for a line of the standard output that contains text.
    bool waitOutput(const QString &text, int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            // Takes all complete lines before looking at the time or the state, so the last words
            // of a program that has just ended are still searched. Lines without the text are
            // dropped and cannot be found by a later call.
            while (m_proc.canReadLine()) {
                const QString line = QString::fromUtf8(m_proc.readLine());
                if (line.contains(text))
                    return true;
            }
            if (t.elapsed() > ms || m_proc.state() == QProcess::NotRunning)
                return false;
            // Short waits, so the time limit and an ended process are noticed soon.
            m_proc.waitForReadyRead(50);
        }
    }

    // Sends one command and waits until the program confirms it, so its effect is in place for the
    // next exchange. The answer repeats the line with its blanks collapsed, hence simplified().
    bool control(const QString &line)
    {
        m_proc.write(line.toUtf8() + '\n');
        m_proc.waitForBytesWritten(1000);
        return waitOutput(QStringLiteral("ok: ") + line.simplified(), 3000);
    }

    // Fails the test on a short write, which would otherwise look like a fault in the answer.
    void send(const QByteArray &data) { QCOMPARE(::write(m_fd, data.constData(), size_t(data.size())), data.size()); }

    // Everything that arrives until the line has been quiet for silenceMs
    // (or maxMs have passed), with the time of each chunk; the first
    // character may take firstMs.
    QList<Chunk> readChunks(int silenceMs, int maxMs = 20000, int firstMs = 0)
    {
        // Each turn works out how long it may still wait, waits that long in poll() and appends
        // what came.
        QList<Chunk> out;
        QElapsedTimer t;
        t.start();
        qint64 last = 0;
        for (;;) {
            const qint64 now = t.elapsed();
            // Until something has arrived the limit counts from the start, with the larger of the
            // two times; afterwards from the last chunk. With 300 and 2000, an answer that begins
            // at 500 ms and comes at once is returned at about 800 ms.
            const qint64 quiet = out.isEmpty() ? std::max(silenceMs, firstMs) : last + silenceMs;
            const qint64 left = std::min<qint64>(quiet - now, maxMs - now);
            if (left <= 0)
                return out;
            pollfd p {m_fd, POLLIN, 0};
            // A timeout or an interrupted wait goes back to the top, where the remaining time is
            // worked out anew and ends the loop if it is used up.
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                last = t.elapsed();
                out.append({last, QByteArray(buf, int(n))});
            } else if (n < 0 && errno != EAGAIN) {
                // A real read error ends the reading with what has come so far; EAGAIN only means
                // there is nothing yet.
                return out;
            }
        }
    }

    // The same bytes without their times. An empty result means the line stayed quiet for
    // silenceMs.
    QByteArray read(int silenceMs = 300, int maxMs = 20000)
    {
        QByteArray all;
        for (const Chunk &c : readChunks(silenceMs, maxMs))
            all += c.data;
        return all;
    }

    // One exchange as the program frames it, with short pauses between the
    // steps: wake-up, station letter, identifier line, command line and,
    // when given, the second line.
    QByteArray exchange(const QByteArray &station, const QByteArray &id, const QByteArray &command,
                        const QByteArray &second = {}, char wake = Enq)
    {
        // The wake-up goes out on its own, and the pauses let the simulator see the parts arrive
        // one after the other.
        send(QByteArray(1, wake));
        QTest::qWait(30);
        send(station);
        QTest::qWait(30);
        send(id + '\r');
        QTest::qWait(30);
        // An empty command sends no line at all, not even the CR, which lets a test stop after the
        // identifier.
        if (!command.isEmpty())
            send(command + '\r');
        // Follows the command line later than the other steps, as the parameter block is answered
        // only after it.
        if (!second.isEmpty()) {
            QTest::qWait(100);
            send(second + '\r');
        }
        return read();
    }

    // Public together with the process and the descriptor, as some tests open the link or change
    // the port settings themselves.
    QString link;
    QProcess m_proc;
    int m_fd = -1;

private:
    QTemporaryDir m_dir;
};

// Each element of a block is followed by a slash, so the count of slashes is the count of
// elements: "12/-3/4.5/" gives 3.
int slashes(const QByteArray &a) { return int(a.count('/')); }

// The cleaning the program applies to a block answer.
QByteArray cleaned(QByteArray a)
{
    // Slashes become commas first; then only the codes 44 to 57 stay, that is comma, minus, point,
    // slash and digits. "\r\n12/-3/4.5/\r\n" becomes "12,-3,4.5,", with a comma at the end.
    a.replace('/', ',');
    QByteArray out;
    for (char c : a)
        if (c >= 44 && c <= 57)
            out += c;
    return out;
}

// The setting shared by many tests: station B, identifier 7391, three inputs and two parameters
// with constant values, so the answers can be compared byte for byte.
const char *const ThreeFixed = "[controller1]\nstation=B\nid=7391\nvars=3\npars=2\nvar1=12\nvar2=fixed -3\nvar3=4.5\n"
                               "par1=100\npar2=0.25\n";

} // namespace

// The tests run in real time against a separate process, so their time limits leave room for a
// slow machine.
class TestQdvsim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultControllerAnswersBothBlocks()
    {
        Sim sim;
        QVERIFY(sim.start());
        const QByteArray vars = sim.exchange("B", "7391", "3,3,3,3");
        QCOMPARE(slashes(vars), 16);
        // Nothing but the block survives the cleaning: 16 numbers, no echo of
        // the station, identifier or command.
        const QList<QByteArray> fields = cleaned(vars).split(',');
        // Sixteen elements leave a comma after the last one, so the split gives a 17th field,
        // which is empty.
        QCOMPARE(fields.size(), 17);
        QVERIFY(fields.last().isEmpty());
        for (int i = 0; i < 16; ++i) {
            bool ok = false;
            fields.at(i).toDouble(&ok);
            QVERIFY2(ok, fields.at(i).constData());
        }
        // Looks at the raw answer, as the cleaning would hide a stray letter. The slash is code 47
        // and so within the range.
        for (char c : vars)
            QVERIFY2(c == '\r' || c == '\n' || (c >= 44 && c <= 57), vars.constData());

        // The parameter block needs the second line "0"; the default values run from 10 to 160 in
        // steps of 10.
        const QByteArray pars = sim.exchange("B", "7391", "7,7,7,7", "0");
        QCOMPARE(cleaned(pars), QByteArray("10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,160,"));
    }

    void fixedValuesGiveTheExactBlock()
    {
        Sim sim;
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed)));
        QCOMPARE(sim.exchange("B", "7391", "3,3,3,3"), QByteArray("\r\n12/-3/4.5/\r\n"));
        QCOMPARE(sim.exchange("B", "7391", "7,7,7,7", "0"), QByteArray("\r\n100/0.25/\r\n"));
    }

    void parameterBlockWaitsForItsSecondLine()
    {
        Sim sim;
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed)));
        // Wake-up and station letter in one write, and below the identifier and the command in
        // another: the lines are told apart by their CR, not by pauses.
        sim.send(QByteArray(1, Enq) + "B");
        QTest::qWait(30);
        sim.send("7391\r7,7,7,7\r");
        // Reads for 700 ms, more than twice the usual silence, to show that the command alone
        // brings no answer.
        QCOMPARE(sim.read(700), QByteArray());
        sim.send("0\r");
        QCOMPARE(sim.read(), QByteArray("\r\n100/0.25/\r\n"));
    }

    void selection_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("station");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("expected");
        // The answer of the controller in ThreeFixed; the next one belongs to the second
        // controller, which selection() adds.
        const QByteArray b = "\r\n12/-3/4.5/\r\n";
        const QByteArray c = "\r\n7/8/\r\n";
        QTest::newRow("first controller") << QByteArray() << QByteArray("B") << QByteArray("7391")
                                          << QByteArray("3,3,3,3") << b;
        QTest::newRow("second controller") << QByteArray() << QByteArray("C") << QByteArray("0042")
                                           << QByteArray("3,3,3,3") << c;
        QTest::newRow("blank-led numbers") << QByteArray() << QByteArray("C") << QByteArray("0042")
                                           << QByteArray(" 3, 3, 3, 3") << c;
        // A letter nobody has is met with silence, not with an error, as on a line where no
        // controller feels addressed.
        QTest::newRow("unknown station") << QByteArray() << QByteArray("D") << QByteArray("7391")
                                         << QByteArray("3,3,3,3") << QByteArray();
        // 0042 is a valid identifier, but of station C: letter and identifier have to belong to
        // the same controller.
        QTest::newRow("wrong identifier") << QByteArray() << QByteArray("B") << QByteArray("0042")
                                          << QByteArray("3,3,3,3") << QByteArray();
        QTest::newRow("identifier -1 alone") << QByteArray() << QByteArray("B") << QByteArray("-1") << QByteArray()
                                             << QByteArray();
        // Text that came before a wake-up is ignored, even when it contains a valid command.
        QTest::newRow("modem lines before the exchange")
            << QByteArray("atq1\rat\r3,3,3,3\r") << QByteArray("B") << QByteArray("7391") << QByteArray("3,3,3,3")
            << b;
        // Once a controller is selected it reports a bad command, in contrast to the silence for a
        // wrong selection.
        QTest::newRow("unknown command") << QByteArray() << QByteArray("B") << QByteArray("7391")
                                         << QByteArray("9,9,9,9") << QByteArray("\r\nParametros Incorretos\r\n");
        QTest::newRow("not four numbers") << QByteArray() << QByteArray("B") << QByteArray("7391")
                                          << QByteArray("3,3,3") << QByteArray("\r\nParametros Incorretos\r\n");
    }

    void selection()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, station);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, expected);
        Sim sim;
        // ThreeFixed ends with a line break, so the second group can simply be appended.
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed) +
                          QStringLiteral("[controller2]\nstation=C\nid=0042\nvars=2\nvar1=7\nvar2=8\n")));
        if (!prefix.isEmpty()) {
            sim.send(prefix);
            // The prefix must bring no answer of its own, or it would be taken for part of the
            // exchange.
            QCOMPARE(sim.read(200), QByteArray());
        }
        QCOMPARE(sim.exchange(station, id, command), expected);
    }

    void writes_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("blockAfter");
        // The QByteArray makes the plus a concatenation; between a literal and a char it would be
        // pointer arithmetic.
        const QByteArray ok = QByteArray("\r\n!") + Eot;
        const QByteArray bad = "\r\nParametros Incorretos\r\n";
        // The third number is the element, counted from one, and the fourth the value: element 2
        // changes from 0.25 to 45. The blanks before numbers are accepted.
        QTest::newRow("second parameter") << QByteArray("1,2, 2, 45") << ok << QByteArray("100,45,");
        QTest::newRow("first parameter, decimal") << QByteArray("1,2,1,-7.5") << ok << QByteArray("-7.5,0.25,");
        QTest::newRow("element 0") << QByteArray("1,2,0,5") << bad << QByteArray("100,0.25,");
        // The block has two parameters, so element 3 lies just outside.
        QTest::newRow("past the block") << QByteArray("1,2,3,5") << bad << QByteArray("100,0.25,");
        QTest::newRow("value not a number") << QByteArray("1,2,1,abc") << bad << QByteArray("100,0.25,");
        // Differs from the valid writes in its second number, 0 instead of 2; the input block
        // cannot be written.
        QTest::newRow("input block is read-only") << QByteArray("1,0,1,5") << bad << QByteArray("100,0.25,");
    }

    void writes()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, blockAfter);
        Sim sim;
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed)));
        QCOMPARE(sim.exchange("B", "7391", command), answer);
        // Reads the block in a new exchange: a write must last, and a refused one must leave both
        // values as they were.
        QCOMPARE(cleaned(sim.exchange("B", "7391", "7,7,7,7", "0")), blockAfter);
    }

    // The second number is 65 plus the registers filled: 1 gives 66, 5 gives 70 and 959 gives
    // 1024, the end of the memory. One more starts over at 66, so 964, which is 959 + 5, gives 70
    // again. An empty memory gives 0.
    void historyPointer_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("filled");
        QTest::addColumn<QByteArray>("status");
        const QString first = QStringLiteral("controller1");
        QTest::newRow("empty memory") << first << 0 << QByteArray("\r\n0010/0000/\r\n");
        QTest::newRow("first register") << first << 1 << QByteArray("\r\n0010/0066/\r\n");
        QTest::newRow("five registers") << first << 5 << QByteArray("\r\n0010/0070/\r\n");
        QTest::newRow("full memory") << first << 959 << QByteArray("\r\n0010/1024/\r\n");
        QTest::newRow("wrapped") << first << 964 << QByteArray("\r\n0010/0070/\r\n");
        QTest::newRow("group numbers need not start at 1") << QStringLiteral("controller7") << 5
                                                           << QByteArray("\r\n0010/0070/\r\n");
    }

    void historyPointer()
    {
        QFETCH(QString, group);
        QFETCH(int, filled);
        QFETCH(QByteArray, status);
        Sim sim;
        // The first number of the answer is this period, padded to four digits.
        QVERIFY(sim.start(QStringLiteral("[%1]\nperiod=10\nhistory=%2\n").arg(group).arg(filled)));
        QCOMPARE(sim.exchange("B", "7391", "6,0,0,6"), status);
    }

    void historyReadAndAdvance()
    {
        Sim sim;
        // The channels are constant, so registers added while the test runs look like those filled
        // at the start.
        QVERIFY(sim.start(QStringLiteral("[controller1]\nperiod=5\nstep_ms=1500\nhistory=10\n"
                                         "ch1=11\nch2=22\nch3=33\nch4=44\nch5=5\nch6=fixed 99\n")));
        const QByteArray read = sim.exchange("B", "7391", "6,0, 3,6");
        // Period and pointer take one slash each, and each of the three registers another.
        QCOMPARE(slashes(read), 3 + 2);
        // The pointer is 65 + 10 = 75. A register joins its six channels at two digits each, so
        // channel 5 with the value 5 appears as 05 in 112233440599.
        QCOMPARE(cleaned(read), QByteArray("0005,0075,112233440599,112233440599,112233440599,"));
        // 959 registers are the whole memory; asking for 960 is refused, and 959 give 959 + 2
        // slashes.
        QCOMPARE(sim.exchange("B", "7391", "6,0,960,6"), QByteArray("\r\nParametros Incorretos\r\n"));
        const QByteArray all = sim.exchange("B", "7391", "6,0, 959,6");
        QCOMPARE(slashes(all), 961);

        // The pointer advances by one register per step.
        QTest::qWait(3000);
        const QList<QByteArray> status = cleaned(sim.exchange("B", "7391", "6,0,0,6")).split(',');
        const int pointer = status.value(1).toInt();
        // The wait alone holds two steps of 1.5 s, which makes at least 77. The exchanges before
        // it take time as well, so the upper limit leaves room for up to five steps.
        QVERIFY2(pointer >= 77 && pointer <= 80, status.value(1).constData());
    }

    void clockMenus_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArrayList>("time");
        QTest::addColumn<bool>("dateMenu");
        QTest::addColumn<bool>("success");
        // Choices and values in turn: 1, 2 and 3 each pick a field and the line after gives its
        // value; 4 leaves the menu.
        const QByteArrayList good {"1", " 3", "2", " 9", "3", " 7", "4"};
        QTest::newRow("time and date") << QStringLiteral("full") << good << true << true;
        QTest::newRow("time only, OK short cut") << QStringLiteral("short") << good << false << true;
        // Choice 2 is the hour here, and 24 lies beyond the last valid one, 23.
        QTest::newRow("hour 24 refused")
            << QStringLiteral("short") << QByteArrayList {"1", " 3", "2", " 24", "3", " 7", "4"} << false << false;
    }

    void clockMenus()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArrayList, time);
        QFETCH(bool, dateMenu);
        QFETCH(bool, success);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("[controller1]\nclock=%1\n").arg(mode)));
        const QByteArray menu = sim.exchange("B", "7391", "4,4,4,4");
        QVERIFY(!menu.isEmpty());
        // The OK has to come from the setting, so the menu text itself must not contain it.
        QVERIFY(!menu.contains("OK"));
        QByteArray afterTime;
        for (const QByteArray &line : time) {
            sim.send(line + '\r');
            // Collects the reply to each line before the next is sent, so the simulator is never
            // ahead of the test.
            afterTime += sim.read(150);
        }
        // OK ends the time setting only where no date menu follows and the values were accepted.
        QCOMPARE(afterTime.contains("OK"), !dateMenu && success);
        QByteArray all = afterTime;
        if (dateMenu) {
            // With a date menu the time alone does not complete the setting, so the closing mark
            // must not have come yet.
            QVERIFY(!afterTime.contains('!'));
            for (const QByteArray line : {"1", " 5", "2", " 8", "3", " 3", "4"}) {
                sim.send(line + '\r');
                all += sim.read(150);
            }
            QVERIFY(!all.contains("OK"));
        }
        // Success needs both the exclamation mark and the EOT; a refused setting may not show the
        // two together.
        QCOMPARE(all.contains('!') && all.contains(Eot), success);
        if (!success)
            QVERIFY(all.contains("Parametros Incorretos"));
        // The menu is over: the line takes a new exchange.
        QCOMPARE(slashes(sim.exchange("B", "7391", "3,3,3,3")), 16);
    }

    void faultsAtRunTime_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("normal");
        QTest::addColumn<QByteArray>("faulty");
        const QByteArray vars = "\r\n12/-3/4.5/\r\n";
        const QByteArray ok = QByteArray("\r\n!") + Eot;
        QTest::newRow("silence") << QStringLiteral("silence on") << QByteArray("3,3,3,3") << QByteArray() << vars
                                 << QByteArray();
        // Only the number of elements changes; the remaining ones keep their values.
        QTest::newRow("one element less") << QStringLiteral("count -1") << QByteArray("3,3,3,3") << QByteArray()
                                          << vars << QByteArray("\r\n12/-3/\r\n");
        // The block has two parameters, and the extra element is sent as 0.
        QTest::newRow("one element more") << QStringLiteral("count 1") << QByteArray("7,7,7,7") << QByteArray("0")
                                          << QByteArray("\r\n100/0.25/\r\n") << QByteArray("\r\n100/0.25/0/\r\n");
        QTest::newRow("parametros incorretos") << QStringLiteral("incorrect on") << QByteArray("3,3,3,3")
                                               << QByteArray() << vars
                                               << QByteArray("\r\nParametros Incorretos\r\n");
        QTest::newRow("write without EOT") << QStringLiteral("noeot on") << QByteArray("1,2,1,5") << QByteArray()
                                           << ok << QByteArray("\r\n!");
        // Six bytes are CR, LF, "12/" and the minus sign; the rest, including the closing CR LF,
        // is missing.
        QTest::newRow("cut short") << QStringLiteral("cut 6") << QByteArray("3,3,3,3") << QByteArray() << vars
                                   << QByteArray("\r\n12/-");
    }

    // The same exchange runs three times, before, during and after the fault, so the last one
    // shows that switching it off restores the normal answer.
    void faultsAtRunTime()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, normal);
        QFETCH(QByteArray, faulty);
        Sim sim;
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed)));
        QCOMPARE(sim.exchange("B", "7391", command, second), normal);
        QVERIFY(sim.control(QStringLiteral("fault ") + fault));
        QCOMPARE(sim.exchange("B", "7391", command, second), faulty);
        // Takes the first word, the name of the fault, without its value: "count -1" is switched
        // off with "fault count off".
        QVERIFY(sim.control(QStringLiteral("fault ") + fault.section(QLatin1Char(' '), 0, 0) +
                            QStringLiteral(" off")));
        QCOMPARE(sim.exchange("B", "7391", command, second), normal);
    }

    void noiseChangesTheCount()
    {
        Sim sim;
        // Here the fault is given on the command line, so it is in force from the first answer.
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed), {QStringLiteral("--fault"), QStringLiteral("noise=40")}));
        const QByteArray a = sim.exchange("B", "7391", "3,3,3,3");
        // The plain answer is 14 bytes: CR LF, 3 + 3 + 4 for the elements with their slashes, and
        // CR LF. The noise adds its 40 to it.
        QCOMPARE(a.size(), 14 + 40);
        QVERIFY(a != "\r\n12/-3/4.5/\r\n");
    }

    void slowAnswerHasGapsBetweenCharacters()
    {
        Sim sim;
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed)));
        QVERIFY(sim.control(QStringLiteral("fault gap 120")));
        sim.send(QByteArray(1, Enq) + "B");
        QTest::qWait(30);
        sim.send("7391\r3,3,3,3\r");
        // The silence has to be longer than the gap of 120 ms, or the reading would end after the
        // first character.
        const QList<Chunk> chunks = sim.readChunks(400);
        QByteArray all;
        for (const Chunk &c : chunks)
            all += c.data;
        QCOMPARE(all, QByteArray("\r\n12/-3/4.5/\r\n"));
        // One character at a time, never two within 100 ms.
        QCOMPARE(chunks.size(), all.size());
        // 100 ms instead of the 120 set, as the times are taken on the reading side and vary a
        // little.
        for (int i = 1; i < chunks.size(); ++i)
            QVERIFY2(chunks[i].at - chunks[i - 1].at >= 100, qPrintable(QString::number(chunks[i].at - chunks[i - 1].at)));
    }

    void speedPacesTheAnswer()
    {
        // 1200 bit/s: 120 characters a second, so 14 characters take about
        // 108 ms; unpaced they would come in one piece.
        Sim sim;
        QVERIFY(sim.start(QString::fromLatin1(ThreeFixed), {QStringLiteral("--speed"), QStringLiteral("1200")}));
        sim.send(QByteArray(1, Enq) + "B");
        QTest::qWait(30);
        sim.send("7391\r3,3,3,3\r");
        const QList<Chunk> chunks = sim.readChunks(300);
        QVERIFY(!chunks.isEmpty());
        QByteArray all;
        for (const Chunk &c : chunks)
            all += c.data;
        QCOMPARE(all, QByteArray("\r\n12/-3/4.5/\r\n"));
        // Measured from the first to the last chunk, so the time before the answer begins does not
        // count.
        const qint64 span = chunks.last().at - chunks.first().at;
        // The lower limit allows for characters that arrive together, the upper one for a busy
        // machine.
        QVERIFY2(span >= 60 && span < 500, qPrintable(QString::number(span)));
    }

    void modemDial_data()
    {
        QTest::addColumn<QByteArray>("dial");
        QTest::addColumn<QByteArray>("result");
        // The controller's number is set as "555 1234"; this row and the next show that blanks and
        // commas do not matter when numbers are compared, nor does tone or pulse dialling.
        QTest::newRow("controller's number") << QByteArray("ATDT555 1234") << QByteArray("CONNECT 9600");
        QTest::newRow("pulse, init prefix, commas") << QByteArray("AT&FDP555,,1234") << QByteArray("CONNECT 9600");
        QTest::newRow("busy") << QByteArray("ATDT5550001") << QByteArray("BUSY");
        // Lower case, to show that commands are taken in either case.
        QTest::newRow("no carrier") << QByteArray("atdt5550002") << QByteArray("NO CARRIER");
        QTest::newRow("no dial tone") << QByteArray("ATDT5550003") << QByteArray("NO DIALTONE");
        // No controller and no fault list has this number, which ends like a line without carrier.
        QTest::newRow("nobody there") << QByteArray("ATDT999") << QByteArray("NO CARRIER");
    }

    void modemDial()
    {
        QFETCH(QByteArray, dial);
        QFETCH(QByteArray, result);
        Sim sim;
        // Each failure has a number of its own, so one running modem can give every result.
        QVERIFY(sim.start(QStringLiteral("[modem]\nenabled=true\ndial_delay=500\nbusy=5550001\nno_carrier=5550002\n"
                                         "no_dialtone=5550003\n[controller1]\nphone=555 1234\nvars=2\nvar1=1\nvar2=2\n")));
        // Echo on (the default), then off.
        sim.send("ate1\r");
        QCOMPARE(sim.read(), QByteArray("ate1\r\r\nOK\r\n"));
        sim.send("ate0\r");
        // The command that turns the echo off is still echoed itself; the answers after it come
        // without.
        QCOMPARE(sim.read(), QByteArray("ate0\r\r\nOK\r\n"));
        sim.send(dial + '\r');
        // The result takes 500 ms to come, longer than the silence of 300, so the first character
        // is given 2 s.
        const QList<Chunk> chunks = sim.readChunks(300, 5000, 2000);
        QVERIFY(!chunks.isEmpty());
        QByteArray all;
        for (const Chunk &c : chunks)
            all += c.data;
        QCOMPARE(all, "\r\n" + result + "\r\n");
        // A missing dial tone is exempt, as it need not wait for the dialling time. The others
        // must take about the 500 ms set, less a margin of 50.
        if (result != "NO DIALTONE")
            QVERIFY2(chunks.first().at >= 450, qPrintable(QString::number(chunks.first().at)));
        // After a failed call the modem is still in command mode and answers AT.
        if (!result.startsWith("CONNECT")) {
            sim.send("at\r");
            QCOMPARE(sim.read(), QByteArray("\r\nOK\r\n"));
            return;
        }
        // Data mode: AT commands are not answered, the controller is.
        sim.send("at\r");
        QCOMPARE(sim.read(), QByteArray());
        QCOMPARE(sim.exchange("B", "7391", "3,3,3,3"), QByteArray("\r\n1/2/\r\n"));
        // The far end hangs up.
        QVERIFY(sim.control(QStringLiteral("carrier drop")));
        // Reported without being asked. After it the modem takes commands again, and the
        // controller can no longer be reached.
        QCOMPARE(sim.read(), QByteArray("\r\nNO CARRIER\r\n"));
        sim.send("at\r");
        QCOMPARE(sim.read(), QByteArray("\r\nOK\r\n"));
        QCOMPARE(sim.exchange("B", "7391", "3,3,3,3"), QByteArray());
    }

    void modemHangsUp_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("idle");
        QTest::newRow("port reopened") << QStringLiteral("reopen") << 0;
        QTest::newRow("port settings applied again") << QStringLiteral("settings") << 0;
        // One second without traffic ends the call; 0 in the other rows leaves only the port
        // itself as a cause.
        QTest::newRow("idle line") << QStringLiteral("idle") << 1;
    }

    void modemHangsUp()
    {
        QFETCH(QString, how);
        QFETCH(int, idle);
        Sim sim;
        // No controller has a phone number here, and the call to 123 still connects; in
        // modemDial(), where one is set, a strange number does not.
        QVERIFY(sim.start(QStringLiteral("[modem]\nenabled=true\necho=false\ndial_delay=100\nidle_hangup=%1\n").arg(idle)));
        sim.send("ATDT123\r");
        QCOMPARE(sim.read(), QByteArray("\r\nCONNECT 9600\r\n"));
        if (how == QLatin1String("reopen")) {
            sim.closePort();
            QTest::qWait(100);
            QVERIFY(sim.openPort());
        } else if (how == QLatin1String("settings")) {
            // The settings are written back unchanged: applying them is enough to end the call.
            termios t {};
            ::tcgetattr(sim.m_fd, &t);
            ::tcsetattr(sim.m_fd, TCSANOW, &t);
        } else {
            // The silence allowed is longer than the idle second, or the reading would end before
            // the message.
            QCOMPARE(sim.read(1500, 3000), QByteArray("\r\nNO CARRIER\r\n"));
        }
        // Leaves the simulator time to notice the change of the port.
        QTest::qWait(100);
        sim.send("at\r");
        // AT is answered in command mode only, so this OK proves that the call has ended.
        QCOMPARE(sim.read(), QByteArray("\r\nOK\r\n"));
    }

    void serialPortClientThroughTheModem()
    {
        // The program's own kind of port: opening it and applying its
        // settings one by one is a fresh line; closing and opening it again
        // ends the call, as dropping DTR does.
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("[modem]\nenabled=true\ndial_delay=200\n[controller1]\nvars=2\nvar1=5\nvar2=6\n")));
        // Hands the line over, so that QSerialPort is the only client on it.
        sim.closePort();
        // Reads for a fixed time rather than until silence, so ms must cover the delay of the
        // answer as well; the 600 used for dialling include 200 ms of dial delay.
        auto readFor = [](QSerialPort &port, int ms) {
            QByteArray all;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms) {
                port.waitForReadyRead(20);
                all += port.readAll();
            }
            return all;
        };
        // Applies the settings after opening, as each of them reaches the simulator as a change of
        // its own. Used twice, so the second opening goes through the same steps.
        auto openPort = [&](QSerialPort &port) {
            port.setPortName(sim.link);
            QVERIFY(port.open(QIODevice::ReadWrite));
            port.setBaudRate(9600);
            port.setDataBits(QSerialPort::Data8);
            port.setParity(QSerialPort::NoParity);
            port.setStopBits(QSerialPort::OneStop);
            port.setFlowControl(QSerialPort::NoFlowControl);
        };
        QSerialPort port;
        openPort(port);
        port.write("ate0\r");
        QCOMPARE(readFor(port, 400), QByteArray("ate0\r\r\nOK\r\n"));
        port.write("ATDT123\r");
        QCOMPARE(readFor(port, 600), QByteArray("\r\nCONNECT 9600\r\n"));
        port.write(QByteArray(1, Enq) + "B");
        // QSerialPort buffers its writes; this sends the first part on its way before the pause
        // begins.
        port.waitForBytesWritten(100);
        QTest::qWait(30);
        port.write("7391\r3,3,3,3\r");
        QCOMPARE(readFor(port, 400), QByteArray("\r\n5/6/\r\n"));
        port.write("at\r");
        // The call is still up, so the AT goes to the controller and is not answered.
        QCOMPARE(readFor(port, 400), QByteArray());
        port.close();
        openPort(port);
        port.write("at\r");
        // The missing echo shows that the ate0 from before still holds: reopening ends the call
        // but does not reset that setting.
        QCOMPARE(readFor(port, 400), QByteArray("\r\nOK\r\n"));
    }

    void callReachesOnlyTheDialledController()
    {
        Sim sim;
        // Both controllers answer to the identifier 7391, one of them by default, so B stays
        // silent because of the number dialled and not because of a wrong identifier.
        QVERIFY(sim.start(QStringLiteral("[modem]\nenabled=true\necho=false\ndial_delay=100\n"
                                         "[controller1]\nstation=B\nphone=1111\nvars=1\nvar1=1\n"
                                         "[controller2]\nstation=C\nid=7391\nphone=2222\nvars=1\nvar1=2\n")));
        sim.send("ATDT2222\r");
        QCOMPARE(sim.read(), QByteArray("\r\nCONNECT 9600\r\n"));
        QCOMPARE(sim.exchange("B", "7391", "3,3,3,3"), QByteArray());
        QCOMPARE(sim.exchange("C", "7391", "3,3,3,3"), QByteArray("\r\n2/\r\n"));
    }

    void characterAbortsTheDial()
    {
        Sim sim;
        // A long delay, so that the character sent below surely falls into the dialling.
        QVERIFY(sim.start(QStringLiteral("[modem]\nenabled=true\necho=false\ndial_delay=3000\n")));
        QElapsedTimer t;
        t.start();
        sim.send("ATDT123\r");
        QCOMPARE(sim.read(200), QByteArray());
        sim.send("\r");
        QCOMPARE(sim.read(), QByteArray("\r\nNO CARRIER\r\n"));
        // Less than the dial delay of 3 s, so the result came from the interruption and not from
        // the end of the dialling.
        QVERIFY(t.elapsed() < 2500);
    }

    // Works with QProcess directly, since Sim could not start on a path that is already taken or
    // look at the exit code.
    void linkLifecycle()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM1"));
        // A stale link from an earlier run is replaced.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));
        QProcess p;
        p.start(QStringLiteral(VTX_BIN_DIR "/qdvsim"), {QStringLiteral("--link"), link});
        QVERIFY(p.waitForReadyRead(5000));
        QVERIFY(p.readAll().contains("pronto"));
        // The link must now lead to a pseudo-terminal and no longer to the missing target it had
        // before.
        QVERIFY(QFileInfo(link).symLinkTarget().startsWith(QLatin1String("/dev/pts/")));
        // SIGTERM ends it and takes the link away.
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(3000));
        QCOMPARE(p.exitCode(), 0);
        // exists() follows a link and is false for a dangling one, so isSymLink() is needed to
        // show that the link itself is gone.
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

        // A file that is not a link is never replaced.
        QFile f(link);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        p.start(QStringLiteral(VTX_BIN_DIR "/qdvsim"), {QStringLiteral("--link"), link});
        QVERIFY(p.waitForFinished(3000));
        // A plain file in the way ends the program with code 1, and the message names the path; a
        // bad configuration gives 2.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("COM1"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The content proves that the file was neither replaced nor emptied.
        QCOMPARE(f.readAll(), QByteArray("keep"));
    }

    void demoStationMatchesItsSimulator()
    {
        // Every controller the demonstration station registers answers the
        // simulator's blocks with the element counts the station expects.
        QTemporaryDir dir;
        QString error;
        QVERIFY2(Station::create(dir.path(), &error, true), qPrintable(error));
        const QString conf = QDir(dir.path()).filePath(QStringLiteral("qdvsim.conf"));
        // Written by Station::create() along with the station; the simulator is started with this
        // very file.
        QVERIFY(QFileInfo::exists(conf));
        Database db;
        QVERIFY(db.open(QDir(dir.path()).filePath(QStringLiteral("VTRG.MDB"))));
        RecordSet rs;
        QVERIFY(rs.openQuery(db, QStringLiteral("SELECT q.\"Estação\", q.\"Identificador\", q.\"QtdVar\", "
                                                "q.\"QtdPar\", v.\"COM\", v.\"Modo\" FROM \"QDV\" q JOIN "
                                                "\"VarSettings\" v ON v.\"NoQDV\" = q.\"NoQDV\"")));
        Sim sim;
        QVERIFY(sim.start({}, {}, conf));
        int controllers = 0;
        for (; !rs.eof(); rs.moveNext(), ++controllers) {
            // The test drives a single line, so each controller must be registered with COM and
            // Modo 0 to be reached on it.
            QCOMPARE(rs.value(QStringLiteral("COM")).toInt(), 0);
            QCOMPARE(rs.value(QStringLiteral("Modo")).toInt(), 0);
            const QByteArray station = rs.value(QStringLiteral("Estação")).toString().toLatin1();
            const QByteArray id = rs.value(QStringLiteral("Identificador")).toString().toLatin1();
            // The counts in the database and in the simulator's file are kept apart, and a
            // difference between them shows here.
            QCOMPARE(slashes(sim.exchange(station, id, "3,3,3,3")), rs.value(QStringLiteral("QtdVar")).toInt());
            QCOMPARE(slashes(sim.exchange(station, id, "7,7,7,7", "0")), rs.value(QStringLiteral("QtdPar")).toInt());
        }
        // Without this the loop could pass on an empty result.
        QVERIFY(controllers >= 2);
        // A tag's position lies inside its controller's block.
        RecordSet tags;
        QVERIFY(tags.openQuery(db, QStringLiteral("SELECT t.\"PBloco\", t.\"Tipo\", q.\"QtdVar\", q.\"QtdPar\" "
                                                  "FROM \"TipoQDV\" t JOIN \"QDV\" q ON q.\"NoQDV\" = t.\"NoQDV\"")));
        QVERIFY(!tags.eof());
        for (; !tags.eof(); tags.moveNext()) {
            // Tipo 0 is measured against the variable block, any other value against the parameter
            // block.
            const bool variable = tags.value(QStringLiteral("Tipo")).toInt() == 0;
            const int count = tags.value(QString::fromLatin1(variable ? "QtdVar" : "QtdPar")).toInt();
            // Positions count from zero, so in a block of 16 the last one is 15.
            QVERIFY(tags.value(QStringLiteral("PBloco")).toInt() < count);
        }
    }

    // Each row breaks one key, and the second column is the name of that key, which the error
    // message has to contain.
    void badConfigIsRefused_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("message");
        QTest::newRow("station not a letter") << QStringLiteral("[controller1]\nstation=12\n")
                                              << QStringLiteral("station");
        QTest::newRow("unknown value kind") << QStringLiteral("[controller1]\nvar1=square 1 2\n")
                                            << QStringLiteral("var1");
        QTest::newRow("unknown clock") << QStringLiteral("[controller1]\nclock=half\n") << QStringLiteral("clock");
        QTest::newRow("bad fault value") << QStringLiteral("[controller1]\ngap=soon\n") << QStringLiteral("gap");
    }

    void badConfigIsRefused()
    {
        QFETCH(QString, config);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qdvsim.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(config.toUtf8());
        f.close();
        QProcess p;
        p.start(QStringLiteral(VTX_BIN_DIR "/qdvsim"),
                {QStringLiteral("--config"), path, QStringLiteral("--link"), dir.filePath(QStringLiteral("COM1"))});
        QVERIFY(p.waitForFinished(3000));
        // Code 2 stands for a refused configuration, unlike the 1 for a link that cannot be made.
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains(message), qPrintable(message));
        // The configuration is checked before the link is made, so a refused start leaves nothing
        // behind.
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("COM1"))).isSymLink());
    }
};

// No test uses widgets, so a core application is enough.
QTEST_GUILESS_MAIN(TestQdvsim)
#include "tst_qdvsim.moc"
