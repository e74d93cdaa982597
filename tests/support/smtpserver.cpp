#include "support/smtpserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {

const char *const Script = R"PY(
import asyncio, email, email.policy, json, os, socket, ssl, sys, time
from email.parser import BytesParser
from email import policy as emailpolicy

folder, port, mode, cert, key, user, password = sys.argv[1:8]
port = int(port)
if port == 0:
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()

if mode == 'hang':
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(('127.0.0.1', port))
    srv.listen(16)
    print('port', port, flush=True)
    held = []
    while True:
        c, _ = srv.accept()
        held.append(c)

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

class Handler:
    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        hdr = BytesParser(policy=emailpolicy.compat32).parsebytes(raw, headersonly=True)
        msg = email.message_from_bytes(raw, policy=emailpolicy.default)
        n = len([f for f in os.listdir(folder) if f.endswith('.json')])
        data = {
            'from': envelope.mail_from,
            'to': envelope.rcpt_tos,
            'raw_subject': str(hdr['Subject']),
            'subject': str(msg['subject']),
            'message_id': str(msg['message-id']),
            'date': str(hdr['Date']),
            'body': msg.get_content().replace('\r\n', '\n'),
            'authenticated': bool(getattr(session, 'authenticated', False)),
            'tls': server.transport.get_extra_info('ssl_object') is not None,
        }
        tmp = os.path.join(folder, '%04d.tmp' % n)
        with open(tmp, 'w', encoding='utf-8') as f:
            json.dump(data, f, ensure_ascii=False)
        os.rename(tmp, os.path.join(folder, '%04d.json' % n))
        return '250 OK'

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and auth_data.password.decode() == password
    return AuthResult(success=ok, handled=False)

kw = {}
if mode == 'starttls':
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    kw = dict(tls_context=ctx, require_starttls=True, authenticator=authenticator, auth_required=True)
ssl_context = None
if mode == 'tls':
    ssl_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ssl_context.load_cert_chain(cert, key)
    # The whole connection is TLS already.
    kw = dict(authenticator=authenticator, auth_required=True, auth_require_tls=False)
ctl = Controller(Handler(), hostname='127.0.0.1', port=port, ssl_context=ssl_context, **kw)
ctl.start()
print('port', port, flush=True)
try:
    sys.stdin.read()
finally:
    ctl.stop()
)PY";

} // namespace

SmtpTestServer::SmtpTestServer()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("mail"));
    QFile f(m_dir.filePath(QStringLiteral("smtpd.py")));
    if (f.open(QIODevice::WriteOnly))
        f.write(Script);
}

SmtpTestServer::~SmtpTestServer() { stop(); }

QString SmtpTestServer::certificate() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

bool SmtpTestServer::makeCertificate(QString *error)
{
    if (QFile::exists(certificate()))
        return true;
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")),
             QStringLiteral("-out"), certificate(), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    if (p.waitForFinished(30000) && p.exitCode() == 0)
        return true;
    if (error)
        *error = QStringLiteral("openssl: ") + QString::fromUtf8(p.readAllStandardError());
    return false;
}

bool SmtpTestServer::start(Mode mode, int port, QString *error)
{
    stop();
    m_mode = mode;
    if ((mode == Mode::StartTlsAuth || mode == Mode::TlsAuth) && !makeCertificate(error))
        return false;
    const QString nome = mode == Mode::Plain     ? QStringLiteral("plain")
                         : mode == Mode::Hang    ? QStringLiteral("hang")
                         : mode == Mode::TlsAuth ? QStringLiteral("tls")
                                                 : QStringLiteral("starttls");
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start(QStringLiteral("/usr/bin/python3"),
                 {m_dir.filePath(QStringLiteral("smtpd.py")), m_dir.filePath(QStringLiteral("mail")),
                  QString::number(port), nome, certificate(), m_dir.filePath(QStringLiteral("key.pem")), User,
                  Password});
    if (!m_proc.waitForStarted(5000)) {
        if (error)
            *error = m_proc.errorString();
        return false;
    }
    QByteArray out;
    const bool ok = QTest::qWaitFor(
        [&]() {
            out += m_proc.readAllStandardOutput();
            return out.contains('\n') || m_proc.state() != QProcess::Running;
        },
        15000);
    if (!ok || !out.startsWith("port ")) {
        if (error)
            *error = QStringLiteral("aiosmtpd did not start: ") + QString::fromUtf8(m_proc.readAllStandardError());
        stop();
        return false;
    }
    m_port = out.mid(5).trimmed().toInt();
    return true;
}

void SmtpTestServer::stop()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.closeWriteChannel();
    if (m_mode == Mode::Hang || !m_proc.waitForFinished(3000)) {
        m_proc.kill();
        m_proc.waitForFinished(3000);
    }
}

QList<QJsonObject> SmtpTestServer::messages() const
{
    QList<QJsonObject> out;
    QDir d(m_dir.filePath(QStringLiteral("mail")));
    for (const QString &name : d.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(d.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out << QJsonDocument::fromJson(f.readAll()).object();
    }
    return out;
}

bool SmtpTestServer::waitForMessages(int n, int ms) const
{
    return QTest::qWaitFor([&]() { return messages().size() >= n; }, ms);
}
