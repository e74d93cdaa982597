#pragma once

#include "core/clock.h"
#include "core/linelog.h"
#include "notify/notice.h"
#include "notify/notifysettings.h"
#include "notify/notifyworker.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class SerialPort;
struct OccurrenceEvent;

// The station's notifications by e-mail and SMS: what the occurrences and the cycle
// report becomes a notice, addressed to the recipients on call who want it,
// held back by the flood rules, queued in "Avisos.db" and sent by the worker
// thread. Each attempt is a line of "Avisos.log".
//
// Flood rules: one message per recipient, item and kind in 10 minutes; what
// comes in that window goes as one summary at its end. After 20 messages to
// a recipient within an hour, the rest of the hour goes as one summary.
class Notifier : public QObject
{
    Q_OBJECT

public:
    static inline const QString ArquivoFila = QStringLiteral("Avisos.db");
    static inline const QString ArquivoLog = QStringLiteral("Avisos.log");
    static constexpr int JanelaMin = 10;
    static constexpr int MaxPorHora = 20;
    static constexpr int PassoMs = 5000; // how often due retries are looked for

    // A controller as the texts name it.
    struct Controller
    {
        QString localizacao;
        QString fone;
        QDateTime ultimaLeitura; // the last reading stored before this run
    };

    Notifier(Clock &clock, const QString &stationFolder, QObject *parent = nullptr);
    // ports makes the GSM modem's serial port (tests give their own).
    Notifier(Clock &clock, const QString &stationFolder, std::function<std::unique_ptr<SerialPort>()> ports,
             QObject *parent = nullptr);
    ~Notifier() override;

    // Reads "Veltrix.ini" again; a broken entry is reported once by aviso().
    void reload();
    const NotifySettings &settings() const { return m_settings; }
    // Notices are made and sent (recipients there, not a network client
    // unless the settings allow it).
    bool active() const;

    void setStationName(const QString &name) { m_estacao = name; }
    void setControllerLookup(std::function<Controller(int noQdv)> fn) { m_controlador = std::move(fn); }
    // Whether the station is now a network client.
    void setNetworkClient(std::function<bool()> fn) { m_cliente = std::move(fn); }
    // The port numbers (1 for COM1) the controllers are reached on.
    void setControllerPorts(std::function<QList<int>()> fn) { m_portas = std::move(fn); }
    // The devices of those ports, which the modem must not use.
    QStringList controllerLines() const;

    // What the parts report.
    void occurrence(const OccurrenceEvent &event);
    void readingStored(int noQdv, const QDateTime &when);
    void failureReported(int noQdv, const QString &text, const QDateTime &when);

    // A notice to every recipient that is to get it now.
    void dispatch(const Notice &notice);
    // One test mail to that address with these server settings, not queued;
    // tested() tells the outcome.
    void sendTest(const EmailSettings &server, const QString &to);
    // The same by SMS, through the modem of these settings.
    void sendTestSms(const SmsSettings &modem, const QString &number);
    // Looks for due messages now.
    void kick();

    const QStringList &logLines() const { return m_log.lines(); }
    // The worker is looking at the queue (or is to look again).
    bool busy() const { return m_busy || m_again; }
    // Messages waiting in the queue, as the worker last counted them.
    int pending() const { return m_pending; }
    bool idle() const { return !busy() && m_pending == 0; }

Q_SIGNALS:
    // A message for the Info panel.
    void aviso(const QString &text);
    // A line was added to "Avisos.log".
    void logged(const QString &line);
    // A message was given up or refused: a line for the failure log.
    void givenUp(const QString &localizacao, const QString &text);
    void tested(bool ok, const QString &reason);

private:
    struct Window
    {
        QDateTime fim;
        QList<Notice> held;
        quint64 serie = 0; // which timer closes it
    };
    struct Hour
    {
        QDateTime fim;
        int enviadas = 0;
        QList<Notice> held;
        quint64 serie = 0;
    };
    struct Link
    {
        QDateTime ultimaLeitura; // the last good reading (or the first failure after none)
        bool falhando = false;
        bool perdida = false;
    };
    bool holiday(const QDate &date) const;
    void toRecipient(int index, const Notice &notice);
    void send(int index, const Notice &notice);
    void closeWindow(const QString &key, quint64 serie);
    void closeHour(int index, quint64 serie);
    void checkLinks();
    void attempted(const NotifyAttempt &a);
    NoticeContext context(const QString &fone) const;
    Controller controller(int noQdv) const;

    Clock &m_clock;
    QString m_pasta;
    NotifySettings m_settings;
    QString m_problemas; // the problems already reported
    QString m_estacao;
    std::function<Controller(int)> m_controlador;
    std::function<bool()> m_cliente;
    std::function<QList<int>()> m_portas;
    LineLog m_log;
    QThread m_thread;
    NotifyWorker *m_worker;
    std::unique_ptr<Timer> m_passo;
    bool m_busy = false;
    bool m_again = false;
    int m_pending = 0;
    bool m_falhaMostrada = false;
    QHash<QString, Window> m_janelas; // recipient/item/kind
    QHash<int, Hour> m_horas;         // by recipient
    quint64 m_serie = 0;              // the last window or hour opened
    QHash<int, Link> m_links;         // by NoQDV
};
