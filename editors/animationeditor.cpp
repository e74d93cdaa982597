#include "editors/animationeditor.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "editors/editorbmp.h"
#include "screen/pagedisplay.h"
#include "screen/pageediting.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

#include <filesystem>

namespace {

const QString Titulo = QStringLiteral("Veltrix");

// At 96 dots per inch a pixel is 15 twips (1440 / 96), so 300 twips give 20 pixels.
int px(double twips) { return TwipsParaPixels(twips, 96); }

QImage le(const QString &path)
{
    QImageReader r(path);
    // The format is taken from the data, so a picture with the wrong extension can still be read.
    // A failed read gives a null image, which the callers test for.
    r.setDecideFormatFromContent(true);
    return r.read();
}

} // namespace

AnimationEditor::AnimationEditor(Principal &principal, PageDisplay &pagina, PageEditing *edicao, QObject *parent)
    : QObject(parent), m_principal(principal), m_pagina(pagina), m_edicao(edicao)
{
    // The timer comes from the program's clock, so a clock moved by hand drives the preview as
    // well.
    m_preview = principal.clock().createTimer();
    connect(m_preview.get(), &Timer::timeout, this, &AnimationEditor::passo);
}

// Closing here ends the putting off of reloads if the editor is destroyed while open; the page
// must still exist at that point.
AnimationEditor::~AnimationEditor()
{
    if (m_aberto)
        Fecha();
}

QString AnimationEditor::caminhoTrabalho() const { return QDir(m_principal.pasta()).filePath(ArquivoTrabalho()); }

// Lays out figures 1 to 4 as top left, top right, bottom left, bottom right, with a white gap of
// Intervalo pixels between them. The size is taken from the first frame, so the four are expected
// to be equal.
QImage AnimationEditor::Monta(const std::array<QImage, 4> &q)
{
    const int w = q[0].width();
    const int h = q[0].height();
    QImage out(2 * w + Intervalo, 2 * h + Intervalo, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    const QPoint lugar[] = {{0, 0}, {w + Intervalo, 0}, {0, h + Intervalo}, {w + Intervalo, h + Intervalo}};
    for (size_t i = 0; i < 4; ++i)
        p.drawImage(lugar[i], q[i]);
    return out;
}

// The reverse of Monta(): a picture 64 + Intervalo pixels wide gives frames 32 wide. With one
// pixel more the width is still 32, and the last column is dropped. A picture too small for four
// frames gives four null images, so testing the first is enough.
std::array<QImage, 4> AnimationEditor::Corta(const QImage &t)
{
    const int w = (t.width() - Intervalo) / 2;
    const int h = (t.height() - Intervalo) / 2;
    if (t.isNull() || w < 1 || h < 1)
        return {};
    return {t.copy(0, 0, w, h), t.copy(w + Intervalo, 0, w, h), t.copy(0, h + Intervalo, w, h),
            t.copy(w + Intervalo, h + Intervalo, w, h)};
}

QImage AnimationEditor::Recorte(const QImage &pagina, const QRect &area)
{
    if (area.width() < 1 || area.height() < 1)
        return {};
    // The page area's own background wherever the page has no picture.
    QImage out(area.size(), QImage::Format_RGB32);
    out.fill(QGuiApplication::palette().color(QPalette::Window));
    if (!pagina.isNull()) {
        QPainter p(&out);
        p.drawImage(QPoint(0, 0), pagina, area);
    }
    return out;
}

// Same order as Monta() but without the gap, which exists for editing and is not part of the
// stored strip. The frames cover the whole image, so no background is painted.
QImage AnimationEditor::Faixa(const std::array<QImage, 4> &q)
{
    const int w = q[0].width();
    const int h = q[0].height();
    QImage out(2 * w, 2 * h, QImage::Format_RGB32);
    QPainter p(&out);
    const QPoint lugar[] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    for (size_t i = 0; i < 4; ++i)
        p.drawImage(lugar[i], q[i]);
    return out;
}

bool AnimationEditor::Abre()
{
    QDir(m_principal.pasta()).mkpath(QStringLiteral("Anim"));
    Database &db = m_principal.banco();
    PageDisplay::Objeto &obj = m_pagina.ObjetoAtual;
    m_novo = obj.Modo == QLatin1String("AddNew");
    Controladores.clear();
    RecordSet q;
    if (q.openQuery(db, QStringLiteral("SELECT \"NoQDV\", \"Localização\" FROM \"QDV\" ORDER BY \"NoQDV\"")))
        for (q.moveFirst(); !q.eof(); q.moveNext())
            Controladores.append({q.integer(QStringLiteral("NoQDV")), q.text(QStringLiteral("Localização"))});
    // Untouched conditions: the animation always on, figures not used.
    Animada = {3, 0};
    Figuras.fill({3, 0});
    FiguraAtual = 1;
    if (m_novo) {
        const QRectF area = m_pagina.AreaNovaAnimacao;
        X = area.left();
        Y = area.top();
        NaoRelacionar = true;
        Tipo = 0;
        const QImage recorte = Recorte(m_pagina.Picture1, QRect(px(area.left()), px(area.top()), px(area.width()),
                                                                px(area.height())));
        if (recorte.isNull()) {
            m_principal.dialogs().inform(QStringLiteral("Selecione uma área antes\nde criar uma animação!"),
                                         Dialogs::Icon::Exclamation, Titulo);
            return false;
        }
        Monta({recorte, recorte, recorte, recorte}).save(caminhoTrabalho(), "BMP");
    } else {
        RecordSet rs;
        if (!rs.openQuery(db, QStringLiteral("SELECT a.*, o.\"NoTag\" AS \"NoTagObj\", t.\"RefQDV\" AS \"RefQDV\""
                                             " FROM \"Animação\" a JOIN \"Objeto\" o ON o.\"NoObjeto\" = a.\"NoObjeto\""
                                             " LEFT JOIN \"Tag\" t ON t.\"NoTag\" = o.\"NoTag\" WHERE a.\"NoObjeto\" = ?"),
                          {obj.NoObjeto}) ||
            !rs.hasCurrent())
            return false;
        m_noObjeto = obj.NoObjeto;
        m_indice = obj.Indice;
        X = rs.real(QStringLiteral("X"));
        Y = rs.real(QStringLiteral("Y"));
        m_bmp = rs.value(QStringLiteral("bmp")).toLongLong();
        m_noCond = rs.integer(QStringLiteral("NoCond"));
        Animada = {rs.integer(QStringLiteral("Cond")), rs.real(QStringLiteral("VComp"))};
        for (int n = 2; n <= 4; ++n)
            Figuras[size_t(n)] = {rs.integer(QStringLiteral("CondF%1").arg(n)), rs.real(QStringLiteral("VCompF%1").arg(n))};
        Tipo = rs.integer(QStringLiteral("Tipo")) == 1 ? 1 : 0;
        NaoRelacionar = rs.boolean(QStringLiteral("NaoRelac"));
        Controlador = rs.integer(QStringLiteral("RefQDV"));
        EscolheControlador(Controlador);
        Tag = rs.integer(QStringLiteral("NoTagObj"));
        const QString faixa = Files::findInside(QDir(m_principal.pasta()),
                                                QStringLiteral("An") + QString::number(m_bmp) + QStringLiteral(".Bmp"));
        const QImage strip = faixa.isEmpty() ? QImage() : le(faixa);
        if (strip.width() >= 2 && strip.height() >= 2) {
            const int w = strip.width() / 2;
            const int h = strip.height() / 2;
            Monta({strip.copy(0, 0, w, h), strip.copy(w, 0, w, h), strip.copy(0, h, w, h), strip.copy(w, h, w, h)})
                .save(caminhoTrabalho(), "BMP");
        }
    }
    m_aberto = true;
    m_pagina.AdiaRecargas(true);
    Atual = Animada;
    carregaQuadros(false);
    setTipo(Tipo);
    return true;
}

bool AnimationEditor::carregaQuadros(bool avisa)
{
    const std::array<QImage, 4> q = Corta(le(caminhoTrabalho()));
    if (q[0].isNull()) {
        if (avisa)
            m_principal.dialogs().inform(QStringLiteral("A figura ") + ComAspas(ArquivoTrabalho()) +
                                             QStringLiteral(" não pode ser lida ou é pequena demais para quatro quadros."),
                                         Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    Quadros = q;
    QuadroMostrado = 0;
    Q_EMIT quadroChanged();
    return true;
}

void AnimationEditor::passo()
{
    // Goes 0, 1, 2, 3 and back to 0; at 100 ms a step the cycle takes 400 ms.
    QuadroMostrado = (QuadroMostrado + 1) % 4;
    Q_EMIT quadroChanged();
}

// Type 0 plays the four frames under one condition, Animada. The other type stops the preview and
// edits a condition for each figure, beginning with figure 1.
void AnimationEditor::setTipo(int tipo)
{
    Tipo = tipo;
    if (tipo == 0) {
        PreviewAtivo = true;
        m_preview->start(100);
        Atual = Animada;
    } else {
        PreviewAtivo = false;
        m_preview->stop();
        carregaQuadros(false);
        EscolheFigura(1);
    }
    Q_EMIT changed();
}

void AnimationEditor::EscolheFigura(int n)
{
    if (n < 1 || n > 4)
        return;
    FiguraAtual = n;
    // Figures count from 1 and frames from 0: figure 3 shows frame 2 and uses Figuras[3].
    QuadroMostrado = n - 1;
    // Atual is a copy, so changes to the previous figure that were not put back by Aplicar() are
    // dropped here.
    Atual = Figuras[size_t(n)];
    Q_EMIT quadroChanged();
    Q_EMIT changed();
}

void AnimationEditor::EscolheCond(int cond)
{
    Atual.Cond = cond;
    // Condition 3 means always, so it has no value to compare with; Aplicar() keeps the same rule.
    if (cond == 3)
        Atual.VComp = 0;
    Q_EMIT changed();
}

void AnimationEditor::Aplicar(double valor)
{
    Atual.VComp = Atual.Cond == 3 ? 0 : valor;
    if (Tipo == 0)
        Animada = Atual;
    else
        Figuras[size_t(FiguraAtual)] = Atual;
    Q_EMIT changed();
}

// Moves the picture on the page at once, but writes nothing to the database; X and Y are stored by
// OK().
void AnimationEditor::setPosicao(double x, double y)
{
    X = x;
    Y = y;
    // m_indice was taken when the editor opened, so it is checked against the page's present list
    // before use.
    if (!m_novo && m_indice >= 0 && m_indice < int(m_pagina.ImgAni.size())) {
        m_pagina.ImgAni[size_t(m_indice)].X = x;
        m_pagina.ImgAni[size_t(m_indice)].Y = y;
        Q_EMIT m_pagina.animacoesChanged();
    }
    // A new animation moves only the rectangle it is made from.
    if (m_novo && m_edicao) {
        m_edicao->Shape2.Left = x;
        m_edicao->Shape2.Top = y;
        Q_EMIT m_edicao->retanguloChanged();
    }
    Q_EMIT changed();
}

void AnimationEditor::Seta(int direcao)
{
    switch (direcao) {
    // A step of 15 twips is one pixel at 96 dots per inch. The directions are 0 up, 1 left, 2
    // right and 3 down.
    case 0: setPosicao(X, Y - 15); break;
    case 1: setPosicao(X - 15, Y); break;
    case 2: setPosicao(X + 15, Y); break;
    case 3: setPosicao(X, Y + 15); break;
    default: break;
    }
}

// Changing the controller clears the chosen tag, since a tag belongs to one controller. With 0 the
// list of tags is left empty.
void AnimationEditor::EscolheControlador(int noQdv)
{
    Controlador = noQdv;
    Tag = 0;
    Tags.clear();
    RecordSet rs;
    if (noQdv && rs.openQuery(m_principal.banco(),
                              QStringLiteral("SELECT \"NoTag\", \"TituloTag\" FROM \"Tag\" WHERE \"RefQDV\" = ? ORDER BY \"NoTag\""),
                              {noQdv}))
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            Tags.append({rs.integer(QStringLiteral("NoTag")), rs.text(QStringLiteral("TituloTag"))});
    Q_EMIT changed();
}

void AnimationEditor::setNaoRelacionar(bool on)
{
    NaoRelacionar = on;
    // Switching the option on forgets controller and tag; switching it off does not bring them
    // back, and they must be chosen again.
    if (on) {
        Controlador = 0;
        Tag = 0;
        Tags.clear();
    }
    Q_EMIT changed();
}

bool AnimationEditor::Carregar()
{
    Dialogs &dialogs = m_principal.dialogs();
    const QString escolhido =
        EscolheArquivo(dialogs, QString(), QStringLiteral("*.Bmp|*.Bmp|*.*|*.*"), QStringLiteral("Bmp"), 0);
    if (escolhido.isEmpty())
        return false;
    const QImage img = le(escolhido);
    if (Corta(img)[0].isNull()) {
        dialogs.inform(QStringLiteral("A figura ") + ComAspas(QFileInfo(escolhido).fileName()) +
                           QStringLiteral(" não pode ser lida ou é pequena demais para quatro quadros."),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // The working picture stays a bitmap.
    if (!img.save(caminhoTrabalho(), "BMP"))
        return false;
    return carregaQuadros(true);
}

bool AnimationEditor::Gravar()
{
    const QString alvo = EscolheArquivo(m_principal.dialogs(), QStringLiteral("Animação"),
                                        QStringLiteral("*.Bmp|*.Bmp|*.*|*.*"), QStringLiteral("Bmp"), 1);
    if (alvo.isEmpty())
        return false;
    // QFile::copy() does not replace an existing file, so the old one has to go first.
    QFile::remove(alvo);
    return QFile::copy(caminhoTrabalho(), alvo);
}

bool AnimationEditor::Editar()
{
    RecordSet g;
    QString editor;
    if (g.openQuery(m_principal.banco(), QStringLiteral("SELECT \"EditorBmp\" FROM \"Geral\" LIMIT 1")) && g.hasCurrent())
        editor = g.text(QStringLiteral("EditorBmp"));
    // The program works on the bitmap on disk; what it saves reaches the animation when
    // carregaQuadros() next runs, at the latest in OK().
    if (AbreEditorBmp(m_principal.dialogs(), editor, caminhoTrabalho()))
        return true;
    m_principal.dialogs().inform(
        QStringLiteral("O programa para editar a animação não está configurado corretamente!\r\n"
                       "Acerte o nome correto do programa editor (pode ser o PBrush.exe)\r\nnas propriedades da página em ") +
            EntreAspas(QStringLiteral("Geral")) + QStringLiteral(", ") + EntreAspas(QStringLiteral("Editor BMP")) +
            QLatin1Char('.'),
        Dialogs::Icon::Exclamation, Titulo);
    return false;
}

void AnimationEditor::Ajuda()
{
    m_principal.dialogs().inform(QStringLiteral("DOX - Relé desligado = 0\r\nDOX - Relé Ligado = 1\r\n"
                                                "DIX - Chave aberta = 1\r\nDIX - Chave Fechada  = 0"),
                                 Dialogs::Icon::None, QStringLiteral("Ajuda"));
}

// Stores the animation in three steps: the strip goes to a temporary file, the rows are written in
// a transaction, and after the commit the file gets its final name. If the strip or the rows fail,
// the previous strip of an existing animation is still in place.
bool AnimationEditor::OK()
{
    Dialogs &dialogs = m_principal.dialogs();
    const QString falha = QStringLiteral("Esta animação não foi editada para ser atualizada");
    // The strip first, beside its final name; nothing is stored without it.
    if (!carregaQuadros(false)) {
        dialogs.inform(falha, Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    const QDir pasta(m_principal.pasta());
    const QString temporario = pasta.filePath(QStringLiteral("~An.tmp"));
    QFile::remove(temporario);
    if (!Faixa(Quadros).save(temporario, "BMP")) {
        QFile::remove(temporario);
        dialogs.inform(falha, Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    Database &db = m_principal.banco();
    const int noTag = NaoRelacionar ? 0 : Tag;
    // A static animation starts on figure 1 (or the one it shows); an
    // animated one on no fixed frame.
    const int noCond = Tipo == 0 ? 0 : (m_noCond >= 1 && m_noCond <= 4 ? m_noCond : 1);
    // SQLite refuses BEGIN inside an open transaction. In that case own is false, and committing
    // or rolling back is left to the code that opened it.
    const bool own = db.exec(QStringLiteral("BEGIN"));
    bool ok = true;
    qint64 bmp = m_bmp;
    int no = m_noObjeto;
    if (m_novo) {
        RecordSet mx;
        // The first animation gets number 1, because max() of an empty table is null. With 7 as
        // the highest the number is 8, and if An8.Bmp already exists the loop below moves on to 9.
        ok = mx.openQuery(db, QStringLiteral("SELECT ifnull(max(\"bmp\"), 0) + 1 AS \"N\" FROM \"Animação\"")) && mx.hasCurrent();
        if (ok)
            bmp = mx.value(QStringLiteral("N")).toLongLong();
        // A file left by another animation's number is not taken over.
        while (ok && pasta.exists(QStringLiteral("An") + QString::number(bmp) + QStringLiteral(".Bmp")))
            ++bmp;
        ok = ok && db.exec(QStringLiteral("INSERT INTO \"Objeto\" (\"NoPagina\", \"Tipo\", \"NoTag\", \"NoRef\") VALUES (?, 3, ?, 0)"),
                           {m_principal.LabPag().toInt(), noTag});
        // Must run directly after the insert into Objeto: the next insert would change
        // last_insert_rowid(), and the Animação row needs the object's number.
        RecordSet id;
        ok = ok && id.openQuery(db, QStringLiteral("SELECT last_insert_rowid() AS \"No\"")) && id.hasCurrent();
        if (ok)
            no = id.integer(QStringLiteral("No"));
        // Just the number and the bitmap are set here; the UPDATE below fills in the other fields
        // for new and existing animations alike.
        ok = ok && db.exec(QStringLiteral("INSERT INTO \"Animação\" (\"NoObjeto\", \"bmp\") VALUES (?, ?)"), {no, bmp});
    } else {
        ok = db.exec(QStringLiteral("UPDATE \"Objeto\" SET \"NoTag\" = ? WHERE \"NoObjeto\" = ?"), {noTag, no});
    }
    ok = ok && db.exec(QStringLiteral("UPDATE \"Animação\" SET \"Tipo\" = ?, \"CondF2\" = ?, \"VCompF2\" = ?, \"CondF3\" = ?,"
                                      " \"VCompF3\" = ?, \"CondF4\" = ?, \"VCompF4\" = ?, \"ativo\" = 1, \"X\" = ?, \"Y\" = ?,"
                                      " \"Cond\" = ?, \"VComp\" = ?, \"NaoRelac\" = ?, \"NoCond\" = ? WHERE \"NoObjeto\" = ?"),
                       {Tipo, Figuras[2].Cond, Figuras[2].VComp, Figuras[3].Cond, Figuras[3].VComp, Figuras[4].Cond,
                        Figuras[4].VComp, X, Y, Atual.Cond, Atual.VComp, NaoRelacionar ? 1 : 0, noCond, no});
    if (own) {
        // A failed COMMIT also sets ok to false, so the ROLLBACK below ends that transaction too.
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"));
        if (!ok)
            db.exec(QStringLiteral("ROLLBACK"));
    }
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temporario.toStdString(),
                                pasta.filePath(QStringLiteral("An") + QString::number(bmp) + QStringLiteral(".Bmp")).toStdString(),
                                ec);
    if (!ok || ec) {
        QFile::remove(temporario);
        dialogs.inform(falha, Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    // From here on the object counts as an existing one, so Remover() has the number it needs.
    m_bmp = bmp;
    m_noObjeto = no;
    m_novo = false;
    // Reloads have to be allowed again before CarregaAnimacoes() is asked to show the stored
    // state.
    m_pagina.AdiaRecargas(false);
    m_aberto = false;
    m_pagina.CarregaAnimacoes();
    if (Controlador)
        m_pagina.AtualizaAnimacoes(Controlador);
    return true;
}

bool AnimationEditor::Remover()
{
    // An animation that has not been stored yet has no rows or strip to remove.
    if (m_novo || !m_noObjeto)
        return false;
    if (m_principal.dialogs().message(QStringLiteral("Se você remover esta animação\r\nnão poderá mais editá-la!\r\n\r\n"
                                                     "Confirma a remoção desta animação?"),
                                      Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation,
                                      QStringLiteral("Atenção!")) != Dialogs::Answer::Yes)
        return false;
    Database &db = m_principal.banco();
    // The Animação row refers to the object by its number, so it is deleted before the Objeto row.
    db.exec(QStringLiteral("DELETE FROM \"Animação\" WHERE \"NoObjeto\" = ?"), {m_noObjeto});
    db.exec(QStringLiteral("DELETE FROM \"Objeto\" WHERE \"NoObjeto\" = ?"), {m_noObjeto});
    ApagaArquivoSemUso(m_principal, QStringLiteral("An") + QString::number(m_bmp) + QStringLiteral(".Bmp"), m_noObjeto, 0);
    Fecha();
    return true;
}

void AnimationEditor::Fecha()
{
    // Stopped before the test because OK() clears m_aberto without stopping the preview; calling
    // Fecha() after OK() then still ends the timer and does nothing else.
    m_preview->stop();
    if (!m_aberto)
        return;
    m_aberto = false;
    m_pagina.AdiaRecargas(false);
    m_pagina.CarregaAnimacoes();
}
