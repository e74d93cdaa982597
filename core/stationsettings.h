#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QSettings;

// The program's own settings beyond its databases: "Veltrix.ini" in the
// station folder (INI, UTF-8, ASCII keys). Each subsystem keeps its own
// sections ([Email], [Web], [MQTT], ...); reading never creates the file.
//
// Writing applies a whole edit at once: the file is read again, the edit is
// made on a copy beside it (mode 0600, since the file holds passwords), the
// copy is synced and renamed over the file. A crash leaves the old file or
// the new one, never half of either; sections the edit does not touch are
// kept as they are on disk, so two windows editing different sections do not
// undo each other.
class StationSettings
{
public:
    static inline const QString FileName = QStringLiteral("Veltrix.ini");

    explicit StationSettings(const QString &stationFolder);

    QString path() const { return m_path; }
    bool exists() const;

    // Reads the file again (another program or window may have written it).
    void reload();

    // The sections present, in the file's order as QSettings lists them.
    QStringList sections() const;
    bool hasSection(const QString &section) const;
    QStringList keys(const QString &section) const;
    QVariant value(const QString &section, const QString &key, const QVariant &fallback = {}) const;
    QString text(const QString &section, const QString &key, const QString &fallback = {}) const;
    // A boolean as INI files write it: true/false, 1/0, sim/não, yes/no, on/off
    // (any case). Anything else is fallback.
    bool flag(const QString &section, const QString &key, bool fallback) const;
    // A whole number; fallback when missing or not a number.
    int number(const QString &section, const QString &key, int fallback) const;
    // The whole section as key -> value.
    QVariantMap section(const QString &section) const;

    // Applies edit to the settings as they are on disk now and writes them
    // back through a temporary file and rename. false (and *error in
    // Portuguese, for the operator) when the file could not be written; the
    // old file is then untouched. The values read by this object follow.
    bool write(const std::function<void(QSettings &)> &edit, QString *error = nullptr);
    // Shorthands for write(): set the given keys of one section (other keys
    // of that section are kept), replace one section whole, remove one.
    bool setValues(const QString &section, const QVariantMap &values, QString *error = nullptr);
    bool replaceSection(const QString &section, const QVariantMap &values, QString *error = nullptr);
    bool removeSection(const QString &section, QString *error = nullptr);

private:
    QString m_path;
    QVariantMap m_values; // "Section/Key" -> value
    QStringList m_sections;
};
