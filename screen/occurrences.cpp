#include "screen/occurrences.h"

#include "core/database.h"
#include "core/principal.h"

#include <QDir>
#include <QFile>

AlarmSound::~AlarmSound() = default;

namespace {

// A log line is one line: control characters of stored names become blanks.
QString umaLinha(QString text)
{
    // Replaces one for one, so the length stays: a CR LF pair inside a name becomes two blanks.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

} // namespace

OccurrenceLog::OccurrenceLog(Principal &principal, AlarmSound *sound, QObject *parent)
    : QObject(parent), m_principal(principal), m_sound(sound)
{
}

OccurrenceLog::~OccurrenceLog() = default;

QString OccurrenceLog::CarimboOcorrencia() const
{
    // One clock reading serves both parts, so date and time agree even across midnight.
    const QDateTime now = m_principal.clock().now();
    return now.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(" as ") + now.toString(QStringLiteral("HH:mm"));
}

bool OccurrenceLog::GravaLinha(const QString &name, const QString &text)
{
    return GravaLinhas(name, {text});
}

bool OccurrenceLog::GravaLinhas(const QString &name, const QStringList &lines)
{
    if (lines.isEmpty())
        return true;
    QFile f(QDir(m_principal.pasta()).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const qint64 before = f.size();
    QByteArray data;
    for (const QString &text : lines)
        data += umaLinha(text).toUtf8() + "\r\n";
    const bool ok = f.write(data) == data.size() && f.flush();
    if (!ok)
        f.resize(before);
    return ok;
}

bool OccurrenceLog::GravaOcorrencia(const QString &texto, int cor)
{
    OccurrenceEvent e;
    e.linha = texto;
    e.cor = cor;
    return GravaOcorrencia(e);
}

void OccurrenceLog::anuncia(OccurrenceEvent evento)
{
    if (!evento.quando.isValid())
        evento.quando = m_principal.clock().now();
    Q_EMIT ocorrencia(evento);
}

bool OccurrenceLog::GravaOcorrencia(const OccurrenceEvent &evento)
{
    const QString &texto = evento.linha;
    const int cor = evento.cor;
    Database &db = m_principal.banco();
    if (db.exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                    .arg(db.quote(QStringLiteral("Alerta")), db.quote(QStringLiteral("Ocorrência")),
                         db.quote(QStringLiteral("Cor"))),
                {texto, cor}))
        Q_EMIT ocorrenciaGravada();
    bool ok = true;
    for (const QString &name : {ArquivoLog, ArquivoCopia}) {
        if (!GravaLinha(name, texto)) {
            ok = false;
            Q_EMIT aviso(QStringLiteral("Não foi possível gravar a ocorrência em \"%1\".").arg(name));
        }
    }
    anuncia(evento);
    return ok;
}

void OccurrenceLog::gravaAlarme(bool on)
{
    RecordSet &g = m_principal.GeralAtual;
    g.moveFirst();
    // A null field counts as not stored, so even "off" is written explicitly the first time.
    if (g.hasCurrent() && g.boolean(QStringLiteral("alarme")) == on && !g.isNull(QStringLiteral("alarme")))
        return; // stored already
    if (g.hasCurrent() && g.edit()) {
        g.setValue(QStringLiteral("alarme"), on);
        if (!g.update())
            g.cancelUpdate();
    }
}

void OccurrenceLog::AtivaAlarme()
{
    gravaAlarme(true);
    m_principal.SSCommand1[1].visible = true;
    m_principal.SSCommand1[2].visible = false;
    m_principal.SSCommand1[3].visible = false;
    m_principal.SomAlarme = true;
    Q_EMIT m_principal.indicadorChanged();
}

void OccurrenceLog::DesligaAlarme()
{
    gravaAlarme(false);
    m_principal.SSCommand1[1].visible = false;
    m_principal.SSCommand1[2].visible = false;
    m_principal.SSCommand1[3].visible = true;
    Q_EMIT m_principal.indicadorChanged();
}

void OccurrenceLog::RegistraEvento(const QString &texto, const QString &estacao)
{
    if (texto.isEmpty())
        return;
    OccurrenceEvent e;
    e.kind = OccurrenceEvent::Kind::Comando;
    e.linha = CarimboOcorrencia() + QStringLiteral(" [") + estacao + QStringLiteral("] Ocorrência: ") + texto
              + QStringLiteral(". Usuário: ") + m_principal.UsuarioSessao + QStringLiteral(".");
    e.cor = 2;
    e.localizacao = estacao;
    GravaOcorrencia(e);
}

// Indicator 3 visible means the alarm is off. Otherwise 1 and 2 swap on each call, starting from
// the opposite states AtivaAlarme sets.
void OccurrenceLog::TickAlarme()
{
    ++m_contador;
    auto &b = m_principal.SSCommand1;
    if (b[3].visible)
        return;
    // From 0, the first tick is silent and the second plays and resets the count, so the sound
    // comes every other tick. Ticks with the alarm off count too, so a new alarm may sound at
    // once.
    if (m_principal.SomAlarme && m_contador > 1) {
        m_contador = 0;
        QString why;
        const QString path = QDir(m_principal.pasta()).filePath(ArquivoSom);
        const bool played = m_sound && m_sound->play(path, &why);
        if (!played && !m_avisouSom) {
            // The alarm goes on blinking; the operator is told once why it is silent.
            m_avisouSom = true;
            Q_EMIT aviso(QStringLiteral("O alarme não pode ser tocado: %1")
                             .arg(m_sound ? why : QStringLiteral("sem dispositivo de som")));
        }
    }
    b[1].visible = !b[1].visible;
    b[2].visible = !b[2].visible;
    Q_EMIT m_principal.indicadorChanged();
}
