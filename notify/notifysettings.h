#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class StationSettings;

// What a notification is about; the recipients' "Eventos" name them.
enum class NoticeKind { Alarme, Fim, Comunicacao, Comando };

// The SMTP server that sends the mail ([Email] of "Veltrix.ini").
struct EmailSettings
{
    enum class Security { Tls, StartTls, Nenhuma };
    QString servidor;
    int porta = 587;
    Security seguranca = Security::StartTls;
    QString usuario;
    QString senha;
    QString remetente;
    QString arquivoCA; // a CA file; empty: the system's CA store

    bool configured() const { return !servidor.isEmpty() && !remetente.isEmpty(); }
    static QString securityName(Security s);
    static std::optional<Security> securityFromName(const QString &name);
    static int defaultPort(Security s);
};

// The GSM modem ([Sms]).
struct SmsSettings
{
    QString porta;
    int velocidade = 115200;
    QString pin;
    // The devices of the controllers' ports, filled in when sending (not
    // a setting): the modem never opens one of them.
    QStringList linhasControladores;
};

// One range of hours of a day on call, in minutes from midnight; the end
// is the last minute on call ("22:00-23:59" holds 23:59). An end before
// the start runs past midnight into the next day.
struct HourRange
{
    int de = 0;
    int ate = 0;
    bool operator==(const HourRange &) const = default;
};

// Hour ranges as written in the settings, "08:00-18:00;22:00-23:59" (blanks
// allowed, empty: none); nullopt when one is not a range.
std::optional<QList<HourRange>> parseHourRanges(const QString &text);
QString hourRangesText(const QList<HourRange> &ranges);

// A person who is notified ([DestinatarioN]).
struct Recipient
{
    QString nome;
    QString email;
    QString celular;
    QList<NoticeKind> eventos;
    // The controllers' Localização; empty: all ("*").
    QStringList controladores;
    // The hours on call per weekday, Monday first; nullopt: always on call.
    std::optional<std::array<QList<HourRange>, 7>> horario;

    bool wants(NoticeKind kind, const QString &localizacao) const;
    // On call at that time; holiday tells, for today and yesterday, whether
    // the day is to count as a Sunday.
    bool onCall(const QDateTime &when, bool holidayToday, bool holidayYesterday) const;
};

// The notification settings of a station, as read from "Veltrix.ini".
struct NotifySettings
{
    EmailSettings email;
    SmsSettings sms;
    int minutosSemLeitura = 30; // 0: communication loss is not notified
    bool comandos = false;
    bool feriadoComoFimDeSemana = false;
    bool noCliente = false;
    QList<Recipient> destinatarios;

    static inline const QString SecaoEmail = QStringLiteral("Email");
    static inline const QString SecaoSms = QStringLiteral("Sms");
    static inline const QString SecaoAvisos = QStringLiteral("Avisos");
    static inline const QString PrefixoDestinatario = QStringLiteral("Destinatario");
    static const QStringList Dias; // "Seg" ... "Dom"

    // Reads the settings. A recipient with a broken entry is left out, with
    // a line in problems naming it and the key.
    static NotifySettings load(const StationSettings &settings, QStringList *problems = nullptr);
    // Writes every section of these settings in one edit (the recipients'
    // sections replaced whole); false with *error when it could not be written.
    bool save(StationSettings &settings, QString *error = nullptr) const;
};

QString noticeKindName(NoticeKind kind);
std::optional<NoticeKind> noticeKindFromName(const QString &name);

// Checks of what is typed: an e-mail address (one, no display name) and a
// mobile number (digits, optionally a leading "+", 8 to 15 digits; blanks,
// dashes and brackets allowed).
bool validEmail(const QString &address);
// An SMTP server's name or address (letters, digits, dots and dashes).
bool validHost(const QString &name);
bool validMobile(const QString &number);
