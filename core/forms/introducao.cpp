/*
 * Shows the start window while the Startup object it owns does the work. The constructor builds
 * the labels and ties Startup's signals to the notice, the progress bar and concluido(), so
 * inicia() can launch the task with all listeners in place. The window appears only when
 * showWindow arrives, and paintEvent() draws the backdrop under the labels.
 */
#include "core/forms/introducao.h"

#include "core/forms/window.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>

namespace {

// The background is transparent so that the painted gradient shows through. The parent owns the
// label, so callers may ignore the returned pointer.
QLabel *rotulo(QWidget *parent, const char *name, const QString &text, const QRect &where, int points, bool bold)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(points);
    f.setBold(bold);
    l->setFont(f);
    l->setGeometry(where);
    l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return l;
}

} // namespace

Introducao::Introducao(Clock &clock, Dialogs &dialogs, const QString &folder, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      m_startup(std::make_unique<Startup>(clock, dialogs, folder))
{
    setObjectName(QStringLiteral("Introdução"));
    setWindowTitle(QStringLiteral("Introdução"));
    setFixedSize(Largura, Altura);

    // Stays empty until mostra() gives it its text and a larger font.
    m_edicao = rotulo(this, "LabEdicao", QString(), QRect(40, 250, 400, 40), 10, true);
    rotulo(this, "LabVersao", QStringLiteral("Versão 1.25"), QRect(40, 300, 300, 24), 10, false);
    rotulo(this, "LabData", QStringLiteral("Agosto 2003"), QRect(40, 326, 300, 24), 10, false);
    rotulo(this, "LabServidor", QStringLiteral("Versão: Servidor"), QRect(40, 352, 300, 24), 10, false);

    m_aviso = rotulo(this, "LabAviso", QString(), QRect(40, 380, Largura - 80, 50), 10, false);
    m_aviso->setWordWrap(true);
    m_aviso->hide();

    m_barra = new QProgressBar(this);
    m_barra->setObjectName(QStringLiteral("ProgressBar1"));
    m_barra->setRange(0, 100);
    m_barra->setValue(0);
    m_barra->setTextVisible(false);
    // With a 756 x 494 window the bar spans x 40 to 716 and starts at y 444, just below the
    // notice, which ends at 430.
    m_barra->setGeometry(40, Altura - 50, Largura - 80, 16);
    m_barra->hide();

    Maintenance &m = m_startup->maintenance();
    connect(&m, &Maintenance::percentChanged, m_barra, &QProgressBar::setValue);
    connect(m_startup.get(), &Startup::showWindow, this, &Introducao::mostra);
    connect(m_startup.get(), &Startup::waitingForDatabase, this, [this](bool waiting) {
        m_aviso->setText(waiting ? Startup::waitingText() : QString());
        m_aviso->setVisible(waiting);
    });
    connect(m_startup.get(), &Startup::maintenanceStarted, this, [this]() {
        // When maintenance is not allowed the bar stays hidden; the later hide() then changes
        // nothing.
        if (m_startup->maintenance().isAllowed())
            m_barra->show();
    });
    connect(m_startup.get(), &Startup::maintenanceFinished, m_barra, &QWidget::hide);
    connect(m_startup.get(), &Startup::finished, this, &Introducao::concluido);
}

Introducao::~Introducao() = default;

// The task is kept in a member, so it outlives this call, which returns at the first real wait.
void Introducao::inicia() { m_tarefa.emplace(m_startup->CarregaInicio()); }

bool Introducao::isConcluido() const { return m_startup->isFinished(); }

void Introducao::mostra()
{
    QFont f = m_edicao->font();
    f.setPointSize(16);
    m_edicao->setFont(f);
    m_edicao->setText(QStringLiteral("TALEN-5"));
    PosicionaJanela(this, 0);
    show();
}

void Introducao::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The gradient runs from the top edge to the bottom one, lighter to darker.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x10, 0x30, 0x60));
    g.setColorAt(1, QColor(0x02, 0x0a, 0x20));
    p.fillRect(rect(), g);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(72);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xe0, 0xe8, 0xf0));
    p.drawText(QRect(40, 90, width() - 80, 120), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Veltrix"));
}
