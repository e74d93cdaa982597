#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Clock;
class ControllerStatus;
class QLabel;
class QWidget;
class Timer;

// The age of the page's last reading on the date label LabData and the side
// panel: a tooltip says how old it is; LabData turns amber when the values
// are older than their limit (ControllerStatus::limiteIdade) and red when a
// reading of the controller has failed since. The colours come with a text
// colour that keeps the date readable, and go as soon as a reading lands.
class ReadingAge : public QObject
{
    Q_OBJECT

public:
    // noQdv gives the controller of the page shown (0: an unbound page).
    ReadingAge(ControllerStatus &status, Clock &clock, QLabel *labData, QWidget *painel, std::function<int()> noQdv,
               QObject *parent = nullptr);
    ~ReadingAge() override;

    // Shows the age of the page's controller now.
    void atualiza();

    // The looks of LabData, by age.
    static QString EstiloAntiga();
    static QString EstiloFalhou();

private:
    ControllerStatus &m_status;
    Clock &m_clock;
    QPointer<QLabel> m_labData;
    QPointer<QWidget> m_painel;
    std::function<int()> m_noQdv;
    std::unique_ptr<Timer> m_timer; // the age grows with time alone
    QString m_estilo;               // the look this object gave LabData
};
