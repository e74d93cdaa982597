#pragma once

#include <QDialog>

class QPlainTextEdit;

// "Descrição do Controlador": the description of the page's controller, to
// read, scroll and select; nothing typed in it is stored. "OK" or Escape
// closes it. Not modal.
class FrmDescr : public QDialog
{
    Q_OBJECT

public:
    explicit FrmDescr(const QString &descricao, QWidget *parent = nullptr);

    QPlainTextEdit *texto() const { return m_texto; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPlainTextEdit *m_texto;
};
