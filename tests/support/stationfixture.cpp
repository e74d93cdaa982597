/*
 * Builds a station on disk, counts what its history holds and opens the engine on it, through the
 * application's own classes.
 */
#include "support/stationfixture.h"

#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/station.h"

#include <QDir>

bool makeStation(const QString &folder, const QString &sql)
{
    QString error;
    if (!Station::create(folder, &error))
        return false;
    if (sql.isEmpty())
        return true;
    Database db;
    return db.open(QDir(folder).filePath(Files::ConfigDb)) && db.execScript(sql);
}

int countReadings(const QString &folder)
{
    Database h;
    // -1 keeps a database that cannot be opened apart from one without readings.
    if (!h.open(QDir(folder).filePath(Files::HistoryDb)))
        return -1;
    RecordSet rs;
    rs.openQuery(h, QStringLiteral("SELECT * FROM \"Leitura\""));
    return rs.recordCount();
}

std::unique_ptr<Principal> openPrincipal(Clock &clock, Dialogs &dialogs, const QString &folder)
{
    auto principal = std::make_unique<Principal>(clock, dialogs);
    // The folder comes first, then the database, then the record sets read from it.
    principal->setPasta(folder);
    principal->AbreBanco();
    principal->AbreConsultas();
    principal->CarregaGeral();
    principal->PaginaAtual.moveFirst();
    return principal;
}
