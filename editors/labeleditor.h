#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

class PageDisplay;
class Principal;
struct Etiqueta;

// The label editor "Etiquetas" without its widgets: the live label of the
// page it edits (Lab(ObjetoAtual.Indice)), the relation to a controller's
// display item, and the store. Every change shows at once on the page; only
// OK stores, and closing rebuilds the page's labels from the database.
// Positions and sizes in twips.
class LabelEditor : public QObject
{
    Q_OBJECT

public:
    LabelEditor(Principal &principal, PageDisplay &pagina, QObject *parent = nullptr);
    ~LabelEditor() override;

    // Opening: a new label for "AddNew", else the label ObjetoAtual names.
    // False when the label is not on the page.
    bool Abre();
    bool novo() const { return m_novo; }
    int indice() const { return m_indice; }
    // The live label.
    Etiqueta &label();

    // Live changes.
    void setLeft(double v);
    void setTop(double v);
    // The arrows: 0 up, 1 left, 2 right, 3 down (15 twips, one pixel).
    void Seta(int direcao);
    void setFontName(const QString &name);
    // "Tamanho" on Enter: values below 1 are refused.
    bool setFontSize(double v);
    void setWidth(double v);
    void setHeight(double v);
    void setNegrito(bool on);
    void setItalico(bool on);
    void setBorda(bool on);
    void setTransparente(bool on);
    void setAutoSize(bool on);
    void setCentrado(bool on);
    // "Cor do Fundo" and "Cor da Letra": the colour dialog; cancel changes
    // nothing, black is a colour.
    void CorDoFundo();
    void CorDaLetra();

    // The relation: controllers (NoQDV, Localização) and the display items
    // of the chosen one (NoTag, TituloTag), in list order.
    QList<QPair<int, QString>> Controladores;
    QList<QPair<int, QString>> Itens;
    int Controlador = 0; // the chosen controller's NoQDV, 0 when none
    int Item = -1;       // the chosen entry of Itens
    void EscolheControlador(int noQdv);
    // By its text: the first entry of that title; -1 when none.
    int EscolheItem(const QString &titulo);

    // "OK": stores the label and its object in one transaction; false when
    // the relation is missing or the store failed (said in a message), and
    // the editor stays open.
    bool OK();
    // Closing (OK, "Cancelar" or the close box): the page shows exactly the
    // stored labels again.
    void Fecha();

Q_SIGNALS:
    // The live label changed (position, size, look).
    void labelChanged();

private:
    void mudou();
    void carregaItens(int noQdv);

    Principal &m_principal;
    PageDisplay &m_pagina;
    bool m_aberto = false;
    bool m_novo = false;
    int m_indice = 0;
    int m_noObjeto = 0;
};
