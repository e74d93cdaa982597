#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class DisplayItems;
class Principal;
class ReadingsStore;

// The readings browser "Histórico de Leituras" as state: the stored
// readings (Leitura, Tipo 0) of one controller listed for a year, a month
// or a day, any one of them put back on the page as the controller's last
// reading, and readings removed when editing of reading histories is on.
// The window (FrmHist) shows this state and forwards its events.
//
// A selection is the readings from 00:00:00 of its first day up to, not
// including, 00:00:00 of the day after its last day, newest first. Only
// their keys and dates are read for the list; the blocks only for the
// reading shown.
//
// A shown reading goes through the replay form of the display items: the
// page shows its values, but no occurrence is recorded, nothing sounds and
// the alarm state of the items stays as it is. Closing puts back the
// controller's last reading; a reading accepted while the window is open
// becomes that last reading, so closing keeps the newest.
class ReadingsBrowser : public QObject
{
    Q_OBJECT

public:
    // What the browser does on the main window. Empty ones do nothing.
    struct Page
    {
        std::function<void()> AbreItensPagina;
        std::function<void()> MostraPainelVarPar;
        std::function<void(const QString &text)> MostraDataLeitura;
        std::function<void()> CarregaEtiquetas;
        // The page navigation panel (SSPanel10) enabled or not.
        std::function<void(bool enabled)> NavegacaoPaginas;
        // The page editing mode ("&Editar Objetos da Página" ticked).
        std::function<bool()> ModoEdicao;
    };

    // items may be null (no display items to recompute).
    ReadingsBrowser(Principal &principal, ReadingsStore &store, DisplayItems *items, QObject *parent = nullptr);
    ~ReadingsBrowser() override;

    Page &page() { return m_page; }

    // Opening, for the controller of the page shown; removing is allowed
    // when "&Editar Históricos de Leitura" is ticked now.
    void Abre(bool editarHistoricos);
    // "OK" (and the Cancel key, and closing the window in any way).
    void Fecha();
    bool aberto() const { return m_aberto; }
    int noQdv() const { return m_noQdv; }

    // Events of the window.
    void MesEscolhido(const QString &mes);
    void DiaEscolhido(const QString &dia);
    void AnoAlterado(const QString &ano);
    void AnoMais();
    void AnoMenos();
    // A click on the reading at this list position shows it.
    void Clica(int index);
    // Double click on a reading, or Delete in the list: removes it, only
    // with the remove buttons enabled and the page in editing mode.
    void DuploClique(int index);
    void RemoverItem();
    void RemoverSelecao();

    // The window's controls.
    QString Ano = QStringLiteral("2000"); // the year box
    QString Mes;                          // the month box ("" or a month name)
    QString Dia;                          // the day box ("" or a day)
    QStringList Dias;                     // the day box's entries
    bool Fevereiro = false;               // the chosen month is February
    QStringList Leituras;                 // the list: the selection's dates, newest first
    QString TotalRegistros = QStringLiteral(" Total de Registros: 0");
    bool RemoverHabilitado = false;       // "Remover Ítem" and "Remover Seleção"

    // The controller's last reading, as at opening or as the newest
    // reading accepted since.
    struct Reading
    {
        QDateTime DataUL; // invalid when the controller had none
        QString Bloco1UL;
        QString Bloco2UL;
    };
    Reading UltimaLeitura;
    // A reading from the browser is being shown on the page.
    bool LeituraMostrada = false;

    // The selection: the range and the records in list order.
    struct Selection
    {
        QDate primeiro;
        QDate ultimo;
        qint64 ultimaChave = 0; // the newest record when it was read
        QList<qint64> chaves;   // rowids, in list order (empty past the limit)
        int total = 0;
        int atual = -1;         // the record last clicked
    };
    const Selection &selecao() const { return m_selecao; }

    static const QStringList Meses;
    static constexpr int LimiteLista = 32761;
    static QString TextoLimite();
    static QString TextoRemoverSelecao(int total);

Q_SIGNALS:
    // The state shown changed (lists, boxes, count line).
    void changed();
    // A shown reading is on the page (true) or no longer (false).
    void leituraMostradaChanged(bool shown);
    void fechado();

private:
    int mes() const;  // 1 to 12 from the month box, 0 when no month name
    int ano() const;
    void preencheDias(int dias);
    void listaMes();
    void listaDia();
    void listaAno();
    void lista(const QDate &primeiro, const QDate &ultimo);
    void relista();
    QString historico() const;
    // Puts blocks on the page and stores them as the last reading, for
    // the kinds asked; time invalid leaves DataUL empty.
    void mostra(const QDateTime &time, const QString &b1, const QString &b2, std::array<bool, 2> kinds);
    void recebida(int noQdv, int kind, const QString &block, const QDateTime &time);

    Principal &m_principal;
    ReadingsStore &m_store;
    DisplayItems *m_items;
    Page m_page;
    Selection m_selecao;
    bool m_aberto = false;
    int m_noQdv = 0;
    int m_listener = 0;
    bool m_mostrando = false;          // our own blocks are being stored
    std::array<bool, 2> m_alterado{};  // kinds a shown reading changed
};
