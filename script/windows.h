#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

#include <qcoro/qcorotask.h>

// The windows a script may open with MOSTRAR, by name. Each part that owns
// such a window registers its opener; the opener's task completes when the
// window has closed. A name without an opener is a window this program does
// not have yet.
class ScriptWindows
{
public:
    using Opener = std::function<QCoro::Task<>()>;

    // The names, in the order MOSTRAR tests them.
    static const QStringList Nomes;

    void registra(const QString &nome, Opener opener);
    void retira(const QString &nome);
    bool disponivel(const QString &nome) const;
    // Opens the window and completes when it has closed; completes at once
    // when the window has no opener.
    QCoro::Task<> abre(QString nome) const;

private:
    std::map<QString, Opener> m_openers;
};
