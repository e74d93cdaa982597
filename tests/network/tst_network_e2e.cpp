// Two stations in one process on the real clock: the server with qdvsim on
// its COM1 over a pseudo-terminal, the client relaying through the server's
// "Server" folder. These tests take real seconds.

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "core/station.h"
#include "link/cycle.h"
#include "link/fakeserialport.h"
#include "link/forms/comunicacao.h"
#include "link/seriallink.h"
#include "network/forms/rede.h"
#include "support/scripteddialogs.h"
#include "support/stationfixture.h"
#include "users/access.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The values are fixed so that a reading can be compared as exact text: var1 to var4 come back in
// Bloco1UL as "12,-3,4.5,7," and par1 and par2 in Bloco2UL as "20,30,".
const char *const SimConfig = "[controller1]\nstation=A\nid=1\nvars=4\npars=2\ndecimals=1\n"
                              "var1=fixed 12\nvar2=fixed -3\nvar3=fixed 4.5\nvar4=fixed 7\n"
                              "par1=fixed 20\npar2=fixed 30\n";

// The QDV row has to agree with SimConfig: station A, identifier 1, four variables and two
// parameters. The TipoQDV row with Tipo 1 is the one expected to end up holding 30, the value of
// par2.
const QString Sql = QStringLiteral(
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\", \"Estação\", \"Identificador\", \"QtdVar\", "
    "\"QtdPar\") VALUES (1, 'Poço 1', 'A', '1', 4, 2);\n"
    "INSERT INTO \"VarSettings\" (\"NoQDV\", \"COM\", \"Velocidade\", \"Paridade\", \"Bit\", "
    "\"StopBit\", \"Modo\") VALUES (1, 0, 2, 0, 1, 0, 0);\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 0, 0);\n"
    "INSERT INTO \"TipoQDV\" (\"NoQDV\", \"Tipo\", \"PBloco\") VALUES (1, 1, 1);\n"
    "INSERT INTO \"Pagina\" (\"descr\", \"Relacionar\", \"NoQDV\") VALUES ('Poço', 1, 1);\n"
    "UPDATE \"Geral\" SET \"AddLeitura\" = 1;\n");

// One station in its own folder. The folder path must be set in dir before abre() builds the
// parts, each from those made before it.
struct Parte
{
    SystemClock &clock;
    ScriptedDialogs dialogs;
    QString dir;
    std::unique_ptr<Principal> principal;
    std::unique_ptr<Comunicacao> com;
    std::unique_ptr<UserAccess> access;
    std::unique_ptr<Rede> rede;
    // Borrowed: com takes ownership of the port in abre(), so this is valid only while com lives.
    // It stays null for a station opened on the real port.
    FakeSerialPort *fake = nullptr;
    // Keeps each text Info2 has shown since abre(), not just the current one, so a test can still
    // find a message that was soon replaced.
    QStringList info2;

    explicit Parte(SystemClock &c) : clock(c) {}
    // Rede was built on com and access, so it goes first, then com. The access and principal
    // members follow in the normal reverse order.
    ~Parte()
    {
        rede.reset();
        com.reset();
    }
    // With portaFalsa the station gets a port whose openings can be counted. The panel listener is
    // connected before IniciaTimers() so that texts set once the timers run are not missed.
    void abre(bool portaFalsa)
    {
        principal = openPrincipal(clock, dialogs, dir);
        principal->PreparaPastaServidor();
        principal->ControladorAtual.moveFirst();
        if (portaFalsa) {
            auto p = std::make_unique<FakeSerialPort>(clock);
            fake = p.get();
            com = std::make_unique<Comunicacao>(*principal, std::move(p));
        } else {
            com = std::make_unique<Comunicacao>(*principal);
        }
        access = std::make_unique<UserAccess>(*principal);
        rede = std::make_unique<Rede>(*principal, *com, *access);
        QObject::connect(&principal->panels(), &StatusPanels::changed, [this](const QString &key) {
            if (key == QLatin1String("Info2"))
                info2 << principal->panels().text(QStringLiteral("Info2"));
        });
        principal->IniciaTimers();
    }
    Ciclo &ciclo() { return com->ciclo(); }
    // All three must hold: nothing queued, no text in Label7 and no cycle running.
    bool idle() { return ciclo().List1.isEmpty() && ciclo().Label7.isEmpty() && !ciclo().emAndamento(); }
    // Gives the first column of the first row. A failed query and a missing row both give an empty
    // string, which lets the tests poll until a value arrives.
    QString valor(const QString &sql)
    {
        RecordSet rs;
        if (!rs.openQuery(principal->banco(), sql) || !rs.hasCurrent())
            return {};
        return rs.text(rs.fieldNames().value(0));
    }
    // The file name begins with the Localização stored by Sql, "Poço 1", so the two must change
    // together.
    QStringList rel()
    {
        QStringList l;
        CarregaLista(QDir(dir).filePath(QStringLiteral("Poço 1 - Variáveis.rel")), l);
        return l;
    }
};

// The longest gap between two runs of a 10 ms timer while it runs.
struct Pulso
{
    QTimer t;
    QElapsedTimer e;
    qint64 maior = 0;
    Pulso()
    {
        e.start();
        QObject::connect(&t, &QTimer::timeout, [this]() {
            // The call to restart() returns the time since the previous run and counts from zero
            // again. Runs 10 and 190 ms after the start give gaps of 10 and 180, leaving 180 here.
            // Work that blocks the event loop delays the timer and so shows up as a gap.
            maior = std::max(maior, e.restart());
        });
        t.start(10);
    }
};

// Member order matters: both stations hold a reference to clock, and their files lie under tmp, so
// these two are declared first and destroyed last.
struct Rig
{
    QTemporaryDir tmp;
    SystemClock clock;
    QProcess sim;
    Parte servidor{clock};
    Parte cliente{clock};

    // This body runs before the members are destroyed, so the simulator stops while the server
    // station and its folder still exist. It is asked to end first and killed only after three
    // seconds.
    ~Rig()
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(3000))
                sim.kill();
        }
    }

    // Folders and databases come first, then the simulator, then the stations that use them. Any
    // failed step returns false, and the final check makes sure that only the client came up in
    // client mode.
    bool make()
    {
        servidor.dir = tmp.filePath(QStringLiteral("servidor"));
        cliente.dir = tmp.filePath(QStringLiteral("cliente"));
        if (!makeStation(servidor.dir, Sql) || !makeStation(cliente.dir))
            return false;
        // The client's configuration is a copy of the server's.
        QFile::remove(QDir(cliente.dir).filePath(Files::ConfigDb));
        // QFile::copy does not overwrite, so the database makeStation() wrote had to be removed
        // first.
        if (!QFile::copy(QDir(servidor.dir).filePath(Files::ConfigDb), QDir(cliente.dir).filePath(Files::ConfigDb)))
            return false;
        QDir(servidor.dir).mkdir(Files::ServerFolder);
        QDir(cliente.dir).mkdir(Files::ServerFolder);
        QString error;
        const QString mdb = QDir(cliente.dir).filePath(Files::ServerDb);
        if (!Station::createDatabase(mdb, QStringLiteral("servidor"), &error))
            return false;
        {
            // Dir points at the server's folder and local at the client's own. The block ends this
            // connection's life before the client station is opened.
            Database db;
            if (!db.open(mdb) ||
                !db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"RedeOn\", \"Dir\", \"local\") VALUES (1, ?, ?)"),
                         {QDir(servidor.dir).filePath(Files::ServerFolder), QDir(cliente.dir).filePath(Files::ServerFolder)}))
                return false;
        }
        const QString conf = tmp.filePath(QStringLiteral("qdvsim.conf"));
        GravaTexto(conf, QString::fromLatin1(SimConfig), 0);
        sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
        sim.setArguments({QStringLiteral("--link"), QDir(servidor.dir).filePath(QStringLiteral("COM1")),
                          QStringLiteral("--config"), conf});
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start();
        if (!sim.waitForStarted(5000))
            return false;
        // A started process has not necessarily made its link yet, and the server needs COM1. The
        // check follows the link, so one with no target does not count.
        if (!QTest::qWaitFor([this] { return QFileInfo::exists(QDir(servidor.dir).filePath(QStringLiteral("COM1"))); }, 5000))
            return false;
        servidor.abre(false);
        cliente.abre(true);
        return cliente.rede->modo().ModoCliente() && !servidor.rede->modo().ModoCliente();
    }
};

} // namespace

// Each test makes its own Rig, so nothing carries over. Waiting is done with qWaitFor and qWait,
// which keep the event loop running for both stations.
class TstNetworkE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientReadsThroughServer();
    void serverReadingIsMirrored();
    void commandsReachController();
    void cancelAndVanishedServerFolder();
};

void TstNetworkE2E::clientReadsThroughServer()
{
    Rig r;
    QVERIFY(r.make());
    r.cliente.ciclo().CmdLeQDV_Click();
    // Being idle is not enough, as it does not show that anything was read. The parameters in
    // Bloco2UL show that the reply arrived.
    QVERIFY(QTest::qWaitFor([&] { return r.cliente.idle() && !r.cliente.valor(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")).isEmpty(); }, 60000));
    QCOMPARE(r.cliente.valor(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")), QStringLiteral("12,-3,4.5,7,"));
    QCOMPARE(r.cliente.valor(QStringLiteral("SELECT \"Bloco2UL\" FROM \"QDV\"")), QStringLiteral("20,30,"));
    QCOMPARE(r.cliente.valor(QStringLiteral("SELECT \"UL\" FROM \"TipoQDV\" WHERE \"Tipo\" = 1")).toDouble(), 30.0);
    // The server showed where the requests came from.
    const QString origem = QStringLiteral("Origem: ") + QDir(r.cliente.dir).filePath(Files::ServerFolder).toUpper();
    QVERIFY2(r.servidor.info2.contains(origem), qPrintable(r.servidor.info2.join(QLatin1Char('|'))));
    // The client never opened a port.
    QCOMPARE(r.cliente.fake->openCount(), 0);
    QVERIFY(r.cliente.principal->ListOcorrencias.isEmpty());
}

void TstNetworkE2E::serverReadingIsMirrored()
{
    Rig r;
    QVERIFY(r.make());
    r.servidor.ciclo().CmdLeQDV_Click();
    QVERIFY(QTest::qWaitFor([&] { return r.servidor.idle(); }, 60000));
    const QString ulblk = LeTexto(QDir(r.servidor.dir).filePath(QStringLiteral("Server/ULBLK.VTT")));
    QVERIFY(!ulblk.isEmpty());
    QElapsedTimer t;
    t.start();
    QVERIFY(QTest::qWaitFor([&] { return !r.cliente.rel().isEmpty(); }, 5000));
    // The wait above allows 5000 ms, so a mirror that is merely late fails here and one that never
    // comes fails there.
    QVERIFY(t.elapsed() <= 3500);
    // The client's line must carry the server's reading time, taken from ULBLK.VTT, not the time
    // at which it was copied.
    const QDateTime stamp = NetworkMode::leCarimbo(CampoCsv(ulblk, 1));
    QVERIFY(r.cliente.rel().last().startsWith(stamp.toString(QStringLiteral("dd/MM/yyyy,HH:mm:ss"))));
    QCOMPARE(r.cliente.valor(QStringLiteral("SELECT \"Bloco1UL\" FROM \"QDV\"")), QStringLiteral("12,-3,4.5,7,"));
    QCOMPARE(countReadings(r.cliente.dir), 1);
}

void TstNetworkE2E::commandsReachController()
{
    Rig r;
    QVERIFY(r.make());
    // Lines go straight into the client's queue, without a form. The first one becomes
    // "0,0,1,20,Grava_E2P,1/2/1/25,,,,,,,,".
    const QString base = QStringLiteral("0,0,1,20,%1,%2,,,,,,,,");
    r.cliente.ciclo().List1 << base.arg(QStringLiteral("Grava_E2P"), QStringLiteral("1/2/1/25"));
    QVERIFY(QTest::qWaitFor([&] { return r.cliente.info2.contains(QStringLiteral("OK! Comando executado.")); }, 60000));
    // The first command must be quite finished before info2 is cleared, or a late text of its own
    // could satisfy the second wait.
    QVERIFY(QTest::qWaitFor([&] { return r.cliente.idle(); }, 30000));
    r.cliente.info2.clear();
    r.cliente.ciclo().List1 << base.arg(QStringLiteral("Acerta_Relogio"), QStringLiteral("05/03/2024 14:31:00"));
    QVERIFY(QTest::qWaitFor([&] { return r.cliente.info2.contains(QStringLiteral("OK! Comando executado.")); }, 60000));
    QCOMPARE(r.cliente.fake->openCount(), 0);
}

void TstNetworkE2E::cancelAndVanishedServerFolder()
{
    Rig r;
    QVERIFY(r.make());
    const QString pasta = QDir(r.servidor.dir).filePath(Files::ServerFolder);
    const QString fora = QDir(r.servidor.dir).filePath(QStringLiteral("ServerFora"));
    // Moving the folder away leaves the client's requests without a place to go, while the server
    // keeps running.
    QVERIFY(QDir().rename(pasta, fora));
    Pulso pulso;
    r.cliente.ciclo().CmdLeQDV_Click();
    QVERIFY(QTest::qWaitFor([&] { return r.cliente.com->link().LinhaOcupada; }, 5000));
    // Lets the client get well into its wait, so the cancel interrupts a busy line and not one
    // just taken.
    QTest::qWait(1500);
    r.cliente.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma cancelar?"));
    QElapsedTimer t;
    t.start();
    r.cliente.ciclo().CmdCancel_Click();
    QVERIFY(QTest::qWaitFor([&] { return !r.cliente.com->link().LinhaOcupada; }, 2000));
    // Cancelling has to free the line promptly, not when some longer timeout runs out.
    QVERIFY2(t.elapsed() <= 600, qPrintable(QString::number(t.elapsed())));
    QVERIFY(QTest::qWaitFor([&] { return r.cliente.idle(); }, 10000));
    // The folder comes back: a reading of the server is mirrored again.
    QVERIFY(QDir().rename(fora, pasta));
    r.servidor.ciclo().CmdLeQDV_Click();
    QVERIFY(QTest::qWaitFor([&] { return !r.cliente.rel().isEmpty(); }, 60000));
    // Covers the whole test: neither the missing folder nor the cancel may hold up the event loop
    // for 200 ms.
    QVERIFY2(pulso.maior < 200, qPrintable(QString::number(pulso.maior)));
}

QTEST_MAIN(TstNetworkE2E)
#include "tst_network_e2e.moc"
