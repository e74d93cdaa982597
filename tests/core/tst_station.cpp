#include "core/database.h"
#include "core/files.h"
#include "core/station.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

class TestStation : public QObject
{
    Q_OBJECT

    static QStringList columns(Database &db, const QString &table)
    {
        QStringList out;
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(db.quote(table)));
        while (q.next())
            out << q.value(1).toString();
        return out;
    }

private Q_SLOTS:
    // A row holds the database file, the table and its complete column list in order. Adding,
    // renaming or moving a column in the station's schema means changing its row here too.
    void schemaMatchesTheDataModel_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("fields");
        const QString g = Files::ConfigDb, h = Files::HistoryDb, c = Files::TemplateDb;
        QTest::newRow("QDV") << g << "QDV" << QStringList{"NoQDV", "Localização", "Estação", "Identificador", "Fone", "Descrição", "QtdVar", "QtdPar", "QtdHist", "DataUL", "Bloco1UL", "Bloco2UL", "Bloco3UL"};
        QTest::newRow("VarSettings") << g << "VarSettings" << QStringList{"NoQDV", "COM", "Velocidade", "Paridade", "Bit", "StopBit", "Echo", "Modo", "Pulso", "CmdRede", "DirRede"};
        QTest::newRow("Varredura") << g << "Varredura" << QStringList{"NoQDV", "Tipo", "Periodo", "Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab", "Rede"};
        QTest::newRow("VarrDef") << g << "VarrDef" << QStringList{"NoQDV", "Hora"};
        QTest::newRow("Tag") << g << "Tag" << QStringList{"NoTag", "RefQDV", "TipoRelac", "TituloTag", "DescTag"};
        QTest::newRow("TipoQDV") << g << "TipoQDV" << QStringList{"NoQDV", "NoTag", "Tipo", "PBloco", "TituloOrig", "UL"};
        QTest::newRow("Pagina") << g << "Pagina" << QStringList{"NoPag", "descr", "Relacionar", "NoQDV", "Figura"};
        QTest::newRow("Objeto") << g << "Objeto" << QStringList{"NoObjeto", "NoPagina", "Tipo", "NoTag", "NoRef"};
        QTest::newRow("VarPar") << g << "VarPar" << QStringList{"NoObjeto", "TipoCond", "Converter", "XMin", "XMax", "YMin", "YMax", "Unidade", "NoCond", "UltimoReg", "UltimoAl"};
        QTest::newRow("CondSel") << g << "CondSel" << QStringList{"NoCond", "Título"};
        QTest::newRow("Condição") << g << "Condição" << QStringList{"NoCond", "Cond", "Comparar", "Mostrar", "alarme"};
        QTest::newRow("Animação") << g << "Animação" << QStringList{"NoObjeto", "X", "Y", "bmp", "Tipo", "Cond", "VComp", "CondF2", "VCompF2", "CondF3", "VCompF3", "CondF4", "VCompF4", "ativo", "NoCond", "NaoRelac"};
        QTest::newRow("Labels") << g << "Labels" << QStringList{"NoObjeto", "Top", "Left", "Altura", "Largura", "FontName", "FontSize", "CorFundo", "CorLetra", "Negrito", "Itálico", "AutoSize", "Borda", "Transparente", "Centrado"};
        QTest::newRow("Comando") << g << "Comando" << QStringList{"NoObjeto", "Tipo", "TipoComando", "Comando", "Ocorrencia", "Figura", "Top", "Left"};
        QTest::newRow("CmdGeral") << g << "CmdGeral" << QStringList{"NoCmdGeral", "NoQDV", "Descrição", "Comando", "Ocorrencia"};
        QTest::newRow("CmdEsp") << g << "CmdEsp" << QStringList{"Index", "Descr", "Script", "ativo"};
        QTest::newRow("Senha") << g << "Senha" << QStringList{"Nome", "Senha", "EditTela", "EditHist", "EnviarCmd", "ResetAvisos", "EditSenhas", "AcessoHist"};
        QTest::newRow("Alerta") << g << "Alerta" << QStringList{"Ocorrência", "Cor"};
        QTest::newRow("Geral") << g << "Geral" << QStringList{"IniModem", "AddLeitura", "Tempoanim", "atualiza", "alarme", "Aviso1", "acesso1", "acesso2", "acesso3", "acesso4", "acesso5", "Cas", "EditorBmp"};
        QTest::newRow("Leitura") << h << "Leitura" << QStringList{"NoQDV", "Tipo", "Data", "Bloco1", "Bloco2"};
        QTest::newRow("HISTORICO") << h << "HISTORICO" << QStringList{"NoHistorico", "NoQDV", "Registro"};
        QTest::newRow("DATAHIST") << h << "DATAHIST" << QStringList{"NoQDV", "UltimaData", "Registro", "UltimoReg"};
        // GERAL here and Geral above differ only in case, which SQLite ignores in table names.
        // They can coexist because one is in the history file and the other in the configuration
        // file.
        QTest::newRow("GERAL") << h << "GERAL" << QStringList{"NoQDV", "Periodo", "NoGraf", "NomeGraf1", "NomeGraf2", "NomeGraf3", "NomeGraf4", "NomeGraf5", "NomeGraf6"};
        // The empty history file must have the same HISTORICO columns as the real one. The label
        // is a file name because HISTORICO already labels a row above.
        QTest::newRow("VTRHst.INI") << Files::HistoryEmpty << "HISTORICO" << QStringList{"NoHistorico", "NoQDV", "Registro"};
        QTest::newRow("Memoria") << c << "Memoria" << QStringList{"Descri", "RefVar", "RefPar"};
        QTest::newRow("CfgVar") << c << "CfgVar" << QStringList{"memória", "CfgNomeVar", "Descrição", "CfgPBloco", "VarNome"};
        QTest::newRow("CfgPar") << c << "CfgPar" << QStringList{"memória", "ParNome", "Descrição", "ParPBloco"};
    }
    void schemaMatchesTheDataModel()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QStringList, fields);
        // Both are static because this function runs once per data row: the first run creates the
        // station and later runs only read it. The folder is removed when the program ends.
        static QTemporaryDir dir;
        static bool made = false;
        if (!made) {
            QString error;
            QVERIFY2(Station::create(dir.path(), &error), qPrintable(error));
            // Reached only if creation succeeded, since QVERIFY2 returns from the function on
            // failure. A failed creation is therefore tried again, and reported again, by the next
            // row.
            made = true;
        }
        Database db;
        QVERIFY(db.open(QDir(dir.path()).filePath(file)));
        // Compares whole lists, so a missing, extra or reordered column fails, and so does a
        // difference in accents or case.
        QCOMPARE(columns(db, table), fields);
    }

    void newStationHasItsRecords()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(Station::create(dir.path(), &error), qPrintable(error));
        // Creating a station must not leave a server database behind; its absence is part of the
        // expected result.
        QVERIFY(!QFile::exists(QDir(dir.path()).filePath(Files::ServerDb)));
        Database db;
        QVERIFY(db.open(QDir(dir.path()).filePath(Files::ConfigDb)));
        RecordSet geral, slots;
        QVERIFY(geral.openTable(db, "Geral", RecordSet::Mode::Snapshot));
        // The general settings are a single record, so the reads below need no search or move.
        QCOMPARE(geral.recordCount(), 1);
        QCOMPARE(geral.real("Tempoanim"), 500.0);
        QCOMPARE(geral.text("IniModem"), QStringLiteral("AT"));
        QVERIFY(geral.boolean("AddLeitura"));
        // The check value is computed for five false flags rather than written as a number, so the
        // test follows the function if its formula changes. It does tie the stored value to a new
        // station having those five flags off.
        QCOMPARE(geral.integer("Cas"), Station::checkValue(false, false, false, false, false));
        // The sort on Index lets the loop below compare record i with the number i. The name is
        // quoted because INDEX is an SQL keyword and would not parse bare.
        QVERIFY(slots.openTable(db, "CmdEsp", RecordSet::Mode::Snapshot, {}, {}, db.quote("Index")));
        QCOMPARE(slots.recordCount(), 14);
        // The counter and the record set advance together: slot 1 is the first record and slot 14
        // the last. A gap or a duplicate number makes the first comparison after it fail.
        for (int i = 1; i <= 14; ++i, slots.moveNext()) {
            QCOMPARE(slots.integer("Index"), i);
            QVERIFY(!slots.boolean("ativo"));
        }
        Database cfg;
        QVERIFY(cfg.open(QDir(dir.path()).filePath(Files::TemplateDb)));
        RecordSet mem;
        QVERIFY(mem.openTable(cfg, "Memoria", RecordSet::Mode::Snapshot));
        // A lower bound, so more templates can be added without touching this test.
        QVERIFY(mem.recordCount() >= 2);
    }

    void initRefusesAnExistingStation()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(Station::create(dir.path(), &error));
        const QString cfg = QDir(dir.path()).filePath(Files::ConfigDb);
        // Each check builds a new QFileInfo, because one object may cache the time and would then
        // miss a write made in between.
        const auto before = QFileInfo(cfg).lastModified();
        QVERIFY(!Station::create(dir.path(), &error));
        // The message has to name the file that stood in the way, so that the user knows why the
        // folder was refused.
        QVERIFY(error.contains(Files::ConfigDb));
        QCOMPARE(QFileInfo(cfg).lastModified(), before);

        // The program says it too, with exit code 2.
        QProcess p;
        // VTX_BIN_DIR is a string macro set by the build and is joined to the literal at compile
        // time. The program must therefore be built before this test runs.
        p.start(QStringLiteral(VTX_BIN_DIR "/veltrix"), {QStringLiteral("--init"), dir.path()});
        // Gives the program up to 30 seconds. Without the wait, the exit code and the error output
        // below would be read before they exist.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(Files::ConfigDb));
    }

    void initArguments_data()
    {
        QTest::addColumn<QStringList>("args"); // DIR stands for the new station's folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("demo");
        QTest::newRow("folder") << QStringList{"--init", "DIR"} << 0 << false;
        // The option is accepted on either side of the folder, so this row and the next expect the
        // same result.
        QTest::newRow("demo after the folder") << QStringList{"--init", "DIR", "--demo"} << 0 << true;
        QTest::newRow("demo before the folder") << QStringList{"--init", "--demo", "DIR"} << 0 << true;
        // An option must not be taken for the missing folder: this exits with 2 rather than
        // creating a station called --demo.
        QTest::newRow("no folder") << QStringList{"--init", "--demo"} << 2 << false;
        QTest::newRow("two folders") << QStringList{"--init", "DIR", "outra"} << 2 << false;
        QTest::newRow("unknown option") << QStringList{"--init", "--outra", "DIR"} << 2 << false;
    }
    void initArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, demo);
        QTemporaryDir dir;
        // The subfolder does not exist yet, so the program has to create it and the parent's
        // listing shows exactly what was made.
        const QString station = QDir(dir.path()).filePath(QStringLiteral("estacao"));
        // Replaces DIR inside each argument and is case-sensitive, so --init and outra stay as
        // they are.
        args.replaceInStrings(QStringLiteral("DIR"), station);
        QProcess p;
        // Relative names such as outra would be created here, where the listing below catches
        // them, and not in the folder the test was started from.
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(VTX_BIN_DIR "/veltrix"), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), exitCode);
        // Nothing is made under the name of an option or of a second folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 exitCode == 0 ? QStringList{QStringLiteral("estacao")} : QStringList{});
        // The rejected cases have no database to open.
        if (exitCode != 0)
            return;
        Database db;
        QVERIFY(db.open(QDir(station).filePath(Files::ConfigDb)));
        RecordSet pages;
        QVERIFY(pages.openTable(db, "Pagina", RecordSet::Mode::Snapshot));
        // One comparison covers both kinds of station: with the demo there must be at least one
        // page, without it none.
        QCOMPARE(pages.recordCount() > 0, demo);
    }

    // The reservoir page shows its high alarm setting beside the level; the
    // level's condition set raises its high alarm at that same value.
    void demoHighAlarmAgreesWithItsConditionSet()
    {
        QTemporaryDir dir;
        const QString station = QDir(dir.path()).filePath(QStringLiteral("estacao"));
        QString error;
        QVERIFY2(Station::create(station, &error, true), qPrintable(error));
        Database db;
        QVERIFY(db.open(QDir(station).filePath(Files::ConfigDb)));
        const auto valor = [&db](const QString &sql) {
            QSqlQuery q(db.connection());
            return q.exec(sql) && q.next() ? q.value(0) : QVariant();
        };
        const int noQdv = valor(QStringLiteral("SELECT \"NoQDV\" FROM \"QDV\" WHERE \"Localização\" = 'Reservatório Central'")).toInt();
        QVERIFY(noQdv > 0);
        // The setting: parameter "Alarme alto", as the simulator plays it.
        const QVariant pbloco = valor(QStringLiteral("SELECT q.\"PBloco\" FROM \"Tag\" t JOIN \"TipoQDV\" q ON q.\"NoTag\" = t.\"NoTag\""
                                                     " WHERE t.\"RefQDV\" = %1 AND t.\"TituloTag\" = 'Alarme alto'")
                                          .arg(noQdv));
        QVERIFY(pbloco.isValid());
        QSettings sim(QDir(station).filePath(QStringLiteral("qdvsim.conf")), QSettings::IniFormat);
        const double ajuste =
            sim.value(QStringLiteral("controller%1/par%2").arg(noQdv).arg(pbloco.toInt() + 1)).toString().toDouble();
        // The level's alarm row ">=".
        const double limite =
            valor(QStringLiteral("SELECT c.\"Comparar\" FROM \"Condição\" c JOIN \"VarPar\" v ON v.\"NoCond\" = c.\"NoCond\""
                                 " JOIN \"Objeto\" o ON o.\"NoObjeto\" = v.\"NoObjeto\" JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\""
                                 " WHERE t.\"RefQDV\" = %1 AND t.\"TituloTag\" = 'Nível' AND c.\"Cond\" = 2 AND c.\"alarme\" = 1")
                      .arg(noQdv))
                .toDouble();
        QVERIFY(limite > 0);
        QCOMPARE(ajuste, limite);
    }

    void findFileIgnoresCase()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        QVERIFY(d.mkpath("server"));
        QFile f(d.filePath("server/REDE.CFG"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // A backslash counts as a separator and case is ignored, but the answer carries the
        // spelling found on disk, which a case-sensitive file system needs.
        QCOMPARE(Files::findFile(d, "Server\\Rede.Cfg"), d.filePath("server/REDE.CFG"));
        // For a missing file the folder still takes its spelling from disk, while the file name
        // stays as asked. The caller gets a usable path rather than an empty string.
        QCOMPARE(Files::findFile(d, "Server/Nada.bmp"), d.filePath("server/Nada.bmp"));
        QCOMPARE(Files::findFile(d, "An1.Bmp"), d.filePath("An1.Bmp"));
    }
};

// No widgets are used, so this runs without a display. The moc file is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
