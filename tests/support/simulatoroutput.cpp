/*
 * Waits for a given text among the simulator's output lines, and builds the control exchange on
 * that same wait.
 */
#include "support/simulatoroutput.h"

#include <QElapsedTimer>
#include <QProcess>

bool waitSimulatorOutput(QProcess &sim, const QString &text, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        while (sim.canReadLine())
            if (QString::fromUtf8(sim.readLine()).contains(text))
                return true;
        // Tested only after the complete lines are drained, so text printed just before the
        // process ended is still found.
        if (t.elapsed() > ms || sim.state() == QProcess::NotRunning)
            return false;
        sim.waitForReadyRead(50);
    }
}

bool sendSimulatorControl(QProcess &sim, const QString &line)
{
    sim.write(line.toUtf8() + '\n');
    sim.waitForBytesWritten(1000);
    return waitSimulatorOutput(sim, QStringLiteral("ok"), 3000);
}
