#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

class Clock;
class ControllerStatus;
class Database;

// What the browser view reads from the station, as JSON: every read is a
// select with bound values on the configuration database (the program's
// own connection) or on the history database opened for the read. Nothing
// is written.
class StationData
{
public:
    // An answer: the HTTP status and the JSON body; errors carry
    // {"erro": message in Portuguese}.
    struct Resposta
    {
        int status = 200;
        QJsonValue corpo;
    };

    StationData(Database &config, QString stationFolder, Clock &clock, ControllerStatus *status,
                QString version);

    Resposta estacao() const;
    Resposta controladores() const;
    Resposta paginas() const;
    Resposta pagina(int noPag) const;
    Resposta ocorrencias(const QUrlQuery &query) const;
    Resposta leituras(int noQdv, const QUrlQuery &query) const;
    Resposta historico(int noQdv, const QUrlQuery &query) const;

    // One status row of a controller (as the status window shows it).
    QJsonObject linhaStatus(int row) const;

    // The pictures a page refers to, as PNG; empty when there is none.
    // Each is found by its stored name inside the station folder only.
    QByteArray figuraPagina(int noPag) const;
    QByteArray figuraComando(int noObjeto) const;
    QByteArray quadroAnimacao(int bmp, int quadro) const;

    // A time as ISO 8601 with the station's offset.
    static QString iso(const QDateTime &t);
    static Resposta erro(int status, const QString &mensagem);
    // The pixels of a stored twips position (15 twips a pixel).
    static int px(double twips);
    // The colours of an occurrence code: background and text, as CSS.
    static QJsonObject coresOcorrencia(int cor);

private:
    bool existeControlador(int noQdv) const;
    QString historyPath() const;
    QByteArray png(const QString &storedName) const;

    Database &m_config;
    QString m_pasta;
    Clock &m_clock;
    ControllerStatus *m_status;
    QString m_versao;
};
