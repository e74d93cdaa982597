/*
 * Keeps a tooltip and a background colour in step with the age of the shown controller's last
 * reading. Signals of the status object, a timer and direct calls all end in atualiza, which
 * builds text and look afresh from the controller number the callback returns. The style sheet
 * last applied is remembered, so the label is restyled only while it still wears that look or
 * none.
 */
#include "screen/forms/readingage.h"

#include "core/clock.h"
#include "link/controllerstatus.h"

#include <QLabel>

QString ReadingAge::EstiloAntiga() { return QStringLiteral("background-color: #ffc000; color: #000000;"); }

QString ReadingAge::EstiloFalhou() { return QStringLiteral("background-color: #c00000; color: #ffffff;"); }

ReadingAge::ReadingAge(ControllerStatus &status, Clock &clock, QLabel *labData, QWidget *painel,
                       std::function<int()> noQdv, QObject *parent)
    : QObject(parent), m_status(status), m_clock(clock), m_labData(labData), m_painel(painel), m_noQdv(std::move(noQdv))
{
    connect(&status, &ControllerStatus::mudou, this, &ReadingAge::atualiza);
    connect(&status, &ControllerStatus::recarregado, this, &ReadingAge::atualiza);
    m_timer = clock.createTimer(this);
    connect(m_timer.get(), &Timer::timeout, this, &ReadingAge::atualiza);
    // 15 seconds bounds how late the amber look can appear after the limit is passed.
    m_timer->start(15000);
    atualiza();
}

ReadingAge::~ReadingAge() = default;

void ReadingAge::atualiza()
{
    const int no = m_noQdv ? m_noQdv() : 0;
    // Controller 0 stands for none: c stays null, and the empty tooltip and look clear what was
    // shown.
    const ControllerStatus::Controller *c = no ? m_status.controlador(no) : nullptr;
    QString dica;
    QString estilo;
    if (c && c->ultimaLeitura.isValid()) {
        dica = QStringLiteral("Última leitura há ") + ControllerStatus::textoIdade(c->ultimaLeitura.secsTo(m_clock.now()));
        switch (m_status.idade(no)) {
        case ControllerStatus::Idade::Antiga:
            estilo = EstiloAntiga();
            dica += QStringLiteral(" (mais antiga que ") + ControllerStatus::textoIdade(m_status.limiteIdade(*c)) +
                    QStringLiteral(")");
            break;
        case ControllerStatus::Idade::Falhou:
            estilo = EstiloFalhou();
            dica += QStringLiteral("; a leitura de ") + c->horaFalha.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm")) +
                    QStringLiteral(" falhou: ") + c->ultimaFalha;
            break;
        default:
            break;
        }
    } else if (c) {
        dica = QStringLiteral("Nenhuma leitura deste controlador");
    }
    if (m_painel)
        m_painel->setToolTip(dica);
    if (!m_labData)
        return;
    // Only the look this object gave is replaced: a look another part set
    // (the readings browser's mark, with its tooltip) stays.
    const QString atual = m_labData->styleSheet();
    // An empty sheet counts as free, so the age look returns at the next call after another part
    // has cleared its own.
    if (atual == m_estilo || atual.isEmpty()) {
        m_labData->setStyleSheet(estilo);
        m_labData->setToolTip(dica);
        m_estilo = estilo;
    }
}
