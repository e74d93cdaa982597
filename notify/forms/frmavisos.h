#pragma once

#include "notify/notifysettings.h"

#include <QDialog>

#include <array>

class Notifier;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

// The window "Avisos por E-mail e SMS": the SMTP server, the GSM modem, the notification
// options and the recipients with their hours on call, as "Veltrix.ini"
// keeps them. "Gravar" checks every field (a message names the first one
// that is wrong) and writes the file; "Enviar Teste" sends one test mail to
// the chosen recipient with the server as typed and shows the outcome.
// The password and PIN boxes stay empty: left untouched, what is stored is kept.
class FrmAvisos : public QDialog
{
    Q_OBJECT

public:
    FrmAvisos(Notifier &notifier, const QString &stationFolder, QWidget *parent = nullptr);

    // The message line under the tabs (a refused field, a written file).
    QString mensagem() const;

private:
    // A recipient as typed, kept while another one is edited.
    struct Entry
    {
        QString nome, email, celular, controladores;
        std::array<bool, 4> eventos{};
        bool sempre = true;
        std::array<QString, 7> dias;
    };
    void montaJanela();
    void carrega();
    void mostraEntrada(int row);
    void guardaEntrada();
    void novo();
    void remove();
    void atualizaLista();
    // The settings as typed; nullopt (and the message shown, the field
    // focused) when a field is wrong.
    std::optional<EmailSettings> servidor();
    std::optional<NotifySettings> coleta();
    void grava();
    void testa();
    void falha(QWidget *field, const QString &text);

    Notifier &m_notifier;
    QString m_pasta;
    NotifySettings m_lidas;
    bool m_senhaAlterada = false;
    QList<Entry> m_entradas;
    int m_atual = -1;

    QTabWidget *m_abas;
    QLineEdit *m_servidor;
    QLineEdit *m_porta;
    QComboBox *m_seguranca;
    QLineEdit *m_usuario;
    QLineEdit *m_senha;
    QLineEdit *m_remetente;
    QLineEdit *m_ca;
    QLineEdit *m_smsPorta;
    QLineEdit *m_velocidade;
    QLineEdit *m_pin;
    bool m_pinAlterado = false;
    QLineEdit *m_minutos;
    QCheckBox *m_comandos;
    QCheckBox *m_feriado;
    QListWidget *m_lista;
    QLineEdit *m_nome;
    QLineEdit *m_email;
    QLineEdit *m_celular;
    std::array<QCheckBox *, 4> m_eventos;
    QLineEdit *m_controladores;
    QCheckBox *m_sempre;
    std::array<QLineEdit *, 7> m_dias;
    QComboBox *m_destinoTeste;
    QPushButton *m_enviarTeste;
    QLabel *m_resultadoTeste;
    QLabel *m_mensagem;
};
