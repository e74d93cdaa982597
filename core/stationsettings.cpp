#include "core/stationsettings.h"

#include "core/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>


namespace {

// Reads every key of an INI file into "Section/Key" -> value, and the
// section names in order. Keys outside any section are under "General".
void readAll(const QString &path, QVariantMap &values, QStringList &sections)
{
    values.clear();
    sections.clear();
    if (!QFileInfo::exists(path))
        return;
    QSettings s(path, QSettings::IniFormat);
    for (const QString &key : s.allKeys())
        values.insert(key.contains(u'/') ? key : QStringLiteral("General/") + key, s.value(key));
    sections = s.childGroups();
    if (!s.childKeys().isEmpty())
        sections.prepend(QStringLiteral("General"));
}

QString failure(const QString &path)
{
    return QStringLiteral("Não foi possível gravar o arquivo de configurações \"%1\".")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

StationSettings::StationSettings(const QString &stationFolder)
    : m_path(QDir(stationFolder).filePath(FileName))
{
    reload();
}

bool StationSettings::exists() const
{
    return QFileInfo::exists(m_path);
}

void StationSettings::reload()
{
    readAll(m_path, m_values, m_sections);
}

QStringList StationSettings::sections() const
{
    return m_sections;
}

bool StationSettings::hasSection(const QString &section) const
{
    return m_sections.contains(section);
}

QStringList StationSettings::keys(const QString &section) const
{
    QStringList out;
    const QString prefix = section + u'/';
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(u'/'))
            out << it.key().mid(prefix.size());
    return out;
}

QVariant StationSettings::value(const QString &section, const QString &key, const QVariant &fallback) const
{
    return m_values.value(section + u'/' + key, fallback);
}

QString StationSettings::text(const QString &section, const QString &key, const QString &fallback) const
{
    const QVariant v = value(section, key);
    if (!v.isValid())
        return fallback;
    // A value with commas is read back by QSettings as a list.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}

bool StationSettings::flag(const QString &section, const QString &key, bool fallback) const
{
    const QString t = text(section, key).trimmed().toLower();
    if (t == u"true" || t == u"1" || t == u"sim" || t == u"yes" || t == u"on")
        return true;
    if (t == u"false" || t == u"0" || t == u"não" || t == u"nao" || t == u"no" || t == u"off")
        return false;
    return fallback;
}

int StationSettings::number(const QString &section, const QString &key, int fallback) const
{
    bool ok = false;
    const int n = text(section, key).trimmed().toInt(&ok);
    return ok ? n : fallback;
}

QVariantMap StationSettings::section(const QString &section) const
{
    QVariantMap out;
    for (const QString &k : keys(section))
        out.insert(k, value(section, k));
    return out;
}

bool StationSettings::write(const std::function<void(QSettings &)> &edit, QString *error)
{
    const QString temp = m_path + QStringLiteral(".tmp");
    QFile::remove(temp);
    {
        // The copy is made private before anything is written to it.
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly)) {
            if (error)
                *error = failure(m_path);
            return false;
        }
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        if (QFile::exists(m_path)) {
            QFile old(m_path);
            if (!old.open(QIODevice::ReadOnly) || f.write(old.readAll()) < 0) {
                f.close();
                QFile::remove(temp);
                if (error)
                    *error = failure(m_path);
                return false;
            }
        }
    }
    QSettings::Status status;
    {
        QSettings s(temp, QSettings::IniFormat);
        edit(s);
        s.sync();
        status = s.status();
    }
    // QSettings writes through its own temporary file: give the result the
    // private mode again before it takes the real name.
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner);
    if (status != QSettings::NoError || !Files::syncFile(temp) || !Files::renameOver(temp, m_path)) {
        QFile::remove(temp);
        if (error)
            *error = failure(m_path);
        return false;
    }
    reload();
    return true;
}

bool StationSettings::setValues(const QString &section, const QVariantMap &values, QString *error)
{
    return write(
        [&](QSettings &s) {
            s.beginGroup(section);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                s.setValue(it.key(), it.value());
            s.endGroup();
        },
        error);
}

bool StationSettings::replaceSection(const QString &section, const QVariantMap &values, QString *error)
{
    return write(
        [&](QSettings &s) {
            s.remove(section);
            s.beginGroup(section);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                s.setValue(it.key(), it.value());
            s.endGroup();
        },
        error);
}

bool StationSettings::removeSection(const QString &section, QString *error)
{
    return write([&](QSettings &s) { s.remove(section); }, error);
}
