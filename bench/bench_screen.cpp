// The supervision screen on a page of 300 objects (100 labels, 100
// animations, 100 command objects) of one controller with 100 tags and
// display items, drawn offscreen:
//   - showing the page (a page change: the loads, the controls, one paint):
//     at most 100 ms, and at most 2 times the same selects run alone;
//   - the refresh after a reading of the page's controller (the stored
//     block, the side panel, the animation states, the labels, one paint):
//     at most 20 ms;
//   - one tick of the animation timer with the 100 animations running, with
//     its paint: at most 2 ms.
// Each figure is the median of repeated runs in one program run.

#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/store.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "screen/pagequeries.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Objects = 100;

bool makePage(const QString &folder, QString *error)
{
    if (!Station::create(folder, error))
        return false;
    const QDir dir(folder);
    QImage page(800, 600, QImage::Format_RGB32);
    page.fill(QColor(220, 230, 240));
    QImage strip(96, 96, QImage::Format_RGB32);
    strip.fill(QColor(40, 120, 200));
    QImage figure(32, 24, QImage::Format_RGB32);
    figure.fill(QColor(60, 160, 60));
    QImage other(800, 600, QImage::Format_RGB32);
    other.fill(QColor(240, 230, 220));
    if (!page.save(dir.filePath(QStringLiteral("Pagina.png"))) || !other.save(dir.filePath(QStringLiteral("Outra.png"))) || !figure.save(dir.filePath(QStringLiteral("Fig.bmp")), "BMP"))
        return false;
    for (int n = 1; n <= 5; ++n)
        if (!strip.save(dir.filePath(QStringLiteral("An%1.Bmp").arg(n)), "BMP"))
            return false;

    Database db;
    if (!db.open(dir.filePath(Files::ConfigDb)))
        return false;
    bool ok = db.exec(QStringLiteral("BEGIN")) &&
              db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\",\"Localização\",\"Estação\",\"Identificador\",\"Fone\","
                                     "\"QtdVar\",\"QtdPar\",\"DataUL\") VALUES (1,'Estação de teste','B','1','',100,4,"
                                     "'2024-03-05 14:07:00')")) &&
              db.exec(QStringLiteral("INSERT INTO \"VarSettings\" (\"NoQDV\",\"COM\",\"Velocidade\",\"Paridade\",\"Bit\","
                                     "\"StopBit\",\"Echo\",\"Modo\",\"Pulso\") VALUES (1,0,2,0,1,0,0,0,0)")) &&
              db.exec(QStringLiteral("INSERT INTO \"Pagina\" VALUES (1,'Página de 300 objetos',0,1,'Pagina.png')")) &&
              db.exec(QStringLiteral("INSERT INTO \"Pagina\" VALUES (2,'Página sem objetos',1,NULL,'Outra.png')"));
    int no = 0;
    for (int i = 0; ok && i < Objects; ++i) {
        const int tag = i + 1;
        const int x = (i % 10) * 1100;
        const int y = (i / 10) * 800;
        ok = db.exec(QStringLiteral("INSERT INTO \"Tag\" VALUES (?,1,0,?,'')"), {tag, QStringLiteral("Tag %1").arg(tag)}) &&
             db.exec(QStringLiteral("INSERT INTO \"TipoQDV\" VALUES (1,?,0,?,'',0)"), {tag, i}) &&
             // The display item of the tag (on page 2: the side panel is the controller's).
             db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,2,1,?,0)"), {++no, tag}) &&
             db.exec(QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"Unidade\",\"UltimoReg\") "
                                    "VALUES (?,0,' m','1')"),
                     {no}) &&
             db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,1,5,?,0)"), {++no, tag}) &&
             db.exec(QStringLiteral("INSERT INTO \"Labels\" VALUES (?,?,?,900,270,'Arial',8,16777215,0,0,0,0,1,0,1)"),
                     {no, y, x}) &&
             db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,1,3,?,0)"), {++no, tag}) &&
             db.exec(QStringLiteral("INSERT INTO \"Animação\" VALUES (?,?,?,?,0,3,0,0,0,0,0,0,0,1,0,0)"),
                     {no, x + 450, y + 300, i % 5 + 1}) &&
             db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,1,2,?,1)"), {++no, tag}) &&
             db.exec(QStringLiteral("INSERT INTO \"Comando\" VALUES (?,?,?,'5,1,0,0','',?,?,?)"),
                     {no, i % 2, i % 2 ? 4 : 0, i % 2 ? QStringLiteral("Fig.bmp") : QString(), y + 500, x + 700});
    }
    ok = ok && db.exec(QStringLiteral("UPDATE \"Geral\" SET \"Tempoanim\" = 100")) && db.exec(QStringLiteral("COMMIT"));
    if (!ok && error)
        *error = db.lastError();
    return ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the event loop until the page area has painted once more.
void untilPainted(PageArea *area, int before)
{
    QElapsedTimer t;
    t.start();
    while (area->pinturas() == before && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Handles the events the step left (its paints among them).
void flush()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void report(const char *what, double ms, double target)
{
    std::printf("%-58s %8.2f ms   target <= %6.2f ms   %s\n", what, ms, target, ms <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Windows paint as soon as they are told to, not at the platform's next
    // frame (5 ms later offscreen): the figures are the program's own work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    QString error;
    if (!tmp.isValid() || !makePage(tmp.path(), &error)) {
        std::fprintf(stderr, "bench_screen: the station could not be made: %s\n", qPrintable(error));
        return 1;
    }
    QDir::setCurrent(tmp.path());
    SystemClock clock;
    PrintedDialogs dialogs{"bench_screen"};
    Form1 form(clock, dialogs);
    form.CarregaPrincipal();
    Principal &p = form.principal();
    // No timer may interfere with the figures: the animation timer is ticked by hand.
    for (Timer *t : p.timers())
        t->stop();
    Comunicacao com(p, std::make_unique<FakeSerialPort>(clock));
    com.ligaJanela(form);
    SupervisionScreen tela(p, &com);
    tela.ligaJanela(form);
    form.resize(1280, 900);
    form.show();
    QCoreApplication::processEvents();
    PageDisplay &pd = tela.pagina();
    PageArea *area = tela.area();
    std::printf("bench_screen: %zu labels, %zu animations, %zu commands on the page\n", pd.Lab.size() - 1,
                pd.ImgAni.size(), pd.CmdComando.size() + pd.Image1.size());

    // Showing the page, from the empty page.
    std::vector<double> loads;
    for (int r = 0; r < qEnvironmentVariableIntValue("BENCH_REPEAT") + 9; ++r) {
        pd.IrPara(2);
        untilPainted(area, area->pinturas());
        const int before = area->pinturas();
        QElapsedTimer t;
        t.start();
        pd.IrPara(1);
        flush();
        loads.push_back(t.nsecsElapsed() / 1e6);
        if (area->pinturas() == before)
            std::fprintf(stderr, "bench_screen: the page was not painted\n");
    }
    // The same selects alone.
    std::vector<double> queries;
    Database &db = p.banco();
    for (int r = 0; r < 9; ++r) {
        QElapsedTimer t;
        t.start();
        RecordSet a, b, c, d, e;
        a.openQuery(db, PageQueries::Itens, {1});
        b.openQuery(db, PageQueries::Comandos, {1});
        c.openQuery(db, PageQueries::Animacoes, {1});
        d.openQuery(db, PageQueries::Etiquetas, {1});
        e.openQuery(db, QStringLiteral("SELECT \"NoPag\", \"descr\" FROM \"Pagina\""));
        queries.push_back(t.nsecsElapsed() / 1e6);
    }
    // The page display's own loads, without drawing (the window does not
    // hear of them).
    std::vector<double> engine;
    for (int r = 0; r < 9; ++r) {
        pd.IrPara(2);
        flush();
        QElapsedTimer t;
        t.start();
        pd.blockSignals(true);
        pd.IrPara(1);
        pd.blockSignals(false);
        engine.push_back(t.nsecsElapsed() / 1e6);
    }
    pd.IrPara(2);
    pd.IrPara(1);
    flush();
    const double load = median(loads);
    const double alone = median(queries);
    report("page of 300 objects loaded and shown", load, 100);
    report("  against 2 x its selects alone", load, 2 * alone);
    std::printf("  of which the page display's loads %.2f ms, its selects alone %.2f ms\n", median(engine), alone);

    // The refresh after a reading of the page's controller.
    QString block;
    for (int i = 0; i < Objects; ++i)
        block += (i ? QStringLiteral(",") : QString()) + QString::number(i * 1.5);
    std::vector<double> refreshes;
    for (int r = 0; r < 9; ++r) {
        const int before = area->pinturas();
        QElapsedTimer t;
        t.start();
        com.store().GuardaUltimaLeitura(1, 0, block, clock.now());
        pd.CarregaEtiquetas();
        flush();
        (void)before;
        refreshes.push_back(t.nsecsElapsed() / 1e6);
    }
    report("refresh after a reading of that page", median(refreshes), 20);

    // Animation ticks.
    std::vector<double> ticks;
    for (int r = 0; r < 41; ++r) {
        const int before = area->pinturas();
        QElapsedTimer t;
        t.start();
        pd.Timer5_Timer();
        flush();
        (void)before;
        ticks.push_back(t.nsecsElapsed() / 1e6);
    }
    report("one animation tick of 100 running animations", median(ticks), 2);
    return 0;
}
