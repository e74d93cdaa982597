#pragma once

#include <QDialog>

#include <list>

#include <qcoro/qcorotask.h>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class Terminal;

// The window "Terminal": the toolbar, the composer boxes with the send
// button, and the text area, which sends every character typed and shows
// what comes in. It shows a Terminal; the line is the terminal's exactly
// while the window is shown. Closing waits for a running action to end.
class FrmTerminal : public QDialog
{
    Q_OBJECT

public:
    explicit FrmTerminal(Terminal &terminal, QWidget *parent = nullptr);
    ~FrmTerminal() override;

    QPlainTextEdit *texto() const { return m_texto; }

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void mostraComposicao();
    void envia();
    void inicia(int botao);
    void guarda(QCoro::Task<> task);
    void ocupado(bool busy);

    Terminal &m_terminal;
    QToolBar *m_barra;
    QComboBox *m_tipo;
    QComboBox *m_bloco;
    QComboBox *m_elemento;
    QLineEdit *m_valor;
    QPushButton *m_enviar;
    QPlainTextEdit *m_texto;
    bool m_carregado = false;
    bool m_fechaPendente = false;
    bool m_atualizando = false;
    std::list<QCoro::Task<>> m_tarefas; // the action running (the window waits for its end)
};
