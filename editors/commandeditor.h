#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <array>

class PageDisplay;
class Principal;

// The command editor "Comandos" without its widgets: the working state of
// one command object of the page (its look, kind, command fields, script,
// target page, controller, parameter, occurrence text, figure and place),
// the kind change, and the store. A new command object is stored only by OK.
// Positions in twips.
class CommandEditor : public QObject
{
    Q_OBJECT

public:
    CommandEditor(Principal &principal, PageDisplay &pagina, QObject *parent = nullptr);
    ~CommandEditor() override;

    // Opening, for ObjetoAtual ("AddNew" or "Edit"); false when the object
    // is not found.
    bool Abre();
    bool novo() const { return m_novo; }

    // The lists, with their keys: pages (NoPag, descr), controllers (NoQDV,
    // Localização), the chosen controller's parameters (NoTag, TituloTag).
    QList<QPair<int, QString>> Paginas;
    QList<QPair<int, QString>> Controladores;
    QList<QPair<int, QString>> Parametros;

    // Working state.
    int Tipo = 0;        // the look: 0 button, 1 figure
    int TipoComando = 2; // the kind, 0 to 4
    int PaginaAlvo = 0;
    int Controlador = 0;
    int Parametro = 0;
    double Left = 20;
    double Top = 20;
    QString Ocorrencia;
    QString Script;
    std::array<QString, 4> Campos;   // Y, Z, T, W
    std::array<bool, 4> CampoAtivo{}; // enabled (white) or not (grey)
    QString Preview;
    bool GrupoComando = true;     // "Comando " enabled
    bool GrupoComandoVisivel = true;
    bool GrupoMover = false;      // "Mover para página " enabled
    bool GrupoRelacionar = true;  // "Relacionar " enabled
    bool ParametroVisivel = false;
    bool ScriptVisivel = false;
    QString Figura;     // the figure file name to store ("" when none)
    QString FiguraNova; // a copy made by "Procurar" since opening

    // An option of "Tipo de Execução ".
    void MudaTipoComando(int k);
    // A box Y, Z, T or W changed: digits and a leading minus only; false
    // (and the box keeps its value) for anything else.
    bool setCampo(int i, const QString &text);
    void EscolhePagina(int noPag);
    void EscolheControlador(int noQdv);
    void EscolheParametro(int noTag);
    QString nomeControlador() const;
    // Position: an existing object moves on the page at once.
    void setPosicao(double left, double top);
    void Seta(int direcao); // 0 up, 1 left, 2 right, 3 down
    // "Procurar": a picture copied into the station folder as the next free
    // "Cm" n name with the file's own extension; false when nothing changed.
    bool Procurar();

    // "OK": stores both records in one transaction; false (with its
    // message) when something is missing or the store failed.
    bool OK();
    // Closing: a copy made since opening and not stored is removed; the
    // page's command objects are rebuilt.
    void Fecha();

    // The figure's file in the station folder; "" when there is none.
    QString caminhoFigura() const;

    static QString ModeloScript(const QString &estacao);

Q_SIGNALS:
    void changed();

private:
    void carregaParametros(int noQdv);
    void compoe();

    Principal &m_principal;
    PageDisplay &m_pagina;
    bool m_aberto = false;
    bool m_novo = false;
    bool m_gravado = false;
    int m_noObjeto = 0;
    int m_indice = -1;
    int m_kindPagina = 0; // the kind of the live control (2 button, 4 figure)
    QString m_figuraGravada;
    int m_noTag = 0;
};
