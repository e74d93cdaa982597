/*
 * Runs the scripts of the special-command slots from a timer and keeps their switches in the table
 * CmdEsp. Tick works on the snapshot CmdEspAtual, which RetomaCopia renews, and compares the clock
 * with UltimaExecucao, indexed from 1, to find the slots that are due. Scripts are awaited one
 * after another, so m_rodando keeps ticks from overlapping. A fault ends in bloqueia, after which
 * neither Tick nor Alterna sets the timer going again.
 */
#include "script/slots.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/principal.h"
#include "script/interpreter.h"

#include <QPointer>

#include <exception>

const QString CommandSlots::TituloErroRegistro = QStringLiteral("Erro no Registro");
const QString CommandSlots::MensagemErroRegistro =
    QStringLiteral("A versão dos registros do programa atual está desatualizada.\r\n"
                   "Para maior segurança o comando especial será bloqueado.\r\n"
                   "Maiores informações contate a Norvalt.\r\n");

CommandSlots::CommandSlots(Principal &principal, ScriptInterpreter &interpreter, QObject *parent)
    : QObject(parent), m_principal(principal), m_interpreter(interpreter)
{
    RetomaCopia();
    connect(m_principal.TmrCmdEsp.get(), &Timer::timeout, this, [this]() {
        // Tested before the emplace too, so that m_tick isn't replaced while its tick is suspended
        // in a script.
        if (!m_rodando)
            m_tick.emplace(Tick());
    });
}

CommandSlots::~CommandSlots() = default;

void CommandSlots::RetomaCopia()
{
    Database &db = m_principal.banco();
    RecordSet &copia = m_principal.CmdEspAtual;
    // A copy held by another program's lock keeps what it read before.
    RecordSet nova;
    if (nova.openTable(db, QStringLiteral("CmdEsp"), RecordSet::Mode::Snapshot, {}, {}, db.quote(QStringLiteral("Index"))) ||
        !copia.isOpen())
        copia = std::move(nova);
}

QCoro::Task<> CommandSlots::Tick()
{
    if (m_rodando || m_bloqueado)
        co_return;
    m_rodando = true;
    const QPointer<CommandSlots> self(this);
    Principal &p = m_principal;
    RecordSet &copia = p.CmdEspAtual;
    bool algum = false;
    bool falha = false;
    try {
        if (!copia.isOpen() || copia.recordCount() < 14 || !copia.hasField(QStringLiteral("ativo")))
            falha = true;
        for (int i = 1; i <= 14 && !falha; ++i) {
            // By position: the copy may be retaken while a script's window is open.
            copia.setAbsolutePosition(i - 1);
            const QDateTime agora = p.clock().now();
            const qint64 decorrido = p.UltimaExecucao[size_t(i)].secsTo(agora);
            // An overdue time is pulled up to 59 seconds ago, which is just not due; the decision
            // below uses decorrido, measured before this.
            if (decorrido > 59)
                p.UltimaExecucao[size_t(i)] = agora.addSecs(-59);
            if (copia.boolean(QStringLiteral("ativo"))) {
                if (decorrido > 59) {
                    const QVariant script = copia.value(QStringLiteral("Script"));
                    // A null script runs nothing but still counts as a run, so its time is renewed
                    // below.
                    if (!script.isNull())
                        co_await m_interpreter.ExecutaScript(script.toString().toUpper());
                    // The wait may outlive this object; no member may be touched before this test.
                    if (!self)
                        co_return;
                    // The clock is read again so that the minute counts from the end of the
                    // script, however long it took.
                    p.UltimaExecucao[size_t(i)] = p.clock().now();
                }
                algum = true;
            } else {
                // An inactive slot is held at 59 seconds: made active in the table alone, it is
                // due one second later, whereas Alterna makes it wait from zero.
                p.UltimaExecucao[size_t(i)] = agora.addSecs(-59);
            }
            if (!copia.isOpen() || copia.recordCount() < 14)
                falha = true;
        }
    } catch (const std::exception &) {
        falha = true;
    }
    m_rodando = false;
    if (falha) {
        bloqueia();
        co_return;
    }
    if (!algum)
        p.TmrCmdEsp->setInterval(0);
}

void CommandSlots::bloqueia()
{
    // Set before the message, so that a tick arriving while it is open returns at once.
    m_bloqueado = true;
    m_principal.TmrCmdEsp->setInterval(0);
    m_principal.dialogs().inform(MensagemErroRegistro, Dialogs::Icon::Exclamation, TituloErroRegistro);
    Q_EMIT bloqueado();
}

void CommandSlots::Alterna(int slot, bool ativo)
{
    if (slot < 1 || slot > 14)
        return;
    // Locked out, the slots stay stopped until the program starts again.
    if (!m_bloqueado)
        m_principal.TmrCmdEsp->setInterval(100);
    if (ativo)
        m_principal.UltimaExecucao[size_t(slot)] = m_principal.clock().now();
    Database &db = m_principal.banco();
    db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                .arg(db.quote(QStringLiteral("CmdEsp")), db.quote(QStringLiteral("ativo")), db.quote(QStringLiteral("Index"))),
            {ativo ? 1 : 0, slot});
    RetomaCopia();
}
