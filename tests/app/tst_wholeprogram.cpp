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
        // The settings windows of the parts beyond the desk end "&Configurações",
        // enabled: each asks for its right when chosen.
        const QStringList captions = p.window().menuCaptions();
        const qsizetype remover = captions.indexOf(QStringLiteral("&Remover Página"));
        QVERIFY(remover >= 0);
        QCOMPARE(captions.mid(remover + 1, 3),
                 (QStringList{QStringLiteral("Avisos por E-mail e SMS"), QStringLiteral("Acesso pela &Web"),
                              QStringLiteral("Publicação MQTT")}));
        for (qsizetype i = remover + 1; i < remover + 4; ++i)
            QVERIFY(p.window().menuAction(captions[i])->isEnabled());
        p.stop();
    }
};

QTEST_MAIN(TestWholeProgram)
#include "tst_wholeprogram.moc"
