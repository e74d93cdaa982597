// The page editing mode on a page of 300 objects (100 labels, 100
// animations with their own strips, 100 figure commands with their own
// pictures), offscreen:
//   - "&Remover Página": at most 1.5 times the same deletes and file
//     removals run alone;
//   - one pointer move of a dragged label: at most 2 times moving the
//     widget alone (no query per move).
// Each figure is the median of repeated runs in one program run.

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Answers Yes to the removal question; prints anything else.
class YesDialogs final : public Dialogs
{
public:
    Answer message(const QString &text, Buttons, Icon, const QString &) override
    {
        if (!text.startsWith(QLatin1String("Confirma remover")))
            std::fprintf(stderr, "bench_pageediting: %s\n", qPrintable(text));
        return Answer::Yes;
    }
    // Input and file requests return empty at once, so no dialog can hold up a timed run.
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return {}; }
};

// The count of each kind, so the page holds three times as many objects.
constexpr int Objects = 100;

// Sorts its own copy, so the caller's runs keep their order. Nine runs give the element at index 4
// and five the one at index 2; an even count would give the upper of the middle two. v must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Only prints the verdict: a figure over its limit does not change the exit code.
void report(const char *what, double ms, double limit)
{
    std::printf("bench_pageediting: %-58s %8.3f ms (limit %.3f) %s\n", what, ms, limit, ms <= limit ? "ok" : "OVER");
}

// Page 1 with its 300 objects and 200 files; page 2 stays.
bool fillPage(Database &db, const QDir &dir)
{
    QImage strip(64, 64, QImage::Format_RGB32);
    strip.fill(QColor(40, 120, 200));
    QImage figure(16, 16, QImage::Format_RGB32);
    figure.fill(QColor(60, 160, 60));
    for (int i = 1; i <= Objects; ++i)
        if (!strip.save(dir.filePath(QStringLiteral("An%1.Bmp").arg(i)), "BMP") ||
            !figure.save(dir.filePath(QStringLiteral("Cm%1.bmp").arg(i)), "BMP"))
            return false;
    // One transaction for all the rows, so the inserts are not committed one by one. A failed
    // insert returns false with the transaction still open, and the callers then end the program.
    bool ok = db.exec(QStringLiteral("BEGIN")) &&
              db.exec(QStringLiteral("INSERT OR REPLACE INTO \"Pagina\" VALUES (1,'Página',0,1,'')"));
    for (int i = 0; ok && i < Objects; ++i) {
        // Separate number ranges (1000 to 1099, 2000 to 2099, 3000 to 3099) keep the NoObjeto of
        // the three kinds apart.
        const int l = 1000 + i, a = 2000 + i, c = 3000 + i;
        // The && chain stops at the first failed insert, and the loop with it. Labels stand 20 to
        // a column: i = 45 gives Top 300 x 5 = 1500 and Left 1000 x 2 = 2000. The bmp values use i
        // + 1 because the files are numbered from 1.
        ok = db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,1,5,1,0)"), {l}) &&
             db.exec(QStringLiteral("INSERT INTO \"Labels\" (\"NoObjeto\",\"Top\",\"Left\",\"Altura\",\"Largura\") VALUES (?,?,?,900,255)"),
                     {l, 300 * (i % 20), 1000 * (i / 20)}) &&
             db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,1,3,1,0)"), {a}) &&
             db.exec(QStringLiteral("INSERT INTO \"Animação\" (\"NoObjeto\",\"X\",\"Y\",\"bmp\",\"Tipo\",\"Cond\") VALUES (?,?,?,?,0,3)"),
                     {a, 150 * i, 6000, i + 1}) &&
             db.exec(QStringLiteral("INSERT INTO \"Objeto\" VALUES (?,1,2,0,1)"), {c}) &&
             db.exec(QStringLiteral("INSERT INTO \"Comando\" VALUES (?,1,0,'1,2,0,0','',?,?,7000)"),
                     {c, QStringLiteral("Cm%1.bmp").arg(i + 1), 150 * i});
    }
    return ok && db.exec(QStringLiteral("COMMIT"));
}

void flush()
{
    // Several passes, since handling one event can post another.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    QString error;
    if (!tmp.isValid() || !Station::create(tmp.path(), &error)) {
        std::fprintf(stderr, "bench_pageediting: the station could not be made: %s\n", qPrintable(error));
        return 1;
    }
    const QDir dir(tmp.path());
    {
        Database db;
        if (!db.open(dir.filePath(Files::ConfigDb)) ||
            !db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\",\"Localização\",\"Estação\",\"Identificador\",\"QtdVar\","
                                    "\"QtdPar\") VALUES (1,'Estação','B','1',4,4)")) ||
            !db.exec(QStringLiteral("INSERT INTO \"Tag\" VALUES (1,1,0,'Nível','')")) ||
            !db.exec(QStringLiteral("INSERT INTO \"Pagina\" VALUES (2,'Outra',1,NULL,'')")) || !fillPage(db, dir)) {
            std::fprintf(stderr, "bench_pageediting: the page could not be made\n");
            return 1;
        }
    }
    // Form1 is given no folder, so the station is made the current directory before the form
    // loads.
    QDir::setCurrent(tmp.path());
    SystemClock clock;
    YesDialogs dialogs;
    Form1 form(clock, dialogs);
    form.CarregaPrincipal();
    Principal &p = form.principal();
    // Stopped so that no periodic work falls into the timed stretches.
    for (Timer *t : p.timers())
        t->stop();
    Comunicacao com(p, std::make_unique<FakeSerialPort>(clock));
    com.ligaJanela(form);
    SupervisionScreen tela(p, &com);
    tela.ligaJanela(form);
    form.resize(1280, 900);
    form.show();
    flush();
    PageDisplay &pd = tela.pagina();
    PageEditing &ed = tela.edicao();
    // The refills and the bare deletes use the program's own database object, so both sides of the
    // comparison work on the same connection.
    Database &db = p.banco();
    {
        auto t = ed.AlternaModo();
    }

    // One pointer move of a dragged label, against moving it alone.
    pd.IrPara(1);
    flush();
    ed.IniciaMover(PageDisplay::Rotulo);
    // Found by object name, so the page must already be shown. The result is null when the label
    // is missing.
    QWidget *lab = form.findChild<QWidget *>(QStringLiteral("Lab(1)"));
    QWidget *area = tela.area();
    if (!lab) {
        std::fprintf(stderr, "bench_pageediting: no label on the page\n");
        return 1;
    }
    // Takes a point in the area's coordinates. The label moves under the pointer, so its local
    // position is worked out anew for each event: with the label at (100, 50), area point (300,
    // 300) becomes (200, 250). sendEvent returns only after the handler has run, so its cost falls
    // within the timing.
    const auto send = [&](QEvent::Type type, const QPoint &inArea, Qt::MouseButton b, Qt::MouseButtons bs) {
        const QPoint global = area->mapToGlobal(inArea);
        QMouseEvent e(type, lab->mapFromGlobal(global), global, b, bs, Qt::NoModifier);
        QCoreApplication::sendEvent(lab, &e);
    };
    std::vector<double> drags, moves;
    for (int r = 0; r < 9; ++r) {
        // Pressed 2 pixels inside the label's corner to begin the drag. The press and the release
        // stay outside the timed part.
        send(QEvent::MouseButtonPress, lab->pos() + QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < 200; ++k)
            send(QEvent::MouseMove, QPoint(300 + k % 50, 300 + k % 40), Qt::NoButton, Qt::LeftButton);
        // One move is too short to time well, so 200 are timed together: 4,000,000 ns in all would
        // be 0.02 ms a move.
        drags.push_back(t.nsecsElapsed() / 1e6 / 200);
        send(QEvent::MouseButtonRelease, QPoint(300, 300), Qt::LeftButton, Qt::NoButton);
        flush();
        // Looked up again because the drop may have rebuilt the page's widgets, which would leave
        // the old pointer dangling.
        lab = form.findChild<QWidget *>(QStringLiteral("Lab(1)"));
        QElapsedTimer u;
        u.start();
        // The same 200 target points as in the drag, with no event and no editing code involved.
        for (int k = 0; k < 200; ++k)
            lab->move(300 + k % 50, 300 + k % 40);
        moves.push_back(u.nsecsElapsed() / 1e6 / 200);
    }
    // Ends the moving of objects before the removal runs use the page.
    ed.EncerraMoverTodos();
    report("one pointer move of a dragged label", median(drags), 2 * median(moves));

    // "&Remover Página" against its deletes and file removals alone.
    std::vector<double> removals, alone;
    // Each round removes the page twice, once through the editor and once with bare SQL and file
    // calls, and refills it after each, so both start from the same rows and files.
    for (int r = 0; r < 5; ++r) {
        pd.IrPara(1);
        flush();
        QElapsedTimer t;
        t.start();
        // With BENCH_QUIET set, the display's signals are blocked during the removal, which leaves
        // the work of its listeners out of the figure.
        if (qEnvironmentVariableIsSet("BENCH_QUIET"))
            pd.blockSignals(true);
        // The time includes the confirmation question, which YesDialogs answers at once.
        ed.RemoverPagina();
        removals.push_back(t.nsecsElapsed() / 1e6);
        pd.blockSignals(false);
        flush();
        if (!fillPage(db, dir))
            return 1;
        // The rows were put back by direct SQL, so the page recordset is reopened to pick them up.
        p.PaginaAtual.reopen();
        QElapsedTimer u;
        u.start();
        db.exec(QStringLiteral("BEGIN"));
        // These tables are cleared before Objeto because the subquery finds their rows through it.
        // With Objeto emptied first it would match nothing and their rows would stay behind.
        for (const char *table : {"VarPar", "Comando", "Animação", "Labels"})
            db.exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"NoObjeto\" IN (SELECT \"NoObjeto\" FROM \"Objeto\" WHERE \"NoPagina\" = 1)")
                        .arg(QString::fromUtf8(table)));
        db.exec(QStringLiteral("DELETE FROM \"Objeto\" WHERE \"NoPagina\" = 1"));
        db.exec(QStringLiteral("DELETE FROM \"Pagina\" WHERE \"NoPag\" = 1"));
        db.exec(QStringLiteral("COMMIT"));
        // The files go after the commit, 200 in all, and count in the baseline just as they do in
        // the editor's removal.
        for (int i = 1; i <= Objects; ++i) {
            QFile::remove(dir.filePath(QStringLiteral("An%1.Bmp").arg(i)));
            QFile::remove(dir.filePath(QStringLiteral("Cm%1.bmp").arg(i)));
        }
        alone.push_back(u.nsecsElapsed() / 1e6);
        if (!fillPage(db, dir))
            return 1;
        // Leaves the recordset in step with the refilled page for the next round's IrPara(1).
        p.PaginaAtual.reopen();
    }
    report("\"&Remover Página\" of 300 objects with their files", median(removals), 1.5 * median(alone));
    return 0;
}
