/*
 * Checks that coroutine waits, timers and wall-clock time stay in step on a VirtualClock, whose
 * time a test moves by calling advance(). The helper coroutines append to a shared log, so one
 * list comparison proves both the order of the resumes and the time seen at each. The last test
 * runs a SystemClock in real time instead and needs the event loop to turn.
 */
#include "core/clock.h"
#include "core/virtualclock.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A QCoro task runs at once up to its first suspension, so the start entry is logged before the
// caller goes on, and dropping the returned task does not cancel it. The name is taken by value
// because it must live on in the suspended coroutine; clock and log must outlive the wait.
QCoro::Task<> waitThenLog(Clock &clock, int ms, QString name, QStringList *log)
{
    log->append(name + QStringLiteral(" start"));
    co_await Espera(clock, ms);
    log->append(QStringLiteral("%1 end %2").arg(name).arg(clock.steadyMs()));
}

QCoro::Task<> nested(Clock &clock, QStringList *log)
{
    co_await Espera(clock, 100);
    log->append(QStringLiteral("outer after first %1").arg(clock.steadyMs()));
    co_await waitThenLog(clock, 300, QStringLiteral("inner"), log);
    log->append(QStringLiteral("outer end %1").arg(clock.steadyMs()));
}

QCoro::Task<> realWait(Clock &clock, int ms, bool *done)
{
    co_await Espera(clock, ms);
    *done = true;
}

} // namespace

class TestClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitsResumeInDeadlineOrder()
    {
        VirtualClock clock;
        QStringList log;
        waitThenLog(clock, 500, QStringLiteral("a"), &log);
        waitThenLog(clock, 200, QStringLiteral("b"), &log);
        waitThenLog(clock, 500, QStringLiteral("c"), &log);
        // 499 ms passes the 200 ms deadline but stops one short of 500, so a and c must still be
        // waiting.
        clock.advance(499);
        QCOMPARE(log, (QStringList{"a start", "b start", "c start", "b end 200"}));
        clock.advance(1);
        QCOMPARE(log.mid(4), (QStringList{"a end 500", "c end 500"}));
    }

    void nestedWaitsKeepTheirTime()
    {
        VirtualClock clock;
        QStringList log;
        nested(clock, &log);
        clock.advance(1000);
        // The inner wait starts at 100 and ends at 100 + 300 = 400, not at 1000, although time
        // moved in a single step.
        QCOMPARE(log, (QStringList{"outer after first 100", "inner start", "inner end 400", "outer end 400"}));
    }

    void timersFireWhileAWaitRuns()
    {
        VirtualClock clock;
        auto t = clock.createTimer();
        int ticks = 0;
        connect(t.get(), &Timer::timeout, this, [&] { ++ticks; });
        t->start(300);
        QStringList log;
        waitThenLog(clock, 1000, QStringLiteral("w"), &log);
        clock.advance(1000);
        QCOMPARE(ticks, 3);
        QCOMPARE(log.last(), QStringLiteral("w end 1000"));
    }

    void timerIntervalZeroAndRestart()
    {
        VirtualClock clock;
        auto t = clock.createTimer();
        int ticks = 0;
        connect(t.get(), &Timer::timeout, this, [&] { ++ticks; });
        t->setEnabled(true); // interval 0: never fires
        clock.advance(5000);
        QCOMPARE(ticks, 0);
        t->setInterval(1000);
        clock.advance(900);
        t->setInterval(1000); // setting the interval starts the count again
        clock.advance(900);
        QCOMPARE(ticks, 0);
        // 900 + 100 makes 1000 ms since the interval was set again, so the first tick falls due
        // here.
        clock.advance(100);
        QCOMPARE(ticks, 1);
        t->stop();
        clock.advance(5000);
        QCOMPARE(ticks, 1);
    }

    void singleShotAndStopInsideTick()
    {
        VirtualClock clock;
        auto once = clock.createTimer();
        once->setSingleShot(true);
        int a = 0;
        connect(once.get(), &Timer::timeout, this, [&] { ++a; });
        once->start(100);
        auto self = clock.createTimer();
        int b = 0;
        // Stopping from inside the handler must hold at once: the second tick comes at 200 ms, and
        // without the stop there would be ten.
        connect(self.get(), &Timer::timeout, this, [&] { if (++b == 2) self->stop(); });
        self->start(100);
        clock.advance(1000);
        QCOMPARE(a, 1);
        QCOMPARE(b, 2);
        QVERIFY(!once->isEnabled());
    }

    void wallClockFollowsSteadyClock()
    {
        VirtualClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
        clock.advance(1500);
        QCOMPARE(clock.now(), QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 500)));
        clock.setNow(QDateTime(QDate(2025, 3, 2), QTime(10, 7)));
        QCOMPARE(clock.steadyMs(), 1500);
        clock.advance(60000);
        QCOMPARE(clock.now(), QDateTime(QDate(2025, 3, 2), QTime(10, 8)));
    }

    void waitWithDestroyedContextNeverResumes()
    {
        VirtualClock clock;
        bool called = false;
        auto *ctx = new QObject;
        clock.callAfter(100, ctx, [&] { called = true; });
        delete ctx;
        clock.advance(200);
        QVERIFY(!called);
    }

    void systemWaitIsNeverShort()
    {
        SystemClock clock;
        bool done = false;
        QElapsedTimer t;
        t.start();
        realWait(clock, 120, &done);
        // realWait returned at its first suspension, and no events have been handled since.
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QVERIFY2(t.elapsed() >= 120, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
