#include "editors/animationeditor.h"
#include "editors/forms/frmcfganim.h"

#include "screen/pagedisplay.h"
#include "screen/screenfixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Page 1's picture "fundo.png" is 320 x 240 green; animation 30 uses strip
// 4 (not on disk until a test makes it), animation 31 strip 9.
const char *const AnimSql =
    "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
    "INSERT INTO \"Animação\" VALUES (30,150,150,4,1,0,5,1,6,2,7,3,0,1,3,0);\n"
    "INSERT INTO \"Objeto\" VALUES (31,3,3,0,0);\n"
    "INSERT INTO \"Animação\" (\"NoObjeto\",\"X\",\"Y\",\"bmp\",\"Tipo\") VALUES (31,0,0,9,0);\n";

// pd is built on the principal that s opens, so it is declared after s and destroyed before it.
struct Station
{
    explicit Station(const QString &dir) : s(dir, QString::fromUtf8(AnimSql)), d(dir)
    {
        ok = s.ok;
        Principal &p = s.open();
        pd = std::make_unique<PageDisplay>(p);
        p.MostraPrimeiraPagina();
    }
    QString anim(int no)
    {
        // A NULL in one of these columns makes the whole joined text NULL, which arrives here as
        // an empty string. VComp is a real number, so 8 reads as 8.0.
        return s.value(QStringLiteral("SELECT \"bmp\" || '|' || \"Tipo\" || '|' || \"Cond\" || '|' || \"VComp\" || '|' ||"
                                      " \"CondF2\" || '|' || \"ativo\" || '|' || \"NoCond\" || '|' || \"NaoRelac\" FROM \"Animação\""
                                      " WHERE \"NoObjeto\" = ?"),
                       {no})
            .toString();
    }
    void novo(const QRectF &area)
    {
        // The two settings go together: the mode asks for a new animation and the area, in twips,
        // gives its place and size.
        pd->ObjetoAtual.Modo = QStringLiteral("AddNew");
        pd->AreaNovaAnimacao = area;
    }
    ScreenStation s;
    QDir d;
    std::unique_ptr<PageDisplay> pd;
    bool ok = false;
};

void digita(QLineEdit *e, const QString &text)
{
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

} // namespace

class TestAnimationEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geometry_data()
    {
        QTest::addColumn<QSize>("trabalho");
        QTest::addColumn<QSize>("quadro");
        // A working picture is two frames by two plus 7 pixels each way: 2 * 100 + 7 = 207 and 2 *
        // 60 + 7 = 127. The spare pixel of 208 x 128 is dropped by the halving. Width 8 leaves (8
        // - 7) / 2 = 0 pixels, so there is no frame whatever the height.
        QTest::newRow("100 x 60 frames") << QSize(207, 127) << QSize(100, 60);
        QTest::newRow("odd") << QSize(208, 128) << QSize(100, 60);
        QTest::newRow("too small") << QSize(8, 40) << QSize();
    }
    void geometry()
    {
        QFETCH(QSize, trabalho);
        QFETCH(QSize, quadro);
        QImage t(trabalho, QImage::Format_RGB32);
        t.fill(Qt::red);
        const auto q = AnimationEditor::Corta(t);
        if (!quadro.isValid()) {
            QVERIFY(q[0].isNull());
            return;
        }
        for (const QImage &f : q)
            QCOMPARE(f.size(), quadro);
        // Monta() puts the 7 pixels back and Faixa() joins the frames without them, so 208 x 128
        // comes back as 207 x 127.
        QCOMPARE(AnimationEditor::Monta(q).size(), QSize(2 * quadro.width() + 7, 2 * quadro.height() + 7));
        QCOMPARE(AnimationEditor::Faixa(q).size(), QSize(2 * quadro.width(), 2 * quadro.height()));
    }

    void newAnimation()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        // 1500 x 900 twips: 100 x 60 pixels.
        st.novo(QRectF(300, 300, 1500, 900));
        AnimationEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QCOMPARE(QImage(st.d.filePath(QStringLiteral("Anim/AnimEdit.bmp"))).size(), QSize(207, 127));
        // The lower right frame starts at (107, 67) at the latest, so this pixel is inside it
        // however the 7 pixels are shared out. Its colour is the green of the page picture.
        QCOMPARE(QImage(st.d.filePath(QStringLiteral("Anim/AnimEdit.bmp"))).pixelColor(110, 70), QColor(10, 200, 30));
        QCOMPARE(ed.Quadros[3].size(), QSize(100, 60));
        QCOMPARE(ed.X, 300.0);
        QVERIFY(ed.NaoRelacionar);
        // Each step is 15 twips, one pixel, so three of them take X from 300 to 345.
        for (int i = 0; i < 3; ++i)
            ed.Seta(2);
        QCOMPARE(ed.X, 345.0);
        // Stored without touching the conditions; the strip number follows
        // the highest one.
        QVERIFY(ed.OK());
        const int no = st.s.value(QStringLiteral("SELECT max(\"NoObjeto\") FROM \"Objeto\"")).toInt();
        // Strip 10 follows the 9 of animation 31, and the last 1 is NaoRelac, as NaoRelacionar was
        // on after Abre().
        QCOMPARE(st.anim(no), QStringLiteral("10|0|3|0.0|3|1|0|1"));
        const QImage strip(st.d.filePath(QStringLiteral("An10.Bmp")));
        QCOMPARE(strip.size(), QSize(200, 120));
        QVERIFY(QImageReader(st.d.filePath(QStringLiteral("An10.Bmp"))).format() == "bmp");
        QVERIFY(!QFile::exists(st.d.filePath(QStringLiteral("~An.tmp"))));
    }

    // X and Y typed without Enter: "OK" stores them, an arrow moves on
    // from them.
    void typedPlaceIsRead_data()
    {
        QTest::addColumn<bool>("novo");
        QTest::addColumn<bool>("seta");
        QTest::addColumn<QString>("guardado");
        QTest::newRow("new, OK") << true << false << QStringLiteral("600|450");
        QTest::newRow("new, right arrow, OK") << true << true << QStringLiteral("615|450");
        QTest::newRow("existing, OK") << false << false << QStringLiteral("600|450");
        QTest::newRow("existing, right arrow, OK") << false << true << QStringLiteral("615|450");
    }
    void typedPlaceIsRead()
    {
        QFETCH(bool, novo);
        QFETCH(bool, seta);
        QFETCH(QString, guardado);
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        QImage strip(80, 40, QImage::Format_RGB32);
        strip.fill(Qt::blue);
        QVERIFY(strip.save(st.d.filePath(QStringLiteral("An4.Bmp")), "BMP"));
        st.pd->CarregaAnimacoes();
        if (novo) {
            st.novo(QRectF(300, 300, 1500, 900));
        } else {
            st.pd->ObjetoAtual.Modo = QStringLiteral("Propriedades");
            st.pd->ObjetoAtual.NoObjeto = 30;
            st.pd->ObjetoAtual.Indice = 0;
        }
        AnimationEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        FrmCfgAnim f(ed);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        digita(f.findChild<QLineEdit *>(QStringLiteral("TxtX")), QStringLiteral("600"));
        digita(f.findChild<QLineEdit *>(QStringLiteral("TxtY")), QStringLiteral("450"));
        if (seta) {
            auto *direita = f.findChild<QPushButton *>(QStringLiteral("CmdSeta(2)"));
            QTest::mouseClick(direita, Qt::LeftButton, {}, direita->rect().center());
            QCOMPARE(f.findChild<QLineEdit *>(QStringLiteral("TxtX"))->text(), QStringLiteral("615"));
            if (!novo)
                QCOMPARE(st.pd->ImgAni[0].X, 615.0);
        }
        auto *ok = f.findChild<QPushButton *>(QStringLiteral("CmdOK"));
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        QVERIFY(!f.isVisible());
        const int no = novo ? st.s.value(QStringLiteral("SELECT max(\"NoObjeto\") FROM \"Objeto\"")).toInt() : 30;
        QCOMPARE(st.s.value(QStringLiteral("SELECT CAST(\"X\" AS INTEGER) || '|' || CAST(\"Y\" AS INTEGER) FROM \"Animação\""
                                           " WHERE \"NoObjeto\" = ?"),
                            {no})
                     .toString(),
                 guardado);
        QVERIFY(st.s.dialogs.done());
    }

    // A page without a picture: the frames are the area on the page's
    // empty background.
    void newAnimationOnAPageWithoutPicture()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.pd->IrPara(3); // "Página C", no picture
        QVERIFY(st.pd->Picture1.isNull());
        st.novo(QRectF(300, 300, 1500, 900));
        AnimationEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QVERIFY(st.s.dialogs.done());
        const QImage trabalho(st.d.filePath(QStringLiteral("Anim/AnimEdit.bmp")));
        QCOMPARE(trabalho.size(), QSize(207, 127));
        QCOMPARE(ed.Quadros[0].size(), QSize(100, 60));
        QCOMPARE(ed.Quadros[0].pixelColor(50, 30), QGuiApplication::palette().color(QPalette::Window));
        QVERIFY(ed.OK());
        QCOMPARE(QImage(st.d.filePath(QStringLiteral("An10.Bmp"))).size(), QSize(200, 120));
    }

    // An area that reaches past the picture's edge: the picture where it is,
    // the background beyond it.
    void areaPastThePicture()
    {
        QImage pagina(20, 10, QImage::Format_RGB32);
        pagina.fill(Qt::red);
        const QImage r = AnimationEditor::Recorte(pagina, QRect(10, 5, 20, 10));
        QCOMPARE(r.size(), QSize(20, 10));
        QCOMPARE(r.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(r.pixelColor(15, 8), QGuiApplication::palette().color(QPalette::Window));
        QVERIFY(AnimationEditor::Recorte(pagina, QRect(0, 0, 0, 5)).isNull());
    }

    void staticAnimation()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        QImage strip(80, 40, QImage::Format_RGB32);
        strip.fill(Qt::blue);
        QVERIFY(strip.save(st.d.filePath(QStringLiteral("An4.Bmp")), "BMP"));
        st.pd->CarregaAnimacoes();
        st.pd->ObjetoAtual.Modo = QStringLiteral("Propriedades");
        st.pd->ObjetoAtual.NoObjeto = 30;
        st.pd->ObjetoAtual.Indice = 0;
        AnimationEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        QCOMPARE(ed.Tipo, 1);
        QCOMPARE(ed.FiguraAtual, 1);
        QCOMPARE(ed.Quadros[0].size(), QSize(40, 20));
        ed.EscolheFigura(2);
        QCOMPARE(ed.Atual.Cond, 1);
        QCOMPARE(ed.Atual.VComp, 6.0);
        ed.EscolheCond(2);
        ed.Aplicar(8);
        // Choosing another figure replaces Atual, so the 8 found on return was kept with figure 2.
        // The same edit reaches Cond and VComp in the stored row, as 2 and 8.0.
        ed.EscolheFigura(3);
        ed.EscolheFigura(2);
        QCOMPARE(ed.Atual.VComp, 8.0);
        // A stored NoCond of 3 is kept; the frame of a static animation is 1
        // to 4 (unrelated here, so no reading recomputes it).
        ed.setNaoRelacionar(true);
        QVERIFY(ed.OK());
        QCOMPARE(st.anim(30), QStringLiteral("4|1|2|8.0|2|1|3|1"));
    }

    void failedStripStoresNothing()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        st.novo(QRectF(300, 300, 1500, 900));
        AnimationEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        // The working picture spoilt meanwhile.
        QFile f(st.d.filePath(QStringLiteral("Anim/AnimEdit.bmp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Opening for writing emptied the file, and one byte is no picture, so there are no frames
        // to make a strip from. OK() must then leave both tables as they were.
        f.write("x");
        f.close();
        const int antes = st.s.value(QStringLiteral("SELECT count(*) FROM \"Objeto\"")).toInt();
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("Esta animação não foi editada para ser atualizada"));
        QVERIFY(!ed.OK());
        QVERIFY(st.s.dialogs.done());
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Objeto\"")).toInt(), antes);
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Animação\"")).toInt(), 2);
    }

    void removeAndCarregar()
    {
        QTemporaryDir tmp;
        Station st(tmp.path());
        QVERIFY(st.ok);
        QImage strip(80, 40, QImage::Format_RGB32);
        strip.fill(Qt::blue);
        QVERIFY(strip.save(st.d.filePath(QStringLiteral("An4.Bmp")), "BMP"));
        st.pd->ObjetoAtual.Modo = QStringLiteral("Propriedades");
        st.pd->ObjetoAtual.NoObjeto = 30;
        AnimationEditor ed(*st.s.principal, *st.pd);
        QVERIFY(ed.Abre());
        // A picture too small for four frames: a message, nothing replaced.
        const QString pequena = st.d.filePath(QStringLiteral("p.bmp"));
        QVERIFY(savePicture(pequena, QSize(8, 8), Qt::red, "BMP"));
        st.s.dialogs.expectFile(pequena);
        st.s.dialogs.expectMessage(Dialogs::Answer::Ok, QStringLiteral("pequena demais"));
        // Width 8 gives frames of 0 pixels, as in geometry(). The working picture must still be
        // the one made from strip 4: 2 * 40 + 7 = 87 by 2 * 20 + 7 = 47.
        QVERIFY(!ed.Carregar());
        QCOMPARE(QImage(st.d.filePath(QStringLiteral("Anim/AnimEdit.bmp"))).size(), QSize(87, 47));
        st.s.dialogs.expectMessage(Dialogs::Answer::No, QStringLiteral("Confirma a remoção desta animação?"), QStringLiteral("Atenção!"));
        QVERIFY(!ed.Remover());
        // After the No the animation is still there to be asked about again; the Yes takes the
        // strip file along with the Objeto row.
        st.s.dialogs.expectMessage(Dialogs::Answer::Yes, QStringLiteral("Confirma a remoção desta animação?"), QStringLiteral("Atenção!"));
        QVERIFY(ed.Remover());
        QVERIFY(st.s.dialogs.done());
        QCOMPARE(st.s.value(QStringLiteral("SELECT count(*) FROM \"Objeto\" WHERE \"NoObjeto\" = 30")).toInt(), 0);
        QVERIFY(!QFile::exists(st.d.filePath(QStringLiteral("An4.Bmp"))));
    }
};

QTEST_MAIN(TestAnimationEditor)
#include "tst_animationeditor.moc"
