#pragma once

#include "core/database.h"
#include "core/recordbinder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class Dialogs;

// The block map of one controller, the tab "Bloco" of the controller
// registry (frame "Editar posição no Bloco"): its titled items (Tag) and
// where each one's value sits in the variable or parameter block (TipoQDV),
// created from the templates of CFG.mdb.
//
// The current item is one pair, Tag and TipoQDV, by its NoTag: picking a
// title, stepping the position or adding makes that pair current, so an
// edit or a removal never reaches another item or half of one.
class BlockMap : public QObject
{
    Q_OBJECT

public:
    // One entry of "Ítens Selecionadas".
    struct Item
    {
        int noTag = 0;
        QString titulo;
    };
    // One template of the chosen memory type.
    struct Modelo
    {
        QString nome;
        QString descricao;
        int posicao = 0;
    };

    BlockMap(Database &config, Dialogs &dialogs, const QString &templatePath, QObject *parent = nullptr);
    ~BlockMap() override;

    // The description field, bound to the current item's DescTag.
    void bindDescricao(std::unique_ptr<BoundControl> control);

    // Reads the memory types of the template database (opening step 3). A
    // missing CFG.mdb leaves every template list empty; Aviso names it.
    void AbreModelos();
    QStringList Memorias;
    QString Aviso;

    // The controller whose map is edited (0: none). Its items are read on
    // the next block choice.
    void setControlador(int noQdv);
    int controlador() const { return m_noQdv; }
    // Writes the current item's changed description; false when the
    // operator chose to go on editing.
    bool salva();
    // The controller was removed: its state goes without being written.
    void esquece();

    // "Variáveis" (0) or "Parâmetros" (1): block choice steps 1 to 3.
    void EscolheBloco(int escolha);
    int escolha() const { return m_escolha; }
    const QList<Item> &Itens() const { return m_itens; }
    // The text of "Ítens Selecionadas", "Posição" and "Título Original:".
    QString TxtItem;
    QString TxtPosicao;
    QString TituloOrig;
    // The last value read of the current item (shown beside its position).
    QString UltimoValor;
    bool RemoverHabilitado = false;
    bool AdicionarHabilitado = false; // "Adicionar" and "Atualizar"
    // The current pair's NoTag, 0 when none.
    int itemAtual() const { return m_noTag; }

    // Picking an item of "Ítens Selecionadas".
    void EscolheItem(int index);
    // Typing in the title or the description: the item is edited.
    void EditaItem();
    void EditaTitulo(const QString &text);
    bool editado() const { return m_editado; }

    // "Tipo de Bloco (Memória)".
    void EscolheMemoria(int index);
    int memoria() const { return m_memoria; }
    const QList<Modelo> &Variaveis() const { return m_variaveis; }
    const QList<Modelo> &Parametros() const { return m_parametros; }
    QString TxtVariavel, TxtParametro;
    int variavelAtual() const { return m_variavel; }
    int parametroAtual() const { return m_parametro; }
    // Picking a template.
    void EscolheVariavel(int index);
    void EscolheParametro(int index);
    // Typing in the template fields: the other one empties; the template of
    // that exact name in the chosen memory type becomes current, or none.
    void DigitaVariavel(const QString &text);
    void DigitaParametro(const QString &text);

    // "Adicionar" (0), "Atualizar" (1), "Remover" (2).
    void Adicionar();
    void Atualizar();
    void Remover();

    // The spin button of "Posição" (+1 or -1).
    void SpinPosicao(int delta);
    // A key pressed in "Posição" (other than Enter).
    void TeclaPosicao();
    // Enter in "Posição".
    void EnterPosicao();
    // A tab of the dialog was clicked.
    void ClicaAba() { AdicionarHabilitado = false; }

    // The dialog's help line.
    QString Ajuda;

    static const QString MsgPressioneEnter;

Q_SIGNALS:
    // Anything shown changed: the dialog shows the tab again.
    void mudou();

private:
    void abre();
    void leItens();
    void semItem();
    bool posicionaPar(int noTag);
    void adicionaOuAtualiza(int operacao);
    // The help line's warning about the current item's position: taken by
    // another item of the block, or beyond the block's configured size.
    void avisoPosicao();

    Database &m_db;
    Dialogs &m_dialogs;
    QString m_templatePath;
    Database m_cfg;
    struct MemoriaRef
    {
        int refVar = 0;
        int refPar = 0;
    };
    QList<MemoriaRef> m_refs;
    RecordSet m_tag;
    RecordSet m_tipo;
    std::unique_ptr<RecordBinder> m_binder;
    QList<Item> m_itens;
    QList<Modelo> m_variaveis;
    QList<Modelo> m_parametros;
    int m_noQdv = 0;
    int m_escolha = 0;
    int m_noTag = 0;
    int m_memoria = -1;
    int m_variavel = -1;
    int m_parametro = -1;
    bool m_editado = false;
};
