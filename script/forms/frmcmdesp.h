#pragma once

#include <QDialog>

#include <array>

class CommandSlotsWindow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

// The window "Comandos Especiais": the fourteen slots with their ribbons
// and descriptions, and the description and script of the chosen slot.
// Its state and steps are the engine's (CommandSlotsWindow); closing it in
// any way stores the edits first, and stays open when they were kept unsaved.
class FrmCmdEsp : public QDialog
{
    Q_OBJECT

public:
    FrmCmdEsp(CommandSlotsWindow &engine, QWidget *parent = nullptr);
    ~FrmCmdEsp() override;

    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mostraRibbon(int r);
    void fecha();

    CommandSlotsWindow &m_engine;
    std::array<QLabel *, 14> m_numeros{};
    std::array<QToolButton *, 14> m_ribbons{};
    std::array<QLineEdit *, 14> m_descricoes{};
    QComboBox *m_combo = nullptr;
    bool m_fechada = false;
};
