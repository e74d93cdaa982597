// The controller history: a month at one minute loaded and drawn among a
// year of three controllers' registers, against the raw query of its rows;
// a zoom step of the chart against a 16.7 ms frame; storing a download
// after a 30-day gap at one minute, against a raw insert of its rows; and
// the download of the whole history memory over a pseudo-terminal to the
// controller simulator at 9600 bit/s, against the protocol's minimum.

#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/station.h"
#include "core/statuspanels.h"
#include "history/forms/qdvgraf.h"
#include "history/graphs.h"
#include "link/cyclesink.h"
#include "link/historydownload.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/serialportqt.h"

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const int Speed = 9600;
const QDateTime Inicio(QDate(2023, 1, 1), QTime(0, 0));
// 525600 registers per controller; 2023 has 365 days, so they end with the year.
const int MinutosAno = 365 * 1440;

// Takes a copy, so the caller's order is kept. The list must not be empty. Seven values give the
// fourth smallest; an even count gives the upper of the two middle ones, so 40 values give the
// 21st.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

// Two digits from 01 to 99, never 00. The value changes every 7 registers and the channels are 13
// apart: i = 700, c = 2 gives (100 + 26) % 99 + 1 = 28.
QString registro(int i, int c)
{
    const int v = (i / 7 + c * 13) % 99 + 1;
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

// A year of registers at one minute for controllers 1 to 3, interleaved as
// downloads of a day each would leave them.
bool anoDeHistorico(const QString &path)
{
    // The file is kept between runs and accepted when it holds 3 x 525600 = 1576800 registers;
    // otherwise it is removed and made again. Only the count is compared, so after a change to
    // registro or to the loop below the old file must be deleted by hand.
    if (QFileInfo::exists(path)) {
        Database db;
        if (db.open(path)) {
            QSqlQuery q(db.connection());
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM \"HISTORICO\"")) && q.next() &&
                q.value(0).toInt() == 3 * MinutosAno)
                return true;
        }
        QFile::remove(path);
    }
    std::printf("  generating a year of three controllers' history in %s...\n", qPrintable(path));
    QString error;
    if (!Station::createDatabase(path, QStringLiteral("vtrhst"), &error))
        return false;
    Database db;
    if (!db.open(path))
        return false;
    QSqlDatabase c = db.connection();
    // One transaction for the whole year: a commit per row would be far slower, and a run that
    // stops halfway leaves no partial set of registers for the count above to meet.
    c.transaction();
    QSqlQuery q(c);
    q.prepare(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (?, ?)"));
    // The rows go in as day 0 of controllers 1, 2 and 3, then day 1 of each, so one controller's
    // month lies in blocks of 1440 rows between the others' blocks.
    for (int dia = 0; dia < 365; ++dia)
        for (int no = 1; no <= 3; ++no)
            for (int m = 0; m < 1440; ++m) {
                const int i = dia * 1440 + m;
                QString r;
                for (int ch = 0; ch < 6; ++ch)
                    r += registro(i + no, ch);
                // By now r holds 12 characters, two for each of the six channels. Adding the
                // controller number to the index shifts its series against the others.
                q.bindValue(0, no);
                q.bindValue(1, r);
                if (!q.exec())
                    return false;
            }
    // The last register's time, one minute before the year ends: 2023-12-31 23:59:00.
    const QString ultima = Inicio.addSecs(qint64(MinutosAno - 1) * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (int no = 1; no <= 3; ++no) {
        db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") VALUES (?, ?, 500)"),
                {no, ultima});
        db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\", \"NoGraf\") VALUES (?, 1, 0)"), {no});
    }
    return c.commit();
}

// A clock that stays at the end of the generated year.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(Clock &real, QDateTime at) : m_real(real), m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    // Only the date and time stand still. Elapsed time and timers come from the real clock, which
    // must outlive this object, so waits still end.
    qint64 steadyMs() const override { return m_real.steadyMs(); }
    std::unique_ptr<Timer> createTimer(QObject *parent) override { return m_real.createTimer(parent); }
    void callAfter(int ms, QObject *context, std::function<void()> fn) override { m_real.callAfter(ms, context, fn); }

private:
    Clock &m_real;
    QDateTime m_at;
};

bool monthAndZoom(const QString &dataDir)
{
    const QString path = QDir(dataDir).filePath(QStringLiteral("history-year.db"));
    if (!anoDeHistorico(path)) {
        std::fprintf(stderr, "bench_history: the history could not be generated\n");
        return false;
    }
    SystemClock real;
    // Midnight of 2024-01-01, one minute after the last generated register.
    FixedClock clock(real, Inicio.addSecs(qint64(MinutosAno) * 60));
    PrintedDialogs dialogs{"bench_history"};
    HistoryGraph graph(clock, path);
    QDVGraf w(graph, dialogs, semCiclo());
    w.show();
    // Lets the window handle its pending show and layout events before anything is timed.
    QApplication::processEvents();

    // July: 31 days, 44640 registers of controller 2, half a year into its records.
    const int offset = (31 + 28 + 31 + 30 + 31 + 30) * 1440;
    std::vector<double> raw, full;
    // The raw query and the full load alternate within each round, so both meet similar file cache
    // conditions, and the median keeps a slow first round from deciding the result.
    for (int round = 0; round < 7; ++round) {
        {
            Database db;
            db.open(path);
            QElapsedTimer t;
            t.start();
            QSqlQuery q(db.connection());
            // Spares the query the caching of rows already read, which would slow the baseline.
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT \"Registro\" FROM \"HISTORICO\" WHERE \"NoQDV\"=? ORDER BY \"NoHistorico\" "
                                     "LIMIT ? OFFSET ?"));
            q.addBindValue(2);
            q.addBindValue(44640);
            // Skips the 181 days before July, 181 x 1440 = 260640 registers of this controller.
            q.addBindValue(offset);
            q.exec();
            qint64 n = 0;
            // Fetching each text makes the baseline pay for reading the data; the total must be
            // 44640 x 12 = 535680 characters.
            while (q.next())
                n += q.value(0).toString().size();
            raw.push_back(ms(t));
            if (n != 44640 * 12)
                std::fprintf(stderr, "bench_history: the raw query read %lld characters\n", n);
        }
        QElapsedTimer t;
        t.start();
        graph.Abre(2);
        w.Carrega();
        w.EscolheMes(7);
        // repaint draws before it returns. With update the drawing would wait for the event loop
        // and fall outside the measured time.
        w.vista()->viewport()->repaint();
        full.push_back(ms(t));
    }
    const double rawMs = median(raw), loadMs = median(full);
    // The tighter limit counts: a raw query of 30 ms allows 60 ms, while one of 70 ms allows 100
    // ms, not 140. The point count shows that the whole of July was loaded.
    const bool monthOk = graph.Pontos == 44640 && loadMs <= 100.0 && loadMs <= 2.0 * rawMs;
    std::printf("bench_history: a month at one minute (44640 registers among a year of three controllers')\n");
    std::printf("  raw query of its rows: %.1f ms (median of 7)\n", rawMs);
    std::printf("  load and draw: %.1f ms (median of 7), %.2fx the raw query (targets <= 100 ms, <= 2x)\n", loadMs,
                loadMs / rawMs);

    // Zoom steps in to about an hour and out again, each drawn.
    std::vector<double> steps;
    // Twenty steps by 0.7 and twenty by its inverse, so the factors cancel out over the loop.
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        w.Zoom(i < 20 ? 0.7 : 1.0 / 0.7, 16.3);
        w.vista()->viewport()->repaint();
        steps.push_back(ms(t));
    }
    const double worstStep = *std::max_element(steps.begin(), steps.end());
    std::printf("  zoom step, drawn: median %.2f ms, worst %.2f ms (target <= 16.7 ms)\n", median(steps), worstStep);
    // The slowest of the 40 steps has to fit in the frame; their median is only printed.
    return monthOk && worstStep <= 16.7;
}

bool gapStore(const QString &dataDir)
{
    SystemClock real;
    const QDateTime agora(QDate(2024, 3, 1), QTime(12, 0));
    FixedClock clock(real, agora);
    // 958 registers received after 30 days at one minute: 42242 copies first.
    QString texto = QStringLiteral(" 958,0001,0499,");
    for (int i = 0; i < 958; ++i) {
        for (int ch = 0; ch < 6; ++ch)
            texto += registro(i, ch);
        texto += QLatin1Char(',');
    }
    const int linhas = 30 * 1440;
    std::vector<double> store, raw;
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir tmp(dataDir + QStringLiteral("/gap-XXXXXX"));
        const QString a = tmp.filePath(QStringLiteral("a.db")), b = tmp.filePath(QStringLiteral("b.db"));
        QString error;
        Station::createDatabase(a, QStringLiteral("vtrhst"), &error);
        Station::createDatabase(b, QStringLiteral("vtrhst"), &error);
        {
            Database db;
            db.open(a);
            db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") VALUES (1, ?, 500)"),
                    {agora.addDays(-30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        }
        {
            Database db;
            db.open(b);
            QElapsedTimer t;
            t.start();
            QSqlDatabase c = db.connection();
            c.transaction();
            QSqlQuery q(c);
            q.prepare(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (?, ?)"));
            const QString r = QStringLiteral("010203040506");
            for (int i = 0; i < linhas; ++i) {
                q.bindValue(0, 1);
                q.bindValue(1, r);
                q.exec();
            }
            c.commit();
            raw.push_back(ms(t));
        }
        SerialPortQt port;
        PrintedDialogs dialogs{"bench_history"};
        StatusPanels panels;
        SerialLink link(clock, port, dialogs, panels);
        Protocolo protocol(link);
        HistoryDownload d(protocol, dialogs, clock, a);
        QElapsedTimer t;
        t.start();
        const bool ok = QCoro::waitFor(d.GravaHistorico(1, texto));
        store.push_back(ms(t));
        Database db;
        db.open(a);
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM \"HISTORICO\""));
        if (!ok || !q.next() || q.value(0).toInt() != linhas)
            std::fprintf(stderr, "bench_history: the gap was not stored whole\n");
    }
    const double s = median(store), r = median(raw);
    std::printf("bench_history: GravaHistorico after a 30-day gap at one minute (%d records)\n", linhas);
    std::printf("  raw insert of its rows: %.1f ms; GravaHistorico: %.1f ms, %.2fx (target <= 1.5x)\n", r, s, s / r);
    return s <= 1.5 * r;
}

// Shared between the coroutine and the loop that waits for it. The pointers belong to the caller,
// and done must be set on every way out of baixa, or the wait would not end.
struct Download
{
    SerialLink *link;
    Protocolo *protocol;
    HistoryDownload *download;
    bool ok = false;
    bool done = false;
};

QCoro::Task<> baixa(Download *b)
{
    ConfigPorta config;
    config.Porta = 1;
    config.Parametros = QStringLiteral("%1,N,8,1").arg(Speed);
    config.Fone = QStringLiteral("Local");
    const bool aberta = co_await b->link->AbrePorta(config);
    if (!aberta) {
        b->done = true;
        co_return;
    }
    // The answers' sizes, from raw exchanges.
    const QString status = co_await b->protocol->EnviaComando(0, QStringLiteral("B"), QStringLiteral("7391"),
                                                              QStringLiteral("6,0,0,6"), QString());
    const QString memoria = co_await b->protocol->EnviaComando(0, QStringLiteral("B"), QStringLiteral("7391"),
                                                               QStringLiteral("6,0, 959,6"), QString());
    if (status.isEmpty() || memoria.isEmpty()) {
        std::fprintf(stderr, "bench_history: qdvsim did not answer\n");
        b->done = true;
        co_return;
    }
    // Each exchange: silence (500), ENQ + 500, station + silence (500),
    // identifier + silence (500) + 200, command + the silence after the
    // answer's last character on the wait's 500 ms steps, a last silence
    // (500); then LeHistorico's own silence (500).
    const auto exchange = [](qint64 bytes) {
        const double transfer = bytes * 10.0 * 1000.0 / Speed;
        return 500 + 500 + 500 + 500 + 200 + 500.0 * std::ceil((transfer + 500.0) / 500.0) + 500 + 500;
    };
    const double minimum = exchange(status.toLatin1().size()) + exchange(memoria.toLatin1().size());
    std::printf("bench_history: download of the whole history memory over a pseudo-terminal to qdvsim at %d bit/s\n",
                Speed);
    std::printf("  answers: %lld + %lld bytes; protocol minimum %.0f ms\n", qint64(status.toLatin1().size()),
                qint64(memoria.toLatin1().size()), minimum);
    QElapsedTimer t;
    t.start();
    const QString h = co_await b->download->LeHistorico(QStringLiteral("B"), QStringLiteral("7391"), 959);
    const double took = ms(t);
    const bool whole = h.startsWith(QLatin1String(" 959,")) && h.count(QLatin1Char(',')) == 959 + 3;
    std::printf("  LeHistorico: %.0f ms, %.4fx the minimum (target <= 1.03)%s\n", took, took / minimum,
                whole ? "" : " (memory not read whole)");
    b->ok = whole && took <= 1.03 * minimum;
    b->done = true;
}

bool download(QApplication &app)
{
    const QString simulator = QStringLiteral(VTX_BIN_DIR "/qdvsim");
    if (!QFileInfo(simulator).isExecutable()) {
        std::fprintf(stderr, "bench_history: %s is not built\n", qPrintable(simulator));
        return false;
    }
    QTemporaryDir station;
    const QString com1 = station.filePath(QStringLiteral("COM1"));
    QProcess sim;
    // The simulator's errors show up on this program's stderr, while its normal output is dropped
    // so it does not mix with the results.
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(simulator, {QStringLiteral("--link"), com1, QStringLiteral("--speed"), QString::number(Speed)});
    QElapsedTimer wait;
    wait.start();
    // The simulator starts in its own process, so its COM1 link appears a little later. The wait
    // gives up after 5 seconds, which also covers a simulator that ended at once.
    while (!QFileInfo(com1).exists() && wait.elapsed() < 5000)
        QThread::msleep(20);
    if (!QFileInfo(com1).exists()) {
        std::fprintf(stderr, "bench_history: qdvsim did not make %s\n", qPrintable(com1));
        return false;
    }
    const QString hist = station.filePath(QStringLiteral("hist.db"));
    QString error;
    Station::createDatabase(hist, QStringLiteral("vtrhst"), &error);
    {
        Database db;
        db.open(hist);
        db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") VALUES (0, NULL, 0)"));
    }
    SystemClock clock;
    SerialPortQt port;
    PrintedDialogs dialogs{"bench_history"};
    StatusPanels panels;
    SerialLink link(clock, port, dialogs, panels);
    // The folder in which the simulator made COM1; baixa then opens port 1.
    link.setStationFolder(station.path());
    Protocolo protocol(link);
    HistoryDownload d(protocol, dialogs, clock, hist);
    Download b{&link, &protocol, &d};
    // Starts the coroutine once the loop below runs, since its waits need events. The returned
    // task is not kept: b.done signals the end, so b has to live until the loop has quit.
    QTimer::singleShot(0, &app, [&b]() { baixa(&b); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (b.done)
            loop.quit();
    });
    // Looking every 50 ms does not add to the result, because baixa measures its own time.
    poll.start(50);
    loop.exec();
    port.close();
    sim.terminate();
    // A simulator that has not ended 3 seconds after the request is killed.
    if (!sim.waitForFinished(3000))
        sim.kill();
    return b.ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Falls back to Qt's offscreen platform when neither a display nor a platform is set. This
    // must come before QApplication, which picks the platform as it is constructed.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dataDir = QStringLiteral(VTX_BIN_DIR "/../bench-data");
    QDir().mkpath(dataDir);
    // The results go into separate variables, so a missed target does not keep the later
    // benchmarks from running and printing their figures.
    const bool a = monthAndZoom(dataDir);
    const bool b = gapStore(dataDir);
    const bool c = download(app);
    const bool ok = a && b && c;
    std::printf("  %s\n", ok ? "targets met" : "TARGETS MISSED");
    return ok ? 0 : 1;
}
