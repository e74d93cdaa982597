#pragma once

#include "core/clock.h"

#include <QObject>
#include <QSet>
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
    // unless set). The links it holds now are remembered as the station's
    // ports (see AbrePorta).
    void setStationFolder(const QString &folder);

    Clock &clock() const { return m_clock; }
    SerialPort &port() const { return m_port; }
    StatusPanels &panels() const { return m_panels; }
    Dialogs &dialogs() const { return m_dialogs; }

    // The receive buffer keeps at most this many of the newest characters. An
    // answer is far smaller (a block is under 4 KB, the whole history memory
    // about 13 KB), so only a far end that never stops sending meets it; it
    // bounds the memory such a line takes (at 960 bytes/s the buffer would
    // otherwise grow by about 160 MB a day).
    static constexpr int LimiteRecepcao = 65536;
    // A silence wait gives up after this long without 500 ms of quiet (see
    // AguardaSilencio). The longest answer, the whole history memory at
    // 1200 bit/s, takes about 110 s on the line.
    static constexpr int LimiteSilencioMs = 180000;

    // Link state.
    QString BufferRecepcao;
    bool Recebendo = false;
    bool ModoTerminal = false;
    bool ModemEmUso = false;
    bool Portadora = false;
    bool ComandoModemPendente = false;
    bool LinhaOcupada = false;
    // The last silence wait gave up: the line did not fall quiet within
    // LimiteSilencioMs. The exchange it belonged to counts as unanswered.
    bool SemSilencio = false;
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
    // at least 500 ms. It also returns when the operator cancels, and gives
    // up after LimiteSilencioMs on a line that never falls quiet: then it
    // returns false and sets SemSilencio.
    QCoro::Task<bool> AguardaSilencio();
    // Opens the port for a controller; false (after the port message) when
    // it could not be opened, the port then closed. The first time in a run
    // that the device refuses the user (PermissaoPorta), the Info panel says
    // how to get the right after the message. The port's path is
    // looked up at every opening (NomePorta). Once the station folder has
    // held a "COM" n link, port n is that link: while it is missing the
    // port is reported as invalid, never replaced by the machine's own
    // /dev/ttyS(n-1).
    QCoro::Task<bool> AbrePorta(const RecordSet &controller);
    QCoro::Task<bool> AbrePorta(ConfigPorta config);
    // Hangs up by dropping DTR for 500 ms.
    QCoro::Task<> DesligaLinha();
    // Sends an AT command (CR added) and returns the first recognised answer;
    // empty when none came in time, the operator cancelled or the port went
    // away (then within 500 ms).
    QCoro::Task<QString> ComandoModem(QString command, int timeoutSeconds);
    // True when a modem call is up but the far end is silent; false when
    // there is no call or it has dropped. A call whose port went away has
    // dropped: found so at once, without a command.
    QCoro::Task<bool> VerificaModem();
    // The outcome of ConectaModem.
    enum class Discagem {
        Conectado, // the call is up (dialled now, or already up for this number)
        Falhou,    // three attempts without CONNECT, or the port failed to open or
                   // went away: see FalhaDiscagem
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
    // LabCOM already holds its number and the port is open on the device its
    // path leads to now (a station link pointed elsewhere, or gone, opens it
    // again); then waits 500 ms.
    QCoro::Task<> ConectaDireto(ConfigPorta config);

    // The Info text after a port the user may not open: the device and the
    // group that gives the right to it.
    static QString PermissaoPorta(const QString &device);

    // The telephone without spaces and commas.
    static QString FoneLimpo(const QString &fone);

    // The device the open port is on (the end of the links of its path, as
    // at its opening); empty while the port is closed.
    QString Dispositivo() const { return m_dispositivo; }

Q_SIGNALS:
    // Characters received while ModoTerminal is set, for the terminal.
    void textoTerminal(const QString &text);
    // One of the status fields (LabCOM, LabFone, LabStatusModem) changed.
    void statusChanged();
    // The port went away; it is closed and will be opened again by the next
    // request. A modem call went with it: outside a request ModemEmUso is
    // already clear; a request in progress finds the call dropped at its
    // next step (the dial fails, a read stops and VerificaModem reports the
    // drop).
    void portaPerdida();
    // A modem call: a new dial began, to the telephone (no spaces or
    // commas) of the controller named; the dial ended with its outcome and
    // the modem's last answer; the carrier of a connected call fell (a
    // hang-up, a drop or the port gone).
    void discagemIniciada(const QString &localizacao, const QString &fone);
    void discagemConcluida(SerialLink::Discagem outcome, const QString &resposta);
    void chamadaEncerrada();

private:
    // Portadora falls; a call that was up has ended.
    void perdePortadora();
    void recebeTimer();
    void portaSumiu();
    void fechaPorta();
    QCoro::Task<Discagem> disca(ConfigPorta config, QString localizacao);
    void defineDispositivo(const QString &device);

    Clock &m_clock;
    SerialPort &m_port;
    Dialogs &m_dialogs;
    StatusPanels &m_panels;
    CycleSink *m_cycle;
    QString m_stationFolder;
    QSet<int> m_portasNaEstacao; // ports the station folder has held a link for
    QString m_dispositivo;
    bool m_discando = false;
    bool m_discagemNova = false; // the dial in progress is a new call
    bool m_avisoPermissao = false; // the dialout hint was given in this run
    std::unique_ptr<Timer> m_timer1;
};
