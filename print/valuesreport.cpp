/*
 * Builds a report from database rows and sends it to a printer or a file. Both commands run the
 * same path: find the page's controller, query its rows, stop if there are none, then make the
 * header and hand rows and header to a static formatter. The formatters touch neither the database
 * nor the main window, so they work on whatever rows they are given. Printing goes through a small
 * helper that turns millimetres into device pixels and needs its font set before it places text.
 */
#include "print/valuesreport.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "print/printerservice.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {

const QString Titulo = QStringLiteral("Veltrix");
const QString SemRegistro = QStringLiteral("Sem Reg.");
const QString CrLf = QStringLiteral("\r\n");
const QString EmUso = QStringLiteral("Banco de dados em uso por outro programa");

// Replaces an empty text only; one made of spaces passes unchanged.
QString ouSemRegistro(const QString &t) { return t.isEmpty() ? SemRegistro : t; }

// Millimetres from the device's origin to its pixels, and the page's
// drawing steps in them.
class Pagina
{
public:
    // An inch is 25.4 mm, so at 300 dpi 10 mm become about 118 pixels. The two axes are scaled
    // apart because their resolutions may differ.
    Pagina(QPainter &p, QPagedPaintDevice &device)
        : m_p(p), m_device(device), m_x(device.logicalDpiX() / 25.4), m_y(device.logicalDpiY() / 25.4)
    {
    }

    // Pen widths count printer dots of 1/300 inch, so a line is as thick on
    // any resolution.
    void caneta(int largura)
    {
        // A width of 2 at 600 dpi gives 2 * 600 / 300 = 4 pixels.
        QPen pen(Qt::black);
        pen.setWidthF(largura * m_device.logicalDpiX() / 300.0);
        m_p.setPen(pen);
    }
    // Must run before texto or centrado, which read m_metrics without checking that it holds a
    // value. The metrics are made for the device, so their heights and widths are in its pixels,
    // like m_x and m_y.
    void fonte(bool negrito)
    {
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(8);
        f.setBold(negrito);
        m_p.setFont(f);
        m_metrics.emplace(f, &m_device);
    }
    void retangulo(double x1, double y1, double x2, double y2)
    {
        // Corners become origin and size: (10, 10) to (188, 20) is a box 178 mm wide and 10 mm
        // high.
        Retangulo(m_p, x1 * m_x, y1 * m_y, (x2 - x1) * m_x, (y2 - y1) * m_y);
    }
    void horizontal(double x1, double x2, double y) { LinhaHorizontal(m_p, x1 * m_x, y * m_y, (x2 - x1) * m_x); }
    void vertical(double x, double y1, double y2) { LinhaVertical(m_p, x * m_x, y1 * m_y, (y2 - y1) * m_y); }
    // Text with its left at x, centred up and down in the 5 mm row whose
    // top is at y: its top at the row's top plus half of 5 mm less its height.
    void texto(double x, double y, const QString &t)
    {
        const double topo = y * m_y + (5 * m_y - m_metrics->height()) / 2;
        // drawText at a point takes the baseline, not the top of the text, hence the added ascent.
        m_p.drawText(QPointF(x * m_x, topo + m_metrics->ascent()), t);
    }
    // Text centred across the column from x, largura mm wide.
    void centrado(double x, double largura, double y, const QString &t)
    {
        // The width comes in pixels and is brought back to millimetres, since texto scales again.
        // A 15 mm text in a 25 mm column starts 5 mm in; a text wider than the column gets a
        // negative offset and spills equally on both sides.
        const double w = m_metrics->horizontalAdvance(t) / m_x;
        texto(x + (largura - w) / 2, y, t);
    }

private:
    QPainter &m_p;
    QPagedPaintDevice &m_device;
    double m_x;
    double m_y;
    std::optional<QFontMetricsF> m_metrics;
};

} // namespace

// Keeps a reference, so principal must outlive the report.
ValuesReport::ValuesReport(Principal &principal) : m_principal(principal) {}

std::optional<int> ValuesReport::controlador() const
{
    const RecordSet &pagina = m_principal.PaginaAtual;
    if (!pagina.hasCurrent() || pagina.boolean(QStringLiteral("Relacionar"))
        || pagina.text(QStringLiteral("NoQDV")).isEmpty())
        return std::nullopt;
    return pagina.integer(QStringLiteral("NoQDV"));
}

ValuesReport::Cabecalho ValuesReport::cabecalho() const
{
    Cabecalho c;
    const std::optional<int> n = controlador();
    if (!n)
        return c;
    // The shared view, as the page left it on its controller; looked up
    // when it is on another one, so the header names the listed controller.
    const RecordSet &atual = m_principal.ControladorAtual;
    QDateTime dataUL;
    // The shared view may stand on another controller, so its number is compared before its fields
    // are used.
    if (atual.hasCurrent() && atual.integer(QStringLiteral("NoQDV")) == *n) {
        c.localizacao = atual.text(QStringLiteral("Localização"));
        c.estacao = atual.text(QStringLiteral("Estação"));
        dataUL = atual.dateTime(QStringLiteral("DataUL"));
    } else {
        RecordSet qdv;
        Database &db = m_principal.banco();
        // If this fails or finds no record, the texts stay empty and the report still goes out
        // with a blank header.
        if (qdv.openTable(db, QStringLiteral("QDV"), RecordSet::Mode::Snapshot,
                          db.quote(QStringLiteral("NoQDV")) + QStringLiteral(" = ?"), {*n})
            && qdv.hasCurrent()) {
            c.localizacao = qdv.text(QStringLiteral("Localização"));
            c.estacao = qdv.text(QStringLiteral("Estação"));
            dataUL = qdv.dateTime(QStringLiteral("DataUL"));
        }
    }
    // A function that was set wins even when it returns an empty text; DataUL is not tried then.
    // In the format below, the quotes keep " as " literal, as its letters could otherwise be read
    // as format codes.
    if (m_labData)
        c.leitura = m_labData();
    else if (dataUL.isValid())
        c.leitura = dataUL.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm"));
    return c;
}

std::optional<QList<ValuesReport::Linha>> ValuesReport::linhas(bool *busy) const
{
    const std::optional<int> n = controlador();
    // No controller gives an empty list, not nullopt: callers see nothing to report rather than a
    // failed read. *busy is left untouched here, so callers start it at false.
    if (!n)
        return QList<Linha>();
    return Linhas(m_principal.banco(), *n, busy);
}

std::optional<QList<ValuesReport::Linha>> ValuesReport::Linhas(Database &db, int noQdv, bool *busy)
{
    RecordSet rs;
    // Three equalities tie the four tables together; dropping one would multiply the rows. These
    // are inner joins, so an item without a matching tag or VarPar record yields no row.
    const bool ok = rs.openQuery(
        db,
        QStringLiteral("SELECT g.\"TituloTag\" AS \"TituloTag\", v.\"UltimoReg\" AS \"UltimoReg\" "
                       "FROM \"Objeto\" o, \"VarPar\" v, \"Tag\" g, \"TipoQDV\" t "
                       "WHERE v.\"NoObjeto\" = o.\"NoObjeto\" AND o.\"NoTag\" = g.\"NoTag\" "
                       "AND t.\"NoTag\" = g.\"NoTag\" AND t.\"NoQDV\" = ? ORDER BY v.\"NoObjeto\""),
        {noQdv});
    // Tells a lock held elsewhere from other failures, which also return nullopt but leave *busy
    // false; the two commands then end without a message.
    if (busy)
        *busy = !ok && rs.lastErrorBusy();
    if (!ok)
        return std::nullopt;
    QList<Linha> out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out.append({ouSemRegistro(rs.text(QStringLiteral("TituloTag"))), ouSemRegistro(rs.text(QStringLiteral("UltimoReg")))});
    return out;
}

QString ValuesReport::Texto(const Cabecalho &c, const QList<Linha> &linhas, const QDate &hoje)
{
    const QString traco(LarguraTraco, QLatin1Char('-'));
    QString t;
    const auto linha = [&t](const QString &l) { t += l + CrLf; };
    linha(QStringLiteral("Estação: ") + c.localizacao);
    linha(QLocale().toString(hoje, QLocale::LongFormat));
    linha(QStringLiteral("Leitura feita em ") + c.leitura);
    linha(QString());
    linha(traco);
    linha(QString(20, QLatin1Char(' ')) + QStringLiteral("Variáveis / Parâmetros"));
    linha(traco);
    for (const Linha &l : linhas)
        linha(AjustaTamanho(l.titulo + QLatin1Char(' '), 40, QStringLiteral(".")) + QStringLiteral("  ") + l.valor);
    linha(traco);
    return t;
}

QString ValuesReport::Csv(const QList<Linha> &linhas)
{
    // Inner quotes are doubled before the outer pair is added, or the outer ones would be doubled
    // too. The text A "B" becomes "A ""B""", while a plain text is returned as it is.
    const auto campo = [](const QString &t) {
        if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')) && !t.contains(QLatin1Char('\r'))
            && !t.contains(QLatin1Char('\n')))
            return t;
        QString q = t;
        q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    };
    QStringList out{QStringLiteral("Título,Valor")};
    for (const Linha &l : linhas)
        out << campo(l.titulo) + QLatin1Char(',') + campo(l.valor);
    // join puts no break after the last line, and without rows the result is the heading alone.
    return out.join(CrLf);
}

bool ValuesReport::Imprime(QPagedPaintDevice &device, const Cabecalho &c, const QList<Linha> &linhas,
                           const QDateTime &agora)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    Pagina pg(p, device);
    const QLocale locale;
    // Date and time are formatted once, so all pages carry the same moment.
    const QString data = locale.toString(agora.date(), QLocale::ShortFormat);
    const QString hora = locale.toString(agora.time(), QLocale::ShortFormat);
    // begin has already opened the first page, so newPage is called from the second block on. With
    // 99 rows, the second pass starts at 98 and draws one row.
    for (qsizetype inicio = 0; inicio < linhas.size(); inicio += LinhasPorPagina) {
        if (inicio > 0)
            device.newPage();
        // 1. The frame, the header box and the body with its columns.
        pg.caneta(2);
        pg.retangulo(8, 8, 190, 275);
        pg.retangulo(10, 10, 188, 20);
        pg.retangulo(10, 22, 188, 273);
        pg.horizontal(10, 188, 15);
        // These lines bound the columns: titles from 10 to 74 and 99 to 163, values from 74 to 99
        // and 163 to 188. The value columns are 25 mm wide, the width given to centrado below;
        // change them together.
        for (const double x : {74.0, 99.0, 163.0})
            pg.vertical(x, 27, 273);
        // 2. The header's captions.
        pg.fonte(true);
        pg.texto(11, 10, QStringLiteral("Estação:"));
        pg.texto(11, 15, QStringLiteral("Ident. Estação:"));
        for (const double x : {65.0, 90.0, 115.0})
            pg.vertical(x, 15, 20);
        pg.texto(67, 15, QStringLiteral("Data: "));
        pg.texto(92, 15, QStringLiteral("Hora: "));
        // 3. The rows' lines.
        pg.caneta(1);
        // Lines fall at 27, 32 and so on to 267 mm. The 49th row thus ends at 272, just inside the
        // body's lower edge at 273; more rows or a taller step would run out of the box.
        for (int k = 0; k < LinhasPorColuna; ++k)
            pg.horizontal(10, 188, 27 + 5 * k);
        // 4. The body's title.
        pg.caneta(2);
        pg.centrado(10, 180, 22, QStringLiteral("Variáveis / Parâmetros"));
        // 5. The header's values.
        pg.fonte(false);
        pg.texto(24, 10, c.localizacao);
        pg.texto(33, 15, c.estacao);
        pg.texto(75, 15, data);
        pg.texto(100.5, 15, hora);
        pg.texto(117, 15, QStringLiteral("Leitura feita em ") + c.leitura);
        // 6. The rows, down the left columns, then down the right ones.
        const qsizetype fim = std::min<qsizetype>(linhas.size(), inicio + LinhasPorPagina);
        for (qsizetype i = inicio; i < fim; ++i) {
            // n is the place on this page. Row 150 on the page starting at 98 has n = 52, so it
            // goes right, at row 3, with y = 27 + 15 = 42.
            const int n = int(i - inicio);
            const bool esquerda = n < LinhasPorColuna;
            const double y = 27 + 5 * (esquerda ? n : n - LinhasPorColuna);
            pg.texto(esquerda ? 12 : 102, y, linhas[i].titulo);
            pg.centrado(esquerda ? 74 : 163, 25, y, linhas[i].valor);
        }
    }
    return p.end();
}

// Characters are swapped one for one, so the length stays: "A/B:1" becomes "A_B_1". A name made of
// dots alone becomes underscores, and an empty one stays empty.
QString ValuesReport::NomeProposto(const QString &localizacao)
{
    static const QString proibidos = QStringLiteral("/\\:*?\"<>|");
    QString nome = localizacao;
    for (QChar &ch : nome)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || proibidos.contains(ch))
            ch = QLatin1Char('_');
    // "." and ".." name folders.
    if (!nome.isEmpty() && nome.count(QLatin1Char('.')) == nome.size())
        nome.fill(QLatin1Char('_'));
    return nome;
}

void ValuesReport::ImprimeRelatorio(PrinterService *printers)
{
    Dialogs &dialogs = m_principal.dialogs();
    bool busy = false;
    const std::optional<QList<Linha>> rows = linhas(&busy);
    if (!rows) {
        if (busy)
            dialogs.inform(EmUso + QStringLiteral("; o relatório não foi impresso."), Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    if (rows->isEmpty())
        return;
    const Cabecalho c = cabecalho();
    const QDateTime agora = m_principal.clock().now();
    // The lambda holds references to locals; that works because ImprimeDocumento calls it before
    // returning.
    ImprimeDocumento(printers, dialogs, Titulo, QStringLiteral("o relatório não foi impresso"),
                     [&](QPagedPaintDevice &device) { return Imprime(device, c, *rows, agora); });
}

void ValuesReport::GravaArquivo()
{
    Dialogs &dialogs = m_principal.dialogs();
    bool busy = false;
    const std::optional<QList<Linha>> rows = linhas(&busy);
    if (!rows) {
        if (busy)
            dialogs.inform(EmUso + QStringLiteral("; o relatório não foi gravado."), Dialogs::Icon::Exclamation, Titulo);
        return;
    }
    if (rows->isEmpty())
        return;
    const Cabecalho c = cabecalho();
    // The rows and this text are fixed before the file is chosen, so time spent in the dialog does
    // not change the date or values written.
    const QString text = Texto(c, *rows, m_principal.clock().now().date());
    const QString path = EscolheArquivo(dialogs, NomeProposto(c.localizacao), QStringLiteral("*.Txt|*.Txt|*.*|*.*"),
                                        QStringLiteral("Txt"), 1);
    if (path.isEmpty())
        return;
    // GravaTexto ends the text with a line break.
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    // The extension of the final path decides the format, whatever filter was picked; ".CSV"
    // counts as well.
    GravaTexto(path, csv ? Csv(*rows) : text, 0);
    TrataErro(dialogs);
}

QRectF AjustaNaPagina(const QSizeF &image, const QSizeF &page)
{
    // A side of zero or less leaves no aspect to keep, so the result is an empty rectangle.
    if (image.isEmpty() || page.isEmpty())
        return {};
    const QSizeF s = image.scaled(page, Qt::KeepAspectRatio);
    // An image of 300 by 600 on a 400 by 400 page becomes 200 by 400, placed at x = 100. Small
    // images are enlarged by the same rule.
    return QRectF(QPointF((page.width() - s.width()) / 2, 0), s);
}
