#include "script/pagecommands.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "script/interpreter.h"
#include "script/requests.h"
#include "users/access.h"

#include <QPointer>

namespace {

const QString Titulo = QStringLiteral("Veltrix");
const QString Parametro = QStringLiteral("Parâmetro");

// The numeric value of a text, 0 when it has none.
double numero(const QString &t)
{
    // The whole trimmed text must be a number with a decimal point: " 12 " gives 12, while "12a"
    // and "1,5" give 0. Callers therefore can't tell a bad text from a real zero.
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

} // namespace

const QString PageCommands::MensagemErroImprevisto =
    QStringLiteral("Este comando apresentou um erro imprevisto!\r\nRemova-o e configure-o novamente!");
const QString PageCommands::MensagemSemScript = QStringLiteral("Não existe nenhum script para este comando!");
const QString PageCommands::MensagemScriptInvalido =
    QStringLiteral("Não existe nenhum script para este comando ou há algum erro de sintaxe!");

PageCommands::PageCommands(Principal &principal, Ciclo &ciclo, UserAccess &access, ScriptInterpreter &interpreter,
                           QObject *parent)
    : QObject(parent), m_principal(principal), m_ciclo(ciclo), m_access(access), m_interpreter(interpreter)
{
}

PageCommands::~PageCommands() = default;

// Joins Objeto and Comando on NoObjeto, so both rows must exist for a descriptor. The panel, tag
// and page are looked up separately, and a missing one leaves its default in place instead of
// failing the whole descriptor.
std::optional<QString> PageCommands::DescritorComando(int noObjeto)
{
    Database &db = m_principal.banco();
    RecordSet cmd;
    cmd.openQuery(db, QStringLiteral("SELECT o.%1 AS NoRef, o.%2 AS NoTag, c.%3 AS TipoComando, c.%4 AS Comando "
                                     "FROM %5 o, %6 c WHERE o.%7 = c.%7 AND o.%7 = ?")
                          .arg(db.quote(QStringLiteral("NoRef")), db.quote(QStringLiteral("NoTag")),
                               db.quote(QStringLiteral("TipoComando")), db.quote(QStringLiteral("Comando")),
                               db.quote(QStringLiteral("Objeto")), db.quote(QStringLiteral("Comando")),
                               db.quote(QStringLiteral("NoObjeto"))),
                  {noObjeto});
    cmd.moveFirst();
    if (!cmd.hasCurrent())
        return std::nullopt;
    const int tipo = cmd.integer(QStringLiteral("TipoComando"));
    const QString comando = cmd.text(QStringLiteral("Comando"));

    // These defaults stay when a lookup finds nothing, so that the descriptor keeps its eight
    // fields. The tag is searched only under a panel that was found; without one, noTag stays 0 as
    // well.
    QString noQdv = QStringLiteral("0"), local, noTag = QStringLiteral("0"), titulo;
    RecordSet qdv;
    qdv.openQuery(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 = ?")
                          .arg(db.quote(QStringLiteral("NoQDV")), db.quote(QStringLiteral("Localização")),
                               db.quote(QStringLiteral("QDV"))),
                  {cmd.value(QStringLiteral("NoRef"))});
    qdv.moveFirst();
    if (qdv.hasCurrent()) {
        noQdv = qdv.text(QStringLiteral("NoQDV"));
        local = EntreAspas(qdv.text(QStringLiteral("Localização")));
        RecordSet tag;
        tag.openQuery(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 = ?")
                              .arg(db.quote(QStringLiteral("NoTag")), db.quote(QStringLiteral("TituloTag")),
                                   db.quote(QStringLiteral("Tag"))),
                      {cmd.value(QStringLiteral("NoTag"))});
        tag.moveFirst();
        if (tag.hasCurrent()) {
            noTag = tag.text(QStringLiteral("NoTag"));
            titulo = EntreAspas(tag.text(QStringLiteral("TituloTag")));
        }
    }
    QString pagina;
    // For a page move the stored command is the number of the target page, so the last field
    // describes that page; for the other types it describes the page shown now.
    if (tipo == 3) {
        RecordSet pag;
        pag.openQuery(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(db.quote(QStringLiteral("descr")), db.quote(QStringLiteral("Pagina")),
                                   db.quote(QStringLiteral("NoPag"))),
                      {numero(comando)});
        pag.moveFirst();
        if (pag.hasCurrent())
            pagina = EntreAspas(pag.text(QStringLiteral("descr")));
    } else if (m_principal.PaginaAtual.hasCurrent()) {
        pagina = EntreAspas(m_principal.PaginaAtual.text(QStringLiteral("descr")));
    }
    // The order is what CampoCsv later reads by number, counting from 1. A page move of object 12
    // without a panel gives 12,0,,0,,3,"5","Menu": type 3 in field 6, page 5 in field 7. The
    // command is quoted because it has commas of its own.
    return QStringList{QString::number(noObjeto), noQdv, local, noTag, titulo, QString::number(tipo),
                       EntreAspas(comando), pagina}
        .join(QLatin1Char(','));
}

QCoro::Task<> PageCommands::ExecutaComando(int noObjeto)
{
    // A command whose record went away meanwhile: the descriptor its
    // control was given names the object alone.
    QString descritor = QString::number(noObjeto) + QStringLiteral(",0,,0,,0,,");
    // With the fallback the type is 0, so the call still passes the password; if the command
    // record is gone, the record check after it tells the operator with MensagemErroImprevisto.
    if (const std::optional<QString> d = DescritorComando(noObjeto))
        descritor = *d;
    co_await ExecutaComando(std::move(descritor));
}

QCoro::Task<bool> PageCommands::autoriza()
{
    // Right 3 is flag index 2. When ConfereAcessos returns false the password is asked whatever
    // the flags hold; an open session answers for it without a prompt.
    const bool pedeSenha = !m_access.ConfereAcessos() || m_access.flags()[2];
    if (!pedeSenha || m_access.SessaoAtiva)
        co_return true;
    co_return co_await m_access.PedeSenha(3);
}

QCoro::Task<> PageCommands::ExecutaComando(QString descritor)
{
    const int tipo = int(numero(CampoCsv(descritor, 6)));
    QString cmd = CampoCsv(descritor, 7);
    const QString controlador = CampoCsv(descritor, 2);
    Principal &p = m_principal;
    Dialogs &dialogs = p.dialogs();

    // Page move: no password.
    if (tipo == 3) {
        const double pagina = numero(cmd);
        if (pagina == 0 || (NavegacaoLiberada && !NavegacaoLiberada()))
            co_return;
        if (LimpaMarcaUltimaPagina)
            LimpaMarcaUltimaPagina();
        RecordSet &paginas = p.PaginaAtual;
        const int antes = paginas.absolutePosition();
        if (paginas.findFirst([pagina](const RecordSet &r) { return r.real(QStringLiteral("NoPag")) == pagina; }))
            p.setLabPag(paginas.text(QStringLiteral("NoPag")));
        else
            paginas.setAbsolutePosition(antes);
        co_return;
    }

    const QPointer<PageCommands> self(this);
    const bool autorizado = co_await autoriza();
    if (!autorizado || !self)
        co_return;
    const bool sessao = !m_access.ConfereAcessos() || m_access.flags()[2];

    Database &db = p.banco();
    RecordSet registro;
    registro.openTable(db, QStringLiteral("Comando"), RecordSet::Mode::Snapshot, db.quote(QStringLiteral("NoObjeto")) + QStringLiteral(" = ?"),
                       {numero(CampoCsv(descritor, 1))});
    registro.moveFirst();
    if (!registro.hasCurrent()) {
        dialogs.inform(MensagemErroImprevisto, Dialogs::Icon::Exclamation, Titulo);
        co_return;
    }

    // A typed value goes into one field of the command: a comma, a "/" (the
    // cycle turns it back into a comma) or a double quote would split it.
    const auto valorAceito = [&dialogs](const QString &v) {
        if (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('/')) || v.contains(QLatin1Char('"'))) {
            dialogs.inform(QStringLiteral("O valor não pode conter vírgula, barra ou aspas."),
                           Dialogs::Icon::Exclamation, Titulo);
            return false;
        }
        return true;
    };

    switch (tipo) {
    case 1: {
        const QString t = CampoCsv(cmd, 3);
        const std::optional<QString> valor =
            dialogs.input(QStringLiteral("Entre com o novo valor para ") + ComAspas(CampoCsv(descritor, 5)) +
                              QStringLiteral(" :"),
                          Parametro + QLatin1Char(' ') + t, QString());
        if (!valor || valor->isEmpty() || !valorAceito(*valor))
            co_return;
        cmd = SubstituiCampo(cmd, *valor, 4);
        break;
    }
    case 2: {
        const std::optional<QString> parametro =
            dialogs.input(QStringLiteral("Entre com o parâmetro a ser alterado:"), Parametro, QString());
        if (!parametro || parametro->isEmpty() || !valorAceito(*parametro))
            co_return;
        const std::optional<QString> valor = dialogs.input(QStringLiteral("Entre com o novo valor:"), Parametro, QString());
        if (!valor || valor->isEmpty() || !valorAceito(*valor))
            co_return;
        cmd = SubstituiCampo(cmd, *parametro, 3);
        cmd = SubstituiCampo(cmd, *valor, 4);
        break;
    }
    case 4: {
        const QString script = registro.text(QStringLiteral("Comando"));
        if (script.isEmpty()) {
            dialogs.inform(MensagemSemScript, Dialogs::Icon::Exclamation, Titulo);
            co_return;
        }
        const QString maiusculo = script.toUpper();
        for (const char *marca : {"BLOCO_", "FUNÇÃO:", "FIM FUNÇÃO", "FIM BLOCO"})
            if (!maiusculo.contains(QString::fromUtf8(marca))) {
                dialogs.inform(MensagemScriptInvalido, Dialogs::Icon::Exclamation, Titulo);
                co_return;
            }
        if (sessao)
            m_access.RenovaSessao();
        co_await m_interpreter.ExecutaScript(script);
        co_return;
    }
    default:
        break;
    }

    if (sessao)
        m_access.RenovaSessao();
    QStringList campos = {QStringLiteral("0"), QStringLiteral("Fone"), controlador, QStringLiteral("Tempo"),
                          QStringLiteral("Grava_E2P"), CampoEntreAspas(Substitui(cmd, QStringLiteral(","), QStringLiteral("/")))};
    for (int f = 7; f <= 13; ++f)
        campos << QString();
    campos << CampoTexto(registro.text(QStringLiteral("Ocorrencia")));
    m_ciclo.EnfileiraPedido(TextoPedido(campos, 26), -1);
    if (tipo >= 0 && tipo <= 2)
        m_ciclo.CmdLeQDV_Click();
}
