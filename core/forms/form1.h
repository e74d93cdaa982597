#pragma once

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class Dialogs;
class Principal;
class StatusPanels;
class QAction;
class QLabel;
class QMenu;

// The main window: the menu bar, the side panel, the message line and the
// status bar. It shows the state of its engine (Principal) and forwards the
// operator's actions; everything that lives for the whole run is in the
// engine. Closing it (close box or "&Sair") runs the unload step, and the
// window only closes once that step is complete.
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    Form1(Clock &clock, Dialogs &dialogs, QWidget *parent = nullptr);
    ~Form1() override;

    // The load step.
    void CarregaPrincipal();

    Principal &principal() { return *m_principal; }
    StatusPanels &statusPanels();

    // The menu bar entry with this caption, mnemonic included ("&Sair");
    // submenus are found by their caption too. nullptr when there is none.
    QAction *menuAction(const QString &caption) const;
    // The captions of every entry, menu by menu, in order (separators left out).
    QStringList menuCaptions() const;
    // Adds an entry to the end of "&Configurações", after a separator that
    // sets them apart from the page entries: the settings windows of the
    // parts that take the station beyond its desk. Enabled; the part checks
    // the right it asks for when the entry is chosen.
    QAction *addSettingsEntry(const QString &caption, const QString &objectName);

    // The unload step has completed and the window may close.
    bool isEncerrado() const { return m_fechado; }

Q_SIGNALS:
    // The unload step is complete; the program ends.
    void fechado();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void criaMenus();
    void criaBarraStatus();
    void criaArea();
    void mostraPainel(const QString &key);
    void aplicaTamanho();
    void posiciona();
    void fechaOutrasJanelas();
    QCoro::Task<> fecha();

    std::unique_ptr<Principal> m_principal;
    Dialogs &m_dialogs;
    QList<QAction *> m_acoes;
    QMenu *m_config = nullptr;
    QAction *m_configSeparator = nullptr;
    QList<QLabel *> m_paineis;
    std::array<QLabel *, 8> m_labVarRef{};
    std::array<QLabel *, 8> m_labVarVal{};
    QLabel *m_label4 = nullptr;
    std::optional<QCoro::Task<>> m_fechamento;
    bool m_fechando = false;
    bool m_dentroDoFechar = false;
    bool m_fechado = false;
};
