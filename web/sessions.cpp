#include "web/sessions.h"

#include "core/clock.h"

#include <sodium.h>

WebSessions::WebSessions(Clock &clock) : m_clock(clock)
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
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
    m_sessoes.insert(key, {user, now.addSecs(Duracao)});
    return key;
}

QString WebSessions::usuario(const QByteArray &key)
{
    const auto it = m_sessoes.find(key);
    if (it == m_sessoes.end())
        return {};
    if (it->fim <= m_clock.now()) {
        m_sessoes.erase(it);
        return {};
    }
    return it->usuario;
}

void WebSessions::fecha(const QByteArray &key) { m_sessoes.remove(key); }

void WebSessions::fechaTodas() { m_sessoes.clear(); }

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
