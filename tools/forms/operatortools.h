#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class Form1;
class NetworkClient;
class Principal;

class QWidget;
class Terminal;
class UserAccess;

// The operator tools put together on the main window's engine: the
// terminal, the command list and the clock setting, with their menu entries
// "&Terminal" (F3), "&Enviar Comandos ao QDV" and "&Acertar Relógio do QDV".
// The openers are what a script's MOSTRAR calls ("TERMINAL", "COMANDOS",
// "ACERTAR_RELOGIO_QDV"); each completes when its window has closed.
class OperatorTools : public QObject
{
    Q_OBJECT

public:
    OperatorTools(Principal &principal, Comunicacao &comunicacao, UserAccess &acessos, QObject *parent = nullptr);
    ~OperatorTools() override;

    // The menu entries, and the window the tools' windows belong to.
    void ligaJanela(Form1 &window);
    // The station's network role (null: stand-alone). A network client has
    // no serial line of its own: the terminal is refused there.
    void setRede(NetworkClient *network) { m_network = network; }

    // Hands each MOSTRAR name of these windows with its opener to registra
    // (the script interpreter's registry of named windows).
    void registraMostrar(const std::function<void(const QString &name, std::function<QCoro::Task<>()> opener)> &registra);

    // The terminal from the menu: refused, with the reason in the Info
    // panel, while the line is in use.
    QCoro::Task<> abreTerminal();
    // The terminal from a script (MOSTRAR): waits for the line first, at
    // most EsperaLinhaMs.
    QCoro::Task<> abreTerminalDoScript();
    static constexpr int EsperaLinhaMs = 60000;
    static const QString TextoLinhaOcupada; // "Aguarde o fim da comunicação em andamento."
    QCoro::Task<> abreComandos();
    QCoro::Task<> abreRelogio();

    // Prints the terminal's text (its "Imprime" button, after "Confirma?").
    // Set by the printing part, on the station's current printer; the text
    // is drawn with DesenhaTextoTerminal (tools/terminal.h). Unset, nothing
    // is printed.
    std::function<void(const QString &text)> ImprimeTerminal;

    // The tool window open now (null when none), for the tests.
    QDialog *janelaAberta() const { return m_aberta.data(); }
    // The terminal while its window is open.
    Terminal *terminal() const;

private:
    void inicia(QCoro::Task<> (OperatorTools::*opener)());
    QCoro::Task<> mostra(QDialog *dialog);
    bool linhaLivre() const;
    void avisaLinhaOcupada();

    Principal &m_principal;
    Comunicacao &m_comunicacao;
    UserAccess &m_acessos;
    NetworkClient *m_network = nullptr;
    QPointer<QWidget> m_janela;
    QPointer<QDialog> m_aberta;
    bool m_abrindo = false;
    std::optional<QCoro::Task<>> m_menu;
    std::unique_ptr<Terminal> m_terminal;
};
