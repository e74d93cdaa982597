#pragma once

#include <QAbstractTableModel>
#include <QMap>
#include <QWidget>

#include <memory>

class Clock;
class ControllerStatus;
class QSortFilterProxyModel;
class QTableView;
class Timer;

// The rows of the controller status window, one per controller, read from
// the status kept in memory: an update changes one row, never queries.
class ControllerStatusModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Coluna {
        Localizacao,
        Dispositivo,
        UltimaLeitura,
        Idade,
        UltimaFalha,
        HoraFalha,
        Leituras24h,
        Falhas24h,
        ProximaLeitura,
        UltimaChamada,
        Colunas
    };
    // The value a column sorts by.
    static constexpr int SortRole = Qt::UserRole;

    ControllerStatusModel(ControllerStatus &status, Clock &clock, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The ages and the 24-hour counts move with time alone.
    void atualizaTempos();

private:
    ControllerStatus &m_status;
    Clock &m_clock;
};

// "Estado dos Controladores": every controller with its link, last reading
// and its age, last failure, readings and failures of the last 24 hours,
// next scheduled reading and last modem call. Not modal; follows the
// cycle's outcomes as they come; sorts by any column (a click on its header).
class FrmEstado : public QWidget
{
    Q_OBJECT

public:
    FrmEstado(ControllerStatus &status, Clock &clock, QWidget *parent = nullptr);
    ~FrmEstado() override;

    QTableView *grade() const { return m_grade; }
    // Sorts the rows again by the chosen column. An update changes its row
    // in place; the order follows within a second (ReordenaMs), once for
    // all the updates of that second, so a reading never costs a re-sort
    // of the whole list.
    void reordena();
    static constexpr int ReordenaMs = 1000;
    ControllerStatusModel *modelo() const { return m_modelo; }
    QSortFilterProxyModel *ordem() const { return m_ordem; }

    // The columns are sized to their contents (at most LarguraMaxima) when
    // the window opens and when the rows are read again, except those
    // whose width the operator set: those keep it, also in a window opened
    // again with these widths (column, pixels).
    static constexpr int LarguraMaxima = 320;
    const QMap<int, int> &largurasDoOperador() const { return m_larguras; }
    void setLargurasDoOperador(const QMap<int, int> &widths);

Q_SIGNALS:
    // The operator set a column's width.
    void larguraMudou(int column, int width);

private:
    void ajustaColunas();

    ControllerStatusModel *m_modelo;
    QSortFilterProxyModel *m_ordem;
    QTableView *m_grade;
    std::unique_ptr<Timer> m_tempos; // refreshes the ages every 30 s
    std::unique_ptr<Timer> m_ordemTimer; // the pending re-sort
    QMap<int, int> m_larguras; // the widths the operator set
    bool m_ajustando = false; // the program sizes the columns
};
