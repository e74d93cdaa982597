#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

#include <memory>

class CallLog;
class Comunicacao;
class ControllerStatus;
class Form1;
class FrmEstado;
class Principal;

// The station at a glance: the status of every controller, kept from the
// cycle's outcomes, the modem call log, and the window "Estado dos
// Controladores" (menu "E&xibir"). Made after the communication part.
class ControllerOverview : public QObject
{
    Q_OBJECT

public:
    ControllerOverview(Principal &principal, Comunicacao &comunicacao, QObject *parent = nullptr);
    ~ControllerOverview() override;

    ControllerStatus &status() { return *m_status; }
    CallLog &chamadas() { return *m_chamadas; }

    // The menu entry "Estado dos &Controladores", after "&Ocorrência de Falhas".
    void ligaJanela(Form1 &window);
    // Opens the window (not modal), or brings it up; the controllers and
    // their schedules are read again first.
    FrmEstado *abreEstado();

private:
    Principal &m_principal;
    std::unique_ptr<ControllerStatus> m_status;
    std::unique_ptr<CallLog> m_chamadas;
    Comunicacao &m_comunicacao;
    int m_ouvinte = 0; // the readings store's listener
    QPointer<Form1> m_janela;
    QPointer<FrmEstado> m_estado;
    QMap<int, int> m_larguras; // the status window's columns the operator sized
};
