#include "mqtt/mqttstation.h"

#include "core/principal.h"
#include "link/controllerstatus.h"
#include "link/cycle.h"
#include "link/store.h"
#include "mqtt/mqttpayloads.h"
#include "mqtt/mqttpublisher.h"
#include "screen/occurrences.h"

#include <QSqlQuery>

namespace {

QString controlador(int noQdv) { return QStringLiteral("controladores/%1").arg(noQdv); }

} // namespace

MqttStation::MqttStation(Principal &principal, Ciclo &ciclo, ReadingsStore &store, OccurrenceLog &log,
                         ControllerStatus &status, QObject *parent)
    : QObject(parent), m_principal(principal), m_ciclo(ciclo), m_store(store), m_status(status),
      m_publicador(std::make_unique<MqttPublisher>(principal.pasta()))
{
    connect(&ciclo, &Ciclo::leituraGuardada, this,
            [this](int noQdv, const QDateTime &quando) { publicaLeitura(noQdv, quando); });
    // A network client's reading from its server: its parameter block is
    // stored after the variable block. A block older than the last reading
    // published (the readings browser showing an old one) is no new reading.
    m_ouvinte = store.addListener([this](int noQdv, int kind, const QString &, const QDateTime &when) {
        if (kind == 1 && m_ciclo.clienteRede() && when.isValid() &&
            (!m_ultima.contains(noQdv) || when > m_ultima.value(noQdv)))
            publicaLeitura(noQdv, when);
    });
    connect(&log, &OccurrenceLog::ocorrencia, this, &MqttStation::publicaOcorrencia);
    connect(&status, &ControllerStatus::mudou, this, &MqttStation::publicaEstado);
    connect(&status, &ControllerStatus::recarregado, this, [this]() {
        for (int row = 0; row < int(m_status.controladores().size()); ++row)
            publicaEstado(row);
    });
    // The registry's editors reload the general settings after each change.
    connect(&principal, &Principal::geralCarregado, this, &MqttStation::publicaRegistro);
    connect(m_publicador.get(), &MqttPublisher::aviso, this, [this](const QString &text) { m_ciclo.MostraInfo(text); });
    connect(m_publicador.get(), &MqttPublisher::falha, this,
            [this](const QString &text) { m_ciclo.GravaFalha(QStringLiteral("MQTT"), text); });
}

MqttStation::~MqttStation() { m_store.removeListener(m_ouvinte); }

void MqttStation::carrega()
{
    MqttSettings s = MqttSettings::read(m_principal.pasta());
    if (m_ciclo.clienteRede() && !s.noCliente)
        s.ativo = false;
    m_publicador->start(s);
    m_info.clear();
    if (!publicando())
        return;
    publicaRegistro();
    for (int row = 0; row < int(m_status.controladores().size()); ++row)
        publicaEstado(row);
}

bool MqttStation::publicando() const { return m_publicador->running(); }

void MqttStation::publicaRegistro()
{
    if (!publicando())
        return;
    QSqlQuery q(m_principal.banco().connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT NoQDV FROM QDV ORDER BY NoQDV")))
        return;
    QList<int> controladores;
    while (q.next())
        controladores << q.value(0).toInt();
    for (int noQdv : std::as_const(controladores)) {
        const QByteArray info = MqttPayloads::info(m_principal.banco(), noQdv);
        if (info.isEmpty() || m_info.value(noQdv) == info)
            continue;
        m_info.insert(noQdv, info);
        m_publicador->publica(controlador(noQdv) + QStringLiteral("/info"), info, true, MqttQueue::Kind::Outra);
    }
}

void MqttStation::publicaLeitura(int noQdv, const QDateTime &quando)
{
    if (!publicando() || noQdv <= 0)
        return;
    m_ultima.insert(noQdv, quando);
    publicaLeitura(*m_publicador, m_principal.banco(), noQdv, quando);
}

void MqttStation::publicaLeitura(MqttPublisher &publicador, Database &db, int noQdv, const QDateTime &quando)
{
    const std::vector<MqttPayloads::TagValue> tags = MqttPayloads::tags(db, noQdv);
    const QString base = controlador(noQdv);
    std::vector<MqttPublisher::Saida> saida;
    saida.reserve(tags.size() + 1);
    saida.push_back({base + QStringLiteral("/leitura"), MqttPayloads::leitura(db, noQdv, quando, tags), true,
                     MqttQueue::Kind::Leitura});
    for (const MqttPayloads::TagValue &t : tags)
        saida.push_back({base + QStringLiteral("/tags/%1").arg(t.noTag), MqttPayloads::tag(t, quando), true,
                         MqttQueue::Kind::Leitura});
    publicador.publica(saida);
}

void MqttStation::publicaOcorrencia(const OccurrenceEvent &evento)
{
    if (!publicando())
        return;
    m_publicador->publica(QStringLiteral("ocorrencias"), MqttPayloads::ocorrencia(evento), false,
                          MqttQueue::Kind::Ocorrencia);
}

void MqttStation::publicaEstado(int row)
{
    if (!publicando() || row < 0 || row >= int(m_status.controladores().size()))
        return;
    const int noQdv = m_status.controladores()[size_t(row)].noQdv;
    // A status row is a last value, as a reading is: the oldest may be let go.
    m_publicador->publica(controlador(noQdv) + QStringLiteral("/estado"),
                          MqttPayloads::estado(m_status, row, m_principal.clock().now()), true,
                          MqttQueue::Kind::Leitura);
}
