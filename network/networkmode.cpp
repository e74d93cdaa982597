#include "network/networkmode.h"

#include "core/database.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString Lstpr = QStringLiteral("LSTPR.VTT");
const QString Rspt = QStringLiteral("RSPT.VTT");
const QString Ulblk = QStringLiteral("ULBLK.VTT");
const QString RedeCfg = QStringLiteral("REDE.CFG");
// LSTPR.VTT renamed for its intake: appends still open on it land here and
// are read at the next tick.
const QString ArquivoRecebidos = QStringLiteral("LSTPR.RECEBIDO");
const QString CarimboFormato = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// Tries UTF-8 first and falls back to Latin-1 for the whole text, not line by line: one invalid
// byte makes all of it be read as Latin-1.
QString decodifica(const QByteArray &data)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString t = utf8(data);
    if (utf8.hasError())
        t = QString::fromLatin1(data);
    return t;
}

// The file name in folder, whatever its case (folder already resolved).
QString emPasta(const QString &folder, const QString &name) { return Files::findFile(QDir(folder), name); }

// Worker-thread steps: each takes the folder as configured and finds it
// again there, so a listing of a hung share never blocks the window.
bool anexaLinha(QString folder, QByteArray linha)
{
    const QString pasta = NetworkMode::resolve(folder);
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return false;
    // The existing file is looked up whatever its case, so that LSTPR.VTT and lstpr.vtt do not end
    // up as two queues.
    const QByteArray path = QFile::encodeName(emPasta(pasta, Lstpr));
    int fd;
    do {
        // O_APPEND places each write at the end of the file, so requests from several clients
        // follow one another instead of overwriting. The loop repeats the call when a signal
        // interrupts it.
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // One write: a reader sees the whole line or none of it.
    ssize_t n;
    do {
        n = ::write(fd, linha.constData(), size_t(linha.size()));
    } while (n < 0 && errno == EINTR);
    // A short write counts as a failure.
    const bool ok = n == linha.size();
    // close() stands first so that the descriptor is released even after a failed write. Its own
    // result counts too, as a network file system may report a write error only at closing.
    return ::close(fd) == 0 && ok;
}

// Replaces a file whole: QSaveFile writes to a temporary file and renames it at commit, so a
// reader finds the old content or the new one, not a part. A failed write makes commit() return
// false, so the result of write() needs no test of its own.
bool gravaInteiro(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

// 0: written; 1: no such absolute folder with a REDE.CFG; 2: write failed.
int gravaResposta(QString folder, QByteArray bytes)
{
    const QString pasta = NetworkMode::resolve(folder);
    // The folder name comes out of a request line, so it must be a network folder, marked by its
    // REDE.CFG, before anything is written there.
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir() || !QFileInfo(emPasta(pasta, RedeCfg)).isFile())
        return 1;
    return gravaInteiro(emPasta(pasta, Rspt), bytes) ? 0 : 2;
}

// Keeps two failures apart: pasta false means the share was not reached and feeds the warning
// about an inaccessible server, while pasta true with existe false means only that the file is
// missing or could not be opened.
struct Lido
{
    bool pasta = false; // the folder was reached
    bool existe = false;
    QByteArray dados;
};

Lido leArquivo(QString folder, QString name)
{
    Lido r;
    const QString pasta = NetworkMode::resolve(folder);
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return r;
    r.pasta = true;
    QFile f(emPasta(pasta, name));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return r;
    r.existe = true;
    r.dados = f.readAll();
    return r;
}

// Comma fields outside double quotes, and whether a quote is left open.
int contaCampos(const QString &line, bool *aberta)
{
    // One field more than there are commas outside quotes: a,"b,c",d gives 3. A doubled quote
    // inside a field toggles twice and changes nothing. A line cut inside a quoted block leaves
    // the quote open.
    int n = 1;
    bool q = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"'))
            q = !q;
        else if (c == QLatin1Char(',') && !q)
            ++n;
    }
    *aberta = q;
    return n;
}

} // namespace

NetworkMode::NetworkMode(Principal &principal, Ciclo &ciclo, SerialLink &link, ReadingsStore &store, QObject *parent)
    : QObject(parent), m_principal(principal), m_ciclo(ciclo), m_link(link), m_store(store)
{
}

NetworkMode::~NetworkMode()
{
    // A step still hung on a share cannot be taken back: its pool is let go
    // (not waited for), its thread ends with the share's answer or the
    // program.
    for (QThreadPool *p : std::as_const(m_pools)) {
        // A child pool would be deleted with this object, and the destructor of QThreadPool waits
        // for its threads. Without a parent the busy pool stays allocated; idle ones remain
        // children and are deleted as usual.
        if (p->activeThreadCount() > 0) {
            p->setParent(nullptr);
            p->setExpiryTimeout(0);
        }
    }
}

// ---- Paths ----

QString NetworkMode::pastaPropria() const { return Files::findFile(QDir(m_principal.pasta()), Files::ServerFolder); }

QString NetworkMode::arquivoProprio(const QString &name) const { return emPasta(pastaPropria(), name); }

// Turns a configured path into the folder on disk, or into an empty text when it is empty,
// relative or begins with two backslashes. Backslashes become slashes and trailing slashes go, so
// /MNT/SRV/SERVER/ is looked up from the root as MNT/SRV/SERVER. A path of slashes alone gives the
// root.
QString NetworkMode::resolve(const QString &path)
{
    QString p = path.trimmed();
    if (p.isEmpty() || !QDir::isAbsolutePath(p) || p.startsWith(QLatin1String("\\\\")))
        return {};
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString inner = p.mid(1);
    while (inner.endsWith(QLatin1Char('/')))
        inner.chop(1);
    if (inner.isEmpty())
        return QStringLiteral("/");
    return Files::findFile(QDir::root(), inner);
}

QString NetworkMode::nomeComputador() { return QSysInfo::machineHostName().trimmed(); }

// Judges only the form of the path, not whether the folder exists. The result is empty when the
// form is right, otherwise the end of a sentence that the caller begins with the field's name.
// Quotes are refused because the path travels as a field of a comma-separated line.
QString NetworkMode::confereCaminho(const QString &path)
{
    if (path.trimmed().isEmpty())
        return QStringLiteral("está vazio");
    if (path.contains(QLatin1Char('"')))
        return QStringLiteral("não pode conter aspas (\")");
    if (!QDir::isAbsolutePath(path.trimmed()) || path.trimmed().startsWith(QLatin1String("\\\\")))
        return QStringLiteral("deve ser o caminho completo da pasta compartilhada (começando por /)");
    return {};
}

QString NetworkMode::textoCarimbo(const QDateTime &t) { return t.toString(CarimboFormato); }

// Text that does not fit the format gives an invalid date, which callers must test for.
QDateTime NetworkMode::leCarimbo(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), CarimboFormato);
}

// Milliseconds from inicio to the second minute boundary after it. A start at 10:00:15.250 is
// 15250 ms into its minute, so the wait is 104750 ms and ends at 10:02:00. The result lies between
// 60001 and 120000.
qint64 NetworkMode::EsperaMaxima(const QDateTime &inicio)
{
    const QTime t = inicio.time();
    const qint64 noMinuto = qint64(t.second()) * 1000 + t.msec();
    return 120000 - noMinuto;
}

// One pool per folder, whatever the case of its name, with a single thread: steps on one folder
// run in the order they were queued, and a share that hangs holds up only its own queue.
QThreadPool *NetworkMode::pool(const QString &folder)
{
    const QString key = folder.toUpper();
    QThreadPool *&p = m_pools[key];
    if (!p) {
        p = new QThreadPool(this);
        p->setMaxThreadCount(1);
    }
    return p;
}

bool NetworkMode::ocupado(const QString &folder) const { return m_pendentes.value(folder.toUpper()) > 0; }

void NetworkMode::registraFalha(const QString &text) { m_ciclo.RegistraFalha(text); }

// Notes the outcome of a step on the server folder and reports a change of state once.
// m_falhaDesde is the steady time of the first failure in a row, or -1 when there is none. With
// failures at 1000, 20000 and 31000 ms, only the third completes 30 seconds and raises the
// warning; a single success ends the row and, after a warning, announces that the folder is back.
void NetworkMode::marcaAcesso(bool ok)
{
    const qint64 agora = m_principal.clock().steadyMs();
    if (ok) {
        m_falhaDesde = -1;
        if (m_inacessivel) {
            m_inacessivel = false;
            m_ciclo.MostraInfo(QStringLiteral("A pasta do servidor está acessível novamente."));
            Q_EMIT servidorInacessivelChanged(false);
        }
        return;
    }
    if (m_falhaDesde < 0)
        m_falhaDesde = agora;
    if (!m_inacessivel && agora - m_falhaDesde >= 30000) {
        m_inacessivel = true;
        m_ciclo.MostraInfo(QStringLiteral("A pasta do servidor (") + PastaServidor
                           + QStringLiteral(") está inacessível há 30 segundos."));
        Q_EMIT servidorInacessivelChanged(true);
    }
}

// ---- The server database ----

NetworkMode::Servidor NetworkMode::estadoServidor() const
{
    const QString path = Files::findFile(QDir(m_principal.pasta()), Files::ServerDb);
    if (!QFileInfo(path).isFile())
        return Servidor::Ausente;
    Database db;
    // A file that opens but has no GERAL table is told apart from a missing one, because the
    // registry shows a different notice for each. A table without a record is a valid state: the
    // fields can be stored and the record is added then.
    if (!db.open(path) || !db.hasTable(QStringLiteral("GERAL")))
        return Servidor::Invalido;
    RecordSet g;
    if (!g.openTable(db, QStringLiteral("GERAL"), RecordSet::Mode::Snapshot))
        return Servidor::Invalido;
    return g.hasCurrent() ? Servidor::ComRegistro : Servidor::SemRegistro;
}

// Reads the folder from the database at each call, not from PastaServidor. Any failure gives an
// empty text, which confereCaminho refuses, so PedidoRede then sends nothing.
QString NetworkMode::lerDir() const
{
    const QString path = Files::findFile(QDir(m_principal.pasta()), Files::ServerDb);
    if (!QFileInfo(path).isFile())
        return {};
    Database db;
    RecordSet g;
    if (!db.open(path) || !db.hasTable(QStringLiteral("GERAL")) ||
        !g.openTable(db, QStringLiteral("GERAL"), RecordSet::Mode::Snapshot) || !g.hasCurrent())
        return {};
    return g.text(QStringLiteral("Dir"));
}

void NetworkMode::CarregaConfigRede()
{
    // 1. A station without a server database (or with one that is none) is
    // a server; the state stays as it is.
    const QString path = Files::findFile(QDir(m_principal.pasta()), Files::ServerDb);
    // Returning here leaves SemConfigRede as it was; while that flag is set, CarregaCamposRede
    // shows the fields locked.
    if (!QFileInfo(path).isFile())
        return;
    Database db;
    RecordSet g;
    if (!db.open(path) || !db.hasTable(QStringLiteral("GERAL")) ||
        !g.openTable(db, QStringLiteral("GERAL"), RecordSet::Mode::Snapshot))
        return;
    // 2.
    m_modoCliente = false;
    // 3.
    if (!g.hasCurrent())
        return;
    // 4. A field cleared in the registry clears its copy too.
    if (!g.isNull(QStringLiteral("RedeOn")))
        m_modoCliente = g.boolean(QStringLiteral("RedeOn"));
    // A null column keeps the folder held so far, while an empty text replaces it.
    if (!g.isNull(QStringLiteral("local")))
        PastaLocal = g.text(QStringLiteral("local"));
    if (!g.isNull(QStringLiteral("Dir")))
        PastaServidor = g.text(QStringLiteral("Dir"));
    // 5.
    g.close();
    db.close();
    // Reached only after a record was read, so from now on the registry may edit and store the
    // fields.
    m_principal.SemConfigRede = false;
}

// ---- Client: the relay ----

QCoro::Task<QString> NetworkMode::PedidoRede(QString pedido)
{
    // Sends one request and returns the text of its answer; an empty text means an unusable
    // folder, a cancelled cycle or an expired wait. Sending and waiting share the one deadline
    // fim, so a slow share leaves less time for the answer.
    Clock &clock = m_principal.clock();
    // 1. The server folder as stored now; without an absolute one nothing
    // is written anywhere.
    const QString dir = lerDir();
    if (!confereCaminho(dir).isEmpty()) {
        registraFalha(QStringLiteral("O pedido não foi enviado ao servidor: o \"Local de Rede no Servidor\" (")
                      + dir + QStringLiteral(") não é o caminho completo de uma pasta."));
        co_return QString();
    }
    // 2. An answer left over from an earlier request.
    const QString propria = arquivoProprio(Rspt);
    // It must go before the request is sent, or the loop below would take the old answer for the
    // new one.
    if (QFile::exists(propria))
        QFile::remove(propria);

    // 4. The wait is fixed now: up to the second minute boundary, on the
    // steady clock.
    const qint64 fim = clock.steadyMs() + EsperaMaxima(clock.now());

    // 3. The request, one whole line in one write, on the server folder's
    // own thread.
    m_link.LinhaOcupada = true;
    // The count goes up before the step is queued and down in a continuation that runs on this
    // object's thread, even when the coroutine has already given up. A step still hung thus keeps
    // ocupado() true, and the mirror stays away from the folder.
    const QString key = dir.toUpper();
    ++m_pendentes[key];
    QFuture<bool> envio = QtConcurrent::run(pool(dir), anexaLinha, dir, (pedido + CrLf).toUtf8());
    envio.then(this, [this, key](bool) { --m_pendentes[key]; });
    // Polled rather than waited for, so the window keeps working and a cancel or the deadline is
    // noticed within about 50 ms.
    while (!envio.isFinished()) {
        if (m_ciclo.Cancelado()) {
            m_link.LinhaOcupada = false;
            co_return QString();
        }
        if (clock.steadyMs() >= fim)
            co_return QString();
        co_await Espera(clock, 50, this);
    }
    const bool enviado = envio.result();
    marcaAcesso(enviado);

    // 5. The answer, in the station's own folder.
    for (;;) {
        // The name is looked up anew each time, since the server may create the file with another
        // case.
        if (QFile::exists(arquivoProprio(Rspt)))
            break;
        m_link.LinhaOcupada = true;
        if (m_ciclo.Cancelado()) {
            m_link.LinhaOcupada = false;
            co_return QString();
        }
        const qint64 falta = fim - clock.steadyMs();
        if (falta <= 0)
            co_return QString();
        // The last sleep is cut to what remains: with 180 ms left it waits 180, not 500.
        co_await Espera(clock, int(std::min<qint64>(500, falta)), this);
    }
    // 6.
    m_link.LinhaOcupada = false;
    // The answer is read whole and then removed, so it cannot be met again by the next request.
    const QString arquivo = arquivoProprio(Rspt);
    const QString texto = LeTexto(arquivo);
    QFile::remove(arquivo);
    co_return texto;
}

// ---- Server: intake and answers ----

QString NetworkMode::origemDe(const QString &pedido) const { return CampoCsv(pedido, 7); }

NetworkMode::Recebidos NetworkMode::leRecebidos(QString path)
{
    Recebidos r;
    QFile f(path);
    r.modificado = QFileInfo(path).lastModified();
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            QByteArray bytes = f.readLine(MaxLinha + 2);
            if (!bytes.endsWith('\n')) {
                // The last piece has no line end: a write cut short, dropped.
                if (f.atEnd())
                    break;
                // Longer than a request can be: dropped whole.
                ++r.longas;
                while (!f.atEnd() && !f.readLine(64 * 1024).endsWith('\n')) {
                }
                continue;
            }
            bytes.chop(1);
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            if (bytes.size() > MaxLinha) {
                ++r.longas;
                continue;
            }
            const QString linha = decodifica(bytes);
            if (linha.trimmed().isEmpty())
                continue;
            if (Ciclo::EhPausa(linha)) {
                ++r.pausas;
                continue;
            }
            r.pedidos.append({linha, CampoCsv(linha, 7)});
        }
        f.close();
    }
    // An unreadable file would hold every later intake back.
    QFile::remove(path);

    // A client waits for one answer at a time: only its newest request of
    // the file counts (the queue drops its older ones too).
    QSet<QString> vistas;
    QList<std::pair<QString, QString>> novas;
    for (qsizetype k = r.pedidos.size() - 1; k >= 0; --k) {
        const auto &p = r.pedidos.at(k);
        if (!p.second.isEmpty()) {
            if (vistas.contains(p.second))
                continue;
            vistas.insert(p.second);
        }
        if (novas.size() == MaxPedidos) {
            ++r.excedentes;
            continue;
        }
        novas.append(p);
    }
    std::reverse(novas.begin(), novas.end());
    r.pedidos = std::move(novas);
    return r;
}

void NetworkMode::aplicaRecebidos(const Recebidos &r)
{
    Clock &clock = m_principal.clock();
    // The file's last write stands for when its requests were sent: each
    // gets the time its client waits from then, on the steady clock.
    const QDateTime agora = clock.now();
    const QDateTime escrito = r.modificado.isValid() ? r.modificado : agora;
    const qint64 idade = std::max<qint64>(escrito.msecsTo(agora), 0);
    const qint64 prazo = clock.steadyMs() - idade + EsperaMaxima(escrito);

    QSet<QString> origens;
    for (const auto &p : r.pedidos)
        if (!p.second.isEmpty())
            origens.insert(p.second);
    if (!origens.isEmpty()) {
        // A newer request of an origin replaces those still queued.
        QStringList &fila = m_ciclo.List1;
        fila.erase(std::remove_if(fila.begin(), fila.end(),
                                  [&](const QString &l) { return origens.contains(origemDe(l)); }),
                   fila.end());
    }
    for (const auto &[linha, origem] : r.pedidos) {
        if (!origem.isEmpty())
            m_ultimo[origem] = Entrada{++m_serie, prazo};
        m_ciclo.List1.append(linha);
    }

    QStringList descartes;
    if (r.longas > 0)
        descartes << QStringLiteral("%1 longa(s) demais (mais de %2 caracteres)").arg(r.longas).arg(MaxLinha);
    if (r.pausas > 0)
        descartes << QStringLiteral("%1 de pausa (DELAY)").arg(r.pausas);
    if (r.excedentes > 0)
        descartes << QStringLiteral("%1 além dos %2 pedidos mais novos").arg(r.excedentes).arg(MaxPedidos);
    if (!descartes.isEmpty())
        m_ciclo.GravaFalha(QStringLiteral("Rede"), QStringLiteral("Linhas de LSTPR.VTT descartadas: ") +
                                                        descartes.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

void NetworkMode::RecebePedidosRede()
{
    if (m_modoCliente)
        return;
    // The requests of a read that has ended go into the queue now.
    if (m_recebendo.isValid()) {
        if (!m_recebendo.isFinished())
            return;
        const Recebidos r = m_recebendo.result();
        m_recebendo = {};
        aplicaRecebidos(r);
    }
    const QString pasta = pastaPropria();
    if (!QFileInfo(pasta).isDir())
        return;

    // The file renamed at an earlier tick (or left by an earlier run): its
    // appends are over by now. It is read, whatever its size, off the
    // window's thread.
    const QString recebidos = emPasta(pasta, ArquivoRecebidos);
    if (QFileInfo::exists(recebidos)) {
        m_recebendo = QtConcurrent::run(pool(pasta), &NetworkMode::leRecebidos, recebidos);
        return;
    }

    // The clients' new requests, taken at the next tick.
    const QString lstpr = emPasta(pasta, Lstpr);
    if (QFileInfo::exists(lstpr))
        QFile::rename(lstpr, QDir(pasta).filePath(ArquivoRecebidos));
}

bool NetworkMode::aceitaPedido(const QString &pedido)
{
    const QString origem = origemDe(pedido);
    if (origem.isEmpty() || m_modoCliente || !m_ultimo.contains(origem))
        return true;
    const Entrada e = m_ultimo.value(origem);
    if (m_principal.clock().steadyMs() > e.prazo)
        return false;
    m_iniciado[origem] = e.serie;
    return true;
}

void NetworkMode::RespondePedidoRede(const QString &pedido, const QString &resposta)
{
    if (m_modoCliente)
        return;
    const QString origem = origemDe(pedido);
    if (origem.isEmpty())
        return;
    if (m_ultimo.contains(origem)) {
        const Entrada e = m_ultimo.value(origem);
        // Superseded while it ran, or its client has given up waiting.
        if (m_iniciado.value(origem) != e.serie || m_principal.clock().steadyMs() > e.prazo)
            return;
    }
    const QString key = origem.toUpper();
    ++m_pendentes[key];
    QFuture<int> f = QtConcurrent::run(pool(origem), gravaResposta, origem, (resposta + CrLf).toUtf8());
    f.then(this, [this, key, origem](int r) {
        --m_pendentes[key];
        if (r == 1)
            registraFalha(QStringLiteral("A resposta ao pedido de ") + origem
                          + QStringLiteral(" não foi gravada: a origem não é uma pasta de rede com REDE.CFG."));
        else if (r == 2)
            registraFalha(QStringLiteral("A resposta ao pedido de ") + origem + QStringLiteral(" não pôde ser gravada."));
    });
}

void NetworkMode::GravaUltimaLeitura(const QDateTime &quando, const QString &estacao, const QString &bloco1,
                                     const QString &bloco2)
{
    if (m_modoCliente)
        return;
    // Four fields followed by nine commas make 13 fields, the number below which the mirror
    // rejects a line. The blocks are quoted so that commas inside them do not split them.
    const QString linha = textoCarimbo(quando) + QLatin1Char(',') + estacao + QLatin1Char(',') + EntreAspas(bloco1)
                          + QLatin1Char(',') + EntreAspas(bloco2) + QStringLiteral(",,,,,,,,,");
    // The file is replaced whole, so a client reading at the same moment does not see half a
    // reading.
    if (!gravaInteiro(arquivoProprio(Ulblk), (linha + CrLf).toUtf8()))
        UltimoErro = 75;
}

// ---- Client: the mirror ----

QCoro::Task<> NetworkMode::EspelhaUltimaLeitura()
{
    // 1.
    if (m_link.LinhaOcupada || !m_modoCliente || PastaServidor.isEmpty())
        co_return;
    // The previous look at this folder has not come back: the share hangs.
    const QString pastaServidor = PastaServidor;
    if (ocupado(pastaServidor))
        co_return;
    Clock &clock = m_principal.clock();
    // 2.
    const QString key = pastaServidor.toUpper();
    ++m_pendentes[key];
    QFuture<Lido> f = QtConcurrent::run(pool(pastaServidor), leArquivo, pastaServidor, Ulblk);
    f.then(this, [this, key](const Lido &) { --m_pendentes[key]; });
    while (!f.isFinished())
        co_await Espera(clock, 50, this);
    const Lido lido = f.result();
    marcaAcesso(lido.pasta);
    if (!lido.existe || m_link.LinhaOcupada || !m_modoCliente)
        co_return;
    QString linha = decodifica(lido.dados);
    const int fimLinha = linha.indexOf(QLatin1Char('\n'));
    if (fimLinha >= 0)
        linha.truncate(fimLinha);
    if (linha.endsWith(QLatin1Char('\r')))
        linha.chop(1);
    if (linha.isEmpty())
        co_return;
    // A line not whole is no reading.
    bool aberta = false;
    if (contaCampos(linha, &aberta) < 13 || aberta)
        co_return;
    // 3.
    const QDateTime carimbo = leCarimbo(CampoCsv(linha, 1));
    if (!carimbo.isValid() || (UltimaLeitura && *UltimaLeitura == carimbo))
        co_return;
    // 4.
    const QString estacao = CampoCsv(linha, 2);
    const QString bloco1 = CampoCsv(linha, 3);
    const QString bloco2 = CampoCsv(linha, 4);
    if (estacao.isEmpty() || bloco1.isEmpty() || bloco2.isEmpty())
        co_return;
    // 5.
    m_ciclo.AniLEDVisible = true;
    m_ciclo.AniLEDWidth = m_ciclo.Shape1Width;
    Q_EMIT m_ciclo.atividadeChanged();
    const auto esconde = [this]() {
        m_ciclo.AniLEDVisible = false;
        m_ciclo.AniLEDWidth = 0;
        Q_EMIT m_ciclo.atividadeChanged();
    };
    // 6.
    Database &db = m_principal.banco();
    RecordSet qdv;
    if (!qdv.openTable(db, QStringLiteral("QDV"), RecordSet::Mode::Snapshot,
                       QStringLiteral("%1 = ?").arg(db.quote(QStringLiteral("Estação"))), {estacao}) ||
        !qdv.hasCurrent()) {
        esconde();
        co_return;
    }
    const int noQdv = qdv.integer(QStringLiteral("NoQDV"));
    const int qtdVar = qdv.integer(QStringLiteral("QtdVar"));
    const int qtdPar = qdv.integer(QStringLiteral("QtdPar"));
    const QString local = qdv.text(QStringLiteral("Localização"));
    qdv.close();
    // A mirrored reading passes the tests of one read here: its blocks hold
    // the controller's element counts of numbers, and it was taken within a
    // day of this station's clock. One that fails is noted once.
    QString recusa;
    if (std::abs(carimbo.secsTo(m_principal.clock().now())) > 24 * 3600)
        recusa = QStringLiteral("a data ") + CampoCsv(linha, 1).trimmed() + QStringLiteral(" está a mais de um dia do relógio desta estação");
    else if (!Protocolo::BlocoLimpoValido(bloco1, qtdVar))
        recusa = QStringLiteral("o bloco de variáveis não tem %1 números").arg(qtdVar);
    else if (!Protocolo::BlocoLimpoValido(bloco2, qtdPar))
        recusa = QStringLiteral("o bloco de parâmetros não tem %1 números").arg(qtdPar);
    if (!recusa.isEmpty()) {
        if (linha != m_leituraRecusada)
            m_ciclo.GravaFalha(local, QStringLiteral("Leitura do servidor ignorada: ") + recusa + QLatin1Char('.'));
        m_leituraRecusada = linha;
        esconde();
        co_return;
    }
    // 7.
    UltimaLeitura = carimbo;
    // 8.
    try {
        m_store.GuardaUltimaLeitura(noQdv, 0, bloco1, carimbo);
        m_store.GuardaUltimaLeitura(noQdv, 1, bloco2, carimbo);
        m_store.GravaLeitura(noQdv, bloco1, bloco2, carimbo);
        if (CarregaEtiquetas)
            CarregaEtiquetas();
    } catch (...) {
    }
    // 9.
    esconde();
}

// ---- REDE.CFG ----

QCoro::Task<QStringList> NetworkMode::ConfereRedeCfg()
{
    QStringList avisos;
    const QString pastaServidor = PastaServidor;
    if (!m_modoCliente || pastaServidor.isEmpty() || ocupado(pastaServidor))
        co_return avisos;
    const QString key = pastaServidor.toUpper();
    ++m_pendentes[key];
    QFuture<Lido> f = QtConcurrent::run(pool(pastaServidor), leArquivo, pastaServidor, RedeCfg);
    f.then(this, [this, key](const Lido &) { --m_pendentes[key]; });
    while (!f.isFinished())
        co_await Espera(m_principal.clock(), 50, this);
    const Lido lido = f.result();
    if (!lido.existe)
        co_return avisos;
    // The own controllers: letter by number, and the first number of each letter.
    QHash<int, QString> letras;
    QHash<QString, int> numeros;
    RecordSet qdv;
    if (qdv.openTable(m_principal.banco(), QStringLiteral("QDV"), RecordSet::Mode::Snapshot))
        for (qdv.moveFirst(); qdv.hasCurrent(); qdv.moveNext()) {
            const int no = qdv.integer(QStringLiteral("NoQDV"));
            const QString letra = qdv.text(QStringLiteral("Estação"));
            letras.insert(no, letra);
            if (!numeros.contains(letra))
                numeros.insert(letra, no);
        }
    for (const QString &linha : decodifica(lido.dados).split(QLatin1Char('\n'))) {
        const QString l = linha.trimmed();
        bool ok = false;
        const int no = CampoCsv(l, 4).trimmed().toInt(&ok);
        if (l.isEmpty() || !ok)
            continue;
        const QString letra = CampoCsv(l, 5);
        const QString local = CampoCsv(l, 1);
        const QString propria = letras.value(no);
        const int outro = numeros.value(letra, 0);
        if (propria != letra || (outro != 0 && outro != no))
            avisos << QStringLiteral("O controlador %1 \"%2\" do servidor (estação %3) não corresponde ao desta estação "
                                     "(número e estação devem ser os mesmos nas duas).")
                          .arg(no)
                          .arg(local, letra);
    }
    // One line in the failure log for the whole file, however many lines of
    // it disagree.
    if (avisos.size() == 1)
        registraFalha(avisos.first());
    else if (avisos.size() > 1)
        registraFalha(QStringLiteral("%1 controladores do REDE.CFG do servidor não correspondem aos desta estação; o "
                                     "primeiro: ")
                          .arg(avisos.size())
                      + avisos.first());
    co_return avisos;
}

// Makes one controller's line of eight fields. The settings are stored as list positions and
// written as the values they stand for; a null or empty one becomes an empty field, so that it is
// not mistaken for position 0.
QString NetworkMode::LinhaRedeCfg(const RecordSet &r)
{
    const auto campo = [&r](const char *name) {
        const QString n = QString::fromUtf8(name);
        return r.isNull(n) ? QString() : r.text(n);
    };
    const auto numero = [&r](const char *name) -> std::optional<int> {
        const QString n = QString::fromUtf8(name);
        if (r.isNull(n) || r.text(n).trimmed().isEmpty())
            return std::nullopt;
        return r.integer(n);
    };
    static const char *const velocidades[] = {"1200", "2400", "9600", "14400", "19200"};
    static const char *const paridades[] = {"N", "O", "E"};
    const std::optional<int> com = numero("COM");
    const std::optional<int> vel = numero("Velocidade");
    const std::optional<int> par = numero("Paridade");
    const std::optional<int> bit = numero("Bit");
    const std::optional<int> stop = numero("StopBit");
    // Velocidade 2, Paridade 0, Bit 1 and StopBit 0 give 9600,N,8,1. A speed or parity outside its
    // list leaves its place empty, but the commas stay, so the positions hold.
    const QString config = (vel && *vel >= 0 && *vel <= 4 ? QString::fromLatin1(velocidades[*vel]) : QString())
                           + QLatin1Char(',')
                           + (par && *par >= 0 && *par <= 2 ? QString::fromLatin1(paridades[*par]) : QString())
                           + QLatin1Char(',') + (bit ? QString::number(*bit + 7) : QString()) + QLatin1Char(',')
                           + (stop ? QString::number(*stop + 1) : QString());
    // The join of QDV and VarSettings yields NoQDV twice, so the qualified name is used when the
    // record set has it.
    const QString no = r.hasField(QStringLiteral("QDV.NoQDV")) ? r.text(QStringLiteral("QDV.NoQDV")) : campo("NoQDV");
    // The settings contain commas and are quoted to remain one field.
    return QStringList{campo("Localização"), campo("Modo"), campo("Fone"), no, campo("Estação"),
                       campo("Identificador"), com ? QString::number(*com + 1) : QString(), EntreAspas(config)}
        .join(QLatin1Char(','));
}

// Writes a line for each controller that has a VarSettings record; the join leaves out the others.
// The file is written even when there are no lines, since its presence is what marks the folder as
// a network folder for gravaResposta and the registry.
void NetworkMode::GravaRedeCfg()
{
    Database &db = m_principal.banco();
    RecordSet r;
    QString texto;
    if (r.openQuery(db, QStringLiteral("SELECT * FROM %1, %2 WHERE %1.%3 = %2.%3")
                            .arg(db.quote(QStringLiteral("QDV")), db.quote(QStringLiteral("VarSettings")),
                                 db.quote(QStringLiteral("NoQDV"))))) {
        for (r.moveFirst(); r.hasCurrent(); r.moveNext())
            texto += LinhaRedeCfg(r) + CrLf;
    }
    const QString pasta = pastaPropria();
    if (!QFileInfo(pasta).isDir())
        QDir(m_principal.pasta()).mkdir(Files::ServerFolder);
    if (!gravaInteiro(arquivoProprio(RedeCfg), (texto + CrLf).toUtf8()))
        UltimoErro = 75;
}

// ---- The registry's fields ----

NetworkMode::Campos NetworkMode::CarregaCamposRede() const
{
    Campos c;
    // 1.
    c.servidor = estadoServidor();
    // Without a usable server database the remaining fields keep their defaults, and only servidor
    // tells the dialog which notice to show.
    if (c.servidor == Servidor::Ausente || c.servidor == Servidor::Invalido)
        return c;
    // 2.
    const QString path = Files::findFile(QDir(m_principal.pasta()), Files::ServerDb);
    Database db;
    RecordSet g;
    if (!db.open(path) || !g.openTable(db, QStringLiteral("GERAL"), RecordSet::Mode::Snapshot))
        return c;
    if (!g.hasCurrent()) {
        // Nothing to show; closing adds the record, the next opening edits it.
        c.carregado = true;
        return c;
    }
    // 3. On this system the server reaches the station's own "Server"
    // folder by the path it is mounted on; the local one is proposed.
    c.local = g.text(QStringLiteral("local"));
    if (c.local.isEmpty())
        c.local = QDir::toNativeSeparators(QFileInfo(pastaPropria()).absoluteFilePath());
    c.dir = g.text(QStringLiteral("Dir"));
    c.cliente = g.boolean(QStringLiteral("RedeOn"));
    if (m_principal.SemConfigRede) {
        // 4. The database came after the settings were read: what it holds
        // is shown, and stored again only after the next opening.
        c.clienteHabilitado = false;
        c.dirHabilitado = false;
        c.carregado = false;
        return c;
    }
    // 5.
    c.clienteHabilitado = true;
    c.dirHabilitado = true;
    // This flag is what later lets GravaCamposRede write to the database.
    c.carregado = true;
    return c;
}

// Stores the fields only if they were loaded and the server database is still usable, then reads
// the settings back in any case, so the running role and folders follow what the database holds.
void NetworkMode::GravaCamposRede(const Campos &c)
{
    const QString path = Files::findFile(QDir(m_principal.pasta()), Files::ServerDb);
    if (c.carregado && estadoServidor() != Servidor::Ausente && estadoServidor() != Servidor::Invalido) {
        Database db;
        if (db.open(path)) {
            RecordSet g;
            const QString t = db.quote(QStringLiteral("GERAL"));
            // Finds the first record by its rowid: if there is one it is updated, otherwise one is
            // inserted, so the table keeps a single record from here on.
            const bool existe = g.openQuery(db, QStringLiteral("SELECT rowid AS k FROM %1 LIMIT 1").arg(t)) && g.hasCurrent();
            // The order Dir, local, RedeOn must match the column lists of both statements below;
            // the rowid is added last for the update.
            const QVariantList valores{c.dir, c.local, c.cliente ? 1 : 0};
            bool ok;
            if (existe)
                ok = db.exec(QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ?, %4 = ? WHERE rowid = ?")
                                 .arg(t, db.quote(QStringLiteral("Dir")), db.quote(QStringLiteral("local")),
                                      db.quote(QStringLiteral("RedeOn"))),
                             valores + QVariantList{g.value(QStringLiteral("k"))});
            else
                ok = db.exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                                 .arg(t, db.quote(QStringLiteral("Dir")), db.quote(QStringLiteral("local")),
                                      db.quote(QStringLiteral("RedeOn"))),
                             valores);
            g.close();
            if (ok)
                m_modoCliente = c.cliente;
            db.close();
        }
    }
    // Besides the role this refreshes PastaLocal and PastaServidor and, once a record exists,
    // clears SemConfigRede.
    CarregaConfigRede();
}
