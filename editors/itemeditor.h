#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

class PageDisplay;
class Principal;

// The display item editor "Configuração" without its widgets: the display
// items of the page's controller, each one's presentation, conversion and
// unit, and the condition sets with their rows. Most changes are stored at
// once; the conversion only by "Aplicar" or when an item is added.
class ItemEditor : public QObject
{
    Q_OBJECT

public:
    ItemEditor(Principal &principal, PageDisplay &pagina, QObject *parent = nullptr);
    ~ItemEditor() override;

    bool Abre();

    QString Localizacao;                // the controller's title
    QList<QPair<int, QString>> Tags;    // NoTag, TituloTag of the controller
    QList<QPair<int, QString>> Itens;   // NoObjeto, TituloTag, by NoObjeto
    QList<QPair<int, QString>> Conjuntos; // NoCond, Título
    int Atual = -1;                     // the selected entry of Itens

    // The selected item, as the dialog shows it.
    bool Converter = false;
    double XMin = 0, XMax = 100, YMin = 0, YMax = 100;
    int TipoCond = 0;
    QString Unidade;
    int NoCond = 0;

    // The rows of the current set, and the one shown.
    struct Linha
    {
        qint64 rowid = 0;
        int Cond = 1;
        double Comparar = 0;
        QString Mostrar;
        bool alarme = false;
    };
    QList<Linha> Linhas;
    int LinhaAtual = -1;
    bool Atualizando = false; // the rows' first button reads "Atualizar"
    bool NovaLinha = false;   // ... for a new row (else the row shown)

    // "Seleção".
    bool Seleciona(int index);
    bool Adicionar(const QString &titulo);
    void Remover();
    // A double click in the list: "Remover este item?" first.
    void RemoverPerguntando();

    // Presentation (stored at once), unit (stored when its field is left).
    void setApresentacao(int k);
    void GravaUnidade(const QString &texto);
    // Conversion.
    void setConverter(bool on);
    void Padrao(int k); // 0 invert, 1 Fahrenheit, 2 Réaumur
    bool Aplicar();

    // Rows. The edit boxes' texts are given as typed.
    static bool Embutido(int noCond) { return noCond == 9 || noCond == 10; }
    // The current set is one of Conjuntos.
    bool ConjuntoExiste() const;
    void PreparaLinha();
    // An edit of the row shown: the first button becomes "Atualizar".
    void EditaLinha();
    bool GravaLinha(int cond, const QString &comparar, const QString &mostrar, bool alarme);
    void RemoveLinha();
    void Anterior();
    void Proximo();
    // Sets.
    bool EscolheConjunto(const QString &titulo);
    bool AcrescentaPadrao(const QString &titulo, bool alarme);

    // Closing: the side panel of the page shown is reloaded.
    void Fecha();

    // The default presentation of a new item: block kind (Tipo) and PBloco.
    struct Padrao_
    {
        int TipoCond;
        QString Unidade;
        int NoCond;
    };
    static Padrao_ PadraoDe(std::optional<int> tipo, std::optional<int> pbloco);

    // A number typed with "," or "."; none when it is not one.
    static std::optional<double> Numero(const QString &texto);

Q_SIGNALS:
    void changed();

private:
    void carregaItens();
    void carregaConjuntos();
    void carregaLinhas();
    bool embutidoRecusado();
    void painel();

    Principal &m_principal;
    PageDisplay &m_pagina;
    int m_qdv = 0;
    int m_noObjeto = 0;
};
