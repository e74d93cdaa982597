#pragma once

// The station the page display tests run on, made once per test.
//
// Controllers: 1 "Poço, Norte" (direct line, no telephone, last reading
// 05/03/2024 14:07, description "Poço profundo"), 2 "Reservatório" (modem, no
// telephone, never read). Pages: 1 "Página A" bound to 1 with picture
// "fundo.png", 2 "Página B" not bound, 3 "Página C" bound to 2.
// Tags: 1 "Nível" (controller 1, variable 0), 2 "Vazão" (1, variable 1),
// 3 "Volume" (2, variable 0), 4 "Órfão" (controller 9, not registered).

#include "core/database.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QColor>
#include <QDir>
#include <QImage>

#include <memory>

inline QString screenStationSql()
{
    return QStringLiteral(
        "INSERT INTO \"QDV\" (\"NoQDV\",\"Localização\",\"Estação\",\"Identificador\",\"Fone\",\"Descrição\",\"QtdVar\",\"QtdPar\",\"DataUL\") "
        "VALUES (1,'Poço, Norte','B','1','','Poço profundo',4,4,'2024-03-05 14:07:00');\n"
        "INSERT INTO \"QDV\" (\"NoQDV\",\"Localização\",\"Estação\",\"Identificador\",\"Fone\",\"QtdVar\",\"QtdPar\") "
        "VALUES (2,'Reservatório','C','2','',4,4);\n"
        "INSERT INTO \"VarSettings\" (\"NoQDV\",\"COM\",\"Velocidade\",\"Paridade\",\"Bit\",\"StopBit\",\"Echo\",\"Modo\",\"Pulso\") "
        "VALUES (1,0,2,0,1,0,0,0,0);\n"
        "INSERT INTO \"VarSettings\" (\"NoQDV\",\"COM\",\"Velocidade\",\"Paridade\",\"Bit\",\"StopBit\",\"Echo\",\"Modo\",\"Pulso\") "
        "VALUES (2,0,2,0,1,0,0,1,0);\n"
        "INSERT INTO \"Pagina\" VALUES (1,'Página A',0,1,'fundo.png');\n"
        "INSERT INTO \"Pagina\" VALUES (2,'Página B',1,NULL,'');\n"
        "INSERT INTO \"Pagina\" VALUES (3,'Página C',0,2,'');\n"
        "INSERT INTO \"Tag\" VALUES (1,1,0,'Nível','');\n"
        "INSERT INTO \"Tag\" VALUES (2,1,0,'Vazão','');\n"
        "INSERT INTO \"Tag\" VALUES (3,2,0,'Volume','');\n"
        "INSERT INTO \"Tag\" VALUES (4,9,0,'Órfão','');\n"
        "INSERT INTO \"TipoQDV\" VALUES (1,1,0,0,'V01',NULL);\n"
        "INSERT INTO \"TipoQDV\" VALUES (1,2,0,1,'V02',NULL);\n"
        "INSERT INTO \"TipoQDV\" VALUES (2,3,0,0,'V01',NULL);\n");
}

// A picture of one colour.
inline bool savePicture(const QString &path, const QSize &size, const QColor &color, const char *format = "PNG")
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img.save(path, format);
}

struct ScreenStation
{
    explicit ScreenStation(const QString &folder, const QString &extraSql = {})
        : dir(folder), clock(QDateTime(QDate(2024, 3, 5), QTime(14, 30)))
    {
        ok = makeStation(folder, screenStationSql() + extraSql) &&
             savePicture(QDir(folder).filePath(QStringLiteral("fundo.png")), QSize(320, 240), QColor(10, 200, 30));
    }
    Principal &open()
    {
        principal = openPrincipal(clock, dialogs, dir);
        return *principal;
    }
    bool exec(const QString &sql, const QVariantList &binds = {}) { return principal->banco().exec(sql, binds); }
    QVariant value(const QString &sql, const QVariantList &binds = {})
    {
        RecordSet rs;
        if (!rs.openQuery(principal->banco(), sql, binds) || !rs.hasCurrent())
            return {};
        return rs.value(rs.fieldNames().value(0));
    }

    QString dir;
    bool ok = false;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
};
