#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class Clock;
class Form1;
class Programa;
class ScriptedDialogs;

// The whole program as app/main.cpp puts it together, on a demo station made
// by "veltrix --init DIR --demo" in a temporary folder: the main window
// loaded and shown, every part made. With the simulator started, the demo's
// controllers answer on the station's COM1.
class WholeProgram
{
public:
    // clock: the program's clock (a VirtualClock to set the time); the
    // system clock when null.
    explicit WholeProgram(Clock *clock = nullptr);
    ~WholeProgram();

    // Makes the demo station; false (with the reason in error) when
    // "veltrix --init" fails. Before start().
    bool makeStation(QString *error = nullptr);
    // Starts qdvsim on the station's COM1 (its control channel on stdin:
    // simulator().write("set C var 1 fixed 91\n")). After makeStation().
    bool startSimulator();
    // Turns off the station's own readings: no scheduled reading, no page
    // refresh. Before start().
    bool noOwnReadings();
    // Opens the program on the station: the main window, then the parts.
    // Without the simulator the station's own readings are turned off first:
    // they would end in a port message, or reach a real port of the machine.
    bool start();
    // Closes the parts and the window (the simulator stays).
    void stop();

    QString station() const { return m_station; }
    QProcess &simulator() { return m_sim; }
    ScriptedDialogs &dialogs() { return *m_dialogs; }
    Clock &clock() { return *m_clock; }
    Form1 &window() { return *m_window; }
    Programa &programa() { return *m_programa; }

private:
    QTemporaryDir m_tmp;
    QString m_station;
    QProcess m_sim;
    std::unique_ptr<Clock> m_ownClock;
    Clock *m_clock;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Form1> m_window;
    std::unique_ptr<Programa> m_programa;
};
