#include "screen/pagedisplay.h"

#include "screen/displayitems.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/seriallink.h"
#include "link/store.h"
#include "screen/animation.h"
#include "screen/pagequeries.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace {

const QString NaoVinculada = QStringLiteral("Página não vinculada a uma estação");

// A null field becomes empty text, so in a Tag it stays distinct from a stored 0.
QString numero(const RecordSet &rs, const QString &field)
{
    return rs.isNull(field) ? QString() : QString::number(rs.integer(field));
}

int inteiro(const QString &text) { return int(ValorNumerico(text)); }

// "DD/MM/YYYY as HH:MM".
QString dataLeitura(const QDateTime &t) { return t.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm")); }

} // namespace

// Turns a Windows colour number, with red in the lowest byte, into a QColor: 255 is red and
// 16711680 (0xFF0000) is blue. The top bit marks a system colour, for which the caller's colour is
// used; a stored negative such as -2147483643 becomes 0x80000005 here and so has that bit.
QColor CorWindows(qint64 cor, const QColor &sistema)
{
    const quint32 v = quint32(cor);
    if (v & 0x80000000u)
        return sistema;
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// A twip is 1/1440 inch: 1500 twips at 96 dpi give 100 pixels.
int TwipsParaPixels(double twips, int dpi) { return qRound(twips * dpi / 1440.0); }

QString PageDisplay::SemReg() { return QStringLiteral("Sem Reg."); }

PageDisplay::PageDisplay(Principal &principal, Ciclo *ciclo, QObject *parent)
    : QObject(parent), m_principal(principal), m_ciclo(ciclo), m_itens(std::make_unique<RecordSet>())
{
    // Element 0 is kept for as long as the display lives and belongs to no record; the labels of a
    // page start at index 1.
    Lab.resize(1);
    Lab[0].Caption = SemReg();
    // With this as context object the connection ends together with the display, so the lambda
    // cannot run on a destroyed one.
    connect(&principal, &Principal::labPagChanged, this, [this](const QString &page) {
        if (page.isEmpty()) {
            limpaPagina();
            return;
        }
        // The edit mode stays on; its move mode ends.
        Q_EMIT paginaMudando();
        CarregaPagina();
        CarregaEtiquetas();
    });
    connect(principal.Timer5.get(), &Timer::timeout, this, &PageDisplay::Timer5_Timer);
    // The load step has already shown its first page number.
    if (!principal.LabPag().isEmpty()) {
        CarregaPagina();
        CarregaEtiquetas();
    }
}

PageDisplay::~PageDisplay() = default;

// ciclo may be null, as the constructor takes it from outside; the text then goes straight to the
// Info panel.
void PageDisplay::mostraInfo(const QString &text)
{
    if (m_ciclo)
        m_ciclo->MostraInfo(text);
    else
        m_principal.panels().setText(QStringLiteral("Info"), text);
}

// Without a Ciclo no message is ever held back.
bool PageDisplay::seguraAviso() const { return m_ciclo && m_ciclo->SeguraAviso; }

void PageDisplay::SaiModoEdicao()
{
    // Cleared before the signal, so a slot that asks already finds the edit mode off.
    m_modoEdicao = false;
    Q_EMIT modoEdicaoSaiu();
}

// Holds back the rebuilding of labels and animations between on and off. Pairs may nest, and
// however many reloads are asked for in between, each kind runs once when the last pair ends.
void PageDisplay::AdiaRecargas(bool on)
{
    if (on) {
        ++m_adia;
        return;
    }
    // Going from 2 to 1 still waits and from 1 to 0 goes on. At 0 the first test returns before
    // the decrement, so an off without its on cannot make the count negative.
    if (m_adia == 0 || --m_adia > 0)
        return;
    if (m_etiquetasPendentes)
        CarregaEtiquetas();
    if (m_animacoesPendentes)
        CarregaAnimacoes();
}

// ------------------------------------------------------------- the page

void PageDisplay::limpaPagina()
{
    // Page number 0 stands for no page: CarregaComandos and CarregaAnimacoes then open no query.
    m_paginaNo = 0;
    m_paginaQdv = 0;
    m_vinculada = false;
    m_paginaDescr.clear();
    LabEstacao.clear();
    LabT_Estacao.clear();
    LabT_Fone.clear();
    LabData.clear();
    FiguraPagina.clear();
    Picture1 = QImage();
    // With the set closed, MostraPainelVarPar counts 0 items and leaves the panel empty.
    m_itens->close();
    VScroll1Min = VScroll1Max = VScroll1Value = 1;
    LabVarRef.fill(QString());
    LabVarVal.fill(QString());
    Lab.resize(1);
    CmdComando.clear();
    Image1.clear();
    ImgAni.clear();
    // The highest index is the list's size less one, so -1 says that a kind has no objects.
    ObjetoAtual.MaiorIndice = {-1, -1, -1, -1, -1, 0};
    // The signals wait until everything is cleared, so no slot sees the new page number with old
    // objects.
    Q_EMIT paginaChanged();
    Q_EMIT painelChanged();
    Q_EMIT etiquetasChanged();
    Q_EMIT comandosChanged();
    Q_EMIT animacoesChanged();
    Q_EMIT dataChanged();
}

namespace {

// When a file was last changed, and its size: a picture kept in memory is
// read again once either differs.
qint64 marcaArquivo(const QFileInfo &fi) { return fi.lastModified().toMSecsSinceEpoch() ^ (fi.size() << 24); }

} // namespace

QImage PageDisplay::carregaImagem(const QString &arquivo, bool avisa)
{
    auto it = m_imagens.find(arquivo);
    // A file is looked at once per load; pictures met again keep.
    const bool visto = m_vistos.contains(arquivo);
    const qint64 marca = visto && it != m_imagens.end() ? it->marca : marcaArquivo(QFileInfo(arquivo));
    if (!visto)
        m_vistos.insert(arquivo);
    if (it == m_imagens.end() || it->marca != marca) {
        QImageReader reader(arquivo);
        reader.setDecideFormatFromContent(true);
        it = m_imagens.insert(arquivo, {marca, reader.read()});
    }
    // Windows metafiles, among others, cannot be read: the picture stays
    // empty, and the Info panel says which file it was.
    if (it->imagem.isNull() && avisa)
        mostraInfo(QStringLiteral("Não foi possível ler a figura ") + ComAspas(QFileInfo(arquivo).fileName()));
    return it->imagem;
}

// Looks a name up inside the station folder and remembers the result for this load. A failed
// search is remembered as well, so many objects with the same missing file cost one search.
QString PageDisplay::arquivo(const QString &nome)
{
    const auto it = m_resolvidos.constFind(nome);
    if (it != m_resolvidos.constEnd())
        return *it;
    const QString path = Files::findInside(QDir(m_principal.pasta()), nome);
    m_resolvidos.insert(nome, path);
    return path;
}

// Loads the page that LabPag names. The order matters: page record first, then its controller,
// then the side panel, commands and animations that depend on them. The labels are not loaded
// here; the callers do that next.
void PageDisplay::CarregaPagina()
{
    Principal &p = m_principal;
    // 1. The refresh countdown stops; the message line is cleared.
    if (m_ciclo) {
        p.Timer6->stop();
        m_ciclo->Timer6Tag = QStringLiteral("10");
    }
    p.setLabel4(QString());
    const QString labPag = p.LabPag();
    if (labPag.isEmpty())
        return;
    RecordSet &pagina = p.PaginaAtual;
    // After PassaPagina or IrPara the record is already the right one and the search is skipped.
    // It is needed when LabPag was set some other way; a number without a record empties the
    // display.
    if (!pagina.hasCurrent() || pagina.text(QStringLiteral("NoPag")) != labPag) {
        const int no = inteiro(labPag);
        if (!pagina.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == no; })) {
            limpaPagina();
            return;
        }
    }
    m_paginaNo = pagina.integer(QStringLiteral("NoPag"));
    m_paginaDescr = pagina.text(QStringLiteral("descr"));
    const bool relacionar = pagina.boolean(QStringLiteral("Relacionar"));
    m_paginaQdv = pagina.isNull(QStringLiteral("NoQDV")) ? 0 : pagina.integer(QStringLiteral("NoQDV"));
    // Relacionar true marks a page without a controller, so a bound page needs it false and a
    // controller number other than 0.
    m_vinculada = !relacionar && m_paginaQdv != 0;

    // 2. and 3.
    Menus.SobreQDV = !relacionar;
    LabData.clear();
    LabT_Fone.clear();

    RecordSet &qdv = p.ControladorAtual;
    if (m_vinculada) {
        // 4. A bound page.
        const int no = m_paginaQdv;
        const bool achou = qdv.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == no; });
        LabT_Estacao = achou ? qdv.text(QStringLiteral("Localização")) : QString();
        Menus.SSCommand1_0 = Menus.Terminal = Menus.Graficos = Menus.CmdLeQDV = Menus.CmdMovReg2 = true;
        // The date stays empty when the controller is not registered, has no reading yet, or holds
        // a text that is no valid date.
        if (achou && !qdv.text(QStringLiteral("DataUL")).isEmpty()) {
            const QDateTime ul = qdv.dateTime(QStringLiteral("DataUL"));
            if (ul.isValid())
                LabData = dataLeitura(ul);
        }
        Menus.Arquivo.fill(true);
        RecordSet &geral = p.GeralAtual;
        if (geral.isOpen() && !geral.hasCurrent())
            geral.moveFirst();
        // The countdown stopped at the top starts again, with one tick a second, only for a bound
        // page with atualiza set and no cycle running.
        if (m_ciclo && geral.boolean(QStringLiteral("atualiza")) && !m_ciclo->emAndamento()) {
            m_ciclo->Timer6Tag = QStringLiteral("10");
            p.Timer6->start(1000);
        }
        // 7. The telephone as the port settings give it.
        if (achou)
            LabT_Fone = CarregaPorta(qdv).Fone;
    } else {
        // 5. An unbound page; "E&nviar Comandos Especiais" keeps its state.
        LabT_Estacao = NaoVinculada;
        for (int i : {0, 1, 3, 4, 5})
            Menus.Arquivo[i] = false;
        Menus.CmdMovReg2 = Menus.SSCommand1_0 = Menus.Terminal = Menus.Graficos = Menus.CmdLeQDV = false;
    }
    // The signal goes out only on a real change, so moving between two bound pages does not redraw
    // the indicator.
    if (p.SSCommand1[0].enabled != Menus.SSCommand1_0) {
        p.SSCommand1[0].enabled = Menus.SSCommand1_0;
        Q_EMIT p.indicadorChanged();
    }

    // 6. The picture: only a file inside the station folder.
    Picture1 = QImage();
    // Both memories last for one load; without this a file added or replaced since would go
    // unnoticed.
    m_resolvidos.clear();
    m_vistos.clear();
    FiguraPagina = arquivo(pagina.text(QStringLiteral("Figura")));
    if (!FiguraPagina.isEmpty())
        Picture1 = carregaImagem(FiguraPagina, true);

    // 8.
    AbreItensPagina();
    LabEstacao = m_paginaDescr;
    // Reads the item set that AbreItensPagina has just opened, so the two must stay in this order.
    MostraPainelVarPar();
    CarregaComandos();
    CarregaAnimacoes();
    Q_EMIT dataChanged();
    Q_EMIT paginaChanged();
}

// ----------------------------------------------------------- side panel

void PageDisplay::AbreItensPagina()
{
    // A page without a controller number closes the set, or the panel would go on showing the
    // items of the page before.
    const RecordSet &pagina = m_principal.PaginaAtual;
    if (!pagina.hasCurrent() || pagina.isNull(QStringLiteral("NoQDV"))) {
        m_itens->close();
        return;
    }
    m_itens->openQuery(m_principal.banco(), PageQueries::Itens, {pagina.integer(QStringLiteral("NoQDV"))});
}

// Fills the eight rows from position VScroll1Value on. An item without a title or a value shows
// SemReg, while rows past the last item stay empty, so the two cases can be told apart.
void PageDisplay::MostraPainelVarPar()
{
    VScroll1Min = 1;
    LabVarRef.fill(QString());
    LabVarVal.fill(QString());
    const int n = m_itens->isOpen() ? m_itens->recordCount() : 0;
    if (n == 0) {
        VScroll1Max = 1;
        VScroll1Value = 1;
        Q_EMIT painelChanged();
        return;
    }
    // The last position that still fills the panel: 20 items give 13, which shows items 13 to 20.
    VScroll1Max = n > 8 ? n - 7 : 1;
    // The position is kept from one page to the next, and may lie past the end of a shorter list.
    VScroll1Value = std::clamp(VScroll1Value, VScroll1Min, VScroll1Max);
    for (int r = 0; r < 8; ++r) {
        const int pos = r + VScroll1Value - 1;
        if (pos >= n)
            break;
        m_itens->setAbsolutePosition(pos);
        const QString titulo = m_itens->text(QStringLiteral("TituloTag"));
        const QString valor = m_itens->text(QStringLiteral("UltimoReg"));
        LabVarRef[r] = titulo.isEmpty() ? SemReg() : titulo;
        LabVarVal[r] = valor.isEmpty() ? SemReg() : valor;
    }
    Q_EMIT painelChanged();
}

void PageDisplay::setVScroll1(int value)
{
    VScroll1Value = std::clamp(value, VScroll1Min, VScroll1Max);
    MostraPainelVarPar();
}

void PageDisplay::MostraDataLeitura(const QString &text)
{
    LabData = text;
    Q_EMIT dataChanged();
}

// --------------------------------------------------------------- labels

void PageDisplay::CarregaEtiquetas()
{
    // While reloads are held back the request is only noted; AdiaRecargas carries it out later.
    if (m_adia > 0) {
        m_etiquetasPendentes = true;
        return;
    }
    m_etiquetasPendentes = false;
    Lab.resize(1);
    RecordSet rs;
    const QString labPag = m_principal.LabPag();
    if (!labPag.isEmpty() &&
        rs.openQuery(m_principal.banco(), PageQueries::Etiquetas, {inteiro(labPag)})) {
        Lab.reserve(size_t(rs.recordCount()) + 1);
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            Etiqueta e;
            // Fields 1 to 5 are object, controller, location, tag and title. The three closing
            // commas add empty fields, so that a label's Tag has eight fields like a command's.
            // Texts are quoted so that a comma in a name can be told from a separator.
            e.Tag = numero(rs, QStringLiteral("NoObjeto")) + QLatin1Char(',') + numero(rs, QStringLiteral("NoQDV")) +
                    QLatin1Char(',') + EntreAspas(rs.text(QStringLiteral("Localização"))) + QLatin1Char(',') +
                    numero(rs, QStringLiteral("NoTag")) + QLatin1Char(',') +
                    EntreAspas(rs.text(QStringLiteral("TituloTag"))) + QStringLiteral(",,,");
            const QString reg = rs.text(QStringLiteral("UltimoReg")).trimmed();
            e.Caption = reg.isEmpty() ? SemReg() : reg;
            e.Top = rs.real(QStringLiteral("Top"));
            e.Left = rs.real(QStringLiteral("Left"));
            // The stored format: Altura holds the width, Largura the height.
            e.Width = rs.real(QStringLiteral("Altura"));
            e.Height = rs.real(QStringLiteral("Largura"));
            e.FontName = rs.text(QStringLiteral("FontName"));
            // A null size or colour leaves the default of Etiqueta, where reading it would give a
            // number.
            if (!rs.isNull(QStringLiteral("FontSize")))
                e.FontSize = rs.real(QStringLiteral("FontSize"));
            if (!rs.isNull(QStringLiteral("CorFundo")))
                e.CorFundo = rs.value(QStringLiteral("CorFundo")).toLongLong();
            if (!rs.isNull(QStringLiteral("CorLetra")))
                e.CorLetra = rs.value(QStringLiteral("CorLetra")).toLongLong();
            e.Negrito = rs.boolean(QStringLiteral("Negrito"));
            e.Italico = rs.boolean(QStringLiteral("Itálico"));
            e.AutoSize = rs.boolean(QStringLiteral("AutoSize"));
            e.Borda = rs.boolean(QStringLiteral("Borda"));
            e.Transparente = rs.boolean(QStringLiteral("Transparente"));
            e.Centrado = rs.boolean(QStringLiteral("Centrado"));
            Lab.push_back(std::move(e));
        }
    }
    // Element 0 counts in the size: three labels make four elements and a highest index of 3.
    ObjetoAtual.MaiorIndice[Rotulo] = int(Lab.size()) - 1;
    Q_EMIT etiquetasChanged();
}

// ------------------------------------------------------ command objects

void PageDisplay::CarregaComandos()
{
    // Splits the page's command objects into buttons and figures, each list with its own indexes.
    // With no page, a failed query or no records, both end up empty and the signal still goes out.
    CmdComando.clear();
    Image1.clear();
    RecordSet rs;
    if (!m_paginaNo || !rs.openQuery(m_principal.banco(), PageQueries::Comandos, {m_paginaNo}) || rs.recordCount() == 0) {
        ObjetoAtual.MaiorIndice[Botao] = -1;
        ObjetoAtual.MaiorIndice[Figura] = -1;
        Q_EMIT comandosChanged();
        return;
    }
    // The titles of the target pages of page-move commands.
    QHash<int, QString> paginas;
    bool movePagina = false;
    // Stops at the first page-move command, so the titles of all pages are read only when one
    // needs them.
    for (rs.moveFirst(); !rs.eof() && !movePagina; rs.moveNext())
        movePagina = rs.integer(QStringLiteral("TipoComando")) == 3;
    if (movePagina) {
        RecordSet pg;
        if (pg.openQuery(m_principal.banco(), QStringLiteral("SELECT \"NoPag\", \"descr\" FROM \"Pagina\"")))
            for (pg.moveFirst(); !pg.eof(); pg.moveNext())
                paginas.insert(pg.integer(QStringLiteral("NoPag")), pg.text(QStringLiteral("descr")));
    }
    m_resolvidos.clear();
    m_vistos.clear();
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        ObjetoComando c;
        const int tipoComando = rs.integer(QStringLiteral("TipoComando"));
        const QString comando = rs.text(QStringLiteral("Comando"));
        // A command whose controller is not registered: 0, empty, 0, empty.
        const bool temQdv = !rs.isNull(QStringLiteral("NoQDV"));
        // A tag number without a controller is treated as no tag, since it has a meaning only
        // within one.
        const bool temTag = temQdv && !rs.isNull(QStringLiteral("NoTag"));
        // For type 3 Comando holds the target page's number and alvo becomes its title, empty when
        // that page does not exist. The other types take the title of the page they stand on.
        const QString alvo = tipoComando == 3 ? paginas.value(inteiro(comando)) : m_paginaDescr;
        // Eight fields, read back by InfoComando: object, controller, location, tag, title, type,
        // command and target. Object 12 with no registered controller starts "12,0,,0,,", so the
        // type stays field 6.
        c.Tag = numero(rs, QStringLiteral("NoObjeto")) + QLatin1Char(',') +
                (temQdv ? numero(rs, QStringLiteral("NoQDV")) : QStringLiteral("0")) + QLatin1Char(',') +
                (temQdv ? EntreAspas(rs.text(QStringLiteral("Localização"))) : QString()) + QLatin1Char(',') +
                (temTag ? numero(rs, QStringLiteral("NoTag")) : QStringLiteral("0")) + QLatin1Char(',') +
                (temTag ? EntreAspas(rs.text(QStringLiteral("TituloTag"))) : QString()) + QLatin1Char(',') +
                QString::number(tipoComando) + QLatin1Char(',') + EntreAspas(comando) + QLatin1Char(',') +
                EntreAspas(alvo);
        c.Top = rs.real(QStringLiteral("Top"));
        c.Left = rs.real(QStringLiteral("Left"));
        if (rs.integer(QStringLiteral("Tipo")) == 1) {
            // A missing figure file leaves an empty figure that still reacts.
            c.Figura = arquivo(rs.text(QStringLiteral("Figura")));
            // Read without a message: a page with several unreadable figures would otherwise
            // overwrite the Info text again and again.
            if (!c.Figura.isEmpty())
                c.Imagem = carregaImagem(c.Figura, false);
            Image1.push_back(std::move(c));
        } else {
            CmdComando.push_back(std::move(c));
        }
    }
    ObjetoAtual.MaiorIndice[Botao] = int(CmdComando.size()) - 1;
    ObjetoAtual.MaiorIndice[Figura] = int(Image1.size()) - 1;
    Q_EMIT comandosChanged();
}

void PageDisplay::ClicaComando(Kind kind, int index)
{
    // Each kind is checked against its own list; an index outside it, or another kind, sends no
    // signal.
    if ((kind == Botao && index >= 0 && index < int(CmdComando.size())) ||
        (kind == Figura && index >= 0 && index < int(Image1.size())))
        Q_EMIT comandoClicado(kind, index);
}

// ----------------------------------------------------------- animations

std::shared_ptr<const PicClip> PageDisplay::clip(const QString &arquivo)
{
    // A picture that cannot be read gives a null pointer, and CarregaAnimacoes then leaves the
    // animation out.
    const QImage strip = carregaImagem(arquivo, false);
    if (strip.isNull())
        return {};
    // The frames are cut once per picture read.
    const auto it = m_clips.constFind(arquivo);
    // cacheKey is shared by copies of one QImage and differs for a newly read one, so the frames
    // are cut again exactly when the file was read again.
    if (it != m_clips.constEnd() && (*it)->fonte == strip.cacheKey())
        return *it;
    // Shared ownership lets animations already placed keep their old frames when the entry in
    // m_clips is replaced.
    auto c = std::make_shared<PicClip>();
    c->arquivo = arquivo;
    c->fonte = strip.cacheKey();
    c->quadros = Animacao::Quadros(strip);
    m_clips.insert(arquivo, c);
    return c;
}

// Rebuilds the page's animations from their records, with the state AtualizaAnimacoes has stored
// there. Records without a usable strip are skipped, so an index in ImgAni need not match the
// record's position.
void PageDisplay::CarregaAnimacoes()
{
    if (m_adia > 0) {
        m_animacoesPendentes = true;
        return;
    }
    m_animacoesPendentes = false;
    ImgAni.clear();
    ObjetoAtual.MaiorIndice[Animacao] = -1;
    RecordSet rs;
    if (!m_paginaNo || !rs.openQuery(m_principal.banco(), PageQueries::Animacoes, {m_paginaNo})) {
        Q_EMIT animacoesChanged();
        return;
    }
    m_resolvidos.clear();
    m_vistos.clear();
    ImgAni.reserve(size_t(rs.recordCount()));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        // The bmp number names the strip: 7 gives "An7.Bmp".
        const QString nome = QStringLiteral("An") + numero(rs, QStringLiteral("bmp")) + QStringLiteral(".Bmp");
        const QString faixa = arquivo(nome);
        if (faixa.isEmpty())
            continue; // a missing strip leaves the animation out
        std::shared_ptr<const PicClip> c = clip(faixa);
        if (!c)
            continue;
        // Three cases: the quoted word False for an animation tied to no controller, the quoted
        // location when there is one, and empty when the reference is null. MostraInfoObjeto tests
        // for that word.
        QString estacao;
        if (rs.boolean(QStringLiteral("NaoRelac")))
            estacao = EntreAspas(QStringLiteral("False"));
        else if (!rs.isNull(QStringLiteral("RefQDV")))
            estacao = EntreAspas(rs.text(QStringLiteral("Localização")));
        ImagemAnimada a;
        // Field 1 is the state, which Timer5_Timer reads at every tick to choose the cell. It
        // moves the object number to field 2, where labels and commands have it in field 1.
        a.Tag = Animacao::CampoEstado(rs.integer(QStringLiteral("Cond")), rs.boolean(QStringLiteral("ativo")),
                                      rs.integer(QStringLiteral("NoCond"))) +
                QLatin1Char(',') + numero(rs, QStringLiteral("NoObjeto")) + QLatin1Char(',') + estacao +
                QLatin1Char(',') + EntreAspas(rs.text(QStringLiteral("TituloTag"))) + QLatin1Char(',') +
                numero(rs, QStringLiteral("RefQDV")) + QLatin1Char(',') + numero(rs, QStringLiteral("NoTag")) +
                QLatin1Char(',');
        a.X = rs.real(QStringLiteral("X"));
        a.Y = rs.real(QStringLiteral("Y"));
        a.Clip = std::move(c);
        // Placed as the timer draws it, so a rebuild after a reading does
        // not flash a static or running animation back to its first cell.
        a.Celula = Animacao::CelulaDoTique(CampoCsv(a.Tag, 1), m_quadroDesenhado).value_or(0);
        ImgAni.push_back(std::move(a));
    }
    ObjetoAtual.MaiorIndice[Animacao] = int(ImgAni.size()) - 1;
    Q_EMIT animacoesChanged();
}

// Evaluates the animation rules of one controller against its last values, stores the states that
// changed and rebuilds the animations. Only the database carries the result over to
// CarregaAnimacoes.
void PageDisplay::AtualizaAnimacoes(int noQdv)
{
    Database &db = m_principal.banco();
    RecordSet existe;
    // Without a single animation record there is nothing to evaluate or redraw, so the larger
    // query is spared.
    if (!existe.openQuery(db, QStringLiteral("SELECT 1 FROM \"Animação\" LIMIT 1")) || existe.recordCount() == 0)
        return;
    RecordSet rs;
    if (rs.openQuery(db, QStringLiteral(
                             "SELECT a.rowid AS \"Linha\", a.\"Tipo\" AS \"Tipo\", a.\"Cond\" AS \"Cond\","
                             " a.\"VComp\" AS \"VComp\", a.\"CondF2\" AS \"CondF2\", a.\"VCompF2\" AS \"VCompF2\","
                             " a.\"CondF3\" AS \"CondF3\", a.\"VCompF3\" AS \"VCompF3\", a.\"CondF4\" AS \"CondF4\","
                             " a.\"VCompF4\" AS \"VCompF4\", a.\"ativo\" AS \"ativo\", a.\"NoCond\" AS \"NoCond\","
                             " q.\"UL\" AS \"UL\""
                             " FROM \"Objeto\" o JOIN \"Animação\" a ON a.\"NoObjeto\" = o.\"NoObjeto\""
                             " JOIN \"TipoQDV\" q ON q.\"NoTag\" = o.\"NoTag\" AND q.\"NoQDV\" = ?"),
                     {noQdv}) &&
        rs.recordCount() > 0) {
        // One transaction for all updates. SQLite refuses BEGIN inside an open transaction; own is
        // then false and the commit is left to whoever opened it.
        const bool own = db.exec(QStringLiteral("BEGIN"));
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            Animacao::Regra r;
            r.Tipo = rs.integer(QStringLiteral("Tipo"));
            r.Cond = rs.integer(QStringLiteral("Cond"));
            r.VComp = rs.real(QStringLiteral("VComp"));
            r.CondF2 = rs.integer(QStringLiteral("CondF2"));
            r.VCompF2 = rs.real(QStringLiteral("VCompF2"));
            r.CondF3 = rs.integer(QStringLiteral("CondF3"));
            r.VCompF3 = rs.real(QStringLiteral("VCompF3"));
            r.CondF4 = rs.integer(QStringLiteral("CondF4"));
            r.VCompF4 = rs.real(QStringLiteral("VCompF4"));
            const QVariant ul = rs.value(QStringLiteral("UL"));
            const Animacao::Estado e =
                Animacao::Avalia(r, ul.isNull() ? std::nullopt : std::optional<double>(ul.toDouble()));
            // A record that keeps its state is left as it is.
            if (!rs.isNull(QStringLiteral("ativo")) && !rs.isNull(QStringLiteral("NoCond")) &&
                rs.boolean(QStringLiteral("ativo")) == e.ativo && rs.integer(QStringLiteral("NoCond")) == e.NoCond)
                continue;
            db.exec(QStringLiteral("UPDATE \"Animação\" SET \"ativo\" = ?, \"NoCond\" = ? WHERE rowid = ?"),
                    {e.ativo, e.NoCond, rs.value(QStringLiteral("Linha"))});
        }
        // A failed COMMIT can leave the transaction open, so it is rolled back to let later writes
        // start afresh.
        if (own && !db.exec(QStringLiteral("COMMIT")))
            db.exec(QStringLiteral("ROLLBACK"));
    }
    CarregaAnimacoes();
}

// One animation tick: takes over the speed, draws phase QuadroAtual in each animation, then moves
// the phase on.
void PageDisplay::Timer5_Timer()
{
    Timer &t5 = *m_principal.Timer5;
    // The speed is read again at every tick; 0 stops the timer.
    RecordSet &geral = m_principal.GeralAtual;
    if (geral.isOpen() && !geral.hasCurrent())
        geral.moveFirst();
    const QVariant tempo = geral.value(QStringLiteral("Tempoanim"));
    bool ok = false;
    const double ms = tempo.toDouble(&ok);
    // Limited to what the int of setInterval can hold. A null, non-numeric or out-of-range speed
    // leaves the interval as it is.
    if (!tempo.isNull() && ok && ms >= 0 && ms <= 2147483647.0)
        t5.setInterval(qRound(ms));
    bool mudou = false;
    // Keeps the phase now being drawn, as QuadroAtual moves on below. CarregaAnimacoes places
    // rebuilt animations with it.
    m_quadroDesenhado = QuadroAtual;
    const int ultimo = std::min(ObjetoAtual.MaiorIndice[Animacao], int(ImgAni.size()) - 1);
    for (int i = 0; i <= ultimo; ++i) {
        ImagemAnimada &a = ImgAni[size_t(i)];
        // An empty result means that this tick does not change the cell, which then stays.
        const std::optional<int> cel = Animacao::CelulaDoTique(CampoCsv(a.Tag, 1), QuadroAtual);
        if (cel && *cel != a.Celula) {
            a.Celula = *cel;
            mudou = true;
        }
    }
    // The phase runs 0, 1, 2, 3 and back to 0.
    QuadroAtual = (QuadroAtual + 1) % 4;
    // Sent once per tick and only if a cell changed, so static animations cause no repainting.
    if (mudou)
        Q_EMIT quadrosChanged();
}

// ---------------------------------------------------------- values

void PageDisplay::AtualizaItens(int noQdv, int kind, const QString &block)
{
    // Without m_valores the block is dropped.
    if (m_valores)
        m_valores->AtualizaItens(noQdv, kind, block);
}

// ----------------------------------------------------------- navigation

void PageDisplay::PassaPagina(int botao)
{
    // Every way of stepping (buttons, keys, menu entries) obeys the lock of
    // the navigation panel.
    if (!SSPanel10Enabled)
        return;
    RecordSet &pg = m_principal.PaginaAtual;
    if (!pg.isOpen() || pg.recordCount() == 0)
        return;
    if (!pg.hasCurrent())
        pg.moveFirst();
    if (botao == 1) {
        if (MarcaInicio)
            return;
        pg.movePrevious();
        if (pg.bof() || !pg.hasCurrent()) {
            pg.moveFirst();
            MarcaInicio = true;
        }
        MarcaFim = false;
    } else if (botao == 0) {
        if (MarcaFim)
            return;
        pg.moveNext();
        if (pg.eof() || !pg.hasCurrent()) {
            pg.moveLast();
            MarcaFim = true;
        }
        MarcaInicio = false;
    } else if (botao == 2) {
        pg.moveFirst();
        MarcaInicio = true;
        MarcaFim = false;
    } else {
        return;
    }
    m_principal.setLabPag(pg.text(QStringLiteral("NoPag")));
}

bool PageDisplay::SelecionaTela()
{
    if (!SSPanel10Enabled)
        return false;
    // A page chosen from the list can lie anywhere, and IrPara does not touch the marks. A
    // MarcaFim left over from before would block the forward button even on page 2 of 10.
    MarcaInicio = false;
    MarcaFim = false;
    return true;
}

void PageDisplay::IrPara(int noPag)
{
    RecordSet &pg = m_principal.PaginaAtual;
    // For an unknown number LabPag keeps its value and the shown page stays.
    if (!pg.findFirst([noPag](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == noPag; }))
        return;
    m_principal.setLabPag(pg.text(QStringLiteral("NoPag")));
}

QList<QPair<int, QString>> PageDisplay::ListaPaginas() const
{
    QList<QPair<int, QString>> out;
    // A record set of its own, so listing the pages does not move PaginaAtual. If the query fails
    // the list is empty.
    RecordSet pg;
    if (pg.openQuery(m_principal.banco(), QStringLiteral("SELECT \"NoPag\", \"descr\" FROM \"Pagina\" ORDER BY \"NoPag\"")))
        for (pg.moveFirst(); !pg.eof(); pg.moveNext())
            out.append({pg.integer(QStringLiteral("NoPag")), pg.text(QStringLiteral("descr"))});
    return out;
}

// Returns false when no page is shown or the page has no controller. Though const, it may move the
// shared ControladorAtual to the page's controller.
bool PageDisplay::DescricaoControlador(QString *texto) const
{
    const RecordSet &pagina = m_principal.PaginaAtual;
    if (m_principal.LabPag().isEmpty() || !pagina.hasCurrent() || pagina.boolean(QStringLiteral("Relacionar")))
        return false;
    RecordSet &qdv = m_principal.ControladorAtual;
    const int no = pagina.integer(QStringLiteral("NoQDV"));
    if (!qdv.hasCurrent() || qdv.integer(QStringLiteral("NoQDV")) != no)
        qdv.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == no; });
    // texto may be null for a caller that wants only the answer.
    if (texto)
        *texto = qdv.hasCurrent() ? qdv.text(QStringLiteral("Descrição")) : QString();
    return true;
}

// ---------------------------------------------------- information texts

QString PageDisplay::InfoComando(Kind kind, int index) const
{
    // Any kind other than Figura is looked up among the buttons, so callers must pass one of the
    // two command kinds.
    const std::vector<ObjetoComando> &v = kind == Figura ? Image1 : CmdComando;
    if (index < 0 || index >= int(v.size()))
        return {};
    const QString &tag = v[size_t(index)].Tag;
    // Types 0 and 2 show the command text of field 7, type 1 the tag's title of field 5, and type
    // 3 the target page's title of field 8. An unlisted type gives an empty text.
    switch (inteiro(CampoCsv(tag, 6))) {
    case 0:
    case 2:
        return QStringLiteral("Comando para ") + CampoCsv(tag, 3) + QStringLiteral(" -> ") + EntreAspas(CampoCsv(tag, 7));
    case 1:
        return QStringLiteral("Comando para ") + CampoCsv(tag, 3) + QStringLiteral(" --> ") + CampoCsv(tag, 5);
    case 3:
        return QStringLiteral("Move página para ") + CampoCsv(tag, 8);
    case 4:
        return QStringLiteral("Comando por Script");
    default:
        return {};
    }
}

void PageDisplay::MostraInfoObjeto(Kind kind, int index)
{
    switch (kind) {
    // Pointing at the bare page clears the message unless one is held, and returns before
    // ObjetoAtual changes, so the last object stays current.
    case Pagina:
        if (!seguraAviso())
            mostraInfo(QString());
        return;
    case Rotulo: {
        // Starts at 1, since Lab[0] belongs to no record and has no Tag to show.
        if (seguraAviso() || index < 1 || index >= int(Lab.size()))
            return;
        const QString &tag = Lab[size_t(index)].Tag;
        mostraInfo(CampoCsv(tag, 3) + QStringLiteral(" --> ") + CampoCsv(tag, 5));
        ObjetoAtual.NoObjeto = inteiro(CampoCsv(tag, 1));
        break;
    }
    case Animacao: {
        if (index < 0 || index >= int(ImgAni.size()))
            return;
        const QString &tag = ImgAni[size_t(index)].Tag;
        const QString estacao = CampoCsv(tag, 3);
        mostraInfo(estacao == QLatin1String("False") ? QStringLiteral("Animação não relacionada a um controlador")
                                                     : estacao + QStringLiteral(" --> ") + CampoCsv(tag, 4));
        ObjetoAtual.NoObjeto = inteiro(CampoCsv(tag, 2));
        break;
    }
    case Botao:
    case Figura: {
        const std::vector<ObjetoComando> &v = kind == Figura ? Image1 : CmdComando;
        if (seguraAviso() || index < 0 || index >= int(v.size()))
            return;
        mostraInfo(InfoComando(kind, index));
        ObjetoAtual.NoObjeto = inteiro(CampoCsv(v[size_t(index)].Tag, 1));
        break;
    }
    default:
        return;
    }
    // Reached only by the cases that found an object, so index, kind and NoObjeto always describe
    // the same one.
    ObjetoAtual.Indice = index;
    ObjetoAtual.Tipo = kind;
}

QString PageDisplay::InfoFixa(const QString &controle)
{
    static const QHash<QString, QString> textos = {
        {QStringLiteral("LabVarVal"), QStringLiteral(" Valores registrados do QDV")},
        {QStringLiteral("LabVarRef"), QStringLiteral(" Título da variáveis ou parâmetros")},
        {QStringLiteral("Label4"), QStringLiteral(" Informações sobre a comunicação com QDV")},
        {QStringLiteral("LabData"), QStringLiteral(" Data e hora da última atualização dos dados")},
        {QStringLiteral("CmdMovReg(2)"), QStringLiteral(" Acesso ao histórico das leituras feita pelo QDV")},
        {QStringLiteral("LabT_Fone"), QStringLiteral(" Fone de contato para o controlador relacionado a esta página")},
        {QStringLiteral("LabT_Estacao"), QStringLiteral(" Nome dado ao controlador caso esta página seja relacionada a um")},
        {QStringLiteral("LabEstacao"),
         QStringLiteral(" De um duplo clique ou pressione a tecla F5 para acessar a listagem das estações/páginas")},
        {QStringLiteral("SSCommand1(0)"), QStringLiteral(" Envia comandos ao QDV")},
        {QStringLiteral("SSCommand1(1)"), QStringLiteral(" Ocorrência de eventos")},
        {QStringLiteral("SSCommand1(2)"), QStringLiteral(" Ocorrência de eventos")},
        {QStringLiteral("SSCommand1(3)"), QStringLiteral(" Ocorrência de eventos")},
        {QStringLiteral("CmdMoveTela(0)"), QStringLiteral(" Avança uma página ou estação")},
        {QStringLiteral("CmdMoveTela(1)"), QStringLiteral(" Volta uma página ou estação")},
        {QStringLiteral("CmdMoveTela(2)"), QStringLiteral(" Volta para a página inicial")},
    };
    // The rows of the side panel share their text.
    QString key = controle;
    // Both names have nine letters, so "LabVarVal(3)" becomes "LabVarVal". Other names keep their
    // index, as each button has an entry of its own.
    if (key.startsWith(QLatin1String("LabVarVal(")) || key.startsWith(QLatin1String("LabVarRef(")))
        key.truncate(9);
    return textos.value(key);
}

void PageDisplay::MostraInfoControle(const QString &controle)
{
    // A control without a text leaves the message on the panel as it is.
    const QString text = InfoFixa(controle);
    if (!text.isEmpty())
        mostraInfo(text);
}
