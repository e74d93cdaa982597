#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// How a value moves over time:
//   fixed V               always V
//   ramp MIN MAX SECONDS  rises from MIN to MAX in SECONDS, then starts again
//   sine MID AMP SECONDS  MID + AMP * sin(2 pi t / SECONDS)
//   walk START STEP [MIN MAX]  a random walk, one step of at most STEP a second
struct Gerador {
    enum Kind { Fixed, Ramp, Sine, Walk } kind = Fixed;
    double a = 0, b = 0, c = 0, d = 0;
    bool bounded = false;
    double walkValue = 0;
    qint64 walkSecond = 0;

    // Parses a description as above; false (and the message) when it is not one.
    static bool parse(const QString &text, Gerador *out, QString *error);
    double value(double seconds, QRandomGenerator &rng);
};

// Faults a controller plays on request.
struct Falhas {
    bool silencio = false;   // answers nothing at all
    bool incorretos = false; // answers "Parametros Incorretos" to every command
    bool semEot = false;     // a write or clock answer has "!" but no EOT
    int ruido = 0;           // noise bytes mixed into every answer
    int contagem = 0;        // elements added to (or, negative, taken from) every block
    int corte = 0;           // an answer is cut after this many bytes (0: whole)
    int intervalo = 0;       // ms between the characters of an answer
    int atraso = 0;          // extra ms before an answer starts

    // "silence on", "noise 5", "count -1" ...; false with a message for an unknown one.
    bool set(const QString &name, const QString &value, QString *error);
};

// One controller: its identity, its blocks of variables and parameters, its
// history memory and its clock. It turns a command line into the bytes of
// its answer; the line (Linha) decides which controller is spoken to.
class Controlador
{
public:
    static constexpr int Registros = 959;    // history registers in the circular memory
    static constexpr int PrimeiroEndereco = 66; // address of the first register; 65 or less: none

    QString estacao = QStringLiteral("B");
    QString identificador = QStringLiteral("7391");
    QString fone; // digits of the number that reaches it through a modem; empty: any number
    QString nome;
    int decimais = 2;
    QList<Gerador> variaveis;
    QList<Gerador> parametros;
    QList<Gerador> canais; // the six history channels, values 0 to 99
    int periodo = 10;      // sampling period in minutes, as the status tells it
    qint64 passoMs = 0;    // real time between two registers; 0: the period
    bool relogioCompleto = true; // false: the time menu ends with "OK" and no date menu
    int registrosIniciais = 120; // registers already in the memory at start
    Falhas falhas;

    // Fills the history memory with registers as if it had been sampling
    // for count periods, and starts the clock of the pointer.
    void inicia(int count, QRandomGenerator *rng);
    // Samples the registers due by now.
    void amostra();

    QString rotulo() const { return estacao + QLatin1Char('/') + identificador; }
    int ponteiro() const { return m_ponteiro; }

    // Answers.
    QByteArray blocoVariaveis();
    QByteArray blocoParametros();
    QByteArray relatorio();
    QByteArray statusHistorico();
    QByteArray leituraHistorico(int n);
    QByteArray memoriaHistorico();
    // "Y,Z,T,W" other than the reads above: writes, single reads, help.
    QByteArray comando(int y, int z, int t, const QString &w, QString *log);
    // The clock menus: a line typed in the menu; done is set when the menu is left.
    QByteArray inicioRelogio();
    QByteArray linhaRelogio(const QString &line, bool *done, QString *log);

    static QByteArray incorretos();
    static QByteArray ok();
    QByteArray aplicaEot(QByteArray answer) const;

    // The controller's own date and time.
    QDateTime agora() const { return QDateTime::currentDateTime().addSecs(m_relogioDesvio); }
    int diaDaSemana() const { return m_diaSemana; }

private:
    QString formata(double v) const;
    QByteArray bloco(QList<Gerador> &list);
    QByteArray registro(double seconds);
    QByteArray cabecalhoHistorico() const;

    QRandomGenerator *m_rng = nullptr;
    QElapsedTimer m_vida;
    QList<QByteArray> m_memoria; // indexed by address - PrimeiroEndereco
    int m_ponteiro = 0;          // address of the last register written; 0: none yet
    qint64 m_proximaAmostra = 0;
    QList<double> m_bancos[6];   // blocks other than variables and parameters (Z of a command)

    // Clock menus.
    enum class Menu { Horario, Data } m_menu = Menu::Horario;
    int m_opcao = 0;   // the menu entry waiting for its value, 0 for none
    bool m_erro = false;
    int m_novo[7] {};  // weekday, hour, minute, day, month, year
    qint64 m_relogioDesvio = 0;
    int m_diaSemana = 0;
};
