#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class Clock;

// A program timer as the windows of the program use them: it fires every
// interval while enabled; an interval of 0 keeps it from firing. Setting the
// interval or enabling it starts the count again from zero.
class Timer : public QObject
{
    Q_OBJECT

public:
    ~Timer() override;

    void setInterval(int ms);
    int interval() const;
    void setEnabled(bool on);
    bool isEnabled() const;
    // Enabled with an interval above zero: the timer will fire.
    bool isRunning() const;
    // A single-shot timer disables itself when it fires.
    void setSingleShot(bool on);
    bool isSingleShot() const;

    // Shorthands: enable (with a new interval), disable.
    void start(int ms);
    void start();
    void stop();

Q_SIGNALS:
    void timeout();

protected:
    explicit Timer(QObject *parent);
    // Called whenever the interval or the enabled state changes.
    virtual void rearm() = 0;
    void fire();

private:
    int m_interval = 0;
    bool m_enabled = false;
    bool m_singleShot = false;
};

// The one source of time of the program: the date and time, a steady clock
// that never jumps, the waits and the program's timers. The program runs on
// SystemClock; tests run on VirtualClock and move time on by hand.
class Clock
{
public:
    virtual ~Clock();

    // Local date and time.
    virtual QDateTime now() const = 0;
    // Milliseconds on a steady clock (no jumps at midnight or clock changes).
    virtual qint64 steadyMs() const = 0;
    // A new program timer, disabled, interval 0.
    virtual std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) = 0;
    // Calls fn once, ms milliseconds from now, unless context is gone by then.
    virtual void callAfter(int ms, QObject *context, std::function<void()> fn) = 0;

    // The awaitable behind Espera: resumes the awaiting coroutine after ms
    // milliseconds, from the event loop, so every other event is handled
    // meanwhile. A wait whose context object is destroyed never resumes.
    class Wait
    {
    public:
        Wait(Clock &clock, int ms, QObject *context) : m_clock(clock), m_ms(ms), m_context(context) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}

    private:
        Clock &m_clock;
        int m_ms;
        QObject *m_context;
    };
    Wait wait(int ms, QObject *context = nullptr) { return Wait(*this, ms, context); }
};

// Espera(ms): the program's one wait. Awaited, never a nested event loop.
inline Clock::Wait Espera(Clock &clock, int ms, QObject *context = nullptr)
{
    return clock.wait(ms, context);
}

class SystemClock final : public Clock
{
public:
    SystemClock();
    QDateTime now() const override;
    qint64 steadyMs() const override;
    std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) override;
    void callAfter(int ms, QObject *context, std::function<void()> fn) override;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
