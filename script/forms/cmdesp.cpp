/*
 * Builds the script interpreter with its command slots, page commands and window registry, and
 * ties them to the main window. ligaJanela creates the queue list and label, which then follow the
 * interpreter's servicoMudou signal and the ticks of Timer4. The two windows that scripts can open
 * by name are coroutines that finish once the window is gone, so a caller can wait for them.
 */
#include "script/forms/cmdesp.h"

#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/forms/frmfalhas.h"
#include "script/forms/frmcmdesp.h"
#include "script/interpreter.h"
#include "script/pagecommands.h"
#include "script/slots.h"
#include "script/slotswindow.h"
#include "script/windows.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>

#include <qcoro/qcorosignal.h>

// The interpreter is built from *m_janelas, and the slots and page commands from *m_interpretador,
// so the members must stay declared in that order.
ComandosEspeciais::ComandosEspeciais(Principal &principal, Comunicacao &comunicacao, UserAccess &access, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_janelas(std::make_unique<ScriptWindows>()),
      m_interpretador(std::make_unique<ScriptInterpreter>(principal, comunicacao.ciclo(), *m_janelas)),
      m_slots(std::make_unique<CommandSlots>(principal, *m_interpretador)),
      m_comandos(std::make_unique<PageCommands>(principal, comunicacao.ciclo(), access, *m_interpretador))
{
    m_janelas->registra(QStringLiteral("COMANDOS_ESPECIAIS"), [this]() { return AbreComandosEspeciais(); });
    m_janelas->registra(QStringLiteral("FALHAS"), [this]() { return abreFalhas(); });
    connect(m_interpretador.get(), &ScriptInterpreter::servicoMudou, this, &ComandosEspeciais::mostraServico);
}

ComandosEspeciais::~ComandosEspeciais() = default;

void ComandosEspeciais::ligaJanela(Form1 &window)
{
    m_form = &window;
    if (QAction *a = window.menuAction(QStringLiteral("E&nviar Comandos Especiais"))) {
        a->setEnabled(!m_slots->Bloqueado());
        connect(a, &QAction::triggered, this, [this]() {
            // The task is kept while its window is open, and a further trigger is ignored until it
            // is ready.
            if (!m_abertura || m_abertura->isReady())
                m_abertura.emplace(AbreComandosEspeciais());
        });
        connect(m_slots.get(), &CommandSlots::bloqueado, a, [a]() { a->setEnabled(false); });
    }
    // The hidden list of the queue and the label of the request performed.
    m_list1 = new QListWidget(&window);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->setVisible(false);
    m_label7 = new QLabel(&window);
    m_label7->setObjectName(QStringLiteral("Label7"));
    m_label7->setAutoFillBackground(true);
    m_label7->setVisible(false);
    connect(m_principal.Timer4.get(), &Timer::timeout, this, &ComandosEspeciais::atualizaFila);
    // Applies a state the interpreter may have reached before the widgets existed, when
    // mostraServico returned early.
    mostraServico();
}

void ComandosEspeciais::mostraServico()
{
    if (!m_form || !m_list1 || !m_label7)
        return;
    // With a height of 600 and a status bar of 20, base is 580: the label starts at 520 and the
    // list spans 360 to 516, just above it.
    const int base = m_form->height() - (m_form->statusBar() ? m_form->statusBar()->height() : 0);
    m_label7->setGeometry(8, base - 60, std::max(200, m_form->width() / 2), 20);
    m_list1->setGeometry(8, base - 60 - 160, std::max(200, m_form->width() / 2), 156);
    m_list1->setVisible(m_interpretador->List1Visible);
    m_label7->setVisible(m_interpretador->Label7Visible);
    if (m_list1->isVisible())
        m_list1->raise();
    if (m_label7->isVisible())
        m_label7->raise();
    atualizaFila();
}

void ComandosEspeciais::atualizaFila()
{
    const Ciclo &c = m_comunicacao.ciclo();
    if (m_list1 && m_list1->isVisible()) {
        QStringList atuais;
        for (int i = 0; i < m_list1->count(); ++i)
            atuais << m_list1->item(i)->text();
        // Refilling only on a difference keeps the list's selection and scroll position between
        // ticks.
        if (atuais != c.List1) {
            m_list1->clear();
            m_list1->addItems(c.List1);
        }
    }
    if (m_label7 && m_label7->isVisible())
        m_label7->setText(c.Label7);
}

QCoro::Task<> ComandosEspeciais::AbreComandosEspeciais()
{
    // The menu and a script can both get here; a second call returns at once without waiting for
    // the open window. Widgets also need a QApplication.
    if (m_aberta || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        co_return;
    m_aberta = true;
    // This object may be destroyed during the wait, so m_aberta is touched afterwards only if self
    // is still set.
    const QPointer<ComandosEspeciais> self(this);
    CommandSlotsWindow engine(m_principal, *m_slots);
    QPointer<FrmCmdEsp> dlg = new FrmCmdEsp(engine, m_form);
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    // The parent window may already have deleted the dialog. Otherwise it goes here, before
    // engine, which it was given, leaves scope.
    if (dlg)
        delete dlg.data();
    if (self)
        m_aberta = false;
}

QCoro::Task<> ComandosEspeciais::abreFalhas()
{
    QPointer<FrmFalhas> f = m_comunicacao.abreFalhas();
    if (!f)
        co_return;
    // Modal while the script waits for it.
    f->hide();
    // Qt applies a new modality only when a window is shown again, hence the hide before and the
    // show after.
    f->setWindowModality(Qt::ApplicationModal);
    f->show();
    // Waits for destruction, so merely hiding the window doesn't let the script continue.
    co_await qCoro(f.data(), &QObject::destroyed);
}
