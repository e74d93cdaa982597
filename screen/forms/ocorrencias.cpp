/*
 * Connects the occurrence log and the display items to the rest of the program. The constructor
 * creates both and attaches them to the communication cycle, the alarm timer and the indicator
 * signal; ligaJanela then ties the main window's three indicator buttons to AbreOcorrencias. That
 * coroutine shows the history dialog, stays suspended while it is open and serves its print and
 * load requests, with the window state living in the coroutine itself.
 */
#include "screen/forms/ocorrencias.h"

#include "core/dialogs.h"
#include "core/forms/form1.h"
#include "core/principal.h"
#include "link/cycle.h"
#include "link/forms/comunicacao.h"
#include "link/forms/frmfalhas.h"
#include "print/printerservice.h"
#include "screen/displayitems.h"
#include "screen/forms/frmocorrencias.h"
#include "screen/occurrences.h"
#include "screen/occurrencewindow.h"
#include "users/access.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPagedPaintDevice>
#include <QScreen>
#include <QSoundEffect>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace {

// The alarm sound through Qt Multimedia.
class QtAlarmSound final : public AlarmSound
{
public:
    // Returns false with the reason in *why, which must not be null. The file and the output
    // device are checked first, so each failure gets its own message.
    bool play(const QString &path, QString *why) override
    {
        if (!QFileInfo(path).isFile()) {
            *why = QStringLiteral("o arquivo \"%1\" não existe.").arg(QFileInfo(path).fileName());
            return false;
        }
        if (QMediaDevices::audioOutputs().isEmpty()) {
            *why = QStringLiteral("não há dispositivo de som.");
            return false;
        }
        // Created at the first alarm that can sound, then reused; the source is set again only for
        // another path, which spares reloading the same file.
        if (!m_effect)
            m_effect = std::make_unique<QSoundEffect>();
        const QUrl url = QUrl::fromLocalFile(path);
        if (m_effect->source() != url)
            m_effect->setSource(url);
        // A file still loading is not an error here, so a result of true means that play was
        // requested, not that the sound was heard.
        if (m_effect->status() == QSoundEffect::Error) {
            *why = QStringLiteral("o arquivo \"%1\" não pôde ser tocado.").arg(QFileInfo(path).fileName());
            return false;
        }
        // A new play replaces one still sounding.
        m_effect->stop();
        m_effect->play();
        return true;
    }

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace

// A null sound selects the Qt one. The log receives a bare pointer to the sound and the items a
// reference to the log, so the sound must outlive the log and the log must outlive the items.
Ocorrencias::Ocorrencias(Principal &principal, Comunicacao &comunicacao, UserAccess &access,
                         std::unique_ptr<AlarmSound> sound, QObject *parent)
    : QObject(parent), m_principal(principal), m_comunicacao(comunicacao), m_access(access),
      m_sound(sound ? std::move(sound) : std::make_unique<QtAlarmSound>()),
      m_log(std::make_unique<OccurrenceLog>(principal, m_sound.get())),
      m_itens(std::make_unique<DisplayItems>(principal, *m_log))
{
    // The items keep this address, so they see whichever controller the cycle is serving at that
    // moment without being told again.
    m_itens->setControladorServido(&comunicacao.ciclo().ControladorServido);
    Comunicacao::Ganchos &g = comunicacao.ganchos();
    g.RegistraEvento = [this](const QString &text, const QString &loc) { m_log->RegistraEvento(text, loc); };
    connect(principal.Timer4.get(), &Timer::timeout, m_log.get(), &OccurrenceLog::TickAlarme);
    connect(m_log.get(), &OccurrenceLog::aviso, this, [this](const QString &t) { m_comunicacao.ciclo().MostraInfo(t); });
    connect(&principal, &Principal::indicadorChanged, this, &Ocorrencias::mostraIndicador);
}

Ocorrencias::~Ocorrencias()
{
    // Qt drops the connections along with this object, but the hook is a plain callback holding
    // this. Left in place, it would be called on a destroyed object. The communication object must
    // therefore still exist here.
    Comunicacao::Ganchos &g = m_comunicacao.ganchos();
    g.RegistraEvento = nullptr;
}

void Ocorrencias::ligaJanela(Form1 &window)
{
    m_janela = &window;
    for (int i = 1; i <= 3; ++i) {
        // The buttons are found by object name; one that the window lacks is skipped.
        if (auto *b = window.findChild<QAbstractButton *>(QStringLiteral("SSCommand1(%1)").arg(i)))
            connect(b, &QAbstractButton::clicked, this, [this]() {
                // A new task may replace the old one only once that has finished, as it stays
                // unfinished while the dialog is open.
                if (!m_abertura || m_abertura->isReady())
                    m_abertura.emplace(AbreOcorrencias());
            });
    }
    mostraIndicador();
}

void Ocorrencias::mostraIndicador()
{
    // The indicator can change before a window is attached; ligaJanela calls this method itself to
    // catch up.
    if (!m_janela)
        return;
    for (int i = 1; i <= 3; ++i)
        if (auto *b = m_janela->findChild<QAbstractButton *>(QStringLiteral("SSCommand1(%1)").arg(i)))
            b->setVisible(m_principal.SSCommand1[size_t(i)].visible);
}

void Ocorrencias::imprime(const QStringList &lines)
{
    const QDateTime now = m_principal.clock().now();
    ImprimeDocumento(m_impressora, m_principal.dialogs(), QStringLiteral("Veltrix"),
                     QStringLiteral("as ocorrências não foram impressas"),
                     [&](QPagedPaintDevice &device) { return OccurrenceWindow::Imprime(device, lines, now); });
}

QCoro::Task<> Ocorrencias::AbreOcorrencias()
{
    if (m_aberta)
        co_return;
    if (m_principal.PaginaAtual.recordCount() == 0) {
        m_principal.dialogs().inform(QStringLiteral("Acrescente uma página relacionada a um controlador\r\n"
                                                    "cadastrado antes de executar este comando."),
                                     Dialogs::Icon::Exclamation, QStringLiteral("Veltrix"));
        co_return;
    }
    // Set before the first suspension, so a second call made while the dialog is open returns at
    // once.
    m_aberta = true;
    // This object may be destroyed while the coroutine waits, and self tells whether m_aberta can
    // still be written.
    QPointer<Ocorrencias> self(this);
    // Lives in the coroutine's frame for as long as the dialog is open, as the dialog and the
    // handlers below hold references to it. The two callbacks capture the address of the access
    // object rather than this, so they do not depend on this object.
    OccurrenceWindow window(
        m_principal, *m_log, [access = &m_access](int direito) { return access->PedeSenha(direito); },
        [access = &m_access]() { return access->NomeUsuario; });
    window.abre();
    QPointer<FrmOcorrencias> dlg = new FrmOcorrencias(window, m_janela);
    connect(dlg, &FrmOcorrencias::imprimirLista, this, [this, &window]() {
        if (const auto lines = window.LinhasLista())
            imprime(*lines);
    });
    connect(dlg, &FrmOcorrencias::imprimirArquivo, this, [this, &window]() {
        if (const auto lines = window.LinhasArquivo())
            imprime(*lines);
    });
    connect(dlg, &FrmOcorrencias::configurarImpressora, this, [this]() {
        if (m_impressora)
            m_impressora->configura();
    });
    connect(dlg, &FrmOcorrencias::carregarArquivo, this, [this, &window, dlg]() {
        const std::optional<QString> text = window.CarregarArquivo();
        if (!text)
            return;
        // As a child of the dialog, the viewer is destroyed with it at the latest, so the
        // reference to window in its print callback stays valid.
        auto *viewer = new FrmFalhas(m_principal.pasta(), m_principal.dialogs(), dlg);
        viewer->setImpressora(m_impressora);
        viewer->setWindowFlag(Qt::Window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->setWindowModality(Qt::ApplicationModal);
        viewer->Text1()->setPlainText(*text);
        viewer->setTag(QStringLiteral("Alarmes"));
        viewer->setImpressaoAlarmes([this, &window]() {
            if (const auto lines = window.LinhasArquivo())
                imprime(*lines);
        });
        // 200 / 15 is an integer division giving 13, so the viewer is 1907 pixels wide on a screen
        // with 1920 available.
        if (QScreen *s = dlg->screen())
            viewer->resize(s->availableGeometry().width() - 200 / 15, viewer->height());
        viewer->show();
    });
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    // The main window, as parent, may already have deleted the dialog, in which case the QPointer
    // is null. Otherwise it is deleted here, before window goes out of scope, because it refers to
    // window.
    if (dlg)
        delete dlg.data();
    if (self)
        m_aberta = false;
}
