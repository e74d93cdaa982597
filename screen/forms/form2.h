#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

class QListWidget;
class QListWidgetItem;

// The go-to list "Ir para:": the pages by their titles, in stored order. A
// double click, Enter or "OK" on an entry chooses its page; "OK" without one
// and "Cancelar" (Escape) close. Opened with open(); escolhida() reports
// the choice.
class Form2 : public QDialog
{
    Q_OBJECT

public:
    Form2(const QList<QPair<int, QString>> &paginas, QWidget *parent = nullptr);

    QListWidget *lista() const { return m_lista; }

Q_SIGNALS:
    // The page chosen, by its number.
    void escolhida(int noPag);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void escolhe(QListWidgetItem *item);

    QListWidget *m_lista;
};
