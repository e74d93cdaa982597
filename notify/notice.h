#pragma once

#include "notify/notifysettings.h"

#include <QDateTime>
#include <QString>

struct OccurrenceEvent;

// One notification before it is addressed: what it is about and its texts.
// The subject is also the first line of an SMS.
struct Notice
{
    NoticeKind kind = NoticeKind::Alarme;
    int noQdv = 0;
    QString localizacao;
    // What the flood rules count by: the display item, or the controller.
    QString item;
    QString assunto;
    QString corpo;
    QDateTime quando;
};

// What the texts need besides the event: the controller's telephone and the
// station's name (the main window's caption).
struct NoticeContext
{
    QString fone;
    QString estacao;
};

// The notice of an alarm occurrence (Alarme or FimAlarme) or of a command.
Notice noticeFor(const OccurrenceEvent &event, const NoticeContext &context);
// The loss of a controller's communication: no good reading since desde.
Notice communicationLost(int noQdv, const QString &localizacao, const QDateTime &desde, const QDateTime &agora,
                         const NoticeContext &context);
Notice communicationRestored(int noQdv, const QString &localizacao, const QDateTime &agora, const NoticeContext &context);
// The summary of notices held back by the flood rules.
Notice summaryOf(const QList<Notice> &held, const QDateTime &agora, const QString &estacao);

// The whole mail as sent: the headers (Date, From, To, Subject in RFC 2047
// when not plain ASCII, Message-ID, MIME) and the UTF-8 body, lines ended by
// CR LF.
QByteArray mailMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                       const QDateTime &date, const QString &messageId);
// A subject as RFC 2047 encoded words (UTF-8, base64) when it is not plain
// printable ASCII; each word at most 75 characters, words on folded lines.
QByteArray encodedHeader(const QString &text);
// A new Message-ID, "<unique@domain>", the domain taken from the sender.
QString newMessageId(const QString &from);
