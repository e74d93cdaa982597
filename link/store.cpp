#include "link/store.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/cyclesink.h"
#include "link/networkclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

ReadingsHooks noHooks;

// "Bad file name or number".
constexpr int ErrNomeArquivo = 52;

QString fieldText(const RecordSet &rs, const char *name)
{
    return rs.text(QString::fromUtf8(name));
}

// Whether the configuration still holds the controller. A reading that was
// under way when its controller was removed belongs to no one and is
// dropped. A database that cannot answer now (another program's lock)
// keeps the reading: only a clear "no such controller" drops it.
bool controladorExiste(Database &db, int noQdv)
{
    RecordSet qdv;
    if (!qdv.openQuery(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(db.quote(QStringLiteral("QDV")), db.quote(QStringLiteral("NoQDV"))),
                       {noQdv}))
        return true;
    return qdv.recordCount() > 0;
}

} // namespace

ReadingsHooks::~ReadingsHooks() = default;

ReadingsStore::ReadingsStore(Principal &principal, NetworkClient *network, ReadingsHooks *hooks)
    : m_principal(principal), m_network(network), m_hooks(hooks ? hooks : &noHooks)
{
}

ReadingsStore::~ReadingsStore()
{
    // Whatever still waits when the program ends gets one more try; what
    // the history database still refuses then is lost with the program.
    if (!m_pendentes.empty())
        GravaPendentes();
}

void ReadingsStore::setHooks(ReadingsHooks *hooks) { m_hooks = hooks ? hooks : &noHooks; }
void ReadingsStore::setCycle(CycleSink *cycle) { m_cycle = cycle; }
void ReadingsStore::setNetwork(NetworkClient *network) { m_network = network; }
void ReadingsStore::setControladorServido(const RecordSet *servido) { m_servido = servido; }

bool ReadingsStore::NomeRelValido(const QString &localizacao)
{
    // Without a separator the name is one entry of the station folder, so
    // ".." cannot climb out of it. The backslash counts as a separator: the
    // names come from a configuration that Windows tools edit too.
#ifdef Q_OS_WIN
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
#else
    static const QString forbidden = QStringLiteral("\\/");
#endif
    for (const QChar c : localizacao)
        if (c.category() == QChar::Other_Control || forbidden.contains(c))
            return false;
    return true;
}

QString ReadingsStore::ArquivoVariaveis(const QString &localizacao)
{
    return localizacao + QStringLiteral(" - Variáveis.rel");
}

QString ReadingsStore::ArquivoParametros(const QString &localizacao)
{
    return localizacao + QStringLiteral(" - Parâmetros.rel");
}

void ReadingsStore::GuardaUltimaLeitura(int noQdv, int kind, const QString &block, const QDateTime &time)
{
    Database &db = m_principal.banco();
    if (!controladorExiste(db, noQdv))
        return;

    // 1. The controller's record.
    QString sql = QStringLiteral("UPDATE %1 SET %2 = ?").arg(db.quote(QStringLiteral("QDV")), db.quote(QStringLiteral("DataUL")));
    QVariantList binds{time.isValid() ? Storage::toStored(time) : QVariant()};
    if (kind == 0 || kind == 1) {
        sql += QStringLiteral(", %1 = ?").arg(db.quote(kind == 0 ? QStringLiteral("Bloco1UL") : QStringLiteral("Bloco2UL")));
        binds.append(block);
    }
    sql += QStringLiteral(" WHERE %1 = ?").arg(db.quote(QStringLiteral("NoQDV")));
    binds.append(noQdv);
    // A file another program holds locked takes none of this reading's last
    // values: one short wait, not one per tag (the next reading stores them).
    const bool bloqueado = !db.exec(sql, binds) && db.lastErrorBusy();

    // 2. Every tag of the block, in one transaction when none is open.
    RecordSet tags;
    bool found = false;
    if (tags.openTable(db, QStringLiteral("TipoQDV"), RecordSet::Mode::Updatable,
                       QStringLiteral("%1 = ? AND %2 = ?").arg(db.quote(QStringLiteral("NoQDV")), db.quote(QStringLiteral("Tipo"))),
                       {noQdv, kind})) {
        found = tags.recordCount() > 0;
        const bool own = found && !bloqueado && db.exec(QStringLiteral("BEGIN"));
        for (tags.moveFirst(); !bloqueado && !tags.eof(); tags.moveNext()) {
            const QVariant p = tags.value(QStringLiteral("PBloco"));
            if (p.isNull())
                continue; // a tag without a position keeps its value
            // The tag at position p is field p + 1, counted in 64 bits: a
            // position that is no number, negative, or past any field a
            // block can hold is a missing field and gives 0.
            bool numero = false;
            const qint64 pos = p.toLongLong(&numero);
            const bool noBloco = numero && pos >= 0 && pos < qint64(std::numeric_limits<int>::max());
            const double ul = noBloco ? ValorNumerico(CampoCsv(block, int(pos + 1))) : 0;
            if (tags.edit()) {
                tags.setValue(QStringLiteral("UL"), ul);
                if (!tags.update()) {
                    tags.cancelUpdate();
                    if (tags.lastErrorBusy())
                        break;
                }
            }
        }
        // A commit refused (another connection still reading the file after
        // the busy wait) must not leave the transaction open: every later
        // change of the program would stay uncommitted and other readers of
        // the file locked out. The tags then keep their previous values.
        if (own && !db.exec(QStringLiteral("COMMIT")))
            db.exec(QStringLiteral("ROLLBACK"));
    }

    // 3. What the pages show of it.
    if (found) {
        m_hooks->AtualizaItens(noQdv, kind, block);
        m_hooks->AtualizaAnimacoes(noQdv);
    }

    // 4. The page shown, when it is this controller's.
    RecordSet &pagina = m_principal.PaginaAtual;
    RecordSet &atual = m_principal.ControladorAtual;
    const bool paginaTemControlador = pagina.hasCurrent() && !pagina.isNull(QStringLiteral("NoQDV"));
    const int daPagina = paginaTemControlador ? pagina.integer(QStringLiteral("NoQDV")) : 0;
    if (paginaTemControlador && daPagina == noQdv) {
        m_hooks->AbreItensPagina();
        m_hooks->MostraPainelVarPar();
        const bool tinhaData = atual.hasCurrent() && atual.integer(QStringLiteral("NoQDV")) == noQdv &&
                               !atual.text(QStringLiteral("DataUL")).isEmpty();
        m_hooks->MostraDataLeitura(tinhaData ? time.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm")) : QString());
    }

    // 5. The shared snapshot sees the new values.
    if (atual.isOpen()) {
        atual.reopen();
        if (paginaTemControlador)
            atual.findFirst([daPagina](const RecordSet &r) { return r.integer(QStringLiteral("NoQDV")) == daPagina; });
        else
            atual.moveFirst();
    }

    // 6. Whoever follows the readings. A copy: a listener may remove itself.
    const std::map<int, Listener> listeners = m_listeners;
    for (const auto &[id, fn] : listeners)
        if (m_listeners.count(id))
            fn(noQdv, kind, block, time);
}

int ReadingsStore::addListener(Listener fn)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(fn));
    return id;
}

void ReadingsStore::removeListener(int id) { m_listeners.erase(id); }

void ReadingsStore::GravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2)
{
    gravaLeitura(noQdv, bloco1, bloco2, m_principal.clock().now(), true);
}

void ReadingsStore::GravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2, const QDateTime &quando)
{
    gravaLeitura(noQdv, bloco1, bloco2, quando, false);
}

void ReadingsStore::gravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2, const QDateTime &now,
                                 bool servido)
{
    if (!controladorExiste(m_principal.banco(), noQdv))
        return;
    // Who is being served: its name for the files, its letter for the clients.
    QString localizacao;
    QString estacao;
    if (servido && m_servido && m_servido->hasCurrent()) {
        localizacao = fieldText(*m_servido, "Localização");
        estacao = fieldText(*m_servido, "Estação");
    } else {
        RecordSet qdv;
        Database &db = m_principal.banco();
        if (qdv.openTable(db, QStringLiteral("QDV"), RecordSet::Mode::Snapshot,
                          QStringLiteral("%1 = ?").arg(db.quote(QStringLiteral("NoQDV"))), {noQdv}) &&
            qdv.hasCurrent()) {
            localizacao = fieldText(qdv, "Localização");
            estacao = fieldText(qdv, "Estação");
        }
    }

    // 1. The two text files, when the general settings ask for them now.
    RecordSet &geral = m_principal.GeralAtual;
    if (geral.isOpen() && !geral.hasCurrent())
        geral.moveFirst();
    if (geral.boolean(QStringLiteral("AddLeitura"))) {
        const QString stamp = now.toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(',') + now.toString(QStringLiteral("HH:mm:ss"));
        if (NomeRelValido(localizacao)) {
            GravaRel(localizacao, stamp + bloco1, stamp + bloco2);
        } else {
            // A name no file can have: the files are skipped.
            UltimoErro = ErrNomeArquivo;
        }
    }

    // 2. The history database, when it was asked for at start-up. Without
    // the file there is no history to keep; a file that refuses the record
    // keeps it waiting (see the header).
    if (m_principal.AddLeitura &&
        QFileInfo::exists(Files::historyDatabases(QDir(m_principal.pasta())).write)) {
        m_pendentes.push_back({noQdv, now, bloco1, bloco2});
        if (!GravaPendentes() && int(m_pendentes.size()) > MaxPendentes) {
            while (int(m_pendentes.size()) > MaxPendentes)
                m_pendentes.pop_front();
            if (!m_descarteRegistrado) {
                m_descarteRegistrado = true;
                if (m_cycle)
                    m_cycle->RegistraFalha(
                        QStringLiteral("O banco de dados de histórico (VTRHst.MDB) não aceita leituras; mais de %1 "
                                       "leituras aguardam gravação e as mais antigas estão sendo descartadas.")
                            .arg(MaxPendentes));
            }
        }
    }

    // 3. Published for the network clients, unless this station is one.
    if (!(m_network && m_network->ModoCliente()))
        m_hooks->GravaUltimaLeitura(now, estacao, bloco1, bloco2);
}

void ReadingsStore::GravaRel(const QString &localizacao, const QString &linha1, const QString &linha2)
{
    const QDir pasta(m_principal.pasta());
    const QString variaveis = pasta.filePath(ArquivoVariaveis(localizacao));
    const QFileInfo antes(variaveis);
    const bool existia = antes.exists();
    const qint64 tamanho = antes.size();
    GravaTexto(variaveis, linha1, 1);
    if (UltimoErro != 0)
        return;
    GravaTexto(pasta.filePath(ArquivoParametros(localizacao)), linha2, 1);
    if (UltimoErro == 0)
        return;
    // The parameter line did not go in: the variable line is taken back.
    const int erro = UltimoErro;
    if (existia)
        QFile::resize(variaveis, tamanho);
    else
        QFile::remove(variaveis);
    UltimoErro = erro;
}

bool ReadingsStore::GravaPendentes()
{
    if (m_pendentes.empty())
        return true;
    const QString path = Files::historyDatabases(QDir(m_principal.pasta())).write;
    if (!QFileInfo::exists(path))
        return false;
    // A reading that waited while its controller was removed goes with it:
    // the removal has already taken that controller's readings away.
    std::map<int, bool> existe;
    std::erase_if(m_pendentes, [this, &existe](const Leitura &l) {
        auto it = existe.find(l.noQdv);
        if (it == existe.end())
            it = existe.emplace(l.noQdv, controladorExiste(m_principal.banco(), l.noQdv)).first;
        return !it->second;
    });
    if (m_pendentes.empty())
        return true;
    Database hist;
    if (!hist.open(path))
        return false;
    const QString sql = QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
                            .arg(hist.quote(QStringLiteral("Leitura")), hist.quote(QStringLiteral("NoQDV")),
                                 hist.quote(QStringLiteral("Tipo")), hist.quote(QStringLiteral("Data")),
                                 hist.quote(QStringLiteral("Bloco1")), hist.quote(QStringLiteral("Bloco2")));
    // Several waiting readings go in together or not at all, so a refusal
    // half-way leaves none of them twice.
    const bool varios = m_pendentes.size() > 1;
    if (varios && !hist.exec(QStringLiteral("BEGIN")))
        return false;
    for (const Leitura &l : m_pendentes) {
        if (!hist.exec(sql, {l.noQdv, 0, Storage::toStored(l.data), l.bloco1, l.bloco2})) {
            if (varios)
                hist.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    if (varios && !hist.exec(QStringLiteral("COMMIT"))) {
        hist.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    hist.close();
    m_pendentes.clear();
    m_descarteRegistrado = false;
    return true;
}
