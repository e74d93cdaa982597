#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class CycleSink;
class Dialogs;
class RecordSet;
class SerialPort;
class StatusPanels;

// The port settings of one controller.
struct ConfigPorta
{
    int Porta = 1;      // VarSettings.COM + 1
    QString Parametros; // "9600,N,8,1"
    bool Eco = false;   // VarSettings.Echo is 0
    bool Modem = false; // VarSettings.Modo is 1
    bool Pulso = false; // VarSettings.Pulso is 1
    QString Fone;       // QDV.Fone; without one: "" for a modem, "Local" for a direct line
};

// Fills a ConfigPorta from the current record of a controller joined with its
// VarSettings record ("Select *From QDV,VarSettings Where ...").
void CarregaPorta(const RecordSet &controller, ConfigPorta &record);
ConfigPorta CarregaPorta(const RecordSet &controller);

// The modem answers, in the order they are tested.
extern const QStringList RespostasModem;

// The one serial link of the program: the port with its receive buffer and
// receive timer, the modem dialogue and the call state, and the status fields
// the main window shows. Everything that waits is a coroutine on the Clock.
class SerialLink : public QObject
{
    Q_OBJECT

public:
    SerialLink(Clock &clock, SerialPort &port, Dialogs &dialogs, StatusPanels &panels, QObject *parent = nullptr);
    ~SerialLink() override;

    // The communication cycle (request in progress, cancel, reports).
    void setCycle(CycleSink *cycle);
    CycleSink &cycle() const { return *m_cycle; }
    // The folder where "COM" n links are looked for (the current directory
    // unless set).
    void setStationFolder(const QString &folder);

    Clock &clock() const { return m_clock; }
    SerialPort &port() const { return m_port; }
    StatusPanels &panels() const { return m_panels; }
    Dialogs &dialogs() const { return m_dialogs; }

    // Link state.
    QString BufferRecepcao;
    bool Recebendo = false;
    bool ModoTerminal = false;
    bool ModemEmUso = false;
    bool Portadora = false;
    bool ComandoModemPendente = false;
    bool LinhaOcupada = false;
    // The settings of the controller the port is opened for.
    ConfigPorta Config;
    // The cached Geral.IniModem, put before "DT"/"DP" when dialling.
    QString IniModem;

    // Status fields of the main window: the port open, the telephone of the
    // call in use (no spaces or commas), the last modem answer or "Local".
    QString LabCOM;
    QString LabFone;
    QString LabStatusModem;

    // The receive timer (500 ms): Recebendo falls when it fires.
    Timer &Timer1() const { return *m_timer1; }

    // Writes text to the open port unchanged (one byte per character).
    void EnviaSerial(const QString &text);
    // The port's receive event.
    void RecebeDados();
    // Returns once 500 ms have passed without a received character; waits
    // at least 500 ms.
    QCoro::Task<> AguardaSilencio();
    // Opens the port for a controller; false (after the port message) when
    // it could not be opened, the port then closed.
    QCoro::Task<bool> AbrePorta(const RecordSet &controller);
    QCoro::Task<bool> AbrePorta(ConfigPorta config);
    // Hangs up by dropping DTR for 500 ms.
    QCoro::Task<> DesligaLinha();
    // Sends an AT command (CR added) and returns the first recognised answer;
    // empty when none came in time or the operator cancelled.
    QCoro::Task<QString> ComandoModem(QString command, int timeoutSeconds);
    // True when a modem call is up but the far end is silent; false when
    // there is no call or it has dropped.
    QCoro::Task<bool> VerificaModem();
    // The outcome of ConectaModem.
    enum class Discagem {
        Conectado, // the call is up (dialled now, or already up for this number)
        Falhou,    // three attempts without CONNECT: see FalhaDiscagem
        Cancelado, // the operator cancelled during the attempts (nothing reported)
        SemFone,   // no telephone configured: reported, AposCiclo and FimPedido done
    };
    // Dials the controller of the request in progress (ControladorServido).
    QCoro::Task<Discagem> ConectaModem(const RecordSet &controller);
    QCoro::Task<Discagem> ConectaModem(ConfigPorta config, QString localizacao);
    // After ConectaModem: when the dial failed or was cancelled (ModemEmUso
    // set, Portadora clear) clears ModemEmUso, empties LabFone, reports "Não
    // foi possível se conectar com o Modem " (RegistraFalha, which reports
    // nothing after a cancel) and returns true; otherwise returns false.
    bool FalhaDiscagem();
    // The direct link set-up of a request for a controller without modem,
    // after the cycle has handled a modem call in use: opens the port unless
    // LabCOM already holds its number; then waits 500 ms.
    QCoro::Task<> ConectaDireto(ConfigPorta config);

    // The telephone without spaces and commas.
    static QString FoneLimpo(const QString &fone);

Q_SIGNALS:
    // Characters received while ModoTerminal is set, for the terminal.
    void textoTerminal(const QString &text);
    // One of the status fields (LabCOM, LabFone, LabStatusModem) changed.
    void statusChanged();
    // The port went away; it is closed and will be opened again by the next
    // request.
    void portaPerdida();

private:
    void recebeTimer();
    void portaSumiu();

    Clock &m_clock;
    SerialPort &m_port;
    Dialogs &m_dialogs;
    StatusPanels &m_panels;
    CycleSink *m_cycle;
    QString m_stationFolder;
    std::unique_ptr<Timer> m_timer1;
};
