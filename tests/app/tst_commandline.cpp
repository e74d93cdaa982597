/*
 * Tests the built program from outside: run starts it as a child process and returns its exit code
 * and both output streams, which the test slots compare with what an operator should see. Slots
 * that need a station make one with --init in their own temporary folder, so they share no files
 * and can run in any order. The _data slots feed rows to the slot of the same name.
 */
#include "core/database.h"
#include "core/files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The program's command line, run as the operator runs it.
class TestCommandLine : public QObject
{
    Q_OBJECT

    struct Run
    {
        // These defaults mark a run that did not finish: neither -1 nor CrashExit matches a value
        // the tests expect, so a hang or a missing binary fails the comparison.
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString out;
        QString err;
    };

    static Run run(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VTX_BIN_DIR "/veltrix"), args);
        Run r;
        // False after 30 seconds, and also when the program could not start. The second wait lets
        // the killed process end before p is destroyed.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitCode();
        r.status = p.exitStatus();
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

private Q_SLOTS:
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("--help") << QStringList{"--help"} << 0;
        QTest::newRow("-h") << QStringList{"-h"} << 0;
        QTest::newRow("unknown option") << QStringList{"--ajuda"} << 2;
        QTest::newRow("unknown short option") << QStringList{"-x"} << 2;
    }
    // Asked for, the usage goes to stdout and the program ends well; after
    // a wrong command line it goes to stderr with exit code 2.
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const Run r = run(args);
        // Checked before the code, since an exit code means something only after a normal exit.
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, exitCode);
        const QString shown = exitCode == 0 ? r.out : r.err;
        const QString other = exitCode == 0 ? r.err : r.out;
        QVERIFY2(shown.startsWith(QStringLiteral("uso: veltrix")), qPrintable(shown));
        for (const char *part : {"--init PASTA", "--demo", "--help", "--version"})
            QVERIFY2(shown.contains(QLatin1String(part)), part);
        QVERIFY2(other.isEmpty(), qPrintable(other));
    }

    // The version is the project's, written once in the build files.
    void version()
    {
        QFile cmake(QStringLiteral(VTX_SOURCE_DIR "/CMakeLists.txt"));
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        // The \s parts also match line breaks, so the project call may span lines. A file with
        // "project(Veltrix VERSION 1.4.0" requires the output to be exactly "veltrix 1.4.0" and a
        // newline.
        const auto m = QRegularExpression(QStringLiteral("project\\(\\s*Veltrix\\s+VERSION\\s+([0-9.]+)"))
                           .match(QString::fromUtf8(cmake.readAll()));
        QVERIFY(m.hasMatch());
        const Run r = run({QStringLiteral("--version")});
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("veltrix %1\n").arg(m.captured(1)));
        QVERIFY(r.err.isEmpty());
    }

    void initSaysWhatItMade_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("station") << false;
        QTest::newRow("demo station") << true;
    }
    void initSaysWhatItMade()
    {
        QFETCH(bool, demo);
        QTemporaryDir dir;
        // This subfolder does not exist yet, so --init has to create it; initServidor covers a
        // folder that is already there.
        const QString station = QDir(dir.path()).filePath(QStringLiteral("estacao"));
        QStringList args{QStringLiteral("--init"), station};
        if (demo)
            args << QStringLiteral("--demo");
        const Run r = run(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Estação criada em %1:\n").arg(station)), qPrintable(r.out));
        // Every file named was made, and every file made is named.
        const QStringList made = QDir(station).entryList(QDir::Files);
        // For a plain station this is the complete list, compared as sets because order does not
        // matter. For the demo it is only a minimum, as the pictures are not listed here.
        QStringList expected{Files::ConfigDb, Files::HistoryDb, Files::HistoryEmpty, Files::TemplateDb};
        if (demo) {
            // The demo adds its simulator settings and the pictures of its pages.
            expected << QStringLiteral("qdvsim.conf");
            for (const QString &f : expected)
                QVERIFY2(made.contains(f), qPrintable(f));
        } else {
            QCOMPARE(QSet<QString>(made.begin(), made.end()), QSet<QString>(expected.begin(), expected.end()));
        }
        // Walks the files found on disk rather than the expected ones, so each demo picture must
        // be named in the output too.
        for (const QString &f : made)
            QVERIFY2(r.out.contains(f), qPrintable(f));
        QCOMPARE(r.out.contains(QStringLiteral("demonstração")), demo);
        // The output must also contain the command that opens the new station, with its path.
        QVERIFY(r.out.contains(QStringLiteral("veltrix %1\n").arg(station)));
    }

    // An empty server database for the network mode, made once, only in a
    // station.
    void initServidor()
    {
        QTemporaryDir dir;
        // The folder is still empty, so the command is refused; the same call succeeds once --init
        // has made a station there.
        QCOMPARE(run({QStringLiteral("--init-servidor"), dir.path()}).exitCode, 2);
        QVERIFY(run({QStringLiteral("--init"), dir.path()}).exitCode == 0);
        const Run r = run({QStringLiteral("--init-servidor"), dir.path()});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(Files::ServerDb));
        Database db;
        QVERIFY(db.open(QDir(dir.path()).filePath(Files::ServerDb)));
        QVERIFY(db.hasTable(QStringLiteral("GERAL")));
        // Closed so that the test no longer holds the file when the program meets it again. That
        // last run must refuse, because the database already exists.
        db.close();
        QCOMPARE(run({QStringLiteral("--init-servidor"), dir.path()}).exitCode, 2);
    }

    // Without a display the program says so and how to run it, instead of
    // aborting in Qt's plugin loader.
    void withoutADisplay()
    {
        QTemporaryDir dir;
        QVERIFY(run({QStringLiteral("--init"), dir.path()}).exitCode == 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since a value such as offscreen would let the program start
        // without a display. Only the copy in env changes, not the environment of the test itself.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        const Run r = run({dir.path()}, env);
        QCOMPARE(r.status, QProcess::NormalExit);
        // Code 1 keeps a missing display apart from the 2 of a wrong command line. NormalExit
        // above rules out an abort.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("precisa de uma tela")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("xvfb-run")), qPrintable(r.err));
    }
};

// The guiless main creates no GUI application, so the tests themselves run without a display. The
// moc include has to follow because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
