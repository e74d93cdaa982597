// Readings browser and history archive benchmark, on a station whose history
// holds a year of readings every 5 minutes of three controllers (316,224
// Leitura records, about 90 MB).
//
// (a) a month of one controller listed by the browser, against the raw query
//     of its rows (keys and dates, newest first): at most 1.5x;
// (b) a year of one controller (past the list limit): the count and the
//     message, against the raw count: at most 1.5x + 1 ms;
// (c) a reading shown on the page and the last reading put back: each at
//     most 16.7 ms (one frame);
// (d) "Eliminar Dados Históricos" on that history, against a plain copy of
//     the empty history: at most 1.5x + 5 ms (the history itself is not
//     copied); "Visualizar Dados Eliminados" of the archive made (a checked,
//     durable copy: the check reads it whole while it is written), against a
//     plain copy of it made durable: at most 2x.
// The station is generated once under build/bench-data and reused.

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"
#include "history/archive.h"
#include "history/browser.h"
#include "link/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int Controllers = 3;
constexpr int StepMinutes = 5;

// Answers every box with OK or Yes and every file dialog with one name.
class Answers final : public Dialogs
{
public:
    QString chosen;
    Answer message(const QString &, Buttons b, Icon, const QString &) override
    {
        return b == Buttons::YesNo || b == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &proposed) override { return proposed; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return chosen; }
};

QString block(int n, int seed)
{
    QString out;
    for (int i = 0; i < n; ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QString::number(((seed * 31 + i * 17) % 1000) / 10.0, 'f', 1);
    }
    return out;
}

bool generate(const QString &folder)
{
    QDir(folder).removeRecursively();
    QString error;
    if (!Station::create(folder, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    Database cfg;
    if (!cfg.open(QDir(folder).filePath(Files::ConfigDb)))
        return false;
    for (int c = 1; c <= Controllers; ++c)
        cfg.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", "
                                "\"DataUL\", \"Bloco1UL\", \"Bloco2UL\") VALUES (?, ?, 'A', ?, "
                                "'2005-01-01 00:00:00', ?, ?)"),
                 {c, QStringLiteral("QDV %1").arg(c), QString::number(c), block(24, 0), block(12, 0)});
    cfg.exec(QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('P', 1, 1)"));
    Database h;
    if (!h.open(QDir(folder).filePath(Files::HistoryDb)) || !h.exec(QStringLiteral("BEGIN")))
        return false;
    QSqlQuery q(h.connection());
    q.prepare(QStringLiteral("INSERT INTO \"Leitura\" (\"NoQDV\", \"Tipo\", \"Data\", \"Bloco1\", \"Bloco2\") "
                             "VALUES (?, 0, ?, ?, ?)"));
    const QDateTime start(QDate(2004, 1, 1), QTime(0, 0));
    const QDateTime end(QDate(2005, 1, 1), QTime(0, 0));
    int n = 0;
    for (QDateTime t = start; t < end; t = t.addSecs(StepMinutes * 60)) {
        const QString data = t.toString(QString::fromLatin1(Storage::DateTimeFormat));
        for (int c = 1; c <= Controllers; ++c) {
            q.addBindValue(c);
            q.addBindValue(data);
            q.addBindValue(block(24, n));
            q.addBindValue(block(12, n));
            if (!q.exec())
                return false;
            ++n;
        }
    }
    return h.exec(QStringLiteral("COMMIT"));
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// The best of a few runs.
template <typename F> double best(int runs, F &&f)
{
    double b = 1e18;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, f());
    return b;
}

bool report(const char *what, double value, double limit, const char *unit)
{
    const bool ok = value <= limit;
    std::printf("%-62s %10.2f %s (at most %.2f) %s\n", what, value, unit, limit, ok ? "ok" : "OVER");
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString data = QStringLiteral(VTX_BIN_DIR "/../bench-data/readings");
    const QString station = data + QStringLiteral("/station");
    if (!QFileInfo::exists(QDir(station).filePath(Files::HistoryDb)) ||
        QFileInfo::exists(QDir(station).filePath(Files::HistoryArchiveMark))) {
        std::printf("generating the station in %s ...\n", qPrintable(station));
        if (!generate(station)) {
            std::fprintf(stderr, "the station could not be made\n");
            return 2;
        }
    }
    const QString history = QDir(station).filePath(Files::HistoryDb);
    std::printf("history: %.1f MB\n", QFileInfo(history).size() / 1e6);

    SystemClock clock;
    Answers dialogs;
    bool ok = true;
    {
        Principal principal(clock, dialogs);
        principal.setPasta(station);
        principal.AbreBanco();
        principal.AbreConsultas();
        principal.CarregaGeral();
        principal.PaginaAtual.moveFirst();
        ReadingsStore store(principal);
        ReadingsBrowser browser(principal, store, nullptr);
        browser.Abre(false);
        browser.AnoAlterado(QStringLiteral("2004"));

        // (a) a month.
        const double raw = best(5, [&]() {
            QElapsedTimer t;
            t.start();
            Database db;
            db.open(history);
            QSqlQuery q(db.connection());
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT rowid, \"Data\" FROM \"Leitura\" WHERE \"NoQDV\" = ? AND \"Tipo\" = 0 "
                                     "AND \"Data\" >= ? AND \"Data\" < ? ORDER BY \"Data\" DESC, rowid DESC"));
            q.addBindValue(1);
            q.addBindValue(QStringLiteral("2004-07-01 00:00:00"));
            q.addBindValue(QStringLiteral("2004-08-01 00:00:00"));
            q.exec();
            QStringList dates;
            while (q.next())
                dates << Storage::toDateTime(q.value(1)).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            return ms(t);
        });
        const double month = best(5, [&]() {
            QElapsedTimer t;
            t.start();
            browser.MesEscolhido(QStringLiteral("Julho"));
            return ms(t);
        });
        std::printf("a month: %d readings; raw query %.2f ms\n", int(browser.Leituras.size()), raw);
        ok &= report("(a) the month listed / its raw query", month / raw, 1.5, "x");

        // (b) the whole year, past the limit.
        const double rawCount = best(5, [&]() {
            QElapsedTimer t;
            t.start();
            Database db;
            db.open(history);
            QSqlQuery q(db.connection());
            q.prepare(QStringLiteral("SELECT count(*) FROM \"Leitura\" WHERE \"NoQDV\" = ? AND \"Tipo\" = 0 AND "
                                     "\"Data\" >= ? AND \"Data\" < ?"));
            q.addBindValue(1);
            q.addBindValue(QStringLiteral("2004-01-01 00:00:00"));
            q.addBindValue(QStringLiteral("2005-01-01 00:00:00"));
            q.exec();
            q.next();
            return ms(t);
        });
        const double year = best(5, [&]() {
            browser.Mes.clear();
            QElapsedTimer t;
            t.start();
            browser.AnoAlterado(QStringLiteral("2004"));
            return ms(t);
        });
        std::printf("a year: %s; raw count %.2f ms\n", qPrintable(browser.TotalRegistros.trimmed()), rawCount);
        ok &= report("(b) the year counted (ms) / 1.5 x its raw count + 1 ms", year, 1.5 * rawCount + 1, "ms");

        // (c) a reading shown and the last one put back.
        browser.MesEscolhido(QStringLiteral("Julho"));
        double show = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            browser.Clica(i * 100);
            show = std::max(show, ms(t));
        }
        QElapsedTimer t;
        t.start();
        browser.Fecha();
        const double back = ms(t);
        ok &= report("(c) a reading shown on the page, worst of 20", show, 16.7, "ms");
        ok &= report("(c) the last reading put back on closing", back, 16.7, "ms");
    }

    // (d) the archive.
    {
        const QString empty = QDir(station).filePath(Files::HistoryEmpty);
        const QString copy = data + QStringLiteral("/copy.tmp");
        QFile::remove(copy);
        QElapsedTimer t;
        t.start();
        QFile::copy(empty, copy);
        const double rawEmpty = ms(t);
        QFile::remove(copy);

        HistoryArchive archive(clock, dialogs, station);
        t.restart();
        const bool eliminated = archive.EliminarDadosHistoricos() == HistoryArchive::Result::Done;
        const double eliminate = ms(t);
        const QStringList made = QDir(station).entryList({QStringLiteral("VTRHst(*).HST")});
        if (!eliminated || made.isEmpty()) {
            std::fprintf(stderr, "the history could not be put aside\n");
            return 2;
        }
        const QString archived = QDir(station).filePath(made.last());
        ok &= report("(d) eliminating (ms) / 1.5 x a copy of the empty history + 5 ms", eliminate,
                     1.5 * rawEmpty + 5, "ms");

        t.restart();
        {
            QFile::copy(archived, copy);
            QFile f(copy);
            if (f.open(QIODevice::ReadWrite))
                ::fsync(f.handle());
        }
        const double rawArchive = ms(t);
        QFile::remove(copy);
        dialogs.chosen = archived;
        t.restart();
        const bool viewed = archive.VisualizarDadosEliminados() == HistoryArchive::Result::Done;
        const double view = ms(t);
        std::printf("archive %.1f MB: plain durable copy %.1f ms\n", QFileInfo(archived).size() / 1e6, rawArchive);
        ok &= viewed && report("(d) viewing the archive / a plain durable copy of it", view / rawArchive, 2.0, "x");

        // The station as it was: the history back, the archive gone.
        archive.VoltarHistoricoAtual();
        QFile::remove(history);
        QFile::rename(archived, history);
    }
    return ok ? 0 : 1;
}
