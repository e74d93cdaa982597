#include "web/weblog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

WebLog::WebLog(const QString &stationFolder) : m_path(QDir(stationFolder).filePath(Arquivo)) {}

QStringList WebLog::linhas() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &l : f.readAll().split('\n')) {
        QByteArray t = l;
        if (t.endsWith('\r'))
            t.chop(1);
        if (!t.isEmpty())
            out << QString::fromUtf8(t);
    }
    return out;
}

bool WebLog::registra(const QDateTime &when, const QString &address, const QString &user, const QString &outcome)
{
    // A name typed at the login is outside text: no line breaks or tabs in the log.
    QString nome = user;
    for (QChar &c : nome)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            c = u' ';
    QStringList l = linhas();
    l.prepend(when.toString(QStringLiteral("dd/MM/yyyy\tHH:mm:ss")) + u'\t' + address + u'\t' + nome.left(64) +
              u'\t' + outcome);
    while (l.size() > Linhas)
        l.removeLast();
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write((l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return f.commit();
}
