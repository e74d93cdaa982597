// The age of the page's last reading on LabData and the side panel.

#include "screen/forms/readingage.h"

#include "core/database.h"
#include "core/files.h"
#include "core/virtualclock.h"
#include "link/controllerstatus.h"
#include "support/stationfixture.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Controller 1 is read every minute (old after 120 s), controller 2 has no
// schedule (old after an hour).
const QString Controladores = QStringLiteral(
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\") VALUES (1, 'Poço 1');\n"
    "INSERT INTO \"QDV\" (\"NoQDV\", \"Localização\") VALUES (2, 'Torre');\n"
    "INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\", \"Dom\", \"Seg\", \"Ter\", \"Qua\", \"Qui\", \"Sex\", \"Sab\") "
    "VALUES (1, 1, 0, 1, 1, 1, 1, 1, 1, 1);\n");

} // namespace

// The clock is moved by hand, so ages are exact to the second and nothing waits in real time.
class TestReadingAge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The limit itself still counts as recent: 120 s has no colour and 121 s has one, and likewise
    // 3600 s and 3601 s without a schedule.
    void coloursAtTheLimits_data()
    {
        QTest::addColumn<int>("noQdv");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("failedSince");
        QTest::addColumn<QString>("look");
        QTest::newRow("periodic, at the limit") << 1 << 120 << false << QString();
        QTest::newRow("periodic, past the limit") << 1 << 121 << false << ReadingAge::EstiloAntiga();
        QTest::newRow("periodic, past the limit, failed since") << 1 << 121 << true << ReadingAge::EstiloFalhou();
        // A failure alone does not colour the date. It only chooses between the two looks once the
        // reading is too old, and 60 s is not.
        QTest::newRow("periodic, failed but recent") << 1 << 60 << true << QString();
        QTest::newRow("no schedule, at one hour") << 2 << 3600 << false << QString();
        QTest::newRow("no schedule, past one hour") << 2 << 3601 << false << ReadingAge::EstiloAntiga();
        QTest::newRow("no schedule, failed since") << 2 << 3601 << true << ReadingAge::EstiloFalhou();
    }

    void coloursAtTheLimits()
    {
        QFETCH(int, noQdv);
        QFETCH(int, seconds);
        QFETCH(bool, failedSince);
        QFETCH(QString, look);
        QTemporaryDir tmp;
        QVERIFY(makeStation(tmp.path(), Controladores));
        Database db;
        QVERIFY(db.open(QDir(tmp.path()).filePath(Files::ConfigDb)));
        VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))};
        ControllerStatus status(clock);
        status.carrega(db, QString(), {});
        // The age counts from here, so after the advance below it is exactly the row's seconds.
        status.registraLeitura(noQdv, clock.now());
        QLabel lab(QStringLiteral("05/03/2024 as 10:00"));
        QFrame painel;
        // The function tells which controller the page shows. Here it is fixed for the row;
        // otherLooksStay() changes the answer while the object lives.
        ReadingAge idade(status, clock, &lab, &painel, [noQdv]() { return noQdv; });
        QVERIFY(lab.styleSheet().isEmpty());
        // The clock takes milliseconds: 121 s becomes 121000.
        clock.advance(qint64(seconds) * 1000);
        // Recorded after the advance, so the failure is later than the last reading.
        if (failedSince)
            status.registraFalha(noQdv, QStringLiteral("Não foi possível ler as variáveis."), clock.now());
        idade.atualiza();
        QCOMPARE(lab.styleSheet(), look);
        // The date stays, in a text colour of its own over the background.
        QCOMPARE(lab.text(), QStringLiteral("05/03/2024 as 10:00"));
        if (!look.isEmpty())
            QVERIFY(look.contains(QLatin1String("background-color")) && look.contains(QLatin1String("; color:")));
        QVERIFY2(lab.toolTip().startsWith(QStringLiteral("Última leitura há ")), qPrintable(lab.toolTip()));
        // The side panel gets the same hint as the date, but it is given no check of colour here.
        QCOMPARE(painel.toolTip(), lab.toolTip());
        if (failedSince && !look.isEmpty())
            QVERIFY(lab.toolTip().contains(QStringLiteral("Não foi possível ler as variáveis.")));

        // A reading lands: the colour goes at once.
        status.registraLeitura(noQdv, clock.now());
        // atualiza() is not called: recording the reading has to reach the label through the
        // status by itself.
        QVERIFY(lab.styleSheet().isEmpty());
        // The whole text is compared, so a failure message left over from before would show.
        QCOMPARE(lab.toolTip(), QStringLiteral("Última leitura há 0 s"));
    }

    // A page without a controller shows no age; a look another part gave
    // LabData (the readings browser's mark) is left as it is.
    void otherLooksStay()
    {
        QTemporaryDir tmp;
        QVERIFY(makeStation(tmp.path(), Controladores));
        Database db;
        QVERIFY(db.open(QDir(tmp.path()).filePath(Files::ConfigDb)));
        VirtualClock clock{QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0))};
        ControllerStatus status(clock);
        status.carrega(db, QString(), {});
        status.registraLeitura(1, clock.now());
        QLabel lab;
        int pagina = 0;
        // The page is captured by reference, so changing the variable later is like turning the
        // page. The panel may be null, and then only the label is served.
        ReadingAge idade(status, clock, &lab, nullptr, [&pagina]() { return pagina; });
        // 200 s is past the 120 s limit of controller 1, so only the missing controller keeps the
        // label plain at first.
        clock.advance(200 * 1000);
        idade.atualiza();
        QVERIFY(lab.styleSheet().isEmpty());
        QVERIFY(lab.toolTip().isEmpty());
        pagina = 1;
        idade.atualiza();
        QCOMPARE(lab.styleSheet(), ReadingAge::EstiloAntiga());
        // Replaces the look and the hint that ReadingAge had set with foreign ones.
        lab.setStyleSheet(QStringLiteral("color: #b00000;"));
        lab.setToolTip(QStringLiteral("marca"));
        // The same call clears the colour in coloursAtTheLimits(). Here the label no longer
        // carries a look that ReadingAge set, so both the style and the hint must be left alone.
        status.registraLeitura(1, clock.now());
        QCOMPARE(lab.styleSheet(), QStringLiteral("color: #b00000;"));
        QCOMPARE(lab.toolTip(), QStringLiteral("marca"));
    }
};

QTEST_MAIN(TestReadingAge)
#include "tst_readingage.moc"
