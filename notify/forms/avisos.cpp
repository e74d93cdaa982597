#include "notify/forms/avisos.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "notify/forms/frmavisos.h"
#include "notify/notifier.h"
#include "screen/forms/ocorrencias.h"
#include "users/access.h"

#include <QAction>
#include <QSqlQuery>

#include <qcoro/qcorosignal.h>

Avisos::Avisos(Principal &principal, Comunicacao &comunicacao, Ocorrencias &ocorrencias, UserAccess &access,
               QObject *parent)
    : QObject(parent), m_principal(principal), m_access(access),
      m_notifier(std::make_unique<Notifier>(principal.clock(), principal.pasta()))
{
    Database &banco = principal.banco();
    m_notifier->setControllerLookup([&banco](int noQdv) {
        Notifier::Controller c;
        QSqlQuery q(banco.connection());
        q.prepare(QStringLiteral("SELECT \"Localização\", \"Fone\", \"DataUL\" FROM \"QDV\" WHERE \"NoQDV\" = ?"));
        q.addBindValue(noQdv);
        if (q.exec() && q.next()) {
            c.localizacao = q.value(0).toString();
            c.fone = q.value(1).toString();
            c.ultimaLeitura = Storage::toDateTime(q.value(2));
        }
        return c;
    });
    m_notifier->setControllerPorts([&banco]() {
        QList<int> portas;
        QSqlQuery q(banco.connection());
        if (q.exec(QStringLiteral("SELECT DISTINCT \"COM\" FROM \"VarSettings\" WHERE \"COM\" IS NOT NULL")))
            while (q.next())
                portas << q.value(0).toInt() + 1;
        return portas;
    });
    Ciclo &ciclo = comunicacao.ciclo();
    m_notifier->setNetworkClient([&ciclo]() { return ciclo.clienteRede(); });
    connect(&ocorrencias.log(), &OccurrenceLog::ocorrencia, m_notifier.get(), &Notifier::occurrence);
    connect(&ciclo, &Ciclo::leituraGuardada, m_notifier.get(), &Notifier::readingStored);
    connect(&ciclo, &Ciclo::falhaRegistrada, m_notifier.get(), &Notifier::failureReported);
    connect(m_notifier.get(), &Notifier::aviso, &ciclo, [&ciclo](const QString &t) { ciclo.MostraInfo(t); });
    connect(m_notifier.get(), &Notifier::givenUp, &ciclo,
            [&ciclo](const QString &localizacao, const QString &t) { ciclo.GravaFalha(localizacao, t); });
}

Avisos::~Avisos()
{
    if (m_janela)
        delete m_janela;
}

void Avisos::ligaJanela(Form1 &window)
{
    m_window = &window;
    m_notifier->setStationName(window.windowTitle());
    QAction *a = window.addSettingsEntry(Entrada, QStringLiteral("mnuAvisos"));
    connect(a, &QAction::triggered, this, [this]() {
        if (!m_abertura || m_abertura->isReady())
            m_abertura.emplace(AbreConfiguracao());
    });
}

QCoro::Task<> Avisos::AbreConfiguracao()
{
    QPointer<Avisos> self(this);
    const bool ok = co_await m_access.PedeSenha(5);
    if (!ok || !self)
        co_return;
    if (m_window)
        m_notifier->setStationName(m_window->windowTitle());
    QPointer<FrmAvisos> dlg = m_janela = new FrmAvisos(*m_notifier, m_principal.pasta(), m_window);
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (dlg)
        dlg->deleteLater();
}
