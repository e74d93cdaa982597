#pragma once

#include <QString>

class QTranslator;

// Loads Qt's own Brazilian Portuguese texts (standard buttons "Sim", "Não",
// "Cancelar", the file dialogs, the line edits' menu) into the running
// application, from folder or, when empty, from Qt's translations folder.
// Returns the installed translator (owned by the application), or null when
// the translations are not there: Qt's texts then stay in English.
QTranslator *installQtTranslations(const QString &folder = {});
