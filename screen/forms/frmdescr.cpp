#include "screen/forms/frmdescr.h"

#include "screen/pagedisplay.h"

#include <QPlainTextEdit>
#include <QPushButton>

FrmDescr::FrmDescr(const QString &descricao, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmDescr"));
    setWindowTitle(QStringLiteral("Descrição do Controlador"));
    m_texto = new QPlainTextEdit(this);
    m_texto->setObjectName(QStringLiteral("Text1"));
    m_texto->setPlainText(descricao);
    m_texto->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_texto->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_texto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // "OK" answers Escape (the dialog's own key) and Enter; the text fills
    // the window, so the button stays out of sight.
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setDefault(true);
    ok->hide();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(420, 300);
}

void FrmDescr::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The text takes the inner width and the inner height less 100 twips.
    m_texto->setGeometry(0, 0, width(), std::max(height() - TwipsParaPixels(100, logicalDpiY()), 0));
}
