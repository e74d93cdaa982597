#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A GSM modem for text-mode SMS on the simulated port. Commands end in CR
// and are answered CR LF result CR LF; nothing is echoed (as after ATE0).
//   AT             OK
//   AT+CPIN?       +CPIN: READY, or +CPIN: SIM PIN while a PIN is set and not given
//   AT+CPIN="n"    OK for the right PIN, else ERROR (every try is reported)
//   AT+CMGF=1      OK (0 gives ERROR: only text mode)
//   AT+CSCS="GSM"|"UCS2"|"IRA"   OK
//   AT+CSMP=...    OK
//   AT+CMGS="num"  "> ", then the text up to Ctrl-Z (Esc cancels):
//                  +CMGS: n and OK; the message is reported
//   anything else  OK
// While the SIM waits for its PIN, AT+CMGS gives +CMS ERROR: 311.
// Faults: silent (no answer at all), error (every command but AT answers
// ERROR, and a sent message +CMS ERROR: 500).
class Gsm : public QObject
{
    Q_OBJECT

public:
    explicit Gsm(QObject *parent = nullptr);

    QString pin;        // the SIM's PIN; empty: no PIN asked
    bool silent = false;
    bool error = false;

    void recebe(const QByteArray &data);
    // The port was opened again.
    void reinicia();

Q_SIGNALS:
    void envia(const QByteArray &data, int delayMs, double gapMs);
    void registra(const QString &text);
    // A message the modem took: the number as given in AT+CMGS, the
    // character set and the text's bytes as received.
    void mensagem(const QString &numero, const QString &charset, const QByteArray &texto);
    // A PIN was tried.
    void pinTentado(const QString &pin, bool aceito);

private:
    void comando(const QByteArray &line);
    void responde(const QByteArray &text);

    QByteArray m_linha;
    bool m_texto = false; // between "> " and Ctrl-Z
    QByteArray m_corpo;
    QString m_numero;
    QString m_charset = QStringLiteral("GSM");
    bool m_pinOk = false;
    int m_referencia = 0;
};
