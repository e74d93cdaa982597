/*
 * Runs a terminal on the serial link: typed characters go straight out, and incoming text is made
 * visible and passed to the window by signal while ModoTerminal is set. Composed commands and
 * toolbar actions are coroutines that go through the protocol, and a busy flag lets one run at a
 * time. Their answer replaces the text shown, whereas text arriving by itself is inserted. Carrega
 * must run before received text is let through, and Descarrega gives the line back. A separate
 * function draws the text on pages for printing.
 */
#include "tools/terminal.h"

#include "core/dialogs.h"
#include "core/helpers.h"
#include "core/principal.h"
#include "link/protocol.h"
#include "link/seriallink.h"
#include "tools/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QTextLayout>

// The position in this list is the value of Tipo, which is sent as the first number of a composed
// command, so the order must not change.
const QStringList Terminal::Tipos = {
    QStringLiteral("Leitura"),       QStringLiteral("Escrita"),        QStringLiteral("Ajuda"),
    QStringLiteral("Transf. Bloco"), QStringLiteral("Acerta Relógio"), QStringLiteral("Comando YZTW"),
};
const QStringList Terminal::Blocos = {
    QStringLiteral("Entr. Analógicas"), QStringLiteral("Entr. Digitais"),    QStringLiteral("Variáveis de Ajuste"),
    QStringLiteral("Relés de Saída"),   QStringLiteral("Saídas Analógicas"), QStringLiteral("Varáveis RAM"),
};
// Runs parallel to Blocos: block 2 has 128 elements, so its element box offers "1" to "128".
const std::array<int, 6> Terminal::Elementos = {8, 75, 128, 24, 6, 16};
// Keys, tooltips and the Botao values share one order, so a new button needs an entry at the same
// place in all three.
const QStringList Terminal::ChavesBotoes = {
    QStringLiteral("Limpa"), QStringLiteral("Grava"),  QStringLiteral("Imprime"),   QStringLiteral("LeVar"),
    QStringLiteral("LePar"), QStringLiteral("LeHist"), QStringLiteral("Relatório"),
};
const QStringList Terminal::DicasBotoes = {
    QStringLiteral("Limpa o texto"),     QStringLiteral("Grava como arquivo texto"), QStringLiteral("Imprime o texto"),
    QStringLiteral("Lê as variáveis"),   QStringLiteral("Lê os parâmetros"),         QStringLiteral("Lê Histórico"),
    QStringLiteral("Lê o relatório"),
};

namespace {
const QString CR = QStringLiteral("\r");
} // namespace

Terminal::Terminal(SerialLink &link, Protocolo &protocolo, Principal &principal, QObject *parent)
    : QObject(parent), m_link(link), m_protocolo(protocolo), m_principal(principal)
{
    connect(&m_link, &SerialLink::textoTerminal, this, &Terminal::recebe);
}

Terminal::~Terminal()
{
    // After an earlier Descarrega the line may already be in use by the cycle, and a second one
    // would empty LabCOM under it.
    if (m_link.ModoTerminal)
        Descarrega();
}

QStringList Terminal::elementos() const
{
    QStringList out;
    // A block out of range gives an empty list instead of reading past the array.
    const int n = Bloco >= 0 && Bloco < int(Elementos.size()) ? Elementos[size_t(Bloco)] : 0;
    for (int i = 1; i <= n; ++i)
        out << QString::number(i);
    return out;
}

bool Terminal::blocoVisivel() const { return Tipo == 0 || Tipo == 1; }
bool Terminal::elementoVisivel() const { return Tipo == 0 || Tipo == 1; }
bool Terminal::valorVisivel() const { return Tipo == 1 || Tipo == 5; }

void Terminal::escolheTipo(int tipo)
{
    if (tipo >= 0 && tipo < Tipos.size())
        Tipo = tipo;
}

void Terminal::escolheBloco(int bloco)
{
    if (bloco < 0 || bloco >= Blocos.size())
        return;
    Bloco = bloco;
    // Blocks differ in size: element 100 exists in block 2 (128) but not in block 1 (75). "1" is
    // valid in all of them.
    Elemento = QStringLiteral("1");
}

QString Terminal::comandoComposto() const
{
    if (Tipo == 5)
        return Valor;
    // Tipo 1, Bloco 2, Elemento "5" and Valor "3,50" give "1,2,5,3.5". The value must come out
    // with a decimal point because the comma separates the four numbers; an empty value becomes 0.
    return QString::number(Tipo) + QLatin1Char(',') + QString::number(Bloco) + QLatin1Char(',') + Elemento +
           QLatin1Char(',') + TextoNumero(NumeroInicial(Valor));
}

void Terminal::Carrega()
{
    m_link.ModoTerminal = true;
    // A CR left over from an earlier session would swallow the first LF of this one.
    m_crPendente = false;
    Tipo = 0;
    escolheBloco(2);
}

void Terminal::Descarrega()
{
    // Cleared before statusChanged goes out, so that whoever reacts to the signal finds the line
    // released.
    m_link.ModoTerminal = false;
    m_link.LabCOM.clear();
    Q_EMIT m_link.statusChanged();
}

void Terminal::Digita(const QString &chars)
{
    if (!chars.isEmpty())
        m_link.EnviaSerial(chars);
}

// The flag is true only right after a CR, so only an LF directly behind it is dropped. "A\r"
// followed by "\nB" gives "A\n" and then "B", while "\n\n" stays two breaks. A null crPendente
// means that nothing is carried between pieces.
QString Terminal::TextoVisivel(const QString &received, bool *crPendente)
{
    QString out;
    out.reserve(received.size());
    bool cr = crPendente && *crPendente;
    for (const QChar c : received) {
        const ushort u = c.unicode();
        if (u == 10 && cr) {
            cr = false;
            continue; // the LF of a CR LF
        }
        cr = u == 13;
        if (u == 13 || u == 10)
            out += QLatin1Char('\n');
        else if (u < 32)
            out += QChar(0x2400 + u);
        else if (u == 127)
            out += QChar(0x2421);
        else
            out += c;
    }
    if (crPendente)
        *crPendente = cr;
    return out;
}

void Terminal::recebe(const QString &text)
{
    if (!m_link.ModoTerminal)
        return;
    const QString visivel = TextoVisivel(text, &m_crPendente);
    // A piece holding just the LF of a split CR LF comes out empty, and there is nothing to
    // insert.
    if (!visivel.isEmpty())
        Q_EMIT textoRecebido(visivel);
}

// The arguments are taken by value because the coroutine suspends, and references to a caller's
// temporaries would dangle. The controller's fields are read before the wait.
QCoro::Task<QString> Terminal::comando(int mode, QString command, QString second)
{
    const RecordSet &c = m_principal.ControladorAtual;
    const QString estacao = c.text(QStringLiteral("QDV.Estação"));
    const QString identificador = c.text(QStringLiteral("QDV.Identificador"));
    co_return co_await m_protocolo.EnviaComando(mode, estacao, identificador, command, second);
}

QCoro::Task<> Terminal::Envia()
{
    if (m_ocupado)
        co_return;
    m_ocupado = true;
    Q_EMIT ocupadoMudou(true);
    QPointer<Terminal> self(this);
    const QString resposta = co_await comando(0, comandoComposto(), QString());
    if (!self)
        co_return;
    // The answer is a complete text, so it gets its own CR state and leaves m_crPendente to the
    // incoming stream.
    bool cr = false;
    Q_EMIT textoSubstituido(TextoVisivel(resposta, &cr));
    fim();
}

QCoro::Task<> Terminal::Acao(Botao botao)
{
    if (m_ocupado)
        co_return;
    m_ocupado = true;
    Q_EMIT ocupadoMudou(true);
    QPointer<Terminal> self(this);
    // executa has several early returns; clearing the busy flag here covers all of them.
    co_await executa(botao);
    if (self)
        fim();
}

void Terminal::fim()
{
    m_ocupado = false;
    Q_EMIT ocupadoMudou(false);
}

QCoro::Task<> Terminal::executa(Botao botao)
{
    // Clearing needs no line, so it is done before anything is sent.
    if (botao == Botao::Limpa) {
        Q_EMIT textoSubstituido(QString());
        co_return;
    }
    QPointer<Terminal> self(this);
    if (!m_link.ModemEmUso) {
        // In the Hayes command set ATQ1 turns a modem's result codes off, and the ATQ0 at the end
        // turns them on again. Neither is sent while ModemEmUso is set.
        m_link.EnviaSerial(QStringLiteral("atq1") + CR);
        co_await Espera(m_link.clock(), 500, this);
    }
    QString resposta;
    // Saving and printing have no answer; without this flag the empty resposta would wipe the text
    // area.
    bool substitui = true;
    switch (botao) {
    case Botao::LeVar:
        resposta = co_await comando(0, QStringLiteral("3,3,3,3"), QString());
        break;
    case Botao::LePar:
        resposta = co_await comando(1, QStringLiteral("7,7,7,7"), QStringLiteral("0"));
        break;
    case Botao::LeHist:
        resposta = co_await comando(1, QStringLiteral("6,6,6,6"), QStringLiteral("0"));
        break;
    case Botao::Relatorio:
        resposta = co_await comando(2, QStringLiteral("3,3,3,3"), QString());
        break;
    case Botao::Grava:
        substitui = false;
        grava();
        break;
    case Botao::Imprime:
        substitui = false;
        if (m_link.dialogs().message(QStringLiteral("Confirma?"), Dialogs::Buttons::YesNo, Dialogs::Icon::Exclamation,
                                     QStringLiteral("IMPRIMIR")) == Dialogs::Answer::Yes &&
            Imprime)
            Imprime(Texto ? Texto() : QString());
        break;
    case Botao::Limpa:
        break;
    }
    if (!self)
        co_return;
    if (substitui) {
        bool cr = false;
        Q_EMIT textoSubstituido(TextoVisivel(resposta, &cr));
    }
    // The closing command waits for the line to fall quiet, and ModemEmUso is read afresh because
    // it can change during the action.
    co_await m_link.AguardaSilencio();
    if (self && !m_link.ModemEmUso)
        m_link.EnviaSerial(QStringLiteral("atq0") + CR);
}

void Terminal::grava()
{
    Dialogs &dialogs = m_link.dialogs();
    const QString nome = EscolheArquivo(dialogs, QStringLiteral("Terminal"), QStringLiteral("*.Txt|*.Txt|*.*|*.*"),
                                        QStringLiteral("Txt"), 1);
    if (nome.isEmpty())
        return;
    QString texto = Texto ? Texto() : QString();
    // The text area breaks lines with LF, the file with CR LF, and one more break ends it: "a\nb"
    // is saved as "a\r\nb\r\n".
    texto.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    texto += QStringLiteral("\r\n");
    // The file is replaced only by a whole new one.
    QSaveFile file(nome);
    if (!file.open(QIODevice::WriteOnly)) {
        // 76 when the folder does not exist, 75 when it does and the file still cannot be opened.
        // The number is set before TrataErro is called.
        UltimoErro = QFileInfo(nome).absoluteDir().exists() ? 75 : 76;
        TrataErro(dialogs);
        return;
    }
    file.write(texto.toUtf8());
    // QSaveFile remembers a failed write and makes commit fail, so this test covers the write
    // above too; the old file then stays as it was.
    if (!file.commit()) {
        UltimoErro = 57;
        TrataErro(dialogs);
        return;
    }
    UltimoErro = 0;
}

int DesenhaTextoTerminal(QPagedPaintDevice &device, const QString &text)
{
    QPainter p;
    if (!p.begin(&device))
        return 0;
    QFont fonte(QStringLiteral("Courier"));
    fonte.setStyleHint(QFont::TypeWriter);
    fonte.setPointSizeF(9.75);
    p.setFont(fonte);
    // Measured for the target device, so the line spacing is in the same units as the page height.
    const QFontMetricsF fm(fonte, &device);
    const QRectF area(0, 0, device.width(), device.height());
    const double linha = fm.lineSpacing();
    int paginas = 1;
    double y = 0;
    QString t = text;
    // CR LF goes first; the other way round it would become two breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &paragrafo : t.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragrafo, fonte, &device);
        QTextOption opcao;
        opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opcao);
        layout.beginLayout();
        QList<QTextLine> linhas;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(area.width());
            linhas << l;
        }
        layout.endLayout();
        if (linhas.isEmpty()) {
            y += linha;
            continue;
        }
        for (QTextLine &l : linhas) {
            // With a page height of 100 and lines of 30, three lines fit; the fourth would end at
            // 120 and starts a new page. The test on y stops a line taller than the page from
            // leaving a blank page before it.
            if (y + linha > area.height() && y > 0) {
                device.newPage();
                ++paginas;
                y = 0;
            }
            l.draw(&p, QPointF(area.left(), area.top() + y - l.y()));
            y += linha;
        }
    }
    p.end();
    return paginas;
}
