#include "mqtt/mqttpayloads.h"

#include "core/database.h"
#include "link/controllerstatus.h"
#include "screen/occurrences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace MqttPayloads {

QString hora(const QDateTime &t)
{
    if (!t.isValid())
        return {};
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QString TagValue::textoExibido() const
{
    if (exibido && !texto.isEmpty())
        return texto;
    return QString::number(valor, 'g', 15);
}

std::vector<TagValue> tags(Database &db, int noQdv)
{
    std::vector<TagValue> out;
    QSqlQuery q(db.connection());
    q.setForwardOnly(true);
    // The display item of a tag is the first one, in object order, anywhere
    // in the configuration (as the page labels take it).
    q.prepare(QStringLiteral(
        "SELECT t.NoTag, g.TituloTag, t.Tipo, t.PBloco, t.UL, v.UltimoReg, v.Unidade, v.UltimoAl, v.NoObjeto "
        "FROM TipoQDV t LEFT JOIN Tag g ON g.NoTag = t.NoTag "
        "LEFT JOIN VarPar v ON v.NoObjeto = (SELECT MIN(o.NoObjeto) FROM Objeto o JOIN VarPar p ON p.NoObjeto = "
        "o.NoObjeto WHERE o.NoTag = t.NoTag AND o.Tipo = 1) "
        "WHERE t.NoQDV = ? ORDER BY t.Tipo, t.PBloco, t.NoTag"));
    q.addBindValue(noQdv);
    if (!q.exec())
        return out;
    while (q.next()) {
        TagValue t;
        t.noTag = q.value(0).toInt();
        t.titulo = q.value(1).toString();
        t.tipo = q.value(2).toInt();
        t.posicao = q.value(3).toInt();
        t.valor = q.value(4).toDouble();
        t.exibido = !q.value(8).isNull();
        t.texto = q.value(5).toString();
        t.unidade = q.value(6).toString();
        t.alarme = Storage::toBool(q.value(7));
        out.push_back(std::move(t));
    }
    return out;
}

QByteArray leitura(Database &db, int noQdv, const QDateTime &quando, const std::vector<TagValue> &tags)
{
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT Bloco1UL, Bloco2UL FROM QDV WHERE NoQDV = ?"));
    q.addBindValue(noQdv);
    QString b1, b2;
    if (q.exec() && q.next()) {
        b1 = q.value(0).toString();
        b2 = q.value(1).toString();
    }
    QJsonArray lista;
    for (const TagValue &t : tags)
        lista.append(QJsonObject{{QStringLiteral("noTag"), t.noTag},
                                 {QStringLiteral("valor"), t.valor},
                                 {QStringLiteral("texto"), t.textoExibido()}});
    const QJsonObject o{{QStringLiteral("hora"), hora(quando)},
                        {QStringLiteral("variaveis"), b1},
                        {QStringLiteral("parametros"), b2},
                        {QStringLiteral("tags"), lista}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray tag(const TagValue &t, const QDateTime &quando)
{
    const QJsonObject o{{QStringLiteral("hora"), hora(quando)},
                        {QStringLiteral("valor"), t.valor},
                        {QStringLiteral("texto"), t.textoExibido()},
                        {QStringLiteral("unidade"), t.unidade.trimmed()},
                        {QStringLiteral("alarme"), t.alarme}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray info(Database &db, int noQdv)
{
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("SELECT \"Localização\", \"Estação\", Identificador FROM QDV WHERE NoQDV = ?"));
    q.addBindValue(noQdv);
    if (!q.exec() || !q.next())
        return {};
    QJsonArray lista;
    for (const TagValue &t : tags(db, noQdv))
        lista.append(QJsonObject{{QStringLiteral("noTag"), t.noTag},
                                 {QStringLiteral("titulo"), t.titulo},
                                 {QStringLiteral("tipo"), t.tipo},
                                 {QStringLiteral("posicao"), t.posicao},
                                 {QStringLiteral("unidade"), t.unidade.trimmed()}});
    const QJsonObject o{{QStringLiteral("noQdv"), noQdv},
                        {QStringLiteral("localizacao"), q.value(0).toString()},
                        {QStringLiteral("estacao"), q.value(1).toString()},
                        {QStringLiteral("identificador"), q.value(2).toString()},
                        {QStringLiteral("tags"), lista}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray estado(const ControllerStatus &status, int row, const QDateTime &agora)
{
    if (row < 0 || row >= int(status.controladores().size()))
        return {};
    const ControllerStatus::Controller &c = status.controladores()[size_t(row)];
    QJsonObject o{{QStringLiteral("noQdv"), c.noQdv},
                  {QStringLiteral("localizacao"), c.localizacao},
                  {QStringLiteral("dispositivo"), c.dispositivo},
                  {QStringLiteral("ultimaLeitura"), hora(c.ultimaLeitura)},
                  {QStringLiteral("idade"), c.ultimaLeitura.isValid()
                                                ? QJsonValue(double(c.ultimaLeitura.secsTo(agora)))
                                                : QJsonValue()},
                  {QStringLiteral("ultimaFalha"), c.ultimaFalha},
                  {QStringLiteral("horaFalha"), hora(c.horaFalha)},
                  {QStringLiteral("leituras24h"), status.leituras24h(c)},
                  {QStringLiteral("falhas24h"), status.falhas24h(c)},
                  {QStringLiteral("proximaLeitura"), hora(status.proximaLeitura(c))},
                  {QStringLiteral("ultimaChamada"), c.ultimaChamada}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray ocorrencia(const OccurrenceEvent &e)
{
    QString tipo;
    switch (e.kind) {
    case OccurrenceEvent::Kind::Alarme:
        tipo = QStringLiteral("alarme");
        break;
    case OccurrenceEvent::Kind::FimAlarme:
        tipo = QStringLiteral("fim");
        break;
    case OccurrenceEvent::Kind::Comando:
        tipo = QStringLiteral("comando");
        break;
    case OccurrenceEvent::Kind::Reconhecimento:
        tipo = QStringLiteral("reconhecimento");
        break;
    case OccurrenceEvent::Kind::Outra:
        tipo = QStringLiteral("outra");
        break;
    }
    const QJsonObject o{{QStringLiteral("hora"), hora(e.quando)},
                        {QStringLiteral("texto"), e.linha},
                        {QStringLiteral("cor"), e.cor},
                        {QStringLiteral("tipo"), tipo}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace MqttPayloads
