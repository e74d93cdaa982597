#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

class ControllerStatus;
class Database;
struct OccurrenceEvent;

// The JSON bodies of the published messages (UTF-8, times in ISO 8601 with
// the station's offset), read from the configuration database with bound
// queries.
namespace MqttPayloads {

QString hora(const QDateTime &t);

// A tag of a controller as its last reading left it.
struct TagValue
{
    int noTag = 0;
    QString titulo;
    int tipo = 0;    // TipoQDV.Tipo: 0 variable block, 1 parameter block
    int posicao = 0; // TipoQDV.PBloco
    double valor = 0; // TipoQDV.UL
    // The first display item showing the tag: its text, unit and alarm.
    bool exibido = false;
    QString texto;
    QString unidade;
    bool alarme = false;

    // The display text with its unit, or the plain number when no item shows it.
    QString textoExibido() const;
};
std::vector<TagValue> tags(Database &db, int noQdv);

// <base>/controladores/<NoQDV>/leitura: the stored blocks and every tag.
QByteArray leitura(Database &db, int noQdv, const QDateTime &quando, const std::vector<TagValue> &tags);
// <base>/controladores/<NoQDV>/tags/<NoTag>
QByteArray tag(const TagValue &t, const QDateTime &quando);
// <base>/controladores/<NoQDV>/info; empty when the controller is not registered.
QByteArray info(Database &db, int noQdv);
// <base>/controladores/<NoQDV>/estado: the row of the status window
// (times as ISO 8601, the age in seconds as of now); empty for a row not known.
QByteArray estado(const ControllerStatus &status, int row, const QDateTime &agora);
// <base>/ocorrencias
QByteArray ocorrencia(const OccurrenceEvent &e);

} // namespace MqttPayloads
