/*
 * Runs the whole read cycle on a fake serial port and a virtual clock, so status tests need
 * neither hardware nor real waiting. make() creates the station, then link, protocol, store and
 * cycle, each built on earlier ones, and connects the cycle's signals to the status object. It
 * must have returned true before le() is used, which queues one request and lets virtual time pass
 * until the cycle rests.
 */
#pragma once

// A station with two controllers for the status tests: 1 "Poço 1" direct on
// COM1, read every minute, answering while `responde` is set; 2 "Poço 1:
// Norte" behind a modem, unscheduled. The cycle's outcomes feed `status`.

#include "link/controllerstatus.h"

#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QTemporaryDir>

#include <memory>

namespace statusrig {

// COM counts from zero, so 0 is COM1. Only controller 1 has a row in Varredura, which is what
// leaves controller 2 unscheduled.
inline const QString Controladores = QStringLiteral(
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
    "VALUES (1, 'Poço 1', 'A', '1', 4, 2);\n"
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"Fone\", \"QtdVar\", \"QtdPar\") "
    "VALUES (2, 'Poço 1: Norte', 'B', '1', '555 12', 4, 2);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (1, 0, 2, 0);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (2, 1, 2, 1);\n"
    "INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\", \"Dom\", \"Seg\", \"Ter\", \"Qua\", \"Qui\", \"Sex\", \"Sab\") "
    "VALUES (1, 1, 0, 1, 1, 1, 1, 1, 1, 1);\n"
    "INSERT INTO \"Pagina\" (\"descr\", \"NoQDV\") VALUES ('P', 1);\n");

// The text holds 5 commas and 17 more follow, so pedido(1) is "0,0,1,20" and then 19 empty fields,
// 23 in all.
inline QString pedido(int noQdv) { return QStringLiteral("0,0,%1,20,,").arg(noQdv) + QString(17, QLatin1Char(',')); }

// A station whose controller 1 answers while `responde` is set.
struct Rig
{
    QTemporaryDir tmp;
    QString dir;
    VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))};
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    FakeSerialPort port{clock};
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<Protocolo> protocolo;
    std::unique_ptr<ReadingsStore> store;
    std::unique_ptr<Ciclo> ciclo;
    std::unique_ptr<ControllerStatus> status;
    bool responde = true;

    bool make()
    {
        dir = tmp.filePath(QStringLiteral("estacao"));
        if (!makeStation(dir, Controladores))
            return false;
        principal = openPrincipal(clock, dialogs, dir);
        principal->AddLeitura = true;
        link = std::make_unique<SerialLink>(clock, port, dialogs, principal->panels());
        link->setStationFolder(dir);
        protocolo = std::make_unique<Protocolo>(*link);
        store = std::make_unique<ReadingsStore>(*principal);
        ciclo = std::make_unique<Ciclo>(*principal, *link, *protocolo, *store);
        // Answers two exact writes, the first with four values and the second with two, as many as
        // controller 1 has in QtdVar and QtdPar. Anything else meets silence.
        port.setResponder([this](FakeSerialPort &p, const QByteArray &w) {
            if (!responde)
                return;
            if (w == "3,3,3,3\r")
                p.deliver("\r\n1/2/3/4/\r\n", 100);
            if (w == "0\r")
                p.deliver("\r\n5/6/\r\n", 100);
        });
        status = std::make_unique<ControllerStatus>(clock);
        // The controllers are loaded and the signals connected before the timers start, so no
        // outcome of the cycle is missed.
        status->carrega(principal->banco(), QString(), {});
        QObject::connect(ciclo.get(), &Ciclo::leituraGuardada, status.get(), &ControllerStatus::registraLeitura);
        QObject::connect(ciclo.get(), &Ciclo::falhaRegistrada, status.get(), &ControllerStatus::registraFalha);
        principal->IniciaTimers();
        return principal->banco().isOpen();
    }
    // One read of controller 1, answered or not, then the cycle idle.
    bool le(bool answered)
    {
        // Set before the request is queued, so the whole read meets the same behaviour of the
        // port.
        responde = answered;
        ciclo->EnfileiraPedido(pedido(1), -1);
        // Waits at most five minutes of virtual time. The result tells whether the cycle came to
        // rest, not whether the read succeeded.
        return clock.advanceUntil([this] { return ciclo->List1.isEmpty() && !ciclo->emAndamento(); }, 300000);
    }
};

} // namespace statusrig

using statusrig::Rig;
