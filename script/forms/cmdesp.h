#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class CommandSlots;
class Comunicacao;
class Form1;
class PageCommands;
class Principal;
class QLabel;
class QListWidget;
class ScriptInterpreter;
class ScriptWindows;
class UserAccess;

// The program's special commands, put together: the script interpreter
// with the windows MOSTRAR opens, the slot timer, the page command actions,
// and the window "Comandos Especiais" opened from "E&nviar Comandos
// Especiais" (menu "&Arquivo") or by MOSTRAR(COMANDOS_ESPECIAIS).
class ComandosEspeciais : public QObject
{
    Q_OBJECT

public:
    ComandosEspeciais(Principal &principal, Comunicacao &comunicacao, UserAccess &access, QObject *parent = nullptr);
    ~ComandosEspeciais() override;

    ScriptWindows &janelas() { return *m_janelas; }
    ScriptInterpreter &interpretador() { return *m_interpretador; }
    CommandSlots &slotsTimer() { return *m_slots; }
    // What a click on a page's command object runs (ExecutaComando).
    PageCommands &comandos() { return *m_comandos; }

    // The menu entry, and the request queue list and label that SERVIÇO
    // shows on the main window.
    void ligaJanela(Form1 &window);
    // The window "Comandos Especiais", modal; completes when it has closed.
    QCoro::Task<> AbreComandosEspeciais();

private:
    QCoro::Task<> abreFalhas();
    void mostraServico();
    void atualizaFila();

    Principal &m_principal;
    Comunicacao &m_comunicacao;
    std::unique_ptr<ScriptWindows> m_janelas;
    std::unique_ptr<ScriptInterpreter> m_interpretador;
    std::unique_ptr<CommandSlots> m_slots;
    std::unique_ptr<PageCommands> m_comandos;
    QPointer<Form1> m_form;
    QPointer<QListWidget> m_list1;
    QPointer<QLabel> m_label7;
    std::optional<QCoro::Task<>> m_abertura;
    bool m_aberta = false;
};
