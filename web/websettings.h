#pragma once

#include <QString>

class StationSettings;

// The browser view's settings, section [Web] of "Veltrix.ini": off by
// default, on the loopback address at port 8080; TLS with a certificate and
// a private key (PEM files). Token holds the hash of the API's bearer token
// (never the token itself).
struct WebSettings
{
    static inline const QString Secao = QStringLiteral("Web");

    bool Ativo = false;
    QString Endereco = QStringLiteral("127.0.0.1");
    int Porta = 8080;
    QString Certificado;
    QString ChavePrivada;
    QString Token;

    static WebSettings load(const StationSettings &settings);
    // Writes the section; false with the reason in *error.
    bool save(StationSettings &settings, QString *error = nullptr) const;

    // Whether the settings can be served: an address that is not loopback
    // needs both PEM files. The message for the operator, empty when fine.
    QString problema() const;
    bool tls() const { return !Certificado.isEmpty() && !ChavePrivada.isEmpty(); }
    // The address to open in a browser.
    QString url() const;
};
