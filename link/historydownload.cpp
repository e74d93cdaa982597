#include "link/historydownload.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/helpers.h"
#include "link/cyclesink.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "link/store.h"

#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString Incorretos = QStringLiteral("Parametros Incorretos");

// A count as the controller expects it: a blank before a non-negative one.
QString numero(int n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

int valor(const QString &text)
{
    return int(ValorNumerico(text));
}

QString stored(const QDateTime &t)
{
    return t.toString(QString::fromLatin1(Storage::DateTimeFormat));
}

} // namespace

const QString HistoryDownload::FalhaSemResposta =
    QStringLiteral("Não foi possível ler o histórico. O QDV não está respondendo aos comandos.");
const QString HistoryDownload::FalhaGravacao =
    QStringLiteral("Não foi possível gravar o histórico no banco de dados de histórico.");
const QString HistoryDownload::SemFuncao = QStringLiteral("Este controlador não possui esta função!");

HistoryHeader HistoryHeader::parse(const QString &historico)
{
    HistoryHeader h;
    h.count = valor(CampoCsv(historico, 1));
    h.period = valor(CampoCsv(historico, 2).right(2));
    if (h.period == 0)
        h.period = 1;
    h.pointer = valor(CampoCsv(historico, 3).left(4));
    return h;
}

HistoryDownload::HistoryDownload(Protocolo &protocolo, Dialogs &dialogs, Clock &clock, QString historyPath)
    : m_protocolo(protocolo), m_dialogs(dialogs), m_clock(clock), m_path(std::move(historyPath))
{
}

int HistoryDownload::noQdvServido() const
{
    if (!m_servido || !m_servido->hasCurrent())
        return 0;
    const QVariant v = m_servido->value(QStringLiteral("QDV.NoQDV"));
    return v.isNull() ? m_servido->integer(QStringLiteral("NoQDV")) : v.toInt();
}

bool HistoryDownload::abre(Database &db) const
{
    return !m_path.isEmpty() && db.open(m_path);
}

QCoro::Task<QString> HistoryDownload::LeHistorico(QString estacao, QString identificador, int qtdHist)
{
    Q_UNUSED(qtdHist); // the count follows from the pointer
    SerialLink &link = m_protocolo.link();
    CycleSink &cycle = link.cycle();
    const int noQdv = noQdvServido();

    const QString resposta =
        co_await m_protocolo.EnviaComando(0, estacao, identificador, QStringLiteral("6,0,0,6"), QStringLiteral("0"));
    co_await link.AguardaSilencio();
    if (cycle.Cancelado())
        co_return QString();
    // A silent controller (or a call that dropped) has told nothing: its
    // pointer is unknown, so nothing is asked.
    if (resposta.isEmpty()) {
        cycle.RegistraFalha(FalhaSemResposta);
        co_return QString();
    }
    if (resposta.contains(Incorretos)) {
        m_dialogs.inform(SemFuncao, Dialogs::Icon::Exclamation, QStringLiteral("Histórico"));
        co_return QString();
    }
    const int pointer = valor(CampoCsv(Protocolo::LimpaBloco(resposta), 2).left(4));

    // The controller's download state; a controller met for the first time
    // only has its pointer recorded.
    // (A history database that cannot be read or written now could not
    // take the registers either: nothing is asked.)
    int last = 0;
    bool ok = false;
    {
        Database db;
        if (abre(db)) {
            QSqlQuery q(db.connection());
            q.prepare(QStringLiteral("SELECT \"Registro\" FROM \"DATAHIST\" WHERE \"NoQDV\"=? ORDER BY rowid LIMIT 1"));
            q.addBindValue(noQdv);
            if (q.exec() && q.next()) {
                last = q.value(0).toInt();
                ok = true;
            } else if (q.isActive()) {
                q.finish();
                ok = db.exec(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\", \"Registro\") "
                                            "VALUES (?, ?, ?)"),
                             {noQdv, stored(m_clock.now()), pointer});
                last = pointer;
            }
        }
    }
    if (!ok) {
        cycle.RegistraFalha(FalhaGravacao);
        co_return QString();
    }

    // A pointer of 65 or less: the controller has no registers to give,
    // whatever was recorded before (a controller never downloaded included).
    int n = pointer > 65 ? pointer - last : 0;
    if (last == 0 && pointer > 65)
        n = Registros;
    if (n == 0)
        co_return QString();
    if (n < 0)
        n += Registros;

    const QString resposta2 = co_await m_protocolo.EnviaComando(0, estacao, identificador,
                                                                QStringLiteral("6,0,") + numero(n) + QStringLiteral(",6"),
                                                                QStringLiteral("0"));
    co_await link.AguardaSilencio();
    if (cycle.Cancelado())
        co_return QString();
    if (resposta2.isEmpty()) {
        cycle.RegistraFalha(FalhaSemResposta);
        co_return QString();
    }
    if (resposta2.contains(Incorretos)) {
        m_dialogs.inform(SemFuncao, Dialogs::Icon::Exclamation, QStringLiteral("Histórico"));
        co_return QString();
    }
    const int c = ContaOcorrencias(1, resposta2, QStringLiteral("/"));
    // An answer cut short by a call that dropped is no answer to accept.
    bool caiu = false;
    if (c != n + 2 && link.ModemEmUso) {
        const bool noAr = co_await link.VerificaModem();
        caiu = !noAr;
    }
    if (caiu) {
        cycle.RegistraFalha(FalhaSemResposta);
        co_return QString();
    }
    if (c != n + 2) {
        const QString pergunta = QStringLiteral("O número de elementos do bloco não combina com o número lido!") + CrLf +
                                 CrLf + QStringLiteral("Número de Elementos do bloco gravado: ") +
                                 QString::number(n + 2) + CrLf + QStringLiteral("Número de elementos lidos do controlador: ") +
                                 QString::number(c) + CrLf + CrLf + QStringLiteral("Aceitar leitura?");
        if (m_dialogs.message(pergunta, Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation, QStringLiteral("Veltrix")) !=
            Dialogs::Answer::Yes)
            co_return QString();
    }
    co_return numero(n) + QLatin1Char(',') + Protocolo::LimpaBloco(resposta2);
}

QCoro::Task<bool> HistoryDownload::GravaHistorico(int noQdv, QString historico)
{
    Protocolo &protocolo = m_protocolo;
    QFuture<bool> f = QtConcurrent::run(&HistoryDownload::grava, m_path, noQdv, historico, m_clock.now());
    const bool ok = co_await f;
    if (ok)
        co_return true;
    // Nothing was stored and the pointer was kept: the next download asks
    // for these registers again.
    protocolo.link().cycle().RegistraFalha(FalhaGravacao);
    co_return false;
}

bool HistoryDownload::grava(QString path, int noQdv, QString historico, QDateTime now)
{
    const HistoryHeader h = HistoryHeader::parse(historico);
    Database db;
    // Off the interface thread: a short lock of the readings store is waited out.
    db.setBusyTimeout(Database::LongBusyTimeout);
    if (path.isEmpty() || !db.open(path))
        return false;
    QSqlDatabase con = db.connection();
    if (!con.transaction())
        return false;
    const auto desfaz = [&con]() {
        con.rollback();
        return false;
    };

    QSqlQuery q(con);
    q.prepare(QStringLiteral("SELECT rowid, \"UltimaData\", \"Registro\" FROM \"DATAHIST\" WHERE \"NoQDV\"=? "
                             "ORDER BY rowid LIMIT 1"));
    q.addBindValue(noQdv);
    if (!q.exec())
        return desfaz();
    qint64 rowid = -1;
    QDateTime ultima;
    int registroAntes = 0;
    if (q.next()) {
        rowid = q.value(0).toLongLong();
        ultima = Storage::toDateTime(q.value(1));
        registroAntes = q.value(2).toInt();
    } else {
        ultima = now.addSecs(-60LL * h.count);
        QSqlQuery add(con);
        add.prepare(QStringLiteral("INSERT INTO \"DATAHIST\" (\"NoQDV\", \"UltimaData\") VALUES (?, ?)"));
        add.addBindValue(noQdv);
        add.addBindValue(stored(ultima));
        if (!add.exec())
            return desfaz();
        rowid = add.lastInsertId().toLongLong();
        registroAntes = -1; // the gap is the count just given
    }
    q.finish();
    if (h.count < 1)
        return con.commit() || desfaz();

    // Sampling periods since the last stored download; the gap they leave
    // beyond the registers received is filled with copies of the first one,
    // so the records stay one period apart. After a whole-memory download
    // or without a date of the last one the gap is unknown: no copies.
    const qint64 b = ultima.isValid() ? (ultima.secsTo(now) / 60) / h.period : 0;
    QSqlQuery upd(con);
    upd.prepare(b >= 0 ? QStringLiteral("UPDATE \"DATAHIST\" SET \"UltimaData\"=?, \"Registro\"=? WHERE rowid=?")
                       : QStringLiteral("UPDATE \"DATAHIST\" SET \"Registro\"=? WHERE rowid=?"));
    if (b >= 0)
        upd.addBindValue(stored(now));
    upd.addBindValue(h.pointer);
    upd.addBindValue(rowid);
    if (!upd.exec())
        return desfaz();

    QSqlQuery ins(con);
    if (!ins.prepare(QStringLiteral("INSERT INTO \"HISTORICO\" (\"NoQDV\", \"Registro\") VALUES (?, ?)")))
        return desfaz();
    const auto insere = [&ins, noQdv](const QString &registro) {
        ins.bindValue(0, noQdv);
        ins.bindValue(1, registro);
        return ins.exec();
    };
    const bool lacunaConhecida = registroAntes != 0 && ultima.isValid();
    if (lacunaConhecida && h.count < b) {
        const QString primeiro = CampoCsv(historico, 4).right(12);
        for (qint64 i = 0; i < b - h.count; ++i)
            if (!insere(primeiro))
                return desfaz();
    }
    // The fields one by one, without re-reading the text from its start.
    const QStringList campos = historico.split(QLatin1Char(','));
    for (int k = 3; k < h.count + 3; ++k)
        if (!insere(campos.value(k).right(12)))
            return desfaz();

    // The graphs take the controller's period from GERAL.
    QSqlQuery per(con);
    per.prepare(QStringLiteral("UPDATE \"GERAL\" SET \"Periodo\"=? WHERE \"NoQDV\"=?"));
    per.addBindValue(h.period);
    per.addBindValue(noQdv);
    if (!per.exec())
        return desfaz();
    if (per.numRowsAffected() == 0) {
        QSqlQuery add(con);
        add.prepare(QStringLiteral("INSERT INTO \"GERAL\" (\"NoQDV\", \"Periodo\", \"NoGraf\") VALUES (?, ?, 0)"));
        add.addBindValue(noQdv);
        add.addBindValue(h.period);
        if (!add.exec())
            return desfaz();
    }
    return con.commit() || desfaz();
}
