#pragma once

#include <QDialog>

#include <array>
#include <list>

#include <qcoro/qcorotask.h>

class CommandList;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QWidget;

// The window "Comandos": the tab of numbered command rows and the tab that
// keeps the list. It shows a CommandList; "Sair", Esc and the close box
// are one action.
class FrmComandos : public QDialog
{
    Q_OBJECT

public:
    explicit FrmComandos(CommandList &lista, QWidget *parent = nullptr);
    ~FrmComandos() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mostra();
    void inicia(QCoro::Task<> task);

    CommandList &m_lista;
    QTabWidget *m_abas;
    std::array<QPushButton *, 12> m_botoes{};
    std::array<QLabel *, 12> m_rotulos{};
    QScrollBar *m_scroll;
    QWidget *m_config;
    QListWidget *m_list;
    QLineEdit *m_descricao;
    QLineEdit *m_comando;
    QLineEdit *m_ocorrencia;
    QPushButton *m_adicionar;
    QPushButton *m_remover;
    bool m_mostrando = false;
    std::list<QCoro::Task<>> m_tarefas; // presses and tab guards still running
};
