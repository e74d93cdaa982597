#pragma once

#include <QMainWindow>

#include <functional>

class QPlainTextEdit;
class QPrinter;
class QPushButton;

// The failure viewer "Ocorrências": the failure log of the station folder,
// read-only, with its print. The alarm log of the occurrences is shown in
// it too; the text box's Tag then reads "Alarmes" and the print is theirs.
class FrmFalhas : public QMainWindow
{
    Q_OBJECT

public:
    explicit FrmFalhas(const QString &stationFolder, QWidget *parent = nullptr);

    // Fills the text box with "Falhas.log" of the station folder.
    void Carrega();
    // "&Arquivo" -> "Imprimir" on the given printer (the current one when none).
    void Imprimir(QPrinter *printer = nullptr);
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
    void imprimeEm(QPrinter &printer);

    QString m_folder;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_sair = nullptr;
    QString m_tag;
    std::function<void()> m_alarmes;
};
