#pragma once

#include <QApplication>
#include <QWidget>

// The visible top-level window of type T (a dialog the code under test
// opened), or nullptr.
template <typename T>
T *shownDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}
