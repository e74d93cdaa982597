#pragma once

#include <QObject>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AcessoWeb;
class Avisos;
class ComandosEspeciais;
class Comunicacao;
class ControllerOverview;
class Dialogs;
class Editors;
class Form1;
class Historico;
class Leituras;
class Ocorrencias;
class OperatorTools;
class PageObjectEditors;
class Rede;
class Printing;
class PublicacaoMqtt;
class SupervisionScreen;
class Usuarios;

// The program's parts put together on a loaded main window, each filling
// its own hooks and wiring its own menu entries, in the order they depend on
// one another. The program makes one after the start window; the tests that
// need the whole program make one too.
class Programa : public QObject
{
    Q_OBJECT

public:
    Programa(Form1 &window, Dialogs &dialogs, QObject *parent = nullptr);
    ~Programa() override;

    Printing &printing() { return *m_printing; }
    Comunicacao &comunicacao() { return *m_comunicacao; }
    ControllerOverview &visao() { return *m_visao; }
    Usuarios &usuarios() { return *m_usuarios; }
    SupervisionScreen &tela() { return *m_tela; }
    Ocorrencias &ocorrencias() { return *m_ocorrencias; }
    OperatorTools &ferramentas() { return *m_ferramentas; }
    Leituras &leituras() { return *m_leituras; }
    Editors &editors() { return *m_editors; }
    Historico &historico() { return *m_historico; }
    ComandosEspeciais &especiais() { return *m_especiais; }
    Rede &rede() { return *m_rede; }
    PublicacaoMqtt &mqtt() { return *m_mqtt; }
    Avisos &avisos() { return *m_avisos; }
    AcessoWeb &web() { return *m_web; }

private:
    void ligaComandosDaPagina();

    Form1 &m_window;
    Dialogs &m_dialogs;
    // Declared in the order they are made, so each goes before what it uses.
    // The printer every part prints on.
    std::unique_ptr<Printing> m_printing;
    // The serial line and the communication cycle.
    std::unique_ptr<Comunicacao> m_comunicacao;
    // The controllers' status and the call log, which follow the cycle.
    std::unique_ptr<ControllerOverview> m_visao;
    std::unique_ptr<Usuarios> m_usuarios;
    // The page display, before the parts that draw on it.
    std::unique_ptr<SupervisionScreen> m_tela;
    // The page object editors, after the page display they edit.
    std::unique_ptr<PageObjectEditors> m_editores;
    // The occurrences after the page display: its indicator buttons are then there.
    std::unique_ptr<Ocorrencias> m_ocorrencias;
    std::unique_ptr<OperatorTools> m_ferramentas;
    // The history archive and the readings browser, which switch the page's navigation.
    std::unique_ptr<Leituras> m_leituras;
    std::unique_ptr<Editors> m_editors;
    std::unique_ptr<Historico> m_historico;
    std::unique_ptr<ComandosEspeciais> m_especiais;
    // The network role: it is let go early, while the parts that ask it are there.
    std::unique_ptr<Rede> m_rede;
    // The parts beyond the desk, after the parts they listen to and read, so
    // they are let go before them: the notifications, the browser view, the
    // publishing to an MQTT broker.
    std::unique_ptr<Avisos> m_avisos;
    std::unique_ptr<AcessoWeb> m_web;
    std::unique_ptr<PublicacaoMqtt> m_mqtt;
    // The command a click on the page started, while it runs.
    std::optional<QCoro::Task<>> m_comando;
    // The registry opened from the object menu, while it is open.
    std::optional<QCoro::Task<>> m_registro;
};
