#pragma once

#include <QDateTime>
#include <QMainWindow>

#include <functional>

class Dialogs;
class PrinterService;
class QFileSystemWatcher;
class QPagedPaintDevice;
class QPlainTextEdit;
class QPushButton;

// The failure viewer "Ocorrências": the failure log of the station folder,
// read-only, with its print. The alarm log of the occurrences is shown in
// it too; the text box's Tag then reads "Alarmes" and the print is theirs.
// While open it follows the log: a failure written meanwhile shows at once
// (not when the box was filled with another text, as the alarm log).
class FrmFalhas : public QMainWindow
{
    Q_OBJECT

public:
    FrmFalhas(const QString &stationFolder, Dialogs &dialogs, QWidget *parent = nullptr);

    // Fills the text box with "Falhas.log" of the station folder.
    void Carrega();
    // The station's current printer, which "Imprimir" uses; without one,
    // nothing can be printed.
    void setImpressora(PrinterService *printers) { m_impressora = printers; }
    // "&Arquivo" -> "Imprimir" on the current printer. Without a printer
    // that can be used, says so and prints nothing.
    void Imprimir();
    // The alarm print, run instead when the Tag is "Alarmes".
    void setImpressaoAlarmes(std::function<void()> print) { m_alarmes = std::move(print); }

    QPlainTextEdit *Text1() const { return m_text; }
    // The text box's Tag.
    QString tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }

    // Twips of the designed layout: the box takes the window's width less
    // 100 and its height less 800.
    static constexpr int TwipsPorPixel = 15;
    static constexpr int MargemLargura = 100;
    static constexpr int MargemAltura = 800;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool imprimeEm(QPagedPaintDevice &printer);
    // The log changed on disk, or its folder did: reload when the log is
    // not the one shown.
    void acompanhaLog();
    QString caminhoLog() const;

    QString m_folder;
    Dialogs &m_dialogs;
    QFileSystemWatcher *m_watcher = nullptr;
    // What the shown log looked like on disk: size and time of change.
    qint64 m_logSize = -1;
    QDateTime m_logTime;
    // The text Carrega put in the box.
    QString m_carregado;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_sair = nullptr;
    QString m_tag;
    std::function<void()> m_alarmes;
    PrinterService *m_impressora = nullptr;
};
