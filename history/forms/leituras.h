#pragma once

#include <QObject>
#include <QPointer>

#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

class Comunicacao;
class QAbstractButton;
class DisplayItems;
class Form1;
class FrmHist;
class HistoryArchive;
class PageDisplay;
class Principal;
class ReadingsBrowser;
class UserAccess;

// The archive of history databases and the readings browser, put together
// on the main window's engine and its page display: the three entries of "&Dados de Histórico",
// the toggle "&Editar Históricos de Leitura" (right 2, flag acesso2) and
// the side panel's "Selecionar" (CmdMovReg(2)), which opens "Histórico de
// Leituras" behind right 6 and flag acesso5.
class Leituras : public QObject
{
    Q_OBJECT

public:
    // items: the display items the browser replays a stored reading
    // through (null: none).
    Leituras(Principal &principal, Comunicacao &comunicacao, UserAccess &access, DisplayItems *items,
             QObject *parent = nullptr);
    ~Leituras() override;

    HistoryArchive &arquivo() { return *m_archive; }
    ReadingsBrowser &navegador() { return *m_browser; }

    // The page display the browser shows its readings on (null: none).
    void setPagina(PageDisplay *pagina);
    // The menu entries, and the side panel's button when the window has it.
    void ligaJanela(Form1 &window);
    // Connects a "Selecionar" button made after ligaJanela (CmdMovReg(2));
    // it is enabled while the page shown is bound to a controller.
    void ligaSelecionar(QObject *button);

    // "Selecionar": the browser, not modal (brought forward when open).
    void Selecionar();
    // The browser as a script's MOSTRAR "HISTORICO" shows it: modal; completes
    // when the window has closed.
    QCoro::Task<> MostraHistorico();
    // Whether the browser is open.
    bool historicoAberto() const;
    // Whether a history download is queued or under way (List1, Label7).
    bool leituraHistoricoPendente() const;

Q_SIGNALS:
    // The page navigation panel is to be enabled (false while the browser
    // is open).
    void navegacaoPaginas(bool enabled);

private:
    QCoro::Task<> abre(bool modal);
    QCoro::Task<> editarHistoricos(bool checked);
    void marcaDataLeitura(bool shown);
    void habilitaSelecionar();

    Principal &m_principal;
    Comunicacao &m_comunicacao;
    UserAccess &m_access;
    std::unique_ptr<HistoryArchive> m_archive;
    std::unique_ptr<ReadingsBrowser> m_browser;
    QPointer<Form1> m_janela;
    QPointer<PageDisplay> m_pagina;
    QPointer<QAbstractButton> m_selecionar;
    std::optional<std::pair<QString, QString>> m_labDataAntes; // LabData's style and tooltip
    QPointer<FrmHist> m_frm;
    std::optional<QCoro::Task<>> m_abertura;
    std::optional<QCoro::Task<>> m_edicao;
    bool m_abrindo = false;
};
