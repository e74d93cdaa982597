#pragma once

#include <QObject>

#include <optional>

#include <qcoro/qcorotask.h>

class Principal;
class ScriptInterpreter;

// The fourteen special-command slots as the main window's timer TmrCmdEsp
// runs them: every 100 ms, each active slot whose last run is more than 59
// whole seconds old runs its script, in slot order. The timer stops when no
// slot is active and a switched ribbon starts it again. A fault (a slot
// table that is short or lacks its switch field) locks the slots out until
// the program starts again.
class CommandSlots : public QObject
{
    Q_OBJECT

public:
    // Connects to the timer; the copy of the slot table is taken here.
    CommandSlots(Principal &principal, ScriptInterpreter &interpreter, QObject *parent = nullptr);
    ~CommandSlots() override;

    // Takes the timer's copy of the slot table again, in slot order.
    void RetomaCopia();

    // One tick; a tick that finds the previous one still running (a MOSTRAR
    // window open) does nothing.
    QCoro::Task<> Tick();

    // A ribbon switched slot (1 to 14) on or off: the timer runs again, a
    // slot switched on waits a full minute; the switch is stored and the
    // copy retaken. Faults are ignored.
    void Alterna(int slot, bool ativo);

    bool Bloqueado() const { return m_bloqueado; }

    static const QString TituloErroRegistro;
    static const QString MensagemErroRegistro;

Q_SIGNALS:
    // The slots were locked out: the menu entry is to be disabled.
    void bloqueado();

private:
    void bloqueia();

    Principal &m_principal;
    ScriptInterpreter &m_interpreter;
    bool m_rodando = false;
    bool m_bloqueado = false;
    std::optional<QCoro::Task<>> m_tick;
};
