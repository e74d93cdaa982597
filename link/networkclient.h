#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// A station working as a network client relays its exchanges to the server
// instead of using the serial line; a server answers the requests relayed by
// its clients. The defaults describe a stand-alone station: not a client,
// nothing relayed, nothing answered.
class NetworkClient
{
public:
    virtual ~NetworkClient();

    // The station works as a network client.
    virtual bool ModoCliente() const { return false; }
    // Relays a request line and returns the server's answer; empty on time-out
    // or cancel (the default: not available).
    virtual QCoro::Task<QString> PedidoRede(QString pedido);
    // Writes the answer of a relayed request (field 7 holds its origin).
    virtual void RespondePedidoRede(const QString &pedido, const QString &resposta) {}
    // Whether the cycle performs a request it has just taken from its queue
    // (a relayed one may have been superseded or have waited too long).
    virtual bool aceitaPedido(const QString &pedido) { return true; }
};

// The shared stand-alone station.
NetworkClient &semRede();
