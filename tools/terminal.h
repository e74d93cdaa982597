#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Dialogs;
class Principal;
class Protocolo;
class QPagedPaintDevice;
class SerialLink;

// The terminal window "Terminal" as state: the line it owns while shown
// (ModoTerminal), the typed characters going out, the received text made
// visible, the composer of four-number commands and the toolbar actions.
// The text area itself is the window's; the terminal hands it what to show
// and reads it back (Texto) to save or print it.
class Terminal : public QObject
{
    Q_OBJECT

public:
    Terminal(SerialLink &link, Protocolo &protocolo, Principal &principal, QObject *parent = nullptr);
    ~Terminal() override;

    // Command kinds (position = Y), blocks (position = Z) and each block's
    // number of elements.
    static const QStringList Tipos;
    static const QStringList Blocos;
    static const std::array<int, 6> Elementos;

    enum class Botao { Limpa, Grava, Imprime, LeVar, LePar, LeHist, Relatorio };
    // The toolbar's keys and tooltips, in order.
    static const QStringList ChavesBotoes;
    static const QStringList DicasBotoes;

    // The composer: kind, block, element box text and value box text.
    int Tipo = 0;
    int Bloco = 2;
    QString Elemento = QStringLiteral("1");
    QString Valor;
    QStringList elementos() const; // "1" up to the block's count
    bool blocoVisivel() const;
    bool elementoVisivel() const;
    bool valorVisivel() const;
    void escolheTipo(int tipo);
    void escolheBloco(int bloco);
    // The command the send button sends.
    QString comandoComposto() const;

    // Load: the line is the terminal's; the composer to "Leitura",
    // "Variáveis de Ajuste", element "1". Unload: the line goes back to the
    // cycle, and LabCOM is emptied so that its next request opens the port
    // with its own controller's settings.
    void Carrega();
    void Descarrega();

    // Characters the operator typed, sent as they are, in order.
    void Digita(const QString &chars);

    // An action (a toolbar button or the send button) is running; while it
    // runs, further actions are ignored.
    bool ocupado() const { return m_ocupado; }
    // The send button (and Enter in the value box).
    QCoro::Task<> Envia();
    // A toolbar button.
    QCoro::Task<> Acao(Botao botao);

    // The text area's text, for "Grava" and "Imprime" (set by the window).
    std::function<QString()> Texto;
    // Prints the text (the printing part's; unset prints nothing).
    std::function<void(const QString &text)> Imprime;

    // Received text as the text area shows it: CR, LF or CR LF is one line
    // break ("\n"), any other control character its control picture (␄ for
    // EOT). crPendente carries a CR that ended the previous piece, so a
    // CR LF split between two pieces is still one break.
    static QString TextoVisivel(const QString &received, bool *crPendente);

Q_SIGNALS:
    // The text area is to show this text instead of its own.
    void textoSubstituido(const QString &text);
    // Received text (visible form) to insert at the caret.
    void textoRecebido(const QString &text);
    // An action started or ended.
    void ocupadoMudou(bool busy);

private:
    QCoro::Task<> executa(Botao botao);
    QCoro::Task<QString> comando(int mode, QString command, QString second);
    void grava();
    void recebe(const QString &text);
    void fim();

    SerialLink &m_link;
    Protocolo &m_protocolo;
    Principal &m_principal;
    bool m_ocupado = false;
    bool m_crPendente = false;
    std::optional<QCoro::Task<>> m_tarefa;
};

// Draws the terminal's text on a paged device (a printer or a PDF): Courier
// 9.75 pt, as many pages as it takes, lines longer than the page wrapped.
// Returns the number of pages drawn (0 when the device cannot be painted).
int DesenhaTextoTerminal(QPagedPaintDevice &device, const QString &text);
