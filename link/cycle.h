#pragma once

#include "core/clock.h"
#include "core/database.h"
#include "link/cyclesink.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

class Dialogs;
class NetworkClient;
class Principal;
class Protocolo;
class ReadingsStore;
class SerialLink;
class StatusPanels;

// What the cycle asks of the other parts of the program: the page display,
// the occurrence log, the page editing mode, the history download, the
// network mode and the system beep. The defaults do nothing (no page, no
// history, a stand-alone station).
class CycleHooks
{
public:
    virtual ~CycleHooks();

    // The labels of the page shown, after a reading or a write.
    virtual void CarregaEtiquetas() {}
    // An occurrence text of a request (field 14), with the controller's name.
    virtual void RegistraEvento(const QString &text, const QString &localizacao) {}
    // The page editing mode: whether it is on, and leaving it.
    virtual bool ModoEdicao() const { return false; }
    virtual void SaiModoEdicao() {}
    // The history memory of a controller ("" when nothing came), and storing it.
    virtual QCoro::Task<QString> LeHistorico(QString estacao, QString identificador, int qtdHist);
    virtual QCoro::Task<> GravaHistorico(int noQdv, QString historico);
    // A server's intake of its clients' requests (appended to List1).
    virtual void RecebePedidosRede() {}
    // A client's own network folder, written into field 7 of its requests.
    virtual QString PastaLocal() const { return {}; }
    // The system beep of a failure report.
    virtual void Beep() {}
    // The failure viewer is to be opened.
    virtual void AbreFalhas() {}
};

// The communication cycle: the one request queue (List1), performed one
// entry per tick of Timer1, with the status bar's communication panels, the
// progress line, the failure log, the cancel actions, the modem idle prompt,
// the page refresh countdown and the DELAY countdown. The hidden controls of
// the main window that hold its state are plain members here, under their
// names; the progress line is the main window's Label4.
class Ciclo : public QObject, public CycleSink
{
    Q_OBJECT

public:
    Ciclo(Principal &principal, SerialLink &link, Protocolo &protocolo, ReadingsStore &store,
          NetworkClient *network = nullptr, CycleHooks *hooks = nullptr, QObject *parent = nullptr);
    ~Ciclo() override;

    void setHooks(CycleHooks *hooks);
    void setNetwork(NetworkClient *network);

    // The queue and the request record.
    void EnfileiraPedido(const QString &text, int position);
    void MontaPedido(const QString &origin, const QString &operation, const QString &argument);
    // The tick of Timer1; a tick that finds the cycle busy returns at once.
    QCoro::Task<> PassoCiclo();
    QCoro::Task<> CancelaPedidos();
    QCoro::Task<> DesligaModem();
    QCoro::Task<> PerguntaDesconexao();
    // Menu entry "Desconectar &Modem" (F6) and the panel "FDesconectar".
    QCoro::Task<> DesconectaManual();
    // The buttons of the bottom bar.
    QCoro::Task<> CmdCancel_Click();
    void CmdLeQDV_Click();
    void CmdCancel_MouseMove();
    void CmdLeQDV_MouseMove();
    // Ticks of Timer4 (activity and queue bars), Timer6 (page refresh) and
    // Timer11 (DELAY display).
    void MostraAtividade();
    void Timer6_Timer();
    void Timer11_Timer();
    // A click on a status bar panel.
    void PanelClick(const QString &key);

    // The Info panels.
    void MostraInfo(const QString &text);
    void MostraAviso(const QString &text) override;
    void MostraInfo2(const QString &text) override;

    // CycleSink: what the link and the protocol use.
    QString PedidoAtual() const override { return Label7; }
    bool Cancelado() const override { return m_cancelado; }
    void setCancelado(bool on) { m_cancelado = on; }
    void RegistraFalha(const QString &text) override;
    void MostraProgresso(const QString &text) override;
    void ReiniciaAtividade() override;
    void DefinePassoAtividade(int step) override;
    void CompletaAtividade() override;
    void AposCiclo() override;
    // The closing step of a request; a line end is sent ("atq0") after a
    // read on a direct line. The awaitable form also waits the 500 ms after it.
    void FimPedido(const QString &operation) override;
    QCoro::Task<> FimPedidoEspera(QString operation);

    // The line of the failure log for a failure text, at the present time.
    QString LinhaFalha(const QString &text) const;
    // A failure of another part of the program (origem names it in place of
    // the controller) added to the failure list and "Falhas.log", newest
    // first, without the panel and the beep of a request's failure.
    void GravaFalha(const QString &origem, const QString &text);
    // Writes the failure list to "Falhas.log" (through a temporary file, so
    // the log on disk is always a whole one).
    bool GravaArquivoFalhas() const;

    // Whether a queue entry is a pause: the whole entry is DELAY(n), in any
    // letter case, as a script queues it. A request that merely holds the
    // word (in a message, an occurrence text, a folder) is none.
    static bool EhPausa(const QString &entry);

    // A request is being performed (from its start to its last step).
    bool emAndamento() const { return m_andamento; }
    // The station works as a network client.
    bool clienteRede() const;

    // Shown once in the Info panel when a request finds the configuration
    // database locked by another program; the request waits at the head of
    // the queue for the next tick.
    static const QString AvisoBancoOcupado;

    // State of the hidden controls and of the cycle.
    QStringList List1;          // the queue; entry 0 is performed next
    QString Label7;             // the request being performed
    QString Timer1Tag;          // "OCUPADO" while a request is performed
    QString Timer2Tag;          // the scan timer's busy mark, set with Timer1's
    QString AniPanelTag;        // "OK" while a request is performed
    QString Timer6Tag = QStringLiteral("0"); // seconds left of the page refresh countdown
    bool AguardandoDelay = false;
    QString TextoDelay;
    bool SeguraAviso = false;
    bool PedidoModem = false;
    bool PermaneceConectado = false;
    int PassoAtividade = 25;
    RecordSet ControladorServido;

    // The activity bar AniLED in its frame Shape1, the queue bar AniListaCheia
    // in Shape3 (widths in twips).
    int Shape1Width = 1500;
    int Shape3Width = 1500;
    int AniLEDWidth = 0;
    bool AniLEDVisible = false;
    int AniListaCheiaWidth = 0;
    bool AniListaCheiaVisible = false;
    int MarcaFila = 0; // the queue's high mark; 0 when forgotten

Q_SIGNALS:
    // The activity or queue bar changed (on the 300 ms tick).
    void atividadeChanged();
    // A reading of a controller was stored (its blocks handed to the store).
    void leituraGuardada(int noQdv, const QDateTime &when);
    // A communication failure was reported for the controller being served
    // (0 when none is); a cancelled request reports none.
    void falhaRegistrada(int noQdv, const QString &text, const QDateTime &when);

private:
    // Fim: on to the end step; Encerrado: the request closed itself;
    // Cancelado: cancelled before its operation began (the end step, with
    // no line end after it).
    enum class Saida { Fim, Encerrado, Cancelado };
    QCoro::Task<Saida> executa(QString *op);
    QCoro::Task<bool> leituraVariaveis(QString *b1);
    QCoro::Task<int> leituraParametros(QString *b2);
    void guarda(const QString &b1, bool temB1, const QString &b2, bool temB2);
    QCoro::Task<> EsperaDelay(int seconds);
    QString localizacao() const;
    QString linhaFalha(const QString &origem, const QString &text) const;
    void gravaLinhaFalha(const QString &linha);
    QString servidoTexto(const char *field) const;
    int servidoInteiro(const char *field) const;
    void progresso(const QString &text);

    Principal &m_principal;
    Clock &m_clock;
    Dialogs &m_dialogs;
    StatusPanels &m_panels;
    SerialLink &m_link;
    Protocolo &m_protocolo;
    ReadingsStore &m_store;
    NetworkClient *m_network;
    CycleHooks *m_hooks;
    bool m_cancelado = false;
    bool m_andamento = false;
    // A cancel's "Cancelado" display is showing: no request is started.
    int m_cancelando = 0;
    bool m_avisoBanco = false; // the Info panel has said the database is locked
    // The running tasks started by the timers and panel clicks.
    std::optional<QCoro::Task<>> m_passo;
    std::optional<QCoro::Task<>> m_acao;
    std::optional<QCoro::Task<>> m_pergunta;
};
