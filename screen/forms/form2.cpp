/*
 * Lists pages by title and reports the one picked. Each row carries its page number as item data,
 * so a double click, an activation and "OK" all end in escolhe, which closes the dialog first and
 * then emits the number.
 */
#include "screen/forms/form2.h"

#include "core/forms/window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

Form2::Form2(const QList<QPair<int, QString>> &paginas, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Ir para:"));
    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("List1"));
    for (const auto &p : paginas) {
        auto *item = new QListWidgetItem(p.second, m_lista);
        item->setData(Qt::UserRole, p.first);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("CmdOK"));
    // An auto-default button could take the Enter key meant for the list.
    ok->setAutoDefault(false);
    auto *cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar->setObjectName(QStringLiteral("CmdCancelar"));
    cancelar->setAutoDefault(false);
    auto *botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(ok);
    botoes->addWidget(cancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lista, 1);
    layout->addLayout(botoes);
    resize(300, 320);

    connect(m_lista, &QListWidget::itemDoubleClicked, this, &Form2::escolhe);
    connect(m_lista, &QListWidget::itemActivated, this, &Form2::escolhe);
    connect(ok, &QPushButton::clicked, this, [this]() {
        QListWidgetItem *item = m_lista->currentItem();
        // The current item can be one that is not selected; "OK" then closes without a choice.
        if (item && item->isSelected())
            escolhe(item);
        else
            reject();
    });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void Form2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PosicionaJanela(this, 5);
}

void Form2::escolhe(QListWidgetItem *item)
{
    // One double click can send both itemDoubleClicked and itemActivated. By the second signal
    // accept() has hidden the dialog, so the choice is reported once.
    if (!item || isHidden())
        return;
    const int no = item->data(Qt::UserRole).toInt();
    accept();
    Q_EMIT escolhida(no);
}
