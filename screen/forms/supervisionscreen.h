#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QStaticText>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <vector>

class Comunicacao;
class ControllerStatus;
class ReadingAge;
class Form1;
class Form2;
class FrmDescr;
class PageDisplay;
class PageEditing;
class QMenu;
class Principal;
class QAction;
class QScrollArea;
class QScrollBar;
struct Etiqueta;

// Picture1, the page area: draws the page picture and hosts the page's
// object controls.
class PageArea : public QWidget
{
    Q_OBJECT

public:
    explicit PageArea(QWidget *parent = nullptr);
    void setPicture(const QImage &picture);
    const QPixmap &picture() const { return m_picture; }
    // How many times the area has been painted (a page change or a
    // refresh paints it once).
    int pinturas() const { return m_pinturas; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    qint64 m_fonte = 0; // the picture it was made from
    QHash<qint64, QPixmap> m_prontas;
    int m_pinturas = 0;
};

// A picture on the page: a figure command (Image1) or an animation
// (ImgAni). It draws its picture and nothing else; an animation's strips are
// opaque, so the page under it is not drawn again when its frame changes.
class PagePicture : public QWidget
{
    Q_OBJECT

public:
    explicit PagePicture(QWidget *parent = nullptr);
    void setPixmap(const QPixmap &pixmap);
    const QPixmap &pixmap() const { return m_pixmap; }
    void setOpaque(bool on);
    // The thin outline of the edit mode (an empty figure shows its place).
    void setContorno(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_pixmap;
    bool m_contorno = false;
};

// A command button of the page, CmdComando(i): a small captionless push
// button, drawn from a picture of its look kept per size and state (a page
// holds many of them, all alike).
class PageButton : public QPushButton
{
    Q_OBJECT

public:
    explicit PageButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A label of the page, Lab(k), drawn with its stored colours, border,
// background style and alignment.
class PageLabel : public QWidget
{
    Q_OBJECT

public:
    explicit PageLabel(QWidget *parent = nullptr);
    // The thin outline of the edit mode.
    void setContorno(bool on);
    // Takes the label's settings; sizes in pixels at the area's resolution.
    void aplica(const Etiqueta &e, const QFont &font, int dpiX, int dpiY);
    QString text() const { return m_text; }
    QColor fundo() const { return m_fundo; }
    QColor letra() const { return m_letra; }
    bool borda() const { return m_borda; }
    bool transparente() const { return m_transparente; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void preparaTexto();

    QString m_text;
    QStaticText m_static; // the caption laid out once for its width and font
    QColor m_fundo;
    QColor m_letra;
    bool m_borda = false;
    bool m_transparente = false;
    bool m_centrado = false;
    bool m_contorno = false;
};

// A dotted rectangle on the page area: the selection rectangle (Shape2) and
// the animation frame (Shape4). It lets the pointer through.
class DottedFrame : public QWidget
{
    Q_OBJECT

public:
    explicit DottedFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The supervision screen: the page display engine drawn on the main window
// (the page area with its labels, command objects and animations, the station
// panel with the navigation buttons, the side panel, the date label and the
// bottom bar's station and telephone), the page menu entries, the go-to list
// and the controller description. It fills the page hooks of the
// communication part, so a finished reading refreshes the page.
class SupervisionScreen : public QObject
{
    Q_OBJECT

public:
    // Made after the main window's load step and the communication part
    // (which may be null: no cycle, no refresh after readings).
    SupervisionScreen(Principal &principal, Comunicacao *comunicacao, QObject *parent = nullptr);
    ~SupervisionScreen() override;

    PageDisplay &pagina() { return *m_pagina; }
    // The page editing mode; its guard and editors are filled by the parts
    // that own them.
    PageEditing &edicao() { return *m_edicao; }
    // The object menu "Editar Elementos da Figura" (shown by right clicks).
    QMenu *menuObjeto() const { return m_menuObjeto; }
    // The notice before the animation editor.
    void mostraAvisoAnimacao();
    // Builds the controls on the window and shows the page.
    void ligaJanela(Form1 &window);
    PageArea *area() const { return m_area; }

    // "&Selecionar Tela" (F5) and the double click on LabEstacao.
    Form2 *abreIrPara();
    // "Sobre o &QDV" (F2); null when the page is not related to a controller.
    FrmDescr *abreDescricao();
    // The age of the page's last reading on LabData and the side panel,
    // from the controllers' status (after ligaJanela).
    void setEstado(ControllerStatus *status);
    ReadingAge *idadeLeitura() const { return m_idade.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mostraModo(bool on);
    void mostraRetangulo();
    void mostraMoldura();
    void mostraMover(int kind);
    void mostraContornos();
    void abreMenu(const QPoint &global);
    QPointF twips(const QPoint &areaPos) const;
    QWidget *objeto(int kind, int index) const;
    // Dragging an object in the move mode.
    bool arrasta(QWidget *w, int kind, int index, QEvent *event);
    void cancelaArraste();
    void mostraPagina();
    // The page's state of its menu entry (an index of the page's entries).
    bool entradaHabilitada(int entrada) const;
    void mostraEtiquetas();
    void mostraComandos();
    void mostraAnimacoes();
    void mostraQuadros();
    void mostraPainel();
    void mostraData();
    void passo(int botao, int foco);
    void focoNavegacao();
    void observa(QWidget *w, int kind, int index);
    const std::array<QPixmap, 4> &quadros(const void *clip);

    Principal &m_principal;
    Comunicacao *m_comunicacao;
    std::unique_ptr<PageDisplay> m_pagina;
    std::unique_ptr<PageEditing> m_edicao;
    std::optional<QCoro::Task<>> m_alternando;
    QMenu *m_menuObjeto = nullptr;
    std::array<QAction *, 8> m_entradas{};
    QAction *m_editarObjetos = nullptr;
    std::vector<QAction *> m_acoesModo; // enabled exactly while the mode is on
    DottedFrame *m_shape2 = nullptr;
    DottedFrame *m_shape4 = nullptr;
    // The drag under way: the control, its kind and index, where it was.
    struct Arraste
    {
        QPointer<QWidget> w;
        int kind = 0;
        int index = 0;
        QPoint origem;
        QPoint garra; // the pointer inside the control, pixels
        Qt::FocusPolicy foco = Qt::NoFocus;
    };
    std::optional<Arraste> m_arraste;
    QPointer<Form1> m_janela;
    QScrollArea *m_rolagem = nullptr;
    PageArea *m_area = nullptr;
    QLabel *m_lab0 = nullptr;
    std::vector<PageLabel *> m_labs;          // Lab(1..n)
    std::vector<PageButton *> m_botoes;       // CmdComando(i)
    std::vector<PagePicture *> m_figuras;     // Image1(i)
    std::vector<PagePicture *> m_animacoes;   // ImgAni(i)
    std::vector<int> m_celulas;               // the cell each ImgAni shows
    // Controls taken off the page, kept for the next rebuild.
    std::vector<PageLabel *> m_labsLivres;
    std::vector<PageButton *> m_botoesLivres;
    std::vector<PagePicture *> m_figurasLivres;
    std::vector<PagePicture *> m_animacoesLivres;
    // The figures' pictures as drawn, by the engine's picture.
    QHash<qint64, QPixmap> m_figurasPix;
    // The page's object controls: their kind and index.
    QHash<const QObject *, std::pair<int, int>> m_objetos;
    // The label fonts in use.
    QHash<QString, QFont> m_fontes;
    const QFont &fonte(const Etiqueta &e);
    std::vector<const void *> m_clipsMostrados;
    std::vector<std::pair<const void *, std::array<QPixmap, 4>>> m_pixmaps;
    QLabel *m_labEstacao = nullptr;
    QLabel *m_labTEstacao = nullptr;
    QLabel *m_labTFone = nullptr;
    QLabel *m_labData = nullptr;
    QScrollBar *m_vscroll = nullptr;
    std::array<QPushButton *, 3> m_moveTela{};
    std::array<QPushButton *, 4> m_ssCommand1{};
    QPushButton *m_movReg2 = nullptr;
    std::array<QLabel *, 8> m_varRef{};
    std::array<QLabel *, 8> m_varVal{};
    // The page's menu entries whose functions are in the program.
    std::vector<std::pair<QAction *, int>> m_acoesPagina;
    QAction *m_sobreQdv = nullptr;
    QPointer<QPushButton> m_cmdLeQdv;
    QPointer<FrmDescr> m_descr;
    QPointer<Form2> m_irPara;
    std::unique_ptr<ReadingAge> m_idade;
};
