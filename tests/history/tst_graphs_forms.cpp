#include "history/forms/historico.h"
#include "history/forms/qdvgraf.h"

#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "history/graphs.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/networkclient.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineSeries>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The fixed present of the virtual clock. The samples the tests insert end the evening before, so
// they fall in the month the window opens on.
const QDateTime Agora(QDate(2024, 3, 20), QTime(9, 0));

QString stored(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Builds n registers of equal length, each closed by a slash. The first pair is a constant 40; the
// second runs from 10 to 89 and starts again, so it keeps two digits: i = 79 gives 89 and i = 80
// gives 10. Zero gives an empty array.
QByteArray registers(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "40" + QByteArray::number(10 + i % 80) + "0000000000/";
    return out;
}

// The demo station with its main window, the communication on a fake port
// that answers the history commands as controller 1 does, and the history
// part.
struct Rig
{
    QTemporaryDir tmp;
    QString dir;
    VirtualClock clock{Agora};
    ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
    // Not owned: the Comunicacao takes the port over in the constructor, and this pointer is valid
    // only as long as it lives.
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<Historico> hist;
    std::optional<QCoro::Task<>> mostrar;
    // The memory pointer the fake controller reports. The responder reads it at each request, so a
    // test can change it between two downloads to pretend that registers were written.
    int pointer = 400;

    // Without the demo data the station has no page to chart. The extra SQL goes to the
    // configuration database and has to run before Form1 loads it.
    explicit Rig(bool demo = true, const QString &sql = {})
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        QString error;
        if (!Station::create(dir, &error, demo))
            qFatal("%s", qPrintable(error));
        {
            // The tests give the history they need: none of the demo's.
            Database db;
            // The enclosing block ends this connection before the main window opens the station.
            db.open(QDir(dir).filePath(Files::HistoryDb));
            db.execScript(QStringLiteral("DELETE FROM \"HISTORICO\";\nDELETE FROM \"DATAHIST\";\nDELETE FROM \"GERAL\";\n"));
        }
        if (!sql.isEmpty()) {
            Database db;
            db.open(QDir(dir).filePath(Files::ConfigDb));
            db.execScript(sql);
        }
        QDir::setCurrent(dir);
        form = std::make_unique<Form1>(clock, dialogs);
        form->CarregaPrincipal();
        form->show();
        Principal &p = form->principal();
        // The responder and the SQL helpers all speak for controller 1, so it is made the current
        // one wherever it stands in the demo's list.
        p.ControladorAtual.findFirst([](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == 1; });
        port = new FakeSerialPort(clock);
        // Both replies open with the period and the pointer padded to four digits, here
        // "0010/0400/". The status request is compared first because it also begins with "6,0,";
        // the other branch would add an empty line of registers to its answer. For a download, the
        // count is what remains after four leading characters and three trailing ones: a
        // ten-character request leaves three, enough for "959".
        port->setResponder([this](FakeSerialPort &fp, const QByteArray &w) {
            const QByteArray head = "0010/" + QByteArray::number(pointer).rightJustified(4, '0') + '/';
            if (w == "6,0,0,6\r")
                fp.deliver("\r\n" + head + "\r\n", 50);
            else if (w.startsWith("6,0,"))
                fp.deliver("\r\n" + head + "\r\n" + registers(w.mid(4, w.size() - 7).trimmed().toInt()) + "\r\n", 50);
        });
        com = std::make_unique<Comunicacao>(p, std::unique_ptr<SerialPort>(port));
        hist = std::make_unique<Historico>(p, *com);
        hist->ligaJanela(*form);
    }
    ~Rig()
    {
        // The history part goes first and the form last, since each was built on the next. The
        // current directory then leaves the station folder so that tmp can remove it.
        hist.reset();
        com.reset();
        form.reset();
        QDir::setCurrent(QDir::tempPath());
    }
    // The window is created some time after the menu action, so janela() can still be null while
    // this waits and is tested before its visibility.
    bool abre()
    {
        form->menuAction(QStringLiteral("&Gráficos de Histórico"))->trigger();
        return QTest::qWaitFor([this] { return hist->janela() && hist->janela()->isVisible(); }, 2000);
    }
    QDVGraf *janela() { return hist->janela(); }
    QPushButton *botao(const char *name) { return janela()->findChild<QPushButton *>(QString::fromLatin1(name)); }
    QWidget *painel() { return form->findChild<QWidget *>(QStringLiteral("PainelLateral")); }
    // Controller 1's history: n samples at P 10 up to `ultima`.
    void amostras(int n, const QDateTime &ultima, const QString &registro = QStringLiteral("405060708090"))
    {
        Database db;
        QVERIFY(db.open(QDir(dir).filePath(Files::HistoryDb)));
        for (int i = 0; i < n; ++i)
            QVERIFY(db.exec(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (1, ?)"), {registro}));
        QVERIFY(db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") VALUES (1, ?, 300)"),
                        {stored(ultima)}));
    }
    // Counts controller 1's rows through a connection of its own; -1 means the query gave no
    // result, which differs from an empty table.
    int registros()
    {
        Database db;
        db.open(QDir(dir).filePath(Files::HistoryDb));
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM \"HISTORICO\" WHERE \"NoQDV\"=1"));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace

class TestGraphsForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensOverThePageAndGivesItBack()
    {
        Rig r;
        QVERIFY(r.painel()->isVisible());
        // The task ends when the window is closed, so keeping it in the rig lets the test ask at
        // each stage whether the caller is still waiting.
        r.mostrar.emplace(r.hist->MostraGraficos());
        QVERIFY(QTest::qWaitFor([&] { return r.janela() && r.janela()->isVisible(); }, 2000));
        QDVGraf *w = r.janela();
        QVERIFY(w->isModal());
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        // These are whole-number divisions: the size is 789 by 476, and the offset from the form's
        // corner is 11 and 44.
        QCOMPARE(w->size(), QSize(11835 / 15, 7140 / 15));
        QCOMPARE(w->pos(), r.form->geometry().topLeft() + QPoint(170 / 15, 670 / 15));
        QVERIFY(!r.painel()->isVisible());
        // The chart shows nothing until asked; the controls show the month
        // of the last download and the period.
        QCOMPARE(w->serie()->count(), 0);
        // The month index counts from zero, so 2 is March. The rig emptied DATAHIST, and what is
        // shown agrees with the clock's date.
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("CmbMes"))->currentIndex(), 2);
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("CmbAno"))->currentText(), QStringLiteral("2024"));
        QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("CmbAno"))->count(), 10);
        QCOMPARE(w->grafico()->title(), QStringLiteral("Canal 1"));
        QVERIFY(!r.mostrar->isReady());
        // A script's MOSTRAR meanwhile waits for the same window.
        std::optional<QCoro::Task<>> outro;
        outro.emplace(r.hist->MostraGraficos());
        // That something does not happen cannot be awaited as a condition, so the event loop gets
        // a moment in which a second window could appear.
        QTest::qWait(20);
        QVERIFY(!outro->isReady());
        QCOMPARE(r.janela(), w);
        QTest::keyClick(w, Qt::Key_Escape);
        // One Escape has to release both callers; a task left waiting would block its script for
        // good.
        QVERIFY(QTest::qWaitFor([&] { return r.mostrar->isReady() && outro->isReady(); }, 2000));
        QVERIFY(r.painel()->isVisible());
        QVERIFY(r.dialogs.done());
    }

    void withoutAPageSaysSo()
    {
        Rig r(false);
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Acrescente uma página relacionada a um controlador\r\n"
                                                                    "cadastrado antes de executar este comando."));
        r.form->menuAction(QStringLiteral("&Gráficos de Histórico"))->trigger();
        QVERIFY(QTest::qWaitFor([&] { return r.dialogs.shown().size() == 1; }, 2000));
        QVERIFY(!r.janela());
        QVERIFY(r.dialogs.done());
    }

    void modemCallShownKeepsItClosed()
    {
        Rig r;
        // The panel alone stands for a call in progress; no modem is involved. It must be visible
        // before the menu action, which is when it matters.
        r.form->principal().panels().setVisible(QStringLiteral("FStatusModem"), true);
        r.form->menuAction(QStringLiteral("&Gráficos de Histórico"))->trigger();
        QTest::qWait(50);
        QVERIFY(!r.janela());
    }

    void updateDrawsAndChannelShowsAtOnce()
    {
        Rig r;
        r.amostras(144, QDateTime(QDate(2024, 3, 19), QTime(23, 50)));
        QVERIFY(r.abre());
        QStringList info2;
        // The notice may be gone again by the time click() returns, so each text is collected as
        // the panel changes instead of being read afterwards.
        QObject::connect(&r.form->principal().panels(), &StatusPanels::changed, [&](const QString &key) {
            if (key == QLatin1String("Info2") && r.form->principal().panels().isVisible(key))
                info2 << r.form->principal().panels().text(key);
        });
        r.botao("CmdAtualizaGraficos")->click();
        QVERIFY(info2.contains(QStringLiteral("Atualizando Gráfico. Aguarde!")));
        QVERIFY(r.form->principal().panels().isVisible(QStringLiteral("Info")));
        QLineSeries *s = r.janela()->serie();
        QVERIFY(s->count() > 0);
        QCOMPARE(s->at(s->count() - 1).y(), 0.0); // after the newest record
        bool has40 = false;
        // The sample text "405060708090" holds one pair for each channel, so channel 1 draws at 40
        // and channel 3, further down, at 60. Points at zero surround them, which is why one match
        // is looked for.
        for (const QPointF &p : s->points())
            has40 = has40 || p.y() == 40.0;
        QVERIFY(has40);
        // The axis is in days and its end is exclusive: day 31 of March ends at 32.
        QCOMPARE(r.janela()->visivelInicio(), 1.0);
        QCOMPARE(r.janela()->visivelFim(), 32.0);
        // Channel 3 at once, and stored.
        auto *canal = r.janela()->findChild<QComboBox *>(QStringLiteral("Combo1"));
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the test emits it to reach the window's handler.
        canal->setCurrentIndex(2);
        Q_EMIT canal->activated(2);
        QCOMPARE(r.janela()->grafico()->title(), QStringLiteral("Canal 3"));
        bool has60 = false;
        for (const QPointF &p : s->points())
            has60 = has60 || p.y() == 60.0;
        QVERIFY(has60);
        QCOMPARE(r.hist->graficos().Canal, 2);
        // Zoom around day 19 and back.
        r.janela()->Zoom(0.1, 19.5);
        // A tenth of the 31 days is 3.1, just under the limit.
        QVERIFY(r.janela()->visivelFim() - r.janela()->visivelInicio() < 3.2);
        QTest::keyClick(r.janela(), Qt::Key_Home);
        QCOMPARE(r.janela()->visivelFim(), 32.0);
        QTest::keyClick(r.janela(), Qt::Key_Escape);
    }

    // A month chosen starts on its first day, and the day box says so: the
    // 7-day span chosen next shows the days the box shows. The axis labels
    // the span's own days, and hours when zoomed in.
    void monthChoiceShowsItsFirstDay()
    {
        Rig r;
        r.amostras(144, QDateTime(QDate(2024, 3, 19), QTime(23, 50)));
        QVERIFY(r.abre());
        QDVGraf *w = r.janela();
        auto *dia = w->findChild<QComboBox *>(QStringLiteral("CmbDia"));
        auto *mes = w->findChild<QComboBox *>(QStringLiteral("CmbMes"));
        auto *intervalo = w->findChild<QComboBox *>(QStringLiteral("CmbIntervalo"));
        dia->setFocus();
        QTest::keyClick(dia, Qt::Key_End); // day 31
        QCOMPARE(dia->currentText(), QStringLiteral("31"));
        mes->setFocus();
        QTest::keyClick(mes, Qt::Key_Down); // "Abril"
        QCOMPARE(mes->currentText(), QStringLiteral("Abril"));
        QCOMPARE(dia->currentText(), QStringLiteral("1"));
        intervalo->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(intervalo, Qt::Key_Down);
        QCOMPARE(intervalo->currentText(), QStringLiteral("7 Dias"));
        QCOMPARE(r.hist->graficos().PrimeiroDia, 1);
        QCOMPARE(r.hist->graficos().UltimoDia, 7);
        const auto rotulos = [w]() {
            QStringList out;
            for (QString t : w->eixoX()->categoriesLabels()) {
                t.remove(QRegularExpression(QStringLiteral("<!--\\d+-->")));
                if (!t.isEmpty())
                    out << t;
            }
            return out.join(QLatin1Char(','));
        };
        QCOMPARE(rotulos(), QStringLiteral("1,2,3,4,5,6,7"));
        intervalo->setFocus();
        QTest::keyClick(intervalo, Qt::Key_Home); // "Mensal": April's days, never a 31st
        QCOMPARE(rotulos(), QStringLiteral("1,3,5,7,9,11,13,15,17,19,21,23,25,27,29"));
        w->Zoom(0.02, 10.5); // about fourteen hours around noon of the 10th
        QVERIFY(rotulos().contains(QStringLiteral("12:00")));
        QCOMPARE(w->eixoX()->titleText(), QStringLiteral("10/04/2024"));
        QTest::keyClick(w, Qt::Key_Escape);
    }

    // "Exportar" writes what the chart shows: the span as zoomed, only the
    // periods that have a record (none before the first or after the
    // newest), under a header row naming the channels.
    void exportWritesTheSpanShown_data()
    {
        QTest::addColumn<double>("zoom"); // 0: the whole span
        QTest::newRow("three days") << 0.0;
        QTest::newRow("zoomed around day 19 noon") << 0.1;
    }
    void exportWritesTheSpanShown()
    {
        QFETCH(double, zoom);
        Rig r;
        r.amostras(144, QDateTime(QDate(2024, 3, 19), QTime(23, 50)));
        QVERIFY(r.abre());
        QVERIFY(!r.botao("CmdExportar")->isEnabled());
        r.botao("CmdAtualizaGraficos")->click();
        QVERIFY(r.botao("CmdExportar")->isEnabled());
        r.hist->graficos().NomeGraf[1] = QStringLiteral("Nível \"A\", norte");
        r.janela()->EscolheDia(18);
        r.janela()->EscolheIntervalo(4); // "3 Dias": 18 to 20
        if (zoom > 0)
            r.janela()->Zoom(zoom, 19.5);
        const double x0 = r.janela()->visivelInicio(), x1 = r.janela()->visivelFim();
        // The periods of the records that lie in the part shown.
        QStringList esperadas;
        const QDateTime m0(QDate(2024, 3, 1), QTime(0, 0));
        for (QDateTime t(QDate(2024, 3, 19), QTime(0, 0)); t.date().day() == 19; t = t.addSecs(600)) {
            const double x = 1.0 + m0.secsTo(t) / 86400.0;
            if (x >= x0 - 1e-9 && x <= x1 + 1e-9)
                esperadas << t.toString(QStringLiteral("dd/MM/yyyy,hh:mm")) + QStringLiteral(",40,50,60,70,80,90");
        }
        QVERIFY(!esperadas.isEmpty());
        QCOMPARE(esperadas.size() < 144, zoom > 0);

        const QString arquivo = r.tmp.filePath(QStringLiteral("canal.csv"));
        r.dialogs.expectFile(arquivo, Dialogs::FileMode::Save);
        r.botao("CmdExportar")->click();
        QVERIFY(r.dialogs.done());
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList linhas = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(!linhas.isEmpty());
        QCOMPARE(linhas.takeFirst(),
                 QStringLiteral("Data,Hora,Canal 1,\"Nível \"\"A\"\", norte\",Canal 3,Canal 4,Canal 5,Canal 6"));
        QCOMPARE(linhas, esperadas);
        QTest::keyClick(r.janela(), Qt::Key_Escape);
    }

    // The pointer over the plotting area shows its sample's date and value;
    // a click moves the marker there; the right button asks for a title.
    void readoutMarkerAndTitleWithTheMouse()
    {
        Rig r;
        r.amostras(144, QDateTime(QDate(2024, 3, 19), QTime(23, 50)));
        QVERIFY(r.abre());
        QDVGraf *w = r.janela();
        // A double click on the chart updates it as "Atualiza Gráficos" does.
        QCOMPARE(w->serie()->count(), 0);
        // The plotting area is in the chart's coordinates, while the mouse needs pixels of the
        // viewport: the point goes from the chart to the scene and from there to the view.
        QTest::mouseDClick(w->vista()->viewport(), Qt::LeftButton, {},
                           w->vista()->mapFromScene(w->grafico()->mapToScene(w->grafico()->plotArea().center())));
        QVERIFY(w->serie()->count() > 0);
        w->EscolheDia(18);
        w->EscolheIntervalo(4); // days 18 to 20
        QWidget *vp = w->vista()->viewport();
        // Taken after the span is chosen, so that it belongs to the axis now shown. The span runs
        // from 18 to 21, which puts the centre at 19.5.
        const QRectF area = w->grafico()->plotArea();
        // Half way across: day 19 at noon.
        const QPoint meio = w->vista()->mapFromScene(w->grafico()->mapToScene(area.center()));
        QTest::mouseMove(vp, meio);
        const auto painel = [w](const char *name) { return w->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(painel("Valor"), QStringLiteral("40"));
        // Only the first digit of the hour is compared, because the centre is rounded to a whole
        // pixel and may fall on a sample slightly off noon.
        QVERIFY2(painel("Dia").startsWith(QLatin1String("19/03/2024 1")), qPrintable(painel("Dia")));
        QCOMPARE(vp->cursor().shape(), Qt::CrossCursor);
        auto *marca = vp->findChild<QFrame *>(QStringLiteral("Line1"));
        QVERIFY(!marca->isVisible());
        QTest::mouseClick(vp, Qt::LeftButton, {}, meio);
        QVERIFY(marca->isVisible());
        // One pixel of difference is allowed for rounding.
        QVERIFY(qAbs(marca->x() - meio.x()) <= 1);
        QCOMPARE(w->visivelInicio(), 18.0); // a click changes nothing else
        // A point near the corner lies outside the plotting area: the handler reports false and
        // the cross cursor goes back to an arrow.
        QVERIFY(!w->MoveSobreGrafico(QPointF(2, 2)));
        QCOMPARE(vp->cursor().shape(), Qt::ArrowCursor);
        r.dialogs.expectInput(QStringLiteral("Nível"), QStringLiteral("Entre com um novo título:"));
        QTest::mouseClick(vp, Qt::RightButton, {}, meio);
        QVERIFY(r.dialogs.done());
        QCOMPARE(w->grafico()->title(), QStringLiteral("Nível"));
        QTest::keyClick(w, Qt::Key_Escape);
    }

    void longTitleIsRefused()
    {
        Rig r;
        QVERIFY(r.abre());
        // 51 characters are too many. The refusal ends that call without asking again, so the next
        // title needs a second call.
        r.dialogs.expectInput(QString(51, QLatin1Char('t')), QStringLiteral("Entre com um novo título:"));
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Texto muito longo"));
        r.janela()->TituloGrafico();
        r.dialogs.expectInput(QStringLiteral("Vazão"), QStringLiteral("Entre com um novo título:"));
        r.janela()->TituloGrafico();
        QCOMPARE(r.janela()->grafico()->title(), QStringLiteral("Vazão"));
        QVERIFY(r.dialogs.done());
        QTest::keyClick(r.janela(), Qt::Key_Escape);
    }

    void printsTheWindowToPdf()
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        Rig r;
        r.amostras(144, QDateTime(QDate(2024, 3, 19), QTime(23, 50)));
        QPrinter printer;
        const QString pdf = r.tmp.filePath(QStringLiteral("grafico.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // The printer is handed over before the window opens, so that "CmdImprimir" writes to the
        // PDF instead of a real device.
        r.hist->setPrinter(&printer);
        QVERIFY(r.abre());
        r.botao("CmdAtualizaGraficos")->click();
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        r.botao("CmdImprimir")->click();
        QVERIFY(r.janela()->isVisible());
        // The station's printer is shared: it keeps its orientation.
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        QProcess p;
        p.start(pdftotext, {pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        // The "fi" of "Gráficos" may come out as its ligature.
        // (Titles wider than their place take two lines.)
        const QString text =
            QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0xFB01), QStringLiteral("fi")).simplified();
        // Chart title, instructions, button captions, month and year come from different parts of
        // the window, so finding them all shows that the whole form was printed and as text.
        for (const char *t : {"Canal 1", "INSTRUÇÕES", "Leitura de Registros", "Atualiza Gráficos", "Intervalo de Amostragem",
                              "Março", "2024"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), t);
        // The day labels of a month, every second day.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\b29\\s+31\\b"))));
        QTest::keyClick(r.janela(), Qt::Key_Escape);
    }

    void refusedPrinterSaysSo()
    {
        Rig r;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The folder does not exist, so the print job cannot begin. The window has to survive that
        // and stay open.
        printer.setOutputFileName(QStringLiteral("/nonexistent/folder/grafico.pdf"));
        r.hist->setPrinter(&printer);
        QVERIFY(r.abre());
        r.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Este formulário não pode ser impresso."));
        r.botao("CmdImprimir")->click();
        QVERIFY(r.dialogs.done());
        QVERIFY(r.janela()->isVisible());
        QTest::keyClick(r.janela(), Qt::Key_Escape);
    }

    // "Leitura de Registros" queues the download of the page's controller,
    // waits for it to be performed, and opens the window again in place:
    // MOSTRAR keeps waiting, and the new records chart.
    void readingDownloadsAndReopensInPlace()
    {
        Rig r;
        // This timer lets the cycle take requests from the queue. It runs on the virtual clock, so
        // the request stays queued until the test advances the time.
        r.form->principal().Timer1->start(500);
        r.mostrar.emplace(r.hist->MostraGraficos());
        QVERIFY(QTest::qWaitFor([&] { return r.janela() && r.janela()->isVisible(); }, 2000));
        // A guarded pointer becomes null if the window is deleted, so the later comparison with
        // janela() proves that the same window came back and not a new one.
        QPointer<QDVGraf> w = r.janela();
        r.botao("CmdLeitura")->click();
        Ciclo &c = r.com->ciclo();
        QCOMPARE(c.List1.size(), 1);
        QVERIFY(c.List1.first().contains(QStringLiteral("\"Le_Hist\"")));
        // The window shrinks to 643 pixels while it reads, and its return to 789 is the sign
        // awaited below.
        QCOMPARE(w->width(), 9650 / 15);
        QVERIFY(r.painel()->isVisible());
        // A second click meanwhile is ignored.
        r.botao("CmdLeitura")->click();
        QCOMPARE(c.List1.size(), 1);
        // The controller was never downloaded: its whole memory comes.
        QVERIFY(r.clock.advanceUntil([&] { return w->width() == 11835 / 15; }, 600000));
        QCOMPARE(r.registros(), 959);
        QVERIFY(!r.hist->graficos().Ocupado);
        QVERIFY(!r.painel()->isVisible());
        QCOMPARE(r.janela(), w.data());
        QVERIFY(!r.mostrar->isReady());
        QCOMPARE(r.hist->graficos().Periodo, 10);
        r.botao("CmdAtualizaGraficos")->click();
        QVERIFY(w->serie()->count() > 0);
        // The next reading brings only what was written since.
        r.pointer = 412;
        r.botao("CmdLeitura")->click();
        QVERIFY(r.clock.advanceUntil([&] { return !r.hist->graficos().Ocupado; }, 600000));
        QCOMPARE(r.registros(), 959 + 12);
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return r.mostrar->isReady(); }, 2000));
        QVERIFY(r.dialogs.done());
    }

    void viewedArchiveOffersToReturn_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void viewedArchiveOffersToReturn()
    {
        QFETCH(bool, yes);
        Rig r;
        const QString mdb = QDir(r.dir).filePath(Files::HistoryDb);
        const QString bki = QDir(r.dir).filePath(Files::HistoryArchiveMark);
        // The presence of this second file marks the history as an archive being viewed, with the
        // current history set aside in it. The row added only there tells the two apart
        // afterwards.
        QVERIFY(QFile::copy(mdb, bki));
        {
            Database db;
            QVERIFY(db.open(bki));
            QVERIFY(db.exec(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (1, 'atual')")));
        }
        // While an archive is viewed, new records belong in the file set aside.
        QCOMPARE(r.hist->arquivoGravacao(), bki);
        QVERIFY(r.abre());
        r.dialogs.expectMessage(yes ? Dialogs::Answer::Yes : Dialogs::Answer::No,
                                QStringLiteral("Este arquivo de histórico é somente de\r\nvisualização e não pode ser "
                                               "atualizado!\r\n\r\nVoltar ao histórico atual?"));
        r.botao("CmdLeitura")->click();
        QVERIFY(QTest::qWaitFor([&] { return r.dialogs.shown().size() == 1; }, 2000));
        QVERIFY(r.com->ciclo().List1.isEmpty());
        QCOMPARE(QFile::exists(bki), !yes);
        // After Yes the set-aside file is back under the history's name, so its one row is found
        // and the mark is gone. After No both files stay as they were and the viewed one is still
        // empty.
        QCOMPARE(r.registros(), yes ? 1 : 0);
        if (yes)
            QVERIFY(QTest::qWaitFor([&] { return !r.janela(); }, 2000));
        else
            r.botao("CmdVoltar")->click();
        QVERIFY(QTest::qWaitFor([&] { return !r.janela(); }, 2000));
        QVERIFY(r.painel()->isVisible());
        QVERIFY(r.dialogs.done());
    }

    void networkIsRefused_data()
    {
        QTest::addColumn<bool>("client");
        QTest::newRow("controller through the network (COM 4)") << false;
        QTest::newRow("network client station") << true;
    }
    void networkIsRefused()
    {
        QFETCH(bool, client);
        struct Cliente final : NetworkClient
        {
            bool ModoCliente() const override { return true; }
        } cliente;
        // The two rows reach the same refusal by different ways: one through the controller's port
        // setting, the other through a client object that reports client mode while the port
        // setting stays as it was.
        Rig r(true, client ? QString() : QStringLiteral("UPDATE \"VarSettings\" SET \"COM\"=4 WHERE \"NoQDV\"=1;\n"));
        if (client)
            r.com->setRede(&cliente);
        QVERIFY(r.abre());
        r.dialogs.expectMessage(Dialogs::Answer::Ok,
                                QStringLiteral("Esta função só é permitida com a configuração da\r\nserial em modo "
                                               "\"Local\" ou \"Modem\" e não via rede!"));
        r.botao("CmdLeitura")->click();
        QVERIFY(QTest::qWaitFor([&] { return r.dialogs.shown().size() == 1; }, 2000));
        QVERIFY(r.com->ciclo().List1.isEmpty());
        // The width is still 789: the refusal comes before the window shrinks for a reading.
        QCOMPARE(r.janela()->width(), 11835 / 15);
        QVERIFY(r.dialogs.done());
        QTest::keyClick(r.janela(), Qt::Key_Escape);
        // The client was declared after the rig and is destroyed before it, so the communication
        // must let go of it first.
        r.com->setRede(nullptr);
    }
};

QTEST_MAIN(TestGraphsForms)
#include "tst_graphs_forms.moc"
