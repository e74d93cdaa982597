#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

// Every message box, question, input box and file dialog of the program goes
// through this service. The program uses the Qt implementation (core/forms);
// tests use a scripted double that answers from a queue.
class Dialogs
{
public:
    enum class Icon { None, Information, Exclamation, Question, Critical };
    // YesNoDefaultNo: Yes and No with No the default button, for a question
    // whose Yes cannot be undone.
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore, YesNoDefaultNo };
    enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };
    enum class FileMode { Open, Save };

    virtual ~Dialogs() = default;

    // A modal message box; returns the button pressed (Cancel or No when the
    // box is closed without one).
    virtual Answer message(const QString &text, Buttons buttons, Icon icon, const QString &title) = 0;

    // An input box; no value when the operator cancels.
    virtual std::optional<QString> input(const QString &prompt, const QString &title,
                                         const QString &proposed) = 0;

    // The common open/save dialog. filter: pairs of description and pattern
    // separated by vertical bars ("Texto|*.Txt|Todos|*.*"). Returns the chosen
    // path, or an empty text when cancelled. The save dialog does not ask
    // about replacing a file: the caller does (EscolheArquivo).
    virtual QString file(FileMode mode, const QString &title, const QString &proposed, const QString &filter,
                         const QString &defaultExtension) = 0;

    // The colour dialog; no value when the operator cancels (black is a
    // colour like any other).
    virtual std::optional<QColor> color(const QColor &initial, const QString &title)
    {
        (void)initial;
        (void)title;
        return std::nullopt;
    }

    // Starts a program detached, with its arguments as a list (never
    // through a shell); false when it could not be started.
    virtual bool startProgram(const QString &program, const QStringList &arguments)
    {
        (void)program;
        (void)arguments;
        return false;
    }
    // Opens a file with the desktop's default application for it.
    virtual bool openDefault(const QString &path)
    {
        (void)path;
        return false;
    }

    // Shorthand for an OK box.
    void inform(const QString &text, Icon icon, const QString &title) { message(text, Buttons::Ok, icon, title); }
};
