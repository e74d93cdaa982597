#pragma once

#include "core/recordbinder.h"

#include <QList>
#include <QPointer>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The widgets of an editor as bound controls (core/recordbinder.h). Each
// adapter follows its widget with a guarded pointer: once the widget is gone
// it writes nothing and reads what it last showed, that is, unchanged.
template <typename Widget> class WidgetControl : public BoundControl
{
public:
    explicit WidgetControl(Widget *widget) : m_widget(widget) {}
    QVariant read() const final { return m_widget ? fetch(m_widget) : m_last; }
    void write(const QVariant &value) final
    {
        if (!m_widget)
            return;
        show(m_widget, value);
        m_last = fetch(m_widget);
    }

protected:
    virtual QVariant fetch(Widget *w) const = 0;
    virtual void show(Widget *w, const QVariant &value) = 0;

private:
    QPointer<Widget> m_widget;
    QVariant m_last;
};

// A text box: an empty text is an empty (null) field. With a width (the
// field's), a stored text longer than it shows its first width characters:
// unless the operator edits the box, the binder finds it unchanged and the
// stored text stays whole.
class LineEditControl final : public WidgetControl<QLineEdit>
{
public:
    explicit LineEditControl(QLineEdit *widget, int largura = 0);

protected:
    QVariant fetch(QLineEdit *w) const override;
    void show(QLineEdit *w, const QVariant &value) override;

private:
    int m_largura;
};

// A multi-line text box: lines are stored ended by CR LF; empty is null.
// With a limit, a longer stored text shows its first limit characters (and
// is kept whole unless edited, as above).
class PlainTextControl final : public WidgetControl<QPlainTextEdit>
{
public:
    explicit PlainTextControl(QPlainTextEdit *widget, int limite = 0);

protected:
    QVariant fetch(QPlainTextEdit *w) const override;
    void show(QPlainTextEdit *w, const QVariant &value) override;

private:
    int m_limite;
};

// A check on a yes/no field (a null shows unticked).
class CheckBoxControl final : public WidgetControl<QCheckBox>
{
public:
    using WidgetControl::WidgetControl;

protected:
    QVariant fetch(QCheckBox *w) const override;
    void show(QCheckBox *w, const QVariant &value) override;
};

// A number field on a spin box (a null shows the minimum).
class SpinBoxControl final : public WidgetControl<QSpinBox>
{
public:
    using WidgetControl::WidgetControl;

protected:
    QVariant fetch(QSpinBox *w) const override;
    void show(QSpinBox *w, const QVariant &value) override;
};

// An option group: the field stores the index of the chosen option, which
// is the button's id in the group (see optionGroup()), never its label. A
// stored index that no option has, or a null, shows no option chosen.
class OptionGroupControl final : public WidgetControl<QButtonGroup>
{
public:
    using WidgetControl::WidgetControl;

protected:
    QVariant fetch(QButtonGroup *w) const override;
    void show(QButtonGroup *w, const QVariant &value) override;
};

// A drop-down: the field stores the shown text (of an editable one too),
// the index of the chosen entry, or the data of the chosen entry.
class ComboBoxControl final : public WidgetControl<QComboBox>
{
public:
    enum class Stores { Text, Index, Data };
    ComboBoxControl(QComboBox *combo, Stores stores) : WidgetControl(combo), m_stores(stores) {}

protected:
    QVariant fetch(QComboBox *w) const override;
    void show(QComboBox *w, const QVariant &value) override;

private:
    Stores m_stores;
};

// A label that shows a field; the operator never changes it.
class LabelControl final : public WidgetControl<QLabel>
{
public:
    using WidgetControl::WidgetControl;

protected:
    QVariant fetch(QLabel *w) const override;
    void show(QLabel *w, const QVariant &value) override;

private:
    QVariant m_value;
};

// A button group of the given buttons, their ids the option indices 0, 1...
// in the order given (exclusive, as option buttons are).
QButtonGroup *optionGroup(QObject *parent, const QList<QAbstractButton *> &buttons);

// Shorthands: binder.bind(field, std::make_unique<...Control>(widget)).
void bindControl(RecordBinder &binder, const QString &field, QLineEdit *edit);
void bindControl(RecordBinder &binder, const QString &field, QPlainTextEdit *edit);
void bindControl(RecordBinder &binder, const QString &field, QCheckBox *check);
void bindControl(RecordBinder &binder, const QString &field, QSpinBox *spin);
void bindControl(RecordBinder &binder, const QString &field, QButtonGroup *group);
void bindControl(RecordBinder &binder, const QString &field, QComboBox *combo,
                 ComboBoxControl::Stores stores = ComboBoxControl::Stores::Text);
void bindControl(RecordBinder &binder, const QString &field, QLabel *label);
