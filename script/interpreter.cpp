#include "script/interpreter.h"

#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "script/calendar.h"
#include "script/requests.h"
#include "script/windows.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include <map>
#include <optional>

namespace {

// These are searched for in upper-cased text, so a keyword written here with a small letter would
// never be found.
const QString Bloco = QStringLiteral("BLOCO_");
const QString FimBloco = QStringLiteral("FIM BLOCO");
const QString FimFuncao = QStringLiteral("FIM FUNÇÃO");
const QString CarregarFeriados = QStringLiteral("CARREGAR_FERIADOS");
const QString ExecutarBlocoSe = QStringLiteral("EXECUTAR_BLOCO_SE");
const QString Comandos = QStringLiteral("COMANDOS");
const QString Titulo = QStringLiteral("Veltrix");

// Indexed by month() - 1. The names are compared as whole list items, so the spelling here is the
// one a script must use.
const QStringList Meses = {QStringLiteral("JAN"), QStringLiteral("FEV"), QStringLiteral("MAR"), QStringLiteral("ABR"),
                           QStringLiteral("MAI"), QStringLiteral("JUN"), QStringLiteral("JUL"), QStringLiteral("AGO"),
                           QStringLiteral("SET"), QStringLiteral("OUT"), QStringLiteral("NOV"), QStringLiteral("DEZ")};
// By Qt's weekday number, Monday first.
const QStringList Dias = {QStringLiteral("SEG"), QStringLiteral("TER"), QStringLiteral("QUA"), QStringLiteral("QUI"),
                          QStringLiteral("SEX"), QStringLiteral("SAB"), QStringLiteral("DOM")};

// A script's lines end with CR LF; a text edited elsewhere may end them
// with LF or CR alone.
QStringList linhas(const QString &corpo)
{
    QStringList l;
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < corpo.size(); ++i) {
        const QChar c = corpo.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        l << corpo.mid(inicio, i - inicio);
        // CR LF counts as one break; without this step each such line would be followed by an
        // empty one.
        if (c == QLatin1Char('\r') && i + 1 < corpo.size() && corpo.at(i + 1) == QLatin1Char('\n'))
            ++i;
        inicio = i + 1;
    }
    // What follows the last break is always added, so "A\r\n" gives "A" and an empty line, and an
    // empty text gives one empty line. The callers pass over empty lines.
    l << corpo.mid(inicio);
    return l;
}

// A line as the functions read it: upper case, without what follows an
// apostrophe or the letters REM, without blanks at its ends.
QString normaliza(const QString &linha)
{
    // Upper case comes before the cuts so that "rem" ends the line as well as "REM".
    QString l = linha.toUpper();
    const qsizetype apostrofo = l.indexOf(QLatin1Char('\''));
    if (apostrofo >= 0)
        l.truncate(apostrofo);
    const qsizetype rem = l.indexOf(QLatin1String("REM"));
    if (rem >= 0)
        l.truncate(rem);
    return l.trimmed();
}

// The text inside the first parentheses at or after from: from the "(" to
// the ")" that closes it outside double quotes (or, lacking one, the first
// ")" after it, or the end of the line). *fim: the index after the ")".
std::optional<QString> parenteses(const QString &l, qsizetype from, qsizetype *fim = nullptr)
{
    // Without a "(" the result is nullopt and *fim keeps the caller's value. Inner parentheses are
    // not counted: the first ")" outside quotes closes. (A,"X)Y") gives A,"X)Y", while in (A,"B)
    // the quote stays open, so the fallback below gives A,"B.
    const qsizetype a = l.indexOf(QLatin1Char('('), std::max<qsizetype>(from, 0));
    if (a < 0)
        return std::nullopt;
    bool aspas = false;
    for (qsizetype i = a + 1; i < l.size(); ++i) {
        const QChar c = l.at(i);
        if (c == QLatin1Char('"'))
            aspas = !aspas;
        else if (c == QLatin1Char(')') && !aspas) {
            if (fim)
                *fim = i + 1;
            return l.mid(a + 1, i - a - 1);
        }
    }
    const qsizetype b = l.indexOf(QLatin1Char(')'), a + 1);
    if (fim)
        *fim = b < 0 ? l.size() : b + 1;
    return b < 0 ? l.mid(a + 1) : l.mid(a + 1, b - a - 1);
}

// The text between the first pair of double quotes.
std::optional<QString> primeirasAspas(const QString &l)
{
    const qsizetype a = l.indexOf(QLatin1Char('"'));
    if (a < 0)
        return std::nullopt;
    const qsizetype b = l.indexOf(QLatin1Char('"'), a + 1);
    if (b < 0)
        return std::nullopt;
    return l.mid(a + 1, b - a - 1);
}

// The part of a condition line before its MSG.
QString antesDeMsg(const QString &l)
{
    const qsizetype m = l.indexOf(QLatin1String("MSG"));
    return m < 0 ? l : l.left(m);
}

// The part of a command line where its statement's keyword stands: before
// its first parentheses, so that names and texts in them steer nothing.
QString palavraChave(const QString &l)
{
    const qsizetype p = l.indexOf(QLatin1Char('('));
    return p < 0 ? l : l.left(p);
}

// Minutes of the day of a time "hh:mm" (or "hh:mm:ss").
std::optional<int> minutosDoDia(const QString &t)
{
    // Seconds are checked but not counted: "7:05" and "07:05:59" both give 425. "24:00" is
    // refused, as hours end at 23.
    static const QRegularExpression hora(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const QRegularExpressionMatch m = hora.match(t.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    if (h > 23 || min > 59 || (m.hasCaptured(3) && m.captured(3).toInt() > 59))
        return std::nullopt;
    return h * 60 + min;
}

// A date of the holiday list from its day, month and year texts; an invalid
// date (it matches no day) when they make none.
QDate dataDaLista(const QString &dia, const QString &mes, const QString &ano)
{
    bool ok1 = false, ok2 = false, ok3 = false;
    const int d = dia.trimmed().toInt(&ok1);
    const int m = mes.trimmed().toInt(&ok2);
    const int a = ano.trimmed().toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return {};
    // QDate takes year, month, day, the reverse of the list's order. Numbers that make no date,
    // such as 31/02, give an invalid one here too.
    return QDate(a, m, d);
}

} // namespace

const QString ScriptInterpreter::TituloErroScript = QStringLiteral("Erro no Script");
// A text of about 1,000,000 characters whose blocks nearly all reach to its end is stopped after
// some twenty blocks.
const qint64 ScriptInterpreter::LimiteLeitura = 20000000;

// What one run holds.
struct ScriptInterpreter::Run
{
    // Read once at the start, so the conditions of later blocks are tested against the same moment
    // even if a message box held the run up.
    QDateTime agora;
    // Stays from block to block until another CARREGAR_FERIADOS replaces it. While it is empty,
    // the FERIADO conditions decide nothing by themselves.
    QList<QDate> feriados;
    // The controllers' numbers by their location in upper case, read from
    // the shared record set at the first ENVIAR or ATUALIZAR of the run.
    std::optional<QHash<QString, QString>> controladores;
};

// The three objects are held by reference and must outlive the interpreter.
ScriptInterpreter::ScriptInterpreter(Principal &principal, Ciclo &ciclo, ScriptWindows &janelas, QObject *parent)
    : QObject(parent), m_principal(principal), m_ciclo(ciclo), m_janelas(janelas)
{
}

ScriptInterpreter::~ScriptInterpreter() = default;

bool ScriptInterpreter::DentroDoIntervalo(const QString &inicio, const QString &fim, const QTime &hora)
{
    const std::optional<int> i = minutosDoDia(inicio);
    const std::optional<int> f = minutosDoDia(fim);
    if (!i || !f || !hora.isValid())
        return false;
    // Works on the circle of 1440 minutes, comparing distances from the start. For 22:00 to 06:00,
    // d1 is 480; at 23:30 d2 is 90, inside, and at 12:00 it is 840, outside. Adding 1440 before
    // the second % is needed because C++ leaves a negative remainder for a negative number. Equal
    // start and end hold for that one minute.
    const int t = hora.hour() * 60 + hora.minute();
    const int d1 = ((*f - *i) % 1440 + 1440) % 1440;
    const int d2 = ((t - *i) % 1440 + 1440) % 1440;
    return d2 <= d1;
}

QCoro::Task<> ScriptInterpreter::ExecutaScript(QString texto)
{
    // Positions found below are positions in t, not in texto, as upper-casing may change a text's
    // length. Messages taken from the script also come out in upper case.
    const QString t = texto.toUpper();
    if (!t.contains(Bloco) || !t.contains(FimBloco))
        co_return;

    // Where each block opens: the first "BLOCO_" followed by its number (and
    // no further digit).
    std::map<QString, qsizetype> blocos;
    // All the digits are read, so "BLOCO_12" is never taken for block 1. The key is the text of
    // the number: "BLOCO_01" is stored as "01", which the search for "1" does not find. emplace
    // keeps the first of two blocks with the same number.
    for (qsizetype p = t.indexOf(Bloco); p >= 0; p = t.indexOf(Bloco, p + 1)) {
        qsizetype e = p + Bloco.size();
        while (e < t.size() && t.at(e) >= QLatin1Char('0') && t.at(e) <= QLatin1Char('9'))
            ++e;
        const QString numero = t.mid(p + Bloco.size(), e - p - Bloco.size());
        if (!numero.isEmpty())
            blocos.emplace(numero, e);
    }

    Run run;
    run.agora = m_principal.clock().now();
    // Blocks whose closing is far away each hold the rest of the text, so a
    // run's work grows with the square of such a text: past this many
    // characters of blocks read, the run stops.
    qint64 lidos = 0;
    // The interpreter may be destroyed while a window opened by MOSTRAR is being waited for; this
    // pointer then turns null.
    const QPointer<ScriptInterpreter> self(this);
    // A gap ends the run: with blocks 1, 2 and 4, block 4 is not reached.
    for (int n = 1;; ++n) {
        const auto it = blocos.find(QString::number(n));
        if (it == blocos.end())
            co_return;
        const qsizetype inicio = it->second;
        // A block without its own "FIM BLOCO" runs on to the next one in the text, taking in the
        // blocks between, or to the end of the text.
        const qsizetype fim = t.indexOf(FimBloco, inicio);
        const QString abertura = Bloco + QString::number(n);
        lidos += (fim < 0 ? t.size() : fim) - inicio;
        // Counted before the block is copied, so the block that passes the limit costs nothing
        // more. What earlier blocks have queued stays queued.
        if (lidos > LimiteLeitura) {
            m_ciclo.MostraAviso(QStringLiteral("Script interrompido em ") + abertura +
                                QStringLiteral(": blocos longos demais para uma execução"));
            co_return;
        }
        const QString bloco = fim < 0 ? t.mid(inicio) : t.mid(inicio, fim - inicio);

        // A function's body, from its name to its "FIM FUNÇÃO"; no body when
        // the block holds no "FIM FUNÇÃO" at all (the syntax error).
        const auto corpo = [&bloco](const QString &nome) -> std::optional<QString> {
            if (!bloco.contains(FimFuncao))
                return std::nullopt;
            // nome must be in the block, which the callers check first; its first occurrence
            // counts. If "FIM FUNÇÃO" stands only before the name, the body is the rest of the
            // block.
            const qsizetype a = bloco.indexOf(nome) + nome.size();
            const qsizetype b = bloco.indexOf(FimFuncao, a);
            return b < 0 ? bloco.mid(a) : bloco.mid(a, b - a);
        };
        const auto erroSintaxe = [this, &abertura]() {
            m_principal.dialogs().inform(QStringLiteral("Erro de Sintaxe em ") + abertura, Dialogs::Icon::Exclamation,
                                         Titulo);
        };

        if (bloco.contains(CarregarFeriados)) {
            const std::optional<QString> c = corpo(CarregarFeriados);
            if (!c) {
                erroSintaxe();
                co_return;
            }
            if (carregaFeriados(run, *c) == Fim::Encerra)
                co_return;
        }
        // A block without EXECUTAR_BLOCO_SE runs its commands unconditionally.
        bool condicao = true;
        if (bloco.contains(ExecutarBlocoSe)) {
            const std::optional<QString> c = corpo(ExecutarBlocoSe);
            if (!c) {
                erroSintaxe();
                co_return;
            }
            QString parada;
            condicao = condicoes(run, *c, &parada);
            // parada stays empty when the body held no condition line at all; the block is then
            // skipped without a message.
            if (!condicao && !parada.isEmpty())
                mostraMensagemCondicao(parada);
        }
        if (!condicao)
            continue;
        // Cleared as soon as a block's conditions hold, even if it has no COMANDOS. A block that
        // was skipped leaves the flag as it was.
        m_ciclo.SeguraAviso = false;
        if (!bloco.contains(Comandos))
            continue;
        const std::optional<QString> c = corpo(Comandos);
        if (!c) {
            erroSintaxe();
            co_return;
        }
        for (const QString &bruta : linhas(*c)) {
            const QString linha = normaliza(bruta);
            if (linha.isEmpty())
                continue;
            QStringList janelas;
            if (comando(run, linha, &janelas) == Fim::Segue)
                continue;
            // MOSTRAR: its windows one after the other, then the run ends.
            for (const QString &nome : janelas) {
                // Each window is waited for before the next opens. After a wait self must be
                // tested before m_janelas is used again, since this may be gone.
                co_await m_janelas.abre(nome);
                if (!self)
                    co_return;
            }
            // The run ends here even when janelas is empty, so lines and blocks after a MOSTRAR
            // are not run.
            co_return;
        }
    }
}

ScriptInterpreter::Fim ScriptInterpreter::carregaFeriados(Run &run, const QString &corpo)
{
    // A later list replaces the earlier one; the two are not joined.
    run.feriados.clear();
    const int ano = run.agora.date().year();
    for (const QString &bruta : linhas(corpo)) {
        const QString linha = normaliza(bruta);
        if (linha.contains(QLatin1String("FIM")))
            break;
        const qsizetype barra = linha.indexOf(QLatin1Char('/'));
        if (barra >= 0) {
            // "/XX" stands for the year of the run: in "25/12/XX" the slash is at 2, so the day is
            // "25", the month the two characters after the slash, and the year comes from the
            // clock.
            if (linha.contains(QLatin1String("/XX"))) {
                run.feriados << dataDaLista(linha.mid(std::max<qsizetype>(barra - 2, 0), std::min<qsizetype>(barra, 2)),
                                            linha.mid(barra + 1, 2), QString::number(ano));
            } else {
                // Takes the ten characters of "dd/mm/aaaa" from two before the slash. In
                // "1/05/2024" the slash is at 1, so one character is missing in front and nine are
                // taken; otherwise text after the date would slip in.
                const QString d = linha.mid(std::max<qsizetype>(barra - 2, 0), barra >= 2 ? 10 : 10 - (2 - barra));
                const QStringList partes = d.split(QLatin1Char('/'));
                run.feriados << (partes.size() == 3 ? dataDaLista(partes[0], partes[1], partes[2]) : QDate());
            }
        } else if (linha.contains(QLatin1String("FERIADO"))) {
            const qsizetype a = linha.indexOf(QLatin1Char('('));
            const qsizetype b = a < 0 ? -1 : linha.indexOf(QLatin1Char(')'), a);
            // A FERIADO line without its parentheses ends the run after the message, before any
            // condition or command of this block.
            if (a < 0 || b < 0) {
                m_principal.dialogs().inform(QStringLiteral("Erro de sintaxe!\r\nLinha: ") + linha,
                                             Dialogs::Icon::Exclamation, TituloErroScript);
                return Fim::Encerra;
            }
            bool ok = false;
            const int numero = linha.mid(a + 1, b - a - 1).trimmed().toInt(&ok);
            // A number outside the table (or none) gives an entry that
            // matches no day.
            run.feriados << DataFeriado(ano, ok ? numero : -1);
        }
    }
    return Fim::Segue;
}

bool ScriptInterpreter::condicoes(Run &run, const QString &corpo, QString *linhaParada)
{
    const QDate hoje = run.agora.date();
    const QTime hora = run.agora.time();
    const auto lista = [](const QString &parte) -> std::optional<QStringList> {
        const std::optional<QString> q = primeirasAspas(parte);
        if (!q)
            return std::nullopt;
        return q->split(QLatin1Char(','));
    };
    // The lines are joined by AND: the first that fails ends the test. Starting from false makes a
    // body without conditions fail.
    bool resultado = false;
    for (const QString &bruta : linhas(corpo)) {
        const QString linha = normaliza(bruta);
        // The condition's keyword and its list stand before the line's MSG.
        const QString parte = antesDeMsg(linha);
        if (parte.contains(QLatin1String("INTERVALO"))) {
            const std::optional<QStringList> l = lista(linha);
            resultado = l && l->size() >= 2 && DentroDoIntervalo(l->at(0), l->at(1), hora);
        } else if (parte.contains(QLatin1String("= FERIADO"))) {
            // With no list loaded, resultado keeps its value: true after an earlier condition that
            // held, false if this is the first one, which then stops the block. Invalid entries do
            // count as a loaded list, so they make "<> FERIADO" true.
            if (!run.feriados.isEmpty())
                resultado = run.feriados.contains(hoje);
        } else if (parte.contains(QLatin1String("<> FERIADO"))) {
            if (!run.feriados.isEmpty())
                resultado = !run.feriados.contains(hoje);
        } else if (parte.contains(QLatin1String("MES")) || parte.contains(QStringLiteral("MÊS"))) {
            const std::optional<QStringList> l = lista(parte);
            // Items are compared whole, blanks included: in "JAN, FEV" the second item is " FEV",
            // which is not the name in Meses.
            resultado = l && l->contains(Meses.at(hoje.month() - 1));
        } else if (parte.contains(QLatin1String("DIASEM"))) {
            const std::optional<QStringList> l = lista(parte);
            resultado = l && l->contains(Dias.at(hoje.dayOfWeek() - 1));
        } else if (parte.contains(QLatin1String("PERIODO")) || parte.contains(QStringLiteral("PERÍODO"))) {
            // Minutes ("= 15 MIN"), a list of times, or both (either one).
            bool porMinutos = false;
            static const QRegularExpression min(QStringLiteral("([0-9.,]+)\\s*MIN"));
            const QRegularExpressionMatch m = min.match(parte);
            if (m.hasMatch()) {
                bool ok = false;
                const int n = m.captured(1).toInt(&ok);
                // Tests the minute on the clock, not time elapsed: 15 holds at :00, :15, :30 and
                // :45, and a number of 60 or more only at :00. A value such as 1.5 matches the
                // pattern but not toInt, and gives false. n > 0 also keeps the % from dividing by
                // zero.
                porMinutos = ok && n > 0 && hora.minute() % n == 0;
            }
            bool porLista = false;
            if (const std::optional<QStringList> l = lista(parte)) {
                const int agora = hora.hour() * 60 + hora.minute();
                for (const QString &item : *l)
                    if (minutosDoDia(item) == agora)
                        porLista = true;
            }
            resultado = porMinutos || porLista;
        } else {
            continue; // not a condition
        }
        if (!resultado) {
            *linhaParada = linha;
            // The line was handed back whole, with its MSG, for mostraMensagemCondicao to read.
            return false;
        }
    }
    return resultado;
}

void ScriptInterpreter::mostraMensagemCondicao(const QString &linha)
{
    const qsizetype m = linha.indexOf(QLatin1String("MSG"));
    if (m < 0)
        return;
    const std::optional<QString> args = parenteses(linha, m);
    if (!args)
        return;
    // In a condition's MSG the text is field 2 and the mode field 3; in the MSG of ENVIAR and
    // ATUALIZAR the text is field 1.
    const QString texto = CampoCsv(*args, 2);
    bool ok = false;
    const double modo = CampoCsv(*args, 3).trimmed().toDouble(&ok);
    // Mode 2 puts the text on the main window's label. Another mode, or none, gives a notice and
    // empties that label.
    if (ok && modo == 2) {
        m_principal.setLabel4(texto);
    } else {
        m_ciclo.MostraAviso(texto);
        m_principal.setLabel4(QString());
    }
}

ScriptInterpreter::Fim ScriptInterpreter::comando(Run &run, const QString &linha, QStringList *janelas)
{
    const QString chave = palavraChave(linha);
    // The first keyword found in this order decides. A line with none of them is passed over
    // without a message and the run goes on.
    if (chave.contains(QLatin1String("ENVIAR"))) {
        enfileiraControlador(run, linha, true);
    } else if (chave.contains(QLatin1String("ATUALIZAR"))) {
        enfileiraControlador(run, linha, false);
    } else if (chave.contains(QLatin1String("MOSTRAR"))) {
        const QString arg = parenteses(linha, 0).value_or(QString());
        // "COMANDOS" counts only where it is not part of "COMANDOS_ESPECIAIS".
        const QString semEspeciais = QString(arg).remove(QStringLiteral("COMANDOS_ESPECIAIS"));
        const auto tem = [&arg](std::initializer_list<const char *> nomes) {
            for (const char *n : nomes)
                if (arg.contains(QString::fromUtf8(n)))
                    return true;
            return false;
        };
        // Entry i answers for ScriptWindows::Nomes.at(i): the order must agree, and Nomes must not
        // grow longer than this array, which the loop below indexes without a check.
        const bool presentes[] = {
            tem({"GRAFICO", "GRÁFICO"}),
            tem({"HISTORICO", "HISTÓRICO"}),
            tem({"TERMINAL"}),
            tem({"CADASTRAR_QDV"}),
            tem({"FALHAS"}),
            tem({"ALARMES"}),
            tem({"ACERTAR_RELOGIO_QDV", "ACERTAR_RELÓGIO_QDV"}),
            semEspeciais.contains(Comandos),
            tem({"COMANDOS_ESPECIAIS"}),
        };
        QStringList faltam;
        // Windows are opened in the order of Nomes, whatever order the script wrote them in.
        for (int i = 0; i < ScriptWindows::Nomes.size(); ++i) {
            if (!presentes[i])
                continue;
            const QString &nome = ScriptWindows::Nomes.at(i);
            if (m_janelas.disponivel(nome))
                *janelas << nome;
            else
                faltam << nome;
        }
        // A notice about missing windows does not hold back the others; those already in janelas
        // still open.
        if (!faltam.isEmpty())
            m_ciclo.MostraAviso(QStringLiteral("Janela ainda não disponível no programa: ") +
                                faltam.join(QStringLiteral(", ")));
        else if (janelas->isEmpty())
            m_ciclo.MostraAviso(QStringLiteral("Nenhuma janela conhecida em ") + linha);
        return Fim::Encerra;
    } else if (chave.contains(QLatin1String("DELAY"))) {
        // The whole line, in its normalised form, becomes the queue entry; nothing waits here.
        m_ciclo.EnfileiraPedido(linha, -1);
    } else if (chave.contains(QStringLiteral("SERVIÇO"))) {
        const QString arg = parenteses(linha, 0).value_or(QString());
        bool *controle = nullptr;
        bool valor = false;
        // The argument must match to the letter: "LIST1.VISIBLE = TRUE" with blanks does nothing.
        if (arg == QLatin1String("LIST1.VISIBLE=TRUE") || arg == QLatin1String("LIST1.VISIBLE=FALSE")) {
            controle = &List1Visible;
            valor = arg.endsWith(QLatin1String("TRUE"));
        } else if (arg == QLatin1String("LABEL7.VISIBLE=TRUE") || arg == QLatin1String("LABEL7.VISIBLE=FALSE")) {
            controle = &Label7Visible;
            valor = arg.endsWith(QLatin1String("TRUE"));
        }
        // The signal goes out only on a real change, so repeating the same SERVIÇO line does not
        // notify again.
        if (controle && *controle != valor) {
            *controle = valor;
            Q_EMIT servicoMudou();
        }
    }
    return Fim::Segue;
}

void ScriptInterpreter::enfileiraControlador(Run &run, const QString &linha, bool gravacao)
{
    qsizetype fimArgs = 0;
    const QString args = parenteses(linha, 0, &fimArgs).value_or(QString());
    const QString nome = CampoCsv(args, 1);
    const QString dados = CampoCsv(args, 2);
    // MSG and OCORRENCIA follow the statement's own parentheses.
    const QString resto = linha.mid(fimArgs);
    QString mensagem, modo, ocorrencia;
    const qsizetype m = resto.indexOf(QLatin1String("MSG"));
    if (m >= 0) {
        const QString margs = parenteses(resto, m).value_or(QString());
        mensagem = CampoCsv(margs, 1);
        modo = CampoCsv(margs, 3).remove(QLatin1Char('"'));
    }
    qsizetype o = resto.indexOf(QLatin1String("OCORRENCIA"));
    if (o < 0)
        o = resto.indexOf(QStringLiteral("OCORRÊNCIA"));
    if (o >= 0)
        ocorrencia = parenteses(resto, o).value_or(QString());

    // The controller by its location; the shared record set stays where it was.
    if (!run.controladores) {
        run.controladores.emplace();
        RecordSet &atual = m_principal.ControladorAtual;
        if (atual.isOpen()) {
            const int antes = atual.absolutePosition();
            for (atual.moveFirst(); atual.hasCurrent(); atual.moveNext()) {
                const QString local = atual.text(QStringLiteral("QDV.Localização")).toUpper();
                if (!run.controladores->contains(local))
                    run.controladores->insert(local, atual.text(QStringLiteral("QDV.NoQDV")));
            }
            atual.setAbsolutePosition(antes);
        }
    }
    const auto it = run.controladores->constFind(nome);
    const bool achou = it != run.controladores->cend();
    const QString noQdv = achou ? *it : QString();
    if (!achou) {
        m_principal.dialogs().inform(QStringLiteral("Não existe o controlador ") + ComAspas(nome),
                                     Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    QStringList campos = {QStringLiteral("0"), QStringLiteral("Fone"), noQdv, QStringLiteral("Tempo")};
    if (gravacao)
        campos << QStringLiteral("Grava_E2P") << CampoEntreAspas(QString(dados).replace(QLatin1Char(','), QLatin1Char('/')));
    else
        campos << QString() << QStringLiteral("\"\"");
    campos << QString() << QString() << QString() << QString() << QString();
    campos << CampoEntreAspas(mensagem) << modo << CampoTexto(ocorrencia);
    m_ciclo.EnfileiraPedido(TextoPedido(campos, 18), -1);
}
