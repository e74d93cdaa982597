#pragma once

#include "link/networkclient.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class Ciclo;
class Principal;
class ReadingsStore;
class RecordSet;
class SerialLink;
class QThreadPool;

// The station's network role. A client relays its exchanges through the
// server's shared "Server" folder (LSTPR.VTT there, its answer in RSPT.VTT
// of its own folder) and mirrors the server's last reading (ULBLK.VTT); a
// server, or a stand-alone station, takes its clients' requests into its
// queue, answers them and leaves each reading it stores for them.
//
// File steps on another station's folder (the server folder of a client,
// the origin folder of a relayed request) run on a worker thread of that
// folder, one at a time per folder, and are awaited: a share that hangs
// holds only the step that needs it.
class NetworkMode : public QObject, public NetworkClient
{
    Q_OBJECT

public:
    NetworkMode(Principal &principal, Ciclo &ciclo, SerialLink &link, ReadingsStore &store, QObject *parent = nullptr);
    ~NetworkMode() override;

    // The page labels are reloaded after a mirrored reading.
    std::function<void()> CarregaEtiquetas;

    // Station state.
    bool ModoCliente() const override { return m_modoCliente; }
    void setModoCliente(bool on) { m_modoCliente = on; }
    QString PastaServidor;
    QString PastaLocal;
    std::optional<QDateTime> UltimaLeitura; // the last mirrored reading

    // Reads GERAL of "Servidor.MDB" into the station state.
    void CarregaConfigRede();

    // Client: relays a request line, waits for its answer.
    QCoro::Task<QString> PedidoRede(QString pedido) override;
    // Server: the lines of its own LSTPR.VTT into the request queue. The
    // file is renamed at one tick, read on a worker thread from the next, and
    // its requests are queued at the first tick after the read.
    void RecebePedidosRede();
    // An intake's read is under way or its requests wait for the next tick.
    bool recebendo() const { return m_recebendo.isValid(); }
    // Server: the answer of a relayed request into its origin's RSPT.VTT.
    void RespondePedidoRede(const QString &pedido, const QString &resposta) override;
    bool aceitaPedido(const QString &pedido) override;
    // Server: the last reading into ULBLK.VTT.
    void GravaUltimaLeitura(const QDateTime &quando, const QString &estacao, const QString &bloco1,
                            const QString &bloco2);
    // Client: takes over a new reading of the server (Timer8).
    QCoro::Task<> EspelhaUltimaLeitura();
    // Client: the server's REDE.CFG against the own controllers; each one
    // whose number and letter pair differently there is named in a failure
    // (requests go by number, mirrored readings by letter). The texts.
    QCoro::Task<QStringList> ConfereRedeCfg();
    // REDE.CFG of the own "Server" folder, from every controller.
    void GravaRedeCfg();
    static QString LinhaRedeCfg(const RecordSet &r);

    // The milliseconds a relay waits for its answer when started at inicio:
    // up to the second minute boundary after it. The server gives a relayed
    // entry the same time from when it was written: past it, its client no
    // longer waits, and the entry is neither started nor answered.
    static qint64 EsperaMaxima(const QDateTime &inicio);

    // What one intake takes at most: a line's length (longer lines are
    // dropped whole) and the requests queued (the newest are kept).
    static constexpr int MaxLinha = 8192;
    static constexpr int MaxPedidos = 100;

    // The station's own "Server" folder, and a file in it (found whatever
    // its case).
    QString pastaPropria() const;
    QString arquivoProprio(const QString &name) const;
    // An absolute path whose folders are found ignoring case (the exact
    // name first); empty for a relative or empty path.
    static QString resolve(const QString &path);

    // Text forms of the ULBLK.VTT stamp.
    static QString textoCarimbo(const QDateTime &t);
    static QDateTime leCarimbo(const QString &text);

    // The server database: whether it is there and holds GERAL.
    enum class Servidor { Ausente, Invalido, SemRegistro, ComRegistro };
    Servidor estadoServidor() const;

    // The registry's network fields ("Config.", frame "Geral").
    struct Campos
    {
        bool cliente = false;          // "Utilizar como Cliente"
        bool clienteHabilitado = false;
        QString local;                 // "Local de Rede Neste Comp.:"
        QString dir;                   // "Local de Rede no Servidor"
        bool dirHabilitado = false;
        bool carregado = false;        // a GERAL record was read: they are stored
        Servidor servidor = Servidor::Ausente;
    };
    Campos CarregaCamposRede() const;
    // Stores them (closing step 5, after GravaRedeCfg), then CarregaConfigRede.
    void GravaCamposRede(const Campos &c);
    // What is wrong with a path for a client, or "" when it will do.
    static QString confereCaminho(const QString &path);
    // The computer's name.
    static QString nomeComputador();

    // The server folder has been unreachable 30 s; back again.
    bool servidorInacessivel() const { return m_inacessivel; }

Q_SIGNALS:
    void servidorInacessivelChanged(bool on);

private:
    struct Entrada
    {
        quint64 serie = 0;
        qint64 prazo = 0; // steady ms: its client waits until then
    };
    // What a worker took from a renamed LSTPR.VTT.
    struct Recebidos
    {
        QList<std::pair<QString, QString>> pedidos; // line and origin, in file order
        QDateTime modificado;                       // when the file was last written
        int longas = 0;                             // lines longer than MaxLinha
        int pausas = 0;                             // DELAY lines, never a relayed request
        int excedentes = 0;                         // older ones beyond MaxPedidos
    };
    static Recebidos leRecebidos(QString path);
    void aplicaRecebidos(const Recebidos &r);
    QString origemDe(const QString &pedido) const;
    QThreadPool *pool(const QString &folder);
    bool ocupado(const QString &folder) const;
    void marcaAcesso(bool ok);
    void registraFalha(const QString &text);
    QString lerDir() const;

    Principal &m_principal;
    Ciclo &m_ciclo;
    SerialLink &m_link;
    ReadingsStore &m_store;
    bool m_modoCliente = false;
    QHash<QString, QThreadPool *> m_pools;
    QHash<QString, int> m_pendentes; // file steps under way per folder
    // Relayed entries: the newest taken in per origin, and the one started.
    QHash<QString, Entrada> m_ultimo;
    QHash<QString, quint64> m_iniciado;
    QFuture<Recebidos> m_recebendo;
    QString m_leituraRecusada; // the last ULBLK.VTT line refused, noted once
    quint64 m_serie = 0;
    qint64 m_falhaDesde = -1;
    bool m_inacessivel = false;
};
