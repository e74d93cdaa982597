#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class ReadingsBrowser;

// "Histórico de Leituras": the month, day and year boxes (the year with its
// spin button) in Frame1, the list of readings, the count line and the two
// remove buttons in Frame2, and "OK" (also Esc). It shows a
// ReadingsBrowser and forwards the operator's actions; closing it in any
// way is the browser's "OK".
class FrmHist : public QDialog
{
    Q_OBJECT

public:
    // The designed size, in twips.
    static constexpr int LarguraTwips = 3195;
    static constexpr int AlturaTwips = 4815;

    explicit FrmHist(ReadingsBrowser &browser, QWidget *parent = nullptr);
    ~FrmHist() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void mostra();

    ReadingsBrowser &m_browser;
    QComboBox *m_mes = nullptr;
    QComboBox *m_dia = nullptr;
    QLineEdit *m_ano = nullptr;
    QToolButton *m_anoMais = nullptr;
    QToolButton *m_anoMenos = nullptr;
    QListWidget *m_lista = nullptr;
    QLabel *m_total = nullptr;
    QPushButton *m_removerItem = nullptr;
    QPushButton *m_removerSelecao = nullptr;
    bool m_mostrando = false;
    bool m_fechado = false;
};
