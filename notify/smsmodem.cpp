#include "notify/smsmodem.h"

#include "link/serialport.h"

#include <QRegularExpression>

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace {

// The GSM 03.38 default alphabet by code. Codes that would end or upset a
// text-mode message (0x00 "@", 0x1A, the escape 0x1B) are left out: a text
// with those characters goes as UCS-2.
const char16_t GsmAlfabeto[128] = {
    0,      u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ',   u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', 0,     0,    u'Æ', u'æ', u'ß', u'É',
    u' ',   u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0',   u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡',   u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P',   u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿',   u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p',   u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

int gsmCode(QChar c)
{
    for (int i = 0; i < 128; ++i)
        if (GsmAlfabeto[i] != 0 && GsmAlfabeto[i] == c.unicode())
            return i;
    return -1;
}

QByteArray ucs2Hex(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

QString cut(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    return text.left(max - 3) + QStringLiteral("...");
}

} // namespace

QString dialNumber(const QString &number)
{
    QString out;
    for (QChar c : number.trimmed())
        if (c.isDigit() || (c == QLatin1Char('+') && out.isEmpty()))
            out += c;
    return out;
}

SmsText encodeSms(const QString &text, const QString &number)
{
    SmsText s;
    bool gsm = true;
    for (QChar c : text)
        if (gsmCode(c) < 0)
            gsm = false;
    const QString numero = dialNumber(number);
    if (gsm) {
        s.charset = "GSM";
        s.dcs = 0;
        s.text = cut(text, 160);
        for (QChar c : s.text)
            s.bytes += char(gsmCode(c));
        s.numero = numero.toLatin1();
    } else {
        s.charset = "UCS2";
        s.dcs = 8;
        // Characters beyond the basic plane take two UCS-2 units: the cut
        // counts units, so the message stays within 70.
        s.text = cut(text, 70);
        if (text.size() > 70 && text.at(66).isHighSurrogate())
            s.text = text.left(66) + QStringLiteral("...");
        s.bytes = ucs2Hex(s.text);
        s.numero = ucs2Hex(numero);
    }
    return s;
}

QString smsPortPath(const QString &porta, const QString &stationFolder)
{
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]?)$"), QRegularExpression::CaseInsensitiveOption);
    const QString p = porta.trimmed();
    if (const auto m = com.match(p); m.hasMatch())
        return NomePorta(m.captured(1).toInt(), stationFolder);
    if (p.startsWith(QLatin1Char('/')))
        return p;
    return {};
}

SmsModem::SmsModem(PortFactory factory, QObject *parent) : QObject(parent), m_factory(std::move(factory)) {}

SmsModem::~SmsModem() = default;

QCoro::Task<std::optional<QByteArray>> SmsModem::exchange(QByteArray cmd, QList<QByteArray> ends, int ms)
{
    QByteArray answer;
    m_port->readAll();
    if (!cmd.isEmpty() && m_port->write(cmd) != cmd.size())
        co_return std::nullopt;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        answer += m_port->readAll();
        for (const QByteArray &e : ends)
            if (answer.contains(e))
                co_return answer;
        if (m_stop && m_stop->load())
            co_return std::nullopt;
        const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (falta.count() <= 0)
            co_return std::nullopt;
        // A wake at least every half second, to see a stop.
        co_await qCoro(m_port.get(), &SerialPort::readyRead, std::min(falta, std::chrono::milliseconds(500)));
    }
}

QCoro::Task<SmsModem::Outcome> SmsModem::send(SmsSettings settings, QString stationFolder, QString number, QString text)
{
    Outcome out;
    if (m_pinRecusado) {
        out.motivo = QStringLiteral("SMS suspenso: o SIM recusou o PIN (verifique-o e reinicie o programa)");
        co_return out;
    }
    const QString path = smsPortPath(settings.porta, stationFolder);
    if (path.isEmpty()) {
        out.motivo = QStringLiteral("porta do modem inválida: \"%1\"").arg(settings.porta);
        out.definitivo = true;
        co_return out;
    }
    if (settings.linhasControladores.contains(DispositivoPorta(path))) {
        out.motivo = QStringLiteral("a porta do modem %1 é a dos controladores").arg(settings.porta);
        out.definitivo = true;
        co_return out;
    }
    m_port = m_factory();
    if (const int rc = m_port->open(path); rc != 0) {
        out.motivo = QStringLiteral("não foi possível abrir a porta do modem %1 (erro %2)").arg(settings.porta).arg(rc);
        m_port.reset();
        co_return out;
    }
    m_port->setBaudRate(settings.velocidade);
    m_port->setDataBits(8);
    m_port->setParity(SerialPort::Parity::None);
    m_port->setStopBits(1);
    out = co_await talk(settings, number, text);
    m_port->close();
    m_port.reset();
    co_return out;
}

QCoro::Task<SmsModem::Outcome> SmsModem::talk(SmsSettings settings, QString number, QString text)
{
    Outcome out;
    // (Lists built by hand: braced lists in a coroutine trip GCC 12.)
    QList<QByteArray> fim;
    fim << QByteArray("\r\nOK\r\n") << QByteArray("ERROR");
    QList<QByteArray> prompt;
    prompt << QByteArray("> ") << QByteArray("ERROR");
    QList<QByteArray> aceite;
    aceite << QByteArray("+CMGS:") << QByteArray("ERROR");
    const auto falhou = [&](const QString &passo) {
        out.motivo = QStringLiteral("o modem não respondeu a %1").arg(passo);
        return out;
    };
    const auto recusou = [&](const QString &passo, const QByteArray &resposta) {
        out.motivo = QStringLiteral("o modem recusou %1: %2").arg(passo, QString::fromLatin1(resposta.simplified()));
        return out;
    };
    // The modem's echo is turned off first, so answers are only answers.
    std::optional<QByteArray> r = co_await exchange(QByteArray("ATE0\r"), fim, m_espera);
    if (!r)
        co_return falhou(QStringLiteral("AT"));
    if (!m_pinPronto) {
        r = co_await exchange(QByteArray("AT+CPIN?\r"), fim, m_espera);
        if (!r)
            co_return falhou(QStringLiteral("AT+CPIN?"));
        if (r->contains("SIM PIN")) {
            if (settings.pin.isEmpty()) {
                out.motivo = QStringLiteral("o SIM pede o PIN e não há PIN nas configurações");
                co_return out;
            }
            if (m_pinTentado) {
                out.motivo = QStringLiteral("SMS suspenso: o SIM pede o PIN, já tentado uma vez");
                co_return out;
            }
            static const QRegularExpression digitos(QStringLiteral("^[0-9]{4,8}$"));
            if (!digitos.match(settings.pin).hasMatch()) {
                out.motivo = QStringLiteral("o PIN das configurações não tem de 4 a 8 dígitos");
                co_return out;
            }
            m_pinTentado = true;
            r = co_await exchange(QByteArray("AT+CPIN=\"") + settings.pin.toLatin1() + "\"\r", fim, m_espera * 3);
            if (!r || !r->contains("OK")) {
                m_pinRecusado = true;
                out.motivo = QStringLiteral("o SIM recusou o PIN; SMS suspenso até o programa ser reiniciado");
                co_return out;
            }
        } else if (!r->contains("READY")) {
            out.motivo = QStringLiteral("o SIM não está pronto: ") + QString::fromLatin1(r->simplified());
            co_return out;
        }
        m_pinPronto = true;
    }
    const SmsText sms = encodeSms(text, number);
    r = co_await exchange(QByteArray("AT+CMGF=1\r"), fim, m_espera);
    if (!r)
        co_return falhou(QStringLiteral("AT+CMGF=1"));
    if (!r->contains("OK"))
        co_return recusou(QStringLiteral("AT+CMGF=1"), *r);
    r = co_await exchange(QByteArray("AT+CSCS=\"") + sms.charset + "\"\r", fim, m_espera);
    if (!r)
        co_return falhou(QStringLiteral("AT+CSCS"));
    if (!r->contains("OK"))
        co_return recusou(QStringLiteral("AT+CSCS"), *r);
    // The coding of the text; a modem that does not know the command keeps its own.
    r = co_await exchange(QByteArray("AT+CSMP=17,167,0,") + QByteArray::number(sms.dcs) + "\r", fim, m_espera);
    if (!r)
        co_return falhou(QStringLiteral("AT+CSMP"));
    r = co_await exchange(QByteArray("AT+CMGS=\"") + sms.numero + "\"\r", prompt, m_espera);
    if (!r)
        co_return falhou(QStringLiteral("AT+CMGS"));
    if (!r->contains("> "))
        co_return recusou(QStringLiteral("AT+CMGS"), *r);
    // The network's acceptance may take a while.
    r = co_await exchange(sms.bytes + '\x1a', aceite, m_espera * 12);
    if (!r) {
        out.motivo = QStringLiteral("o modem não confirmou o envio (+CMGS)");
        co_return out;
    }
    if (!r->contains("+CMGS:")) {
        out.motivo = QStringLiteral("o modem recusou a mensagem: ") + QString::fromLatin1(r->simplified());
        co_return out;
    }
    out.aceito = true;
    co_return out;
}
