/*
 * Runs timers and delayed calls against a time kept in m_steady instead of the system clock.
 * Timers and callAfter() put events in one list; advance() and advanceUntil() let runNext() take
 * out the earliest and run it. The wall clock is derived, as m_wallAtZero plus m_steady, so both
 * move together.
 */
#include "core/virtualclock.h"

#include <QCoreApplication>

#include <algorithm>

class VirtualTimer final : public Timer
{
public:
    VirtualTimer(VirtualClock &clock, QObject *parent) : Timer(parent), m_clock(clock) {}
    // Events hold a plain pointer to the timer, so they must go before it does. The clock
    // therefore has to outlive its timers.
    ~VirtualTimer() override { m_clock.unschedule(this); }
    void tick() { fire(); }

protected:
    void rearm() override
    {
        // Removing the old tick first keeps a restarted timer from ticking twice.
        m_clock.unschedule(this);
        if (isRunning())
            m_clock.schedule(this);
    }

private:
    VirtualClock &m_clock;
};

VirtualClock::VirtualClock(const QDateTime &start) : m_wallAtZero(start) {}
VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const { return m_wallAtZero.addMSecs(m_steady); }
qint64 VirtualClock::steadyMs() const { return m_steady; }

std::unique_ptr<Timer> VirtualClock::createTimer(QObject *parent)
{
    return std::make_unique<VirtualTimer>(*this, parent);
}

void VirtualClock::callAfter(int ms, QObject *context, std::function<void()> fn)
{
    m_events.push_back({m_steady + std::max(ms, 0), m_seq++, nullptr, std::move(fn), QPointer<QObject>(context),
                        context != nullptr});
}

void VirtualClock::schedule(VirtualTimer *t)
{
    m_events.push_back({m_steady + t->interval(), m_seq++, t, {}, {}, false});
}

void VirtualClock::unschedule(VirtualTimer *t)
{
    std::erase_if(m_events, [t](const Event &e) { return e.timer == t; });
}

bool VirtualClock::runNext(qint64 limit)
{
    if (m_events.empty())
        return false;
    auto it = std::min_element(m_events.begin(), m_events.end(), [](const Event &a, const Event &b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (it->due > limit)
        return false;
    // The event is moved out and erased before it runs, because its code may add or remove events
    // and so invalidate the iterator.
    Event e = std::move(*it);
    m_events.erase(it);
    m_steady = std::max(m_steady, e.due);
    if (e.timer) {
        schedule(e.timer); // the next tick, before this one runs (it may stop the timer)
        e.timer->tick();
    } else if (!e.hasContext || e.guard) {
        e.fn();
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return true;
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_steady + std::max<qint64>(ms, 0);
    while (runNext(target)) {
    }
    m_steady = target;
}

bool VirtualClock::advanceUntil(const std::function<bool()> &pred, qint64 ms)
{
    const qint64 target = m_steady + std::max<qint64>(ms, 0);
    if (pred())
        return true;
    while (runNext(target)) {
        if (pred())
            return true;
    }
    m_steady = target;
    return pred();
}

// With m_steady at 5000 and 12:00:00 asked for, the zero point becomes 11:59:55, and now() gives
// 12:00:00.
void VirtualClock::setNow(const QDateTime &when) { m_wallAtZero = when.addMSecs(-m_steady); }

qint64 VirtualClock::nextDueIn() const
{
    qint64 best = -1;
    for (const Event &e : m_events)
        if (best < 0 || e.due - m_steady < best)
            best = e.due - m_steady;
    return best;
}
