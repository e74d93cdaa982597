/*
 * Takes two readings through the communication cycle, with a fake port and a virtual clock, and
 * then views them in the readings browser. Both ways meet in the same occurrence items and the
 * same database, which is where a viewed reading could be mistaken for a new one: the test
 * compares the alarm rows and the last values before, during and after viewing. It ends with a
 * history download left in the queue, which must keep the history from being cleared.
 */
#include "core/database.h"
#include "core/files.h"
#include "core/principal.h"
#include "core/virtualclock.h"
#include "history/archive.h"
#include "history/browser.h"
#include "history/forms/leituras.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "screen/forms/ocorrencias.h"
#include "screen/occurrences.h"
#include "screen/pagedisplay.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// Stands in for the sound device: it fails with a reason, so alarms can be raised without anything
// being played.
class NoSound final : public AlarmSound
{
public:
    bool play(const QString &, QString *why) override
    {
        *why = QStringLiteral("teste");
        return false;
    }
};

// Controller 1 on a direct line, shown on the page, with one conditional
// item on the first variable: BAIXO (alarm) below 10, NORMAL at 10.
const char *const Station =
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", \"QtdPar\") "
    "VALUES (1, 'Poço 1', 'A', '1', 4, 2);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Modo\") VALUES (1, 0, 2, 0);\n"
    "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 1, 1);\n"
    "INSERT INTO \"Tag\" (\"NoTag\", \"RefQDV\", \"TituloTag\") VALUES (1, 1, 'Nível');\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"NoTag\", \"Tipo\", \"PBloco\") VALUES (1, 1, 0, 0);\n"
    "INSERT INTO \"Objeto\" (\"NoObjeto\", \"NoPagina\", \"Tipo\", \"NoTag\") VALUES (1, 1, 1, 1);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\", \"TipoCond\", \"Converter\", \"NoCond\", \"UltimoAl\") VALUES (1, 3, 0, 1, 0);\n"
    "INSERT INTO \"CondSel\" (\"NoCond\", \"Título\") VALUES (1, 'Nível');\n"
    "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 0, 10, 'BAIXO', 1);\n"
    "INSERT INTO \"Condição\" (\"NoCond\", \"Cond\", \"Comparar\", \"Mostrar\", \"alarme\") VALUES (1, 1, 10, 'NORMAL', 0);\n";

// Puts the operation in the fifth field and leaves the rest empty: five commas and seventeen more
// make 23 fields. Without an operation it asks for an ordinary reading.
QString pedido(const QString &op = QString())
{
    return QStringLiteral("0,0,1,20,%1,").arg(op) + QString(17, QLatin1Char(','));
}

} // namespace

class TestHistoryCycle : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    VirtualClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0))};
    ScriptedDialogs m_dialogs;

    QVariant value(Principal &p, const QString &sql)
    {
        QSqlQuery q(p.banco().connection());
        return q.exec(sql) && q.next() ? q.value(0) : QVariant(QStringLiteral("<none>"));
    }

private Q_SLOTS:
    // Readings taken by the cycle list in the browser; one shown changes the
    // page and records nothing; a download waiting in the queue keeps the
    // history files where they are.
    void scheduledReadingsInTheBrowser()
    {
        const QString folder = m_dir.filePath(QStringLiteral("st"));
        QVERIFY(makeStation(folder, QString::fromUtf8(Station)));
        std::unique_ptr<Principal> principal = openPrincipal(m_clock, m_dialogs, folder);
        principal->ControladorAtual.moveFirst();
        auto port = std::make_unique<FakeSerialPort>(m_clock);
        // Kept before the move, since the communication becomes the owner of the port.
        FakeSerialPort *fake = port.get();
        Comunicacao com(*principal, std::move(port));
        UserAccess access(*principal);
        QVERIFY(access.gravaFlags({false, false, false, false, false}));
        Ocorrencias ocorrencias(*principal, com, access, std::make_unique<NoSound>());
        PageDisplay page(*principal, &com.ciclo());
        // The page and the browser part are given the same items that live readings update, so
        // viewing acts on the real state and not on a copy.
        page.setValores(&ocorrencias.itens());
        com.setPagina(&page);
        Leituras part(*principal, com, access, &ocorrencias.itens());
        part.setPagina(&page);

        QByteArray variaveis = "\r\n1/2/3/4/\r\n";
        // The reply is captured by reference: changing variaveis later changes what the controller
        // answers. The first value 1 is below 10 and gives BAIXO; the later 10 gives NORMAL.
        fake->setResponder([&variaveis](FakeSerialPort &p, const QByteArray &w) {
            if (w == "3,3,3,3\r")
                p.deliver(variaveis, 100);
            if (w == "0\r")
                p.deliver("\r\n5/6/\r\n", 100);
        });
        principal->IniciaTimers();
        Ciclo &ciclo = com.ciclo();
        // An empty queue is not enough, because a request leaves it before its reading is
        // finished.
        const auto idle = [&ciclo]() { return ciclo.List1.isEmpty() && !ciclo.emAndamento() && ciclo.Label7.isEmpty(); };
        ciclo.EnfileiraPedido(pedido(), -1);
        QVERIFY(m_clock.advanceUntil(idle, 120000));
        // An hour apart, the two readings get different times.
        m_clock.advance(3600 * 1000);
        variaveis = "\r\n10/2/3/4/\r\n";
        ciclo.EnfileiraPedido(pedido(), -1);
        QVERIFY(m_clock.advanceUntil(idle, 120000));
        QCOMPARE(countReadings(folder), 2);
        // The alarm of the first reading and its end with the second.
        const int alertas = value(*principal, QStringLiteral("SELECT count(*) FROM \"Alerta\"")).toInt();
        QCOMPARE(alertas, 2);
        QCOMPARE(value(*principal, QStringLiteral("SELECT \"UltimoReg\" FROM \"VarPar\"")).toString(),
                 QStringLiteral("NORMAL"));

        ReadingsBrowser &browser = part.navegador();
        browser.Abre(false);
        browser.AnoAlterado(QStringLiteral("2024"));
        QCOMPARE(browser.Leituras.size(), 2);
        // Row 1 is the older reading, the one with BAIXO, so the newest stands first. Viewing it
        // changes the item's last text but must add no alarm row.
        browser.Clica(1);
        QCOMPARE(value(*principal, QStringLiteral("SELECT \"UltimoReg\" FROM \"VarPar\"")).toString(),
                 QStringLiteral("BAIXO"));
        QCOMPARE(value(*principal, QStringLiteral("SELECT count(*) FROM \"Alerta\"")).toInt(), alertas);
        QCOMPARE(value(*principal, QStringLiteral("SELECT \"UltimoAl\" FROM \"VarPar\"")).toInt(), 0);
        QVERIFY(part.historicoAberto());
        browser.Fecha();
        // Closing brings back the state of the newest reading, and the stored block still holds
        // its values, with commas in place of the slashes of the reply.
        QCOMPARE(value(*principal, QStringLiteral("SELECT \"UltimoReg\" FROM \"VarPar\"")).toString(),
                 QStringLiteral("NORMAL"));
        QCOMPARE(value(*principal, QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")).toString(),
                 QStringLiteral("10,2,3,4,"));
        QCOMPARE(value(*principal, QStringLiteral("SELECT count(*) FROM \"Alerta\"")).toInt(), alertas);

        // A history download waiting in the queue: the names stay.
        principal->Timer1->stop();
        ciclo.EnfileiraPedido(pedido(QStringLiteral("Le_Hist")), -1);
        QVERIFY(part.leituraHistoricoPendente());
        // The messages are expected in this order: the user confirms first, and the refusal comes
        // after.
        m_dialogs.expectMessage(Dialogs::Answer::Yes, HistoryArchive::TextoConfirmaLimpar())
            .expectMessage(Dialogs::Answer::Ok, HistoryArchive::TextoNaoPermitido());
        QCOMPARE(part.arquivo().EliminarDadosHistoricos(), HistoryArchive::Result::Refused);
        ciclo.List1.clear();
        QVERIFY(!part.leituraHistoricoPendente());
        QVERIFY(m_dialogs.done());
        // The page was declared after the communication and is destroyed before it, so the link is
        // cut here.
        com.setPagina(nullptr);
    }
};

QTEST_MAIN(TestHistoryCycle)
#include "tst_history_cycle.moc"
