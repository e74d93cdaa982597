/*
 * Shows that installing Qt's Portuguese translations changes the captions of standard message box
 * buttons, and that a folder without them leaves the captions in English. Captions are read from a
 * newly built box each time, after the translator has been installed or removed.
 */
#include "core/forms/translations.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

// Qt's own texts (standard buttons) in Portuguese.
class TestTranslations : public QObject
{
    Q_OBJECT

    static QString caption(QMessageBox::StandardButton which)
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The text holds an ampersand marking the shortcut letter, whose place can vary with the
        // language or style, so it is dropped before comparing.
        return box.button(which)->text().remove(QLatin1Char('&'));
    }

private Q_SLOTS:
    // Missing translations leave Qt's texts in English, and nothing else.
    void missingTranslationsKeepEnglish()
    {
        QTemporaryDir empty;
        // A null result is how the caller learns that nothing was installed.
        QCOMPARE(installQtTranslations(empty.path()), nullptr);
        QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("Yes"));
    }

    void questionBoxSaysSimAndNao()
    {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFileInfo::exists(dir + QStringLiteral("/qtbase_pt_BR.qm")))
            QSKIP("Qt's Portuguese translations are not installed (Debian: qt6-translations-l10n)");
        QTranslator *translator = installQtTranslations();
        QVERIFY(translator);
        QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("Sim"));
        QCOMPARE(caption(QMessageBox::No), QStringLiteral("Não"));
        // Translators act on the whole application, so this one is taken out before it is deleted.
        // Left in, it would make the English check below fail.
        QCoreApplication::removeTranslator(translator);
        delete translator;
        QCOMPARE(caption(QMessageBox::Yes), QStringLiteral("Yes"));
    }
};

// Message boxes are widgets, so a full QApplication is needed.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
