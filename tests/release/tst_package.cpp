// The Debian package, built once from this build folder with CPack: its
// files and control fields, the program run from the unpacked tree, and the
// desktop entry, AppStream metadata and manual pages checked by Debian's own
// tools when they are installed (skipped when not).

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Result of one finished or failed child process. The code stays -1 when the program could not
// start, ran out of time or crashed, so a test for 0 covers all of these; in the first two cases
// both texts are empty as well.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs a program to its end and blocks meanwhile. It starts the program directly, without a shell,
// so arguments need no quoting. The two output streams are kept apart, which lets tests compare
// standard output exactly and show the error text only on failure.
Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        // Waits again after the kill so that the process is gone before p is destroyed; QProcess
        // complains when destroyed with its child still running.
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1 here.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The long options a --help text names.
QStringList options(const QString &help)
{
    QStringList out;
    // Two hyphens count only when no word character or hyphen precedes them, so "a--b" and "---x"
    // give nothing. The capture leaves the hyphens out and ends at the first character that is
    // neither a lowercase letter nor a hyphen: "--config=FILE" gives "config".
    static const QRegularExpression re(QStringLiteral("(?<![\\w-])--([a-z][a-z-]*)"));
    for (auto it = re.globalMatch(help); it.hasNext();) {
        // Keeps the first mention only, so the size of the list is the number of different
        // options, which manualPages() relies on.
        const QString o = it.next().captured(1);
        if (!out.contains(o))
            out << o;
    }
    return out;
}

const QString AppId = QStringLiteral("org.veltrix.Veltrix");

} // namespace

// Qt Test calls initTestCase() first, and runs no other test if that fails or is skipped. It fills
// m_deb, m_root and m_arch, which the tests then only read, so they do not depend on each other's
// order. A slot whose name ends in _data supplies the rows for the test of the same name.
// Everything is written below m_work, which is deleted with the object.
class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // Full path of the built package; queries on its listing and control fields go to this file,
    // not to the unpacked tree.
    QString m_deb;
    QString m_root; // the package unpacked
    QString m_arch;

    QString unpacked(const QString &path) const { return QDir(m_root).filePath(path); }

    static void needTool(const QString &tool)
    {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both tools are looked for before CPack runs, so a machine without them gets a skip and
        // not a failed build.
        if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            QSKIP("not a Debian system (dpkg-deb, dpkg-shlibdeps)");
        QVERIFY(m_work.isValid());
        const QString out = m_work.filePath(QStringLiteral("deb"));
        // The -B folder puts the package in the temporary directory, so the build folder's own
        // packages, if any, cannot be mistaken for this one.
        const Run r = run(QStringLiteral(VTX_CPACK),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out, QStringLiteral("--config"),
                           QStringLiteral(VTX_BUILD_DIR "/CPackConfig.cmake")});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        m_arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed();
        // The file name is put together, not searched for: on amd64 it must be veltrix_, the
        // version, then _amd64.deb. If it is not there, the failure message lists what CPack did
        // leave in the folder.
        m_deb = QDir(out).filePath(QStringLiteral("veltrix_" VTX_VERSION "_%1.deb").arg(m_arch));
        QVERIFY2(QFile::exists(m_deb), qPrintable(QDir(out).entryList(QDir::Files).join(QLatin1Char(' '))));
        m_root = m_work.filePath(QStringLiteral("root"));
        // Extracts the files only: nothing is installed, no maintainer script runs and root rights
        // are not needed.
        const Run x = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(x.code == 0, qPrintable(x.err));
    }

    void holdsTheProgramsAndTheirFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mode");
        // Paths begin with "./" because dpkg-deb lists them that way. The first character of the
        // mode is the file type, so a link or directory in place of a regular file fails too.
        for (const char *p : {"./usr/bin/veltrix", "./usr/bin/qdvsim"})
            QTest::newRow(p) << QString::fromLatin1(p) << "-rwxr-xr-x";
        const QStringList files = {
            QStringLiteral("./usr/share/applications/veltrix.desktop"),
            QStringLiteral("./usr/share/icons/hicolor/scalable/apps/veltrix.svg"),
            QStringLiteral("./usr/share/icons/hicolor/48x48/apps/veltrix.png"),
            QStringLiteral("./usr/share/icons/hicolor/256x256/apps/veltrix.png"),
            QStringLiteral("./usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"),
            QStringLiteral("./usr/share/man/man1/veltrix.1.gz"),
            QStringLiteral("./usr/share/man/man1/qdvsim.1.gz"),
            QStringLiteral("./usr/share/doc/veltrix/copyright"),
            QStringLiteral("./usr/share/doc/veltrix/changelog.gz"),
        };
        for (const QString &f : files)
            QTest::newRow(qPrintable(f)) << f << "-rw-r--r--";
    }

    void holdsTheProgramsAndTheirFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, mode);
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        // The path is the last field of a listing line. The space put before it makes the whole
        // field match, not just the end of a longer path.
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(QLatin1Char(' ') + path); });
        QVERIFY2(it != lines.end(), qPrintable(path + QStringLiteral(" missing from\n") + r.out));
        QVERIFY2(it->startsWith(mode + QStringLiteral(" root/root")), qPrintable(*it));
    }

    void ownsNoPathOutsideUsr()
    {
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
        QCOMPARE(r.code, 0);
        // Without SkipEmptyParts the newline at the end of the listing would give an empty last
        // line, whose empty path would fail the check.
        for (const QString &l : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString path = l.section(QLatin1Char(' '), -1);
            // "./" is the entry for the root itself. The slash after usr lets the entry "./usr/"
            // pass but not a sibling such as "./usrlocal/".
            QVERIFY2(path == QLatin1String("./") || path.startsWith(QLatin1String("./usr/")), qPrintable(l));
        }
    }

    void controlFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("Package") << "Package" << "^veltrix$";
        QTest::newRow("Version: the project's") << "Version" << "^" VTX_VERSION "$";
        QTest::newRow("Maintainer") << "Maintainer" << "^[^<>]+ <[^@<>]+@[^@<>]+\\.[a-z]+>$";
        QTest::newRow("Section") << "Section" << "^utils$";
        // The pattern spans a whole entry of the comma-separated list: it may stand first, in the
        // middle or last, but a version in parentheses after the name would not match.
        QTest::newRow("Qt translations") << "Depends" << "(^|, )qt6-translations-l10n(,|$)";
        QTest::newRow("SVG pictures") << "Depends" << "(^|, )libqt6svg6(,|$)";
        // Found by dpkg-shlibdeps from the programs' libraries.
        QTest::newRow("Qt core, versioned") << "Depends" << "(^|, )libqt6core6 \\(>= [0-9.]+\\)";
        QTest::newRow("serial port") << "Depends" << "(^|, )libqt6serialport6 ";
        QTest::newRow("sodium") << "Depends" << "(^|, )libsodium23 ";
        QTest::newRow("English description") << "Description" << "^supervisory program for QDV field controllers\\n";
        // Continuation lines of a control field start with a space, hence the one after the
        // newline.
        QTest::newRow("Portuguese description") << "Description" << "\\n Em português: o Veltrix é o programa de supervisão";
    }

    void controlFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, pattern);
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, field});
        QCOMPARE(r.code, 0);
        // Drops just the final newline and keeps the inner ones, which the Description patterns
        // need. Asked for a single field, dpkg-deb prints its value without the name.
        const QString value = r.out.chopped(r.out.endsWith(QLatin1Char('\n')) ? 1 : 0);
        // The match is a search without the multiline option, so ^ and $ stand for the ends of the
        // whole value, not of each line.
        QVERIFY2(QRegularExpression(pattern).match(value).hasMatch(), qPrintable(field + QStringLiteral(": ") + value));
    }

    void architectureIsTheMachines()
    {
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Architecture")}).out.trimmed(), m_arch);
    }

    void unpackedProgramPrintsTheProjectVersion()
    {
        const Run r = run(unpacked(QStringLiteral("usr/bin/veltrix")), {QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        // Compares the whole output with its newline, so one extra line on standard output fails.
        QCOMPARE(r.out, QStringLiteral("veltrix " VTX_VERSION "\n"));
        const Run sim = run(unpacked(QStringLiteral("usr/bin/qdvsim")), {QStringLiteral("--help")});
        QCOMPARE(sim.code, 0);
    }

    void desktopEntry()
    {
        QFile f(unpacked(QStringLiteral("usr/share/applications/veltrix.desktop")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The newlines on both sides demand a complete line: "Exec=veltrix %f" would not pass for
        // "Exec=veltrix".
        for (const char *line : {"Exec=veltrix", "Icon=veltrix", "Terminal=false", "Categories=Utility;Monitor;"})
            QVERIFY2(text.contains(QLatin1Char('\n') + QLatin1String(line) + QLatin1Char('\n')), line);
        // The \S asks for a value right after the equals sign, so an empty translation fails.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\nName\\[pt_BR\\]=\\S"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("\\nComment\\[pt_BR\\]=\\S"))));
        needTool(QStringLiteral("desktop-file-validate"));
        const Run r = run(QStringLiteral("desktop-file-validate"), {f.fileName()});
        // Hints are advice; errors and warnings fail.
        QVERIFY2(r.code == 0 && !r.out.contains(QLatin1String(": error:")) && !r.out.contains(QLatin1String(": warning:")),
                 qPrintable(r.out + r.err));
    }

    void appStreamMetadata()
    {
        const QString file = unpacked(QStringLiteral("usr/share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Stops after the version's closing quote, so other attributes such as a date may follow
        // it.
        QVERIFY(text.contains(QStringLiteral("<release version=\"" VTX_VERSION "\"")));
        QVERIFY(text.contains(QStringLiteral("<launchable type=\"desktop-id\">veltrix.desktop</launchable>")));
        needTool(QStringLiteral("appstreamcli"));
        // With --no-net the validation does not depend on a connection.
        const Run r = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    }

    // Every option the programs' --help names is in their manual page, and
    // the pages format without warnings.
    void manualPages_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("veltrix") << "veltrix";
        QTest::newRow("qdvsim") << "qdvsim";
    }

    void manualPages()
    {
        QFETCH(QString, program);
        const Run help = run(unpacked(QStringLiteral("usr/bin/") + program), {QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        const QStringList opts = options(help.out);
        // Guards the loop below: were no options recognised in the help text, it would check
        // nothing and pass.
        QVERIFY(opts.size() >= 3);
        const QString page = unpacked(QStringLiteral("usr/share/man/man1/") + program + QStringLiteral(".1.gz"));
        const Run roff = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), page});
        QCOMPARE(roff.code, 0);
        QVERIFY(roff.out.startsWith(QStringLiteral(".TH ") + program.toUpper() + QStringLiteral(" 1 ")));
        QVERIFY(roff.out.contains(QStringLiteral("\"Veltrix " VTX_VERSION "\"")));
        for (const char *section : {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"})
            QVERIFY2(roff.out.contains(QStringLiteral(".SH ") + QLatin1String(section) + QLatin1Char('\n')), section);
        for (const QString &o : opts) {
            if (o == QLatin1String("help-all"))
                continue;
            QString escaped = o;
            // The page must write hyphens as roff's escaped "\-", so "dry-run" is looked for as
            // "\-\-dry\-run".
            escaped.replace(QLatin1Char('-'), QStringLiteral("\\-"));
            QVERIFY2(roff.out.contains(QStringLiteral("\\-\\-") + escaped), qPrintable(QStringLiteral("--") + o));
        }
        needTool(QStringLiteral("man"));
        // Uses its own QProcess because run() cannot set an environment. The fixed locale and
        // width keep messages and line breaks the same whatever the tester's terminal and
        // language.
        QProcess man;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        man.setProcessEnvironment(env);
        man.start(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                                         QStringLiteral("-l"), page});
        QVERIFY(man.waitForFinished(30000));
        const QString warnings = QString::fromUtf8(man.readAllStandardError());
        // Formatting warnings arrive on standard error and need not change the exit code, so both
        // are checked.
        QVERIFY2(man.exitCode() == 0 && warnings.isEmpty(), qPrintable(warnings));
        // Only the veltrix page has to mention the dialout group; the other program is exempt.
        QVERIFY(QString::fromUtf8(man.readAllStandardOutput()).contains(QLatin1String("dialout")) ||
                program == QLatin1String("qdvsim"));
    }

    // The operator's guide, as HTML when the build could render it, and
    // every picture it shows beside it.
    void guideWithItsPictures()
    {
        const QString doc = unpacked(QStringLiteral("usr/share/doc/veltrix"));
        QString guide = QDir(doc).filePath(QStringLiteral("guia.html"));
        if (!QFile::exists(guide))
            guide = QDir(doc).filePath(QStringLiteral("guia.md"));
        QFile f(guide);
        QVERIFY2(f.open(QIODevice::ReadOnly), "no guia.html nor guia.md");
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("Guia do operador")));
        // Covers both forms of the guide: src="img/a.png" in HTML and ](img/a.png) in Markdown
        // each capture "img/a.png".
        static const QRegularExpression picture(QStringLiteral("(?:src=\"|\\]\\()(img/[^\")]+)"));
        int pictures = 0;
        for (auto it = picture.globalMatch(text); it.hasNext(); ++pictures) {
            const QString rel = it.next().captured(1);
            // Loading the picture proves more than its presence: a file that cannot be decoded
            // gives a null image.
            QVERIFY2(!QImage(QDir(doc).filePath(rel)).isNull(), qPrintable(rel));
        }
        // Fails when the pattern finds too little, since the loop alone would pass with no picture
        // at all.
        QVERIFY(pictures >= 2);
    }

    void lintianFindsNoError()
    {
        needTool(QStringLiteral("lintian"));
        const Run r = run(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), m_deb});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        // The multiline option makes ^ match at every line start; without it only the first line
        // of the report would be examined.
        QVERIFY2(!r.out.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)),
                 qPrintable(r.out));
    }
};

// No display is needed: QImage works without a GUI application, and the packaged programs run as
// separate processes.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
