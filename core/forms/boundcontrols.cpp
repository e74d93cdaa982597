#include "core/forms/boundcontrols.h"

#include "core/database.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {
QString shownText(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }
QVariant textOrNull(const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); }
} // namespace

LineEditControl::LineEditControl(QLineEdit *widget, int largura) : WidgetControl(widget), m_largura(largura) {}

PlainTextControl::PlainTextControl(QPlainTextEdit *widget, int limite) : WidgetControl(widget), m_limite(limite) {}

QVariant LineEditControl::fetch(QLineEdit *w) const { return textOrNull(w->text()); }
void LineEditControl::show(QLineEdit *w, const QVariant &value)
{
    const QString t = shownText(value);
    w->setText(m_largura > 0 ? t.left(m_largura) : t);
}

QVariant PlainTextControl::fetch(QPlainTextEdit *w) const
{
    QString t = w->toPlainText();
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return textOrNull(t);
}
void PlainTextControl::show(QPlainTextEdit *w, const QVariant &value)
{
    const QString t = shownText(value);
    w->setPlainText(m_limite > 0 ? t.left(m_limite) : t);
}

QVariant CheckBoxControl::fetch(QCheckBox *w) const { return w->isChecked(); }
void CheckBoxControl::show(QCheckBox *w, const QVariant &value) { w->setChecked(Storage::toBool(value)); }

QVariant SpinBoxControl::fetch(QSpinBox *w) const { return w->value(); }
void SpinBoxControl::show(QSpinBox *w, const QVariant &value)
{
    // A spin box cannot be blank, so null shows as the minimum, and fetch() then gives that
    // number.
    w->setValue(value.isNull() ? w->minimum() : value.toInt());
}

QVariant OptionGroupControl::fetch(QButtonGroup *w) const
{
    const int id = w->checkedId();
    // checkedId() is -1 when no button is ticked; this relies on real ids starting at 0, as
    // optionGroup() assigns them.
    return id < 0 ? QVariant() : QVariant(id);
}
void OptionGroupControl::show(QButtonGroup *w, const QVariant &value)
{
    bool ok = false;
    const int index = value.toInt(&ok);
    // A null can convert to 0 with ok set, so it is tested separately, or it would tick the first
    // option. An id without a button falls through to the clearing below.
    QAbstractButton *chosen = ok && !value.isNull() ? w->button(index) : nullptr;
    if (chosen) {
        chosen->setChecked(true);
        return;
    }
    // No option: an exclusive group lets no button be unticked by itself.
    const bool exclusive = w->exclusive();
    // Lifted only while the buttons are cleared, then put back as it was.
    w->setExclusive(false);
    for (QAbstractButton *b : w->buttons())
        b->setChecked(false);
    w->setExclusive(exclusive);
}

QVariant ComboBoxControl::fetch(QComboBox *w) const
{
    switch (m_stores) {
    case Stores::Text: return textOrNull(w->currentText());
    case Stores::Index: return w->currentIndex() < 0 ? QVariant() : QVariant(w->currentIndex());
    case Stores::Data: return w->currentIndex() < 0 ? QVariant() : w->currentData();
    }
    return {};
}
void ComboBoxControl::show(QComboBox *w, const QVariant &value)
{
    switch (m_stores) {
    case Stores::Text: {
        const QString t = shownText(value);
        const int i = w->findText(t, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        // An unlisted text clears the selection of a fixed list; in an editable box it is written
        // into the edit field instead.
        if (i >= 0 || !w->isEditable())
            w->setCurrentIndex(i);
        if (w->isEditable())
            w->setEditText(t);
        break;
    }
    case Stores::Index: {
        bool ok = false;
        const int i = value.toInt(&ok);
        // An index beyond the list shows as no selection.
        w->setCurrentIndex(ok && !value.isNull() && i < w->count() ? i : -1);
        break;
    }
    case Stores::Data:
        w->setCurrentIndex(value.isNull() ? -1 : w->findData(value));
        break;
    }
}

QVariant LabelControl::fetch(QLabel *) const { return m_value; }
void LabelControl::show(QLabel *w, const QVariant &value)
{
    // Kept so that fetch() returns the value with its own type, not the text shown.
    m_value = value;
    w->setText(shownText(value));
}

QButtonGroup *optionGroup(QObject *parent, const QList<QAbstractButton *> &buttons)
{
    auto *group = new QButtonGroup(parent);
    group->setExclusive(true);
    // The position in the list becomes the id and so the stored value: the third button stores 2.
    // Reordering the buttons changes what existing records mean.
    for (int i = 0; i < buttons.size(); ++i)
        group->addButton(buttons[i], i);
    return group;
}

void bindControl(RecordBinder &binder, const QString &field, QLineEdit *edit)
{
    binder.bind(field, std::make_unique<LineEditControl>(edit));
}
void bindControl(RecordBinder &binder, const QString &field, QPlainTextEdit *edit)
{
    binder.bind(field, std::make_unique<PlainTextControl>(edit));
}
void bindControl(RecordBinder &binder, const QString &field, QCheckBox *check)
{
    binder.bind(field, std::make_unique<CheckBoxControl>(check));
}
void bindControl(RecordBinder &binder, const QString &field, QSpinBox *spin)
{
    binder.bind(field, std::make_unique<SpinBoxControl>(spin));
}
void bindControl(RecordBinder &binder, const QString &field, QButtonGroup *group)
{
    binder.bind(field, std::make_unique<OptionGroupControl>(group));
}
void bindControl(RecordBinder &binder, const QString &field, QComboBox *combo, ComboBoxControl::Stores stores)
{
    binder.bind(field, std::make_unique<ComboBoxControl>(combo, stores));
}
void bindControl(RecordBinder &binder, const QString &field, QLabel *label)
{
    binder.bind(field, std::make_unique<LabelControl>(label));
}
