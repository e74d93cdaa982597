#pragma once

#include "link/serialport.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Ciclo;
class CycleHooks;
class Form1;
class FrmFalhas;
class NetworkClient;
class PageHooks;
class PrinterService;
class Timer;
class Principal;
class Protocolo;
class ReadingsStore;
class ScanScheduler;
class SerialLink;

// The program's communication: the serial port, the link, the protocol,
// the readings store, the cycle and the scan scheduler, put together on the
// main window's engine; and, once given the window, the menu entries, the
// buttons and bars of the bottom bar and the failure viewer.
class Comunicacao : public QObject
{
    Q_OBJECT

public:
    // Made after the main window's load step (the database and the shared
    // record sets are open). Without a port, the real serial port is used.
    explicit Comunicacao(Principal &principal, std::unique_ptr<SerialPort> port = {}, QObject *parent = nullptr);
    ~Comunicacao() override;

    SerialPort &port() { return *m_port; }
    SerialLink &link() { return *m_link; }
    Protocolo &protocolo() { return *m_protocolo; }
    ReadingsStore &store() { return *m_store; }
    Ciclo &ciclo() { return *m_ciclo; }
    ScanScheduler &varredura() { return *m_varredura; }

    // The page display: the page calls of the cycle and of the readings
    // store go to it (null: no page, they do nothing).
    void setPagina(PageHooks *pagina);
    PageHooks *pagina() const { return m_pagina; }

    // What the other parts do for the cycle and the readings store, each set
    // by its own part; an empty one does nothing. The beep and the failure
    // viewer are the window's.
    struct Ganchos
    {
        // Occurrences: the occurrence text of a request.
        std::function<void(const QString &text, const QString &localizacao)> RegistraEvento;
        // History download.
        std::function<QCoro::Task<QString>(QString estacao, QString identificador, int qtdHist)> LeHistorico;
        std::function<QCoro::Task<>(int noQdv, QString historico)> GravaHistorico;
        // Network mode.
        std::function<void()> RecebePedidosRede;
        std::function<QString()> PastaLocal;
        std::function<void(const QDateTime &when, const QString &estacao, const QString &b1, const QString &b2)>
            GravaUltimaLeitura;
    };
    Ganchos &ganchos() { return m_ganchosPartes; }
    // The station's network role (null: stand-alone).
    void setRede(NetworkClient *network);

    // Menu entries "&Atualizar Tempos de Varredura", "&Ocorrência de Falhas"
    // and "Desconectar &Modem", the buttons CmdLeQDV and CmdCancel and the
    // activity and queue bars of the bottom bar, and the clock in the status
    // bar's panel "Tmp_Ref".
    void ligaJanela(Form1 &window);
    // Opens the failure viewer (a click on the failure panel does too).
    FrmFalhas *abreFalhas();
    // The station's current printer, for the failure viewer's print.
    void setImpressora(PrinterService *printers);

private:
    struct Repasse;
    struct Ligacao;
    struct Fila;
    bool eventFilter(QObject *watched, QEvent *event) override;

    Principal &m_principal;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<SerialLink> m_link;
    std::unique_ptr<Protocolo> m_protocolo;
    std::unique_ptr<ReadingsStore> m_store;
    Ganchos m_ganchosPartes;
    PageHooks *m_pagina = nullptr;
    std::unique_ptr<Repasse> m_repasse;
    std::unique_ptr<Ciclo> m_ciclo;
    std::unique_ptr<Fila> m_fila;
    std::unique_ptr<ScanScheduler> m_varredura;
    std::unique_ptr<Ligacao> m_ligacao;
    std::unique_ptr<Timer> m_relogio; // the clock panel "Tmp_Ref"
    QPointer<Form1> m_janela;
    QPointer<FrmFalhas> m_falhas;
    PrinterService *m_impressora = nullptr;
};
