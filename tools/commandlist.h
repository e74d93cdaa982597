#pragma once

#include "core/database.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include <qcoro/qcorotask.h>

class Ciclo;
class Dialogs;
class Principal;
class UserAccess;

// The window "Comandos" as state: the stored command list (CmdGeral) of the
// page's controller shown as twelve numbered rows with a scroll bar, the
// sending of a row's command, and the configuration tab that keeps the list.
class CommandList : public QObject
{
    Q_OBJECT

public:
    CommandList(Principal &principal, Ciclo &ciclo, UserAccess &acessos, QObject *parent = nullptr);
    ~CommandList() override;

    static constexpr int NumeroLinhas = 12;
    // The label colour of a row with a command (&H00C0E0FF).
    static constexpr unsigned CorLinha = 0x00C0E0FF;
    static const QString TextoComandoInvalido;
    static const QString TextoValorInvalido;
    static const QString TextoTipoInvalido;
    static const QString TextoFalhaGravacao;
    static const QString TextoFalhaRemocao;

    // Opening: the commands of the controller ControladorAtual is on, in
    // NoCmdGeral order, the configuration list and the rows.
    bool Abre();
    const RecordSet &comandos() const { return m_cmd; }
    QString noQdv() const { return m_noQdv; }

    // The rows and the scroll bar.
    struct Linha
    {
        QString numero;    // the button's caption; empty on a row without a command
        QString descricao; // the label
        QString dica;      // the command and its occurrence
        bool habilitada = false;
    };
    std::array<Linha, NumeroLinhas> Linhas;
    int ScrollMin = 1;
    int ScrollMax = 1;
    int Scroll = 1;
    void PreencheLinhas();
    void setScroll(int value);

    // A row's button: the guard, the fields asked for, the request queued
    // right behind the next one.
    QCoro::Task<> Pressiona(int row);

    // The configuration tab.
    bool ConfigHabilitada = false;
    QStringList Lista;    // the descriptions, in record order
    int Selecionado = -1; // the list entry selected; -1 none
    QString Descricao;
    QString Comando;
    QString Ocorrencia;
    QString Botao;        // "Adicionar" or "Atualizar"
    bool Adicionando = false;
    // A tab was chosen (0 "  Comandos  ", 1 "Configurações").
    QCoro::Task<> MostraAba(int tab);
    void Clica(int index);
    void DigitaDescricao(const QString &text);
    void DigitaComando(const QString &text);
    void DigitaOcorrencia(const QString &text);
    // The button "Adicionar"/"Atualizar" (and Insert in the list for "Adicionar").
    void BotaoClick();
    void Adicionar();
    void Atualizar();
    // "Remover", a double click or Delete in the list.
    void Remover();
    // "Sair", after the window has closed.
    void Sair();

    // Leaves the page editing mode (the page display's).
    std::function<void()> SaiModoEdicao;

Q_SIGNALS:
    // The rows or the configuration tab changed.
    void mudou();
    // The focus goes to "Descrição".
    void focoDescricao();

private:
    void marcaPendente();
    bool posiciona(int index);
    QString textoCampo(const QString &field) const;

    Principal &m_principal;
    Ciclo &m_ciclo;
    UserAccess &m_acessos;
    Dialogs &m_dialogs;
    RecordSet m_cmd;
    QString m_noQdv;
    bool m_pressionando = false;
};
