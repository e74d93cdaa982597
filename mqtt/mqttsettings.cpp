#include "mqtt/mqttsettings.h"

#include "core/stationsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QVariantMap>

namespace {

QString semBarra(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

} // namespace

QString MqttSettings::defaultClientId(const QString &stationFolder)
{
    const QString pasta = QDir(stationFolder).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(pasta.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return QStringLiteral("veltrix-") + QSysInfo::machineHostName() + QLatin1Char('-') + QString::fromLatin1(hash);
}

QString MqttSettings::defaultTopicBase(const QString &stationFolder)
{
    QString nome = QFileInfo(QDir(stationFolder).absolutePath()).fileName();
    for (QChar &c : nome) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok)
            c = QLatin1Char('_');
    }
    return QStringLiteral("veltrix/") + nome;
}

MqttSettings MqttSettings::read(const QString &stationFolder)
{
    const StationSettings ini(stationFolder);
    MqttSettings s;
    s.ativo = ini.flag(Section, QStringLiteral("Ativo"), false);
    s.servidor = ini.text(Section, QStringLiteral("Servidor")).trimmed();
    s.tls = ini.flag(Section, QStringLiteral("TLS"), false);
    s.porta = ini.number(Section, QStringLiteral("Porta"), defaultPort(s.tls));
    s.arquivoCA = ini.text(Section, QStringLiteral("ArquivoCA"));
    s.certificadoCliente = ini.text(Section, QStringLiteral("CertificadoCliente"));
    s.chaveCliente = ini.text(Section, QStringLiteral("ChaveCliente"));
    s.usuario = ini.text(Section, QStringLiteral("Usuario"));
    s.senha = ini.text(Section, QStringLiteral("Senha"));
    s.clienteId = ini.text(Section, QStringLiteral("ClienteId")).trimmed();
    if (s.clienteId.isEmpty())
        s.clienteId = defaultClientId(stationFolder);
    s.topicoBase = semBarra(ini.text(Section, QStringLiteral("TopicoBase")).trimmed());
    // Wildcards are no topic a client may publish on.
    if (s.topicoBase.isEmpty() || s.topicoBase.contains(QLatin1Char('+')) || s.topicoBase.contains(QLatin1Char('#')))
        s.topicoBase = defaultTopicBase(stationFolder);
    s.qos = ini.number(Section, QStringLiteral("QoS"), 1);
    if (s.qos < 0 || s.qos > 2)
        s.qos = 1;
    s.limiteFila = ini.number(Section, QStringLiteral("LimiteFila"), 100000);
    if (s.limiteFila < 1)
        s.limiteFila = 100000;
    s.noCliente = ini.flag(Section, QStringLiteral("NoCliente"), false);
    return s;
}

bool MqttSettings::write(const QString &stationFolder, QString *error) const
{
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    const QVariantMap values{
        {QStringLiteral("Ativo"), flag(ativo)},
        {QStringLiteral("Servidor"), servidor},
        {QStringLiteral("Porta"), porta},
        {QStringLiteral("TLS"), flag(tls)},
        {QStringLiteral("ArquivoCA"), arquivoCA},
        {QStringLiteral("CertificadoCliente"), certificadoCliente},
        {QStringLiteral("ChaveCliente"), chaveCliente},
        {QStringLiteral("Usuario"), usuario},
        {QStringLiteral("Senha"), senha},
        {QStringLiteral("ClienteId"), clienteId},
        {QStringLiteral("TopicoBase"), topicoBase},
        {QStringLiteral("QoS"), qos},
        {QStringLiteral("LimiteFila"), limiteFila},
        {QStringLiteral("NoCliente"), flag(noCliente)},
    };
    StationSettings ini(stationFolder);
    return ini.setValues(Section, values, error);
}
