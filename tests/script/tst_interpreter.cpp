#include "core/principal.h"
#include "core/virtualclock.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "script/interpreter.h"
#include "script/windows.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two controllers, so that a lookup has something to choose from. Their numbers, 1 and 2, come
// back as the third field of a queue entry, and the accents in the second name test the comparison
// beyond ASCII.
const QString Controladores = QStringLiteral(
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
    "VALUES (1, 'Estacao Norte', 'B', '7391', 16, 16);\n"
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
    "VALUES (2, 'Poço Sul', 'C', '7392', 16, 16);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (1, 0, 0);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Modo\") VALUES (2, 0, 0);\n");

// Scripts are joined with CR LF; a row of runs_data covers plain LF.
QString S(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")); }

// One block: its holidays (none: no such function), its conditions (none
// with comSe false: no such function) and its commands.
QStringList bloco(int n, const QStringList &feriados, const QStringList &condicoes, const QStringList &comandos,
                  bool comSe = true)
{
    QStringList l = {QStringLiteral("BLOCO_%1").arg(n)};
    // An empty list leaves the whole function out, so a block can be tested that has no holidays
    // of its own.
    if (!feriados.isEmpty())
        l << QStringLiteral("FUNÇÃO: CARREGAR_FERIADOS") << feriados << QStringLiteral("FIM FUNÇÃO");
    // With comSe true and no conditions the function is written but empty, which is not the same
    // as no function: a block without it runs unconditionally, while one with no condition line in
    // it does not run.
    if (comSe)
        l << QStringLiteral("FUNÇÃO: EXECUTAR_BLOCO_SE") << condicoes << QStringLiteral("FIM FUNÇÃO");
    // Without holidays and conditions a block with one command has five lines, the last being FIM
    // BLOCO; the row that cuts it with mid(0, 4) relies on that.
    l << QStringLiteral("FUNÇÃO: COMANDOS") << comandos << QStringLiteral("FIM FUNÇÃO") << QStringLiteral("FIM BLOCO");
    return l;
}
// A block that queues DELAY(n) when its conditions hold.
QStringList se(const QStringList &condicoes, int n = 1, const QStringList &feriados = {})
{
    // The queue then tells whether the conditions held: DELAY(n) is there or it is empty.
    return bloco(1, feriados, condicoes, {QStringLiteral("DELAY(%1)").arg(n)});
}

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

const QString LeNorte = QStringLiteral("0,Fone,1,Tempo,,\"\",,,,,,\"\",,,,,,");
const QString Segunda = QStringLiteral("2024-01-15"); // a Monday

// A window that closes at once. The name is taken by value, because a coroutine may outlive the
// arguments of its caller.
QCoro::Task<> abreJanela(QStringList *log, QString nome)
{
    log->append(nome);
    co_return;
}

// A window that stays open for 5000 ms of virtual time and logs its name only when it closes.
QCoro::Task<> esperaJanela(Clock *clock, QStringList *log, QString nome)
{
    co_await clock->wait(5000);
    log->append(nome + QStringLiteral(" fechada"));
}

// Takes the task by value and moves it into the await, so the task lives in this coroutine's own
// frame while it is waited for.
QCoro::Task<> guarda(QCoro::Task<> task, bool *fim)
{
    co_await std::move(task);
    *fim = true;
}

} // namespace

class TestInterpreter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<Comunicacao> m_com;
    // The interpreter reads this table when a script runs: windows registered after the
    // interpreter was made are found too.
    ScriptWindows m_janelas;
    std::unique_ptr<ScriptInterpreter> m_interp;
    // Names in the order in which the windows reported themselves, which makes the opening order
    // testable.
    QStringList m_abertas;

    Ciclo &ciclo() { return m_com->ciclo(); }

    // Runs a script at an instant; true when the run ended at once.
    bool run(const QString &script, const QDateTime &when)
    {
        // The conditions take day and time from this clock, so it must be set before the script
        // starts.
        m_clock.setNow(when);
        bool fim = false;
        // A QCoro task starts to run when it is called, so a script with nothing to wait for is
        // over before this line ends.
        guarda(m_interp->ExecutaScript(script), &fim);
        return fim;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = m_dir.path() + QStringLiteral("/st");
        QVERIFY(makeStation(folder, Controladores));
        m_principal = openPrincipal(m_clock, m_dialogs, folder);
        m_com = std::make_unique<Comunicacao>(*m_principal, std::make_unique<FakeSerialPort>(m_clock));
        // The interpreter works on the Principal, the cycle inside m_com and the window table, so
        // all three must exist before it and outlive it.
        m_interp = std::make_unique<ScriptInterpreter>(*m_principal, ciclo(), m_janelas);
        m_janelas.registra(QStringLiteral("COMANDOS_ESPECIAIS"),
                           [this]() { return abreJanela(&m_abertas, QStringLiteral("COMANDOS_ESPECIAIS")); });
        m_janelas.registra(QStringLiteral("ALARMES"), [this]() { return abreJanela(&m_abertas, QStringLiteral("ALARMES")); });
    }

    void init()
    {
        // Entries left by the row before would be compared with this row's queue, and an equal
        // DELAY would not be queued again.
        ciclo().List1.clear();
        // A message still held from an earlier test could keep the Info panel from changing.
        ciclo().SeguraAviso = false;
        m_principal->panels().setText(QStringLiteral("Info"), QString());
        m_principal->setLabel4(QString());
        m_abertas.clear();
    }

    // Fails a test whose expected dialogs were not all shown.
    void cleanup() { QVERIFY(m_dialogs.done()); }

    // The reverse order of initTestCase(): the interpreter uses the cycle of m_com, and both use
    // the Principal.
    void cleanupTestCase()
    {
        m_interp.reset();
        m_com.reset();
        m_principal.reset();
    }

    void runs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QStringList>("queue");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("label4");

        const QStringList exemplo = {
            "BLOCO_1",
            "FUNÇÃO: CARREGAR_FERIADOS",
            "FERIADO(35)",
            "01/05/XX",
            "FIM FUNÇÃO",
            "FUNÇÃO: EXECUTAR_BLOCO_SE",
            "DIASEM = \"SEG,TER,QUA,QUI,SEX\"",
            "<> FERIADO",
            "INTERVALO = \"08:00,18:00\" MSG(\"\",\"FORA DE HORARIO\",2)",
            "PERIODO = 15 MIN",
            "FIM FUNÇÃO",
            "FUNÇÃO: COMANDOS",
            "ATUALIZAR(ESTACAO NORTE) MSG(\"LENDO\",,1)",
            "DELAY(30)",
            "ENVIAR(ESTACAO NORTE,\"1,2,3,4\") OCORRENCIA(AJUSTE)",
            "FIM FUNÇÃO",
            "FIM BLOCO",
        };
        const QStringList exemploFila = {"0,Fone,1,Tempo,,\"\",,,,,,\"LENDO\",1,,,,,", "DELAY(30)",
                                         "0,Fone,1,Tempo,Grava_E2P,\"1/2/3/4\",,,,,,\"\",,AJUSTE,,,,"};
        QTest::newRow("example, working hours") << S(exemplo) << at(2024, 1, 15, 8, 15) << exemploFila << QStringList() << "" << "";
        QTest::newRow("example, end minute included") << S(exemplo) << at(2024, 1, 15, 18, 0, 59) << exemploFila << QStringList() << "" << "";
        QTest::newRow("example, after hours: the stopping line's MSG")
            << S(exemplo) << at(2024, 1, 15, 18, 15) << QStringList() << QStringList() << "" << "FORA DE HORARIO";
        QTest::newRow("example, christmas") << S(exemplo) << at(2024, 12, 25, 10, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("example, 1 May of the current year") << S(exemplo) << at(2024, 5, 1, 10, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("example, off period") << S(exemplo) << at(2024, 1, 15, 8, 10) << QStringList() << QStringList() << "" << "";
        QTest::newRow("example, saturday") << S(exemplo) << at(2024, 1, 13, 8, 15) << QStringList() << QStringList() << "" << "";
        QTest::newRow("example in lower case") << S(exemplo).toLower() << at(2024, 1, 15, 8, 15) << exemploFila << QStringList() << "" << "";
        QTest::newRow("example with LF line ends") << exemplo.join('\n') << at(2024, 1, 15, 8, 15) << exemploFila << QStringList() << "" << "";

        // Blocks.
        QTest::newRow("blocks 1, 2 and 4 run 1 and 2")
            << S(bloco(1, {}, {}, {"DELAY(1)"}, false) + bloco(2, {}, {}, {"DELAY(2)"}, false) + bloco(4, {}, {}, {"DELAY(4)"}, false))
            << at(2024, 1, 15, 10, 0) << QStringList{"DELAY(1)", "DELAY(2)"} << QStringList() << "" << "";
        QTest::newRow("blocks in any order of the text")
            << S(bloco(2, {}, {}, {"DELAY(2)"}, false) + bloco(1, {}, {}, {"DELAY(1)"}, false))
            << at(2024, 1, 15, 10, 0) << QStringList{"DELAY(1)", "DELAY(2)"} << QStringList() << "" << "";
        QTest::newRow("BLOCO_10 is not block 1")
            << S(bloco(10, {}, {}, {"DELAY(10)"}, false)) << at(2024, 1, 15, 10, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("conditions without a condition line never run")
            << S(se({"' nada"})) << at(2024, 1, 15, 10, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("no FIM BLOCO: nothing runs")
            << S(bloco(1, {}, {}, {"DELAY(1)"}, false).mid(0, 4)) << at(2024, 1, 15, 10, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("function without FIM FUNÇÃO ends the run")
            << S(bloco(1, {}, {}, {"DELAY(1)"}, false) + QStringList{"BLOCO_2", "FUNÇÃO: COMANDOS", "DELAY(2)", "FIM BLOCO"} +
                 bloco(3, {}, {}, {"DELAY(3)"}, false))
            << at(2024, 1, 15, 10, 0) << QStringList{"DELAY(1)"} << QStringList{"Erro de Sintaxe em BLOCO_2"} << "" << "";

        // Conditions.
        QTest::newRow("DIASEM with a blank after the comma, monday")
            << S(se({"DIASEM = \"SEG, TER\""})) << at(2024, 1, 15, 10, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("DIASEM with a blank after the comma, tuesday")
            << S(se({"DIASEM = \"SEG, TER\""})) << at(2024, 1, 16, 10, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("DIASEM sunday") << S(se({"DIASEM = \"DOM\""})) << at(2024, 1, 14, 10, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("INTERVALO across midnight 22:00:00")
            << S(se({"INTERVALO = \"22:00,02:00\""})) << at(2024, 1, 15, 22, 0, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("INTERVALO across midnight 00:30")
            << S(se({"INTERVALO = \"22:00,02:00\""})) << at(2024, 1, 16, 0, 30) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("INTERVALO across midnight 02:00:59")
            << S(se({"INTERVALO = \"22:00,02:00\""})) << at(2024, 1, 16, 2, 0, 59) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("INTERVALO across midnight 02:01")
            << S(se({"INTERVALO = \"22:00,02:00\""})) << at(2024, 1, 16, 2, 1) << QStringList() << QStringList() << "" << "";
        QTest::newRow("INTERVALO across midnight 21:59")
            << S(se({"INTERVALO = \"22:00,02:00\""})) << at(2024, 1, 15, 21, 59, 59) << QStringList() << QStringList() << "" << "";
        QTest::newRow("INTERVALO with no time") << S(se({"INTERVALO = \"22:00,XX\""})) << at(2024, 1, 15, 22, 30) << QStringList() << QStringList() << "" << "";
        QTest::newRow("PERIODO 15 MIN at :45") << S(se({"PERIODO = 15 MIN"})) << at(2024, 1, 15, 9, 45, 59) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("PERIODO 15 MIN at :00") << S(se({"PERÍODO = 15 MIN"})) << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("PERIODO 15 MIN at :14") << S(se({"PERIODO = 15 MIN"})) << at(2024, 1, 15, 9, 14) << QStringList() << QStringList() << "" << "";
        QTest::newRow("PERIODO 0 MIN is false") << S(se({"PERIODO = 0 MIN"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("PERIODO X MIN is false") << S(se({"PERIODO = X MIN"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("PERIODO list, listed time") << S(se({"PERIODO = \"08:00,12:30\""})) << at(2024, 1, 15, 12, 30) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("PERIODO list, other time") << S(se({"PERIODO = \"08:00,12:30\""})) << at(2024, 1, 15, 12, 31) << QStringList() << QStringList() << "" << "";
        QTest::newRow("PERIODO list or minutes, by the list") << S(se({"PERIODO = \"08:07\" OU 15 MIN"})) << at(2024, 1, 15, 8, 7) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("PERIODO list or minutes, by the minutes") << S(se({"PERIODO = \"08:07\" OU 15 MIN"})) << at(2024, 1, 15, 9, 30) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("MES") << S(se({"MES = \"NOV,DEZ\""})) << at(2024, 12, 2, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("MÊS, another month, MSG in the Info panel")
            << S(se({"MÊS = \"DEZ\" MSG(\"\",\"SO EM DEZEMBRO, \"\"DEZ\"\"\",1)"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList()
            << "SO EM DEZEMBRO, \"DEZ\"" << "";
        QTest::newRow("a quote in the MSG does not disturb the list")
            << S(se({"DIASEM = \"SEG\" MSG(\"\",\"\"\"DOM\"\"\",1)"})) << at(2024, 1, 14, 9, 0) << QStringList() << QStringList() << "\"DOM\"" << "";
        QTest::newRow("all conditions hold: no MSG shown")
            << S(se({"DIASEM = \"SEG\" MSG(\"PRIMEIRO\",\"SEGUNDO\",1)"})) << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("<> FERIADO without holidays keeps the result")
            << S(se({"DIASEM = \"SEG\"", "<> FERIADO"})) << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("<> FERIADO alone without holidays is false")
            << S(se({"<> FERIADO"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("25/12/XX is christmas of every year")
            << S(se({"= FERIADO"}, 1, {"25/12/XX"})) << at(2031, 12, 25, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("a full date holds in its year only")
            << S(se({"= FERIADO"}, 1, {"15/01/2025"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("a full date") << S(se({"= FERIADO"}, 1, {"15/01/2024"})) << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("numbered holiday of the current year (Easter 2049)")
            << S(se({"= FERIADO"}, 1, {"FERIADO(11)"})) << at(2049, 4, 18, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("holiday 36 matches no day")
            << S(se({"= FERIADO"}, 1, {"FERIADO(36)"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("holidays stop at a line holding FIM")
            << S(se({"= FERIADO"}, 1, {"FIMDALISTA", "15/01/XX"})) << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("holidays stay for the following blocks")
            << S(se({"DIASEM = \"SEG\""}, 1, {"15/01/XX"}) + bloco(2, {}, {"= FERIADO"}, {"DELAY(2)"}))
            << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(1)", "DELAY(2)"} << QStringList() << "" << "";
        QTest::newRow("FERIADO without parentheses")
            << S(se({"DIASEM = \"SEG\""}, 1, {"FERIADO 35"}) + bloco(2, {}, {}, {"DELAY(2)"}, false))
            << at(2024, 1, 15, 9, 0) << QStringList() << QStringList{"Erro de sintaxe!\r\nLinha: FERIADO 35"} << "" << "";

        // Commands.
        QTest::newRow("unknown location: message, the next lines run")
            << S(bloco(1, {}, {}, {"ATUALIZAR(NADA)", "DELAY(5)"}, false)) << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(5)"}
            << QStringList{"Não existe o controlador \"NADA\""} << "" << "";
        QTest::newRow("location compared without regard to case")
            << S(bloco(1, {}, {}, {"ATUALIZAR(poço sul)"}, false)) << at(2024, 1, 15, 9, 0)
            << QStringList{"0,Fone,2,Tempo,,\"\",,,,,,\"\",,,,,,"} << QStringList() << "" << "";
        QTest::newRow("REM inside a word cuts the line")
            << S(bloco(1, {}, {}, {"ATUALIZAR(PREMIO)"}, false)) << at(2024, 1, 15, 9, 0) << QStringList()
            << QStringList{"Não existe o controlador \"P\""} << "" << "";
        QTest::newRow("apostrophe and REM comments")
            << S(bloco(1, {}, {}, {"REM uma pausa", "DELAY(5) ' cinco segundos", "DELAY(6) REM seis"}, false))
            << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(5)", "DELAY(6)"} << QStringList() << "" << "";
        QTest::newRow("two equal DELAYs queue one, 10 and 11 two")
            << S(bloco(1, {}, {}, {"DELAY(10)", "DELAY(10)", "DELAY(11)"}, false)) << at(2024, 1, 15, 9, 0)
            << QStringList{"DELAY(10)", "DELAY(11)"} << QStringList() << "" << "";
        QTest::newRow("ENVIAR with slashes, MSG mode 2, OCORRÊNCIA")
            << S(bloco(1, {}, {}, {"ENVIAR(ESTACAO NORTE,1/2/5/30) MSG(\"GRAVANDO\",X,2) OCORRÊNCIA(SETPOINT)"}, false))
            << at(2024, 1, 15, 9, 0) << QStringList{"0,Fone,1,Tempo,Grava_E2P,\"1/2/5/30\",,,,,,\"GRAVANDO\",2,SETPOINT,,,,"}
            << QStringList() << "" << "";
        QTest::newRow("an occurrence text with a comma stays one field")
            << S(bloco(1, {}, {}, {"ATUALIZAR(ESTACAO NORTE) OCORRENCIA(AJUSTE, NOITE)"}, false)) << at(2024, 1, 15, 9, 0)
            << QStringList{"0,Fone,1,Tempo,,\"\",,,,,,\"\",,\"AJUSTE, NOITE\",,,,"} << QStringList() << "" << "";
        QTest::newRow("a keyword in a MSG text steers nothing")
            << S(bloco(1, {}, {}, {"ATUALIZAR(ESTACAO NORTE) MSG(\"ENVIAR\",,1)"}, false)) << at(2024, 1, 15, 9, 0)
            << QStringList{"0,Fone,1,Tempo,,\"\",,,,,,\"ENVIAR\",1,,,,,"} << QStringList() << "" << "";
        QTest::newRow("a quote in the data cannot end its field")
            << S(bloco(1, {}, {}, {"ENVIAR(ESTACAO NORTE,1/2\"/3)"}, false)) << at(2024, 1, 15, 9, 0)
            << QStringList{"0,Fone,1,Tempo,Grava_E2P,\"1/2/3\",,,,,,\"\",,,,,,"} << QStringList() << "" << "";
        QTest::newRow("MOSTRAR ends the run")
            << S(bloco(1, {}, {}, {"DELAY(1)", "MOSTRAR(ALARMES)", "DELAY(2)"}, false) + bloco(2, {}, {}, {"DELAY(3)"}, false))
            << at(2024, 1, 15, 9, 0) << QStringList{"DELAY(1)"} << QStringList() << "" << "";
        QTest::newRow("MOSTRAR of a window not in the program: Info panel")
            << S(bloco(1, {}, {}, {"MOSTRAR(COMANDOS,TERMINAL)", "DELAY(2)"}, false)) << at(2024, 1, 15, 9, 0) << QStringList()
            << QStringList() << "Janela ainda não disponível no programa: TERMINAL, COMANDOS" << "";
        QTest::newRow("not a block: nothing") << QString("DELAY(1)") << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
        QTest::newRow("empty") << QString() << at(2024, 1, 15, 9, 0) << QStringList() << QStringList() << "" << "";
    }
    void runs()
    {
        QFETCH(QString, script);
        QFETCH(QDateTime, when);
        QFETCH(QStringList, queue);
        QFETCH(QStringList, messages);
        QFETCH(QString, info);
        QFETCH(QString, label4);
        for (const QString &m : messages)
            m_dialogs.expectMessage(Dialogs::Answer::Ok, m);
        const qsizetype before = m_dialogs.shown().size();
        QVERIFY(run(script, when));
        QCOMPARE(ciclo().List1, queue);
        QStringList shown;
        for (qsizetype i = before; i < m_dialogs.shown().size(); ++i)
            shown << m_dialogs.shown().at(i).text;
        QCOMPARE(shown, messages);
        QCOMPARE(m_principal->panels().text(QStringLiteral("Info")), info);
        QCOMPARE(m_principal->Label4(), label4);
    }

    // The expected text is only the end of the message, which begins with "Erro de sintaxe!"; the
    // title is checked along with it.
    void syntaxMessagesCarryTheirTitles()
    {
        m_dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Linha: FERIADO"), QStringLiteral("Erro no Script"));
        QVERIFY(run(S(se({}, 1, {"FERIADO"})), at(2024, 1, 15, 9, 0)));
        QCOMPARE(m_dialogs.shown().last().icon, Dialogs::Icon::Exclamation);
    }

    void mostrarOpensTheNamedWindowsOnly_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("COMANDOS_ESPECIAIS") << "COMANDOS_ESPECIAIS" << QStringList{"COMANDOS_ESPECIAIS"};
        // The argument names ALARMES last, but the windows open in the order of the table.
        QTest::newRow("in table order") << "COMANDOS_ESPECIAIS ALARMES" << QStringList{"ALARMES", "COMANDOS_ESPECIAIS"};
        // Names are compared whole, so COMANDOS does not open the registered COMANDOS_ESPECIAIS.
        QTest::newRow("COMANDOS is another window") << "COMANDOS" << QStringList();
    }
    void mostrarOpensTheNamedWindowsOnly()
    {
        QFETCH(QString, argument);
        QFETCH(QStringList, opened);
        QVERIFY(run(S(bloco(1, {}, {}, {"MOSTRAR(" + argument + ")"}, false)), at(2024, 1, 15, 9, 0)));
        QCOMPARE(m_abertas, opened);
    }

    void mostrarWaitsForItsWindow()
    {
        m_janelas.registra(QStringLiteral("FALHAS"),
                           [this]() { return esperaJanela(&m_clock, &m_abertas, QStringLiteral("FALHAS")); });
        // The first window is still open, so the run has not ended and ALARMES has to wait its
        // turn.
        QVERIFY(!run(S(bloco(1, {}, {}, {"MOSTRAR(FALHAS,ALARMES)"}, false)), at(2024, 1, 15, 9, 0)));
        QCOMPARE(m_abertas, QStringList());
        m_clock.advance(5000);
        QCOMPARE(m_abertas, (QStringList{"FALHAS fechada", "ALARMES"}));
        // The window table is shared, so the entry is taken out again for the tests that follow.
        m_janelas.retira(QStringLiteral("FALHAS"));
    }

    void servicoShowsAndHides()
    {
        QSignalSpy spy(m_interp.get(), &ScriptInterpreter::servicoMudou);
        QVERIFY(run(S(bloco(1, {}, {}, {"SERVIÇO(LIST1.VISIBLE = TRUE)", "SERVIÇO(LABEL7.VISIBLE=TRUE)"}, false)),
                    at(2024, 1, 15, 9, 0)));
        // Written with blanks around the equals sign, the command hides the list: only the form
        // without blanks, as in the second run, shows it.
        QVERIFY(!m_interp->List1Visible);
        QVERIFY(m_interp->Label7Visible);
        QVERIFY(run(S(bloco(1, {}, {}, {"SERVIÇO(LIST1.VISIBLE=TRUE)", "SERVIÇO(LABEL7.VISIBLE=FALSE)"}, false)),
                    at(2024, 1, 15, 9, 0)));
        QVERIFY(m_interp->List1Visible);
        QVERIFY(!m_interp->Label7Visible);
        // Four commands but three signals, which fits one signal per real change with the list
        // already hidden at the start.
        QCOMPARE(spy.count(), 3);
    }

    // 15 January 2024 is a Monday: the TER condition fails and leaves the hold, the SEG condition
    // succeeds and releases it.
    void conditionsMetClearTheHeldMessage()
    {
        ciclo().SeguraAviso = true;
        QVERIFY(run(S(se({"DIASEM = \"TER\""})), at(2024, 1, 15, 9, 0)));
        QVERIFY(ciclo().SeguraAviso);
        QVERIFY(run(S(se({"DIASEM = \"SEG\""})), at(2024, 1, 15, 9, 0)));
        QVERIFY(!ciclo().SeguraAviso);
    }

    void lookupKeepsTheSharedRecord()
    {
        RecordSet &atual = m_principal->ControladorAtual;
        // Moves off the record of controller 1, so that a lookup of ESTACAO NORTE through the
        // shared record set would show as a changed position.
        atual.moveLast();
        const int pos = atual.absolutePosition();
        QVERIFY(run(S(bloco(1, {}, {}, {"ATUALIZAR(ESTACAO NORTE)"}, false)), at(2024, 1, 15, 9, 0)));
        QCOMPARE(atual.absolutePosition(), pos);
        m_dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não existe o controlador"));
        // A failed search goes through all the records, which must not move the shared position
        // either.
        QVERIFY(run(S(bloco(1, {}, {}, {"ATUALIZAR(NENHUM)"}, false)), at(2024, 1, 15, 9, 0)));
        QCOMPARE(atual.absolutePosition(), pos);
    }

    // Queuing a DELAY is separate from carrying it out: the flag of a pause in progress belongs to
    // the cycle, and a run must not reset it.
    void aRunLeavesARunningPauseAlone()
    {
        ciclo().AguardandoDelay = true;
        QVERIFY(run(S(bloco(1, {}, {}, {"DELAY(3)"}, false)), at(2024, 1, 15, 9, 0)));
        QVERIFY(ciclo().AguardandoDelay);
        // init() does not reset this flag, so the test does it itself.
        ciclo().AguardandoDelay = false;
    }

    void dentroDoIntervalo_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("inside");
        QTest::newRow("start minute") << "08:00" << "18:00" << QTime(8, 0) << true;
        QTest::newRow("before") << "08:00" << "18:00" << QTime(7, 59, 59) << false;
        QTest::newRow("end minute") << "08:00" << "18:00" << QTime(18, 0, 59) << true;
        QTest::newRow("after") << "08:00" << "18:00" << QTime(18, 1) << false;
        QTest::newRow("across midnight") << "23:30" << "00:15" << QTime(0, 0) << true;
        // Equal times mean that one minute, not the whole day, as the next row confirms.
        QTest::newRow("same start and end") << "10:00" << "10:00" << QTime(10, 0, 30) << true;
        QTest::newRow("same start and end, other minute") << "10:00" << "10:00" << QTime(10, 1) << false;
        QTest::newRow("not a time") << "8h" << "18:00" << QTime(9, 0) << false;
        // 24:00 is no valid time. Taken as a number it would lie after 18:00, the interval would
        // wrap over midnight, and 09:00 would wrongly be inside.
        QTest::newRow("hour 24") << "24:00" << "18:00" << QTime(9, 0) << false;
    }
    void dentroDoIntervalo()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QTime, time);
        QFETCH(bool, inside);
        // A static function, so it is tested without a script or an interpreter.
        QCOMPARE(ScriptInterpreter::DentroDoIntervalo(start, end, time), inside);
    }
};

// No widgets are used here, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestInterpreter)
#include "tst_interpreter.moc"
