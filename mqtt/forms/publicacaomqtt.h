#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class ControllerOverview;
class Form1;
class FrmMqtt;
class MqttStation;
class Ocorrencias;
class Principal;
class UserAccess;
struct MqttSettings;

// The station's publishing to an MQTT broker, put together on the other
// parts it listens to, and its settings window "Publicação MQTT" under
// "&Configurações" (right 5).
class PublicacaoMqtt : public QObject
{
    Q_OBJECT

public:
    PublicacaoMqtt(Principal &principal, Comunicacao &comunicacao, ControllerOverview &visao, Ocorrencias &ocorrencias,
                   UserAccess &acessos, QObject *parent = nullptr);
    ~PublicacaoMqtt() override;

    MqttStation &estacao() { return *m_estacao; }

    void ligaJanela(Form1 &window);
    // The entry: right 5, then the window (brought up when open).
    QCoro::Task<> PublicacaoMQTT();
    FrmMqtt *janela() const;

private:
    QCoro::Task<> testa(MqttSettings settings);

    Principal &m_principal;
    UserAccess &m_acessos;
    std::unique_ptr<MqttStation> m_estacao;
    QPointer<Form1> m_principalJanela;
    QPointer<FrmMqtt> m_janela;
    std::optional<QCoro::Task<>> m_entrada;
    std::optional<QCoro::Task<>> m_teste;
};
