#pragma once

#include <QDialog>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

class OccurrenceWindow;
class QLabel;
class QPushButton;
class QScrollBar;

// "Histórico de Ocorrências": twelve rows (number button CmdComando(i) and
// text line Label1(i)), the scroll bar VScroll1, the acknowledgement buttons
// and the menus. It shows an OccurrenceWindow and forwards the operator's
// actions; printing and loading the log are asked of the part that opened it.
class FrmOcorrencias : public QDialog
{
    Q_OBJECT

public:
    FrmOcorrencias(OccurrenceWindow &window, QWidget *parent = nullptr);
    ~FrmOcorrencias() override;

Q_SIGNALS:
    void imprimirLista();
    void imprimirArquivo();
    void configurarImpressora();
    void carregarArquivo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void mostra();
    void run(QCoro::Task<> task);

    OccurrenceWindow &m_window;
    std::array<QPushButton *, 12> m_numeros{};
    std::array<QLabel *, 12> m_linhas{};
    QScrollBar *m_scroll = nullptr;
    std::optional<QCoro::Task<>> m_acao;
    bool m_mostrando = false;
};
