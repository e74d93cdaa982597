// MQTT publishing benchmark, against a mosquitto broker of its own on a free
// loopback port (with a password, as a station's broker would be), on a
// station of 50 controllers with 10 tags each, every tag shown by a display
// item:
// - latency: from a stored reading (its messages built and queued) to a
//   subscriber's receipt of its "leitura", median of 50 (target 50 ms);
// - drain: 72,000 reading messages queued while the broker is away (a day
//   at one a minute for 50 controllers) sent once it returns, until the
//   subscriber has them all and the queue is empty (target 60 s);
// - cost: what publishing a reading adds to the interface thread (building
//   its 11 messages from the database and queueing them), median of 500
//   (target 0.5 ms).

#include "core/database.h"
#include "core/files.h"
#include "core/station.h"
#include "mqtt/mqttpayloads.h"
#include "mqtt/mqttpublisher.h"
#include "mqtt/mqttstation.h"
#include "tests/support/mqttbroker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace mqtttest;

namespace {

constexpr int Controladores = 50;
constexpr int Tags = 10;
constexpr int Fila = 72000;

bool fazEstacao(const QString &dir, QString *error)
{
    if (!Station::create(dir, error))
        return false;
    Database db;
    if (!db.open(QDir(dir).filePath(Files::ConfigDb)))
        return false;
    db.exec(QStringLiteral("BEGIN"));
    int noTag = 0;
    for (int c = 1; c <= Controladores; ++c) {
        db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", "
                               "\"Bloco1UL\", \"Bloco2UL\") VALUES (?, ?, 'B', ?, ?, ?)"),
                {c, QStringLiteral("Estação %1").arg(c), QString::number(1000 + c),
                 QStringLiteral("12.5,3.25,40,18.75,1,0,220,13.8,0.5,99"), QStringLiteral("4,1,20,30")});
        for (int t = 0; t < Tags; ++t) {
            ++noTag;
            db.exec(QStringLiteral("INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TipoRelac\", \"TituloTag\") "
                                   "VALUES (?, ?, 0, ?)"),
                    {noTag, c, QStringLiteral("Variável %1").arg(t + 1)});
            db.exec(QStringLiteral("INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\", \"UL\") "
                                   "VALUES (?, ?, 0, ?, ?)"),
                    {c, noTag, t, 10.5 + t});
            db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") "
                                   "VALUES (?, 1, 1, ?)"),
                    {noTag, noTag});
            db.exec(QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Unidade\", \"UltimoReg\", "
                                   "\"UltimoAl\") VALUES (?, 0, ' m', ?, 0)"),
                    {noTag, QStringLiteral("%1 m").arg(10.5 + t)});
        }
    }
    return db.exec(QStringLiteral("COMMIT"));
}

MqttSettings ajustes(int port)
{
    MqttSettings s;
    s.ativo = true;
    s.servidor = QStringLiteral("127.0.0.1");
    s.porta = port;
    s.usuario = Broker::User;
    s.senha = Broker::Password;
    s.clienteId = QStringLiteral("bench-mqtt");
    s.topicoBase = QStringLiteral("veltrix/bench");
    s.limiteFila = 100000;
    return s;
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString pasta = tmp.filePath(QStringLiteral("estacao"));
    QString error;
    if (!fazEstacao(pasta, &error)) {
        std::fprintf(stderr, "bench_mqtt: the station could not be made: %s\n", qPrintable(error));
        return 1;
    }
    Database config;
    config.open(QDir(pasta).filePath(Files::ConfigDb));
    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench_mqtt: mosquitto could not be started\n");
        return 1;
    }

    // Latency and interface-thread cost, connected.
    std::vector<double> latencia, custo;
    {
        Subscriber sub;
        if (!sub.subscribe(broker.port(), QStringLiteral("veltrix/bench/controladores/+/leitura"))) {
            std::fprintf(stderr, "bench_mqtt: the subscriber could not subscribe\n");
            return 1;
        }
        MqttPublisher p(pasta);
        p.start(ajustes(broker.port()));
        if (!waitFor([&]() { return p.conectado(); }, 10000)) {
            std::fprintf(stderr, "bench_mqtt: no connection to the broker\n");
            return 1;
        }
        for (int i = 0; i < 50; ++i) {
            const int no = 1 + i % Controladores;
            const QString topico = QStringLiteral("veltrix/bench/controladores/%1/leitura").arg(no);
            const size_t antes = sub.on(topico).size();
            QElapsedTimer t;
            t.start();
            MqttStation::publicaLeitura(p, config, no, QDateTime::currentDateTime());
            waitFor([&]() { return sub.on(topico).size() > antes; }, 5000);
            latencia.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int i = 0; i < 500; ++i) {
            const int no = 1 + i % Controladores;
            QElapsedTimer t;
            t.start();
            MqttStation::publicaLeitura(p, config, no, QDateTime::currentDateTime());
            custo.push_back(t.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
        }
        waitFor([&]() { return p.fila().count() == 0; }, 30000);
    }

    // The drain after the broker returns.
    broker.stop();
    double enchimento = 0, escoamento = -1;
    {
        MqttPublisher p(pasta);
        p.start(ajustes(broker.port()));
        QElapsedTimer f;
        f.start();
        const QByteArray carga = [&]() {
            const auto tags = MqttPayloads::tags(config, 1);
            return MqttPayloads::leitura(config, 1, QDateTime::currentDateTime(), tags);
        }();
        for (int i = 0; i < Fila; ++i)
            p.publica(QStringLiteral("controladores/%1/leitura").arg(1 + i % Controladores), carga, true,
                      MqttQueue::Kind::Leitura);
        enchimento = f.elapsed() / 1000.0;
        const int naFila = p.fila().count();
        broker.resume();
        Subscriber sub;
        sub.subscribe(broker.port(), QStringLiteral("veltrix/bench/controladores/+/leitura"));
        QElapsedTimer t;
        t.start();
        const bool ok = waitFor([&]() { return p.fila().count() == 0 && sub.count() >= size_t(Fila); }, 120000);
        if (ok && naFila == Fila)
            escoamento = t.elapsed() / 1000.0;
    }

    const double lat = mediana(latencia), cus = mediana(custo);
    std::printf("bench_mqtt: stored reading to a subscriber's receipt: median %.2f ms over 50 (target: at most "
                "50 ms) %s\n",
                lat, lat <= 50 ? "OK" : "MISSED");
    if (escoamento < 0)
        std::printf("bench_mqtt: drain of %d queued readings: not complete within 120 s MISSED\n", Fila);
    else
        std::printf("bench_mqtt: drain of %d queued readings after the broker returns: %.1f s (target: at most "
                    "60 s) %s; queued in %.1f s while away\n",
                    Fila, escoamento, escoamento <= 60 ? "OK" : "MISSED", enchimento);
    std::printf("bench_mqtt: publishing adds to the interface thread per reading (%d messages): median %.3f ms, "
                "slowest %.3f ms over 500 (target: at most 0.5 ms) %s\n",
                Tags + 1, cus, *std::max_element(custo.begin(), custo.end()), cus <= 0.5 ? "OK" : "MISSED");
    return 0;
}
