#include "notify/notifyworker.h"

#include "core/database.h"
#include "notify/notice.h"
#include "notify/smsmodem.h"
#include "notify/smtpsender.h"
#include "link/serialportqt.h"

#include <QFile>
#include <QSqlQuery>

static void initNotifySchema() { Q_INIT_RESOURCE(avisos); }

namespace {

QString stamp(const QDateTime &t) { return t.toString(QString::fromLatin1(Storage::DateTimeFormat)); }

QString schema()
{
    initNotifySchema();
    QFile f(QStringLiteral(":/notify/avisos.sql"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

NotifyWorker::NotifyWorker(const QString &databasePath, const QString &stationFolder,
                           std::function<std::unique_ptr<SerialPort>()> ports, QObject *parent)
    : QObject(parent), m_path(databasePath), m_pasta(stationFolder), m_ports(std::move(ports))
{
    if (!m_ports)
        m_ports = []() -> std::unique_ptr<SerialPort> { return std::make_unique<SerialPortQt>(); };
    qRegisterMetaType<NotifyAttempt>();
}

NotifyWorker::~NotifyWorker() = default;

int NotifyWorker::waitAfter(int failures)
{
    qint64 s = PrimeiraEsperaS;
    for (int i = 1; i < failures && s < MaiorEsperaS; ++i)
        s *= 2;
    return int(std::min<qint64>(s, MaiorEsperaS));
}

SmtpSender &NotifyWorker::sender()
{
    if (!m_sender) {
        m_sender = std::make_unique<SmtpSender>();
        m_sender->setStop(&m_stop);
    }
    m_sender->setSilenceSeconds(m_silencio);
    return *m_sender;
}

void NotifyWorker::open()
{
    m_db = std::make_unique<Database>();
    m_db->setBusyTimeout(Database::LongBusyTimeout);
    if (!m_db->open(m_path, true) || !m_db->execScript(schema())) {
        Q_EMIT queueFailed(QStringLiteral("Não foi possível abrir a fila de avisos \"Avisos.db\": ") + m_db->lastError());
        m_db.reset();
        return;
    }
    // What was sent or given up is kept a month, for whoever looks into the file.
    m_db->exec(QStringLiteral("DELETE FROM Fila WHERE Estado <> 0 AND Criado < ?"),
               {QDateTime::currentDateTime().addDays(-30).toString(QString::fromLatin1(Storage::DateTimeFormat))});
}

void NotifyWorker::enqueue(const QList<QueuedMessage> &messages, const QDateTime &now)
{
    if (!m_db)
        return;
    for (const QueuedMessage &m : messages) {
        // The Message-ID is fixed with the row: a mail sent again after a
        // crash is known as the same one.
        if (!m_db->exec(QStringLiteral("INSERT INTO Fila (Criado, Destinatario, Canal, Endereco, Localizacao, Assunto, "
                                       "Corpo, MessageId, Proxima) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {stamp(now), m.destinatario, m.canal, m.endereco, m.localizacao, m.assunto, m.corpo,
                         newMessageId(m.endereco), stamp(now)}))
            Q_EMIT queueFailed(QStringLiteral("Aviso não guardado na fila: ") + m_db->lastError());
    }
}

SmsModem &NotifyWorker::modem()
{
    if (!m_sms) {
        m_sms = std::make_unique<SmsModem>(m_ports);
        m_sms->setStop(&m_stop);
    }
    return *m_sms;
}

void NotifyWorker::testSms(const SmsSettings &modem, const QString &number, const QString &text)
{
    if ((m_smsTest && !m_smsTest->isReady()) || (m_round && !m_round->isReady())) {
        // One exchange with the modem at a time.
        Q_EMIT tested(false, QStringLiteral("o modem está ocupado; tente de novo"));
        return;
    }
    m_smsTest.emplace(smsTest(modem, number, text));
}

QCoro::Task<> NotifyWorker::smsTest(SmsSettings settings, QString number, QString text)
{
    const SmsModem::Outcome o = co_await modem().send(settings, m_pasta, number, text);
    Q_EMIT tested(o.aceito, o.motivo);
}

int NotifyWorker::pending()
{
    QSqlQuery q(m_db->connection());
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM Fila WHERE Estado = 0")) && q.next())
        return q.value(0).toInt();
    return 0;
}

void NotifyWorker::process(const QDateTime &now, const EmailSettings &server, const SmsSettings &modem)
{
    if (m_round && !m_round->isReady())
        return; // the round in progress reports when it ends
    m_round.emplace(round(now, server, modem));
}

QCoro::Task<> NotifyWorker::round(QDateTime now, EmailSettings server, SmsSettings modem)
{
    if (!m_db) {
        Q_EMIT processed(0);
        co_return;
    }
    struct Row
    {
        qint64 id;
        QDateTime criado;
        QString destinatario, canal, endereco, localizacao, assunto, corpo, messageId;
        int tentativas;
    };
    QList<Row> due;
    {
        QSqlQuery q(m_db->connection());
        q.prepare(QStringLiteral("SELECT Id, Criado, Destinatario, Canal, Endereco, Localizacao, Assunto, Corpo, "
                                 "MessageId, Tentativas FROM Fila WHERE Estado = 0 AND Proxima <= ? ORDER BY Id"));
        q.addBindValue(stamp(now));
        if (q.exec())
            while (q.next())
                due << Row{q.value(0).toLongLong(), Storage::toDateTime(q.value(1)), q.value(2).toString(),
                           q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                           q.value(6).toString(), q.value(7).toString(), q.value(8).toString(), q.value(9).toInt()};
    }
    for (const Row &r : due) {
        if (m_stop)
            break;
        NotifyAttempt a;
        a.id = r.id;
        a.destinatario = r.destinatario;
        a.canal = r.canal;
        a.localizacao = r.localizacao;
        a.assunto = r.assunto;
        SmtpSender::Outcome o;
        if (r.canal == QLatin1String("sms")) {
            const SmsModem::Outcome s = co_await this->modem().send(modem, m_pasta, r.endereco, r.corpo);
            o.aceito = s.aceito;
            o.definitivo = s.definitivo;
            o.motivo = s.motivo;
        } else if (r.canal != QLatin1String("email")) {
            o.motivo = QStringLiteral("canal desconhecido");
            o.definitivo = true;
        } else if (!server.configured()) {
            o.motivo = QStringLiteral("servidor de e-mail não configurado");
        } else {
            o = sender().send(server, r.endereco,
                              mailMessage(server.remetente, r.endereco, r.assunto, r.corpo, r.criado, r.messageId));
        }
        if (m_stop && !o.aceito)
            break; // stopped: the row waits for the next run as it was
        const int tentativas = r.tentativas + 1;
        int estado = 0;
        QDateTime proxima = now;
        if (o.aceito) {
            estado = 1;
            a.resultado = NotifyAttempt::Result::Enviado;
        } else if (o.definitivo) {
            estado = 3;
            a.resultado = NotifyAttempt::Result::Recusado;
        } else if (r.criado.secsTo(now) + waitAfter(tentativas) > DesisteS) {
            estado = 2;
            a.resultado = NotifyAttempt::Result::Desistido;
        } else {
            a.resultado = NotifyAttempt::Result::NovaTentativa;
            a.esperaS = waitAfter(tentativas);
            proxima = now.addSecs(a.esperaS);
        }
        a.motivo = o.motivo;
        if (!m_db->exec(QStringLiteral("UPDATE Fila SET Estado = ?, Tentativas = ?, Proxima = ?, Motivo = ? WHERE Id = ?"),
                        {estado, tentativas, stamp(proxima), o.motivo, r.id}))
            Q_EMIT queueFailed(QStringLiteral("Fila de avisos não atualizada: ") + m_db->lastError());
        Q_EMIT attempted(a);
    }
    Q_EMIT processed(pending());
}

void NotifyWorker::test(const EmailSettings &server, const QString &to, const QString &subject, const QString &body,
                        const QDateTime &now)
{
    if (!server.configured()) {
        Q_EMIT tested(false, QStringLiteral("servidor de e-mail não configurado"));
        return;
    }
    const SmtpSender::Outcome o =
        sender().send(server, to, mailMessage(server.remetente, to, subject, body, now, newMessageId(to)));
    Q_EMIT tested(o.aceito, o.motivo);
}
