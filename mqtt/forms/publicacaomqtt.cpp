#include "mqtt/forms/publicacaomqtt.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/forms/comunicacao.h"
#include "link/forms/controlleroverview.h"
#include "mqtt/forms/frmmqtt.h"
#include "mqtt/mqttconnection.h"
#include "mqtt/mqttpublisher.h"
#include "mqtt/mqttstation.h"
#include "screen/forms/ocorrencias.h"
#include "users/access.h"

#include <QAction>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

PublicacaoMqtt::PublicacaoMqtt(Principal &principal, Comunicacao &comunicacao, ControllerOverview &visao,
                               Ocorrencias &ocorrencias, UserAccess &acessos, QObject *parent)
    : QObject(parent), m_principal(principal), m_acessos(acessos)
{
    m_estacao = std::make_unique<MqttStation>(principal, comunicacao.ciclo(), comunicacao.store(), ocorrencias.log(),
                                             visao.status());
    m_estacao->carrega();
}

PublicacaoMqtt::~PublicacaoMqtt() { delete m_janela.data(); }

FrmMqtt *PublicacaoMqtt::janela() const { return m_janela; }

void PublicacaoMqtt::ligaJanela(Form1 &window)
{
    m_principalJanela = &window;
    QAction *a = window.addSettingsEntry(QStringLiteral("Publicação MQTT"), QStringLiteral("mnuPublicacaoMqtt"));
    connect(a, &QAction::triggered, this, [this]() {
        if (!m_entrada || m_entrada->isReady())
            m_entrada.emplace(PublicacaoMQTT());
    });
}

QCoro::Task<> PublicacaoMqtt::PublicacaoMQTT()
{
    QPointer<PublicacaoMqtt> self(this);
    const bool ok = co_await m_acessos.PedeSenha(5);
    if (!ok || !self)
        co_return;
    if (!m_janela) {
        m_janela = new FrmMqtt(m_principal.pasta(), m_principalJanela);
        m_janela->setWindowFlag(Qt::Window);
        m_janela->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_janela, &FrmMqtt::gravado, this, [this]() { m_estacao->carrega(); });
        connect(m_janela, &FrmMqtt::testar, this, [this](const MqttSettings &s) {
            if (!m_teste || m_teste->isReady())
                m_teste.emplace(testa(s));
        });
    }
    m_janela->show();
    m_janela->raise();
    m_janela->activateWindow();
}

QCoro::Task<> PublicacaoMqtt::testa(MqttSettings settings)
{
    QPointer<PublicacaoMqtt> self(this);
    const MqttConnection::Options o = MqttPublisher::opcoes(m_principal.pasta(), settings);
    using Resposta = std::pair<QString, bool>;
    QFuture<Resposta> f = QtConcurrent::run([](MqttConnection::Options o) {
        bool ok = false;
        QString text = MqttConnection::probe(o, 5000, &ok);
        return Resposta{text, ok};
    }, o);
    const Resposta r = co_await f;
    if (self && m_janela)
        m_janela->mostraResposta(r.first, r.second);
}
