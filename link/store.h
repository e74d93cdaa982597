#pragma once

#include <QDateTime>
#include <QString>

#include <deque>
#include <functional>
#include <map>

class CycleSink;
class NetworkClient;
class Principal;
class RecordSet;

// What becomes of an accepted reading outside the databases: the page
// display recomputes what it shows (values, alarms, animations, the side
// panel, the date label) and a server publishes the reading for its
// clients. The defaults do nothing.
class ReadingsHooks
{
public:
    virtual ~ReadingsHooks();

    // The shown values of a block: formats, conversions, conditions, alarms.
    virtual void AtualizaItens(int noQdv, int kind, const QString &block) {}
    virtual void AtualizaAnimacoes(int noQdv) {}
    // The side panel of the page shown.
    virtual void AbreItensPagina() {}
    virtual void MostraPainelVarPar() {}
    // The date label of the page shown (LabData).
    virtual void MostraDataLeitura(const QString &text) {}
    // The last reading left in the server folder for the network clients.
    virtual void GravaUltimaLeitura(const QDateTime &when, const QString &estacao, const QString &bloco1,
                                    const QString &bloco2) {}
};

// The readings store: a controller's last values and its history of readings.
class ReadingsStore
{
public:
    // principal gives the configuration database, the shared record sets, the
    // cached history flag and the station folder; network may be null (a
    // stand-alone station), hooks too (nothing to refresh).
    explicit ReadingsStore(Principal &principal, NetworkClient *network = nullptr, ReadingsHooks *hooks = nullptr);
    // Readings still waiting for the history database get one last try.
    ~ReadingsStore();
    ReadingsStore(const ReadingsStore &) = delete;
    ReadingsStore &operator=(const ReadingsStore &) = delete;

    void setHooks(ReadingsHooks *hooks);
    // Where a failure of the store is reported (the cycle); null: nowhere.
    void setCycle(CycleSink *cycle);
    void setNetwork(NetworkClient *network);
    // The controller being served (the cycle's ControladorServido); its
    // Localização names the ".rel" files and its Estação the published
    // reading. Without one, both come from the controller's QDV record.
    void setControladorServido(const RecordSet *servido);

    // kind 0: the variable block, 1: the parameter block; time: when it was
    // read (an invalid time leaves DataUL empty). A block or reading of a
    // controller the configuration no longer holds (removed while its
    // request ran) is dropped, here and in GravaLeitura.
    void GuardaUltimaLeitura(int noQdv, int kind, const QString &block, const QDateTime &time);
    // Told of every block stored as a controller's last values, once it is
    // stored (the readings browser follows its controller's readings).
    using Listener = std::function<void(int noQdv, int kind, const QString &block, const QDateTime &time)>;
    int addListener(Listener fn);
    void removeListener(int id);
    // One reading; a block that was not read is an empty text.
    //
    // The ".rel" pair takes both lines of a reading or neither, so the two
    // files stay line for line in step. A reading that the history database
    // refuses (the file held locked by another program, typically) waits in
    // memory and is inserted, in the order taken, before the next reading's
    // record once the file takes records again; so the Leitura records end
    // up matching the ".rel" lines (a waiting reading of a controller removed
    // meanwhile is dropped). At most MaxPendentes readings wait: past
    // that the oldest are dropped, and a failure is reported once until the
    // history takes records again.
    void GravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2);
    // A reading taken elsewhere (a network client's mirror of its server):
    // the files and the record are those of controller noQdv, whoever the
    // cycle serves, and stamped with when it was read.
    void GravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2, const QDateTime &quando);
    // Inserts the waiting readings now; true when none is left waiting.
    // They go into the history database that takes new records
    // (Files::historyDatabases), opened for the insert and closed after it:
    // the store holds no connection between readings, so the history files
    // may be renamed between two calls.
    bool GravaPendentes();
    // How many readings wait for the history database.
    int pendentes() const { return int(m_pendentes.size()); }
    static constexpr int MaxPendentes = 5000;

    // Whether a Localização makes ".rel" names that stay in the station
    // folder and that the file system takes: no path separator and no
    // control character (and, on Windows, none of its reserved characters).
    static bool NomeRelValido(const QString &localizacao);
    // The two ".rel" file names of a controller.
    static QString ArquivoVariaveis(const QString &localizacao);
    static QString ArquivoParametros(const QString &localizacao);

private:
    struct Leitura
    {
        int noQdv;
        QDateTime data;
        QString bloco1;
        QString bloco2;
    };
    void gravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2, const QDateTime &now, bool servido);
    // The ".rel" pair of one reading: both lines or neither.
    void GravaRel(const QString &localizacao, const QString &linha1, const QString &linha2);

    Principal &m_principal;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
    CycleSink *m_cycle = nullptr;
    std::deque<Leitura> m_pendentes;
    bool m_descarteRegistrado = false;
    NetworkClient *m_network;
    ReadingsHooks *m_hooks;
    const RecordSet *m_servido = nullptr;
};
