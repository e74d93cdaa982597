/*
 * Opens the five editing windows of a supervision screen and holds the editor object behind each.
 * The constructor installs callbacks in the screen's PageEditing, and these lead to the abre
 * functions. Each of them returns the window already open, or creates an editor for the current
 * page, calls its Abre() and shows a window over it. Windows delete themselves on closing, and
 * their destroyed signal then releases the editor.
 */
#include "editors/forms/pageobjecteditors.h"

#include "core/forms/form1.h"
#include "editors/commandeditor.h"
#include "editors/animationeditor.h"
#include "editors/forms/frmcfganim.h"
#include "editors/forms/frmcfgitens.h"
#include "editors/forms/frmcfgpg.h"
#include "editors/itemeditor.h"
#include "editors/forms/frmcomando.h"
#include "editors/pagesettings.h"
#include "editors/forms/frmetiqueta.h"
#include "editors/labeleditor.h"
#include "screen/forms/supervisionscreen.h"
#include "screen/pageediting.h"

PageObjectEditors::PageObjectEditors(Principal &principal, SupervisionScreen &tela, QObject *parent)
    : QObject(parent), m_principal(principal), m_tela(tela)
{
    PageEditing::Editores &e = m_tela.edicao().editores;
    e.etiqueta = [this]() { abreEtiqueta(); };
    e.comando = [this]() { abreComando(); };
    e.pagina = [this]() { abrePagina(); };
    e.itens = [this]() { abreItens(); };
    e.animacao = [this]() { abreAnimacao(); };
    // Closes through reject(), so the window's done() still runs and closes its editor.
    e.fechaComando = [this]() {
        if (m_frmComando)
            m_frmComando->reject();
    };
}

// The callbacks capture this, so they are removed first. The windows are deleted here, while the
// editor members still exist, because each window refers to its editor and its destroyed handler
// resets that member.
PageObjectEditors::~PageObjectEditors()
{
    PageEditing::Editores &e = m_tela.edicao().editores;
    e.etiqueta = nullptr;
    e.comando = nullptr;
    e.pagina = nullptr;
    e.itens = nullptr;
    e.animacao = nullptr;
    e.fechaComando = nullptr;
    delete m_frmEtiqueta.data();
    delete m_frmComando.data();
    delete m_frmPagina.data();
    delete m_frmItens.data();
    delete m_frmAnimacao.data();
}

// Sets the parent for windows opened from now on; those already open keep theirs. FrmEtiqueta also
// searches this parent for the live label.
void PageObjectEditors::ligaJanela(Form1 &window) { m_janela = &window; }

FrmEtiqueta *PageObjectEditors::abreEtiqueta()
{
    if (m_frmEtiqueta)
        return m_frmEtiqueta;
    auto editor = std::make_unique<LabelEditor>(m_principal, m_tela.pagina());
    // On failure the local pointer discards the new editor and no window appears; callers get
    // null.
    if (!editor->Abre())
        return nullptr;
    m_etiqueta = std::move(editor);
    auto *f = new FrmEtiqueta(*m_etiqueta, m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    m_frmEtiqueta = f;
    // The editor is released only after the window is gone, since the window holds a reference to
    // it. The other four functions follow the same pattern.
    connect(f, &QObject::destroyed, this, [this]() { m_etiqueta.reset(); });
    f->open();
    return f;
}

FrmComando *PageObjectEditors::abreComando()
{
    if (m_frmComando)
        return m_frmComando;
    auto editor = std::make_unique<CommandEditor>(m_principal, m_tela.pagina());
    if (!editor->Abre())
        return nullptr;
    m_comando = std::move(editor);
    auto *f = new FrmComando(*m_comando, m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    m_frmComando = f;
    connect(f, &QObject::destroyed, this, [this]() { m_comando.reset(); });
    f->open();
    return f;
}

FrmCfgPg *PageObjectEditors::abrePagina()
{
    if (m_frmPagina)
        return m_frmPagina;
    auto settings = std::make_unique<PageSettings>(m_principal, m_tela.pagina());
    if (!settings->Abre())
        return nullptr;
    m_paginaCfg = std::move(settings);
    auto *f = new FrmCfgPg(*m_paginaCfg, m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    m_frmPagina = f;
    connect(f, &QObject::destroyed, this, [this]() { m_paginaCfg.reset(); });
    f->open();
    return f;
}

FrmCfgItens *PageObjectEditors::abreItens()
{
    if (m_frmItens)
        return m_frmItens;
    auto editor = std::make_unique<ItemEditor>(m_principal, m_tela.pagina());
    if (!editor->Abre())
        return nullptr;
    m_itens = std::move(editor);
    auto *f = new FrmCfgItens(*m_itens, m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    m_frmItens = f;
    connect(f, &QObject::destroyed, this, [this]() { m_itens.reset(); });
    f->open();
    return f;
}

FrmCfgAnim *PageObjectEditors::abreAnimacao()
{
    if (m_frmAnimacao)
        return m_frmAnimacao;
    // This editor also receives the screen's PageEditing, unlike the other four.
    auto editor = std::make_unique<AnimationEditor>(m_principal, m_tela.pagina(), &m_tela.edicao());
    if (!editor->Abre())
        return nullptr;
    m_animacao = std::move(editor);
    auto *f = new FrmCfgAnim(*m_animacao, m_janela);
    f->setAttribute(Qt::WA_DeleteOnClose);
    m_frmAnimacao = f;
    connect(f, &QObject::destroyed, this, [this]() { m_animacao.reset(); });
    f->open();
    return f;
}
