#include "link/store.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/networkclient.h"

#include <QDir>
#include <QFileInfo>

namespace {

ReadingsHooks noHooks;

// "Bad file name or number".
constexpr int ErrNomeArquivo = 52;

QString fieldText(const RecordSet &rs, const char *name)
{
    return rs.text(QString::fromUtf8(name));
}

} // namespace

ReadingsHooks::~ReadingsHooks() = default;

ReadingsStore::ReadingsStore(Principal &principal, NetworkClient *network, ReadingsHooks *hooks)
    : m_principal(principal), m_network(network), m_hooks(hooks ? hooks : &noHooks)
{
}

void ReadingsStore::setHooks(ReadingsHooks *hooks) { m_hooks = hooks ? hooks : &noHooks; }
void ReadingsStore::setNetwork(NetworkClient *network) { m_network = network; }
void ReadingsStore::setControladorServido(const RecordSet *servido) { m_servido = servido; }

double ReadingsStore::ValorNumerico(const QString &text)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const int start = i;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    bool digits = false;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double v = text.mid(start, i - start).toDouble(&ok);
    return ok ? v : 0;
}

bool ReadingsStore::NomeRelValido(const QString &localizacao)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : localizacao)
        if (c.unicode() < 32 || forbidden.contains(c))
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

    // 1. The controller's record.
    QString sql = QStringLiteral("UPDATE %1 SET %2 = ?").arg(db.quote(QStringLiteral("QDV")), db.quote(QStringLiteral("DataUL")));
    QVariantList binds{Storage::toStored(time)};
    if (kind == 0 || kind == 1) {
        sql += QStringLiteral(", %1 = ?").arg(db.quote(kind == 0 ? QStringLiteral("Bloco1UL") : QStringLiteral("Bloco2UL")));
        binds.append(block);
    }
    sql += QStringLiteral(" WHERE %1 = ?").arg(db.quote(QStringLiteral("NoQDV")));
    binds.append(noQdv);
    db.exec(sql, binds);

    // 2. Every tag of the block, in one transaction when none is open.
    RecordSet tags;
    bool found = false;
    if (tags.openTable(db, QStringLiteral("TipoQDV"), RecordSet::Mode::Updatable,
                       QStringLiteral("%1 = ? AND %2 = ?").arg(db.quote(QStringLiteral("NoQDV")), db.quote(QStringLiteral("Tipo"))),
                       {noQdv, kind})) {
        found = tags.recordCount() > 0;
        const bool own = found && db.exec(QStringLiteral("BEGIN"));
        for (tags.moveFirst(); !tags.eof(); tags.moveNext()) {
            const QVariant p = tags.value(QStringLiteral("PBloco"));
            if (p.isNull())
                continue; // a tag without a position keeps its value
            const double ul = ValorNumerico(CampoCsv(block, p.toInt() + 1));
            if (tags.edit()) {
                tags.setValue(QStringLiteral("UL"), ul);
                if (!tags.update())
                    tags.cancelUpdate();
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
}

void ReadingsStore::GravaLeitura(int noQdv, const QString &bloco1, const QString &bloco2)
{
    const QDateTime now = m_principal.clock().now();

    // Who is being served: its name for the files, its letter for the clients.
    QString localizacao;
    QString estacao;
    if (m_servido && m_servido->hasCurrent()) {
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
            const QDir pasta(m_principal.pasta());
            GravaTexto(pasta.filePath(ArquivoVariaveis(localizacao)), stamp + bloco1, 1);
            GravaTexto(pasta.filePath(ArquivoParametros(localizacao)), stamp + bloco2, 1);
        } else {
            // A name no file can have: the files are skipped.
            UltimoErro = ErrNomeArquivo;
        }
    }

    // 2. The history database, when it was asked for at start-up.
    if (m_principal.AddLeitura) {
        Database hist;
        const QString path = Files::findFile(QDir(m_principal.pasta()), Files::HistoryDb);
        if (QFileInfo::exists(path) && hist.open(path)) {
            hist.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
                          .arg(hist.quote(QStringLiteral("Leitura")), hist.quote(QStringLiteral("NoQDV")),
                               hist.quote(QStringLiteral("Tipo")), hist.quote(QStringLiteral("Data")),
                               hist.quote(QStringLiteral("Bloco1")), hist.quote(QStringLiteral("Bloco2"))),
                      {noQdv, 0, Storage::toStored(now), bloco1, bloco2});
            hist.close();
        }
    }

    // 3. Published for the network clients, unless this station is one.
    if (!(m_network && m_network->ModoCliente()))
        m_hooks->GravaUltimaLeitura(now, estacao, bloco1, bloco2);
}
