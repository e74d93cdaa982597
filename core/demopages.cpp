#include "core/demopages.h"

#include "core/database.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace Station {

namespace {

// Positions in pixels at 96 dpi, stored in twips.
constexpr int Tw = 15;

// A stored colour: 0x00BBGGRR.
qint64 bgr(int r, int g, int b) { return qint64(r) | (qint64(g) << 8) | (qint64(b) << 16); }

// Replaces any existing file of that name. The message names the full path, and error may be null
// when the caller wants only the result.
bool writeFile(const QDir &dir, const QString &name, const QByteArray &data, QString *error)
{
    QFile f(dir.filePath(name));
    // write() returns the number of bytes taken, or -1, so a short write counts as a failure just
    // like a file that does not open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar %1.").arg(f.fileName());
        return false;
    }
    return true;
}

bool saveBmp(const QDir &dir, const QString &name, const QImage &img, QString *error)
{
    // The format is given explicitly, so the spelling of the suffix (.Bmp or .bmp) plays no part
    // in how the picture is encoded.
    if (!img.save(dir.filePath(name), "BMP")) {
        if (error)
            *error = QStringLiteral("Não foi possível gravar %1.").arg(dir.filePath(name));
        return false;
    }
    return true;
}

// The alarm sound: two short tones, 8 kHz mono 8-bit PCM.
QByteArray alarmSound()
{
    const int rate = 8000;
    QByteArray pcm;
    for (int tone = 0; tone < 2; ++tone) {
        const double hz = tone == 0 ? 880.0 : 660.0;
        // A fifth of a second is 1600 samples per tone, so the two tones make 3200 bytes and last
        // 0.4 s.
        for (int i = 0; i < rate / 5; ++i) {
            // Ramps the volume over 80 samples (10 ms) at both ends of a tone, which avoids a
            // click where it starts, stops or meets the next one: sample 40 has half volume,
            // samples 80 to 1520 have full volume.
            const double fade = std::min(1.0, std::min(i, rate / 5 - i) / 80.0);
            // 8-bit PCM is unsigned with silence at 128; an amplitude of 90 keeps samples between
            // 38 and 218, clear of both ends of the byte.
            pcm.append(char(128 + int(90 * fade * std::sin(2 * M_PI * hz * i / rate))));
        }
    }
    // Writes the low n bytes of v, lowest first, as RIFF requires whatever the byte order of the
    // machine: le(8000, 4) gives 40 1f 00 00.
    const auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    // The RIFF length counts what follows its own field: 36 header bytes plus the samples, here
    // 3236. With one channel of one byte per sample, the byte rate equals the sample rate and the
    // block size is 1. A change to stereo or 16 bits must change these fields too.
    QByteArray wav = "RIFF" + le(quint32(36 + pcm.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2)
                     + le(rate, 4) + le(rate, 4) + le(1, 2) + le(8, 2) + "data" + le(quint32(pcm.size()), 4);
    return wav + pcm;
}

// A strip of four cells of w x h, two by two; paint draws frame k (0..3)
// into the cell's rectangle.
template <typename Paint>
QImage strip(int w, int h, const QColor &background, Paint paint)
{
    // Frames run left to right, then down: 0 and 1 in the upper row, 2 and 3 in the lower. A 48 x
    // 48 cell gives a 96 x 96 picture.
    QImage img(2 * w, 2 * h, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 4; ++k) {
        // save() and restore() undo the shift to the cell and also the pen and brush that paint
        // sets, so each frame starts from the same state.
        p.save();
        p.translate((k % 2) * w, (k / 2) * h);
        paint(p, k, w, h);
        p.restore();
    }
    return img;
}

// The same colour as the page background in SvgHead (#e4eaf0), so the cells drawn on it blend into
// the page. Change both together.
const QColor Fundo(0xe4, 0xea, 0xf0);

// A pump: its casing and an impeller turned a quarter of a blade per frame.
QImage pumpStrip()
{
    return strip(48, 48, Fundo, [](QPainter &p, int k, int w, int h) {
        const QPointF c(w / 2.0, h / 2.0);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.setBrush(QColor(70, 130, 180));
        p.drawEllipse(c, 21, 21);
        p.setBrush(QColor(230, 230, 230));
        p.drawEllipse(c, 15, 15);
        p.setPen(QPen(QColor(20, 60, 120), 4, Qt::SolidLine, Qt::RoundCap));
        for (int b = 0; b < 4; ++b) {
            // Four steps of 22.5 degrees add up to the 90 degrees between blades, so frame 0
            // follows frame 3 without a jump.
            const double a = qDegreesToRadians(b * 90.0 + k * 22.5);
            p.drawLine(c, c + QPointF(13 * std::cos(a), 13 * std::sin(a)));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(c, 3, 3);
    });
}

// A valve: closed (red), open (green), half open (yellow), out of service (grey).
QImage valveStrip()
{
    // The order is the meaning: k picks the colour, so the thresholds given to animacao() for
    // frames 2 to 4 select green, yellow and grey, and red is the first frame.
    const QColor cores[4] = {QColor(200, 40, 40), QColor(40, 170, 60), QColor(230, 190, 40), QColor(150, 150, 150)};
    return strip(40, 28, Fundo, [&cores](QPainter &p, int k, int w, int h) {
        p.setPen(QPen(QColor(30, 30, 30), 1.5));
        p.setBrush(cores[k]);
        QPolygonF bowtie;
        bowtie << QPointF(4, 6) << QPointF(w / 2.0, h / 2.0) << QPointF(4, h - 6) << QPointF(4, 6);
        p.drawPolygon(bowtie);
        QPolygonF other;
        other << QPointF(w - 4, 6) << QPointF(w / 2.0, h / 2.0) << QPointF(w - 4, h - 6) << QPointF(w - 4, 6);
        p.drawPolygon(other);
        // The stem and handwheel above the body. The body's centre is the cell's centre, which the
        // rows place on the pipe's axis.
        p.drawLine(QPointF(w / 2.0, h / 2.0), QPointF(w / 2.0, 2));
        p.drawRect(QRectF(w / 2.0 - 6, 0.5, 12, 3));
    });
}

// A ventilation fan turning.
QImage fanStrip()
{
    return strip(32, 32, Fundo, [](QPainter &p, int k, int w, int h) {
        const QPointF c(w / 2.0, h / 2.0);
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(c, 14, 14);
        p.setBrush(QColor(90, 90, 90));
        for (int b = 0; b < 3; ++b) {
            p.save();
            p.translate(c);
            // Blades stand 120 degrees apart and four steps of 30 degrees cover that gap, so the
            // cycle closes as in pumpStrip(). Rotating after the move to the centre turns the
            // blade about the hub.
            p.rotate(b * 120.0 + k * 30.0);
            p.drawEllipse(QRectF(-3, -12, 6, 11));
            p.restore();
        }
    });
}

// The reservoir's level: a quarter, half, three quarters, full.
QImage levelStrip()
{
    // The background equals the fill of the tank in PaginaReservatorio (#fafafa), so the empty
    // part of the cell looks like the inside of the tank.
    return strip(100, 200, QColor(250, 250, 250), [](QPainter &p, int k, int w, int h) {
        p.setPen(Qt::NoPen);
        // Two pixels stay free above and below. With h = 200 the fills are 49, 98, 147 and 196
        // pixels high.
        const double fill = (k + 1) * 0.25 * (h - 4);
        QLinearGradient g(0, h - fill, 0, h);
        g.setColorAt(0, QColor(110, 170, 230));
        g.setColorAt(1, QColor(30, 90, 170));
        p.setBrush(g);
        p.drawRect(QRectF(2, h - 2 - fill, w - 4, fill));
        p.setPen(QPen(QColor(40, 40, 40), 1));
        // The marks sit at the quarters of the same 196 pixels, at y = 149, 100 and 51, so the
        // water of the first three frames ends exactly on a mark.
        for (int q = 1; q < 4; ++q)
            p.drawLine(QPointF(w - 14, h - 2 - q * (h - 4) / 4.0), QPointF(w - 2, h - 2 - q * (h - 4) / 4.0));
    });
}

// Water flowing: chevrons moving along a pipe.
QImage flowStrip()
{
    return strip(64, 16, QColor(40, 110, 190), [](QPainter &p, int k, int w, int h) {
        p.setPen(QPen(QColor(230, 240, 255), 2));
        // Chevrons repeat every 16 pixels and move 4 per frame, so a fifth step would look like
        // frame 0 and the flow runs on smoothly to the right.
        for (int x = -16 + k * 4; x < w; x += 16) {
            p.drawLine(QPointF(x, 3), QPointF(x + 5, h / 2.0));
            p.drawLine(QPointF(x + 5, h / 2.0), QPointF(x, h - 3));
        }
    });
}

// The figure of a page-move command: an arrow.
QImage arrowFigure()
{
    QImage img(44, 30, QImage::Format_RGB32);
    img.fill(Fundo);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 20), 1.5));
    p.setBrush(QColor(90, 170, 90));
    QPolygonF arrow;
    // The last point repeats the first to close the outline; the tip at x = 42 leaves room for the
    // pen inside the 44-pixel width.
    arrow << QPointF(2, 9) << QPointF(26, 9) << QPointF(26, 2) << QPointF(42, 15) << QPointF(26, 28) << QPointF(26, 21)
          << QPointF(2, 21) << QPointF(2, 9);
    p.drawPolygon(arrow);
    return img;
}

// The view box equals the size in pixels, so one SVG unit is one pixel and the coordinates in the
// page bodies can be compared directly with those passed to Db.
const char *const SvgHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"580\" height=\"400\" viewBox=\"0 0 580 400\" "
    "font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\"11\">\n"
    "<rect width=\"580\" height=\"400\" fill=\"#e4eaf0\"/>\n";

// body holds only the inner elements, in UTF-8 as the head declares; the closing tag is added
// here, so a body must not bring its own.
QByteArray svg(const char *body) { return QByteArray(SvgHead) + body + "</svg>\n"; }

// The pipes leave gaps for the animated objects: the risers stop at y = 274 and resume at 226, and
// a 48-pixel pump cell placed at y = 226 fills that space. Its x of 206 puts its centre on the
// riser at 230.
const char *const PaginaElevatoria = R"(
<text x="14" y="24" font-size="16" font-weight="bold" fill="#1d3557">Estação Elevatória Norte</text>
<text x="14" y="40" fill="#445">Bombeamento para o Reservatório Central</text>
<rect x="30" y="150" width="120" height="200" fill="#ffffff" stroke="#333" stroke-width="3"/>
<rect x="32" y="230" width="116" height="118" fill="#5b9bd5"/>
<text x="90" y="368" text-anchor="middle" fill="#222">Poço de sucção</text>
<text x="30" y="104" fill="#222">Nível do poço</text>
<path d="M150 300 H 330" stroke="#555" stroke-width="8" fill="none"/>
<path d="M230 300 V 274 M330 300 V 274" stroke="#555" stroke-width="8" fill="none"/>
<path d="M230 226 V 180 M330 226 V 180 M226 180 H 560" stroke="#555" stroke-width="8" fill="none"/>
<text x="222" y="214" text-anchor="end" fill="#222">Bomba 1</text>
<text x="338" y="214" fill="#222">Bomba 2</text>
<text x="450" y="160" text-anchor="middle" fill="#222">Válvula de recalque</text>
<text x="560" y="172" text-anchor="end" fill="#1d3557">Reservatório →</text>
<text x="400" y="216" fill="#222">Pressão de recalque</text>
<text x="400" y="258" fill="#222">Vazão de saída</text>
<text x="400" y="300" fill="#222">Temperatura do motor</text>
<text x="552" y="352" text-anchor="middle" fill="#222">Ventilação</text>
<text x="44" y="391" fill="#222">Reservatório Central</text>
<text x="214" y="391" fill="#222">Partida manual</text>
<text x="394" y="391" fill="#222">Rede de distribuição</text>
)";

// The pipes run at y = 118 and 290. Strips are placed half their height above: the 28-pixel valve
// at 104, the 16-pixel flow at 110 and 282.
const char *const PaginaReservatorio = R"(
<text x="14" y="24" font-size="16" font-weight="bold" fill="#1d3557">Reservatório Central</text>
<text x="14" y="40" fill="#445">Reservação e saída para a rede</text>
<path d="M0 118 H 230" stroke="#555" stroke-width="8" fill="none"/>
<rect x="228" y="80" width="124" height="234" rx="6" fill="#fafafa" stroke="#333" stroke-width="3"/>
<text x="290" y="334" text-anchor="middle" fill="#222">Reservatório (100%)</text>
<path d="M352 290 H 580" stroke="#555" stroke-width="8" fill="none"/>
<text x="120" y="100" text-anchor="middle" fill="#222">Válvula de entrada</text>
<text x="20" y="150" fill="#222">Vazão de entrada</text>
<text x="400" y="100" fill="#222">Nível do reservatório</text>
<text x="400" y="170" fill="#222">Nível de alarme alto</text>
<text x="570" y="282" text-anchor="end" fill="#1d3557">Para a rede →</text>
<text x="44" y="391" fill="#222">Elevatória Norte</text>
<text x="214" y="391" fill="#222">Rede de distribuição</text>
)";

// The captions at the foot name the targets of the two page buttons, whose rows put them 22 pixels
// to the left, at x = 22 and 192.
const char *const PaginaDistribuicao = R"(
<text x="14" y="24" font-size="16" font-weight="bold" fill="#1d3557">Rede de Distribuição</text>
<text x="14" y="40" fill="#445">Visão geral: captação, recalque, reservação e setores</text>
<path d="M10 90 C 60 70, 90 120, 140 95 S 200 80, 220 100" stroke="#4a90d9" stroke-width="10" fill="none"/>
<text x="20" y="68" fill="#222">Rio Claro</text>
<path d="M120 120 V 200 H 300 M300 200 V 140 H 430 M430 140 V 260 M430 260 H 560 M480 260 V 340 M530 260 V 340"
      stroke="#555" stroke-width="6" fill="none"/>
<text x="160" y="136" fill="#222">Captação</text>
<rect x="270" y="60" width="70" height="50" fill="#cfd8dc" stroke="#333"/>
<text x="305" y="90" text-anchor="middle" fill="#222">ETA</text>
<rect x="400" y="90" width="60" height="50" fill="#fafafa" stroke="#333" stroke-width="2"/>
<text x="430" y="84" text-anchor="middle" fill="#222">Reservatório</text>
<rect x="455" y="340" width="50" height="30" fill="#f1e3c6" stroke="#333"/>
<text x="480" y="360" text-anchor="middle" fill="#222">Setor A</text>
<rect x="510" y="340" width="50" height="30" fill="#f1e3c6" stroke="#333"/>
<text x="535" y="360" text-anchor="middle" fill="#222">Setor B</text>
<text x="20" y="226" fill="#222">Turbidez (NTU)</text>
<text x="20" y="270" fill="#222">Corrente da bomba (A)</text>
<text x="190" y="226" fill="#222">Vazão de recalque</text>
<text x="480" y="110" fill="#222">Nível</text>
<text x="480" y="150" fill="#222">Entrada</text>
<text x="44" y="391" fill="#222">Elevatória Norte</text>
<text x="214" y="391" fill="#222">Reservatório Central</text>
)";

// Inserts page objects. Each helper first calls objeto() for the general row and then writes the
// row of its kind under the same number. It holds references to the caller's database and error
// text, so it must not outlive them.
struct Db
{
    Database &db;
    QString *error;
    // The last number given out. It starts at 0 for each Db and is not read from the table, so the
    // objects are numbered from 1 in the order of the calls.
    int noObjeto = 0;

    bool exec(const QString &sql, const QVariantList &binds)
    {
        if (db.exec(sql, binds))
            return true;
        // Copies the database's message at once, before another statement can replace it.
        if (error)
            *error = db.lastError();
        return false;
    }
    int objeto(int pagina, int tipo, int tag, int ref)
    {
        // Tipo tells which table holds the details: 1 VarPar, 2 Comando, 3 Animação, 5 Labels.
        ++noObjeto;
        exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoObjeto\",\"NoPagina\",\"Tipo\",\"NoTag\",\"NoRef\") VALUES (?,?,?,?,?)"),
             {noObjeto, pagina, tipo, tag, ref});
        return noObjeto;
    }
    // A value label at x, y (pixels), w x h.
    bool label(int pagina, int tag, int x, int y, int w = 90, int h = 20)
    {
        const int no = objeto(pagina, 5, tag, 0);
        // Colours go in as bgr() packs them: the background 16, 32, 48 becomes 0x00302010, with
        // red in the lowest byte.
        return exec(QStringLiteral("INSERT INTO \"Labels\" (\"NoObjeto\",\"Top\",\"Left\",\"Altura\",\"Largura\","
                                   "\"FontName\",\"FontSize\",\"CorFundo\",\"CorLetra\",\"Negrito\",\"Itálico\","
                                   "\"AutoSize\",\"Borda\",\"Transparente\",\"Centrado\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                    {no, y * Tw, x * Tw, w * Tw, h * Tw, QStringLiteral("Liberation Sans"), 10.0, bgr(16, 32, 48),
                     bgr(120, 255, 140), true, false, false, true, false, true});
    }
    // A side-panel item of a tag, with its unit.
    bool item(int pagina, int tag, const QString &unidade)
    {
        const int no = objeto(pagina, 1, tag, 0);
        // Both ranges are 0 to 100 and Converter is 0. The units passed in carry their own leading
        // space.
        return exec(QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"Converter\",\"XMin\",\"XMax\","
                                   "\"YMin\",\"YMax\",\"Unidade\",\"NoCond\",\"UltimoReg\",\"UltimoAl\") "
                                   "VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                    {no, 0, 0, 0.0, 100.0, 0.0, 100.0, unidade, 0, QVariant(), false});
    }
    // An animated animation (cond 0 "=<", 2 ">=", 3 always) or a static one
    // (frames 2 to 4 by ">=" on f2..f4).
    bool animacao(int pagina, int tag, int x, int y, int bmp, int tipo, int cond, double v, double f2 = 0,
                  double f3 = 1e9, double f4 = 1e9, bool naoRelac = false)
    {
        const int no = objeto(pagina, 3, tag, 0);
        // The three fixed 2s are the ">=" codes of frames 2 to 4, and the default of 1e9 puts a
        // frame out of reach of ordinary values. ativo is true from the start only for cond 3,
        // which waits for no value. Pump 2, for instance, is stored with X = 306 * 15 = 4590, Cond
        // 2, VComp 70 and ativo false.
        return exec(QStringLiteral("INSERT INTO \"Animação\" (\"NoObjeto\",\"X\",\"Y\",\"bmp\",\"Tipo\",\"Cond\","
                                   "\"VComp\",\"CondF2\",\"VCompF2\",\"CondF3\",\"VCompF3\",\"CondF4\",\"VCompF4\","
                                   "\"ativo\",\"NoCond\",\"NaoRelac\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                    {no, x * Tw, y * Tw, bmp, tipo, cond, v, 2, f2, 2, f3, 2, f4, cond == 3, tipo == 0 ? 0 : 1,
                     naoRelac});
    }
    // A side-panel item shown by a condition set.
    bool condicional(int pagina, int tag, int noCond)
    {
        const int no = objeto(pagina, 1, tag, 0);
        // TipoCond 3 marks the item as governed by the set noCond, whose rows must exist under
        // that number; the range and unit columns are left unset.
        return exec(QStringLiteral("INSERT INTO \"VarPar\" (\"NoObjeto\",\"TipoCond\",\"Converter\",\"NoCond\",\"UltimoAl\") "
                                   "VALUES (?,3,0,?,0)"),
                    {no, noCond});
    }
    // A command: push button (figura empty) or figure.
    bool comando(int pagina, int qdv, int tipoComando, const QString &cmd, int x, int y,
                 const QString &figura = {}, const QString &ocorrencia = {})
    {
        // What NoRef means depends on the command: for type 3 it is the target page, taken from
        // the command text ("2" gives 2), otherwise the controller number qdv. A command has no
        // tag, hence the 0.
        const int no = objeto(pagina, 2, 0, tipoComando == 3 ? cmd.toInt() : qdv);
        return exec(QStringLiteral("INSERT INTO \"Comando\" (\"NoObjeto\",\"Tipo\",\"TipoComando\",\"Comando\","
                                   "\"Ocorrencia\",\"Figura\",\"Top\",\"Left\") VALUES (?,?,?,?,?,?,?,?)"),
                    {no, figura.isEmpty() ? 0 : 1, tipoComando, cmd, ocorrencia, figura, y * Tw, x * Tw});
    }
};

} // namespace

// The || chain stops at the first file that fails and returns before the database is touched.
// Files already written stay in dir, since the rollback further down covers rows only; a later
// call overwrites them.
bool fillDemoPages(Database &database, const QDir &dir, QString *error)
{
    // The pictures first: a page without its files would show empty.
    if (!writeFile(dir, QStringLiteral("Elevatoria.svg"), svg(PaginaElevatoria), error) ||
        !writeFile(dir, QStringLiteral("Reservatorio.svg"), svg(PaginaReservatorio), error) ||
        !writeFile(dir, QStringLiteral("Distribuicao.svg"), svg(PaginaDistribuicao), error) ||
        !saveBmp(dir, QStringLiteral("An1.Bmp"), pumpStrip(), error) ||
        !saveBmp(dir, QStringLiteral("An2.Bmp"), valveStrip(), error) ||
        !saveBmp(dir, QStringLiteral("An3.Bmp"), fanStrip(), error) ||
        !saveBmp(dir, QStringLiteral("An4.Bmp"), levelStrip(), error) ||
        !saveBmp(dir, QStringLiteral("An5.Bmp"), flowStrip(), error) ||
        !saveBmp(dir, QStringLiteral("Seta.bmp"), arrowFigure(), error) ||
        !writeFile(dir, QStringLiteral("alarme.wav"), alarmSound(), error))
        return false;

    Db d{database, error};
    // One transaction holds all the rows, so a failure halfway does not leave pages without some
    // of their objects.
    database.exec(QStringLiteral("BEGIN"));
    // The page numbers 1 to 3 are used again below as the first argument of the helpers and as the
    // targets of page commands, so they must stay in step.
    const QString pg = QStringLiteral("INSERT INTO \"Pagina\" (\"NoPag\",\"descr\",\"Relacionar\",\"NoQDV\",\"Figura\") "
                                      "VALUES (?,?,?,?,?)");
    // The tags of the demonstration's controllers: 1 Nível, 2 Pressão, 3 Vazão,
    // 4 Temperatura, 5 and 6 the level settings (Elevatória Norte); 7 Nível,
    // 8 Vazão de entrada, 9 Alarme alto (Reservatório Central); 10 Turbidez,
    // 11 Corrente, 12 Tempo de lavagem (Captação Rio Claro).
    bool ok = d.exec(pg, {1, QStringLiteral("Elevatória Norte"), false, 1, QStringLiteral("Elevatoria.svg")}) &&
              d.exec(pg, {2, QStringLiteral("Reservatório Central"), false, 2, QStringLiteral("Reservatorio.svg")}) &&
              d.exec(pg, {3, QStringLiteral("Rede de Distribuição"), true, QVariant(), QStringLiteral("Distribuicao.svg")});

    // 1. The pumping station.
    ok = ok && d.item(1, 1, QStringLiteral(" m")) && d.item(1, 2, QStringLiteral(" bar")) &&
         d.item(1, 3, QStringLiteral(" m³/h")) && d.item(1, 4, QStringLiteral(" °C")) &&
         d.item(1, 5, QStringLiteral(" m")) && d.item(1, 6, QStringLiteral(" m"));
    // Each label starts 4 to 6 pixels below the baseline of its caption in the drawing: "Nível do
    // poço" stands at y = 104, its label at 110.
    ok = ok && d.label(1, 1, 30, 110, 120) && d.label(1, 2, 400, 220, 120) && d.label(1, 3, 400, 262, 120) &&
         d.label(1, 4, 400, 304, 120);
    // Both pumps and the valve follow the flow, tag 3. At 50 pump 1 turns (from 20), pump 2 stands
    // still (from 70) and the valve shows its second frame, open (from 20). The fan uses condition
    // 3 and needs no threshold.
    ok = ok && d.animacao(1, 3, 206, 226, 1, 0, 2, 20) && d.animacao(1, 3, 306, 226, 1, 0, 2, 70) &&
         d.animacao(1, 3, 430, 166, 2, 1, 0, 0, 20, 1e9, 1e9) && d.animacao(1, 4, 536, 304, 3, 0, 3, 0);
    // Type 3 commands change the page; the middle one goes to controller 1 and carries a text for
    // the occurrence. Seta.bmp must be the name written above.
    ok = ok && d.comando(1, 0, 3, QStringLiteral("2"), 22, 378) &&
         d.comando(1, 1, 0, QStringLiteral("5,1,0,0"), 192, 378, {}, QStringLiteral("Partida manual da bomba")) &&
         d.comando(1, 0, 3, QStringLiteral("3"), 344, 370, QStringLiteral("Seta.bmp"));

    // 2. The reservoir: the level by quarters, the inlet valve and its flow;
    // the level's state by a condition set whose low and high rows are
    // alarms (the simulated level passes both every twenty minutes); the
    // high row is at the controller's high alarm setting shown beside it.
    const QString cond = QStringLiteral("INSERT INTO \"Condição\" (\"NoCond\",\"Cond\",\"Comparar\",\"Mostrar\",\"alarme\") "
                                        "VALUES (1,?,?,?,?)");
    // The limits overlap slightly so that no level falls between rows: 39.995 meets both BAIXO (up
    // to 40) and NORMAL (from 39.99). A level of 85 meets NORMAL as well as ALTO, so take care
    // when changing limits or the order of the rows.
    ok = ok && d.exec(QStringLiteral("INSERT INTO \"CondSel\" (\"NoCond\",\"Título\") VALUES (1,'Nível do reservatório')"), {}) &&
         d.exec(cond, {0, 40.0, QStringLiteral("BAIXO"), true}) &&
         d.exec(cond, {2, 39.99, QStringLiteral("NORMAL"), false}) &&
         d.exec(cond, {2, 80.0, QStringLiteral("ALTO"), true});
    // Tag 7 appears twice in the panel, once as a value in % and once as the state chosen by
    // condition set 1, inserted just above.
    ok = ok && d.item(2, 7, QStringLiteral(" %")) && d.condicional(2, 7, 1) && d.item(2, 8, QStringLiteral(" l/s")) &&
         d.item(2, 9, QStringLiteral(" %"));
    ok = ok && d.label(2, 8, 20, 156, 110) && d.label(2, 7, 400, 106, 110) && d.label(2, 9, 400, 176, 110);
    // The tank changes picture at 40, 60 and 80: a level of 65 has passed the limits of frames 2
    // and 3 and shows three quarters. The valve has no use for frames 3 and 4, so their limits are
    // 1e9.
    ok = ok && d.animacao(2, 7, 240, 94, 4, 1, 0, 0, 40, 60, 80) &&
         d.animacao(2, 8, 100, 104, 2, 1, 0, 0, 5, 1e9, 1e9) && d.animacao(2, 8, 20, 110, 5, 0, 2, 20) &&
         d.animacao(2, 7, 420, 282, 5, 0, 2, 30);
    ok = ok && d.comando(2, 0, 3, QStringLiteral("1"), 22, 378) && d.comando(2, 0, 3, QStringLiteral("3"), 192, 378);

    // 3. The distribution overview, not bound to a controller.
    ok = ok && d.item(3, 10, QStringLiteral(" NTU")) && d.item(3, 11, QStringLiteral(" A")) &&
         d.item(3, 12, QStringLiteral(" min"));
    // This page mixes tags of all three controllers: 10 and 11 from the intake, 3 from the pumping
    // station, 7 and 8 from the reservoir.
    ok = ok && d.label(3, 10, 20, 232, 100) && d.label(3, 11, 20, 276, 100) && d.label(3, 3, 190, 232, 100) &&
         d.label(3, 7, 480, 114, 80) && d.label(3, 8, 480, 154, 80);
    // The intake pump turns by its current, from 31, where the pumps of page 1 go by flow.
    ok = ok && d.animacao(3, 11, 96, 126, 1, 0, 2, 31) && d.animacao(3, 3, 300, 192, 5, 0, 2, 20) &&
         d.animacao(3, 8, 440, 252, 5, 0, 2, 20);
    ok = ok && d.comando(3, 0, 3, QStringLiteral("1"), 22, 378) && d.comando(3, 0, 3, QStringLiteral("2"), 192, 378);

    // ok is carried through each group with &&, so after a helper returns false the remaining
    // inserts are skipped.
    if (!ok) {
        // Sent through database and not through d, so the message of the failed insert stays in
        // error.
        database.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    // Goes through d so that a failed commit is reported in error like a failed insert.
    return d.exec(QStringLiteral("COMMIT"), {});
}

} // namespace Station
