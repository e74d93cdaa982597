#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

class Clock;

// The browser sessions: a random key per login (the cookie's value), valid
// for Duracao seconds; and the failed logins per address, which make an
// address wait Espera seconds after Tentativas failures in a row.
//
// With a file, the sessions outlive the program: it keeps only each key's
// hash, its user and its end (mode 0600), so a browser open while the
// program restarts carries on.
class WebSessions
{
public:
    static inline const QString Arquivo = QStringLiteral("Web.sessoes");

    static constexpr qint64 Duracao = 8 * 3600;
    static constexpr int Tentativas = 5;
    static constexpr qint64 Espera = 60;

    explicit WebSessions(Clock &clock, QString file = {});

    // A new session for user; its key.
    QByteArray abre(const QString &user);
    // The user of a live session; empty when the key is unknown or expired.
    QString usuario(const QByteArray &key);
    void fecha(const QByteArray &key);
    void fechaTodas();
    int abertas() const { return int(m_sessoes.size()); }

    // Whether address must still wait before trying again.
    bool bloqueado(const QString &address);
    // A failed login from address (true when it is now blocked); a good one
    // clears its count.
    bool falhou(const QString &address);
    void acertou(const QString &address);

    // A random key as hex text.
    static QByteArray chaveAleatoria();
    // The stored form of a bearer token, and whether a token matches it.
    static QString hashToken(const QByteArray &token);
    static bool confereToken(const QByteArray &token, const QString &stored);

private:
    void carrega();
    void grava() const;

    struct Sessao
    {
        QString usuario;
        QDateTime fim;
    };
    struct Falhas
    {
        int vezes = 0;
        QDateTime ate;
    };
    Clock &m_clock;
    QString m_arquivo;
    QHash<QString, Sessao> m_sessoes; // by the key's hash
    QHash<QString, Falhas> m_falhas;
};
