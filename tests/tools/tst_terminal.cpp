/*
 * Drives Terminal over a fake serial port in virtual time and checks the bytes that go out, the
 * text that comes back and the dialogs shown on the way. Rig builds the chain from the station
 * database through SerialLink and Protocolo to Terminal, and make() has to succeed before a test
 * uses it. An action is a coroutine: run() starts it and moves the clock until it ends, while the
 * port's responder plays the controller. Results are then read from the port's log of writes and
 * from the two text signals that Rig records. The last test leaves the rig aside and checks the
 * printed pages through a PDF.
 */
#include "tools/terminal.h"

#include "core/helpers.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/fakeserialport.h"
#include "link/linkfixture.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Controller 1 "Poço 1", station "A", identifier "1", direct on COM1, on
// the page shown; the port is open for it and the terminal loaded. The far
// end answers the block reads.
struct Rig
{
    // Members are destroyed in reverse order, so terminal goes before protocolo, link, port and
    // clock, which it is built on, and the temporary folder goes last. Keep that order when adding
    // a member.
    QTemporaryDir tmp;
    QString dir;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    FakeSerialPort port{clock};
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<Protocolo> protocolo;
    std::unique_ptr<Terminal> terminal;
    // One entry is kept per textoSubstituido signal, so tests can check how many times the text
    // was replaced. recebido instead joins the pieces of textoRecebido into one string.
    QStringList substituido;
    QString recebido;

    // Returns false when the station cannot be made or the port does not open, so callers wrap it
    // in QVERIFY. It leaves the terminal loaded and the log of writes empty.
    bool make()
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        if (!makeStation(dir, QStringLiteral(
                                  "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") "
                                  "VALUES (1, 'Poço 1', 'A', '1');\n"
                                  "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") "
                                  "VALUES (1, 0, 2, 0);\n"
                                  "INSERT INTO \"Pagina\" (\"descr\", \"NoQDV\") VALUES ('P', 1);\n")))
            return false;
        principal = openPrincipal(clock, dialogs, dir);
        principal->ControladorAtual.moveFirst();
        link = std::make_unique<SerialLink>(clock, port, dialogs, principal->panels());
        link->setStationFolder(dir);
        protocolo = std::make_unique<Protocolo>(*link);
        terminal = std::make_unique<Terminal>(*link, *protocolo, *principal);
        QObject::connect(terminal.get(), &Terminal::textoSubstituido, [this](const QString &t) { substituido << t; });
        QObject::connect(terminal.get(), &Terminal::textoRecebido, [this](const QString &t) { recebido += t; });
        // Each answer is matched against one whole write, so a command is answered only when it
        // goes out in a single piece with its CR. Other writes, such as the station letter and the
        // identifier, get no reply.
        port.setResponder([](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r")
                p.deliver("\r\n1/2/3/\r\n", 100);
            if (w == "7,7,7,7\r")
                p.deliver("\r\n", 50);
            if (w == "0\r")
                p.deliver("\r\n5/6/\r\n" "\x04", 100);
            if (w == "6,6,6,6\r")
                p.deliver("\r\nH1/H2\r\n", 100);
        });
        // A task that has not ended within the limit leaves no value, and value_or(false) treats
        // that like a refused port.
        if (!run(link->AbrePorta(principal->ControladorAtual)).value.value_or(false))
            return false;
        terminal->Carrega();
        // Forgets what opening and loading wrote, so writes() counts its times from the first byte
        // the test itself causes.
        port.clearWrites();
        return true;
    }
    // keepVoid records the end of the task in out, and the clock then moves until that happens or
    // limitMs of virtual time has passed. Callers check done() to tell the two apart. A test that
    // has to look on in the middle of an action keeps its own Outcome instead, as
    // secondActionIsIgnored does, because out belongs to this call.
    Outcome<bool> run(QCoro::Task<> task, qint64 limitMs = 600000)
    {
        Outcome<bool> out;
        keepVoid(std::move(task), &clock, &out);
        clock.advanceUntil([&] { return out.done(); }, limitMs);
        return out;
    }
    // The same for tasks that return something, such as AbrePorta; the result is then in the value
    // of the Outcome.
    template <typename T>
    Outcome<T> run(QCoro::Task<T> task, qint64 limitMs = 600000)
    {
        Outcome<T> out;
        keep(std::move(task), &clock, &out);
        clock.advanceUntil([&] { return out.done(); }, limitMs);
        return out;
    }
    // Gives each write as its time and its bytes in visible form, with times relative to the first
    // write: writes at 5000 and 6000 come out as "0 ..." and "1000 ...". An empty log is handled
    // apart because first() needs an element.
    QStringList writes() const
    {
        QStringList out;
        const qint64 t0 = port.writes().isEmpty() ? 0 : port.writes().first().at;
        for (const auto &w : port.writes())
            out << QStringLiteral("%1 %2").arg(w.at - t0).arg(LinkFixture::visible(w.bytes));
        return out;
    }
};

class TestTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadSetsTheLineAndTheComposer()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.link->ModoTerminal);
        QCOMPARE(r.terminal->Tipo, 0);
        QCOMPARE(r.terminal->Bloco, 2);
        QCOMPARE(r.terminal->elementos().size(), 128);
        QCOMPARE(r.terminal->Elemento, QStringLiteral("1"));
        // Filled by hand so that the check after Descarrega shows it being emptied, not merely
        // never set.
        r.link->LabCOM = QStringLiteral("1");
        r.terminal->Descarrega();
        QVERIFY(!r.link->ModoTerminal);
        QVERIFY(r.link->LabCOM.isEmpty());
    }

    // The command is kind, block, element and value joined by commas, except for kind 5, where the
    // value is the whole command. The value is read as a number from its start: " 30 graus" gives
    // 30, while "abc" and an empty value give 0. A decimal comma becomes a point, since "12,5"
    // left alone would add a fifth field.
    void composer_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("bloco");
        QTest::addColumn<QString>("elemento");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("comando");
        QTest::newRow("reading, empty value") << 0 << 1 << "12" << "" << "0,1,12,0";
        QTest::newRow("write 12.5") << 1 << 2 << "15" << "12.5" << "1,2,15,12.5";
        QTest::newRow("write 12,5") << 1 << 2 << "15" << "12,5" << "1,2,15,12.5";
        QTest::newRow("write letters") << 1 << 2 << "15" << "abc" << "1,2,15,0";
        QTest::newRow("write leading number") << 1 << 2 << "15" << " 30 graus" << "1,2,15,30";
        QTest::newRow("write 30") << 1 << 2 << "15" << "30" << "1,2,15,30";
        QTest::newRow("big number, no exponent") << 1 << 2 << "1" << "12345678901234" << "1,2,1,12345678901234";
        QTest::newRow("negative") << 1 << 2 << "1" << "-0.25" << "1,2,1,-0.25";
        // The value box is hidden for this kind, yet what it holds still goes into the command.
        QTest::newRow("help keeps the hidden value") << 2 << 2 << "1" << "7" << "2,2,1,7";
        QTest::newRow("YZTW as typed") << 5 << 2 << "1" << "3,3,3,3" << "3,3,3,3";
    }
    void composer()
    {
        QFETCH(int, tipo);
        QFETCH(int, bloco);
        QFETCH(QString, elemento);
        QFETCH(QString, valor);
        QFETCH(QString, comando);
        Rig r;
        QVERIFY(r.make());
        r.terminal->escolheTipo(tipo);
        r.terminal->escolheBloco(bloco);
        // Set after escolheBloco, which puts the element back to "1"; the other way round, "15"
        // would be lost.
        r.terminal->Elemento = elemento;
        r.terminal->Valor = valor;
        QCOMPARE(r.terminal->comandoComposto(), comando);
        QVERIFY(r.run(r.terminal->Envia()).done());
        // Looks for the command inside the written bytes because the call to the controller may go
        // out ahead of it.
        QVERIFY(r.port.written().contains((comando + QStringLiteral("\r")).toLatin1()));
        // The send button is not framed by "atq" lines.
        QVERIFY(!r.port.written().contains("atq"));
    }

    // Here the columns named after the boxes say whether the box is shown. Kind 5 shows the value
    // box alone, since its command is typed there whole.
    void boxesOfEachKind_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("bloco");
        QTest::addColumn<bool>("elemento");
        QTest::addColumn<bool>("valor");
        QTest::newRow("Leitura") << 0 << true << true << false;
        QTest::newRow("Escrita") << 1 << true << true << true;
        QTest::newRow("Ajuda") << 2 << false << false << false;
        QTest::newRow("Transf. Bloco") << 3 << false << false << false;
        QTest::newRow("Acerta Relógio") << 4 << false << false << false;
        QTest::newRow("Comando YZTW") << 5 << false << false << true;
    }
    void boxesOfEachKind()
    {
        QFETCH(int, tipo);
        QFETCH(bool, bloco);
        QFETCH(bool, elemento);
        QFETCH(bool, valor);
        Rig r;
        QVERIFY(r.make());
        r.terminal->escolheTipo(tipo);
        QCOMPARE(r.terminal->blocoVisivel(), bloco);
        QCOMPARE(r.terminal->elementoVisivel(), elemento);
        QCOMPARE(r.terminal->valorVisivel(), valor);
    }

    // The row names double as expected data: the test compares each with the entry of
    // Terminal::Blocos at the same index, so they follow that list's spelling and order.
    void blockResetsTheElement_data()
    {
        QTest::addColumn<int>("bloco");
        QTest::addColumn<int>("count");
        QTest::newRow("Entr. Analógicas") << 0 << 8;
        QTest::newRow("Entr. Digitais") << 1 << 75;
        QTest::newRow("Variáveis de Ajuste") << 2 << 128;
        QTest::newRow("Relés de Saída") << 3 << 24;
        QTest::newRow("Saídas Analógicas") << 4 << 6;
        QTest::newRow("Varáveis RAM") << 5 << 16;
    }
    void blockResetsTheElement()
    {
        QFETCH(int, bloco);
        QFETCH(int, count);
        Rig r;
        QVERIFY(r.make());
        // A value other than "1" makes the reset visible. The row for block 2 chooses the block
        // that is already current, so the reset must happen even without a change.
        r.terminal->Elemento = QStringLiteral("7");
        r.terminal->escolheBloco(bloco);
        QCOMPARE(r.terminal->Elemento, QStringLiteral("1"));
        QCOMPARE(r.terminal->elementos().size(), count);
        // Elements are numbered from 1, so the last entry equals the count.
        QCOMPARE(r.terminal->elementos().last(), QString::number(count));
        QCOMPARE(Terminal::Blocos.at(bloco), QString::fromUtf8(QTest::currentDataTag()));
    }

    // "LeVar" on a direct line: "atq1", 500 ms, the exchange, the answer in
    // the text, the silence, "atq0".
    void readVariablesIsFramed()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao::LeVar)).done());
        // The times are part of the expectation, so a change to one wait shifts the lines after
        // it. From "atq1" it takes 1000 ms to <ENQ>, then 500 to the station letter, 500 to the
        // identifier and 700 to the command; "atq0" follows 2000 ms after the command, once the
        // answer is in and the line is silent.
        QCOMPARE(r.writes(), QStringList({
                                 QStringLiteral("0 atq1<CR>"),
                                 QStringLiteral("1000 <ENQ>"),
                                 QStringLiteral("1500 A"),
                                 QStringLiteral("2000 1<CR>"),
                                 QStringLiteral("2700 3,3,3,3<CR>"),
                                 QStringLiteral("4700 atq0<CR>"),
                             }));
        // A list of one entry also proves that the text was replaced a single time, with the
        // answer's CR LF pairs shown as single line breaks.
        QCOMPARE(r.substituido, QStringList{QStringLiteral("\n1/2/3/\n")});
        QVERIFY(!r.link->LinhaOcupada);
        QVERIFY(!r.terminal->ocupado());
    }

    void buttonsSendTheirCommands_data()
    {
        QTest::addColumn<int>("botao");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        // Two commands, one text: the bare CR LF answering the first gives "\n", and the answer to
        // the second gives "\n5/6/\n␄", which together make the expected string.
        QTest::newRow("LePar") << int(Terminal::Botao::LePar)
                               << QStringList{QStringLiteral("<ENQ>"), QStringLiteral("A"), QStringLiteral("1<CR>"),
                                              QStringLiteral("7,7,7,7<CR>"), QStringLiteral("0<CR>")}
                               << "\n\n5/6/\n␄";
        // "LeHist"'s second line never goes out.
        QTest::newRow("LeHist") << int(Terminal::Botao::LeHist)
                                << QStringList{QStringLiteral("<ENQ>"), QStringLiteral("A"), QStringLiteral("1<CR>"),
                                               QStringLiteral("6,6,6,6<CR>")}
                                << "\nH1/H2\n";
        // Calls the controller with "&" in place of <ENQ>, then sends the same command as "LeVar"
        // and so gets the same answer.
        QTest::newRow("Relatório") << int(Terminal::Botao::Relatorio)
                                   << QStringList{QStringLiteral("&"), QStringLiteral("A"), QStringLiteral("1<CR>"),
                                                  QStringLiteral("3,3,3,3<CR>")}
                                   << "\n1/2/3/\n";
    }
    void buttonsSendTheirCommands()
    {
        QFETCH(int, botao);
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        Rig r;
        QVERIFY(r.make());
        r.link->ModemEmUso = true; // a modem call: no "atq" lines
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao(botao))).done());
        QStringList sent;
        // Keeps what follows the first space and so drops the time: "500 A" becomes "A".
        for (const QString &w : r.writes())
            sent << w.section(QLatin1Char(' '), 1);
        QCOMPARE(sent, lines);
        QCOMPARE(r.substituido, QStringList{text});
    }

    // Clearing works on the text alone. Unlike saving and printing it does not even send the "atq"
    // lines, and it replaces the text once with an empty one.
    void clearSendsNothing()
    {
        Rig r;
        QVERIFY(r.make());
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao::Limpa)).done());
        QVERIFY(r.port.writes().isEmpty());
        QCOMPARE(r.substituido, QStringList{QString()});
    }

    // While an action runs, another action and the send button do nothing;
    // typing still goes out.
    void secondActionIsIgnored()
    {
        Rig r;
        QVERIFY(r.make());
        Outcome<bool> first;
        keepVoid(r.terminal->Acao(Terminal::Botao::LeVar), &r.clock, &first);
        // By the times in readVariablesIsFramed, 1200 ms lies between <ENQ> at 1000 and the
        // station letter at 1500, so the action is in the middle of its call.
        r.clock.advance(1200);
        QVERIFY(r.terminal->ocupado());
        // The limit of 10 ms lets the clock barely move: an ignored action has to end at once, not
        // wait its turn behind the first.
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao::LePar), 10).done());
        QVERIFY(r.run(r.terminal->Envia(), 10).done());
        r.terminal->Digita(QStringLiteral("x"));
        r.clock.advanceUntil([&] { return first.done(); }, 60000);
        QVERIFY(first.done());
        const QByteArray all = r.port.written();
        QVERIFY(!all.contains("7,7,7,7"));
        QCOMPARE(all.count("atq1"), 1);
        // written() returns raw bytes, in which <ENQ> is 0x05. One of them means that a single
        // call was made, although two actions and a send were requested.
        QCOMPARE(all.count("<ENQ>") + all.count("\x05"), 1);
        QVERIFY(all.contains("x"));
        QCOMPARE(r.substituido.size(), 1);
    }

    // The clock is not moved between the characters, so Digita has to write them at once, with no
    // wait that could let one overtake another.
    void typedCharactersGoOutInOrder()
    {
        Rig r;
        QVERIFY(r.make());
        r.terminal->Digita(QStringLiteral("a"));
        r.terminal->Digita(QStringLiteral("b"));
        r.terminal->Digita(QStringLiteral("\r"));
        QCOMPARE(r.port.written(), QByteArray("ab\r"));
    }

    // A CR, or a CR followed by LF, is one line break; an LF that does not follow a CR is a break
    // of its own, so LF CR makes two. Other control characters appear as their printable symbols,
    // such as ␄ for 0x04.
    void receivedTextIsShownVisible_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF") << QStringList{QStringLiteral("a\r\nb")} << "a\nb";
        QTest::newRow("CR") << QStringList{QStringLiteral("a\rb")} << "a\nb";
        QTest::newRow("LF") << QStringList{QStringLiteral("a\nb")} << "a\nb";
        QTest::newRow("LF CR is two") << QStringList{QStringLiteral("a\n\rb")} << "a\n\nb";
        QTest::newRow("CR CR is two") << QStringList{QStringLiteral("a\r\rb")} << "a\n\nb";
        // The pair arrives in two signals, so the terminal has to remember a final CR until the
        // next piece; otherwise the LF would add a second break.
        QTest::newRow("CR LF split") << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb")} << "a\nb";
        QTest::newRow("EOT") << QStringList{QStringLiteral("ok\x04")} << "ok␄";
        QTest::newRow("ENQ and DEL") << QStringList{QStringLiteral("\x05\x7f")} << "␅␡";
        QTest::newRow("accents") << QStringList{QStringLiteral("Relé")} << "Relé";
    }
    void receivedTextIsShownVisible()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QString, shown);
        Rig r;
        QVERIFY(r.make());
        for (const QString &p : pieces)
            Q_EMIT r.link->textoTerminal(p);
        QCOMPARE(r.recebido, shown);
        // Once the window is gone nothing is shown.
        r.terminal->Descarrega();
        Q_EMIT r.link->textoTerminal(QStringLiteral("z"));
        QCOMPARE(r.recebido, shown);
    }

    // In these rows a name without an extension is treated like a cancelled dialog: no question is
    // asked and no file is written.
    void saveWritesTheText_data()
    {
        QTest::addColumn<QString>("answer"); // the dialog's answer; "" cancels
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("replace"); // -1: not asked, 0: no, 1: yes
        QTest::addColumn<bool>("written");
        QTest::newRow("cancelled") << "" << false << -1 << false;
        QTest::newRow("bare proposed name") << "Terminal" << false << -1 << false;
        QTest::newRow("new file") << "saida.Txt" << false << -1 << true;
        QTest::newRow("existing, kept") << "saida.Txt" << true << 0 << false;
        QTest::newRow("existing, replaced") << "saida.Txt" << true << 1 << true;
    }
    void saveWritesTheText()
    {
        QFETCH(QString, answer);
        QFETCH(bool, exists);
        QFETCH(int, replace);
        QFETCH(bool, written);
        Rig r;
        QVERIFY(r.make());
        r.terminal->Texto = []() { return QStringLiteral("linha 1\nfim ␄"); };
        // Only answers with a dot become full paths in the station folder. The empty answer and
        // the bare "Terminal" go to the dialog unchanged, because that is how the terminal must
        // recognise them.
        const QString path = answer.contains(QLatin1Char('.')) ? QDir(r.dir).filePath(answer) : answer;
        if (exists)
            GravaTexto(path, QStringLiteral("antigo"), 0);
        // The script has to be complete before the action starts. dialogs.done() later confirms
        // that the expected dialogs were shown, and the rows with -1 script no question at all.
        r.dialogs.expectFile(path, Dialogs::FileMode::Save);
        if (replace >= 0)
            r.dialogs.expectMessage(replace ? Dialogs::Answer::Yes : Dialogs::Answer::No,
                                    QStringLiteral("Este arquivo já existe, deseja substituí-lo?"));
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao::Grava)).done());
        QVERIFY(r.dialogs.done());
        if (answer.contains(QLatin1Char('.'))) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Line breaks are stored as CR LF and one more ends the text, so "antigo" written
            // through GravaTexto reads back as "antigo\r\n".
            QCOMPARE(QString::fromUtf8(f.readAll()),
                     written ? QStringLiteral("linha 1\r\nfim ␄\r\n") : QStringLiteral("antigo\r\n"));
        }
        QVERIFY(!QFileInfo::exists(QDir(r.dir).filePath(QStringLiteral("Terminal"))));
        // Saving is framed by the "atq" lines too.
        QCOMPARE(r.port.written(), QByteArray("atq1\ratq0\r"));
    }

    void saveIntoAMissingFolderSaysSo()
    {
        Rig r;
        QVERIFY(r.make());
        r.terminal->Texto = []() { return QStringLiteral("x"); };
        r.dialogs.expectFile(QDir(r.dir).filePath(QStringLiteral("nao/existe.Txt")), Dialogs::FileMode::Save);
        // The wording is not checked here. What counts is that the failure is reported, that the
        // action still ends and that UltimoErro keeps the code.
        r.dialogs.expectMessage(Dialogs::Answer::Ok);
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao::Grava)).done());
        QVERIFY(r.dialogs.done());
        QCOMPARE(UltimoErro, 76);
    }

    void printAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void printAsksFirst()
    {
        QFETCH(bool, yes);
        Rig r;
        QVERIFY(r.make());
        r.terminal->Texto = []() { return QStringLiteral("texto"); };
        QStringList impresso;
        // Replaces the real printing, so the test sees what would be printed. It has to be called
        // once after "yes" and not at all after "no".
        r.terminal->Imprime = [&](const QString &t) { impresso << t; };
        r.dialogs.expectMessage(yes ? Dialogs::Answer::Yes : Dialogs::Answer::No, QStringLiteral("Confirma?"),
                                QStringLiteral("IMPRIMIR"));
        QVERIFY(r.run(r.terminal->Acao(Terminal::Botao::Imprime)).done());
        QVERIFY(r.dialogs.done());
        QCOMPARE(impresso, yes ? QStringList{QStringLiteral("texto")} : QStringList());
        // The "atq" lines frame the question as well, so they go out even when printing is
        // declined.
        QCOMPARE(r.port.written(), QByteArray("atq1\ratq0\r"));
    }

    // The printed text takes as many pages as it needs, long lines wrapped
    // and nothing lost.
    void printedTextRunsOnPages()
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir tmp;
        const QString pdf = tmp.filePath(QStringLiteral("t.pdf"));
        QStringList lines;
        for (int i = 1; i <= 150; ++i)
            lines << QStringLiteral("linha %1").arg(i);
        // The run has no space to break at, so wrapping has to cut inside the word. "FIM" at its
        // end shows that the tail is not dropped.
        const QString longa = QStringLiteral("L") + QString(300, QLatin1Char('x')) + QStringLiteral("FIM");
        lines << longa;
        int pages = 0;
        {
            // The inner block ends the writer's life before pdftotext opens the file.
            QPdfWriter w(pdf);
            w.setPageSize(QPageSize(QPageSize::A4));
            pages = DesenhaTextoTerminal(w, lines.join(QLatin1Char('\n')));
        }
        QVERIFY(pages >= 2);
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished());
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(out.count(QChar(12)), pages); // one form feed per page
        // The line break is part of the search, because "linha 1" alone would also match "linha
        // 10" or "linha 150".
        QVERIFY(out.contains(QStringLiteral("linha 1\n")));
        QVERIFY(out.contains(QStringLiteral("linha 150")));
        QVERIFY(out.contains(QStringLiteral("FIM")));
        // Taking out line breaks and form feeds joins the wrapped run again. If the layout puts
        // spaces between its parts, the count of 300 decides instead, which works because no other
        // line contains an "x".
        QString joined = out;
        joined.remove(QLatin1Char('\n'));
        joined.remove(QChar(12));
        QVERIFY(joined.contains(QString(300, QLatin1Char('x'))) || out.count(QLatin1Char('x')) == 300);
    }
};

QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
