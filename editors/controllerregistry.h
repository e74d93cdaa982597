#pragma once

#include "core/database.h"
#include "core/recordbinder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class BlockMap;
class Principal;

// The engine of the controller registry "Cadastro dos Controladores": the
// controllers' identity, link settings and schedule records, bound to the
// dialog's controls, the station's general settings, the defined hours and
// the block map of the controller shown. The dialog (editors/forms) shows
// what it holds and forwards the operator's actions.
//
// The three records of the controller shown (QDV, VarSettings, Varredura)
// are edited through record binders: a field is written only when its
// control changed, so what the communication cycle stores meanwhile in the
// same rows (QDV.DataUL, Bloco1UL, Bloco2UL) is kept.
class ControllerRegistry : public QObject
{
    Q_OBJECT

public:
    // What the registry asks of other parts; an empty one does nothing.
    struct Hooks
    {
        // The scan scheduler recomputes its next reading (closing step 2).
        std::function<void()> AtualizaVarredura;
        // The network settings of the tab "Config.": loaded at opening
        // (step 10), stored at closing with the station's network file
        // (step 5).
        std::function<void()> CarregaConfigRede;
        std::function<void()> GravaConfigRede;
    };

    // One entry of the controller list: the controller's key and title.
    struct Entry
    {
        int noQdv = 0;
        QString titulo;
    };

    // A defined reading hour of the controller shown ("hh:mm") and the row
    // that holds it (VarrDef has no key of its own).
    struct Hora
    {
        QString texto;
        qint64 rowid = 0;
    };

    enum class Tabela { QDV, VarSettings, Varredura };

    explicit ControllerRegistry(Principal &principal, Hooks hooks = {}, QObject *parent = nullptr);
    ~ControllerRegistry() override;

    // Binds a control to a field of one of the three records (before Abre).
    void bind(Tabela table, const QString &field, std::unique_ptr<BoundControl> control);

    // Opening: reads the records, makes the main window's current controller
    // current, loads the hours and the general settings.
    void Abre();
    // Closing steps 1 to 5; false when the operator chose to go on editing
    // (a save refused). Runs once: later calls return true and do nothing.
    bool Fecha();
    bool fechado() const { return m_fechado; }

    // The controller list, in stored order.
    const QList<Entry> &Lista() const { return m_lista; }
    // The controller shown (its NoQDV), 0 when there is none.
    int atual() const;
    // The entry of the controller shown in Lista(), -1 when none.
    int indiceAtual() const;

    // Selecting a controller in the list (by its key).
    bool Seleciona(int noQdv);
    // "Adicionar novo".
    bool AdicionaNovo();
    // "Remover": asks first (Não the default), then removes the controller
    // and everything of it, all or nothing. The readings go last, off the
    // interface thread; a removal cut short before they went is finished at
    // the next start (Maintenance::finishRemovals).
    QCoro::Task<bool> Remove();
    bool removendo() const { return m_removendo; }
    // "Localização" lost the focus: its title is written and the list read
    // again, on the same controller.
    void SaiLocalizacao();

    // The block-size fields of frame "Bloco" and their "Atualizar".
    QString TxtQtdVar, TxtQtdPar, TxtQtdHist;
    bool AtualizaBloco();

    // Frame "Geral" and its "Atualizar".
    QString TxtIniModem, TxtTempoanim;
    bool ChkAtualiza = false;
    bool ChkAddLeitura = false;
    bool AtualizaGeral();

    // The editing fields are enabled (a controller was picked, or the
    // page shown is related to a controller).
    bool editavel() const { return m_editavel; }
    // The block tab starts over with "Variáveis" the next time it is shown.
    bool ReiniciaBloco = true;

    // Tab "Leitura": the defined hours, ordered by time, and the hour and
    // minute fields with the spin button's target.
    const QList<Hora> &Horas() const { return m_horas; }
    QString TxtHora = QStringLiteral("00");
    QString TxtMinuto = QStringLiteral("00");
    enum class Campo { Hora, Minuto };
    Campo alvoSpin = Campo::Minuto;
    // A change of the hour or minute text (typed): rule 1 applies.
    void MudaHora(const QString &text);
    void MudaMinuto(const QString &text);
    // Up (+1) or Down (-1) arrow in a field.
    void TeclaCampo(Campo campo, int delta);
    // The focus entered a field: it becomes the spin button's target.
    void EntraCampo(Campo campo) { alvoSpin = campo; }
    // The spin button: changes its target field; returns it (the focus goes there).
    Campo Spin(int delta);
    // "Incluir" and "Remove" (index in Horas(), -1 for none selected).
    bool IncluiHora();
    bool RemoveHora(int index);
    // The next automatic reading of the controller shown under the schedule
    // the tab shows (type, period code, weekdays Sunday to Saturday) and its
    // defined hours, within a week; null when there is none.
    QDateTime ProximaLeitura(int tipo, int periodo, const std::array<bool, 7> &dias) const;

    // Tab "Bloco".
    BlockMap &bloco() { return *m_bloco; }
    // "Tipo de Bloco (Memória)" chosen: the block tab's templates, and the
    // element counts of a controller that has none.
    void EscolheMemoria(int index);

    // The whole part of a number field: null when the text is refused
    // (below min or above max), else ValorNumerico's whole part.
    static std::optional<int> NumeroInteiro(const QString &text, int min, int max);
    // The default title of a new controller: "Controlador: " and the first
    // number from count + 1 that no controller's title uses yet.
    static QString TituloNovo(const QList<Entry> &lista);

    Principal &principal() { return m_principal; }

    static const QString Titulo; // "Cadastro dos Controladores"
    // The question "Remover" asks.
    static QString PerguntaRemover(const QString &localizacao, qint64 leituras);

Q_SIGNALS:
    // The list was read again.
    void listaMudou();
    // Another controller's records are shown (or none): the dialog shows
    // the block sizes, the hours and the modem-only fields again.
    void mostrou();
    void editavelMudou(bool on);
    void horasMudaram();

private:
    struct Records;
    bool salvaTudo();
    bool validaEstacao();
    bool paginaRelacionada() const;
    void leLista();
    void leHoras();
    void mostraQtd();
    void leGeral();
    bool posiciona(int noQdv);
    bool garanteRegistro(Tabela table, int noQdv);
    void setEditavel(bool on);
    QCoro::Task<bool> removeLeituras(int noQdv);
    // The history that new readings go to (never an archive's copy).
    QString historicoGravacao() const;
    // The number of a controller's readings there (0 when unknown); for a
    // worker thread.
    static qint64 contaLeituras(const QString &path, int noQdv);

    Principal &m_principal;
    Hooks m_hooks;
    std::unique_ptr<Records> m_rs;
    std::unique_ptr<BlockMap> m_bloco;
    QList<Entry> m_lista;
    QList<Hora> m_horas;
    QSet<int> m_removidos;
    QSet<int> m_qtdDoModelo; // controllers whose counts a memory type gave here
    BoundControl *m_estacao = nullptr;
    bool m_editavel = false;
    bool m_fechado = false;
    bool m_removendo = false;
};
