#pragma once

#include "core/helpers.h" // DiasDoMes

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class Clock;

// The history graphs of one controller (the window QDVGraf without its
// widgets): the controller's graph settings (GERAL), the sample table of
// the chosen month, the span shown and the chart's points.
//
// A controller's HISTORICO records in NoHistorico order are consecutive
// samples Periodo minutes apart, the newest taken at DATAHIST.UltimaData.
// Sample k of the table is k * Periodo minutes after 00:00 of the first day
// of the chosen month; the table holds the whole month at any period, and
// only the month's records are read. The same period serves the loading,
// the drawing and the readout. The history database is opened for each step
// and closed again.
class HistoryGraph
{
public:
    static constexpr int Canais = 6;
    using Amostra = std::array<float, Canais>;
    // The chart's vertical range.
    static constexpr float Minimo = 0;
    static constexpr float Maximo = 100;
    // The longest chart title.
    static constexpr int TamanhoTitulo = 50;

    HistoryGraph(Clock &clock, QString historyPath);

    Clock &clock() const { return m_clock; }
    void setHistoryPath(const QString &path) { m_path = path; }
    QString historyPath() const { return m_path; }

    // Open: the controller's GERAL record (made with Periodo 10 when it has
    // none) and its own DATAHIST record (made with UltimaData now); the month
    // and year of UltimaData; the stored channel. Nothing is loaded. False
    // when the history database cannot be opened (the chart stays empty).
    bool Abre(int noQdv);

    // The operator's choices. Month or year: the whole month, loaded and
    // drawn. Day: the first day of a shorter span. Span: "MES", "15DIAS",
    // "10DIAS", "7DIAS" or "3DIAS". Each recomputes the drawing.
    void EscolheMes(int month, int year);
    void EscolheDia(int day);
    void EscolheIntervalo(const QString &code);
    // The shown channel (0 to 5), stored in GERAL.NoGraf; its points show at
    // once. False when the channel is out of range.
    bool EscolheCanal(int channel);

    // Loading the chosen month into the sample table.
    void CarregaMes();
    // The span's first and last day and its number of points.
    void Desenha();

    // The chart title of the shown channel: its NomeGraf, or "Canal n".
    QString Titulo() const;
    enum class Resultado { Nada, Gravado, Longo, Falhou };
    // A new title for the shown channel: an empty text does nothing, a text
    // over TamanhoTitulo characters is refused (Longo).
    Resultado GravaTitulo(const QString &text);

    // Days of the span code.
    static int DiasDoIntervalo(const QString &code, int monthDays);

    // The chart's points of the shown channel: x in days of the month (day
    // 1 at 00:00 is 1.0), for the span shown and the visible part
    // [x0, x1] of it, at most four points per column of columns (the first,
    // lowest, highest and last sample of the column, in time order). Empty
    // before a load or for a month without records.
    QList<QPointF> Serie(double x0, double x1, int columns) const;
    // The whole span in x: [PrimeiroDia, UltimoDia + 1].
    double XInicio() const { return PrimeiroDia; }
    double XFim() const { return UltimoDia + 1; }

    // The time axis for the visible part [x0, x1] of the span: a tick at x
    // (days) with its label, empty for a tick without one. Two days or
    // more: a tick every day, labelled with the days of the span (every
    // second day over more than twenty). Less: hours and minutes ("hh:mm").
    struct Marca
    {
        double x;
        QString texto;
    };
    QList<Marca> Marcas(double x0, double x1) const;
    // The dates of a view shorter than two days ("dd/MM/yyyy", or two of
    // them joined by " - "); empty for a longer one.
    QString DatasVisiveis(double x0, double x1) const;

    // The samples shown in [x0, x1] (days, as Serie) that have a record, as
    // CSV: a header row naming the date, the time and the six channels
    // (their chart titles), then one row per sample ("dd/MM/yyyy,hh:mm,
    // v1,...,v6"), rows joined by CR LF. Periods without a record (before
    // the first, after the newest) are left out. Empty when no sample
    // shown has a record.
    QString TextoExportado(double x0, double x1) const;
    // The same for the whole span.
    QString TextoExportado() const { return TextoExportado(XInicio(), XFim()); }
    // The chart title of a channel (0 to 5).
    QString TituloCanal(int channel) const;

    // The sample under the pointer, at a fraction (0 to 1) of the plotting
    // area's width; the span's points, not the chart's.
    int IndiceEm(double fraction) const;
    // The index of the sample at x days.
    int IndiceDeX(double x) const;
    // The shown channel's value of a sample; none outside the table.
    std::optional<float> Valor(int index) const;
    // When a sample was taken.
    QDateTime DataDoIndice(int index) const;

    // State of the window.
    int NoQDV = 0;
    int Periodo = 10;            // GERAL.Periodo, minutes between two samples
    QDateTime UltimaData;        // DATAHIST.UltimaData
    int Mes = 1;
    int Ano = 2000;
    int Canal = 0;               // GERAL.NoGraf
    std::array<QString, Canais> NomeGraf;
    std::vector<Amostra> Amostras; // the sample table
    QString Intervalo = QStringLiteral("MES");
    int DiaEscolhido = 1;
    int PrimeiroDia = 1;
    int UltimoDia = 31;
    int Pontos = 0;
    bool Ocupado = false;        // a load or a reading is running
    bool Carregado = false;      // a month has been loaded
    bool ComDados = false;       // the month loaded has records
    // The samples of the month loaded that have a record: from PrimeiraAmostra
    // to one before FimAmostras.
    qint64 PrimeiraAmostra = 0;
    qint64 FimAmostras = 0;
    int DiasMes = 31;

private:
    QString m_path;
    Clock &m_clock;
};
