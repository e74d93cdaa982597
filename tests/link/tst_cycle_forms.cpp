/*
 * Checks the viewer of the failure log, first by itself and then wired to the main window and the
 * communication. No simulator is needed: the window tests use a fake serial port and a virtual
 * clock that moves only when a test advances it. init() gives each test a new station whose log
 * holds two known lines, and the scripted dialogs answer the messages the forms raise. cleanup()
 * then fails a test that left an expected message unshown. Viewer tests drive the form through its
 * text, tag and printer; window tests record a failure and click the way to the viewer.
 */
#include "link/forms/comunicacao.h"
#include "link/forms/frmfalhas.h"
#include "link/seriallink.h"

#include "core/files.h"
#include "core/forms/form1.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "schedule/scheduler.h"
#include "support/pdfprinter.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// QTest calls init() before and cleanup() after each test function, and once per row for those
// with a _data() function, so rows do not share a station either.
class TestCycleForms : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Forms take the dialogs by reference. They are locals of the test functions, so they are gone
    // before cleanup() resets this.
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    // Usable only between init() and cleanup(), as it reads m_dir.
    QString station() const { return m_dir->filePath(QStringLiteral("estacao")); }

    // The viewer is opened by a click and no pointer comes back, so it is looked up among the
    // application's top-level widgets. Hidden viewers are passed over, and null means that none is
    // open. The caller does not own the result.
    static FrmFalhas *openViewer()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<FrmFalhas *>(w); f && f->isVisible())
                return f;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_dialogs = std::make_unique<ScriptedDialogs>();
        QString error;
        QVERIFY2(Station::create(station(), &error, true), qPrintable(error));
        // The newest line comes first, as in a real log, and the lines are separated by CR LF with
        // none after the last. Several tests compare against exactly these two lines.
        GravaTexto(QDir(station()).filePath(Files::FailureLog),
                   QStringLiteral("05/03/2024 as 14:30:01 - Poço 1: segunda\r\n05/03/2024 as 14:29:00 - Poço 1: primeira"), 0);
        // The tests that build a Form1 pass it no directory, so the station is made the current
        // one.
        QDir::setCurrent(station());
    }
    void cleanup()
    {
        // A failed check returns from cleanup() here; the next init() then replaces both members.
        QVERIFY(m_dialogs->done());
        m_dialogs.reset();
        // Leaves the station before its directory is removed, so that the process does not stand
        // in a deleted one.
        QDir::setCurrent(QDir::tempPath());
        m_dir.reset();
    }

    void viewerShowsTheLogReadOnly()
    {
        FrmFalhas f(station(), *m_dialogs);
        QCOMPARE(f.windowTitle(), QStringLiteral("Ocorrências"));
        auto *text = f.findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
        QVERIFY(text);
        QVERIFY(text->isReadOnly());
        // The CR LF of the file shows up as a single newline in the text box.
        QCOMPARE(text->toPlainText(), QStringLiteral("05/03/2024 as 14:30:01 - Poço 1: segunda\n"
                                                     "05/03/2024 as 14:29:00 - Poço 1: primeira"));
        QVERIFY(f.findChild<QPushButton *>(QStringLiteral("CmdSair")));
    }

    // The open viewer follows the log written in place too; a viewer filled
    // with the alarm log keeps it.
    void viewerFollowsTheLogUnlessShowingAnother_data()
    {
        QTest::addColumn<bool>("alarms");
        QTest::newRow("failure log") << false;
        QTest::newRow("alarm log") << true;
    }
    void viewerFollowsTheLogUnlessShowingAnother()
    {
        QFETCH(bool, alarms);
        FrmFalhas f(station(), *m_dialogs);
        f.show();
        if (alarms) {
            // Text and tag together make this a viewer of the alarm log: the tag is what tells it
            // not to reload the failure log.
            f.Text1()->setPlainText(QStringLiteral("05/03/2024 14:00 alarme"));
            f.setTag(QStringLiteral("Alarmes"));
        }
        const QString before = f.Text1()->toPlainText();
        const QString nova = QStringLiteral("05/03/2024 as 15:00:00 - Poço 1: nova");
        // With 1 as the last argument the line goes after the text already there, hence the
        // expected text of the old content, a newline and the new line.
        GravaTexto(QDir(station()).filePath(Files::FailureLog), nova, 1);
        if (alarms) {
            // That nothing changes cannot be polled for, so the test gives a reload half a second
            // to happen and then compares.
            QTest::qWait(500);
            QCOMPARE(f.Text1()->toPlainText(), before);
        } else {
            // The change of the file reaches the viewer through the event loop, so the comparison
            // is repeated until it holds or times out.
            QTRY_COMPARE(f.Text1()->toPlainText(), before + QLatin1Char('\n') + nova);
        }
    }

    void textBoxFollowsTheWindowSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("box");
        // 100 twips of width and 800 of height at 15 twips per pixel.
        QTest::newRow("900 x 600") << QSize(900, 600) << QSize(894, 547);
        // The fractions are dropped: 100 / 15 = 6.67 takes 6 pixels off the width and 800 / 15 =
        // 53.3 takes 53 off the height, so 300 x 200 leaves 294 x 147.
        QTest::newRow("300 x 200") << QSize(300, 200) << QSize(294, 147);
    }
    void textBoxFollowsTheWindowSize()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, box);
        FrmFalhas f(station(), *m_dialogs);
        f.show();
        f.resize(window);
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // The window system may apply the new size late. The box is only worth comparing once the
        // window really has the size asked for.
        QTRY_COMPARE(f.size(), window);
        QCOMPARE(f.Text1()->size(), box);
    }

    void printsToPdf()
    {
        FrmFalhas f(station(), *m_dialogs);
        const QString pdf = m_dir->filePath(QStringLiteral("falhas.pdf"));
        PdfPrinter printer(pdf);
        f.setImpressora(&printer);
        f.Imprimir();
        QFile out(pdf);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // A lower bound that tells a printed page from a file with hardly more than a header.
        QVERIFY(bytes.size() > 500);
        out.close();

        // The page reads the heading, an empty line, then the log.
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // The checks on the raw file have already run by now; only the comparison of the text is
        // skipped without the tool.
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QProcess p;
        // The final "-" sends the text to standard output, and -layout keeps each printed line on
        // a line of its own.
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QStringList lines;
        for (const QString &l : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
            lines << l.trimmed();
        // Guards the four at() calls below, which must not go past the end of the list.
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(lines.at(0), QStringLiteral("Histórico das Ocorrências de Falhas na comunicação"));
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QStringLiteral("05/03/2024 as 14:30:01 - Poço 1: segunda"));
        QCOMPARE(lines.at(3), QStringLiteral("05/03/2024 as 14:29:00 - Poço 1: primeira"));
    }

    // "Imprimir" with no printer to print on says so and prints nothing.
    void printWithoutAPrinterSaysSo_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("no printer installed") << false;
        QTest::newRow("printer that cannot be used") << true;
    }
    void printWithoutAPrinterSaysSo()
    {
        QFETCH(bool, installed);
        FrmFalhas f(station(), *m_dialogs);
        if (!installed) {
            // A PdfPrinter without a path plays the machine that has no printer.
            PdfPrinter none;
            f.setImpressora(&none);
            m_dialogs->expectMessage(Dialogs::Answer::Ok,
                                     QStringLiteral("Não há impressora instalada; as ocorrências não foram impressas."),
                                     QStringLiteral("Ocorrências"));
            f.Imprimir();
        } else {
            // The subdirectory is never created, so the output file cannot be opened and the
            // printer fails when used.
            const QString pdf = m_dir->filePath(QStringLiteral("nao-existe/falhas.pdf"));
            PdfPrinter printer(pdf);
            f.setImpressora(&printer);
            m_dialogs->expectMessage(Dialogs::Answer::Ok,
                                     QStringLiteral("não pôde ser usada; as ocorrências não foram impressas."),
                                     QStringLiteral("Ocorrências"));
            f.Imprimir();
            QVERIFY(!QFileInfo::exists(pdf));
        }
        QVERIFY(m_dialogs->done());
        // One message and no more, with the warning icon in both cases.
        QCOMPARE(m_dialogs->shown().size(), 1);
        QCOMPARE(m_dialogs->shown().first().icon, Dialogs::Icon::Exclamation);
    }

    // A click on the failure text opens the viewer as the failure picture
    // does; the open viewer shows the failures that come after.
    void failureTextOpensAViewerThatFollowsTheLog()
    {
        VirtualClock clock;
        Form1 form(clock, *m_dialogs);
        form.CarregaPrincipal();
        // Ownership passes to the communication in the next statement.
        auto *port = new FakeSerialPort(clock);
        Comunicacao com(form.principal(), std::unique_ptr<SerialPort>(port));
        com.ligaJanela(form);
        // Stopped after the window is connected, so that no scheduled read adds failures or panel
        // texts of its own.
        form.principal().Timer1->stop();
        form.principal().Timer2->stop();
        form.show();
        // The mouse click further down needs a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        StatusPanels &panels = form.principal().panels();

        // Recording a failure fills the panels and writes the log, so the viewer opened below can
        // already show it.
        com.ciclo().RegistraFalha(QStringLiteral("terceira"));
        auto *texto = form.findChild<QLabel *>(QStringLiteral("Ocorrência"));
        QVERIFY(texto);
        QTRY_VERIFY(texto->isVisible());
        QCOMPARE(texto->text(), QStringLiteral("terceira"));
        QTest::mouseClick(texto, Qt::LeftButton);
        FrmFalhas *viewer = openViewer();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->Text1()->toPlainText().contains(QStringLiteral(": terceira")));
        // As with the picture, both panels are put away.
        QVERIFY(!panels.isVisible(QStringLiteral("FOcorrência")));
        QVERIFY(!panels.isVisible(QStringLiteral("Ocorrência")));
        QVERIFY(panels.text(QStringLiteral("Ocorrência")).isEmpty());

        com.ciclo().RegistraFalha(QStringLiteral("quarta"));
        // The newest failure comes first.
        const auto shown = [viewer]() { return viewer->Text1()->toPlainText(); };
        // Only the first line is looked at, and it is polled because the open viewer picks up the
        // log through the event loop.
        QTRY_VERIFY(shown().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral(": quarta")));
        // A text of n lines has n - 1 newlines, hence the one added. The viewer must show as many
        // lines as the list in memory holds.
        QCOMPARE(shown().count(QLatin1Char('\n')) + 1, int(form.principal().ListOcorrencias.size()));
        viewer->close();
    }

    // Every line of a log longer than a page is printed: the print goes on
    // on new pages.
    void aLongLogPrintsOnSeveralPages()
    {
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << QStringLiteral("05/03/2024 as 14:30:01 - Poço 1: falha %1").arg(i);
        GravaTexto(QDir(station()).filePath(Files::FailureLog), lines.join(QStringLiteral("\r\n")), 0);
        FrmFalhas f(station(), *m_dialogs);
        const QString pdf = m_dir->filePath(QStringLiteral("longo.pdf"));
        PdfPrinter printer(pdf);
        printer.setMargins(10);
        f.setImpressora(&printer);
        f.Imprimir();
        QFile out(pdf);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        // About a hundred lines of 7 points fit on an A4 page.
        int pages = 0;
        // Counts the page objects of the PDF. The lookahead leaves out "/Type /Pages", the nodes
        // of the page tree, which would raise the count. Latin-1 maps each byte to one character,
        // so the binary streams do no harm to the search.
        for (auto m = QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)")).globalMatch(QString::fromLatin1(bytes));
             m.hasNext(); m.next())
            ++pages;
        // 400 lines at about a hundred a page make four pages; the range leaves room for fonts of
        // other heights.
        QVERIFY2(pages >= 3 && pages <= 6, qPrintable(QString::number(pages)));
    }

    void alarmLogPrintsItsOwnWay()
    {
        FrmFalhas f(station(), *m_dialogs);
        int alarmPrints = 0;
        f.setImpressaoAlarmes([&] { ++alarmPrints; });
        // The tag sends Imprimir() to the callback in place of the printer. It holds for one
        // print, as Imprimir() empties it.
        f.setTag(QStringLiteral("Alarmes"));
        const QString pdf = m_dir->filePath(QStringLiteral("alarmes.pdf"));
        PdfPrinter printer(pdf);
        f.setImpressora(&printer);
        f.Imprimir();
        QCOMPARE(alarmPrints, 1);
        QVERIFY(f.tag().isEmpty());
        // The missing file proves that the printer was not touched.
        QVERIFY(!QFileInfo::exists(pdf));
    }

    void mainWindowGetsTheCommunication()
    {
        VirtualClock clock;
        ScriptedDialogs &dialogs = *m_dialogs;
        Form1 form(clock, dialogs);
        form.CarregaPrincipal();
        auto *port = new FakeSerialPort(clock);
        Comunicacao com(form.principal(), std::unique_ptr<SerialPort>(port));
        com.ligaJanela(form);
        // The demo's schedules and requests stay out of this test.
        form.principal().Timer1->stop();
        form.principal().Timer2->stop();
        // The virtual clock starts at 10:00, and 60000 ms later the panel must read 10:01. It does
        // so with Timer1 and Timer2 stopped.
        QCOMPARE(form.principal().panels().text(QStringLiteral("Tmp_Ref")), QStringLiteral("10:00"));
        clock.advance(60000);
        QCOMPARE(form.principal().panels().text(QStringLiteral("Tmp_Ref")), QStringLiteral("10:01"));
        // The captions are the lookup keys, with the "&" of their shortcuts. They go through
        // fromUtf8 because one has an accented letter.
        for (const char *caption : {"&Atualizar Tempos de Varredura", "&Ocorrência de Falhas", "Desconectar &Modem"}) {
            QAction *a = form.menuAction(QString::fromUtf8(caption));
            QVERIFY2(a && a->isEnabled(), caption);
        }
        // The menu entry forces the scheduler to recompute at once.
        com.varredura().ProximaVarredura = QStringLiteral("01/01/2030 00:00");
        // The far date set above would hold the scheduler off for years. The entry has to clear it
        // and set Timer2 to 100 ms.
        form.menuAction(QStringLiteral("&Atualizar Tempos de Varredura"))->trigger();
        QVERIFY(com.varredura().ProximaVarredura.isEmpty());
        QCOMPARE(form.principal().Timer2->interval(), 100);

        // The failure panel opens the viewer.
        com.ciclo().RegistraFalha(QStringLiteral("terceira"));
        // The signal is emitted directly, so the window does not have to be shown for this click.
        form.principal().panels().clicked(QStringLiteral("FOcorrência"));
        FrmFalhas *viewer = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<FrmFalhas *>(w))
                viewer = f;
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QVERIFY(viewer->Text1()->toPlainText().contains(QStringLiteral(": terceira")));
        viewer->close();

        // The bottom bar's buttons.
        auto *ler = form.findChild<QPushButton *>(QStringLiteral("CmdLeQDV"));
        auto *cancelar = form.findChild<QPushButton *>(QStringLiteral("CmdCancel"));
        QVERIFY(ler && cancelar);
        // The read button works on the current page, so there has to be one.
        form.principal().PaginaAtual.moveFirst();
        ler->click();
        QCOMPARE(com.ciclo().List1.size(), 1);
        dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma cancelar?"));
        cancelar->click();
        // Time stands still until the test moves it, so the waits of the cancelled read can only
        // run out here.
        clock.advance(6000);
        QVERIFY(com.ciclo().List1.isEmpty());
        QVERIFY(dialogs.done());

        // A new reading of the general settings reaches the dial prefix.
        QVERIFY(form.principal().banco().exec(QStringLiteral("UPDATE \"Geral\" SET \"IniModem\"=?"), {QStringLiteral("AT&F")}));
        // The update changes the database alone; the link gets the new prefix when the settings
        // are loaded again.
        form.principal().CarregaGeral();
        QCOMPARE(com.link().IniModem, QStringLiteral("AT&F"));
    }

    // The progress line's tooltip names the device the port is open on.
    void progressLineNamesThePortDevice()
    {
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Form1 form(clock, dialogs);
        form.CarregaPrincipal();
        // The raw pointer stays valid after the port is handed over, since the communication lives
        // to the end of the test and keeps it. It is used below to check the port and to make it
        // vanish.
        auto *port = new FakeSerialPort(clock);
        Comunicacao com(form.principal(), std::unique_ptr<SerialPort>(port));
        com.ligaJanela(form);
        form.principal().Timer1->stop();
        form.principal().Timer2->stop();
        auto *progresso = form.findChild<QLabel *>(QStringLiteral("Label4"));
        QVERIFY(progresso);
        QVERIFY(progresso->toolTip().isEmpty());

        QTemporaryDir devices;
        const QString device = devices.filePath(QStringLiteral("ttyUSB9"));
        // The temporary QFile closes at once and leaves an empty file, which is enough to stand
        // for the device behind the COM1 link.
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(device, QDir(station()).filePath(QStringLiteral("COM1"))));
        ConfigPorta config;
        config.Porta = 1;
        config.Parametros = QStringLiteral("9600,N,8,1");
        auto abre = com.link().AbrePorta(config); // a direct line opens without waiting
        QVERIFY(port->isOpen());
        // The tooltip shows the target of the link and not COM1's own path. The canonical form is
        // compared because the temporary directory may itself be reached through a link.
        QCOMPARE(progresso->toolTip(), QStringLiteral("Porta COM1: ") + QFileInfo(device).canonicalFilePath());
        // Losing the device must clear the tooltip just as opening the port filled it.
        port->vanish();
        QVERIFY(progresso->toolTip().isEmpty());
    }
};

QTEST_MAIN(TestCycleForms)
#include "tst_cycle_forms.moc"
