#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class ControllerStatus;
class Form1;
class FrmAcessoWeb;
class OccurrenceLog;
class Principal;
class StationSettings;
class UserAccess;
class WebServer;

// The browser view put together: the server made from the station's [Web]
// settings, fed by the cycle's stored readings, the occurrences and the
// controllers' status; the window "Acesso pela Web" under "Configurações"
// (right 5).
class AcessoWeb : public QObject
{
    Q_OBJECT

public:
    AcessoWeb(Principal &principal, Comunicacao &comunicacao, ControllerStatus &status, OccurrenceLog &ocorrencias,
              UserAccess &access, QObject *parent = nullptr);
    ~AcessoWeb() override;

    void ligaJanela(Form1 &window);

    // Reads the settings and starts, restarts or stops the server. The
    // message said when it cannot serve; empty otherwise.
    QString aplica();
    // The server while it serves; null when off.
    WebServer *servidor() { return m_servidor.get(); }
    // The window, after the password of right 5.
    QCoro::Task<> AbreJanela();
    FrmAcessoWeb *janela();

private:
    Principal &m_principal;
    Comunicacao &m_comunicacao;
    ControllerStatus &m_status;
    OccurrenceLog &m_ocorrencias;
    UserAccess &m_access;
    std::unique_ptr<StationSettings> m_settings;
    std::unique_ptr<WebServer> m_servidor;
    QPointer<Form1> m_form1;
    QPointer<FrmAcessoWeb> m_janela;
    std::optional<QCoro::Task<>> m_abrindo;
};
