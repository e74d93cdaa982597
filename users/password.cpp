/*
 * Makes and checks password hashes with libsodium, each in a blocking form and an awaitable one
 * that runs it on a worker thread. Both blocking forms first make sure the library is initialised
 * and report failure as an empty text or false.
 */
#include "users/password.h"

#include <QByteArray>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <sodium.h>

namespace PasswordHash {

namespace {

bool iniciaSodium()
{
    // sodium_init gives 1 when already initialised, hence >= 0. The static runs it once, even with
    // several worker threads.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// The UTF-8 bytes of a password, wiped when the check is over.
class Bytes
{
public:
    explicit Bytes(const QString &text) : m_data(text.toUtf8()) {}
    // Copying is deleted, so the buffer is not shared and the wipe hits the real bytes.
    ~Bytes() { sodium_memzero(m_data.data(), size_t(m_data.size())); }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    const char *data() const { return m_data.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_data.size()); }

private:
    QByteArray m_data;
};

} // namespace

QString CodificaSenha(const QString &password)
{
    if (!iniciaSodium())
        return {};
    const Bytes bytes(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.data(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool ConfereSenha(const QString &password, const QString &stored)
{
    if (!iniciaSodium())
        return false;
    const QByteArray hash = stored.toLatin1();
    // A text that fills the buffer would leave no room for the closing zero that
    // crypto_pwhash_str_verify needs.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES || !stored.startsWith(QLatin1String("$argon2")))
        return false;
    char buf[crypto_pwhash_STRBYTES] = {};
    memcpy(buf, hash.constData(), size_t(hash.size()));
    const Bytes bytes(password);
    return crypto_pwhash_str_verify(buf, bytes.data(), bytes.size()) == 0;
}

QCoro::Task<QString> codifica(QString password)
{
    // The worker owns its copy of the password, independent of the caller.
    QFuture<QString> f = QtConcurrent::run([](QString p) { return CodificaSenha(p); }, std::move(password));
    co_return co_await f;
}

QCoro::Task<bool> confere(QString password, QString stored)
{
    QFuture<bool> f = QtConcurrent::run([](QString p, QString s) { return ConfereSenha(p, s); }, std::move(password),
                                        std::move(stored));
    co_return co_await f;
}

} // namespace PasswordHash
