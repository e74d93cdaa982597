#include "notify/notice.h"

#include "screen/occurrences.h"

#include <QLocale>
#include <QUuid>

namespace {

QString corpo(const QString &linha, const QDateTime &quando, const QString &localizacao, const NoticeContext &c)
{
    QStringList l;
    l << linha << QString() << QStringLiteral("Data: ") + quando.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
      << QStringLiteral("Controlador: ") + localizacao << QStringLiteral("Telefone: ") + c.fone
      << QStringLiteral("Estação: ") + c.estacao;
    return l.join(QLatin1Char('\n'));
}

} // namespace

Notice noticeFor(const OccurrenceEvent &e, const NoticeContext &c)
{
    Notice n;
    n.noQdv = e.noQdv;
    n.localizacao = e.localizacao;
    n.quando = e.quando;
    switch (e.kind) {
    case OccurrenceEvent::Kind::Alarme:
    case OccurrenceEvent::Kind::FimAlarme:
        n.kind = e.kind == OccurrenceEvent::Kind::Alarme ? NoticeKind::Alarme : NoticeKind::Fim;
        n.item = QStringLiteral("%1/%2/%3").arg(e.noQdv).arg(e.noTag).arg(e.noObjeto);
        n.assunto = (n.kind == NoticeKind::Alarme ? QStringLiteral("ALARME: ") : QStringLiteral("FIM DE ALARME: ")) +
                    e.localizacao + QStringLiteral(" - ") + e.tituloTag + QStringLiteral(": ") + e.condicao +
                    QStringLiteral(" (") + e.valorTexto + QStringLiteral(")");
        break;
    default:
        n.kind = NoticeKind::Comando;
        n.item = QStringLiteral("comando");
        n.assunto = QStringLiteral("COMANDO: ") + e.linha.trimmed();
        break;
    }
    n.corpo = corpo(e.linha, e.quando, e.localizacao, c);
    return n;
}

Notice communicationLost(int noQdv, const QString &localizacao, const QDateTime &desde, const QDateTime &agora,
                         const NoticeContext &c)
{
    Notice n;
    n.kind = NoticeKind::Comunicacao;
    n.noQdv = noQdv;
    n.localizacao = localizacao;
    n.item = QStringLiteral("qdv/%1").arg(noQdv);
    n.quando = agora;
    n.assunto = QStringLiteral("FALHA DE COMUNICAÇÃO: ") + localizacao + QStringLiteral(" - sem leitura desde ") +
                desde.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    n.corpo = corpo(n.assunto, agora, localizacao, c);
    return n;
}

Notice communicationRestored(int noQdv, const QString &localizacao, const QDateTime &agora, const NoticeContext &c)
{
    Notice n;
    n.kind = NoticeKind::Comunicacao;
    n.noQdv = noQdv;
    n.localizacao = localizacao;
    n.item = QStringLiteral("qdv/%1").arg(noQdv);
    n.quando = agora;
    n.assunto = QStringLiteral("COMUNICAÇÃO RESTABELECIDA: ") + localizacao;
    n.corpo = corpo(n.assunto, agora, localizacao, c);
    return n;
}

Notice summaryOf(const QList<Notice> &held, const QDateTime &agora, const QString &estacao)
{
    Notice n;
    n.kind = held.isEmpty() ? NoticeKind::Alarme : held.first().kind;
    n.quando = agora;
    n.item = QStringLiteral("resumo");
    const QString quantas = held.size() == 1 ? QStringLiteral("1 nova ocorrência")
                                             : QStringLiteral("%1 novas ocorrências").arg(held.size());
    n.assunto = quantas + QStringLiteral(" - ") + estacao;
    QStringList l;
    for (const Notice &h : held)
        l << h.quando.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(" ") + h.assunto;
    l << QString() << QStringLiteral("Estação: ") + estacao;
    n.corpo = l.join(QLatin1Char('\n'));
    return n;
}

QByteArray encodedHeader(const QString &text)
{
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            plain = false;
    if (plain)
        return text.toLatin1();
    // Whole characters per word: 45 bytes of UTF-8 give 60 of base64, and
    // "=?UTF-8?B?" "?=" make 72.
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray ch = text.mid(i, len).toUtf8();
        if (chunk.size() + ch.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += ch;
        i += len;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QString newMessageId(const QString &from)
{
    QString domain = from.section(QLatin1Char('@'), 1).trimmed();
    if (domain.isEmpty())
        domain = QStringLiteral("veltrix.localdomain");
    return QLatin1Char('<') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + domain +
           QLatin1Char('>');
}

QByteArray mailMessage(const QString &from, const QString &to, const QString &subject, const QString &body,
                       const QDateTime &date, const QString &messageId)
{
    const QLocale c = QLocale::c();
    const int offset = date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    QByteArray m;
    m += "Date: " + c.toString(date, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toLatin1() + zone.toLatin1() + "\r\n";
    m += "From: <" + from.toUtf8() + ">\r\n";
    m += "To: <" + to.toUtf8() + ">\r\n";
    m += "Subject: " + encodedHeader(subject) + "\r\n";
    m += "Message-ID: " + messageId.toLatin1() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    QString texto = body;
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray b64 = texto.toUtf8().toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76)
        m += b64.mid(i, 76) + "\r\n";
    return m;
}
