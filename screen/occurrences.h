#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class Principal;

// What an occurrence was about, for those that pass it on beyond the desk
// (notifications, the browser view, central systems). The line is the one
// the logs got; the item fields are set for the alarm kinds only.
struct OccurrenceEvent
{
    enum class Kind {
        Alarme,         // an alarm row of a display item matched (colour 1)
        FimAlarme,      // the non-alarm row that matched after an alarm (colour 2)
        Comando,        // a command sent to a controller (colour 2)
        Reconhecimento, // an occurrence acknowledged by the operator (colour 5)
        Outra,
    };
    Kind kind = Kind::Outra;
    QString linha;
    int cor = 0;
    QDateTime quando; // on the station's clock
    // The display item whose condition raised or ended the alarm.
    int noQdv = 0;
    int noTag = 0;
    int noObjeto = 0;
    QString localizacao; // the controller's Localização
    QString tituloTag;
    QString condicao;   // the matched row's text (Mostrar)
    QString valorTexto; // the converted value in the general form, with the unit
    float valor = 0;    // the converted value
    QString unidade;
};
Q_DECLARE_METATYPE(OccurrenceEvent)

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
    // The same, telling the listeners of ocorrencia() what it was about
    // (texto and cor are the event's linha and cor).
    bool GravaOcorrencia(const OccurrenceEvent &evento);
    // Tells the listeners of an occurrence recorded elsewhere (an
    // acknowledgement rewrites its row and appends its line itself).
    void anuncia(OccurrenceEvent evento);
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
    // Appends several whole lines with one write, all or none.
    bool GravaLinhas(const QString &name, const QStringList &lines);

    static inline const QString ArquivoLog = QStringLiteral("Ocorrências.Log");
    static inline const QString ArquivoCopia = QStringLiteral("Activity.bkp");
    static inline const QString ArquivoSom = QStringLiteral("alarme.wav");

    int contador() const { return m_contador; }

Q_SIGNALS:
    // A message for the Info panel (a log that failed, a sound that cannot play).
    void aviso(const QString &text);
    // A record was added to Alerta.
    void ocorrenciaGravada();
    // An occurrence was recorded (after its record and its log lines).
    void ocorrencia(const OccurrenceEvent &evento);

private:
    void gravaAlarme(bool on);

    Principal &m_principal;
    AlarmSound *m_sound;
    int m_contador = 0;
    bool m_avisouSom = false;
};
