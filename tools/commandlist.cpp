#include "tools/commandlist.h"

#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "tools/texts.h"
#include "users/access.h"

#include <QPointer>

#include <algorithm>
#include <optional>

const QString CommandList::TextoComandoInvalido = QStringLiteral(
    "Comando inválido!\r\nVerifique o Manual do Usuário\r\ndo QDV para maiores detalhes.\r\n");
const QString CommandList::TextoValorInvalido = QStringLiteral("Valor inválido!");
const QString CommandList::TextoTipoInvalido = QStringLiteral("Tipo de comando ou descrição inválido!");
const QString CommandList::TextoFalhaGravacao = QStringLiteral("Não foi possível gravar o comando!");
const QString CommandList::TextoFalhaRemocao = QStringLiteral("Não foi possível remover o comando!");

namespace {
const QString CaptionAdicionar = QStringLiteral("Adicionar");
const QString CaptionAtualizar = QStringLiteral("Atualizar");
const QString Titulo = QStringLiteral("Comando Y,Z,T,W");
} // namespace

CommandList::CommandList(Principal &principal, Ciclo &ciclo, UserAccess &acessos, QObject *parent)
    : QObject(parent), Botao(CaptionAdicionar), m_principal(principal), m_ciclo(ciclo), m_acessos(acessos),
      m_dialogs(principal.dialogs())
{
}

CommandList::~CommandList() = default;

QString CommandList::textoCampo(const QString &field) const
{
    // A null field reads as empty text, the counterpart of Atualizar, which stores an empty
    // Ocorrencia as null.
    return m_cmd.isNull(field) ? QString() : m_cmd.text(field);
}

bool CommandList::Abre()
{
    m_noQdv = m_principal.ControladorAtual.text(QStringLiteral("QDV.NoQDV"));
    // The order by "NoCmdGeral" fixes the record positions on which Lista and the row numbers
    // depend.
    const bool ok = m_cmd.openTable(m_principal.banco(), QStringLiteral("CmdGeral"), RecordSet::Mode::Updatable,
                                    QStringLiteral("\"NoQDV\" = ?"), {m_noQdv.toLongLong()},
                                    QStringLiteral("\"NoCmdGeral\""));
    Lista.clear();
    for (m_cmd.moveFirst(); !m_cmd.eof(); m_cmd.moveNext())
        Lista << textoCampo(QStringLiteral("Descrição"));
    m_cmd.moveFirst();
    PreencheLinhas();
    return ok;
}

void CommandList::PreencheLinhas()
{
    const int n = m_cmd.recordCount();
    ScrollMin = 1;
    // The highest start puts the last record in the last row: with three records more than there
    // are rows, it is 4. With no overflow it stays 1.
    ScrollMax = n > NumeroLinhas ? n - (NumeroLinhas - 1) : 1;
    // A removal can leave Scroll beyond the new end, so it is pulled back before the rows are
    // filled.
    Scroll = std::clamp(Scroll, ScrollMin, ScrollMax);
    // Filling the rows moves the current record. Its position is noted here and restored after the
    // loop, so a refresh does not disturb the entry being edited.
    const int atual = m_cmd.hasCurrent() ? m_cmd.absolutePosition() : -1;
    for (int r = 0; r < NumeroLinhas; ++r) {
        Linha &l = Linhas[size_t(r)];
        // Scroll counts from 1 and records from 0: with Scroll at 4, the first row shows record 3
        // under the number "4".
        const int pos = r + Scroll - 1;
        if (pos < n && posiciona(pos)) {
            l.descricao = textoCampo(QStringLiteral("Descrição"));
            l.numero = QString::number(r + Scroll);
            l.habilitada = true;
            const QString oco = textoCampo(QStringLiteral("Ocorrencia"));
            l.dica = textoCampo(QStringLiteral("Comando")) + (oco.isEmpty() ? QString() : QStringLiteral(" - ") + oco);
        } else {
            // Rows past the last record are reset, so no text of an earlier fill remains.
            l = Linha{};
        }
    }
    if (atual >= 0)
        posiciona(atual);
    Q_EMIT mudou();
}

void CommandList::setScroll(int value)
{
    // Any value may be passed, because PreencheLinhas clamps it.
    Scroll = value;
    PreencheLinhas();
}

// Makes the record at a position counted from 0 the current one. An index out of range returns
// false and leaves the current record alone, and a record already current is not moved to again.
bool CommandList::posiciona(int index)
{
    if (index < 0 || index >= m_cmd.recordCount())
        return false;
    if (m_cmd.hasCurrent() && m_cmd.absolutePosition() == index)
        return true;
    m_cmd.setAbsolutePosition(index);
    return m_cmd.hasCurrent();
}

QCoro::Task<> CommandList::Pressiona(int row)
{
    // The flag turns away a second press while the first still waits for a password or a value.
    if (m_pressionando || row < 0 || row >= NumeroLinhas || !Linhas[size_t(row)].habilitada)
        co_return;
    m_pressionando = true;
    QPointer<CommandList> self(this);
    // Clears the flag on every way out of the coroutine, including the early co_returns. The
    // QPointer covers the case where the list was destroyed in the meantime.
    struct Fim
    {
        QPointer<CommandList> s;
        ~Fim()
        {
            if (s)
                s->m_pressionando = false;
        }
    } fim{self};

    // 1. The guard of sending commands, with the password session.
    if (!m_acessos.SessaoAtiva) {
        const bool ok = co_await m_acessos.Autoriza(3, 3);
        // The list may be destroyed during the wait, so self is tested before any member is used
        // again.
        if (!self || !ok)
            co_return;
    }
    if (m_acessos.flags()[2])
        m_acessos.RenovaSessao();

    // 2. The row's own record.
    if (!posiciona(row + Scroll - 1))
        co_return;
    // Copies are taken because the current record may move while the questions below are open.
    const QString comando = textoCampo(QStringLiteral("Comando"));
    const QString descricao = textoCampo(QStringLiteral("Descrição"));
    const QString ocorrencia = textoCampo(QStringLiteral("Ocorrencia"));

    // 3. Four fields, each empty, a number or its own letter.
    const QString letras = QStringLiteral("YZTW");
    std::array<QString, 4> campos;
    // Three commas are needed to make four fields; fewer make the command invalid before any field
    // is read.
    bool valido = ContaOcorrencias(1, comando, QStringLiteral(",")) >= 3;
    for (int i = 0; valido && i < 4; ++i) {
        campos[size_t(i)] = CampoCsv(comando, i + 1).trimmed();
        const QString &c = campos[size_t(i)];
        // Letters are tied to their place, in either case: "1,2,t,W" is valid, while "W,2,5,1" is
        // not, since the first field accepts only Y as a letter.
        valido = c.isEmpty() || EhNumero(c) || c.compare(letras.at(i), Qt::CaseInsensitive) == 0;
    }
    if (!valido) {
        m_dialogs.inform(TextoComandoInvalido, Dialogs::Icon::Exclamation, TituloMensagem);
        co_return;
    }

    // 4. The values, asked for where the command leaves them open.
    const QStringList perguntas = {
        QStringLiteral("Entre com o Valor de Y (1 para escrever)"),
        QStringLiteral("Entre com o Valor de Z (2 para escrever ou ler nos parâmetros)"),
        QStringLiteral("Entre com o valor de T (Parâmetro de 1 a n)"),
        QStringLiteral("Entre com um novo valor de W (") + descricao + QLatin1Char(')'),
    };
    QStringList valores;
    for (int i = 0; i < 4; ++i) {
        const QString &c = campos[size_t(i)];
        if (c.compare(letras.at(i), Qt::CaseInsensitive) != 0) {
            // Fixed fields need no question: "1,,5,W" gives 1, 0 and 5, and then only W is asked
            // for.
            valores << (c.isEmpty() ? QStringLiteral("0") : TextoNumero(c.toDouble()));
            continue;
        }
        for (;;) {
            const std::optional<QString> resposta = m_dialogs.input(perguntas.at(i), Titulo, QString());
            // The list can also go away while the dialog is open, so this comes before anything
            // else is touched.
            if (!self)
                co_return;
            QString v = resposta.value_or(QString()).trimmed();
            // Cancelling and an empty answer both drop the whole command, with nothing queued.
            // Text that is not a number gets a message and the same question again.
            if (v.isEmpty())
                co_return;
            // A decimal comma becomes a point, so "2,5" is taken as "2.5" and cannot be mistaken
            // for two values in the joined list.
            v.replace(QLatin1Char(','), QLatin1Char('.'));
            if (EhNumero(v)) {
                valores << v;
                break;
            }
            m_dialogs.inform(TextoValorInvalido, Dialogs::Icon::Exclamation, TituloMensagem);
        }
    }

    // 5. The write request, right behind the next one.
    QString oco = ocorrencia;
    // Double quotes inside the text would clash with the quotes around a field, so they become
    // single ones. Only text with a comma is then passed to EntreAspas.
    oco.replace(QLatin1Char('"'), QLatin1Char('\''));
    if (oco.contains(QLatin1Char(',')))
        oco = EntreAspas(oco);
    // The four values are joined with commas and must travel as one field, hence EntreAspas around
    // the whole group.
    const QString pedido = QStringLiteral("0,Fone,") + m_noQdv + QStringLiteral(",Tempo,Grava_E2P,") +
                           EntreAspas(valores.join(QLatin1Char(','))) + QString(8, QLatin1Char(',')) + oco +
                           QString(12, QLatin1Char(','));
    m_ciclo.EnfileiraPedido(pedido, 1);
}

QCoro::Task<> CommandList::MostraAba(int tab)
{
    // Locked first on every change of tab, so the settings stay closed during the wait, and coming
    // back to tab 1 asks for authorisation again.
    ConfigHabilitada = false;
    Q_EMIT mudou();
    if (tab != 1)
        co_return;
    QPointer<CommandList> self(this);
    const bool ok = co_await m_acessos.Autoriza(1, 1);
    if (!self)
        co_return;
    ConfigHabilitada = ok;
    Q_EMIT mudou();
}

void CommandList::Clica(int index)
{
    if (index < 0 || index >= Lista.size())
        return;
    // A change not stored is dropped; the entry gets its stored text back.
    if (Selecionado >= 0 && Selecionado != index && Botao == CaptionAtualizar && posiciona(Selecionado))
        Lista[Selecionado] = textoCampo(QStringLiteral("Descrição"));
    Adicionando = false;
    Selecionado = index;
    if (posiciona(index)) {
        Descricao = textoCampo(QStringLiteral("Descrição"));
        Comando = textoCampo(QStringLiteral("Comando"));
        Ocorrencia = textoCampo(QStringLiteral("Ocorrencia"));
    }
    // The caption doubles as the state: "Atualizar" means that something is waiting to be stored,
    // and freshly loaded boxes have nothing waiting.
    Botao = CaptionAdicionar;
    Q_EMIT mudou();
}

void CommandList::marcaPendente()
{
    // A change is pending for the entry selected (an addition is pending
    // already). With nothing selected no stored command is in the boxes.
    if (m_cmd.recordCount() > 0 && Selecionado >= 0)
        Botao = CaptionAtualizar;
    Q_EMIT mudou();
}

void CommandList::DigitaDescricao(const QString &text)
{
    Descricao = text;
    // The list entry follows the typing, but the record keeps its old text until Atualizar, which
    // is why Clica and Adicionar can restore it. During an addition nothing is selected, so no
    // entry changes.
    if (Selecionado >= 0 && Selecionado < Lista.size())
        Lista[Selecionado] = text;
    marcaPendente();
}

void CommandList::DigitaComando(const QString &text)
{
    Comando = text;
    marcaPendente();
}

void CommandList::DigitaOcorrencia(const QString &text)
{
    Ocorrencia = text;
    marcaPendente();
}

void CommandList::BotaoClick()
{
    // One button serves two steps, and its caption decides which: start a new entry, or store what
    // is in the boxes.
    if (Botao == CaptionAdicionar)
        Adicionar();
    else
        Atualizar();
}

void CommandList::Adicionar()
{
    // Typed with no entry selected: that is the new command; it is not
    // thrown away but stored as the addition.
    if (Selecionado < 0 && !Adicionando && (!Descricao.isEmpty() || !Comando.isEmpty())) {
        Adicionando = true;
        Botao = CaptionAtualizar;
        Atualizar();
        Q_EMIT mudou();
        return;
    }
    if (Selecionado >= 0 && Botao == CaptionAtualizar && posiciona(Selecionado))
        Lista[Selecionado] = textoCampo(QStringLiteral("Descrição"));
    Selecionado = -1;
    Descricao.clear();
    Comando.clear();
    Botao = CaptionAtualizar;
    Adicionando = true;
    Q_EMIT mudou();
    Q_EMIT focoDescricao();
}

void CommandList::Atualizar()
{
    if (Comando.isEmpty() || Descricao.isEmpty()) {
        m_dialogs.inform(TextoTipoInvalido, Dialogs::Icon::Exclamation, TituloMensagem);
        return;
    }
    // An addition needs no current record, but an edit must stand on the selected one, or another
    // command would be overwritten.
    if (!Adicionando && !posiciona(Selecionado))
        return;
    // Kept apart from ok, so that cancelUpdate runs only if addNew or edit had begun. In the chain
    // below, the first failure skips all later steps, including update.
    const bool comecou = Adicionando ? m_cmd.addNew() : m_cmd.edit();
    bool ok = comecou;
    ok = ok && m_cmd.setValue(QStringLiteral("NoQDV"), m_noQdv.toLongLong());
    ok = ok && m_cmd.setValue(QStringLiteral("Descrição"), Descricao);
    ok = ok && m_cmd.setValue(QStringLiteral("Comando"), Comando);
    ok = ok && m_cmd.setValue(QStringLiteral("Ocorrencia"), Ocorrencia.isEmpty() ? QVariant() : QVariant(Ocorrencia));
    ok = ok && m_cmd.update();
    if (!ok) {
        // Nothing was stored: the boxes and the caption stay for another try.
        if (comecou)
            m_cmd.cancelUpdate();
        m_dialogs.inform(TextoFalhaGravacao, Dialogs::Icon::Exclamation, TituloMensagem);
        return;
    }
    Botao = CaptionAdicionar;
    if (Adicionando) {
        // Moves to the record just stored, so it is the current one that PreencheLinhas comes back
        // to. Its text goes to the end of Lista and becomes the selection.
        m_cmd.gotoBookmark(m_cmd.lastModified());
        Lista << Descricao;
        Selecionado = int(Lista.size()) - 1;
    } else {
        Lista[Selecionado] = Descricao;
    }
    Adicionando = false;
    PreencheLinhas();
    Q_EMIT focoDescricao();
}

void CommandList::Remover()
{
    if (Selecionado < 0 || Selecionado >= Lista.size() || m_cmd.recordCount() == 0)
        return;
    if (!posiciona(Selecionado) || !m_cmd.remove()) {
        m_dialogs.inform(TextoFalhaRemocao, Dialogs::Icon::Exclamation, TituloMensagem);
        return;
    }
    // The entry leaves the list only after its record is gone, so after a failure the two still
    // match position by position.
    Lista.removeAt(Selecionado);
    Selecionado = -1;
    Adicionando = false;
    Botao = CaptionAdicionar;
    m_cmd.moveFirst();
    Descricao.clear();
    Comando.clear();
    // Also brings Scroll back into range for the shorter list and emits mudou.
    PreencheLinhas();
}

void CommandList::Sair()
{
    // The callback is optional and, when set, runs before the request is made.
    if (SaiModoEdicao)
        SaiModoEdicao();
    m_ciclo.MontaPedido(QStringLiteral("20"), QString(), QString());
}
