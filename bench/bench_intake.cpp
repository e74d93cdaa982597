// A server's intake of a hostile LSTPR.VTT: 5,000 and 50,000 request lines
// of as many clients, and 50 MB of binary data. For each, the longest single
// intake step on the window's thread (the ticks until its requests are
// queued) and the whole time to the queue. Target: every step under 50 ms,
// and no more than the intake's bound queued.

#include "bench/support/printeddialogs.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "network/forms/rede.h"
#include "network/networkmode.h"
#include "users/access.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("servidor"));
    QString error;
    if (!Station::create(dir, &error)) {
        std::fprintf(stderr, "bench_intake: %s\n", qPrintable(error));
        return 2;
    }
    QDir(dir).mkdir(Files::ServerFolder);
    const QString pasta = QDir(dir).filePath(Files::ServerFolder);

    SystemClock clock;
    PrintedDialogs dialogs{"bench_intake"};
    Principal principal(clock, dialogs);
    principal.setPasta(dir);
    principal.PreparaPastaServidor();
    principal.IniciaEstado();
    principal.AbreBanco();
    principal.AbreConsultas();
    principal.CarregaGeral();
    Comunicacao com(principal, std::make_unique<FakeSerialPort>(clock));
    UserAccess access(principal);
    Rede rede(principal, com, access);
    NetworkMode &modo = rede.modo();

    const auto linhas = [](int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += QStringLiteral("0,0,1,20,Le_Var,,\"/mnt/c%1/SERVER\",,,,,,,,,,,,,\r\n").arg(i).toUtf8();
        return b;
    };
    QByteArray binario(50 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(20);
    for (qsizetype i = 0; i < binario.size(); i += 4) {
        const quint32 v = rng.generate();
        std::memcpy(binario.data() + i, &v, std::min<qsizetype>(4, binario.size() - i));
    }
    const std::pair<const char *, QByteArray> casos[] = {
        {"5,000 lines", linhas(5000)}, {"50,000 lines", linhas(50000)}, {"50 MB binary", binario}};

    int rc = 0;
    for (const auto &[nome, bytes] : casos) {
        com.ciclo().List1.clear();
        QFile f(QDir(pasta).filePath(QStringLiteral("LSTPR.VTT")));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_intake: LSTPR.VTT not written\n");
            return 2;
        }
        f.close();
        QElapsedTimer total;
        total.start();
        qint64 maior = 0;
        bool comecou = false;
        while (total.elapsed() < 120000) {
            QElapsedTimer passo;
            passo.start();
            modo.RecebePedidosRede();
            maior = std::max(maior, passo.elapsed());
            comecou = comecou || modo.recebendo();
            if (comecou && !modo.recebendo() &&
                !QFileInfo::exists(QDir(pasta).filePath(QStringLiteral("LSTPR.RECEBIDO"))))
                break;
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        const qsizetype fila = com.ciclo().List1.size();
        const bool ok = maior < 50 && fila <= NetworkMode::MaxPedidos;
        std::printf("%s: longest intake step %lld ms, queued %lld in %lld ms; target < 50 ms and <= %d: %s\n", nome,
                    static_cast<long long>(maior), static_cast<long long>(fila), static_cast<long long>(total.elapsed()),
                    NetworkMode::MaxPedidos, ok ? "ok" : "MISSED");
        if (!ok)
            rc = 1;
    }
    return rc;
}
