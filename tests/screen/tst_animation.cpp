/*
 * Checks how picture animations pick their state and frame. The first cases call the static
 * functions of Animacao with plain values: the rule that turns a reading into a state, and the
 * cutting of a strip into four frames. The later ones open a ScreenStation with animation rows
 * added, show the first page in a PageDisplay, and compare the stored states and the cells shown
 * as the virtual clock drives the timer.
 */
#include "screen/animation.h"

#include "core/helpers.h"
#include "screen/pagedisplay.h"
#include "screenfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Lets the optional travel through the QVariant-based test tables; it has to stand before the
// first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// A strip whose four cells are painted red, green, blue and white.
QImage fourColours(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Integer division rounds down, so a width of 5 gives a left cell of 2 pixels and a right one
    // of 3.
    const int w0 = w / 2;
    const int h0 = h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Numbers the cells by row, then column. In a 5 by 3 strip, the pixel at x = 2, y = 1
            // is in the right column and the lower row, which gives 2 + 1 = 3, white.
            const int cell = (y >= h0 ? 2 : 0) + (x >= w0 ? 1 : 0);
            static const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
            img.setPixel(x, y, colours[cell]);
        }
    return img;
}

} // namespace

// Each station case makes its own temporary folder, so pictures and database rows do not carry
// over.
class TestAnimation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Cond 0 compares with =<, 1 with =, 2 with >= and 3 always holds. Tipo 0 gives T or F, Tipo 1
    // the number of a frame.
    void state_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("cond");
        QTest::addColumn<double>("vcomp");
        QTest::addColumn<std::optional<double>>("u");
        QTest::addColumn<QString>("state");
        // An empty optional stands for a variable that has no reading yet, which is different from
        // a reading of 0.
        const std::optional<double> never;
        QTest::newRow("=< 50 at 50 runs") << 0 << 0 << 50.0 << std::optional<double>(50) << "T";
        QTest::newRow("=< 50 at 50.5 still") << 0 << 0 << 50.0 << std::optional<double>(50.5) << "F";
        QTest::newRow(">= 50 at 50 runs") << 0 << 2 << 50.0 << std::optional<double>(50) << "T";
        QTest::newRow(">= 50 at 49.9 still") << 0 << 2 << 50.0 << std::optional<double>(49.9) << "F";
        QTest::newRow("= 7 at 7 runs") << 0 << 1 << 7.0 << std::optional<double>(7) << "T";
        QTest::newRow("always, any value") << 0 << 3 << 0.0 << std::optional<double>(-5) << "T";
        QTest::newRow("always, never read") << 0 << 3 << 0.0 << never << "T";
        QTest::newRow("never read: still") << 0 << 0 << 50.0 << never << "F";
        // The value 1 would satisfy =< 50, so F shows that an unknown code is not treated like
        // code 0.
        QTest::newRow("unknown comparison") << 0 << 4 << 50.0 << std::optional<double>(1) << "F";
        // Static: frame 2 at >= 10, frame 3 at >= 100, frame 4 at =< 20.
        QTest::newRow("static frames 2 and 4: 4") << 1 << 0 << 0.0 << std::optional<double>(15) << "4";
        // 25 reaches 10 but not 100 and is above 20, so frame 2 is the only one whose condition
        // holds.
        QTest::newRow("static frame 2 only") << 1 << 0 << 0.0 << std::optional<double>(25) << "2";
        // 100 meets the conditions of frames 2 and 3, and the later frame wins, as 4 does over 2
        // for a value of 15.
        QTest::newRow("static frames 2 and 3") << 1 << 0 << 0.0 << std::optional<double>(100) << "3";
        QTest::newRow("static, never read: 1") << 1 << 0 << 0.0 << never << "1";
    }
    void state()
    {
        QFETCH(int, tipo);
        QFETCH(int, cond);
        QFETCH(double, vcomp);
        QFETCH(std::optional<double>, u);
        QFETCH(QString, state);
        // The three frame conditions are the same for every row; the rows with Tipo 0 have to come
        // out right in spite of them.
        Animacao::Regra r;
        r.Tipo = tipo;
        r.Cond = cond;
        r.VComp = vcomp;
        r.CondF2 = 2;
        r.VCompF2 = 10;
        r.CondF3 = 2;
        r.VCompF3 = 100;
        r.CondF4 = 0;
        r.VCompF4 = 20;
        const Animacao::Estado e = Animacao::Avalia(r, u);
        QCOMPARE(Animacao::CampoEstado(cond, e.ativo, e.NoCond), state);
        // "Manter Sempre ativado" runs by its condition, not by ativo.
        if (cond == 3)
            QVERIFY(!e.ativo);
    }

    void frames_data()
    {
        QTest::addColumn<QSize>("strip");
        QTest::addColumn<QList<QRect>>("cells");
        // The cells are listed as top left, top right, bottom left, bottom right, the order in
        // which the frames are numbered.
        QTest::newRow("even") << QSize(8, 6) << QList<QRect>{{0, 0, 4, 3}, {4, 0, 4, 3}, {0, 3, 4, 3}, {4, 3, 4, 3}};
        // The extra pixel goes to the right column and the bottom row.
        QTest::newRow("odd") << QSize(5, 3) << QList<QRect>{{0, 0, 2, 1}, {2, 0, 3, 1}, {0, 1, 2, 2}, {2, 1, 3, 2}};
    }
    void frames()
    {
        QFETCH(QSize, strip);
        QFETCH(QList<QRect>, cells);
        const QImage img = fourColours(strip.width(), strip.height());
        const std::array<QImage, 4> q = Animacao::Quadros(img);
        for (int k = 0; k < 4; ++k) {
            // Checked before the pixels, since the loops below run over the size of the frame
            // itself.
            QCOMPARE(q[size_t(k)].size(), cells[k].size());
            // Every pixel of frame k + 1 comes from cell k.
            const QRgb expected = img.pixel(cells[k].topLeft());
            for (int y = 0; y < q[size_t(k)].height(); ++y)
                for (int x = 0; x < q[size_t(k)].width(); ++x)
                    QCOMPARE(q[size_t(k)].pixel(x, y), expected);
        }
    }

    // The states are worked out from TipoQDV.UL and stored; an animation
    // whose tag is in no block of the controller keeps its stored state.
    void statesStored()
    {
        // Tag 1 reads 50 and tag 2 has no reading. Object 30 runs at =< 50, 31 needs >= 1, and 32
        // is static with frames at >= 40, >= 60 and =< 45, so only frame 2 holds. Object 33 uses
        // tag 4, which no TipoQDV row names.
        const QString sql = QStringLiteral(
            "UPDATE \"TipoQDV\" SET \"UL\" = 50 WHERE \"NoTag\" = 1;\n"
            "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (30,0,0,1,0,0,50,0,0,0,0,0,0,0,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (31,1,3,2,0);\n"
            "INSERT INTO \"Animação\" VALUES (31,0,0,1,0,2,1,0,0,0,0,0,0,1,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (32,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (32,0,0,1,1,0,0,2,40,2,60,0,45,0,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (33,1,3,4,0);\n"
            "INSERT INTO \"Animação\" VALUES (33,0,0,1,0,0,0,0,0,0,0,0,0,1,0,0);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        QVERIFY(savePicture(QDir(tmp.path()).filePath(QStringLiteral("An1.Bmp")), QSize(40, 20), Qt::blue, "BMP"));
        Principal &p = s.open();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        // Attached after the page is shown, so that it counts only the signal caused by
        // AtualizaAnimacoes.
        QSignalSpy rebuilt(&pd, &PageDisplay::animacoesChanged);
        pd.AtualizaAnimacoes(1);
        QCOMPARE(rebuilt.count(), 1);
        // A column name cannot be a bound value, so it is put into the text, while the object
        // number is bound.
        const auto field = [&s](int no, const char *f) {
            return s.value(QStringLiteral("SELECT \"%1\" FROM \"Animação\" WHERE \"NoObjeto\" = ?").arg(QLatin1String(f)), {no})
                .toInt();
        };
        QCOMPARE(field(30, "ativo"), 1);
        // Tag 2 was never read: no comparison holds.
        QCOMPARE(field(31, "ativo"), 0);
        QCOMPARE(field(32, "NoCond"), 2);
        // Stored as 1 and left alone, because the controller has no value for this tag.
        QCOMPARE(field(33, "ativo"), 1);
        QStringList states;
        // The state is also carried as a field in the Tag text of each image, and it has to agree
        // with the database.
        for (const ImagemAnimada &a : pd.ImgAni)
            states << CampoCsv(a.Tag, 1);
        QCOMPARE(states, (QStringList{"T", "F", "2", "T"}));
    }

    // One frame counter for every running animation; a static one shows its
    // frame, a still one keeps cell 0; the speed is read at every tick.
    void timerTicks()
    {
        // In row order: one that always runs, one stored as active, a static one stored with frame
        // 3, and a still one.
        const QString sql = QStringLiteral(
            "INSERT INTO \"Objeto\" VALUES (30,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (30,0,0,1,0,3,0,0,0,0,0,0,0,0,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (31,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (31,0,0,2,0,0,0,0,0,0,0,0,0,1,0,0);\n"
            "INSERT INTO \"Objeto\" VALUES (32,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (32,0,0,1,1,0,0,0,0,0,0,0,0,0,3,0);\n"
            "INSERT INTO \"Objeto\" VALUES (33,1,3,1,0);\n"
            "INSERT INTO \"Animação\" VALUES (33,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0);\n");
        QTemporaryDir tmp;
        ScreenStation s(tmp.path(), sql);
        QVERIFY(s.ok);
        for (const char *n : {"An1.Bmp", "An2.Bmp"})
            QVERIFY(savePicture(QDir(tmp.path()).filePath(QLatin1String(n)), QSize(40, 20), Qt::blue, "BMP"));
        Principal &p = s.open();
        QVERIFY(s.exec(QStringLiteral("UPDATE \"Geral\" SET \"Tempoanim\" = 100")));
        // The speed was written directly to the table, so the record set is reopened and loaded
        // again before the page starts the timer.
        p.GeralAtual.reopen();
        p.CarregaGeral();
        PageDisplay pd(p);
        p.MostraPrimeiraPagina();
        QVERIFY(p.Timer5->isRunning());
        QList<QList<int>> seen;
        for (int t = 0; t < 5; ++t) {
            s.clock.advance(100);
            QList<int> cells;
            for (const ImagemAnimada &a : pd.ImgAni)
                cells << a.Celula;
            seen << cells;
        }
        // The first tick shows cell 0, not 1, and the fifth wraps round to 0 again. Cells count
        // from 0, so the static frame 3 is cell 2 throughout.
        QCOMPARE(seen, (QList<QList<int>>{{0, 0, 2, 0}, {1, 1, 2, 0}, {2, 2, 2, 0}, {3, 3, 2, 0}, {0, 0, 2, 0}}));

        // A new speed takes effect at the next tick; 0 stops the timer there.
        QVERIFY(s.exec(QStringLiteral("UPDATE \"Geral\" SET \"Tempoanim\" = 0")));
        p.GeralAtual.reopen();
        // The timer is still due at the old speed; this tick reads the 0 and stops it.
        s.clock.advance(100);
        QVERIFY(!p.Timer5->isRunning());
        const int frame = pd.QuadroAtual;
        // Would be fifty ticks at the old speed, yet the shared frame counter must not move.
        s.clock.advance(5000);
        QCOMPARE(pd.QuadroAtual, frame);
    }
};

// QImage works without a GUI application, so these cases need no display either.
QTEST_GUILESS_MAIN(TestAnimation)
#include "tst_animation.moc"
