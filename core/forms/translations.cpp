#include "core/forms/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator *installQtTranslations(const QString &folder)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto *translator = new QTranslator(app);
    // "qtbase" holds the widgets' texts; "qt" is the catalogue that names it
    // with the other modules' where the system ships it that way.
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    const QString sep = QStringLiteral("_");
    if ((translator->load(brasil, QStringLiteral("qtbase"), sep, dir) || translator->load(brasil, QStringLiteral("qt"), sep, dir))
        && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}
