#include "web/websettings.h"

#include "core/stationsettings.h"

#include <QHostAddress>
#include <QUrl>

WebSettings WebSettings::load(const StationSettings &s)
{
    WebSettings w;
    w.Ativo = s.flag(Secao, QStringLiteral("Ativo"), w.Ativo);
    w.Endereco = s.text(Secao, QStringLiteral("Endereco"), w.Endereco).trimmed();
    w.Porta = s.number(Secao, QStringLiteral("Porta"), w.Porta);
    w.Certificado = s.text(Secao, QStringLiteral("Certificado"));
    w.ChavePrivada = s.text(Secao, QStringLiteral("ChavePrivada"));
    w.Token = s.text(Secao, QStringLiteral("Token"));
    return w;
}

bool WebSettings::save(StationSettings &s, QString *error) const
{
    QVariantMap v{{QStringLiteral("Ativo"), Ativo ? QStringLiteral("true") : QStringLiteral("false")},
                  {QStringLiteral("Endereco"), Endereco},
                  {QStringLiteral("Porta"), Porta},
                  {QStringLiteral("Certificado"), Certificado},
                  {QStringLiteral("ChavePrivada"), ChavePrivada}};
    if (!Token.isEmpty())
        v.insert(QStringLiteral("Token"), Token);
    return s.replaceSection(Secao, v, error);
}

QString WebSettings::problema() const
{
    QHostAddress a;
    if (!a.setAddress(Endereco))
        return QStringLiteral("O endereço \"%1\" (Endereco) não é um endereço IP.").arg(Endereco);
    if (Porta < 0 || Porta > 65535) // 0: any free port
        return QStringLiteral("A porta %1 (Porta) não está entre 1 e 65535.").arg(Porta);
    if (!a.isLoopback() && !tls())
        return QStringLiteral("Para atender no endereço %1 são necessários o certificado e a chave privada "
                              "(Certificado e ChavePrivada da seção [Web]).")
            .arg(Endereco);
    return {};
}

QString WebSettings::url() const
{
    QUrl u;
    u.setScheme(tls() ? QStringLiteral("https") : QStringLiteral("http"));
    u.setHost(Endereco);
    u.setPort(Porta);
    u.setPath(QStringLiteral("/"));
    return u.toString();
}
