/*
 * Provides one shared do-nothing sink and one shared network client, each built on first use; the
 * client's base answer is an empty string.
 */
#include "link/cyclesink.h"
#include "link/networkclient.h"

CycleSink::~CycleSink() = default;

CycleSink &semCiclo()
{
    static CycleSink none;
    return none;
}

NetworkClient::~NetworkClient() = default;

QCoro::Task<QString> NetworkClient::PedidoRede(QString pedido)
{
    Q_UNUSED(pedido);
    co_return QString();
}

NetworkClient &semRede()
{
    static NetworkClient none;
    return none;
}
