#pragma once

#include <QString>

#include <memory>

class Clock;
class Dialogs;
class Principal;

// A new station in folder; sql (statements ending with ";" at line ends) is
// then run on its configuration database.
bool makeStation(const QString &folder, const QString &sql = {});

// The number of Leitura records in the station's history database; -1 when
// it cannot be opened.
int countReadings(const QString &folder);

// The main window's engine on the station as its load step leaves it: the
// configuration database, the shared record sets and the general settings
// open, the page list on its first page.
std::unique_ptr<Principal> openPrincipal(Clock &clock, Dialogs &dialogs, const QString &folder);
