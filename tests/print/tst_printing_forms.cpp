/*
 * Triggers the main window's print entries through their menu captions and checks what reaches the
 * printer, the dialogs and the disk. init() builds a station in a temporary folder, a Form1 on it
 * and a Printing attached to that form, and cleanup() takes them down in reverse. To make a print
 * visible, the printer held by m_printing is pointed at a PDF file, which is then looked for or
 * read with command-line tools. Messages are announced to the scripted dialogs before an entry is
 * triggered, and cleanup() checks that the script is done.
 */
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/forms/frmfalhas.h"
#include "print/forms/printing.h"
#include "print/forms/stationprinter.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Controller 1 "Poço 1" with two display items on page 1, bound to it;
// page 2 is unbound.
const QString Estacao = QStringLiteral(
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
    "VALUES (1, 'Poço 1', 'B', '7391', 16, 16);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (1, 'Um', 0, 1);\n"
    "INSERT INTO \"Pagina\" (\"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\") VALUES (2, 'Dois', 1, 1);\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (1, 1, 'Nível');\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (2, 1, 'Vazão');\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 0);\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 2, 0, 1);\n"
    "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (1, 1, 1, 1);\n"
    "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (2, 1, 1, 2);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\", \"UltimoReg\") VALUES (1, '12,5 %');\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\", \"UltimoReg\") VALUES (2, '3 m3/h');\n");

// Gives the program's standard output, or "<failed>" when it does not finish within 30 s or exits
// with a non-zero code, so a broken tool shows up as a missing text in the caller's check.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPrintingForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Handed to the form by reference, so it has to outlive m_form; the order of these members
    // gives that on destruction as well.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    VirtualClock m_clock;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<Printing> m_printing;

    QString station() const { return m_dir->filePath(QStringLiteral("estacao")); }
    QString pdf() const { return m_dir->filePath(QStringLiteral("saida.pdf")); }
    QAction *entry(const QString &caption) const { return m_form->menuAction(caption); }
    // The shared printer writes to pdf().
    void printToPdf()
    {
        // The printer belongs to the Printing that init() makes anew, so this setting ends with
        // the test and has to be made again in each one that prints.
        QPrinter &p = m_printing->impressora().printer();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf());
    }
    void noPrinter()
    {
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has a printer");
        // With no printer in the system and no file name either, there is nowhere to print to.
        QPrinter &p = m_printing->impressora().printer();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_clock.setNow(QDateTime(QDate(2003, 12, 19), QTime(14, 30)));
    }

    void init()
    {
        // The order matters here: the folder holds the station, the form loads it, and Printing is
        // built on the principal taken from the loaded form.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_dialogs = std::make_unique<ScriptedDialogs>();
        QVERIFY(makeStation(station(), Estacao));
        // Relative paths now resolve inside this test's station.
        QDir::setCurrent(station());
        m_form = std::make_unique<Form1>(m_clock, *m_dialogs);
        m_form->CarregaPrincipal();
        m_printing = std::make_unique<Printing>(m_form->principal());
        m_printing->ligaJanela(*m_form);
        m_form->resize(640, 480);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanup()
    {
        QVERIFY(m_dialogs->done());
        // Printing refers to the form's principal, and the form was given the dialogs, so each
        // goes before what it uses.
        m_printing.reset();
        m_form.reset();
        m_dialogs.reset();
        // The process leaves the station's folder before the next line removes it.
        QDir::setCurrent(QDir::tempPath());
        m_dir.reset();
    }

    // On a bound page the report's entries and the printer set-up are
    // enabled; on an unbound one they are not. The screen print always is.
    void entriesFollowThePage()
    {
        const QStringList pageEntries{QStringLiteral("&Gravar em Arquivo Texto"), QStringLiteral("&Imprimir"),
                                      QStringLiteral("&Configurar Impressora")};
        // Reads the entries afresh at each call, in the order of pageEntries, so the same lambda
        // serves before and after the page changes.
        const auto estado = [&]() {
            QList<bool> out;
            for (const QString &c : pageEntries)
                out << entry(c)->isEnabled();
            return out;
        };
        QCOMPARE(estado(), (QList<bool>{true, true, true}));
        QVERIFY(entry(QStringLiteral("Imprime &Variáveis e Parâmetros"))->isEnabled());
        Principal &pr = m_form->principal();
        // Page 2 carries NoQDV 1 just as page 1 does; the two differ in Relacionar, 0 on page 1
        // and 1 here, and that is what makes this one unbound.
        QVERIFY(pr.PaginaAtual.findFirst([](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == 2; }));
        // The label is set after the record has moved, so whatever reacts to it finds the new page
        // current.
        pr.setLabPag(QStringLiteral("2"));
        QCOMPARE(estado(), (QList<bool>{false, false, false}));
        QVERIFY(entry(QStringLiteral("Imprime a &Tela"))->isEnabled());
        // Going back to page 1 shows that the entries are enabled again, not just disabled once.
        pr.PaginaAtual.moveFirst();
        pr.setLabPag(QStringLiteral("1"));
        QCOMPARE(estado(), (QList<bool>{true, true, true}));
    }

    // The station's printer: none until the system has one or a file is
    // chosen for the PDF output; a refusal names it.
    void stationPrinterWithoutASystemPrinter()
    {
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has a printer");
        StationPrinter printer;
        QString why;
        QVERIFY(!printer.impressora(&why));
        QCOMPARE(why, QStringLiteral("Não há impressora instalada"));
        printer.printer().setOutputFormat(QPrinter::PdfFormat);
        printer.printer().setOutputFileName(pdf());
        // Emptied so that the check below proves the second call gave no reason; the text of the
        // first refusal would still be here.
        why.clear();
        // Compares addresses: the printer returned is the shared one itself, so settings made
        // through either are the same.
        QCOMPARE(printer.impressora(&why), &printer.printer());
        QVERIFY(why.isEmpty());
        // With PDF output the file's path stands where a printer's name would.
        QCOMPARE(printer.recusada(), QStringLiteral("A impressora \"%1\" não pôde ser usada").arg(pdf()));
    }

    // No printer: each print of the window says so, naming what was not printed.
    void noPrinterSaysSo_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        QTest::newRow("report") << "Imprime &Variáveis e Parâmetros"
                                << "Não há impressora instalada; o relatório não foi impresso.";
        QTest::newRow("screen") << "Imprime a &Tela" << "Não há impressora instalada; a tela não foi impressa.";
    }
    void noPrinterSaysSo()
    {
        QFETCH(QString, caption);
        QFETCH(QString, message);
        noPrinter();
        // Announced first, because the message is shown while trigger() runs; the count is checked
        // as soon as it returns.
        m_dialogs->expectMessage(Dialogs::Answer::Ok, message, QStringLiteral("Veltrix"));
        entry(caption)->trigger();
        QCOMPARE(m_dialogs->shown().size(), 1);
        QCOMPARE(m_dialogs->shown().first().text, message);
        QVERIFY(!QFileInfo::exists(pdf()));
    }

    // "Imprime &Variáveis e Parâmetros" prints on the current printer.
    void reportPrintsOnTheCurrentPrinter()
    {
        printToPdf();
        entry(QStringLiteral("Imprime &Variáveis e Parâmetros"))->trigger();
        // The file is already there when trigger() returns, so the report is printed within the
        // call. This much is checked even where pdftotext is missing.
        QVERIFY(QFileInfo::exists(pdf()));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        // The final "-" sends the text to standard output, where run() picks it up.
        const QString text = run(pdftotext, {QStringLiteral("-layout"), pdf(), QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Variáveis / Parâmetros")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Nível")));
        // The stored UltimoReg of object 2, so the second item's value got onto the paper.
        QVERIFY(text.contains(QStringLiteral("3 m3/h")));
    }

    // "Imprime a &Tela": one image, the window's, as large as the page
    // allows with its aspect kept.
    void screenPrint()
    {
        printToPdf();
        entry(QStringLiteral("Imprime a &Tela"))->trigger();
        QVERIFY(QFileInfo::exists(pdf()));
        const QString pdfimages = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
        if (pdfimages.isEmpty())
            QSKIP("pdfimages (poppler-utils) is not installed");
        const QString list = run(pdfimages, {QStringLiteral("-list"), pdf()});
        // page num type width height ...
        const QStringList rows = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        // One row means one image: the window was not cut into strips or drawn piece by piece.
        QCOMPARE(rows.size(), 1);
        // Split on blanks, the columns are page, num, type, width, height, color, comp, bpc, enc,
        // interp, object, ID, x-ppi and so on, which puts width at 3, height at 4 and x-ppi at 12.
        // The object column takes two places, its number and its ID.
        const QStringList f = rows.first().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const QSize grabbed = m_form->grab().size();
        // The image holds the window's own pixels; enlarging it for the page changes only its size
        // on paper, not its pixel count.
        QCOMPARE(QSize(f.at(3).toInt(), f.at(4).toInt()), grabbed);
        // The image spans the page's printable width (x-ppi is its pixels per
        // inch on the page).
        const QPrinter &p = m_printing->impressora().printer();
        const double inches = p.pageLayout().paintRect(QPageLayout::Inch).width();
        // A grab 640 pixels wide over 8 printable inches, for example, should be listed with an
        // x-ppi of 80; the tolerance of 1 absorbs rounding in the listing.
        QVERIFY2(qAbs(f.at(12).toDouble() - grabbed.width() / inches) <= 1, qPrintable(rows.first()));
    }

    // "&Configurar Impressora" opens the set-up dialog on the shared printer
    // without waiting in it; a second call while it is open opens no other.
    void setUpDialog()
    {
        printToPdf();
        entry(QStringLiteral("&Configurar Impressora"))->trigger();
        StationPrinter &sp = m_printing->impressora();
        // A QPointer turns null when its object is deleted, which is how the wait after reject()
        // sees that the dialog destroys itself once closed.
        QPointer<QPrintDialog> dlg = sp.dialogo();
        QVERIFY(dlg);
        QTRY_VERIFY(dlg->isVisible());
        // The dialog works on the shared printer and not on a copy, so what is accepted in it
        // holds for later prints.
        QCOMPARE(dlg->printer(), &sp.printer());
        QVERIFY(dlg->isModal());
        entry(QStringLiteral("&Configurar Impressora"))->trigger();
        QCOMPARE(m_form->findChildren<QPrintDialog *>().size(), 1);
        dlg->reject();
        QTRY_VERIFY(!dlg);
        // Rejecting the dialog leaves the earlier set-up as it was.
        QCOMPARE(sp.printer().outputFileName(), pdf());
    }

    // "&Visualizar Impressão" shows the report's pages without waiting in
    // the window; one preview at a time.
    void preview()
    {
        auto *a = m_form->findChild<QAction *>(QStringLiteral("mnuVisualizarImpressao"));
        QVERIFY(a);
        QCOMPARE(a->text(), QStringLiteral("&Visualizar Impressão"));
        QCOMPARE(a->parent(), entry(QStringLiteral("&Imprimir"))->menu());
        a->trigger();
        // Found by object name below the form, so the preview has to be the form's child and keep
        // that name; the count of one further down relies on the same parent.
        QPointer<QPrintPreviewDialog> dlg = m_form->findChild<QPrintPreviewDialog *>(QStringLiteral("VisualizarImpressao"));
        QVERIFY(dlg);
        QTRY_VERIFY(dlg->isVisible());
        QVERIFY(dlg->isModal());
        a->trigger();
        QCOMPARE(m_form->findChildren<QPrintPreviewDialog *>().size(), 1);
        dlg->reject();
        QTRY_VERIFY(!dlg);
    }

    // The failure viewer prints on the station's printer.
    void failureViewerUsesTheStationPrinter()
    {
        printToPdf();
        auto *port = new FakeSerialPort(m_clock);
        // Comunicacao takes ownership of the port here, so the raw pointer must not be deleted in
        // the test.
        Comunicacao com(m_form->principal(), std::unique_ptr<SerialPort>(port));
        com.setImpressora(&m_printing->impressora());
        com.ligaJanela(*m_form);
        // Both timers are stopped so that nothing they drive runs while the viewer is printing.
        m_form->principal().Timer1->stop();
        m_form->principal().Timer2->stop();
        QPointer<FrmFalhas> viewer = com.abreFalhas();
        QVERIFY(viewer);
        viewer->Imprimir();
        // pdf() is set only on the printer of m_printing, so a file there proves that the viewer
        // used that one.
        QVERIFY(QFileInfo::exists(pdf()));
        // The viewer is closed while com, which opened it, still exists; com in turn goes before
        // the form, as it is local to the test.
        viewer->close();
    }
};

// Supplies main() with the application object that widgets need before the first Form1 is made.
QTEST_MAIN(TestPrintingForms)
#include "tst_printing_forms.moc"
