#pragma once

#include "mqtt/mqttsettings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The window "Publicação MQTT": the section [MQTT] of the station's
// settings. The stored password is never shown; an empty password box keeps
// it. "Testar Conexão" tries the values typed, "Gravar" stores them.
class FrmMqtt : public QWidget
{
    Q_OBJECT

public:
    FrmMqtt(QString stationFolder, QWidget *parent = nullptr);

    // The settings as typed (the stored password when none was typed).
    MqttSettings valores() const;
    // The answer of a connection test.
    void mostraResposta(const QString &text, bool ok);
    // Stores the values; false (with the reason shown) when they cannot be.
    bool grava();

Q_SIGNALS:
    // The test of these settings is asked for.
    void testar(const MqttSettings &settings);
    // The settings were stored.
    void gravado();

private:
    void preenche(const MqttSettings &s);

    QString m_pasta;
    MqttSettings m_lidos; // as stored when the window opened
    QCheckBox *m_ativo;
    QLineEdit *m_servidor;
    QSpinBox *m_porta;
    QCheckBox *m_tls;
    QLineEdit *m_ca;
    QLineEdit *m_certificado;
    QLineEdit *m_chave;
    QLineEdit *m_usuario;
    QLineEdit *m_senha;
    QLineEdit *m_clienteId;
    QLineEdit *m_topico;
    QComboBox *m_qos;
    QSpinBox *m_limite;
    QCheckBox *m_noCliente;
    QPushButton *m_testar;
    QLabel *m_resposta;
};
