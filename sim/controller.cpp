/*
 * Simulates a controller that answers with text blocks: values, a report, history, element
 * commands and a clock dialogue. Gerador produces each value from the seconds since start, and
 * Falhas holds the faults that are mixed into the answers. History is a ring of 12-digit registers
 * that inicia fills and amostra brings up to date when a history answer is asked for. The other
 * answers take their time from m_vida and their random numbers from m_rng, so inicia must run
 * first. The clock dialogue keeps its state between lines in m_menu, m_opcao, m_novo and m_erro.
 */
#include "sim/controller.h"

#include <QtMath>

namespace {

constexpr char Eot = 4;
constexpr int UltimoEndereco = Controlador::PrimeiroEndereco + Controlador::Registros - 1; // 1024

// Blocks 2 and 5 have size 0 because their elements live in the generator lists. The index must be
// 0 to 5, which comando checks before calling.
int tamanhoBanco(int z)
{
    // Analog inputs, digital inputs, (parameters), relays, analog outputs, (variables).
    static const int sizes[6] = {8, 75, 0, 24, 6, 0};
    return sizes[z];
}

bool numero(const QString &text, double *v)
{
    bool ok = false;
    *v = text.trimmed().toDouble(&ok);
    return ok && qIsFinite(*v);
}

} // namespace

// Every word after the first must be a number, whatever the kind. The result is written to out
// only on success, so a refused text leaves the old generator as it was.
bool Gerador::parse(const QString &text, Gerador *out, QString *error)
{
    const QStringList w = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto bad = [&]() {
        if (error)
            *error = QStringLiteral("valor inválido: \"%1\" (use fixed V, ramp MIN MAX S, sine MEIO AMPL S ou "
                                    "walk INICIO PASSO [MIN MAX])")
                         .arg(text);
        return false;
    };
    if (w.isEmpty())
        return bad();
    QList<double> n;
    for (int i = 1; i < w.size(); ++i) {
        double v;
        if (!numero(w.at(i), &v))
            return bad();
        n << v;
    }
    // A bare number is a fixed value.
    double bare;
    if (w.size() == 1 && numero(w.at(0), &bare)) {
        *out = Gerador {};
        out->a = bare;
        return true;
    }
    Gerador g;
    const QString k = w.at(0).toLower();
    if (k == QLatin1String("fixed") && n.size() == 1) {
        g.kind = Fixed;
        g.a = n[0];
    } else if (k == QLatin1String("ramp") && n.size() == 3 && n[2] > 0) {
        // The duration must be above zero because value divides by it.
        g.kind = Ramp;
        g.a = n[0];
        g.b = n[1];
        g.c = n[2];
    } else if (k == QLatin1String("sine") && n.size() == 3 && n[2] > 0) {
        g.kind = Sine;
        g.a = n[0];
        g.b = n[1];
        g.c = n[2];
    } else if (k == QLatin1String("walk") && (n.size() == 2 || (n.size() == 4 && n[2] <= n[3]))) {
        // Takes a start and a step, with or without limits; the lower limit may not exceed the
        // upper one, as std::clamp requires.
        g.kind = Walk;
        g.a = n[0];
        g.b = n[1];
        g.bounded = n.size() == 4;
        if (g.bounded) {
            g.c = n[2];
            g.d = n[3];
        }
        g.walkValue = g.a;
    } else {
        return bad();
    }
    *out = g;
    return true;
}

double Gerador::value(double seconds, QRandomGenerator &rng)
{
    switch (kind) {
    case Fixed:
        return a;
    case Ramp: {
        // A sawtooth: "ramp 0 100 60" at 75 s is 15 s into its second round, phase 0.25, and gives
        // 25. Times before the start count as 0.
        const double phase = std::fmod(std::max(0.0, seconds), c) / c;
        return a + (b - a) * phase;
    }
    case Sine:
        return a + b * std::sin(2 * M_PI * seconds / c);
    case Walk: {
        const qint64 s = qint64(std::floor(seconds));
        // One random step between -b and b for each whole second since the last call, so the walk
        // doesn't depend on how often it is read. Asking for the same second again, or an earlier
        // one, returns the present value without a step.
        for (; walkSecond < s; ++walkSecond) {
            walkValue += (rng.generateDouble() * 2 - 1) * b;
            if (bounded)
                walkValue = std::clamp(walkValue, c, d);
        }
        return walkValue;
    }
    }
    return 0;
}

bool Falhas::set(const QString &name, const QString &value, QString *error)
{
    const QString n = name.toLower();
    const QString v = value.trimmed().toLower();
    // An empty value means off. "1" and "0" serve both kinds of fault: a switch takes them as on
    // and off, a number as 1 and 0.
    const bool on = v == QLatin1String("on") || v == QLatin1String("1") || v == QLatin1String("true") ||
                    v == QLatin1String("yes");
    const bool off = v == QLatin1String("off") || v == QLatin1String("0") || v == QLatin1String("false") ||
                     v == QLatin1String("no") || v.isEmpty();
    bool isInt = false;
    const int i = v.toInt(&isInt);
    auto flag = [&](bool *f) {
        if (!on && !off)
            return false;
        *f = on;
        return true;
    };
    // The off words set the number to 0, but "on" is refused here since it is no integer. Only
    // count may be negative, which makes blocks shorter.
    auto num = [&](int *f, bool allowNegative) {
        if (off) {
            *f = 0;
            return true;
        }
        if (!isInt || (!allowNegative && i < 0))
            return false;
        *f = i;
        return true;
    };
    bool ok = false;
    if (n == QLatin1String("silence"))
        ok = flag(&silencio);
    else if (n == QLatin1String("incorrect"))
        ok = flag(&incorretos);
    else if (n == QLatin1String("noeot"))
        ok = flag(&semEot);
    else if (n == QLatin1String("noise"))
        ok = num(&ruido, false);
    else if (n == QLatin1String("count"))
        ok = num(&contagem, true);
    else if (n == QLatin1String("cut"))
        ok = num(&corte, false);
    else if (n == QLatin1String("gap"))
        ok = num(&intervalo, false);
    else if (n == QLatin1String("delay"))
        ok = num(&atraso, false);
    else {
        if (error)
            *error = QStringLiteral("falha desconhecida: %1").arg(name);
        return false;
    }
    if (!ok && error)
        *error = QStringLiteral("valor inválido para a falha %1: %2").arg(name, value);
    return ok;
}

void Controlador::inicia(int count, QRandomGenerator *rng)
{
    m_rng = rng;
    m_memoria = QList<QByteArray>(Registros, QByteArray(12, '0'));
    m_ponteiro = 0;
    // Without an explicit step the sampling follows periodo in minutes: 5 gives 300000 ms.
    if (passoMs <= 0)
        passoMs = qint64(periodo) * 60000;
    for (int k = 0; k < count; ++k) {
        // Pointer 0 means that nothing is written yet; the first register goes to
        // PrimeiroEndereco, and after the last address the ring starts over. The past is filled
        // oldest first: a count of 3 with a 60 s step takes the times -180, -120 and -60 s.
        m_ponteiro = m_ponteiro == 0 || m_ponteiro == UltimoEndereco ? PrimeiroEndereco : m_ponteiro + 1;
        m_memoria[m_ponteiro - PrimeiroEndereco] = registro(-double(count - k) * passoMs / 1000.0);
    }
    m_vida.start();
    m_proximaAmostra = passoMs;
}

void Controlador::amostra()
{
    if (!m_vida.isValid())
        return;
    const qint64 now = m_vida.elapsed();
    // Catches up on every sample due since the last call, each with its own time: 150 s after the
    // start, a 60 s step writes the registers for 60 and 120 s and leaves 180 s as the next one.
    while (m_proximaAmostra <= now) {
        m_ponteiro = m_ponteiro == 0 || m_ponteiro == UltimoEndereco ? PrimeiroEndereco : m_ponteiro + 1;
        m_memoria[m_ponteiro - PrimeiroEndereco] = registro(m_proximaAmostra / 1000.0);
        m_proximaAmostra += passoMs;
    }
}

QByteArray Controlador::registro(double seconds)
{
    QByteArray r;
    for (int c = 0; c < 6; ++c) {
        const double v = c < canais.size() ? canais[c].value(seconds, *m_rng) : 0;
        // Two digits per channel, rounded and held to 0 to 99: 7.6 becomes 08 and 140 becomes 99.
        // A missing channel gives 00, so a register is always 12 characters.
        const int n = std::clamp(int(std::lround(v)), 0, 99);
        r += QByteArray::number(n / 10) + QByteArray::number(n % 10);
    }
    return r;
}

QString Controlador::formata(double v) const
{
    QString s = QString::number(v, 'f', std::clamp(decimais, 0, 6));
    // Zeros are cut only behind a decimal point, so 100 stays 100 while 2.50 becomes 2.5 and 3.00
    // becomes 3. A small negative value such as -0.001 at two decimals shrinks to "-0" and is then
    // shown as 0.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QByteArray Controlador::bloco(QList<Gerador> &list)
{
    const double t = m_vida.elapsed() / 1000.0;
    QStringList values;
    for (Gerador &g : list)
        values << formata(g.value(t, *m_rng));
    // The count fault adds zeros at the end or takes values away from it: with 10 values, -3
    // leaves 7 and 2 gives 12.
    for (int k = 0; k < falhas.contagem; ++k)
        values << QStringLiteral("0");
    for (int k = 0; k < -falhas.contagem && !values.isEmpty(); ++k)
        values.removeLast();
    QByteArray out = "\r\n";
    for (int i = 0; i < values.size(); ++i) {
        // Eight values to a line, each followed by its own "/", the last one included.
        if (i > 0 && i % 8 == 0)
            out += "\r\n";
        out += values.at(i).toLatin1() + '/';
    }
    return out + "\r\n";
}

QByteArray Controlador::blocoVariaveis() { return bloco(variaveis); }
QByteArray Controlador::blocoParametros() { return bloco(parametros); }

QByteArray Controlador::relatorio()
{
    const double t = m_vida.elapsed() / 1000.0;
    QByteArray out = "\r\nRELATORIO " + estacao.toLatin1() + ' ' + nome.toUtf8() + "\r\n";
    for (int i = 0; i < variaveis.size(); ++i)
        out += "VAR " + QByteArray::number(i + 1) + " = " + formata(variaveis[i].value(t, *m_rng)).toLatin1() +
               "\r\n";
    for (int i = 0; i < parametros.size(); ++i)
        out += "PAR " + QByteArray::number(i + 1) + " = " + formata(parametros[i].value(t, *m_rng)).toLatin1() +
               "\r\n";
    return out;
}

QByteArray Controlador::cabecalhoHistorico() const
{
    // Two four-digit fields, the period and the pointer: a period of 5 before the first register
    // gives 0005/0000/.
    return QString::asprintf("%04d/%04d/", std::clamp(periodo, 1, 99), m_ponteiro).toLatin1();
}

QByteArray Controlador::statusHistorico()
{
    amostra();
    return "\r\n" + cabecalhoHistorico() + "\r\n";
}

QByteArray Controlador::leituraHistorico(int n)
{
    // Must come before the header, which prints the pointer that the registers below are counted
    // back from.
    amostra();
    const int total = std::max(0, n + falhas.contagem);
    QByteArray out = "\r\n" + cabecalhoHistorico() + "\r\n";
    for (int i = 0; i < total; ++i) {
        // The n registers that end at the pointer, oldest first.
        QByteArray r(12, '0');
        if (m_ponteiro >= PrimeiroEndereco) {
            // Steps back from the pointer: n = 3 gives 2, 1, 0. A positive count fault runs past
            // the pointer, where -1 wraps to Registros - 1, the oldest register of a full ring; a
            // negative one leaves out the newest.
            int back = (n - 1 - i) % Registros;
            if (back < 0)
                back += Registros;
            int addr = m_ponteiro - back;
            if (addr < PrimeiroEndereco)
                addr += Registros;
            r = m_memoria[addr - PrimeiroEndereco];
        }
        out += r + '/';
        if (i % 6 == 5)
            out += "\r\n";
    }
    return out + "\r\n";
}

QByteArray Controlador::memoriaHistorico() { return leituraHistorico(Registros); }

QByteArray Controlador::incorretos() { return "\r\nParametros Incorretos\r\n"; }
QByteArray Controlador::ok() { return QByteArray("\r\n!") + Eot; }

QByteArray Controlador::aplicaEot(QByteArray answer) const
{
    // Removes the end byte wherever it stands in the answer, so that the other side waits for an
    // end that doesn't come.
    if (falhas.semEot)
        answer.replace(Eot, QByteArray());
    return answer;
}

// y chooses the action, 0 to read and 1 to write; z is the block, t the element counted from 1,
// and w the new value. Other actions, blocks and elements get the answer for incorrect parameters.
QByteArray Controlador::comando(int y, int z, int t, const QString &w, QString *log)
{
    if (z < 0 || z > 5)
        return incorretos();
    double *cell = nullptr;
    Gerador *gen = nullptr;
    if (z == 2 || z == 5) {
        QList<Gerador> &list = z == 2 ? parametros : variaveis;
        if (t < 1 || t > list.size())
            return incorretos();
        gen = &list[t - 1];
    } else {
        // A bank is created with zeros on its first use, before the range check that needs its
        // size.
        QList<double> &bank = m_bancos[z];
        if (bank.isEmpty())
            bank = QList<double>(tamanhoBanco(z), 0.0);
        if (t < 1 || t > bank.size())
            return incorretos();
        cell = &bank[t - 1];
    }
    if (y == 0) {
        const double v = gen ? gen->value(m_vida.elapsed() / 1000.0, *m_rng) : *cell;
        return "\r\n" + formata(v).toLatin1() + "/\r\n";
    }
    if (y == 1) {
        double v;
        // Blocks 0 and 1 hold inputs, so they can be read but not written.
        if (z < 2 || !numero(w, &v))
            return incorretos();
        // Writing to a parameter or variable replaces its generator by a fixed value; a ramp, sine
        // or walk stops there.
        if (gen) {
            *gen = Gerador {};
            gen->a = v;
        } else {
            *cell = v;
        }
        if (log)
            *log = QStringLiteral("%1: bloco %2 elemento %3 = %4").arg(rotulo()).arg(z).arg(t).arg(formata(v));
        return aplicaEot(ok());
    }
    return incorretos();
}

QByteArray Controlador::inicioRelogio()
{
    m_menu = Menu::Horario;
    m_opcao = 0;
    m_erro = false;
    const QDateTime now = agora();
    // Qt counts Monday as 1 to Sunday as 7; this turns it into Sunday 1 to Saturday 7. A weekday
    // set earlier wins over the date. Starting from the present time lets the operator change
    // single fields and keep the others.
    m_novo[0] = m_diaSemana ? m_diaSemana : now.date().dayOfWeek() % 7 + 1;
    m_novo[1] = now.time().hour();
    m_novo[2] = now.time().minute();
    m_novo[3] = now.date().day();
    m_novo[4] = now.date().month();
    m_novo[5] = now.date().year() % 100;
    return "\r\nHORARIO  1 DIA DA SEMANA  2 HORA  3 MINUTO  4 FIM\r\n>";
}

QByteArray Controlador::linhaRelogio(const QString &line, bool *done, QString *log)
{
    *done = false;
    bool isInt = false;
    const int v = line.trimmed().toInt(&isInt);
    const bool horario = m_menu == Menu::Horario;
    // With m_opcao at 0 the line is a menu choice; from 1 to 3 it is the value for that choice. A
    // wrong choice only repeats the prompt and doesn't set m_erro.
    if (m_opcao == 0) {
        if (!isInt || v < 1 || v > 4)
            return "\r\nParametros Incorretos\r\n>";
        if (v < 4) {
            m_opcao = v;
            return "\r\n?";
        }
        // On a full clock, option 4 of the time menu leads on to the date menu; otherwise it ends
        // the dialogue.
        if (horario && relogioCompleto) {
            m_menu = Menu::Data;
            return "\r\nDATA  1 DIA  2 MES  3 ANO  4 FIM\r\n>";
        }
        *done = true;
        const QDate date(2000 + m_novo[5], m_novo[4], m_novo[3]);
        const QTime time(m_novo[1], m_novo[2]);
        // A single refused value spoils the whole setting, even if it was entered correctly
        // afterwards, because m_erro is cleared only by inicioRelogio. Impossible dates such as
        // 31/02 pass the range checks one by one and are caught here.
        if (m_erro || !date.isValid() || !time.isValid())
            return incorretos();
        // Only the distance to the computer's clock is kept: a time one hour ahead stores 3600.
        m_relogioDesvio = QDateTime::currentDateTime().secsTo(QDateTime(date, time));
        m_diaSemana = m_novo[0];
        if (log)
            *log = QStringLiteral("%1: relógio acertado para %2, dia da semana %3")
                       .arg(rotulo(), QDateTime(date, time).toString(QStringLiteral("dd/MM/yy hh:mm")))
                       .arg(m_diaSemana);
        return aplicaEot(horario ? QByteArray("\r\nOK") + ok() : ok());
    }
    // The first row limits weekday, hour and minute, the second day, month and year.
    static const int lo[2][3] = {{1, 0, 0}, {1, 1, 0}};
    static const int hi[2][3] = {{7, 23, 59}, {31, 12, 99}};
    const int m = horario ? 0 : 1;
    const int k = m_opcao - 1;
    // Cleared before the range check, so that after a refused value the next line is a menu choice
    // again.
    m_opcao = 0;
    if (!isInt || v < lo[m][k] || v > hi[m][k]) {
        m_erro = true;
        return "\r\nParametros Incorretos\r\n>";
    }
    // The time menu fills m_novo 0 to 2 and the date menu 3 to 5: the month, option 2 there, goes
    // to 1 * 3 + 1 = 4.
    m_novo[m * 3 + k] = v;
    return "\r\n>";
}
