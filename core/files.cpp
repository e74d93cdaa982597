/*
 * Turns stored file names, written with either separator and in any letter case, into paths on
 * disk. findInside() first rejects names that lead out of the folder and then relies on findFile()
 * for the search, while findFile() alone accepts absolute paths.
 */
#include "core/files.h"

#include <QFileInfo>

namespace Files {

QString nativePath(const QString &stored)
{
    QString s = stored;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::toNativeSeparators(s);
}

QString findFile(const QDir &dir, const QString &name)
{
    QString rel = name;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(rel).isAbsolute())
        return QDir::cleanPath(rel);
    QDir cur = dir;
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        QString found;
        // An exact match wins; the folder is listed only when there is none.
        if (cur.exists(part)) {
            found = part;
        } else {
            const QStringList entries = cur.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString &e : entries)
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    found = e;
                    break;
                }
        }
        // A missing part ends the search, and the rest is appended as written, so the result may
        // name a file that does not exist.
        if (found.isEmpty())
            return QDir::cleanPath(cur.filePath(parts.mid(i).join(QLatin1Char('/'))));
        if (i == parts.size() - 1)
            return QDir::cleanPath(cur.filePath(found));
        cur.setPath(cur.filePath(found));
    }
    // Reached only when name has no parts, as with an empty text.
    return QDir::cleanPath(dir.path());
}

QString findInside(const QDir &dir, const QString &stored)
{
    QString rel = stored.trimmed();
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:..." names a drive, "/..." the root: neither is inside dir.
    if (rel.isEmpty() || QFileInfo(rel).isAbsolute() || rel.startsWith(QLatin1Char('/')) ||
        (rel.size() >= 2 && rel.at(1) == QLatin1Char(':')))
        return {};
    // Cleaning comes before the test so that inner steps count: "a/../../b" becomes "../b" and is
    // refused.
    rel = QDir::cleanPath(rel);
    if (rel == QLatin1String("..") || rel.startsWith(QLatin1String("../")) || rel == QLatin1String("."))
        return {};
    const QString path = findFile(dir, rel);
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isDir())
        return {};
    return path;
}

} // namespace Files
