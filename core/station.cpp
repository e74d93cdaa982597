#include "core/station.h"

#include "core/database.h"
#include "core/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

static void initSchemaResource() { Q_INIT_RESOURCE(schema); }

namespace Station {

QString defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(base).filePath(QStringLiteral("veltrix"));
}

bool exists(const QString &dir) { return QFileInfo::exists(QDir(dir).filePath(Files::ConfigDb)); }

QString schema(const QString &name)
{
    initSchemaResource();
    QFile f(QStringLiteral(":/schema/%1.sql").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool createDatabase(const QString &path, const QString &schemaName, QString *error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("O arquivo %1 já existe.").arg(path);
        return false;
    }
    Database db;
    if (!db.open(path, true) || !db.execScript(schema(schemaName))) {
        if (error)
            *error = QStringLiteral("Não foi possível criar %1: %2").arg(path, db.lastError());
        db.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

int checkValue(bool a1, bool a2, bool a3, bool a4, bool a5)
{
    const bool flags[5] = {a1, a2, a3, a4, a5};
    int v = 4729;
    for (int i = 0; i < 5; ++i)
        v = (v * 31 + (flags[i] ? 7 + i * 13 : 3 + i * 5)) % 30011;
    return v;
}

namespace {

bool fill(Database &db, const QString &sql, const QList<QVariantList> &rows, QString *error)
{
    for (const QVariantList &r : rows)
        if (!db.exec(sql, r)) {
            if (error)
                *error = db.lastError();
            return false;
        }
    return true;
}

bool fillConfig(const QString &path, bool demo, QString *error)
{
    Database db;
    if (!db.open(path)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    const QString geral = QStringLiteral(
        "INSERT INTO \"Geral\" (\"IniModem\",\"AddLeitura\",\"Tempoanim\",\"atualiza\",\"alarme\",\"Aviso1\","
        "\"acesso1\",\"acesso2\",\"acesso3\",\"acesso4\",\"acesso5\",\"Cas\",\"EditorBmp\") "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!fill(db, geral,
              {{QStringLiteral("AT"), true, 500.0, demo, false, false, false, false, false, false, false,
                checkValue(false, false, false, false, false), QString()}},
              error))
        return false;
    QList<QVariantList> slots;
    for (int i = 1; i <= 14; ++i)
        slots << QVariantList{i, QString(), QString(), false};
    if (!fill(db, QStringLiteral("INSERT INTO \"CmdEsp\" (\"Index\",\"Descr\",\"Script\",\"ativo\") VALUES (?,?,?,?)"),
              slots, error))
        return false;
    if (demo) {
        if (!fill(db, QStringLiteral("INSERT INTO \"Pagina\" (\"descr\",\"Relacionar\",\"NoQDV\",\"Figura\") "
                                     "VALUES (?,?,?,?)"),
                  {{QStringLiteral("Pagina 1"), true, QVariant(), QString()}}, error))
            return false;
    }
    return true;
}

bool fillTemplates(const QString &path, QString *error)
{
    Database db;
    if (!db.open(path)) {
        if (error)
            *error = db.lastError();
        return false;
    }
    // Two memory types: a 16-element logger and a 32-element controller.
    if (!fill(db, QStringLiteral("INSERT INTO \"Memoria\" (\"Descri\",\"RefVar\",\"RefPar\") VALUES (?,?,?)"),
              {{QStringLiteral("QDV-16 Registrador"), 1, 1}, {QStringLiteral("QDV-32 Controlador"), 2, 2}}, error))
        return false;
    QList<QVariantList> vars, pars;
    for (int mem = 1; mem <= 2; ++mem) {
        const int n = mem == 1 ? 16 : 32;
        for (int i = 0; i < n; ++i) {
            vars << QVariantList{mem, QStringLiteral("V%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("Variável %1").arg(i + 1), i,
                                 QStringLiteral("VAR%1").arg(i + 1)};
            pars << QVariantList{mem, QStringLiteral("P%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("Parâmetro %1").arg(i + 1), i};
        }
    }
    return fill(db,
                QStringLiteral("INSERT INTO \"CfgVar\" (\"memória\",\"CfgNomeVar\",\"Descrição\",\"CfgPBloco\","
                               "\"VarNome\") VALUES (?,?,?,?,?)"),
                vars, error) &&
           fill(db,
                QStringLiteral("INSERT INTO \"CfgPar\" (\"memória\",\"ParNome\",\"Descrição\",\"ParPBloco\") "
                               "VALUES (?,?,?,?)"),
                pars, error);
}

} // namespace

bool create(const QString &dir, QString *error, bool demo)
{
    const QDir d(dir);
    if (exists(dir)) {
        if (error)
            *error = QStringLiteral("Já existe uma estação em %1 (%2); nada foi alterado.")
                         .arg(QDir::toNativeSeparators(d.absolutePath()), Files::ConfigDb);
        return false;
    }
    if (!QDir().mkpath(d.absolutePath())) {
        if (error)
            *error = QStringLiteral("Não foi possível criar a pasta %1.").arg(d.absolutePath());
        return false;
    }
    const QString config = d.filePath(Files::ConfigDb);
    const QString history = d.filePath(Files::HistoryDb);
    const QString historyEmpty = d.filePath(Files::HistoryEmpty);
    const QString templates = d.filePath(Files::TemplateDb);
    for (const QString &p : {history, historyEmpty, templates})
        if (QFileInfo::exists(p)) {
            if (error)
                *error = QStringLiteral("O arquivo %1 já existe; nada foi alterado.").arg(p);
            return false;
        }
    const bool ok = createDatabase(config, QStringLiteral("vtrg"), error) && fillConfig(config, demo, error) &&
                    createDatabase(history, QStringLiteral("vtrhst"), error) &&
                    createDatabase(historyEmpty, QStringLiteral("vtrhst"), error) &&
                    createDatabase(templates, QStringLiteral("cfg"), error) && fillTemplates(templates, error);
    if (!ok)
        for (const QString &p : {config, history, historyEmpty, templates})
            QFile::remove(p);
    return ok;
}

} // namespace Station
