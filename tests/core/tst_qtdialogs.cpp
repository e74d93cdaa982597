// The Qt side of the dialogs service: the keys an operator presses on a
// question box.

#include "core/forms/qtdialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestQtDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A question whose "Sim" cannot be undone has "Não" as its default:
    // Enter at once answers no.
    void defaultNoAnswersNoOnEnter_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void defaultNoAnswersNoOnEnter()
    {
        QFETCH(int, key);
        QtDialogs dialogs;
        bool seen = false;
        QTimer::singleShot(0, [&]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key(key));
        });
        QCOMPARE(dialogs.message(QStringLiteral("Remover?"), Dialogs::Buttons::YesNoDefaultNo,
                                 Dialogs::Icon::Exclamation, QStringLiteral("Veltrix")),
                 Dialogs::Answer::No);
        QVERIFY(seen);
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
