/*
 * Keeps the state of the special-commands window over its own updatable record set, separate from
 * the snapshot the timer runs on. Carrega fills the rows and then the bound boxes, and
 * Combo1_Click moves the binder between records. Ribbon changes go at once through
 * CommandSlots::Alterna, while edited texts reach the timer when Fecha has the snapshot retaken.
 */
#include "script/slotswindow.h"

#include "core/principal.h"
#include "script/slots.h"

namespace {
const QString Titulo = QStringLiteral("Comandos Especiais");
}

CommandSlotsWindow::CommandSlotsWindow(Principal &principal, CommandSlots &slots, QObject *parent)
    : QObject(parent), m_principal(principal), m_slots(slots),
      m_binder(std::make_unique<RecordBinder>(m_dados, principal.dialogs(), Titulo))
{
}

CommandSlotsWindow::~CommandSlotsWindow() = default;

void CommandSlotsWindow::Carrega()
{
    Database &db = m_principal.banco();
    if (m_dados.isOpen())
        m_dados.reopen();
    else
        m_dados.openTable(db, QStringLiteral("CmdEsp"), RecordSet::Mode::Updatable, {}, {}, db.quote(QStringLiteral("Index")));
    DataTag = QStringLiteral("Ini");
    m_dados.moveFirst();
    for (int r = 0; r < 14 && m_dados.hasCurrent(); ++r, m_dados.moveNext()) {
        Ribbon_Click(r, m_dados.boolean(QStringLiteral("ativo")));
        TxtDescr[size_t(r)] = m_dados.text(QStringLiteral("Descr"));
        Q_EMIT descricaoMudou(r);
    }
    // The loop has moved the record set past the rows it showed, so it must return to the chosen
    // slot before the binder loads.
    const int n = Combo1;
    m_dados.findFirst([n](const RecordSet &rs) { return rs.integer(QStringLiteral("Index")) == n; });
    m_binder->load();
    DataTag.clear();
}

bool CommandSlotsWindow::Combo1_Click(int numero)
{
    const bool movido = m_binder->moveTo([numero](RecordSet &rs) {
        rs.findFirst([numero](const RecordSet &r) { return r.integer(QStringLiteral("Index")) == numero; });
    });
    if (!movido)
        return false;
    Combo1 = numero;
    if (numero >= 1 && numero <= 14) {
        TxtDescr[size_t(numero - 1)] = m_dados.text(QStringLiteral("Descr"));
        Q_EMIT descricaoMudou(numero - 1);
    }
    return true;
}

void CommandSlotsWindow::LabelNumero_Click(int r)
{
    if (r < 0 || r >= 14)
        return;
    Ribbon_Click(r, !Ribbon[size_t(r)]);
}

void CommandSlotsWindow::Ribbon_Click(int r, bool v)
{
    if (r < 0 || r >= 14)
        return;
    // The signal goes out only on a change, but outside loading Alterna is called even for an
    // equal value.
    const bool mudou = Ribbon[size_t(r)] != v;
    Ribbon[size_t(r)] = v;
    if (mudou)
        Q_EMIT ribbonMudou(r);
    // While loading, the ribbons only show the stored switches.
    if (DataTag == QLatin1String("Ini"))
        return;
    m_slots.Alterna(r + 1, v);
}

bool CommandSlotsWindow::Fecha()
{
    // The order matters: the binder settles its edits while the record set is still open, and the
    // copy is retaken only after that.
    if (!m_binder->close())
        return false;
    m_dados.close();
    // Edited scripts reach the slot timer now.
    m_slots.RetomaCopia();
    return true;
}
