// The browser view's server over HTTP on a demo station: the login and its
// limits, every route of docs/api.yaml, the errors, files that stay inside
// the station folder, the bearer token and the live WebSocket.

#include "core/database.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/controllerstatus.h"
#include "screen/occurrences.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "web/sessions.h"
#include "web/webserver.h"
#include "web/weblog.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

namespace {

struct Resposta
{
    int status = 0;
    QByteArray cabecalhos; // as sent
    QByteArray corpo;
    bool fechou = false;   // the connection closed without an answer
    QJsonValue json() const
    {
        const QJsonDocument d = QJsonDocument::fromJson(corpo);
        return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
    }
    QByteArray cabecalho(const QByteArray &nome) const
    {
        for (const QByteArray &l : cabecalhos.split('\n'))
            if (l.toLower().startsWith(nome.toLower() + ':'))
                return l.mid(nome.size() + 1).trimmed();
        return {};
    }
};

// One request on its own connection, sent byte for byte as given. The
// server runs in this thread: the wait lets its events run.
Resposta bruto(quint16 porta, const QByteArray &pedido)
{
    Resposta r;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    s.write(pedido);
    QByteArray tudo;
    QElapsedTimer t;
    t.start();
    bool ligou = false;
    while (t.elapsed() < 10000) {
        QTest::qWait(2);
        if (s.state() == QAbstractSocket::ConnectedState)
            ligou = true;
        tudo += s.readAll();
        const int fim = tudo.indexOf("\r\n\r\n");
        if (fim >= 0) {
            const QByteArray cab = tudo.left(fim).toLower();
            const QRegularExpression re(QStringLiteral("content-length: *(\\d+)"));
            const auto m = re.match(QString::fromLatin1(cab));
            const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (tudo.size() >= fim + 4 + n) {
                r.status = tudo.mid(9, 3).toInt();
                r.cabecalhos = tudo.left(fim);
                r.corpo = tudo.mid(fim + 4, n);
                return r;
            }
        }
        if (ligou && s.state() == QAbstractSocket::UnconnectedState)
            break;
    }
    r.fechou = true;
    return r;
}

} // namespace

class TestWebApi : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_station;
    std::unique_ptr<VirtualClock> m_clock;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<ControllerStatus> m_status;
    std::unique_ptr<WebServer> m_server;
    int m_pagina = 0;
    int m_qdv = 0;

    Resposta pede(const QByteArray &metodo, const QByteArray &caminho, const QByteArray &cookie = {},
                  const QByteArray &corpo = {}, const QByteArray &extra = {})
    {
        QByteArray p = metodo + ' ' + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!cookie.isEmpty())
            p += "Cookie: " + WebServer::Cookie + '=' + cookie + "\r\n";
        p += extra;
        if (!corpo.isEmpty() || metodo == "POST")
            p += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) + "\r\n";
        p += "\r\n" + corpo;
        return bruto(m_server->porta(), p);
    }

    // The session cookie of a login.
    QByteArray entra(const QByteArray &usuario = "demo", const QByteArray &senha = "demo")
    {
        const Resposta r = pede("POST", "/api/v1/sessao", {}, R"({"usuario":")" + usuario + R"(","senha":")" + senha + R"("})");
        const QByteArray c = r.cabecalho("set-cookie");
        const int i = c.indexOf('=');
        return r.status == 200 && i > 0 ? c.mid(i + 1, c.indexOf(';') - i - 1) : QByteArray();
    }

    // The statuses of n logins with a wrong password sent at once, each on
    // its own connection.
    QList<int> juntos(int n, const QByteArray &usuario)
    {
        const QByteArray corpo = "{\"usuario\":\"" + usuario + "\",\"senha\":\"errada\"}";
        const QByteArray pedido = "POST /api/v1/sessao HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo;
        QObject dono;
        QList<QTcpSocket *> sockets;
        for (int i = 0; i != n; ++i) {
            sockets << new QTcpSocket(&dono);
            sockets.last()->connectToHost(QHostAddress::LocalHost, m_server->porta());
            if (!sockets.last()->waitForConnected(3000))
                return {};
        }
        for (QTcpSocket *s : sockets)
            s->write(pedido);
        QList<QByteArray> lidos(sockets.size());
        QElapsedTimer t;
        t.start();
        bool todas = false;
        while (!todas && t.elapsed() < 10000) {
            QTest::qWait(5);
            todas = true;
            for (int k = 0; k != sockets.size(); ++k) {
                lidos[k] += sockets[k]->readAll();
                todas = todas && lidos[k].contains("\r\n\r\n");
            }
        }
        QList<int> status;
        for (const QByteArray &b : lidos)
            status << b.mid(9, 3).toInt();
        return status;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_station = m_tmp.filePath(QStringLiteral("estacao"));
        QProcess init;
        init.start(QStringLiteral(VTX_BIN_DIR "/veltrix"), {QStringLiteral("--init"), m_station, QStringLiteral("--demo")});
        QVERIFY(init.waitForFinished(60000));
        QCOMPARE(init.exitCode(), 0);
        m_clock = std::make_unique<VirtualClock>(QDateTime::currentDateTime());
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_principal = openPrincipal(*m_clock, *m_dialogs, m_station);
        m_status = std::make_unique<ControllerStatus>(*m_clock);
        m_status->carrega(m_principal->banco(), QDir(m_station).filePath(QStringLiteral("VTRHst.MDB")), {});
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec(QStringLiteral("SELECT MIN(\"NoPag\") FROM \"Pagina\"")) && q.next());
        m_pagina = q.value(0).toInt();
        QVERIFY(q.exec(QStringLiteral("SELECT MIN(\"NoQDV\") FROM \"QDV\"")) && q.next());
        m_qdv = q.value(0).toInt();
        QVERIFY(m_pagina > 0 && m_qdv > 0);
    }

    void init()
    {
        m_server = std::make_unique<WebServer>(m_principal->banco(), m_station, *m_clock, m_status.get());
        WebSettings w;
        w.Porta = 0;
        QCOMPARE(m_server->inicia(w), QString());
        QVERIFY(m_server->porta() > 0);
    }

    void cleanup() { m_server.reset(); }

    void loginGivesAnHttpOnlyCookieAndLogoutEndsIt()
    {
        QFile::remove(QDir(m_station).filePath(WebLog::Arquivo));
        const Resposta r = pede("POST", "/api/v1/sessao", {}, R"({"usuario":"DEMO","senha":"demo"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toObject().value(QStringLiteral("usuario")).toString(), QStringLiteral("demo"));
        const QByteArray c = r.cabecalho("set-cookie");
        QVERIFY2(c.contains("HttpOnly") && c.contains("SameSite=Strict") && c.contains("Max-Age=28800"), c.constData());
        QVERIFY2(!c.contains("Secure"), c.constData());
        const QByteArray cookie = c.mid(c.indexOf('=') + 1, c.indexOf(';') - c.indexOf('=') - 1);
        QCOMPARE(pede("GET", "/api/v1/estacao", cookie).status, 200);
        QCOMPARE(pede("GET", "/", cookie).corpo.contains("app.js"), true);
        QCOMPARE(pede("DELETE", "/api/v1/sessao", cookie).status, 200);
        QCOMPARE(pede("GET", "/api/v1/estacao", cookie).status, 401);
        // The log: newest first, the address, the user, never the password.
        const QStringList log = WebLog(m_station).linhas();
        QCOMPARE(log.size(), 2);
        QVERIFY2(log[0].contains(QStringLiteral("127.0.0.1")) && log[0].endsWith(QStringLiteral("saída")), qPrintable(log[0]));
        QVERIFY2(log[1].contains(QStringLiteral("\tdemo\tentrada")), qPrintable(log[1]));
    }

    void theLogKeepsItsNewestLines()
    {
        QFile f(QDir(m_station).filePath(WebLog::Arquivo));
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < WebLog::Linhas; ++i)
            f.write("01/01/2027\t00:00:00\t127.0.0.1\tantigo" + QByteArray::number(i) + "\trecusado\r\n");
        f.close();
        QCOMPARE(pede("POST", "/api/v1/sessao", {}, R"({"usuario":"demo","senha":"errada"})").status, 401);
        const QStringList log = WebLog(m_station).linhas();
        QCOMPARE(log.size(), WebLog::Linhas);
        QVERIFY2(log.first().contains(QStringLiteral("\tdemo\trecusado")) && !log.first().contains(QStringLiteral("errada")),
                 qPrintable(log.first()));
        QVERIFY(log.last().contains(QStringLiteral("antigo%1\t").arg(WebLog::Linhas - 2)));
        QFile::remove(f.fileName());
    }

    void theLoginFormLeadsToThePages()
    {
        const QByteArray corpo = "usuario=demo&senha=demo";
        const Resposta r = bruto(m_server->porta(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                    "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
        QCOMPARE(r.status, 303);
        QCOMPARE(r.cabecalho("location"), QByteArray("/"));
        const Resposta errada = bruto(m_server->porta(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 21\r\n\r\nusuario=demo&senha=xx");
        QCOMPARE(errada.status, 401);
        QVERIFY(errada.corpo.contains("name=\"usuario\"") && errada.corpo.contains("incorretos"));
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<int>("status");
        QTest::newRow("wrong password") << QByteArray(R"({"usuario":"demo","senha":"Demo"})") << 401;
        QTest::newRow("unknown user") << QByteArray(R"({"usuario":"ninguem","senha":"demo"})") << 401;
        QTest::newRow("not JSON") << QByteArray("usuario=demo") << 400;
        QTest::newRow("no password") << QByteArray(R"({"usuario":"demo"})") << 400;
        QTest::newRow("password not text") << QByteArray(R"({"usuario":"demo","senha":1})") << 400;
    }

    void refusedLogins()
    {
        QFETCH(QByteArray, corpo);
        QFETCH(int, status);
        const Resposta r = pede("POST", "/api/v1/sessao", {}, corpo);
        QCOMPARE(r.status, status);
        QVERIFY(r.cabecalho("set-cookie").isEmpty());
        QVERIFY(!r.json().toObject().value(QStringLiteral("erro")).toString().isEmpty());
        for (const QString &l : WebLog(m_station).linhas())
            QVERIFY2(!l.contains(QStringLiteral("Demo\t")) || !l.contains(QStringLiteral("senha")), qPrintable(l));
    }

    // A name that is no user is checked as a password is, so the answer does
    // not tell which names exist: its checks take the places a real check
    // takes, and the one after them finds the server busy.
    void anUnknownUserIsCheckedLikeAKnownOne_data()
    {
        QTest::addColumn<QByteArray>("usuario");
        QTest::newRow("known") << QByteArray("demo");
        QTest::newRow("unknown") << QByteArray("ninguem");
    }

    void anUnknownUserIsCheckedLikeAKnownOne()
    {
        QFETCH(QByteArray, usuario);
        const QList<int> status = juntos(WebServer::MaxConferencias + 1, usuario);
        QCOMPARE(status.count(401), WebServer::MaxConferencias);
        QCOMPARE(status.count(503), 1);
    }

    void fiveFailuresMakeTheAddressWaitAMinute()
    {
        for (int i = 0; i < WebSessions::Tentativas; ++i)
            QCOMPARE(pede("POST", "/api/v1/sessao", {}, R"({"usuario":"demo","senha":"x"})").status, 401);
        // Even the right password waits.
        QCOMPARE(pede("POST", "/api/v1/sessao", {}, R"({"usuario":"demo","senha":"demo"})").status, 429);
        m_clock->advance(59000);
        QCOMPARE(pede("POST", "/api/v1/sessao", {}, R"({"usuario":"demo","senha":"demo"})").status, 429);
        m_clock->advance(2000);
        QVERIFY(!entra().isEmpty());
    }

    // Checks that were running when the address was made to wait give no
    // answer either: one of them is the fifth failure, the rest wait.
    void checksUnderWayWhenTheAddressMustWaitAreNotAnswered()
    {
        for (int i = 0; i < WebSessions::Tentativas - 1; ++i)
            QCOMPARE(pede("POST", "/api/v1/sessao", {}, R"({"usuario":"demo","senha":"x"})").status, 401);
        const QList<int> status = juntos(WebServer::MaxConferencias, "demo");
        QCOMPARE(status.count(401), 1);
        QCOMPARE(status.count(429), WebServer::MaxConferencias - 1);
    }

    void aSessionLastsEightHours()
    {
        const QByteArray cookie = entra();
        m_clock->advance(WebSessions::Duracao * 1000 - 1000);
        QCOMPARE(pede("GET", "/api/v1/paginas", cookie).status, 200);
        m_clock->advance(2000);
        QCOMPARE(pede("GET", "/api/v1/paginas", cookie).status, 401);
    }

    // A browser open while the program restarts keeps its session; the file
    // holds no key.
    void aSessionOutlivesARestart()
    {
        const QByteArray cookie = entra();
        m_server.reset();
        QFile f(QDir(m_station).filePath(WebSessions::Arquivo));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(cookie));
        QCOMPARE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        init();
        QCOMPARE(pede("GET", "/api/v1/estacao", cookie).status, 200);
        QCOMPARE(pede("DELETE", "/api/v1/sessao", cookie).status, 200);
        m_server.reset();
        init();
        QCOMPARE(pede("GET", "/api/v1/estacao", cookie).status, 401);
    }

    void aStationWithoutUsersRefusesEveryLogin()
    {
        QVERIFY(m_principal->banco().exec(QStringLiteral("CREATE TEMP TABLE guarda AS SELECT * FROM \"Senha\"")));
        QVERIFY(m_principal->banco().exec(QStringLiteral("DELETE FROM \"Senha\"")));
        const Resposta r = pede("POST", "/api/v1/sessao", {}, R"({"usuario":"demo","senha":"demo"})");
        QVERIFY(m_principal->banco().exec(QStringLiteral("INSERT INTO \"Senha\" SELECT * FROM guarda")));
        QVERIFY(m_principal->banco().exec(QStringLiteral("DROP TABLE guarda")));
        QCOMPARE(r.status, 401);
        QCOMPARE(r.json().toObject().value(QStringLiteral("erro")).toString(), QStringLiteral("Nenhum usuário cadastrado na estação."));
    }

    void withoutASession_data()
    {
        QTest::addColumn<QByteArray>("caminho");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contem");
        QTest::newRow("login page") << QByteArray("/") << 200 << QByteArray("name=\"senha\"");
        QTest::newRow("other page") << QByteArray("/qualquer") << 401 << QByteArray("name=\"usuario\"");
        QTest::newRow("api") << QByteArray("/api/v1/estacao") << 401 << QByteArray("\"erro\"");
        QTest::newRow("unknown api") << QByteArray("/api/v1/nada") << 401 << QByteArray("\"erro\"");
        QTest::newRow("picture") << QByteArray("/imagens/pagina/1") << 401 << QByteArray("name=\"usuario\"");
        QTest::newRow("style") << QByteArray("/static/app.css") << 200 << QByteArray("body");
    }

    void withoutASession()
    {
        QFETCH(QByteArray, caminho);
        QFETCH(int, status);
        QFETCH(QByteArray, contem);
        const Resposta r = pede("GET", caminho);
        QCOMPARE(r.status, status);
        QVERIFY2(r.corpo.contains(contem), r.corpo.left(200).constData());
        // Every answer forbids inline script and type guessing.
        const QByteArray csp = r.cabecalho("content-security-policy");
        QVERIFY2(csp.contains("script-src 'self'") && !csp.contains("unsafe"), csp.constData());
        QCOMPARE(r.cabecalho("x-content-type-options"), QByteArray("nosniff"));
    }

    // Every GET route documented answers with a session.
    void everyRouteOfTheApiDocumentAnswers()
    {
        QFile f(QStringLiteral(VTX_SOURCE_DIR "/docs/api.yaml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString yaml = QString::fromUtf8(f.readAll());
        const QRegularExpression rota(QStringLiteral("^  (/[^:]*):\\s*$"), QRegularExpression::MultilineOption);
        QStringList rotas;
        for (auto it = rota.globalMatch(yaml); it.hasNext();)
            rotas << it.next().captured(1);
        QVERIFY(rotas.size() >= 8);
        const QByteArray cookie = entra();
        const QString mes = m_clock->now().toString(QStringLiteral("yyyy-MM"));
        for (QString r : rotas) {
            r.replace(QStringLiteral("{NoPag}"), QString::number(m_pagina));
            r.replace(QStringLiteral("{NoQDV}"), QString::number(m_qdv));
            if (r.contains(QStringLiteral("historico")))
                r += QStringLiteral("?mes=") + mes;
            const Resposta resp = pede("GET", r.toUtf8(), cookie);
            QVERIFY2(resp.status == 200, qPrintable(r + QStringLiteral(": ") + QString::number(resp.status) + u' ' + QString::fromUtf8(resp.corpo)));
            QVERIFY2(resp.cabecalho("content-type").startsWith("application/json"), qPrintable(r));
        }
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("metodo");
        QTest::addColumn<QByteArray>("caminho");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown page") << QByteArray("GET") << QByteArray("/api/v1/paginas/99999") << 404;
        QTest::newRow("unknown controller, readings") << QByteArray("GET") << QByteArray("/api/v1/leituras/99999") << 404;
        QTest::newRow("unknown controller, history") << QByteArray("GET") << QByteArray("/api/v1/historico/99999?mes=2026-01") << 404;
        QTest::newRow("page not a number") << QByteArray("GET") << QByteArray("/api/v1/paginas/abc") << 400;
        QTest::newRow("bad since") << QByteArray("GET") << QByteArray("/api/v1/ocorrencias?desde=ontem") << 400;
        QTest::newRow("bad from") << QByteArray("GET") << QByteArray("/api/v1/leituras/1?de=2026-13-01") << 400;
        QTest::newRow("from after to") << QByteArray("GET") << QByteArray("/api/v1/leituras/1?de=2026-02-01&ate=2026-01-01") << 400;
        QTest::newRow("no month") << QByteArray("GET") << QByteArray("/api/v1/historico/1") << 400;
        QTest::newRow("bad month") << QByteArray("GET") << QByteArray("/api/v1/historico/1?mes=2026-13") << 400;
        QTest::newRow("bad channel") << QByteArray("GET") << QByteArray("/api/v1/historico/1?mes=2026-01&canal=6") << 400;
        QTest::newRow("unknown route") << QByteArray("GET") << QByteArray("/api/v1/nada") << 404;
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/api/v1/estacao") << 405;
        QTest::newRow("POST elsewhere") << QByteArray("POST") << QByteArray("/api/v1/paginas") << 405;
        QTest::newRow("DELETE a page") << QByteArray("DELETE") << QByteArray("/api/v1/paginas/1") << 405;
        QTest::newRow("PATCH the session") << QByteArray("PATCH") << QByteArray("/api/v1/sessao") << 405;
        QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << QByteArray("/") << 405;
    }

    void errors()
    {
        QFETCH(QByteArray, metodo);
        QFETCH(QByteArray, caminho);
        QFETCH(int, status);
        const Resposta r = pede(metodo, caminho, entra());
        QCOMPARE(r.status, status);
        QVERIFY2(!r.json().toObject().value(QStringLiteral("erro")).toString().isEmpty(), r.corpo.constData());
    }

    void occurrencesAreNewestFirstWithTheirColours()
    {
        QVERIFY(m_principal->banco().exec(QStringLiteral("DELETE FROM \"Alerta\"")));
        QVERIFY(m_principal->banco().exec(QStringLiteral("INSERT INTO \"Alerta\" VALUES (?, 1), (?, 2)"),
                                          {QStringLiteral("01/02/26 as 10:00 Nível baixo"), QStringLiteral("01/02/26 as 10:20 Nível normal")}));
        const QByteArray cookie = entra();
        const QJsonArray a = pede("GET", "/api/v1/ocorrencias", cookie).json().toArray();
        QCOMPARE(a.size(), 2);
        QCOMPARE(a[0].toObject().value(QStringLiteral("texto")).toString(), QStringLiteral("01/02/26 as 10:20 Nível normal"));
        QCOMPARE(a[1].toObject().value(QStringLiteral("cores")).toObject().value(QStringLiteral("fundo")).toString(), QStringLiteral("#ff0000"));
        QVERIFY(a[1].toObject().value(QStringLiteral("quando")).toString().startsWith(QStringLiteral("2026-02-01T10:00:00")));
        const QJsonArray depois = pede("GET", "/api/v1/ocorrencias?desde=2026-02-01T10:10:00", cookie).json().toArray();
        QCOMPARE(depois.size(), 1);
    }

    void pagePositionsAreTwipsAtFifteenAPixel()
    {
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec(QStringLiteral("SELECT o.\"NoObjeto\", l.\"Left\", l.\"Top\", l.\"Altura\" FROM \"Objeto\" o JOIN \"Labels\" l"
                                      " ON l.\"NoObjeto\" = o.\"NoObjeto\" WHERE o.\"NoPagina\" = %1").arg(m_pagina)));
        QVERIFY(q.next());
        const QJsonObject p = pede("GET", "/api/v1/paginas/" + QByteArray::number(m_pagina), entra()).json().toObject();
        const QJsonArray labs = p.value(QStringLiteral("etiquetas")).toArray();
        QVERIFY(!labs.isEmpty());
        bool achou = false;
        for (const QJsonValue &v : labs) {
            const QJsonObject l = v.toObject();
            if (l.value(QStringLiteral("noObjeto")).toInt() != q.value(0).toInt())
                continue;
            achou = true;
            QCOMPARE(l.value(QStringLiteral("x")).toInt(), qRound(q.value(1).toDouble() / 15));
            QCOMPARE(l.value(QStringLiteral("y")).toInt(), qRound(q.value(2).toDouble() / 15));
            QCOMPARE(l.value(QStringLiteral("largura")).toInt(), qRound(q.value(3).toDouble() / 15));
        }
        QVERIFY(achou);
        // The page's picture comes as PNG, whatever its stored format.
        const Resposta fig = pede("GET", p.value(QStringLiteral("figura")).toString().toUtf8(), entra());
        QCOMPARE(fig.status, 200);
        QCOMPARE(fig.cabecalho("content-type"), QByteArray("image/png"));
        QVERIFY(!QImage::fromData(fig.corpo, "PNG").isNull());
    }

    void pathsNeverLeaveTheStationFolder_data()
    {
        QTest::addColumn<QByteArray>("caminho");
        QTest::newRow("dot dot") << QByteArray("/static/../VTRG.MDB");
        QTest::newRow("encoded dots") << QByteArray("/static/%2e%2e/VTRG.MDB");
        QTest::newRow("encoded slash") << QByteArray("/static/..%2fVTRG.MDB");
        QTest::newRow("encoded backslash") << QByteArray("/static/..%5cVTRG.MDB");
        QTest::newRow("all encoded") << QByteArray("/%2e%2e%2f%2e%2e%2fetc%2fpasswd");
        QTest::newRow("double slash") << QByteArray("//etc/passwd");
        QTest::newRow("absolute after static") << QByteArray("/static//etc/passwd");
        QTest::newRow("picture then dots") << QByteArray("/imagens/pagina/1/../../VTRG.MDB");
        QTest::newRow("database by name") << QByteArray("/VTRG.MDB");
        QTest::newRow("resource folder") << QByteArray("/static/");
        QTest::newRow("frame out of range") << QByteArray("/imagens/animacao/1/9");
    }

    void pathsNeverLeaveTheStationFolder()
    {
        QFETCH(QByteArray, caminho);
        const Resposta r = pede("GET", caminho, entra());
        QVERIFY2(r.status == 404 || r.status == 400, qPrintable(QString::number(r.status)));
        QVERIFY(!r.corpo.contains("SQLite format"));
        QVERIFY(!r.corpo.contains("root:"));
    }

    // A page whose stored picture names a file outside the folder shows none.
    void storedNamesThatLeaveTheFolderGiveNoPicture_data()
    {
        QTest::addColumn<QString>("figura");
        QTest::newRow("dot dot") << QStringLiteral("../fora.png");
        QTest::newRow("backslashes") << QStringLiteral("..\\fora.png");
        QTest::newRow("absolute") << m_tmp.filePath(QStringLiteral("fora.png"));
    }

    void storedNamesThatLeaveTheFolderGiveNoPicture()
    {
        QFETCH(QString, figura);
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(m_tmp.filePath(QStringLiteral("fora.png"))));
        QVERIFY(m_principal->banco().exec(QStringLiteral("INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"Figura\") VALUES ('fora', 1, ?)"), {figura}));
        QSqlQuery q(m_principal->banco().connection());
        QVERIFY(q.exec(QStringLiteral("SELECT MAX(\"NoPag\") FROM \"Pagina\"")) && q.next());
        const QByteArray no = QByteArray::number(q.value(0).toInt());
        const QByteArray cookie = entra();
        const Resposta pag = pede("GET", "/api/v1/paginas/" + no, cookie);
        const Resposta fig = pede("GET", "/imagens/pagina/" + no, cookie);
        QVERIFY(m_principal->banco().exec(QStringLiteral("DELETE FROM \"Pagina\" WHERE \"NoPag\" = ?"), {q.value(0)}));
        QCOMPARE(pag.status, 200);
        QVERIFY(pag.json().toObject().value(QStringLiteral("figura")).isNull());
        QCOMPARE(fig.status, 404);
    }

    void theBearerTokenOpensTheApi()
    {
        const QByteArray token = WebSessions::chaveAleatoria();
        m_server->setToken(WebSessions::hashToken(token));
        QCOMPARE(pede("GET", "/api/v1/controladores", {}, {}, "Authorization: Bearer " + token + "\r\n").status, 200);
        QCOMPARE(pede("GET", "/api/v1/controladores", {}, {}, "Authorization: Bearer " + token.left(63) + (token.endsWith('0') ? "1" : "0") + "\r\n").status, 401);
        m_server->setToken({});
        QCOMPARE(pede("GET", "/api/v1/controladores", {}, {}, "Authorization: Bearer " + token + "\r\n").status, 401);
    }

    void anOversizedRequestIsCutOffAndTheServerGoesOn()
    {
        const QByteArray grande(WebServer::MaxPedido + 1024, 'x');
        const Resposta r = pede("POST", "/api/v1/sessao", {}, grande);
        QVERIFY(r.fechou || r.status == 413);
        QCOMPARE(pede("GET", "/static/app.css").status, 200);
    }

    void aSilentConnectionIsClosed()
    {
        m_server->setEsperaMaxima(300);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_server->porta());
        QVERIFY(s.waitForConnected(3000));
        s.write("GET / HTTP/1.1\r\nHost: x\r\n"); // never finished
        QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void theServerGoesWhileAPasswordIsChecked()
    {
        // As when the settings window restarts the server.
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_server->porta());
        QVERIFY(s.waitForConnected(3000));
        const QByteArray corpo = R"({"usuario":"demo","senha":"demo"})";
        s.write("POST /api/v1/sessao HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
        QVERIFY(s.waitForBytesWritten(3000));
        QTest::qWait(30);
        m_server.reset();
        QTest::qWait(1500);
        init();
        QVERIFY(!entra().isEmpty());
    }

    void aTricklingConnectionIsClosed()
    {
        // A byte now and then is no request: the wait runs from the
        // request's first byte, not from the last one.
        m_server->setEsperaMaxima(300);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_server->porta());
        QVERIFY(s.waitForConnected(3000));
        s.write("GET / HTTP/1.1\r\nHost: x\r\n");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && s.state() == QAbstractSocket::ConnectedState) {
            s.write("X");
            QTest::qWait(50);
        }
        QCOMPARE(s.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(t.elapsed() < 2000);
        QCOMPARE(pede("GET", "/static/app.css").status, 200);
    }

    void aClientThatLeavesDuringThePasswordCheckLeavesTheServerWorking()
    {
        for (int i = 0; i < 3; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_server->porta());
            QVERIFY(s.waitForConnected(3000));
            const QByteArray corpo = R"({"usuario":"demo","senha":"demo"})";
            s.write("POST /api/v1/sessao HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                    QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
            QVERIFY(s.waitForBytesWritten(3000));
            QTest::qWait(20);
            s.abort();
        }
        QTest::qWait(1500);
        QVERIFY(!entra().isEmpty());
    }

    void settingsThatCannotBeServed_data()
    {
        QTest::addColumn<QString>("endereco");
        QTest::addColumn<QString>("certificado");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("open address without TLS") << QStringLiteral("0.0.0.0") << QString() << QStringLiteral("ChavePrivada");
        QTest::newRow("not an address") << QStringLiteral("estacao.local") << QString() << QStringLiteral("Endereco");
        QTest::newRow("certificate missing") << QStringLiteral("0.0.0.0") << QStringLiteral("/nao/existe.pem") << QStringLiteral("Certificado");
    }

    void settingsThatCannotBeServed()
    {
        QFETCH(QString, endereco);
        QFETCH(QString, certificado);
        QFETCH(QString, mensagem);
        WebServer s(m_principal->banco(), m_station, *m_clock, m_status.get());
        WebSettings w;
        w.Porta = 0;
        w.Endereco = endereco;
        w.Certificado = certificado;
        w.ChavePrivada = certificado;
        const QString e = s.inicia(w);
        QVERIFY2(e.contains(mensagem), qPrintable(e));
        QCOMPARE(s.porta(), quint16(0));
    }

    void tlsGivesASecureCookie()
    {
        QTemporaryDir d;
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), d.filePath(QStringLiteral("key.pem")),
                                                  QStringLiteral("-out"), d.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"),
                                                  QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        if (!openssl.waitForStarted(5000))
            QSKIP("openssl is not installed");
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
        WebServer s(m_principal->banco(), m_station, *m_clock, m_status.get());
        WebSettings w;
        w.Porta = 0;
        w.Certificado = d.filePath(QStringLiteral("cert.pem"));
        w.ChavePrivada = d.filePath(QStringLiteral("key.pem"));
        QCOMPARE(s.inicia(w), QString());
        QVERIFY(s.tls());
        QNetworkAccessManager nam;
        QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1/api/v1/sessao").arg(s.porta())));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *r = nam.post(req, QByteArray(R"({"usuario":"demo","senha":"demo"})"));
        connect(r, &QNetworkReply::sslErrors, r, [r]() { r->ignoreSslErrors(); });
        QTRY_VERIFY_WITH_TIMEOUT(r->isFinished(), 10000);
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(r->rawHeader("Set-Cookie").contains("; Secure"));
        r->deleteLater();
    }

    void liveMessagesReachASessionsWebSocketOnly()
    {
        const QByteArray cookie = entra();
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:%1/ao-vivo").arg(m_server->porta())));
        req.setRawHeader("Cookie", WebServer::Cookie + '=' + cookie);
        QWebSocket com;
        QSignalSpy mensagens(&com, &QWebSocket::textMessageReceived);
        com.open(req);
        QWebSocket sem;
        QSignalSpy fechou(&sem, &QWebSocket::disconnected);
        sem.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ao-vivo").arg(m_server->porta())));
        QTRY_COMPARE(m_server->clientes(), 1);
        QTRY_COMPARE(fechou.size(), 1);
        m_server->avisaLeitura(m_qdv, m_clock->now());
        OccurrenceEvent e;
        e.linha = QStringLiteral("01/02/26 as 10:00 Nível baixo");
        e.cor = 1;
        m_server->avisaOcorrencia(e);
        QTRY_COMPARE(mensagens.size(), 2);
        const QJsonObject leitura = QJsonDocument::fromJson(mensagens[0][0].toString().toUtf8()).object();
        QCOMPARE(leitura.value(QStringLiteral("tipo")).toString(), QStringLiteral("leitura"));
        QCOMPARE(leitura.value(QStringLiteral("noQdv")).toInt(), m_qdv);
        const QJsonObject oc = QJsonDocument::fromJson(mensagens[1][0].toString().toUtf8()).object();
        QCOMPARE(oc.value(QStringLiteral("texto")).toString(), e.linha);
        // The socket outlives the time a plain connection may stay silent.
        m_server->setEsperaMaxima(200);
        QTest::qWait(400);
        QCOMPARE(com.state(), QAbstractSocket::ConnectedState);
        // The logout ends the session's live connection.
        QCOMPARE(pede("DELETE", "/api/v1/sessao", cookie).status, 200);
        QTRY_COMPARE(com.state(), QAbstractSocket::UnconnectedState);
    }
};

QTEST_MAIN(TestWebApi)
#include "tst_webapi.moc"
