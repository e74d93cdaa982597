#include "web/forms/acessoweb.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "core/stationsettings.h"
#include "link/controllerstatus.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "screen/occurrences.h"
#include "users/access.h"
#include "web/forms/frmacessoweb.h"
#include "web/webserver.h"
#include "web/websettings.h"

#include <QAction>

AcessoWeb::AcessoWeb(Principal &principal, Comunicacao &comunicacao, ControllerStatus &status,
                     OccurrenceLog &ocorrencias, UserAccess &access, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_status(status),
      m_ocorrencias(ocorrencias), m_access(access), m_settings(std::make_unique<StationSettings>(principal.pasta()))
{
    connect(&comunicacao.ciclo(), &Ciclo::leituraGuardada, this, [this](int noQdv, const QDateTime &when) {
        if (m_servidor)
            m_servidor->avisaLeitura(noQdv, when);
    });
    connect(&ocorrencias, &OccurrenceLog::ocorrencia, this, [this](const OccurrenceEvent &e) {
        if (m_servidor)
            m_servidor->avisaOcorrencia(e);
    });
    connect(&status, &ControllerStatus::mudou, this, [this](int row) {
        if (m_servidor)
            m_servidor->avisaStatus(row);
    });
    const QString msg = aplica();
    if (!msg.isEmpty())
        m_comunicacao.ciclo().MostraInfo(msg);
}

AcessoWeb::~AcessoWeb()
{
    if (m_janela)
        delete m_janela.data();
}

QString AcessoWeb::aplica()
{
    m_servidor.reset();
    m_settings->reload();
    const WebSettings w = WebSettings::load(*m_settings);
    if (!w.Ativo)
        return {};
    auto s = std::make_unique<WebServer>(m_principal.banco(), m_principal.pasta(), m_principal.clock(), &m_status);
    s->setToken(w.Token);
    const QString erro = s->inicia(w);
    if (!erro.isEmpty()) {
        qWarning("%s", qUtf8Printable(QStringLiteral("Acesso pela Web: ") + erro));
        return erro;
    }
    m_servidor = std::move(s);
    return {};
}

void AcessoWeb::ligaJanela(Form1 &window)
{
    m_form1 = &window;
    QAction *a = window.addSettingsEntry(QStringLiteral("Acesso pela &Web"), QStringLiteral("mnuAcessoWeb"));
    connect(a, &QAction::triggered, this, [this]() {
        if (!m_abrindo || m_abrindo->isReady())
            m_abrindo.emplace(AbreJanela());
    });
}

QCoro::Task<> AcessoWeb::AbreJanela()
{
    if (m_janela) {
        m_janela->raise();
        co_return;
    }
    QPointer<AcessoWeb> self(this);
    const bool ok = co_await m_access.PedeSenha(5);
    if (!ok || !self)
        co_return;
    m_janela = new FrmAcessoWeb(*m_settings, m_form1);
    m_janela->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_janela, &FrmAcessoWeb::gravadas, this, [this]() {
        const QString msg = aplica();
        if (!msg.isEmpty())
            m_comunicacao.ciclo().MostraInfo(msg);
    });
    m_janela->open();
}

FrmAcessoWeb *AcessoWeb::janela() { return m_janela; }
