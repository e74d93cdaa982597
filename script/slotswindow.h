#pragma once

#include "core/database.h"
#include "core/recordbinder.h"

#include <QObject>
#include <QString>

#include <array>
#include <memory>

class CommandSlots;
class Principal;

// The window "Comandos Especiais" as state: the fourteen rows of the first
// tab (ribbon and description of each slot), and the second tab's slot
// choice with the description and script of the chosen slot, bound to its
// record through the window's own record set (the data control). Edits of
// the bound boxes are stored when another slot is chosen or the window
// closes.
class CommandSlotsWindow : public QObject
{
    Q_OBJECT

public:
    CommandSlotsWindow(Principal &principal, CommandSlots &slots, QObject *parent = nullptr);
    ~CommandSlotsWindow() override;

    // The window binds its description and script boxes here ("Descr",
    // "Script") before Carrega.
    RecordBinder &binder() { return *m_binder; }

    // Load: the rows from the records, then the chosen slot in the bound boxes.
    void Carrega();
    // The drop-down list chose slot numero (1 to 14). False when the
    // operator kept the unsaved edits of the slot shown (no move).
    bool Combo1_Click(int numero);
    // A click on the number label of row r (0 to 13).
    void LabelNumero_Click(int r);
    // Ribbon r (0 to 13) now shows v.
    void Ribbon_Click(int r, bool v);
    // OK, Esc or the close box; false when the window must stay open.
    bool Fecha();

    std::array<bool, 14> Ribbon{};
    std::array<QString, 14> TxtDescr;
    int Combo1 = 1;
    // The data control's tag: "Ini" while loading.
    QString DataTag;

    RecordSet &dados() { return m_dados; }

Q_SIGNALS:
    // Ribbon r shows another value.
    void ribbonMudou(int r);
    // The description of row r changed.
    void descricaoMudou(int r);

private:
    Principal &m_principal;
    CommandSlots &m_slots;
    RecordSet m_dados;
    std::unique_ptr<RecordBinder> m_binder;
};
