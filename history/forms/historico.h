#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Comunicacao;
class Form1;
class HistoryDownload;
class HistoryGraph;
class Principal;
class QDVGraf;
class QPrinter;

// The program's controller history, put together: the download of the
// cycle's "Le_Hist" requests (it fills the cycle's LeHistorico and
// GravaHistorico hooks) and the graph window QDVGraf, opened from
// "&Gráficos de Histórico" (F4) or by a script's MOSTRAR.
class Historico : public QObject
{
    Q_OBJECT

public:
    Historico(Principal &principal, Comunicacao &comunicacao, QObject *parent = nullptr);
    ~Historico() override;

    HistoryDownload &download() { return *m_download; }
    HistoryGraph &graficos() { return *m_graph; }

    // The menu entry "&Gráficos de Histórico".
    void ligaJanela(Form1 &window);

    // The graph window, modal, for the controller of the current page;
    // completes when it is closed (MOSTRAR "GRAFICO" waits on it). Nothing
    // happens while a modem call shows in the status bar; with no page,
    // the message of a missing page.
    QCoro::Task<> MostraGraficos();
    // The window while it is open.
    QDVGraf *janela() const;

    // The printer of "Imprimir" (null: the current printer).
    void setPrinter(QPrinter *printer) { m_printer = printer; }
    // The main window's page picture and side panels, hidden while the graph
    // window shows (false) and shown again (true). Without one, the widgets
    // of the main window's page area but its bottom bar are hidden and shown.
    void setMostraPagina(std::function<void(bool)> fn) { m_mostraPagina = std::move(fn); }
    // Replaces the history database by the current one again after viewing
    // an archive (true when done). Without one, VTRHst.BKI is renamed over
    // the history database.
    void setVoltaHistorico(std::function<bool()> fn) { m_voltaHistorico = std::move(fn); }

    // The history database the views read, and the one a download writes:
    // while an archive is viewed (VTRHst.BKI exists) the download goes to
    // the current history kept in VTRHst.BKI.
    QString arquivoVisto() const;
    QString arquivoGravacao() const;

    // "Leitura de Registros".
    QCoro::Task<> LeituraDeRegistros();

private:
    void mostraPagina(bool on);
    bool voltaHistorico();
    QCoro::Task<> gravaHistorico(int noQdv, QString historico);
    bool leituraPendente(int noQdv) const;
    int noQdvPagina() const;

    Principal &m_principal;
    Comunicacao &m_comunicacao;
    std::unique_ptr<HistoryDownload> m_download;
    std::unique_ptr<HistoryGraph> m_graph;
    std::function<void(bool)> m_mostraPagina;
    std::function<bool()> m_voltaHistorico;
    QPointer<QWidget> m_main;
    QPointer<QDVGraf> m_janela;
    QList<QPointer<QWidget>> m_escondidos;
    QPrinter *m_printer = nullptr;
    std::optional<QCoro::Task<>> m_abertura;
    std::optional<QCoro::Task<>> m_leitura;
};
