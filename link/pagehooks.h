#pragma once

#include <QString>

// What the cycle and the readings store ask of the page display: the one
// interface the screen part implements. The communication part hands the
// page calls of its cycle and store on to it; without one they do nothing.
class PageHooks
{
public:
    virtual ~PageHooks() = default;

    // The labels of the page shown, after a whole reading or a write.
    virtual void CarregaEtiquetas() = 0;
    // The page editing mode: whether it is on, and leaving it.
    virtual bool ModoEdicao() const = 0;
    virtual void SaiModoEdicao() = 0;
    // The shown values of a block of a controller: formats, conversions,
    // conditions, alarms.
    virtual void AtualizaItens(int noQdv, int kind, const QString &block) = 0;
    // The animation states of a controller's tags, and the page's animations.
    virtual void AtualizaAnimacoes(int noQdv) = 0;
    // The side panel of the page shown.
    virtual void AbreItensPagina() = 0;
    virtual void MostraPainelVarPar() = 0;
    // The date label of the page shown (LabData).
    virtual void MostraDataLeitura(const QString &text) = 0;
};
