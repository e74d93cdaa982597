// The pictures of the operator's guide (docs/guia.md), made offscreen from
// the demo station with the simulator on its COM1, so they show the program
// as it is. They go to $VTX_SCREENSHOTS when set (./run screenshots: docs/img;
// ./run package: the build's copy of the guide), otherwise to
// build/screenshots, where only their making is checked.
//
// The window is put together as app/main.cpp does it (WholeProgram).

#include "app/station/programa.h"
#include "core/forms/form1.h"
#include "core/forms/translations.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/frmocorrencias.h"
#include "screen/forms/ocorrencias.h"
#include "support/scripteddialogs.h"
#include "support/wholeprogram.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>


namespace {

// A picture shows something: not one flat colour.
int colours(const QImage &img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}

} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT

    QString m_out;
    WholeProgram m_program;
    Form1 *m_window = nullptr;
    Programa *m_programa = nullptr;

    Ciclo &ciclo() { return m_programa->comunicacao().ciclo(); }

    void save(const QImage &img, const QString &name)
    {
        QVERIFY2(colours(img) > 20, qPrintable(name + QStringLiteral(" is blank")));
        const QString path = QDir(m_out).filePath(name);
        QVERIFY2(img.save(path, "PNG"), qPrintable(path));
    }

    // Reads the page's controller and waits for that request to end (the
    // demo's scan schedule may queue others meanwhile).
    void readPage()
    {
        ciclo().CmdLeQDV_Click();
        QVERIFY(QTest::qWaitFor([&] { return !ciclo().Label7.isEmpty(); }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return ciclo().Label7.isEmpty(); }, 60000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_out = qEnvironmentVariable("VTX_SCREENSHOTS", QStringLiteral(VTX_BUILD_DIR "/screenshots"));
        QVERIFY(QDir().mkpath(m_out));
        installQtTranslations();

        QString error;
        QVERIFY2(m_program.makeStation(&error), qPrintable(error));
        QVERIFY(m_program.startSimulator());
        QVERIFY(m_program.start());
        m_window = &m_program.window();
        m_programa = &m_program.programa();
    }

    void cleanupTestCase()
    {
        m_program.stop();
    }

    // The first page after a reading of its controller.
    void mainWindow()
    {
        readPage();
        QTest::qWait(600); // an animation frame and the refreshed labels
        save(m_window->grab().toImage(), QStringLiteral("janela-principal.png"));
    }

    // The next page (F12), read with the reservoir's level above its high
    // alarm.
    void nextPage()
    {
        QAction *next = m_window->menuAction(QStringLiteral("&Avançar uma Página"));
        QVERIFY(next && next->isEnabled());
        const QString before = m_window->windowTitle() + m_window->principal().PaginaAtual.text(QStringLiteral("descr"));
        next->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] { return m_window->windowTitle() + m_window->principal().PaginaAtual.text(QStringLiteral("descr")) != before; },
            5000));
        m_program.simulator().write("set C var 1 fixed 91\n");
        readPage();
        QTest::qWait(600);
        save(m_window->grab().toImage(), QStringLiteral("reservatorio.png"));
    }

    // The window "Histórico de Ocorrências", opened from the alarm indicator,
    // with the reservoir's alarm.
    void occurrenceWindow()
    {
        QCoro::Task<> opening = m_programa->ocorrencias().AbreOcorrencias();
        FrmOcorrencias *dlg = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<FrmOcorrencias *>(w); d && d->isVisible())
                        dlg = d;
                return dlg != nullptr;
            },
            5000));
        QTest::qWait(300);
        save(dlg->grab().toImage(), QStringLiteral("ocorrencias.png"));
        dlg->close();
        QVERIFY(QTest::qWaitFor([&] { return opening.isReady(); }, 5000));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
