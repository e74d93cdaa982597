#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class Linha;
class Controlador;

// A Hayes-compatible modem between the port and the controllers' line.
//
// Command mode: characters are echoed while echo is on (E1, the default),
// a line starting with "AT" (any case) ending in CR is carried out and
// answered with CR LF result CR LF ("OK", "ERROR", ...); Q1 silences the
// results. D dials: the rest of the line is the number (T/P first), and
// after the dial delay the modem answers "CONNECT 9600" (or the configured
// text), or "BUSY", "NO CARRIER", "NO DIALTONE" for numbers so configured;
// any character received while dialling aborts the call ("NO CARRIER").
// Data mode: everything passes to the controllers the number reaches and
// their answers come back; AT commands are not answered. The call ends on a
// DTR drop (the port closed, reopened or reconfigured), on ATH... never in
// data mode, after the idle time when one is set, after the carrier time
// when one is set, or when the carrier is dropped on request ("NO CARRIER").
class Modem : public QObject
{
    Q_OBJECT

public:
    enum class Resultado { Conecta, Ocupado, SemPortadora, SemTom };
    enum class Estado { Comando, Discando, Dados };

    Modem(Linha *linha, QObject *parent = nullptr);

    bool eco = true;
    int discagemMs = 2000;     // from the dial command to its result
    int ociosoS = 0;           // seconds without data in a call before the carrier drops; 0: never
    int portadoraS = 0;        // seconds after CONNECT before the carrier drops by itself; 0: never
    QString textoConexao = QStringLiteral("CONNECT 9600");
    QHash<QString, Resultado> numeros; // digits of a number -> its result
    bool semTom = false;       // no dial tone at all

    Estado estado() const { return m_estado; }
    void recebe(const QByteArray &data);
    // The port's DTR dropped (closed, reopened or reset).
    void dtrCaiu();
    // The far end hangs up.
    void derrubaPortadora();
    // An answer of the controllers (only heard in data mode).
    void daLinha(const QByteArray &data, int delayMs, double gapMs);

    static QString digitos(const QString &number);

Q_SIGNALS:
    void envia(const QByteArray &data, int delayMs, double gapMs);
    void descarta();
    void registra(const QString &text);

private:
    void comando(const QByteArray &line);
    void resultado(const QString &text);
    void fimDiscagem();
    void desliga(bool report);

    Linha *m_linha;
    Estado m_estado = Estado::Comando;
    QByteArray m_linhaCmd;
    bool m_quieto = false;
    Resultado m_pendente = Resultado::Conecta;
    QString m_numero;
    QTimer m_discagem;
    QTimer m_ocioso;
    QTimer m_portadora;
};
