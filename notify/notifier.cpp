#include "notify/notifier.h"

#include "core/stationsettings.h"
#include "screen/occurrences.h"
#include "link/serialport.h"
#include "script/calendar.h"

#include <QDir>

Notifier::Notifier(Clock &clock, const QString &stationFolder, QObject *parent)
    : Notifier(clock, stationFolder, {}, parent)
{
}

Notifier::Notifier(Clock &clock, const QString &stationFolder, std::function<std::unique_ptr<SerialPort>()> ports,
                   QObject *parent)
    : QObject(parent), m_clock(clock), m_pasta(stationFolder), m_log(stationFolder, ArquivoLog),
      m_worker(new NotifyWorker(QDir(stationFolder).filePath(ArquivoFila), stationFolder, std::move(ports)))
{
    m_thread.setObjectName(QStringLiteral("Avisos"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &NotifyWorker::attempted, this, &Notifier::attempted, Qt::QueuedConnection);
    connect(m_worker, &NotifyWorker::processed, this, [this](int pending) {
        m_busy = false;
        m_pending = pending;
        if (m_again) {
            m_again = false;
            kick();
        }
    }, Qt::QueuedConnection);
    connect(m_worker, &NotifyWorker::tested, this, &Notifier::tested, Qt::QueuedConnection);
    connect(m_worker, &NotifyWorker::queueFailed, this, &Notifier::aviso, Qt::QueuedConnection);
    m_thread.start();

    m_passo = m_clock.createTimer(this);
    connect(m_passo.get(), &Timer::timeout, this, [this]() {
        if (m_pending > 0)
            kick();
        checkLinks();
    });
    reload();
}

Notifier::~Notifier()
{
    m_worker->stop();
    m_thread.quit();
    m_thread.wait();
}

void Notifier::reload()
{
    StationSettings ini(m_pasta);
    QStringList problemas;
    m_settings = NotifySettings::load(ini, &problemas);
    const QString texto = problemas.join(QStringLiteral("; "));
    if (!texto.isEmpty() && texto != m_problemas) {
        // Told from the event loop: what reads it at start-up is connected by then.
        QMetaObject::invokeMethod(
            this, [this, texto]() { Q_EMIT aviso(QStringLiteral("Avisos: entrada ignorada em Veltrix.ini: ") + texto); },
            Qt::QueuedConnection);
    }
    m_problemas = texto;
    if (!m_settings.destinatarios.isEmpty() && !m_passo->isRunning()) {
        // The queue is opened once there is someone to notify; a restart
        // resumes what was waiting in it.
        QMetaObject::invokeMethod(m_worker, [w = m_worker]() { w->open(); }, Qt::QueuedConnection);
        m_pending = 1;
        m_passo->start(PassoMs);
        kick();
    }
}

QStringList Notifier::controllerLines() const
{
    QStringList out;
    if (m_portas)
        for (int n : m_portas())
            out << DispositivoPorta(NomePorta(n, m_pasta));
    return out;
}

bool Notifier::active() const
{
    if (m_settings.destinatarios.isEmpty())
        return false;
    return !(m_cliente && m_cliente()) || m_settings.noCliente;
}

Notifier::Controller Notifier::controller(int noQdv) const
{
    return m_controlador ? m_controlador(noQdv) : Controller{};
}

NoticeContext Notifier::context(const QString &fone) const { return NoticeContext{fone, m_estacao}; }

void Notifier::occurrence(const OccurrenceEvent &e)
{
    if (!active())
        return;
    switch (e.kind) {
    case OccurrenceEvent::Kind::Alarme:
    case OccurrenceEvent::Kind::FimAlarme:
        if (e.noQdv <= 0 && e.tituloTag.isEmpty())
            return; // not a display item's
        break;
    case OccurrenceEvent::Kind::Comando:
        if (!m_settings.comandos)
            return;
        break;
    default:
        return;
    }
    dispatch(noticeFor(e, context(controller(e.noQdv).fone)));
}

void Notifier::readingStored(int noQdv, const QDateTime &when)
{
    Link &l = m_links[noQdv];
    l.ultimaLeitura = when;
    l.falhando = false;
    if (l.perdida) {
        l.perdida = false;
        if (active()) {
            const Controller c = controller(noQdv);
            dispatch(communicationRestored(noQdv, c.localizacao, when, context(c.fone)));
        }
    }
}

void Notifier::failureReported(int noQdv, const QString &, const QDateTime &when)
{
    if (noQdv <= 0)
        return;
    Link &l = m_links[noQdv];
    if (!l.ultimaLeitura.isValid()) {
        const Controller c = controller(noQdv);
        l.ultimaLeitura = c.ultimaLeitura.isValid() ? c.ultimaLeitura : when;
    }
    l.falhando = true;
    checkLinks();
}

void Notifier::checkLinks()
{
    const int minutos = m_settings.minutosSemLeitura;
    if (minutos <= 0 || !active())
        return;
    const QDateTime agora = m_clock.now();
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        Link &l = it.value();
        if (!l.falhando || l.perdida || l.ultimaLeitura.secsTo(agora) < qint64(minutos) * 60)
            continue;
        l.perdida = true;
        const Controller c = controller(it.key());
        dispatch(communicationLost(it.key(), c.localizacao, l.ultimaLeitura, agora, context(c.fone)));
    }
}

bool Notifier::holiday(const QDate &date) const
{
    for (int n = 0; n < 36; ++n)
        if (DataFeriado(date.year(), n) == date)
            return true;
    return false;
}

void Notifier::dispatch(const Notice &notice)
{
    const QDateTime agora = m_clock.now();
    const bool feriadoHoje = m_settings.feriadoComoFimDeSemana && holiday(agora.date());
    const bool feriadoOntem = m_settings.feriadoComoFimDeSemana && holiday(agora.date().addDays(-1));
    for (int i = 0; i < m_settings.destinatarios.size(); ++i) {
        const Recipient &r = m_settings.destinatarios[i];
        const bool sms = !r.celular.isEmpty() && !m_settings.sms.porta.isEmpty();
        if ((r.email.isEmpty() && !sms) || !r.wants(notice.kind, notice.localizacao) ||
            !r.onCall(agora, feriadoHoje, feriadoOntem))
            continue;
        toRecipient(i, notice);
    }
}

void Notifier::toRecipient(int index, const Notice &notice)
{
    const QString key = QStringLiteral("%1|%2|%3").arg(index).arg(notice.item).arg(int(notice.kind));
    const QDateTime agora = m_clock.now();
    auto it = m_janelas.find(key);
    if (it != m_janelas.end()) {
        if (agora < it->fim) {
            it->held << notice;
            return;
        }
        // Its end came before its timer (the wall clock moved on): what it
        // held goes before this one.
        closeWindow(key, it->serie);
    }
    const quint64 serie = ++m_serie;
    m_janelas[key] = Window{agora.addSecs(JanelaMin * 60), {}, serie};
    m_clock.callAfter(JanelaMin * 60 * 1000, this, [this, key, serie]() { closeWindow(key, serie); });
    send(index, notice);
}

void Notifier::closeWindow(const QString &key, quint64 serie)
{
    const auto it = m_janelas.find(key);
    if (it == m_janelas.end() || it->serie != serie)
        return;
    const QList<Notice> held = it->held;
    m_janelas.erase(it);
    const int index = key.section(QLatin1Char('|'), 0, 0).toInt();
    if (!held.isEmpty() && index < m_settings.destinatarios.size())
        send(index, summaryOf(held, m_clock.now(), m_estacao));
}

void Notifier::send(int index, const Notice &notice)
{
    const QDateTime agora = m_clock.now();
    if (const auto old = m_horas.constFind(index); old != m_horas.cend() && agora >= old->fim)
        closeHour(index, old->serie); // over before its timer: its summary first
    Hour &h = m_horas[index];
    if (!h.fim.isValid() || agora >= h.fim) {
        const quint64 serie = ++m_serie;
        h = Hour{agora.addSecs(3600), 0, {}, serie};
        m_clock.callAfter(3600 * 1000, this, [this, index, serie]() { closeHour(index, serie); });
    }
    if (h.enviadas >= MaxPorHora) {
        h.held << notice;
        return;
    }
    ++h.enviadas;
    const Recipient &r = m_settings.destinatarios[index];
    QList<QueuedMessage> ms;
    QueuedMessage m;
    m.destinatario = r.nome;
    m.localizacao = notice.localizacao;
    m.assunto = notice.assunto;
    if (!r.email.isEmpty()) {
        m.endereco = r.email;
        m.corpo = notice.corpo;
        ms << m;
    }
    if (!r.celular.isEmpty() && !m_settings.sms.porta.isEmpty()) {
        // An SMS: the subject and, below it, the time.
        m.canal = QStringLiteral("sms");
        m.endereco = r.celular;
        m.corpo = notice.assunto + QLatin1Char('\n') + notice.quando.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        ms << m;
    }
    if (ms.isEmpty())
        return;
    QMetaObject::invokeMethod(m_worker, [w = m_worker, ms, agora]() { w->enqueue(ms, agora); }, Qt::QueuedConnection);
    m_pending += int(ms.size());
    kick();
}

void Notifier::closeHour(int index, quint64 serie)
{
    const auto it = m_horas.find(index);
    if (it == m_horas.end() || it->serie != serie)
        return;
    const QList<Notice> held = it->held;
    m_horas.erase(it);
    if (!held.isEmpty() && index < m_settings.destinatarios.size())
        send(index, summaryOf(held, m_clock.now(), m_estacao));
}

void Notifier::kick()
{
    if (m_busy) {
        m_again = true;
        return;
    }
    m_busy = true;
    SmsSettings sms = m_settings.sms;
    if (!sms.porta.isEmpty())
        sms.linhasControladores = controllerLines();
    QMetaObject::invokeMethod(
        m_worker,
        [w = m_worker, agora = m_clock.now(), email = m_settings.email, sms]() {
            w->process(agora, email, sms);
        },
        Qt::QueuedConnection);
}

void Notifier::sendTest(const EmailSettings &server, const QString &to)
{
    const QDateTime agora = m_clock.now();
    const QString assunto = QStringLiteral("TESTE: ") + m_estacao;
    const QString corpo = QStringLiteral("Mensagem de teste dos avisos por e-mail.\n\nData: ") +
                          agora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral("\nEstação: ") +
                          m_estacao;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, server, to, assunto, corpo, agora]() { w->test(server, to, assunto, corpo, agora); },
        Qt::QueuedConnection);
}

void Notifier::sendTestSms(const SmsSettings &settings, const QString &number)
{
    SmsSettings modem = settings;
    modem.linhasControladores = controllerLines();
    const QString texto = QStringLiteral("TESTE: ") + m_estacao + QLatin1Char('\n') +
                          m_clock.now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, modem, number, texto]() { w->testSms(modem, number, texto); }, Qt::QueuedConnection);
}

void Notifier::attempted(const NotifyAttempt &a)
{
    QString resultado;
    switch (a.resultado) {
    case NotifyAttempt::Result::Enviado:
        resultado = QStringLiteral("enviado");
        break;
    case NotifyAttempt::Result::NovaTentativa:
        resultado = QStringLiteral("nova tentativa em %1 s (%2)").arg(a.esperaS).arg(a.motivo);
        break;
    case NotifyAttempt::Result::Recusado:
        resultado = QStringLiteral("recusado: ") + a.motivo;
        break;
    case NotifyAttempt::Result::Desistido:
        resultado = QStringLiteral("desistido (%1)").arg(a.motivo);
        break;
    }
    const QDateTime agora = m_clock.now();
    m_log.add(agora.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" as ") +
              agora.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" - ") + a.destinatario +
              QStringLiteral(" - ") + a.canal + QStringLiteral(" - ") + a.assunto + QStringLiteral(" - ") + resultado);
    Q_EMIT logged(m_log.lines().first());
    if (a.resultado == NotifyAttempt::Result::Enviado) {
        m_falhaMostrada = false;
        return;
    }
    if (!m_falhaMostrada) {
        m_falhaMostrada = true;
        Q_EMIT aviso(QStringLiteral("Aviso não enviado a %1: %2").arg(a.destinatario, a.motivo));
    }
    if (a.resultado == NotifyAttempt::Result::Desistido || a.resultado == NotifyAttempt::Result::Recusado)
        Q_EMIT givenUp(a.localizacao, QStringLiteral("Aviso a %1 não enviado (%2): %3")
                                          .arg(a.destinatario, resultado, a.assunto));
}
