#include "schedule/scheduler.h"

#include "core/database.h"
#include "core/statuspanels.h"

#include <QLocale>

#include <optional>
#include <vector>

namespace {

const QString PanelRef = QStringLiteral("Tmp_Ref");
const QString PanelNext = QStringLiteral("Tmp_Próximo");

// Schedule times are readings of the wall clock, without a zone: an hour
// the clock skips when summer time starts is still a time the schedule can
// hold (and compare), it only never shows on the clock. A local QDateTime
// in that hour is invalid, which would read as no time at all.
QDateTime wall(const QDate &d, const QTime &t) { return QDateTime(d, t, Qt::UTC); }
QDateTime wall(const QDateTime &local) { return wall(local.date(), local.time()); }

QString longDate(const QDate &d)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(d, QLocale::LongFormat);
}

// One schedule record as the computations need it.
struct Entry
{
    int noQdv = 0;
    int period = 0; // minutes, periodic records
    QTime hora;     // defined-hours records
    bool days[7] = {}; // Dom .. Sab
    bool on(const QDate &d) const { return days[d.dayOfWeek() % 7]; }
};

void readDays(const RecordSet &rs, Entry &e)
{
    static const char *names[7] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
    for (int i = 0; i < 7; ++i)
        e.days[i] = rs.boolean(QString::fromLatin1(names[i]));
}

// Periodic records (Tipo 1) in table order; a period code outside the six
// the registry offers, or none (Null), leaves its record out of the
// schedule. False when another program's lock kept the table from being
// read; any other failure reads as no record, and the schedule goes on with
// what it could read.
bool periodic(Database &db, std::vector<Entry> &out)
{
    RecordSet rs;
    if (!rs.openTable(db, QStringLiteral("Varredura"), RecordSet::Mode::Snapshot,
                      db.quote(QStringLiteral("Tipo")) + QStringLiteral(" = ?"), {1}))
        return !rs.lastErrorBusy();
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        Entry e;
        e.noQdv = rs.integer(QStringLiteral("NoQDV"));
        const QVariant code = rs.value(QStringLiteral("Periodo"));
        bool ok = false;
        const int c = code.toInt(&ok);
        e.period = !code.isNull() && ok ? ScanScheduler::MinutosPeriodo(c) : 0;
        if (e.period <= 0)
            continue;
        readDays(rs, e);
        out.push_back(e);
    }
    return true;
}

// Defined hours (VarrDef of controllers with Tipo 2), in VarrDef order;
// false as above.
bool defined(Database &db, std::vector<Entry> &out)
{
    RecordSet rs;
    const QString def = db.quote(QStringLiteral("VarrDef"));
    const QString varr = db.quote(QStringLiteral("Varredura"));
    const QString no = db.quote(QStringLiteral("NoQDV"));
    const QString hora = db.quote(QStringLiteral("Hora"));
    const QString sql = QStringLiteral("SELECT %1.%3 AS %3, %1.%4 AS %4, %2.* FROM %1 JOIN %2 ON %1.%3 = %2.%3 "
                                       "WHERE %2.%5 = ? ORDER BY %1.rowid")
                            .arg(def, varr, no, hora, db.quote(QStringLiteral("Tipo")));
    if (!rs.openQuery(db, sql, {2}))
        return !rs.lastErrorBusy();
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        Entry e;
        e.noQdv = rs.integer(QStringLiteral("NoQDV"));
        const QTime t = Storage::toTime(rs.value(QStringLiteral("Hora")));
        if (!t.isValid())
            continue;
        e.hora = QTime(t.hour(), t.minute());
        readDays(rs, e);
        out.push_back(e);
    }
    return true;
}

} // namespace

const QString ScanScheduler::AvisoBancoOcupado =
    QStringLiteral("Banco de dados em uso por outro programa: varredura adiada");

ScanScheduler::ScanScheduler(Clock &clock, Database &config, StatusPanels &panels, ScanLink &link, Timer &timer2,
                             QObject *parent)
    : QObject(parent), m_clock(clock), m_db(config), m_panels(panels), m_link(link), m_timer2(timer2)
{
    connect(&m_timer2, &Timer::timeout, this, &ScanScheduler::PassoVarredura);
}

ScanScheduler::~ScanScheduler() = default;

QString ScanScheduler::SiglaDiaSemana(const QDate &date)
{
    static const char *names[7] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
    if (!date.isValid())
        return QString();
    return QString::fromLatin1(names[date.dayOfWeek() % 7]); // Qt: Monday 1 .. Sunday 7
}

int ScanScheduler::MinutosPeriodo(int code)
{
    static const int minutes[6] = {1, 5, 10, 15, 30, 60};
    return code >= 0 && code < 6 ? minutes[code] : 0;
}

qint64 ScanScheduler::MinutosEntre(const QDateTime &from, const QDateTime &to)
{
    const auto minuteOfDay = [](const QTime &t) { return t.hour() * 60 + t.minute(); };
    return from.date().daysTo(to.date()) * 1440 + minuteOfDay(to.time()) - minuteOfDay(from.time());
}

QString ScanScheduler::TextoHorario(const QDateTime &when)
{
    return when.isValid() ? when.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

QDateTime ScanScheduler::LeHorario(const QString &text)
{
    const QString t = text.trimmed();
    const QDateTime longPast = wall(QDate(1960, 1, 1), QTime(0, 0));
    if (t == QLatin1String("1/1/60"))
        return longPast;
    const QStringList parts = t.split(QLatin1Char(' '));
    const QDate d = QDate::fromString(parts.value(0), QStringLiteral("dd/MM/yyyy"));
    const QTime h = QTime::fromString(parts.value(1), QStringLiteral("HH:mm"));
    // Anything else that cannot be read counts as long past.
    return parts.size() == 2 && d.isValid() && h.isValid() ? wall(d, h) : longPast;
}

QString ScanScheduler::ProximoHorarioPeriodico(int periodMinutes, const QDate &baseDate) const
{
    if (periodMinutes <= 0)
        return QString();
    const QTime now = m_clock.now().time();
    const int hourStart = now.hour() * 60;
    const qint64 nowMs = qint64(now.msecsSinceStartOfDay());
    for (int k = 1; k <= 1440; ++k) {
        const int candidate = hourStart + k * periodMinutes;
        if (qint64(candidate) * 60000 <= nowMs)
            continue;
        const QDate day = candidate >= 1440 ? baseDate.addDays(candidate / 1440) : baseDate;
        const int m = candidate % 1440;
        return TextoHorario(wall(day, QTime(m / 60, m % 60)));
    }
    return QString();
}

struct ScanScheduler::Horarios
{
    std::vector<Entry> periodicos;
    std::vector<Entry> definidos;
};

bool ScanScheduler::leHorarios(Horarios &h)
{
    // A held lock fails the first read at once: the second is not tried.
    return periodic(m_db, h.periodicos) && defined(m_db, h.definidos);
}

QString ScanScheduler::CalculaProximaLeitura()
{
    Horarios h;
    leHorarios(h);
    return proxima(h);
}

QString ScanScheduler::proxima(const Horarios &h) const
{
    const QDateTime now = wall(m_clock.now());
    const QDate today = now.date();

    std::optional<QDateTime> p;
    const std::vector<Entry> &per = h.periodicos;
    for (const Entry &e : per) {
        if (!e.on(today))
            continue;
        const QDateTime t = LeHorario(ProximoHorarioPeriodico(e.period, today));
        if (!p || t < *p)
            p = t;
    }
    for (int d = 1; !p && d <= 6 && !per.empty(); ++d) {
        const QDate day = today.addDays(d);
        for (const Entry &e : per)
            if (e.on(day)) {
                p = wall(day, QTime(0, 0));
                break;
            }
    }

    std::optional<QDateTime> dt;
    const std::vector<Entry> &def = h.definidos;
    for (const Entry &e : def) {
        const QDateTime t = wall(today, e.hora);
        if (!e.on(today) || !(t > now))
            continue;
        if (!dt || t < *dt)
            dt = t;
    }
    for (int d = 1; !dt && d <= 7 && !def.empty(); ++d) {
        const QDate day = today.addDays(d);
        for (const Entry &e : def) {
            if (!e.on(day))
                continue;
            const QDateTime t = wall(day, e.hora);
            if (!dt || t < *dt)
                dt = t;
        }
    }

    if (p && dt)
        return TextoHorario(std::min(*p, *dt));
    if (p)
        return TextoHorario(*p);
    if (dt)
        return TextoHorario(*dt);
    return QString();
}

void ScanScheduler::PassoVarredura()
{
    if (m_link.queueCount() > 0 || m_link.cycleBusy() || m_link.linhaOcupada())
        return;
    if (ProximaVarredura.isEmpty())
        ProximaVarredura = QStringLiteral("1/1/60");
    const QDateTime now = m_clock.now();
    if (MinutosEntre(now, LeHorario(ProximaVarredura)) > 0)
        return;

    // One reading of the tables serves the next time and the requests.
    Horarios h;
    if (!leHorarios(h)) {
        // Another program holds the configuration database: that is no
        // empty schedule. The time stays due and the next tick tries again;
        // the Info panel says so once.
        if (!m_avisoBanco)
            m_link.MostraInfo(AvisoBancoOcupado);
        m_avisoBanco = true;
        if (m_timer2.interval() != 1000)
            m_timer2.setInterval(1000);
        return;
    }
    m_avisoBanco = false;

    ProximaVarredura = proxima(h);
    if (!ProximaVarredura.isEmpty()) {
        m_timer2.setInterval(1000);
        m_panels.setTooltip(PanelNext, QStringLiteral("Próxima: ") + longDate(LeHorario(ProximaVarredura).date()));
        const QDate today = now.date();
        const int minute = now.time().minute();
        for (const Entry &e : h.periodicos)
            if (e.on(today) && minute % e.period == 0)
                m_link.EnfileiraPedido(QStringLiteral("2,0,") + QString::number(e.noQdv) + QString(15, QLatin1Char(',')), -1);
        const QTime hm(now.time().hour(), now.time().minute());
        for (const Entry &e : h.definidos)
            if (e.on(today) && e.hora == hm)
                m_link.EnfileiraPedido(QStringLiteral("2,0,") + QString::number(e.noQdv) + QString(14, QLatin1Char(',')), -1);
    } else {
        m_timer2.setInterval(0);
        m_panels.setTooltip(PanelNext, QStringLiteral("Não há nenhum controlador disponível"));
    }
    m_panels.setText(PanelNext, ProximaVarredura.isEmpty() ? QString() : LeHorario(ProximaVarredura).toString(QStringLiteral("HH:mm")));
    m_panels.setTooltip(PanelRef, longDate(now.date()));
}

void ScanScheduler::AtualizaVarredura()
{
    ProximaVarredura.clear();
    m_timer2.setInterval(100);
}
