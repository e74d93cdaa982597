/*
 * Drives the start window through a whole program start, first inside the test and then as the
 * built program. In the first three tests a VirtualClock replaces time, so the waits of the start
 * pass when the test advances it, while the maintenance works on a thread of its own and is waited
 * for in real time. The disk queries are replaced by lambdas before inicia(), so the result does
 * not hang on the disk of the machine. The signal test runs in real time and judges the program by
 * its exit status and its files.
 */
#include "core/database.h"
#include "core/files.h"
#include "core/forms/introducao.h"
#include "core/station.h"
#include "core/virtualclock.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestIntroducao : public QObject
{
    Q_OBJECT

    static QString newStation(QTemporaryDir &tmp)
    {
        // The station lies inside tmp and goes with it, so tmp must outlive the window that uses
        // the folder.
        const QString s = tmp.filePath(QStringLiteral("estacao"));
        QString error;
        // A failure is only printed: QVERIFY returns without a value, which this function cannot
        // do. The path is returned all the same.
        if (!Station::create(s, &error))
            qWarning("%s", qPrintable(error));
        return s;
    }

private Q_SLOTS:
    // Runs after each test. The start makes the station the current directory, and by now that
    // folder has been deleted with its QTemporaryDir.
    void cleanup() { QDir::setCurrent(QDir::tempPath()); }

    void startWindowAsDesigned()
    {
        QTemporaryDir tmp;
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Introducao w(clock, dialogs, newStation(tmp));
        w.startup().maintenance().fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        // 2^40 bytes is far above the 5,000,000 the maintenance asks for, so no low-space message
        // comes up.
        w.startup().maintenance().freeSpace = [](const QString &) { return qint64(1) << 40; };
        QVERIFY(!w.isVisible());
        w.inicia();
        QVERIFY(w.isVisible());

        QCOMPARE(w.objectName(), QStringLiteral("Introdução"));
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(w.windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen); // not in the task bar
        QCOMPARE(w.size(), QSize(756, 494));
        const QRect area = w.screen()->availableGeometry();
        // On an 800 by 800 area the corner is at (22, 153): (800 - 756) / 2 and (800 - 494) / 2.
        QCOMPARE(w.pos(), QPoint((area.width() - 756) / 2, (area.height() - 494) / 2));

        auto *edition = w.findChild<QLabel *>(QStringLiteral("LabEdicao"));
        QVERIFY(edition);
        QCOMPARE(edition->text(), QStringLiteral("TALEN-5"));
        QCOMPARE(edition->font().pointSize(), 16);
        const QList<QPair<const char *, QString>> labels = {{"LabVersao", QStringLiteral("Versão 1.25")},
                                                            {"LabData", QStringLiteral("Agosto 2003")},
                                                            {"LabServidor", QStringLiteral("Versão: Servidor")}};
        for (const auto &[name, text] : labels) {
            auto *l = w.findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(l, name);
            QCOMPARE(l->text(), text);
            QVERIFY(l->isVisible());
        }
        // The order counts: this advance lets the maintenance begin, its end is awaited in real
        // time, and then the final wait can run out on the clock.
        clock.advance(Startup::ShowWaitMs);
        QTRY_VERIFY(!w.startup().maintenance().isRunning());
        clock.advance(Startup::FinalWaitMs);
        QVERIFY(w.isConcluido());
        QVERIFY(dialogs.done());
    }

    void progressBarShowsWhileTheMaintenanceRuns()
    {
        QTemporaryDir tmp;
        VirtualClock clock;
        ScriptedDialogs dialogs;
        Introducao w(clock, dialogs, newStation(tmp));
        Maintenance &m = w.startup().maintenance();
        // The worker signals entered and then blocks on release, so the bar is looked at while the
        // maintenance is surely still running.
        QSemaphore entered, release;
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        m.freeSpace = [&](const QString &) {
            entered.release();
            release.acquire();
            return qint64(1) << 40;
        };
        bool concluded = false;
        connect(&w, &Introducao::concluido, this, [&]() { concluded = true; });
        auto *bar = w.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
        QVERIFY(bar);

        w.inicia();
        QVERIFY(!bar->isVisible());
        clock.advance(Startup::ShowWaitMs);
        QVERIFY(entered.tryAcquire(1, 10000));
        QVERIFY(bar->isVisible());
        // The backups are done by now: the bar has moved on.
        clock.advance(100);
        QVERIFY(bar->value() > 0);
        QVERIFY(bar->value() < 100);
        release.release();
        // The bar goes as soon as the work ends, but concluido must hold back until the final wait
        // has passed too.
        QTRY_VERIFY(!m.isRunning());
        QVERIFY(!bar->isVisible());
        QVERIFY(!concluded);
        clock.advance(Startup::FinalWaitMs);
        QVERIFY(concluded);
        QVERIFY(dialogs.done());
    }

    // Another program holds the configuration database locked at start: the
    // window says so and waits (its events go on), then the start goes on
    // when the lock ends.
    void lockedConfigurationIsWaitedFor()
    {
        QTemporaryDir tmp;
        const QString s = newStation(tmp);
        Database holder;
        QVERIFY(holder.open(QDir(s).filePath(Files::ConfigDb)));
        QVERIFY(holder.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // The value is not committed yet. Finding it in the backup later proves that the copy was
        // made after the COMMIT.
        QVERIFY(holder.exec(QStringLiteral("UPDATE \"Geral\" SET \"IniModem\" = 'ATZ'")));

        VirtualClock clock;
        ScriptedDialogs dialogs;
        Introducao w(clock, dialogs, s);
        Maintenance &m = w.startup().maintenance();
        m.fileSystemType = [](const QString &) { return QStringLiteral("ext4"); };
        m.freeSpace = [](const QString &) { return qint64(1) << 40; };
        auto *notice = w.findChild<QLabel *>(QStringLiteral("LabAviso"));
        QVERIFY(notice);
        w.inicia();
        clock.advance(Startup::ShowWaitMs);
        QVERIFY(w.startup().isWaitingForDatabase());
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("O banco de dados VTRG.MDB está bloqueado por outro programa.\n"
                                                "Aguardando o fim do bloqueio..."));
        // A whole virtual minute of waiting must neither give up nor touch the files.
        clock.advance(60000);
        QVERIFY(w.startup().isWaitingForDatabase());
        QVERIFY(!m.isRunning());
        QVERIFY(!QFile::exists(QDir(s).filePath(Files::ConfigBackup)));

        QVERIFY(holder.exec(QStringLiteral("COMMIT")));
        // The lock is already gone, so a single poll interval is enough for the start to notice
        // it.
        clock.advance(Startup::LockPollMs);
        QVERIFY(!w.startup().isWaitingForDatabase());
        QVERIFY(!notice->isVisible());
        // The start has taken more than two seconds: no wait is added.
        QTRY_VERIFY(w.isConcluido());
        QVERIFY(dialogs.done());
        // The backup holds what the other program wrote under its lock.
        Database backup;
        QVERIFY(backup.open(QDir(s).filePath(Files::ConfigBackup)));
        RecordSet geral;
        QVERIFY(geral.openTable(backup, QStringLiteral("Geral"), RecordSet::Mode::Snapshot));
        geral.moveFirst();
        QCOMPARE(geral.text(QStringLiteral("IniModem")), QStringLiteral("ATZ"));
    }

    void programEndsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<QByteArray>("config"); // replaces VTRG.MDB unless null
        QTest::newRow("SIGTERM, main window up") << int(SIGTERM) << 3000 << QByteArray();
        QTest::newRow("SIGINT, main window up") << int(SIGINT) << 3000 << QByteArray();
        QTest::newRow("SIGTERM while starting") << int(SIGTERM) << 300 << QByteArray();
        QTest::newRow("foreign VTRG.MDB") << int(SIGTERM) << 3000 << QByteArray("não é um banco\r\n").repeated(100);
        // Empty but not null, so the file is cut to zero bytes. The null arrays above leave the
        // station's own file in place.
        QTest::newRow("empty VTRG.MDB") << int(SIGTERM) << 3000 << QByteArray("");
    }
    void programEndsCleanlyOnSignal()
    {
        QFETCH(int, signal);
        QFETCH(int, afterMs);
        QFETCH(QByteArray, config);
        const QString program = QStringLiteral(VTX_BIN_DIR "/veltrix");
        QVERIFY2(QFile::exists(program), "the program is not built");
        QTemporaryDir tmp;
        const QDir s(newStation(tmp));
        if (!config.isNull()) {
            QFile f(s.filePath(Files::ConfigDb));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(config);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(program, {s.path()});
        QVERIFY(p.waitForStarted());
        // This waits in real time, and a true result would mean that the program ended by itself
        // before the signal.
        QVERIFY(!p.waitForFinished(afterMs)); // still running: it did not crash on the way
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        // A process that dies of an unhandled signal is reported as CrashExit, so this shows that
        // the program caught it and closed down.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        if (!config.isNull()) {
            QFile f(s.filePath(Files::ConfigDb));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Foreign content must survive byte for byte. For the emptied file it is enough that
            // it still exists and opens.
            if (!config.isEmpty())
                QCOMPARE(f.readAll(), config);
        }
    }
};

QTEST_MAIN(TestIntroducao)
#include "tst_introducao.moc"
