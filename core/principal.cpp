#include "core/principal.h"

#include "core/dialogs.h"
#include "core/files.h"
#include "core/helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <climits>

namespace {

const QString SemUsuario = QStringLiteral("(Não definido)");

} // namespace

bool JanelaNormal(const QSize &screenPixels)
{
    return qint64(screenPixels.width()) * TwipsPorPixel > 12000 &&
           qint64(screenPixels.height()) * TwipsPorPixel > 9000;
}

Principal::Principal(Clock &clock, Dialogs &dialogs, QObject *parent)
    : QObject(parent), m_clock(clock), m_dialogs(dialogs), m_pasta(QDir::currentPath()), m_panels(this)
{
    Timer1 = m_clock.createTimer();
    Timer2 = m_clock.createTimer();
    Timer3 = m_clock.createTimer();
    Timer4 = m_clock.createTimer();
    Timer5 = m_clock.createTimer();
    Timer6 = m_clock.createTimer();
    Timer8 = m_clock.createTimer();
    Timer9 = m_clock.createTimer();
    Timer10 = m_clock.createTimer();
    Timer11 = m_clock.createTimer();
    TmrCmdEsp = m_clock.createTimer();
    // Designed intervals; the timers without one are set up by the code
    // that starts them.
    Timer1->setInterval(500);
    Timer2->setInterval(1000);
    Timer4->setInterval(300);
    Timer8->setInterval(3000);
    TmrCmdEsp->setInterval(100);
    Timer9->setSingleShot(true);
    // The animation timer runs as soon as CarregaGeral gives it its interval.
    Timer5->setEnabled(true);

    SSCommand1[1].visible = false;
    SSCommand1[2].visible = false;
    UsuarioSessao = SemUsuario;
}

Principal::~Principal()
{
    for (Timer *t : timers())
        t->stop();
}

QList<Timer *> Principal::timers() const
{
    return {Timer1.get(), Timer2.get(), Timer3.get(), Timer4.get(), Timer5.get(), Timer6.get(),
            Timer8.get(), Timer9.get(), Timer10.get(), Timer11.get(), TmrCmdEsp.get()};
}

QString Principal::caminho(const QString &name) const { return QDir(m_pasta).filePath(name); }

void Principal::PreparaPastaServidor()
{
    const QDir dir(m_pasta);
    // Network files may come from another station, in any case.
    QString server = Files::findFile(dir, Files::ServerFolder);
    if (!QFileInfo(server).isDir())
        dir.mkpath(server);
    const QString rede = Files::findFile(dir, Files::ServerFolder + QLatin1Char('/') + Files::NetworkConfig);
    if (!QFileInfo::exists(rede))
        GravaTexto(rede, QStringLiteral("Veltrix"), 0);
}

void Principal::IniciaEstado()
{
    UsuarioSessao = SemUsuario;
    SemConfigRede = true;
    const QDateTime before = m_clock.now().addSecs(-60);
    for (QDateTime &t : UltimaExecucao)
        t = before;
}

void Principal::AbreBanco()
{
    QDir::setCurrent(m_pasta);
    m_banco.close();
    if (!m_banco.open(caminho(Files::ConfigDb))) {
        // The program goes on without configuration: every record set
        // stays empty.
        m_dialogs.inform(m_banco.lastError() + QStringLiteral("\r\nO programa continua sem a configuração da estação."),
                         Dialogs::Icon::Exclamation, QStringLiteral("Veltrix"));
    }
}

void Principal::AbreConsultas()
{
    Database &b = m_banco;
    ControladorAtual.openQuery(b, QStringLiteral("SELECT * FROM %1, %2 WHERE %1.%3 = %2.%3")
                                      .arg(b.quote(QStringLiteral("QDV")), b.quote(QStringLiteral("VarSettings")),
                                           b.quote(QStringLiteral("NoQDV"))));
    ProgramadasAtual.openQuery(b, QStringLiteral("SELECT * FROM %1, %2 WHERE %1.%3 = %2.%3 AND %1.%4 <> 0")
                                      .arg(b.quote(QStringLiteral("Varredura")), b.quote(QStringLiteral("VarrDef")),
                                           b.quote(QStringLiteral("NoQDV")), b.quote(QStringLiteral("Tipo"))));
    // The page number is the row's key, so table order is key order.
    PaginaAtual.openTable(b, QStringLiteral("Pagina"), RecordSet::Mode::Snapshot);
    VarreduraAtual.openTable(b, QStringLiteral("Varredura"), RecordSet::Mode::Updatable);
    reabreMaisTarde();
}

// A shared record set that another program's lock kept from opening is
// no empty configuration: it is opened again a second later, until the
// lock has ended, with what its opening at start would have done.
void Principal::reabreMaisTarde()
{
    if (m_reabertura || m_encerrando)
        return;
    const RecordSet *sets[] = {&ControladorAtual, &ProgramadasAtual, &PaginaAtual, &VarreduraAtual, &GeralAtual, &CmdEspAtual};
    for (const RecordSet *rs : sets)
        if (!rs->isOpen() && rs->lastErrorBusy()) {
            m_reabertura = true;
            m_clock.callAfter(1000, this, [this]() {
                m_reabertura = false;
                reabre();
            });
            return;
        }
}

void Principal::reabre()
{
    if (m_encerrando)
        return;
    const auto pendente = [](const RecordSet &rs) { return !rs.isOpen() && rs.lastErrorBusy(); };
    // The first one that still meets the lock ends this attempt, so that
    // the event loop waits out one busy timeout at most.
    for (RecordSet *rs : {&ControladorAtual, &ProgramadasAtual, &PaginaAtual, &VarreduraAtual, &CmdEspAtual}) {
        if (!pendente(*rs))
            continue;
        if (!rs->reopen()) {
            if (rs->lastErrorBusy()) {
                reabreMaisTarde();
                return;
            }
            continue;
        }
        if (rs == &PaginaAtual && m_labPag.isEmpty())
            MostraPrimeiraPagina();
    }
    if (pendente(GeralAtual)) {
        CarregaGeral(); // tries again later by itself while still locked
        if (GeralAtual.isOpen())
            RestauraAlarme();
    }
}

void Principal::MostraPrimeiraPagina()
{
    PaginaAtual.moveFirst();
    if (PaginaAtual.hasCurrent())
        setLabPag(PaginaAtual.text(QStringLiteral("NoPag")));
}

void Principal::CarregaFalhas()
{
    // The same file the cycle rewrites from this list: a log brought from
    // another station may spell its name in another case.
    CarregaLista(Files::findFile(QDir(m_pasta), Files::FailureLog), ListOcorrencias);
}

void Principal::CarregaGeral()
{
    // Read again when open: a lock held elsewhere then leaves the record
    // read before.
    if (GeralAtual.isOpen())
        GeralAtual.reopen();
    else
        GeralAtual.openTable(m_banco, QStringLiteral("Geral"), RecordSet::Mode::Updatable);
    GeralAtual.moveFirst();
    // Each value on its own: a missing or unusable field keeps the value
    // cached before.
    const QVariant ini = GeralAtual.value(QStringLiteral("IniModem"));
    if (!ini.isNull())
        IniModem = ini.toString();
    const QVariant add = GeralAtual.value(QStringLiteral("AddLeitura"));
    if (!add.isNull())
        AddLeitura = Storage::toBool(add);
    const QVariant tempo = GeralAtual.value(QStringLiteral("Tempoanim"));
    bool ok = false;
    const double ms = tempo.toDouble(&ok);
    if (!tempo.isNull() && ok && ms >= 0 && ms <= double(INT_MAX))
        Timer5->setInterval(qRound(ms));
    reabreMaisTarde();
    Q_EMIT geralCarregado();
}

void Principal::RestauraAlarme()
{
    GeralAtual.moveFirst();
    if (!GeralAtual.boolean(QStringLiteral("alarme")))
        return;
    SSCommand1[1] = {true, true};
    SSCommand1[2] = {false, true};
    SSCommand1[3] = {false, true};
    SomAlarme = true;
    Q_EMIT indicadorChanged();
}

void Principal::AbreComandosEspeciais()
{
    CmdEspAtual.openTable(m_banco, QStringLiteral("CmdEsp"), RecordSet::Mode::Snapshot);
    reabreMaisTarde();
}

void Principal::CarregaConfigRede()
{
    if (m_configRede)
        m_configRede();
}

void Principal::IniciaTimers()
{
    for (Timer *t : {Timer1.get(), Timer2.get(), Timer4.get(), Timer8.get(), TmrCmdEsp.get()})
        t->start();
}

void Principal::setLabPag(const QString &page)
{
    if (page == m_labPag)
        return;
    m_labPag = page;
    Q_EMIT labPagChanged(page);
}

void Principal::setLabel4(const QString &text)
{
    if (text == m_label4)
        return;
    m_label4 = text;
    Q_EMIT label4Changed(text);
}

QCoro::Task<> Principal::Encerra()
{
    if (m_encerrando)
        co_return;
    m_encerrando = true;
    // No timer step may start anything while the line is being released.
    for (Timer *t : timers())
        t->stop();
    if (m_linha) {
        if (m_linha->ComandoModemPendente())
            m_linha->EnviaRetorno();
        if (m_linha->Portadora()) {
            const QPointer<Principal> self(this);
            co_await m_linha->DesligaLinha();
            if (!self)
                co_return; // destroyed while the line was being released
        }
    }
    ControladorAtual.close();
    VarreduraAtual.close();
    ProgramadasAtual.close();
    PaginaAtual.close();
    GeralAtual.close();
    CmdEspAtual.close();
    m_banco.close();
    m_encerrado = true;
    Q_EMIT encerramentoConcluido();
}
