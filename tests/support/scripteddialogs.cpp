/*
 * Answers dialogs and program starts from a queue that a test fills beforehand, so nothing waits
 * for a user. The expect functions append entries and return the object for chaining; each dialog
 * call records what it was asked, then has take() match it against the front entry. Order
 * therefore matters across all kinds. A mismatch fails the test through QTest::qFail, which does
 * not stop the code under test, so a fallback answer is still returned. Calling done() at the end
 * reports entries nobody used.
 */
#include "support/scripteddialogs.h"

#include <QTest>

ScriptedDialogs::~ScriptedDialogs() = default;

ScriptedDialogs &ScriptedDialogs::expectMessage(Answer answer, const QString &textContains, const QString &title)
{
    Expected e;
    e.kind = QStringLiteral("message");
    e.answer = answer;
    e.contains = textContains;
    e.title = title;
    m_queue.push_back(e);
    return *this;
}

ScriptedDialogs &ScriptedDialogs::expectInput(std::optional<QString> answer, const QString &promptContains)
{
    Expected e;
    e.kind = QStringLiteral("input");
    e.value = std::move(answer);
    e.contains = promptContains;
    m_queue.push_back(e);
    return *this;
}

// No text or title is set here, so take() checks just the kind; file() compares the mode itself.
ScriptedDialogs &ScriptedDialogs::expectFile(const QString &path, FileMode mode)
{
    Expected e;
    e.kind = QStringLiteral("file");
    e.value = path;
    e.mode = mode;
    m_queue.push_back(e);
    return *this;
}

bool ScriptedDialogs::take(const QString &kind, const QString &text, const QString &title, Expected &out)
{
    if (m_queue.empty()) {
        // The multi-argument arg() fills all places in one pass, so a "%1" inside the dialog text
        // stays as it is.
        QTest::qFail(qPrintable(QStringLiteral("unexpected %1 \"%2\" (title \"%3\")").arg(kind, text, title)),
                     __FILE__, __LINE__);
        return false;
    }
    // Removed before the checks: a mismatched entry is used up too, and the next call meets the
    // one after it.
    out = m_queue.front();
    m_queue.pop_front();
    if (out.kind != kind) {
        QTest::qFail(qPrintable(QStringLiteral("expected a %1, got %2 \"%3\"").arg(out.kind, kind, text)), __FILE__,
                     __LINE__);
        return false;
    }
    // The text need only contain the expected part, while a title must match exactly; an empty
    // expectation skips its check.
    if (!out.contains.isEmpty() && !text.contains(out.contains)) {
        QTest::qFail(qPrintable(QStringLiteral("%1 \"%2\" does not contain \"%3\"").arg(kind, text, out.contains)),
                     __FILE__, __LINE__);
        return false;
    }
    if (!out.title.isEmpty() && title != out.title) {
        QTest::qFail(qPrintable(QStringLiteral("%1 title \"%2\", expected \"%3\"").arg(kind, title, out.title)),
                     __FILE__, __LINE__);
        return false;
    }
    return true;
}

Dialogs::Answer ScriptedDialogs::message(const QString &text, Buttons buttons, Icon icon, const QString &title)
{
    // Recorded before matching, so even an unexpected message shows up in the list.
    m_shown.append({QStringLiteral("message"), text, title, buttons, icon});
    Expected e;
    if (!take(QStringLiteral("message"), text, title, e))
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    return e.answer;
}

std::optional<QString> ScriptedDialogs::input(const QString &prompt, const QString &title, const QString &proposed)
{
    m_shown.append({QStringLiteral("input"), prompt, title, Buttons::OkCancel, Icon::None});
    Expected e;
    if (!take(QStringLiteral("input"), prompt, title, e))
        return std::nullopt;
    // An empty optional scripted by the test looks the same to the caller as a failed match.
    return e.value;
}

QString ScriptedDialogs::file(FileMode mode, const QString &title, const QString &proposed, const QString &filter,
                              const QString &defaultExtension)
{
    m_shown.append({QStringLiteral("file"), proposed, title, Buttons::OkCancel, Icon::None});
    Expected e;
    if (!take(QStringLiteral("file"), proposed, title, e))
        return {};
    // A wrong mode fails the test, yet the scripted path is still returned.
    if (e.mode != mode)
        QTest::qFail("file dialog opened in the other mode", __FILE__, __LINE__);
    return e.value.value_or(QString());
}

bool ScriptedDialogs::done()
{
    if (m_queue.empty())
        return true;
    // With two entries left and a message expecting "Save" in front, this reads: 2 scripted
    // answer(s) left unused, next: message "Save". The queue is not cleared, so a second call
    // fails again.
    QTest::qFail(qPrintable(QStringLiteral("%1 scripted answer(s) left unused, next: %2 \"%3\"")
                                .arg(m_queue.size())
                                .arg(m_queue.front().kind, m_queue.front().contains)),
                 __FILE__, __LINE__);
    return false;
}

ScriptedDialogs &ScriptedDialogs::expectColor(std::optional<QColor> answer)
{
    Expected e;
    e.kind = QStringLiteral("color");
    e.color = answer;
    m_queue.push_back(e);
    return *this;
}

// One entry serves either startProgram() or openDefault(), as both ask for the kind "start".
ScriptedDialogs &ScriptedDialogs::expectStart(bool started)
{
    Expected e;
    e.kind = QStringLiteral("start");
    e.started = started;
    m_queue.push_back(e);
    return *this;
}

std::optional<QColor> ScriptedDialogs::color(const QColor &initial, const QString &title)
{
    m_shown.append({QStringLiteral("color"), initial.name(), title, Buttons::OkCancel, Icon::None});
    Expected e;
    if (!take(QStringLiteral("color"), initial.name(), title, e))
        return std::nullopt;
    return e.color;
}

bool ScriptedDialogs::startProgram(const QString &program, const QStringList &arguments)
{
    m_started.append({program, arguments});
    Expected e;
    if (!take(QStringLiteral("start"), program, QString(), e))
        return false;
    return e.started;
}

bool ScriptedDialogs::openDefault(const QString &path)
{
    // The empty program name tells this record apart from one made by startProgram(); the path is
    // its sole argument.
    m_started.append({QString(), {path}});
    Expected e;
    if (!take(QStringLiteral("start"), path, QString(), e))
        return false;
    return e.started;
}
