#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class Form1;
class AnimationEditor;
class CommandEditor;
class FrmCfgAnim;
class FrmCfgItens;
class ItemEditor;
class FrmCfgPg;
class PageSettings;
class FrmComando;
class FrmEtiqueta;
class LabelEditor;
class Principal;
class SupervisionScreen;

// The editors of the page objects, opened by the page editing mode: it
// fills the mode's editor seams and keeps each editor's working state while
// its window is open.
class PageObjectEditors : public QObject
{
    Q_OBJECT

public:
    PageObjectEditors(Principal &principal, SupervisionScreen &tela, QObject *parent = nullptr);
    ~PageObjectEditors() override;

    void ligaJanela(Form1 &window);

    // The label editor, for ObjetoAtual ("AddNew" or "Edit").
    FrmEtiqueta *abreEtiqueta();
    // The command editor, for ObjetoAtual ("AddNew" or "Edit").
    FrmComando *abreComando();
    // The page settings of the page shown.
    FrmCfgPg *abrePagina();
    // The display item editor of the page's controller.
    FrmCfgItens *abreItens();
    // The animation editor, for ObjetoAtual ("AddNew" or an existing one).
    FrmCfgAnim *abreAnimacao();

private:
    Principal &m_principal;
    SupervisionScreen &m_tela;
    QPointer<Form1> m_janela;
    std::unique_ptr<LabelEditor> m_etiqueta;
    QPointer<FrmEtiqueta> m_frmEtiqueta;
    std::unique_ptr<CommandEditor> m_comando;
    QPointer<FrmComando> m_frmComando;
    std::unique_ptr<PageSettings> m_paginaCfg;
    QPointer<FrmCfgPg> m_frmPagina;
    std::unique_ptr<ItemEditor> m_itens;
    QPointer<FrmCfgItens> m_frmItens;
    std::unique_ptr<AnimationEditor> m_animacao;
    QPointer<FrmCfgAnim> m_frmAnimacao;
};
