/*
 * Turns the station's picture-editor setting into a program with its arguments and starts it on
 * one picture: AbreEditorBmp settles the empty setting itself and hands the others to
 * ComandoEditorBmp, whose empty program means that nothing gets started.
 */
#include "editors/editorbmp.h"

#include "core/dialogs.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// An executable file, by path or on the search path; "" when none.
QString executavel(const QString &nome)
{
    if (nome.isEmpty())
        return {};
    const QFileInfo fi(nome);
    if (nome.contains(QLatin1Char('/')))
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(nome);
}

} // namespace

ComandoEditor ComandoEditorBmp(const QString &editor, const QString &arquivo)
{
    const QString texto = editor.trimmed();
    // Tried before splitting, because a path such as /opt/my editor/edit would otherwise be cut at
    // the blank and yield the program /opt/my.
    if (const QString p = executavel(texto); !p.isEmpty())
        return {p, {arquivo}};
    QStringList partes = QProcess::splitCommand(texto);
    if (partes.isEmpty())
        return {};
    const QString p = executavel(partes.takeFirst());
    if (p.isEmpty())
        return {};
    partes << arquivo;
    return {p, partes};
}

bool AbreEditorBmp(Dialogs &dialogs, const QString &editor, const QString &arquivo)
{
    if (editor.trimmed().isEmpty())
        return dialogs.openDefault(arquivo);
    const ComandoEditor c = ComandoEditorBmp(editor, arquivo);
    if (c.programa.isEmpty())
        return false;
    return dialogs.startProgram(c.programa, c.argumentos);
}
