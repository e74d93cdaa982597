#pragma once

#include "core/clock.h"

#include <vector>

// A clock whose time moves only when told. advance() fires the due timers
// and resumes the due waits in deadline order (ties in the order they were
// armed), setting the time to each deadline before it fires, so the code
// under test sees exactly the instants it would see on the real clock.
class VirtualClock final : public Clock
{
public:
    explicit VirtualClock(const QDateTime &start = QDateTime(QDate(2024, 1, 10), QTime(10, 0, 0)));
    ~VirtualClock() override;

    QDateTime now() const override;
    qint64 steadyMs() const override;
    std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) override;
    void callAfter(int ms, QObject *context, std::function<void()> fn) override;

    // Moves time on by ms, firing everything due on the way.
    void advance(qint64 ms);
    // Moves time on until pred() holds (checked after every event) or ms
    // have passed; returns pred().
    bool advanceUntil(const std::function<bool()> &pred, qint64 ms);
    // Sets the wall-clock date and time; the steady clock does not move.
    void setNow(const QDateTime &when);
    // Time until the next due event, or -1 when nothing is armed.
    qint64 nextDueIn() const;

private:
    friend class VirtualTimer;
    struct Event
    {
        qint64 due;
        quint64 seq;
        class VirtualTimer *timer; // a timer's tick, or
        std::function<void()> fn;  // a one-off call
        QPointer<QObject> guard;
        bool hasContext;
    };
    void schedule(VirtualTimer *t);
    void unschedule(VirtualTimer *t);
    bool runNext(qint64 limit);

    qint64 m_steady = 0;
    QDateTime m_wallAtZero;
    quint64 m_seq = 0;
    std::vector<Event> m_events;
};
