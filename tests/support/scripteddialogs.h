#pragma once

#include "core/dialogs.h"

#include <QStringList>

#include <deque>

// The dialogs double: every prompt must have been scripted. Each answer is
// queued with what the prompt must show (a piece of its text, and the title
// when given); a prompt that was not expected, or that does not match, fails
// the running test, and so do answers left unused (checked by done()).
class ScriptedDialogs final : public Dialogs
{
public:
    struct Shown
    {
        QString kind; // "message", "input", "file"
        QString text;
        QString title;
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
    };

    ~ScriptedDialogs() override;

    // Queue the answer to the next message box.
    ScriptedDialogs &expectMessage(Answer answer, const QString &textContains = {}, const QString &title = {});
    // Queue the answer to the next input box (nullopt: the operator cancels).
    ScriptedDialogs &expectInput(std::optional<QString> answer, const QString &promptContains = {});
    // Queue the answer to the next colour dialog (nullopt: cancelled).
    ScriptedDialogs &expectColor(std::optional<QColor> answer);
    // Queue the outcome of the next program start or default opening; the
    // program and arguments asked for are in started().
    ScriptedDialogs &expectStart(bool started);
    struct Started
    {
        QString program; // "" for the desktop's default application
        QStringList arguments;
    };
    const QList<Started> &started() const { return m_started; }
    std::optional<QColor> color(const QColor &initial, const QString &title) override;
    bool startProgram(const QString &program, const QStringList &arguments) override;
    bool openDefault(const QString &path) override;

    // Queue the answer to the next file dialog ("" cancels).
    ScriptedDialogs &expectFile(const QString &path, FileMode mode = FileMode::Open);

    Answer message(const QString &text, Buttons buttons, Icon icon, const QString &title) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &proposed) override;
    QString file(FileMode mode, const QString &title, const QString &proposed, const QString &filter,
                 const QString &defaultExtension) override;

    // Everything shown so far, in order.
    const QList<Shown> &shown() const { return m_shown; }
    // True when every queued answer was used; fails the test otherwise.
    bool done();

private:
    struct Expected
    {
        QString kind;
        Answer answer = Answer::Ok;
        std::optional<QString> value;
        QString contains;
        QString title;
        FileMode mode = FileMode::Open;
        std::optional<QColor> color;
        bool started = false;
    };
    bool take(const QString &kind, const QString &text, const QString &title, Expected &out);

    std::deque<Expected> m_queue;
    QList<Shown> m_shown;
    QList<Started> m_started;
};
