#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class PageDisplay;
class Principal;

// The page settings "Configuração da Página" without their widgets: the
// page's description, picture, controller and the station's picture editor.
// Nothing is stored before "Atualizar", "Figura" or "OK"; "OK" then reloads
// the page shown.
class PageSettings : public QObject
{
    Q_OBJECT

public:
    PageSettings(Principal &principal, PageDisplay &pagina, QObject *parent = nullptr);
    ~PageSettings() override;

    // Opening, on the page shown; false when there is none.
    bool Abre();

    QList<QPair<int, QString>> Controladores; // NoQDV, Localização
    QStringList Descricoes;                   // every page's descr, for the drop-down
    int NoPag = 0;
    QString Descricao;
    QString Figura;         // the page's picture file name, as the dialog holds it
    bool NaoRelacionar = true;
    int NoQDV = 0;
    QString ControladorTexto; // "Relacionar com:"
    QString EditorBmp;
    bool EditarHabilitado = false;
    // The picture's file in the station folder; "" when there is none.
    QString caminhoFigura() const;

    void EscolheControlador(int noQdv);
    // A key pressed in "Relacionar com:" with the text it now holds.
    void DigitaControlador(const QString &texto);
    void setNaoRelacionar(bool on);

    // "Figura": picks a picture and stores it as the page's own copy.
    bool EscolheFigura();
    // "Editar": the picture editor on the dialog's picture; false (with
    // the message) when it could not be started.
    bool Editar();
    // "Procurar": the editor program.
    bool Procurar();
    bool Atualizar();
    // "OK": false keeps the dialog open.
    bool OK();

Q_SIGNALS:
    void changed();
    // "Editar" failed: the tab "Geral" and the field "Editor Bmp:" are to show.
    void editorIncorreto();

private:
    bool descricaoValida();
    bool controladorValido();
    bool gravaPagina(bool comEditor);

    Principal &m_principal;
    PageDisplay &m_pagina;
};
