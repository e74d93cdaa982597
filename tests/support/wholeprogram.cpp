#include "support/wholeprogram.h"

#include "app/station/programa.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/files.h"
#include "core/forms/form1.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

WholeProgram::WholeProgram(Clock *clock)
    : m_clock(clock), m_dialogs(std::make_unique<ScriptedDialogs>())
{
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
}

WholeProgram::~WholeProgram()
{
    stop();
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.terminate();
        if (!m_sim.waitForFinished(3000))
            m_sim.kill();
    }
}

bool WholeProgram::makeStation(QString *error)
{
    m_station = m_tmp.filePath(QStringLiteral("estacao"));
    QProcess init;
    init.start(QStringLiteral(VTX_BIN_DIR "/veltrix"), {QStringLiteral("--init"), m_station, QStringLiteral("--demo")});
    const bool ok = init.waitForFinished(60000) && init.exitStatus() == QProcess::NormalExit && init.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromUtf8(init.readAllStandardError());
    return ok;
}

bool WholeProgram::startSimulator()
{
    const QString com1 = QDir(m_station).filePath(QStringLiteral("COM1"));
    m_sim.setProgram(QStringLiteral(VTX_BIN_DIR "/qdvsim"));
    m_sim.setArguments({QStringLiteral("--config"), QDir(m_station).filePath(QStringLiteral("qdvsim.conf")),
                        QStringLiteral("--link"), com1, QStringLiteral("--control"), QStringLiteral("-")});
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start();
    return m_sim.waitForStarted(5000) && QTest::qWaitFor([&] { return QFileInfo(com1).isSymLink(); }, 10000);
}

bool WholeProgram::noOwnReadings()
{
    Database db;
    return db.open(QDir(m_station).filePath(Files::ConfigDb))
           && db.exec(QStringLiteral("UPDATE \"Varredura\" SET \"Tipo\" = 0"))
           && db.exec(QStringLiteral("UPDATE \"Geral\" SET \"atualiza\" = 0"));
}

bool WholeProgram::start()
{
    if (m_sim.state() == QProcess::NotRunning && !noOwnReadings())
        return false;
    QDir::setCurrent(m_station);
    m_window = std::make_unique<Form1>(*m_clock, *m_dialogs);
    m_window->CarregaPrincipal();
    m_window->resize(1024, 700);
    m_window->show();
    m_programa = std::make_unique<Programa>(*m_window, *m_dialogs);
    return QTest::qWaitForWindowExposed(m_window.get());
}

void WholeProgram::stop()
{
    m_programa.reset();
    m_window.reset();
}
