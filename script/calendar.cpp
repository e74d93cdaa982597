/*
 * Works out holiday dates from a constant table indexed by holiday number. A row holds either a
 * day and month or an offset in days from Easter Sunday, which Pascoa calculates. FeriadoDoAno
 * joins the name, the date from DataFeriado and the weekday into one text.
 */
#include "script/calendar.h"

#include <array>

namespace {

// A row's index is its holiday number, so moving or inserting rows changes what the callers'
// numbers mean.
struct Feriado
{
    const char *nome;
    int dia;    // fixed date: day and month; 0: from Easter
    int mes;
    int pascoa; // days from Easter when dia is 0
};

// By number.
const std::array<Feriado, 36> Tabela = {{
    {"Confraternização Universal", 1, 1, 0},
    {"Dia dos Reis Magos", 6, 1, 0},
    {"São Sebastião - Padroeiro da cidade do Rio de Janeiro", 20, 1, 0},
    {"Aniversário de São Paulo", 25, 1, 0},
    {"Nossa Senhora dos Navegantes", 2, 2, 0},
    {"Septuagésima", 0, 0, -63},
    {"Domingo de Carnaval", 0, 0, -49},
    {"Terça-Feira de Carnaval", 0, 0, -47},
    {"Quarta-Feira de Cinza", 0, 0, -46},
    {"Domingo de Ramos", 0, 0, -7},
    {"Sexta-Feira da Paixão", 0, 0, -2},
    {"Páscoa", 0, 0, 0},
    {"Tiradentes", 21, 4, 0},
    {"Dia do Trabalho", 1, 5, 0},
    {"Abolição da Escravatura", 13, 5, 0},
    {"Ascenção", 21, 5, 0}, // a fixed date, not Easter + 39
    {"Domingo do Espírito Santo", 0, 0, 49},
    {"Santíssima Trindade", 0, 0, 56},
    {"Corpus Cristh", 0, 0, 60},
    {"São João", 24, 6, 0},
    {"São Pedro", 29, 6, 0},
    {"Dia do Estado de São Paulo", 9, 7, 0},
    {"N. Sra. do Carmo", 16, 7, 0},
    {"Assunção de N. Senhora", 15, 8, 0},
    {"Independência do Brasil", 7, 9, 0},
    {"Farroupilha", 20, 9, 0},
    {"Dia dos Mercadores", 2, 10, 0},
    {"Nossa Senhora Aparecida", 12, 10, 0},
    {"Re-Círio", 23, 10, 0},
    {"Todos os Santos", 1, 11, 0},
    {"Finados", 2, 11, 0},
    {"Proclamação da República", 15, 11, 0},
    {"Dia de Zumbi dos Palmares", 20, 11, 0},
    {"Dia dos Evangélicos", 30, 11, 0},
    {"Imaculada Conceição", 8, 12, 0},
    {"Natal", 25, 12, 0},
}};

const QString FormatoData = QStringLiteral("dd/MM/yyyy");

} // namespace

QDate Pascoa(int ano)
{
    if (ano < 1583)
        return {};
    const int a = ano % 19;
    const int b = ano % 4;
    const int c = ano % 7;
    const int k = ano / 100;
    const int p = (13 + 8 * k) / 25;
    const int q = k / 4;
    // M and N carry the century corrections: for 2024, k = 20, p = 6 and q = 5 give M = 24 and N =
    // 5.
    const int M = (15 - p + k - q) % 30;
    const int N = (4 + k - q) % 7;
    const int d = (19 * a + M) % 30;
    const int e = (2 * b + 4 * c + 6 * d + N) % 7;
    // d + e counts days after 22 March: for 2024, 4 + 5 gives 31 March. From 10 on the date is in
    // April.
    if (d + e < 10)
        return QDate(ano, 3, 22 + d + e);
    int dia = d + e - 9;
    // The largest sum, 35, gives 26 April, moved to the 19th as in 1981; 1954 (d = 28, e = 6, a =
    // 16) moves from the 25th to the 18th.
    if (dia == 26)
        dia = 19;
    else if (dia == 25 && d == 28 && e == 6 && a > 10)
        dia = 18;
    return QDate(ano, 4, dia);
}

QDate DataFeriado(int ano, int numero)
{
    if (ano < 1583 || numero < 0 || numero >= int(Tabela.size()))
        return {};
    const Feriado &f = Tabela[size_t(numero)];
    if (f.dia != 0)
        return QDate(ano, f.mes, f.dia);
    // Carnival Tuesday 2024 is 31 March less 47 days, 13 February.
    return Pascoa(ano).addDays(f.pascoa);
}

QString FeriadoDoAno(int ano, int numero, const QDateTime &agora)
{
    // Tested before the number, so an early year gives empty text whatever the number.
    if (ano < 1583)
        return {};
    if (numero < 0 || numero >= int(Tabela.size()))
        return QStringLiteral("Número inválido,") + agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
               QLatin1Char(',') + NomeDiaSemana(agora.date());
    const QDate data = DataFeriado(ano, numero);
    return QString::fromUtf8(Tabela[size_t(numero)].nome) + QLatin1Char(',') + data.toString(FormatoData) +
           QLatin1Char(',') + NomeDiaSemana(data);
}

QString NomeDiaSemana(const QDate &data)
{
    // Qt counts Monday as 1 and Sunday as 7.
    static const char *const nomes[] = {"Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado", "Domingo"};
    // dayOfWeek is 0 for an invalid date and would index before the array.
    if (!data.isValid())
        return {};
    return QString::fromUtf8(nomes[data.dayOfWeek() - 1]);
}
