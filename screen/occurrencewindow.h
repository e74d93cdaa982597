#pragma once

#include "core/database.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Dialogs;
class OccurrenceLog;
class Principal;
class QPagedPaintDevice;

// The window "Histórico de Ocorrências" as state: twelve rows over the table
// Alerta with their number buttons and colours, the scroll bar, the
// selection, the acknowledgements and clearing (each asking right 5), the
// closing steps, the loading of the log and the prints.
class OccurrenceWindow : public QObject
{
    Q_OBJECT

public:
    using PedeSenha = std::function<QCoro::Task<bool>(int)>;
    // The name typed at the last password prompt.
    using NomeUsuario = std::function<QString()>;

    OccurrenceWindow(Principal &principal, OccurrenceLog &log, PedeSenha pedeSenha, NomeUsuario nomeUsuario,
                     QObject *parent = nullptr);
    ~OccurrenceWindow() override;

    static constexpr int Linhas = 12;

    struct Linha
    {
        QString CmdComando;         // the record's number, or empty
        bool habilitado = false;    // the number button
        QString Label1;             // the occurrence
        std::optional<QColor> fundo; // colours of the line; none: as they were
        std::optional<QColor> texto;
    };

    void abre();
    // The scroll bar moved.
    void setVScroll1(int value);
    // A click on a row's number button or its text line.
    void seleciona(int linha);
    QCoro::Task<> ReconhecerSelecionadas();
    QCoro::Task<> ReconhecerTodas();
    QCoro::Task<> LimparOcorrencias();
    // "Sair", the menu entry or the close box; runs once.
    void fecha();

    // "&Carregar Arquivo de Ocorrências": the log's text, or nullopt after
    // the message saying why it is not shown.
    std::optional<QString> CarregarArquivo();
    // The lines of the two prints; nullopt after the message saying there
    // is nothing to print.
    std::optional<QStringList> LinhasLista();
    std::optional<QStringList> LinhasArquivo();
    // Prints occurrence lines: the heading, then 80 lines a page. False
    // when the device refuses the document.
    static bool Imprime(QPagedPaintDevice &device, const QStringList &lines, const QDateTime &now);
    static QString Cabecalho(const QDateTime &now);

    int VScroll1 = 1;
    int VScroll1Min = 1;
    int VScroll1Max = 1;
    std::array<Linha, Linhas> linhas;
    bool fechada() const { return m_fechada; }
    int registros() const { return m_alerta.recordCount(); }

    // The colours of a code (nullopt for codes without colours).
    static std::optional<std::pair<QColor, QColor>> Cores(int cor);

Q_SIGNALS:
    void mudou();
    void fechar();

private:
    void mostra();
    QCoro::Task<> reconhece(int ate);
    QString caminhoLog() const;

    Principal &m_principal;
    OccurrenceLog &m_log;
    Dialogs &m_dialogs;
    PedeSenha m_pedeSenha;
    NomeUsuario m_nomeUsuario;
    RecordSet m_alerta;
    bool m_fechada = false;
    bool m_ocupada = false;
};
