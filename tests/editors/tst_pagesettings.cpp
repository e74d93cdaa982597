/*
 * Checks the page settings on a temporary station: choosing a picture, relating the page to a
 * controller, storing the page and starting an outside picture editor. A chosen picture is copied
 * into the station folder and stored at once, while the description and the relation wait for OK
 * or Atualizar. File choices, messages and program starts are scripted, so each expected answer is
 * queued before the call that needs it.
 */
#include "editors/editorbmp.h"
#include "editors/pagesettings.h"

#include "screen/pagedisplay.h"
#include "screen/screenfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A station at its first page, with a red picture nova.png in its folder ready to be chosen. The
// optional SQL changes the data before the station is opened.
struct Station
{
    explicit Station(const QString &dir, const QString &sql = {}) : s(dir, sql), d(dir)
    {
        ok = s.ok && savePicture(d.filePath(QStringLiteral("nova.png")), QSize(30, 20), Qt::red);
        Principal &p = s.open();
        pd = std::make_unique<PageDisplay>(p);
        p.MostraPrimeiraPagina();
    }
    // Relacionar is 1 when the page is not related to a controller, the reverse of its name:
    // unrelated page 2 reads "Página B|1||". ifnull is needed because one null operand would make
    // the whole joined text null.
    QString page(int no)
    {
        return s.value(QStringLiteral("SELECT \"descr\" || '|' || \"Relacionar\" || '|' || ifnull(\"NoQDV\", '') || '|'"
                                      " || \"Figura\" FROM \"Pagina\" WHERE \"NoPag\" = ?"),
                       {no})
            .toString();
    }
    // One pixel tells the pictures apart: nova.png is red and fundo.png is (10, 200, 30). A file
    // that cannot be read gives an invalid colour, so the comparison fails.
    QColor pixel(const QString &name) { return QImage(d.filePath(name)).pixelColor(0, 0); }
    ScreenStation s;
    QDir d;
    std::unique_ptr<PageDisplay> pd;
    bool ok = false;
};

// Writes a small script and adds the owner's execute right to the rights it already has. Returns
// false if the file cannot be written or its rights cannot be changed.
bool executavel(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\n");
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

class TestPageSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Chooses pictures for a page that already has one. The description is changed but OK is never
    // called, so the stored row must still say "Página A".
    void picture()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        PageSettings ps(*st.s.principal, *st.pd);
        QVERIFY(ps.Abre());
        QVERIFY(ps.EditarHabilitado);
        ps.Descricao = QStringLiteral("não gravada");
        // The page's own picture chosen: nothing happens to it.
        st.s.dialogs.expectFile(st.d.filePath(QStringLiteral("fundo.png")));
        QVERIFY(ps.EscolheFigura());
        QCOMPARE(st.pixel(QStringLiteral("fundo.png")), QColor(10, 200, 30));
        // Another picture: the page's file name is reused.
        st.s.dialogs.expectFile(st.d.filePath(QStringLiteral("nova.png")));
        QVERIFY(ps.EscolheFigura());
        QCOMPARE(ps.Figura, QStringLiteral("fundo.png"));
        // The content of nova.png now stands under the old name, and nova.png itself is still
        // there: the picture is copied, not moved.
        QCOMPARE(st.pixel(QStringLiteral("fundo.png")), QColor(Qt::red));
        QVERIFY(QFile::exists(st.d.filePath(QStringLiteral("nova.png"))));
        // Only the picture was stored.
        QCOMPARE(st.page(1), QStringLiteral("Página A|0|1|fundo.png"));
        QVERIFY(st.s.dialogs.done());
    }

    void pictureOfAPageWithout()
    {
        QTemporaryDir tmp;
        // Page 2 is made to name the same picture as page 1, so replacing fundo.png for one page
        // would change the other as well.
        Station st(tmp.path(), QStringLiteral("UPDATE \"Pagina\" SET \"Figura\" = 'fundo.png' WHERE \"NoPag\" = 2;\n"));
        QVERIFY(st.ok);
        st.pd->IrPara(3); // no picture
        PageSettings ps(*st.s.principal, *st.pd);
        QVERIFY(ps.Abre());
        QVERIFY(!ps.EditarHabilitado);
        st.s.dialogs.expectFile(st.d.filePath(QStringLiteral("nova.png")));
        QVERIFY(ps.EscolheFigura());
        // A page without a picture gets a new name, here the first number, and editing becomes
        // possible. Page 1 below gets Pg1.bmp, because Pg0.bmp is now taken and fundo.png is
        // shared with page 2.
        QCOMPARE(ps.Figura, QStringLiteral("Pg0.bmp"));
        QVERIFY(ps.EditarHabilitado);
        // A picture another page names is not overwritten.
        st.pd->IrPara(1);
        PageSettings p1(*st.s.principal, *st.pd);
        QVERIFY(p1.Abre());
        st.s.dialogs.expectFile(st.d.filePath(QStringLiteral("nova.png")));
        QVERIFY(p1.EscolheFigura());
        QCOMPARE(p1.Figura, QStringLiteral("Pg1.bmp"));
        QCOMPARE(st.pixel(QStringLiteral("fundo.png")), QColor(10, 200, 30));
        // A failed copy: the message, nothing replaced.
        QVERIFY(st.d.mkdir(QStringLiteral("~Pg.tmp")));
        st.s.dialogs.expectFile(st.d.filePath(QStringLiteral("fundo.png")));
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi possível copiar a figura"));
        QVERIFY(!p1.EscolheFigura());
        QCOMPARE(p1.Figura, QStringLiteral("Pg1.bmp"));
        QCOMPARE(st.pixel(QStringLiteral("Pg1.bmp")), QColor(Qt::red));
        // An unreadable picture.
        QFile bad(st.d.filePath(QStringLiteral("bad.bmp")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Two letters are no picture. The folder that blocks copying is still there, yet the
        // message is about reading, so the picture is read before any copy is tried.
        bad.write("xx");
        bad.close();
        st.s.dialogs.expectFile(bad.fileName());
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi possível ler a figura"));
        QVERIFY(!p1.EscolheFigura());
        QVERIFY(st.s.dialogs.done());
    }

    // Relates page 2 to a controller and stores it, with one refusal before the successful OK and
    // one after it.
    void relationAndStore()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.pd->IrPara(2);
        PageSettings ps(*st.s.principal, *st.pd);
        QVERIFY(ps.Abre());
        QVERIFY(ps.NaoRelacionar);
        // Choosing a controller also copies its name into the description and clears
        // NaoRelacionar.
        ps.EscolheControlador(2);
        QCOMPARE(ps.Descricao, QStringLiteral("Reservatório"));
        QVERIFY(!ps.NaoRelacionar);
        // A typed name that matches no controller is refused.
        ps.DigitaControlador(QStringLiteral("Ninguém"));
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("\"Ninguém\" não está cadastrado"));
        QVERIFY(!ps.OK());
        QCOMPARE(st.page(2), QStringLiteral("Página B|1||"));
        // Typing a name that is registered makes the relation valid again, so the next OK
        // succeeds.
        ps.DigitaControlador(QStringLiteral("Reservatório"));
        ps.EditorBmp = QStringLiteral("gimp");
        // OK stores the page and also the editor program, which is kept in Geral for the whole
        // station and not per page. The page shown stays 2.
        QVERIFY(ps.OK());
        QCOMPARE(st.page(2), QStringLiteral("Reservatório|0|2|"));
        QCOMPARE(st.s.value(QStringLiteral("SELECT \"EditorBmp\" FROM \"Geral\"")).toString(), QStringLiteral("gimp"));
        QCOMPARE(st.pd->LabEstacao, QStringLiteral("Reservatório"));
        QCOMPARE(st.s.principal->LabPag(), QStringLiteral("2"));
        // An empty description: the message, nothing stored.
        ps.Descricao.clear();
        // The relation is changed together with the empty description. The row still reads "|0|2|"
        // afterwards, so a refused store writes neither of them.
        ps.setNaoRelacionar(true);
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok,
                                   QStringLiteral("Edite um nome para esta página em \"Descrição da Página\"."));
        QVERIFY(!ps.Atualizar());
        QCOMPARE(st.page(2), QStringLiteral("Reservatório|0|2|"));
        QVERIFY(st.s.dialogs.done());
    }

    // In the rows, %1 becomes the temporary folder and @ the path of the picture. "spaces" is a
    // program whose whole text is an existing file, so it is not split; "arguments" is split, with
    // the quotes keeping "a b" together. The picture comes last.
    void launcher_data()
    {
        QTest::addColumn<QString>("editor"); // %1: the folder
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("spaces") << QStringLiteral("%1/meu editor") << QStringLiteral("%1/meu editor")
                                << QStringList{QStringLiteral("@")};
        QTest::newRow("arguments") << QStringLiteral("%1/ed -n \"a b\"") << QStringLiteral("%1/ed")
                                   << QStringList{QStringLiteral("-n"), QStringLiteral("a b"), QStringLiteral("@")};
        QTest::newRow("missing") << QStringLiteral("%1/nao existe") << QString() << QStringList();
        QTest::newRow("empty") << QString() << QString() << QStringList{QStringLiteral("@")};
    }
    void launcher()
    {
        QFETCH(QString, editor);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QTemporaryDir tmp;
        QVERIFY(executavel(tmp.filePath(QStringLiteral("meu editor"))));
        QVERIFY(executavel(tmp.filePath(QStringLiteral("ed"))));
        const QString figura = tmp.filePath(QStringLiteral("Pg0.bmp"));
        for (QString &a : arguments)
            a.replace(QLatin1Char('@'), figura);
        ScriptedDialogs dialogs;
        // Only the "missing" row has neither program nor arguments, which means that nothing may
        // be started. The "empty" row still expects a start, with an empty program name and the
        // picture as argument.
        const bool naoHa = program.isEmpty() && arguments.isEmpty();
        if (!naoHa)
            dialogs.expectStart(true);
        // arg() is applied only to texts that contain %1, because Qt warns when there is no marker
        // to replace.
        QCOMPARE(AbreEditorBmp(dialogs, editor.contains(QLatin1String("%1")) ? editor.arg(tmp.path()) : editor, figura),
                 !naoHa);
        QVERIFY(dialogs.done());
        if (!naoHa) {
            QCOMPARE(dialogs.started().size(), 1);
            QCOMPARE(dialogs.started().first().program, program.isEmpty() ? program : program.arg(tmp.path()));
            QCOMPARE(dialogs.started().first().arguments, arguments);
        }
    }

    // With an editor path that does not exist, Editar must show the message, return false and emit
    // editorIncorreto exactly once.
    void editWithoutEditor()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        PageSettings ps(*st.s.principal, *st.pd);
        QVERIFY(ps.Abre());
        ps.EditorBmp = tmp.filePath(QStringLiteral("nada"));
        int incorreto = 0;
        connect(&ps, &PageSettings::editorIncorreto, this, [&]() { ++incorreto; });
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("O programa de edição não está configurado corretamente!"));
        QVERIFY(!ps.Editar());
        QCOMPARE(incorreto, 1);
        QVERIFY(st.s.dialogs.done());
    }
};

QTEST_MAIN(TestPageSettings)
#include "tst_pagesettings.moc"
