#pragma once

#include <QList>
#include <QMultiHash>
#include <QString>

#include <memory>
#include <optional>

class OccurrenceLog;
class QSqlQuery;
class Principal;
class RecordSet;

// The shown values of the display items: after each block reading the text
// of every item of that block is computed once, from the raw value at its
// tag's position, in its presentation form (literal, whole, one decimal or
// by its condition set), and stored in VarPar.UltimoReg; conditions put
// items in alarm and out of it (VarPar.UltimoAl) and record occurrences.
class DisplayItems
{
public:
    DisplayItems(Principal &principal, OccurrenceLog &occurrences);
    ~DisplayItems();

    // The controller being served (the cycle's ControladorServido), whose
    // Localização names the occurrences; without one, the QDV record's.
    void setControladorServido(const RecordSet *servido) { m_servido = servido; }

    // bloco: 0 the variable block, 1 the parameter block.
    void AtualizaItens(int noQdv, int bloco, const QString &texto);

    // While a Replay lives, AtualizaItens (from any caller, the readings
    // store included) is its replay form: the shown texts are computed and
    // stored, but no occurrence is recorded, no alarm sounds and UltimoAl
    // stays as it is. A stored reading put back on the page raises no past
    // alarm now.
    class Replay
    {
    public:
        explicit Replay(DisplayItems &items) : m_items(items) { ++m_items.m_replay; }
        ~Replay() { --m_items.m_replay; }
        Replay(const Replay &) = delete;
        Replay &operator=(const Replay &) = delete;

    private:
        DisplayItems &m_items;
    };
    bool isReplaying() const { return m_replay > 0; }

    // The result of a condition set: nullopt when Condição has no rows at
    // all; an empty text when no row matched.
    struct Item
    {
        int noObjeto = 0;
        bool ultimoAl = false;
        QString tituloTag;
        // What the occurrences it records tell their listeners.
        int noQdv = 0;
        int noTag = 0;
        QString unidade;
    };
    std::optional<QString> AvaliaCondicao(int noCond, float valor, Item &item, const QString &localizacao);

    // The four presentation forms of a value (single precision), in the
    // program's locale.
    static QString FormatoGeral(float v);
    static QString FormatoInteiro(float v);
    static QString FormatoDecimal(float v);
    static float InterpolaSimples(float x, float x1, float x2, float y1, float y2);

    // One row of a condition set.
    struct Condicao
    {
        int cond;
        float comparar;
        QString mostrar;
        bool alarme;
    };

private:
    QString localizacao(int noQdv) const;
    // The rows of every condition set, by set, in table order; nullopt when
    // they cannot be read.
    std::optional<QMultiHash<int, Condicao>> condicoes();
    QString avalia(const QList<Condicao> &rows, float valor, Item &item, const QString &localizacao,
                   const QString &stamp);

    void iniciaTransacao();
    QSqlQuery &preparada(std::unique_ptr<QSqlQuery> &query, const QString &sql);

    Principal &m_principal;
    OccurrenceLog &m_occurrences;
    const RecordSet *m_servido = nullptr;
    int m_replay = 0;
    bool m_escrevendo = false; // AtualizaItens is under way
    bool m_transacao = false;  // and has begun its transaction
    QString m_conexao;         // the connection the statements are prepared on
    std::unique_ptr<QSqlQuery> m_consultaItens;
    std::unique_ptr<QSqlQuery> m_consultaCondicoes;
};
