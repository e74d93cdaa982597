#pragma once

#include <QObject>
#include <QString>
#include <QVector>

// The keyed panels of the main window's status bar, as state: the engines
// write their texts and visibility; the main window shows them in order.
class StatusPanels : public QObject
{
    Q_OBJECT

public:
    struct Panel
    {
        QString key;
        QString tooltip;
        QString text;
        bool visible = true;
        QString tag; // the panel's Tag (the "Info" panel keeps the time of its last text)
    };

    explicit StatusPanels(QObject *parent = nullptr);

    const QVector<Panel> &panels() const { return m_panels; }
    int indexOf(const QString &key) const;

    QString text(const QString &key) const;
    void setText(const QString &key, const QString &text);
    bool isVisible(const QString &key) const;
    void setVisible(const QString &key, bool visible);
    QString tag(const QString &key) const;
    void setTag(const QString &key, const QString &tag);
    QString tooltip(const QString &key) const;
    void setTooltip(const QString &key, const QString &tooltip);

Q_SIGNALS:
    void changed(const QString &key);
    // A click on a panel of the status bar.
    void clicked(const QString &key);

private:
    QVector<Panel> m_panels;
};
