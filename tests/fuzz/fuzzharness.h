#pragma once

// One run of the script interpreter on any text, for the fuzzer and for the
// ordinary test that runs its corpus: a station with two controllers, every
// window of MOSTRAR closing at once and every message answered. A run must
// end at once (MOSTRAR's windows are the only wait) and leave only well-formed
// entries in the queue.

#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "script/interpreter.h"
#include "script/windows.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace fuzz {

class SilentDialogs final : public Dialogs
{
public:
    int messages = 0;
    Answer message(const QString &, Buttons, Icon, const QString &) override
    {
        ++messages;
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return {}; }
    QString file(FileMode, const QString &, const QString &, const QString &, const QString &) override { return {}; }
};

inline QCoro::Task<> fechaJanela(int *abertas)
{
    ++*abertas;
    co_return;
}

inline QCoro::Task<> marcaFim(QCoro::Task<> task, bool *fim)
{
    co_await std::move(task);
    *fim = true;
}

struct Harness
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2024, 1, 15), QTime(10, 0, 0))};
    SilentDialogs dialogs;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<Comunicacao> com;
    ScriptWindows janelas;
    std::unique_ptr<ScriptInterpreter> interpreter;
    int abertas = 0;

    bool open()
    {
        QString error;
        if (!Station::create(dir.path(), &error))
            return false;
        {
            Database db;
            if (!db.open(QDir(dir.path()).filePath(Files::ConfigDb)))
                return false;
            db.exec(QStringLiteral("INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\") VALUES (1, 'NORTE'), (2, 'Sul, \"2\"')"));
            db.exec(QStringLiteral("INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0), (2, 0, 0)"));
        }
        principal = std::make_unique<Principal>(clock, dialogs);
        principal->setPasta(dir.path());
        principal->AbreBanco();
        principal->AbreConsultas();
        principal->CarregaGeral();
        com = std::make_unique<Comunicacao>(*principal, std::make_unique<FakeSerialPort>(clock));
        interpreter = std::make_unique<ScriptInterpreter>(*principal, com->ciclo(), janelas);
        for (const QString &nome : ScriptWindows::Nomes)
            janelas.registra(nome, [this]() { return fechaJanela(&abertas); });
        return true;
    }

    // Runs one text at the instant given (minutes from the start of 2024);
    // an empty text when all went well, otherwise what went wrong.
    QString run(const QString &text, int minutes)
    {
        clock.setNow(QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(minutes) * 60));
        com->ciclo().List1.clear();
        bool fim = false;
        marcaFim(interpreter->ExecutaScript(text), &fim);
        if (!fim)
            return QStringLiteral("the run did not end at once");
        for (const QString &e : com->ciclo().List1) {
            if (e.contains(QLatin1String("DELAY")) && CampoCsv(e, 2) != QLatin1String("Fone"))
                continue;
            const QString no = CampoCsv(e, 3);
            const QString op = CampoCsv(e, 5);
            if (CampoCsv(e, 1) != QLatin1String("0") || CampoCsv(e, 2) != QLatin1String("Fone") ||
                (no != QLatin1String("1") && no != QLatin1String("2")) || CampoCsv(e, 4) != QLatin1String("Tempo") ||
                (op != QLatin1String("Grava_E2P") && !op.isEmpty()) || !CampoCsv(e, 7).isEmpty() ||
                !CampoCsv(e, 8).isEmpty() || !CampoCsv(e, 19).isEmpty())
                return QStringLiteral("a malformed entry: ") + e;
        }
        return {};
    }
};

} // namespace fuzz
