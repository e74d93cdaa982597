#include "web/webserver.h"

#include "core/clock.h"
#include "core/database.h"
#include "screen/occurrences.h"
#include "users/password.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTimer>

// The browser's files are built into this library.
static void initWebResources() { Q_INIT_RESOURCE(web); }

#ifndef VTX_WEB_VERSION
#define VTX_WEB_VERSION ""
#endif

namespace {

// The listening socket, which bounds each connection as it is handed over:
// a request may not pass MaxPedido bytes, and a connection without a whole
// request for a while is closed.
template <class Base>
class GuardedServer : public Base
{
public:
    std::function<void(QTcpSocket *)> guarda;
    QTcpSocket *nextPendingConnection() override
    {
        QTcpSocket *s = Base::nextPendingConnection();
        if (s && guarda)
            guarda(s);
        return s;
    }
};

const char *const Seguranca[][2] = {
    {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

QByteArray textoStatus(int status)
{
    switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// The built-in files under /static/, by their one URL each.
struct Estatico
{
    const char *url;
    const char *recurso;
    const char *tipo;
};
const Estatico Estaticos[] = {
    {"/static/app.css", ":/web/app.css", "text/css; charset=utf-8"},
    {"/static/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/static/login.js", ":/web/login.js", "text/javascript; charset=utf-8"},
    {"/static/uPlot.iife.min.js", ":/web/vendor/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
    {"/static/uPlot.min.css", ":/web/vendor/uPlot.min.css", "text/css; charset=utf-8"},
};

QByteArray json(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

QByteArray valorCookie(const QByteArray &header, const QByteArray &nome)
{
    for (const QByteArray &parte : header.split(';')) {
        const QByteArray p = parte.trimmed();
        if (p.startsWith(nome + '='))
            return p.mid(nome.size() + 1);
    }
    return {};
}

QString escapa(const QString &t) { return t.toHtmlEscaped(); }

// Whether the bytes begin a whole WebSocket handshake (a GET with
// "Upgrade: websocket" among its headers).
bool ehWebSocket(const QByteArray &bytes)
{
    const int fim = bytes.indexOf("\r\n\r\n");
    if (fim < 0 || !bytes.startsWith("GET "))
        return false;
    for (const QByteArray &linha : bytes.left(fim).split('\n')) {
        const int dois = linha.indexOf(':');
        if (dois > 0 && linha.left(dois).trimmed().compare("upgrade", Qt::CaseInsensitive) == 0 &&
            linha.mid(dois + 1).trimmed().compare("websocket", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

WebServer::WebServer(Database &config, const QString &stationFolder, Clock &clock, ControllerStatus *status,
                     QObject *parent)
    : QAbstractHttpServer(parent), m_config(config), m_clock(clock),
      m_dados(config, stationFolder, clock, status, QStringLiteral(VTX_WEB_VERSION)), m_sessoes(clock, QDir(stationFolder).filePath(WebSessions::Arquivo)),
      m_log(stationFolder)
{
    initWebResources();
    connect(&m_websockets, &QWebSocketServer::newConnection, this, &WebServer::novoCliente);
}

WebServer::~WebServer()
{
    // The WebSockets go before the server they came through; their last
    // signals find no list to change.
    for (Cliente &c : m_clientes)
        c.socket->disconnect(this);
    m_clientes.clear();
}

QString WebServer::inicia(const WebSettings &s)
{
    const QString problema = s.problema();
    if (!problema.isEmpty())
        return problema;
    QTcpServer *server = nullptr;
    if (s.tls()) {
        QFile cf(s.Certificado);
        QFile kf(s.ChavePrivada);
        if (!cf.open(QIODevice::ReadOnly))
            return QStringLiteral("Não foi possível ler o certificado \"%1\" (Certificado).").arg(s.Certificado);
        if (!kf.open(QIODevice::ReadOnly))
            return QStringLiteral("Não foi possível ler a chave privada \"%1\" (ChavePrivada).").arg(s.ChavePrivada);
        const QList<QSslCertificate> certs = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
        QSslKey key(kf.readAll(), QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            kf.seek(0);
            key = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
        }
        if (certs.isEmpty())
            return QStringLiteral("O arquivo \"%1\" (Certificado) não contém um certificado PEM.").arg(s.Certificado);
        if (key.isNull())
            return QStringLiteral("O arquivo \"%1\" (ChavePrivada) não contém uma chave privada PEM.").arg(s.ChavePrivada);
        QSslConfiguration cfg = QSslConfiguration::defaultConfiguration();
        cfg.setLocalCertificateChain(certs);
        cfg.setPrivateKey(key);
        cfg.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto *ssl = new GuardedServer<QSslServer>;
        ssl->setSslConfiguration(cfg);
        ssl->setHandshakeTimeout(10000);
        ssl->guarda = [this, ssl](QTcpSocket *sock) { guarda(sock, ssl); };
        server = ssl;
        m_tls = true;
    } else {
        auto *tcp = new GuardedServer<QTcpServer>;
        tcp->guarda = [this, tcp](QTcpSocket *sock) { guarda(sock, tcp); };
        server = tcp;
        m_tls = false;
    }
    server->setParent(this);
    if (!server->listen(QHostAddress(s.Endereco), quint16(s.Porta))) {
        const QString e = server->errorString();
        delete server;
        return QStringLiteral("Não foi possível atender em %1, porta %2: %3").arg(s.Endereco).arg(s.Porta).arg(e);
    }
    m_porta = server->serverPort();
    bind(server);
    return {};
}

void WebServer::guarda(QTcpSocket *socket, QTcpServer *)
{
    socket->setProperty("vtx.lidos", qint64(0));
    auto *timer = new QTimer(socket);
    timer->setObjectName(QStringLiteral("vtx.espera"));
    timer->setSingleShot(true);
    timer->start(m_espera);
    // Connected before the server's own handler, so it sees the bytes first.
    connect(socket, &QTcpSocket::readyRead, timer, [socket, timer, this]() {
        const qint64 antes = socket->property("vtx.lidos").toLongLong();
        if (antes == 0 && !socket->property("vtx.respondido").toBool() && ehWebSocket(socket->peek(MaxPedido))) {
            // A WebSocket handshake as a connection's first request: the
            // socket leaves the HTTP server for the WebSocket server. The
            // disconnects end this very slot: what it needs is copied first.
            QTcpSocket *s = socket;
            QTimer *t = timer;
            QWebSocketServer &ws = m_websockets;
            t->stop();
            QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
            QObject::disconnect(s, &QTcpSocket::disconnected, s, nullptr);
            t->deleteLater();
            ws.handleConnection(s);
            return;
        }
        const qint64 lidos = antes + socket->bytesAvailable();
        socket->setProperty("vtx.lidos", lidos);
        if (lidos > MaxPedido) {
            socket->abort();
            return;
        }
        // The wait runs from a request's first byte: a client that sends a
        // byte now and then does not keep its connection by it.
        if (antes == 0)
            timer->start(m_espera);
    });
    connect(timer, &QTimer::timeout, socket, &QTcpSocket::abort);
}

void WebServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    responde(socket, 404, "application/json", json(QJsonObject{{QStringLiteral("erro"), QStringLiteral("Não encontrado.")}}));
}

void WebServer::responde(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                         const QList<QPair<QByteArray, QByteArray>> &extra)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + ' ' + textoStatus(status) + "\r\n";
    for (const auto &s : Seguranca)
        h += QByteArray(s[0]) + ": " + s[1] + "\r\n";
    if (!type.isEmpty())
        h += "Content-Type: " + type + "\r\n";
    for (const auto &[k, v] : extra)
        h += k + ": " + v + "\r\n";
    h += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(h + body);
    // The next request on this connection starts its own count and its own wait.
    socket->setProperty("vtx.lidos", qint64(0));
    if (auto *timer = socket->findChild<QTimer *>(QStringLiteral("vtx.espera"), Qt::FindDirectChildrenOnly))
        timer->start(m_espera);
    socket->setProperty("vtx.respondido", true);
}

void WebServer::respondeJson(QTcpSocket *socket, const StationData::Resposta &r,
                             const QList<QPair<QByteArray, QByteArray>> &extra)
{
    responde(socket, r.status, "application/json; charset=utf-8", json(r.corpo), extra);
}

void WebServer::respondeArquivo(QTcpSocket *socket, const QString &resource, const QByteArray &type)
{
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly)) {
        respondeJson(socket, StationData::erro(404, QStringLiteral("Não encontrado.")));
        return;
    }
    responde(socket, 200, type, f.readAll());
}

void WebServer::respondeLogin(QTcpSocket *socket, int status, const QString &mensagem)
{
    QFile f(QStringLiteral(":/web/login.html"));
    f.open(QIODevice::ReadOnly);
    QString html = QString::fromUtf8(f.readAll());
    html.replace(QStringLiteral("{{estacao}}"), escapa(m_dados.estacao().corpo.toObject().value(QStringLiteral("nome")).toString()));
    html.replace(QStringLiteral("{{mensagem}}"), escapa(mensagem));
    responde(socket, status, "text/html; charset=utf-8", html.toUtf8());
}

QByteArray WebServer::cookieSessao(const QByteArray &key, bool apagar) const
{
    QByteArray c = Cookie + '=' + key + "; Path=/; HttpOnly; SameSite=Strict";
    c += apagar ? QByteArray("; Max-Age=0") : "; Max-Age=" + QByteArray::number(WebSessions::Duracao);
    if (m_tls)
        c += "; Secure";
    return c;
}

QString WebServer::autenticado(const QByteArray &cookie, const QByteArray &bearer)
{
    if (!bearer.isEmpty())
        return WebSessions::confereToken(bearer, m_token) ? QStringLiteral("(token)") : QString();
    return cookie.isEmpty() ? QString() : m_sessoes.usuario(cookie);
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Everything needed is copied out: the request does not outlive this call.
    Pedido p;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: p.metodo = "GET"; break;
    case QHttpServerRequest::Method::Post: p.metodo = "POST"; break;
    case QHttpServerRequest::Method::Delete: p.metodo = "DELETE"; break;
    default: p.metodo = "OTHER"; break;
    }
    p.caminho = request.url().path(QUrl::FullyEncoded);
    p.consulta = request.query();
    p.corpo = request.body();
    p.endereco = request.remoteAddress().toString();
    p.cookie = valorCookie(request.value("cookie"), Cookie);
    const QByteArray auth = request.value("authorization");
    if (auth.startsWith("Bearer "))
        p.bearer = auth.mid(7).trimmed();
    p.tipo = request.value("content-type");
    if (p.corpo.size() > MaxPedido) {
        responde(socket, 413, {}, {}, {{"Connection", "close"}});
        socket->disconnectFromHost();
        return true;
    }
    atende(socket, p);
    return true;
}

void WebServer::atende(QTcpSocket *socket, const Pedido &p)
{
    const QString &c = p.caminho;
    const bool get = p.metodo == "GET";
    const bool sessao = c == QStringLiteral("/api/v1/sessao");
    const bool raiz = c == QStringLiteral("/");
    // Only reading, and the login and logout.
    if (!(get || (p.metodo == "POST" && (sessao || raiz)) || (p.metodo == "DELETE" && sessao))) {
        const QByteArray allow = sessao ? "GET, POST, DELETE" : raiz ? "GET, POST" : "GET";
        respondeJson(socket, StationData::erro(405, QStringLiteral("Método não permitido.")), {{"Allow", allow}});
        return;
    }
    for (const Estatico &e : Estaticos)
        if (c == QLatin1String(e.url)) {
            respondeArquivo(socket, QString::fromLatin1(e.recurso), e.tipo);
            return;
        }
    if (p.metodo == "POST") {
        QString usuario, senha;
        if (raiz) {
            QByteArray corpo = p.corpo;
            corpo.replace('+', ' ');
            const QUrlQuery q(QString::fromUtf8(corpo));
            usuario = q.queryItemValue(QStringLiteral("usuario"), QUrl::FullyDecoded);
            senha = q.queryItemValue(QStringLiteral("senha"), QUrl::FullyDecoded);
        } else {
            QJsonParseError err;
            const QJsonDocument d = QJsonDocument::fromJson(p.corpo, &err);
            if (err.error != QJsonParseError::NoError || !d.isObject() || !d.object().value(QStringLiteral("usuario")).isString() ||
                !d.object().value(QStringLiteral("senha")).isString()) {
                respondeJson(socket, StationData::erro(400, QStringLiteral("Envie {\"usuario\": ..., \"senha\": ...} em JSON.")));
                return;
            }
            usuario = d.object().value(QStringLiteral("usuario")).toString();
            senha = d.object().value(QStringLiteral("senha")).toString();
        }
        for (auto it = m_tarefas.begin(); it != m_tarefas.end();)
            it = it->isReady() ? m_tarefas.erase(it) : std::next(it);
        m_tarefas.push_back(entra(socket, p.endereco, usuario, senha, raiz));
        return;
    }

    const QString usuario = autenticado(p.cookie, p.bearer);
    const bool api = c.startsWith(QStringLiteral("/api/"));
    if (sessao) {
        if (p.metodo == "DELETE") {
            if (!usuario.isEmpty() && p.bearer.isEmpty()) {
                m_sessoes.fecha(p.cookie);
                m_log.registra(m_clock.now(), p.endereco, usuario, QStringLiteral("saída"));
                // Its live connections end with it.
                for (auto it = m_clientes.begin(); it != m_clientes.end();) {
                    if (it->sessao == p.cookie) {
                        it->socket->disconnect(this);
                        it = m_clientes.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            respondeJson(socket, {200, QJsonObject{}}, {{"Set-Cookie", cookieSessao({}, true)}});
            return;
        }
        if (usuario.isEmpty())
            respondeJson(socket, StationData::erro(401, QStringLiteral("Sessão inexistente ou expirada.")));
        else
            respondeJson(socket, {200, QJsonObject{{QStringLiteral("usuario"), usuario}}});
        return;
    }
    if (usuario.isEmpty()) {
        if (api)
            respondeJson(socket, StationData::erro(401, QStringLiteral("Entre com usuário e senha.")));
        else
            respondeLogin(socket, raiz ? 200 : 401, {});
        return;
    }
    if (raiz) {
        respondeArquivo(socket, QStringLiteral(":/web/app.html"), "text/html; charset=utf-8");
        return;
    }

    static const QRegularExpression numeroFinal(QStringLiteral("^(/[a-z0-9/]+/)(\\d{1,9})$"));
    static const QRegularExpression quadro(QStringLiteral("^/imagens/animacao/(\\d{1,9})/(\\d)$"));
    if (c == QStringLiteral("/api/v1/estacao")) {
        respondeJson(socket, m_dados.estacao());
        return;
    }
    if (c == QStringLiteral("/api/v1/controladores")) {
        respondeJson(socket, m_dados.controladores());
        return;
    }
    if (c == QStringLiteral("/api/v1/paginas")) {
        respondeJson(socket, m_dados.paginas());
        return;
    }
    if (c == QStringLiteral("/api/v1/ocorrencias")) {
        respondeJson(socket, m_dados.ocorrencias(p.consulta));
        return;
    }
    const QRegularExpressionMatch q = quadro.match(c);
    if (q.hasMatch()) {
        const QByteArray png = m_dados.quadroAnimacao(q.captured(1).toInt(), q.captured(2).toInt());
        if (png.isEmpty())
            respondeJson(socket, StationData::erro(404, QStringLiteral("Figura não encontrada.")));
        else
            responde(socket, 200, "image/png", png);
        return;
    }
    const QRegularExpressionMatch m = numeroFinal.match(c);
    if (m.hasMatch()) {
        const QString base = m.captured(1);
        const int no = m.captured(2).toInt();
        if (base == QStringLiteral("/api/v1/paginas/")) {
            respondeJson(socket, m_dados.pagina(no));
            return;
        }
        if (base == QStringLiteral("/api/v1/leituras/")) {
            respondeJson(socket, m_dados.leituras(no, p.consulta));
            return;
        }
        if (base == QStringLiteral("/api/v1/historico/")) {
            respondeJson(socket, m_dados.historico(no, p.consulta));
            return;
        }
        if (base == QStringLiteral("/imagens/pagina/") || base == QStringLiteral("/imagens/comando/")) {
            const QByteArray png = base == QStringLiteral("/imagens/pagina/") ? m_dados.figuraPagina(no) : m_dados.figuraComando(no);
            if (png.isEmpty())
                respondeJson(socket, StationData::erro(404, QStringLiteral("Figura não encontrada.")));
            else
                responde(socket, 200, "image/png", png);
            return;
        }
    }
    if (api && (c.startsWith(QStringLiteral("/api/v1/paginas/")) || c.startsWith(QStringLiteral("/api/v1/leituras/")) ||
                c.startsWith(QStringLiteral("/api/v1/historico/")))) {
        respondeJson(socket, StationData::erro(400, QStringLiteral("O número na URL é inválido.")));
        return;
    }
    respondeJson(socket, StationData::erro(404, QStringLiteral("Não encontrado.")));
}

QCoro::Task<> WebServer::entra(QPointer<QTcpSocket> socket, QString endereco, QString usuario, QString senha,
                               bool formulario)
{
    const auto recusa = [this, formulario](QTcpSocket *s, int status, const QString &mensagem) {
        if (formulario)
            respondeLogin(s, status, mensagem);
        else
            respondeJson(s, StationData::erro(status, mensagem));
    };
    if (m_sessoes.bloqueado(endereco)) {
        m_log.registra(m_clock.now(), endereco, usuario, QStringLiteral("recusado: aguardando após tentativas"));
        recusa(socket, 429, QStringLiteral("Muitas tentativas recusadas: aguarde um minuto."));
        co_return;
    }
    // The user as the desk finds it: the name whatever its letter case.
    QString nome, hash;
    int usuarios = 0;
    QSqlQuery q(m_config.connection());
    if (q.exec(QStringLiteral("SELECT \"Nome\", \"Senha\" FROM \"Senha\" ORDER BY rowid")))
        while (q.next()) {
            ++usuarios;
            if (nome.isEmpty() && q.value(0).toString().compare(usuario, Qt::CaseInsensitive) == 0) {
                nome = q.value(0).toString();
                hash = q.value(1).toString();
            }
        }
    q.finish();
    if (usuarios == 0) {
        m_log.registra(m_clock.now(), endereco, usuario, QStringLiteral("recusado: nenhum usuário"));
        recusa(socket, 401, QStringLiteral("Nenhum usuário cadastrado na estação."));
        co_return;
    }
    if (m_conferindo >= MaxConferencias) {
        recusa(socket, 503, QStringLiteral("O servidor está ocupado; tente de novo em instantes."));
        co_return;
    }
    // A name that is no user is checked against a hash of the same cost, so
    // the answer takes as long and does not tell which names exist.
    static const QString semUsuario = QStringLiteral(
        "$argon2id$v=19$m=65536,t=2,p=1$xBn0fgVvOzZjeGpx+UZPUQ$EaNiKcxHBW2LWAODKPLEVutvdykWtO1dDdyTWMikvVA");
    const bool existe = !nome.isEmpty();
    ++m_conferindo;
    QPointer<WebServer> self(this);
    bool certa = co_await PasswordHash::confere(std::move(senha), existe ? hash : semUsuario);
    if (!self)
        co_return;
    --m_conferindo;
    certa = certa && existe;
    senha.clear();
    // Another check from this address, done meanwhile, may have made it wait:
    // then this one is not answered either.
    if (m_sessoes.bloqueado(endereco)) {
        m_log.registra(m_clock.now(), endereco, usuario, QStringLiteral("recusado: aguardando após tentativas"));
        recusa(socket, 429, QStringLiteral("Muitas tentativas recusadas: aguarde um minuto."));
        co_return;
    }
    if (!certa) {
        m_sessoes.falhou(endereco);
        m_log.registra(m_clock.now(), endereco, usuario, QStringLiteral("recusado"));
        recusa(socket, 401, QStringLiteral("Usuário ou senha incorretos."));
        co_return;
    }
    m_sessoes.acertou(endereco);
    const QByteArray key = m_sessoes.abre(nome);
    m_log.registra(m_clock.now(), endereco, nome, QStringLiteral("entrada"));
    const QPair<QByteArray, QByteArray> cookie{"Set-Cookie", cookieSessao(key, false)};
    if (formulario)
        responde(socket, 303, "text/plain; charset=utf-8", {}, {cookie, {"Location", "/"}});
    else
        respondeJson(socket, {200, QJsonObject{{QStringLiteral("usuario"), nome}}}, {cookie});
}

// ------------------------------------------------------------------ live

void WebServer::novoCliente()
{
    while (m_websockets.hasPendingConnections()) {
        std::unique_ptr<QWebSocket> ws(m_websockets.nextPendingConnection());
        if (!ws)
            continue;
        const QNetworkRequest r = ws->request();
        const QByteArray cookie = valorCookie(r.rawHeader("Cookie"), Cookie);
        QByteArray bearer;
        if (r.rawHeader("Authorization").startsWith("Bearer "))
            bearer = r.rawHeader("Authorization").mid(7).trimmed();
        if (autenticado(cookie, bearer).isEmpty() || int(m_clientes.size()) >= MaxClientes) {
            ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("sem sessão"));
            ws.release()->deleteLater();
            continue;
        }
        QWebSocket *s = ws.get();
        m_clientes.push_back({std::move(ws), bearer.isEmpty() ? cookie : QByteArray()});
        connect(s, &QWebSocket::disconnected, this, [this, s]() {
            for (auto it = m_clientes.begin(); it != m_clientes.end(); ++it)
                if (it->socket.get() == s) {
                    s->disconnect(this);
                    it->socket.release()->deleteLater();
                    m_clientes.erase(it);
                    return;
                }
        });
        Q_EMIT clienteConectado();
    }
}

void WebServer::transmite(const QJsonObject &mensagem)
{
    const QString texto = QString::fromUtf8(QJsonDocument(mensagem).toJson(QJsonDocument::Compact));
    for (auto it = m_clientes.begin(); it != m_clientes.end();) {
        // An expired session, or a client that does not take what it is sent, is let go.
        const bool vencida = !it->sessao.isEmpty() && m_sessoes.usuario(it->sessao).isEmpty();
        if (vencida || it->socket->bytesToWrite() > MaxFilaCliente) {
            it->socket->disconnect(this);
            it->socket->abort();
            it->socket.release()->deleteLater();
            it = m_clientes.erase(it);
            continue;
        }
        it->socket->sendTextMessage(texto);
        ++it;
    }
}

void WebServer::avisaLeitura(int noQdv, const QDateTime &when)
{
    if (m_clientes.empty())
        return;
    transmite({{QStringLiteral("tipo"), QStringLiteral("leitura")},
               {QStringLiteral("noQdv"), noQdv},
               {QStringLiteral("quando"), StationData::iso(when)}});
}

void WebServer::avisaOcorrencia(const OccurrenceEvent &e)
{
    if (m_clientes.empty())
        return;
    transmite({{QStringLiteral("tipo"), QStringLiteral("ocorrencia")},
               {QStringLiteral("texto"), e.linha},
               {QStringLiteral("cor"), e.cor},
               {QStringLiteral("cores"), StationData::coresOcorrencia(e.cor)},
               {QStringLiteral("quando"), StationData::iso(e.quando)}});
}

void WebServer::avisaStatus(int row)
{
    if (m_clientes.empty())
        return;
    transmite({{QStringLiteral("tipo"), QStringLiteral("status")}, {QStringLiteral("linha"), m_dados.linhaStatus(row)}});
}
