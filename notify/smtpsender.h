#pragma once

#include "notify/notifysettings.h"

#include <QByteArray>
#include <QString>

#include <atomic>

// One mail handed to the SMTP server with libcurl. It blocks until the
// server has answered the end of DATA (or the transfer failed), so it runs
// on the notification worker's thread only.
class SmtpSender
{
public:
    struct Outcome
    {
        bool aceito = false;
        // The server refused it for good (a 5xx answer, the login refused):
        // sending it again will not help.
        bool definitivo = false;
        QString motivo;
    };

    SmtpSender();
    ~SmtpSender();
    SmtpSender(const SmtpSender &) = delete;
    SmtpSender &operator=(const SmtpSender &) = delete;

    // stop, set from another thread, ends a transfer in progress.
    void setStop(const std::atomic<bool> *stop) { m_stop = stop; }
    // Seconds without progress before a silent server is given up.
    void setSilenceSeconds(int s) { m_silencio = s; }

    Outcome send(const EmailSettings &server, const QString &to, const QByteArray &message);

private:
    void *m_curl = nullptr;
    const std::atomic<bool> *m_stop = nullptr;
    int m_silencio = 60;
};
