#pragma once

#include "web/sessions.h"
#include "web/webdata.h"
#include "web/weblog.h"
#include "web/websettings.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <list>
#include <memory>

#include <qcoro/qcorotask.h>

class Clock;
class ControllerStatus;
class Database;
struct OccurrenceEvent;
class QTcpServer;

// The station in a browser: the login, the page, its files and the JSON
// API over HTTP (HTTPS with a certificate), and the live messages over a
// WebSocket. Read-only: it answers from the databases and from what the
// other parts announce, and changes nothing. Runs in the program's event
// loop; each request is answered from memory and bounded selects, password
// checks run on a worker thread.
class WebServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static inline const QByteArray Cookie = QByteArrayLiteral("vtx_sessao");
    static constexpr qint64 MaxPedido = 64 * 1024;   // bytes of one request (headers and body)
    static constexpr int MaxClientes = 256;          // open WebSockets
    static constexpr int MaxConferencias = 4;        // password checks at once
    static constexpr qint64 MaxFilaCliente = 1 << 20; // bytes waiting for a slow WebSocket client

    WebServer(Database &config, const QString &stationFolder, Clock &clock, ControllerStatus *status,
              QObject *parent = nullptr);
    ~WebServer() override;

    // Listens as the settings say; the message for the operator when it
    // cannot (the settings are refused, a PEM file cannot be read, the port
    // is taken), empty when it listens.
    QString inicia(const WebSettings &settings);
    quint16 porta() const { return m_porta; }
    bool tls() const { return m_tls; }
    // The stored hash of the API's bearer token (empty: no token).
    void setToken(const QString &hash) { m_token = hash; }
    // Seconds a connection may stay without a complete request.
    void setEsperaMaxima(int ms) { m_espera = ms; }

    // What the other parts announce, passed to every open browser.
    void avisaLeitura(int noQdv, const QDateTime &when);
    void avisaOcorrencia(const OccurrenceEvent &evento);
    void avisaStatus(int row);

    int clientes() const { return int(m_clientes.size()); }
    WebSessions &sessoes() { return m_sessoes; }
    WebLog &log() { return m_log; }
    StationData &dados() { return m_dados; }

Q_SIGNALS:
    // A browser's WebSocket was accepted (after its session was checked).
    void clienteConectado();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Pedido
    {
        QByteArray metodo;
        QString caminho; // the path as sent, still encoded
        QUrlQuery consulta;
        QByteArray corpo;
        QString endereco;
        QByteArray cookie;   // the session cookie's value
        QByteArray bearer;   // the Authorization: Bearer token
        QByteArray tipo;     // Content-Type
    };
    void guarda(QTcpSocket *socket, QTcpServer *server);
    void responde(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                  const QList<QPair<QByteArray, QByteArray>> &extra = {});
    void respondeJson(QTcpSocket *socket, const StationData::Resposta &r,
                      const QList<QPair<QByteArray, QByteArray>> &extra = {});
    void respondeArquivo(QTcpSocket *socket, const QString &resource, const QByteArray &type);
    void respondeLogin(QTcpSocket *socket, int status, const QString &mensagem);
    // The user of a request's session or token; empty when it has none.
    QString autenticado(const QByteArray &cookie, const QByteArray &bearer);
    void atende(QTcpSocket *socket, const Pedido &p);
    QCoro::Task<> entra(QPointer<QTcpSocket> socket, QString endereco, QString usuario, QString senha, bool formulario);
    QByteArray cookieSessao(const QByteArray &key, bool apagar) const;
    void novoCliente();
    void transmite(const QJsonObject &mensagem);

    Database &m_config;
    Clock &m_clock;
    StationData m_dados;
    WebSessions m_sessoes;
    WebLog m_log;
    QString m_token;
    quint16 m_porta = 0;
    bool m_tls = false;
    int m_espera = 30000;
    int m_conferindo = 0;
    struct Cliente
    {
        std::unique_ptr<QWebSocket> socket;
        QByteArray sessao; // the session key; empty for a token
    };
    // The WebSockets' handshakes, handed over from the HTTP connections.
    QWebSocketServer m_websockets{QStringLiteral("Veltrix"), QWebSocketServer::NonSecureMode};
    std::list<Cliente> m_clientes;
    std::list<QCoro::Task<>> m_tarefas;
};
