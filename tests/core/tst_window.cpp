#include "core/forms/window.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWidget>

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void posicionaJanela_data()
    {
        // Where the window goes along each axis: 0 start, 1 middle, 2 end.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("1 top left") << 1 << 0 << 0;
        QTest::newRow("2 top") << 2 << 0 << 1;
        QTest::newRow("3 top right") << 3 << 0 << 2;
        QTest::newRow("4 left") << 4 << 1 << 0;
        QTest::newRow("5 centre") << 5 << 1 << 1;
        QTest::newRow("6 right") << 6 << 1 << 2;
        QTest::newRow("7 bottom left") << 7 << 2 << 0;
        QTest::newRow("8 bottom") << 8 << 2 << 1;
        QTest::newRow("9 bottom right") << 9 << 2 << 2;
        QTest::newRow("0 centre") << 0 << 1 << 1;
        QTest::newRow("other code centres") << 42 << 1 << 1;
        QTest::newRow("negative code centres") << -1 << 1 << 1;
    }
    void posicionaJanela()
    {
        QFETCH(int, code);
        QFETCH(int, row);
        QFETCH(int, column);
        QWidget window;
        window.resize(201, 101);
        // Moved away first, so that a call that does nothing fails.
        window.move(13, 17);
        PosicionaJanela(&window, code);
        const QRect area = window.screen()->availableGeometry();
        const int free[2] = {area.width() - 201, area.height() - 101};
        const int along[3][2] = {{0, 0}, {free[0] / 2, free[1] / 2}, {free[0], free[1]}};
        QCOMPARE(window.pos(), area.topLeft() + QPoint(along[column][0], along[row][1]));
        QCOMPARE(window.size(), QSize(201, 101));
    }

    void codigoTecla_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("code");
        QTest::newRow("letter") << int(Qt::Key_Q) << false << 81;
        QTest::newRow("digit") << int(Qt::Key_7) << false << 55;
        QTest::newRow("keypad digit") << int(Qt::Key_7) << true << 103;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << false << 8;
        QTest::newRow("return") << int(Qt::Key_Return) << false << 13;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << true << 13;
        QTest::newRow("escape") << int(Qt::Key_Escape) << false << 27;
        QTest::newRow("home") << int(Qt::Key_Home) << false << 36;
        QTest::newRow("down") << int(Qt::Key_Down) << false << 40;
        QTest::newRow("delete") << int(Qt::Key_Delete) << false << 46;
        QTest::newRow("F1") << int(Qt::Key_F1) << false << 112;
        QTest::newRow("F12") << int(Qt::Key_F12) << false << 123;
        QTest::newRow("num lock") << int(Qt::Key_NumLock) << false << 144;
        QTest::newRow("accented letter is held") << int(Qt::Key_Ccedilla) << false << 0;
    }
    void codigoTecla()
    {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(int, code);
        const QKeyEvent event(QEvent::KeyPress, key, keypad ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(CodigoTecla(event), code);
    }

    void limitadorOnALineEdit_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("typing past the limit") << "" << false << "123456789AB" << "1234567B";
        QTest::newRow("full box keeps the first 7") << "12345678" << false << "X" << "1234567X";
        QTest::newRow("selection replaced") << "12345678" << true << "ab" << "ab";
        QTest::newRow("within the limit") << "abc" << false << "de" << "abcde";
    }
    void limitadorOnALineEdit()
    {
        QFETCH(QString, initial);
        QFETCH(bool, selectAll);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QLineEdit box;
        new LimitadorTexto(&box, 8);
        box.setText(initial);
        box.setCursorPosition(int(initial.size()));
        if (selectAll)
            box.selectAll();
        QTest::keyClicks(&box, typed);
        QCOMPARE(box.text(), after);
        QVERIFY(box.text().size() <= 8);
    }

    void backspaceOnAFullLineEdit()
    {
        QLineEdit box;
        new LimitadorTexto(&box, 4);
        box.setText(QStringLiteral("abcdef"));
        box.setCursorPosition(6);
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.text(), QStringLiteral("abcde"));
        // Moving the caret never cuts.
        QTest::keyClick(&box, Qt::Key_Home);
        QCOMPARE(box.text(), QStringLiteral("abcde"));
        QCOMPARE(box.cursorPosition(), 0);
        // A letter cuts to 3 and puts the caret at the end before it goes in.
        QTest::keyClick(&box, Qt::Key_Z);
        QCOMPARE(box.text(), QStringLiteral("abcz"));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
