#include "core/helpers.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Lets an Icon travel in a QVariant, which addColumn and QFETCH need for the icon column of
// trataErro. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Dialogs::Icon)

namespace {

// A file that can't be opened gives a marker text instead of an empty array, so a comparison tells
// a missing file from an empty one and prints which it was.
QByteArray conteudo(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Replaces what the file held. Without the Text flag the bytes go out unchanged, so line ends are
// exactly those given. A failed check here marks the test as failed but returns only from this
// function: the calling test goes on, so its later steps, such as going back to the old directory,
// still run.
void grava(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// While it lives, no file of this process may grow past limit bytes: a
// write that would is cut short there, as on a full disk.
struct FileSizeLimit
{
    // The signal is ignored before the limit drops, because SIGXFSZ by default ends the process;
    // once ignored, the write reports an error instead. Only the soft limit is lowered: the hard
    // one stays, so an ordinary user can raise the soft limit again afterwards.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = saved;
        l.rlim_cur = limit;
        ok = setrlimit(RLIMIT_FSIZE, &l) == 0;
    }
    // Undoes the constructor in reverse order. The limit goes back up before the old handler
    // returns, so at no moment is the low limit in force together with a handler that could end
    // the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
    // Stays false when the limit was refused. A test must check it first, or the write would
    // succeed and the test would prove nothing about a full disk.
    bool ok = false;
};

} // namespace

class TestHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Texts ----

    void campoCsv_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("field");
        const QString queue = QStringLiteral("0,Fone,5,Tempo,Grava_E2P,\"1,2,3,4\",");
        QTest::newRow("first") << queue << 1 << "0";
        QTest::newRow("plain before a quoted one") << queue << 5 << "Grava_E2P";
        QTest::newRow("quoted keeps its commas") << queue << 6 << "1,2,3,4";
        QTest::newRow("empty after the last comma") << queue << 7 << "";
        QTest::newRow("empty quoted") << "a,\"\",b" << 2 << "";
        QTest::newRow("after an empty quoted") << "a,\"\",b" << 3 << "b";
        QTest::newRow("empty text") << "" << 1 << "";
        QTest::newRow("beyond the last field") << "a,b" << 3 << "";
        QTest::newRow("unclosed quote runs to the end") << "a,\"b,c" << 2 << "b,c";
        QTest::newRow("text after the closing quote") << "\"x\"y,z" << 1 << "x";
        QTest::newRow("next field after a closing quote") << "\"x\"y,z" << 2 << "z";
        QTest::newRow("empty middle field") << "a,,c" << 2 << "";
        // A doubled quote inside a quoted field stands for one quote.
        const QString titulo = QStringLiteral("1,\"Poço \"\"A\"\", norte\",0,\"5,1,0,0\"");
        QTest::newRow("doubled quote kept") << titulo << 2 << "Poço \"A\", norte";
        QTest::newRow("field after a doubled quote") << titulo << 3 << "0";
        QTest::newRow("quoted after a doubled quote") << titulo << 4 << "5,1,0,0";
        QTest::newRow("only a quote") << "\"\"\"\",b" << 1 << "\"";
        QTest::newRow("unclosed after a doubled quote") << "\"a\"\"b" << 1 << "a\"b";
        // Texts written before quotes were doubled read as they always did.
        QTest::newRow("single inner quote still ends the field") << "\"Poço \"A\", norte\",0" << 1 << "Poço ";
    }
    void campoCsv()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, field);
        QCOMPARE(CampoCsv(text, n), field);
    }

    // SubstituiCampo counts bare commas, unlike CampoCsv. In "a,b",c its field 2 is b with the
    // closing quote, so the same number can mean different fields to the two helpers once a line
    // holds quoted commas.
    void substituiCampo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("result");
        QTest::newRow("middle") << "a,b,c" << 2 << "a,X,c";
        QTest::newRow("last") << "a,b,c" << 3 << "a,b,X";
        QTest::newRow("first") << "a,b,c" << 1 << "X,b,c";
        QTest::newRow("below 1 counts as 1") << "a,b,c" << 0 << "X,b,c";
        // With no comma there is no field to replace, not even field 1, so the text comes back
        // unchanged.
        QTest::newRow("no comma, field 1") << "abc" << 1 << "abc";
        QTest::newRow("no comma, field 2") << "abc" << 2 << "abc";
        // A number that is too high falls back to the last field: asking for field 5 of a,b
        // replaces b. It neither adds fields nor leaves the text alone.
        QTest::newRow("beyond the last replaces after the last comma") << "a,b" << 5 << "a,X";
        QTest::newRow("empty field") << "a,,c" << 2 << "a,X,c";
        QTest::newRow("quotes are not considered") << "\"a,b\",c" << 2 << "\"a,X,c";
    }
    void substituiCampo()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, result);
        QCOMPARE(SubstituiCampo(text, QStringLiteral("X"), n), result);
    }

    void substitui_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("repl");
        QTest::addColumn<QString>("result");
        QTest::newRow("remove blanks") << "a b c" << " " << "" << "abc";
        // An empty search text matches nothing and the input is returned as it is.
        QTest::newRow("empty find") << "xx" << "" << "y" << "xx";
        // Inserted text isn't searched again. Replacing a by ba in a gives ba once; a search that
        // started over from the beginning would find the new a and never finish.
        QTest::newRow("replacement holds find") << "a" << "a" << "ba" << "ba";
        QTest::newRow("case-sensitive") << "Aa" << "a" << "x" << "Ax";
        QTest::newRow("longer find") << "1,,2,,3" << ",," << "," << "1,2,3";
        QTest::newRow("not found") << "abc" << "z" << "y" << "abc";
    }
    void substitui()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QString, repl);
        QFETCH(QString, result);
        QCOMPARE(Substitui(text, find, repl), result);
    }

    void entreAspas_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("inner quotes doubled") << "Poço \"A\", norte" << "\"Poço \"\"A\"\", norte\"";
        QTest::newRow("quote at both ends") << "\"x\"" << "\"\"\"x\"\"\"";
    }
    void entreAspas()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(EntreAspas(text), quoted);
        // Any text travels as one field among others and comes back whole.
        const QString line = QStringLiteral("x,") + EntreAspas(text) + QStringLiteral(",y");
        QCOMPARE(CampoCsv(line, 2), text);
        QCOMPARE(CampoCsv(line, 3), QStringLiteral("y"));
    }

    // Positions count from 1. The result begins after the first a found from start on, and runs up
    // to the b that follows.
    void extraiEntre_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("result");
        QTest::newRow("between") << 1 << "DELAY(5)" << "(" << ")" << "5";
        QTest::newRow("nothing between") << 1 << "DELAY()" << "(" << ")" << "";
        QTest::newRow("longer") << 1 << "SET(12,34)" << "(" << ")" << "12,34";
        // A missing end marker, or an empty one as in the next row, means the rest of the text:
        // DELAY(5 still gives 5.
        QTest::newRow("no end marker") << 1 << "DELAY(5" << "(" << ")" << "5";
        QTest::newRow("empty end marker") << 1 << "A=5" << "=" << "" << "5";
        // Without the start marker the result begins at start itself: position 3 of abcd) is c,
        // and the ) ends it, giving cd.
        QTest::newRow("no start marker starts at start") << 3 << "abcd)" << "(" << ")" << "cd";
        QTest::newRow("searched from start") << 4 << "(a)(b)" << "(" << ")" << "b";
        QTest::newRow("start beyond the text") << 9 << "abc" << "" << "" << "";
        // The ) stands before the ( and doesn't count as its end. Nothing follows the (, so the
        // result is empty.
        QTest::newRow("end marker only before") << 1 << ")ab(" << "(" << ")" << "";
        // Here the result is the literal text Err, not an empty one, so a caller that tests only
        // for empty would take it for a value.
        QTest::newRow("negative length") << -1 << "b(x" << "(" << "b" << "Err";
    }
    void extraiEntre()
    {
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, result);
        QCOMPARE(ExtraiEntre(start, text, a, b), result);
    }

    void contaOcorrencias_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<int>("count");
        QTest::newRow("slashes") << 1 << "1/2/3/" << "/" << 3;
        // The search goes on after the whole match: in aaaa the matches start at positions 1 and
        // 3, which makes 2, not the 3 that overlapping matches would give.
        QTest::newRow("non-overlapping") << 1 << "aaaa" << "aa" << 2;
        // Position 3 is the digit 2, behind the first slash, so only the slashes at 4 and 6 count.
        QTest::newRow("from a later position") << 3 << "1/2/3/" << "/" << 2;
        // A start below 1 counts from the beginning of the text, while one past the end, in the
        // next row, finds nothing.
        QTest::newRow("start below 1") << -4 << "1/2/" << "/" << 2;
        QTest::newRow("start beyond the text") << 9 << "1/2/" << "/" << 0;
        QTest::newRow("empty find") << 1 << "abc" << "" << 0;
    }
    void contaOcorrencias()
    {
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(int, count);
        QCOMPARE(ContaOcorrencias(start, text, find), count);
    }

    void linhaDoTexto_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("nAfter");
        QTest::newRow("line 2, text ends with CR LF") << "L1\r\nL2\r\n" << 2 << "L2" << 2;
        QTest::newRow("line 2 loses its last character") << "L1\r\nL2" << 2 << "L" << 2;
        QTest::newRow("line 1") << "L1\r\nL2" << 1 << "L1" << 1;
        QTest::newRow("below 1 is line 1") << "L1\r\nL2" << 0 << "L1" << 0;
        QTest::newRow("middle line") << "A\r\nBB\r\nC\r\n" << 2 << "BB" << 2;
        QTest::newRow("single line loses its last character") << "abc" << 1 << "ab" << 1;
        QTest::newRow("too few lines sets n") << "a\r\nb\r\nc" << 5 << "" << 3;
        QTest::newRow("empty line") << "a\r\n\r\nc\r\n" << 2 << "" << 2;
        QTest::newRow("empty text") << "" << 1 << "" << 1;
    }
    void linhaDoTexto()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, line);
        QFETCH(int, nAfter);
        // LinhaDoTexto may change n, so this call has to come before the check of n below; QFETCH
        // made n a local copy, which leaves the row itself as it was.
        QCOMPARE(LinhaDoTexto(text, n), line);
        QCOMPARE(n, nAfter);
    }

    void ajustaTamanho_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("result");
        QTest::newRow("cut") << "abcdef" << 3 << "abc";
        // The filler is repeated until the length is reached: ab with length 5 takes three points.
        // A length of zero or less gives an empty text.
        QTest::newRow("padded") << "ab" << 5 << "ab...";
        QTest::newRow("same length") << "abc" << 3 << "abc";
        QTest::newRow("zero") << "abc" << 0 << "";
        QTest::newRow("negative") << "abc" << -2 << "";
    }
    void ajustaTamanho()
    {
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QString, result);
        QCOMPARE(AjustaTamanho(text, length, QStringLiteral(".")), result);
    }

    // Mode 1 gives the name without its extension and mode 2 the extension without its point;
    // other numbers, such as 0 and 7, give the whole name. Backslashes separate folders on this
    // platform too, so paths written for Windows can be split here.
    void nomeArquivo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("result");
        QTest::newRow("extension") << "C:\\fig\\bomba.bmp" << 2 << "bmp";
        QTest::newRow("name without extension") << "C:\\fig\\bomba.bmp" << 1 << "bomba";
        QTest::newRow("name") << "C:\\fig\\bomba.bmp" << 0 << "bomba.bmp";
        QTest::newRow("name, other mode") << "C:\\fig\\bomba.bmp" << 7 << "bomba.bmp";
        QTest::newRow("platform separators") << "/srv/fig/bomba.bmp" << 1 << "bomba";
        QTest::newRow("no extension") << "fig\\bomba" << 2 << "";
        QTest::newRow("no folder") << "bomba.bmp" << 0 << "bomba.bmp";
        QTest::newRow("extension after the first point") << "a.tar.gz" << 2 << "tar.gz";
        // Mode 2 takes what follows the first point of the whole path, folders included, so a
        // point in a folder name gives the rest of the path from there on.
        QTest::newRow("point in a folder") << "C:\\v.1\\bomba.bmp" << 2 << "1\\bomba.bmp";
    }
    void nomeArquivo()
    {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QFETCH(QString, result);
        QCOMPARE(NomeArquivo(path, mode), result);
    }

    // The wanted name carries the lowest number not in use. The rows end their runs at different
    // lengths and leave gaps early and late: with 0, 1, 2, 3 and 5 present the answer is 4, not 6.
    void nomeLivre_data()
    {
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<QString>("result");
        QTest::newRow("none") << QList<int>{} << "bomba0.bmp";
        QTest::newRow("0 to 2") << QList<int>{0, 1, 2} << "bomba3.bmp";
        QTest::newRow("0 to 3") << QList<int>{0, 1, 2, 3} << "bomba4.bmp";
        QTest::newRow("0 to 5") << QList<int>{0, 1, 2, 3, 4, 5} << "bomba6.bmp";
        QTest::newRow("0 to 7") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << "bomba8.bmp";
        QTest::newRow("0 to 16") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
                                 << "bomba17.bmp";
        QTest::newRow("gap at 1") << QList<int>{0, 2} << "bomba1.bmp";
        QTest::newRow("gap past 3") << QList<int>{0, 1, 2, 3, 5} << "bomba4.bmp";
    }
    void nomeLivre()
    {
        QFETCH(QList<int>, present);
        QFETCH(QString, result);
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        // The names are looked up in the current directory, so the folder with the prepared files
        // has to be current during the call.
        QVERIFY(QDir::setCurrent(dir.path()));
        for (int k : present)
            grava(QStringLiteral("bomba%1.bmp").arg(k), "x");
        // The folder in this path plays no part: the result is a bare name, chosen by what the
        // current directory holds.
        const QString name = NomeLivre(QStringLiteral("C:\\fig\\bomba.bmp"));
        // Goes back before the comparison, since a failed QCOMPARE returns at once and would leave
        // the later tests in a folder that is about to be removed.
        QDir::setCurrent(old);
        QCOMPARE(name, result);
    }

    // ---- Files ----

    void gravaTextoAppendsAndReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("novo.txt"));
        // A value that no call here should leave behind: finding 0 afterwards proves that a
        // success clears UltimoErro and doesn't just leave it alone.
        UltimoErro = 99;
        GravaTexto(path, QStringLiteral("x"), 1);
        QCOMPARE(UltimoErro, 0);
        // Mode 1 adds to the end, creating the file if need be, and each call puts CR LF after its
        // text. Mode 0, further down, throws away both earlier lines.
        GravaTexto(path, QStringLiteral("x"), 1);
        QCOMPARE(UltimoErro, 0);
        QCOMPARE(conteudo(path), QByteArray("x\r\nx\r\n"));

        GravaTexto(path, QStringLiteral("Atenção"), 0);
        QCOMPARE(UltimoErro, 0);
        // The bytes are compared exactly, so this also settles that the text is stored as UTF-8
        // with no byte-order mark in front.
        QCOMPARE(conteudo(path), QStringLiteral("Atenção\r\n").toUtf8());
    }

    // A replacement cut short (a full disk) leaves the old file as it was,
    // and no stray file beside it.
    void gravaTextoReplacementCutShortKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relatorio.Txt"));
        const QByteArray old = QByteArray(100, 'a') + "\r\n";
        // Written before the limit is in force, because these 102 bytes are themselves more than
        // the 50 allowed below. The new text needs 202 bytes with its line end, so it can't be
        // written in full.
        grava(path, old);
        {
            // The inner block ends the limit before the results are checked. It holds for the
            // whole process, so a test log written to a file would be cut short as well.
            FileSizeLimit limit(50);
            QVERIFY(limit.ok);
            GravaTexto(path, QString(200, QLatin1Char('b')), 0);
        }
        QCOMPARE(UltimoErro, 61);
        QCOMPARE(conteudo(path), old);
        // Hidden files are listed too, so a temporary file whose name begins with a point would be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("relatorio.Txt")});
    }

    // Replacing through a link replaces the file it names, which keeps its
    // permissions.
    void gravaTextoReplacesThroughALink()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("alvo.txt"));
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        grava(target, "velho\r\n");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(QFile::link(target, link));
        // Read back from the file rather than taken from the flags set above, because Qt may also
        // report the rights of the current user, which were not among them.
        const QFile::Permissions before = QFile::permissions(target);
        GravaTexto(link, QStringLiteral("novo"), 0);
        QCOMPARE(UltimoErro, 0);
        // Moving a new file over the link's own name would turn the link into a plain file and
        // leave alvo.txt with its old text. This check and the next catch both.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(conteudo(target), QByteArray("novo\r\n"));
        QCOMPARE(QFile::permissions(target), before);
    }

    // A bare file name has no folder part, and must still be written, in the directory that is
    // current at the time of the call.
    void gravaTextoRelativeToTheCurrentDirectory()
    {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        GravaTexto(QStringLiteral("Falhas.log"), QStringLiteral("a"), 1);
        QDir::setCurrent(old);
        QCOMPARE(UltimoErro, 0);
        QCOMPARE(conteudo(dir.filePath(QStringLiteral("Falhas.log"))), QByteArray("a\r\n"));
    }

    // The text column is what LeTexto returns: the lines joined by CR LF, whatever ended them in
    // the file, with nothing after the last. The lines column is what CarregaLista adds for the
    // same bytes.
    void leTexto_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << QByteArray("A\r\nB\r\n") << "A\r\nB" << QStringList{"A", "B"};
        QTest::newRow("last line without end") << QByteArray("A\r\nB") << "A\r\nB" << QStringList{"A", "B"};
        QTest::newRow("LF only") << QByteArray("A\nB\n") << "A\r\nB" << QStringList{"A", "B"};
        QTest::newRow("CR alone ends a line") << QByteArray("A\rB\r\n") << "A\r\nB" << QStringList{"A", "B"};
        QTest::newRow("empty lines kept") << QByteArray("A\r\n\r\nB\r\n") << "A\r\n\r\nB"
                                          << QStringList{"A", "", "B"};
        // One empty line and an empty file both read as an empty text; only the list tells them
        // apart, with one empty entry here and none in the next row.
        QTest::newRow("one empty line") << QByteArray("\r\n") << "" << QStringList{""};
        QTest::newRow("empty file") << QByteArray() << "" << QStringList{};
        // The mark is dropped from the text. The literal is split after \xBF because D and e are
        // hex digits too and would otherwise be read as part of that escape.
        QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF" "Descri\xC3\xA7\xC3\xA3o\r\n")
                                                      << QStringLiteral("Descrição")
                                                      << QStringList{QStringLiteral("Descrição")};
        // The bytes E7 and E3 don't form valid UTF-8 here, so the file is read as Latin-1, where
        // they are ç and ã.
        QTest::newRow("Latin-1 of an older station") << QByteArray("Descri\xE7\xE3o\r\n")
                                                     << QStringLiteral("Descrição")
                                                     << QStringList{QStringLiteral("Descrição")};
    }
    void leTexto()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        grava(path, bytes);

        UltimoErro = 99;
        QCOMPARE(LeTexto(path), text);
        QCOMPARE(UltimoErro, 0);

        // The list starts with an entry of its own to show that CarregaLista adds to it and
        // doesn't clear it: a caller that wants only the file's lines must empty the list first.
        QStringList list{QStringLiteral("before")};
        UltimoErro = 99;
        CarregaLista(path, list);
        QCOMPARE(UltimoErro, 0);
        QCOMPARE(list, QStringList{QStringLiteral("before")} + lines);
    }

    void gravaTextoThenLeTexto()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        GravaTexto(path, QStringLiteral("1,\"a,b\",Ção"), 0);
        GravaTexto(path, QStringLiteral("2"), 1);
        // The line end of the last record is gone, while the one between the records, the quotes
        // and the accents come back as they were written.
        QCOMPARE(LeTexto(path), QStringLiteral("1,\"a,b\",Ção\r\n2"));
    }

    // The number depends on what is wrong with the path: 53 when only the file is missing, 76 when
    // a folder on the way is, 75 for a folder or an empty path, 70 for missing rights and 61 when
    // there is no room.
    void fileErrors_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path"); // relative to a fresh folder
        QTest::addColumn<int>("number");
        QTest::newRow("read missing file") << "read" << "missing.txt" << 53;
        QTest::newRow("read in a missing folder") << "read" << "nope/missing.txt" << 76;
        QTest::newRow("write in a missing folder") << "write" << "nope/new.txt" << 76;
        QTest::newRow("read a folder") << "read" << "sub" << 75;
        QTest::newRow("write a folder") << "write" << "sub" << 75;
        // The path treats plain.txt as a folder, which counts as a path not found, not as a
        // missing file.
        QTest::newRow("read through a file") << "read" << "plain.txt/x" << 76;
        QTest::newRow("read empty path") << "read" << "" << 75;
        QTest::newRow("write empty path") << "write" << "" << 75;
        QTest::newRow("read without permission") << "read" << "locked.txt" << 70;
        QTest::newRow("write without permission") << "write" << "locked.txt" << 70;
        // This device can be opened for writing, but writes to it fail for lack of space, so the
        // error has to be noticed on writing; a check of the open alone would miss it.
        QTest::newRow("disk full") << "write" << "/dev/full" << 61;
    }
    void fileErrors()
    {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(int, number);
        // Root may read and write whatever the permission bits say, so these rows would succeed
        // there and report a failure that means nothing.
        if (path.startsWith(QLatin1String("locked")) && ::geteuid() == 0)
            QSKIP("permissions do not hold for root");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        grava(dir.filePath(QStringLiteral("plain.txt")), "p\r\n");
        const QString locked = dir.filePath(QStringLiteral("locked.txt"));
        grava(locked, "secret\r\n");
        QVERIFY(QFile::setPermissions(locked, {}));
        // The empty path must reach the helper empty, and filePath is only for relative names, so
        // the absolute one is passed on as it stands.
        const QString full = path.isEmpty() || path.startsWith(QLatin1Char('/')) ? path : dir.filePath(path);

        UltimoErro = 0;
        if (op == QLatin1String("read")) {
            QCOMPARE(LeTexto(full), QString());
            QCOMPARE(UltimoErro, number);
            QStringList list{QStringLiteral("kept")};
            // Cleared again so that the number checked next can only come from CarregaLista and
            // not from LeTexto before it. On failure LeTexto gives an empty text and CarregaLista
            // leaves the list as it was, so UltimoErro is what tells a failure from an empty file.
            UltimoErro = 0;
            CarregaLista(full, list);
            QCOMPARE(UltimoErro, number);
            QCOMPARE(list, QStringList{QStringLiteral("kept")});
        } else {
            GravaTexto(full, QStringLiteral("x"), 1);
            QCOMPARE(UltimoErro, number);
        }
        // The rights are given back so that conteudo can read the file; its old bytes show that
        // the refused write changed nothing.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(conteudo(locked), QByteArray("secret\r\n"));
    }

    void espacoLivre()
    {
        QTemporaryDir dir;
        const qint64 free = EspacoLivre(dir.path());
        const qint64 expected = QStorageInfo(dir.path()).bytesAvailable();
        QVERIFY(free > 0);
        // The file system may change a little between the two questions.
        QVERIFY2(qAbs(free - expected) < 64 * 1024 * 1024, qPrintable(QString::number(free - expected)));
        // Blanks in front of the path are ignored. Without that it would name a folder that
        // doesn't exist and give -1.
        const qint64 padded = EspacoLivre(QStringLiteral("  ") + dir.path());
        QVERIFY2(qAbs(padded - EspacoLivre(dir.path())) < 64 * 1024 * 1024, qPrintable(QString::number(padded)));
        // A folder that isn't there gives -1, which can't be mistaken for a full disk with 0 bytes
        // free. An empty path gives the same and doesn't stand for the current directory.
        QCOMPARE(EspacoLivre(dir.filePath(QStringLiteral("no/such/folder"))), qint64(-1));
        QCOMPARE(EspacoLivre(QString()), qint64(-1));
    }

    // ---- Error messages ----

    void trataErro_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<Dialogs::Icon>("icon");
        const QString disco = QStringLiteral("Erro de Disco");
        const QString porta = QStringLiteral("ERRO na Porta de Comunicação");
        const auto ex = Dialogs::Icon::Exclamation;
        QTest::newRow("53") << 53 << "Arquivo não encontrado." << disco << ex;
        QTest::newRow("61") << 61 << "Disco cheio." << disco << ex;
        QTest::newRow("70") << 70 << "Permissão negada." << disco << ex;
        QTest::newRow("74 on two lines") << 74 << "O nome não pode ser renomeado\r\ncom drive diferente." << disco << ex;
        QTest::newRow("76") << 76 << "Caminho não encontrado." << disco << ex;
        // The number decides the title: 48 and 76 are still disk errors and 77 no longer is, while
        // 8020 is a port error and 8021 is not. For numbers without a text of their own the
        // expected text is taken from TextoErroPadrao.
        QTest::newRow("48, lowest file number") << 48 << TextoErroPadrao(48) << disco << ex;
        QTest::newRow("57, unlisted file number") << 57 << "Erro de E/S no dispositivo" << disco << ex;
        QTest::newRow("8000") << 8000 << "Operação não válida enquanto a porta estiver em uso" << porta << ex;
        QTest::newRow("8006 with a CR") << 8006 << "O dispositivo especificado não é válido\rou não está disponível."
                                        << porta << ex;
        QTest::newRow("8010") << 8010 << "A porta especificada não esta disponível\r(bloqueada por outro programa)."
                              << porta << ex;
        // The one port number here shown without an icon, although it keeps the port title.
        QTest::newRow("8017 has no icon") << 8017 << TextoErroPadrao(8017) << porta << Dialogs::Icon::None;
        QTest::newRow("8020") << 8020 << "Erro de leitura no dispositivo da COM" << porta << ex;
        QTest::newRow("other number") << 11 << "Divisão por zero" << " ERRO" << Dialogs::Icon::None;
        QTest::newRow("77, past the file numbers") << 77 << "Erro 77" << " ERRO" << Dialogs::Icon::None;
        QTest::newRow("8021, past the port numbers") << 8021 << "Erro 8021" << " ERRO" << Dialogs::Icon::None;
    }
    void trataErro()
    {
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(Dialogs::Icon, icon);
        ScriptedDialogs dialogs;
        dialogs.expectMessage(Dialogs::Answer::Ok, {}, title);
        UltimoErro = number;
        TrataErro(dialogs);
        QVERIFY(dialogs.done());
        // Exactly one message, which also makes the index 0 below valid.
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown()[0].text, text);
        QCOMPARE(dialogs.shown()[0].icon, icon);
        QCOMPARE(dialogs.shown()[0].buttons, Dialogs::Buttons::Ok);
        // Showing the error doesn't clear it: the caller has to reset UltimoErro, or a second
        // TrataErro would show the same message again.
        QCOMPARE(UltimoErro, number);
    }

    void trataErroZeroShowsNothing()
    {
        // Nothing is scripted, as no message may come. The number has to be set to 0 here because
        // the test before leaves its own behind.
        ScriptedDialogs dialogs;
        UltimoErro = 0;
        TrataErro(dialogs);
        QVERIFY(dialogs.shown().isEmpty());
    }

    void standardTextsNameTheNumber()
    {
        // A row of trataErro takes its expected text from this same function, so an empty text on
        // both sides would pass there; this check rules that out.
        QVERIFY(!TextoErroPadrao(8017).isEmpty());
        QCOMPARE(TextoErroPadrao(123456), QStringLiteral("Erro 123456"));
    }

    // ---- File dialog ----

    void escolheArquivo_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("chosen"); // "<existing>", "<new>", "<proposed>" or ""
        QTest::addColumn<int>("answer");     // -1: no question expected
        QTest::addColumn<bool>("returned");
        // The answers are kept as int so that one column can also hold -1 for no question; the
        // test turns them back into an Answer.
        const int yes = int(Dialogs::Answer::Yes), no = int(Dialogs::Answer::No);
        QTest::newRow("open cancelled") << 0 << "" << -1 << false;
        QTest::newRow("open existing") << 0 << "<existing>" << -1 << true;
        // Getting the proposed name back unchanged counts as a cancel and gives an empty result,
        // even though that file exists.
        QTest::newRow("open the proposed name") << 0 << "<proposed>" << -1 << false;
        QTest::newRow("other mode opens") << 2 << "<existing>" << -1 << true;
        QTest::newRow("save cancelled") << 1 << "" << -1 << false;
        QTest::newRow("save new") << 1 << "<new>" << -1 << true;
        QTest::newRow("save the proposed name") << 1 << "<proposed>" << -1 << false;
        QTest::newRow("save over, yes") << 1 << "<existing>" << yes << true;
        QTest::newRow("save over, no") << 1 << "<existing>" << no << false;
    }
    void escolheArquivo()
    {
        QFETCH(int, mode);
        QFETCH(QString, chosen);
        QFETCH(int, answer);
        QFETCH(bool, returned);
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("rel.txt"));
        grava(existing, "r\r\n");
        const QString proposed = dir.filePath(QStringLiteral("proposto.txt"));
        // The proposed file is really there, so the save row for it also shows that no question
        // about replacing comes up before the empty result.
        grava(proposed, "p\r\n");
        QString path = chosen;
        path.replace(QLatin1String("<existing>"), existing);
        path.replace(QLatin1String("<new>"), dir.filePath(QStringLiteral("novo.txt")));
        path.replace(QLatin1String("<proposed>"), proposed);

        ScriptedDialogs dialogs;
        // The answers are scripted in the order in which they are asked for: first the file, then
        // the question whether to replace it.
        dialogs.expectFile(path, mode == 1 ? Dialogs::FileMode::Save : Dialogs::FileMode::Open);
        if (answer >= 0)
            dialogs.expectMessage(Dialogs::Answer(answer));
        const QString result = EscolheArquivo(dialogs, proposed, QStringLiteral("*.Txt|*.Txt|*.*|*.*"),
                                              QStringLiteral("Txt"), mode);
        QVERIFY(dialogs.done());
        QCOMPARE(result, returned ? path : QString());
        QCOMPARE(dialogs.shown()[0].text, proposed);
        if (answer >= 0) {
            // Entry 0 is the file dialog, so the question is entry 1. It names the file picked,
            // not the one proposed.
            const auto &q = dialogs.shown()[1];
            QCOMPARE(q.text, existing + QStringLiteral("\r\nEste arquivo já existe, deseja substituí-lo?"));
            QCOMPARE(q.buttons, Dialogs::Buttons::YesNo);
            QCOMPARE(q.icon, Dialogs::Icon::Exclamation);
        }
    }

    // ---- Keyboard ----

    void limitaTexto_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("beep");
        QTest::addColumn<bool>("passed");
        // A box at its limit is cut to one character less than the limit, with a beep: 8
        // characters with a limit of 8 leave 7. The next row already has 7, so it is neither cut
        // nor beeps.
        QTest::newRow("full box, letter") << "12345678" << false << 8 << 65 << "1234567" << true << false;
        QTest::newRow("one short, letter") << "1234567" << false << 8 << 65 << "1234567" << false << false;
        QTest::newRow("over full box, digit") << "123456789" << false << 8 << 48 << "1234567" << true << false;
        QTest::newRow("backspace never cut") << "123456789" << false << 8 << 8 << "123456789" << false << false;
        // With a selection the whole text goes, however long it is, and there is no beep. Delete,
        // two rows further down, is let through before this applies.
        QTest::newRow("selection emptied") << "12345678" << true << 8 << 65 << "" << false << false;
        QTest::newRow("selection emptied by backspace") << "abc" << true << 8 << 8 << "" << false << false;
        QTest::newRow("delete let through") << "123456789" << true << 8 << 46 << "123456789" << false << true;
        QTest::newRow("enter let through") << "123456789" << false << 8 << 13 << "123456789" << false << true;
        QTest::newRow("arrow let through") << "123456789" << false << 8 << 37 << "123456789" << false << true;
        QTest::newRow("F12 let through") << "123456789" << false << 8 << 123 << "123456789" << false << true;
        QTest::newRow("num lock let through") << "123456789" << false << 8 << 144 << "123456789" << false << true;
        // Tab and Backtab move the focus: a box tabbed through keeps its text,
        // selected or not.
        QTest::newRow("tab on a full box") << "12345678" << false << 8 << 9 << "12345678" << false << true;
        QTest::newRow("tab on a selection") << "12345678" << true << 8 << 9 << "12345678" << false << true;
        QTest::newRow("space is held") << "12345678" << false << 8 << 32 << "1234567" << true << false;
        // F12 with 123 is let through and 124 is not, so this row marks the upper end of the
        // function keys that pass.
        QTest::newRow("F13 is held") << "12345678" << false << 8 << 124 << "1234567" << true << false;
        QTest::newRow("max 1") << "a" << false << 1 << 66 << "" << true << false;
        // A limit below 1 counts as 1, which cuts to length 0; limit minus one would otherwise be
        // negative. An empty box is below that limit too, so the next row has no beep.
        QTest::newRow("max below 1") << "a" << false << 0 << 66 << "" << true << false;
        QTest::newRow("empty box, max 0") << "" << false << 0 << 66 << "" << false << false;
    }
    void limitaTexto()
    {
        QFETCH(QString, text);
        QFETCH(bool, selection);
        QFETCH(int, maxLength);
        QFETCH(int, key);
        QFETCH(QString, after);
        QFETCH(bool, beep);
        QFETCH(bool, passed);
        LimiteTexto box;
        box.text = text;
        box.hasSelection = selection;
        // Starts away from the end, so that the caret has to be moved after a cut: to 7 for
        // 1234567, to 0 when nothing is left. Without a beep its place isn't checked.
        box.caret = 2;
        QCOMPARE(LimitaTexto(box, maxLength, key), passed);
        QCOMPARE(box.text, after);
        QCOMPARE(box.beep, beep);
        if (beep)
            QCOMPARE(box.caret, int(after.size()));
    }

    // ---- Numbers and drawing ----

    void interpola_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("x1");
        QTest::addColumn<double>("x2");
        QTest::addColumn<double>("y1");
        QTest::addColumn<double>("y2");
        QTest::addColumn<double>("y");
        // Half of the way along x gives half of the rise: 4 + 50 * 16 / 100 = 12.
        QTest::newRow("midway") << 50.0 << 0.0 << 100.0 << 4.0 << 20.0 << 12.0;
        // Equal x values would mean a division by zero; the helper returns x itself instead, here
        // 7, and neither of the y values.
        QTest::newRow("equal x gives x") << 7.0 << 3.0 << 3.0 << 0.0 << 1.0 << 7.0;
        // The line goes on beyond its two points with no clamping: 4 + 200 * 16 / 100 = 36,
        // although y2 is 20.
        QTest::newRow("outside the span") << 200.0 << 0.0 << 100.0 << 4.0 << 20.0 << 36.0;
        QTest::newRow("falling line") << 1.0 << 0.0 << 4.0 << 10.0 << 2.0 << 8.0;
    }
    void interpola()
    {
        QFETCH(double, x);
        QFETCH(double, x1);
        QFETCH(double, x2);
        QFETCH(double, y1);
        QFETCH(double, y2);
        QFETCH(double, y);
        QCOMPARE(Interpola(x, x1, x2, y1, y2), y);
    }

    void diasDoMes_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("days");
        QTest::newRow("January") << 1 << 2003 << 31;
        QTest::newRow("April") << 4 << 2003 << 30;
        QTest::newRow("June") << 6 << 2003 << 30;
        QTest::newRow("July") << 7 << 2003 << 31;
        QTest::newRow("August") << 8 << 2003 << 31;
        QTest::newRow("September") << 9 << 2003 << 30;
        QTest::newRow("November") << 11 << 2003 << 30;
        QTest::newRow("December") << 12 << 2003 << 31;
        QTest::newRow("February 2003") << 2 << 2003 << 28;
        QTest::newRow("February 2004, leap") << 2 << 2004 << 29;
        // Years divisible by 100 have a leap day only when 400 divides them too, so 1900 and 2100
        // have 28 days and 2000 has 29. A test for division by 4 alone would fail on these rows.
        QTest::newRow("February 1900, not leap") << 2 << 1900 << 28;
        QTest::newRow("February 2000, leap") << 2 << 2000 << 29;
        QTest::newRow("February 2100, not leap") << 2 << 2100 << 28;
        // A month outside 1 to 12 gives 0 days, which a caller has to expect before dividing by
        // the result or counting down from it.
        QTest::newRow("month 0") << 0 << 2003 << 0;
        QTest::newRow("month 13") << 13 << 2003 << 0;
    }
    void diasDoMes()
    {
        QFETCH(int, month);
        QFETCH(int, year);
        QFETCH(int, days);
        QCOMPARE(DiasDoMes(month, year), days);
    }

    void drawingIsBlack()
    {
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // Neither colour is black or white, so black pixels can only come from a pen the helpers
        // set themselves, and a filled rectangle would show.
        p.setPen(QPen(Qt::red));
        p.setBrush(Qt::green);
        LinhaVertical(p, 2, 2, 10);
        LinhaHorizontal(p, 5, 30, 10);
        Retangulo(p, 20, 5, 10, 10);
        // The caller's pen is left as it was.
        QCOMPARE(p.pen().color(), QColor(Qt::red));
        // Painting has to be finished before the pixels are read.
        p.end();

        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        QCOMPARE(image.pixel(2, 2), black);
        // A line of length 10 from 2 covers 2 to 11, its start included; the horizontal one runs
        // from 5 to 14 in the same way.
        QCOMPARE(image.pixel(2, 11), black);
        QCOMPARE(image.pixel(2, 14), white);
        QCOMPARE(image.pixel(5, 30), black);
        QCOMPARE(image.pixel(14, 30), black);
        QCOMPARE(image.pixel(17, 30), white);
        QCOMPARE(image.pixel(20, 5), black);
        // The rectangle reaches one pixel further than a line of the same length: from 20 and 5
        // with size 10, its far corner is at 30 and 15.
        QCOMPARE(image.pixel(30, 15), black);
        QCOMPARE(image.pixel(25, 10), white); // outline only
    }
};

// Supplies main, which makes the application object and runs the slots. The class has Q_OBJECT in
// a .cpp file, so its moc output must be included below, after the class, or the program won't
// link.
QTEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
