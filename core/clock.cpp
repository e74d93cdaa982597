/*
 * Provides timers and delayed calls behind an interface, so that users need not depend on the
 * system clock directly. Timer keeps the interval, enabled and single-shot state and calls rearm()
 * after changes that affect running; the system version mirrors that state in a QTimer and sends
 * its ticks back through fire(). Delayed calls, including the resumption of awaiting coroutines,
 * go through callAfter and are measured on a steady clock.
 */
#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

Timer::Timer(QObject *parent) : QObject(parent) {}
Timer::~Timer() = default;

void Timer::setInterval(int ms)
{
    m_interval = ms < 0 ? 0 : ms;
    rearm();
}

int Timer::interval() const { return m_interval; }

void Timer::setEnabled(bool on)
{
    m_enabled = on;
    rearm();
}

bool Timer::isEnabled() const { return m_enabled; }
// An enabled timer with interval 0 does not run; it starts once a positive interval is set.
bool Timer::isRunning() const { return m_enabled && m_interval > 0; }
void Timer::setSingleShot(bool on) { m_singleShot = on; }
bool Timer::isSingleShot() const { return m_singleShot; }

void Timer::start(int ms)
{
    m_interval = ms < 0 ? 0 : ms;
    m_enabled = true;
    rearm();
}

void Timer::start() { setEnabled(true); }
void Timer::stop() { setEnabled(false); }

// A tick that arrives after the timer was stopped is dropped. A single-shot timer is disabled
// before the signal goes out, so a slot may call start() again without having it undone.
void Timer::fire()
{
    if (!isRunning())
        return;
    if (m_singleShot) {
        m_enabled = false;
        rearm();
    }
    Q_EMIT timeout();
}

Clock::~Clock() = default;

void Clock::Wait::await_suspend(std::coroutine_handle<> h)
{
    m_clock.callAfter(m_ms, m_context, [h]() { h.resume(); });
}

namespace {

class SystemTimer final : public Timer
{
public:
    explicit SystemTimer(QObject *parent) : Timer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() { fire(); });
    }

protected:
    void rearm() override
    {
        // QTimer::start on a running timer begins the full interval anew, so setting even the same
        // interval postpones the next tick.
        if (isRunning())
            m_timer.start(interval());
        else
            m_timer.stop();
    }

private:
    QTimer m_timer;
};

} // namespace

struct SystemClock::Impl
{
    // Shared with pending waits, which can therefore still read it after the clock object is gone.
    std::shared_ptr<QElapsedTimer> steady = std::make_shared<QElapsedTimer>();
};

SystemClock::SystemClock() : d(std::make_shared<Impl>())
{
    d->steady->start();
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }
qint64 SystemClock::steadyMs() const { return d->steady->elapsed(); }

std::unique_ptr<Timer> SystemClock::createTimer(QObject *parent)
{
    return std::make_unique<SystemTimer>(parent);
}

namespace {

// Waits are measured on the steady clock and may end later than asked, never
// earlier: a timer that fires early is armed again for the remainder.
void armWait(std::shared_ptr<QElapsedTimer> steady, qint64 due, QPointer<QObject> guard, bool hasContext,
             std::function<void()> fn)
{
    const qint64 left = due - steady->elapsed();
    QTimer::singleShot(int(left > 0 ? left : 0), Qt::PreciseTimer, QCoreApplication::instance(),
                       [steady, due, guard, hasContext, fn]() {
                           // hasContext tells a context that has since been destroyed, whose call
                           // is dropped, from a call made without one.
                           if (hasContext && !guard)
                               return;
                           // With due at 500 and a tick at 499, the wait is armed again for 1 ms.
                           if (due - steady->elapsed() > 0) {
                               armWait(steady, due, guard, hasContext, fn);
                               return;
                           }
                           fn();
                       });
}

} // namespace

void SystemClock::callAfter(int ms, QObject *context, std::function<void()> fn)
{
    // The due time is fixed once, so arming again does not lengthen the wait. A negative delay
    // counts as 0, but the call still comes from the event loop and not from here.
    const qint64 due = d->steady->elapsed() + (ms < 0 ? 0 : ms);
    armWait(d->steady, due, QPointer<QObject>(context), context != nullptr, std::move(fn));
}
