#include "web/webdata.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "history/graphs.h"
#include "link/controllerstatus.h"
#include "screen/animation.h"
#include "screen/occurrencewindow.h"
#include "screen/pagedisplay.h"
#include "screen/pagequeries.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cmath>

namespace {

QString corCss(qint64 cor, const QString &sistema)
{
    const QColor c = CorWindows(cor, QColor(sistema));
    return c.name();
}

QString semReg(const QString &t) { return t.trimmed().isEmpty() ? PageDisplay::SemReg() : t; }

// A date parameter: ISO 8601 (a date alone is its midnight), in local time.
std::optional<QDateTime> dataParametro(const QUrlQuery &q, const QString &nome)
{
    if (!q.hasQueryItem(nome))
        return QDateTime();
    const QString v = q.queryItemValue(nome, QUrl::FullyDecoded).trimmed();
    QDateTime d = QDateTime::fromString(v, Qt::ISODateWithMs);
    if (!d.isValid()) {
        const QDate dia = QDate::fromString(v, Qt::ISODate);
        if (dia.isValid())
            d = QDateTime(dia, QTime(0, 0));
    }
    if (!d.isValid())
        return std::nullopt;
    return d.toLocalTime();
}

QString invalido(const QString &nome)
{
    return QStringLiteral("Parâmetro \"%1\" inválido: use uma data ISO 8601 (AAAA-MM-DDTHH:MM:SS).").arg(nome);
}

// The time at the start of an occurrence's text ("dd/mm/yy as hh:mm").
QDateTime horaOcorrencia(const QString &texto)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{2}) as (\\d{2}):(\\d{2})"));
    const QRegularExpressionMatch m = re.match(texto);
    if (!m.hasMatch())
        return {};
    const QDate d(2000 + m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt());
    return d.isValid() && t.isValid() ? QDateTime(d, t) : QDateTime();
}

QJsonValue numero(float v) { return std::isfinite(v) ? QJsonValue(double(v)) : QJsonValue(); }

} // namespace

StationData::StationData(Database &config, QString stationFolder, Clock &clock, ControllerStatus *status,
                         QString version)
    : m_config(config), m_pasta(std::move(stationFolder)), m_clock(clock), m_status(status),
      m_versao(std::move(version))
{
}

QString StationData::iso(const QDateTime &t)
{
    if (!t.isValid())
        return {};
    const QDateTime local = t.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

StationData::Resposta StationData::erro(int status, const QString &mensagem)
{
    return {status, QJsonObject{{QStringLiteral("erro"), mensagem}}};
}

int StationData::px(double twips) { return TwipsParaPixels(twips, 96); }

QJsonObject StationData::coresOcorrencia(int cor)
{
    const auto c = OccurrenceWindow::Cores(cor);
    if (!c)
        return {};
    return {{QStringLiteral("fundo"), c->first.name()}, {QStringLiteral("texto"), c->second.name()}};
}

QString StationData::historyPath() const { return Files::historyDatabases(QDir(m_pasta)).view; }

bool StationData::existeControlador(int noQdv) const
{
    QSqlQuery q(m_config.connection());
    q.prepare(QStringLiteral("SELECT 1 FROM \"QDV\" WHERE \"NoQDV\" = ?"));
    q.addBindValue(noQdv);
    return q.exec() && q.next();
}

StationData::Resposta StationData::estacao() const
{
    return {200, QJsonObject{{QStringLiteral("nome"), QDir(m_pasta).dirName()},
                             {QStringLiteral("sistema"), QStringLiteral("Veltrix - TALEN-5")},
                             {QStringLiteral("versao"), m_versao},
                             {QStringLiteral("hora"), iso(m_clock.now())}}};
}

QJsonObject StationData::linhaStatus(int row) const
{
    if (!m_status || row < 0 || row >= int(m_status->controladores().size()))
        return {};
    const ControllerStatus::Controller &c = m_status->controladores()[size_t(row)];
    const QDateTime now = m_clock.now();
    QString estado;
    switch (m_status->idade(c.noQdv)) {
    case ControllerStatus::Idade::SemLeitura: estado = QStringLiteral("sem leitura"); break;
    case ControllerStatus::Idade::Recente: estado = QStringLiteral("recente"); break;
    case ControllerStatus::Idade::Antiga: estado = QStringLiteral("antiga"); break;
    case ControllerStatus::Idade::Falhou: estado = QStringLiteral("falhou"); break;
    }
    QJsonObject o{{QStringLiteral("noQdv"), c.noQdv},
                  {QStringLiteral("localizacao"), c.localizacao},
                  {QStringLiteral("dispositivo"), c.dispositivo},
                  {QStringLiteral("estado"), estado},
                  {QStringLiteral("leituras24h"), m_status->leituras24h(c)},
                  {QStringLiteral("falhas24h"), m_status->falhas24h(c)},
                  {QStringLiteral("ultimaFalha"), c.ultimaFalha},
                  {QStringLiteral("ultimaChamada"), c.ultimaChamada}};
    o.insert(QStringLiteral("ultimaLeitura"), c.ultimaLeitura.isValid() ? QJsonValue(iso(c.ultimaLeitura)) : QJsonValue());
    o.insert(QStringLiteral("idade"), c.ultimaLeitura.isValid()
                                          ? QJsonValue(ControllerStatus::textoIdade(c.ultimaLeitura.secsTo(now)))
                                          : QJsonValue());
    const QDateTime proxima = m_status->proximaLeitura(c);
    o.insert(QStringLiteral("proximaLeitura"), proxima.isValid() ? QJsonValue(iso(proxima)) : QJsonValue());
    o.insert(QStringLiteral("horaFalha"), c.horaFalha.isValid() ? QJsonValue(iso(c.horaFalha)) : QJsonValue());
    return o;
}

StationData::Resposta StationData::controladores() const
{
    QJsonArray a;
    if (m_status)
        for (int r = 0; r < int(m_status->controladores().size()); ++r)
            a.append(linhaStatus(r));
    return {200, a};
}

StationData::Resposta StationData::paginas() const
{
    QJsonArray a;
    QSqlQuery q(m_config.connection());
    if (q.exec(QStringLiteral("SELECT \"NoPag\", \"descr\", \"Relacionar\", \"NoQDV\" FROM \"Pagina\" ORDER BY rowid")))
        while (q.next()) {
            const bool vinculada = !Storage::toBool(q.value(2)) && !q.value(3).isNull() && q.value(3).toInt() != 0;
            a.append(QJsonObject{{QStringLiteral("noPag"), q.value(0).toInt()},
                                 {QStringLiteral("descricao"), q.value(1).toString()},
                                 {QStringLiteral("noQdv"), vinculada ? QJsonValue(q.value(3).toInt()) : QJsonValue()}});
        }
    return {200, a};
}

StationData::Resposta StationData::pagina(int noPag) const
{
    QSqlDatabase db = m_config.connection();
    QSqlQuery pg(db);
    pg.prepare(QStringLiteral("SELECT \"descr\", \"Relacionar\", \"NoQDV\", \"Figura\" FROM \"Pagina\" WHERE \"NoPag\" = ?"));
    pg.addBindValue(noPag);
    if (!pg.exec() || !pg.next())
        return erro(404, QStringLiteral("Página %1 não encontrada.").arg(noPag));
    const int noQdv = pg.value(2).isNull() ? 0 : pg.value(2).toInt();
    const bool vinculada = !Storage::toBool(pg.value(1)) && noQdv != 0;
    QJsonObject out{{QStringLiteral("noPag"), noPag}, {QStringLiteral("descricao"), pg.value(0).toString()}};
    const QString figura = Files::findInside(QDir(m_pasta), pg.value(3).toString());
    out.insert(QStringLiteral("figura"), figura.isEmpty() ? QJsonValue() : QJsonValue(QStringLiteral("/imagens/pagina/%1").arg(noPag)));
    if (!figura.isEmpty()) {
        const QSize s = QImageReader(figura).size();
        out.insert(QStringLiteral("largura"), s.width());
        out.insert(QStringLiteral("altura"), s.height());
    }

    // Labels, with the alarm state of the display item they show.
    QJsonArray etiquetas;
    QSqlQuery lab(db);
    lab.prepare(PageQueries::Etiquetas);
    lab.addBindValue(noPag);
    // The alarm state of the first display item of each tag of the page, in one select.
    QHash<int, bool> alarmes;
    QSqlQuery al(db);
    al.prepare(QStringLiteral("SELECT o.\"NoTag\", (SELECT v.\"UltimoAl\" FROM \"Objeto\" o2 JOIN \"VarPar\" v"
                              " ON v.\"NoObjeto\" = o2.\"NoObjeto\" WHERE o2.\"NoTag\" = o.\"NoTag\""
                              " ORDER BY v.\"NoObjeto\", v.rowid LIMIT 1) FROM \"Objeto\" o WHERE o.\"NoPagina\" = ?"
                              " GROUP BY o.\"NoTag\""));
    al.addBindValue(noPag);
    if (al.exec())
        while (al.next())
            alarmes.insert(al.value(0).toInt(), Storage::toBool(al.value(1)));
    al.finish();
    if (lab.exec())
        while (lab.next()) {
            const auto f = [&lab](const char *n) { return lab.value(QString::fromUtf8(n)); };
            const bool alarme = alarmes.value(f("NoTag").toInt());
            QJsonObject e{{QStringLiteral("noObjeto"), f("NoObjeto").toInt()},
                          {QStringLiteral("noQdv"), f("NoQDV").toInt()},
                          {QStringLiteral("tag"), f("TituloTag").toString()},
                          {QStringLiteral("texto"), semReg(f("UltimoReg").toString().trimmed())},
                          {QStringLiteral("x"), px(f("Left").toDouble())},
                          {QStringLiteral("y"), px(f("Top").toDouble())},
                          // The stored format: Altura holds the width, Largura the height.
                          {QStringLiteral("largura"), px(f("Altura").toDouble())},
                          {QStringLiteral("altura"), px(f("Largura").toDouble())},
                          {QStringLiteral("fonte"), f("FontName").toString()},
                          {QStringLiteral("tamanho"), f("FontSize").isNull() ? 8.0 : f("FontSize").toDouble()},
                          {QStringLiteral("corFundo"), corCss(f("CorFundo").isNull() ? 0xFFFFFF : f("CorFundo").toLongLong(), QStringLiteral("#f0f0f0"))},
                          {QStringLiteral("corLetra"), corCss(f("CorLetra").isNull() ? 0 : f("CorLetra").toLongLong(), QStringLiteral("#000000"))},
                          {QStringLiteral("negrito"), Storage::toBool(f("Negrito"))},
                          {QStringLiteral("italico"), Storage::toBool(f("Itálico"))},
                          {QStringLiteral("autoSize"), Storage::toBool(f("AutoSize"))},
                          {QStringLiteral("borda"), Storage::toBool(f("Borda"))},
                          {QStringLiteral("transparente"), Storage::toBool(f("Transparente"))},
                          {QStringLiteral("centrado"), Storage::toBool(f("Centrado"))},
                          {QStringLiteral("alarme"), alarme}};
            etiquetas.append(e);
        }
    out.insert(QStringLiteral("etiquetas"), etiquetas);

    // Command objects: shown, never clickable here.
    QJsonArray comandos;
    QSqlQuery cmd(db);
    cmd.prepare(PageQueries::Comandos);
    cmd.addBindValue(noPag);
    if (cmd.exec())
        while (cmd.next()) {
            const bool figuraCmd = cmd.value(QStringLiteral("Tipo")).toInt() == 1;
            const int no = cmd.value(QStringLiteral("NoObjeto")).toInt();
            QJsonObject c{{QStringLiteral("noObjeto"), no},
                          {QStringLiteral("tipo"), figuraCmd ? QStringLiteral("figura") : QStringLiteral("botao")},
                          {QStringLiteral("x"), px(cmd.value(QStringLiteral("Left")).toDouble())},
                          {QStringLiteral("y"), px(cmd.value(QStringLiteral("Top")).toDouble())}};
            QSize size(px(255), px(255)); // a captionless button
            if (figuraCmd) {
                const QString arq = Files::findInside(QDir(m_pasta), cmd.value(QStringLiteral("Figura")).toString());
                const QSize s = arq.isEmpty() ? QSize() : QImageReader(arq).size();
                size = s.isValid() ? s : QSize(px(480), px(480));
                c.insert(QStringLiteral("figura"), s.isValid() ? QJsonValue(QStringLiteral("/imagens/comando/%1").arg(no)) : QJsonValue());
            }
            c.insert(QStringLiteral("largura"), size.width());
            c.insert(QStringLiteral("altura"), size.height());
            comandos.append(c);
        }
    out.insert(QStringLiteral("comandos"), comandos);

    // Animations at their state: a frame, running, or still on its first cell.
    QJsonArray animacoes;
    QSqlQuery an(db);
    an.prepare(PageQueries::Animacoes);
    an.addBindValue(noPag);
    if (an.exec())
        while (an.next()) {
            const int bmp = an.value(QStringLiteral("bmp")).toInt();
            const QString faixa = Files::findInside(QDir(m_pasta), QStringLiteral("An%1.Bmp").arg(bmp));
            if (faixa.isEmpty())
                continue; // as on the desk, a missing strip leaves the animation out
            const QSize s = QImageReader(faixa).size();
            if (!s.isValid())
                continue;
            const QString estado = Animacao::CampoEstado(an.value(QStringLiteral("Cond")).toInt(),
                                                         Storage::toBool(an.value(QStringLiteral("ativo"))),
                                                         an.value(QStringLiteral("NoCond")).toInt());
            const int celula = Animacao::CelulaDoTique(estado, 0).value_or(0);
            animacoes.append(QJsonObject{{QStringLiteral("noObjeto"), an.value(QStringLiteral("NoObjeto")).toInt()},
                                         {QStringLiteral("x"), px(an.value(QStringLiteral("X")).toDouble())},
                                         {QStringLiteral("y"), px(an.value(QStringLiteral("Y")).toDouble())},
                                         {QStringLiteral("largura"), s.width() / 2},
                                         {QStringLiteral("altura"), s.height() / 2},
                                         {QStringLiteral("animada"), estado == QStringLiteral("T")},
                                         {QStringLiteral("quadro"), celula},
                                         {QStringLiteral("quadros"), QStringLiteral("/imagens/animacao/%1/").arg(bmp)}});
        }
    out.insert(QStringLiteral("animacoes"), animacoes);

    // The side panel and the reading's date of a bound page.
    QJsonArray painel;
    if (noQdv != 0) {
        QSqlQuery it(db);
        it.prepare(PageQueries::Itens);
        it.addBindValue(noQdv);
        if (it.exec())
            while (it.next())
                painel.append(QJsonObject{{QStringLiteral("titulo"), semReg(it.value(1).toString())},
                                          {QStringLiteral("valor"), semReg(it.value(2).toString())}});
    }
    out.insert(QStringLiteral("painel"), painel);
    out.insert(QStringLiteral("noQdv"), vinculada ? QJsonValue(noQdv) : QJsonValue());
    QJsonObject leitura;
    if (vinculada) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT \"Localização\", \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = ?"));
        q.addBindValue(noQdv);
        if (q.exec() && q.next()) {
            out.insert(QStringLiteral("controlador"), q.value(0).toString());
            const QDateTime ul = Storage::toDateTime(q.value(1));
            leitura.insert(QStringLiteral("texto"), ul.isValid() ? ul.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm")) : QString());
            leitura.insert(QStringLiteral("quando"), ul.isValid() ? QJsonValue(iso(ul)) : QJsonValue());
        }
        QString idade = QStringLiteral("sem leitura");
        if (m_status)
            switch (m_status->idade(noQdv)) {
            case ControllerStatus::Idade::Recente: idade = QStringLiteral("recente"); break;
            case ControllerStatus::Idade::Antiga: idade = QStringLiteral("antiga"); break;
            case ControllerStatus::Idade::Falhou: idade = QStringLiteral("falhou"); break;
            default: break;
            }
        leitura.insert(QStringLiteral("idade"), idade);
    } else {
        out.insert(QStringLiteral("controlador"), QStringLiteral("Página não vinculada a uma estação"));
    }
    out.insert(QStringLiteral("leitura"), leitura);
    return {200, out};
}

StationData::Resposta StationData::ocorrencias(const QUrlQuery &query) const
{
    const auto desde = dataParametro(query, QStringLiteral("desde"));
    if (!desde)
        return erro(400, invalido(QStringLiteral("desde")));
    QJsonArray a;
    QSqlQuery q(m_config.connection());
    // Newest first, as the occurrence window lists them from the bottom.
    if (q.exec(QStringLiteral("SELECT \"Ocorrência\", \"Cor\" FROM \"Alerta\" ORDER BY rowid DESC")))
        while (q.next()) {
            const QString texto = q.value(0).toString();
            const QDateTime quando = horaOcorrencia(texto);
            if (desde->isValid() && (!quando.isValid() || quando < *desde))
                continue;
            const int cor = q.value(1).toInt();
            a.append(QJsonObject{{QStringLiteral("texto"), texto},
                                 {QStringLiteral("cor"), cor},
                                 {QStringLiteral("cores"), coresOcorrencia(cor)},
                                 {QStringLiteral("quando"), quando.isValid() ? QJsonValue(iso(quando)) : QJsonValue()}});
        }
    return {200, a};
}

StationData::Resposta StationData::leituras(int noQdv, const QUrlQuery &query) const
{
    if (!existeControlador(noQdv))
        return erro(404, QStringLiteral("Controlador %1 não encontrado.").arg(noQdv));
    const auto de = dataParametro(query, QStringLiteral("de"));
    if (!de)
        return erro(400, invalido(QStringLiteral("de")));
    const auto ate = dataParametro(query, QStringLiteral("ate"));
    if (!ate)
        return erro(400, invalido(QStringLiteral("ate")));
    const QDateTime fim = ate->isValid() ? *ate : m_clock.now();
    const QDateTime inicio = de->isValid() ? *de : fim.addDays(-1);
    if (inicio > fim)
        return erro(400, QStringLiteral("O início (de) é posterior ao fim (ate)."));
    QJsonArray a;
    Database hist;
    if (hist.open(historyPath())) {
        QSqlQuery q(hist.connection());
        q.prepare(QStringLiteral("SELECT \"Data\", \"Tipo\", \"Bloco1\", \"Bloco2\" FROM \"Leitura\""
                                 " WHERE \"NoQDV\" = ? AND \"Data\" >= ? AND \"Data\" <= ? ORDER BY \"Data\" LIMIT 20000"));
        q.addBindValue(noQdv);
        q.addBindValue(Storage::toStored(inicio));
        q.addBindValue(Storage::toStored(fim));
        if (q.exec())
            while (q.next())
                a.append(QJsonObject{{QStringLiteral("quando"), iso(Storage::toDateTime(q.value(0)))},
                                     {QStringLiteral("tipo"), q.value(1).toInt()},
                                     {QStringLiteral("bloco1"), q.value(2).toString()},
                                     {QStringLiteral("bloco2"), q.value(3).toString()}});
        q.finish();
    }
    return {200, a};
}

StationData::Resposta StationData::historico(int noQdv, const QUrlQuery &query) const
{
    if (!existeControlador(noQdv))
        return erro(404, QStringLiteral("Controlador %1 não encontrado.").arg(noQdv));
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const QRegularExpressionMatch m = re.match(query.queryItemValue(QStringLiteral("mes")));
    const int ano = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int mes = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (mes < 1 || mes > 12 || ano < 1900)
        return erro(400, QStringLiteral("Parâmetro \"mes\" inválido: use AAAA-MM."));
    int canal = -1;
    int colunas = 0;
    int dia = 1;
    int dias = 31;
    if (query.hasQueryItem(QStringLiteral("canal"))) {
        bool ok = false;
        canal = query.queryItemValue(QStringLiteral("canal")).toInt(&ok);
        if (!ok || canal < 0 || canal >= HistoryGraph::Canais)
            return erro(400, QStringLiteral("Parâmetro \"canal\" inválido: use 0 a 5."));
        colunas = 1000;
        if (query.hasQueryItem(QStringLiteral("dia"))) {
            dia = query.queryItemValue(QStringLiteral("dia")).toInt(&ok);
            if (!ok || dia < 1 || dia > DiasDoMes(mes, ano))
                return erro(400, QStringLiteral("Parâmetro \"dia\" inválido: use um dia do mês."));
        }
        if (query.hasQueryItem(QStringLiteral("dias"))) {
            dias = query.queryItemValue(QStringLiteral("dias")).toInt(&ok);
            if (!ok || dias < 1 || dias > 31)
                return erro(400, QStringLiteral("Parâmetro \"dias\" inválido: use 1 a 31."));
        }
        if (query.hasQueryItem(QStringLiteral("colunas"))) {
            colunas = query.queryItemValue(QStringLiteral("colunas")).toInt(&ok);
            if (!ok || colunas < 1 || colunas > 10000)
                return erro(400, QStringLiteral("Parâmetro \"colunas\" inválido: use 1 a 10000."));
        }
    }
    QJsonObject out{{QStringLiteral("noQdv"), noQdv}, {QStringLiteral("mes"), QStringLiteral("%1-%2").arg(ano).arg(mes, 2, 10, QLatin1Char('0'))}};
    // The graphs' loader makes the controller's history records when they are
    // missing; a controller without them has no history to show.
    bool temRegistros = false;
    {
        Database hist;
        if (hist.open(historyPath())) {
            QSqlQuery q(hist.connection());
            q.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM \"GERAL\" WHERE \"NoQDV\" = ?),"
                                     " (SELECT COUNT(*) FROM \"DATAHIST\" WHERE \"NoQDV\" = ?)"));
            q.addBindValue(noQdv);
            q.addBindValue(noQdv);
            temRegistros = q.exec() && q.next() && q.value(0).toInt() > 0 && q.value(1).toInt() > 0;
            q.finish();
        }
    }
    QJsonArray registros;
    QJsonArray nomes;
    if (temRegistros) {
        HistoryGraph g(m_clock, historyPath());
        g.Abre(noQdv);
        g.EscolheMes(mes, ano);
        g.CarregaMes();
        out.insert(QStringLiteral("periodo"), g.Periodo);
        for (int c = 0; c < HistoryGraph::Canais; ++c)
            nomes.append(g.NomeGraf[size_t(c)].isEmpty() ? QStringLiteral("Canal %1").arg(c + 1) : g.NomeGraf[size_t(c)]);
        if (canal >= 0) {
            // A chart's points: per pixel column the first, lowest, highest and
            // last sample, so a spike survives.
            g.Canal = canal;
            QJsonArray pontos;
            if (g.ComDados)
                for (const QPointF &p : g.Serie(dia, std::min(g.XFim(), double(dia + dias)), colunas)) {
                    const QDateTime t = QDateTime(QDate(ano, mes, 1), QTime(0, 0)).addMSecs(qint64((p.x() - 1) * 86400000.0));
                    // Samples after the newest one have not been taken yet.
                    if (t > g.UltimaData)
                        break;
                    pontos.append(QJsonArray{t.toSecsSinceEpoch(), p.y()});
                }
            out.insert(QStringLiteral("canal"), canal);
            out.insert(QStringLiteral("pontos"), pontos);
        } else if (g.ComDados) {
            for (int i = 0; i < int(g.Amostras.size()); ++i) {
                if (g.DataDoIndice(i) > g.UltimaData)
                    break;
                const HistoryGraph::Amostra &s = g.Amostras[size_t(i)];
                if (std::all_of(s.begin(), s.end(), [](float v) { return !std::isfinite(v); }))
                    continue;
                QJsonArray v;
                for (float x : s)
                    v.append(numero(x));
                registros.append(QJsonObject{{QStringLiteral("quando"), iso(g.DataDoIndice(i))}, {QStringLiteral("valores"), v}});
            }
        }
    }
    out.insert(QStringLiteral("canais"), nomes);
    if (canal < 0)
        out.insert(QStringLiteral("registros"), registros);
    return {200, out};
}

QByteArray StationData::png(const QString &storedName) const
{
    const QString path = Files::findInside(QDir(m_pasta), storedName);
    if (path.isEmpty())
        return {};
    QImageReader r(path);
    r.setDecideFormatFromContent(true);
    const QImage img = r.read();
    if (img.isNull())
        return {};
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

QByteArray StationData::figuraPagina(int noPag) const
{
    QSqlQuery q(m_config.connection());
    q.prepare(QStringLiteral("SELECT \"Figura\" FROM \"Pagina\" WHERE \"NoPag\" = ?"));
    q.addBindValue(noPag);
    return q.exec() && q.next() ? png(q.value(0).toString()) : QByteArray();
}

QByteArray StationData::figuraComando(int noObjeto) const
{
    QSqlQuery q(m_config.connection());
    q.prepare(QStringLiteral("SELECT \"Figura\" FROM \"Comando\" WHERE \"NoObjeto\" = ? AND \"Tipo\" = 1"));
    q.addBindValue(noObjeto);
    return q.exec() && q.next() ? png(q.value(0).toString()) : QByteArray();
}

QByteArray StationData::quadroAnimacao(int bmp, int quadro) const
{
    if (quadro < 0 || quadro > 3)
        return {};
    const QString path = Files::findInside(QDir(m_pasta), QStringLiteral("An%1.Bmp").arg(bmp));
    if (path.isEmpty())
        return {};
    QImageReader r(path);
    r.setDecideFormatFromContent(true);
    const QImage strip = r.read();
    if (strip.isNull())
        return {};
    const QImage frame = Animacao::Quadros(strip)[size_t(quadro)];
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    frame.save(&b, "PNG");
    return out;
}
