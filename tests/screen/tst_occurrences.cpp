#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "screen/occurrences.h"
#include "screen/occurrencewindow.h"
#include "support/heldlock.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"

#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Plays nothing but notes the path of every attempt, also of one that fails, so tests can count
// how often the sound was started. With works set to false it reports a failure, and gives the
// reason only if the caller passed a place for it.
class FakeSound final : public AlarmSound
{
public:
    bool works = true;
    QStringList played;
    bool play(const QString &path, QString *why) override
    {
        played << path;
        if (!works && why)
            *why = QStringLiteral("sem dispositivo");
        return works;
    }
};

// SQL for n records of one code. The numbering starts at 1 in each call, so joined calls repeat
// texts: rows(2, 1) + rows(1, 2) gives "linha 1" twice, told apart by code and position.
QString rows(int n, int cor)
{
    QString sql;
    for (int i = 1; i <= n; ++i)
        sql += QStringLiteral("INSERT INTO \"Alerta\" (\"Ocorrência\", \"Cor\") VALUES ('linha %1', %2);\n").arg(i).arg(cor);
    return sql;
}

} // namespace

class TestOccurrences : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock;
    ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<Principal> m_principal;
    std::unique_ptr<OccurrenceLog> m_log;
    std::unique_ptr<OccurrenceWindow> m_window;
    FakeSound m_sound;
    QString m_folder;
    // The answers of the password prompts to come, and how many were asked.
    QList<bool> m_senhas;
    int m_pedidos = 0;

    // Starts a new station in a folder of its own. The window goes before the log and the
    // principal it refers to, and the dialogs are deleted only once the principal that was given
    // them is gone. Scripts and counters are cleared too, so nothing prepared before this call
    // survives it.
    bool open(const QString &sql)
    {
        m_window.reset();
        m_log.reset();
        m_principal.reset();
        delete m_dialogs;
        m_dialogs = new ScriptedDialogs;
        // Assigned and not created anew, so the address handed to the log is always that of this
        // member.
        m_sound = FakeSound();
        m_senhas.clear();
        m_pedidos = 0;
        static int n = 0;
        m_folder = m_dir.path() + QStringLiteral("/st%1").arg(++n);
        if (!makeStation(m_folder, sql))
            return false;
        m_principal = openPrincipal(m_clock, *m_dialogs, m_folder);
        m_log = std::make_unique<OccurrenceLog>(*m_principal, &m_sound);
        m_window = std::make_unique<OccurrenceWindow>(
            *m_principal, *m_log,
            [this](int direito) -> QCoro::Task<bool> {
                // The lambda is no coroutine itself, it only starts one. A coroutine lambda would
                // keep its captures in the closure object and not in the coroutine frame.
                return senha(this, direito);
            },
            []() { return QStringLiteral("Ana"); });
        return m_principal->banco().isOpen();
    }

    // Stands in for the password prompt. As a static function it gets self as a parameter, which
    // is copied into the coroutine frame and stays valid while the coroutine is suspended.
    static QCoro::Task<bool> senha(TestOccurrences *self, int direito)
    {
        ++self->m_pedidos;
        // The order of the conditions counts: an answer is taken only for right 5 and only when
        // one is left, since takeFirst() must not be called on an empty list. Anything else is a
        // refusal and uses up no answer.
        co_return direito == 5 && !self->m_senhas.isEmpty() && self->m_senhas.takeFirst();
    }

    // The code in front is what the tests follow: 1 is an alarm, 2 an event, 3 an alarm selected
    // in the window and 5 an acknowledged one.
    QStringList alerta()
    {
        QStringList out;
        QSqlQuery q(m_principal->banco().connection());
        q.exec(QStringLiteral("SELECT \"Cor\", \"Ocorrência\" FROM \"Alerta\" ORDER BY rowid"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        return out;
    }
    // Reads the alarm flag stored in the database. It is separate from SomAlarme, which goes off
    // as soon as the window opens while this flag can stay on.
    bool alarme()
    {
        QSqlQuery q(m_principal->banco().connection());
        return q.exec(QStringLiteral("SELECT alarme FROM Geral")) && q.next() && q.value(0).toInt() == 1;
    }
    // Waits with an event loop running, so the outcome can be checked on the next line.
    void run(QCoro::Task<> task) { QCoro::waitFor(task); }

private Q_SLOTS:
    void initTestCase() { m_clock.setNow(QDateTime(QDate(2003, 12, 19), QTime(14, 30))); }
    // Qt Test calls this after each test function and each data row. In a test that calls open()
    // twice, only the dialogs of the last call are still there to be asked.
    void cleanup()
    {
        if (m_dialogs)
            QVERIFY(m_dialogs->done());
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_log.reset();
        m_principal.reset();
        delete m_dialogs;
    }

    void stamp()
    {
        QVERIFY(open({}));
        QCOMPARE(m_log->CarimboOcorrencia(), QStringLiteral("19/12/03 as 14:30"));
    }

    // An empty event text records nothing. A real one gets code 2, raises no alarm, and names the
    // user as not defined because no session user was set; the "Ana" given to the window plays no
    // part here.
    void commandEventCarriesTheSessionUser()
    {
        QVERIFY(open({}));
        m_log->RegistraEvento(QString(), QStringLiteral("Poço 1"));
        QCOMPARE(alerta(), QStringList());
        m_log->RegistraEvento(QStringLiteral("Bomba ligada"), QStringLiteral("Poço 1"));
        QCOMPARE(alerta(), QStringList{QStringLiteral(
                               "2 19/12/03 as 14:30 [Poço 1] Ocorrência: Bomba ligada. Usuário: (Não definido).")});
        QVERIFY(!alarme());
    }

    // Indicator 3 shows while there is no alarm; during one, indicators 1 and 2 take turns. A tick
    // before AtivaAlarme() must start no sound.
    void indicatorBlinksAndSounds()
    {
        QVERIFY(open({}));
        QVERIFY(m_principal->SSCommand1[3].visible);
        m_log->TickAlarme();
        QVERIFY(m_sound.played.isEmpty());
        m_log->AtivaAlarme();
        QVERIFY(alarme());
        QVERIFY(m_principal->SomAlarme);
        QCOMPARE(m_principal->SSCommand1[1].visible, true);
        QCOMPARE(m_principal->SSCommand1[2].visible, false);
        QCOMPARE(m_principal->SSCommand1[3].visible, false);
        QStringList blink;
        for (int i = 0; i < 4; ++i) {
            m_log->TickAlarme();
            blink << QStringLiteral("%1%2").arg(int(m_principal->SSCommand1[1].visible)).arg(int(m_principal->SSCommand1[2].visible));
        }
        // AtivaAlarme() leaves 1 on and 2 off, so the first tick swaps them to "01". Exactly one
        // of the two shows after each tick.
        QCOMPARE(blink, (QStringList{"01", "10", "01", "10"}));
        // The sound restarts every other tick (600 ms).
        QCOMPARE(m_sound.played.size(), 2);
        QVERIFY(m_sound.played.first().endsWith(QLatin1String("/alarme.wav")));
    }

    // The sound is tried again as the alarm goes on and fails each time, but the warning is given
    // once. The blinking must not depend on the sound.
    void silentAlarmStillBlinksAndSaysWhyOnce()
    {
        QVERIFY(open({}));
        // Set after open(), which puts a fresh FakeSound in place.
        m_sound.works = false;
        QStringList avisos;
        connect(m_log.get(), &OccurrenceLog::aviso, this, [&](const QString &t) { avisos << t; });
        m_log->AtivaAlarme();
        for (int i = 0; i < 6; ++i)
            m_log->TickAlarme();
        QCOMPARE(avisos.size(), 1);
        QVERIFY(avisos.first().contains(QLatin1String("sem dispositivo")));
        QVERIFY(m_principal->SSCommand1[1].visible != m_principal->SSCommand1[2].visible);
    }

    void failingLogIsReportedAndTheRecordKept()
    {
        QVERIFY(open({}));
        // A folder where the log should be: the line cannot be written.
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/Ocorrências.Log")));
        QStringList avisos;
        connect(m_log.get(), &OccurrenceLog::aviso, this, [&](const QString &t) { avisos << t; });
        // The result is false because one of the writes failed, but that does not stop the others:
        // the record in the table and the line in Activity.bkp are still made.
        QVERIFY(!m_log->GravaOcorrencia(QStringLiteral("x"), 2));
        QCOMPARE(alerta(), QStringList{QStringLiteral("2 x")});
        QCOMPARE(avisos.size(), 1);
        QVERIFY(avisos.first().contains(QStringLiteral("Ocorrências.Log")));
        QFile copy(m_folder + QStringLiteral("/Activity.bkp"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("x\r\n"));
    }

    // The window has 12 lines, so the last scroll position is the number of records less 11, but
    // at least 1: 13 gives 2 and 30 gives 19. It opens there, with the newest record at the
    // bottom. A line without a record has an empty caption.
    void rowsAndScroll_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("firstCaption");
        QTest::addColumn<QString>("lastCaption");

        QTest::newRow("empty") << 0 << 1 << 1 << "" << "";
        QTest::newRow("5") << 5 << 1 << 1 << "1" << "";
        QTest::newRow("12") << 12 << 1 << 1 << "1" << "12";
        QTest::newRow("13 opens on the newest") << 13 << 2 << 2 << "2" << "13";
        QTest::newRow("30") << 30 << 19 << 19 << "19" << "30";
    }

    void rowsAndScroll()
    {
        QFETCH(int, records);
        QFETCH(int, scroll);
        QFETCH(int, max);
        QFETCH(QString, firstCaption);
        QFETCH(QString, lastCaption);
        QVERIFY(open(rows(records, 1)));
        // Set by hand so that the check after abre() proves that opening the window turns it off.
        m_principal->SomAlarme = true;
        m_window->abre();
        QVERIFY(!m_principal->SomAlarme);
        QCOMPARE(m_window->VScroll1Max, max);
        QCOMPARE(m_window->VScroll1, scroll);
        QCOMPARE(m_window->linhas[0].CmdComando, firstCaption);
        QCOMPARE(m_window->linhas[11].CmdComando, lastCaption);
        // The text and the colours are looked at only when the first line holds a record. Code 1
        // shows as white on red.
        if (records > 0) {
            QCOMPARE(m_window->linhas[0].Label1, QStringLiteral("linha %1").arg(firstCaption));
            QCOMPARE(*m_window->linhas[0].fundo, QColor(255, 0, 0));
            QCOMPARE(*m_window->linhas[0].texto, QColor(Qt::white));
        }
        // One step back from position 2 shows records 1 to 12 in place of 2 to 13.
        if (records == 13) {
            m_window->setVScroll1(1);
            QCOMPARE(m_window->linhas[0].CmdComando, QStringLiteral("1"));
            QCOMPARE(m_window->linhas[11].CmdComando, QStringLiteral("12"));
        }
    }

    void selectAndAcknowledge()
    {
        QVERIFY(open(rows(2, 1) + rows(1, 2) + rows(1, 5)));
        m_window->abre();
        m_window->seleciona(0);
        m_window->seleciona(2); // an event row cannot be selected
        // An acknowledged record cannot be selected either; otherwise it would get an
        // acknowledgement text further down.
        m_window->seleciona(3);
        // Selecting is stored in the table as code 3, not just kept in the window.
        QCOMPARE(alerta().value(0).left(1), QStringLiteral("3"));
        QCOMPARE(*m_window->linhas[0].fundo, QColor(192, 192, 192));
        // A refused password leaves everything as it was.
        m_senhas << false;
        run(m_window->ReconhecerSelecionadas());
        QCOMPARE(alerta().value(0).left(1), QStringLiteral("3"));
        m_senhas << true;
        run(m_window->ReconhecerSelecionadas());
        const QString ack = QStringLiteral("linha 1 [Reconhecida por Ana em 19/12/03 as 14:30]");
        // Only the selected record changes: its code becomes 5 and the user and time are added to
        // its text.
        QCOMPARE(alerta(), (QStringList{"5 " + ack, "1 linha 2", "2 linha 1", "5 linha 1"}));
        // The refused prompt counts as well.
        QCOMPARE(m_pedidos, 2);
        // Both logs get the acknowledged line.
        QFile log(m_folder + QStringLiteral("/Ocorrências.Log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), ack.toUtf8() + "\r\n");
        // Nothing selected: the password is still asked, nothing changes.
        m_senhas << true;
        run(m_window->ReconhecerSelecionadas());
        QCOMPARE(m_pedidos, 3);
        QCOMPARE(alerta().value(1), QStringLiteral("1 linha 2"));
        // All: codes 0 to 4.
        m_senhas << true;
        run(m_window->ReconhecerTodas());
        const QStringList all = alerta();
        QCOMPARE(all.value(1).left(2), QStringLiteral("5 "));
        QCOMPARE(all.value(2).left(2), QStringLiteral("5 "));
        // Compared as a whole: a record that already had code 5 gets no acknowledgement text
        // added.
        QCOMPARE(all.value(3), QStringLiteral("5 linha 1"));
    }

    void acknowledgingAllIsWholeOrNothing()
    {
        QVERIFY(open(rows(2, 1) + rows(1, 2) + rows(1, 5)));
        QSignalSpy anunciadas(m_log.get(), &OccurrenceLog::ocorrencia);
        m_window->abre();
        const QString db = QDir(m_folder).filePath(Files::ConfigDb);
        const QStringList antes = alerta();
        {
            // Another program writing the database: nothing changes, no
            // line is written, and the operator is told.
            HeldLock lock(db, HeldLock::Kind::Write);
            QVERIFY(lock.isHeld());
            m_senhas << true;
            m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi possível reconhecer as ocorrências"));
            run(m_window->ReconhecerTodas());
        }
        QCOMPARE(alerta(), antes);
        QVERIFY(!QFile::exists(m_folder + QStringLiteral("/Ocorrências.Log")));
        QCOMPARE(anunciadas.size(), 0);
        QCOMPARE(m_window->linhas[0].Label1, QStringLiteral("linha 1"));

        m_senhas << true;
        run(m_window->ReconhecerTodas());
        const QString em = QStringLiteral(" [Reconhecida por Ana em 19/12/03 as 14:30]");
        const QStringList linhas{"linha 1" + em, "linha 2" + em, "linha 1" + em};
        QCOMPARE(alerta(), (QStringList{"5 " + linhas[0], "5 " + linhas[1], "5 " + linhas[2], "5 linha 1"}));
        // Both logs hold the lines in the table's order; one announcement a row.
        for (const char *name : {"/Ocorrências.Log", "/Activity.bkp"}) {
            QFile log(m_folder + QString::fromUtf8(name));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QCOMPARE(log.readAll(), (linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        }
        QCOMPARE(anunciadas.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto e = anunciadas.at(i).at(0).value<OccurrenceEvent>();
            QCOMPARE(e.kind, OccurrenceEvent::Kind::Reconhecimento);
            QCOMPARE(e.linha, linhas[i]);
        }
    }

    void clearingSeesOccurrencesRecordedSinceOpening()
    {
        QVERIFY(open({}));
        m_window->abre();
        m_log->GravaOcorrencia(QStringLiteral("chegou depois"), 1);
        m_senhas << true;
        run(m_window->LimparOcorrencias());
        QCOMPARE(m_pedidos, 1);
        QCOMPARE(alerta(), QStringList());
        QVERIFY(m_window->fechada());
    }

    // Closing turns the selected record from code 3 back to 1. As that is an alarm row, the stored
    // alarm stays on. The second fecha() must do nothing, so the signal comes only once.
    void closingPutsSelectionsBackAndKeepsTheAlarm()
    {
        QVERIFY(open(rows(1, 1)));
        m_log->AtivaAlarme();
        m_window->abre();
        m_window->seleciona(0);
        QSignalSpy closed(m_window.get(), &OccurrenceWindow::fechar);
        m_window->fecha();
        m_window->fecha();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(alerta(), QStringList{QStringLiteral("1 linha 1")});
        QVERIFY(alarme());
    }

    // The only record is an acknowledged one, so closing ends the alarm and brings back indicator
    // 3.
    void closingWithNoAlarmRowEndsTheAlarm()
    {
        QVERIFY(open(rows(1, 5)));
        m_log->AtivaAlarme();
        m_window->abre();
        m_window->fecha();
        QVERIFY(!alarme());
        QVERIFY(m_principal->SSCommand1[3].visible);
    }

    // When the window opens, the table holds only an acknowledged record. The alarm comes in
    // afterwards, so fecha() has to go by the table as it is at closing time and not by what was
    // there at the start.
    void alarmRaisedWhileOpenSurvivesTheClose()
    {
        QVERIFY(open(rows(1, 5)));
        m_window->abre();
        m_log->GravaOcorrencia(QStringLiteral("novo alarme"), 1);
        m_log->AtivaAlarme();
        m_window->fecha();
        QVERIFY(alarme());
        QVERIFY(!m_principal->SSCommand1[3].visible);
    }

    void clearing()
    {
        QVERIFY(open({}));
        m_window->abre();
        m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não existe ocorrência para ser removida!"));
        run(m_window->LimparOcorrencias());
        // With nothing to remove, the message comes before any password prompt.
        QCOMPARE(m_pedidos, 0);

        QVERIFY(open({}));
        m_log->GravaOcorrencia(QStringLiteral("alarme"), 1);
        m_log->AtivaAlarme();
        m_window->abre();
        // A refusal leaves the record in place and the window open; only the accepted password
        // empties the table, ends the alarm and closes the window.
        m_senhas << false;
        run(m_window->LimparOcorrencias());
        QCOMPARE(alerta().size(), 1);
        QVERIFY(!m_window->fechada());
        m_senhas << true;
        run(m_window->LimparOcorrencias());
        QCOMPARE(alerta(), QStringList());
        QVERIFY(!alarme());
        QVERIFY(m_window->fechada());
        QFile log(m_folder + QStringLiteral("/Ocorrências.Log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Clearing empties the table only; the line in the log file stays.
        QCOMPARE(log.readAll(), QByteArray("alarme\r\n"));
    }

    // The limit is exclusive: 31999 bytes still load and 32000 do not. A size of -1 means that no
    // file is made.
    void loadingTheLog_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << -1 << "Não existe o arquivo de ocorrências \"Ocorrências.Log\" para ser exibido! ";
        QTest::newRow("31999 bytes") << 31999 << "";
        QTest::newRow("32000 bytes") << 32000 << "Arquivo muito grande para ser carregado!";
    }

    void loadingTheLog()
    {
        QFETCH(int, size);
        QFETCH(QString, message);
        QVERIFY(open({}));
        if (size >= 0) {
            QFile f(m_folder + QStringLiteral("/Ocorrências.Log"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'a'));
        }
        if (!message.isEmpty())
            m_dialogs->expectMessage(Dialogs::Answer::Ok, message);
        const std::optional<QString> text = m_window->CarregarArquivo();
        // There is a text exactly when no message is expected, so a refusal cannot be mistaken for
        // an empty file.
        QCOMPARE(text.has_value(), message.isEmpty());
        // The file holds only the letter a, one byte each, so characters and bytes agree.
        if (text)
            QCOMPARE(text->size(), size);
    }

    // 81 lines are one more than a page takes: 80 go on the first page and the last on a second,
    // which has no heading. The text is read back with pdftotext, and without that tool the test
    // is skipped.
    void printedHeadingAndPages()
    {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext is not installed");
        QStringList lines;
        for (int i = 1; i <= 81; ++i)
            lines << QStringLiteral("ocorrência %1").arg(i);
        const QString pdf = m_dir.filePath(QStringLiteral("ocorrencias.pdf"));
        {
            // The writer has a scope of its own because the PDF is finished only when it is
            // destroyed, and pdftotext reads the file right after.
            QPdfWriter writer(pdf);
            OccurrenceWindow::Imprime(writer, lines, QDateTime(QDate(2003, 12, 19), QTime(14, 30)));
        }
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(20000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // pdftotext ends each page with a form feed, so the split leaves an empty part after the
        // last one, which must not count as a page.
        const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].contains(QStringLiteral("Log de Ocorrência de Eventos.")));
        QVERIFY(pages[0].contains(QStringLiteral("Impresso em 19/12/03 as 14:30")));
        QVERIFY(pages[0].contains(QStringLiteral("ocorrência 80")));
        QVERIFY(!pages[0].contains(QStringLiteral("ocorrência 81")));
        QVERIFY(pages[1].contains(QStringLiteral("ocorrência 81")));
        QVERIFY(!pages[1].contains(QStringLiteral("Log de Ocorrência")));
    }

    // A new station has neither records nor a log file. Each source has its own message, and both
    // calls give back nothing to print.
    void printsWithNothingToPrint()
    {
        QVERIFY(open({}));
        m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não existe ocorrência para ser impressa!"));
        QVERIFY(!m_window->LinhasLista());
        m_dialogs->expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não existe registro em \"Ocorrências.Log\"!"));
        QVERIFY(!m_window->LinhasArquivo());
    }
};

// A GUI application is needed here, since drawing text through QPdfWriter uses the fonts of
// QGuiApplication.
QTEST_MAIN(TestOccurrences)
#include "tst_occurrences.moc"
