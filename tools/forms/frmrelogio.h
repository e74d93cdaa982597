#pragma once

#include "tools/clocksetting.h"

#include <QDialog>

#include <memory>

class Ciclo;
class Clock;
class Dialogs;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class Timer;

// The window "Acertar Relógio" (FrmRelógio): shows a ClockSetting and hands
// it the operator's events. "OK" queues the clock request for the page's
// controller and closes; "Cancelar" closes.
class FrmRelogio : public QDialog
{
    Q_OBJECT

public:
    FrmRelogio(Clock &clock, Dialogs &dialogs, Ciclo &ciclo, const QString &noQdv, QWidget *parent = nullptr);
    ~FrmRelogio() override;

    ClockSetting &estado() { return m_estado; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void mostra();
    QToolButton *seta(const QString &name, Qt::ArrowType arrow);

    Dialogs &m_dialogs;
    Ciclo &m_ciclo;
    QString m_noQdv;
    ClockSetting m_estado;
    std::unique_ptr<Timer> m_acompanha;
    bool m_mostrando = false;
    QComboBox *m_dia;
    QComboBox *m_mes;
    QLineEdit *m_ano;
    QLineEdit *m_horas;
    QLineEdit *m_minutos;
    QLabel *m_previa;
};
