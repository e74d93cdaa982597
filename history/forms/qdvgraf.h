#pragma once

#include <QDialog>
#include <QPointer>

class CycleSink;
class Dialogs;
class HistoryGraph;
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QValueAxis;

// The history graph window: one channel of the controller's history as a
// line chart over a month or a shorter span, with the choices of month,
// year, first day, span and channel, the readout under the pointer, the
// marker, the chart titles, printing and the button that asks the
// controller for new records. Borderless, laid out in twips over the main
// window's page area; always modal (open()).
class QDVGraf : public QDialog
{
    Q_OBJECT

public:
    // Sizes in twips.
    static constexpr int Largura = 11835;
    static constexpr int Altura = 7140;
    static constexpr int LarguraLeitura = 9650;

    QDVGraf(HistoryGraph &graph, Dialogs &dialogs, CycleSink &cycle, QWidget *parent = nullptr);
    ~QDVGraf() override;

    // Open: the controls take the engine's state after HistoryGraph::Abre
    // (month, year, channel, period); nothing is drawn.
    void Carrega();
    // The printer of "Imprimir" (null: the current printer).
    void setPrinter(QPrinter *printer) { m_printer = printer; }

    // The operator's actions, as the controls do them.
    void AtualizaGraficos();
    void EscolheCanal(int index); // 0 to 5
    void EscolheMes(int month);   // 1 to 12
    void EscolheAno(int year);
    void EscolheDia(int day);
    void EscolheIntervalo(int index); // 0 "Mensal" ... 4 "3 Dias"
    void Imprimir();
    // "Exportar": the part of the span shown (as zoomed), as CSV with a
    // header row, to a file the operator chooses.
    void Exportar();
    // Mouse over the chart at a point of the chart view; true when inside
    // the plotting area.
    bool MoveSobreGrafico(const QPointF &pos);
    void CliqueGrafico();
    void TituloGrafico();
    // Zoom by factor around x (days), and back to the whole span.
    void Zoom(double factor, double x);
    void ZoomInicial();

    // The visible part of the span, in days.
    double visivelInicio() const { return m_x0; }
    double visivelFim() const { return m_x1; }
    QLineSeries *serie() const { return m_serie; }
    QChart *grafico() const { return m_chart; }
    QChartView *vista() const { return m_view; }
    QCategoryAxis *eixoX() const { return m_eixoX; }

Q_SIGNALS:
    // "Leitura de Registros" was clicked (not while busy).
    void leituraPedida();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void montaTela();
    void redesenha();
    void atualizaCena();
    void mostraPeriodo();
    int colunas() const;

    HistoryGraph &m_graph;
    Dialogs &m_dialogs;
    CycleSink &m_cycle;
    QPrinter *m_printer = nullptr;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_serie = nullptr;
    QCategoryAxis *m_eixoX = nullptr;
    QValueAxis *m_eixoY = nullptr;
    QLabel *m_dia = nullptr;
    QLabel *m_valor = nullptr;
    QComboBox *m_canal = nullptr;
    QComboBox *m_intervalo = nullptr;
    QComboBox *m_mes = nullptr;
    QComboBox *m_diaBox = nullptr;
    QComboBox *m_ano = nullptr;
    QLineEdit *m_periodo = nullptr;
    QPlainTextEdit *m_instrucoes = nullptr;
    QFrame *m_marca = nullptr;
    QPushButton *m_exportar = nullptr;
    QPointF m_ultimoPonto;
    double m_x0 = 1;
    double m_x1 = 32;
    bool m_carregando = false; // the controls are being filled by the program
    bool m_arrastando = false;
    QPointF m_arrasto;
};
