/*
 * Tests helpers for windows: placing a window on the screen by a numeric code, turning key events
 * into numeric key codes, and limiting the length of the text in a line edit. The limiter gets
 * most of the attention, because text can arrive by typing, input method, clipboard, menu or drop,
 * while copying, moving the caret and changing focus must leave the text alone. The tests attach
 * it to a real QLineEdit, send the events a user would cause, and compare the text afterwards.
 * Text set by the program may exceed the limit, and the tests rely on that to set up overfull
 * boxes.
 */
#include "core/forms/window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QWidget>

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Codes 1 to 9 run row by row from the top left: the row is (code - 1) / 3 and the column
    // (code - 1) % 3. Code 6 gives 5 / 3 = 1 and 5 % 3 = 2, the right end of the middle row. Other
    // codes, including 0 and negative ones, centre the window.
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
        // With these sizes the room left over may be odd, so the expected middle also fixes the
        // rounding. On an area 1000 wide, 799 remains and the middle is at 399.
        window.resize(201, 101);
        // Moved away first, so that a call that does nothing fails.
        window.move(13, 17);
        PosicionaJanela(&window, code);
        const QRect area = window.screen()->availableGeometry();
        // The room left on each axis once the window is in place: horizontal first, then vertical.
        const int free[2] = {area.width() - 201, area.height() - 101};
        // The first index is the place along the axis (start, middle or end), the second the axis.
        // The column picks the horizontal offset and the row the vertical one.
        const int along[3][2] = {{0, 0}, {free[0] / 2, free[1] / 2}, {free[0], free[1]}};
        // The offsets count from the corner of the available area, which need not be 0,0: a panel
        // or a second screen can shift it.
        QCOMPARE(window.pos(), area.topLeft() + QPoint(along[column][0], along[row][1]));
        QCOMPARE(window.size(), QSize(201, 101));
    }

    // The expected codes are those of Windows virtual keys, not Qt's. Letters and digits equal
    // their ASCII codes, keypad digits start at 96, so 7 gives 103, and function keys start at
    // 112, so F12 gives 112 + 11 = 123.
    void codigoTecla_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("code");
        QTest::newRow("letter") << int(Qt::Key_Q) << false << 81;
        QTest::newRow("digit") << int(Qt::Key_7) << false << 55;
        // Qt reports the same key for both sevens; only the keypad modifier separates 103 from 55.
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
        // A key without a code of its own gives 0.
        QTest::newRow("accented letter is held") << int(Qt::Key_Ccedilla) << false << 0;
    }
    void codigoTecla()
    {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(int, code);
        // The event is built by hand and passed straight to the function, so no window or focus is
        // involved.
        const QKeyEvent event(QEvent::KeyPress, key, keypad ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(CodigoTecla(event), code);
    }

    void limitadorOnALineEdit_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        // Once the box holds 8 characters, each further one replaces the last: 9 turns 12345678
        // into 12345679, then A and B take that place in turn, leaving 1234567B.
        QTest::newRow("typing past the limit") << "" << false << "123456789AB" << "1234567B";
        QTest::newRow("full box keeps the first 7") << "12345678" << false << "X" << "1234567X";
        // The first letter replaces the selection as in a plain box, so the old text must not be
        // cut to 7 and kept. The second letter then finds plenty of room.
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
        // Sends one key event per character, so the limit is applied afresh for each of them.
        QTest::keyClicks(&box, typed);
        QCOMPARE(box.text(), after);
        QVERIFY(box.text().size() <= 8);
    }

    void backspaceOnAFullLineEdit()
    {
        QLineEdit box;
        new LimitadorTexto(&box, 4);
        // Six characters with a limit of 4: the text is set by the program and stays whole.
        box.setText(QStringLiteral("abcdef"));
        box.setCursorPosition(6);
        // Backspace removes one character as usual. Cutting to the limit first would leave far
        // less than abcde.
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

    // Tab and Backtab move the focus: the box left keeps its whole text, and
    // so does a box entered by Tab, whose text is then selected.
    void tabbingThroughBoxesKeepsTheirText()
    {
        QWidget window;
        auto *first = new QLineEdit(QStringLiteral("12345678"), &window);
        auto *second = new QLineEdit(QStringLiteral("abcdefgh"), &window);
        // Placed below the first box so that the two do not overlap.
        second->move(0, 40);
        new LimitadorTexto(first, 8);
        new LimitadorTexto(second, 8);
        window.show();
        // Focus moves between boxes only in an active window, so the test waits for activation
        // before it sends Tab.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        // Focus can change a little after the call, so this checks repeatedly for a while and does
        // not fail at once.
        QTRY_VERIFY(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Tab);
        QTRY_VERIFY(second->hasFocus());
        // The selection matters for the next step: Backtab arrives while the whole text is
        // selected, and a limiter that took it for typing could delete that text.
        QVERIFY(second->hasSelectedText());
        QTest::keyClick(second, Qt::Key_Backtab);
        QTRY_VERIFY(first->hasFocus());
        QCOMPARE(first->text(), QStringLiteral("12345678"));
        QCOMPARE(second->text(), QStringLiteral("abcdefgh"));
    }

    // Selecting all and copying change nothing: a full box keeps its last
    // character and a copied selection stays in the box.
    void selectAllAndCopyKeepTheText()
    {
        QLineEdit box;
        new LimitadorTexto(&box, 8);
        box.setText(QStringLiteral("12345678"));
        // The key is a letter, but with Ctrl held it is a command. Taken for typing, it would cut
        // the full box to 1234567 before selecting.
        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(box.text(), QStringLiteral("12345678"));
        QCOMPARE(box.selectedText(), QStringLiteral("12345678"));
        // Emptied first, so the text found below can only come from this copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(box.text(), QStringLiteral("12345678"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12345678"));
    }

    // A dead key and a letter arrive as one input-method commit: held to
    // the limit like a typed character.
    void inputMethodCommitIsHeld_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("after");
        // A full box gives up its last character for the new one, as in typing: 12345678 becomes
        // 1234567, then ã is added.
        QTest::newRow("accent on a full box") << "12345678" << false << "ã" << "1234567ã";
        QTest::newRow("accent within the limit") << "abc" << false << "é" << "abcé";
        // Six of 8 places are taken, so the first two characters of the commit go in and the third
        // is dropped.
        QTest::newRow("long commit gets the room left") << "123456" << false << "çãé" << "123456çã";
        QTest::newRow("accent over a selection") << "12345678" << true << "ç" << "ç";
    }
    void inputMethodCommitIsHeld()
    {
        QFETCH(QString, initial);
        QFETCH(bool, selectAll);
        QFETCH(QString, commit);
        QFETCH(QString, after);
        QLineEdit box;
        new LimitadorTexto(&box, 8);
        box.setText(initial);
        box.setCursorPosition(int(initial.size()));
        if (selectAll)
            box.selectAll();
        // Composed text reaches the box as this event and not as a key press, so a limiter
        // watching only keys would let it through.
        QInputMethodEvent event;
        event.setCommitString(commit);
        QApplication::sendEvent(&box, &event);
        QCOMPARE(box.text(), after);
    }

    // Pasted and dropped text goes in as far as the limit leaves room; text
    // set by the program is never cut, and a paste into it adds nothing.
    void pasteIsHeldToTheLimit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        // Six characters leave room for two, so ab goes in and cdef is dropped.
        QTest::newRow("ctrl+v") << "ctrl+v" << "123456" << "abcdef" << "123456ab";
        // Ctrl+V on a full box first gives up the last character, as typing does, and x takes the
        // single place this frees.
        QTest::newRow("ctrl+v on a full box") << "ctrl+v" << "12345678" << "xy" << "1234567x";
        QTest::newRow("shift+insert") << "shift+insert" << "123456" << "abcdef" << "123456ab";
        // Unlike Ctrl+V, Shift+Insert does not free a place, so a full box stays as it was. The
        // two rows fix this difference; treating both shortcuts alike would break one of them.
        QTest::newRow("shift+insert on a full box") << "shift+insert" << "12345678" << "xy" << "12345678";
        QTest::newRow("context menu") << "menu" << "123456" << "abcdef" << "123456ab";
        QTest::newRow("drop") << "drop" << "123456" << "abcdef" << "123456ab";
        QTest::newRow("long text set by the program") << "shift+insert" << "1234567890" << "x" << "1234567890";
        QTest::newRow("within the limit") << "ctrl+v" << "abc" << "de" << "abcde";
    }
    void pasteIsHeldToTheLimit()
    {
        QFETCH(QString, how);
        QFETCH(QString, initial);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        QLineEdit box;
        new LimitadorTexto(&box, 8);
        box.resize(200, 30);
        // The box has to be on screen before a context menu can open over it and a drop can be
        // aimed at it.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setText(initial);
        // Checked before the paste, so that a cut made by setText is not mistaken for an effect of
        // the paste.
        QCOMPARE(box.text(), initial);
        box.setCursorPosition(int(initial.size()));
        QGuiApplication::clipboard()->setText(pasted);
        if (how == QLatin1String("ctrl+v")) {
            QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        } else if (how == QLatin1String("shift+insert")) {
            QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
        } else if (how == QLatin1String("menu")) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&box, &event);
            QMenu *menu = nullptr;
            // The menu may appear only after events have run, so this keeps asking until one is
            // visible. The inner parentheses mark the assignment as intended; its result is the
            // condition.
            QTRY_VERIFY((menu = openMenu()));
            QAction *paste = nullptr;
            for (QAction *a : menu->actions())
                if (a->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste")))
                    paste = a;
            QVERIFY(paste);
            paste->trigger();
            // Closed so that openMenu cannot find this menu again in a later row.
            menu->close();
        } else {
            QMimeData data;
            data.setText(pasted);
            // A drop inserts where the pointer is. Near the right edge, at 198 of 200 pixels, that
            // is beyond the short text, so the insertion point is its end.
            const QPoint end(box.width() - 2, 5);
            // A real drag enters the widget before it drops, so both events are sent in that
            // order. They are handled at once, while the data on the stack still exists.
            QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &enter);
            QDropEvent event(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &event);
        }
        QCOMPARE(box.text(), after);
    }

private:
    static QMenu *openMenu()
    {
        // Popup menus are top-level widgets, so they are searched for there. Hidden menus are
        // skipped, since a closed one may still exist, and null means that none is open yet.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                return m;
        return nullptr;
    }
};

// Widgets, clipboard and focus need a full QApplication, so this test requires a display or a Qt
// platform plugin that stands in for one.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
