#pragma once

#include "link/pagehooks.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QObject>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class Ciclo;
class Principal;
class RecordSet;

// A stored colour (0x00BBGGRR); a value with the high bit set names a
// system colour, drawn as sistema.
QColor CorWindows(qint64 cor, const QColor &sistema);

// Twips to pixels at a screen's logical dots per inch (15 twips a pixel at 96).
int TwipsParaPixels(double twips, int dpi);

// The four frames of an animation strip file, shared by every animation
// that uses the file.
struct PicClip
{
    QString arquivo;
    qint64 fonte = 0; // the picture the frames were cut from
    std::array<QImage, 4> quadros;
};

// A label of the page (Lab(k)); positions and sizes in twips.
struct Etiqueta
{
    QString Tag; // descriptor
    QString Caption;
    double Top = 0;
    double Left = 0;
    double Width = 0;  // stored in Labels.Altura
    double Height = 0; // stored in Labels.Largura
    QString FontName;
    double FontSize = 8;
    qint64 CorFundo = 0xFFFFFF;
    qint64 CorLetra = 0;
    bool Negrito = false;
    bool Italico = false;
    bool AutoSize = false;
    bool Borda = false;
    bool Transparente = false;
    bool Centrado = false;
};

// A command object: a push button (CmdComando) or a figure (Image1).
struct ObjetoComando
{
    QString Tag; // descriptor
    double Top = 0;
    double Left = 0;
    QString Figura;  // the figure's file in the station folder; "" when missing
    QImage Imagem;   // the figure's picture; null when missing or unreadable
};

// An animation picture (ImgAni) with its strip (PicClip).
struct ImagemAnimada
{
    QString Tag; // descriptor; field 1 is the state
    double X = 0;
    double Y = 0;
    std::shared_ptr<const PicClip> Clip;
    int Celula = 0; // the cell shown
};

// What the page that is shown enables: the first six entries of "&Arquivo",
// "&Terminal", "&Gráficos de Histórico", "Sobre o &QDV", CmdLeQDV,
// CmdMovReg(2) and SSCommand1(0).
struct EstadoMenus
{
    std::array<bool, 6> Arquivo{true, true, true, true, true, true};
    bool Terminal = false;
    bool Graficos = false;
    bool SobreQDV = false;
    bool CmdLeQDV = false;
    bool CmdMovReg2 = false;
    bool SSCommand1_0 = false;
};

// The page display of the main window, without its widgets: the page shown
// and its objects as they come from the configuration database, the side
// panel, the station panel and bottom bar texts, navigation, the information
// texts and the animation states and frames. The window draws what it holds
// and is told by the signals when to draw again.
class DisplayItems;

class PageDisplay : public QObject, public PageHooks
{
    Q_OBJECT

public:
    // The kinds of ObjetoAtual.Tipo (and the index of MaiorIndice).
    enum Kind { Pagina = 0, Item = 1, Botao = 2, Animacao = 3, Figura = 4, Rotulo = 5 };

    // ciclo gives the page refresh countdown, the Info panel and the busy
    // state; it may be null (no communication).
    explicit PageDisplay(Principal &principal, Ciclo *ciclo = nullptr, QObject *parent = nullptr);
    ~PageDisplay() override;

    // PageHooks.
    void CarregaEtiquetas() override;
    bool ModoEdicao() const override { return m_modoEdicao; }
    // Leaving the edit mode, from any place (modoEdicaoSaiu follows).
    void SaiModoEdicao() override;
    void EntraModoEdicao() { m_modoEdicao = true; }
    // While an editor is open or an object is dragged, the rebuilds of the
    // labels and animations wait; they run once when it ends.
    void AdiaRecargas(bool on);
    bool adiando() const { return m_adia > 0; }
    // The shown values of a block, computed by the display items.
    void AtualizaItens(int noQdv, int kind, const QString &block) override;
    void setValores(DisplayItems *itens) { m_valores = itens; }
    void AtualizaAnimacoes(int noQdv) override;
    void AbreItensPagina() override;
    void MostraPainelVarPar() override;
    void MostraDataLeitura(const QString &text) override;

    // Loading the page that is current in the page list.
    void CarregaPagina();
    void CarregaComandos();
    void CarregaAnimacoes();

    // Navigation: 0 next, 1 previous, 2 first page; nothing while the
    // navigation panel is disabled (SSPanel10Enabled false).
    void PassaPagina(int botao);
    // The go-to list's choice: the page with this number is shown.
    void IrPara(int noPag);
    // "&Selecionar Tela" and the double click on LabEstacao: the markers are
    // cleared and the go-to list is to open (false: the navigation panel is
    // disabled, nothing opens).
    bool SelecionaTela();
    bool MarcaInicio = false; // a step back reached the first page
    bool MarcaFim = false;    // a step forward ran past the last page
    bool SSPanel10Enabled = true;

    // The side panel's scroll bar.
    int VScroll1Min = 1;
    int VScroll1Max = 1;
    int VScroll1Value = 1;
    void setVScroll1(int value);

    // A tick of Timer5.
    void Timer5_Timer();
    int QuadroAtual = 0; // the shared frame f of the running animations

    // The information texts: what the pointer is over (kind and index for
    // the page objects; a control name otherwise, "LabVarVal", "CmdMoveTela0"...).
    void MostraInfoObjeto(Kind kind, int index);
    void MostraInfoControle(const QString &controle);
    QString InfoComando(Kind kind, int index) const;
    static QString InfoFixa(const QString &controle);
    // A click on a command object (kind Botao or Figura): the seam of the
    // page commands.
    void ClicaComando(Kind kind, int index);

    // "Sobre o &QDV": the description of the page's controller; false when the
    // page is not related to one (nothing opens).
    bool DescricaoControlador(QString *texto) const;
    // The pages of the go-to list: NoPag and descr, in stored order.
    QList<QPair<int, QString>> ListaPaginas() const;

    // The current-object record.
    struct Objeto
    {
        int NoObjeto = 0;
        int Indice = 0;
        int Tipo = 0;
        QString Modo;
        std::array<int, 6> MaiorIndice{-1, -1, -1, -1, -1, 0};
    };
    Objeto ObjetoAtual;
    // The area a new animation is made from (twips), set by the edit mode.
    QRectF AreaNovaAnimacao;

    // What is shown.
    QString LabEstacao;
    QString LabT_Estacao;
    QString LabT_Fone;
    QString LabData;
    std::array<QString, 8> LabVarRef;
    std::array<QString, 8> LabVarVal;
    QString FiguraPagina; // the page picture's file; "" when missing
    QImage Picture1;      // the page picture; null when missing or unreadable
    std::vector<Etiqueta> Lab; // element 0 is the hidden template
    std::vector<ObjetoComando> CmdComando;
    std::vector<ObjetoComando> Image1;
    std::vector<ImagemAnimada> ImgAni;
    EstadoMenus Menus;

    static QString SemReg();

Q_SIGNALS:
    // The page header, picture and menu states changed (CarregaPagina).
    void paginaChanged();
    void etiquetasChanged();
    void comandosChanged();
    void animacoesChanged();
    void painelChanged();
    void dataChanged();
    // The animation frames of these ImgAni indices changed (a timer tick).
    void quadrosChanged();
    // A command object was clicked (kind Botao or Figura, its index).
    void comandoClicado(int kind, int index);
    // The edit mode was left.
    void modoEdicaoSaiu();
    // Another page is about to be shown.
    void paginaMudando();

private:
    void mostraInfo(const QString &text);
    bool seguraAviso() const;
    void limpaPagina();
    std::shared_ptr<const PicClip> clip(const QString &arquivo);
    QImage carregaImagem(const QString &arquivo, bool avisa);
    // A stored file name resolved inside the station folder ("" when there
    // is no such file); looked up once per name while a page loads.
    QString arquivo(const QString &nome);

    Principal &m_principal;
    DisplayItems *m_valores = nullptr; // the value presentation (none: items keep their texts)
    Ciclo *m_ciclo;
    bool m_modoEdicao = false;
    int m_adia = 0;
    bool m_etiquetasPendentes = false;
    bool m_animacoesPendentes = false;
    std::unique_ptr<RecordSet> m_itens; // the side panel's items
    int m_paginaNo = 0;       // NoPag of the page loaded
    int m_paginaQdv = 0;      // its controller, 0 when none
    bool m_vinculada = false; // bound to a controller
    QString m_paginaDescr;
    int m_quadroDesenhado = 0; // the frame of the running animations last drawn
    QHash<QString, std::shared_ptr<const PicClip>> m_clips;
    // Pictures read, by file, with the file's mark when read.
    struct Imagem
    {
        qint64 marca = 0;
        QImage imagem;
    };
    QHash<QString, Imagem> m_imagens;
    // While a load runs: the stored names resolved, and the files whose
    // marks were read.
    QHash<QString, QString> m_resolvidos;
    QSet<QString> m_vistos;
};
