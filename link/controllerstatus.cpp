/*
 * Holds for each controller its schedule and its latest reading, failure and call, and derives the
 * next reading due, the counts of the last day and how stale the data is. carrega builds the table
 * from the configuration, the history database and the failure lines; carregaChamadas and the
 * registra methods then update rows that already exist and ignore unknown controllers. m_linha
 * maps a NoQDV to its index in m_controladores, and mudou sends that index. The leituras and
 * falhas queues must stay in ascending time order, since both pruning and counting depend on it.
 */
#include "link/controllerstatus.h"

#include "core/database.h"
#include "link/seriallink.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Minutes of a Varredura.Periodo code; 0 for an unknown code.
int minutosPeriodo(int code)
{
    static const int minutos[] = {1, 5, 10, 15, 30, 60};
    // Code 3 gives 15 minutes. The 0 for an unknown code makes proximaLeitura return no date and
    // limiteIdade fall back to one hour.
    return code >= 0 && code < 6 ? minutos[code] : 0;
}

// Sunday = 0 .. Saturday = 6.
int diaSemana(const QDate &d) { return d.dayOfWeek() % 7; }

// Column names of Varredura, in the order of diaSemana, since both index the same dias array.
const char *const Dias[7] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};

// The defined reading minutes of a week (Sunday 00:00 = 0) of a controller.
std::vector<int> minutosDaSemana(const ControllerStatus::Controller &c)
{
    std::vector<int> out;
    for (int d = 0; d < 7; ++d) {
        if (!c.dias[size_t(d)])
            continue;
        // Only type 2 has listed times, so another type yields an empty week. Tuesday 08:30
        // becomes 2 * 1440 + 510 = 3390.
        if (c.tipoVarredura == 2) {
            for (const QTime &h : c.horas)
                out.push_back(d * 1440 + h.hour() * 60 + h.minute());
        }
    }
    // Callers search this list and measure the gaps between neighbours, so it must be ascending,
    // and a time listed twice must count once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

ControllerStatus::ControllerStatus(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ControllerStatus::~ControllerStatus() = default;

ControllerStatus::Controller *ControllerStatus::acha(int noQdv)
{
    // Row 0 is valid, so -1 marks a missing controller. The pointer points into the vector and
    // holds only until the table is next rebuilt.
    const int i = m_linha.value(noQdv, -1);
    return i < 0 ? nullptr : &m_controladores[size_t(i)];
}

const ControllerStatus::Controller *ControllerStatus::controlador(int noQdv) const
{
    const int i = m_linha.value(noQdv, -1);
    return i < 0 ? nullptr : &m_controladores[size_t(i)];
}

int ControllerStatus::noQdv(const QString &localizacao) const
{
    // The first controller with the name wins; 0 means that none has it.
    for (const Controller &c : m_controladores)
        if (c.localizacao == localizacao)
            return c.noQdv;
    return 0;
}

void ControllerStatus::carregaControladores(Database &db)
{
    // The old rows are set aside so that a reload keeps the readings, failures and last call of
    // controllers still in QDV. Rows of removed controllers are dropped.
    std::vector<Controller> antes = std::move(m_controladores);
    QHash<int, int> linhaAntes = std::move(m_linha);
    m_controladores.clear();
    m_linha.clear();

    RecordSet qdv;
    qdv.openQuery(db, QStringLiteral("SELECT %1.*, %2.%4, %2.%5 FROM %1 LEFT JOIN %2 ON %1.%3 = %2.%3 ORDER BY %1.%3")
                          .arg(db.quote(QStringLiteral("QDV")), db.quote(QStringLiteral("VarSettings")),
                               db.quote(QStringLiteral("NoQDV")), db.quote(QStringLiteral("COM")),
                               db.quote(QStringLiteral("Modo"))));
    for (qdv.moveFirst(); qdv.hasCurrent(); qdv.moveNext()) {
        Controller c;
        c.noQdv = qdv.integer(QStringLiteral("NoQDV"));
        // The join gives several rows when VarSettings has several for one controller; the first
        // counts. The test must come before the old row is moved out below, as a second pass would
        // find it emptied.
        if (m_linha.contains(c.noQdv))
            continue;
        const int old = linhaAntes.value(c.noQdv, -1);
        if (old >= 0)
            c = std::move(antes[size_t(old)]);
        c.localizacao = qdv.text(QStringLiteral("Localização"));
        // The port number is stored from 0, so 0 is shown as COM1.
        const QString com = QStringLiteral("COM%1").arg(qdv.integer(QStringLiteral("COM")) + 1);
        if (qdv.integer(QStringLiteral("Modo")) == 1)
            c.dispositivo = QStringLiteral("Modem ") + com + QStringLiteral(", ") +
                            SerialLink::FoneLimpo(qdv.text(QStringLiteral("Fone")));
        else
            c.dispositivo = com;
        const QDateTime ul = qdv.dateTime(QStringLiteral("DataUL"));
        // Moves only forward, so a reading registered since then is not replaced by an older
        // stored date.
        if (ul.isValid() && (!c.ultimaLeitura.isValid() || ul > c.ultimaLeitura))
            c.ultimaLeitura = ul;
        // A carried-over row still has its old schedule. Without this reset a deleted schedule
        // would live on and the times added below would pile up at each reload.
        c.tipoVarredura = 0;
        c.periodo = 0;
        c.dias = {};
        c.horas.clear();
        // The size before the row is appended is the index it will have.
        m_linha.insert(c.noQdv, int(m_controladores.size()));
        m_controladores.push_back(std::move(c));
    }

    RecordSet varr;
    varr.openQuery(db, QStringLiteral("SELECT * FROM %1").arg(db.quote(QStringLiteral("Varredura"))));
    for (varr.moveFirst(); varr.hasCurrent(); varr.moveNext()) {
        Controller *c = acha(varr.integer(QStringLiteral("NoQDV")));
        if (!c)
            continue;
        c->tipoVarredura = varr.integer(QStringLiteral("Tipo"));
        c->periodo = minutosPeriodo(varr.integer(QStringLiteral("Periodo")));
        for (int d = 0; d < 7; ++d)
            c->dias[size_t(d)] = varr.boolean(QString::fromLatin1(Dias[d]));
    }
    RecordSet horas;
    horas.openQuery(db, QStringLiteral("SELECT * FROM %1").arg(db.quote(QStringLiteral("VarrDef"))));
    for (horas.moveFirst(); horas.hasCurrent(); horas.moveNext()) {
        Controller *c = acha(horas.integer(QStringLiteral("NoQDV")));
        const QTime t = Storage::toTime(horas.value(QStringLiteral("Hora")));
        // Seconds are cut off because the schedule is worked out in whole minutes.
        if (c && t.isValid())
            c->horas.push_back(QTime(t.hour(), t.minute()));
    }
    // During carrega this goes out before the history is read; carrega emits it again once
    // everything is filled.
    Q_EMIT recarregado();
}

void ControllerStatus::carrega(Database &config, const QString &historyPath, const QStringList &falhas)
{
    // Emptied first so that carregaControladores finds nothing to carry over; otherwise the
    // readings and failures added below would be counted twice.
    m_controladores.clear();
    m_linha.clear();
    carregaControladores(config);
    const QDateTime agora = m_clock.now();
    const QDateTime desde = agora.addSecs(-Dia);

    // The readings: the newest of each controller, and those of the last day.
    if (!historyPath.isEmpty() && QFileInfo::exists(historyPath)) {
        Database hist;
        if (hist.open(historyPath)) {
            const QString leitura = hist.quote(QStringLiteral("Leitura"));
            const QString no = hist.quote(QStringLiteral("NoQDV"));
            const QString data = hist.quote(QStringLiteral("Data"));
            // Per controller, so that each lookup is a seek in the
            // (NoQDV, Data) index, however long the history.
            const QString sqlUltima = QStringLiteral("SELECT MAX(%1) AS d FROM %2 WHERE %3 = ?").arg(data, leitura, no);
            const QString sqlDia =
                QStringLiteral("SELECT %1 AS d FROM %2 WHERE %3 = ? AND %1 >= ? ORDER BY %1").arg(data, leitura, no);
            for (Controller &c : m_controladores) {
                RecordSet ultima;
                // MAX returns a row even for a controller without readings, but with a null date,
                // which the validity test below turns away.
                if (ultima.openQuery(hist, sqlUltima, {c.noQdv}) && ultima.hasCurrent()) {
                    const QDateTime d = ultima.dateTime(QStringLiteral("d"));
                    if (d.isValid() && (!c.ultimaLeitura.isValid() || d > c.ultimaLeitura))
                        c.ultimaLeitura = d;
                }
                RecordSet dia;
                dia.openQuery(hist, sqlDia, {c.noQdv, Storage::toStored(desde)});
                for (dia.moveFirst(); dia.hasCurrent(); dia.moveNext()) {
                    const QDateTime d = dia.dateTime(QStringLiteral("d"));
                    if (d.isValid() && d <= agora)
                        c.leituras.push_back(d);
                }
            }
            hist.close();
        }
    }

    // The failures: "dd/MM/yyyy as HH:mm:ss - Localização: text", newest first.
    for (auto it = falhas.crbegin(); it != falhas.crend(); ++it) {
        const QString &l = *it;
        // The date, " as " and the time take 10 + 4 + 8 = 22 characters, the separator three more,
        // so the name starts at 25.
        const QDateTime quando = QDateTime::fromString(l.left(22), QStringLiteral("dd/MM/yyyy' as 'HH:mm:ss"));
        if (!quando.isValid() || l.mid(22, 3) != QLatin1String(" - "))
            continue;
        const QString resto = l.mid(25);
        // The longest Localização the line starts with (a name may hold ": ").
        Controller *achado = nullptr;
        for (Controller &c : m_controladores)
            if (resto.startsWith(c.localizacao + QStringLiteral(": ")) &&
                (!achado || c.localizacao.size() > achado->localizacao.size()))
                achado = &c;
        if (!achado)
            continue;
        achado->ultimaFalha = resto.mid(achado->localizacao.size() + 2);
        achado->horaFalha = quando;
        // An older failure still sets the text and time of the last one, but is not counted among
        // those of the last day.
        if (quando >= desde && quando <= agora)
            achado->falhas.push_back(quando);
    }
    // Sorted whatever order the lines came in, as poda and the 24-hour counts require.
    for (Controller &c : m_controladores) {
        std::sort(c.leituras.begin(), c.leituras.end());
        std::sort(c.falhas.begin(), c.falhas.end());
    }
    Q_EMIT recarregado();
}

void ControllerStatus::carregaChamadas(const QStringList &linhas)
{
    // Walked from oldest to newest, so the newest matching call is the one that remains.
    for (auto it = linhas.crbegin(); it != linhas.crend(); ++it) {
        // "dd/MM/yyyy as HH:mm:ss - Localização - telephone - outcome - n s"
        const QString resto = it->mid(25);
        for (Controller &c : m_controladores)
            if (resto.startsWith(c.localizacao + QStringLiteral(" - ")))
                c.ultimaChamada = *it;
    }
    Q_EMIT recarregado();
}

void ControllerStatus::poda(Controller &c) const
{
    const QDateTime desde = m_clock.now().addSecs(-Dia);
    // Looks only at the front, which is enough while the queues are ascending. Entries exactly at
    // the limit are kept.
    while (!c.leituras.empty() && c.leituras.front() < desde)
        c.leituras.pop_front();
    while (!c.falhas.empty() && c.falhas.front() < desde)
        c.falhas.pop_front();
}

void ControllerStatus::registraLeitura(int noQdv, const QDateTime &when)
{
    Controller *c = acha(noQdv);
    if (!c)
        return;
    c->ultimaLeitura = when;
    // Appended without sorting, so readings have to be registered in time order for the queue to
    // stay ascending.
    c->leituras.push_back(when);
    poda(*c);
    Q_EMIT mudou(m_linha.value(noQdv));
}

void ControllerStatus::registraUltimosValores(int noQdv, const QDateTime &when)
{
    Controller *c = acha(noQdv);
    // Here the last reading can only move forward, and the event is not added to leituras, so it
    // refreshes the age without raising the 24-hour count.
    if (!c || !when.isValid() || (c->ultimaLeitura.isValid() && when <= c->ultimaLeitura))
        return;
    c->ultimaLeitura = when;
    Q_EMIT mudou(m_linha.value(noQdv));
}

void ControllerStatus::registraFalha(int noQdv, const QString &text, const QDateTime &when)
{
    Controller *c = acha(noQdv);
    if (!c)
        return;
    c->ultimaFalha = text;
    c->horaFalha = when;
    // As with readings, the append relies on failures arriving in time order.
    c->falhas.push_back(when);
    poda(*c);
    Q_EMIT mudou(m_linha.value(noQdv));
}

void ControllerStatus::registraChamada(const QString &localizacao, const QString &linha)
{
    Controller *c = acha(noQdv(localizacao));
    if (!c)
        return;
    c->ultimaChamada = linha;
    Q_EMIT mudou(m_linha.value(c->noQdv));
}

int ControllerStatus::leituras24h(const Controller &c) const
{
    const QDateTime desde = m_clock.now().addSecs(-Dia);
    // The queue is pruned only when something is registered, so entries may have aged out since;
    // the search leaves them out of the count.
    return int(c.leituras.end() - std::lower_bound(c.leituras.begin(), c.leituras.end(), desde));
}

int ControllerStatus::falhas24h(const Controller &c) const
{
    const QDateTime desde = m_clock.now().addSecs(-Dia);
    return int(c.falhas.end() - std::lower_bound(c.falhas.begin(), c.falhas.end(), desde));
}

QDateTime ControllerStatus::proximaLeitura(const Controller &c) const
{
    if (c.tipoVarredura == 1) {
        // The next multiple of the period past the present minute, on a day
        // the schedule applies; else 00:00 of the next such day.
        if (c.periodo <= 0)
            return {};
        const QDateTime agora = m_clock.now();
        const QDate hoje = agora.date();
        const int m = agora.time().hour() * 60 + agora.time().minute();
        // Always strictly later than the present minute. At period 15, 10:07 is minute 607 and
        // gives 615, or 10:15, while 10:15 itself gives 10:30. From 23:45 on the result is 1440,
        // which belongs to the next day and is left to the search below.
        const int proximo = (m / c.periodo + 1) * c.periodo;
        if (c.dias[size_t(diaSemana(hoje))] && proximo < 1440)
            return QDateTime(hoje, QTime(proximo / 60, proximo % 60));
        // Goes up to 7 so that a schedule with today's weekday alone finds the same day next week.
        for (int d = 1; d <= 7; ++d)
            if (c.dias[size_t(diaSemana(hoje.addDays(d)))])
                return QDateTime(hoje.addDays(d), QTime(0, 0));
        return {};
    }
    const std::vector<int> semana = minutosDaSemana(c);
    if (semana.empty())
        return {};
    const QDateTime agora = m_clock.now();
    const QDate hoje = agora.date();
    const int dia = diaSemana(hoje);
    const int minuto = dia * 1440 + agora.time().hour() * 60 + agora.time().minute();
    // The first scheduled minute after the present one, this week or the next.
    auto it = std::upper_bound(semana.begin(), semana.end(), minuto);
    // Past the week's last reading, the first one counts a week later. With only Tuesday 08:30
    // (3390) and now Wednesday 10:00 (4920), alvo is 13470: day 9 less day 3 is 6 days ahead, at
    // minute 510, or 08:30.
    const int alvo = it != semana.end() ? *it : semana.front() + 7 * 1440;
    const int dias = alvo / 1440 - dia;
    const int m = alvo % 1440;
    return QDateTime(hoje.addDays(dias), QTime(m / 60, m % 60));
}

qint64 ControllerStatus::limiteIdade(const Controller &c) const
{
    if (c.tipoVarredura == 1) {
        // The period, or across the longest run of days without readings:
        // from the last reading of a day to 00:00 of the next day read.
        if (c.periodo <= 0 || std::none_of(c.dias.begin(), c.dias.end(), [](bool b) { return b; }))
            return 3600;
        int maior = 0;
        for (int d = 0; d < 7; ++d) {
            if (!c.dias[size_t(d)])
                continue;
            int vazios = 0;
            // Counts the empty days after day d, wrapping from Saturday to Sunday. Monday to
            // Friday gives 2 after Friday; a single day gives 6.
            while (!c.dias[size_t((d + 1 + vazios) % 7)])
                ++vazios;
            maior = std::max(maior, vazios);
        }
        // Twice the longest wait, in seconds. Monday to Friday at period 60 gives 2 * (2880 + 60)
        // * 60 = 352800, or 98 hours.
        return 2 * (qint64(maior) * 1440 + c.periodo) * 60;
    }
    const std::vector<int> semana = minutosDaSemana(c);
    if (semana.empty())
        return 3600;
    // The longest gap between two scheduled readings of the week.
    int maior = semana.front() + 7 * 1440 - semana.back();
    for (size_t i = 1; i < semana.size(); ++i)
        maior = std::max(maior, semana[i] - semana[i - 1]);
    return 2 * qint64(maior) * 60;
}

ControllerStatus::Idade ControllerStatus::idade(int noQdv) const
{
    const Controller *c = controlador(noQdv);
    if (!c || !c->ultimaLeitura.isValid())
        return Idade::SemLeitura;
    // Tested before the failure, so a failure after a reading shows only once that reading has
    // passed its limit.
    if (c->ultimaLeitura.secsTo(m_clock.now()) <= limiteIdade(*c))
        return Idade::Recente;
    // A failure at the very time of the last reading counts as later.
    if (c->horaFalha.isValid() && c->horaFalha >= c->ultimaLeitura)
        return Idade::Falhou;
    return Idade::Antiga;
}

QString ControllerStatus::textoIdade(qint64 s)
{
    // A time ahead of the clock gives a negative age, shown as 0 s.
    if (s < 0)
        s = 0;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 min").arg(s / 60);
    // Minutes are padded to two digits: 3900 seconds read "1 h 05 min".
    if (s < Dia)
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    const qint64 d = s / Dia;
    return QStringLiteral("%1 %2 %3 h").arg(d).arg(d == 1 ? QStringLiteral("dia") : QStringLiteral("dias")).arg((s % Dia) / 3600);
}
