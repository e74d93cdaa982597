#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Ciclo;
class Principal;
class ScriptInterpreter;
class UserAccess;

// What a click on a page's command object does (a push button CmdComando(i)
// or a figure Image1(i)): send its stored controller command, ask for a new
// value (or parameter and value) and send it, run its script, or show
// another page. Sending goes through the password right 3 and its
// one-minute session; the command becomes a write request of the cycle's
// queue, and the page's controller is read again after it.
class PageCommands : public QObject
{
    Q_OBJECT

public:
    PageCommands(Principal &principal, Ciclo &ciclo, UserAccess &access, ScriptInterpreter &interpreter,
                 QObject *parent = nullptr);
    ~PageCommands() override;

    // The click on the command control that carries this descriptor (field
    // 1 NoObjeto, 2 the controller number, 5 the tag title, 6 TipoComando,
    // 7 Comando).
    QCoro::Task<> ExecutaComando(QString descritor);
    // The same for the command object noObjeto, its descriptor read from
    // the configuration.
    QCoro::Task<> ExecutaComando(int noObjeto);

    // The descriptor of a command object, as the page gives its control;
    // none when the object has no command record.
    std::optional<QString> DescritorComando(int noObjeto);

    // The navigation's last-page marker is cleared by a page move; the page
    // display sets what does it.
    std::function<void()> LimpaMarcaUltimaPagina;
    // Whether the page navigation is free; while it is held (the readings
    // browser is open) a page move does nothing, as the page keys do.
    std::function<bool()> NavegacaoLiberada;

    static const QString MensagemErroImprevisto;
    static const QString MensagemSemScript;
    static const QString MensagemScriptInvalido;

private:
    // Whether sending may go on: the password of right 3 unless a session is
    // open, when the flags ask for it.
    QCoro::Task<bool> autoriza();

    Principal &m_principal;
    Ciclo &m_ciclo;
    UserAccess &m_access;
    ScriptInterpreter &m_interpreter;
};
