#pragma once

// The pieces every link test needs: a virtual clock, the fake port, the
// dialogs double, the status panels, a cycle that records what it is told,
// and a way to run a coroutine to its end on the virtual clock.

#include "core/database.h"
#include "core/helpers.h"
#include "core/statuspanels.h"
#include "core/virtualclock.h"
#include "link/cyclesink.h"
#include "link/fakeserialport.h"
#include "link/networkclient.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "support/scripteddialogs.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// A cycle that logs every call ("falha: text", "info2: text", "aviso: text",
// "progresso: text", "aposCiclo", "fimPedido: op", "atividade: ...").
class RecordingCycle : public CycleSink
{
public:
    QString pedido;
    bool cancelado = false;
    QStringList log;

    QString PedidoAtual() const override { return pedido; }
    bool Cancelado() const override { return cancelado; }
    void RegistraFalha(const QString &text) override { log << QStringLiteral("falha: ") + text; }
    void MostraInfo2(const QString &text) override
    {
        log << (text == QString(QChar(4)) ? QStringLiteral("info2: EOT") : QStringLiteral("info2: ") + text);
    }
    void MostraProgresso(const QString &text) override { log << QStringLiteral("progresso: ") + text; }
    void MostraAviso(const QString &text) override { log << QStringLiteral("aviso: ") + text; }
    void ReiniciaAtividade() override { log << QStringLiteral("atividade: reinicia"); }
    void DefinePassoAtividade(int step) override { log << QStringLiteral("atividade: passo %1").arg(step); }
    void CompletaAtividade() override { log << QStringLiteral("atividade: completa"); }
    void AposCiclo() override { log << QStringLiteral("aposCiclo"); }
    void FimPedido(const QString &op) override { log << QStringLiteral("fimPedido: ") + op; }

    QStringList only(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : log)
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        return out;
    }
};

// Runs a task to its end, keeping its result and the instant it ended.
template <typename T>
struct Outcome
{
    std::optional<T> value;
    qint64 endedAt = -1;
    bool done() const { return endedAt >= 0; }
};

template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, Clock *clock, Outcome<T> *out)
{
    out->value = co_await std::move(task);
    out->endedAt = clock->steadyMs();
}

inline QCoro::Task<> keepVoid(QCoro::Task<> task, Clock *clock, Outcome<bool> *out)
{
    co_await std::move(task);
    out->value = true;
    out->endedAt = clock->steadyMs();
}

struct LinkFixture
{
    VirtualClock clock;
    FakeSerialPort port{clock};
    ScriptedDialogs dialogs;
    StatusPanels panels;
    RecordingCycle cycle;
    SerialLink link{clock, port, dialogs, panels};
    Protocolo protocol{link};
    QTemporaryDir station;

    LinkFixture()
    {
        link.setCycle(&cycle);
        link.setStationFolder(station.path());
    }

    // Runs task until it ends (at most limitMs of virtual time).
    template <typename T>
    Outcome<T> run(QCoro::Task<T> task, qint64 limitMs = 600000)
    {
        Outcome<T> out;
        keep(std::move(task), &clock, &out);
        clock.advanceUntil([&] { return out.done(); }, limitMs);
        return out;
    }
    Outcome<bool> run(QCoro::Task<> task, qint64 limitMs = 600000)
    {
        Outcome<bool> out;
        keepVoid(std::move(task), &clock, &out);
        clock.advanceUntil([&] { return out.done(); }, limitMs);
        return out;
    }

    // The writes as "time bytes" lines, control characters shown as <CR>,
    // <ENQ>, <EOT>.
    QStringList writes(qint64 since = 0) const
    {
        QStringList out;
        for (const auto &w : port.writes())
            if (w.at >= since)
                out << QStringLiteral("%1 %2").arg(w.at).arg(visible(w.bytes));
        return out;
    }
    static QString visible(const QByteArray &b)
    {
        QString s = QString::fromLatin1(b);
        s.replace(QChar(13), QStringLiteral("<CR>"));
        s.replace(QChar(10), QStringLiteral("<LF>"));
        s.replace(QChar(5), QStringLiteral("<ENQ>"));
        s.replace(QChar(4), QStringLiteral("<EOT>"));
        return s;
    }
    // Counts the writes equal to bytes.
    int count(const QByteArray &bytes) const
    {
        int n = 0;
        for (const auto &w : port.writes())
            n += w.bytes == bytes;
        return n;
    }
};

// A direct controller's settings, as CarregaPorta would give them.
inline ConfigPorta direto(int porta = 1, const QString &parametros = QStringLiteral("9600,N,8,1"))
{
    ConfigPorta c;
    c.Porta = porta;
    c.Parametros = parametros;
    c.Fone = QStringLiteral("Local");
    return c;
}

inline ConfigPorta modem(const QString &fone, bool eco = true, bool pulso = false)
{
    ConfigPorta c;
    c.Porta = 2;
    c.Parametros = QStringLiteral("9600,N,8,1");
    c.Modem = true;
    c.Eco = eco;
    c.Pulso = pulso;
    c.Fone = fone;
    return c;
}
