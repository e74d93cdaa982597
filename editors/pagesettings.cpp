#include "editors/pagesettings.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "editors/editorbmp.h"
#include "screen/pagedisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <filesystem>

namespace {

const QString Titulo = QStringLiteral("Veltrix");

// Separators, a colon, "." and ".." are refused, so "Pg3.bmp" passes while "sub/Pg3.bmp" and
// "C:Pg3.bmp" do not. EscolheFigura() writes over the page's old file name only when this holds.
bool nomeSimples(const QString &nome)
{
    return !nome.isEmpty() && !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) &&
           !nome.contains(QLatin1Char(':')) && nome != QLatin1String(".") && nome != QLatin1String("..");
}

} // namespace

PageSettings::PageSettings(Principal &principal, PageDisplay &pagina, QObject *parent)
    : QObject(parent), m_principal(principal), m_pagina(pagina)
{
}

PageSettings::~PageSettings() = default;

QString PageSettings::caminhoFigura() const
{
    return Figura.isEmpty() ? QString() : Files::findInside(QDir(m_principal.pasta()), Figura);
}

// Returns false, without changed(), when no page is shown or its record can't be read. The record
// is read from the table by its number, so the fields hold what is stored now.
bool PageSettings::Abre()
{
    Database &db = m_principal.banco();
    const RecordSet &pagina = m_principal.PaginaAtual;
    if (m_principal.LabPag().isEmpty() || !pagina.hasCurrent())
        return false;
    NoPag = pagina.integer(QStringLiteral("NoPag"));
    RecordSet rs;
    if (!rs.openQuery(db, QStringLiteral("SELECT * FROM \"Pagina\" WHERE \"NoPag\" = ?"), {NoPag}) || !rs.hasCurrent())
        return false;
    Descricao = rs.text(QStringLiteral("descr"));
    Figura = rs.text(QStringLiteral("Figura"));
    // The column holds the negative of its name: 1 means that the page is tied to no controller.
    // gravaPagina() writes it the same way round, so the two must change together.
    NaoRelacionar = rs.boolean(QStringLiteral("Relacionar"));
    // A null controller becomes 0, the value controladorValido() takes for none.
    NoQDV = rs.isNull(QStringLiteral("NoQDV")) ? 0 : rs.integer(QStringLiteral("NoQDV"));
    Controladores.clear();
    RecordSet q;
    if (q.openQuery(db, QStringLiteral("SELECT \"NoQDV\", \"Localização\" FROM \"QDV\" ORDER BY \"NoQDV\"")))
        for (q.moveFirst(); !q.eof(); q.moveNext())
            Controladores.append({q.integer(QStringLiteral("NoQDV")), q.text(QStringLiteral("Localização"))});
    ControladorTexto.clear();
    // Looked up in the list just loaded, so Controladores must be filled first. A page marked as
    // unrelated shows no name, even if its record still has a number.
    if (!NaoRelacionar)
        for (const auto &[no, nome] : Controladores)
            if (no == NoQDV)
                ControladorTexto = nome;
    Descricoes.clear();
    RecordSet d;
    if (d.openQuery(db, QStringLiteral("SELECT \"descr\" FROM \"Pagina\" ORDER BY \"NoPag\"")))
        for (d.moveFirst(); !d.eof(); d.moveNext())
            Descricoes << d.text(QStringLiteral("descr"));
    RecordSet g;
    if (g.openQuery(db, QStringLiteral("SELECT \"EditorBmp\" FROM \"Geral\" LIMIT 1")) && g.hasCurrent())
        EditorBmp = g.text(QStringLiteral("EditorBmp"));
    EditarHabilitado = !caminhoFigura().isEmpty();
    Q_EMIT changed();
    return true;
}

// Picking from the list also overwrites Descricao with the controller's name, which typing the
// same name in DigitaControlador() does not. A number absent from the list changes no field, but
// changed() still goes out.
void PageSettings::EscolheControlador(int noQdv)
{
    for (const auto &[no, nome] : Controladores)
        if (no == noQdv) {
            NaoRelacionar = false;
            NoQDV = no;
            ControladorTexto = nome;
            Descricao = nome;
        }
    Q_EMIT changed();
}

void PageSettings::DigitaControlador(const QString &texto)
{
    NaoRelacionar = false;
    ControladorTexto = texto;
    // Typed text takes the first controller of that name.
    NoQDV = 0;
    // The match is exact, case included. Without one NoQDV stays 0, and controladorValido()
    // refuses to store the text.
    for (const auto &[no, nome] : Controladores)
        if (nome == texto) {
            NoQDV = no;
            break;
        }
}

// Switching on drops the controller, and switching off again does not bring it back: NoQDV stays
// 0, so the page can't be stored until a controller is chosen or typed.
void PageSettings::setNaoRelacionar(bool on)
{
    NaoRelacionar = on;
    if (on) {
        ControladorTexto.clear();
        NoQDV = 0;
    }
    Q_EMIT changed();
}

bool PageSettings::EscolheFigura()
{
    Dialogs &dialogs = m_principal.dialogs();
    const QString escolhido =
        EscolheArquivo(dialogs, QString(), QStringLiteral("*.Bmp|*.Bmp|*.*|*.*"), QStringLiteral("Bmp"), 0);
    if (escolhido.isEmpty())
        return false;
    const QFileInfo fi(escolhido);
    if (!fi.isFile()) {
        UltimoErro = 53;
        TrataErro(dialogs);
        return false;
    }
    QImageReader reader(escolhido);
    reader.setDecideFormatFromContent(true);
    const QSize tamanho = reader.size();
    if (!reader.canRead() || (tamanho.isValid() && (tamanho.width() < 1 || tamanho.height() < 1))) {
        dialogs.inform(QStringLiteral("Não foi possível ler a figura ") + ComAspas(fi.fileName()) + QLatin1Char('.'),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    const QDir pasta(m_principal.pasta());
    // The page keeps its file name, unless another record names that file
    // too or it is no plain name of the folder.
    QString alvo;
    const QString atual = caminhoFigura();
    if (!atual.isEmpty() && nomeSimples(Figura)) {
        if (QFileInfo(atual).canonicalFilePath() == fi.canonicalFilePath())
            return true; // the page's own picture: nothing to do
        RecordSet uso;
        const bool partilhada =
            uso.openQuery(m_principal.banco(),
                          QStringLiteral("SELECT 1 FROM \"Pagina\" WHERE lower(\"Figura\") = lower(?) AND \"NoPag\" <> ?"
                                         " UNION ALL SELECT 1 FROM \"Comando\" WHERE lower(\"Figura\") = lower(?)"),
                          {Figura, NoPag, Figura}) &&
            uso.hasCurrent();
        if (!partilhada)
            alvo = QFileInfo(atual).fileName();
    }
    if (alvo.isEmpty())
        for (int k = 0;; ++k) {
            alvo = QStringLiteral("Pg") + QString::number(k) + QStringLiteral(".bmp");
            if (!pasta.exists(alvo))
                break;
        }
    // Copied beside, then renamed over: a failed copy leaves the old picture.
    const QString temporario = pasta.filePath(QStringLiteral("~Pg.tmp"));
    QFile::remove(temporario);
    std::error_code ec;
    if (!QFile::copy(escolhido, temporario) ||
        (std::filesystem::rename(temporario.toStdString(), pasta.filePath(alvo).toStdString(), ec), ec)) {
        QFile::remove(temporario);
        dialogs.inform(QStringLiteral("Não foi possível copiar a figura ") + ComAspas(fi.fileName()) +
                           QStringLiteral(" para a pasta da estação."),
                       Dialogs::Icon::Exclamation, Titulo);
        return false;
    }
    Figura = alvo;
    EditarHabilitado = true;
    // Only the picture is stored now.
    m_principal.banco().exec(QStringLiteral("UPDATE \"Pagina\" SET \"Figura\" = ? WHERE \"NoPag\" = ?"), {Figura, NoPag});
    Q_EMIT changed();
    return true;
}

bool PageSettings::Editar()
{
    const QString path = caminhoFigura();
    // A missing picture and an editor that does not start end in the same message and signal.
    if (!path.isEmpty() && AbreEditorBmp(m_principal.dialogs(), EditorBmp, path))
        return true;
    m_principal.dialogs().inform(QStringLiteral("O programa de edição não está configurado corretamente!"),
                                 Dialogs::Icon::Exclamation, Titulo);
    Q_EMIT editorIncorreto();
    return false;
}

bool PageSettings::Procurar()
{
#ifdef Q_OS_WIN
    const QString filtro = QStringLiteral("*.Exe|*.Exe|*.*|*.*");
#else
    // Programs here have no extension: every file is listed.
    const QString filtro = QStringLiteral("*.*|*.*");
#endif
    const QString escolhido = EscolheArquivo(m_principal.dialogs(), QString(), filtro, QStringLiteral("Exe"), 0);
    if (escolhido.isEmpty())
        return false;
    // Held in memory here: OK() stores it, Atualizar() does not.
    EditorBmp = escolhido;
    Q_EMIT changed();
    return true;
}

bool PageSettings::descricaoValida()
{
    if (!Descricao.isEmpty())
        return true;
    m_principal.dialogs().inform(QStringLiteral("Edite um nome para esta página em ") +
                                     EntreAspas(QStringLiteral("Descrição da Página")) + QLatin1Char('.'),
                                 Dialogs::Icon::Exclamation, Titulo);
    return false;
}

bool PageSettings::controladorValido()
{
    if (NaoRelacionar || NoQDV != 0)
        return true;
    m_principal.dialogs().inform(QStringLiteral("O controlador ") + ComAspas(ControladorTexto) +
                                     QStringLiteral(" não está cadastrado. Escolha um controlador da lista ou marque ") +
                                     EntreAspas(QStringLiteral("Não relacionar")) + QLatin1Char('.'),
                                 Dialogs::Icon::Exclamation, Titulo);
    return false;
}

bool PageSettings::gravaPagina(bool comEditor)
{
    Database &db = m_principal.banco();
    // BEGIN fails when a transaction is already open on this connection. The updates then join
    // that one, and COMMIT or ROLLBACK is left to whoever began it.
    const bool own = db.exec(QStringLiteral("BEGIN"));
    bool ok = db.exec(QStringLiteral("UPDATE \"Pagina\" SET \"descr\" = ?, \"Relacionar\" = ?, \"NoQDV\" = ?, \"Figura\" = ?"
                                     " WHERE \"NoPag\" = ?"),
                      {Descricao, NaoRelacionar ? 1 : 0, NoQDV, Figura, NoPag});
    if (comEditor)
        ok = ok && db.exec(QStringLiteral("UPDATE \"Geral\" SET \"EditorBmp\" = ?"), {EditorBmp});
    if (own) {
        // A failed COMMIT counts as a failed write, and the rollback then closes the transaction
        // begun here.
        if (ok)
            ok = db.exec(QStringLiteral("COMMIT"));
        if (!ok)
            db.exec(QStringLiteral("ROLLBACK"));
    }
    if (!ok)
        m_principal.dialogs().inform(QStringLiteral("Não foi possível gravar a página: ") + db.lastError(),
                                     Dialogs::Icon::Exclamation, Titulo);
    return ok;
}

bool PageSettings::Atualizar()
{
    // Evaluation stops at the first failure, so at most one message appears and nothing is written
    // before both checks pass.
    return descricaoValida() && controladorValido() && gravaPagina(false);
}

bool PageSettings::OK()
{
    if (!descricaoValida() || !controladorValido() || !gravaPagina(true))
        return false;
    // The main window's views again, on the same page.
    const int no = NoPag;
    // The position has to be found again by number after the reopening, and before m_pagina loads
    // the page and its labels.
    m_principal.AbreConsultas();
    m_principal.PaginaAtual.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoPag")) == no; });
    if (m_principal.GeralAtual.isOpen())
        m_principal.GeralAtual.moveFirst();
    m_pagina.CarregaPagina();
    m_pagina.CarregaEtiquetas();
    return true;
}
