#pragma once

#include <QString>

// What the link and the protocol need from the communication cycle: the
// request in progress, the cancel flag, and the cycle's ways of reporting
// (failure report, Info2 panel, progress line, activity bar, closing steps).
// The defaults do nothing, so the link works on its own; the cycle
// implements them.
class CycleSink
{
public:
    virtual ~CycleSink();

    // The request being performed (Label7); empty when idle.
    virtual QString PedidoAtual() const { return {}; }
    // The operator cancelled.
    virtual bool Cancelado() const { return false; }

    // A communication failure: status bar and failure log.
    virtual void RegistraFalha(const QString &text) {}
    // The Info2 panel; the EOT character switches back to Info.
    virtual void MostraInfo2(const QString &text) {}
    // A message held a few seconds in the Info panel.
    virtual void MostraAviso(const QString &text) {}
    // The progress line (Label4).
    virtual void MostraProgresso(const QString &text) {}

    // The activity bar: back to zero width, its growth per step, full.
    virtual void ReiniciaAtividade() {}
    virtual void DefinePassoAtividade(int step) {}
    virtual void CompletaAtividade() {}

    // The closing steps of a request.
    virtual void AposCiclo() {}
    virtual void FimPedido(const QString &operation) {}
};

// The shared do-nothing sink.
CycleSink &semCiclo();
