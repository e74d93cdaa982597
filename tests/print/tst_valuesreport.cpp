/*
 * Checks the values report as rows and header data, as exported text or CSV, and as printed pages,
 * together with the fitting of an image to a page. estacao() turns a short list of items into the
 * station's SQL, open() builds a folder from it and selects a page, and the test then calls the
 * report. Exports are read back with conteudo(); printed pages go through pdftotext, whose word
 * boxes palavras() converts to millimetres for acha() to search. A test that uses m_report has to
 * call open() first, since that replaces the dialogs, the principal and the report together.
 */
#include "core/database.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "print/valuesreport.h"
#include "support/heldlock.h"
#include "support/pdfprinter.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

using Linha = ValuesReport::Linha;

// One display item to be seeded. An empty titulo or valor is stored as an empty string, which is
// not the same as the NULL stored for a missing valor; rows() covers both.
struct Item
{
    QString titulo;
    std::optional<QString> valor; // nullopt: never shown (UltimoReg null)
};

// Controllers 1 "Poço 1" (station "B", last read 19/12/2003 14:25) and 2
// "Poço 2"; page 1 bound to controller 1, page 2 unbound, page 3 bound to
// controller 1 too. Each item of controller 1 is a display item on page 1
// (the odd ones on page 3), on its own tag; controller 2 has one item.
QString estacao(const QList<Item> &itens, const QString &localizacao = QStringLiteral("Poço 1"))
{
    // Tag 1000 and object 5000 belong to controller 2 but sit on page 1, so a report that went by
    // page instead of by controller would show them. They also limit the list to fewer than 1000
    // items, as the items' tags are numbered from 1.
    QString sql = QStringLiteral(
                      "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                      "\"QtdPar\", \"DataUL\") VALUES (1, '%1', 'B', '7391', 16, 16, '2003-12-19 14:25:00');\n"
                      "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\") "
                      "VALUES (2, 'Poço 2', 'C', '1');\n"
                      "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
                      "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (2, 0, 0);\n"
                      "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (1, 'Um', 0, 1);\n"
                      "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (2, 'Dois', 1, NULL);\n"
                      "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (3, 'Três', 0, 1);\n"
                      "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (1000, 2, 'Outro');\n"
                      "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (2, 1000, 0, 0);\n"
                      "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (5000, 1, 1, 1000);\n"
                      "INSERT INTO \"VarPar\" (\"NoObjeto\", \"UltimoReg\") VALUES (5000, '9');\n")
                      .arg(localizacao);
    // Inserted newest object first: the report still lists them by object.
    for (qsizetype i = itens.size() - 1; i >= 0; --i) {
        // The item's place in the list, from 1, serves as both tag and object number. It also
        // spreads the items: n = 1 gives Tipo 1, PBloco 0, page 3; n = 2 gives Tipo 0, PBloco 1,
        // page 1; n = 3 gives Tipo 1, PBloco 1, page 3. No two items share both Tipo and PBloco.
        const int n = int(i) + 1;
        const Item &it = itens[i];
        // The quotes are added here so that NULL can go in without them. Texts are inserted as
        // they stand, so the test data must hold no single quote.
        const QString valor = it.valor ? QStringLiteral("'%1'").arg(*it.valor) : QStringLiteral("NULL");
        sql += QStringLiteral("INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (%1, 1, '%2');\n"
                              "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, %1, %3, %4);\n"
                              "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (%1, %5, 1, %1);\n"
                              "INSERT INTO \"VarPar\" (\"NoObjeto\", \"UltimoReg\") VALUES (%1, %6);\n")
                   .arg(n)
                   .arg(it.titulo)
                   .arg(n % 2)
                   .arg(n / 2)
                   .arg(n % 2 ? 3 : 1)
                   .arg(valor);
    }
    return sql;
}

// Row n is titled "Tag n" and has the value "n,5 °C", so a row found on paper tells its own
// number. In the PDF the title and the value each split into two words, which acha() and
// centring() allow for.
QList<Item> numerados(int n)
{
    QList<Item> out;
    for (int i = 1; i <= n; ++i)
        out.append({QStringLiteral("Tag %1").arg(i), QStringLiteral("%1,5 °C").arg(i)});
    return out;
}

// "<missing>" stands for a file that cannot be opened, so a test can compare it like any other
// content and tell it from an empty file.
QByteArray conteudo(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Output of a tool that fails or takes over 30 s is replaced by "<failed>", which holds no word
// boxes and none of the expected texts.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A word of the PDF with its box, in millimetres from the page's corner.
struct Palavra
{
    // Counted from 1.
    int pagina;
    QString texto;
    // Left, top, right and bottom; y grows down the page.
    double x1, y1, x2, y2;
};

// Reads the -bbox output line by line. A page's own line comes before its words, so the counter,
// raised there, is already right for the words that follow. If the tool fails, the list is empty
// and the searches find nothing.
QList<Palavra> palavras(const QString &pdftotext, const QString &pdf)
{
    const QString html = run(pdftotext, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QList<Palavra> out;
    int pagina = 0;
    static const QRegularExpression page(QStringLiteral("<page "));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // The boxes are given in points, 72 to the inch: 72 points become 25.4 mm.
    const double mm = 25.4 / 72;
    for (const QString &line : html.split(QLatin1Char('\n'))) {
        if (line.contains(page))
            ++pagina;
        const auto m = word.match(line);
        // Only the ampersand is decoded; a word with another escaped character keeps its escaped
        // form.
        if (m.hasMatch())
            out.append({pagina, m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&")),
                        m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm, m.captured(3).toDouble() * mm,
                        m.captured(4).toDouble() * mm});
    }
    return out;
}

// Finds the vez-th word equal to texto on a page, or nullopt when there are fewer. "Tag" occurs in
// every numbered title, so for that word vez is the title's number instead, and the result does
// not depend on the order in which the tool lists the two columns.
std::optional<Palavra> acha(const QList<Palavra> &ws, int pagina, const QString &texto, int vez = 1)
{
    // "Tag" n: the title "Tag n", by its first word.
    if (texto == QLatin1String("Tag")) {
        // Stops one short of the end because each step also looks at the following word, the
        // number.
        for (qsizetype i = 0; i + 1 < ws.size(); ++i)
            if (ws[i].pagina == pagina && ws[i].texto == texto && ws[i + 1].texto == QString::number(vez))
                return ws[i];
        return std::nullopt;
    }
    // vez is lowered only for words that match both page and text, as the conditions before it
    // stop the evaluation otherwise.
    for (const Palavra &w : ws)
        if (w.pagina == pagina && w.texto == texto && --vez == 0)
            return w;
    return std::nullopt;
}

} // namespace

// m_dir and m_clock serve the whole class; the rest is replaced by each open() and stays until the
// next one. The members are declared so that destruction runs from the report to the principal,
// the dialogs, the clock and the folder.
class TestValuesReport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<ValuesReport> m_report;
    QString m_folder;

    // The station with the page noPag shown, as the page display leaves it:
    // the shared controller view on the page's controller.
    bool open(const QString &sql, int noPag = 1)
    {
        // The report refers to the principal and the principal to the dialogs, so they go in this
        // order before new dialogs are made.
        m_report.reset();
        m_principal.reset();
        m_dialogs = std::make_unique<ScriptedDialogs>();
        // Static, so each call gets a folder of its own (st1, st2 and so on) and no data row sees
        // the files of an earlier one.
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        if (!makeStation(m_folder, sql))
            return false;
        m_principal = openPrincipal(m_clock, *m_dialogs, m_folder);
        RecordSet &pagina = m_principal->PaginaAtual;
        if (!pagina.findFirst([noPag](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == noPag; }))
            return false;
        // Page 2 has a NULL controller, which reads as empty text. The shared controller view then
        // stays where opening left it.
        if (!pagina.text(QStringLiteral("NoQDV")).isEmpty()) {
            const int noQdv = pagina.integer(QStringLiteral("NoQDV"));
            m_principal->ControladorAtual.findFirst(
                [noQdv](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == noQdv; });
        }
        m_report = std::make_unique<ValuesReport>(*m_principal);
        return m_principal->banco().isOpen();
    }

    QString pdftotext()
    {
        return QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_clock.setNow(QDateTime(QDate(2003, 12, 19), QTime(14, 30)));
    }

    void cleanup()
    {
        // Null until the first open(). A test that opens no station leaves the previous dialogs in
        // place, which are then simply asked again.
        if (m_dialogs)
            QVERIFY(m_dialogs->done());
    }

    void cleanupTestCase()
    {
        // Releases the last station's database before m_dir removes its folder.
        m_report.reset();
        m_principal.reset();
    }

    // The page's controller's items from every page, by object; "Sem Reg."
    // for an empty title or an item never shown; other controllers' items
    // left out.
    void rows()
    {
        // The four items land on pages 3, 1, 3 and 1 while page 1 is the one shown, so "Nível"
        // appears only if the report looks beyond that page.
        QVERIFY(open(estacao({{QStringLiteral("Nível"), QStringLiteral("12,5 %")},
                              {QString(), QStringLiteral("3")},
                              {QStringLiteral("Vazão"), std::nullopt},
                              {QStringLiteral("Pressão"), QString()}})));
        const auto linhas = m_report->linhas();
        QVERIFY(linhas);
        // Controller 2's "Outro" is on page 1 too, and would make this five.
        QCOMPARE(linhas->size(), 4);
        const QList<std::pair<QString, QString>> expected{{"Nível", "12,5 %"},
                                                         {"Sem Reg.", "3"},
                                                         {"Vazão", "Sem Reg."},
                                                         {"Pressão", "Sem Reg."}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(linhas->at(i).titulo, expected[i].first);
            QCOMPARE(linhas->at(i).valor, expected[i].second);
        }
        const ValuesReport::Cabecalho c = m_report->cabecalho();
        QCOMPARE(c.localizacao, QStringLiteral("Poço 1"));
        QCOMPARE(c.estacao, QStringLiteral("B"));
        // Comes from DataUL, 2003-12-19 14:25:00, with the seconds dropped. The clock stands at
        // 14:30, so the two times cannot be confused.
        QCOMPARE(c.leitura, QStringLiteral("19/12/2003 as 14:25"));
    }

    // The header names the listed controller even when the shared view was
    // left on another one; the main window's date label is used when given.
    void headerOfThePagesController()
    {
        QVERIFY(open(estacao(numerados(1))));
        // Puts the shared view on "Poço 2" while page 1, still current, is bound to "Poço 1".
        QVERIFY(m_principal->ControladorAtual.findFirst(
            [](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == 2; }));
        ValuesReport::Cabecalho c = m_report->cabecalho();
        QCOMPARE(c.localizacao, QStringLiteral("Poço 1"));
        QCOMPARE(c.estacao, QStringLiteral("B"));
        // From here the date comes from the function, which is asked when the header is built;
        // DataUL still says 19/12/2003.
        m_report->setLabData([]() { return QStringLiteral("20/12/2003 as 08:00"); });
        c = m_report->cabecalho();
        QCOMPARE(c.leitura, QStringLiteral("20/12/2003 as 08:00"));
    }

    // The export's exact bytes: UTF-8, CR LF, a 45-character title cut to
    // 40, an 11-character one followed by a blank and 28 dots, the final
    // empty line.
    void exportBytes()
    {
        const QString t45 = QStringLiteral("Temperatura do reservatório superior norte B1");
        // Guards the test data: the cut at 40 is only shown if the title really is longer.
        QCOMPARE(t45.size(), 45);
        QVERIFY(open(estacao({{QStringLiteral("Temperatura"), QStringLiteral("12,5 %")},
                              {t45, QStringLiteral("25 °C")},
                              {QStringLiteral("Vazão"), std::nullopt}})));
        const QString path = m_folder + QStringLiteral("/Poço 1.Txt");
        m_dialogs->expectFile(path, Dialogs::FileMode::Save);
        m_report->GravaArquivo();
        // The name is proposed without an extension.
        QCOMPARE(m_dialogs->shown().first().text, QStringLiteral("Poço 1"));

        const QString traco(70, QLatin1Char('-'));
        // The long date is the clock's and the reading time is the controller's. Each row has a
        // 40-character title column, two blanks and the value: "Temperatura" is 11 + 1 + 28 dots,
        // "Vazão" is 5 + 1 + 34 dots, and the 45-character title is cut to 40 with no dots.
        const QString expected = QStringLiteral("Estação: Poço 1\r\n"
                                                "sexta-feira, 19 de dezembro de 2003\r\n"
                                                "Leitura feita em 19/12/2003 as 14:25\r\n"
                                                "\r\n")
                                 + traco + QStringLiteral("\r\n")
                                 + QStringLiteral("                    Variáveis / Parâmetros\r\n") + traco
                                 + QStringLiteral("\r\n"
                                                  "Temperatura ............................  12,5 %\r\n"
                                                  "Temperatura do reservatório superior nor  25 °C\r\n"
                                                  "Vazão ..................................  Sem Reg.\r\n")
                                 + traco + QStringLiteral("\r\n\r\n");
        // Compared as text first, so that a failure can be read; the bytes are compared next
        // because decoding can hide a difference.
        QCOMPARE(QString::fromUtf8(conteudo(path)), expected);
        QCOMPARE(conteudo(path), expected.toUtf8());
    }

    // A name ending in ".csv" gets the rows as CSV: a field with a comma or
    // a double quote is quoted, its double quotes doubled.
    void exportCsv()
    {
        QVERIFY(open(estacao({{QStringLiteral("Nível"), QStringLiteral("12,5 %")},
                              {QStringLiteral("Bomba \"A\""), QStringLiteral("LIGADA")},
                              {QStringLiteral("Vazão"), std::nullopt}})));
        // The capitals show that the extension is matched without regard to case.
        const QString path = m_folder + QStringLiteral("/valores.CSV");
        m_dialogs->expectFile(path, Dialogs::FileMode::Save);
        m_report->GravaArquivo();
        // No station header goes into the CSV, only the column names and the rows. "12,5 %" is
        // quoted for its decimal comma; "Sem Reg." has neither comma nor quote and stays bare.
        QCOMPARE(conteudo(path), QStringLiteral("Título,Valor\r\n"
                                                "Nível,\"12,5 %\"\r\n"
                                                "\"Bomba \"\"A\"\"\",LIGADA\r\n"
                                                "Vazão,Sem Reg.\r\n")
                                     .toUtf8());
    }

    // The proposed name never names a folder; the file goes where the
    // operator chooses.
    void proposedName_data()
    {
        QTest::addColumn<QString>("localizacao");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("plain") << "Poço 1" << "Poço 1";
        QTest::newRow("slash") << "A/B" << "A_B";
        // Each reserved character becomes one underscore, so the colon and the backslash after the
        // drive letter give two.
        QTest::newRow("backslash and drive") << "C:\\dados\\x" << "C__dados_x";
        // Dots are kept here because, with the slashes gone, they are part of a plain file name. A
        // name of dots alone would still mean a folder, so in the next row they are replaced too.
        QTest::newRow("parent folder") << "../../etc/x" << ".._.._etc_x";
        QTest::newRow("dots alone") << ".." << "__";
        QTest::newRow("reserved characters") << "a*b?c\"d<e>f|g" << "a_b_c_d_e_f_g";
        QTest::newRow("control character") << "a\tb" << "a_b";
    }
    void proposedName()
    {
        QFETCH(QString, localizacao);
        QFETCH(QString, proposed);
        QCOMPARE(ValuesReport::NomeProposto(localizacao), proposed);
    }

    void exportProposesTheSafeName()
    {
        QVERIFY(open(estacao(numerados(1), QStringLiteral("A/B"))));
        // An empty answer cancels the dialog; the test is only about the name proposed and about
        // nothing being left on disk.
        m_dialogs->expectFile(QString(), Dialogs::FileMode::Save);
        m_report->GravaArquivo();
        QCOMPARE(m_dialogs->shown().first().text, QStringLiteral("A_B"));
        QVERIFY(QDir(m_folder).entryList({QStringLiteral("*.Txt")}, QDir::Files).isEmpty());
        QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/A")));
    }

    // Cancel, or keeping the existing file, writes nothing; replacing it
    // writes the report.
    void exportAnswers_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("answer"); // the file dialog's; "" cancels
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("written");
        QTest::newRow("cancel") << false << "" << false << false;
        QTest::newRow("new file") << false << "r.Txt" << false << true;
        QTest::newRow("existing, kept") << true << "r.Txt" << false << false;
        QTest::newRow("existing, replaced") << true << "r.Txt" << true << true;
    }
    void exportAnswers()
    {
        QFETCH(bool, exists);
        QFETCH(QString, answer);
        QFETCH(bool, replace);
        QFETCH(bool, written);
        QVERIFY(open(estacao(numerados(2))));
        const QString path = m_folder + QStringLiteral("/r.Txt");
        if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("velho\r\n");
        }
        // The empty answer of the "cancel" row becomes a null name, since joining it to the folder
        // would choose the folder itself.
        m_dialogs->expectFile(answer.isEmpty() ? QString() : m_folder + QLatin1Char('/') + answer,
                              Dialogs::FileMode::Save);
        // The question is scripted only when the file exists. A question that was expected but not
        // asked leaves the script unfinished, which cleanup() reports.
        if (exists)
            m_dialogs->expectMessage(replace ? Dialogs::Answer::Yes : Dialogs::Answer::No,
                                     QStringLiteral("Este arquivo já existe, deseja substituí-lo?"));
        m_report->GravaArquivo();
        const QByteArray bytes = conteudo(path);
        // Checks just the header's first line and the final empty line, enough to tell a whole
        // report from the old content; exportBytes() covers the rest.
        if (written)
            QVERIFY2(bytes.startsWith("Estação: Poço 1\r\n") && bytes.endsWith("\r\n\r\n"), bytes.constData());
        else
            QCOMPARE(bytes, exists ? QByteArray("velho\r\n") : QByteArray("<missing>"));
    }

    // A file that cannot be written says why, and a file it was to replace
    // is left as it was.
    void exportFailureSaysSo_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "nao-existe" << "Caminho não encontrado.";
        QTest::newRow("read-only folder") << "protegida" << "Permissão negada.";
    }
    void exportFailureSaysSo()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QVERIFY(open(estacao(numerados(2))));
        const QString pasta = m_folder + QLatin1Char('/') + folder;
        const QString path = pasta + QStringLiteral("/r.Txt");
        if (folder == QLatin1String("protegida")) {
            // Root writes regardless of the permission bits, so the failure could not be provoked.
            if (::geteuid() == 0)
                QSKIP("permissions do not hold for root");
            QVERIFY(QDir(m_folder).mkdir(folder));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("velho\r\n");
            // Closed so that the old content is on disk before the permissions change.
            f.close();
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
            // Without write permission on the folder no file can be created or renamed in it, and
            // the line above bars writing into the old one. So the export fails whether it
            // overwrites or writes beside the file and swaps.
            QVERIFY(QFile::setPermissions(pasta, QFile::ReadOwner | QFile::ExeOwner));
            // The order is that of the operation: the name, the question about the existing file,
            // then the error added below. Part of a message's text is enough to match it.
            m_dialogs->expectFile(path, Dialogs::FileMode::Save)
                .expectMessage(Dialogs::Answer::Yes, QStringLiteral("Este arquivo já existe"));
        } else {
            m_dialogs->expectFile(path, Dialogs::FileMode::Save);
        }
        m_dialogs->expectMessage(Dialogs::Answer::Ok, message, QStringLiteral("Erro de Disco"));
        m_report->GravaArquivo();
        QCOMPARE(m_dialogs->shown().last().icon, Dialogs::Icon::Exclamation);
        if (folder == QLatin1String("protegida")) {
            // Write permission is given back so that the temporary folder can be removed at the
            // end.
            QFile::setPermissions(pasta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(conteudo(path), QByteArray("velho\r\n"));
        } else {
            // The export must not create the missing folder in order to succeed.
            QVERIFY(!QFileInfo::exists(pasta));
        }
    }

    // No display item of the page's controller, or an unbound page: neither
    // the print nor the export does anything, and nothing is said.
    void nothingToReport_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("page");
        // Controller 2's item is still on page 1, so the page itself is not empty; it only has
        // nothing of its own controller.
        QTest::newRow("no items") << estacao({}) << 1;
        // Items exist for controller 1, but page 2 is bound to no controller and so selects none
        // of them.
        QTest::newRow("unbound page") << estacao(numerados(3)) << 2;
    }
    void nothingToReport()
    {
        QFETCH(QString, sql);
        QFETCH(int, page);
        QVERIFY(open(sql, page));
        PdfPrinter none; // no printer either: still nothing is said
        m_report->ImprimeRelatorio(&none);
        m_report->GravaArquivo();
        // No file dialog was opened either: the export finds that it has no rows before it asks
        // for a name.
        QVERIFY(m_dialogs->shown().isEmpty());
        QCOMPARE(none.documents(), 0);
    }

    // While another program holds the database, the report says so instead
    // of printing or writing nothing silently.
    void databaseHeldSaysSo()
    {
        QVERIFY(open(estacao(numerados(2))));
        // Taken after open(), which itself needs the database to build and load the station.
        HeldLock lock(m_folder + QStringLiteral("/VTRG.MDB"));
        QVERIFY(lock.isHeld());
        // A usable printer, so that the message can only be about the database.
        PdfPrinter printer(m_folder + QStringLiteral("/r.pdf"));
        // One message for the print and one for the export, in the order of the calls below. No
        // file dialog is scripted, as the export must stop before asking for a name.
        m_dialogs->expectMessage(Dialogs::Answer::Ok,
                                 QStringLiteral("Banco de dados em uso por outro programa; o relatório não foi impresso."))
            .expectMessage(Dialogs::Answer::Ok,
                           QStringLiteral("Banco de dados em uso por outro programa; o relatório não foi gravado."));
        m_report->ImprimeRelatorio(&printer);
        m_report->GravaArquivo();
        QCOMPARE(printer.documents(), 0);
    }

    // Without a printer that can be used, the report says so and prints
    // nothing.
    void noPrinterSaysSo_data()
    {
        QTest::addColumn<QString>("path"); // of the PDF printer; "" is none
        QTest::addColumn<QString>("message");
        QTest::newRow("no printer") << "" << "Não há impressora instalada; o relatório não foi impresso.";
        // The folder does not exist, so the PDF file cannot be created. The start of the message,
        // which names the printer, is left out of the expected text.
        QTest::newRow("printer refuses") << "nao-existe/r.pdf"
                                         << "não pôde ser usada; o relatório não foi impresso.";
    }
    void noPrinterSaysSo()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QVERIFY(open(estacao(numerados(2))));
        PdfPrinter printer(path.isEmpty() ? QString() : m_folder + QLatin1Char('/') + path);
        m_dialogs->expectMessage(Dialogs::Answer::Ok, message, QStringLiteral("Veltrix"));
        m_report->ImprimeRelatorio(&printer);
        QCOMPARE(m_dialogs->shown().size(), 1);
        QCOMPARE(m_dialogs->shown().first().icon, Dialogs::Icon::Exclamation);
        // Printing must not create the folder either.
        QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/nao-existe")));
    }

    // 98 rows fill one page; the 99th starts a second one with the whole
    // header, at the top of the left column. No blank page follows.
    void pages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        // A page holds two columns of 49 rows, so 98 fills it exactly and 99 needs one more.
        QTest::newRow("98 rows") << 98 << 1;
        QTest::newRow("99 rows") << 99 << 2;
    }
    void pages()
    {
        QFETCH(int, rows);
        QFETCH(int, pages);
        if (pdftotext().isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QVERIFY(open(estacao(numerados(rows))));
        const QString pdf = m_folder + QStringLiteral("/r.pdf");
        PdfPrinter printer(pdf);
        m_report->ImprimeRelatorio(&printer);
        QCOMPARE(printer.documents(), 1);
        const QString text = run(pdftotext(), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        const QStringList paginas = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(paginas.size(), pages);
        // The header has to be whole on each page, not only on the first. "14:30" is the clock's
        // time and "14:25" the reading's.
        for (const QString &p : paginas) {
            for (const char *t : {"Estação:", "Poço 1", "Ident. Estação:", "Data:", "Hora:", "19/12/2003", "14:30",
                                  "Leitura feita em 19/12/2003 as 14:25", "Variáveis / Parâmetros"})
                QVERIFY2(p.contains(QString::fromUtf8(t)), t);
        }
        QVERIFY(paginas[0].contains(QStringLiteral("Tag 98 ")));
        QVERIFY(paginas[0].contains(QStringLiteral("98,5 °C")));
        // Row 99 must have moved, not been repeated: it is absent from the first page and present
        // on the second.
        if (rows == 99) {
            QVERIFY(!paginas[0].contains(QStringLiteral("Tag 99")));
            QVERIFY(paginas[1].contains(QStringLiteral("Tag 99")));
            QVERIFY(paginas[1].contains(QStringLiteral("99,5 °C")));
            // The 99th row is the first of the second page's left column.
            const QList<Palavra> ws = palavras(pdftotext(), pdf);
            const auto titulo = acha(ws, 2, QStringLiteral("Tag"), 99);
            QVERIFY(titulo);
            // The first row starts at 27 mm and is 5 mm high, so its middle is at 29.5 mm.
            QVERIFY2(qAbs((titulo->y1 + titulo->y2) / 2 - 29.5) < 0.5, qPrintable(QString::number(titulo->y1)));
        }
    }

    // Where the texts go: millimetres from the printer's origin (here the
    // page's corner, with no margins), each text centred up and down in its
    // 5 mm row, the values centred in their columns.
    void positions_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("occurrence"); // for "Tag", the title's number
        QTest::addColumn<double>("left");  // mm; < 0: not checked
        QTest::addColumn<double>("rowTop"); // mm
        // The rows' tops: 10 and 15 mm for the header's two lines, 22 for the body's title, and
        // from 27 on, every 5 mm, for the items.
        QTest::newRow("Estação:") << "Estação:" << 1 << 11.0 << 10.0;
        QTest::newRow("Localização") << "Poço" << 1 << 24.0 << 10.0;
        QTest::newRow("Ident.") << "Ident." << 1 << 11.0 << 15.0;
        QTest::newRow("Estação letter") << "B" << 1 << 33.0 << 15.0;
        QTest::newRow("Data:") << "Data:" << 1 << 67.0 << 15.0;
        QTest::newRow("today") << "19/12/2003" << 1 << 75.0 << 15.0;
        QTest::newRow("Hora:") << "Hora:" << 1 << 92.0 << 15.0;
        QTest::newRow("now") << "14:30" << 1 << 100.5 << 15.0;
        QTest::newRow("Leitura") << "Leitura" << 1 << 117.0 << 15.0;
        // Centred text has no fixed left edge, so only its height is checked here; centring()
        // looks at it across the page. The values below are treated the same way.
        QTest::newRow("title of the body") << "Variáveis" << 1 << -1.0 << 22.0;
        QTest::newRow("first title") << "Tag" << 1 << 12.0 << 27.0;
        QTest::newRow("second title") << "Tag" << 2 << 12.0 << 32.0;
        // 27 + 48 × 5 = 267, the last row of the left column.
        QTest::newRow("49th title") << "Tag" << 49 << 12.0 << 267.0;
        // Row 50 goes back to the top, 90 mm further right than the left column's titles.
        QTest::newRow("50th title, right column") << "Tag" << 50 << 102.0 << 27.0;
        QTest::newRow("first value") << "1,5" << 1 << -1.0 << 27.0;
        QTest::newRow("50th value") << "50,5" << 1 << -1.0 << 27.0;
    }
    void positions()
    {
        QFETCH(QString, word);
        QFETCH(int, occurrence);
        QFETCH(double, left);
        QFETCH(double, rowTop);
        if (pdftotext().isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // 60 rows fill the left column's 49 and go on into the right one, while staying on one
        // page.
        QVERIFY(open(estacao(numerados(60))));
        const QString pdf = m_folder + QStringLiteral("/r.pdf");
        PdfPrinter printer(pdf);
        m_report->ImprimeRelatorio(&printer);
        const QList<Palavra> ws = palavras(pdftotext(), pdf);
        const auto w = acha(ws, 1, word, occurrence);
        QVERIFY2(w, qPrintable(word));
        if (left >= 0)
            QVERIFY2(qAbs(w->x1 - left) < 0.5, qPrintable(QString::number(w->x1)));
        // The middle of the word's box against the middle of the row: for a top of 27 mm it must
        // be within 0.5 mm of 29.5. Comparing middles leaves the font's height out of it.
        QVERIFY2(qAbs((w->y1 + w->y2) / 2 - (rowTop + 2.5)) < 0.5, qPrintable(QString::number(w->y1)));
    }

    // Centred across: the body's title in 180 mm from x 10, the values in
    // 25 mm from x 74 and from x 163.
    void centring()
    {
        if (pdftotext().isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QVERIFY(open(estacao(numerados(60))));
        const QString pdf = m_folder + QStringLiteral("/r.pdf");
        PdfPrinter printer(pdf);
        m_report->ImprimeRelatorio(&printer);
        const QList<Palavra> ws = palavras(pdftotext(), pdf);
        const auto v = acha(ws, 1, QStringLiteral("Variáveis"));
        const auto p = acha(ws, 1, QStringLiteral("Parâmetros"));
        QVERIFY(v && p);
        // From the left edge of the first word to the right edge of the last; 180 mm from x 10
        // have their middle at 100.
        QVERIFY2(qAbs((v->x1 + p->x2) / 2 - 100) < 0.5, qPrintable(QString::number(v->x1)));
        // "1,5 °C" and "50,5 °C": the number and the unit.
        for (const auto &[numero, coluna] : {std::pair{QStringLiteral("1,5"), 74.0}, {QStringLiteral("50,5"), 163.0}}) {
            const auto n = acha(ws, 1, numero);
            QVERIFY(n);
            // Every value has a "°C", so the unit is taken from the same line and to the right of
            // the number. Rows 1 and 50 share a line, so for row 1 the result rests on its own
            // unit coming before the other in the word list.
            const auto u = std::find_if(ws.begin(), ws.end(), [&](const Palavra &w) {
                return w.texto == QStringLiteral("°C") && qAbs(w.y1 - n->y1) < 0.1 && w.x1 > n->x2;
            });
            QVERIFY(u != ws.end());
            // The middles are 74 + 12.5 = 86.5 mm on the left and 163 + 12.5 = 175.5 mm on the
            // right.
            QVERIFY2(qAbs((n->x1 + u->x2) / 2 - (coluna + 12.5)) < 0.5, qPrintable(QString::number(n->x1)));
        }
    }

    // Where an image goes on the page: as large as fits, aspect kept, at the
    // top and centred across.
    void imageOnThePage_data()
    {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QRectF>("where");
        // The smaller of the two ratios decides: 200/800 = 0.25 against 300/600 = 0.5, so the
        // image becomes 200 by 150 and fills the width.
        QTest::newRow("wide window on a tall page") << QSizeF(800, 600) << QSizeF(200, 300) << QRectF(0, 0, 200, 150);
        // Here the height decides: 300/400 = 0.75 gives 75 by 300, and the 125 left over across is
        // halved to x = 62.5.
        QTest::newRow("tall image") << QSizeF(100, 400) << QSizeF(200, 300) << QRectF(62.5, 0, 75, 300);
        // Enlarged 20 times; the page's size is the only limit, not the image's own.
        QTest::newRow("small image grows") << QSizeF(10, 10) << QSizeF(200, 300) << QRectF(0, 0, 200, 200);
        // An image without size has no ratio to keep and yields an empty rectangle.
        QTest::newRow("empty image") << QSizeF(0, 0) << QSizeF(200, 300) << QRectF();
    }
    void imageOnThePage()
    {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, page);
        QFETCH(QRectF, where);
        // A plain function of two sizes, so this test needs no station and no printer.
        QCOMPARE(AjustaNaPagina(image, page), where);
    }
};

QTEST_MAIN(TestValuesReport)
#include "tst_valuesreport.moc"
