#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>

#include <qcoro/qcorotask.h>

class PageDisplay;
class Principal;

// Deletes a file named by stored text: only a plain name (no folder) inside
// the station folder, and only when no record but the one being removed
// names it (objetoExcluido: that object; paginaExcluida: that page).
bool ApagaArquivoSemUso(Principal &principal, const QString &nome, int objetoExcluido, int paginaExcluida);

// The page editing mode, without its widgets: the mode itself, the selection
// rectangle (Shape2) and the animation frame (Shape4), the move mode of each
// kind, the object menu MnuEditObjeto with its masks, adding and removing
// objects and pages, and the stored positions of dropped objects. Positions
// are twips from the top left corner of the page area. The window draws what
// it holds and opens the editors through the seams below.
class PageEditing : public QObject
{
    Q_OBJECT

public:
    PageEditing(Principal &principal, PageDisplay &pagina, QObject *parent = nullptr);
    ~PageEditing() override;

    // The guard of "&Editar Objetos da Página" (right 1 under acesso1); none:
    // the mode is granted.
    std::function<QCoro::Task<bool>()> autoriza;

    // The editors and the registry; each is opened modally by the window
    // part that fills it (Modo and Tipo of ObjetoAtual say what to do).
    struct Editores
    {
        std::function<void()> pagina;      // the page settings
        std::function<void()> itens;       // the display item editor
        std::function<void()> animacao;    // the animation editor
        std::function<void()> etiqueta;    // the label editor
        std::function<void()> comando;     // the command editor
        std::function<void()> fechaComando; // closes the command editor if open
        std::function<void()> controlador; // "Configurar Controlador" (the registry, with its guard)
        std::function<void()> avisoAnimacao; // the notice before the animation editor
    };
    Editores editores;

    // "&Editar Objetos da Página": on through the guard, off without one.
    // The entry's check follows modoChanged (a refusal leaves it off).
    QCoro::Task<> AlternaModo();
    bool modo() const;
    // Every way out of the mode (the menu, the read button, the command list).
    void Desliga();

    // The selection rectangle.
    struct Retangulo
    {
        bool Visible = false;
        double Left = 0;
        double Top = 0;
        double Width = 0;
        double Height = 0;
        bool arrastando = false; // the dragging mark
        QPointF inicio;          // where dragging started
    };
    Retangulo Shape2;
    void PressionaFundo(QPointF twips); // left button on the page background
    void MoveFundo(QPointF twips);      // pointer moves over the page area
    void SoltaFundo();                  // button released over the page area
    void EscondeRetangulo();
    // The rectangle is shown, at least 100 x 100 twips.
    bool RetanguloValido() const;

    // The animation frame around the animation last pointed at.
    struct Moldura
    {
        bool Visible = false;
        QRectF area;
        QString descritor; // the animation last outlined
    };
    Moldura Shape4;
    void SobreAnimacao(int index, const QRectF &twips);
    void SobreFundo();

    // The move mode of push buttons (2), animations (3), figures (4) and labels (5).
    std::array<bool, 6> Movendo{};
    void IniciaMover(int kind);
    void EncerraMover(int kind);
    void EncerraMoverTodos();
    // The grab offset: the pointer inside the object, in twips.
    QPointF Garra;

    // The object menu "Editar Elementos da Figura".
    struct Menu
    {
        std::array<QString, 8> Caption{QStringLiteral("&Mover"),      QStringLiteral("&Remover"),
                                       QStringLiteral("&Adicionar"),  QStringLiteral("A&tualizar"),
                                       QStringLiteral("At&ualizar"),  QStringLiteral("Atuali&zar"),
                                       QStringLiteral("-"),           QStringLiteral("&Propriedades")};
        std::array<bool, 8> Visible{true, true, true, true, true, true, true, true};
        std::array<bool, 8> Enabled{true, true, true, true, true, true, true, true};
    };
    Menu MnuEditObjeto;
    void AplicaMascaraMenu(const QString &mascara, const QString &propriedade);
    void PreparaMenuObjeto();
    // Right clicks; true when the menu is to be shown at the pointer.
    bool MenuFundo(QPointF twips);
    bool MenuObjeto(int kind);
    bool MenuPainel();
    // An entry of the object menu chosen.
    void Escolhe(int entrada);

    // "&Configurações" entries of the mode.
    void AdicionarComando();
    void AdicionarAnimacao();
    void AdicionarEtiquetas();
    void AdicionarPagina();
    void RemoverPagina();
    // "&Restaurar Avisos".
    void RestauraAvisos();
    // The notice's check box, stored at once.
    void GravaAviso1(bool on);
    bool Aviso1() const;
    // "Propriedades" of an animation: the notice, or the editor.
    void PropriedadesAnimacao();

    bool RemoveObjeto(const QString &tabela);
    bool GravaPosicao(double left, double top);
    void AvisoSemPagina();

    // A drop of a dragged object of kind and index at its new place.
    void Solta(int kind, int index, double left, double top);

    // Deletes a file named by stored text: only a plain name inside the
    // station folder, and only when no record but the one being removed
    // names it (excluding: the object, or for a page its number).
    bool ApagaArquivo(const QString &nome, int objetoExcluido, int paginaExcluida);

Q_SIGNALS:
    void modoChanged(bool on);
    void retanguloChanged();
    void molduraChanged();
    void moverChanged(int kind);

private:
    void saiu();
    // The files named, deleted as ApagaArquivo does, with one look at the
    // records and the folder for all of them.
    void apagaSemUso(const QStringList &nomes);
    bool temPagina() const;
    int paginaAtual() const;

    Principal &m_principal;
    PageDisplay &m_pagina;
};
