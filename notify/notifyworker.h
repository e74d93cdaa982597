#pragma once

#include "notify/notifysettings.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

#include <atomic>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Database;
class SerialPort;
class SmsModem;
class SmtpSender;

// A message for one recipient, as it goes into the queue.
struct QueuedMessage
{
    QString destinatario;
    QString canal = QStringLiteral("email");
    QString endereco;
    QString localizacao;
    QString assunto;
    QString corpo;
};

// What became of one attempt to send a queued message.
struct NotifyAttempt
{
    enum class Result { Enviado, NovaTentativa, Recusado, Desistido };
    qint64 id = 0;
    QString destinatario;
    QString canal;
    QString localizacao;
    QString assunto;
    Result resultado = Result::Enviado;
    QString motivo;
    int esperaS = 0; // the wait before the next attempt
};
Q_DECLARE_METATYPE(NotifyAttempt)

// The sending side of the notifications, on its own thread: the queue in
// "Avisos.db" (its own connection) and the SMTP sender. The interface
// thread calls it only through queued calls and hears it only through
// queued signals, so a hung server or a slow disk never stalls it.
//
// A row is marked sent only after the server accepted the mail; a failed
// one waits 30 s, then twice as long each time up to 15 min, and is given
// up a day after it was queued. The times are the station clock's, given
// by the caller.
class NotifyWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int PrimeiraEsperaS = 30;
    static constexpr int MaiorEsperaS = 15 * 60;
    static constexpr int DesisteS = 24 * 60 * 60;

    // ports makes the GSM modem's serial port (the real one when empty).
    NotifyWorker(const QString &databasePath, const QString &stationFolder,
                 std::function<std::unique_ptr<SerialPort>()> ports = {}, QObject *parent = nullptr);
    ~NotifyWorker() override;

    // Set from any thread: a transfer in progress ends, no new one starts.
    void stop() { m_stop = true; }

    // The wait after n failed attempts.
    static int waitAfter(int failures);

    // These run on the worker's thread.
    void open();
    void enqueue(const QList<QueuedMessage> &messages, const QDateTime &now);
    // Sends every waiting row that is due at now; processed() when done.
    void process(const QDateTime &now, const EmailSettings &server, const SmsSettings &modem);
    // One test mail, not queued.
    void test(const EmailSettings &server, const QString &to, const QString &subject, const QString &body,
              const QDateTime &now);
    // One test SMS, not queued (under the same single PIN try).
    void testSms(const SmsSettings &modem, const QString &number, const QString &text);

Q_SIGNALS:
    void attempted(const NotifyAttempt &attempt);
    // A process() call is over; pending rows are still waiting.
    void processed(int pending);
    void tested(bool ok, const QString &reason);
    // The queue file could not be opened or written.
    void queueFailed(const QString &text);

private:
    QCoro::Task<> round(QDateTime now, EmailSettings server, SmsSettings modem);
    QCoro::Task<> smsTest(SmsSettings modem, QString number, QString text);
    SmsModem &modem();
    SmtpSender &sender();
    int pending();

    QString m_path;
    QString m_pasta;
    std::function<std::unique_ptr<SerialPort>()> m_ports;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<SmsModem> m_sms;
    std::optional<QCoro::Task<>> m_round;
    std::optional<QCoro::Task<>> m_smsTest;
    std::unique_ptr<SmtpSender> m_sender;
    std::atomic<bool> m_stop = false;
    int m_silencio = 60; // seconds without progress before a server is given up
};
