#include "web/sessions.h"

#include "core/clock.h"

#include <QFile>
#include <QSaveFile>

#include <sodium.h>

WebSessions::WebSessions(Clock &clock, QString file) : m_clock(clock), m_arquivo(std::move(file))
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
    carrega();
}

void WebSessions::carrega()
{
    QFile f(m_arquivo);
    if (m_arquivo.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    const QDateTime now = m_clock.now();
    for (const QByteArray &l : f.readAll().split('\n')) {
        const QList<QByteArray> c = l.trimmed().split('\t');
        if (c.size() != 3 || c[0].size() != 64)
            continue;
        const QDateTime fim = QDateTime::fromString(QString::fromLatin1(c[2]), Qt::ISODate);
        // A session can never end later than a login now would.
        if (fim.isValid() && fim > now && fim <= now.addSecs(Duracao))
            m_sessoes.insert(QString::fromLatin1(c[0]), {QString::fromUtf8(c[1]), fim});
    }
}

void WebSessions::grava() const
{
    if (m_arquivo.isEmpty())
        return;
    QByteArray out;
    for (auto it = m_sessoes.cbegin(); it != m_sessoes.cend(); ++it)
        out += it.key().toLatin1() + '\t' + it->usuario.toUtf8() + '\t' +
               it->fim.toOffsetFromUtc(it->fim.offsetFromUtc()).toString(Qt::ISODate).toLatin1() + "\r\n";
    QSaveFile f(m_arquivo);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(out);
    f.commit();
}

QByteArray WebSessions::chaveAleatoria()
{
    QByteArray raw(32, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return raw.toHex();
}

QByteArray WebSessions::abre(const QString &user)
{
    // Expired sessions go when a new one comes.
    const QDateTime now = m_clock.now();
    for (auto it = m_sessoes.begin(); it != m_sessoes.end();)
        it = it->fim <= now ? m_sessoes.erase(it) : std::next(it);
    const QByteArray key = chaveAleatoria();
    m_sessoes.insert(hashToken(key), {user, now.addSecs(Duracao)});
    grava();
    return key;
}

QString WebSessions::usuario(const QByteArray &key)
{
    if (key.size() != 64)
        return {};
    const auto it = m_sessoes.find(hashToken(key));
    if (it == m_sessoes.end())
        return {};
    if (it->fim <= m_clock.now()) {
        m_sessoes.erase(it);
        grava();
        return {};
    }
    return it->usuario;
}

void WebSessions::fecha(const QByteArray &key)
{
    if (m_sessoes.remove(hashToken(key)))
        grava();
}

void WebSessions::fechaTodas()
{
    m_sessoes.clear();
    grava();
}

bool WebSessions::bloqueado(const QString &address)
{
    const auto it = m_falhas.find(address);
    return it != m_falhas.end() && it->ate.isValid() && m_clock.now() < it->ate;
}

bool WebSessions::falhou(const QString &address)
{
    Falhas &f = m_falhas[address];
    if (f.ate.isValid() && m_clock.now() >= f.ate)
        f = {};
    if (++f.vezes >= Tentativas) {
        f.ate = m_clock.now().addSecs(Espera);
        f.vezes = 0;
        return true;
    }
    return false;
}

void WebSessions::acertou(const QString &address) { m_falhas.remove(address); }

QString WebSessions::hashToken(const QByteArray &token)
{
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(token.constData()),
                       size_t(token.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

bool WebSessions::confereToken(const QByteArray &token, const QString &stored)
{
    if (stored.size() != 64 || token.isEmpty())
        return false;
    const QByteArray a = hashToken(token).toLatin1();
    const QByteArray b = stored.toLatin1();
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}
