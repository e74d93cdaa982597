#pragma once

#include <QString>

#include <optional>

// Every message box, question, input box and file dialog of the program goes
// through this service. The program uses the Qt implementation (core/forms);
// tests use a scripted double that answers from a queue.
class Dialogs
{
public:
    enum class Icon { None, Information, Exclamation, Question, Critical };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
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

    // Shorthand for an OK box.
    void inform(const QString &text, Icon icon, const QString &title) { message(text, Buttons::Ok, icon, title); }
};
