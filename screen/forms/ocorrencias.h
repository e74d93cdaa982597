#pragma once

#include "screen/occurrences.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class DisplayItems;
class Form1;
class OccurrenceLog;
class PrinterService;
class Principal;
class QWidget;
class UserAccess;

// The program's value presentation and occurrences, put together: the shown
// values of every block reading, the occurrence log with its alarm state,
// indicator and sound, and the window "Histórico de Ocorrências" opened from
// the indicator. It fills the cycle's occurrence hook; the page display
// hands it each block reading (PageDisplay::setValores).
class Ocorrencias : public QObject
{
    Q_OBJECT

public:
    // Without a sound, the alarm plays through Qt Multimedia.
    Ocorrencias(Principal &principal, Comunicacao &comunicacao, UserAccess &access,
                std::unique_ptr<AlarmSound> sound = {}, QObject *parent = nullptr);
    ~Ocorrencias() override;

    OccurrenceLog &log() { return *m_log; }
    DisplayItems &itens() { return *m_itens; }

    // The indicator buttons SSCommand1(1..3) of the window open the
    // occurrence window.
    void ligaJanela(Form1 &window);
    // A click on the indicator.
    QCoro::Task<> AbreOcorrencias();
    // The station's current printer, for the window's prints and its
    // printer set-up entry.
    void setImpressora(PrinterService *printers) { m_impressora = printers; }

private:
    void mostraIndicador();
    void imprime(const QStringList &lines);

    Principal &m_principal;
    Comunicacao &m_comunicacao;
    UserAccess &m_access;
    std::unique_ptr<AlarmSound> m_sound;
    std::unique_ptr<OccurrenceLog> m_log;
    std::unique_ptr<DisplayItems> m_itens;
    PrinterService *m_impressora = nullptr;
    QPointer<QWidget> m_janela;
    std::optional<QCoro::Task<>> m_abertura;
    bool m_aberta = false;
};
