// Notifications by e-mail, against aiosmtpd on this machine: the time from
// an alarm occurrence to the SMTP server's acceptance of its mail, median of
// 20 (target 1 s); then the longest gap in event processing while the SMTP
// server takes the connection and never answers, for 5 s, with an alarm
// every 250 ms (target 20 ms).

#include "bench/support/gapprobe.h"
#include "bench/support/waitfor.h"
#include "core/clock.h"
#include "core/stationsettings.h"
#include "notify/notifier.h"
#include "screen/occurrences.h"
#include "support/smtpserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {


OccurrenceEvent alarme(const QDateTime &when, int noTag)
{
    OccurrenceEvent e;
    e.kind = OccurrenceEvent::Kind::Alarme;
    e.quando = when;
    e.noQdv = 1;
    e.noTag = noTag;
    e.localizacao = QStringLiteral("Reservatório Central");
    e.tituloTag = QStringLiteral("Nível");
    e.condicao = QStringLiteral("ALTO");
    e.valorTexto = QStringLiteral("4,21 m");
    e.linha = QStringLiteral("Reservatório Central Nível ALTO 4,21 m");
    return e;
}

QString station(QTemporaryDir &tmp, const QString &name, int port)
{
    const QString dir = tmp.filePath(name);
    QDir().mkpath(dir);
    StationSettings ini(dir);
    ini.replaceSection(QStringLiteral("Email"), {{QStringLiteral("Servidor"), QStringLiteral("127.0.0.1")},
                                                 {QStringLiteral("Porta"), port},
                                                 {QStringLiteral("Seguranca"), QStringLiteral("nenhuma")},
                                                 {QStringLiteral("Remetente"), QStringLiteral("estacao@example.org")}});
    ini.replaceSection(QStringLiteral("Destinatario1"), {{QStringLiteral("Nome"), QStringLiteral("Plantão")},
                                                         {QStringLiteral("Email"), QStringLiteral("plantao@example.org")},
                                                         {QStringLiteral("Eventos"), QStringLiteral("alarme")}});
    return dir;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    SystemClock clock;
    int rc = 0;
    {
        SmtpTestServer smtp;
        QString error;
        if (!smtp.start(SmtpTestServer::Mode::Plain, 0, &error)) {
            std::fprintf(stderr, "bench_notify: %s\n", qPrintable(error));
            return 2;
        }
        Notifier n(clock, station(tmp, QStringLiteral("a"), smtp.port()));
        QList<qint64> ms;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            n.occurrence(alarme(clock.now(), 100 + i));
            if (!waitFor([&] { return smtp.messages().size() > i; }, 15000)) {
                std::fprintf(stderr, "bench_notify: mail %d did not arrive\n", i + 1);
                return 2;
            }
            ms << t.elapsed();
            waitFor([&] { return n.idle(); }, 5000);
        }
        std::sort(ms.begin(), ms.end());
        const double median = (ms[9] + ms[10]) / 2.0;
        std::printf("occurrence to SMTP acceptance: median %.0f ms of 20 (max %lld ms); target <= 1000 ms: %s\n",
                    median, static_cast<long long>(ms.last()), median <= 1000 ? "met" : "NOT MET");
        rc |= median <= 1000 ? 0 : 1;
    }
    {
        SmtpTestServer hung;
        QString error;
        if (!hung.start(SmtpTestServer::Mode::Hang, 0, &error)) {
            std::fprintf(stderr, "bench_notify: %s\n", qPrintable(error));
            return 2;
        }
        Notifier n(clock, station(tmp, QStringLiteral("b"), hung.port()));
        GapProbe probe;
        probe.start();
        int k = 0;
        QTimer alarms;
        QObject::connect(&alarms, &QTimer::timeout, [&]() { n.occurrence(alarme(clock.now(), 200 + k++)); });
        alarms.start(250);
        waitFor([] { return false; }, 5000);
        alarms.stop();
        probe.stop();
        std::printf("longest event gap while the SMTP server hangs (%d alarms): %.1f ms; target <= 20 ms: %s\n", k,
                    probe.worst(), probe.worst() <= 20 ? "met" : "NOT MET");
        rc |= probe.worst() <= 20 ? 0 : 1;
    }
    return rc;
}
