#include "notify/smtpsender.h"

#include <curl/curl.h>

#include <cstring>

namespace {

struct Upload
{
    const QByteArray *data;
    qsizetype pos = 0;
};

size_t readBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t room = size * count;
    const size_t left = size_t(u->data->size() - u->pos);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, u->data->constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *stop = static_cast<const std::atomic<bool> *>(user);
    return stop && stop->load() ? 1 : 0;
}

// libcurl is set up once for the whole program, before any thread uses it.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

SmtpSender::SmtpSender()
{
    static CurlGlobal global;
    m_curl = curl_easy_init();
}

SmtpSender::~SmtpSender()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

SmtpSender::Outcome SmtpSender::send(const EmailSettings &server, const QString &to, const QByteArray &message)
{
    Outcome out;
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl) {
        out.motivo = QStringLiteral("libcurl não iniciou");
        return out;
    }
    curl_easy_reset(curl);
    const bool tls = server.seguranca == EmailSettings::Security::Tls;
    const QByteArray url = QStringLiteral("%1://%2:%3/veltrix")
                               .arg(tls ? QStringLiteral("smtps") : QStringLiteral("smtp"), server.servidor)
                               .arg(server.porta)
                               .toUtf8();
    const QByteArray from = QByteArray("<") + server.remetente.toUtf8() + '>';
    const QByteArray rcpt = QByteArray("<") + to.toUtf8() + '>';
    const QByteArray user = server.usuario.toUtf8();
    const QByteArray pass = server.senha.toUtf8();
    const QByteArray ca = server.arquivoCA.toLocal8Bit();
    char erro[CURL_ERROR_SIZE] = {};
    curl_slist *rcpts = curl_slist_append(nullptr, rcpt.constData());
    Upload upload{&message};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, erro);
    if (server.seguranca == EmailSettings::Security::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpts);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // A server that stops answering is given up after the silence.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_silencio));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(m_silencio) * 5);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, m_stop);

    const CURLcode rc = curl_easy_perform(curl);
    long codigo = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &codigo);
    curl_slist_free_all(rcpts);
    // The password is not kept in the handle beyond the transfer.
    curl_easy_reset(curl);

    if (rc == CURLE_OK) {
        out.aceito = true;
        return out;
    }
    QString motivo = QString::fromUtf8(erro).trimmed();
    if (motivo.isEmpty())
        motivo = QString::fromUtf8(curl_easy_strerror(rc));
    if (codigo > 0 && !motivo.contains(QString::number(codigo)))
        motivo += QStringLiteral(" (%1)").arg(codigo);
    out.motivo = motivo;
    out.definitivo = rc == CURLE_LOGIN_DENIED || (codigo >= 500 && codigo < 600);
    return out;
}
