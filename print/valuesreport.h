#pragma once

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class Database;
class PrinterService;
class Principal;
class QPagedPaintDevice;

// The report of the current values: for the controller of the page shown,
// every display item bound to one of its variables or parameters, with the
// text last shown for it. Printed ("Imprime &Variáveis e Parâmetros") or
// written to a text file ("&Gravar em Arquivo Texto"). It reads no
// controller: the values are those the value display stored.
class ValuesReport
{
public:
    struct Linha
    {
        QString titulo; // TituloTag, or "Sem Reg."
        QString valor;  // UltimoReg, or "Sem Reg."
    };
    struct Cabecalho
    {
        QString localizacao; // Localização of the page's controller
        QString estacao;     // its Estação
        QString leitura;     // the main window's last-reading text (LabData)
    };

    explicit ValuesReport(Principal &principal);

    // The main window's last-reading text. Without one, it is made from the
    // controller's DataUL as the page shows it ("dd/MM/yyyy as HH:mm").
    void setLabData(std::function<QString()> labData) { m_labData = std::move(labData); }

    // The controller of the page shown; none on an unbound page.
    std::optional<int> controlador() const;
    Cabecalho cabecalho() const;
    // The rows, in the side panel's order; nullopt when the database could
    // not be read (busy: *busy is set).
    std::optional<QList<Linha>> linhas(bool *busy = nullptr) const;

    // "Imprime &Variáveis e Parâmetros": nothing without rows; otherwise the
    // pages on the current printer, or a message saying why not.
    void ImprimeRelatorio(PrinterService *printers);
    // "&Gravar em Arquivo Texto": nothing without rows; otherwise the file
    // chosen with EscolheArquivo gets the text (a name ending in ".csv", the
    // rows as CSV). A failed write shows TrataErro's message.
    void GravaArquivo();

    // The rows of controller noQdv: display items joined to their tag and
    // its block place, ordered by VarPar.NoObjeto.
    static std::optional<QList<Linha>> Linhas(Database &db, int noQdv, bool *busy = nullptr);
    // The export text, each line ended by CR LF.
    static QString Texto(const Cabecalho &c, const QList<Linha> &linhas, const QDate &hoje);
    // The rows as CSV: "Título,Valor", then one line per row, lines joined
    // by CR LF; a field holding a comma, a double quote or a line break is
    // quoted, its double quotes doubled.
    static QString Csv(const QList<Linha> &linhas);
    // Draws the report's pages on device, 98 rows a page, each page with the
    // whole header; millimetres from the device's origin. False when the
    // device refuses the document.
    static bool Imprime(QPagedPaintDevice &device, const Cabecalho &c, const QList<Linha> &linhas,
                        const QDateTime &agora);
    // The file name proposed for the export: the controller's Localização
    // with path separators and what file names may not hold made "_", so a
    // stored name never chooses the folder.
    static QString NomeProposto(const QString &localizacao);

    static constexpr int LinhasPorPagina = 98;
    static constexpr int LinhasPorColuna = 49;
    static constexpr int LarguraTraco = 70;

private:
    Principal &m_principal;
    std::function<QString()> m_labData;
};

// Where an image of size goes on a page of size page: as large as fits,
// its aspect kept, at the top of the page and centred across it.
QRectF AjustaNaPagina(const QSizeF &image, const QSizeF &page);
