#include "link/forms/frmestado.h"

#include "core/clock.h"
#include "link/controllerstatus.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString dataHora(const QDateTime &t)
{
    // The quotes keep " as " literal; unquoted, Qt would read its "a" as an AM/PM mark. An invalid
    // time gives an empty cell.
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy' as 'HH:mm:ss")) : QString();
}

// The outcome and seconds of a call log line ("... - outcome - n s"), with its time.
QString resumoChamada(const QString &linha)
{
    if (linha.isEmpty())
        return {};
    const QStringList campos = linha.split(QStringLiteral(" - "));
    // A line with fewer than four pieces is shown whole. Otherwise the outcome and seconds are
    // taken from the end, so the number of pieces in the middle may vary: "08:00 - x - y - ok - 35
    // s" becomes "08:00: ok, 35 s".
    if (campos.size() < 4)
        return linha;
    return campos.first() + QStringLiteral(": ") + campos.at(campos.size() - 2) + QStringLiteral(", ") + campos.last();
}

} // namespace

ControllerStatusModel::ControllerStatusModel(ControllerStatus &status, Clock &clock, QObject *parent)
    : QAbstractTableModel(parent), m_status(status), m_clock(clock)
{
    connect(&status, &ControllerStatus::mudou, this, [this](int row) {
        // An out-of-range row would give invalid indexes, so it is dropped. The whole row is
        // announced because one outcome can touch several columns.
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, Colunas - 1));
    });
    connect(&status, &ControllerStatus::recarregado, this, [this]() {
        // The rows live in the status, so there is nothing to swap between the two calls; the
        // reset makes the proxy and the view drop their indexes and read again.
        beginResetModel();
        endResetModel();
    });
}

int ControllerStatusModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : int(m_status.controladores().size());
}

int ControllerStatusModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Colunas; }

QVariant ControllerStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles follow the order of the enum Coluna; a column added or moved there must be added
    // or moved here too.
    static const char *const titulos[Colunas] = {"Localização",   "Dispositivo",     "Última leitura", "Idade",
                                                 "Última falha",  "Hora da falha",   "Leituras (24 h)",
                                                 "Falhas (24 h)", "Próxima leitura", "Última chamada"};
    return section >= 0 && section < Colunas ? QString::fromUtf8(titulos[section]) : QVariant();
}

QVariant ControllerStatusModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ControllerStatus::Controller &c = m_status.controladores()[size_t(index.row())];
    // Both roles share the switch below: an age of 90 seconds sorts as the number 90 and is shown
    // as the text textoIdade makes of it.
    const bool ordena = role == SortRole;
    if (role == Qt::ToolTipRole && index.column() == UltimaFalha)
        return c.ultimaFalha;
    // The cell shows only a summary of the call, the tooltip the whole line.
    if (role == Qt::ToolTipRole && index.column() == UltimaChamada)
        return c.ultimaChamada;
    if (role == Qt::TextAlignmentRole && (index.column() == Leituras24h || index.column() == Falhas24h))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && !ordena)
        return {};
    switch (index.column()) {
    case Localizacao:
        return c.localizacao;
    case Dispositivo:
        return c.dispositivo;
    case UltimaLeitura:
        return ordena ? QVariant(c.ultimaLeitura) : QVariant(dataHora(c.ultimaLeitura));
    case Idade: {
        // A controller without a reading counts as the oldest of all: last in ascending order,
        // first in descending.
        if (!c.ultimaLeitura.isValid())
            return ordena ? QVariant(std::numeric_limits<qint64>::max()) : QVariant(QString());
        const qint64 s = c.ultimaLeitura.secsTo(m_clock.now());
        return ordena ? QVariant(s) : QVariant(ControllerStatus::textoIdade(s));
    }
    case UltimaFalha:
        return c.ultimaFalha;
    case HoraFalha:
        return ordena ? QVariant(c.horaFalha) : QVariant(dataHora(c.horaFalha));
    case Leituras24h:
        return m_status.leituras24h(c);
    case Falhas24h:
        return m_status.falhas24h(c);
    case ProximaLeitura: {
        const QDateTime p = m_status.proximaLeitura(c);
        return ordena ? QVariant(p) : QVariant(p.isValid() ? p.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString());
    }
    case UltimaChamada:
        // Sorting uses the first 22 characters of the stored line, not the summary on display.
        return ordena ? QVariant(c.ultimaChamada.left(22)) : QVariant(resumoChamada(c.ultimaChamada));
    default:
        return {};
    }
}

void ControllerStatusModel::atualizaTempos()
{
    // Without rows the last index would be row -1, which is invalid.
    if (rowCount() == 0)
        return;
    Q_EMIT dataChanged(index(0, Idade), index(rowCount() - 1, Idade));
    // This range relies on Leituras24h, Falhas24h and ProximaLeitura being neighbours in the enum.
    // The failure text and its time, between Idade and this range, do not depend on the clock and
    // are left out.
    Q_EMIT dataChanged(index(0, Leituras24h), index(rowCount() - 1, ProximaLeitura));
}

FrmEstado::FrmEstado(ControllerStatus &status, Clock &clock, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmEstado"));
    setWindowTitle(QStringLiteral("Estado dos Controladores"));
    m_modelo = new ControllerStatusModel(status, clock, this);
    m_ordem = new QSortFilterProxyModel(this);
    m_ordem->setSourceModel(m_modelo);
    m_ordem->setSortRole(ControllerStatusModel::SortRole);
    m_ordem->setDynamicSortFilter(false);
    m_grade = new QTableView(this);
    m_grade->setObjectName(QStringLiteral("GradeEstado"));
    m_grade->setModel(m_ordem);
    m_grade->setSortingEnabled(true);
    m_grade->sortByColumn(ControllerStatusModel::Localizacao, Qt::AscendingOrder);
    m_grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grade->setWordWrap(false);
    m_grade->verticalHeader()->hide();
    m_grade->horizontalHeader()->setStretchLastSection(true);
    auto *sair = new QPushButton(QStringLiteral("Sair"), this);
    sair->setObjectName(QStringLiteral("CmdSair"));
    connect(sair, &QPushButton::clicked, this, &QWidget::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grade);
    layout->addWidget(sair, 0, Qt::AlignRight);
    resize(1000, 400);

    m_ordemTimer = clock.createTimer(this);
    connect(m_ordemTimer.get(), &Timer::timeout, this, &FrmEstado::reordena);
    connect(m_modelo, &QAbstractItemModel::dataChanged, this, [this]() {
        if (!m_ordemTimer->isRunning())
            m_ordemTimer->start(ReordenaMs);
    });

    m_tempos = clock.createTimer(this);
    connect(m_tempos.get(), &Timer::timeout, m_modelo, &ControllerStatusModel::atualizaTempos);
    m_tempos->start(30000);

    connect(m_grade->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (m_ajustando)
            return;
        m_larguras.insert(column, width);
        Q_EMIT larguraMudou(column, width);
    });
    connect(m_modelo, &QAbstractItemModel::modelReset, this, &FrmEstado::ajustaColunas);
    ajustaColunas();
}

void FrmEstado::setLargurasDoOperador(const QMap<int, int> &widths)
{
    m_larguras = widths;
    ajustaColunas();
}

void FrmEstado::ajustaColunas()
{
    m_ajustando = true;
    QHeaderView *h = m_grade->horizontalHeader();
    for (int c = 0; c < ControllerStatusModel::Colunas; ++c) {
        if (m_larguras.contains(c)) {
            h->resizeSection(c, m_larguras.value(c));
            continue;
        }
        m_grade->resizeColumnToContents(c);
        if (h->sectionSize(c) > LarguraMaxima)
            h->resizeSection(c, LarguraMaxima);
    }
    m_ajustando = false;
}

// Defined here because unique_ptr needs the complete Timer type to delete it, and the header only
// declares the class.
FrmEstado::~FrmEstado() = default;

void FrmEstado::reordena()
{
    // Stopped before sorting, so that the next change finds it idle and can start it again.
    m_ordemTimer->stop();
    const QHeaderView *h = m_grade->horizontalHeader();
    // Column and order are usually unchanged here. The proxy sorts again all the same because
    // dynamic sorting is off; with it on, a repeated call would be skipped.
    m_ordem->sort(h->sortIndicatorSection(), h->sortIndicatorOrder());
}
