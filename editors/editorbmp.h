#pragma once

#include <QString>
#include <QStringList>

class Dialogs;

// The picture editor of the station ("Editor Bmp:", Geral.EditorBmp) started
// on a picture, without waiting for it. The text names a program: the whole
// text when it is an executable (a path with blanks), else a program and its
// arguments as a command line is split; the picture's path goes last. An
// empty text opens the picture with the desktop's default application.
// False when nothing could be started.
bool AbreEditorBmp(Dialogs &dialogs, const QString &editor, const QString &arquivo);

// The program and the arguments AbreEditorBmp would start; an empty program
// when the text names none.
struct ComandoEditor
{
    QString programa;
    QStringList argumentos;
};
ComandoEditor ComandoEditorBmp(const QString &editor, const QString &arquivo);
