#include "history/graphs.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/helpers.h"

#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

QString stored(const QDateTime &t)
{
    return t.toString(QString::fromLatin1(Storage::DateTimeFormat));
}

// VB's Val on a two-character channel field: the digits at its start.
int canal(const QString &registro, int c)
{
    // Channel c takes characters 2c and 2c+1 of the record, so channel 2 reads characters 4 and 5.
    // A field beyond the end of a short record gives 0.
    const int at = 2 * c;
    int v = 0;
    bool any = false;
    for (int i = at; i < at + 2 && i < registro.size(); ++i) {
        const QChar ch = registro.at(i);
        // A blank before the digit is skipped and one after it ends the number, so " 7" and "7 "
        // both give 7.
        if (ch == QLatin1Char(' ') && !any)
            continue;
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        v = v * 10 + (ch.unicode() - '0');
        any = true;
    }
    return v;
}

} // namespace

HistoryGraph::HistoryGraph(Clock &clock, QString historyPath) : m_path(std::move(historyPath)), m_clock(clock) {}

bool HistoryGraph::Abre(int noQdv)
{
    NoQDV = noQdv;
    // The previous controller's state is dropped before the database is touched, so a failed open
    // shows an empty chart with default settings and not the old curves.
    Carregado = false;
    ComDados = false;
    Amostras.clear();
    Pontos = 0;
    const QDateTime now = m_clock.now();
    // Stands in when DATAHIST has no row or its date cannot be read.
    UltimaData = now;
    Periodo = 10;
    Canal = 0;
    NomeGraf.fill(QString());

    Database db;
    bool ok = !m_path.isEmpty() && db.open(m_path);
    if (ok) {
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("SELECT \"Periodo\", \"NoGraf\", \"NomeGraf1\", \"NomeGraf2\", \"NomeGraf3\", "
                                 "\"NomeGraf4\", \"NomeGraf5\", \"NomeGraf6\" FROM \"GERAL\" WHERE \"NoQDV\"=? "
                                 "ORDER BY rowid LIMIT 1"));
        q.addBindValue(noQdv);
        if (q.exec() && q.next()) {
            // A null, zero or negative period keeps the 10 set above, because the period divides
            // in the index arithmetic.
            if (!q.value(0).isNull() && q.value(0).toInt() > 0)
                Periodo = q.value(0).toInt();
            // Canal indexes NomeGraf and the samples without a further check, so a stored number
            // out of range is brought to the nearest channel.
            Canal = std::clamp(q.value(1).toInt(), 0, Canais - 1);
            for (int c = 0; c < Canais; ++c)
                NomeGraf[size_t(c)] = q.value(2 + c).toString();
        } else {
            db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\") VALUES (?, 10)"), {noQdv});
        }
        q.finish();
        // The controller's own record: a controller never downloaded gets
        // one without a pointer, so its first download takes the whole memory.
        QSqlQuery d(db.connection());
        d.prepare(QStringLiteral("SELECT \"UltimaData\" FROM \"DATAHIST\" WHERE \"NoQDV\"=? ORDER BY rowid LIMIT 1"));
        d.addBindValue(noQdv);
        if (d.exec() && d.next()) {
            const QDateTime u = Storage::toDateTime(d.value(0));
            if (u.isValid())
                UltimaData = u;
        } else {
            db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\") VALUES (?, ?)"),
                    {noQdv, stored(now)});
        }
    }
    // The window starts on the month of the newest record. Pontos stays 0 until Desenha runs.
    Mes = UltimaData.date().month();
    Ano = UltimaData.date().year();
    Intervalo = QStringLiteral("MES");
    DiaEscolhido = 1;
    DiasMes = DiasDoMes(Mes, Ano);
    PrimeiroDia = 1;
    UltimoDia = DiasMes;
    return ok;
}

void HistoryGraph::EscolheMes(int month, int year)
{
    Mes = month;
    Ano = year;
    Intervalo = QStringLiteral("MES");
    // The chosen day goes back to 1 together with the span, as a day kept from the former month
    // may not exist in this one.
    DiaEscolhido = 1;
    DiasMes = DiasDoMes(Mes, Ano);
    PrimeiroDia = 1;
    UltimoDia = DiasMes;
    CarregaMes();
    Desenha();
}

void HistoryGraph::EscolheDia(int day)
{
    // Only the lower end is limited here; Desenha moves the span back when it would pass the end
    // of the month. Under "MES" the day is kept but has no effect.
    DiaEscolhido = std::max(1, day);
    Desenha();
}

void HistoryGraph::EscolheIntervalo(const QString &code)
{
    Intervalo = code;
    Desenha();
}

bool HistoryGraph::EscolheCanal(int channel)
{
    if (channel < 0 || channel >= Canais)
        return false;
    // The channel changes even if the database cannot be opened. No reload is needed, since a
    // loaded sample holds all six channels.
    Canal = channel;
    Database db;
    if (!m_path.isEmpty() && db.open(m_path))
        db.exec(QStringLiteral("UPDATE \"GERAL\" SET \"NoGraf\"=? WHERE \"NoQDV\"=?"), {channel, NoQDV});
    return true;
}

QString HistoryGraph::Titulo() const { return TituloCanal(Canal); }

QString HistoryGraph::TituloCanal(int channel) const
{
    const int c = std::clamp(channel, 0, Canais - 1);
    const QString &nome = NomeGraf[size_t(c)];
    return nome.isEmpty() ? QStringLiteral("Canal %1").arg(c + 1) : nome;
}

HistoryGraph::Resultado HistoryGraph::GravaTitulo(const QString &text)
{
    if (text.isEmpty())
        return Resultado::Nada;
    if (text.size() > TamanhoTitulo)
        return Resultado::Longo;
    Database db;
    if (m_path.isEmpty() || !db.open(m_path))
        return Resultado::Falhou;
    // A column name cannot be bound as a parameter, so it is built from the channel and quoted:
    // Canal 2 writes "NomeGraf3".
    const QString campo = db.quote(QStringLiteral("NomeGraf%1").arg(Canal + 1));
    if (!db.exec(QStringLiteral("UPDATE \"GERAL\" SET %1=? WHERE \"NoQDV\"=?").arg(campo), {text, NoQDV}))
        return Resultado::Falhou;
    // An UPDATE that matches no row still succeeds, so the rows are counted to tell whether the
    // controller's record has to be made first.
    QSqlQuery n(db.connection());
    n.prepare(QStringLiteral("SELECT COUNT(*) FROM \"GERAL\" WHERE \"NoQDV\"=?"));
    n.addBindValue(NoQDV);
    if (n.exec() && n.next() && n.value(0).toInt() == 0) {
        n.finish();
        if (!db.exec(QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\", %1) VALUES (?, 10, ?)").arg(campo),
                     {NoQDV, text}))
            return Resultado::Falhou;
    }
    NomeGraf[size_t(Canal)] = text;
    return Resultado::Gravado;
}

void HistoryGraph::CarregaMes()
{
    const int p = std::max(1, Periodo);
    DiasMes = DiasDoMes(Mes, Ano);
    const QDateTime m0(QDate(Ano, Mes, 1), QTime(0, 0));
    const qint64 s = qint64(DiasMes) * 1440 / p;
    Amostras.assign(size_t(std::max<qint64>(0, s)), Amostra{});
    Carregado = true;
    ComDados = false;
    PrimeiraAmostra = 0;
    FimAmostras = 0;
    if (!m0.isValid() || s <= 0)
        return;

    Database db;
    if (m_path.isEmpty() || !db.open(m_path))
        return;
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM \"HISTORICO\" WHERE \"NoQDV\"=?"));
    q.addBindValue(NoQDV);
    if (!q.exec() || !q.next())
        return;
    const qint64 n = q.value(0).toLongLong();
    q.finish();
    // The record of sample 0; the samples before the first record stay 0.
    const qint64 minutos = m0.secsTo(UltimaData) / 60;
    const qint64 pos0 = n - 1 - (minutos >= 0 ? minutos / p : -((-minutos + p - 1) / p));
    const qint64 first = std::max<qint64>(0, -pos0); // first sample that has a record
    const qint64 from = pos0 + first;
    const qint64 count = std::min(s - first, n - from);
    if (from >= n || count <= 0)
        return;
    q.prepare(QStringLiteral("SELECT \"Registro\" FROM \"HISTORICO\" WHERE \"NoQDV\"=? ORDER BY \"NoHistorico\" "
                             "LIMIT ? OFFSET ?"));
    q.addBindValue(NoQDV);
    q.addBindValue(count);
    q.addBindValue(from);
    if (!q.exec())
        return;
    std::array<int, Canais> ultimo{};
    qint64 k = first;
    while (k < s && q.next()) {
        const QString r = q.value(0).toString();
        Amostra &a = Amostras[size_t(k)];
        for (int c = 0; c < Canais; ++c) {
            int v = canal(r, c);
            // A zero holds the channel's last value above zero.
            if (v == 0)
                v = ultimo[size_t(c)];
            else
                ultimo[size_t(c)] = v;
            a[size_t(c)] = std::clamp(float(v), Minimo, Maximo);
        }
        ++k;
    }
    ComDados = k > first;
    PrimeiraAmostra = first;
    FimAmostras = k;
}

int HistoryGraph::DiasDoIntervalo(const QString &code, int monthDays)
{
    if (code == QLatin1String("15DIAS"))
        return 15;
    if (code == QLatin1String("10DIAS"))
        return 10;
    if (code == QLatin1String("7DIAS"))
        return 7;
    if (code == QLatin1String("3DIAS"))
        return 3;
    // "MES" and an unknown code both take the whole month.
    return monthDays;
}

void HistoryGraph::Desenha()
{
    const int p = std::max(1, Periodo);
    DiasMes = DiasDoMes(Mes, Ano);
    const int q = std::min(DiasDoIntervalo(Intervalo, DiasMes), DiasMes);
    int b = 1;
    if (Intervalo != QLatin1String("MES")) {
        b = std::max(1, DiaEscolhido);
        // Slides the span back so that it keeps its length: 7 days from day 28 of a 30-day month
        // become days 24 to 30.
        if (b + q - 1 > DiasMes)
            b = DiasMes - q + 1;
    }
    PrimeiroDia = b;
    UltimoDia = b + q - 1;
    Pontos = int(qint64(1440) * q / p);
}

QList<QPointF> HistoryGraph::Serie(double x0, double x1, int columns) const
{
    QList<QPointF> out;
    if (!Carregado || !ComDados || Pontos <= 0 || columns <= 0)
        return out;
    const int p = std::max(1, Periodo);
    const qint64 s0 = qint64(PrimeiroDia - 1) * 1440 / p;
    const qint64 sEnd = std::min<qint64>(s0 + Pontos, qint64(Amostras.size())); // one past the last
    // Rounding down gives the sample at or before x0, and the extra one on the right lies past x1,
    // so the line reaches both edges of the view. Both ends stay inside the span.
    const qint64 i0 = std::max<qint64>(s0, IndiceDeX(x0));
    const qint64 i1 = std::min<qint64>(sEnd - 1, IndiceDeX(x1) + 1);
    if (i1 < i0)
        return out;
    const auto x = [p](qint64 i) { return 1.0 + double(i) * p / 1440.0; };
    const size_t c = size_t(Canal);
    const qint64 total = i1 - i0 + 1;
    if (total <= qint64(columns) * 4) {
        out.reserve(int(total));
        for (qint64 i = i0; i <= i1; ++i)
            out << QPointF(x(i), Amostras[size_t(i)][c]);
        return out;
    }
    out.reserve(columns * 4);
    for (int col = 0; col < columns; ++col) {
        // Neighbouring columns meet without gap or overlap, since one ends just before the next
        // begins. With 4320 samples in 800 columns the first take 0 to 4, 5 to 9 and 10 to 15.
        const qint64 a = i0 + total * col / columns;
        const qint64 e = i0 + total * (col + 1) / columns - 1;
        if (e < a)
            continue;
        qint64 lo = a, hi = a;
        for (qint64 i = a + 1; i <= e; ++i) {
            const float v = Amostras[size_t(i)][c];
            if (v < Amostras[size_t(lo)][c])
                lo = i;
            if (v > Amostras[size_t(hi)][c])
                hi = i;
        }
        // Sorted by time so the line never runs backwards. Repeats are then neighbours, and
        // comparing with the last index drops them: a flat column gives only its first and last
        // sample.
        qint64 idx[4] = {a, std::min(lo, hi), std::max(lo, hi), e};
        qint64 last = -1;
        for (qint64 i : idx)
            if (i != last) {
                out << QPointF(x(i), Amostras[size_t(i)][c]);
                last = i;
            }
    }
    return out;
}

QString HistoryGraph::TextoExportado(double x0, double x1) const
{
    if (!Carregado || !ComDados)
        return {};
    const int p = std::max(1, Periodo);
    // The span, the visible part of it and the samples with a record.
    const qint64 s0 = qint64(PrimeiroDia - 1) * 1440 / p;
    const qint64 sEnd = std::min<qint64>(s0 + Pontos, qint64(Amostras.size()));
    const qint64 v0 = qint64(std::ceil((x0 - 1.0) * 1440.0 / p - 1e-9));
    const qint64 v1 = qint64(std::floor((x1 - 1.0) * 1440.0 / p + 1e-9)); // the last, when below sEnd
    const qint64 i0 = std::max({s0, v0, PrimeiraAmostra});
    const qint64 iEnd = std::min({sEnd, v1 + 1, FimAmostras});
    if (iEnd <= i0)
        return {};
    // A title is the operator's text: quoted as CSV wants when it holds a
    // separator, a quote or a line break.
    const auto campo = [](const QString &t) {
        if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\n')) &&
            !t.contains(QLatin1Char('\r')))
            return t;
        QString q = t;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    };
    QStringList linhas;
    linhas.reserve(int(iEnd - i0 + 1));
    QString cabecalho = QStringLiteral("Data,Hora");
    for (int c = 0; c < Canais; ++c)
        cabecalho += QLatin1Char(',') + campo(TituloCanal(c));
    linhas << cabecalho;
    for (qint64 i = i0; i < iEnd; ++i) {
        const QDateTime t = DataDoIndice(int(i));
        QString l = t.toString(QStringLiteral("dd/MM/yyyy,hh:mm"));
        for (float v : Amostras[size_t(i)])
            l += QLatin1Char(',') + QString::number(double(v));
        linhas << l;
    }
    return linhas.join(QStringLiteral("\r\n"));
}

int HistoryGraph::IndiceEm(double fraction) const
{
    const int p = std::max(1, Periodo);
    // The result is not limited to the span. Days 24 to 30 at period 10 start at sample 3312 and
    // have 1008 points, so 0.5 gives 3816, while 1.0 gives the sample just past the span.
    return int(qint64(PrimeiroDia - 1) * 1440 / p + qint64(std::floor(fraction * Pontos)));
}

int HistoryGraph::IndiceDeX(double x) const
{
    const int p = std::max(1, Periodo);
    // The small addition keeps a sample's own x, which rounding may leave a hair below the whole
    // number, from falling to the sample before.
    return int(std::floor((x - 1.0) * 1440.0 / p + 1e-9));
}

std::optional<float> HistoryGraph::Valor(int index) const
{
    // Within the table a sample without a record reads as 0, not as no value. The negative test
    // must come before the cast to an unsigned size.
    if (!Carregado || index < 0 || size_t(index) >= Amostras.size())
        return std::nullopt;
    return Amostras[size_t(index)][size_t(Canal)];
}

QDateTime HistoryGraph::DataDoIndice(int index) const
{
    return QDateTime(QDate(Ano, Mes, 1), QTime(0, 0)).addSecs(qint64(index) * std::max(1, Periodo) * 60);
}

QList<HistoryGraph::Marca> HistoryGraph::Marcas(double x0, double x1) const
{
    QList<Marca> out;
    if (!(x1 > x0))
        return out;
    // Only the span's own time is marked.
    const double inicio = std::max(x0, XInicio());
    const double fim = std::min(x1, XFim());
    const double dias = x1 - x0;
    const double eps = 1e-9;
    if (dias >= 2) {
        // A tick every day, labelled with the days of the span (every
        // second day over more than twenty); the span's end, 00:00 of the
        // day after it, has no label.
        const int passo = dias > 20 ? 2 : 1;
        for (int d = int(std::ceil(inicio - eps)); d <= int(std::floor(fim + eps)); ++d) {
            const bool rotulo = d >= PrimeiroDia && d <= UltimoDia && (d - PrimeiroDia) % passo == 0;
            out.append({double(d), rotulo ? QString::number(d) : QString()});
        }
        return out;
    }
    // Shorter than two days: hours and minutes, at most twelve labels.
    static const int passos[] = {10, 15, 30, 60, 120, 180, 360, 720};
    int passo = 720;
    for (int p : passos)
        if (dias * 1440 / p <= 12) {
            passo = p;
            break;
        }
    const qint64 m0 = qint64(std::ceil((inicio - 1) * 1440 / passo - eps));
    const qint64 m1 = qint64(std::floor((fim - 1) * 1440 / passo + eps));
    const QTime meiaNoite(0, 0);
    for (qint64 k = m0; k <= m1; ++k) {
        const qint64 minutos = k * passo;
        out.append({1 + double(minutos) / 1440, meiaNoite.addSecs(int(minutos % 1440) * 60).toString(QStringLiteral("hh:mm"))});
    }
    return out;
}

QString HistoryGraph::DatasVisiveis(double x0, double x1) const
{
    if (!(x1 > x0) || x1 - x0 >= 2)
        return {};
    const QDate mes(Ano, Mes, 1);
    const auto dia = [&](double x) { return mes.addDays(qint64(std::floor(x)) - 1).toString(QStringLiteral("dd/MM/yyyy")); };
    const QString a = dia(x0);
    // The end of the view at 00:00 belongs to the day before.
    const QString b = dia(x1 - 1e-6);
    return a == b ? a : a + QStringLiteral(" - ") + b;
}
