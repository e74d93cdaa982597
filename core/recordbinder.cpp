/*
 * Carries edits between an editor's controls and the current record, detecting a change by
 * comparing what a control reads now with what it read right after it was last written or saved.
 * Moving, adding and closing all go through save() first and stop when it returns false; removal
 * skips it. After a move, an addition or a removal, load() refills the controls and takes a new
 * baseline. Refusals reach the operator with a reason picked from the engine's error text.
 */
#include "core/recordbinder.h"

#include "core/database.h"
#include "core/dialogs.h"

#include <QDebug>

namespace {
const QString CrLf = QStringLiteral("\r\n");

// The operator's words for the engine's reason, when it is one we know.
QString reasonFor(const QString &detail)
{
    // Tests run in order and the first match wins, on lower-cased text, so "Database is LOCKED"
    // matches "locked". Unknown text gives an empty string, and the callers then leave the reason
    // line out.
    const QString d = detail.toLower();
    if (d.contains(QLatin1String("locked")) || d.contains(QLatin1String("busy")))
        return QStringLiteral("O banco de dados está em uso por outro programa.");
    if (d.contains(QLatin1String("readonly")) || d.contains(QLatin1String("read-only")) ||
        d.contains(QLatin1String("read only")))
        return QStringLiteral("O banco de dados não pode ser alterado.");
    if (d.contains(QLatin1String("disk is full")) || d.contains(QLatin1String("disk full")))
        return QStringLiteral("Não há espaço livre no disco.");
    if (d.contains(QLatin1String("constraint")))
        return QStringLiteral("Um dos valores não foi aceito pelo banco de dados.");
    if (d.contains(QLatin1String("removido")) || d.contains(QLatin1String("nenhum registro atual")))
        return QStringLiteral("O registro não existe mais.");
    return {};
}
} // namespace

// Both references are kept, not copied, so the record set and the dialogs service must outlive the
// binder.
RecordBinder::RecordBinder(RecordSet &records, Dialogs &dialogs, const QString &title)
    : m_records(records), m_dialogs(dialogs), m_title(title)
{
}

// Destruction writes nothing to the record; pending edits are saved only if close() or another
// saving call ran before.
RecordBinder::~RecordBinder() = default;

void RecordBinder::bind(const QString &field, std::unique_ptr<BoundControl> control)
{
    if (!control)
        return;
    // The binding owns the control from here on. The baseline is read back at once, so a freshly
    // bound control does not count as changed even before load().
    Binding b{field, std::move(control), {}};
    b.control->write(m_records.value(field));
    b.shown = b.control->read();
    m_bindings.push_back(std::move(b));
}

void RecordBinder::load()
{
    for (Binding &b : m_bindings) {
        b.control->write(m_records.hasCurrent() ? m_records.value(b.field) : QVariant());
        // What the control makes of the value (an empty text for a null, a
        // spin box's minimum) is the unchanged state, so showing a record
        // never counts as a change.
        b.shown = b.control->read();
    }
}

bool RecordBinder::changed(const Binding &b) const { return b.control->read() != b.shown; }

QStringList RecordBinder::changedFields() const
{
    QStringList out;
    // Several controls may be bound to one field; its name is listed once however many of them
    // changed.
    for (const Binding &b : m_bindings)
        if (changed(b) && !out.contains(b.field))
            out << b.field;
    return out;
}

QString RecordBinder::refusal(const QString &detail) const
{
    QString text = QStringLiteral("Não foi possível gravar as alterações deste registro.");
    const QString reason = reasonFor(detail);
    if (!reason.isEmpty())
        text += CrLf + reason;
    return text + CrLf + CrLf +
           QStringLiteral("Tentar gravar novamente?") + CrLf +
           QStringLiteral("(Não: desfazer as alterações; Cancelar: continuar editando.)");
}

bool RecordBinder::save()
{
    if (m_closed)
        return true;
    QStringList fields = changedFields();
    if (fields.isEmpty())
        return true;
    // A field the record set does not have can never be saved: say so once,
    // and the other fields are saved.
    QStringList missing;
    for (const QString &f : std::as_const(fields))
        if (!m_records.hasField(f))
            missing << f;
    if (!missing.isEmpty()) {
        // Moving the baseline makes these controls count as unchanged, so the next save() does not
        // repeat the message.
        for (Binding &b : m_bindings)
            if (missing.contains(b.field))
                b.shown = b.control->read();
        for (const QString &f : std::as_const(missing))
            fields.removeAll(f);
        m_dialogs.inform(QStringLiteral("O campo %1 não existe no banco de dados; o valor digitado não foi gravado.")
                             .arg(missing.join(QStringLiteral(", "))),
                         Dialogs::Icon::Exclamation, m_title);
        if (fields.isEmpty())
            return true;
    }
    for (;;) {
        QString detail;
        bool saved = false;
        if (m_records.edit()) {
            // changed() is asked again per control because two may share a field: the untouched
            // one must not overwrite the value typed in the other.
            for (const Binding &b : m_bindings)
                if (fields.contains(b.field) && changed(b))
                    m_records.setValue(b.field, b.control->read());
            saved = m_records.update();
            if (!saved) {
                // Taken before cancelUpdate(), so the reason shown is that of the failed update
                // whatever the cancelling does.
                detail = m_records.lastError();
                m_records.cancelUpdate();
            }
        } else {
            detail = m_records.lastError();
        }
        if (saved) {
            // The saved state becomes the new baseline; without this the same fields would be
            // written again at the next save().
            for (Binding &b : m_bindings)
                if (fields.contains(b.field))
                    b.shown = b.control->read();
            return true;
        }
        // The failed save has ended (its transaction rolled back) before the
        // question is shown: other programs and the communication cycle can
        // write while the operator decides.
        qWarning().noquote() << "gravação recusada:" << detail;
        switch (m_dialogs.message(refusal(detail), Dialogs::Buttons::YesNoCancel, Dialogs::Icon::Exclamation, m_title)) {
        case Dialogs::Answer::Yes:
            // Goes back to the for loop and starts again with edit(), since the previous attempt
            // was cancelled.
            continue;
        case Dialogs::Answer::No:
            // Giving up counts as success: the stored values are shown again and the caller's move
            // or closing goes ahead.
            load();
            return true;
        default:
            return false;
        }
    }
}

bool RecordBinder::moveTo(const std::function<void(RecordSet &)> &move)
{
    if (!save())
        return false;
    if (move)
        move(m_records);
    load();
    return true;
}

bool RecordBinder::addRecord(const std::function<void(RecordSet &)> &fill)
{
    if (!save())
        return false;
    QString detail;
    if (m_records.addNew()) {
        if (fill)
            fill(m_records);
        if (m_records.update()) {
            // The new row is reached through its bookmark, so load() shows it and not the record
            // that was current before.
            m_records.gotoBookmark(m_records.lastModified());
            load();
            return true;
        }
        detail = m_records.lastError();
        m_records.cancelUpdate();
    } else {
        detail = m_records.lastError();
    }
    qWarning().noquote() << "inclusão recusada:" << detail;
    QString text = QStringLiteral("Não foi possível adicionar o registro.");
    const QString reason = reasonFor(detail);
    if (!reason.isEmpty())
        text += CrLf + reason;
    m_dialogs.inform(text, Dialogs::Icon::Exclamation, m_title);
    return false;
}

bool RecordBinder::removeRecord()
{
    // No save() here: edits to a record about to disappear are dropped, and the load() at the end
    // resets the baselines.
    if (!m_records.hasCurrent())
        return false;
    if (!m_records.remove()) {
        const QString detail = m_records.lastError();
        qWarning().noquote() << "remoção recusada:" << detail;
        QString text = QStringLiteral("Não foi possível remover o registro.");
        const QString reason = reasonFor(detail);
        if (!reason.isEmpty())
            text += CrLf + reason;
        m_dialogs.inform(text, Dialogs::Icon::Exclamation, m_title);
        return false;
    }
    m_records.moveFirst();
    load();
    return true;
}

bool RecordBinder::close()
{
    if (!save())
        return false;
    m_closed = true;
    // Destroys the BoundControl objects. With no bindings left, a later load() touches no widget.
    m_bindings.clear();
    return true;
}
