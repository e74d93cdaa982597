#pragma once

// Two stations in one temporary folder, on one virtual clock: "servidor"
// with a fake port that answers as controller 1 ("A", 4 variables, 2
// parameters) does, and "cliente", whose Servidor.MDB names the server's
// "Server" folder. Each has its own cycle, store and network role.

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "network/networkmode.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

inline QString pedidoTexto(int noQdv, const QString &op = QString())
{
    return QStringLiteral("0,0,%1,20,%2,").arg(noQdv).arg(op) + QString(8, QLatin1Char(','));
}

inline QByteArray leArquivoTeste(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Estacao
{
    struct Ganchos final : CycleHooks, ReadingsHooks
    {
        NetworkMode *modo = nullptr;
        int etiquetas = 0;
        void RecebePedidosRede() override { modo->RecebePedidosRede(); }
        QString PastaLocal() const override { return modo->PastaLocal; }
        void GravaUltimaLeitura(const QDateTime &w, const QString &e, const QString &b1, const QString &b2) override
        {
            modo->GravaUltimaLeitura(w, e, b1, b2);
        }
        void CarregaEtiquetas() override { ++etiquetas; }
    };

    QString dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<FakeSerialPort> port;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<Protocolo> protocolo;
    std::unique_ptr<ReadingsStore> store;
    std::unique_ptr<Ciclo> ciclo;
    std::unique_ptr<NetworkMode> modo;
    Ganchos ganchos;
    QByteArray variaveis = "\r\n1/2/3/4/\r\n";
    QByteArray parametros = "\r\n5/6/\r\n";
    QStringList escritos; // what went out on the port

    bool make(VirtualClock &clock, const QString &folder)
    {
        dir = folder;
        QString error;
        if (!Station::create(dir, &error))
            return false;
        {
            Database db;
            if (!db.open(QDir(dir).filePath(Files::ConfigDb)) ||
                !db.execScript(QStringLiteral(
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                    "\"QtdPar\", \"QtdHist\") VALUES (1, 'Poço 1', 'A', '1', 4, 2, 6);\n"
                    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                    "\"QtdPar\") VALUES (2, 'Torre', 'C', '1', 4, 2);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\", \"Paridade\", \"Bit\", "
                    "\"StopBit\") VALUES (1, 1, 2, 0, 0, 1, 0);\n"
                    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (2, 0, 2, 0);\n"
                    "UPDATE \"Geral\" SET \"AddLeitura\" = 1;\n")))
                return false;
        }
        principal = openPrincipal(clock, dialogs, dir);
        principal->PreparaPastaServidor();
        port = std::make_unique<FakeSerialPort>(clock);
        link = std::make_unique<SerialLink>(clock, *port, dialogs, principal->panels());
        link->setStationFolder(dir);
        protocolo = std::make_unique<Protocolo>(*link);
        store = std::make_unique<ReadingsStore>(*principal, nullptr, &ganchos);
        ciclo = std::make_unique<Ciclo>(*principal, *link, *protocolo, *store, nullptr, &ganchos);
        modo = std::make_unique<NetworkMode>(*principal, *ciclo, *link, *store);
        ganchos.modo = modo.get();
        modo->CarregaEtiquetas = [this]() { ++ganchos.etiquetas; };
        protocolo->setNetwork(modo.get());
        store->setNetwork(modo.get());
        ciclo->setNetwork(modo.get());
        principal->setCarregaConfigRede([this]() { modo->CarregaConfigRede(); });
        port->setResponder([this](FakeSerialPort &p, const QByteArray &w) {
            escritos << QString::fromLatin1(w);
            if (w == "3,3,3,3\r" && !variaveis.isEmpty())
                p.deliver(variaveis, 100);
            if (w == "0\r" && !parametros.isEmpty())
                p.deliver(parametros, 100);
        });
        return principal->banco().isOpen();
    }

    QString servidorPasta() const { return Files::findFile(QDir(dir), Files::ServerFolder); }
    QString arquivo(const QString &name) const { return QDir(servidorPasta()).filePath(name); }

    // Servidor.MDB with one GERAL record (none when redeOn is null).
    bool servidorMdb(const QVariant &redeOn, const QVariant &dirServidor, const QVariant &local)
    {
        const QString path = QDir(dir).filePath(Files::ServerDb);
        QFile::remove(path);
        QString error;
        if (!Station::createDatabase(path, QStringLiteral("servidor"), &error))
            return false;
        if (!redeOn.isValid())
            return true;
        Database db;
        return db.open(path) &&
               db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"RedeOn\", \"Dir\", \"local\") VALUES (?, ?, ?)"),
                       {redeOn, dirServidor, local});
    }

    QString ul(int noQdv, const char *field)
    {
        RecordSet r;
        Database &db = principal->banco();
        if (!r.openTable(db, QStringLiteral("QDV"), RecordSet::Mode::Snapshot, QStringLiteral("\"NoQDV\" = ?"), {noQdv}) ||
            !r.hasCurrent())
            return QStringLiteral("(none)");
        return r.text(QString::fromUtf8(field));
    }
};

struct DuasEstacoes
{
    QTemporaryDir tmp;
    VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0))};
    Estacao servidor;
    Estacao cliente;

    bool make()
    {
        if (!servidor.make(clock, tmp.filePath(QStringLiteral("servidor"))) ||
            !cliente.make(clock, tmp.filePath(QStringLiteral("cliente"))))
            return false;
        // The client reaches the server's folder by its path; the server
        // reaches the client's by the upper-cased path it was given.
        if (!cliente.servidorMdb(true, servidor.servidorPasta(), cliente.servidorPasta()))
            return false;
        cliente.modo->CarregaConfigRede();
        return cliente.modo->ModoCliente();
    }

    // Moves virtual time on in small steps, giving the worker threads real
    // time to do their file steps, until pred holds or ms have passed.
    bool corre(const std::function<bool()> &pred, qint64 ms)
    {
        // The virtual clock runs far ahead of the folder workers' threads:
        // a tenth of the time (at least a second and a half) is also given
        // in real time, so a loaded machine still sees the workers' files.
        const qint64 fim = clock.steadyMs() + ms;
        QElapsedTimer real;
        real.start();
        const qint64 minimo = std::max<qint64>(ms / 10, 1500);
        while (clock.steadyMs() < fim || real.elapsed() < minimo) {
            if (pred())
                return true;
            if (clock.steadyMs() < fim)
                clock.advance(50);
            QCoreApplication::processEvents();
            QThread::usleep(clock.steadyMs() < fim ? 100 : 2000);
        }
        return pred();
    }
    void iniciaTimers()
    {
        servidor.principal->IniciaTimers();
        cliente.principal->IniciaTimers();
    }
    static bool ocioso(Estacao &e) { return e.ciclo->List1.isEmpty() && !e.ciclo->emAndamento() && e.ciclo->Label7.isEmpty(); }
};
