#pragma once

#include "core/dialogs.h"

#include <cstdio>

// The dialogs of a benchmark: nobody answers, so a message is printed on
// standard error with the benchmark's name and answered as given; input and
// file dialogs are cancelled.
class PrintedDialogs final : public Dialogs
{
public:
    explicit PrintedDialogs(const char *bench, Answer answer = Answer::No) : m_bench(bench), m_answer(answer) {}

    Answer message(const QString &text, Buttons, Icon, const QString &title) override
    {
        std::fprintf(stderr, "%s: %s: %s\n", m_bench, qPrintable(title), qPrintable(text));
        return m_answer;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return {}; }

private:
    const char *m_bench;
    Answer m_answer;
};
