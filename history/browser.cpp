#include "history/browser.h"

#include "core/database.h"
#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/store.h"
#include "screen/displayitems.h"

#include <QDir>
#include <QSqlQuery>

#include <optional>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString TituloJanela = QStringLiteral("Histórico de Leituras");

// Midnight at the start of the day, in the stored form. Faixa compares with >= and <, so the upper
// limit passed is the day after the last one: February 2024 runs from 1 February 00:00 up to, but
// without, 1 March 00:00, which takes in the whole of the 29th.
QVariant limite(const QDate &d) { return Storage::toStored(QDateTime(d, QTime(0, 0))); }

// The range's condition on Leitura, with its bound values.
const char *const Faixa = "\"NoQDV\" = ? AND \"Tipo\" = 0 AND \"Data\" >= ? AND \"Data\" < ?";

} // namespace

// The position gives the number: mes() returns the index plus 1, so the order must stay that of
// the calendar.
const QStringList ReadingsBrowser::Meses = {
    QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),    QStringLiteral("Abril"),
    QStringLiteral("Maio"),    QStringLiteral("Junho"),     QStringLiteral("Julho"),    QStringLiteral("Agosto"),
    QStringLiteral("Setembro"), QStringLiteral("Outubro"),  QStringLiteral("Novembro"), QStringLiteral("Dezembro")};

ReadingsBrowser::ReadingsBrowser(Principal &principal, ReadingsStore &store, DisplayItems *items, QObject *parent)
    : QObject(parent), m_principal(principal), m_store(store), m_items(items)
{
}

ReadingsBrowser::~ReadingsBrowser()
{
    // The listener holds a pointer to this object and must not outlive it. A reading still shown
    // is not put back here; Fecha() does that.
    if (m_listener)
        m_store.removeListener(m_listener);
}

QString ReadingsBrowser::TextoLimite()
{
    return QStringLiteral("Quantidade de itens muito grande para ser listado!") + CrLf + CrLf +
           QStringLiteral("Selecione através de 'Mês' ou 'Dia' para visualizar") + CrLf +
           QStringLiteral("os itens ou clique em 'Remover Seleção'") + CrLf + QStringLiteral("para eliminá-los");
}

QString ReadingsBrowser::TextoRemoverSelecao(int total)
{
    return total == 1 ? QStringLiteral("Remover a leitura selecionada?")
                      : QStringLiteral("Remover as %1 leituras selecionadas?").arg(total);
}

QString ReadingsBrowser::historico() const { return Files::historyDatabases(QDir(m_principal.pasta())).view; }

// Case does not matter, so "março" gives 3. An empty or unknown text gives 0, which listaMes() and
// listaDia() turn into January and AnoAlterado() takes as the whole year.
int ReadingsBrowser::mes() const
{
    for (int i = 0; i < Meses.size(); ++i)
        if (Meses[i].compare(Mes, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Text that is no number gives 0. QDate knows no year 0, so lista() then gets invalid dates and
// leaves the list empty.
int ReadingsBrowser::ano() const { return Ano.trimmed().toInt(); }

void ReadingsBrowser::preencheDias(int dias)
{
    Dias.clear();
    for (int d = 1; d <= dias; ++d)
        Dias << QString::number(d);
}

void ReadingsBrowser::Abre(bool editarHistoricos)
{
    m_aberto = true;
    const RecordSet &pagina = m_principal.PaginaAtual;
    m_noQdv = pagina.hasCurrent() ? pagina.integer(QStringLiteral("NoQDV")) : 0;
    // Every opening starts on the whole year 2000, whatever the last one chose.
    Ano = QStringLiteral("2000");
    Mes.clear();
    Dia.clear();
    Fevereiro = false;
    preencheDias(31);
    if (m_page.NavegacaoPaginas)
        m_page.NavegacaoPaginas(false);
    LeituraMostrada = false;
    m_alterado = {};
    RemoverHabilitado = editarHistoricos;

    // The controller's last reading, to put back on closing.
    UltimaLeitura = {};
    RecordSet &atual = m_principal.ControladorAtual;
    const int no = m_noQdv;
    const bool posicionado = atual.hasCurrent() && atual.integer(QStringLiteral("NoQDV")) == no;
    if (posicionado ||
        (atual.isOpen() && atual.findFirst([no](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == no; }))) {
        UltimaLeitura.DataUL = atual.dateTime(QStringLiteral("DataUL"));
        UltimaLeitura.Bloco1UL = atual.text(QStringLiteral("Bloco1UL"));
        UltimaLeitura.Bloco2UL = atual.text(QStringLiteral("Bloco2UL"));
    }
    if (!m_listener)
        m_listener = m_store.addListener(
            [this](int n, int kind, const QString &block, const QDateTime &time) { recebida(n, kind, block, time); });
    listaAno();
}

void ReadingsBrowser::Fecha()
{
    if (!m_aberto)
        return;
    m_aberto = false;
    m_selecao = {};
    Leituras.clear();
    if (m_listener) {
        m_store.removeListener(m_listener);
        m_listener = 0;
    }
    if (m_page.NavegacaoPaginas)
        m_page.NavegacaoPaginas(true);
    if (LeituraMostrada) {
        // Only the kinds a shown reading changed go back; a never-read
        // controller gets its empty date back, not a made-up one.
        mostra(UltimaLeitura.DataUL, UltimaLeitura.Bloco1UL, UltimaLeitura.Bloco2UL, m_alterado);
        LeituraMostrada = false;
        m_alterado = {};
        Q_EMIT leituraMostradaChanged(false);
    }
    Q_EMIT fechado();
}

void ReadingsBrowser::recebida(int noQdv, int kind, const QString &block, const QDateTime &time)
{
    if (m_mostrando || noQdv != m_noQdv || (kind != 0 && kind != 1))
        return;
    // A new reading is the last one now: closing keeps it.
    UltimaLeitura.DataUL = time;
    (kind == 0 ? UltimaLeitura.Bloco1UL : UltimaLeitura.Bloco2UL) = block;
    m_alterado[size_t(kind)] = false;
    // Once the new reading has replaced every block the shown one had put
    // on the page, no reading of the browser is shown any more.
    if (LeituraMostrada && !m_alterado[0] && !m_alterado[1]) {
        LeituraMostrada = false;
        Q_EMIT leituraMostradaChanged(false);
    }
}

void ReadingsBrowser::MesEscolhido(const QString &mes)
{
    Mes = mes;
    listaMes();
}

void ReadingsBrowser::DiaEscolhido(const QString &dia)
{
    Dia = dia;
    listaDia();
}

void ReadingsBrowser::listaMes()
{
    // The month taken by default is written back, so the field shows what is listed.
    if (mes() == 0)
        Mes = Meses.first();
    const int m = mes();
    Fevereiro = m == 2;
    Dia.clear();
    const int dias = DiasDoMes(m, ano());
    preencheDias(dias);
    lista(QDate(ano(), m, 1), QDate(ano(), m, dias));
}

void ReadingsBrowser::listaDia()
{
    if (mes() == 0)
        Mes = Meses.first();
    const int m = mes();
    Fevereiro = m == 2;
    const int dias = DiasDoMes(m, ano());
    bool numero = false;
    const int d = Dia.trimmed().toInt(&numero);
    // A day the month does not have becomes 1: "31" in April lists 1 April, and Dia is rewritten
    // to match.
    const int dia = numero && d >= 1 && d <= dias ? d : 1;
    Dia = QString::number(dia);
    lista(QDate(ano(), m, dia), QDate(ano(), m, dia));
}

void ReadingsBrowser::listaAno()
{
    // The empty Mes is what tells AnoAlterado() later to list a whole year again.
    Mes.clear();
    Fevereiro = false;
    lista(QDate(ano(), 1, 1), QDate(ano(), 12, 31));
}

void ReadingsBrowser::AnoAlterado(const QString &ano)
{
    Ano = ano;
    bool numero = false;
    const int a = ano.trimmed().toInt(&numero);
    // A year half typed, such as "20", is kept in Ano but not listed; the former list stays,
    // together with its keys.
    if (!numero || a < 1998 || a > 2036) {
        Q_EMIT changed();
        return;
    }
    if (mes() != 0) {
        bool diaNumero = false;
        const int d = Dia.trimmed().toInt(&diaNumero);
        // The day is kept if the new year has it. Going from 29 February 2024 to 2025 it does not
        // fit into 28 days, so listaMes() lists the whole month.
        if (diaNumero && d >= 1 && d <= DiasDoMes(mes(), a))
            listaDia();
        else
            listaMes();
    } else {
        Dia.clear();
        listaAno();
    }
    // February alone changes its length with the year, and listaDia() does not refill Dias.
    if (mes() == 2) {
        preencheDias(DiasDoMes(2, a));
        Q_EMIT changed();
    }
}

// Going through AnoAlterado() keeps the chosen month or day where it fits and applies the same
// limits: a step from 2036 puts 2037 in Ano but lists nothing.
void ReadingsBrowser::AnoMais() { AnoAlterado(QString::number(ano() + 1)); }
void ReadingsBrowser::AnoMenos() { AnoAlterado(QString::number(ano() - 1)); }

void ReadingsBrowser::lista(const QDate &primeiro, const QDate &ultimo)
{
    // Cleared first, so an early return below leaves no keys of another range behind.
    m_selecao = {};
    m_selecao.primeiro = primeiro;
    m_selecao.ultimo = ultimo;
    Leituras.clear();
    TotalRegistros = QStringLiteral(" Total de Registros: 0");
    Q_EMIT changed();
    if (!primeiro.isValid() || !ultimo.isValid())
        return;

    Database db;
    if (!db.open(historico()))
        return;
    // The order follows the placeholders in Faixa, and both queries use the same values, so count
    // and list cover the same range.
    const QVariantList binds{m_noQdv, limite(primeiro), limite(ultimo.addDays(1))};
    {
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("SELECT count(*), max(rowid) FROM \"Leitura\" WHERE ") + QLatin1String(Faixa));
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec() || !q.next())
            return;
        m_selecao.total = q.value(0).toInt();
        // The highest key counted, kept as the upper bound for RemoverSelecao().
        m_selecao.ultimaChave = q.value(1).toLongLong();
    }
    if (m_selecao.total == 0)
        return;
    TotalRegistros = QStringLiteral(" Total de Registros: ") + QString::number(m_selecao.total);
    // From the limit on, range and total are kept but no keys are read: RemoverSelecao() still
    // works, while Clica() and RemoverItem() find nothing to act on.
    if (m_selecao.total >= LimiteLista) {
        Q_EMIT changed();
        m_principal.dialogs().inform(TextoLimite(), Dialogs::Icon::Exclamation, QStringLiteral("Atenção!"));
        return;
    }
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    // Newest first; of readings with the same time, the one with the higher key comes first.
    q.prepare(QStringLiteral("SELECT rowid, \"Data\" FROM \"Leitura\" WHERE ") + QLatin1String(Faixa) +
              QStringLiteral(" ORDER BY \"Data\" DESC, rowid DESC"));
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (q.exec()) {
        while (q.next()) {
            // Key and text are added together, so an index in Leituras is valid in chaves too.
            // Sorting or filtering one alone would show or remove the wrong reading.
            m_selecao.chaves << q.value(0).toLongLong();
            Leituras << Storage::toDateTime(q.value(1)).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        }
    }
    Q_EMIT changed();
}

void ReadingsBrowser::relista()
{
    // The dates are copied because lista() takes references and resets m_selecao first; passing
    // the members themselves would hand it emptied dates.
    const QDate primeiro = m_selecao.primeiro;
    const QDate ultimo = m_selecao.ultimo;
    lista(primeiro, ultimo);
}

void ReadingsBrowser::Clica(int index)
{
    if (!m_aberto || index < 0 || index >= m_selecao.chaves.size())
        return;
    // Set before the database is read, so RemoverItem() acts on this entry even if it can't be
    // shown.
    m_selecao.atual = index;
    QDateTime data;
    QString b1, b2;
    {
        Database db;
        if (!db.open(historico()))
            return;
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("SELECT \"Data\", \"Bloco1\", \"Bloco2\" FROM \"Leitura\" WHERE rowid = ?"));
        q.addBindValue(m_selecao.chaves.at(index));
        if (!q.exec() || !q.next())
            return;
        data = Storage::toDateTime(q.value(0));
        b1 = q.value(1).toString();
        b2 = q.value(2).toString();
    }
    // An empty block was not read then: that kind stays as it is.
    const std::array<bool, 2> kinds{!b1.isEmpty(), !b2.isEmpty()};
    mostra(data, b1, b2, kinds);
    // The flags add up over several clicks: a reading with Bloco1 alone, then one with Bloco2
    // alone, leaves both to be put back on closing.
    m_alterado[0] = m_alterado[0] || kinds[0];
    m_alterado[1] = m_alterado[1] || kinds[1];
    const bool antes = LeituraMostrada;
    LeituraMostrada = true;
    if (!antes)
        Q_EMIT leituraMostradaChanged(true);
}

void ReadingsBrowser::mostra(const QDateTime &time, const QString &b1, const QString &b2, std::array<bool, 2> kinds)
{
    const int no = m_noQdv;
    // Held in an optional because it can exist only with m_items; once made, it lives until the
    // end of the method and so spans all the steps below.
    std::optional<DisplayItems::Replay> replay;
    if (m_items)
        replay.emplace(*m_items);
    // Makes recebida() ignore the store writes below. A return added before the reset at the end
    // would leave it ignoring real readings as well.
    m_mostrando = true;
    const QString blocks[2] = {b1, b2};
    for (int k = 0; k < 2; ++k)
        if (kinds[size_t(k)] && m_items)
            m_items->AtualizaItens(no, k, blocks[k]);
    if (m_page.AbreItensPagina)
        m_page.AbreItensPagina();
    if (m_page.MostraPainelVarPar)
        m_page.MostraPainelVarPar();
    // An invalid time, as Fecha() passes for a controller never read, clears the date shown.
    if (m_page.MostraDataLeitura)
        m_page.MostraDataLeitura(time.isValid() ? time.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm")) : QString());
    for (int k = 0; k < 2; ++k)
        if (kinds[size_t(k)])
            m_store.GuardaUltimaLeitura(no, k, blocks[k], time);
    if (m_page.CarregaEtiquetas)
        m_page.CarregaEtiquetas();
    m_mostrando = false;
}

void ReadingsBrowser::DuploClique(int index)
{
    // Without the ModoEdicao callback the page counts as not being edited, and nothing is removed.
    if (!RemoverHabilitado || !(m_page.ModoEdicao && m_page.ModoEdicao()))
        return;
    if (index >= 0 && index < m_selecao.chaves.size())
        m_selecao.atual = index;
    RemoverItem();
}

void ReadingsBrowser::RemoverItem()
{
    if (!m_aberto || !RemoverHabilitado || m_selecao.chaves.isEmpty())
        return;
    // With no valid current entry the first one, the newest listed, is removed. No question is
    // asked here, unlike in RemoverSelecao().
    const int atual = m_selecao.atual >= 0 && m_selecao.atual < m_selecao.chaves.size() ? m_selecao.atual : 0;
    {
        Database db;
        if (db.open(historico()))
            db.exec(QStringLiteral("DELETE FROM \"Leitura\" WHERE rowid = ?"), {m_selecao.chaves.at(atual)});
    }
    relista();
}

void ReadingsBrowser::RemoverSelecao()
{
    // The total is tested, not the keys, so a selection too large to be listed can be removed as
    // well.
    if (!m_aberto || !RemoverHabilitado || m_selecao.total == 0)
        return;
    if (m_principal.dialogs().message(TextoRemoverSelecao(m_selecao.total), Dialogs::Buttons::YesNo,
                                      Dialogs::Icon::Question, TituloJanela) != Dialogs::Answer::Yes)
        return;
    {
        // The records the selection held: none added since is removed.
        Database db;
        if (db.open(historico()))
            db.exec(QStringLiteral("DELETE FROM \"Leitura\" WHERE ") + QLatin1String(Faixa) +
                        QStringLiteral(" AND rowid <= ?"),
                    {m_noQdv, limite(m_selecao.primeiro), limite(m_selecao.ultimo.addDays(1)), m_selecao.ultimaChave});
    }
    // Runs even if the database did not open. Readings that came in after the count were spared
    // and are listed now.
    relista();
}
