#pragma once

#include "web/websettings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StationSettings;

// "Acesso pela Web": the [Web] settings of the station (Ativo, Endereco,
// Porta, Certificado, ChavePrivada), the address to open, and a new bearer
// token for the API, shown once (only its hash is stored). OK refuses
// settings that cannot be served and says why; otherwise it stores them.
class FrmAcessoWeb : public QDialog
{
    Q_OBJECT

public:
    FrmAcessoWeb(StationSettings &settings, QWidget *parent = nullptr);
    ~FrmAcessoWeb() override;

    // The settings as the boxes hold them.
    WebSettings valores() const;

Q_SIGNALS:
    // The settings were stored.
    void gravadas();

private:
    void mostraEndereco();
    void geraToken();
    void ok();

    StationSettings &m_settings;
    WebSettings m_lidas;
    QString m_token; // the new token's hash, until OK
    QCheckBox *m_ativo;
    QLineEdit *m_endereco;
    QLineEdit *m_porta;
    QLineEdit *m_certificado;
    QLineEdit *m_chave;
    QLabel *m_url;
    QLineEdit *m_tokenNovo;
    QLabel *m_mensagem;
};
