/*
 * Sets up a station in a temporary folder and runs a ControllerRegistry on it without widgets,
 * each bound field being a plain value. The RegistryRig constructor makes the station and the
 * principal; abre() then creates the controls, so operator[] works only after it. The SQL helpers
 * go to the principal's own configuration database, which lets a test compare what the registry
 * shows with what the tables hold. controllers() yields a script the constructor can take.
 */
#pragma once

#include "core/database.h"
#include "core/principal.h"
#include "core/recordbinder.h"
#include "core/virtualclock.h"
#include "editors/controllerregistry.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QMap>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A control of the registry as a plain value the test sets, as the
// operator would in the dialog.
class ValueControl final : public BoundControl
{
public:
    QVariant read() const override { return value; }
    void write(const QVariant &v) override { value = v; }
    QVariant value;
};

// A station with a registry engine open on it, every field bound to a
// value control.
struct RegistryRig
{
    explicit RegistryRig(const QString &sql = {}, const QDateTime &now = QDateTime(QDate(2024, 1, 10), QTime(10, 0)))
        : clock(now)
    {
        folder = dir.path() + QStringLiteral("/st");
        ok = makeStation(folder, sql);
        principal = openPrincipal(clock, dialogs, folder);
        principal->ControladorAtual.moveFirst();
    }

    // The registry, opened; hooks log their step.
    ControllerRegistry &abre()
    {
        // A fixture that did not build is no station to test on.
        if (!ok || !principal->banco().isOpen())
            qFatal("the station of the test could not be made");
        ControllerRegistry::Hooks hooks;
        hooks.AtualizaVarredura = [this]() { log << QStringLiteral("AtualizaVarredura"); };
        hooks.CarregaConfigRede = [this]() { log << QStringLiteral("CarregaConfigRede"); };
        hooks.GravaConfigRede = [this]() { log << QStringLiteral("GravaConfigRede"); };
        // The registry has to exist before bind() can hand it controls, and Abre() comes after the
        // last bind so that it finds every field bound.
        registry = std::make_unique<ControllerRegistry>(*principal, std::move(hooks));
        using T = ControllerRegistry::Tabela;
        for (const char *f : {"Localização", "Estação", "Identificador", "Fone", "Descrição"})
            bind(T::QDV, QString::fromUtf8(f));
        for (const char *f : {"COM", "Velocidade", "Paridade", "Bit", "StopBit", "Echo", "Modo", "Pulso"})
            bind(T::VarSettings, QString::fromUtf8(f));
        for (const char *f : {"Tipo", "Periodo", "Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"})
            bind(T::Varredura, QString::fromUtf8(f));
        registry->Abre();
        return *registry;
    }

    void bind(ControllerRegistry::Tabela t, const QString &field)
    {
        auto c = std::make_unique<ValueControl>();
        // The map keeps a plain pointer while ownership passes to the registry. The key is the
        // field name without its table, so names must differ across the three tables.
        controls[field] = c.get();
        registry->bind(t, field, std::move(c));
    }
    // The field must be one bound in abre(): for another name QMap adds a null pointer, which is
    // then dereferenced.
    QVariant &operator[](const QString &field) { return controls[field]->value; }

    // One value of the configuration database.
    QVariant stored(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(principal->banco().connection());
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        // A failed statement and an empty result both give this text, which count() turns into 0;
        // a NULL in the row gives a null QVariant instead.
        if (!q.exec() || !q.next())
            return QStringLiteral("<none>");
        return q.value(0);
    }
    int count(const QString &table, const QString &where = {})
    {
        return stored(QStringLiteral("SELECT COUNT(*) FROM \"%1\"%2").arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
            .toInt();
    }
    bool exec(const QString &sql) { return principal->banco().exec(sql); }

    // Members are destroyed from last to first: the registry goes before the principal it works
    // on, and the folder is removed last.
    QTemporaryDir dir;
    QString folder;
    bool ok = false;
    VirtualClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<ControllerRegistry> registry;
    QMap<QString, ValueControl *> controls;
    QStringList log;
};

// n controllers titled as given, each with its link settings and schedule.
inline QString controllers(const QStringList &titles)
{
    QString sql;
    for (int i = 0; i < titles.size(); ++i) {
        QString t = titles[i];
        t.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Numbers start at 1, so titles A and B become NoQDV 1 and 2. The title is filled in last,
        // so a % in it is not taken for a placeholder.
        sql += QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
                              "\"QtdPar\", \"QtdHist\") VALUES (%1, '%2', 'C', '1234', 16, 16, 0);\n"
                              "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", "
                              "\"StopBit\", \"Echo\", \"Modo\", \"Pulso\") VALUES (%1, 0, 2, 0, 1, 0, 1, 0, 0);\n"
                              "INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\", \"Dom\", \"Seg\", \"Ter\", "
                              "\"Qua\", \"Qui\", \"Sex\", \"Sab\") VALUES (%1, 1, 1, 1, 1, 1, 1, 1, 1, 1);\n")
                   .arg(i + 1)
                   .arg(t);
    }
    return sql;
}
