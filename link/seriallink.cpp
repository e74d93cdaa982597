#include "link/seriallink.h"

#include "core/database.h"
#include "core/helpers.h"
#include "core/statuspanels.h"
#include "link/cyclesink.h"
#include "link/serialport.h"

namespace {

const QString CR = QStringLiteral("\r");

SerialPort::Parity paridade(const QString &letter)
{
    if (letter == QLatin1String("O"))
        return SerialPort::Parity::Odd;
    if (letter == QLatin1String("E"))
        return SerialPort::Parity::Even;
    return SerialPort::Parity::None;
}

} // namespace

const QStringList RespostasModem = {
    QStringLiteral("OK\r\n"),        QStringLiteral("RING"),         QStringLiteral("NO CARRIER"),
    QStringLiteral("ERROR"),         QStringLiteral("NO DIALTONE"),  QStringLiteral("BUSY"),
    QStringLiteral("CONNECT 1200"),  QStringLiteral("CONNECT 2400"), QStringLiteral("CONNECT 9600"),
    QStringLiteral("CONNECT"),
};

void CarregaPorta(const RecordSet &controller, ConfigPorta &record)
{
    static const int velocidades[] = {1200, 2400, 9600, 14400, 19200};
    const int v = controller.integer(QStringLiteral("Velocidade"));
    const int velocidade = v >= 0 && v < 5 ? velocidades[v] : 1200;
    const int p = controller.integer(QStringLiteral("Paridade"));
    const QString letra = p == 1 ? QStringLiteral("O") : p == 2 ? QStringLiteral("E") : QStringLiteral("N");
    const int bits = 7 + controller.integer(QStringLiteral("Bit"));
    const int parada = 1 + controller.integer(QStringLiteral("StopBit"));

    record.Porta = controller.integer(QStringLiteral("COM")) + 1;
    record.Parametros = QStringLiteral("%1,%2,%3,%4").arg(velocidade).arg(letra).arg(bits).arg(parada);
    record.Eco = controller.integer(QStringLiteral("Echo")) == 0;
    record.Modem = controller.integer(QStringLiteral("Modo")) == 1;
    record.Pulso = controller.integer(QStringLiteral("Pulso")) == 1;
    record.Fone = controller.text(QStringLiteral("Fone"));
    if (record.Fone.isEmpty())
        record.Fone = record.Modem ? QString() : QStringLiteral("Local");
}

ConfigPorta CarregaPorta(const RecordSet &controller)
{
    ConfigPorta c;
    CarregaPorta(controller, c);
    return c;
}

SerialLink::SerialLink(Clock &clock, SerialPort &port, Dialogs &dialogs, StatusPanels &panels, QObject *parent)
    : QObject(parent), m_clock(clock), m_port(port), m_dialogs(dialogs), m_panels(panels), m_cycle(&semCiclo()),
      m_timer1(clock.createTimer(this))
{
    m_timer1->setInterval(500);
    connect(m_timer1.get(), &Timer::timeout, this, &SerialLink::recebeTimer);
    connect(&m_port, &SerialPort::readyRead, this, &SerialLink::RecebeDados);
    connect(&m_port, &SerialPort::vanished, this, &SerialLink::portaSumiu);
}

SerialLink::~SerialLink() = default;

void SerialLink::setCycle(CycleSink *cycle) { m_cycle = cycle ? cycle : &semCiclo(); }

void SerialLink::setStationFolder(const QString &folder)
{
    m_stationFolder = folder;
    m_portasNaEstacao.clear();
    for (int n = 1; n <= 4; ++n)
        if (PortaNaEstacao(n, m_stationFolder))
            m_portasNaEstacao.insert(n);
}

void SerialLink::defineDispositivo(const QString &device)
{
    if (device == m_dispositivo)
        return;
    m_dispositivo = device;
    Q_EMIT statusChanged();
}

void SerialLink::fechaPorta()
{
    if (m_port.isOpen())
        m_port.close();
    defineDispositivo(QString());
}

QString SerialLink::FoneLimpo(const QString &fone)
{
    QString t = fone;
    t.remove(QLatin1Char(' '));
    t.remove(QLatin1Char(','));
    return t;
}

void SerialLink::EnviaSerial(const QString &text)
{
    // A closed or vanished port takes nothing; the exchange then finds no
    // answer.
    if (m_port.isOpen())
        m_port.write(text.toLatin1());
}

void SerialLink::RecebeDados()
{
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty())
        return;
    const QString novos = QString::fromLatin1(bytes);
    BufferRecepcao += novos;
    // A far end that never stops sending keeps only its newest characters.
    if (BufferRecepcao.size() > LimiteRecepcao)
        BufferRecepcao.remove(0, BufferRecepcao.size() - LimiteRecepcao);
    m_timer1->stop();
    Recebendo = true;
    if (ModoTerminal)
        Q_EMIT textoTerminal(novos);
    m_timer1->start(500);
}

void SerialLink::recebeTimer()
{
    Recebendo = false;
    m_timer1->stop();
}

void SerialLink::portaSumiu()
{
    // The device is gone, and with it any call through it. Forgetting the
    // port number makes the next request open the port again.
    fechaPorta();
    m_timer1->stop();
    Recebendo = false;
    perdePortadora();
    LabCOM.clear();
    LabFone.clear();
    if (ModemEmUso) {
        m_panels.setVisible(QStringLiteral("FDesconectar"), false);
        // A dial or a request in progress needs ModemEmUso to tell a call
        // that failed: its next step finds the port gone and ends the call
        // (FalhaDiscagem, VerificaModem). Outside one the call ends here.
        if (!m_discando && !LinhaOcupada && m_cycle->PedidoAtual().isEmpty()) {
            ModemEmUso = false;
            m_panels.setText(QStringLiteral("StatusModem"), QStringLiteral("Caiu a última ligação"));
        }
    }
    Q_EMIT statusChanged();
    Q_EMIT portaPerdida();
}

QCoro::Task<bool> SerialLink::AguardaSilencio()
{
    // A line that never falls quiet (noise, a far end stuck sending) would
    // hold the wait for ever: the operator's cancel ends it, and so does the
    // bound, on the steady clock.
    const qint64 limite = m_clock.steadyMs() + LimiteSilencioMs;
    do {
        co_await m_clock.wait(500, this);
    } while (Recebendo && !m_cycle->Cancelado() && m_clock.steadyMs() < limite);
    SemSilencio = Recebendo && !m_cycle->Cancelado();
    co_return !SemSilencio;
}

QCoro::Task<bool> SerialLink::AbrePorta(const RecordSet &controller)
{
    return AbrePorta(CarregaPorta(controller));
}

QCoro::Task<bool> SerialLink::AbrePorta(ConfigPorta config)
{
    Config = config;
    fechaPorta();
    m_timer1->stop();
    Recebendo = false;

    // Only the registry's ports (COM1 to COM4) are opened: another stored
    // number names no device this station has.
    if (Config.Porta < 1 || Config.Porta > 4) {
        UltimoErro = ErroPorta::PortaInvalida;
        TrataErro(m_dialogs);
        co_return false;
    }
    const QString nome = NomePorta(Config.Porta, m_stationFolder);
    int erro = 0;
    if (PortaNaEstacao(Config.Porta, m_stationFolder))
        m_portasNaEstacao.insert(Config.Porta);
    else if (m_portasNaEstacao.contains(Config.Porta))
        // The station's link for this port is gone (the simulator stopped, an
        // adapter's link removed): the machine's own port is no stand-in.
        erro = ErroPorta::PortaInvalida;
    if (erro == 0)
        erro = m_port.open(nome);
    if (erro == 0) {
        const int velocidade = CampoCsv(Config.Parametros, 1).toInt();
        const QString letra = CampoCsv(Config.Parametros, 2).trimmed().toUpper();
        const int bits = CampoCsv(Config.Parametros, 3).toInt();
        const int parada = CampoCsv(Config.Parametros, 4).toInt();
        if (!m_port.setBaudRate(velocidade))
            erro = ErroPorta::Velocidade;
        else if (!m_port.setDataBits(bits))
            erro = ErroPorta::TamanhoByte;
        else if ((letra != QLatin1String("N") && letra != QLatin1String("O") && letra != QLatin1String("E"))
                 || !m_port.setParity(paridade(letra)) || !m_port.setStopBits(parada))
            erro = ErroPorta::EstadoCom;
        if (erro) {
            m_port.close();
        } else {
            m_port.setDtr(true); // raised while a call may be wanted; the hang-up drops it
            defineDispositivo(DispositivoPorta(nome));
        }
    }
    if (erro) {
        UltimoErro = erro;
        TrataErro(m_dialogs);
        if (erro == ErroPorta::Bloqueada && m_port.permissionDenied() && !m_avisoPermissao) {
            m_avisoPermissao = true;
            m_cycle->MostraAviso(PermissaoPorta(DispositivoPorta(nome)));
        }
        co_return false;
    }

    if (Config.Modem) {
        const bool terminal = ModoTerminal;
        ModoTerminal = false;
        EnviaSerial((Config.Eco ? QStringLiteral("ate1") : QStringLiteral("ate0")) + CR);
        co_await m_clock.wait(1000, this);
        ModoTerminal = terminal;
    }
    co_return true;
}

QString SerialLink::PermissaoPorta(const QString &device)
{
    return QStringLiteral("Sem permissão de acesso a %1: inclua o usuário no grupo dialout "
                          "(sudo usermod -aG dialout $USER) e entre de novo na sessão.")
        .arg(device);
}

QCoro::Task<> SerialLink::DesligaLinha()
{
    m_port.setDtr(false);
    co_await m_clock.wait(500, this);
    m_port.setDtr(true);
    perdePortadora();
    co_await m_clock.wait(500, this);
}

void SerialLink::perdePortadora()
{
    const bool estava = Portadora;
    Portadora = false;
    if (estava)
        Q_EMIT chamadaEncerrada();
}

QCoro::Task<QString> SerialLink::ComandoModem(QString command, int timeoutSeconds)
{
    ComandoModemPendente = true;
    BufferRecepcao.clear();
    EnviaSerial(command + CR);
    // On the steady clock, so the deadline holds across midnight.
    const qint64 limite = m_clock.steadyMs() + qint64(timeoutSeconds) * 1000;
    for (;;) {
        for (const QString &resposta : RespostasModem) {
            if (m_cycle->Cancelado()) {
                EnviaSerial(CR);
                co_await m_clock.wait(500, this);
                co_await DesligaLinha();
                co_return QString();
            }
            co_await m_clock.wait(500, this);
            if (BufferRecepcao.contains(resposta)) {
                if (resposta.contains(QLatin1String("CONNECT")))
                    Portadora = true;
                ComandoModemPendente = false;
                co_return resposta;
            }
            // A port that went away answers nothing more: no command waits.
            if (!m_port.isOpen()) {
                ComandoModemPendente = false;
                co_return QString();
            }
        }
        if (m_clock.steadyMs() > limite)
            co_return QString();
    }
}

QCoro::Task<bool> SerialLink::VerificaModem()
{
    if (!ModemEmUso)
        co_return false;
    // A port that went away took the call with it.
    QString r;
    if (m_port.isOpen()) {
        r = co_await ComandoModem(QStringLiteral("at"), 1);
        if (!r.contains(QLatin1String("OK")) && m_port.isOpen())
            co_return true; // in data mode the modem does not answer
    }
    perdePortadora();
    ModemEmUso = false;
    LabFone.clear();
    LabStatusModem = r;
    m_panels.setText(QStringLiteral("StatusModem"), QStringLiteral("Caiu a última ligação"));
    Q_EMIT statusChanged();
    co_return false;
}

QCoro::Task<SerialLink::Discagem> SerialLink::ConectaModem(const RecordSet &controller)
{
    return ConectaModem(CarregaPorta(controller), controller.text(QStringLiteral("Localização")));
}

QCoro::Task<SerialLink::Discagem> SerialLink::ConectaModem(ConfigPorta config, QString localizacao)
{
    m_discando = true;
    m_discagemNova = false;
    const Discagem d = co_await disca(std::move(config), std::move(localizacao));
    m_discando = false;
    if (m_discagemNova) {
        m_discagemNova = false;
        Q_EMIT discagemConcluida(d, LabStatusModem);
    }
    co_return d;
}

QCoro::Task<SerialLink::Discagem> SerialLink::disca(ConfigPorta config, QString localizacao)
{
    if (config.Fone.trimmed().isEmpty()) {
        m_cycle->RegistraFalha(QStringLiteral("Não foi configurado corretamente o Fone de ") + localizacao);
        m_cycle->AposCiclo();
        m_cycle->FimPedido(CampoCsv(m_cycle->PedidoAtual(), 5));
        co_return Discagem::SemFone;
    }
    const QString limpo = FoneLimpo(config.Fone);
    m_panels.setVisible(QStringLiteral("FStatusModem"), true);
    m_panels.setVisible(QStringLiteral("StatusModem"), true);
    if (LabFone == limpo)
        co_return Discagem::Conectado;

    if (ModemEmUso) {
        co_await DesligaLinha();
        co_await m_clock.wait(2000, this);
    }
    const bool aberta = co_await AbrePorta(config);
    ModemEmUso = true;
    LabStatusModem.clear();
    LabCOM = QString::number(config.Porta);
    LabFone = limpo;
    Q_EMIT statusChanged();
    m_discagemNova = true;
    Q_EMIT discagemIniciada(localizacao, limpo);
    // Without a port there is no modem to dial: three attempts of up to 65 s
    // each would only hold the cycle. The dial has failed (the port message
    // was shown by AbrePorta).
    if (!aberta)
        co_return Discagem::Falhou;

    for (int tentativa = 1; tentativa <= 3; ++tentativa) {
        // A port that went away (an adapter unplugged) ends the dial at once:
        // there is no modem to try again.
        if (!m_port.isOpen()) {
            ModemEmUso = true;
            co_return Discagem::Falhou;
        }
        m_panels.setText(QStringLiteral("StatusModem"), QStringLiteral("Discando para ") + limpo);
        const QString r = co_await ComandoModem(
            IniModem + (config.Pulso ? QStringLiteral("DP") : QStringLiteral("DT")) + config.Fone, 60);
        LabStatusModem = r;
        m_panels.setText(QStringLiteral("StatusModem"), r);
        Q_EMIT statusChanged();
        if (!m_port.isOpen()) {
            ModemEmUso = true;
            co_return Discagem::Falhou;
        }
        if (r.contains(QLatin1String("CONNECT"))) {
            m_panels.setVisible(QStringLiteral("FDesconectar"), true);
            m_cycle->MostraProgresso(QStringLiteral("Aguardando inicialização do modem"));
            co_await m_clock.wait(2000, this);
            co_await AguardaSilencio();
            co_return Discagem::Conectado;
        }
        co_await m_clock.wait(10000, this);
        m_panels.setText(QStringLiteral("StatusModem"), QString());
        if (m_cycle->Cancelado())
            co_return Discagem::Cancelado;
    }
    co_return Discagem::Falhou;
}

bool SerialLink::FalhaDiscagem()
{
    if (!ModemEmUso || Portadora)
        return false;
    ModemEmUso = false;
    LabFone.clear();
    Q_EMIT statusChanged();
    m_cycle->RegistraFalha(QStringLiteral("Não foi possível se conectar com o Modem "));
    return true;
}

QCoro::Task<> SerialLink::ConectaDireto(ConfigPorta config)
{
    const QString porta = QString::number(config.Porta);
    // The port number alone is not enough: a port that failed to open or went
    // away is opened again, and so is one whose path now leads to another
    // device (the station's link made again to a new simulator or adapter,
    // or removed).
    const bool mesmo =
        m_port.isOpen() && DispositivoPorta(NomePorta(config.Porta, m_stationFolder)) == m_dispositivo;
    if (LabCOM != porta || !mesmo) {
        LabCOM = porta;
        perdePortadora();
        ModemEmUso = false;
        LabFone.clear();
        LabStatusModem = QStringLiteral("Local");
        Q_EMIT statusChanged();
        co_await AbrePorta(config);
    }
    co_await m_clock.wait(500, this);
}
