#pragma once

#include <QDir>
#include <QString>

class Database;

// The pages of the demonstration station and their pictures: a pumping
// station, a reservoir and a distribution overview, with labels, display
// items, animations and command objects on the demonstration's controllers
// (their tags numbered as the demonstration creates them). The pictures and
// animation strips are drawn here and written into dir.
namespace Station {
bool fillDemoPages(Database &db, const QDir &dir, QString *error);
} // namespace Station
