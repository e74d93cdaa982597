#pragma once

#include "core/clock.h"
#include "core/database.h"
#include "core/statuspanels.h"

#include <QDateTime>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Dialogs;

// What closing the program asks of the serial link: give up a modem command
// still waiting for its answer, and hang up a call that is up. The link
// provides it; without one, closing has no line to release.
class LinhaEncerramento
{
public:
    virtual ~LinhaEncerramento() = default;
    // An AT command is still waiting for its answer.
    virtual bool ComandoModemPendente() const = 0;
    // Sends a lone CR to the port (a dialling modem gives up).
    virtual void EnviaRetorno() = 0;
    // A modem call is up.
    virtual bool Portadora() const = 0;
    // Hangs up the call; completes when the line is down.
    virtual QCoro::Task<> DesligaLinha() = 0;
};

// The main window's engine: what lives for the whole run of the program.
// It opens the configuration database and the shared record sets, caches
// the general settings, keeps the program's timers, the failure list, the
// status bar panels and the start-up state the other parts read, and runs
// the load and unload steps of the main window that need no widgets.
class Principal : public QObject
{
    Q_OBJECT

public:
    Principal(Clock &clock, Dialogs &dialogs, QObject *parent = nullptr);
    ~Principal() override;

    Clock &clock() { return m_clock; }
    Dialogs &dialogs() { return m_dialogs; }

    // The station folder; the current directory when the load step starts,
    // unless set before.
    QString pasta() const { return m_pasta; }
    void setPasta(const QString &dir) { m_pasta = dir; }

    // The load step, without its window steps (the main window runs those
    // in between: the size rule, the side panel fonts, the caption, the
    // placement). Each step goes on whatever the previous one did.
    void PreparaPastaServidor();  // the "Server" folder and its Rede.Cfg
    void IniciaEstado();          // UsuarioSessao, SemConfigRede, UltimaExecucao
    void AbreBanco();
    void AbreConsultas();
    void MostraPrimeiraPagina();  // the first page number into LabPag
    void CarregaFalhas();         // Falhas.log into ListOcorrencias
    void CarregaGeral();
    void RestauraAlarme();        // the alarm indication kept in Geral.alarme
    void AbreComandosEspeciais(); // the special-command snapshot
    void CarregaConfigRede();     // the station's network role (see setCarregaConfigRede)
    // What CarregaConfigRede runs: the network mode reads its settings here.
    void setCarregaConfigRede(std::function<void()> fn) { m_configRede = std::move(fn); }
    // Starts the timers that run from the start.
    void IniciaTimers();

    // The unload step: releases the line, closes the record sets and the
    // database, stops every timer. Completes when the line is down.
    QCoro::Task<> Encerra();
    bool encerrado() const { return m_encerrado; }

    void setLinha(LinhaEncerramento *linha) { m_linha = linha; }
    LinhaEncerramento *linha() const { return m_linha; }

    // The configuration database every part uses.
    Database &banco() { return m_banco; }

    // The shared record sets.
    RecordSet ControladorAtual;  // controllers with their link settings (snapshot)
    RecordSet ProgramadasAtual;  // controllers read automatically, with their hours (snapshot)
    RecordSet PaginaAtual;       // the pages, in key order (snapshot)
    RecordSet VarreduraAtual;    // the schedules (updatable)
    RecordSet GeralAtual;        // the general settings (updatable)
    RecordSet CmdEspAtual;       // the special-command slots (snapshot)

    // Values cached from the general settings by CarregaGeral.
    QString IniModem;
    bool AddLeitura = false;
    int Tempoanim() const { return Timer5->interval(); }

    QString UsuarioSessao;
    // Last run of the special-command slots (the slots use 1 to 14).
    std::array<QDateTime, 15> UltimaExecucao;
    // Set until the network settings have been read.
    bool SemConfigRede = true;

    // The failure log in memory, newest line first.
    QStringList ListOcorrencias;

    // The current page number. Setting it to another text is how a page is
    // shown: the page display listens to labPagChanged.
    QString LabPag() const { return m_labPag; }
    void setLabPag(const QString &page);

    // The message line of the bottom bar.
    QString Label4() const { return m_label4; }
    void setLabel4(const QString &text);

    // The occurrence indicator: SSCommand1(0) opens the command list,
    // 1 to 3 are the alarm buttons (3 shown in the normal state, 1 and 2
    // in turn while an alarm is pending).
    struct Botao
    {
        bool visible = true;
        bool enabled = true;
    };
    std::array<Botao, 4> SSCommand1;
    bool SomAlarme = false;

    // The status bar's keyed panels.
    StatusPanels &panels() { return m_panels; }

    // The program's timers, with their designed intervals.
    std::unique_ptr<Timer> Timer1;   // 500 ms
    std::unique_ptr<Timer> Timer2;   // 1000 ms
    std::unique_ptr<Timer> Timer3;   // started by code
    std::unique_ptr<Timer> Timer4;   // 300 ms
    std::unique_ptr<Timer> Timer5;   // Geral.Tempoanim
    std::unique_ptr<Timer> Timer6;   // started by code
    std::unique_ptr<Timer> Timer8;   // 3000 ms
    std::unique_ptr<Timer> Timer9;   // started by code, one-shot
    std::unique_ptr<Timer> Timer10;  // started by code
    std::unique_ptr<Timer> Timer11;  // started by code
    std::unique_ptr<Timer> TmrCmdEsp; // 100 ms
    // Every timer above, in order.
    QList<Timer *> timers() const;

Q_SIGNALS:
    void labPagChanged(const QString &page);
    void label4Changed(const QString &text);
    // The occurrence indicator changed.
    void indicadorChanged();
    // The unload step is complete.
    void encerramentoConcluido();
    // CarregaGeral has refreshed the cached general settings.
    void geralCarregado();

private:
    QString caminho(const QString &name) const;
    void reabreMaisTarde();
    void reabre();

    Clock &m_clock;
    Dialogs &m_dialogs;
    QString m_pasta;
    Database m_banco;
    StatusPanels m_panels;
    LinhaEncerramento *m_linha = nullptr;
    std::function<void()> m_configRede;
    QString m_labPag;
    QString m_label4;
    bool m_encerrando = false;
    bool m_encerrado = false;
    bool m_reabertura = false; // a later opening of locked record sets is due
};

// The window size rule: the designed normal size (12060 x 8205 twips) when
// the screen is wider than 12000 twips and higher than 9000 twips, else the
// window opens maximised. Screen sizes in pixels at 15 twips per pixel.
bool JanelaNormal(const QSize &screenPixels);
inline constexpr int TwipsPorPixel = 15;
inline constexpr int LarguraNormalTwips = 12060;
inline constexpr int AlturaNormalTwips = 8205;
