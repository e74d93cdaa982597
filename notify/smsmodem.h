#pragma once

#include "notify/notifysettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SerialPort;

// A text message as the modem is given it: GSM 7-bit when every character
// is in the GSM default alphabet (its codes, one byte each), UCS-2 otherwise
// (four hex digits per character, the number too). A longer text is cut to
// one message (160 or 70 characters) ending in "...".
struct SmsText
{
    QByteArray charset; // "GSM" or "UCS2"
    int dcs = 0;        // the data coding scheme for AT+CSMP: 0 or 8
    QString text;       // the text after the cut
    QByteArray bytes;   // the text as sent before Ctrl-Z
    QByteArray numero;  // the number as sent in AT+CMGS
};
SmsText encodeSms(const QString &text, const QString &number);
// The digits of a mobile number, with its leading "+".
QString dialNumber(const QString &number);
// The serial port of [Sms] Porta: "COMn" is the station folder's link or the
// system's port n; a device path is used as it is. Empty when it is neither.
QString smsPortPath(const QString &porta, const QString &stationFolder);

// A GSM modem on its own serial port, in text mode (AT+CMGF=1), driven by
// the few AT commands a text message takes. It lives on the notification
// worker's thread; each answer is awaited with a time limit, so a silent
// modem fails the message instead of holding the queue.
//
// The SIM's PIN is tried at most once per run: when the SIM refuses it, no
// message goes by SMS until the program starts again (a SIM locks itself
// after three wrong PINs).
class SmsModem : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        bool aceito = false;
        bool definitivo = false;
        QString motivo;
    };
    using PortFactory = std::function<std::unique_ptr<SerialPort>()>;

    explicit SmsModem(PortFactory factory, QObject *parent = nullptr);
    ~SmsModem() override;

    void setStop(const std::atomic<bool> *stop) { m_stop = stop; }
    // The longest wait for one answer (ms); a message's send is given more.
    void setAnswerTimeout(int ms) { m_espera = ms; }
    bool pinRefused() const { return m_pinRecusado; }

    QCoro::Task<Outcome> send(SmsSettings settings, QString stationFolder, QString number, QString text);

private:
    // Writes cmd and gathers the answer until one of ends is in it; nullopt
    // after ms without it.
    QCoro::Task<std::optional<QByteArray>> exchange(QByteArray cmd, QList<QByteArray> ends, int ms);
    QCoro::Task<Outcome> talk(SmsSettings settings, QString number, QString text);

    PortFactory m_factory;
    std::unique_ptr<SerialPort> m_port;
    const std::atomic<bool> *m_stop = nullptr;
    int m_espera = 5000;
    bool m_pinTentado = false;
    bool m_pinRecusado = false;
    bool m_pinPronto = false;
};
