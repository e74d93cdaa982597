#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>

class PageDisplay;
class PageEditing;
class Principal;
class Timer;

// The animation editor "Animação" without its widgets: the working picture
// "Anim/AnimEdit.bmp" (the four frames with a gap between them) and the
// frames cut from it, the type and the conditions kept in memory until OK,
// the place, the relation and the store. Positions in twips; pictures in
// pixels, 15 twips a pixel.
class AnimationEditor : public QObject
{
    Q_OBJECT

public:
    // The gap of the working picture between its columns and rows: 100
    // twips, 7 pixels. Building and cutting both use it.
    static constexpr int Intervalo = 7;
    static QString ArquivoTrabalho() { return QStringLiteral("Anim/AnimEdit.bmp"); }

    AnimationEditor(Principal &principal, PageDisplay &pagina, PageEditing *edicao = nullptr, QObject *parent = nullptr);
    ~AnimationEditor() override;

    bool Abre();
    bool novo() const { return m_novo; }

    // The working picture from four frames, and the frames from it (null
    // frames when the picture is too small).
    static QImage Monta(const std::array<QImage, 4> &quadros);
    static std::array<QImage, 4> Corta(const QImage &trabalho);
    // The frame of a new animation: the area of the page picture, on the
    // page area's background where the picture does not reach (all of it on
    // a page without a picture); null for an empty area (pixels).
    static QImage Recorte(const QImage &pagina, const QRect &area);
    // The gapless strip of four frames, and its frames.
    static QImage Faixa(const std::array<QImage, 4> &quadros);

    std::array<QImage, 4> Quadros;
    int QuadroMostrado = 0; // the preview's frame, 0 to 3
    bool PreviewAtivo = false;

    int Tipo = 0; // 0 "Animado", 1 "Estático"
    struct Condicao
    {
        int Cond = 3;
        double VComp = 0;
    };
    Condicao Animada;             // the animated type's own
    std::array<Condicao, 5> Figuras; // figures 1 to 4 (0 unused)
    int FiguraAtual = 1;
    Condicao Atual;               // as shown in the conditions frame

    double X = 0;
    double Y = 0;
    QList<QPair<int, QString>> Controladores;
    QList<QPair<int, QString>> Tags;
    int Controlador = 0;
    int Tag = 0;
    bool NaoRelacionar = true;

    void setTipo(int tipo);
    void EscolheFigura(int n);
    void EscolheCond(int cond);
    void Aplicar(double valor);
    void Seta(int direcao); // 0 up, 1 left, 2 right, 3 down
    void setPosicao(double x, double y);
    void EscolheControlador(int noQdv);
    void setNaoRelacionar(bool on);

    bool Carregar();
    bool Gravar();
    bool Editar();
    void Ajuda();
    bool OK();
    bool Remover();
    void Fecha();

    QString caminhoTrabalho() const;

Q_SIGNALS:
    void changed();
    void quadroChanged();

private:
    bool carregaQuadros(bool avisa);
    void passo();

    Principal &m_principal;
    PageDisplay &m_pagina;
    PageEditing *m_edicao;
    std::unique_ptr<Timer> m_preview;
    bool m_aberto = false;
    bool m_novo = false;
    int m_noObjeto = 0;
    int m_indice = -1;
    qint64 m_bmp = 0;
    int m_noCond = 0;
};
