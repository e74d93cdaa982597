#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// "Web.log" of the station folder: one line per login, failed login and
// logout (date, time, address, user, outcome), newest first, at most
// Linhas lines. Never a password.
class WebLog
{
public:
    static inline const QString Arquivo = QStringLiteral("Web.log");
    static constexpr int Linhas = 999;

    explicit WebLog(const QString &stationFolder);

    // false when the file could not be written.
    bool registra(const QDateTime &when, const QString &address, const QString &user, const QString &outcome);
    QStringList linhas() const;
    QString path() const { return m_path; }

private:
    QString m_pasta;
    QString m_path;
};
