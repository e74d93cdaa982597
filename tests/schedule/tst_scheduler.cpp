/*
 * Drives ScanScheduler with a virtual clock, a temporary database and a recording link, and checks
 * when readings are announced and queued. A case builds a Rig, opens and fills its database
 * through makeDb, and only then calls start, because the scheduler works on that database. It then
 * asks the scheduler for a time directly, or advances the clock so that timer ticks run the steps.
 * Results are read back from the link's log, ProximaVarredura, the status panels and the timer
 * interval. The skipped-hour cases also swap the time zone of the process while they run.
 */
#include "schedule/scheduler.h"

#include "core/database.h"
#include "core/station.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "support/heldlock.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <time.h>

namespace {

// The local time zone of the process, for one test.
class LocalZone
{
public:
    // The flag is kept apart from the value so that the destructor can tell an unset TZ from an
    // empty one. Both are read here, before the body overwrites the variable.
    explicit LocalZone(const char *tz) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        // Makes the C library read the new TZ; without it, conversions could go on in the zone it
        // had read before.
        tzset();
    }
    // Runs also when a test macro returns early from the function, so a failed or skipped case
    // does not pass its zone on to the next.
    ~LocalZone()
    {
        // Putting back an empty TZ where none was set would select UTC instead of the system's
        // zone, hence the separate removal.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// The cycle as the scheduler sees it. Requests are recorded with the minute
// they were queued at; with keep off the cycle takes them at once, so the
// queue is free for the next step.
class FakeLink final : public ScanLink
{
public:
    // Keeps only a reference, so the clock has to outlive the link; Rig sees to that by declaring
    // the clock first.
    explicit FakeLink(Clock &clock) : m_clock(clock) {}
    int queueCount() const override { return int(queue.size()); }
    bool cycleBusy() const override { return busy; }
    bool linhaOcupada() const override { return lineBusy; }
    // Every request goes to the log, repeated ones too, while the queue takes a text once and only
    // with keep on. The position is ignored, so these tests check the order of the calls and not
    // the place asked for.
    void EnfileiraPedido(const QString &text, int position) override
    {
        // The prefix is six characters long, as in "10:10 "; the tests cut the entries at that
        // offset.
        log.append(m_clock.now().toString(QStringLiteral("HH:mm ")) + text);
        if (keep && !queue.contains(text))
            queue.append(text);
    }
    void MostraInfo(const QString &text) override { infos.append(text); }

    // Tests may also fill this directly, to make the cycle look occupied before the first step.
    QStringList queue;
    QStringList log;
    QStringList infos;
    // Nothing here takes entries out again, so with keep on the queue count stays above zero after
    // the first request.
    bool keep = false;
    bool busy = false;
    bool lineBusy = false;

private:
    Clock &m_clock;
};

// The request of a periodic controller ends in 15 commas and that of a defined-hours one in 14.
// This single comma lets a plain string comparison tell which branch of the scheduler made the
// request.
QString periodic(int no) { return QStringLiteral("2,0,%1").arg(no) + QString(15, QLatin1Char(',')); }
QString defined(int no) { return QStringLiteral("2,0,%1").arg(no) + QString(14, QLatin1Char(',')); }

// Gives local time in the zone in force at the call, which matters to the cases that change the
// zone later.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

} // namespace

// The scheduler on a virtual clock, its own configuration database, and
// the scan timer started at its designed 1000 ms.
struct Rig
{
    // The link and the timer are both made from the clock, so it has to be constructed before
    // them.
    explicit Rig(const QDateTime &now) : clock(now), link(clock), timer2(clock.createTimer()) {}
    // Kept apart from the constructor so that a test can fill the tables and set the link flags
    // before the scheduler exists.
    void start()
    {
        scheduler = std::make_unique<ScanScheduler>(clock, db, panels, link, *timer2);
        // The first step comes one second after the rig's start time. A test that needs a step at
        // 10:30:00 therefore starts at 10:29:59.
        timer2->start(1000);
    }
    // The order of the members matters: they are destroyed from the last to the first, so the
    // scheduler goes before the timer, link, panels, database and clock it was given.
    VirtualClock clock;
    Database db;
    StatusPanels panels;
    FakeLink link;
    // Owned here; the scheduler receives only a reference.
    std::unique_ptr<Timer> timer2;
    std::unique_ptr<ScanScheduler> scheduler;
};

// A schedule row of the fixture: "Tipo;Periodo;DomSegTerQuaQuiSexSab;hours",
// e.g. "1;1;1111111;" or "2;0;0111110;08:00 18:00" (an empty Periodo is
// Null). Controllers are numbered from 1 in row order.
using Rows = QStringList;

// All cases share one temporary folder, but each works on its own database file and its own Rig,
// so their order does not matter.
class TestScheduler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised at every makeDb call, giving vtrg1.db, vtrg2.db and so on, so no case finds the rows
    // of another.
    int m_n = 0;

    // Creates the schema and inserts the rows, returning false at the first failure, which callers
    // check with QVERIFY. A first row "2;0;0111110;08:00 18:00" becomes controller 1 with Tipo 2,
    // Periodo 0, Seg to Sex set to 1, Dom and Sab to 0, and two VarrDef records.
    bool makeDb(Database &db, const Rows &rows)
    {
        if (!db.open(m_dir.filePath(QStringLiteral("vtrg%1.db").arg(++m_n)), true)
            || !db.execScript(Station::schema(QStringLiteral("vtrg"))))
            return false;
        int no = 0;
        for (const QString &row : rows) {
            const QStringList f = row.split(QLatin1Char(';'));
            ++no;
            // An empty Periodo is bound as Null and not as 0, because 0 is a real code, that of a
            // reading every minute.
            QVariantList v{no, f[0].toInt(), f[1].isEmpty() ? QVariant() : QVariant(f[1].toInt())};
            // One digit for each weekday, Sunday first, in the order of the columns in the INSERT
            // below.
            for (int i = 0; i < 7; ++i)
                v.append(f[2].mid(i, 1).toInt());
            if (!db.exec(QStringLiteral("INSERT INTO \"Varredura\" (\"NoQDV\", \"Tipo\", \"Periodo\", \"Dom\", \"Seg\", "
                                        "\"Ter\", \"Qua\", \"Qui\", \"Sex\", \"Sab\") VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         v))
                return false;
            // The hours are stored whatever the Tipo, so a test can give hours to a periodic
            // controller and check that they are not used. An empty field yields no records.
            for (const QString &h : f.value(3).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!db.exec(QStringLiteral("INSERT INTO \"VarrDef\" (\"NoQDV\", \"Hora\") VALUES (?, ?)"), {no, h}))
                    return false;
        }
        return true;
    }

private Q_SLOTS:
    // When this fails, QtTest runs none of the cases, which could not create their databases
    // anyway.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void siglaDiaSemana_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("sigla");
        // 2024-01-07 is a Sunday.
        const char *names[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
        // Counts on from the Sunday: i = 1 gives Monday the 8th and "Seg", i = 6 Saturday the 13th
        // and "Sab".
        for (int i = 0; i < 7; ++i)
            QTest::addRow("%s", names[i]) << QDate(2024, 1, 7).addDays(i) << QString::fromLatin1(names[i]);
    }
    void siglaDiaSemana()
    {
        QFETCH(QDate, date);
        QFETCH(QString, sigla);
        QCOMPARE(ScanScheduler::SiglaDiaSemana(date), sigla);
    }

    // The expected time is the next multiple of the period counted from midnight. At 10:07 with 5
    // minutes, 607 minutes have passed, the next multiple is 610, and that is 10:10.
    void proximoHorarioPeriodico_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("next");
        QTest::newRow("10:07 every 5") << at(2024, 1, 10, 10, 7) << 5 << "10/01/2024 10:10";
        // The result has to be later than now, so a time already on a multiple moves on by a whole
        // period.
        QTest::newRow("exactly on a multiple") << at(2024, 1, 10, 10, 10) << 5 << "10/01/2024 10:15";
        // Seconds do not count: 10:09:59 is still in minute 10:09, and 10:10 is one second ahead.
        QTest::newRow("last second before") << at(2024, 1, 10, 10, 9, 59) << 5 << "10/01/2024 10:10";
        QTest::newRow("hourly on the hour") << at(2024, 1, 10, 10, 0) << 60 << "10/01/2024 11:00";
        QTest::newRow("every minute") << at(2024, 1, 10, 10, 7, 30) << 1 << "10/01/2024 10:08";
        // 23:50 is followed by the multiple 24:00, which has to come out as 00:00 with the date of
        // the next day.
        QTest::newRow("past midnight") << at(2024, 1, 10, 23, 50) << 15 << "11/01/2024 00:00";
        QTest::newRow("year end") << at(2024, 12, 31, 23, 59, 30) << 1 << "01/01/2025 00:00";
        QTest::newRow("leap day") << at(2024, 2, 28, 23, 45) << 30 << "29/02/2024 00:00";
    }
    void proximoHorarioPeriodico()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, period);
        QFETCH(QString, next);
        // Only the date is passed to the call below, so the time of day has to come from this
        // clock.
        Rig r(now);
        QVERIFY(makeDb(r.db, {}));
        r.start();
        QCOMPARE(r.scheduler->ProximoHorarioPeriodico(period, now.date()), next);
    }

    // The expected text is the earliest reading of all the rows that is later than now, on a day
    // its row allows, or an empty string when there is none.
    void calculaProximaLeitura_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("next");
        // 2024-01-07 Sunday, 01-08 Monday, 01-12 Friday.
        QTest::newRow("nothing scheduled") << at(2024, 1, 10, 10, 0) << Rows{"0;0;1111111;08:00"} << "";
        QTest::newRow("periodic 5 at 10:07") << at(2024, 1, 10, 10, 7) << Rows{"1;1;1111111;"} << "10/01/2024 10:10";
        // Codes 3 and 2 are 15 and 10 minutes: from 10:07 they lead to 10:15 and 10:10, and the
        // earlier one wins although its row comes second.
        QTest::newRow("earliest of two periods") << at(2024, 1, 10, 10, 7) << Rows{"1;3;1111111;", "1;2;1111111;"}
                                                 << "10/01/2024 10:10";
        // A day that is not allowed is passed over whole, and the first slot of the next allowed
        // day is its midnight.
        QTest::newRow("periodic Monday only, Sunday 22:00")
            << at(2024, 1, 7, 22, 0) << Rows{"1;1;0100000;"} << "08/01/2024 00:00";
        QTest::newRow("periodic Sunday only, Monday") << at(2024, 1, 8, 12, 0) << Rows{"1;1;1000000;"}
                                                      << "14/01/2024 00:00";
        QTest::newRow("hours Mon-Fri, Friday 19:00")
            << at(2024, 1, 12, 19, 0) << Rows{"2;0;0111110;08:00 18:00"} << "15/01/2024 08:00";
        // The hours are stored with the later one first, so the result must not depend on their
        // order; 08:00 is already over at noon.
        QTest::newRow("hours Mon-Fri, Friday 12:00")
            << at(2024, 1, 12, 12, 0) << Rows{"2;0;0111110;18:00 08:00"} << "12/01/2024 18:00";
        // The only hour of the week passed an hour ago, so the search has to reach the same
        // weekday one week on.
        QTest::newRow("hour Monday only, Monday 09:00")
            << at(2024, 1, 8, 9, 0) << Rows{"2;0;0100000;08:00"} << "15/01/2024 08:00";
        // An hour equal to now belongs to the current step, so 08:30 is the next one.
        QTest::newRow("hour now is not later than now")
            << at(2024, 1, 8, 8, 0) << Rows{"2;0;0100000;08:00 08:30"} << "08/01/2024 08:30";
        QTest::newRow("defined hours without records") << at(2024, 1, 8, 9, 0) << Rows{"2;0;1111111;"} << "";
        QTest::newRow("defined earlier than periodic")
            << at(2024, 1, 10, 10, 1) << Rows{"1;4;1111111;", "2;0;1111111;10:05"} << "10/01/2024 10:05";
        QTest::newRow("periodic earlier than defined")
            << at(2024, 1, 10, 10, 1) << Rows{"2;0;1111111;10:05", "1;0;1111111;"} << "10/01/2024 10:02";
        // 1 January 2025 is a Wednesday, the one day set in this row, so day, month and year all
        // change together.
        QTest::newRow("year end, hours next day")
            << at(2024, 12, 31, 20, 0) << Rows{"2;0;0001000;08:00"} << "01/01/2025 08:00";
        QTest::newRow("unknown period code ignored") << at(2024, 1, 10, 10, 0) << Rows{"1;9;1111111;"} << "";
        QTest::newRow("no period code ignored") << at(2024, 1, 10, 10, 0) << Rows{"1;;1111111;"} << "";
        // Were Null read as code 0, the first row would give 10:01; the expected 11:00 comes from
        // the hourly second row alone.
        QTest::newRow("no period code beside a known one")
            << at(2024, 1, 10, 10, 0) << Rows{"1;;1111111;", "1;5;1111111;"} << "10/01/2024 11:00";
    }
    void calculaProximaLeitura()
    {
        QFETCH(QDateTime, now);
        QFETCH(Rows, rows);
        QFETCH(QString, next);
        Rig r(now);
        QVERIFY(makeDb(r.db, rows));
        r.start();
        QCOMPARE(r.scheduler->CalculaProximaLeitura(), next);
    }

    // Follows one controller from the start to its first reading, checking the panels together
    // with the queue.
    void startAt1007WithFiveMinutes()
    {
        Rig r(at(2024, 1, 10, 10, 7, 0));
        QVERIFY(makeDb(r.db, {"1;1;1111111;"}));
        r.start();
        QCOMPARE(r.scheduler->timer2().interval(), 1000);
        QCOMPARE(r.panels.tooltip(QStringLiteral("Tmp_Próximo")), QStringLiteral("Próxima leitura"));

        // The first step works out the next time but queues nothing, since 10:07 is not a multiple
        // of 5.
        r.clock.advance(1000);
        QVERIFY(r.link.log.isEmpty());
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("10/01/2024 10:10"));
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("10:10"));
        // The long date is built with the same locale as expected, so the test does not depend on
        // how the installed Qt words it.
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        QCOMPARE(r.panels.tooltip(QStringLiteral("Tmp_Próximo")),
                 QStringLiteral("Próxima: ") + br.toString(QDate(2024, 1, 10), QLocale::LongFormat));
        QCOMPARE(r.panels.tooltip(QStringLiteral("Tmp_Ref")), br.toString(QDate(2024, 1, 10), QLocale::LongFormat));

        // Two ticks fall in minute 10:10, at :00 and at :01, yet the log must hold a single
        // request.
        r.clock.advance(3 * 60 * 1000); // to 10:10:01
        QCOMPARE(r.link.log, QStringList{QStringLiteral("10:10 ") + periodic(1)});
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("10:15"));
    }

    // Ten- and fifteen-minute controllers over one hour.
    void queuedAtTheMinutesOfTheirPeriods()
    {
        // Half a minute before the hour plus 61 minutes ends at 11:00:30, so the readings of both
        // 10:00 and 11:00 are included.
        Rig r(at(2024, 1, 10, 9, 59, 30));
        QVERIFY(makeDb(r.db, {"1;2;1111111;", "1;3;1111111;"}));
        r.start();
        r.clock.advance(61 * 60 * 1000);
        QStringList minutes;
        // Reduces "10:10 2,0,1,,," to "10:10 1": the first six characters are the time, and the
        // controller number stands at index 10. This works for numbers of one digit, which is
        // enough here.
        for (const QString &l : r.link.log)
            minutes.append(l.left(6) + l.mid(10, 1));
        QCOMPARE(minutes, (QStringList{"10:00 1", "10:00 2", "10:10 1", "10:15 2", "10:20 1", "10:30 1", "10:30 2",
                                       "10:40 1", "10:45 2", "10:50 1", "11:00 1", "11:00 2"}));
    }

    // The link busy from 10:14 to 10:17: the 10:15 reading is not made up.
    void busyLinkDefersWithoutMakingUp()
    {
        Rig r(at(2024, 1, 10, 10, 13, 30));
        QVERIFY(makeDb(r.db, {"1;3;1111111;", "1;0;1111111;"}));
        r.start();
        // The first step, at 10:13:31, already queues the one-minute controller for the minute in
        // progress; the later ticks of that minute must not repeat it.
        r.clock.advance(29500); // 10:13:59.5
        QCOMPARE(r.link.log, QStringList{QStringLiteral("10:13 ") + periodic(2)});
        r.link.lineBusy = true;
        // The minutes 10:14, 10:15 and 10:16 all pass while the line is busy, and none of them may
        // add to the log.
        r.clock.advance(3 * 60 * 1000 - 100); // 10:16:59.4
        QCOMPARE(r.link.log.size(), 1);
        r.link.lineBusy = false;
        r.clock.advance(1000);
        // Comparing the whole rest of the log shows that controller 1, missed at 10:15, was not
        // queued late.
        QCOMPARE(r.link.log.mid(1), QStringList{QStringLiteral("10:17 ") + periodic(2)});
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("10/01/2024 10:18"));
    }

    void deferredWhileTheCycleIsBusy_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("queue holds an entry") << 0;
        QTest::newRow("cycle busy mark") << 1;
        QTest::newRow("line busy") << 2;
    }
    void deferredWhileTheCycleIsBusy()
    {
        QFETCH(int, reason);
        Rig r(at(2024, 1, 10, 10, 0, 0));
        QVERIFY(makeDb(r.db, {"1;0;1111111;"}));
        r.link.keep = true;
        if (reason == 0)
            r.link.queue.append(periodic(1));
        // Each row blocks the cycle in one way only; for reason 0 both flags stay false and the
        // entry in the queue does it.
        r.link.busy = reason == 1;
        r.link.lineBusy = reason == 2;
        r.start();
        r.clock.advance(5000);
        QVERIFY(r.link.log.isEmpty());
        // A blocked step does not even announce a time: after five seconds the next reading and
        // its panel are still empty.
        QVERIFY(r.scheduler->ProximaVarredura.isEmpty());
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QString());
    }

    // Due in the same minute: the periodic request first, whatever the table order.
    void periodicBeforeDefinedInTheSameStep()
    {
        // The defined-hours controller is number 1 and the periodic one number 2, so going by
        // table order would give the opposite result.
        Rig r(at(2024, 1, 10, 10, 29, 59));
        QVERIFY(makeDb(r.db, {"2;0;1111111;10:30", "1;4;1111111;"}));
        // The first request stays in the queue, so this also checks that a step does not take its
        // own entry for a busy cycle and drop the second request.
        r.link.keep = true;
        r.start();
        r.clock.advance(1000); // first step at 10:30:00
        QCOMPARE(r.link.log, (QStringList{"10:30 " + periodic(2), "10:30 " + defined(1)}));
        QCOMPARE(r.link.queue, (QStringList{periodic(2), defined(1)}));
    }

    // What the first step queues at the given minute (2024-01-09 is a Tuesday).
    void queuedInOneStep_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("queued");
        // The hour matches, but only Monday is set, so controller 1 stays out.
        QTest::newRow("defined hour on another weekday")
            << at(2024, 1, 9, 10, 30) << Rows{"2;0;0100000;10:30", "1;0;1111111;"} << QStringList{periodic(2)};
        QTest::newRow("periodic on another weekday")
            << at(2024, 1, 9, 10, 30) << Rows{"1;0;0100000;", "2;0;1111111;10:30"} << QStringList{defined(2)};
        // Periodic and hour would both match at 10:30; one periodic request shows that the hour is
        // not read as well.
        QTest::newRow("hours of a periodic controller unused")
            << at(2024, 1, 9, 10, 30) << Rows{"1;1;1111111;10:30"} << QStringList{periodic(1)};
        // Periodo 0 would be due at every minute if it were read, whereas the controller's hour,
        // 10:31, has not come yet.
        QTest::newRow("period of a defined-hours controller unused")
            << at(2024, 1, 9, 10, 30) << Rows{"2;0;1111111;10:31", "1;4;1111111;"} << QStringList{periodic(2)};
        QTest::newRow("hourly, not on the hour") << at(2024, 1, 9, 10, 30) << Rows{"1;5;1111111;"} << QStringList{};
        QTest::newRow("hourly on the hour") << at(2024, 1, 9, 11, 0) << Rows{"1;5;1111111;"}
                                            << QStringList{periodic(1)};
        QTest::newRow("not scheduled") << at(2024, 1, 9, 10, 30) << Rows{"0;0;1111111;10:30", "1;4;1111111;"}
                                       << QStringList{periodic(2)};
        QTest::newRow("no period code is not every minute")
            << at(2024, 1, 9, 10, 31) << Rows{"1;;1111111;", "1;0;1111111;"} << QStringList{periodic(2)};
    }
    void queuedInOneStep()
    {
        // This local value hides the helper at() for the rest of the function.
        QFETCH(QDateTime, at);
        QFETCH(Rows, rows);
        QFETCH(QStringList, queued);
        Rig r(at.addSecs(-1));
        QVERIFY(makeDb(r.db, rows));
        r.start();
        r.clock.advance(1000);
        // Shows that the step really ran; without it, a row expecting an empty list would pass
        // even if no tick had come.
        QVERIFY(!r.scheduler->ProximaVarredura.isEmpty());
        QStringList texts;
        // Drops the time prefix and keeps the request text.
        for (const QString &l : r.link.log)
            texts << l.mid(6);
        QCOMPARE(texts, queued);
    }

    void definedHoursOnTheirWeekdaysOnly()
    {
        // Friday 17:59:30 to Monday 08:00:30, hours 08:00 and 18:00 Monday to Friday.
        Rig r(at(2024, 1, 12, 17, 59, 30));
        QVERIFY(makeDb(r.db, {"2;0;0111110;08:00 18:00"}));
        r.start();
        r.clock.advance(1000);
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("12/01/2024 18:00"));
        // At 18:00:01 the Friday reading is queued, and the next one has to skip Saturday and
        // Sunday.
        r.clock.advance(30 * 1000);
        QCOMPARE(r.link.log, QStringList{QStringLiteral("18:00 ") + defined(1)});
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("15/01/2024 08:00"));
        // Leads from Friday 18:00:01 to Monday 08:00:01. A log of two entries then means that
        // nothing was queued over the weekend.
        r.clock.advance((62 * 3600) * 1000LL);
        QCOMPARE(r.link.log.size(), 2);
        QCOMPARE(r.link.log.last(), QStringLiteral("08:00 ") + defined(1));
        QCOMPARE(r.clock.now().date(), QDate(2024, 1, 15));
    }

    void periodicAcrossMidnightOntoItsDay()
    {
        Rig r(at(2024, 1, 7, 22, 0, 0)); // Sunday
        QVERIFY(makeDb(r.db, {"1;1;0100000;"}));
        r.start();
        r.clock.advance(1000);
        QVERIFY(r.link.log.isEmpty());
        // The panel shows only the time, even though the reading belongs to the next day.
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("00:00"));
        // The midnight tick is the first one on an allowed weekday, and it has to both queue the
        // reading and announce 00:05.
        r.clock.advance(2 * 3600 * 1000); // to Monday 00:00:01
        QCOMPARE(r.link.log, QStringList{QStringLiteral("00:00 ") + periodic(1)});
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("08/01/2024 00:05"));
    }

    void nothingScheduledStopsUntilRefreshed()
    {
        Rig r(at(2024, 1, 10, 10, 0, 30));
        QVERIFY(makeDb(r.db, {"0;0;1111111;"}));
        r.start();
        r.clock.advance(1000);
        QCOMPARE(r.scheduler->timer2().interval(), 0);
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QString());
        QCOMPARE(r.panels.tooltip(QStringLiteral("Tmp_Próximo")), QStringLiteral("Não há nenhum controlador disponível"));
        // No timer is pending, so from here on passing time alone cannot start a step.
        QCOMPARE(r.clock.nextDueIn(), -1); // stopped

        // Turns the controller into a periodic one with code 0, every minute. The minute that
        // follows shows that the change goes unnoticed until AtualizaVarredura is called.
        QVERIFY(r.db.exec(QStringLiteral("UPDATE \"Varredura\" SET \"Tipo\" = 1")));
        r.clock.advance(60 * 1000);
        QVERIFY(r.link.log.isEmpty());
        r.scheduler->AtualizaVarredura();
        QVERIFY(r.scheduler->ProximaVarredura.isEmpty());
        // The refresh queues nothing itself: it clears the next time and sets a short interval,
        // and the step that follows does the reading and goes back to 1000 ms.
        QCOMPARE(r.scheduler->timer2().interval(), 100);
        r.clock.advance(100); // 10:01:31.1
        QCOMPARE(r.link.log, QStringList{QStringLiteral("10:01 ") + periodic(1)});
        QCOMPARE(r.scheduler->timer2().interval(), 1000);
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("10:02"));
    }

    // Sao Paulo, 4 November 2018 (a Sunday): the clocks went from 23:59:59
    // straight to 01:00, so the hour from midnight never showed on them.
    void clockSkipsAnHour_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("next");
        // The expected text names a wall-clock time that never occurred. The search must still
        // return it, not an empty string that would read as nothing scheduled.
        QTest::newRow("defined hour in the skipped hour")
            << at(2018, 11, 3, 20, 0) << Rows{"2;0;1111111;00:30"} << "04/11/2018 00:30";
        QTest::newRow("periodic day starting in it") << at(2018, 11, 3, 12, 0) << Rows{"1;1;1000000;"}
                                                     << "04/11/2018 00:00";
        // Code 3 is 15 minutes, so 23:50 leads to midnight, the first minute of the gap.
        QTest::newRow("periodic rolling into it") << at(2018, 11, 3, 23, 50) << Rows{"1;3;1111111;"}
                                                  << "04/11/2018 00:00";
        QTest::newRow("with a later defined hour")
            << at(2018, 11, 3, 23, 50) << Rows{"1;3;1111111;", "2;0;1111111;08:00"} << "04/11/2018 00:00";
    }
    void clockSkipsAnHour()
    {
        // Has to come before any date is built in this function and live until its end.
        const LocalZone zone("America/Sao_Paulo");
        // With the zone data installed, 00:30 lies in the gap and is invalid; a valid value means
        // the zone could not be loaded.
        if (QDateTime(QDate(2018, 11, 4), QTime(0, 30)).isValid())
            QSKIP("no time zone data for America/Sao_Paulo");
        QFETCH(QDateTime, now);
        QFETCH(Rows, rows);
        QFETCH(QString, next);
        // The value was made by the data function before the zone changed. Rebuilding it from its
        // date and time keeps the same clock reading in the new zone.
        Rig r(QDateTime(now.date(), now.time()));
        QVERIFY(makeDb(r.db, rows));
        r.start();
        QCOMPARE(r.scheduler->CalculaProximaLeitura(), next);
    }

    // A reading time the clock skips is missed like one the busy link
    // passed by; the schedule goes on.
    void skippedHourKeepsTheScheduleRunning()
    {
        const LocalZone zone("America/Sao_Paulo");
        if (QDateTime(QDate(2018, 11, 4), QTime(0, 30)).isValid())
            QSKIP("no time zone data for America/Sao_Paulo");
        Rig r(QDateTime(QDate(2018, 11, 3), QTime(23, 59, 30)));
        QVERIFY(makeDb(r.db, {"2;0;1111111;00:30 01:01"}));
        r.start();
        r.clock.advance(1000);
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("04/11/2018 00:30"));
        QCOMPARE(r.scheduler->timer2().interval(), 1000);
        // Thirty seconds after 23:59:31 the clock shows 01:00:01, so 00:30 has been jumped over.
        r.clock.advance(30 * 1000); // 01:00:01 on the clock
        QCOMPARE(r.clock.now().time().hour(), 1);
        QVERIFY(r.link.log.isEmpty());
        // The missed time has to be replaced by the next one; if 00:30 stayed, the schedule would
        // wait for a moment that is already past.
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("04/11/2018 01:01"));
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("01:01"));
        r.clock.advance(60 * 1000);
        QCOMPARE(r.link.log, QStringList{QStringLiteral("01:01 ") + defined(1)});
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("05/11/2018 00:30"));
    }

    // Another program holds the configuration database when the reading
    // time comes: the schedule is kept (no stopped timer, no "no
    // controller"), the Info panel says so once, and the tick after the
    // lock ends queues the reading of that minute.
    void lockedScheduleIsKeptAndTriedAgain()
    {
        Rig r(at(2024, 1, 10, 10, 7, 0));
        QVERIFY(makeDb(r.db, {"1;1;1111111;"}));
        r.start();
        r.clock.advance(1000);
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("10/01/2024 10:10"));
        // Kept so that the test can show that the lock leaves the announced date untouched.
        const QString tooltip = r.panels.tooltip(QStringLiteral("Tmp_Próximo"));
        {
            // The inner block sets how long the lock lasts: it ends before the next advance of the
            // clock.
            HeldLock lock(r.db.path());
            QVERIFY(lock.isHeld());
            // Several ticks in minute 10:10 meet the locked database, and together they may
            // produce one notice only.
            r.clock.advance(3 * 60 * 1000 + 10 * 1000); // to 10:10:11
            QVERIFY(r.link.log.isEmpty());
            QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("10/01/2024 10:10"));
            QCOMPARE(r.scheduler->timer2().interval(), 1000);
            QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("10:10"));
            QCOMPARE(r.panels.tooltip(QStringLiteral("Tmp_Próximo")), tooltip);
            QCOMPARE(r.link.infos, QStringList{ScanScheduler::AvisoBancoOcupado});
        }
        // At 10:10:12 it is still the minute of the reading, so it can be queued after all.
        r.clock.advance(1000);
        QCOMPARE(r.link.log, QStringList{QStringLiteral("10:10 ") + periodic(1)});
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("10/01/2024 10:15"));
        QCOMPARE(r.panels.text(QStringLiteral("Tmp_Próximo")), QStringLiteral("10:15"));
        // A later lock is told again.
        r.clock.advance(4 * 60 * 1000 + 45 * 1000); // 10:14:57
        {
            HeldLock lock(r.db.path());
            // Runs across 10:15:00 with the database locked. The second notice shows that the
            // successful step in between allowed a new one.
            r.clock.advance(5000);
            QCOMPARE(r.link.infos.size(), 2);
        }
        r.clock.advance(1000);
        QCOMPARE(r.link.log.size(), 2);
    }

    // Locked at the first step, or at the one after a refresh: the step is
    // tried again every second, never stopped, until the tables can be read.
    void lockedFirstStepIsTriedEachSecond_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("at start") << false;
        QTest::newRow("after a refresh") << true;
    }
    void lockedFirstStepIsTriedEachSecond()
    {
        QFETCH(bool, refresh);
        Rig r(at(2024, 1, 10, 10, 4, 50));
        QVERIFY(makeDb(r.db, {"1;1;1111111;"}));
        r.start();
        // The refresh leaves the timer at its short interval, so this row also checks that a
        // failed step returns it to 1000 ms.
        if (refresh) {
            r.clock.advance(1000);
            r.scheduler->AtualizaVarredura();
        }
        {
            HeldLock lock(r.db.path());
            r.clock.advance(3000);
            QCOMPARE(r.scheduler->timer2().interval(), 1000);
            // A stopped timer would give -1, as in nothingScheduledStopsUntilRefreshed.
            QVERIFY(r.clock.nextDueIn() >= 0);
            QVERIFY(r.panels.tooltip(QStringLiteral("Tmp_Próximo")) != QStringLiteral("Não há nenhum controlador disponível"));
            QCOMPARE(r.link.infos.size(), 1);
        }
        // Ends at 10:05:00 without the refresh and at 10:05:01 with it, both in the minute of the
        // reading.
        r.clock.advance(7000); // to 10:05:00 or just past it
        QCOMPARE(r.link.log, QStringList{QStringLiteral("10:05 ") + periodic(1)});
        QCOMPARE(r.scheduler->ProximaVarredura, QStringLiteral("10/01/2024 10:10"));
    }

    // Minutes are counted between clock minutes with the seconds cut off: from 10:14:59 to
    // 10:15:00 is 1, though only one second passes.
    void minutesBetween_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("one boundary") << at(2024, 1, 10, 10, 14, 59) << at(2024, 1, 10, 10, 15) << qint64(1);
        // The target is 59 seconds earlier but in the same minute, so the result is 0 and not
        // negative.
        QTest::newRow("same minute") << at(2024, 1, 10, 10, 15, 59) << at(2024, 1, 10, 10, 15) << qint64(0);
        QTest::newRow("across midnight") << at(2024, 1, 10, 23, 59, 59) << at(2024, 1, 11, 0, 1) << qint64(2);
        // The year 60 is read as 1960. From 1 January 1960 to 10 January 2024 there are 23385 days
        // of 1440 minutes, negative because the target lies before the start.
        QTest::newRow("long past") << at(2024, 1, 10, 0, 0) << ScanScheduler::LeHorario("1/1/60") << qint64(-23385 * 1440LL);
    }
    void minutesBetween()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(qint64, minutes);
        QCOMPARE(ScanScheduler::MinutosEntre(from, to), minutes);
    }
};

// Runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
