#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class Dialogs;
class RecordSet;

// One control of an editor that shows a field of the current record. The
// binder writes the field's value into it (null for an empty field or no
// current record) and reads back what the operator made of it. An adapter
// for each kind of widget is in core/forms/boundcontrols.h; tests may use
// any object that implements these two calls.
class BoundControl
{
public:
    virtual ~BoundControl() = default;
    virtual QVariant read() const = 0;
    virtual void write(const QVariant &value) = 0;
};

// Binds controls to the fields of the current record of an updatable record
// set (a table, or a query over one or more joined tables), and writes what
// the operator changed when the current record changes, when a record is
// added or removed, and when the editor closes.
//
//   RecordSet qdv;
//   qdv.openQuery(db, "SELECT * FROM QDV, VarSettings WHERE QDV.NoQDV = VarSettings.NoQDV",
//                 {}, RecordSet::Mode::Updatable);
//   RecordBinder binder(qdv, dialogs, "Cadastro dos Controladores");
//   bindControl(binder, "Localização", ui->TxtLocal);        // core/forms/boundcontrols.h
//   bindControl(binder, "VarSettings.COM", comGroup);        // option group: stores the index
//   binder.load();                                           // shows the current record
//   binder.moveTo([no](RecordSet &rs) { rs.findFirst(...); }); // saves, moves, shows
//   binder.addRecord([](RecordSet &rs) { rs.setValue(...); }); // saves, adds, shows the new one
//   binder.removeRecord();                                   // removes, shows the first one
//   if (!binder.close()) return;                             // on OK/Escape/close box
//
// Only the fields whose control no longer shows what load() put there are
// written, so a field that the communication cycle stored meanwhile in the
// same row (QDV.DataUL, Bloco1UL...) keeps the cycle's value. A save that
// the database refuses (locked by another program, a refused value) is
// reported through the dialogs service with the choice to try again (Sim),
// to give the changes up (Não, the controls show the stored record again)
// or to go on editing (Cancelar: the controls keep the changes and the call
// that wanted to save returns false, so the editor stays on the record).
// The question is asked only after the failed save has ended, so no
// transaction or lock is held while it is shown.
class RecordBinder
{
public:
    RecordBinder(RecordSet &records, Dialogs &dialogs, const QString &title = {});
    ~RecordBinder();
    RecordBinder(const RecordBinder &) = delete;
    RecordBinder &operator=(const RecordBinder &) = delete;

    // Binds a control to a field, by its name in the record set
    // ("Localização", or "VarSettings.NoQDV" where a join has two).
    void bind(const QString &field, std::unique_ptr<BoundControl> control);
    RecordSet &records() { return m_records; }

    // Shows the current record in every control (empties them with none)
    // and takes what they show as the unchanged state.
    void load();
    // The fields whose control changed since load().
    QStringList changedFields() const;
    bool isDirty() const { return !changedFields().isEmpty(); }

    // Writes the changed fields to the current record. True when nothing is
    // left unsaved (saved, nothing changed, or the operator gave the changes
    // up); false when the operator chose to go on editing.
    bool save();
    // save(), then move (any navigation or search on the record set), then
    // load(). False, without moving, when the changes were kept unsaved.
    bool moveTo(const std::function<void(RecordSet &)> &move);
    // save(), then a new record: fill sets its fields (the controls are not
    // read for it), it is saved and becomes current, and is shown. A failed
    // insert is reported and the previous record stays current.
    bool addRecord(const std::function<void(RecordSet &)> &fill = {});
    // Removes the current record (its unsaved changes go with it), then the
    // first remaining record becomes current and is shown. A refused removal
    // is reported and the record stays.
    bool removeRecord();
    // save() at closing; false when the editor must stay open. After a true
    // return the controls are no longer read (their widgets may go).
    bool close();

private:
    struct Binding
    {
        QString field;
        std::unique_ptr<BoundControl> control;
        QVariant shown; // what the control showed after load()
    };
    bool changed(const Binding &b) const;
    QString refusal(const QString &detail) const;

    RecordSet &m_records;
    Dialogs &m_dialogs;
    QString m_title;
    std::vector<Binding> m_bindings;
    bool m_closed = false;
};
