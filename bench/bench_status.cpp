// Controller status window benchmark: 200 controllers in the window "Estado
// dos Controladores", shown offscreen and sorted by the last reading; one
// reading (or failure) of a random controller is told to the status and the
// window, tall enough to show every row, repaints what changed. The time of that update, its repaint
// included, is measured over 2,000 outcomes; so is the re-sort that follows
// within a second (once for all the updates of that second).
// Target: an update costs at most 1 ms (median; the slowest is printed too).
// The re-sort is printed with a repaint of all 200 rows (a window of usual
// size shows about 25).

#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/station.h"
#include "link/controllerstatus.h"
#include "link/forms/frmestado.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Controladores = 200;
constexpr int Atualizacoes = 2000;

bool fazEstacao(const QString &dir, QString *error)
{
    if (!Station::create(dir, error))
        return false;
    Database db;
    if (!db.open(QDir(dir).filePath(Files::ConfigDb)))
        return false;
    db.exec(QStringLiteral("BEGIN"));
    for (int i = 1; i <= Controladores; ++i) {
        db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Fone\") VALUES (?, ?, ?)"),
                {i, QStringLiteral("Estação %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("555%1").arg(i)});
        db.exec(QStringLiteral("INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (?, ?, ?)"),
                {i, i % 4, i % 3 == 0 ? 1 : 0});
        db.exec(QStringLiteral("INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\", \"Dom\", \"Seg\", \"Ter\", "
                               "\"Qua\", \"Qui\", \"Sex\", \"Sab\") VALUES (?, 1, ?, 1, 1, 1, 1, 1, 1, 1)"),
                {i, i % 6});
    }
    return db.exec(QStringLiteral("COMMIT"));
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("estacao"));
    QString error;
    if (!fazEstacao(dir, &error)) {
        std::fprintf(stderr, "bench_status: %s\n", qPrintable(error));
        return 1;
    }
    SystemClock clock;
    ControllerStatus status(clock);
    {
        Database db;
        if (!db.open(QDir(dir).filePath(Files::ConfigDb)))
            return 1;
        status.carrega(db, QString(), {});
    }
    FrmEstado w(status, clock);
    // Tall enough for every row to be on screen: each update repaints.
    w.resize(1400, Controladores * w.grade()->verticalHeader()->defaultSectionSize() + 200);
    w.show();
    // Sorted by the last reading, newest first: every reading moves a row.
    w.grade()->sortByColumn(ControllerStatusModel::UltimaLeitura, Qt::DescendingOrder);
    QApplication::processEvents();
    const int visiveis = w.grade()->rowAt(w.grade()->viewport()->height() - 1) + 1;

    QRandomGenerator rng(7);
    std::vector<double> ms;
    std::vector<double> reordena;
    ms.reserve(Atualizacoes);
    for (int i = 0; i < Atualizacoes; ++i) {
        const int no = 1 + int(rng.bounded(Controladores));
        QElapsedTimer t;
        t.start();
        if (i % 5 == 4)
            status.registraFalha(no, QStringLiteral("Não foi possível ler as variáveis. O QDV não está respondendo aos comandos."),
                                 clock.now());
        else
            status.registraLeitura(no, clock.now());
        QApplication::processEvents();
        QApplication::processEvents();
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (i % 10 == 9) {
            // A second's worth of outcomes: the rows are sorted again.
            QElapsedTimer r;
            r.start();
            w.reordena();
            QApplication::processEvents();
            // Everything on screen again, whatever the view chose to redraw.
            w.grade()->viewport()->repaint();
            reordena.push_back(r.nsecsElapsed() / 1e6);
        }
    }
    const double med = mediana(ms);
    std::printf("bench_status: status window, %d controllers, update after a reading or failure (repaint "
                "included): median %.3f ms, slowest %.3f ms over %d updates (target: at most 1 ms) %s; "
                "re-sort with its repaint (at most once a second): median %.3f ms; %d rows on screen\n",
                Controladores, med, *std::max_element(ms.begin(), ms.end()), Atualizacoes, med <= 1.0 ? "OK" : "MISSED",
                mediana(reordena), visiveis <= 0 ? Controladores : visiveis);
    return 0;
}
