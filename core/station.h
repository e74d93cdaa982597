#pragma once

#include <QString>

// The station folder: where a station's databases and files live. The
// program runs with it as the current directory.
namespace Station {

// $XDG_DATA_HOME/veltrix (~/.local/share/veltrix).
QString defaultFolder();

// Whether dir holds a station (its configuration database).
bool exists(const QString &dir);

// Creates a new station in dir: the configuration database with its general
// settings and the 14 special-command slots, the history database and its
// empty copy, the template database. Refuses to touch an existing station.
// With demo, the station also gets pages and the general settings of the
// demonstration. False with a message on failure.
bool create(const QString &dir, QString *error, bool demo = false);

// The schema script of a database ("vtrg", "vtrhst", "cfg", "servidor").
QString schema(const QString &name);

// Creates a database file from its schema script; the file must not exist.
bool createDatabase(const QString &path, const QString &schemaName, QString *error);

// The check value of the five "acesso" flags of the general settings.
int checkValue(bool a1, bool a2, bool a3, bool a4, bool a5);

} // namespace Station
