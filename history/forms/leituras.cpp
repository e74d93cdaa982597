/*
 * Ties the readings browser and the history archive to the main window, the page display and the
 * access rights. The constructor fills the callbacks through which the archive asks whether files
 * are in use and the browser acts on the page; ligaJanela then connects the menu and the
 * "Selecionar" button. The button and MostraHistorico both open through abre, which asks for the
 * right, opens the browser, shows FrmHist on it and waits for fechado. m_abrindo and the browser's
 * aberto keep openings from overlapping and mark the history as in use.
 */
#include "history/forms/leituras.h"

#include "core/forms/form1.h"
#include "core/forms/window.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "history/archive.h"
#include "history/browser.h"
#include "history/forms/frmhist.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/store.h"
#include "screen/pagedisplay.h"
#include "users/access.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>

#include <qcoro/qcorosignal.h>

namespace {

const QString MarcaLabData = QStringLiteral("Leitura do histórico em exibição (Histórico de Leituras)");

} // namespace

Leituras::Leituras(Principal &principal, Comunicacao &comunicacao, UserAccess &access, DisplayItems *items,
                   QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_access(access),
      m_archive(std::make_unique<HistoryArchive>(principal.clock(), principal.dialogs(), principal.pasta())),
      m_browser(std::make_unique<ReadingsBrowser>(principal, comunicacao.store(), items))
{
    // The history files keep their names while the browser or a download
    // may have them open; the readings waiting for the history go into the
    // one they belong to before the names change.
    m_archive->emUso = [this]() { return historicoAberto() || leituraHistoricoPendente(); };
    m_archive->antesDeTrocar = [this]() { m_comunicacao.store().GravaPendentes(); };

    // The page steps are the page display's, once it is given.
    ReadingsBrowser::Page &p = m_browser->page();
    // These callbacks test m_pagina when they run, not when they are set, so the page display may
    // be given, replaced or taken away later.
    p.AbreItensPagina = [this]() {
        if (m_pagina)
            m_pagina->AbreItensPagina();
    };
    p.MostraPainelVarPar = [this]() {
        if (m_pagina)
            m_pagina->MostraPainelVarPar();
    };
    p.MostraDataLeitura = [this](const QString &text) {
        if (m_pagina)
            m_pagina->MostraDataLeitura(text);
    };
    p.CarregaEtiquetas = [this]() {
        if (m_pagina)
            m_pagina->CarregaEtiquetas();
    };
    // Without a page display the answer is false, which counts as not being in editing mode.
    p.ModoEdicao = [this]() { return m_pagina && m_pagina->ModoEdicao(); };
    // The state goes to the page display, to the panel widget and out as a signal. Either of the
    // first two may be absent; the signal is emitted regardless.
    p.NavegacaoPaginas = [this](bool enabled) {
        if (m_pagina)
            m_pagina->SSPanel10Enabled = enabled;
        if (m_janela)
            if (auto *panel = m_janela->findChild<QWidget *>(QStringLiteral("SSPanel10")))
                panel->setEnabled(enabled);
        Q_EMIT navegacaoPaginas(enabled);
    };
    connect(m_browser.get(), &ReadingsBrowser::leituraMostradaChanged, this, &Leituras::marcaDataLeitura);
}

Leituras::~Leituras()
{
    // The window refers to the browser and may still call Fecha from its destructor, so it has to
    // go while m_browser exists. Its parent is the main window, which would otherwise keep it
    // alive.
    delete m_frm.data();
}

void Leituras::setPagina(PageDisplay *pagina)
{
    // Cuts the old page display off, so its page changes no longer reach the button.
    if (m_pagina)
        disconnect(m_pagina, nullptr, this, nullptr);
    m_pagina = pagina;
    if (m_pagina)
        connect(m_pagina, &PageDisplay::paginaChanged, this, &Leituras::habilitaSelecionar);
    // Applied at once, as no paginaChanged may follow; a null page disables the button.
    habilitaSelecionar();
}

void Leituras::habilitaSelecionar()
{
    // "Selecionar" follows the page: enabled on a page bound to a controller.
    if (m_selecionar)
        m_selecionar->setEnabled(m_pagina && m_pagina->Menus.CmdMovReg2);
}

// The wait for the access right counts as open too, so the archive cannot change the file names
// between the question and the opening.
bool Leituras::historicoAberto() const { return m_browser->aberto() || m_abrindo; }

bool Leituras::leituraHistoricoPendente() const
{
    const Ciclo &ciclo = m_comunicacao.ciclo();
    const QString op = QStringLiteral("Le_Hist");
    // Label7 counts only while the cycle is working on a request, whatever text it holds
    // otherwise. The queue in List1 counts in either case, and the controller does not matter
    // here.
    if (ciclo.emAndamento() && CampoCsv(ciclo.Label7, 5) == op)
        return true;
    for (const QString &pedido : ciclo.List1)
        if (CampoCsv(pedido, 5) == op)
            return true;
    return false;
}

void Leituras::ligaJanela(Form1 &window)
{
    m_janela = &window;
    // Enables a menu entry and binds it to one archive operation through a member function
    // pointer. A caption the window does not have is skipped.
    const auto liga = [&](const QString &caption, HistoryArchive::Result (HistoryArchive::*fn)()) {
        if (QAction *a = window.menuAction(caption)) {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this, [this, fn]() { (m_archive.get()->*fn)(); });
        }
    };
    if (QAction *dados = window.menuAction(QStringLiteral("&Dados de Histórico")))
        dados->setEnabled(true);
    liga(QStringLiteral("&Eliminar Dados Históricos"), &HistoryArchive::EliminarDadosHistoricos);
    liga(QStringLiteral("&Visualizar Dados Eliminados"), &HistoryArchive::VisualizarDadosEliminados);
    liga(QStringLiteral("&Voltar ao Histórico Atual"), &HistoryArchive::VoltarHistoricoAtual);

    if (QAction *a = window.menuAction(QStringLiteral("&Editar Históricos de Leitura"))) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this, a](bool checked) {
            // Switching it on asks for the right; switching it off does not.
            if (!checked)
                return;
            // Qt has already ticked the entry when triggered arrives. The tick is taken back until
            // the right is granted; setChecked does not emit triggered, so this handler is not
            // entered again.
            a->setChecked(false);
            if (!m_edicao || m_edicao->isReady())
                m_edicao.emplace(editarHistoricos(true));
        });
    }
    ligaSelecionar(window.findChild<QAbstractButton *>(QStringLiteral("CmdMovReg(2)")));
}

void Leituras::ligaSelecionar(QObject *button)
{
    auto *b = qobject_cast<QAbstractButton *>(button);
    if (!b)
        return;
    m_selecionar = b;
    // UniqueConnection keeps a second call with the same button from making one click run
    // Selecionar twice.
    connect(b, &QAbstractButton::clicked, this, &Leituras::Selecionar, Qt::UniqueConnection);
    habilitaSelecionar();
}

QCoro::Task<> Leituras::editarHistoricos(bool checked)
{
    QPointer<Leituras> self(this);
    const bool granted = co_await m_access.Autoriza(2, 2);
    // A refusal leaves the entry unticked, as the menu handler set it. The window may also have
    // gone during the wait.
    if (!self || !m_janela || !granted)
        co_return;
    if (QAction *a = m_janela->menuAction(QStringLiteral("&Editar Históricos de Leitura")))
        a->setChecked(checked);
}

void Leituras::Selecionar()
{
    // A window that is already open is brought to the front instead of opening another.
    if (m_frm) {
        m_frm->raise();
        m_frm->activateWindow();
        return;
    }
    if (!m_abertura || m_abertura->isReady())
        m_abertura.emplace(abre(false));
}

// Completes when the browser closes. If it is already open, this waits for that window and opens
// none of its own.
QCoro::Task<> Leituras::MostraHistorico()
{
    if (m_browser->aberto()) {
        co_await qCoro(m_browser.get(), &ReadingsBrowser::fechado);
        co_return;
    }
    co_await abre(true);
}

QCoro::Task<> Leituras::abre(bool modal)
{
    if (m_abrindo || m_browser->aberto())
        co_return;
    // Set before the first suspension, so a second call made during the access question returns at
    // the test above. It is cleared on refusal as well, or no later opening would be possible.
    m_abrindo = true;
    QPointer<Leituras> self(this);
    const bool granted = co_await m_access.Autoriza(6, 5);
    if (!self)
        co_return;
    m_abrindo = false;
    if (!granted || m_browser->aberto())
        co_return;
    const QAction *editar = m_janela ? m_janela->menuAction(QStringLiteral("&Editar Históricos de Leitura")) : nullptr;
    // The tick is read at this moment and handed over as a value. The browser is opened before
    // FrmHist is created, because the window fills itself from the browser's state in its
    // constructor.
    m_browser->Abre(editar && editar->isChecked());
    QPointer<FrmHist> frm = new FrmHist(*m_browser, m_janela);
    m_frm = frm;
    // The window deletes itself when closed, which empties the QPointer m_frm that Selecionar
    // tests.
    frm->setAttribute(Qt::WA_DeleteOnClose);
    if (modal)
        frm->setWindowModality(Qt::ApplicationModal);
    PosicionaJanela(frm, 0);
    frm->show();
    // The wait is on the browser, not on the window, which may already be gone. No member is used
    // after it, so self needs no further check.
    co_await qCoro(m_browser.get(), &ReadingsBrowser::fechado);
}

void Leituras::marcaDataLeitura(bool shown)
{
    if (!m_janela)
        return;
    auto *label = m_janela->findChild<QLabel *>(QStringLiteral("LabData"));
    if (!label)
        return;
    // Marked while a reading of the browser shows; its own look back after.
    if (shown) {
        // The label's own style and tip are saved before they are overwritten.
        m_labDataAntes = {label->styleSheet(), label->toolTip()};
        label->setStyleSheet(QStringLiteral("color: #b00000;"));
        // With nothing saved, a false signal leaves the label untouched; after restoring, the
        // saved pair is dropped so it cannot be applied twice.
        label->setToolTip(MarcaLabData);
    } else if (m_labDataAntes) {
        label->setStyleSheet(m_labDataAntes->first);
        label->setToolTip(m_labDataAntes->second);
        m_labDataAntes.reset();
    }
}
