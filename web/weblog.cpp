#include "web/weblog.h"

#include "core/linelog.h"

#include <QDir>

WebLog::WebLog(const QString &stationFolder) : m_pasta(stationFolder), m_path(QDir(stationFolder).filePath(Arquivo)) {}

// The log is read again each time: the file is the record, whatever wrote it last.
QStringList WebLog::linhas() const
{
    return LineLog(m_pasta, Arquivo, Linhas).lines();
}

bool WebLog::registra(const QDateTime &when, const QString &address, const QString &user, const QString &outcome)
{
    // A name typed at the login is outside text: no line breaks or tabs in the log.
    QString nome = user;
    for (QChar &c : nome)
        if (c.isSpace())
            c = u' ';
    LineLog log(m_pasta, Arquivo, Linhas);
    return log.addFields({when.toString(QStringLiteral("dd/MM/yyyy")), when.toString(QStringLiteral("HH:mm:ss")),
                          address, nome.left(64), outcome},
                         u'\t');
}
