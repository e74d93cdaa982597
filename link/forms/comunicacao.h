#pragma once

#include "link/serialport.h"

#include <QObject>
#include <QPointer>

#include <memory>

class Ciclo;
class CycleHooks;
class Form1;
class FrmFalhas;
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

    // The other parts' hooks of the cycle (page labels, occurrences, history,
    // network); the beep and the failure viewer stay the window's.
    void setGanchos(CycleHooks *hooks);

    // Menu entries "&Atualizar Tempos de Varredura", "&Ocorrência de Falhas"
    // and "Desconectar &Modem", the buttons CmdLeQDV and CmdCancel and the
    // activity and queue bars of the bottom bar.
    void ligaJanela(Form1 &window);
    // Opens the failure viewer (a click on the failure panel does too).
    FrmFalhas *abreFalhas();

private:
    struct Ganchos;
    struct Ligacao;
    struct Fila;
    bool eventFilter(QObject *watched, QEvent *event) override;

    Principal &m_principal;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<SerialLink> m_link;
    std::unique_ptr<Protocolo> m_protocolo;
    std::unique_ptr<ReadingsStore> m_store;
    std::unique_ptr<Ganchos> m_ganchos;
    std::unique_ptr<Ciclo> m_ciclo;
    std::unique_ptr<Fila> m_fila;
    std::unique_ptr<ScanScheduler> m_varredura;
    std::unique_ptr<Ligacao> m_ligacao;
    QPointer<Form1> m_janela;
    QPointer<FrmFalhas> m_falhas;
};
