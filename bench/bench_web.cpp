// Browser view benchmark, on a demo station with a page of 300 labels:
// - 50 WebSocket clients with a session; from a stored reading announced to
//   the server to the last client's message (median of 200; target 100 ms);
// - what announcing a reading costs the interface thread (median; target 1 ms);
// - the 300-object page's JSON (median of 50; target 10 ms);
// - the memory per connected client (resident size before and after the 50
//   connections, divided by 50; the clients live in this process too, so it
//   is an upper bound of the server's share).

#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/station.h"
#include "link/controllerstatus.h"
#include "web/webserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Clientes = 50;
constexpr int Leituras = 200;
constexpr int Objetos = 300;

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long residenteKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

bool espera(const std::function<bool()> &pronto, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pronto()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    QString error;
    const QString dir = tmp.filePath(QStringLiteral("estacao"));
    if (!Station::create(dir, &error, true)) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(error));
        return 1;
    }
    Database db;
    if (!db.open(QDir(dir).filePath(Files::ConfigDb)))
        return 1;
    // A page of 300 labels on the demo's first tag.
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT \"NoTag\" FROM \"Tag\" ORDER BY \"NoTag\" LIMIT 1")) || !q.next())
        return 1;
    const int tag = q.value(0).toInt();
    q.finish();
    db.exec(QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\") VALUES ('Trezentos objetos', 1)"));
    QSqlQuery u(db.connection());
    u.exec(QStringLiteral("SELECT MAX(\"NoPag\") FROM \"Pagina\""));
    u.next();
    const int pagina = u.value(0).toInt();
    u.finish();
    db.exec(QStringLiteral("BEGIN"));
    for (int i = 0; i < Objetos; ++i) {
        db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") VALUES (?, 5, ?, 0)"), {pagina, tag});
        QSqlQuery m(db.connection());
        m.exec(QStringLiteral("SELECT last_insert_rowid()"));
        m.next();
        db.exec(QStringLiteral("INSERT INTO \"Labels\" (\"NoObjeto\", \"Top\", \"Left\", \"Altura\", \"Largura\", \"FontName\", \"FontSize\")"
                               " VALUES (?, ?, ?, 1200, 300, 'Liberation Sans', 10)"),
                {m.value(0), (i / 10) * 330, (i % 10) * 1300});
    }
    db.exec(QStringLiteral("COMMIT"));

    SystemClock clock;
    ControllerStatus status(clock);
    status.carrega(db, QDir(dir).filePath(Files::HistoryDb), {});
    WebServer server(db, dir, clock, &status);
    WebSettings w;
    w.Porta = 0;
    if (const QString e = server.inicia(w); !e.isEmpty()) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(e));
        return 1;
    }

    // The page's JSON.
    std::vector<double> json;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        const StationData::Resposta r = server.dados().pagina(pagina);
        const QByteArray bytes = QJsonDocument(r.corpo.toObject()).toJson(QJsonDocument::Compact);
        json.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0 && r.corpo.toObject().value(QStringLiteral("etiquetas")).toArray().size() != Objetos)
            std::fprintf(stderr, "bench_web: the page has the wrong number of labels\n");
    }

    // 50 clients.
    const long antes = residenteKb();
    std::vector<std::unique_ptr<QWebSocket>> clientes;
    std::vector<int> recebidas(Clientes, 0);
    std::vector<qint64> chegada(Clientes, 0);
    QElapsedTimer relogio;
    relogio.start();
    for (int i = 0; i < Clientes; ++i) {
        auto ws = std::make_unique<QWebSocket>();
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/ao-vivo").arg(server.porta())));
        req.setRawHeader("Cookie", WebServer::Cookie + '=' + server.sessoes().abre(QStringLiteral("demo")));
        QObject::connect(ws.get(), &QWebSocket::textMessageReceived, [&, i](const QString &) {
            ++recebidas[size_t(i)];
            chegada[size_t(i)] = relogio.nsecsElapsed();
        });
        ws->open(req);
        clientes.push_back(std::move(ws));
    }
    if (!espera([&] { return server.clientes() == Clientes; }, 20000)) {
        std::fprintf(stderr, "bench_web: only %d clients connected\n", server.clientes());
        return 1;
    }
    espera([] { return false; }, 300);
    const long depois = residenteKb();

    std::vector<double> latencia;
    std::vector<double> custo;
    for (int n = 1; n <= Leituras; ++n) {
        const qint64 t0 = relogio.nsecsElapsed();
        server.avisaLeitura(1, clock.now());
        custo.push_back((relogio.nsecsElapsed() - t0) / 1e6);
        if (!espera([&] { return std::all_of(recebidas.begin(), recebidas.end(), [n](int r) { return r >= n; }); }, 5000)) {
            std::fprintf(stderr, "bench_web: a message did not arrive\n");
            return 1;
        }
        latencia.push_back((*std::max_element(chegada.begin(), chegada.end()) - t0) / 1e6);
    }

    std::printf("bench_web: reading to the last of %d clients: median %.2f ms, slowest %.2f ms (target 100 ms)\n",
                Clientes, mediana(latencia), *std::max_element(latencia.begin(), latencia.end()));
    std::printf("bench_web: interface thread per reading: median %.3f ms (target 1 ms)\n", mediana(custo));
    std::printf("bench_web: JSON of a %d-object page: median %.2f ms (target 10 ms)\n", Objetos, mediana(json));
    std::printf("bench_web: memory per connected client: %.1f KiB (server and client in one process)\n",
                double(depois - antes) / Clientes);
    return 0;
}
