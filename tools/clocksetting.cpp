/*
 * Holds the date and time boxes as text and turns them into a queued request that sets a
 * controller's clock. Operator events store their input and mark the state as changed, after which
 * Acompanha stops copying the running time over it. Changes of month or year also refresh the day
 * list. The text is kept as typed and is judged only when data() or horarioValido() reads it, and
 * OK queues the request only if both accept it.
 */
#include "tools/clocksetting.h"

#include "core/dialogs.h"
#include "link/cycle.h"
#include "tools/texts.h"

#include <QLocale>

#include <algorithm>

const QStringList ClockSetting::Meses = {
    QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),    QStringLiteral("Abril"),
    QStringLiteral("Maio"),    QStringLiteral("Junho"),     QStringLiteral("Julho"),    QStringLiteral("Agosto"),
    QStringLiteral("Setembro"), QStringLiteral("Outubro"),  QStringLiteral("Novembro"), QStringLiteral("Dezembro"),
};

int ClockSetting::DiasDoMes(int month, int year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // Century years are leap years only when divisible by 400: 1900 gives 28 days, 2000 gives
        // 29.
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default:
        return 31;
    }
}

ClockSetting::ClockSetting(const QDateTime &now)
{
    Carrega(now);
}

void ClockSetting::Carrega(const QDateTime &now)
{
    Horas = QString::number(now.time().hour());
    Minutos = QString::number(now.time().minute());
    Ano = QString::number(now.date().year());
    // QDate counts months from 1, Mes from 0, so January is 0 here and 1 is added back wherever a
    // date is made.
    Mes = now.date().month() - 1;
    MesEscolhido = true;
    // The empty list makes ajustaDias fill it afresh. Dia is set after that call, and so replaces
    // any "1" put there.
    Dias.clear();
    ajustaDias();
    Dia = QString::number(now.date().day());
    m_alterado = false;
}

void ClockSetting::Acompanha(const QDateTime &now)
{
    if (!m_alterado)
        Carrega(now);
}

int ClockSetting::anoValido() const
{
    const QString t = Ano.trimmed();
    if (!SoDigitos(t))
        return 0;
    const int a = t.toInt();
    // "99" is refused and "100" accepted. Digits too many for an int convert to 0 and are refused
    // as well.
    return a >= 100 && a <= 9999 ? a : 0;
}

void ClockSetting::ajustaDias()
{
    const int ano = anoValido();
    // While the year is half typed, or the month is not chosen, the former list stays.
    if (ano == 0 || !MesEscolhido)
        return;
    const int n = DiasDoMes(Mes + 1, ano);
    // The list always runs from 1 to n, so an equal size means equal entries, as from July to
    // August.
    if (Dias.size() == n)
        return;
    Dias.clear();
    for (int d = 1; d <= n; ++d)
        Dias << QString::number(d);
    // The day text stays as it was, even one the month no longer has.
    if (Dia.isEmpty())
        Dia = QStringLiteral("1");
}

void ClockSetting::escolheDia(const QString &day)
{
    Dia = day;
    m_alterado = true;
}

void ClockSetting::digitaDia(const QString &day)
{
    Dia = day;
    m_alterado = true;
}

void ClockSetting::escolheMes(int position)
{
    if (position < 0 || position > 11)
        return;
    Mes = position;
    MesEscolhido = true;
    m_alterado = true;
    ajustaDias();
}

void ClockSetting::digitaMes()
{
    // Mes keeps its old position, but data() gives no date until a month is chosen again.
    MesEscolhido = false;
    m_alterado = true;
}

void ClockSetting::mudaAno(const QString &year)
{
    Ano = year;
    m_alterado = true;
    ajustaDias();
}

void ClockSetting::passoAno(int step)
{
    const int a = int(NumeroInicial(Ano));
    // The clamp stops at the ends and does not wrap: 9999 plus 1 stays 9999. Going through mudaAno
    // also marks the change and refreshes the days.
    mudaAno(QString::number(std::clamp(a + step, 0, 9999)));
}

void ClockSetting::mudaHoras(const QString &hours)
{
    Horas = hours;
    m_alterado = true;
}

void ClockSetting::passoHoras(int step)
{
    mudaHoras(QString::number(std::clamp(int(NumeroInicial(Horas)) + step, 0, 23)));
}

void ClockSetting::mudaMinutos(const QString &minutes)
{
    Minutos = minutes;
    m_alterado = true;
}

void ClockSetting::passoMinutos(int step)
{
    mudaMinutos(QString::number(std::clamp(int(NumeroInicial(Minutos)) + step, 0, 59)));
}

QDate ClockSetting::data() const
{
    const int ano = anoValido();
    const QString dia = Dia.trimmed();
    if (ano == 0 || !MesEscolhido || !SoDigitos(dia))
        return {};
    const int d = dia.toInt();
    // Catches a day left over from a longer month: "31" with April chosen gives an invalid date.
    if (d < 1 || d > DiasDoMes(Mes + 1, ano))
        return {};
    return QDate(ano, Mes + 1, d);
}

QString ClockSetting::Previa() const
{
    const QDate d = data();
    return d.isValid() ? QLocale().toString(d, QLocale::LongFormat) : QString();
}

namespace {
// An hours or minutes box: digits or empty (0), at most max; -1 otherwise.
int valorHorario(const QString &text, int max)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    // The limit of four characters keeps toInt from overflowing. For hours, "0007" passes as 7 and
    // "24" gives -1.
    if (!SoDigitos(t) || t.size() > 4)
        return -1;
    const int v = t.toInt();
    return v <= max ? v : -1;
}
} // namespace

bool ClockSetting::horarioValido() const
{
    return valorHorario(Horas, 23) >= 0 && valorHorario(Minutos, 59) >= 0;
}

QString ClockSetting::textoDataHora() const
{
    const auto campo = [](const QString &t) {
        const QString s = t.trimmed();
        return s.isEmpty() ? QStringLiteral("0") : s;
    };
    // Day 5, Mes 2, year 2024, no hours and minutes 7 give "5/3/2024 0:7:00"; no zeros are added
    // in front.
    return Dia.trimmed() + QLatin1Char('/') + QString::number(Mes + 1) + QLatin1Char('/') + Ano.trimmed() +
           QLatin1Char(' ') + campo(Horas) + QLatin1Char(':') + campo(Minutos) + QStringLiteral(":00");
}

QString ClockSetting::Pedido(const QString &noQdv) const
{
    // Does no checking itself. Once OK has accepted the boxes the text holds no comma, so it fills
    // exactly one field.
    return QStringLiteral("0,,") + noQdv + QStringLiteral(",20,Acerta_Relogio,") + textoDataHora() +
           QString(13, QLatin1Char(','));
}

bool ClockSetting::OK(Dialogs &dialogs, Ciclo &ciclo, const QString &noQdv)
{
    // An empty preview means no valid date. The date comes first, so when both parts are wrong
    // only its message appears.
    if (Previa().isEmpty()) {
        dialogs.inform(QStringLiteral("Data inválida!     "), Dialogs::Icon::Exclamation, TituloMensagem);
        return false;
    }
    if (!horarioValido()) {
        dialogs.inform(QStringLiteral("Horário inválido!     "), Dialogs::Icon::Exclamation, TituloMensagem);
        return false;
    }
    ciclo.EnfileiraPedido(Pedido(noQdv), -1);
    return true;
}
