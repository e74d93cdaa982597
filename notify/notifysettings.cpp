#include "notify/notifysettings.h"

#include "core/stationsettings.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>

const QStringList NotifySettings::Dias = {QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"),
                                          QStringLiteral("Qui"), QStringLiteral("Sex"), QStringLiteral("Sab"),
                                          QStringLiteral("Dom")};

QString EmailSettings::securityName(Security s)
{
    switch (s) {
    case Security::Tls:
        return QStringLiteral("tls");
    case Security::StartTls:
        return QStringLiteral("starttls");
    case Security::Nenhuma:
        break;
    }
    return QStringLiteral("nenhuma");
}

std::optional<EmailSettings::Security> EmailSettings::securityFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("tls"))
        return Security::Tls;
    if (n == QLatin1String("starttls"))
        return Security::StartTls;
    if (n == QLatin1String("nenhuma"))
        return Security::Nenhuma;
    return std::nullopt;
}

int EmailSettings::defaultPort(Security s)
{
    switch (s) {
    case Security::Tls:
        return 465;
    case Security::StartTls:
        return 587;
    case Security::Nenhuma:
        break;
    }
    return 25;
}

QString noticeKindName(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Alarme:
        return QStringLiteral("alarme");
    case NoticeKind::Fim:
        return QStringLiteral("fim");
    case NoticeKind::Comunicacao:
        return QStringLiteral("comunicacao");
    case NoticeKind::Comando:
        break;
    }
    return QStringLiteral("comando");
}

std::optional<NoticeKind> noticeKindFromName(const QString &name)
{
    for (NoticeKind k : {NoticeKind::Alarme, NoticeKind::Fim, NoticeKind::Comunicacao, NoticeKind::Comando})
        if (noticeKindName(k) == name.trimmed().toLower())
            return k;
    return std::nullopt;
}

namespace {

std::optional<int> minutes(const QString &hhmm)
{
    static const QRegularExpression re(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
    const QRegularExpressionMatch m = re.match(hhmm.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

QString hhmm(int minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool inRange(const HourRange &r, int m, bool sameDay)
{
    if (r.de <= r.ate)
        return sameDay && m >= r.de && m <= r.ate;
    // Past midnight: the start's day from the start on, the next day up to the end.
    return sameDay ? m >= r.de : m <= r.ate;
}

// The unquoted values of an INI file as written on their lines, by
// "Section/Key". QSettings takes an unquoted ";" as the start of a comment,
// so a hand-written "Seg=08:00-18:00;22:00-23:59" reaches it cut after the
// first range; the caller looks at the whole line.
QHash<QString, QString> unquotedLines(const QString &path)
{
    QHash<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QString secao;
    for (const QString &linha : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString t = linha.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            secao = t.mid(1, t.size() - 2).trimmed();
            continue;
        }
        const qsizetype igual = t.indexOf(QLatin1Char('='));
        if (igual <= 0 || t.startsWith(QLatin1Char(';')))
            continue;
        const QString valor = t.mid(igual + 1).trimmed();
        if (!valor.startsWith(QLatin1Char('"')))
            out.insert(secao + QLatin1Char('/') + t.left(igual).trimmed(), valor);
    }
    return out;
}

} // namespace

std::optional<QList<HourRange>> parseHourRanges(const QString &text)
{
    QList<HourRange> out;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() != 2)
            return std::nullopt;
        const std::optional<int> de = minutes(ends[0]);
        const std::optional<int> ate = minutes(ends[1]);
        if (!de || !ate)
            return std::nullopt;
        out << HourRange{*de, *ate};
    }
    return out;
}

QString hourRangesText(const QList<HourRange> &ranges)
{
    QStringList parts;
    for (const HourRange &r : ranges)
        parts << hhmm(r.de) + QLatin1Char('-') + hhmm(r.ate);
    return parts.join(QLatin1Char(';'));
}

bool Recipient::wants(NoticeKind kind, const QString &localizacao) const
{
    if (!eventos.contains(kind))
        return false;
    if (controladores.isEmpty())
        return true;
    for (const QString &c : controladores)
        if (c.trimmed().compare(localizacao.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool Recipient::onCall(const QDateTime &when, bool holidayToday, bool holidayYesterday) const
{
    if (!horario)
        return true;
    const int m = when.time().hour() * 60 + when.time().minute();
    // Monday is 0, Sunday 6; a holiday counted as a weekend day takes Sunday's hours.
    const int today = holidayToday ? 6 : when.date().dayOfWeek() - 1;
    const int yesterday = holidayYesterday ? 6 : when.date().addDays(-1).dayOfWeek() - 1;
    for (const HourRange &r : (*horario)[size_t(today)])
        if (inRange(r, m, true))
            return true;
    for (const HourRange &r : (*horario)[size_t(yesterday)])
        if (inRange(r, m, false))
            return true;
    return false;
}

NotifySettings NotifySettings::load(const StationSettings &s, QStringList *problems)
{
    NotifySettings n;
    EmailSettings &e = n.email;
    e.servidor = s.text(SecaoEmail, QStringLiteral("Servidor")).trimmed();
    if (const auto sec = EmailSettings::securityFromName(s.text(SecaoEmail, QStringLiteral("Seguranca"), QStringLiteral("starttls"))))
        e.seguranca = *sec;
    else if (problems)
        *problems << QStringLiteral("[Email] Seguranca: \"%1\" não é tls, starttls nem nenhuma")
                         .arg(s.text(SecaoEmail, QStringLiteral("Seguranca")));
    e.porta = s.number(SecaoEmail, QStringLiteral("Porta"), EmailSettings::defaultPort(e.seguranca));
    e.usuario = s.text(SecaoEmail, QStringLiteral("Usuario"));
    e.senha = s.text(SecaoEmail, QStringLiteral("Senha"));
    e.remetente = s.text(SecaoEmail, QStringLiteral("Remetente")).trimmed();
    e.arquivoCA = s.text(SecaoEmail, QStringLiteral("ArquivoCA")).trimmed();
    // The server's name goes into the URL and the sender into the mail's
    // envelope and headers: a broken one leaves e-mail unconfigured.
    if (!e.servidor.isEmpty() && !validHost(e.servidor)) {
        if (problems)
            *problems << QStringLiteral("[Email] Servidor: \"%1\" não é um nome de servidor").arg(e.servidor);
        e.servidor.clear();
    }
    if (!e.remetente.isEmpty() && !validEmail(e.remetente)) {
        if (problems)
            *problems << QStringLiteral("[Email] Remetente: endereço inválido");
        e.remetente.clear();
    }

    n.sms.porta = s.text(SecaoSms, QStringLiteral("Porta")).trimmed();
    n.sms.velocidade = s.number(SecaoSms, QStringLiteral("Velocidade"), 115200);
    n.sms.pin = s.text(SecaoSms, QStringLiteral("Pin")).trimmed();

    n.minutosSemLeitura = std::max(0, s.number(SecaoAvisos, QStringLiteral("MinutosSemLeitura"), 30));
    n.comandos = s.flag(SecaoAvisos, QStringLiteral("Comandos"), false);
    n.feriadoComoFimDeSemana = s.flag(SecaoAvisos, QStringLiteral("FeriadoComoFimDeSemana"), false);
    n.noCliente = s.flag(SecaoAvisos, QStringLiteral("NoCliente"), false);

    // [Destinatario1], [Destinatario2], ... in number order.
    QList<std::pair<int, QString>> secoes;
    static const QRegularExpression re(QStringLiteral("^Destinatario(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &sec : s.sections()) {
        const QRegularExpressionMatch m = re.match(sec);
        if (m.hasMatch())
            secoes << std::pair{m.captured(1).toInt(), sec};
    }
    std::sort(secoes.begin(), secoes.end());
    const QHash<QString, QString> linhas = secoes.isEmpty() ? QHash<QString, QString>() : unquotedLines(s.path());
    for (const auto &[numero, sec] : secoes) {
        Recipient r;
        const auto problema = [&](const QString &key, const QString &why) {
            if (problems)
                *problems << QStringLiteral("[%1] %2: %3").arg(sec, key, why);
        };
        r.nome = s.text(sec, QStringLiteral("Nome")).trimmed();
        if (r.nome.isEmpty())
            r.nome = sec;
        r.email = s.text(sec, QStringLiteral("Email")).trimmed();
        r.celular = s.text(sec, QStringLiteral("Celular")).trimmed();
        bool bom = true;
        if (!r.email.isEmpty() && !validEmail(r.email)) {
            problema(QStringLiteral("Email"), QStringLiteral("endereço inválido"));
            bom = false;
        }
        if (!r.celular.isEmpty() && !validMobile(r.celular)) {
            problema(QStringLiteral("Celular"), QStringLiteral("número inválido"));
            bom = false;
        }
        const QVariant ev = s.value(sec, QStringLiteral("Eventos"));
        const QStringList nomes = ev.typeId() == QMetaType::QStringList ? ev.toStringList()
                                                                         : ev.toString().split(QLatin1Char(','));
        for (const QString &nome : nomes) {
            if (nome.trimmed().isEmpty())
                continue;
            if (const auto k = noticeKindFromName(nome)) {
                if (!r.eventos.contains(*k))
                    r.eventos << *k;
            } else {
                problema(QStringLiteral("Eventos"), QStringLiteral("\"%1\" não é alarme, fim, comunicacao nem comando").arg(nome.trimmed()));
                bom = false;
            }
        }
        const QString ctl = s.text(sec, QStringLiteral("Controladores"), QStringLiteral("*")).trimmed();
        if (!ctl.isEmpty() && ctl != QLatin1String("*"))
            for (const QString &c : ctl.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!c.trimmed().isEmpty())
                    r.controladores << c.trimmed();
        bool algum = false;
        std::array<QList<HourRange>, 7> horario;
        for (int d = 0; d < 7; ++d) {
            const QVariant v = s.value(sec, Dias[d]);
            if (!v.isValid())
                continue;
            algum = true;
            QString texto = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
            // Ranges after an unquoted ";" are ranges, not a comment, when
            // every part of the line is one.
            const QString linha = linhas.value(sec + QLatin1Char('/') + Dias[d]);
            if (linha.contains(QLatin1Char(';')) && parseHourRanges(linha))
                texto = linha;
            if (const auto faixas = parseHourRanges(texto)) {
                horario[size_t(d)] = *faixas;
            } else {
                problema(Dias[d], QStringLiteral("\"%1\" não é uma lista de faixas de horas (08:00-18:00;22:00-23:59)").arg(texto));
                bom = false;
            }
        }
        if (algum)
            r.horario = horario;
        if (bom)
            n.destinatarios << r;
    }
    return n;
}

bool NotifySettings::save(StationSettings &settings, QString *error) const
{
    return settings.write(
        [this](QSettings &q) {
            q.beginGroup(SecaoEmail);
            q.remove(QString());
            q.setValue(QStringLiteral("Servidor"), email.servidor);
            q.setValue(QStringLiteral("Porta"), email.porta);
            q.setValue(QStringLiteral("Seguranca"), EmailSettings::securityName(email.seguranca));
            q.setValue(QStringLiteral("Usuario"), email.usuario);
            q.setValue(QStringLiteral("Senha"), email.senha);
            q.setValue(QStringLiteral("Remetente"), email.remetente);
            q.setValue(QStringLiteral("ArquivoCA"), email.arquivoCA);
            q.endGroup();
            q.beginGroup(SecaoSms);
            q.setValue(QStringLiteral("Porta"), sms.porta);
            q.setValue(QStringLiteral("Velocidade"), sms.velocidade);
            q.setValue(QStringLiteral("Pin"), sms.pin);
            q.endGroup();
            q.beginGroup(SecaoAvisos);
            q.setValue(QStringLiteral("MinutosSemLeitura"), minutosSemLeitura);
            q.setValue(QStringLiteral("Comandos"), comandos);
            q.setValue(QStringLiteral("FeriadoComoFimDeSemana"), feriadoComoFimDeSemana);
            q.endGroup();
            static const QRegularExpression re(QStringLiteral("^Destinatario\\d+$"), QRegularExpression::CaseInsensitiveOption);
            for (const QString &g : q.childGroups())
                if (re.match(g).hasMatch())
                    q.remove(g);
            for (qsizetype i = 0; i < destinatarios.size(); ++i) {
                const Recipient &r = destinatarios[i];
                q.beginGroup(PrefixoDestinatario + QString::number(i + 1));
                q.setValue(QStringLiteral("Nome"), r.nome);
                q.setValue(QStringLiteral("Email"), r.email);
                q.setValue(QStringLiteral("Celular"), r.celular);
                QStringList ev;
                for (NoticeKind k : r.eventos)
                    ev << noticeKindName(k);
                // One text, so QSettings writes it as typed, commas and all.
                q.setValue(QStringLiteral("Eventos"), QVariant(ev.join(QLatin1Char(','))).toString());
                q.setValue(QStringLiteral("Controladores"),
                           r.controladores.isEmpty() ? QStringLiteral("*") : r.controladores.join(QLatin1Char(';')));
                if (r.horario)
                    for (int d = 0; d < 7; ++d)
                        q.setValue(Dias[d], hourRangesText((*r.horario)[size_t(d)]));
                q.endGroup();
            }
        },
        error);
}

bool validEmail(const QString &address)
{
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    return address.size() <= 254 && re.match(address.trimmed()).hasMatch();
}

bool validHost(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    return re.match(name).hasMatch();
}

bool validMobile(const QString &number)
{
    static const QRegularExpression re(QStringLiteral("^\\+?[0-9 ()-]+$"));
    const QString t = number.trimmed();
    if (!re.match(t).hasMatch())
        return false;
    int digits = 0;
    for (QChar c : t)
        digits += c.isDigit() ? 1 : 0;
    return digits >= 8 && digits <= 15;
}
