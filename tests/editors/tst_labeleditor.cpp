/*
 * Drives the label editor and its form on a temporary station whose page is loaded from a short
 * SQL script. The tests compare three places that hold the same label: the form's fields, the live
 * entry in the page display's Lab and the row in the database. Edits reach the live entry at once,
 * but the row changes only after OK, and a cancelled edit puts the live entry back. An editor
 * takes its object and mode from ObjetoAtual, so these must be set before Abre.
 */
#include "editors/forms/frmetiqueta.h"
#include "editors/labeleditor.h"

#include "screen/pagedisplay.h"
#include "screen/screenfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Page 1: display items of "Nível" (5) and "Vazão" (6), and a label (10) of
// "Nível" at Left 2880, Top 1440, 1500 wide and 300 high.
const char *const LabelSql =
    "INSERT INTO \"Objeto\" VALUES (5,1,1,1,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (5,'7');\n"
    "INSERT INTO \"Objeto\" VALUES (6,1,1,2,0);\n"
    "INSERT INTO \"VarPar\" (\"NoObjeto\",\"UltimoReg\") VALUES (6,'8');\n"
    "INSERT INTO \"Objeto\" VALUES (10,1,5,1,0);\n"
    "INSERT INTO \"Labels\" VALUES (10,1440,2880,1500,300,'Arial',8,255,16777215,0,0,0,1,0,0);\n";

// A station opened at its first page with the label of LabelSql on it. Lab also has an entry at
// index 0, so ok asks for a size of 2 and the tests find the stored label at Lab[1]. The display
// is declared after the station, so it is destroyed first.
struct Station
{
    explicit Station(const QString &dir) : s(dir, QString::fromUtf8(LabelSql))
    {
        // The display is built before the first page is shown, and the labels are counted only
        // after that.
        Principal &p = s.open();
        pd = std::make_unique<PageDisplay>(p);
        p.MostraPrimeiraPagina();
        ok = s.ok && pd->Lab.size() == 2;
    }
    // The label as stored: Left, Top, Altura, Largura, CorFundo, NoTag.
    QString stored(int no = 10)
    {
        // The column Altura holds the width and Largura the height, so a label 1500 wide and 300
        // high reads "2880.0,1440.0,1500.0,300.0,255,1". LabelSql gives Top before Left, while
        // this text puts Left first. The tag number comes from Objeto, as the Labels row is joined
        // to it by NoObjeto.
        return s.value(QStringLiteral("SELECT l.\"Left\" || ',' || l.\"Top\" || ',' || l.\"Altura\" || ',' || l.\"Largura\""
                                      " || ',' || l.\"CorFundo\" || ',' || o.\"NoTag\" FROM \"Labels\" l"
                                      " JOIN \"Objeto\" o ON o.\"NoObjeto\" = l.\"NoObjeto\" WHERE l.\"NoObjeto\" = ?"),
                       {no})
            .toString();
    }
    // Points ObjetoAtual at the stored label in "Edit" mode, as a user would before opening the
    // editor. Call it before Abre.
    void edita()
    {
        pd->ObjetoAtual.Modo = QStringLiteral("Edit");
        pd->MostraInfoObjeto(PageDisplay::Rotulo, 1);
    }
    ScreenStation s;
    std::unique_ptr<PageDisplay> pd;
    bool ok = false;
};

} // namespace

class TestLabelEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Types a new size into the form and follows it to the live label, then through OK to the
    // stored row.
    void widthAndHeightRoundTrip()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.edita();
        {
            // The editor and the form live only in this block, so the checks after it see what
            // remains once both are gone.
            LabelEditor ed(*st.s.principal, *st.pd);
            QVERIFY(ed.Abre());
            FrmEtiqueta f(ed);
            auto *altura = f.findChild<QLineEdit *>(QStringLiteral("TxtAltura"));
            auto *largura = f.findChild<QLineEdit *>(QStringLiteral("TxtLargura"));
            // TxtAltura is the width, beside "Largura".
            QCOMPARE(altura->text(), QStringLiteral("1500"));
            QCOMPARE(largura->text(), QStringLiteral("300"));
            QCOMPARE(f.findChild<QComboBox *>(QStringLiteral("CmbItem"))->currentText(), QStringLiteral("Nível"));
            // keyClicks types into the text already there, so the field is emptied first;
            // otherwise "2000" would be added to "1500".
            altura->clear();
            QTest::keyClicks(altura, QStringLiteral("2000"));
            largura->clear();
            // The decimal comma is accepted: "450,5" becomes 450.5 in the live label and in the
            // row.
            QTest::keyClicks(largura, QStringLiteral("450,5"));
            QCOMPARE(st.pd->Lab[1].Width, 2000.0); // live
            QCOMPARE(st.pd->Lab[1].Height, 450.5);
            f.findChild<QPushButton *>(QStringLiteral("CmdOK"))->click();
        }
        QCOMPARE(st.stored(), QStringLiteral("2880.0,1440.0,2000.0,450.5,255,1"));
        QCOMPARE(st.pd->Lab[1].Width, 2000.0);
        QCOMPARE(st.pd->Lab[1].Height, 450.5);
    }

    // Stored colours keep blue in the third byte, so pure blue is 255 * 65536 = 16711680. An empty
    // optional stands for a cancelled colour dialog, which must leave the 255 of LabelSql in
    // place.
    void colours_data()
    {
        QTest::addColumn<std::optional<QColor>>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("black") << std::optional<QColor>(QColor(0, 0, 0)) << QStringLiteral("0");
        QTest::newRow("blue") << std::optional<QColor>(QColor(0, 0, 255)) << QStringLiteral("16711680");
        QTest::newRow("cancelled") << std::optional<QColor>() << QStringLiteral("255");
    }
    void colours()
    {
        QFETCH(std::optional<QColor>, answer);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.edita();
        LabelEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        // The answer is queued before CorDoFundo asks for it; done() later checks that the script
        // was used up.
        st.s.dialogs.expectColor(answer);
        ed.CorDoFundo();
        QVERIFY(ed.OK());
        QVERIFY(st.s.dialogs.done());
        // Sections count from 0, so section 4 is CorFundo.
        QCOMPARE(st.stored().section(QLatin1Char(','), 4, 4), expected);
    }

    // Moves the label with the arrow buttons and then cancels, which must undo the live moves and
    // leave the row as it was.
    void arrowsAndCancel()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.edita();
        LabelEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmEtiqueta f(ed);
        auto *direita = f.findChild<QPushButton *>(QStringLiteral("CmdSeta(2)"));
        for (int i = 0; i < 4; ++i)
            direita->click();
        // Each click moves the label by 15, so four clicks to the right give 2880 + 4 * 15 = 2940.
        // One click on CmdSeta(0) takes Top from 1440 to 1425.
        QCOMPARE(st.pd->Lab[1].Left, 2940.0);
        QCOMPARE(f.findChild<QLineEdit *>(QStringLiteral("TxtLeft"))->text(), QStringLiteral("2940"));
        f.findChild<QPushButton *>(QStringLiteral("CmdSeta(0)"))->click();
        QCOMPARE(st.pd->Lab[1].Top, 1425.0);
        // A reading while the editor is open keeps the live edits.
        st.pd->CarregaEtiquetas();
        QCOMPARE(st.pd->Lab[1].Left, 2940.0);
        f.findChild<QPushButton *>(QStringLiteral("CmdCancelar"))->click();
        QCOMPARE(st.pd->Lab[1].Left, 2880.0);
        QCOMPARE(st.stored(), QStringLiteral("2880.0,1440.0,1500.0,300.0,255,1"));
    }

    // Adds a label twice: first with a relation taken from the current object and cancelled, then
    // without a relation, refused once and stored after an item is chosen.
    void newLabel()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        // Cancelled: the new label leaves the page, nothing is stored.
        {
            st.edita(); // the object last pointed at gives the relation
            st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
            LabelEditor ed(*st.s.principal, *st.pd);
            QVERIFY(ed.Abre());
            // The new label goes after index 0 and the stored label, so it gets index 2 and Lab
            // grows to 3.
            QCOMPARE(ed.indice(), 2);
            QCOMPARE(st.pd->Lab.size(), size_t(3));
            QCOMPARE(st.pd->Lab[2].Caption, QStringLiteral("Sem Reg."));
            QCOMPARE(st.pd->Lab[2].Left, 20.0);
            // Item is a position in the item list, not a tag number: 0 is the first item, and -1
            // below means that none is chosen.
            QCOMPARE(ed.Item, 0);
            // Closing without OK takes the new entry out of Lab again.
            ed.Fecha();
            QCOMPARE(st.pd->Lab.size(), size_t(2));
        }
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Labels\"")).toInt(), 1);
        // No relation: the message, nothing stored, still open.
        st.pd->ObjetoAtual.NoObjeto = 0;
        st.pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        LabelEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QCOMPARE(ed.Item, -1);
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Não foi criada uma relação correta para este objeto"));
        QVERIFY(!ed.OK());
        // Still the objects 5, 6 and 10 of LabelSql, so the refused OK left no half-stored object
        // behind.
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Objeto\"")).toInt(), 3);
        // Choosing the controller fills the item list with "Nível" at 0 and "Vazão" at 1. The same
        // editor then passes OK, which shows that the refusal did not close it.
        ed.EscolheControlador(1);
        QCOMPARE(ed.Itens.size(), 2);
        QCOMPARE(ed.EscolheItem(QStringLiteral("Vazão")), 1);
        QVERIFY(ed.OK());
        QVERIFY(st.s.dialogs.done());
        // The number of the new object is not known here, so the highest one is taken; this relies
        // on new objects being numbered above the existing ones.
        const int no = st.s.value(QStringLiteral("SELECT max(\"NoObjeto\") FROM \"Objeto\"")).toInt();
        // Untouched defaults: Left and Top 20, 1215 wide, 255 high and white, 16777215. The last
        // field is tag 2, "Vazão".
        QCOMPARE(st.stored(no), QStringLiteral("20.0,20.0,1215.0,255.0,16777215,2"));
        QCOMPARE(st.s.value(QStringLiteral("SELECT \"Tipo\" || ',' || \"NoPagina\" || ',' || \"NoRef\" FROM \"Objeto\" WHERE \"NoObjeto\" = ?"), {no})
                     .toString(),
                 QStringLiteral("5,1,0"));
        // After a successful OK, closing keeps the new label in Lab, unlike the cancelled one
        // above.
        ed.Fecha();
        QCOMPARE(st.pd->Lab.size(), size_t(3));
    }
};

QTEST_MAIN(TestLabelEditor)
#include "tst_labeleditor.moc"
