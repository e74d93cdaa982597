#include "screen/occurrencewindow.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "screen/occurrences.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QSqlQuery>

namespace {

const QString Titulo = QStringLiteral("Veltrix");
const QString Ocorrencia = QStringLiteral("Ocorrência");
const QString Cor = QStringLiteral("Cor");

} // namespace

// principal, its dialogs and log are held by reference and must outlive the window. Without
// pedeSenha the guarded operations are refused; without nomeUsuario the acknowledgement carries an
// empty name.
OccurrenceWindow::OccurrenceWindow(Principal &principal, OccurrenceLog &log, PedeSenha pedeSenha,
                                   NomeUsuario nomeUsuario, QObject *parent)
    : QObject(parent), m_principal(principal), m_log(log), m_dialogs(principal.dialogs()),
      m_pedeSenha(std::move(pedeSenha)), m_nomeUsuario(std::move(nomeUsuario))
{
}

OccurrenceWindow::~OccurrenceWindow() = default;

// Gives background and text colour. For a code outside 1 to 5 the result is nullopt, and mostra
// then leaves the row's colours as they were.
std::optional<std::pair<QColor, QColor>> OccurrenceWindow::Cores(int cor)
{
    switch (cor) {
    case 1:
        return std::pair{QColor(255, 0, 0), QColor(Qt::white)};
    case 2:
        return std::pair{QColor(0, 255, 0), QColor(Qt::black)};
    case 3:
    case 4:
        return std::pair{QColor(192, 192, 192), QColor(Qt::black)};
    case 5:
        return std::pair{QColor(Qt::white), QColor(Qt::black)};
    default:
        return std::nullopt;
    }
}

// Starts at the end of the list: the record count goes in as scroll position and mostra cuts it to
// the last full window. With 30 records, 30 becomes 19 and rows 19 to 30 show.
void OccurrenceWindow::abre()
{
    m_principal.SomAlarme = false;
    m_alerta.openTable(m_principal.banco(), QStringLiteral("Alerta"), RecordSet::Mode::Updatable);
    if (m_alerta.recordCount() > 0)
        VScroll1 = m_alerta.recordCount();
    mostra();
}

void OccurrenceWindow::setVScroll1(int value)
{
    VScroll1 = value;
    mostra();
}

// Rebuilds the rows from the 1-based position VScroll1. Callers may set it out of range, as it is
// clamped here; mudou goes out last on both paths, when the state is complete.
void OccurrenceWindow::mostra()
{
    VScroll1Min = 1;
    for (Linha &l : linhas) {
        l.Label1.clear();
        l.CmdComando.clear();
        l.habilitado = false;
    }
    const int n = m_alerta.recordCount();
    if (n == 0) {
        VScroll1 = 1;
        VScroll1Max = 1;
        Q_EMIT mudou();
        return;
    }
    VScroll1Max = n > Linhas ? n - (Linhas - 1) : 1;
    VScroll1 = std::clamp(VScroll1, VScroll1Min, VScroll1Max);
    for (int i = 0; i < Linhas; ++i) {
        // Record positions count from 0, button numbers from 1: at scroll position 19, row 0 reads
        // position 18 and shows 19.
        const int pos = i + VScroll1 - 1;
        if (pos >= n)
            break;
        m_alerta.setAbsolutePosition(pos);
        Linha &l = linhas[size_t(i)];
        l.Label1 = m_alerta.text(Ocorrencia);
        if (l.Label1.isEmpty()) {
            l.fundo.reset();
            l.texto.reset();
        } else if (const auto c = Cores(m_alerta.integer(Cor))) {
            l.fundo = c->first;
            l.texto = c->second;
        }
        l.CmdComando = QString::number(i + VScroll1);
        l.habilitado = true;
    }
    Q_EMIT mudou();
}

void OccurrenceWindow::seleciona(int linha)
{
    // While a password prompt is open, a click must not change which rows the waiting
    // acknowledgement will take.
    if (linha < 0 || linha >= Linhas || m_ocupada)
        return;
    bool ok = false;
    // The record is found through the number on the row's button, so an empty row, whose text is
    // no number, is passed over.
    const int numero = linhas[size_t(linha)].CmdComando.toInt(&ok);
    if (!ok || numero < 1 || numero > m_alerta.recordCount())
        return;
    m_alerta.setAbsolutePosition(numero - 1);
    const int cor = m_alerta.integer(Cor);
    if (cor > 1)
        return;
    if (m_alerta.edit()) {
        m_alerta.setValue(Cor, cor + 2);
        if (!m_alerta.update())
            m_alerta.cancelUpdate();
    }
    mostra();
}

QCoro::Task<> OccurrenceWindow::ReconhecerSelecionadas()
{
    co_await reconhece(3);
}

QCoro::Task<> OccurrenceWindow::ReconhecerTodas()
{
    co_await reconhece(0);
}

QCoro::Task<> OccurrenceWindow::reconhece(int desde)
{
    if (m_ocupada || m_fechada)
        co_return;
    m_ocupada = true;
    QPointer<OccurrenceWindow> self(this);
    bool ok = false;
    if (m_pedeSenha) {
        // Kept and awaited outside any expression (see pedeSenha).
        QCoro::Task<bool> senha = m_pedeSenha(5);
        ok = co_await senha;
    }
    if (!self)
        co_return;
    m_ocupada = false;
    if (!ok || m_fechada)
        co_return;
    const QString stamp = m_log.CarimboOcorrencia();
    const QString nome = m_nomeUsuario ? m_nomeUsuario() : QString();
    // The rows are saved in one transaction and their lines appended with
    // one write per log: a row at a time costs a synced commit each. A lock
    // held elsewhere stops it at once, with nothing changed.
    Database &db = m_principal.banco();
    const bool own = db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    QString falha;
    if (!own && db.lastErrorBusy())
        falha = db.lastError();
    QStringList linhas;
    for (int pos = 0; falha.isEmpty() && pos < m_alerta.recordCount(); ++pos) {
        m_alerta.setAbsolutePosition(pos);
        const int cor = m_alerta.integer(Cor);
        // Selected rows are 3 and 4; all rows not yet acknowledged, 0 to 4.
        if (cor < desde || cor > 4)
            continue;
        const QString text = m_alerta.text(Ocorrencia) + QStringLiteral(" [Reconhecida por ") + nome
                             + QStringLiteral(" em ") + stamp + QStringLiteral("]");
        if (!m_alerta.edit())
            continue;
        m_alerta.setValue(Cor, 5);
        m_alerta.setValue(Ocorrencia, text);
        if (!m_alerta.update()) {
            if (m_alerta.lastErrorBusy())
                falha = m_alerta.lastError();
            m_alerta.cancelUpdate();
            continue;
        }
        linhas << text;
    }
    if (falha.isEmpty() && own && !db.exec(QStringLiteral("COMMIT")))
        falha = db.lastError();
    if (!falha.isEmpty()) {
        // Nothing was saved: the rows show as they are stored, and no line
        // goes to the logs.
        if (own)
            db.exec(QStringLiteral("ROLLBACK"));
        m_alerta.reopen();
        m_alerta.moveFirst();
        mostra();
        m_dialogs.inform(QStringLiteral("Não foi possível reconhecer as ocorrências: ") + falha,
                         Dialogs::Icon::Exclamation, Titulo);
        co_return;
    }
    for (const QString &name : {OccurrenceLog::ArquivoLog, OccurrenceLog::ArquivoCopia})
        if (!m_log.GravaLinhas(name, linhas))
            Q_EMIT m_log.aviso(QStringLiteral("Não foi possível gravar a ocorrência em \"%1\".").arg(name));
    for (const QString &text : std::as_const(linhas)) {
        OccurrenceEvent e;
        e.kind = OccurrenceEvent::Kind::Reconhecimento;
        e.linha = text;
        e.cor = 5;
        m_log.anuncia(e);
    }
    m_alerta.moveFirst();
    mostra();
}

QCoro::Task<> OccurrenceWindow::LimparOcorrencias()
{
    if (m_ocupada || m_fechada)
        co_return;
    // Occurrences recorded since the window opened count too.
    m_alerta.reopen();
    if (m_alerta.recordCount() == 0) {
        m_dialogs.inform(QStringLiteral("Não existe ocorrência para ser removida!"), Dialogs::Icon::Exclamation,
                         Titulo);
        co_return;
    }
    m_ocupada = true;
    QPointer<OccurrenceWindow> self(this);
    bool ok = false;
    if (m_pedeSenha) {
        // Kept and awaited outside any expression (see pedeSenha).
        QCoro::Task<bool> senha = m_pedeSenha(5);
        ok = co_await senha;
    }
    if (!self)
        co_return;
    m_ocupada = false;
    if (!ok || m_fechada)
        co_return;
    Database &db = m_principal.banco();
    db.exec(QStringLiteral("DELETE FROM %1").arg(db.quote(QStringLiteral("Alerta"))));
    m_alerta.reopen();
    m_log.DesligaAlarme();
    fecha();
}

void OccurrenceWindow::fecha()
{
    if (m_fechada)
        return;
    // Set before the work below, so a second call, for instance from a slot of fechar, returns at
    // once.
    m_fechada = true;
    // Rows that arrived while the window was open count too: an alarm
    // raised meanwhile keeps the alarm state.
    m_alerta.reopen();
    if (m_alerta.recordCount() > 0) {
        bool alarme = false;
        for (m_alerta.moveFirst(); !m_alerta.eof(); m_alerta.moveNext()) {
            const int cor = m_alerta.integer(Cor);
            if (cor == 3 || cor == 4) {
                // A selection does not outlast the window: 3 goes back to 1 and 4 to 2.
                if (m_alerta.edit()) {
                    m_alerta.setValue(Cor, cor - 2);
                    if (!m_alerta.update())
                        m_alerta.cancelUpdate();
                }
            }
            // Read after the change above, so a selected row that went from 3 back to 1 counts as
            // an open alarm.
            if (m_alerta.integer(Cor) == 1)
                alarme = true;
        }
        if (alarme) {
            RecordSet &g = m_principal.GeralAtual;
            g.moveFirst();
            if (g.hasCurrent() && g.edit()) {
                g.setValue(QStringLiteral("alarme"), true);
                if (!g.update())
                    g.cancelUpdate();
            }
        } else {
            m_log.DesligaAlarme();
        }
    }
    Q_EMIT fechar();
}

QString OccurrenceWindow::caminhoLog() const
{
    return Files::findFile(QDir(m_principal.pasta()), OccurrenceLog::ArquivoLog);
}

std::optional<QString> OccurrenceWindow::CarregarArquivo()
{
    const QString path = caminhoLog();
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_dialogs.inform(QStringLiteral("Não existe o arquivo de ocorrências \"%1\" para ser exibido! ")
                             .arg(OccurrenceLog::ArquivoLog),
                         Dialogs::Icon::Exclamation, Titulo);
        return std::nullopt;
    }
    if (info.size() >= 32000) {
        m_dialogs.inform(QStringLiteral("Arquivo muito grande para ser carregado!\r\nUtilize um editor de texto e "
                                        "carregue o\r\narquivo \"%1\".")
                             .arg(OccurrenceLog::ArquivoLog),
                         Dialogs::Icon::Exclamation, Titulo);
        return std::nullopt;
    }
    return LeTexto(path);
}

std::optional<QStringList> OccurrenceWindow::LinhasLista()
{
    QStringList lines;
    // A query of its own leaves the current record of m_alerta in place. If it fails, the list
    // stays empty and ends in the same message as an empty table.
    QSqlQuery q(m_principal.banco().connection());
    if (q.exec(QStringLiteral("SELECT \"Ocorrência\" FROM \"Alerta\" ORDER BY rowid")))
        while (q.next())
            lines << q.value(0).toString();
    if (lines.isEmpty()) {
        m_dialogs.inform(QStringLiteral("Não existe ocorrência para ser impressa!"), Dialogs::Icon::Exclamation,
                         Titulo);
        return std::nullopt;
    }
    return lines;
}

std::optional<QStringList> OccurrenceWindow::LinhasArquivo()
{
    const QString path = caminhoLog();
    if (!QFileInfo(path).isFile()) {
        m_dialogs.inform(QStringLiteral("Não existe registro em \"%1\"!").arg(OccurrenceLog::ArquivoLog),
                         Dialogs::Icon::Exclamation, Titulo);
        return std::nullopt;
    }
    QStringList lines = LeTexto(path).split(QStringLiteral("\r\n"));
    // A text ending in a line break splits into one empty element too many, which would print as a
    // blank line.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString OccurrenceWindow::Cabecalho(const QDateTime &now)
{
    // The word "as" stays outside the format strings, because Qt reads a bare "a" in a format as
    // the AM/PM mark.
    return QStringLiteral("Log de Ocorrência de Eventos.        Impresso em ") + now.toString(QStringLiteral("dd/MM/yy"))
           + QStringLiteral(" as ") + now.toString(QStringLiteral("HH:mm"));
}

bool OccurrenceWindow::Imprime(QPagedPaintDevice &device, const QStringList &lines, const QDateTime &now)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8);
    QFont bold = font;
    bold.setBold(true);
    // Measured for the device, since line height in its units depends on its resolution.
    const QFontMetricsF fm(font, &device);
    const double step = fm.lineSpacing();
    // drawText takes the baseline, so the first line starts one ascent down, or its top would be
    // cut off.
    double y = fm.ascent();
    const auto line = [&](const QString &text, const QFont &f) {
        p.setFont(f);
        p.drawText(QPointF(0, y), text);
        y += step;
    };
    line(QString(), font);
    line(Cabecalho(now), bold);
    line(QString(), font);
    int naPagina = 0;
    for (const QString &l : lines) {
        // Tested before drawing, so exactly 80 lines leave no blank second page. The three heading
        // lines are not counted and appear on the first page alone.
        if (naPagina == 80) {
            device.newPage();
            y = fm.ascent();
            naPagina = 0;
        }
        line(l, font);
        ++naPagina;
    }
    return p.end();
}
