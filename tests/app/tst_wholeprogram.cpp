// The assembled program on the demo station: what every part adds to the
// main window is there once the parts are made.

#include "app/station/programa.h"
#include "core/forms/form1.h"
#include "support/scripteddialogs.h"
#include "support/wholeprogram.h"

#include <QAction>
#include <QTest>

class TestWholeProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheDemoStationWithEveryPart()
    {
        WholeProgram p;
        QString error;
        QVERIFY2(p.makeStation(&error), qPrintable(error));
        QVERIFY(p.start());
        // The parts wired their entries: the registry's and the users' open windows.
        QAction *users = p.window().menuAction(QStringLiteral("&Cadastrar Usuários"));
        QVERIFY(users && users->isEnabled());
        QVERIFY(!p.window().windowTitle().isEmpty());
        p.stop();
    }
};

QTEST_MAIN(TestWholeProgram)
#include "tst_wholeprogram.moc"
