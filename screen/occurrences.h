#pragma once

#include <QObject>
#include <QString>

class Principal;

// What plays the alarm sound: a new play replaces one still sounding.
// false when it cannot play (no file, no sound device), with why.
class AlarmSound
{
public:
    virtual ~AlarmSound();
    virtual bool play(const QString &path, QString *why) = 0;
};

// The occurrences: the table Alerta, the logs "Ocorrências.Log" and
// "Activity.bkp" of the station folder, the alarm state kept in
// Geral.alarme, and the occurrence indicator SSCommand1(1..3) of the main
// window with its blinking and its sound on Timer4.
class OccurrenceLog : public QObject
{
    Q_OBJECT

public:
    explicit OccurrenceLog(Principal &principal, AlarmSound *sound = nullptr, QObject *parent = nullptr);
    ~OccurrenceLog() override;

    void setSound(AlarmSound *sound) { m_sound = sound; }

    // The date and time of an occurrence: "dd/mm/yy as hh:mm".
    QString CarimboOcorrencia() const;
    // A record in Alerta, and the line in both logs. false when a log could
    // not take the whole line (the record stays; aviso tells why).
    bool GravaOcorrencia(const QString &texto, int cor);
    void AtivaAlarme();
    // Saves Geral.alarme false and puts the indicator in its normal state.
    void DesligaAlarme();
    // The occurrence of a command sent to a controller.
    void RegistraEvento(const QString &texto, const QString &estacao);
    // Timer4's alarm part.
    void TickAlarme();

    // Appends text as one whole line to a log of the station folder: on a
    // short write the file is cut back, so no half line is left.
    bool GravaLinha(const QString &name, const QString &text);

    static inline const QString ArquivoLog = QStringLiteral("Ocorrências.Log");
    static inline const QString ArquivoCopia = QStringLiteral("Activity.bkp");
    static inline const QString ArquivoSom = QStringLiteral("alarme.wav");

    int contador() const { return m_contador; }

Q_SIGNALS:
    // A message for the Info panel (a log that failed, a sound that cannot play).
    void aviso(const QString &text);
    // A record was added to Alerta.
    void ocorrenciaGravada();

private:
    void gravaAlarme(bool on);

    Principal &m_principal;
    AlarmSound *m_sound;
    int m_contador = 0;
    bool m_avisouSom = false;
};
