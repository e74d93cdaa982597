#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs the event loop until pred holds (checked every 2 ms) or ms pass;
// whether pred holds at the end. Benchmarks only: the program never waits
// in a nested loop.
inline bool waitFor(const std::function<bool()> &pred, int ms)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QElapsedTimer t;
    t.start();
    QObject::connect(&check, &QTimer::timeout, &loop, [&]() {
        if (pred() || t.elapsed() > ms)
            loop.quit();
    });
    check.start(2);
    loop.exec();
    return pred();
}
