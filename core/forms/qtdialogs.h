#pragma once

#include "core/dialogs.h"

class QWidget;

// The dialogs service on Qt's message boxes, input dialog and file dialogs.
class QtDialogs final : public Dialogs
{
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    Answer message(const QString &text, Buttons buttons, Icon icon, const QString &title) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &proposed) override;
    QString file(FileMode mode, const QString &title, const QString &proposed, const QString &filter,
                 const QString &defaultExtension) override;

    std::optional<QColor> color(const QColor &initial, const QString &title) override;
    bool startProgram(const QString &program, const QStringList &arguments) override;
    bool openDefault(const QString &path) override;

    // "Texto|*.Txt|Todos|*.*" as a Qt name filter list.
    static QString qtFilter(const QString &filter);

private:
    QWidget *m_parent;
};
