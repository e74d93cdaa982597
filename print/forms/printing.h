#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class Form1;
class Principal;
class PrinterService;
class QDialog;
class QPagedPaintDevice;
class QWidget;
class StationPrinter;
class ValuesReport;

// The program's printing and export, put together: the station's current
// printer that every print uses, and the main window's entries of
// "&Arquivo": "&Gravar em Arquivo Texto", "&Imprimir" with "Imprime
// &Variáveis e Parâmetros" and "Imprime a &Tela", and "&Configurar
// Impressora"; and "&Visualizar Impressão", a preview of the report, in
// "&Imprimir". Other parts print through impressora().
class Printing : public QObject
{
    Q_OBJECT

public:
    explicit Printing(Principal &principal, QObject *parent = nullptr);
    ~Printing() override;

    StationPrinter &impressora() { return *m_impressora; }
    ValuesReport &relatorio() { return *m_relatorio; }

    // Wires the window's entries; the screen print is of this window.
    void ligaJanela(Form1 &window);

    // "Imprime a &Tela": the image of the main window as shown, scaled to
    // the page with its aspect kept, on the current printer.
    void ImprimeTela();
    // "&Visualizar Impressão": the report's pages as they would print, in a
    // preview window over the main window (nothing without rows).
    void VisualizaRelatorio();
    // Draws the image of window on device; false when the device refuses it.
    static bool ImprimeJanela(QPagedPaintDevice &device, QWidget &window);

private:
    void mostraEstado();

    Principal &m_principal;
    std::unique_ptr<StationPrinter> m_impressora;
    std::unique_ptr<ValuesReport> m_relatorio;
    QPointer<Form1> m_janela;
    QPointer<QDialog> m_preview;
};
