#include "core/stationsettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TstStationSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingFileReadsDefaultsAndIsNotCreated()
    {
        QTemporaryDir dir;
        StationSettings s(dir.path());
        QVERIFY(!s.exists());
        QCOMPARE(s.flag(QStringLiteral("Web"), QStringLiteral("Ativo"), false), false);
        QCOMPARE(s.number(QStringLiteral("Web"), QStringLiteral("Porta"), 8080), 8080);
        QVERIFY(!QFile::exists(dir.filePath(StationSettings::FileName)));
    }

    void writeIsPrivateKeepsOtherSectionsAndUtf8()
    {
        QTemporaryDir dir;
        StationSettings s(dir.path());
        QVERIFY(s.setValues(QStringLiteral("Email"), {{QStringLiteral("Senha"), QStringLiteral("ç€ segredo")},
                                                     {QStringLiteral("Porta"), 587}}));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(s.path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // Another window writes its own section from its own object.
        StationSettings other(dir.path());
        QVERIFY(other.replaceSection(QStringLiteral("Web"), {{QStringLiteral("Ativo"), true}}));
        s.reload();
        QCOMPARE(s.text(QStringLiteral("Email"), QStringLiteral("Senha")), QStringLiteral("ç€ segredo"));
        QCOMPARE(s.number(QStringLiteral("Email"), QStringLiteral("Porta"), 0), 587);
        QVERIFY(s.flag(QStringLiteral("Web"), QStringLiteral("Ativo"), false));
        QCOMPARE(s.sections(), (QStringList{QStringLiteral("Email"), QStringLiteral("Web")}));

        QFile f(s.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(QStringLiteral("ç€ segredo").toUtf8()));
        QVERIFY(!QFile::exists(s.path() + QStringLiteral(".tmp")));
    }

    void flagsAndNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flag"); // -1: the fallback
        QTest::addColumn<int>("number");
        QTest::newRow("true") << "true" << 1 << -7;
        QTest::newRow("Sim") << "Sim" << 1 << -7;
        QTest::newRow("0") << "0" << 0 << 0;
        QTest::newRow("não") << "não" << 0 << -7;
        QTest::newRow("junk") << "talvez" << -1 << -7;
        QTest::newRow("number") << " 42 " << -1 << 42;
    }
    void flagsAndNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, flag);
        QFETCH(int, number);
        QTemporaryDir dir;
        StationSettings s(dir.path());
        QVERIFY(s.setValues(QStringLiteral("A"), {{QStringLiteral("K"), text}}));
        QCOMPARE(s.flag(QStringLiteral("A"), QStringLiteral("K"), true), flag == -1 ? true : bool(flag));
        QCOMPARE(s.flag(QStringLiteral("A"), QStringLiteral("K"), false), flag == -1 ? false : bool(flag));
        QCOMPARE(s.number(QStringLiteral("A"), QStringLiteral("K"), -7), number);
    }

    void unwritableFolderFailsAndKeepsTheOldFile()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        StationSettings s(dir.path());
        QVERIFY(s.setValues(QStringLiteral("A"), {{QStringLiteral("K"), 1}}));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QString error;
        QVERIFY(!s.setValues(QStringLiteral("A"), {{QStringLiteral("K"), 2}}, &error));
        QVERIFY(error.contains(QStringLiteral("Veltrix.ini")));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(StationSettings(dir.path()).number(QStringLiteral("A"), QStringLiteral("K"), 0), 1);
    }
};

QTEST_GUILESS_MAIN(TstStationSettings)
#include "tst_stationsettings.moc"
