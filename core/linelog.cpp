#include "core/linelog.h"

#include "core/files.h"
#include "core/helpers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <utility>

LineLog::LineLog(const QString &stationFolder, const QString &fileName, int maxLines)
    : m_pasta(stationFolder), m_nome(fileName), m_max(maxLines)
{
    const QString p = path();
    if (QFile::exists(p))
        CarregaLista(p, m_linhas);
    while (m_linhas.size() > m_max)
        m_linhas.removeLast();
}

QString LineLog::path() const { return Files::findFile(QDir(m_pasta), m_nome); }

namespace {

QString umaLinha(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

} // namespace

bool LineLog::add(QString line)
{
    m_linhas.prepend(umaLinha(std::move(line)));
    while (m_linhas.size() > m_max)
        m_linhas.removeLast();
    return save();
}

bool LineLog::addFields(const QStringList &fields, QChar separator)
{
    QStringList limpos;
    for (const QString &f : fields)
        limpos << umaLinha(f);
    m_linhas.prepend(limpos.join(separator));
    while (m_linhas.size() > m_max)
        m_linhas.removeLast();
    return save();
}

bool LineLog::save() const
{
    QSaveFile f(path());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString &l : m_linhas)
        bytes += (l + QStringLiteral("\r\n")).toUtf8();
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}
