#pragma once

#include <QString>

class QProcess;

// The controller simulator's output as the end-to-end tests read it.
// Reads sim's lines until one holds text, for at most ms milliseconds (less
// when the simulator ends); true when one did.
bool waitSimulatorOutput(QProcess &sim, const QString &text, int ms);
// Sends a line to the simulator's control input (--control -) and waits for
// its "ok".
bool sendSimulatorControl(QProcess &sim, const QString &line);
